/*
 * Adds, replaces and removes the source folders of the task being edited and can delete a removed
 * source's backup too. Additions from the buttons, the file dialog and a drop all end in
 * AddSourceDir, which examines, checks and scans a path before the task's list changes. Removing
 * the selected entry first works out where its backup lies, and offers to delete it only if that
 * folder serves no other source. The deletion runs before the entry is dropped, because it still
 * reads the entry. Window and dialogs are reached through two replaceable pointers that fall back
 * to built-in passive objects.
 */
#include "editor/SourceEdit.h"

#include "base/DestUtils.h"
#include "base/ExtSysUtils.h"
#include "base/LogNames.h"
#include "base/PathUtils.h"
#include "base/Placeholders.h"
#include "base/Prompts.h"
#include "base/QvUtils.h"
#include "base/StringUtils.h"
#include "base/WinDevUtils.h"
#include "base/WinNet.h"
#include "base/WinShell.h"
#include "editor/BackupEditor.h"
#include "editor/SourceList.h"
#include "editor/SubDirTree.h"
#include "editor/TypeSelection.h"
#include "engine/DestFileOps.h"
#include "engine/EngineServices.h"
#include "engine/RunEntry.h"
#include "platform/Gettext.h"
#include "task/FtpConnect.h"
#include "task/SingleFiles.h"
#include "task/TaskChecks.h"

#include <QDir>
#include <QFileInfo>
#include <QtDebug>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// A progress view for work without a window. Nobody can answer, so Confirm refuses, GetPassword
// cancels, and Stopped stays false whatever SetStopped is given. Of the values that can be set,
// the step style alone is kept and can be read back.
class TQuietProgress : public TRunProgressView
{
public:
    bool Stopped() const override { return false; }
    void SetStopped(bool /*value*/) override { }
    bool Paused() const override { return false; }
    int LockStatus() const override { return 0; }
    void SetLockStatus(int /*value*/) override { }
    void UpdatePrompt(TSourceSelection /*source*/, const QString& /*hint*/,
                      const QString& /*prompt*/, qint64 /*fileSize*/) override
    {
    }
    void UpdateTotalProgress(int /*value*/) override { }
    void WriteStatus(int /*index*/, const QString& /*text*/) override { }
    bool Confirm(const QString& /*msg*/) override { return false; }
    void ShowError(const QString& /*msg*/) override { }
    int GetPassword(const QString& /*title*/, const QString& /*prompt*/, bool /*skip*/,
                    QByteArray& /*pwd*/) override
    {
        return mrCancel;
    }
    void Refresh() override { }
    void SetDestination(const QString& /*path*/) override { }
    void SetPrompt(const QString& /*text*/) override { }
    void SetActionHint(const QString& /*text*/) override { }
    void SetAction(TFileAction /*action*/) override { }
    void SetSourceType(TSourceSelection /*source*/) override { }
    void SetSpeed(const QString& /*text*/) override { }
    void SetElapsedTime(qint64 /*msecs*/) override { }
    TNewProgressBarStyle StepStyle() const override { return FStyle; }
    void SetStepStyle(TNewProgressBarStyle style) override { FStyle = style; }
    void SetStepProgress(int /*percent*/) override { }
    void SetStepAmount(qint64 /*size*/) override { }
    void SetTotalProgress(int /*percent*/) override { }
    void SetTempTotalProgress(int /*percent*/) override { }
    void SetTotalAmount(const QString& /*text*/) override { }
    void SetPauseEnabled(bool /*value*/) override { }

private:
    TNewProgressBarStyle FStyle {};
};

QString NotFoundText(const QString& dir)
{
    return SafeFormat(_("Directory \"%s\" not found!"), {dir});
}

QString DeletedText(const QString& dDir, int count)
{
    return SafeFormat(_("Directory was deleted: \"%s\""), {dDir}) + u"\r\n"_s
        + CountText(_("No files deleted"), _("1 file deleted"), _("%u files deleted"), count, true);
}

QString ReplacementTitle(const QString& path)
{
    return SafeFormat(_("Replacement for %s"), {path});
}

// The folder of a file path and its name.
void SplitFilePath(const QString& path, QString& dir, QString& name)
{
    // Splits at the last slash: "/home/a.txt" gives "/home" and "a.txt", and a bare "a.txt"
    // belongs to the current directory. A path ending in a slash gives an empty name, which
    // AddSelectedFiles skips.
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0) {
        dir = QDir::currentPath();
        name = path;
        return;
    }
    // For "/a.txt" the slash is at 0 and left(0) would be empty, so the root is named outright.
    dir = slash == 0 ? u"/"_s : path.left(slash);
    name = path.mid(slash + 1);
}

