/*
 * Turns the result code of one copied file into bookkeeping for the run and a verdict for the
 * scan. EvaluateCopyResult splits the codes three ways: a full destination goes to
 * DestinationFull, a clean copy to Copied, and codes above coAttributesOnly to FailedOrWarned.
 * These branches share the directory's counters and the run state, and they end the run through
 * the stopped flag in FProgress, which is read last to choose between stop and continue. Sources
 * packed into an archive are only queued here; DeleteArchivedSources or KeepArchivedSources
 * settles the queue once the archive's fate is known.
 */
#include "engine/CopyResult.h"

#include "base/ExtSysUtils.h"
#include "base/PathUtils.h"
#include "base/Prompts.h"
#include "base/QvUtils.h"
#include "base/StringUtils.h"
#include "base/WinShell.h"
#include "files/ExtFileTools.h"
#include "files/FileAttributes.h"
#include "files/FileErrors.h"
#include "platform/DateTime.h"
#include "platform/Gettext.h"
#include "platform/WinError.h"
#include "task/TaskData.h"

#include <QCoreApplication>

#include <cmath>
#include <utility>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

const QString ErrorGroup = u"B"_s;

// Covers both archive kinds below, so a mode added to either must also fall inside this range.
bool IsArchiveMode(int destMode)
{
    return destMode >= 4 && destMode <= 7;
}

// The archive of the whole run (modes 4 and 5) rather than one per directory (6 and 7).
bool IsRunArchive(int destMode)
{
    return destMode == 4 || destMode == 5;
}

bool IsDirArchive(int destMode)
{
    return destMode == 6 || destMode == 7;
}

} // namespace

// Keeps references only: the task, state, log, progress view and services must outlive this
// object.
TCopyResult::TCopyResult(const TTaskData& task, TRunState& state, TRunLog& log,
                         TRunProgressView& progress, TCopyResultServices& services)
    : FTask(task)
    , FState(state)
    , FLog(log)
    , FProgress(progress)
    , FServices(services)
{
}

QString TCopyResult::BelowRoot(const TCopyProps& props, const TScanDirContext& dir) const
{
    return MakeRelativePath(dir.Root, props.SName);
}

TEvalOutcome TCopyResult::EvaluateCopyResult(int copyResult, const TCopyProps& props,
                                             TScanDirContext& dir)
{
    // Returns before any counting, since the file is either copied again and evaluated then, or
    // the run stops here.
    if (copyResult == coDestFull)
        return DestinationFull(props, dir);

    // The time difference is in days, so half a day becomes 43200000 ms.
    FProgress.SetElapsedTime(qint64(std::llround((Now() - FState.StartTime) * MSecsPerDay)));
    bool archiveCleared = false;
    if (copyResult == coCopied)
        archiveCleared = Copied(props, dir);
    else if (copyResult > coAttributesOnly)
        FailedOrWarned(copyResult, props, dir);
    // coUnchanged, coTooLarge and coAttributesOnly were logged by the scan.

    if ((props.SInfo.Attr & faArchive) && !archiveCleared)
        dir.ArchiveKept = true;
    // Read after all branches, so a stop raised by a time-out, a full archive disk or the user
    // ends the scan even when this file was copied.
    return FProgress.Stopped() ? eoStop : eoContinue;
}

TEvalOutcome TCopyResult::StopForFullDestination()
{
    FLog.WriteToLog(1, u"  *** "_s + _("Canceled because of full destination volume"));
    FProgress.SetStopped(true);
    FState.BuStatus = bsFull;
    return eoStop;
}

// Archive modes and unattended runs stop at once. Otherwise the user may change the medium, and
// eoCopyAgain makes the scan repeat the same file.
TEvalOutcome TCopyResult::DestinationFull(const TCopyProps& props, TScanDirContext& dir)
{
    if (IsArchiveMode(FTask.DestMode)) {
        if (dir.AskUser)
            FProgress.ShowError(
                _("The destination volume is full!\r\nZip backup will be terminated!"));
        // An archive for the whole run is marked as failed, while in modes 6 and 7 just the
        // current directory's archive is discarded.
        if (FState.ZipArchive) {
            if (IsRunArchive(FTask.DestMode))
                FState.ZipArchive->SetError();
            else
                FState.ZipArchive->DiscardDirArchive();
        }
        return StopForFullDestination();
    }
    if (!dir.AskUser)
        return StopForFullDestination();

    FProgress.SetLockStatus(1);
    QCoreApplication::processEvents();
    const QString file = BelowRoot(props, dir);
    const QString destDir = dir.SubDir.isEmpty() ? dir.DestRoot : AddPath(dir.DestRoot, dir.SubDir);
    // Leaves the loop on a cancel or once the directories exist on the new medium; if creating
    // them fails, the question is asked again.
    for (;;) {
        if (ConfirmCancelDialog(_("The destination volume is full!\r\nInsert new media and "
                                  "continue backup?\r\nNext File: ")
                                + file)) {
            // The question is closed: the display must not stay locked for the rest of the run.
            FProgress.SetLockStatus(0);
            return StopForFullDestination();
        }
        // New media may lack the whole tree, so the root is created first and the subdirectory is
        // tried only when that succeeded.
        if (FServices.CreateDestDir(dir.DestRoot, false)
            && FServices.CreateDestDir(destDir, true)) {
            FLog.WriteToLog(1, u"      "_s + _("Storage medium changed at: ") + file);
            FProgress.SetLockStatus(0);
            return eoCopyAgain;
        }
    }
}

