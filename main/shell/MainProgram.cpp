#include "shell/MainProgram.h"

#include "base/ExitStatus.h"
#include "base/ExtSysUtils.h"
#include "base/IniFileUtils.h"
#include "base/InitProg.h"
#include "base/PathUtils.h"
#include "base/Placeholders.h"
#include "base/Prompts.h"
#include "base/QvUtils.h"
#include "engine/BackupJob.h"
#include "engine/RunProgress.h"
#include "engine/RunSnapshots.h"
#include "engine/TaskLog.h"
#include "platform/Gettext.h"
#include "platform/WinApiUtils.h"
#include "services/Mailer.h"
#include "shell/BackupTaskList.h"
#include "shell/LogFiles.h"
#include "shell/NotifyIcon.h"
#include "shell/RunTasks.h"
#include "shell/ToolTasks.h"
#include "task/FtpParams.h"
#include "task/TaskData.h"
#include "task/TaskFiles.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <optional>

namespace qv {

using namespace Qt::StringLiterals;

namespace {

std::unique_ptr<TShellServices> OwnServices(TShellServices* given)
{
    return given ? nullptr : std::make_unique<TShellServices>();
}

const QString ConfigName = ConfigSection.toString();

QString SlotSection(int index)
{
    return u"AutoTask"_s + QString::number(index);
}

// The runs of the program: each task file through the backup engine, with what the command line
// gives the runs. A job is made for every run, so that nothing of one run's task stays in the
// next.
class TProgramJobRunner : public TJobRunner
{
public:
    explicit TProgramJobRunner(TMainProgram& program)
        : FProgram(program)
    {
    }

    TBuResult DoBackupJob(int nr, TInteraction interAct, TThreadPriority priority,
                          const QString& taskPath) override
    {
        // A program told to stop starts nothing more; lists and slot passes end with it.
        if (FProgram.Interrupted()) {
            FStatus = bsCancelAll;
            return brError;
        }
        const TRunGoing running(FProgram);
        const TJobOptions& options = FProgram.JobOptions;
        TJobInputs inputs;
        inputs.CmdZip = options.ZipName;
        inputs.ReplSourceDir = options.ReplSourceDir;
        inputs.CmdAccount = options.AltUser;
        inputs.CmdPassword = options.AltPassword.Reveal();
        inputs.Priority = priority;
        inputs.Run.SpecMode = options.SpecMode;
        inputs.Run.CmdTmPeriod = options.TimePeriod;
        inputs.Run.BuDir = options.BuDir;
        inputs.Run.StartedBy = FProgram.Cmd.StartedBy;
        inputs.Run.BuAction = FBuAction;
        inputs.Run.CopyPriority = priority;
        inputs.Mailer = FProgram.Mailer.get();
        inputs.MailStatus = FProgram.MailStatus;
        const auto& autoTasks = FProgram.AutoTasks;
        if (nr >= 1 && nr <= int(autoTasks.size()))
            inputs.Run.Slot = autoTasks[nr - 1].get();
        for (const auto& slot : autoTasks) {
            inputs.Run.SlotStarts.push_back(slot->BuProcess);
            inputs.SlotTaskNames.append(slot->TaskName);
        }
        // Every run has its own snapshot, released at its end (or when the run is left).
        TVssRunSnapshots snapshots(ProgramSettings);
        inputs.Snapshots = &snapshots;
        TBuResult result = brError;
        {
            TBackupJob job(FProgram, std::move(inputs), FProgram.Progress);
            job.Log().CmdProtMode = options.LogMode;
            result = job.RunTaskFile(nr, interAct, taskPath);
            FStatus = job.Run().State().BuStatus;
        }
        return result;
    }