// The folder Path stands for on disk: links resolved as far as the path exists, the rest as
// written.
QString RealPath(const QString& path)
{
    QString existing = WithoutTrailingDelimiter(path);
    QString rest;
    // canonicalFilePath is empty for a path that does not exist, so folders are moved from the end
    // into rest until something exists. If /a/link leads to /b and x is missing, /a/link/x/y moves
    // y, then x, resolves /a/link and gives /b/x/y.
    while (!existing.isEmpty()) {
        const QString real = QFileInfo(existing).canonicalFilePath();
        if (!real.isEmpty())
            return AddPath(real, rest);
        const QString parent = GetParentDir(existing);
        // A folder that is its own parent cannot get shorter; without this test the loop would not
        // end.
        if (parent == existing)
            break;
        rest = AddPath(ExtractLastDir(existing), rest);
        existing = parent;
    }
    return WithoutTrailingDelimiter(path);
}

} // namespace

bool ClearDestinationDir(const QString& APath, const QString& ASubDir, const QString& AGroup,
                         bool ADeleteRoot, bool ADeleteFiles, bool ALog, int& ADeleted)
{
    TNoRunLog log;
    TQuietProgress progress;
    TDestFileSystem fs;
    // The backup below the destination is the program's own: a link found in it is never
    // followed out of it.
    fs.SetOwnRoot(APath);
    // Declared after the log, progress and file system it is built from, so that it is destroyed
    // before them.
    TDestFileOps ops(TDestOptions {}, log, progress, fs);
    return ops.DeleteDestinationFiles(APath, ASubDir, AGroup, ADeleteRoot, ADeleteFiles, ALog,
                                      ADeleted);
}

// Takes the place of the window while no view is set. It keeps the folder text, so a path set here
// can be read back by AddBtnClick, and it reports the editor and folder tree as active, so
// ShellTreeViewChange still works.
class TSourceEdit::TNoView : public TSourceEditView
{
public:
    QString FolderText() const override { return FText; }
    void SetFolderText(const QString& text) override { FText = text; }
    void EnableAddButton(bool /*enabled*/) override { }
    void EnableFilterButton() override { }
    bool ToolsShowDirs() const override { return true; }
    bool EditorActive() const override { return true; }
    void ClearTreeSelection() override { }
    void FocusTree() override { }

private:
    QString FText;
};

// Answers each dialog as if the user had cancelled it. ReplaceSourceDir then returns before it
// touches the entry, and RemBtnClick keeps an entry whose own backup it would have asked about.
class TSourceEdit::TNoDialogs : public TSourceEditDialogs
{
public:
    bool SelectPlaceholderDir(QPoint, const QString&, QString&) override { return false; }
    int ConfirmRemoveDir(QPoint, const QString&, const QString&) override { return mrCancel; }
    bool SelectListEntries(QPoint, const QString&, const QString&, const QString&,
                           const QStringList&, QList<bool>&) override
    {
        return false;
    }
    bool BrowseDirectory(const QString&, bool, bool, const QString&, QString&) override
    {
        return false;
    }
    bool OpenFiles(const QString&, const QString&, QStringList&) override { return false; }
};

TSourceEdit::TSourceEdit(TBackupEditor& editor)
    : FEditor(editor)
    , FNoView(std::make_unique<TNoView>())
    , FNoDialogs(std::make_unique<TNoDialogs>())
    , FView(FNoView.get())
    , FDialogs(FNoDialogs.get())
{
}

// The nested types are complete only in this file, and a unique_ptr needs the complete type to
// destroy its object, so the destructor has to be defined here.
TSourceEdit::~TSourceEdit() = default;

void TSourceEdit::SetView(TSourceEditView* view)
{
    // The view is not owned: the caller keeps it alive, or passes null before it goes.
    FView = view ? view : FNoView.get();
}

void TSourceEdit::SetDialogs(TSourceEditDialogs* dialogs)
{
    FDialogs = dialogs ? dialogs : FNoDialogs.get();
}

QPoint TSourceEdit::At(int anchor) const
{
    // The anchor travels as an int, so callers must pass a value of TEditorAnchor.
    return FEditor.View().AnchorPos(TEditorAnchor(anchor));
}

// Works out what an entry needs to know about a path without changing the task. VPath keeps the
// text as written, with its placeholders, and SPath is the expanded path on disk.
TSourceEdit::TNewPath TSourceEdit::ExaminePath(const QString& path) const
{
    TNewPath r;
    r.VPath = path;
    r.SPath = ExpandPathPlaceholders(path);
    QString label;
    QString rest;
    if (SplitVolumePath(r.SPath, label, rest)) {
        // A folder on whatever volume carries the label: found where that volume is mounted.
        r.VName = label;
        // Availability is asked for with the volume form of the path. The next statement
        // overwrites SPath with the resolved path, so the two must not change places.
        r.IsAvailable = VolumePathAvailable(r.SPath);
        r.SPath = ResolvedVolumePath(r.SPath, false);
        return r;
    }
    const int kind = GetPathKind(r.SPath);
    // A drive label is looked up for removable paths only. If it cannot be read the name is
    // emptied, so that no half-read label stays.
    if (kind == pkRemovable && !GetDriveLabel(r.SPath, r.VName))
        r.VName.clear();
    r.IsAvailable = kind != pkNotAvailable;
    return r;
}

