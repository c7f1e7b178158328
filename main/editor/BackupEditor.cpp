/*
 * Joins the parts of the task editor and keeps the state they share. Most methods pass a call on
 * to the part that does the work, so parts, task reader and task-file operations reach each other
 * through this one object. The logic kept here covers the edit state, the caption, opening a task,
 * the save prompt and the refresh after a read. UpdateBusy is raised while pages are filled, so
 * that change handlers do not take the filling for edits by the user.
 */
#include "editor/BackupEditor.h"

#include "base/ExtSysUtils.h"
#include "base/LangUtils.h"
#include "platform/Gettext.h"
#include "base/PathUtils.h"
#include "base/Prompts.h"
#include "editor/DestinationEdit.h"
#include "editor/EditorLogs.h"
#include "editor/EditorNavigation.h"
#include "editor/EditorPreview.h"
#include "editor/EditorScan.h"
#include "editor/MethodSettings.h"
#include "editor/OptionPages.h"
#include "editor/TypeLists.h"
#include "editor/FileFilters.h"
#include "editor/SourceEdit.h"
#include "editor/SourceList.h"
#include "editor/SubDirTree.h"
#include "editor/TypeSelection.h"
#include "shell/TaskSummary.h"
#include "task/FtpParams.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace qv {

// Members are built in the order the class declares them: the task and the view first, then the
// parts from FSources to FNavigation. Each part receives the editor while it is still under
// construction, so a part's constructor must not call a part declared after it, whose pointer is
// still null.
TBackupEditor::TBackupEditor(TTaskData& task, TEditorView& view)
    : FTask(task)
    , FView(&view)
    , FSources(std::make_unique<TSourceList>(*this))
    , FScan(std::make_unique<TEditorScan>(*this))
    , FTypes(std::make_unique<TTypeSelection>(*this))
    , FSubDirs(std::make_unique<TSubDirTree>(*this))
    , FFilters(std::make_unique<TFileFilters>(*this))
    , FEdit(std::make_unique<TSourceEdit>(*this))
    , FMethod(std::make_unique<TMethodSettings>(*this))
    , FDestination(std::make_unique<TDestinationEdit>(*this))
    , FOptions(std::make_unique<TOptionPages>(*this))
    , FLogs(std::make_unique<TEditorLogs>(*this))
    , FPreview(std::make_unique<TEditorPreview>(*this))
    , FTypeLists(std::make_unique<TTypeLists>(*this))
    , FNavigation(std::make_unique<TEditorNavigation>(*this))
{
}

// Defined here because the header only forward-declares the parts, and unique_ptr needs their
// complete types to delete them. They go in reverse order, FNavigation first and FSources last.
TBackupEditor::~TBackupEditor() = default;

TExtensionList* TBackupEditor::Entry(int index) const
{
    // The index -1 of an empty selection ends here too, which lets ExtList() return null without a
    // check of its own. The task keeps ownership of the entry that is returned.
    if (index < 0 || index >= int(FTask.SourceDirs.size()))
        return nullptr;
    return FTask.SourceDirs[size_t(index)].get();
}

int TBackupEditor::SelectedIndex() const
{
    return FSources->SelectedIndex();
}

// --- the frame

void TBackupEditor::ChangeEditStatus(TEditStatus aStatus)
{
    EditStatus = aStatus;
    View().EnableSave(aStatus != esSaved);
}

void TBackupEditor::SetChanged()
{
    // RefreshTaskPages sets UpdateBusy, so handlers fired by the controls it fills stop here and
    // the task stays unchanged.
    if (!View().IsEditorVisible() || UpdateBusy)
        return;
    UpdateDestInfo();
    ChangeEditStatus(esChanged);
}

void TBackupEditor::UpdateTaskCaption(TACaptionType kind)
{
    // The task-file operations call this right after they emptied the sources for a new task
    // or one they open (which may then fail to read): neither the list nor the pages may keep
    // anything of the task before.
    if (FSources->MatchSourceDirs() && FTask.SourceDirs.empty())
        FTypes->ShowNoEntry();
    // The overload without an argument reads ACaptType, so the kind must be stored before that
    // call.
    ACaptType = kind;
    UpdateTaskCaption();
}

void TBackupEditor::UpdateTaskCaption()
{
    const QString name = FTask.ActTaskName;
    // Only the last suffix is dropped: "/tasks/daily.v2.ext" gives "daily.v2". The label shows
    // this short form while the hint carries the name in full.
    const QString bare = QFileInfo(name).completeBaseName();
    QString label;
    QString hint;
    switch (ACaptType) {
    case ctNew:
        label = hint = _("New backup task");
        break;
    case ctNewTask:
        label = _("New task: ") + bare;
        hint = _("New task: ") + name;
        break;
    case ctBuTask:
        label = _("Backup task") + u": "_s + bare;
        hint = _("Backup task") + u": "_s + name;
        if (!FTask.TaskNote.isEmpty())
            hint += u"\n"_s + TaskNoteLines(FTask.TaskNote).join(u'\n');
        break;
    }
    // The sync mark goes on the label only; the hint was completed above without it.
    if (FTask.SyncMode != 0)
        label += u" (S)"_s;
    View().ShowTaskCaption(label, hint);
}

