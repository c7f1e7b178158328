/*
 * Keeps a most-recently-used list of texts and mirrors it into menus, a caller's string list and a
 * combo box. Adding and removing an entry follow one order: take the history items out of the
 * menu, change the parallel lists FItems and FObjects, then build the items and the copy again.
 * Loading and AssignList change only the two lists; THistoryCombo calls UpdateList afterwards to
 * refill its drop-down. The combo adds its text when the field is left and, if a file and section
 * are set, writes the list back in its destructor.
 */
#include "controls/HistoryList.h"

#include "base/IniFileUtils.h"

#include <QActionGroup>
#include <QFileInfo>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMenu>
#include <QSignalBlocker>

namespace qv {

namespace {

// Entries that are one blank would be lost in an ini file, which trims its values.
const QString BlankEntry = QStringLiteral(" ");
const QString StoredBlank = QStringLiteral("?");

// The number is 1-based and hexadecimal: index 9 gives "A", index 15 gives "10". ItemClick reads
// it back from the caption, so the number and the blank after it must stay in front.
QString ItemCaption(int index, const QString& text, bool showHotKeys)
{
    QString caption = QString::number(index + 1, 16).toUpper() + u' ' + text;
    // A doubled ampersand shows as a literal one; a single one would be taken by Qt as a mnemonic
    // marker.
    if (!showHotKeys)
        caption.replace(u'&', QStringLiteral("&&"));
    return caption;
}

} // namespace

// --- THistoryList

THistoryList::THistoryList(QObject* parent)
    : QObject(parent)
    , FRadioGroup(new QActionGroup(this))
{
    FRadioGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
}

// The actions are children of the menu, not of this object, so without this they would stay in the
// menu after the list is gone.
THistoryList::~THistoryList()
{
    RemoveMenuItems();
}

int THistoryList::IndexOf(const QString& s) const
{
    for (int i = 0; i < Count(); ++i)
        if (FItems[i].compare(s, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void THistoryList::Insert(const QString& s, const QVariant& aObject)
{
    if (s.isEmpty())
        return;
    const int found = IndexOf(s);
    // Must come before FItems changes: RemoveMenuItems finds the text of the checked item by its
    // position in FItems.
    RemoveMenuItems();
    if (found >= 0) {
        FItems.removeAt(found);
        FObjects.removeAt(found);
    }
    FItems.prepend(s);
    FObjects.prepend(aObject);
    // One removal is enough, as SetMaxLen and AssignList keep the list within the limit and an
    // insert adds at most one entry. The oldest entry goes.
    if (Count() > FMaxLen) {
        FItems.removeLast();
        FObjects.removeLast();
    }
    BuildMenuItems();
    UpdateListCopy();
}

void THistoryList::AddString(const QString& s)
{
    Insert(s, QVariant());
}

void THistoryList::AddStringObject(const QString& s, const QVariant& aObject)
{
    Insert(s, aObject);
}

void THistoryList::RemString(const QString& s)
{
    const int found = IndexOf(s);
    RemoveMenuItems();
    if (found >= 0) {
        FItems.removeAt(found);
        FObjects.removeAt(found);
    }
    BuildMenuItems();
    UpdateListCopy();
}

void THistoryList::ClearAll()
{
    // Nothing is rebuilt afterwards, so the separator leaves the menu too, whereas removing the
    // last entry with RemString puts it back if the menu has items of its own.
    RemoveMenuItems();
    RemoveListCopy();
    FItems.clear();
    FObjects.clear();
}

bool THistoryList::SelectMenuItem(const QString& s)
{
    const int found = IndexOf(s);
    if (found < 0 || !FMenu)
        return false;
    const QList<QAction*> actions = FMenu->actions();
    // The menu's own items and the separator come first: with 3 own items, found = 2 means action
    // 3 + 1 + 2 = 6. The check below covers a list that has grown since the menu was built.
    const int pos = MenuSizeBefore + SeparatorCount + found;
    if (pos >= actions.size())
        return false;
    // Only a checkable action shows a check mark, and without RadioMenu the items are built
    // uncheckable.
    actions[pos]->setCheckable(true);
    actions[pos]->setChecked(true);
    return true;
}

void THistoryList::AssignList(const QStringList& aList)
{
    FItems = aList.mid(0, FMaxLen);
    // Fills up with invalid values, so that both lists have the same length and an index is good
    // for either.
    FObjects = QVariantList(FItems.size());
}

// Only the texts are written; the values in FObjects are not stored. The change stays in iniFile
// until its owner calls UpdateFile, as the overload with a file name does.
void THistoryList::SaveToIni(TMemIniFile& iniFile, const QString& iniSection, bool erase)
{
    for (QString& s : FItems)
        if (s == BlankEntry)
            s = StoredBlank;
    SaveHistory(iniFile, iniSection, QString(), erase, FItems, false, Count());
}

void THistoryList::SaveToIni(const QString& iniName, const QString& iniSection, bool erase)
{
    TMemIniFile ini(iniName);
    SaveToIni(ini, iniSection, erase);
    ini.UpdateFile();
}

void THistoryList::LoadFromIni(const TMemIniFile& iniFile, const QString& iniSection)
{
    FItems.clear();
    LoadHistory(iniFile, iniSection, QString(), FItems, false, FMaxLen);
    for (QString& s : FItems)
        if (s == StoredBlank)
            s = BlankEntry;
    FObjects = QVariantList(FItems.size());
}

void THistoryList::LoadFromIni(const QString& iniName, const QString& iniSection)
{
    const TMemIniFile ini(iniName);
    LoadFromIni(ini, iniSection);
}

void THistoryList::SetMaxLen(int maxLen)
{
    if (maxLen < 1 || maxLen > MaxMaxLen)
        return;
    FMaxLen = maxLen;
    while (Count() > FMaxLen) {
        FItems.removeLast();
        FObjects.removeLast();
    }
}

void THistoryList::SetMenu(QMenu* menu)
{
    if (!menu)
        return;
    // Clears the old menu while FMenu and MenuSizeBefore still describe it.
    RemoveMenuItems();
    FMenu = menu;
    SeparatorCount = 0;
    // This count is the border between the menu's own items and the history. Whatever stands
    // behind it is removed at the next rebuild, so own items should be complete before the menu is
    // bound.
    MenuSizeBefore = int(menu->actions().size());
    BuildMenuItems();
}

void THistoryList::SetStrList(QStringList* list)
{
    // Cuts the copy from the previous list while ListSizeBefore still belongs to it; a null list
    // just ends the binding.
    RemoveListCopy();
    FList = list;
    ListSizeBefore = list ? int(list->size()) : 0;
    UpdateListCopy();
}

void THistoryList::SetShowHotKeys(bool value)
{
    if (value == FShowHotKeys)
        return;
    FShowHotKeys = value;
    RebuildMenuItems();
}

void THistoryList::SetRadioMenu(bool value)
{
    if (value == FRadioMenu)
        return;
    FRadioMenu = value;
    RebuildMenuItems();
}

void THistoryList::RemoveMenuItems()
{
    FCheckedItem.clear();
    if (FMenu) {
        // From the end, so that of several checked items the one nearest the top is kept.
        for (QList<QAction*> actions = FMenu->actions(); actions.size() > MenuSizeBefore;
             actions = FMenu->actions()) {
            QAction* last = actions.last();
            // Turns the position in the menu into an index of FItems: 3 own items, a separator and
            // 4 entries make 8 actions, so the last one gives 8 - 3 - 1 - 1 = 3.
            if (last->isChecked())
                FCheckedItem
                    = FItems.value(int(actions.size()) - MenuSizeBefore - SeparatorCount - 1);
            // removeAction only detaches the action, so it is deleted here, unless it has some
            // other parent that owns it.
            FMenu->removeAction(last);
            if (last->parent() == FMenu || last->parent() == this)
                delete last;
        }
    }
    if (FMenu2)
        FMenu2->clear();
}

void THistoryList::BuildMenuItems()
{
    if (!FMenu)
        return;
    // A menu without items of its own gets no separator, and SeparatorCount stays 0 from SetMenu.
    if (MenuSizeBefore > 0) {
        FMenu->addSeparator();
        SeparatorCount = 1;
    }
    for (int i = 0; i < Count(); ++i) {
        auto* action = new QAction(ItemCaption(i, FItems[i], FShowHotKeys), FMenu);
        action->setCheckable(FRadioMenu);
        // Brings back the check that RemoveMenuItems noted, by exact text, since the entry may now
        // stand at another position.
        action->setChecked(FRadioMenu && FItems[i] == FCheckedItem);
        if (FRadioMenu)
            FRadioGroup->addAction(action);
        // With this object as context the connection ends when the list is destroyed.
        connect(action, &QAction::triggered, this, [this, action] { ItemClick(action); });
        FMenu->addAction(action);
    }
    if (FMenu2) {
        // Qt shows one action in several menus: the second menu gets the same items.
        FMenu2->clear();
        FMenu2->addActions(FMenu->actions().mid(MenuSizeBefore));
    }
}

void THistoryList::RebuildMenuItems()
{
    RemoveMenuItems();
    BuildMenuItems();
}

void THistoryList::ItemClick(QAction* sender)
{
    const QString caption = sender->text();
    sender->setCheckable(true);
    sender->setChecked(true);
    // Everything before the first blank is the number, less an ampersand that marks a mnemonic:
    // "&A report" gives "A", thus 10 and index 9.
    QString number = caption.left(caption.indexOf(u' '));
    const qsizetype amp = number.indexOf(u'&');
    if (amp >= 0)
        number.remove(amp, 1);
    bool ok = false;
    const int n = number.toInt(&ok, 16);
    // A number beyond the list (items not yet rebuilt after a load) reports nothing either.
    if (!ok || n <= 0 || n > Count())
        return;
    // The handler taking the text has precedence; the one taking the index is called only when the
    // first is not set.
    if (OnAutoItemClick)
        OnAutoItemClick(FMenu, FItems[n - 1]);
    else if (OnAutoItemClickIndex)
        OnAutoItemClickIndex(FMenu, n - 1);
}

void THistoryList::RemoveListCopy()
{
    // Entries up to ListSizeBefore are the caller's own and stay.
    if (FList && FList->size() > ListSizeBefore)
        FList->resize(ListSizeBefore);
}

void THistoryList::UpdateListCopy()
{
    if (!FList)
        return;
    RemoveListCopy();
    FList->append(FItems);
}

// --- THistoryCombo

THistoryCombo::THistoryCombo(QWidget* parent)
    : TStyledComboBox(parent)
    , FHistoryList(new THistoryList(this))
{
    SetStyle(csSimple);
}

namespace {

// Deletes the keys "History<n>" with n >= Count, which a load would read back after the list.
void DeleteHistoryKeysFrom(TMemIniFile& ini, const QString& section, int count)
{
    const QString prefix = QStringLiteral("History");
    for (const QString& key : ini.ReadSection(section)) {
        if (!key.startsWith(prefix, Qt::CaseInsensitive))
            continue;
        const QString digits = key.mid(prefix.size());
        bool ok = false;
        const int n = digits.toInt(&ok);
        // Comparing the digits with the number written anew spares keys such as "History03". With
        // count = 3, "History3" is deleted and "History2" stays.
        if (ok && n >= count && QString::number(n) == digits)
            ini.DeleteKey(section, key);
    }
}

} // namespace

THistoryCombo::~THistoryCombo()
{
    if (FIniFileName.isEmpty() || FIniSection.isEmpty())
        return;
    // An exception leaving a destructor would end the program, so a failed save is only logged.
    // The list is a child object and still exists here, as QObject deletes children later.
    try {
        TMemIniFile ini(FIniFileName);
        FHistoryList->SaveToIni(ini, FIniSection, FEraseSection);
        // The whole list is written: keys left from a longer one would bring entries back
        // that the user had removed. Other keys of the section are not the combo's.
        if (!FEraseSection)
            DeleteHistoryKeysFrom(ini, FIniSection, FHistoryList->Count());
        ini.UpdateFile();
    } catch (const EQvError& e) {
        qWarning("%s", qPrintable(e.Message()));
    }
}

void THistoryCombo::Loaded()
{
    if (FIniFileName.isEmpty() || FIniSection.isEmpty())
        return;
    FHistoryList->LoadFromIni(FIniFileName, FIniSection);
    UpdateList();
}

void THistoryCombo::LoadFromIni(const QString& iniName, const QString& iniSection)
{
    FIniFileName = iniName;
    FIniSection = iniSection;
    if (!QFileInfo::exists(iniName) || iniSection.isEmpty())
        return;
    FHistoryList->LoadFromIni(iniName, iniSection);
    UpdateList();
}

void THistoryCombo::LoadFromIni(const TMemIniFile& iniFile, const QString& iniSection)
{
    FHistoryList->LoadFromIni(iniFile, iniSection);
    UpdateList();
}

void THistoryCombo::SaveToIni(TMemIniFile& iniFile, const QString& iniSection, bool erase)
{
    FHistoryList->SaveToIni(iniFile, iniSection, erase);
}

void THistoryCombo::AssignList(const QStringList& aList)
{
    FHistoryList->AssignList(aList);
    UpdateList();
}

void THistoryCombo::UpdateList()
{
    // clear() also empties the edit field, so the typed text is kept and put back. Signals are
    // blocked meanwhile, so listeners don't see the passing empty state.
    const QString text = currentText();
    {
        const QSignalBlocker blocker(this);
        clear();
        for (int i = 0; i < FHistoryList->Count(); ++i)
            addItem(FHistoryList->Strings(i), FHistoryList->Objects(i));
        setEditText(text);
    }
    SetStyle(count() == 0 || FReadOnly ? csSimple : csDropDown);
}

void THistoryCombo::AddItem(const QString& s)
{
    FHistoryList->AddString(s);
    UpdateList();
}

void THistoryCombo::AddItemObject(const QString& s, const QVariant& aObject)
{
    FHistoryList->AddStringObject(s, aObject);
    UpdateList();
}

void THistoryCombo::DeleteItem(const QString& s)
{
    FHistoryList->RemString(s);
    UpdateList();
}

// An empty aText matches the first entry, because each text starts with the empty string.
int THistoryCombo::FindItem(const QString& aText) const
{
    for (int i = 0; i < count(); ++i)
        if (itemText(i).startsWith(aText, Qt::CaseInsensitive))
            return i;
    return -1;
}

void THistoryCombo::SetReadOnly(bool value)
{
    if (value == FReadOnly)
        return;
    FReadOnly = value;
    // lineEdit() is null while the combo box is not editable.
    if (QLineEdit* edit = lineEdit())
        edit->setReadOnly(value);
    UpdateList();
}

namespace {

// Opening the drop-down list or switching windows neither leaves nor enters the field.
bool IsFieldChange(const QFocusEvent* event)
{
    return event->reason() != Qt::PopupFocusReason
        && event->reason() != Qt::ActiveWindowFocusReason;
}

} // namespace

void THistoryCombo::focusInEvent(QFocusEvent* event)
{
    TStyledComboBox::focusInEvent(event);
    if (IsFieldChange(event))
        DoEnter();
}

void THistoryCombo::focusOutEvent(QFocusEvent* event)
{
    TStyledComboBox::focusOutEvent(event);
    if (IsFieldChange(event))
        DoExit();
}

void THistoryCombo::DoEnter()
{
    // While FModified is set the older text stays the reference. Entered with "abc" and left with
    // "abd", the field is still compared with "abc" next time, until SetModified(false) or a
    // return to that text.
    if (!FModified)
        FSaveText = currentText();
}

void THistoryCombo::DoExit()
{
    const QString text = currentText();
    FModified = text.compare(FSaveText, Qt::CaseInsensitive) != 0;
    // An empty text adds nothing. A known one moves to the top in its new spelling and loses its
    // attached value, as AddString passes none.
    if (FAutoUpdate) {
        FHistoryList->AddString(text);
        UpdateList();
    }
}

} // namespace qv
