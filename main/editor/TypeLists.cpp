/*
 * Manages named lists of file types: it shows them, fills them from the selected entry's filter,
 * copies one back into that entry, and loads and saves them as ini files. FLists points to the set
 * in use and FChosen is the index of the chosen list, or -1. Handlers that change the set or the
 * choice end in ShowChosen, partly by way of ShowLists, so that the page follows. Page and dialogs
 * may be absent: without FView nothing is displayed, and without FDialogs the actions that need
 * its dialogs do nothing more. The task's types not to be compressed are edited here too.
 */
#include "editor/TypeLists.h"

#include "base/BuConsts.h"
#include "base/IniFileUtils.h"
#include "base/InitProg.h"
#include "base/Prompts.h"
#include "base/StringUtils.h"
#include "editor/MethodSettings.h"
#include "editor/TypeSelection.h"
#include "platform/Gettext.h"
#include "platform/QvErrors.h"
#include "task/TaskData.h"

#include <QSaveFile>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// Reading and writing share these names; with a changed one, files saved before would no longer
// give their values.
const QString FilterSection = u"Filter"_s;
const QString NameKey = u"Name"_s;
const QString ModeKey = u"Mode"_s;
const QString IncludeKey = u"Include"_s;
const QString ExcludeKey = u"Exclude"_s;

bool ExtFilterOn(const TExtensionList& dir)
{
    // An entry without a filter object counts as having the filter off.
    return dir.EFilter && dir.EFilter->Mode() != fmOff;
}

TTypeList& ListOfMode(TExtensionList& list, TIncludeMode mode)
{
    return mode == buInclude ? list.Include : list.Exclude;
}

// A type list object carries no statistics that matter: each type gets fresh ones.
void FillTypes(TTypeList& list, const QStringList& types)
{
    list.Clear();
    for (const QString& t : types) {
        const int i = list.Add(t);
        // A negative index means there is no new entry in the list that data could be attached to.
        if (i < 0)
            continue;
        auto data = std::make_unique<TExtListData>();
        data->Index = i;
        list.SetData(i, std::move(data));
    }
}

// The ini class keeps the reason of a failed save to its log; the user is shown it by trying
// the same kind of open again. Empty when that open now succeeds (a full disk, say).
QString WriteFailureReason(const QString& fileName)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, which is not
    // called here, so an existing file keeps its content.
    QSaveFile probe(fileName);
    if (!probe.open(QIODevice::WriteOnly))
        return probe.errorString();
    probe.cancelWriting();
    return QString();
}

} // namespace

// --- type-list files

TTypeListFile ReadTypeListFile(const QString& fileName)
{
    // Mode, Include and Exclude stay unset if their key is missing, so that the caller can tell a
    // missing key from an empty list and choose its own default. A mode that is present but is not
    // buInclude is read as buExclude.
    const auto ini = TUnicodeIniFile::CreateForRead(fileName);
    if (ini->LoadFailed())
        throw EQvError(_("Could not read from file") + u":\r\n"_s + fileName);
    TTypeListFile file;
    file.Name = ini->ReadString(FilterSection, NameKey, QString());
    if (ini->ValueExists(FilterSection, ModeKey))
        file.Mode = ini->ReadInteger(FilterSection, ModeKey, buExclude) == buInclude ? buInclude
                                                                                     : buExclude;
    if (ini->ValueExists(FilterSection, IncludeKey))
        file.Include = ReadCommaText(ini->ReadString(FilterSection, IncludeKey, QString()));
    if (ini->ValueExists(FilterSection, ExcludeKey))
        file.Exclude = ReadCommaText(ini->ReadString(FilterSection, ExcludeKey, QString()));
    return file;
}

void WriteTypeListFile(const QString& fileName, const QString& name, const TExtensionList& list)
{
    // Only the list of the mode in force is written, under the key that belongs to it, so the
    // types held for the other mode do not reach the file.
    const bool exclude = list.InclMode != buInclude;
    auto ini = TUnicodeIniFile::CreateForWrite(fileName, true);
    ini->WriteProgramInfo(u"Program"_s, u"Quillon"_s);
    ini->WriteProgramInfo(u"Version"_s, GetVersionText(3, u"6.0"_s));
    ini->WriteString(FilterSection, NameKey, name);
    ini->WriteInteger(FilterSection, ModeKey, exclude ? int(buExclude) : int(buInclude));
    ini->WriteString(FilterSection, exclude ? ExcludeKey : IncludeKey,
                     ListToCommaText(exclude ? list.Exclude.Names() : list.Include.Names()));
    ini->Close();
}

// --- the page

TTypeLists::TTypeLists(TBackupEditor& editor)
    : FEditor(editor)
{
}

void TTypeLists::SetTypeLists(TNamedTypeLists* lists)
{
    // Null switches to the object's own set. An index into the former set means nothing in the new
    // one, so no list is chosen afterwards.
    FLists = lists ? lists : &FOwnLists;
    ShowLists(-1);
}

QStringList TTypeLists::Names() const
{
    QStringList names;
    for (const TNamedTypeList& item : *FLists)
        names << item.Name;
    return names;
}

