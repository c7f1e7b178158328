// The language list with its radio-item menu, and the retranslation of the windows on a language
// change.
#pragma once

#include "base/LangUtils.h"

#include <QAction>
#include <QActionGroup>
#include <QList>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

namespace qv {

// The language menu of the programs with windows, beside the language switching of
// base/LangUtils.h.

using TLanguageMenuEvent = std::function<void(QObject* sender, const TLangCodeString& langCode)>;

// The languages to choose from, read from a list file ("code=name # comment" lines) in the
// program folder, with a radio-item menu. The first entry loaded is the system default, whose
// code is empty; the entries are sorted by name.
class TLanguageList : public QObject
{
    Q_OBJECT
public:
    // An empty FileName reads the list from the resource LanguageResource.
    TLanguageList(const QString& path, const QString& fileName, QObject* parent = nullptr);
    ~TLanguageList() override;

    static inline const QString LanguageResource = QStringLiteral(":/languages/Language.cfg");

    int Count() const { return int(FItems.size()); }
    QString Name(int index) const;
    // Empty for the system-default entry and for an index outside the list.
    TLangCodeString GetLangCode(int index) const;

    // Reloads the list with the names in language LangCode and selects it; false, and nothing
    // changes, for an empty code. True when the translated names were found.
    bool LoadLanguageNames(const TLangCodeString& langCode);

    QString CurrentLanguage() const { return FCurrentLanguage; }
    TLangCodeString SelectedLanguageCode() const { return FLangCode; }
    // A code that is not in the list changes nothing.
    void SetSelectedLanguageCode(const TLangCodeString& langCode);
    QMenu* Menu() const { return FMenu; }
    // Takes the items added to the previous menu away and adds one radio item per language,
    // behind a separator when the menu has items of its own.
    void SetMenu(QMenu* menu);
    TLanguageMenuEvent OnLanguageItemClick;

protected:
    virtual void LangItemClick(QAction* item);

private:
    struct TItem
    {
        QString Name;
        quint16 Code = 0;
    };

    bool Load();
    void Sort();
    void RemoveMenuItems();
    void BuildMenuItems();
    int IndexOfCode(quint16 code) const;

    QList<TItem> FItems;
    QPointer<QMenu> FMenu;
    int MenuSizeBefore = 0;
    QPointer<QActionGroup> FGroup;
    QList<QPointer<QAction>> FMenuItems; // ours, the separator included
    TLangCodeString FLangCode;
    QString FCurrentLanguage;
    QString FPath;
    QString FLangName;
};

// Installs the language-change handler that sends every top-level window the LanguageChange
// event, so that each translates its texts again.
void InstallLanguageChangeHandler();

} // namespace qv
