#include "editor/EditorScan.h"

#include "base/DestUtils.h"
#include "base/PathUtils.h"
#include "base/QvUtils.h"
#include "base/StringUtils.h"
#include "base/WinDevUtils.h"
#include "editor/BackupEditor.h"
#include "engine/EngineServices.h"
#include "engine/FileSelection.h"
#include "engine/LinkHandling.h"
#include "files/ExtFileTools.h"
#include "files/FileAttributes.h"
#include "files/FileUtils.h"
#include "files/FindFiles.h"
#include "files/LongPaths.h"
#include "platform/Gettext.h"
#include "platform/PlatformDefs.h"
#include "platform/WinError.h"
#include "task/TaskData.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QScopeGuard>


using namespace Qt::StringLiterals;

namespace qv {

namespace {

const QString AllEntries = u"*.*"_s;
// The files of a listing, as the run reads them: every kind but folders.
constexpr quint32 FileListAttr = faReadOnly | faHidden | faSysFile | faArchive | faNormal;
// The window waiting for the scan is served this often rather than after each of many files;
// a Cancel is seen a few milliseconds later at most.
constexpr qint64 MessagePassMs = 10;

TExtListData& DataOf(TTypeList& list, int i)
{
    if (!list.Data(i)) {
        auto data = std::make_unique<TExtListData>();
        data->Index = i;
        list.SetData(i, std::move(data));
    }
    return *list.Data(i);
}

bool ExtFilterOn(const TExtensionList& dir)
{
    return dir.EFilter && dir.EFilter->Mode() != fmOff;
}

} // namespace

QString TotalsText(int count, qint64 bytes)
{
    return CountTextWithStr(_("No files"), _("1 file totaling %s"), _("%u files totaling %s"),
                            count, SizeToStr(bytes, false), true);
}

// What one scan of one entry carries through its walk.
struct TEditorScan::TWalk
{
    TExtensionList& Dir;
    TFileSelection& Selection;
    bool ShowStatus = false;
    bool UseJunctions = false;
    // The run passes over files without archive bit where its method asks for them.
    bool ArchiveRule = false;
    bool FilterOn = false;
    // The date filter reads creation times.
    bool CreationTimes = false;
    // Links followed into another drive's folder start a walk of their own there, as the run
    // does in the layout of one folder per drive.
    bool Relocate = false;
    // Type key -> (true: Include, false: Exclude; position): the lists only grow during a scan.
    QHash<QString, std::pair<bool, int>> Known {};
};

TEditorScan::TEditorScan(TBackupEditor& editor)
    : FEditor(editor)
{
}

TEditorScan::~TEditorScan() = default;

void TEditorScan::PassMessages(bool force)
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    const qint64 now = clock.elapsed();
    if (!force && FLastPass >= 0 && now - FLastPass < MessagePassMs)
        return;
    FLastPass = now;
    FEditor.View().ProcessMessages();
}

bool TEditorScan::ScanSourceDir(TExtensionList& dir, bool showStatus)
{
    // The window is served during the walk; a handler that asks for another scan meanwhile
    // would change the lists under this one. It gets none, and its entry stays due.
    if (FScanning)
        return false;
    FScanning = true;
    const auto done = qScopeGuard([this] { FScanning = false; });
    const TExtensionList saved(dir);
    const TTaskData& task = FEditor.Task();
    TSelectionRun run;
    run.LastBackupTime = task.LastBackupTime;
    run.UseArch = task.UseArch;
    run.OnlyArch = task.OnlyArch;
    run.ClearDest = task.ClearDest;
    run.DestMode = task.DestMode;
    TNoRunLog log;
    TFileSelection selection(run, log);
    FHeute = selection.Heute();
    FLastPass = -1;

    if (showStatus) {
        FEditor.View().ShowBusyStatus(ProgramTitle() + u" - "_s + _("Scanning directories"),
                                      QString(), true, 10);
        PassMessages(true);
    }
    // Whatever ends the scan, the entry is not left half counted and the editor not disabled
    // (it could not even be closed).
    bool finished = false;
    const auto end = qScopeGuard([this, showStatus, &finished, &dir, &saved] {
        if (!finished)
            dir.Assign(saved);
        if (showStatus)
            FEditor.View().HideBusyStatus();
    });
    const bool filterOn = ExtFilterOn(dir);
    if (filterOn) {
        dir.Clear();
        // The run reads the lists with the mode: an including filter backs up the types it
        // accepted, never one it rejects that the scan did not meet.
        dir.InclMode = dir.EFilter->Mode() == fmInclude ? buInclude : buExclude;
    } else {
        dir.Reset();
    }

    TWalk walk {dir, selection};
    walk.ShowStatus = showStatus;
    walk.UseJunctions = task.UseJunctions;
    walk.ArchiveRule = selection.ArchiveBitSelects();
    walk.FilterOn = filterOn;
    walk.CreationTimes = dir.TmPeriod.Mode != tmAll && dir.TmPeriod.TmRef != trModify;
    walk.Relocate = task.FollowJunctions && task.DestMode == 0 && !task.BuFtp;
    bool result = false;
    if (!dir.SPath.isEmpty() && XlDirectoryExists(dir.SPath, true)) {
        const int attr = FileGetAttr(WithoutTrailingDelimiter(dir.SPath), true);
        result = ScanDirTree(walk, dir.SPath, QString(), QString(), false,
                             attr == -1 ? 0 : quint32(attr), nullptr);
    }
    finished = result;
    ExDirChanged = false;
    return result;
}

