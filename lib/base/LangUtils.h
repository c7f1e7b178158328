#pragma once

#include <QAction>
#include <QActionGroup>
#include <QList>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

namespace qv {

// A two-letter language code ("de", "en"); empty means the user's own language.
using TLangCodeString = QString;

// The language in use; empty before InitTranslation.
extern TLangCodeString CurrentLangCode;
// "/lang:" chose the language: a change is then not written to the configuration file.
extern bool LangFromCommandLine;

// Catalogues lie in PrgPath + "locale/<code>/LC_MESSAGES/<domain>.mo".
QString LocaleDir();

// Sets CfgName (SettingsDir, when relative, lies in the configuration folder; an empty
// CfgFileName means PrgName + ".cfg"), binds the text domains to the program's catalogues,
// and switches to the language of "/lang:", of the configuration file or of the user.
void InitTranslation(const QString& settingsDir, const QString& cfgFileName,
                     const QStringList& domains);
// Switches to another language at run time (empty: the user's own), writes it to the
// configuration file unless "/lang:" chose the language, and lets every window translate its
// texts again. Raises EWriteError, with nothing changed, when the file cannot be saved.
void ChangeLanguage(const TLangCodeString& langCode);

// Every "%name%" replaced by that environment variable's value, an unset one by nothing. A "%"
// without partner stays.
QString ReplaceEnvVars(const QString& s);

// The language of the user's session (LANGUAGE, LC_ALL, LC_MESSAGES, LANG, as gettext reads
// them, taken before the program changed any of them).
TLangCodeString GetUserLangCode();
// The code of a locale name ("pt_BR.UTF-8", "de:en"): its language when the suite knows it,
// "no" for Norwegian Bokmål and Nynorsk, else "en".
TLangCodeString LocaleLangCode(const QString& localeName);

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

} // namespace qv