bool TSourceEdit::AcceptOverlap(int overlapping, const QString& path, QPoint pos) const
{
    const TExtensionList* other = FEditor.Entry(overlapping);
    // Entries are counted from 1 for the user: index 0 is shown as entry 1.
    const QString question
        = SafeFormat(_("Overlapping directories:\r\n%s\r\noverlaps existing entry "
                       "%u:\r\n%s\r\n=> Add directory anyway?"),
                     {path, overlapping + 1, other ? other->SPath : QString()});
    return ConfirmDialogAt(pos, question, mbYes);
}

int TSourceEdit::InsertAfterSelection(std::unique_ptr<TExtensionList> entry)
{
    auto& dirs = FEditor.Task().SourceDirs;
    const int selected = FEditor.Sources().SelectedIndex();
    // The new entry goes right behind the selected one: with index 1 selected out of 3 it becomes
    // index 2. With nothing selected it goes to the front, and the minimum keeps an outdated
    // selection from pointing past the end.
    const int index = selected < 0 ? 0 : std::min(selected + 1, int(dirs.size()));
    // The task's list is changed first, because the source list is told only the index and has to
    // find the entry there.
    dirs.insert(dirs.begin() + index, std::move(entry));
    return FEditor.Sources().InsertEntry(index);
}

// Returns the index of the new entry, or -1 if the method check, the user or the scan turned it
// down. The callers use this to decide whether to go on with filters or the folder field.
int TSourceEdit::AddSourceDir(const QString& Path, bool AsFiles)
{
    TTaskData& task = FEditor.Task();
    const TNewPath np = ExaminePath(Path);
    FView->EnableFilterButton();
    if (!FEditor.CheckMethodForSources(task, np.SPath, np.VName, -1))
        return -1;
    const int overlapping = FindOverlappingSourceDir(task, np.SPath, !AsFiles, -1);
    if (overlapping >= 0 && !AcceptOverlap(overlapping, np.SPath, At(eaAddButton)))
        return -1;

    // The entry is built outside the task and handed over only when accepted, so a failed or
    // cancelled scan leaves the list of sources as it was.
    auto entry
        = std::make_unique<TExtensionList>(task.DefaultPeriod(), AsFiles ? sdmFiles : sdmNormal);
    entry->VPath = np.VPath;
    entry->SPath = np.SPath;
    entry->VName = np.VName;
    entry->IsAvailable = np.IsAvailable;
    entry->Selected = true;

    int result = -1;
    // A folder that cannot be reached now may still be added, but it is not scanned, and the
    // selection is not moved to it here. A reachable one must pass the scan first.
    if (!np.IsAvailable) {
        result = InsertAfterSelection(std::move(entry));
    } else if (FEditor.ScanSourceDir(*entry, true)) {
        result = InsertAfterSelection(std::move(entry));
        FEditor.Sources().SetSelectedIndex(result);
        FEditor.LastIndex = result;
    } else if (!QFileInfo(np.SPath).isDir()) {
        // A folder that is there failed only because its scan was cancelled: the user knows.
        ErrorDialogAt(At(eaCentre), NotFoundText(np.SPath));
    }

    // From here on the refresh also runs when the scan failed and nothing was added.
    FEditor.Types().IncludeItem = -1;
    FEditor.Types().ExcludeItem = -1;
    FEditor.UpdateDirMenu();
    FEditor.UpdateTypeStatistics(FEditor.Sources().SelectedIndex(), true, true, true, true);
    FEditor.UpdateMethodControls();
    // The refresh puts the edit state back as it found it: a new source is a change to save.
    if (result >= 0)
        FEditor.ChangeEditStatus(esChanged);
    return result;
}

void TSourceEdit::AddSelectedFiles(const QString& FileList)
{
    const QStringList files = ReadFileList(FileList);
    if (files.isEmpty())
        return;
    // Files of several folders (a drop from a search view) make one entry per folder, in the
    // order the folders first appear: a name only selects a file of its own folder.
    QStringList dirs;
    QList<QStringList> names;
    for (const QString& file : files) {
        QString dir;
        QString name;
        SplitFilePath(file, dir, name);
        if (name.isEmpty())
            continue;
        // dirs and names run in parallel: names[at] holds the files of dirs[at]. The files /a/x,
        // /b/y and /a/z give the folders /a and /b with the names x, z and y.
        qsizetype at = dirs.indexOf(dir);
        if (at < 0) {
            dirs << dir;
            names << QStringList();
            at = dirs.size() - 1;
        }
        // A file listed twice is taken once.
        if (!names[at].contains(name))
            names[at] << name;
    }
    for (qsizetype i = 0; i < dirs.size(); ++i)
        AddFilesOfDir(dirs[i], names[i]);
}