void TTypeLists::ShowLists(int index)
{
    // An index outside the set, -1 included, becomes "none chosen", so callers may pass a search
    // result unchecked.
    FChosen = index >= 0 && index < int(FLists->size()) ? index : -1;
    if (FView)
        FView->ShowListNames(Names(), FChosen);
    ShowChosen();
}

void TTypeLists::ShowChosen()
{
    // Checked again because FilterListeChange takes the index from the page as it is.
    if (FChosen >= int(FLists->size()))
        FChosen = -1;
    if (FView)
        FView->EnableApply(ApplyAllowed());
    if (!FView)
        return;
    const TExtensionList* list = FChosen >= 0 ? (*FLists)[size_t(FChosen)].List.get() : nullptr;
    if (!list) {
        FView->ShowListTypes(QString(), QStringList());
        return;
    }
    const bool exclude = list->InclMode == buExclude;
    // The names are a copy, so the readable text for files without extension replaces the constant
    // on the page but not in the list.
    QStringList types = (exclude ? list->Exclude : list->Include).Names();
    for (QString& t : types)
        if (t == NoExtensionType)
            t = _("<none>");
    FView->ShowListTypes(exclude ? _("all except these file types") : _("only these file types"),
                         types);
}

QPoint TTypeLists::Anchor(TTypeListAnchor anchor) const
{
    return FView ? FView->AnchorPos(anchor) : FEditor.View().AnchorPos(eaCentre);
}

TTaskFileDialogs::TFileRequest TTypeLists::FileRequest(const QString& title) const
{
    TTaskFileDialogs::TFileRequest r;
    r.Title = title;
    r.InitialDir = ActiveTaskDir;
    r.Filter = SafeFormat(_("Type lists|*.%s|all|*.*"), {TypeListExt.toString()});
    r.DefaultExt = TypeListExt.toString();
    return r;
}

bool TTypeLists::ApplyAllowed() const
{
    // With no entry selected there is no filter that could forbid it, so the answer is yes.
    const TExtensionList* entry = FEditor.ExtList();
    return !entry || !ExtFilterOn(*entry);
}

void TTypeLists::TypeControlsEnabled(bool enabled)
{
    // The caller can switch the button off, but cannot switch it on against an active extension
    // filter.
    if (FView)
        FView->EnableApply(enabled && ApplyAllowed());
}

void TTypeLists::FilterListeChange()
{
    if (FView)
        FChosen = FView->ChosenList();
    ShowChosen();
}

void TTypeLists::NeuFilterBtnClick()
{
    const TExtensionList* entry = FEditor.ExtList();
    if (!entry || !FDialogs)
        return;
    QString name;
    const QString caption = FView ? FView->EditorCaption() : QString();
    if (!FDialogs->EnterText(Anchor(tlaNewButton), caption, _("Name of type list:"), name))
        return;
    // The program settings keep no list without a name: it would be gone at the next start.
    name = name.trimmed();
    if (name.isEmpty())
        return;
    // A name already in use updates that list instead of adding a second one under the same name.
    // As the name was trimmed, " docs " finds "docs".
    int index = FindTypeList(*FLists, name);
    if (index >= 0) {
        UpdateTypeList(index);
    } else {
        auto list = std::make_unique<TExtensionList>(FEditor.Task().DefaultPeriod(), sdmNormal);
        list->CopyFilter(*entry);
        index = AddTypeList(*FLists, name, std::move(list));
    }
    ShowLists(index);
}

void TTypeLists::UpdateFilterBtnClick()
{
    // With no list chosen there is nothing to update, so the user is asked for a name.
    if (FChosen < 0)
        NeuFilterBtnClick();
    else
        UpdateTypeList(FChosen);
}

void TTypeLists::UpdateTypeList(int index)
{
    const TExtensionList* entry = FEditor.ExtList();
    if (!entry || index < 0 || index >= int(FLists->size()))
        return;
    TNamedTypeList& item = (*FLists)[size_t(index)];
    // A named item may have no list object yet; it gets one before the filter of the selected
    // entry is copied into it.
    if (!item.List)
        item.List = std::make_unique<TExtensionList>(FEditor.Task().DefaultPeriod(), sdmNormal);
    item.List->CopyFilter(*entry);
    item.List->Reset();
    ShowChosen();
}

void TTypeLists::UseFilterClick()
{
    // The extension filter is tested here as well as for the button, so the entry keeps its types
    // even if the button's state is out of date.
    TExtensionList* entry = FEditor.ExtList();
    // The extension filter decides the types of that entry (the button is disabled then).
    if (entry && ExtFilterOn(*entry))
        return;
    const TExtensionList* list = FChosen >= 0 ? (*FLists)[size_t(FChosen)].List.get() : nullptr;
    if (entry && list) {
        entry->CopyFilter(*list);
        entry->Reset();
        entry->DoUpdate = true;
    }
    FEditor.ChangeEditStatus(esChanged);
    FEditor.UpdateTypeStatistics(FEditor.SelectedIndex(), true, !FEditor.NoAutoUpdate, false, true);
}

