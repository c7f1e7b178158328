/*
 * Builds lists of the files a task would select and hands them to a preview window, using the
 * engine's selection rules without running a backup. The menu and button handlers differ only in
 * the flags they give ShowPreview, which walks the selected source; pmiBackupInfoClick walks every
 * ticked source into one list. Both keep a busy status up during the walk and call the window only
 * after it is hidden.
 */
#include "editor/EditorPreview.h"

#include "base/DestUtils.h"
#include "base/QvUtils.h"
#include "base/StringUtils.h"
#include "engine/EngineServices.h"
#include "engine/FileSelection.h"
#include "engine/PreviewList.h"
#include "platform/Gettext.h"
#include "task/TaskData.h"

#include <QScopeGuard>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// Layouts above it write zip archives.
constexpr int LastFolderLayout = 3;

// The selection rules of the task as a run of it applies them.
TSelectionRun SelectionRunOf(const TTaskData& task)
{
    // TEditorScan::ScanSourceDir fills the same five fields; a rule added to one place only would
    // make the previews and the counted totals disagree.
    TSelectionRun run;
    run.LastBackupTime = task.LastBackupTime;
    run.UseArch = task.UseArch;
    run.OnlyArch = task.OnlyArch;
    run.ClearDest = task.ClearDest;
    run.DestMode = task.DestMode;
    return run;
}

} // namespace

TEditorPreview::TEditorPreview(TBackupEditor& editor)
    : FEditor(editor)
{
}

QString TEditorPreview::SummaryText(int count, qint64 size)
{
    // The texts match those of TotalsText in the scan, so a preview and the labels of the editor
    // read alike.
    return CountTextWithStr(_("No files"), _("1 file totaling %s"), _("%u files totaling %s"),
                            count, SizeToStr(size, false), true);
}

// The archive rule asked for by the caller can still be dropped: with DestMode 3 the wish stands,
// with DestMode 4 and UseArch off it becomes false.
TPreviewWalk TEditorPreview::Walk(const TExtensionList& dir, bool invert, bool fullPath,
                                  bool checkArchive) const
{
    const TTaskData& task = FEditor.Task();
    TPreviewWalk walk;
    walk.Invert = invert;
    walk.FullPath = fullPath;
    // Zip archives take the archive bit into account only when the task uses it at all.
    walk.CheckArchive = checkArchive && (task.DestMode <= LastFolderLayout || task.UseArch);
    walk.UseJunctions = task.UseJunctions;
    walk.ShowCrTm = dir.TmPeriod.TmRef == trCreate;
    return walk;
}

void TEditorPreview::ShowPreview(const QString& title, bool invert, bool checkArchive,
                                 bool archiveView)
{
    const TExtensionList* dir = FEditor.ExtList();
    if (!dir)
        return;
    int count = 0;
    qint64 size = 0;
    TPreviewList list;
    {
        TEditorView& view = FEditor.View();
        view.ShowBusyStatus(ProgramTitle() + u" - "_s + _("Scanning directories"), QString(), false,
                            5);
        // The editor is never left disabled, whatever ends the walk.
        const auto hide = qScopeGuard([&view] { view.HideBusyStatus(); });
        TNoRunLog log;
        // The selection is built on the log, so the log is declared first and destroyed last.
        TFileSelection selection(SelectionRunOf(FEditor.Task()), log);
        ListBackupFiles(selection, Walk(*dir, invert, false, checkArchive), dir->SPath, QString(),
                        QString(), false, count, size, list, *dir);
    }
    TPreviewOptions options = 0;
    if (invert && dir->IncludeDirs)
        options |= poExclude;
    if (dir->TmPeriod.TmRef == trCreate)
        options |= poShowCrTm;
    if (archiveView)
        options |= poNotEmpty;
    if (FDialogs)
        FDialogs->ShowSelectionPreview(title, dir->SPath, SummaryText(count, size), options, list);
}

void TEditorPreview::pmiBackupInfoClick()
{
    const TTaskData& task = FEditor.Task();
    // Only a task without sources stops here. With sources but none ticked, the window still
    // opens, with "No files" as its summary.
    if (task.SourceDirs.empty())
        return;
    // One pair of totals and one list go through all passes of the loop, so the summary covers the
    // ticked sources together.
    int count = 0;
    qint64 size = 0;
    TPreviewList list;
    {
        TEditorView& view = FEditor.View();
        view.ShowBusyStatus(ProgramTitle() + u" - "_s + _("Scanning directories"), QString(), false,
                            5);
        const auto hide = qScopeGuard([&view] { view.HideBusyStatus(); });
        TNoRunLog log;
        TFileSelection selection(SelectionRunOf(task), log);
        for (const auto& dir : task.SourceDirs) {
            if (!dir->Selected)
                continue;
            // Several sources share the list, so the walk is told to use full paths; ShowPreview
            // has one base folder and does without.
            ListBackupFiles(selection, Walk(*dir, false, true, true), dir->SPath, QString(),
                            QString(), false, count, size, list, *dir);
        }
    }
    if (FDialogs)
        FDialogs->ShowSelectionPreview(_("Preview of files to be backed up"),
                                       _("All selected directories"), SummaryText(count, size),
                                       poNotEmpty | poNoDirSel, list);
}

void TEditorPreview::PreviewBtnClick()
{
    ShowPreview(_("Preview of backup selection"), false, false, false);
}

void TEditorPreview::pmiExludePreviewClick()
{
    ShowPreview(_("Preview of excluded files"), true, false, false);
}

void TEditorPreview::pmiBackupPreviewClick()
{
    ShowPreview(_("Preview of files to be backed up"), false, true, true);
}

void TEditorPreview::pmiNoBackupPreviewClick()
{
    // The same flags as for the files to be backed up, with only the selection inverted, so a
    // change to one command belongs in the other too.
    ShowPreview(_("Preview of files not to be backed up"), true, true, true);
}

} // namespace qv
