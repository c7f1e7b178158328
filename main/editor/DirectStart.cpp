#include "editor/DirectStart.h"

#include "base/DestUtils.h"
#include "base/ExitStatus.h"
#include "base/LogNames.h"
#include "base/PathUtils.h"
#include "base/Prompts.h"
#include "editor/BackupEditor.h"
#include "editor/EditorLogs.h"
#include "engine/LocalCopy.h"
#include "engine/MailReport.h"
#include "engine/RunEntry.h"
#include "engine/RunProgress.h"
#include "engine/RunSnapshots.h"
#include "engine/SourceLoop.h"
#include "engine/TaskLog.h"
#include "files/LongPaths.h"
#include "platform/Gettext.h"
#include "task/TaskChecks.h"
#include "task/TaskData.h"
#include "task/TaskFiles.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>

#include <exception>
#include <memory>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// The program's snapshots with the status texts going to the editor's handler, which hands them
// to the main thread whichever thread reports them.
class TStatusSnapshots : public TRunSnapshots
{
public:
    TStatusSnapshots(TRunSnapshots& snapshots, std::function<void(const QString&)> status)
        : FSnapshots(snapshots)
        , FStatus(std::move(status))
    {
    }
    bool CreateSnapshot(const QString& drive, const QStringList& folders,
                        const std::function<void(const QString&)>& /*status*/, QString& device,
                        QString& docFile) override
    {
        return FSnapshots.CreateSnapshot(drive, folders, FStatus, device, docFile);
    }
    void DeleteSnapshot() override { FSnapshots.DeleteSnapshot(); }

private:
    TRunSnapshots& FSnapshots;
    std::function<void(const QString&)> FStatus;
};

QString ZipCaption()
{
    return _("Backup to zip archive");
}

} // namespace

// ---- TDirectStart

TDirectStart::TDirectStart(TBackupEditor& editor, TDirectStartHost& host)
    : FEditor(editor)
    , FHost(host)
{
}

TDirectStart::~TDirectStart() = default;

TTaskFiles& TDirectStart::TaskFiles() const
{
    return Files();
}

void TDirectStart::StartBtnClick()
{
    StartDirectBackup(FView ? FView->StartButtonCorner() : CenterOnMainForm, QString());
}

void TDirectStart::StartDirectBackup(QPoint aPos, const QString& aTaskName)
{
    // The handlers of buttons and of the main window call this: nothing may reach the event
    // loop, and the person who clicked is told what went wrong.
    RunShowingError([&] { Start(aPos, aTaskName); });
}

void TDirectStart::Start(QPoint aPos, const QString& aTaskName)
{
    TTaskData& task = FEditor.Task();
    LastResult = brError;
    RunCount = 0;

    // A task that cannot be loaded, is used by an alternating schedule or fails its checks ends
    // the start without a run, without a log and without touching the error count.
    if (!aTaskName.isEmpty()) {
        if (!TaskFiles().OpenTaskFile(aTaskName, true))
            return;
    } else if (task.ScanDirs) {
        FEditor.RescanSourceDirs(true, true);
    }
    if (FHost.CheckSchedule(task.ActTaskName)) {
        ErrorDialogAt(aPos,
                      _("This backup task is in use as automatic task for alternating "
                        "schedules!\r\nStarting manually is not allowed!"));
        return;
    }
    if (!TTaskChecks(task, FEditor).ValidateTask(_("Do you really want to execute this task?")))
        return;

    bool go = true;
    if (task.ActTaskName.isEmpty()) {
        switch (YesNoCancelDialogAt(aPos, _("Save new backup task?"), mbNo)) {
        case mrYes:
            TaskFiles().ConfirmAndSaveTask(false);
            break;
        case mrNo:
            break;
        default:
            go = false;
            break;
        }
    }
    if (go && MakeArchiveName(aPos))
        LastResult = Run(aPos);
    FHost.SetErrorCount(0);
}

bool TDirectStart::MakeArchiveName(QPoint aPos)
{
    TTaskData& task = FEditor.Task();
    if (task.DestMode == 4) {
        if (!task.ZipName.isEmpty()) {
            ZipName = MakeZipName(task, task.ZipName);
            if (task.BuFtp)
                return ConfirmDialogAt(
                    aPos, ZipCaption() + u"\r\n"_s + _("Write to zip archive: ") + ZipName);
            // The archive the run would replace: in the destination the run writes to, its
            // placeholders expanded and a volume label resolved.
            const QString dest = ResolvedVolumePath(ExpandDestinationText(task), false);
            if (!task.BakFiles && XlFileExists(AddPath(dest, ZipName)))
                return ConfirmDialogAt(
                    aPos,
                    ZipCaption() + u"\r\n"_s
                        + SafeFormat(_("Archive \"%s\" already exists.\r\nDo you want to replace "
                                       "it?"),
                                     {ZipName}));
            return true;
        }
        ZipName.clear();
        QString text;
        if (!FView || !FView->EnterText(aPos, ZipCaption(), _("Filename:"), text))
            return false;
        ZipName = MakeZipName(task, text);
    } else if (task.DestMode >= 5 && task.DestMode <= 7) {
        ZipName = MakeZipName(task, task.ZipName);
    }
    return true;
}