void TSourceEdit::AddFilesOfDir(const QString& dir, const QStringList& names)
{
    // This first pass serves only to find the refused names, so its masks are dropped. The masks
    // that count are made further down, once the entry and its filter exist.
    QStringList refused;
    (void)SingleFileMasks(names, false, refused);
    if (!refused.isEmpty())
        ErrorDialogAt(At(eaCentre), RefusedFileNamesText(refused));
    QStringList taken;
    for (const QString& name : names)
        if (!refused.contains(name))
            taken << name;
    // If every name was refused, no entry is made: it would be a source without a single file.
    if (taken.isEmpty())
        return;

    const int index = AddSourceDir(dir, true);
    // AddSourceDir may have returned -1, for which Entry has to give null.
    TExtensionList* entry = FEditor.Entry(index);
    if (!entry)
        return;
    TTaskData& task = FEditor.Task();
    if (!task.MaskExprs.contains(u"*"_s))
        task.MaskExprs << u"*"_s;
    // The first call still works with the old mask and the second with the new one, so DirMask has
    // to be set between them.
    FEditor.SubDirs().ApplyDirFilterList(*entry, false, false);
    entry->DirMask = QStringList {u"*"_s};
    FEditor.SubDirs().ApplyDirFilterList(*entry, true, false);

    TTextFilter& filter = *entry->FFilter;
    // Kind and separator are set before the masks are made and parsed, because WidensMasks looks
    // at this filter and SetFilter reads its text by these settings.
    filter.SetRegular(false);
    filter.SetSeparator(u'|');
    const QString masks = SingleFileMasks(taken, WidensMasks(filter), refused);
    try {
        filter.SetFilter(masks);
    } catch (const EFilterError& e) {
        // The masks are made to be valid; should one not be, nothing is selected silently.
        ErrorDialogAt(At(eaCentre), e.Message());
    }
    // Set behind the catch, so the filter includes rather than excludes even if the masks were
    // rejected.
    filter.SetMode(fmInclude);
    FEditor.RewriteDirText(index);
    FEditor.RefreshSelectedDir(FEditor.NoAutoUpdate, true, true);
    FEditor.ChangeEditStatus(esChanged);
}

// Refills an existing entry with another folder, keeping its object and its index. An empty title
// is replaced by one naming the old path, and a negative index means the first entry.
void TSourceEdit::ReplaceSourceDir(const QString& Title, int Index)
{
    FEditor.View().ShowSelectionPage(spSubDirs);
    if (Index < 0)
        Index = 0;
    TExtensionList* entry = FEditor.Entry(Index);
    if (!entry)
        return;
    // All of the entry, so that a failed replacement leaves it exactly as it was.
    const TExtensionList kept(*entry);
    const QString title = Title.isEmpty() ? ReplacementTitle(entry->VPath) : Title;
    // The dialog starts at the old path as written, placeholders included, and changes this copy;
    // the entry is untouched until all checks have passed.
    QString dir = entry->VPath;
    if (!FDialogs->SelectPlaceholderDir(At(eaMouse), title, dir))
        return;
    const TNewPath np = ExaminePath(dir);
    TTaskData& task = FEditor.Task();
    if (!FEditor.CheckMethodForSources(task, np.SPath, np.VName, Index))
        return;
    const int overlapping = FindSourceDirContaining(task, np.SPath, Index);
    if (overlapping >= 0 && !AcceptOverlap(overlapping, np.SPath, At(eaProcessGroup)))
        return;

    entry->Clear();
    entry->VPath = np.VPath;
    entry->SPath = np.SPath;
    entry->VName = np.VName;
    entry->IsAvailable = np.IsAvailable;
    // Stricter than AddSourceDir: a replacement that cannot be reached is not accepted. Only a
    // finished scan keeps the new folder and marks the task as changed; otherwise the saved copy
    // goes back below.
    if (np.IsAvailable && FEditor.ScanSourceDir(*entry, true)) {
        entry->Selected = true;
        entry->DoUpdate = true;
        FEditor.Sources().SetEntryAvailable(Index, true);
        FEditor.UpdateDirMenu();
        FEditor.UpdateTypeStatistics(Index, true, true, true, true);
        FEditor.ChangeEditStatus(esChanged);
        return;
    }
    entry->Assign(kept);
    FEditor.RewriteDirText(Index);
    // A folder that exists but whose scan did not finish gets no message, as in AddSourceDir.
    if (!np.IsAvailable || !QFileInfo(np.SPath).isDir())
        ErrorDialogAt(At(eaCentre), NotFoundText(np.SPath));
}

void TSourceEdit::ShellTreeViewChange(const QStringList& selectedPaths)
{
    if (!FView->EditorActive() || !FView->ToolsShowDirs())
        return;
    // With several folders selected the field shows a count and no path, so AddBtnClick must take
    // those folders from the selection. An empty selection leaves the field alone, and a path
    // typed there can still be added.
    if (selectedPaths.size() > 1) {
        FView->SetFolderText(SafeFormat(_("%u directories selected!"), {selectedPaths.size()}));
    } else if (selectedPaths.size() == 1 && !selectedPaths[0].isEmpty()) {
        FView->SetFolderText(selectedPaths[0]);
        FView->EnableAddButton(true);
    }
}

