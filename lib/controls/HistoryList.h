// History lists (recently used entries) kept in ini sections, and the combo box that shows one.
#pragma once

#include "controls/StyledCombo.h"

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

class QAction;
class QActionGroup;

namespace qv {

class TMemIniFile;

// Sender is the menu the history is bound to.
using TListMenuEvent = std::function<void(QObject* sender, const QString& menuText)>;
using TListMenuEventIndex = std::function<void(QObject* sender, int index)>;

// A most-recently-used list (index 0 the newest) that can show itself as numbered items at the
// end of a menu and keeps itself as keys "History0", "History1", ... of an ini section. Texts
// are found without regard to case; each entry may carry a value of the caller's.
class THistoryList : public QObject
{
    Q_OBJECT

public:
    static constexpr int DefaultMaxLen = 15;
    static constexpr int MaxMaxLen = 100;

    explicit THistoryList(QObject* parent = nullptr);
    ~THistoryList() override;

    int Count() const { return int(FItems.size()); }
    const QStringList& Items() const { return FItems; }
    QString Strings(int index) const { return FItems.value(index); }
    QVariant Objects(int index) const { return FObjects.value(index); }
    // 0-based index of S ignoring case; -1 when absent.
    int IndexOf(const QString& s) const;

    // Puts S at the top (an equal entry moves up with the new spelling); an empty S changes
    // nothing.
    void AddString(const QString& s);
    void AddStringObject(const QString& s, const QVariant& aObject);
    void RemString(const QString& s);
    void ClearAll();
    // Checks the item of S; false when S is not listed or no menu is bound.
    bool SelectMenuItem(const QString& s);
    // The first MaxLen entries of AList.
    void AssignList(const QStringList& aList);

    // All entries; Erase removes the whole section first. An entry of one blank is stored
    // (and kept in the list) as "?". Raises EWriteError.
    void SaveToIni(TMemIniFile& iniFile, const QString& iniSection, bool erase);
    void SaveToIni(const QString& iniName, const QString& iniSection, bool erase);
    // Up to MaxLen non-empty values; menus and StrList are brought in line by the next change.
    void LoadFromIni(const TMemIniFile& iniFile, const QString& iniSection);
    void LoadFromIni(const QString& iniName, const QString& iniSection);

    int MaxLen() const { return FMaxLen; }
    // Values outside 1 to 100 are ignored; longer lists lose their oldest entries.
    void SetMaxLen(int maxLen);
    QMenu* Menu() const { return FMenu; }
    // The menu keeps its own items first; a separator and the history items follow them.
    void SetMenu(QMenu* menu);
    // A second menu that shows the history items too (rebuilt with the next change).
    QMenu* Menu2() const { return FMenu2; }
    void SetMenu2(QMenu* menu) { FMenu2 = menu; }
    // A list that gets a copy of the entries after its own (not owned; must outlive the binding).
    QStringList* StrList() const { return FList; }
    void SetStrList(QStringList* list);
    bool ShowHotKeys() const { return FShowHotKeys; }
    void SetShowHotKeys(bool value);
    bool RadioMenu() const { return FRadioMenu; }
    void SetRadioMenu(bool value);

    TListMenuEvent OnAutoItemClick;
    TListMenuEventIndex OnAutoItemClickIndex;

    int SeparatorCount = 0;
    int ListSizeBefore = 0;
    int MenuSizeBefore = 0;

protected:
    // The click of every history item.
    virtual void ItemClick(QAction* sender);

private:
    void Insert(const QString& s, const QVariant& aObject);
    void RemoveMenuItems();
    void BuildMenuItems();
    void RebuildMenuItems();
    void RemoveListCopy();
    void UpdateListCopy();

    QStringList FItems;
    QVariantList FObjects;
    QPointer<QMenu> FMenu;
    QPointer<QMenu> FMenu2;
    QStringList* FList = nullptr;
    QActionGroup* FRadioGroup;
    bool FShowHotKeys = true;
    bool FRadioMenu = false;
    QString FCheckedItem;
    int FMaxLen = DefaultMaxLen;
};

// A combo box whose list is a history kept in an ini section: the text typed in is added when
// the user leaves the field. Bound to a file and section it loads at Loaded() and saves the
// whole list back when destroyed.
class THistoryCombo : public TStyledComboBox
{
    Q_OBJECT

public:
    explicit THistoryCombo(QWidget* parent = nullptr);
    ~THistoryCombo() override;

    // Loads the list when the layout named both file and section.
    void Loaded();
    // Stores both names (also for a missing file); loads when the file exists and the section
    // is named.
    void LoadFromIni(const QString& iniName, const QString& iniSection);
    void LoadFromIni(const TMemIniFile& iniFile, const QString& iniSection);
    void SaveToIni(TMemIniFile& iniFile, const QString& iniSection, bool erase);
    void AssignList(const QStringList& aList);
    // The drop-down items become the history; no items or ReadOnly give the simple style.
    void UpdateList();
    void AddItem(const QString& s);
    void AddItemObject(const QString& s, const QVariant& aObject);
    void DeleteItem(const QString& s);
    // Index of the first entry that begins with AText ignoring case; -1 when none does.
    int FindItem(const QString& aText) const;

    THistoryList* HistoryList() const { return FHistoryList; }
    bool AutoUpdate() const { return FAutoUpdate; }
    void SetAutoUpdate(bool value) { FAutoUpdate = value; }
    int MaxItems() const { return FHistoryList->MaxLen(); }
    void SetMaxItems(int value) { FHistoryList->SetMaxLen(value); }
    QString IniFileName() const { return FIniFileName; }
    void SetIniFileName(const QString& name) { FIniFileName = name; }
    QString IniSection() const { return FIniSection; }
    void SetIniSection(const QString& section) { FIniSection = section; }
    // The save at destruction erases the section first; without it only the section's other
    // "History" keys beyond the list go.
    bool EraseSection() const { return FEraseSection; }
    void SetEraseSection(bool value) { FEraseSection = value; }
    // The text differed (ignoring case) from the one the field was entered with.
    bool Modified() const { return FModified; }
    void SetModified(bool value) { FModified = value; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    virtual void DoEnter();
    virtual void DoExit();

private:
    QString FSaveText;
    bool FReadOnly = false;
    bool FModified = false;
    bool FAutoUpdate = true;
    QString FIniFileName;
    QString FIniSection;
    THistoryList* FHistoryList;
    bool FEraseSection = false;
};

} // namespace qv