    TBuStatus LastBuStatus() const override { return FStatus; }
    void SetLastBuStatus(TBuStatus status) override { FStatus = status; }
    QString ReplSourceDir() const override { return FProgram.JobOptions.ReplSourceDir; }
    void SetBuAction(int action) override { FBuAction = action; }

private:
    TMainProgram& FProgram;
    TBuStatus FStatus = bsOK;
    int FBuAction = 0;
};

// A ".zip" at the end of an archive name of the command line; the run appends its own.
QString WithoutZipExt(const QString& name)
{
    return name.endsWith(u".zip"_s, Qt::CaseInsensitive) ? name.chopped(4) : name;
}

// Runs a writer of the settings file; a failed save is shown and the program goes on.
template<typename TWriter> void WriteSettings(TWriter&& writer)
{
    try {
        writer();
    } catch (const EWriteError& e) {
        ErrorDialog(e.Message());
    }
}

// What a part of the program that is not there yet answers: one line in the program's log.
void NotAvailable(const QString& what)
{
    WriteProgramLog(SafeFormat(_("%s is not available in this version."), {what}));
}

} // namespace

void WriteProgramLog(const QString& text, bool error)
{
    const QString line
        = (error ? u"  *** "_s : u"  ==> "_s) + TaskDateTimeText(qv::Now()) + u" - "_s + text;
    if (!ProgramLogName.isEmpty()) {
        QDir().mkpath(QFileInfo(ProgramLogName).absolutePath());
        TLogTextFile log;
        if (log.Open(ProgramLogName) == 0) {
            log.WriteLine(line);
            if (log.Close() == 0)
                return;
        }
    }
    qWarning().noquote() << line;
}

TMainProgram::TMainProgram(TMainProgramEnvironment env)
    : FView(env.View)
    , FServices(env.Services)
    , FOwnServices(OwnServices(env.Services))
    , FOwnJobs(env.Jobs ? nullptr : MakeProgramJobRunner(*this))
    , FJobs(env.Jobs ? env.Jobs : FOwnJobs.get())
    , FClock(std::move(env.Clock))
    , FArguments(std::move(env.Arguments))
    , Cmd(InitialCommandLine(env.IsBatch))
    , IsBatch(env.IsBatch)
    , LogonTime(env.LogonTime)
    , EndActions(*this, *this)
    , Cycle(AutoTasks, *FJobs)
{
    if (!FServices)
        FServices = FOwnServices.get();
    FToolTasks = std::make_unique<TToolTasks>(*this);
    FServices->SetToolTasks(FToolTasks.get());
    Progress = env.Progress;
    if (LogonTime == 0)
        LogonTime = Now();
    for (int i = 0; i < AutoTaskSlots; ++i)
        AutoTasks.push_back(std::make_unique<TAutoTask>(QString()));
    tmStart.setSingleShot(false);
    tmSchedule.setInterval(10000);
    // A handler never lets an exception out into the event loop: it is logged, the exit status
    // says the run had errors, and the program goes on with what comes next.
    auto guarded = [this](void (TMainProgram::*handler)()) {
        return [this, handler] { RunGuarded([this, handler] { (this->*handler)(); }); };
    };
    connect(&tmStart, &QTimer::timeout, this, guarded(&TMainProgram::tmStartTimer));
    connect(&tmSchedule, &QTimer::timeout, this, guarded(&TMainProgram::tmScheduleTimer));
    connect(&tmResume, &QTimer::timeout, this, guarded(&TMainProgram::tmResumeTimer));
}

TMainProgram::~TMainProgram()
{
    if (!FDestroyed)
        Destroy();
    // The services may outlive the program.
    if (FServices->ToolTasks() == FToolTasks.get())
        FServices->SetToolTasks(nullptr);
}

TDateTime TMainProgram::Now() const
{
    return FClock ? FClock() : qv::Now();
}

void TMainProgram::ShowLog(const QString& logName, bool modal)
{
    if (ShowLogView)
        ShowLogView(logName, modal);
    else
        Services().ShowLog(logName, modal);
}

void TMainProgram::RunGuarded(const std::function<void()>& handler)
{
    if (const std::optional<QString> error = CaughtError(handler))
        HandlerFailed(*error);
}

void TMainProgram::RunHandler(const std::function<void()>& handler)
{
    if (const std::optional<QString> error = CaughtError(handler)) {
        HandlerFailed(*error);
        ErrorDialog(error->isEmpty() ? _("Unexpected error") : *error);
    }
}

void TMainProgram::HandlerFailed(const QString& error)
{
    WriteProgramLog(error.isEmpty() ? _("Unexpected error")
                                    : _("Unexpected error") + u": "_s + error,
                    true);
    SetExitCode(exRunErrors, FailedTask);
}

void TMainProgram::Create()
{
    // The runs read what the rights of the process allow (root or the capability); asking for
    // it changes nothing when the process does not hold it.
    (void)EnablePrivilege(u"SeBackupPrivilege"_s, true);
    InitLocaleFormats();

    Folders = StandardSettingsFolders();
    AppPfad = ChooseSettingsDir(Folders, FIniLoc);
    SettingsDir = AppPfad;
    QString appData, documents, programFiles;
    GetStandardDirs(appData, documents, programFiles);
    if (documents.isEmpty())
        documents = PrgPath;
    ProgPfad = programFiles;
    ProfPfad = AddTrailingDelimiter(GetUserProfileDir());
    if (ProfPfad.isEmpty())
        ProfPfad = PrgPath;

    CurrentUserName = GetCurrentUserName();
    // An administrator may raise the program's rights; it runs with them as root.
    IsAdmin = IsAdminUser();
    IsElevated = qv::IsElevated();
    InitEventSource();

    SetDefaultSettings(ProgramSettings);
    HintText.clear();
    TaskNote.clear();
    ProgressInfo.clear();
    DefaultTempDir = GetProgramTempDir();
    LastExpDir = documents;
    DefTaskDir = documents + u"Qarvon/"_s;

    TCommandLineParser parser(Cmd, ProgramCommandLineEnvironment());
    // The start-up has put the lines of the response files in their place already; a line
    // "@name" of one is a task name, not a response file to read again.
    for (const QString& argument : FArguments)
        parser.ParseArgument(argument);
    CallerIndex = Cmd.StartedBy;
    // A start by the scheduler is a batch start also where a display is there to show windows;
    // it runs quietly unless the command line asks for another interaction.
    if (Cmd.StartedBy == 1 && !IsBatch) {
        IsBatch = true;
        SetScheduledStart(true);
        if (Cmd.InterActiveMode == iaNone)
            Cmd.InterActiveMode = iaQuiet;
    }
    IniName = ChooseSettingsFile(Cmd.IniName, SettingsDir, Folders, PrgName, FIniLoc);

    // A batch request shows no splash screen: nobody may be there to see it.
    if ((!Cmd.CmdTasks.isEmpty() || Cmd.ForceTask || Cmd.RestTask || Cmd.VerifyTask
         || Cmd.CleanTask)
        && !Cmd.DoEdit)
        Cmd.NoSplash = true;
    EndActions.LogOffMode = Cmd.LogOffMode;
    EndActions.DownTask = Cmd.LogOffMode != dmNone;
    EndActions.SuspendMode = Cmd.SuspendMode;
    EndActions.InterActiveMode = Cmd.InterActiveMode;
    EndActions.BuThPr = Cmd.BuThPr;

    QString caption;
    InitProgramVersion(u"Quillon"_s, u"6.4.0"_s, QString(), 3, caption, ProgVersDate);
}

void TMainProgram::InitProgram()
{
    // The scheduler connection comes with the scheduler: until then SchedTasksAvailable stays
    // off, and the update settings come with the update check.
    if (Progress)
        Progress->WriteVersion(PrgVersion.Comments, UserNameText());

    if (!Cmd.DirName.isEmpty())
        CmdTaskDir = AddTrailingDelimiter(
            QDir::cleanPath(QDir::current().absoluteFilePath(ExpandPathPlaceholders(Cmd.DirName))));
    if (!Cmd.TDir.isEmpty())
        CmdTempDir = ExpandPathPlaceholders(Cmd.TDir);
    if (!Cmd.LDir.isEmpty()) {
        CmdLogDir = ExpandPathPlaceholders(Cmd.LDir);
    } else if (FIniLoc == ilCommand) {
        // Settings carried elsewhere (a stick) keep their logs beside them.
        const QString iniDir = AddTrailingDelimiter(QFileInfo(IniName).absolutePath());
        if (IsRootDir(GetCommonPath(iniDir, SettingsDir)))
            CmdLogDir = iniDir;
    }

    const bool found = LoadFromIni(IniName);
    // The icon style is one of the settings just read.
    if (TNotifyIcon* icon = Services().NotifyIcon())
        icon->LoadIcons(Config.OldIcon);
    // The same client certificate as the FTP connections, used when the user installed it.
    Mailer = std::make_unique<TmMailer>(DefaultCertInfos());
    Mailer->ContentType = ctUtf8;
    // The log's folder is known only now.
    for (const QString& notice : Cmd.Notices)
        WriteProgramLog(notice);

    // Nobody can answer the first-start question of a run without a display or in a quiet
    // mode: it takes the question's default answer and keeps it, so it is not asked again.
    const bool nobodyAsked
        = IsBatch || Cmd.InterActiveMode == iaQuiet || Cmd.InterActiveMode == iaQuietError;
    if (!found && FIniLoc != ilCommand && nobodyAsked) {
        RunGuarded([this] { SaveToIni(); });
    } else if (!found && FIniLoc != ilCommand) {
        TChoiceRequest request;
        request.Title = ProgramTitle();
        request.Caption = _("The program was started for the first time on your computer.\r\n"
                            "Do you want to use the default program preferences\r\n"
                            "or import formerly exported program preferences and task files?");
        request.Type = mtConfirmation;
        request.Buttons = {_("Default"), _("Import")};
        request.Option = _("Customize the program preferences");
        const int answer = Prompts().Choice(request);
        if (answer >= 0) {
            if ((answer & 0xFF) == 1)
                Services().ImportSettings(true);
            if ((answer & 256) != 0)
                Services().ShowPreferences(3);
        }
    }

    if (!(Cmd.RestTask || Cmd.VerifyTask || Cmd.CleanTask || Cmd.ForceTask || Cmd.StartTask)
        && View().IconStyleSource() == 0) {
        if (ConfirmDialogAt(CenterOnScreen,
                            _("Version 6.4 supports different icon styles.\r\n"
                              "Do you want to change the default setting?"),
                            mbYes))
            Services().ShowPreferences(0);
        else
            WriteSettings(
                [&] { WriteIniInteger(CfgName, ConfigName, u"IconStyle"_s, View().IconStyle()); });
    }

    View().SelectPrinter(ProgramSettings.PrinterSettings);
    SetExitCode(exOK, 0);

    JobOptions = TJobOptions();
    JobOptions.ZipName = WithoutZipExt(Cmd.AltZip);
    JobOptions.TimePeriod = Cmd.tp;
    JobOptions.LogMode = Cmd.Pm;
    JobOptions.BuDir = Cmd.SubDir;
    // Replacing the source drive is meant for one forced run, never for the slots of a start.
    if (Cmd.ForceTask)
        JobOptions.ReplSourceDrv = Cmd.ReplSDrv;
    JobOptions.ReplSourceDir = Cmd.SDir;
    JobOptions.AltUser = Cmd.User;
    JobOptions.AltPassword = Cmd.Pwd;
    if (Cmd.Wt >= 0)
        ProgramSettings.ViewSettings.AutoWaitTime = Cmd.Wt;
    if (ProgramSettings.StartSettings.NoSplashScreen)
        Cmd.NoSplash = true;
    if (Cmd.BuM > 0)
        JobOptions.SpecMode = Cmd.BuM;

    // The switches that make a start a batch start.
    const bool batch = Cmd.ForceTask || Cmd.CleanTask || Cmd.RestTask || Cmd.VerifyTask
        || Cmd.ProtTask || !Cmd.SDir.isEmpty();
    const QString hint = batch ? _("Starting batch processing") : _("Starting Quillon");
    if (!Cmd.NoSplash)
        View().ShowSplash(PrgVersion.Comments, PrgVersion.Copyright, hint);

    bool onTop = ProgramSettings.ViewSettings.StatusOnTop;
    if (Cmd.StatusStyle != ssDefault) {
        onTop = Cmd.StatusStyle == ssOnTop;
    } else if (Cmd.QvInstance > 1) {
        // Parallel instances would cover each other's displays.
        onTop = false;
        Cmd.StatusStyle = ssNormal;
    }
    if (Progress) {
        Progress->LoadFromIni(IniName);
        Progress->ShowOnTop = onTop;
    }

    tmStart.setInterval(Cmd.StartTask ? 3000 : Cmd.NoSplash ? 500 : 1500);
    tmStart.start();
}

bool TMainProgram::StartNeedsWindows() const
{
    // What PerformStartRequest runs without a person: tasks, slots and the end action.
    if (Cmd.CleanTask || Cmd.VerifyTask || Cmd.RestTask || Cmd.ForceTask || EndActions.DownTask
        || Cmd.StartTask)
        return false;
    return !(RunHere || Cmd.CmdTasks.startsWith(u'#'));
}

void TMainProgram::Destroy()
{
    if (FDestroyed)
        return;
    FDestroyed = true;
    // The program's own end action must not wait for the program's delay inhibitor.
    UpdateShutdownDelay();
    // No free-space query of a destination runs yet; when it comes, it is left to end by itself
    // with copies of its inputs and its result dropped, never terminated.
    tmStart.stop();
    tmSchedule.stop();
    tmResume.stop();
    (void)EnablePrivilege(u"SeBackupPrivilege"_s, false);
    FExitStatus = LastExitStatus;
    Services().RemoveTrayIcon();
    AutoTasks.clear();
    RunTasks.reset();
    // Idle off is left out by DoShutdown itself while another user works on the machine.
    if (EndActions.DownTask && !FInterrupted)
        (void)EndActions.DoShutdown();
}

void TMainProgram::Interrupt()
{
    if (!FInterrupted)
        WriteProgramLog(_("The program was told to stop: the backup going on is cancelled."), true);
    FInterrupted = true;
    EndActions.Stopped = true;
    EndActions.DownTask = false;
    EndActions.SuspendMode = smNone;
    // A run that ends regardless (past its last cancel point) replaces it with its own.
    SetExitCode(exCancelled, 0);
    if (FRunsGoing > 0) {
        if (Progress)
            Progress->CancelRun();
        return;
    }
    RunEnded();
}

void TMainProgram::RunEnded()
{
    if (FRunsGoing > 0)
        --FRunsGoing;
    if (!FInterrupted || FRunsGoing > 0)
        return;
    // Ended from the event loop, not from inside the caller of the run, which still finishes
    // what it began (a list stops, a slot saves its state).
    QTimer::singleShot(0, this, [this] {
        if (FDestroyed)
            return;
        SetExitCode(exCancelled, 0);
        EndActions.DownTask = false;
        EndActions.SuspendMode = smNone;
        EndProgram(false);
    });
}

int TMainProgram::GetEndAction() const
{
    if (!Cmd.AllowAction)
        return brOK;
    if (EndActions.DownTask)
        return EndActions.LogOffMode == dmLogOff ? brLogOff : brShutdown;
    switch (EndActions.SuspendMode) {
    case smStandby:
        return brStandby;
    case smHibernate:
        return brHibernate;
    default:
        return brOK;
    }
}

void TMainProgram::AddBackupTask(const QString& fileName)
{
    AddRecentBackupTask(MyBackups, fileName, 0);
}

void TMainProgram::SetCurrentBackupTask(const QString& fileName)
{
    if (!QFileInfo::exists(fileName))
        return;
    AddBackupTask(fileName);
    CurrentTask = fileName;
}

void TMainProgram::CopyDataReceived(int flag, const QString& fileName)
{
    if (IdleBackupRunning)
        return;
    if (BackupIsRunning) {
        OpenTaskName = fileName;
        return;
    }
    if (View().IsEditorVisible()) {
        ErrorDialog(_("The editor window is already opened for another task!"));
        return;
    }
    View().BringToFront();
    OpenTaskName.clear();
    if (flag == 1) {
        SetCurrentBackupTask(fileName);
        View().ShowMainWindow(mpBackup);
    } else {
        OpenTaskFile(fileName);
    }
}

void TMainProgram::OpenTaskFile(const QString& fileName)
{
    const QString ext = GetExt(fileName).toLower();
    if (ext == u"vfj"_s || ext == u"rsj"_s || ext == u"cuj"_s) {
        switch (Services().OpenToolTask(fileName)) {
        case 1:
            View().ShowMainWindow(mpRestore);
            break;
        case 2:
            View().ShowMainWindow(mpVerify);
            break;
        case 3:
            View().ShowMainWindow(mpCleanup);
            break;
        default:
            View().ShowMainWindow(mpBackup);
            break;
        }
        return;
    }
    const QString saved = Services().EditBackupTask(fileName);
    if (!saved.isEmpty()) {
        CurrentTask = saved;
        AddBackupTask(saved);
    }
    View().ShowMainWindow(mpBackup);
}

void TMainProgram::EndProgram(bool standby)
{
    EndActions.GoStandby = standby;
    View().CloseMainWindow();
}

bool TMainProgram::LoadFromIni(const QString& iniName)
{
    Config.DefTaskDir = DefTaskDir;
    Config.CmdTaskDir = CmdTaskDir;
    Config.CmdLogDir = CmdLogDir;
    Config.CmdTempDir = CmdTempDir;
    Config.IniLoc = FIniLoc;
    Config.LastExpDir = LastExpDir;
    const bool exists
        = LoadSettingsFile(iniName, ProgramSettings, Config, [this](const TUnicodeIniFile& ini) {
              TSlotActivity activity;
              AutoTasks = LoadAutoTasks(ini, Config.TaskCount, DefTaskDir, activity);
              AutoActive = activity.AutoActive;
              WaitActive = activity.WaitActive;
              LogOffActive = activity.LogOffActive;
              // A slot that waits needs the program in the background.
              Config.SysTray = Config.SysTray || WaitActive;
              MyBackups = LoadTaskList(ini, u"MyBackup"_s, u"buj"_s);
              CurrentTask = ini.ReadString(u"Backup"_s, u"LastFile"_s, QString());
              MyRestores = LoadTaskList(ini, u"MyRestore"_s, u"rsj"_s);
              CurrentRest = ini.ReadString(u"MyRestore"_s, u"LastFile"_s, QString());
              MyVerify = LoadTaskList(ini, u"MyVerify"_s, u"vfj"_s);
              CurrentVerify = ini.ReadString(u"MyVerify"_s, u"LastFile"_s, QString());
              MyCleanup = LoadTaskList(ini, u"MyCleanup"_s, u"cuj"_s);
              CurrentClean = ini.ReadString(u"MyCleanup"_s, u"LastFile"_s, QString());
              // The list is read anew, not appended to what a former reading left.
              Utilities.Clear();
              Utilities.LoadFromIni(ini, AppListSection.toString());
              Services().LoadEditorSettings(ini);
          });
    UpdateShutdownDelay();
    CmdLogDir = Config.CmdLogDir;
    CmdTempDir = Config.CmdTempDir;
    LastError = Config.LastError;
    LastExpDir = Config.LastExpDir;
    View().ReadPrinterSettings(IniName, ProgramSettings.PrinterSettings);
    if (Cmd.ResetForm) {
        TFormPos& pos = Config.FormPos;
        pos.xprim = pos.xmult = pos.yprim = pos.ymult = 50;
        pos.w = Config.DefWidth;
        pos.h = Config.DefHeight;
    }
    return exists;
}

void TMainProgram::SaveToIni()
{
    Config.LastError = LastError;
    Config.LastExpDir = LastExpDir;
    Config.TaskCount = int(AutoTasks.size());
    WriteSettings([this] {
        SaveSettingsFile(ProgramSettings, Config, [this](TUnicodeIniFile& ini) {
            SaveAutoTasks(ini, AutoTasks);
            ini.WriteString(u"Backup"_s, u"LastFile"_s, CurrentTask);
            SaveTaskList(ini, u"MyBackup"_s, MyBackups);
            SaveTaskList(ini, u"MyRestore"_s, MyRestores);
            SaveTaskList(ini, u"MyVerify"_s, MyVerify);
            SaveTaskList(ini, u"MyCleanup"_s, MyCleanup);
            ini.WriteString(u"MyRestore"_s, u"LastFile"_s, CurrentRest);
            ini.WriteString(u"MyVerify"_s, u"LastFile"_s, CurrentVerify);
            ini.WriteString(u"MyCleanup"_s, u"LastFile"_s, CurrentClean);
            Utilities.SaveToIni(ini, AppListSection.toString());
            Services().SaveEditorSettings(ini);
        });
    });
}

void TMainProgram::SaveScheduleState(int index)
{
    if (index < 0 || index >= int(AutoTasks.size()))
        return;
    WriteSettings([&] {
        const auto ini = TUnicodeIniFile::CreateForWrite(IniName, false);
        AutoTasks[index]->SaveScheduleToIni(*ini, SlotSection(index), LastExitStatus,
                                            Jobs().LastBuStatus() == bsOK);
        ini->Close();
    });
}

void TMainProgram::SaveDefaultTask()
{
    WriteSettings([&] {
        const auto ini = TUnicodeIniFile::CreateForWrite(IniName, false);
        ini->WriteString(ConfigName, u"DefaultTask"_s, ProgramSettings.OtherSettings.DefaultTask);
        ini->Close();
    });
}

void TMainProgram::SaveLastError()
{
    WriteSettings([&] {
        const auto ini = TUnicodeIniFile::CreateForWrite(IniName, false);
        ini->WriteInteger(ConfigName, u"LastError"_s, LastError);
        ini->Close();
    });
}

int TMainProgram::ExitStatus() const
{
    return FDestroyed ? FExitStatus : LastExitStatus;
}

void TMainProgram::SetExitCode(int code, int nr)
{
    TMainWindowServices::SetExitCode(code, nr);
}

void TMainProgram::SetProgressInfo(const QString& taskName, int percentage)
{
    QString info = u" - "_s + QString::number(percentage) + u'%';
    if (!taskName.isEmpty())
        info = u"\r\n"_s + taskName + info;
    // Called for every file: a tip that would not change is not built again (each animation
    // step shows the current one anyway).
    if (info == ProgressInfo)
        return;
    ProgressInfo = std::move(info);
    // While the icon is animated its tip follows the run.
    if (tmStart.isActive() && tmStart.interval() == 200) {
        FTrayTip = ProgramTitleText(3) + ProgressInfo;
        Services().ShowTrayIcon(QString(TbIconID) + u'M' + QString::number(TbIconCnt), FTrayTip,
                                QString());
    }
}

void TMainProgram::StartIconAnimate(QChar series)
{
    tmStart.setInterval(200);
    TbIconCnt = 1;
    TbIconID = series;
    tmStart.start();
    if (FTrayTip.isEmpty())
        FTrayTip = ProgramTitleText(3);
    Services().ShowTrayIcon(QString(TbIconID) + u"M1"_s, FTrayTip, QString());
}

void TMainProgram::StopIconAnimate(bool isBackup)
{
    tmStart.stop();
    tmStart.setInterval(5000);
    FTrayTip = ProgramTitleText(3);
    // A backup ends on the normal or the error icon, the other runs on their own end icon.
    Services().ShowTrayIcon(isBackup ? QString() : QString(TbIconID) + u"IC"_s, FTrayTip,
                            QString());
}

void TMainProgram::CloseBackupForm()
{
    // The backup-task window is the editor's, which is open only inside EditBackupTask: there is
    // nothing left open to close here.
}

TBuResult TMainProgram::RunSessionEndBackups(TThreadPriority priority, TInteraction interAct)
{
    return RunBackups(QString(), 2, priority, interAct);
}

void TMainProgram::ShowError(const QString& msg)
{
    // The end actions call this only in the modes that show errors; the event log is theirs.
    ErrorDialog(msg);
}

std::unique_ptr<TJobRunner> MakeProgramJobRunner(TMainProgram& program)
{
    return std::make_unique<TProgramJobRunner>(program);
}

// --- the least behaviour of the parts that come later

QString TShellServices::EditBackupTask(const QString& taskName)
{
    NotAvailable(SafeFormat(_("The task editor (task %s)"), {taskName}));
    return QString();
}

QString TShellServices::EditBackupTaskAt(const QString& taskName, int /*page*/)
{
    return EditBackupTask(taskName);
}

QString TShellServices::GetDefaultTask()
{
    NotAvailable(_("Choosing the default task"));
    return QString();
}

QString TShellServices::NewBackupTask(const QString& dir, bool /*ftp*/,
                                      const TFtpParams& /*ftpPar*/)
{
    NotAvailable(SafeFormat(_("The task editor (new task in %s)"), {dir}));
    return QString();
}

bool TShellServices::NewTbTask(QString& /*taskName*/)
{
    NotAvailable(_("A new mail-profile task"));
    return false;
}

void TShellServices::StartDirectBackup(QPoint /*pos*/, const QString& taskFile)
{
    NotAvailable(SafeFormat(_("The interactive start (task %s)"), {taskFile}));
}

TRecentTaskList& TShellServices::EditorTaskList()
{
    // Until the editor keeps its list, names handed to it are forgotten.
    class TNoRecentTasks : public TRecentTaskList
    {
    public:
        void AddString(const QString& /*s*/) override { }
        void RemString(const QString& /*s*/) override { }
    };
    static TNoRecentTasks none;
    return none;
}

void TShellServices::CreateShortcut(const QString& taskFile)
{
    NotAvailable(SafeFormat(_("Desktop shortcuts (task %s)"), {taskFile}));
}

void TShellServices::CreateMultiShortcut(const QString& name, const QString& /*description*/,
                                         const QString& /*tasks*/)
{
    NotAvailable(SafeFormat(_("Desktop shortcuts (%s)"), {name}));
}

void TShellServices::LoadEditorSettings(const TUnicodeIniFile& /*ini*/) { }

void TShellServices::SaveEditorSettings(TUnicodeIniFile& /*ini*/) { }

int TShellServices::GetSchedIndex(const QString& /*taskFile*/)
{
    return -1;
}

bool TShellServices::NewScheduledTask(QPoint /*pos*/, const QString& tasks)
{
    NotAvailable(SafeFormat(_("The timer wizard (tasks %s)"), {tasks}));
    return false;
}

QString TShellServices::TaskSchedulerErrorText(int status)
{
    if (status == 0)
        return SafeFormat(_("%s is not available in this version."),
                          {_("The page of the user's systemd timers")});
    return SafeFormat(_("Error on connecting to the user's systemd timers:\r\n%s"),
                      {SystemErrorText(status)});
}

TBuResult TShellServices::RunToolTasks(TMainPage kind, const QString& tasks, int action,
                                       TInteraction interAct)
{
    if (FToolTasks)
        return FToolTasks->ExecuteTasks(kind, tasks, action, interAct);
    const QString what = kind == mpRestore ? _("Restoring (tasks %s)")
        : kind == mpVerify                 ? _("Verifying (tasks %s)")
                                           : _("Cleaning up (tasks %s)");
    NotAvailable(SafeFormat(what, {tasks}));
    // The program cannot carry out what the task asks: the status of an invalid task.
    SetExitCode(exInvalidTask, 0);
    return brError;
}

void TShellServices::ShowTools(int subPage)
{
    if (FToolTasks)
        FToolTasks->ShowTools(subPage);
    else
        NotAvailable(_("The Tools page"));
}

TMainPage TShellServices::ToolsSubPage() const
{
    return FToolTasks ? FToolTasks->ToolsSubPage() : mpBackup;
}

void TShellServices::ToolTaskDeleted(TMainPage kind, const QString& relativeName)
{
    if (FToolTasks)
        FToolTasks->TaskDeleted(kind, relativeName);
}

int TShellServices::OpenToolTask(const QString& taskName)
{
    if (FToolTasks)
        return FToolTasks->OpenToolTask(taskName);
    NotAvailable(SafeFormat(_("Opening restore, verify and cleanup tasks (task %s)"), {taskName}));
    return 4;
}

void TShellServices::ShowLog(const QString& logName, bool /*modal*/)
{
    NotAvailable(SafeFormat(_("The log viewer (log %s)"), {logName}));
}

void TShellServices::DeleteOldLogFiles()
{
    (void)qv::DeleteOldLogFiles(GetLogDir(), ProgramSettings.LogSettings.LogDelSettings, qv::Now());
}

void TShellServices::WeeklyUpdateCheck()
{
    NotAvailable(_("The update check"));
}

void TShellServices::CheckForUpdate()
{
    NotAvailable(_("The update check"));
}

bool TShellServices::UpdateCheckBusy() const
{
    return false;
}

void TShellServices::CancelUpdateCheck() { }

void TShellServices::ImportSettings(bool /*withPreferences*/)
{
    NotAvailable(_("Importing settings"));
}

void TShellServices::ExportSettings()
{
    NotAvailable(_("Exporting settings"));
}

void TShellServices::ShowPreferences(int /*page*/)
{
    NotAvailable(_("The preferences dialog"));
}

// The notification icon is only a display: without it nothing is lost, so it says nothing.
void TShellServices::ShowTrayIcon(const QString& iconName, const QString& tip,
                                  const QString& balloon)
{
    TNotifyIcon* icon = NotifyIcon();
    if (!icon)
        return;
    const QString shown = iconName.isEmpty() ? icon->CurrentTrayIcon() : iconName;
    if (balloon.isEmpty())
        icon->ShowTrayIcon(shown, QString(), QString(), tip);
    else
        icon->ShowTrayIcon(shown, ProgramTitle(), balloon, tip);
}

void TShellServices::ShowBalloon(const QString& text)
{
    TNotifyIcon* icon = NotifyIcon();
    if (!icon)
        return;
    // On the icon that is there; an icon that is not is added with the program's title as tip.
    const QString tip = icon->Tip().isEmpty() ? ProgramTitleText(3) : icon->Tip();
    icon->ShowTrayMessage(icon->CurrentTrayIcon(), ProgramTitle(), text, tip);
}

void TShellServices::RemoveTrayIcon()
{
    if (TNotifyIcon* icon = NotifyIcon())
        icon->RemoveIcon();
}

void TShellServices::ResetTrayIcon()
{
    // Only a shown icon changes; the next time it is shown it has the normal picture anyway.
    TNotifyIcon* icon = NotifyIcon();
    if (icon && icon->InTaskBar())
        icon->ShowTrayIcon(icon->NotifyIcon, QString(), QString(), icon->Tip());
}

void TShellServices::BuildTaskMenu()
{
    if (TNotifyIcon* icon = NotifyIcon(); icon && icon->OnBuildTaskMenu)
        icon->OnBuildTaskMenu();
}

} // namespace qv