void TSourceEdit::AddBtnClick(const QStringList& selectedPaths)
{
    QStringList paths;
    for (const QString& path : selectedPaths)
        if (!path.isEmpty())
            paths << path;
    // The test looks at the selection as passed in, not at the filtered list. A selection of
    // nothing but empty paths thus adds nothing and does not fall back to the folder field.
    if (!selectedPaths.isEmpty()) {
        if (paths.size() == 1) {
            // The folder field may hold the path as the user edited it.
            AddSourceDir(FView->FolderText(), false);
        } else if (paths.size() > 1) {
            QList<bool> ticked(paths.size(), true);
            if (FDialogs->SelectListEntries(
                    At(eaAddButton), _("Add selected directories to task"),
                    _("All selected items will be added to the list of the directories to be "
                      "backed-up"),
                    _("Directories:"), paths, ticked)) {
                // Each ticked folder is added by itself, so one that is turned down does not keep
                // the others out. The size test covers a dialog that returns fewer ticks than
                // paths.
                for (qsizetype i = 0; i < paths.size(); ++i)
                    if (i < ticked.size() && ticked[i])
                        AddSourceDir(paths[i], false);
            }
            FView->ClearTreeSelection();
        }
    } else if (!FView->FolderText().trimmed().isEmpty()) {
        AddSourceDir(FView->FolderText(), false);
    }
    FEditor.View().ShowSelectionPage(spSubDirs);
    FView->FocusTree();
}

void TSourceEdit::AddDirBtnClick()
{
    const QString documents = GetMyDocumentsFolder();
    // Browsing starts at the nearest existing folder above the path in the field, with the
    // documents folder as the fallback.
    QString dir = GetExistingParentDir(ExpandPathPlaceholders(FView->FolderText()), documents);
    if (!FDialogs->BrowseDirectory(_("Select directory to be backed up"), true, true, documents,
                                   dir))
        return;
    dir = WithoutTrailingDelimiter(dir);
    // The field and the pages change only after a successful addition; otherwise the user's text
    // stays.
    if (AddSourceDir(dir, false) < 0)
        return;
    FView->SetFolderText(dir);
    FEditor.View().ShowMainPage(epDirectories);
    FEditor.View().ShowSelectionPage(spSubDirs);
    if (FView->ToolsShowDirs())
        FView->FocusTree();
}

void TSourceEdit::btAddFileClick()
{
    const QString dir
        = GetExistingParentDir(ExpandPathPlaceholders(FView->FolderText()), GetMyDocumentsFolder());
    QStringList files;
    if (!FDialogs->OpenFiles(_("Select files to be backed up"), dir, files) || files.isEmpty())
        return;
    // AddSelectedFiles expects one text and takes it apart with ReadFileList, so the list is
    // quoted into that form first.
    AddSelectedFiles(QuotedFileList(files));
}

void TSourceEdit::DropFiles(const QStringList& paths)
{
    QStringList files;
    // Folders are added at once, one entry each, while files are gathered and added together at
    // the end. A link to a folder is neither and is passed over, but a link to a file counts as a
    // file, because isFile follows links.
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (info.isDir() && !info.isSymLink())
            AddSourceDir(WithoutTrailingDelimiter(path), false);
        else if (info.isFile())
            files << path;
    }
    if (!files.isEmpty())
        AddSelectedFiles(QuotedFileList(files));
}

void TSourceEdit::pmiReplaceClick()
{
    // With no source at all there is nothing to replace, so the command adds one instead.
    if (FEditor.Task().SourceDirs.empty()) {
        AddDirBtnClick();
        return;
    }
    const int index = FEditor.Sources().SelectedIndex();
    // The test is needed because ReplaceSourceDir takes a negative index for the first entry,
    // which would then be replaced without having been selected.
    if (index >= 0)
        ReplaceSourceDir(QString(), index);
}

void TSourceEdit::pmiReplDirClick()
{
    const auto& dirs = FEditor.Task().SourceDirs;
    // missing and paths run in parallel: paths[i] is the folder of entry missing[i]. The paths are
    // copied because each replacement rewrites its entry; the indexes stay valid because replacing
    // neither inserts nor deletes.
    QList<int> missing;
    QStringList paths;
    for (int i = 0; i < int(dirs.size()); ++i) {
        if (!dirs[size_t(i)]->IsAvailable) {
            missing << i;
            paths << dirs[size_t(i)]->SPath;
        }
    }
    if (missing.isEmpty())
        return;
    const int previous = FEditor.Sources().SelectedIndex();
    if (missing.size() == 1) {
        ReplaceSourceDir(ReplacementTitle(paths[0]), missing[0]);
    } else {
        // Nothing is ticked at first, so only folders the user picks are asked about. A single
        // missing folder skips this list.
        QList<bool> ticked(paths.size(), false);
        if (FDialogs->SelectListEntries(
                At(eaProcessGroup), _("Replace selected directories"),
                _("Select which directories no longer available you want to replace"),
                _("Directories:"), paths, ticked)) {
            for (qsizetype i = 0; i < paths.size(); ++i)
                if (i < ticked.size() && ticked[i])
                    ReplaceSourceDir(ReplacementTitle(paths[i]), missing[i]);
        }
    }
    // The user's selection is put back, whatever the replacements did to it.
    FEditor.Sources().SetSelectedIndex(previous);
}