// Errors take precedence over warnings: 5 copies, 2 errors and 1 warning with withErrors set give
// "5 files copied - 2 errors".
void TCopyResult::WriteCountStatus(const TScanCounters& counters, bool withErrors)
{
    QString text = CountText(_("No files copied"), _("1 file copied"), _("%u files copied"),
                             counters.CopyCount, true);
    if (withErrors)
        text += u" - "_s
            + CountText(QString(), _("1 error"), _("%u errors"), counters.ErrorCount, true);
    else if (counters.WarningCount > 0)
        text += u" - "_s
            + CountText(QString(), _("1 warning"), _("%u warnings"), counters.WarningCount, true);
    FProgress.WriteStatus(1, text);
}

// Builds the bracketed detail piece by piece: a cleared archive attribute, an existing target and
// a CRatio of 425 give "(A", "(A,U" and finally "(A,U - 42.5%)". Failing to clear the attribute or
// to delete the source adds an error, but the file still counts as copied.
bool TCopyResult::Copied(const TCopyProps& props, TScanDirContext& dir)
{
    TScanCounters& counters = dir.Counters;
    counters.CopiedBytes += props.SInfo.Size;
    ++counters.CopyCount;
    QString detail;
    bool archiveCleared = false;

    if (FTask.ArchBit) {
        // Read afresh instead of taken from the scan, so that clearing the archive bit leaves the
        // other attributes at their present values.
        const int attr = FileGetAttr(props.SName, true);
        int error = attr < 0 ? int(LastWinError(props.SName)) : 0;
        if (error == 0 && (attr & faArchive))
            error = FileSetAttr(props.SName, quint32(attr) & ~faArchive, true);
        if (error == 0) {
            detail = u"(A"_s;
            archiveCleared = true;
        } else {
            // When the attributes could not be read, attr is negative and the scan's value is
            // shown instead.
            const quint32 shown = attr < 0 ? props.SInfo.Attr : quint32(attr);
            FLog.WriteErrorToLog(ErrorGroup,
                                 SafeFormat(_("Error setting attributes of \"%s\""), {props.SName})
                                     + u" ("_s + FileAttrToStr(shown) + u')',
                                 error);
            ++counters.ErrorCount;
        }
    }
    if (props.DExist)
        detail += detail.isEmpty() ? u"(U"_s : u",U"_s;
    if (props.CRatio >= 0 && (FTask.Compress || FTask.CompressAsZip)) {
        const QString ratio = SafeFormat(u"%.1f"_s, {props.CRatio / 10.0}).trimmed() + u"%)"_s;
        detail = detail.isEmpty() ? u"("_s + ratio : detail + u" - "_s + ratio;
    } else if (!detail.isEmpty()) {
        detail += u')';
    }

    if (FTask.DeleteFile) {
        // The entry is not safe before its archive is complete and in place.
        if (IsArchiveMode(FTask.DestMode))
            FState.ArchivedSources << props.SName;
        else if (DeleteSource(props.SName, counters, dir.AskUser))
            detail += u" - "_s + _("Source deleted");
    }

    // Comes after the attribute reset and the deletion so that their errors already show in the
    // status.
    WriteCountStatus(counters, counters.ErrorCount != 0);
    const QString pattern = FTask.Verify && FTask.DestMode < 4 ? _("Copied and verified: \"%s\" %s")
                                                               : _("Copied: \"%s\" %s");
    FLog.WriteToLog(
        2, LogIndent(FLog.CurrentLogMode()) + SafeFormat(pattern, {BelowRoot(props, dir), detail}));
    return archiveCleared;
}