bool TBackupEditor::InitTask()
{
    // The list and the type items are emptied before anything is read, so that nothing of the
    // former task remains if the reading fails.
    FSources->ClearDirList();
    FTypes->ResetItems();
    // Reading starts from the defaults of a new task, which name no file.
    const QString name = FTask.ActTaskName;
    bool read = false;
    // A name without an existing file is no error: it becomes a new task that already has its
    // name.
    if (!name.isEmpty() && QFileInfo(name).isFile())
        read = FTask.ReadTaskFile(name, true, iaNone);
    // A failed read may have left the task half filled, so it is treated like a missing file and
    // starts again from the defaults.
    if (!read) {
        FTask.SetTaskDefaults();
        ChangeEditStatus(esNew);
    }
    // The defaults name no file, so the name saved above has to be put back, both after a read and
    // for a new task.
    FTask.ActTaskName = name;
    if (read) {
        ACaptType = ctBuTask;
        UpdateTaskCaption();
        SyncShellTree();
    } else {
        // No name gives the caption "New backup task"; a name that could not be read gives "New
        // task: " and the bare name.
        ACaptType = name.isEmpty() ? ctNew : ctNewTask;
        UpdateTaskCaption();
    }
    // Without sources nothing refreshes the pages: they must not show the task of the last
    // opening.
    if (FTask.SourceDirs.empty())
        FTypes->ShowNoEntry();
    // For a task that was read, RefreshAfterRead is the way to the same refresh.
    if (!read)
        RefreshTaskPages();
    return read;
}

int TBackupEditor::AskSaveChanges()
{
    // Only esChanged leads to the question. A new task nobody has touched is still esNew and is
    // left without asking.
    if (!View().IsEditorVisible() || EditStatus != esChanged)
        return 0;
    View().ShowMainPage(epDirectories);
    const QString question = FTask.ActTaskName.isEmpty()
        ? _("Save new backup task?")
        : SafeFormat(_("Save changed task to \"%s\"?"), {QFileInfo(FTask.ActTaskName).fileName()});
    const QPoint pos = View().AnchorPos(eaProcessGroup);
    const int answer = YesNoCancelDialogAt(pos, question, mbNo);
    if (answer == mrYes) {
        // With no save function set, "Yes" cannot be carried out and counts as a stop, so the
        // caller does not go on and lose the changes. A save that returns false stops it in the
        // same way.
        if (!SaveTask)
            return 2;
        return SaveTask(pos) ? 0 : 2;
    }
    if (answer == mrNo) {
        // An unnamed task has no file to fall back on, so the caller learns from 1 that it was
        // discarded, and the edit state stays as it is. A named task is marked esSaved instead, so
        // a second call returns 0 without asking again.
        if (FTask.ActTaskName.isEmpty())
            return 1;
        ChangeEditStatus(esSaved);
        return 0;
    }
    // Cancel, and whatever else is neither "Yes" nor "No", stops the caller.
    return 2;
}

// --- the calls between the parts

bool TBackupEditor::ScanSourceDir(TExtensionList& dir, bool showStatus)
{
    return FScan->ScanSourceDir(dir, showStatus);
}

void TBackupEditor::ScanSourceDir(TExtensionList& entry)
{
    // The task reader's form of the call: it always shows the status and drops the result.
    FScan->ScanSourceDir(entry, true);
}

void TBackupEditor::RescanSourceDirs(bool all, bool showStatus)
{
    FScan->RescanSourceDirs(all, showStatus);
}

void TBackupEditor::ShowFileTotals()
{
    FScan->ShowFileTotals();
}

void TBackupEditor::UpdateTypeStatistics(int index, bool showStatus, bool rescan, bool buildTree,
                                         bool keepSelection)
{
    FTypes->UpdateTypeStatistics(index, showStatus, rescan, buildTree, keepSelection);
}

void TBackupEditor::UpdateTypeStatistics()
{
    // Works on the selected source: shows the status and builds the tree anew, but does not
    // rescan.
    RefreshSelectedDir(true, false, true);
}

void TBackupEditor::RefreshSelectedDir(bool showStatus, bool rescan, bool buildTree)
{
    FTypes->RefreshSelectedDir(showStatus, rescan, buildTree);
}

void TBackupEditor::ShowDirFilters(TExtensionList& aList, bool refresh)
{
    FSubDirs->ShowDirFilters(aList, refresh);
}

void TBackupEditor::RefreshDirTree()
{
    FSubDirs->RefreshDirTree();
}

void TBackupEditor::ShowFilterMask(const TTextFilter* filter)
{
    FFilters->ShowFilterMask(filter);
}

void TBackupEditor::ShowFileFilters()
{
    FFilters->ShowFileFilters();
}