// Shows the pages for the entry selected now, so callers must set the new selection first.
void TSourceEdit::RefreshAfterRemoval()
{
    // The refresh after a removal must not undo it: what fails here is noted and passed over.
    try {
        const int selected = FEditor.Sources().SelectedIndex();
        if (selected < 0) {
            // Nothing of the removed entry stays on the pages: types, tree and totals go.
            FEditor.Types().ShowNoEntry();
            return;
        }
        FEditor.UpdateTypeStatistics(selected, true, true, true, true);
        FEditor.SyncShellTree();
        FEditor.ShowFileFilters();
    } catch (const std::exception& e) {
        qWarning("Refresh after removing a source failed: %s", e.what());
    }
}

void TSourceEdit::pmiRemoveClick()
{
    auto& dirs = FEditor.Task().SourceDirs;
    const int previous = FEditor.Sources().SelectedIndex();
    bool removed = false;
    // Runs from the end because each deletion moves the later entries down: with 1 and 2 missing,
    // deleting 2 first leaves 1 in its place.
    for (int i = int(dirs.size()) - 1; i >= 0; --i) {
        if (!dirs[size_t(i)]->IsAvailable) {
            FEditor.Sources().DeleteEntry(i);
            removed = true;
        }
    }
    if (!removed)
        return;
    const int count = int(dirs.size());
    // The old index is kept while it still exists. With 4 entries, index 3 selected and one
    // removed, 3 is past the end and 2 is taken; an empty list gives -1.
    FEditor.Sources().SetSelectedIndex(previous >= 0 && previous < count ? previous : count - 1);
    RefreshAfterRemoval();
    FEditor.UpdateMethodControls();
    FEditor.ChangeEditStatus(esChanged);
}

void TSourceEdit::RemoveEntry(int index)
{
    FEditor.Sources().DeleteEntry(index);
    const int count = int(FEditor.Task().SourceDirs.size());
    // The entry that moved up into the gap is selected, or the new last one if the last was
    // removed. When no entry is left, count - 1 is -1, which means no selection.
    const int selected = index < count ? index : count - 1;
    FEditor.Sources().SetSelectedIndex(selected);
    // If the neighbour cannot be reached, the selection moves on to an entry that can.
    if (const TExtensionList* e = FEditor.Entry(selected); e && !e->IsAvailable)
        FEditor.SelectFirstAvailableDir();
    RefreshAfterRemoval();
    FEditor.UpdateDirMenu();
    FEditor.UpdateMethodControls();
    FEditor.ChangeEditStatus(esChanged);
}

// Tells whether the backup folder dDir belongs to the source at index alone, so that deleting it
// takes no other source's files.
bool TSourceEdit::BackupIsOwn(int index, const QString& dest, const QString& dDir) const
{
    const TTaskData& task = FEditor.Task();
    // One folder without path takes the files of every source.
    if (task.DestMode == 2)
        return false;
    // The destination itself or a root holds more than one source's backup.
    if (SameDirName(dDir, dest) || IsRootDir(dDir))
        return false;
    for (int i = 0; i < int(task.SourceDirs.size()); ++i) {
        if (i == index)
            continue;
        const QString other
            = GetDestDir(task.DestMode, task.DriveId, dest, task.SourceDirs[size_t(i)]->SPath);
        // Both directions matter. If dDir is /bu/a and another source goes to /bu/a/b, deleting
        // dDir would take that one too; the other way round, dDir may hold files of the source
        // that goes to /bu/a.
        if (IsSubPath(dDir, other) || IsSubPath(other, dDir))
            return false;
    }
    return true;
}

bool TSourceEdit::DeletionReachesSource(const QString& dest, const QString& dDir) const
{
    // The deletion takes the destination as it leads and stops at every link below it: what it
    // reaches is the destination's real folder with the path of DDir below it.
    const QString realDest = RealPath(dest);
    // If /bu is a link to /data, deleting /bu/home really empties /data/home. A source at
    // /data/home/x would be lost, although the written paths look unrelated.
    const QString realDDir = AddPath(realDest, MakeRelativePath(dest, dDir));
    // The entry about to be removed is checked as well, since its original files must survive too.
    for (const auto& source : FEditor.Task().SourceDirs) {
        if (IsSubPath(realDDir, RealPath(source->SPath)))
            return true;
    }
    return false;
}