bool TCopyResult::DeleteSource(const QString& sName, TScanCounters& counters, bool askUser)
{
    const int error = ShellDeleteFileLegacy(nullptr, sName, QString(), true, !askUser);
    if (error == 0) {
        FLog.WriteToLog(
            3, u"      "_s + SafeFormat(_("File was moved to Recycle Bin: \"%s\""), {sName}));
        return true;
    }
    FLog.WriteErrorToLog(ErrorGroup, _("Could not delete source file: ") + sName, error);
    ++counters.ErrorCount;
    return false;
}

void TCopyResult::DeleteArchivedSources(TScanCounters& counters, bool askUser)
{
    // Emptied before the deletions start, so a second call finds nothing to do; a source that
    // fails to delete is logged and not queued again.
    const QStringList queued = std::exchange(FState.ArchivedSources, QStringList());
    for (const QString& sName : queued)
        DeleteSource(sName, counters, askUser);
}

void TCopyResult::KeepArchivedSources()
{
    FState.ArchivedSources.clear();
}

void TCopyResult::TimedOut(const TScanDirContext& dir)
{
    // Counts down in both cases, but the allowance ends only an unattended run: starting from 3,
    // the third time-out stops it.
    --FState.TimeOutCount;
    bool stopped;
    if (dir.AskUser) {
        stopped = FProgress.Confirm(_("Time out while copying files!\r\nCancel backup?"));
        // After the user chose to go on, an FTP run also needs a working connection; a failed
        // reconnect stops it like a cancel.
        if (!stopped && FState.BuFtp)
            stopped = !FServices.ReConnect();
    } else {
        stopped = FState.TimeOutCount == 0;
    }
    FProgress.SetStopped(stopped);
    // A cancel of all tasks that came first stays what the run reports.
    if (stopped && FState.BuStatus == bsOK)
        FState.BuStatus = bsCanceled;
}

// A warning means the file did arrive, so it counts as copied. It does not pass through Copied,
// though, so its source is not deleted and keeps its archive attribute.
void TCopyResult::FailedOrWarned(int code, const TCopyProps& props, TScanDirContext& dir)
{
    TScanCounters& counters = dir.Counters;
    // The error bit wins when both bits are set, so a file is counted as failed or as warned, not
    // both.
    const bool isError = (code & fsError) != 0;
    const bool isWarning = !isError && (code & fsWarning) != 0;
    const int index = FileErrorIndex(code);
    if (isError) {
        counters.FailedBytes += props.SInfo.Size;
        ++counters.ErrorCount;
        WriteCountStatus(counters, true);
    } else if (isWarning) {
        counters.CopiedBytes += props.SInfo.Size;
        ++counters.WarningCount;
        ++counters.CopyCount;
        WriteCountStatus(counters, false);
    }

    // Must precede the check of Stopped below, so that a time-out that ends the run also discards
    // the unfinished directory archive.
    if (index == feTimeout || index == feFtpTimeout)
        TimedOut(dir);

    if (index == feCancelled || index == feFtpClosed || FProgress.Stopped()) {
        if (IsDirArchive(FTask.DestMode) && FState.ZipArchive)
            FState.ZipArchive->DiscardDirArchive();
    } else if (index == feDiskFull && IsArchiveMode(FTask.DestMode)) {
        FProgress.SetStopped(true);
    }

    const int level = FLog.CurrentLogMode();
    const QString file = BelowRoot(props, dir);
    if (level < 3 || FState.BuFtp) {
        const QString text = CopyFileErrorText(file, props.TName, code);
        // A code with neither bit but a known error index is logged as a warning too, without
        // being counted and without the "Copied" line.
        if (isWarning || (!isError && index != feNone)) {
            FLog.WriteErrorToLog(2 + LogWarningFlag, ErrorGroup, text, props.ErrMsg, QString());
            if (isWarning)
                FLog.WriteToLog(
                    2, u"      "_s + SafeFormat(_("Copied: \"%s\" %s"), {file, QString()}));
        } else if (isError && !(index == feDelete && level == 2)) {
            // In the long level the failed deletion was logged when it happened.
            FLog.WriteErrorToLog(1, ErrorGroup, text, props.ErrMsg, QString());
        }
    } else if ((code & 0xFFF) == fsWarning) {
        // The verbose log had the copy's error when it was finished; a bare warning is the
        // copy's only line.
        FLog.WriteToLog(3, u"     -> "_s + SafeFormat(_("Copied: \"%s\" %s"), {file, QString()}));
    }
}

} // namespace qv
