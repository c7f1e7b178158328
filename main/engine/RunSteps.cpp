#include "engine/RunSteps.h"

#include "base/DestUtils.h"
#include "base/ExtSysUtils.h"
#include "base/Masks.h"
#include "base/NumberUtils.h"
#include "base/PathUtils.h"
#include "base/QvUtils.h"
#include "base/StringUtils.h"
#include "engine/CopySupervisor.h"
#include "engine/DestFileOps.h"
#include "engine/DestSync.h"
#include "engine/EngineServices.h"
#include "engine/ExtPrograms.h"
#include "engine/FileSelection.h"
#include "files/FileAttributes.h"
#include "files/FileUtils.h"
#include "files/FindFiles.h"
#include "files/LongPaths.h"
#include "files/OwnTree.h"
#include "files/ZipBase.h"
#include "platform/Gettext.h"
#include "platform/PlatformDefs.h"
#include "platform/WinError.h"
#include "task/ExtList.h"
#include "task/SecCopies.h"
#include "task/TaskData.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

const QString Arrow = u"  ->  "_s;
// "-????-??-??", the date in the name of a dated folder (in pieces: "??-" is a trigraph).
const QString DateMask = u"-????"_s + u"-??"_s + u"-??"_s;

// "No files deleted", "1 file deleted", "%u files deleted".
QString DeletedText(int count)
{
    return CountText(_("No files deleted"), _("1 file deleted"), _("%u files deleted"), count,
                     true);
}

} // namespace

TRunSteps::TRunSteps(TRunContext& context, TDestFileSystem& fs, TSyncTrash& trash)
    : FContext(context)
    , FFs(fs)
    , FTrash(trash)
{
}

// ---- Synchronisation

bool TRunSteps::SourceReady(const QString& source)
{
    int errorCode = ERROR_PATH_NOT_FOUND;
    if (CheckPathAvailable(source) && XlCanReadDirectory(source, errorCode))
        return true;
    const QString msg = SafeFormat(DirErrorFormat(errorCode), {source});
    if (FContext.Run.Prompting && !FContext.Task.SkipDir)
        FContext.Progress.ShowError(_("Synchronize - ") + msg);
    FContext.Mail.AddToMail(u"  *** "_s + _("Synchronize - ") + msg);
    FContext.Log.WriteErrorToLog(1, u"S"_s, _("Synchronize - ") + msg, errorCode);
    ++FContext.Run.Counters.Scan.ErrorCount;
    return false;
}

void TRunSteps::BeginSync(const QString& destFolder)
{
    const QString line = Arrow + _("Synchronize: ") + destFolder;
    FContext.Mail.AddToMail(line);
    FContext.Log.WriteToLog(1, line);
    FContext.Progress.UpdatePrompt(ssDir, _("is being synchronized"), QString(), 0);
    FContext.Progress.SetStepProgress(0);
    FContext.Progress.SetPauseEnabled(false);
    FContext.Clock.ProcessMessages();
    FContext.Progress.SetSpeed(QString());
}

void TRunSteps::ShowExpected(const TExtensionList& entry)
{
    FContext.Progress.SetActionHint(_("is being synchronized") + u" ("_s
                                    + FileCountText(int(entry.SyncCount), false) + u')');
}

bool TRunSteps::EndSync(bool ok, int deletedBefore)
{
    const QString status
        = _("    => Status: ") + DeletedText(FContext.Run.Counters.SyncDeleted - deletedBefore);
    FContext.Mail.AddToMail(status);
    FContext.Log.WriteToLog(1, status);
    if (!ok) {
        const QString warning = _("  *** Warning: There were errors during synchronization!");
        FContext.Mail.AddToMail(warning);
        FContext.Log.WriteToLog(1, warning);
    }
    FContext.Progress.SetStepProgress(0);
    FContext.Progress.SetPauseEnabled(true);
    FContext.Clock.ProcessMessages();
    return ok;
}