// Works out, without deleting anything, where the backup of one source lies and whether it is that
// source's alone. The index must be valid, as it is used unchecked.
TSourceEdit::TBackupPlace TSourceEdit::BackupPlaceOf(int index) const
{
    const TTaskData& task = FEditor.Task();
    const TExtensionList& dir = *task.SourceDirs[size_t(index)];
    const QString label = GetFirstSourceLabel(task);
    TBackupPlace place;
    place.Ftp = FEditor.FtpDestinationChosen(task);
    if (place.Ftp) {
        QString ftpDir = ExpandPlaceholders(task.FtpPar.Directory, label, task.BackupCount);
        // Where the runs put it: a backup directory of the command line below the FTP folder.
        if (!BuDir.isEmpty() && !ContainsFullPath(BuDir))
            ftpDir = ftpDir + u'/' + BuDir;
        place.Dest = ftpDir;
        place.DDir = GetDestDir(task.DestMode, task.DriveId, ftpDir, dir.SPath);
        place.Own = BackupIsOwn(index, ftpDir, place.DDir);
        return place;
    }
    QString dest = ExpandPlaceholders(FEditor.DestinationText(task), label, task.BackupCount);
    if (!BuDir.isEmpty()) {
        QString volume;
        QString rest;
        // A full path or a volume path on the command line replaces the task's destination, while
        // a relative one goes below it: /bu and x give /bu/x.
        dest = ContainsFullPath(BuDir) || SplitVolumePath(BuDir, volume, rest)
            ? BuDir
            : AddPath(dest, BuDir);
    }
    QString volume;
    // A result of 0 means that dest names no volume, 1 that the volume was found, and anything
    // else that it was not.
    const int resolved = ResolveVolumePath(dest, volume, true);
    place.VolumeForm = resolved != 0;
    place.VolumeFound = resolved == 1;
    // A relative destination is taken from the current directory, so that the comparisons below
    // work on full paths.
    if (!place.VolumeForm && GetPathKind(dest) == pkNoDrive && !dest.isEmpty())
        dest = MakeAbsolutePath(QDir::currentPath(), dest);
    place.Dest = dest;
    // Also where the destination is a link to a folder that holds the source.
    if (dest.isEmpty() || IsSubPath(dest, dir.SPath)
        || IsSubPath(RealPath(dest), RealPath(dir.SPath)))
        return place;
    place.DDir = GetDestDir(task.DestMode, task.DriveId, dest, dir.SPath);
    place.Own = BackupIsOwn(index, dest, place.DDir) && !DeletionReachesSource(dest, place.DDir);
    return place;
}

void TSourceEdit::RemBtnClick()
{
    const int index = FEditor.Sources().SelectedIndex();
    const TExtensionList* dir = FEditor.Entry(index);
    if (!dir)
        return;
    const TTaskData& task = FEditor.Task();
    const auto plainQuestion = [this] {
        return ConfirmDialogAt(At(eaRemoveButton), _("Remove selected directory from task") + u'?');
    };
    // In these cases no backup folder is looked up; the entry alone is removed after a plain
    // question.
    if (task.DestMode >= 4 || task.ClearDest) {
        if (plainQuestion())
            RemoveEntry(index);
        return;
    }
    const TBackupPlace place = BackupPlaceOf(index);
    if (!place.Own) {
        if (plainQuestion())
            RemoveEntry(index);
        return;
    }
    const int answer = FDialogs->ConfirmRemoveDir(At(eaRemoveButton), dir->SPath, place.DDir);
    // Yes removes backup and entry, No and OK the entry alone, and any other answer leaves both.
    if (answer != mrYes && answer != mrNo && answer != mrOk)
        return;
    // The backup goes first, because dir points into the task's list and RemoveEntry takes that
    // entry out. The entry is removed even if the deletion failed; the user has then been told.
    if (answer == mrYes) {
        if (place.Ftp)
            DeleteFtpBackup(*dir, place);
        else
            DeleteLocalBackup(*dir, place);
    }
    RemoveEntry(index);
}

