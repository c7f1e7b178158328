#include "engine/RunEntry.h"

#include "base/BuConsts.h"
#include "base/DestUtils.h"
#include "base/ExitStatus.h"
#include "base/ExtSysUtils.h"
#include "base/LogNames.h"
#include "base/PathUtils.h"
#include "base/Placeholders.h"
#include "base/Prompts.h"
#include "base/WinDevUtils.h"
#include "engine/EngineServices.h"
#include "engine/RunContext.h"
#include "engine/TaskLog.h"
#include "files/LongPaths.h"
#include "platform/DateTime.h"
#include "platform/Gettext.h"
#include "platform/QvErrors.h"
#include "task/TaskData.h"

#include <QFileInfo>

#include <exception>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

bool IsQuietMode(TInteraction mode)
{
    return mode == iaQuiet || mode == iaQuietError;
}

bool IsPromptMode(TInteraction mode)
{
    return mode == iaPrompt || mode == iaErrorPrompt;
}

// "Automatic backup 3: " for a slot, empty for any other start.
QString SlotPrefix(int nr)
{
    return nr > 0 ? SafeFormat(_("Automatic backup %u: "), {nr}) : QString();
}

} // namespace

QString GetFirstSourceLabel(const TTaskData& task)
{
    if (task.SourceDirs.empty())
        return QString();
    // A source bound to a volume label is looked for where that volume is now.
    const QString drive
        = ExtractFileDrive(ResolvedVolumePath(task.SourceDirs.front()->VPath, false));
    QString label;
    if (drive.isEmpty() || !GetDriveLabel(drive, label))
        return QString();
    return label;
}

QString ExpandDestinationText(const TTaskData& task)
{
    if (task.BuFtp)
        return QString();
    return ExpandPlaceholders(task.Destination, GetFirstSourceLabel(task), task.BackupCount);
}

QString MakeZipName(const TTaskData& task, const QString& pattern)
{
    const QString name = pattern.isEmpty()
        ? u"QV-Zip-"_s + PlaceholderNow().date().toString(u"yyyy-MM-dd"_s)
        : ExpandPlaceholders(pattern, GetFirstSourceLabel(task), task.BackupCount);
    return SetExt(name, u"zip"_s, 0);
}

TRunEntry::TRunEntry(TTaskData& task, TTaskLog& log, TBackupRunner& runner,
                     TMainWindowServices& mainWindow, const TQvSettings& settings)
    : FTask(task)
    , FLog(log)
    , FRunner(runner)
    , FMainWindow(mainWindow)
    , FSettings(settings)
{
}

TBuResult TRunEntry::DoBackupJob(int nr, TInteraction interAct, TThreadPriority priority,
                                 const QString& aTaskPath)
{
    TBuResult result = brError;
    DoBackup = true;
    // The log of this call, once opened, holds the lines "QvErrors.log" records; before that
    // the log still holds the lines of the task before, which must not be recorded again.
    bool logOpened = false;
    bool animated = false;
    try {
        FTask.SourceDirs.clear();
        if (!XlFileExists(aTaskPath)) {
            logOpened = true;
            TaskNotFound(nr, interAct, aTaskPath);
        } else {
            if (IsQuietMode(interAct)) {
                FMainWindow.StartIconAnimate(u'B');
                animated = true;
            }
            // A reader that fails has shown its own messages where it may; a file it could not
            // read is recorded as a missing one, so that the failure reaches the exit status
            // and the logs also when nobody saw a box.
            const bool read = FTask.ReadTaskFile(aTaskPath, true, interAct);
            if (!read && !FTask.ReadError.isEmpty()) {
                logOpened = true;
                TaskNotFound(nr, interAct, aTaskPath, FTask.ReadError);
            }
            if (read) {
                FTask.ActTaskName = aTaskPath;
                RescanSources(interAct);
                const QString logName = ExpandLogNameOfDest(FTask.TaskLogName, FTask.LoadedTaskName,
                                                            ExpandDestinationText(FTask));
                FLog.TaskProtMode = FTask.TaskProtMode;
                FLog.ShowErrors = FTask.ShowErrors;
                const bool mailLog = FTask.MailMode != mmNone && FTask.MailData.LogMode != mmNone;
                logOpened = true;
                FLog.CheckLogError(FLog.OpenLogFile(FTask.TaskProtMode, logName, mailLog),
                                   IsPromptMode(interAct));
                ZipName = MakeZipName(FTask, CmdZip.isEmpty() ? FTask.ZipName : CmdZip);
                CopyPriority = priority;
                FRunner.PrepareRun(ZipName, CopyPriority);
                result = FRunner.RunBackupTask(nr, aTaskPath, interAct);
                // A failed or cancelled run leaves the task file as it was, and a run from a
                // replacement source says nothing about the task's own sources.
                if (result != brError && FTask.ReplSourceDir.isEmpty()) {
                    TRunLogLineSink sink(FLog);
                    FTask.WriteRunStatus(aTaskPath, sink);
                }
            }
        }
    } catch (const EQvError& e) {
        result = brError;
        LogUnexpectedError(nr, e.Message());
    } catch (const std::exception& e) {
        result = brError;
        LogUnexpectedError(nr, QString::fromUtf8(e.what()));
    } catch (...) {
        result = brError;
        LogUnexpectedError(nr, QString());
    }
    if (animated)
        FMainWindow.StopIconAnimate(true);
    FLog.CloseLogFile(logOpened);
    return result;
}