QString TBackupEditor::GetDirDisplayText(const TExtensionList& dir, bool fitWidth,
                                         bool withCounts) const
{
    return FSources->GetDirDisplayText(dir, fitWidth, withCounts);
}

QString TBackupEditor::GetDirDisplayText(const TExtensionList& dir) const
{
    return GetDirDisplayText(dir, false, false);
}

void TBackupEditor::RewriteDirText(int index)
{
    FSources->RewriteDirText(index);
}

void TBackupEditor::RefreshSourceAvailability()
{
    FSources->RefreshSourceAvailability();
}

void TBackupEditor::SyncShellTree()
{
    FSources->SyncShellTree();
}

void TBackupEditor::UpdateDirMenu()
{
    FSources->UpdateDirMenu();
}

void TBackupEditor::SelectFirstAvailableDir()
{
    FSources->SelectFirstAvailableDir();
}

int TBackupEditor::SelectedSourceIndex(const TTaskData& /*task*/) const
{
    // The task argument of the interface is ignored here and in AddSourceDir and
    // CheckMethodForSources: the editor answers for the one task it was built with.
    return SelectedIndex();
}

int TBackupEditor::AddSourceDir(TTaskData& /*task*/, const QString& aDir, TSubDirMode aMode)
{
    // The mode is reduced to one question, files or not: sdmFiles gives true, any other mode
    // false.
    return FEdit->AddSourceDir(aDir, aMode == sdmFiles);
}

int TBackupEditor::AddSourceDir(const QString& path, bool asFiles)
{
    return FEdit->AddSourceDir(path, asFiles);
}

void TBackupEditor::UpdateMethodControls()
{
    FMethod->UpdateMethodControls();
}

void TBackupEditor::UpdateDestInfo()
{
    FDestination->UpdateDestInfo();
}

bool TBackupEditor::CheckMethodForSources(const TTaskData& /*task*/, const QString& aNewDir,
                                          const QString& aVolName, int aSkipIndex)
{
    return FMethod->CheckMethodForSources(aNewDir, aVolName, aSkipIndex);
}

void TBackupEditor::ShowDestMode()
{
    FMethod->ShowDestMode();
}

void TBackupEditor::ShowBackupMode()
{
    FMethod->ShowBackupMode();
}

void TBackupEditor::UpdateOptionControls()
{
    FMethod->UpdateOptionControls();
}

int TBackupEditor::SetSyncMode(int mode)
{
    return FMethod->SetSyncMode(mode);
}

void TBackupEditor::AddDestinationHistory(const QString& dest)
{
    FDestination->AddDestinationHistory(dest);
}

void TBackupEditor::ShowDriveId(const QString& /*driveId*/)
{
    // The argument is not used. The part reads DriveId from the task, so a caller must store a new
    // identifier there before this call.
    FDestination->ShowDriveId();
}

void TBackupEditor::ShowFtpAddress(const QString& url)
{
    FDestination->ShowFtpAddress(url);
}

// --- the task reader's editor

void TBackupEditor::ShowSourceEntry(const TExtensionList& entry)
{
    FSources->ShowSourceEntry(entry);
}

void TBackupEditor::ShowDirectoriesPage()
{
    View().ShowMainPage(epDirectories);
}

void TBackupEditor::ShowStatus(const QString& title, const QString& info)
{
    // Without a title the open status window gets its next line.
    if (title.isEmpty())
        View().BusyStatusText(1, info);
    else
        View().ShowBusyStatus(title, info, false, 0);
}

void TBackupEditor::HideStatus()
{
    View().HideBusyStatus();
}

void TBackupEditor::RefreshTaskPages()
{
    // The former value is kept and put back at the end. If a caller had already set the flag, a
    // plain false would end its busy state too early.
    const bool busy = UpdateBusy;
    UpdateBusy = true;
    FMethod->ShowDestMode();
    FMethod->ShowBackupMode();
    FMethod->ShowNoCompTypes();
    FMethod->UpdateOptionControls();
    FDestination->ShowFtpAddress(FtpUrl(FTask.FtpPar));
    FDestination->ShowDriveId();
    FDestination->UpdateDestInfo();
    // Shows the current option page once more, so that it takes its values from the task now
    // loaded.
    FOptions->ShowOptionPage(FOptions->OptionPage());
    UpdateBusy = busy;
}

void TBackupEditor::RefreshAfterRead()
{
    RefreshTaskPages();
    // The list has to match the task's sources before the menu is updated and the selected source
    // is refreshed, since both depend on its lines.
    FSources->MatchSourceDirs();
    UpdateDirMenu();
    if (FTask.SourceDirs.empty())
        // Nothing to select: the pages must not go on showing a source of the task before.
        FTypes->ShowNoEntry();
    else
        RefreshSelectedDir(true, false, true);
}

void TBackupEditor::ShowToolsPage()
{
    View().ShowToolsPage(tpDirs);
}

void TBackupEditor::ShowSelectionPage()
{
    View().ShowSelectionPage(spSubDirs);
}

} // namespace qv