bool TRunSteps::SyncLocalDestination(TExtensionList& entry, const QString& source,
                                     const QString& destFolder)
{
    if (!SourceReady(source))
        return false;
    BeginSync(destFolder);
    int found = 0;
    const int deletedBefore = FContext.Run.Counters.SyncDeleted;
    TFileSelection selection(FContext.Selection, FContext.Log);
    TDestSync sync(FContext.Task, FContext.State, FContext.Log, FContext.Progress, selection,
                   FContext.DestOps, FFs, FTrash);
    if (entry.SyncCount == 0) {
        // Without a count from an earlier run the display has no amount to go by.
        FContext.Progress.UpdatePrompt(ssDir, _("is being synchronized"),
                                       _("Found: ") + FileCountText(0, false), 0);
        FContext.Clock.ProcessMessages();
        sync.CountSyncFiles(source, destFolder, QString(), entry);
    }
    ShowExpected(entry);
    const bool ok = sync.SyncDestinationDir(source, destFolder, QString(), false,
                                            FContext.Run.Counters.SyncDeleted, found, entry);
    entry.SyncCount = quint32(found);
    return EndSync(ok, deletedBefore);
}

bool TRunSteps::SyncFtpDestination(TExtensionList& entry, const QString& source,
                                   const QString& destFolder, const QString& remoteFolder,
                                   TFtpSyncWalk& walk)
{
    if (!SourceReady(source))
        return false;
    BeginSync(destFolder);
    int found = 0;
    const int deletedBefore = FContext.Run.Counters.SyncDeleted;
    if (entry.SyncCount != 0)
        ShowExpected(entry);
    const bool ok
        = walk.SyncFtpDir(source, remoteFolder, entry, FContext.Run.Counters.SyncDeleted, found);
    entry.SyncCount = quint32(found);
    return EndSync(ok, deletedBefore);
}

// ---- Dated security-copy folders

void TRunSteps::DeleteOldSecurityDirs(const QString& root)
{
    DeleteOldSecurityDirs(QStringList {root});
}

QStringList TRunSteps::DatedFolderRoots(const QString& baseDir, const QString& destFolder)
{
    const QString base = WithoutTrailingDelimiter(baseDir);
    const QString rel = WithoutTrailingDelimiter(MakeRelativePath(base, destFolder));
    if (!rel.isEmpty() && !ContainsFullPath(rel)) {
        const qsizetype cut = rel.indexOf(PathDelim);
        return {AddPath(base, cut < 0 ? rel : rel.left(cut))};
    }
    QStringList roots {base};
    std::vector<TWin32FindData> entries;
    if (FFs.ListDirectory(base, entries) == 0) {
        const QString datedMask
            = FContext.Task.BakSec.DirPrefix + FContext.Task.BakSec.DirSuffix + DateMask;
        for (const TWin32FindData& e : entries) {
            if ((e.FileAttributes & faDirectory) && !(e.FileAttributes & faReparsePoint)
                && !MatchesMask(e.FileName, datedMask))
                roots << AddPath(base, e.FileName);
        }
    }
    return roots;
}