void TRunEntry::TaskNotFound(int nr, TInteraction interAct, const QString& aTaskPath,
                             const QString& reason)
{
    FMainWindow.SetExitCode(exTaskNotFound, nr);
    FLog.CheckLogError(FLog.OpenLogFile(1, QString(), false), IsPromptMode(interAct));
    FLog.InitLog(_("Data backup"));
    const QDateTime now = FLog.Now();
    const QString prefix = SlotPrefix(nr);
    QString desc;
    if (nr > 0)
        desc = prefix + SlotTaskNames.value(nr - 1);
    else
        desc = _("Backup task") + u": "_s + MakeRelativePath(ActiveTaskDir, aTaskPath);
    FLog.BeginLog(DateTimeFromQDateTime(now), desc);
    // The reader's text may span lines; a log line holds it whole.
    const QString what = reason.isEmpty()
        ? _("File not found") + u": "_s + aTaskPath
        : QString(reason).replace(u"\r\n"_s, u" "_s).replace(u'\n', u' ');
    FLog.WriteToLog(1,
                    u"  *** "_s + TaskDateTimeText(DateTimeFromQDateTime(now)) + u" - "_s + what);
    if (interAct == iaQuiet) {
        if (FMainWindow.EventLogEnabled())
            (void)WriteProgramEvent(EventTaskNotFound, {aTaskPath});
        return;
    }
    if (!reason.isEmpty())
        return;
    const QString msg = prefix + SafeFormat(_("File\r\n\"%s\"\r\nnot found!"), {aTaskPath});
    // Nobody may be there to close the box in the unattended modes.
    ErrorDialog(msg, IsPromptMode(interAct) ? 0 : FSettings.ViewSettings.AutoWaitTime);
}

void TRunEntry::RescanSources(TInteraction interAct)
{
    TTaskEditorServices& editor = FTask.Editor();
    const bool showStatus = !IsQuietMode(interAct);
    bool shown = false;
    for (const auto& entry : FTask.SourceDirs) {
        if (!entry->DoUpdate && !(FTask.ScanDirs && entry->Selected))
            continue;
        if (showStatus) {
            if (!shown)
                editor.ShowStatus(u"Quillon - "_s + _("Backup task") + u": "_s
                                      + QFileInfo(FTask.ActTaskName).completeBaseName(),
                                  QString());
            shown = true;
            editor.ShowStatus(QString(), entry->SPath);
        }
        editor.ScanSourceDir(*entry);
        // The destination is counted again by the next synchronisation.
        entry->SyncCount = 0;
    }
    if (shown)
        editor.HideStatus();
}

void TRunEntry::LogUnexpectedError(int nr, const QString& detail)
{
    QString line = u"  *** "_s + _("Unexpected error during backup");
    if (!detail.isEmpty())
        line += u" ("_s + detail + u')';
    FLog.WriteToLog(1, line);
    FMainWindow.SetExitCode(exRunErrors, nr);
}

} // namespace qv