void TTypeLists::DelFilterClick()
{
    if (FChosen >= 0
        && ConfirmDialogAt(
            Anchor(tlaDeleteButton),
            SafeFormat(_("Delete file type list:\r\n\"%s\"?"), {(*FLists)[size_t(FChosen)].Name}),
            mbYes)) {
        // With three lists and the last one removed, min(2, 1) chooses index 1. With the only list
        // removed, min(0, -1) gives -1 and none is chosen.
        const int removed = FChosen;
        FLists->erase(FLists->begin() + removed);
        // The list that moved into its place, or the new last one.
        ShowLists(std::min(removed, int(FLists->size()) - 1));
        return;
    }
    ShowChosen();
}

void TTypeLists::LoadFilterBtnClick()
{
    QString fileName;
    if (!FDialogs || !FDialogs->OpenFile(FileRequest(_("Load type list from file")), fileName)) {
        ShowChosen();
        return;
    }
    TTypeListFile file;
    try {
        file = ReadTypeListFile(fileName);
    } catch (const EQvError& e) {
        ErrorDialog(e.Message());
        ShowChosen();
        return;
    }
    const int index = FindTypeList(*FLists, file.Name);
    if (index < 0) {
        auto list = std::make_unique<TExtensionList>(FEditor.Task().DefaultPeriod(), sdmNormal);
        // A file without a mode makes a new list of the exclude kind. If it holds only an Include
        // line, file.Exclude is unset and the list starts empty, because just the types of the
        // mode in force are taken.
        list->InclMode = file.Mode.value_or(buExclude);
        FillTypes(
            ListOfMode(*list, list->InclMode),
            (list->InclMode == buInclude ? file.Include : file.Exclude).value_or(QStringList()));
        ShowLists(AddTypeList(*FLists, file.Name, std::move(list)));
        return;
    }
    if (ConfirmDialogAt(FEditor.View().AnchorPos(eaCentre), _("Overwrite existing type list?"),
                        mbYes)) {
        TNamedTypeList& item = (*FLists)[size_t(index)];
        if (!item.List)
            item.List = std::make_unique<TExtensionList>(FEditor.Task().DefaultPeriod(), sdmNormal);
        TExtensionList& list = *item.List;
        // Here a missing mode keeps that of the existing list. Only the type list of the resulting
        // mode is refilled; the other one stays as it was.
        list.InclMode = file.Mode.value_or(list.InclMode);
        FillTypes(
            ListOfMode(list, list.InclMode),
            (list.InclMode == buInclude ? file.Include : file.Exclude).value_or(QStringList()));
    }
    ShowChosen();
}

void TTypeLists::SaveFilterBtnClick()
{
    if (FChosen < 0 || !FDialogs)
        return;
    const TNamedTypeList& item = (*FLists)[size_t(FChosen)];
    TTaskFileDialogs::TFileRequest request = FileRequest(_("Save type list to file"));
    request.FileName = item.Name;
    QString fileName;
    if (!FDialogs->SaveFile(request, fileName))
        return;
    try {
        // Stands in for an item that has no list object, so that its name can still be saved with
        // an empty list.
        const TExtensionList empty(FEditor.Task().DefaultPeriod(), sdmNormal);
        WriteTypeListFile(fileName, item.Name, item.List ? *item.List : empty);
    } catch (const EQvError& e) {
        // Looked up after the failure by opening the same file again; if that works, the message
        // of the exception is shown alone.
        const QString reason = WriteFailureReason(fileName);
        ErrorDialog(reason.isEmpty() ? e.Message() : e.Message() + u":\r\n"_s + reason);
    }
}

void TTypeLists::TypenListeDblClick()
{
    FEditor.Types().AusBtnClick();
}

void TTypeLists::TypBtnClick()
{
    // The position comes from TypBtnPos if one is set, otherwise from the centre of the editor.
    TypBtnClick(TypBtnPos ? TypBtnPos() : FEditor.View().AnchorPos(eaCentre));
}

void TTypeLists::TypBtnClick(QPoint pos)
{
    if (!FDialogs)
        return;
    // The dialog works on a copy, so that cancelling leaves the task's types alone.
    QStringList list = FEditor.Task().AktNoComp;
    if (!FDialogs->SelectTypes(pos, _("File types not to be compressed"), _("Type"),
                               ProgramSettings.CopySettings.NoCompress, list))
        return;
    // An empty entry stands for the files without extension.
    for (QString& t : list)
        if (t.trimmed().isEmpty())
            t = NoExtensionType.toString();
    // Duplicates are removed after the empty entries were replaced: two empty lines both become
    // NoExtensionType, and one of them remains. In the other order, an empty line next to an
    // existing NoExtensionType would leave it in the list twice.
    FEditor.Task().AktNoComp = ReadCommaText(UniqueCommaText(ListToCommaText(list)));
    FEditor.Method().ShowNoCompTypes();
    FEditor.ChangeEditStatus(esChanged);
}

} // namespace qv