void TRunSteps::DeleteOldSecurityDirs(const QStringList& roots)
{
    const TSecSettings& sec = FContext.Task.BakSec;
    if (sec.AgeInWeeks <= 0 || sec.DirMode != sdRootDate)
        return;
    TRunLog& log = FContext.Log;
    log.WriteToLog(1,
                   SafeFormat(_("    Delete directories with security backups older than %u "
                                "weeks"),
                              {sec.AgeInWeeks}));
    const TDateTime limit = std::floor(FContext.Clock.Now()) - 7.0 * sec.AgeInWeeks;
    const QString mask = sec.DirPrefix + sec.DirSuffix + DateMask;
    int deleted = 0;
    for (const QString& root : roots) {
        // The names first: the folders go only once the listing is closed. The listing and the
        // deletions go through the destination's own tree, never through a link.
        std::vector<TWin32FindData> entries;
        if (FFs.ListDirectory(root, entries) != 0)
            continue;
        int rootFd = -1;
        if (FFs.OpenFolder(root, rootFd) != 0)
            continue;
        const TOwnFd held(rootFd);
        for (const TWin32FindData& e : entries) {
            // Only plain folders: one marked read-only, hidden or system, or a link, is
            // somebody's own. A folder here carries the archive bit until it is cleared: that
            // bit says nothing.
            const QString& name = e.FileName;
            if ((e.FileAttributes & ~quint32(faArchive)) != faDirectory || !MatchesMask(name, mask))
                continue;
            const QString folder = AddPath(root, name);
            TDateTime date = 0;
            const qsizetype dash = name.indexOf(u'-');
            if (dash < 0 || !ReadDateInName(name, int(dash) + 2, date) || !(limit > date))
                continue;
            if (DeleteDirTreeAt(held.Get(), QFile::encodeName(name))) {
                log.WriteToLog(2, Arrow + SafeFormat(_("Directory was deleted: \"%s\""), {folder}));
                ++deleted;
            } else {
                log.WriteErrorToLog(1, u"B"_s,
                                    SafeFormat(_("Error deleting directory: \"%s\""), {folder}));
            }
        }
    }
    if (deleted == 0)
        log.WriteToLog(1, Arrow + _("No matching directories found"));
    else if (log.LogModeWord() == 1)
        log.WriteToLog(1,
                       Arrow
                           + CountText(_("No directory deleted"), _("1 directory deleted"),
                                       _("%u directories deleted"), deleted, true));
}

void TRunSteps::WriteSourceHeader(int position, const QString& folder, const QString& volumeName,
                                  const QString& source)
{
    TRunLog& log = FContext.Log;
    // The lines that open a directory stand out from the timed lines of its files.
    log.SetLogTime(false);
    if (log.CurrentLogMode() == 3)
        log.WriteToLog(3, QString());
    QString line = u"  "_s + OrdinalText(std::abs(position)) + _("Directory") + u": "_s;
    if (position < 0)
        line += SafeFormat(_("Not selected: \"%s\""), {folder});
    log.WriteToLog(1, line);
    if (position <= 0)
        return;

    const QString label = _("  Source: ");
    QString sourceLine = label;
    if (volumeName.isEmpty())
        sourceLine += folder;
    else
        sourceLine += PathWithVolumeLabel(folder, volumeName) + u" ("_s + folder + u')';
    FContext.Mail.AddToMail(sourceLine);
    log.WriteToLog(1, u"  "_s + sourceLine);

    // While a snapshot stands in for the source's volume, the folder really read follows.
    const QString& map = FContext.Run.ReplSourceDrv;
    if (!map.isEmpty()) {
        const QString read = source.isEmpty() ? ReplaceDriveByMap(folder, map) : source;
        log.WriteToLog(1, QString(label.size() + 2, u' ') + u'(' + read + u')');
    }
}

void TRunSteps::WriteDestLine(const QString& text)
{
    FContext.Mail.AddToMail(_("  Dest.: ") + text);
    FContext.Log.WriteToLog(1, u"  "_s + _("  Dest.: ") + text);
    FContext.Log.SetLogTime(true);
}

bool TRunSteps::IsOverlapFree(const QString& folder, int position) const
{
    const auto& dirs = FContext.Task.SourceDirs;
    const int count = std::min<qint64>(position, qint64(dirs.size()));
    for (int i = 0; i < count; ++i) {
        const QString& earlier = dirs[size_t(i)]->SPath;
        // An earlier directory that is this folder or lies below it would be cleared with it.
        if (IsSubPath(folder, earlier))
            return false;
    }
    return true;
}

// ---- Security copies of an archive