TBuResult TDirectStart::Run(QPoint aPos)
{
    TTaskData& task = FEditor.Task();
    TMainWindowServices& mainWindow = FHost.RunServices();

    // The run's parts, put together as for a task file run by the main program.
    TTaskLog log(mainWindow);
    std::unique_ptr<TRunProgress> ownProgress;
    TRunProgress* progress = FHost.Progress();
    if (!progress) {
        ownProgress = std::make_unique<TRunProgress>(mainWindow);
        progress = ownProgress.get();
    }
    TSourceLoop loop;
    TVssRunSnapshots vss(ProgramSettings);
    TStatusSnapshots snapshots(Snapshots ? *Snapshots : vss,
                               [this](const QString& text) { ShowVssStatus(text); });
    std::unique_ptr<TMailReport> mail = FHost.Mailer()
        ? std::make_unique<TMailReport>(*FHost.Mailer(), log, ProgramSettings, FHost.MailStatus())
        : nullptr;

    // The log, open around every repetition of the run.
    const QString logName
        = ExpandLogNameOfDest(task.TaskLogName, task.ActTaskName, ExpandDestinationText(task));
    const bool mailLog = task.MailMode != mmNone && task.MailData.LogMode != mmNone;
    log.TaskProtMode = task.TaskProtMode;
    log.ShowErrors = task.ShowErrors;
    log.TaskCaption = task.ActTaskName.isEmpty() ? _("New backup task")
                                                 : QFileInfo(task.ActTaskName).completeBaseName();
    log.CheckLogError(log.OpenLogFile(task.TaskProtMode, logName, mailLog), true);
    FEditor.Logs().ActMode = log.ActMode;

    TBackupRunInputs inputs;
    inputs.BuAction = 0;
    inputs.ZipName = ZipName;
    inputs.PromptPos = aPos;
    inputs.SlotStarts = FHost.SlotStarts();
    inputs.CopyPriority = LocalCopyRunOf(task, ProgramSettings).CopyPriority;
    FHost.SetExitCode(exOK);

    TBuResult result = brError;
    FHost.RunStarted();
    FProgress = progress;
    if (FView)
        FView->RememberActiveWindow();
    try {
        TBackupRun run({.Task = task,
                        .Log = log,
                        .Progress = *progress,
                        .MainWindow = mainWindow,
                        .Settings = ProgramSettings,
                        .Loop = loop,
                        .Mail = mail.get(),
                        .Snapshots = &snapshots,
                        .FtpFactory = FtpFactory,
                        .Window = this},
                       inputs);
        // Again while the user asks for it in the final display.
        do {
            ++RunCount;
            result = run.RunBackupTask(-1, task.ActTaskName, iaPrompt);
        } while (result == brRepeat);
        // A failed run leaves the task file as it was.
        if (result != brError) {
            TRunLogLineSink sink(log);
            task.WriteRunStatus(task.ActTaskName, sink);
            FEditor.ShowFileTotals();
        }
    } catch (const std::exception& e) {
        // The run never raises; what does (the task file's update, a refresh) ends the start
        // as a failed run, in the log and the exit status.
        result = brError;
        log.WriteToLog(1,
                       u"  *** "_s + _("Unexpected error during backup") + u" ("_s
                           + QString::fromUtf8(e.what()) + u')');
        mainWindow.SetExitCode(exRunErrors, 0);
    } catch (...) {
        result = brError;
        log.WriteToLog(1, u"  *** "_s + _("Unexpected error during backup"));
        mainWindow.SetExitCode(exRunErrors, 0);
    }
    FProgress = nullptr;
    FHost.RunEnded();

    if (log.ActMode != 0 && !log.LastLogFile().isEmpty())
        task.LastLogFile = log.LastLogFile();
    log.CloseLogFile(true);
    if (FView)
        FView->ReloadLogViewer();

    // An action after the run: the task is saved first so that nothing is lost when
    // the computer goes down. A task without a file has nowhere to be saved.
    if (result != brOK && result != brError) {
        if (FEditor.EditStatus == esChanged && !task.ActTaskName.isEmpty())
            TaskFiles().SaveCurrentTask();
        FHost.PerformAction(result);
    }
    return result;
}

void TDirectStart::ShowVssStatus(const QString& text)
{
    // Queued also on the main thread: the snapshot thread's texts arrive in their order.
    QPointer<TDirectStart> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, text] {
            if (!self || !self->FProgress)
                return;
            self->FProgress->SetPrompt(text);
            self->FProgress->Refresh();
        },
        Qt::QueuedConnection);
}

// ---- TBackupRunWindow

QObject* TDirectStart::Owner()
{
    return FView ? FView->Owner() : nullptr;
}

bool TDirectStart::TaskWindowVisible() const
{
    return FEditor.View().IsEditorVisible();
}

void TDirectStart::LastAppToFront()
{
    if (FView && FHost.StatusStyle() == ssBehind)
        FView->RaiseRememberedWindow();
}

bool TDirectStart::DownTask() const
{
    return FHost.DownTask();
}

void TDirectStart::RestoreApplication()
{
    if (FView)
        FView->RestoreApplication();
}

void TDirectStart::ShowLog()
{
    FEditor.Logs().ProtView(false, false);
}

void TDirectStart::ShowLastBackup(TDateTime time)
{
    if (FView)
        FView->ShowLastBackup(TaskDateTimeText(time));
}

} // namespace qv