bool TEditorScan::ScanDirTree(TWalk& walk, const QString& root, const QString& subDir,
                              const QString& lastLink, bool parentIncluded, quint32 dirAttr,
                              const TWalkedFolder* way)
{
    const TExtensionList& dir = walk.Dir;
    const QString path = AddTrailingDelimiter(subDir.isEmpty() ? root : AddPath(root, subDir));
    const bool isRoot = subDir.isEmpty();
    QString target;
    quint8 kind = lkNone;
    const bool isLink = !isRoot && GetDirLinkInfo(path, int(dirAttr), target, kind);
    const TDirSelection sel
        = walk.Selection.SelectDirectory(path, isRoot, parentIncluded, isLink, dirAttr, dir);
    if (!sel.Enter)
        return true;

    QString nextRoot = root;
    QString nextSub = subDir;
    QString last = path;
    if (sel.Selected && isLink) {
        if (!walk.UseJunctions)
            return true;
        const bool mount = !IsReparsePoint(WithoutTrailingDelimiter(path));
        // A link to a folder above, or a loop of links back to a folder the walk went through
        // by another path, would count the same files twice or never end.
        if (IsSubPath(target, lastLink) || (way && way->OnTheWay(path))
            || (mount && MountLeadsToAncestor(path)))
            return true;
        last = target;
        QString drive, rest;
        if (walk.Relocate && SplitDrivePath(target, drive, rest) && !drive.startsWith(UncPrefix)) {
            nextRoot = target;
            nextSub.clear();
        }
    }
    const TWalkedFolder here = TWalkedFolder::Of(path, way);

    if (walk.ShowStatus)
        FEditor.View().BusyStatusText(1, path);
    PassMessages();

    bool result = true;
    bool listed = true;
    // Only a folder tree has subfolders to take; a folder the tags leave out is not entered,
    // unless tags below it may bring parts of it back.
    if (dir.SubDirMode == sdmNormal && ((dir.IncludeDirs && !isLink) || sel.Selected)) {
        TSearchRec sr;
        int rc = FindFirstDirs(path + AllEntries, faAnyFile, sr);
        if (rc == ERROR_FILE_NOT_FOUND)
            rc = ERROR_NO_MORE_FILES;
        while (rc == 0 && result) {
            if ((sr.Attr & faDirectory) && NotDotDir(sr.Name)) {
                result = ScanDirTree(walk, nextRoot, AddPath(nextSub, sr.Name), last, sel.PassDown,
                                     sr.Attr, &here);
                PassMessages();
            }
            if (result)
                rc = FindNext(sr);
        }
        FindClose(sr);
        // A folder that cannot be listed gives nothing, its files neither, as in the run.
        listed = rc == 0 || rc == ERROR_NO_MORE_FILES;
    }

    const bool rootFilesOut = isRoot && !sel.FilesSelected;
    if (result && listed && sel.Selected && !rootFilesOut)
        result = ScanFiles(walk, path);

    if (walk.ShowStatus)
        FEditor.View().BusyStatusText(2, _("Found: ") + TotalsText(dir.ICount, dir.IBytes));
    return result;
}