namespace {

// The parts of a split archive before its archive file; none when its end cannot be read.
int PartsOf(const QString& archive)
{
    try {
        return GetZipSegmentCount(archive);
    } catch (const EQvError&) {
        return 0;
    }
}

// Deletes Archive with its parts; true also when it was not there.
bool DeleteArchiveCopy(const QString& archive, TDestFileOps& ops)
{
    if (!XlFileExists(archive))
        return true;
    bool ok = true;
    const int parts = PartsOf(archive);
    for (int i = 0; i < parts; ++i)
        ok = ops.FileDelete(ZipSegmentName(archive, i)) && ok;
    return ops.FileDelete(archive) && ok;
}

// Renames Archive with its parts, parts first, as the renames of a split archive go; the first
// failure ends it. True when the archive file has its new name.
bool RenameArchiveCopy(const QString& archive, const QString& target, TDestFileOps& ops,
                       TScanCounters& counters)
{
    const int parts = PartsOf(archive);
    for (int i = 0; i < parts; ++i) {
        const QString part = ZipSegmentName(archive, i);
        if (XlFileExists(part)
            && ops.FileRename(part, ZipSegmentName(target, i), counters.ErrorCount,
                              counters.WarningCount)
                > 0)
            return false;
    }
    return ops.FileRename(archive, target, counters.ErrorCount, counters.WarningCount) <= 0;
}

} // namespace

void RotateArchiveSecurityCopies(const QString& archive, const TSecSettings& sec, TDestFileOps& ops,
                                 TRunLog& /*log*/, TScanCounters& counters, TDateTime today)
{
    const QFileInfo info(archive);
    QString folder = info.path();
    const QString name = info.fileName();
    if (sec.DirMode != sdNone) {
        folder = AddPath(folder, sec.DirPrefix + sec.DirSuffix);
        // Without the folder the archive stays where it is: the new one cannot replace it.
        if (!ops.CreateDirLogged(folder, u"B"_s, false))
            return;
    }
    const QString suffix = u"."_s + sec.FileSuffix;
    // Without a "#" every copy would have one name: only one copy can be kept then. Fewer than
    // two versions still keep copy 01, so the new archive never takes the old one's place
    // without a copy of it.
    const bool numbered = suffix.contains(u'#');
    const int maxHist = numbered ? std::max(sec.MaxHist, 1) : 1;
    const auto copy = [&](int k) {
        QString s = suffix;
        s.replace(u'#', IntToStrZero(k, 2));
        return AddPath(folder, InsertSuffix(name, s));
    };
    const TDateTime limit = std::floor(today) - 7.0 * sec.AgeInWeeks;
    for (int k = maxHist; k >= 2; --k) {
        const QString older = copy(k - 1);
        if (!XlFileExists(older))
            continue;
        if (sec.AgeInWeeks > 0 && k > sec.MinHist && XlFileAge(older, false) <= limit)
            (void)DeleteArchiveCopy(older, ops);
        else if (DeleteArchiveCopy(copy(k), ops))
            (void)RenameArchiveCopy(older, copy(k), ops, counters);
    }
    if (numbered)
        for (int k = maxHist + 1; k <= 99; ++k)
            (void)DeleteArchiveCopy(copy(k), ops);
    const QString first = copy(1);
    if (XlFileExists(archive) && DeleteArchiveCopy(first, ops))
        (void)RenameArchiveCopy(archive, first, ops, counters);
}

QString CommandLogText(const QString& command, int code, int cmdEnc,
                       const TExternalPrograms& programs)
{
    if (cmdEnc == 1)
        return _("Hidden command line");
    if (code < -1)
        return command;
    return programs.ShownCommand(command, code == -1 ? QString() : QString::number(code));
}

QString ExpandModePlaceholder(const QString& text, int mode)
{
    static constexpr QStringView placeholder = u"%mode%";
    if (!text.contains(placeholder, Qt::CaseInsensitive))
        return text;
    static constexpr QStringView methods[] = {u"Updt", u"Full", u"Diff", u"Incr"};
    const QStringView method = mode >= 0 && mode < 4 ? methods[mode] : QStringView();
    QString result = text;
    result.replace(placeholder.toString(), method.toString(), Qt::CaseInsensitive);
    return result;
}

} // namespace qv