void TSourceEdit::DeleteFtpBackup(const TExtensionList& dir, const TBackupPlace& place)
{
    const TTaskData& task = FEditor.Task();
    const QPoint pos = At(eaRemoveButtonBottom);
    // A copy, so that the cleared directory and the anonymous login do not reach the task's
    // settings.
    TFtpParams par = task.FtpPar;
    // The folder is entered below, so that a failure there is told as such.
    par.Directory.clear();
    if (par.Username.isEmpty()) {
        // As the runs log in without a user name, and without asking for a password.
        par.Username = u"anonymous"_s;
        if (par.Password.isEmpty())
            par.Password = u"anonymous@"_s;
    }
    std::unique_ptr<TExtFtp> ftp;
    QString errorText;
    if (!ConnectFtp(par, ftp, &errorText) || !ftp) {
        ErrorDialogAt(pos, _("Connection to FTP server failed"));
        return;
    }
    try {
        if (!ftp->SetRemoteDir(place.Dest)) {
            ErrorDialogAt(pos,
                          SafeFormat(_("Could not change to directory: \"%s\""), {place.Dest}));
        } else {
            // The server's own name for the folder just entered is the base from here on, and the
            // backup folder is worked out again from it. The path found before the login may have
            // been relative.
            const QString base = ftp->GetCurrentDir();
            const QString dDir = GetDestDir(task.DestMode, task.DriveId, base, dir.SPath);
            if (SameDirName(dDir, base) || !IsSubPath(base, dDir)) {
                // The backup folder is no longer a folder of this source alone.
                ErrorDialogAt(pos, SafeFormat(_("Error deleting directory: \"%s\""), {dDir}));
            } else if (!ftp->ChangeToDir(dDir)) {
                ErrorDialogAt(pos, SafeFormat(_("Could not change to directory: \"%s\""), {dDir}));
            } else {
                int count = 0;
                // Back to the base first, so that the folder to be deleted is not the current one.
                // If that fails, nothing is deleted.
                bool deleted = ftp->ChangeToDir(base);
                if (deleted)
                    deleted = ftp->DeleteTree(dDir, true, count);
                if (deleted)
                    InfoDialogAt(pos, DeletedText(dDir, count));
                else
                    ErrorDialogAt(pos, SafeFormat(_("Error deleting directory: \"%s\""), {dDir}));
            }
        }
    } catch (const EFtpError& e) {
        ErrorDialogAt(pos, _("Connection to FTP server failed") + u"\r\n"_s + e.Message);
    }
    // Has its own try block, so that a failed goodbye is only logged and does not look like a
    // failed deletion.
    try {
        ftp->Disconnect();
    } catch (const EFtpError& e) {
        qWarning("FTP disconnect after deleting a backup: %s", e.what());
    }
    ftp->SetWriteLogFile(false);
}

// Makes the destination reachable first, by reconnecting, logging in or asking for the medium,
// then checks once more and deletes. Failures end in a message and not in a result, so the caller
// goes on to remove the entry either way.
void TSourceEdit::DeleteLocalBackup(const TExtensionList& dir, const TBackupPlace& place)
{
    const TTaskData& task = FEditor.Task();
    const QPoint pos = At(eaRemoveButtonBottom);
    QString dest = place.Dest;
    bool available = false;
    bool connected = false;
    bool asked = false;
    // Remembers that the question was put, so that a user who declined it for a removable drive is
    // not asked again by the general loop below.
    const auto askForMedium = [&] {
        asked = true;
        return RetryDialogAt(
            pos, SafeFormat(_("Drive \"%s\" not ready!\r\nPlease insert medium!"), {dest}));
    };
    // A volume was already looked for by its label, so its result is used and no medium is asked
    // for.
    if (place.VolumeForm) {
        available = place.VolumeFound;
    } else {
        int kind = GetPathKind(dest);
        // A lost network path may come back by reconnecting; its kind is then read again, as the
        // switch depends on it.
        if (kind == pkNotAvailable && ReconnectNetPath(dest))
            kind = GetPathKind(dest);
        switch (kind) {
        case pkNetwork: {
            // A password typed here stays in this copy and is not written to the task.
            QString pwd = task.UserPwd;
            bool go = true;
            if (!task.UserAccount.isEmpty() && pwd.isEmpty())
                go = AskUnicodePassword(
                    pos, MakeCaption(_("Configure backup task"), QString()),
                    SafeFormat(_("Network connection to \"%s\" for user \"%s\" requires a "
                                 "password!"),
                               {dest, task.UserAccount}),
                    pwd);
            if (go) {
                // ConnectNetPath returns 0 on success.
                available = ConnectNetPath(dest, CurrentUserName,
                                           MakeUserAccount(task.UserAccount, pwd), false, true)
                    == 0;
                // Only a connection made with the task's own account is marked to be closed at the
                // end.
                connected = available && !task.UserAccount.isEmpty();
            }
            break;
        }
        case pkRemovable:
            available = IsDriveReady(dest);
            while (!available && askForMedium())
                available = IsDriveReady(dest);
            break;
        case pkLocal:
        case pkNoDrive:
            available = true;
            break;
        default:
            break;
        }
        // Reached by kinds without a case of their own and by a failed network login. The loop
        // ends when the path turns up or the user declines.
        if (!available && !asked) {
            while (!available && askForMedium())
                available = GetPathKind(dest) != pkNotAvailable;
        }
    }

    if (!available) {
        ErrorDialogAt(pos, NotFoundText(dest));
    } else {
        // Worked out from dest as it is now. For /bu and /bu/home the deletion is given the root
        // /bu and the relative path home.
        const QString dDir = GetDestDir(task.DestMode, task.DriveId, dest, dir.SPath);
        int count = 0;
        // Asked again: the destination may have become a link while the question was open.
        const bool ok = !SameDirName(dDir, dest) && IsSubPath(dest, dDir)
            && !DeletionReachesSource(dest, dDir)
            && ClearDestinationDir(dest, MakeRelativePath(dest, dDir), u"D"_s, false, true, false,
                                   count);
        if (ok)
            InfoDialogAt(pos, DeletedText(dDir, count));
        else
            ErrorDialogAt(pos, SafeFormat(_("Error deleting directory: \"%s\""), {dDir}));
    }
    // Closed last, because the deletion above still needs the connection.
    if (connected)
        (void)CancelNetConnection();
}

} // namespace qv