bool TEditorScan::ScanFiles(TWalk& walk, const QString& dir)
{
    TExtensionList& entry = walk.Dir;
    TSearchRec sr;
    int rc = FindFirst(dir + AllEntries, FileListAttr, sr);
    bool result = true;
    while (rc == 0) {
        if (walk.ShowStatus && FEditor.View().BusyStopped()) {
            result = false;
            break;
        }
        // A link to a file is never read through by the run, and the lock file of a running
        // backup is none of the source's files.
        if (!(sr.Attr & (faDirectory | faReparsePoint)) && NotDotDir(sr.Name)
            && sr.Name.compare(QLatin1String(LockFileName), Qt::CaseInsensitive) != 0) {
            ++entry.TCount;
            TFileInfo info;
            if (walk.CreationTimes) {
                FileInfoFromSearchRec(info, sr);
            } else {
                // The local creation time costs a look at the time zone for every file, and
                // only a date filter on creation times reads it.
                info.Name = sr.Name;
                info.Attr = sr.Attr;
                info.Size = sr.Size;
                info.DateTime = sr.TimeStamp;
                info.FileTime = sr.FindData.LastWriteTime;
                info.Res = sr.FindData.Reserved0;
            }
            const bool sel = walk.Selection.IsFileSelected(info, entry)
                && (!walk.ArchiveRule || (info.Attr & faArchive));
            CountFile(walk, info.Name, info.Size, sel);
            PassMessages();
        }
        rc = FindNext(sr);
    }
    FindClose(sr);
    return result;
}

void TEditorScan::CountFile(TWalk& walk, const QString& name, qint64 size, bool sel)
{
    TExtensionList& dir = walk.Dir;
    const QString key = FileTypeKey(name);
    auto known = walk.Known.constFind(key);
    bool include = false;
    int pos = -1;
    if (known != walk.Known.cend()) {
        include = known->first;
        pos = known->second;
    } else {
        if (walk.FilterOn) {
            include = dir.EFilter->MatchesFilter(key);
            pos = (include ? dir.Include : dir.Exclude).IndexOf(key);
        } else if (dir.InclMode == buInclude) {
            pos = dir.Include.IndexOf(key);
            include = pos >= 0;
            if (!include)
                pos = dir.Exclude.IndexOf(key);
        } else {
            pos = dir.Exclude.IndexOf(key);
            include = pos < 0;
            if (include)
                pos = dir.Include.IndexOf(key);
        }
        TTypeList& list = include ? dir.Include : dir.Exclude;
        if (pos < 0) {
            pos = list.Add(key);
            DataOf(list, pos);
        }
        walk.Known.insert(key, {include, pos});
    }
    if (!sel)
        return;
    TExtListData& data = DataOf(include ? dir.Include : dir.Exclude, pos);
    ++data.FileCount;
    data.SizeCount += size;
    if (include) {
        ++dir.ICount;
        dir.IBytes += size;
    } else {
        ++dir.ECount;
        dir.EBytes += size;
    }
}

void TEditorScan::RescanSourceDirs(bool all, bool showStatus)
{
    auto& dirs = FEditor.Task().SourceDirs;
    for (size_t i = 0; i < dirs.size(); ++i) {
        TExtensionList& dir = *dirs[i];
        if (!dir.DoUpdate && !(all && dir.Selected))
            continue;
        if (!ScanSourceDir(dir, showStatus))
            break;
        dir.SyncCount = 0;
        dir.DoUpdate = false;
    }
    if (all)
        FEditor.UpdateTypeStatistics(FEditor.SelectedIndex(), true, false, false, true);
}

void TEditorScan::ShowFileTotals()
{
    int count = 0;
    qint64 bytes = 0;
    for (const auto& dir : FEditor.Task().SourceDirs)
        // A task file without the counts of a source leaves them negative until it is scanned.
        if (dir->Selected && dir->ICount >= 0 && dir->IBytes >= 0) {
            count += dir->ICount;
            bytes += dir->IBytes;
        }
    if (FTotals)
        FTotals->ShowSumTotals(TotalsText(count, bytes));
    const TExtensionList* sel = FEditor.ExtList();
    if (sel && FTotals)
        FTotals->ShowEntryTotals(TotalsText(sel->ICount, sel->IBytes),
                                 TotalsText(sel->ECount, sel->EBytes));
    else if (FTotals && FEditor.Task().SourceDirs.empty())
        // A new task, or one without sources: no totals of the task before.
        FTotals->ShowEntryTotals(QString(), QString());
    FEditor.NoAutoUpdate = sel && sel->TCount > AutoUpdateFileLimit;
    if (FTotals)
        FTotals->EnableUpdateButtons(FEditor.NoAutoUpdate);
}

} // namespace qv
