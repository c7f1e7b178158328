#include "maintenance/CleanupSetup.h"

#include "base/DestUtils.h"
#include "base/ExitStatus.h"
#include "base/ExtSysUtils.h"
#include "base/IniFileUtils.h"
#include "base/InitProg.h"
#include "base/LogNames.h"
#include "base/PathUtils.h"
#include "base/Placeholders.h"
#include "base/Prompts.h"
#include "base/QvUtils.h"
#include "base/StringUtils.h"
#include "engine/EngineTypes.h"
#include "engine/TaskLog.h"
#include "maintenance/CleanupSettings.h"
#include "platform/DateTime.h"
#include "platform/Gettext.h"
#include "restore/ToolRunReports.h"
#include "restore/ToolSetupParts.h"
#include "restore/ToolTaskKeys.h"
#include "services/ExtFtp.h"
#include "shell/MainProgram.h"
#include "task/FtpParams.h"
#include "task/MailData.h"

#include <QFileInfo>

#include <algorithm>
#include <exception>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

constexpr int MaxHistory = 50;
// The log-mode bit of cleanup runs in the program's log settings.
constexpr int CleanupLogBit = 0x20;

QString Title()
{
    return _("Clean up backup directory");
}

QString NotFoundText(const QString& dir)
{
    return SafeFormat(_("Could not find directory: \"%s\""), {dir});
}

QString CanceledText()
{
    return _("Canceled by user");
}

QString ConnectionFailedText(const TFtpParams& ftpPar)
{
    return _("Connection to FTP server failed") + u": "_s + FtpUrl(ftpPar);
}

// The log mode a new or loaded cleanup task starts with: the program's, when its log settings
// include cleanup runs.
int DefaultLogMode()
{
    return TestLogMode(CleanupLogBit);
}

// The log settings of a run of the dialog's task.
TToolLogSettings LogSettings(TCleanupSetup& setup)
{
    return ToolLogSettings(setup.Options(), setup.CJobName, setup.Caption(), Title());
}

// The log and the mail report of one run, lent to the engine while they exist.
class TCleanupReports : public TLentRunReports<TCleanupEngine>
{
public:
    TCleanupReports(TCleanupSetup& setup, bool prompt)
        : TLentRunReports(setup.Engine(), setup.Host(), LogSettings(setup), prompt)
    {
    }
};

// The engine's view of the dialog for one run.
void PrepareEngine(TCleanupEngine& engine, const TCleanupSetup& setup, const TCleanupDisplay& shown)
{
    engine.Caption = setup.Caption();
    engine.CJobName = setup.CJobName;
    engine.LoadedTask = setup.LoadedTask;
    engine.FilterText = shown.FilterText;
    engine.FtpText = shown.FtpUrl;
    engine.FTP = nullptr;
}

// What escaped a run ends it as failed, in the log and the exit status.
TBuResult CleanupRunFailed(TCleanupEngine& engine, TRestoreHost& host, TRunLog& log,
                           const char* what)
{
    engine.FTP = nullptr;
    return ToolRunFailed(log, host, _("Unexpected error"), what);
}

} // namespace

TCleanupControls CleanupControls(const TCleanupOptions& o, bool scheduler)
{
    TCleanupControls r;
    const bool dirs = o.Subject == coDirs;
    r[ccTypesEdit].Enabled = o.Types == ctInclude || o.Types == ctExclude;
    r[ccTypesGroup].Shown = !dirs;
    r[ccOptionsPages].Shown = !dirs;
    // Security copies are kept when files are deleted (local destinations only) and chosen when
    // only they are deleted.
    r[ccBakFiles].Shown = o.Subject == coBakFiles || (o.Subject == coFiles && !o.CuFtp);
    // Security copies judged by the date in their names need no age of their own.
    r[ccTimeSlot].Shown = !(o.Subject == coBakFiles && o.SecAge);
    r[ccDatePages].Shown = o.AgeMode >= 1 && o.AgeMode <= 6;
    r[ccEmptyDirs].Shown = !dirs;
    r[ccEmptyRoot].Enabled = !o.EmptyDirs;
    // The trash and the free-space mode belong to local destinations.
    r[ccRecycle].Shown = !o.CuFtp;
    r[ccDelVol].Shown = !o.CuFtp;
    r[ccSchedTask].Enabled = scheduler;
    return r;
}

// --- the dialog's logic

TCleanupSetup::TCleanupSetup()
    : FEngine(std::make_unique<TCleanupEngine>(FOptions))
{
    FOptions.DriveIdent = GetDefaultDriveId();
    DefaultCleanupSecCopies(FOptions.BakSec, FOptions.SyncSec);
    FOptions.Date = FEngine->Today();
    FOptions.VolSize = CleanupSpaceText(DefaultCleanupSpace);
    InitFtpParams(FOptions.FtpPar);
    InitMailData(FOptions.MailData);
    FOptions.MailMode = mmNone;
    DOptions = SaveCleanupOptions(FOptions);
    FCaption = ToolTaskCaption(Title(), QString());
}

TCleanupSetup::~TCleanupSetup() = default;

void TCleanupSetup::SetCaptionFor(const QString& fileName)
{
    ShowToolCaption(FView, FCaption, Title(), fileName);
}

QPoint TCleanupSetup::At(TCleanupCorner corner) const
{
    return FView ? FView->Corner(corner) : CenterOnMainForm;
}

bool TCleanupSetup::Shown() const
{
    return FView && FView->IsShown();
}

void TCleanupSetup::ShowDialogError(const QString& msg)
{
    ErrorDialog(msg);
}

void TCleanupSetup::Changed()
{
    SetEditStatus(esChanged);
}

void TCleanupSetup::SetEditStatus(TEditStatus Value)
{
    ShowToolEditStatus(FView, EditStatus, Value);
}

// --- settings and task files

void TCleanupSetup::Init(const QString& AIniName)
{
    // The settings are read once, on the first call.
    if (!IniName.isEmpty())
        return;
    IniName = AIniName;
    ReadToolSettings(IniName, [this](const TMemIniFile& ini) {
        ReadCleanupSettings(ini, FOptions, FEngine->Today());
    });
    // Not kept in the program settings: every dialog starts with these.
    FOptions.DelVol = false;
    FOptions.VolSize = CleanupSpaceText(DefaultCleanupSpace);
    FOptions.EmptyRoot = false;
    FOptions.DriveIdent = DefaultDriveIdent();
    FOptions.Sync = csNoSync;
    Refresh();
}

void TCleanupSetup::SaveToIni()
{
    WriteToolSettings(IniName,
                      [this](TUnicodeIniFile& ini) { WriteCleanupSettings(ini, FOptions); });
}

bool TCleanupSetup::LoadCleanupTask(const QString& FileName)
{
    FReadError.clear();
    // The dialog's own options are set aside once; a second task read before the dialog
    // closed must not put the first task's options in their place.
    if (!LoadedTask)
        SaveOptions();
    TCleanupOptions read = FOptions;
    QString filterError;
    QString readError;
    if (!ReadCleanupTaskFile(FileName, read, FEngine->Today(), filterError, readError)) {
        // A task that exists but cannot be read must not run or show the options that happen
        // to be in the dialog: nothing of them changes.
        FReadError = readError;
        if (!FNoBoxes)
            ShowDialogError(readError);
        return false;
    }
    FOptions = read;
    Loading = true;
    CJobName = FileName;
    LoadedTask = true;
    // A refused filter would select everything: the task is invalid until another is chosen.
    FilterInvalid = !filterError.isEmpty();
    FFilterError = filterError;
    if (FilterInvalid && !FNoBoxes)
        ShowDialogError(InvalidTaskText(filterError));
    SetAgeMode(FOptions.AgeMode, true);
    bool ftpEdited = false;
    if (FOptions.CuFtp && Shown()) {
        // A shown dialog offers the task's FTP settings. A cancel keeps them: the task stays
        // the FTP task it was saved as and never turns into one of the local folder field.
        TFtpParams edited = FOptions.FtpPar;
        if (FDialogs && FDialogs->EditFtpSettings(edited) && edited != FOptions.FtpPar) {
            FOptions.FtpPar = edited;
            ftpEdited = true;
        }
        ShowObjectOptions();
    } else {
        SetFtpDest(FOptions.CuFtp);
    }
    SetEditStatus(ftpEdited ? esChanged : esSaved);
    Loading = false;
    Refresh();
    return true;
}

bool TCleanupSetup::SaveCleanupTask(const QString& FileName)
{
    QString error;
    if (!WriteCleanupTaskFile(FileName, FOptions, error)) {
        // The task stays unsaved under its old name, so that closing still asks.
        ShowDialogError(SafeFormat(_("Error saving task \"%s\"!"), {FileName}));
        return false;
    }
    // A task written without one read before: closing brings back the options as they are.
    if (!LoadedTask)
        SaveOptions();
    CJobName = FileName;
    LoadedTask = true;
    SetEditStatus(esSaved);
    return true;
}

void TCleanupSetup::SaveOptions()
{
    DOptions = SaveCleanupOptions(FOptions);
}

void TCleanupSetup::RestoreOptions()
{
    Loading = true;
    LoadedTask = false;
    SetCaptionFor(QString());
    RestoreCleanupOptions(DOptions, FOptions);
    FilterInvalid = false;
    FFilterError.clear();
    SetAgeMode(FOptions.AgeMode, true);
    ShowObjectOptions();
    Loading = false;
    Refresh();
}

// --- rules and shown state

void TCleanupSetup::SetAgeMode(int Value, bool NoChange)
{
    FOptions.AgeMode = Value < 0 || Value > 6 ? 0 : Value;
    if (!NoChange)
        Changed();
    Refresh();
}

bool TCleanupSetup::SetFtpDest(bool AFtp)
{
    // Unlike the verify dialog's, a shown dialog asks also while a task is read.
    FOptions.CuFtp = FtpKindAccepted(AFtp, Shown(), FDialogs, FOptions.FtpPar);
    ShowObjectOptions();
    return FOptions.CuFtp || !AFtp;
}

void TCleanupSetup::ShowObjectOptions()
{
    if (FOptions.Subject < coFiles || FOptions.Subject > coBakFiles)
        FOptions.Subject = coFiles;
    // The age of security copies by the dates in their names belongs to deleting them alone.
    if (FOptions.Subject == coFiles)
        FOptions.SecAge = false;
    else if (FOptions.Subject == coBakFiles && FOptions.SecAge)
        FOptions.AgeMode = 0;
    Refresh();
}

QString TCleanupSetup::SecCopyText(const TSecSettings& sec) const
{
    return SecCopySelectionText(sec);
}

TCleanupControls TCleanupSetup::Controls() const
{
    return CleanupControls(FOptions, FHost->SchedulerAvailable());
}

TCleanupDisplay TCleanupSetup::Display() const
{
    TCleanupDisplay d;
    d.FtpUrl = FtpUrl(FOptions.FtpPar);
    TTextFilter filter(true, true);
    (void)ApplyTaskFilter(filter, FOptions.FilterRegular, FOptions.FilterMode, FOptions.Filter);
    d.FilterText = FilterDescription(filter);
    d.BakSecText = SecCopyText(FOptions.BakSec);
    d.SyncSecText = SecCopyText(FOptions.SyncSec);
    d.LogText = LogModeText(FOptions.ProtMode);
    d.DriveIdHint = SafeFormat(_("Drive identifier = %s"), {FOptions.DriveIdent});
    if (FOptions.CuFtp) {
        d.CleanDirImage = u"net-edit"_s;
        d.CleanDirHint = _("Select FTP server directory to be cleaned up");
        d.SourcePage = cpFtp;
    } else {
        d.CleanDirImage = u"dir-sel"_s;
        d.CleanDirHint = _("Select directory to be cleaned up");
        d.SourcePage = cpDir;
    }
    if (FOptions.AgeMode >= 1 && FOptions.AgeMode <= 4)
        d.CountHint = _("Enter number of ") + AgeUnitText(FOptions.AgeMode - 1);
    const bool dirs = FOptions.Subject == coDirs;
    d.TimeSlotCaption = dirs ? _("Age of root directories") : _("Age of files");
    d.FilterCaption = dirs ? _("Filter for directories") : _("Filter for filenames");
    d.StartCaption = dirs ? _("Show and delete\r\nselected directories")
                          : _("Show and delete\r\nselected files");
    if (FOptions.Subject == coBakFiles) {
        d.BakFilesCaption = _("Delete security copies");
        d.BakCopiesHint = _("Settings to select security copies created at backup and/or "
                            "synchronization");
    } else {
        d.BakFilesCaption = _("Preserve security copies");
        d.BakCopiesHint = _("Settings to exclude security copies created at backup and/or "
                            "synchronization");
    }
    d.SyncPage = FOptions.Sync == csOrigin ? cpOrigin
        : FOptions.Sync == csSelect        ? cpSelection
                                           : cpNoSync;
    d.DatePage = FOptions.AgeMode == 5 || FOptions.AgeMode == 6 ? cpDate : cpPeriod;
    d.OptionsPage = FOptions.Subject == coBakFiles ? cpSecOptions : cpSync;
    return d;
}

void TCleanupSetup::Refresh()
{
    if (!FView)
        return;
    FView->ApplyControls(Controls());
    FView->ShowOptions(FOptions, Display());
}

// --- task files in the dialog

int TCleanupSetup::QuerySaveChanges()
{
    return QuerySaveToolTask(
        EditStatus, CJobName, _("Save cleanup task"), At(cpTimeSlotTopLeft),
        [this] { return CJobName.isEmpty() ? SaveTaskAs() : SaveCleanupTask(CJobName); },
        [this] { SetEditStatus(esSaved); });
}

// The files loaded or saved go on no list of recent tasks.
bool TCleanupSetup::OpenTaskFile()
{
    QString fileName;
    if (!OpenToolTaskFile(
            FDialogs, _("Load cleanup task"), CJobName, [this] { return QuerySaveChanges(); },
            [this](const QString& name) { return LoadCleanupTask(name); }, fileName))
        return false;
    SetCaptionFor(fileName);
    return true;
}

bool TCleanupSetup::SaveTaskAs()
{
    QString fileName;
    if (!SaveToolTaskAs(
            FDialogs, _("Save cleanup task"), CJobName,
            [this](const QString& name) { return SaveCleanupTask(name); }, fileName))
        return false;
    SetCaptionFor(fileName);
    return true;
}

// --- handlers

void TCleanupSetup::FormShow()
{
    ShowObjectOptions();
    if (FView)
        FView->SetCaption(FCaption);
    // The window always opens with nothing to save, also for a new task.
    SetEditStatus(esSaved);
    Refresh();
}

bool TCleanupSetup::FormCloseQuery()
{
    return QuerySaveChanges() < 2;
}

void TCleanupSetup::FormClose()
{
    FHost->CloseLogViewer();
    if (LoadedTask)
        RestoreOptions();
    if (!FOptions.Dir.isEmpty())
        AddToHistory(FOptions.DirHistory, FOptions.Dir, MaxHistory);
    if (!FOptions.SyncDir.isEmpty())
        AddToHistory(FOptions.SyncDirHistory, FOptions.SyncDir, MaxHistory);
    SetEditStatus(esSaved);
    Refresh();
}

void TCleanupSetup::DirClick()
{
    if (Shown())
        SetFtpDest(false);
    Changed();
}

void TCleanupSetup::FtpClick()
{
    if (!Shown())
        return;
    // A cancelled FTP dialog leaves the local kind in place (SetFtpDest applied it).
    if (SetFtpDest(true))
        Changed();
}

void TCleanupSetup::DirTextChange(const QString& text)
{
    if (text == FOptions.Dir)
        return;
    FOptions.Dir = text;
    Changed();
}

void TCleanupSetup::BtnVolumeClick()
{
    if (!ToggleLocationVolume(FOptions.Dir))
        return;
    Changed();
    Refresh();
}

void TCleanupSetup::BtnAccountClick()
{
    if (EditToolAccount(FDialogs, _("Delete files"), FOptions.Dir, FOptions.UserAccount,
                        FOptions.UserPwd))
        Changed();
}

void TCleanupSetup::CleanDirClick()
{
    if (FOptions.CuFtp) {
        if (FDialogs && FDialogs->EditFtpSettings(FOptions.FtpPar))
            Changed();
    } else {
        QString dir = FOptions.Dir;
        if (!FDialogs || !BrowseBackupLocation(*FDialogs, _("Select backup directory"), dir))
            return;
        FOptions.Dir = dir;
        AddToHistory(FOptions.DirHistory, dir, MaxHistory);
        Changed();
    }
    Refresh();
}

void TCleanupSetup::ObjectClick(int subject)
{
    FOptions.Subject = std::clamp(subject, int(coFiles), int(coBakFiles));
    ShowObjectOptions();
    Changed();
}

void TCleanupSetup::TypesClick(int types)
{
    FOptions.Types = std::clamp(types, int(ctAll), int(ctExclude));
    if (FOptions.Types != ctAll && Shown() && !Loading
        && ReadCommaText(FOptions.TypeList).isEmpty()) {
        // "Only these" or "All except" of no types asks for them; without them: all types.
        TypesBtnClick();
        if (ReadCommaText(FOptions.TypeList).isEmpty()) {
            FOptions.Types = ctAll;
            Refresh();
            return;
        }
    }
    Changed();
    Refresh();
}

void TCleanupSetup::TypesBtnClick()
{
    QStringList types = ReadCommaText(FOptions.TypeList);
    const QStringList defaults = ReadCommaText(ProgramSettings.CopySettings.NoCompress);
    // The picker opens beside the button, above it.
    const QPoint pos = At(cpTypesBtnTopRight) + QPoint(100, -100);
    if (!FCleanDialogs->EditTypeList(pos, types, defaults))
        return;
    for (QString& t : types)
        t = t.trimmed().toLower();
    types.removeAll(QString());
    FOptions.TypeList = ListToCommaText(types);
    Changed();
    Refresh();
}

void TCleanupSetup::TypesTextChange(const QString& text)
{
    if (text == FOptions.TypeList)
        return;
    FOptions.TypeList = text;
    Changed();
}

void TCleanupSetup::SizeTextChange(const QString& text)
{
    if (text == FOptions.VolSize)
        return;
    FOptions.VolSize = text;
    Changed();
}

void TCleanupSetup::FilterBtnClick()
{
    // Root directories are chosen by their names; files and security copies by file names.
    const bool dirs = FOptions.Subject == coDirs;
    const QString title = dirs ? _("Filter for directories") : _("Filter for filenames");
    const QString desc = dirs ? _("Delete root directories") : _("Delete files");
    if (!EditToolFilter(FDialogs, title, desc, FOptions.FilterRegular, FOptions.FilterMode,
                        FOptions.Filter))
        return;
    FilterInvalid = false;
    FFilterError.clear();
    Changed();
    Refresh();
}

void TCleanupSetup::AgeRadioClick(int mode)
{
    if (Shown())
        SetAgeMode(mode, false);
}

void TCleanupSetup::TimeUnitsChange(int index)
{
    if (Shown())
        SetAgeMode(std::clamp(index, 0, 3) + 1, false);
}

void TCleanupSetup::CountChange(int count)
{
    FOptions.TimeCount = std::clamp(count, 1, 999);
    Changed();
}

void TCleanupSetup::DateChange(TDateTime date)
{
    FOptions.Date = date;
    Changed();
}

void TCleanupSetup::SyncClick(int sync)
{
    FOptions.Sync = std::clamp(sync, int(csNoSync), int(csSelect));
    Changed();
    Refresh();
}

void TCleanupSetup::SyncDirTextChange(const QString& text)
{
    if (text == FOptions.SyncDir)
        return;
    FOptions.SyncDir = text;
    Changed();
}

void TCleanupSetup::SyncDirClick()
{
    if (!BrowseNearestFolder(FDialogs, _("Select backup directory"), FOptions.SyncDir))
        return;
    AddToHistory(FOptions.SyncDirHistory, FOptions.SyncDir, MaxHistory);
    Changed();
    Refresh();
}

void TCleanupSetup::DriveIdClick()
{
    // The identifier is the dialog's setting as much as the task's: the task stays as saved.
    if (EditDriveIdent(FDialogs, At(cpDriveIdTopRight), FOptions.DriveIdent))
        Refresh();
}

void TCleanupSetup::EmptyDirsClick(bool checked)
{
    FOptions.EmptyDirs = checked;
    // Empty folders kept: the empty root folders are kept as well.
    if (checked)
        FOptions.EmptyRoot = true;
    Changed();
    Refresh();
}

void TCleanupSetup::CheckClick(TCleanupCheck box, bool checked)
{
    switch (box) {
    case ckUnpack:
        FOptions.Unpack = checked;
        break;
    case ckHasCrypt:
        FOptions.HasCrypt = checked;
        break;
    case ckDelVol:
        FOptions.DelVol = checked;
        break;
    case ckRecycle:
        FOptions.Recycle = checked;
        break;
    case ckEmptyRoot:
        // Kept while empty folders are kept.
        FOptions.EmptyRoot = checked || FOptions.EmptyDirs;
        break;
    }
    Changed();
    Refresh();
}

void TCleanupSetup::SecAgeClick(bool checked)
{
    FOptions.SecAge = checked;
    if (checked && FOptions.Subject == coBakFiles)
        FOptions.AgeMode = 0;
    Changed();
    Refresh();
}

void TCleanupSetup::SecUnitClick(int unit)
{
    FOptions.SecUnit = std::clamp(unit, int(suWeeks), int(suYears));
    Changed();
    Refresh();
}

void TCleanupSetup::SecCountChange(int count)
{
    FOptions.SecCount = std::clamp(count, 1, 999);
    Changed();
}

void TCleanupSetup::BakCopiesClick()
{
    if (!FCleanDialogs->EditCleanupBakSettings(Display().BakFilesCaption, FOptions.BakSec,
                                               FOptions.SyncSec, BuJobName))
        return;
    FOptions.BakSec.SetBDateSeparator();
    FOptions.SyncSec.SetBDateSeparator();
    Changed();
    Refresh();
}

void TCleanupSetup::MailCheckClick(bool checked)
{
    ToolMailCheck(FDialogs, ToolMailCaption(_("Cleanup task"), CJobName), checked,
                  FOptions.MailMode, FOptions.MailData);
    Changed();
    Refresh();
}

void TCleanupSetup::MailBtnClick()
{
    if (EditToolMail(FDialogs, ToolMailCaption(_("Cleanup task"), CJobName), FOptions.MailMode,
                     FOptions.MailData)) {
        Changed();
        Refresh();
    }
}

void TCleanupSetup::LogClick()
{
    if (EditToolLog(FDialogs, At(cpLogTopLeft), LoadedTask, FOptions.ProtMode,
                    FOptions.TaskLogName)) {
        Changed();
        Refresh();
    }
}

void TCleanupSetup::ShowLogClick()
{
    ShowToolLog(*FHost, FOptions.TaskLogName, CJobName);
}

void TCleanupSetup::SaveBtnClick()
{
    if (CJobName.isEmpty())
        (void)SaveTaskAs();
    else
        (void)SaveCleanupTask(CJobName);
}

void TCleanupSetup::SchedTaskClick(QPoint pos)
{
    if (ToolTaskForSchedule(
            LoadedTask, CJobName, [this](const QString& name) { return SaveCleanupTask(name); },
            [this] { return SaveTaskAs(); }, [this] { return OpenTaskFile(); }))
        (void)FScheduler->NewTimer(pos, -1, paCleanup, ActiveTaskDir, CJobName);
}

void TCleanupSetup::InfoClick(QPoint pos)
{
    FVersionBox->ShowVersionInfo(pos);
}

// --- runs

TBuResult TCleanupSetup::RunTask(bool prompt, bool quiet, int wait, QString& statusText)
{
    TCleanupEngine& engine = *FEngine;
    statusText.clear();
    if (FilterInvalid) {
        // The filter the task names was refused: the run would select what the task never
        // meant to, and deletes nothing.
        statusText = InvalidTaskText(FFilterError);
        FHost->SetExitCode(exInvalidTask);
        return brError;
    }
    TBuResult result = brError;
    if (FOptions.CuFtp) {
        const bool connected = FRuns->ConnectFtp(FOptions.FtpPar, FTP);
        if (connected) {
            engine.FTP = FTP.get();
            try {
                result = FRuns->RunFtpCleanup(engine, *FHost, prompt, quiet, wait);
            } catch (...) {
                engine.FTP = nullptr;
                FTP.reset();
                throw;
            }
            engine.FTP = nullptr;
        }
        FTP.reset();
        if (result == brError) {
            const int code = FHost->ExitCode();
            if (code == exCancelled) {
                statusText = CanceledText();
            } else if (!connected || code == exOK) {
                // A run that failed with a status of its own has reported why.
                statusText = ConnectionFailedText(FOptions.FtpPar);
                FHost->SetExitCode(exSourceNotFound);
            }
        }
    } else if (FOptions.Dir.isEmpty()) {
        statusText = NotFoundText(QString());
        FHost->SetExitCode(exSourceNotFound);
    } else {
        QString missing;
        result = FRuns->RunLocalCleanup(engine, *FHost, prompt, quiet, wait, missing);
        if (result == brError) {
            const int code = FHost->ExitCode();
            if (code == exCancelled) {
                statusText = CanceledText();
            } else if (code == exInvalidTask) {
                statusText = InvalidTaskText(QString());
            } else if (!missing.isEmpty() || code == exOK || code == exSourceNotFound) {
                statusText = NotFoundText(missing.isEmpty() ? FOptions.Dir : missing);
                FHost->SetExitCode(exSourceNotFound);
            }
        }
    }
    // A failure is never reported as success.
    if (result == brError && FHost->ExitCode() == exOK)
        FHost->SetExitCode(exRunErrors);
    return result;
}

TBuResult TCleanupSetup::StartClick()
{
    TCleanupEngine& engine = *FEngine;
    engine.CuAction = 0;
    FHost->SetExitCode(exOK);
    if (EditStatus == esNew)
        SetEditStatus(esChanged);
    TToolKeepAwake awake(*FHost);

    TCleanupReports reports(*this, true);
    PrepareEngine(engine, *this, Display());

    const int wait = ProgramSettings.ViewSettings.AutoWaitTime;
    TBuResult result = brError;
    if (FView)
        FView->SetRunning(true);
    try {
        if (FilterInvalid) {
            ShowDialogError(InvalidTaskText(FFilterError));
        } else if (!FOptions.CuFtp && FOptions.Dir.isEmpty()) {
            ShowDialogError(_("No directory specified!"));
        } else {
            if (!FOptions.CuFtp)
                AddToHistory(FOptions.DirHistory, FOptions.Dir, MaxHistory);
            Refresh();
            QString status;
            result = RunTask(true, false, wait, status);
            const int code = FHost->ExitCode();
            // An FTP run that failed after its connection (the server changed) says so too.
            if (result == brError && status.isEmpty() && FOptions.CuFtp && code == exSourceNotFound)
                status = ConnectionFailedText(FOptions.FtpPar);
            // An invalid size has been said by the run itself.
            if (result == brError && !status.isEmpty() && code != exInvalidTask)
                ShowDialogError(status);
        }
    } catch (const std::exception& e) {
        FTP.reset();
        result = CleanupRunFailed(engine, *FHost, reports.Log, e.what());
        ShowDialogError(_("Unexpected error") + u" ("_s + QString::fromUtf8(e.what()) + u')');
    }
    if (FView)
        FView->SetRunning(false);

    awake.Release();
    reports.Close();
    FHost->UpdateLogView();
    if (FView)
        FView->BringToFront();
    if (result != brOK && result != brError)
        FHost->PerformAction(result);
    return result;
}

// --- the entries

TBuResult TCleanupSetup::StartClean(const QString& tn, int WtDel, int SelAction,
                                    TInteraction IaMode)
{
    TCleanupEngine& engine = *FEngine;
    FOptions.ProtMode = DefaultLogMode();
    const bool quiet = IsQuietMode(IaMode);
    const bool prompt = IaMode == iaPrompt;
    TMainWindowServices& mainWindow = FHost->RunServices();
    if (quiet)
        mainWindow.StartIconAnimate(u'C');
    engine.CuAction = SelAction;
    FHost->SetExitCode(exOK);
    TToolKeepAwake awake(*FHost);

    // Nobody watches an unattended start: what the task file's boxes would say is logged.
    FNoBoxes = !prompt;
    const bool readFailed = !LoadCleanupTask(tn);
    FNoBoxes = false;
    if (!readFailed)
        SetCaptionFor(tn);

    TCleanupReports reports(*this, !quiet);
    TTaskLog& log = reports.Log;
    PrepareEngine(engine, *this, Display());

    TBuResult result = brError;
    QString message;
    try {
        if (readFailed) {
            message = FReadError;
            FHost->SetExitCode(exInvalidTask);
        } else {
            result = RunTask(prompt, quiet, WtDel, message);
        }
    } catch (const std::exception& e) {
        FTP.reset();
        result = CleanupRunFailed(engine, *FHost, log, e.what());
        message.clear();
    }
    // The box of a task that could not be read was shown while it was read.
    if (result == brError && !message.isEmpty() && prompt && !readFailed)
        ErrorDialog(message);
    if (quiet)
        mainWindow.StopIconAnimate(false);

    if (result == brError && !message.isEmpty())
        ReportFailedStart(log, engine.Mail(), LogSettings(*this), FOptions.MailData,
                          _("Cleanup task") + u": "_s + QFileInfo(tn).fileName(), _("Cleanup on "),
                          IaMode, message);
    reports.Close();
    // The task file ran without the dialog: the dialog keeps what the user chose in it, and the
    // program's settings never take the task's values.
    if (LoadedTask) {
        RestoreOptions();
        SetEditStatus(esSaved);
    }
    awake.Release();
    FHost->UpdateLogView();
    return result;
}

QString TCleanupSetup::CleanUpNew(const QString& BuTask)
{
    const TCleanupTakeOver t = ReadCleanupTakeOver(BuTask);
    BuJobName = BuTask;
    // A backup task that cannot be read is said; the dialog opens with the defaults.
    if (!t.Error.isEmpty())
        ShowDialogError(t.Error);
    QString driveId = t.DriveIdent.isEmpty() ? DefaultDriveIdent() : t.DriveIdent;
    if (t.Found) {
        FOptions.BakSec = t.BakSec;
        FOptions.SyncSec = t.SyncSec;
        FOptions.UserAccount = t.UserAccount;
        FOptions.UserPwd = t.UserAccount.isEmpty() ? QString() : t.UserPwd;
    } else {
        // No credentials of an earlier task go with a new one.
        FOptions.UserAccount.clear();
        FOptions.UserPwd.clear();
    }
    FOptions.Subject = coFiles;
    SetEditStatus(esNew);
    if (t.Found && t.Ftp)
        return CleanupFtp(t.FtpPar, driveId);
    return CleanupDir(t.Found || !t.Dir.isEmpty() ? t.Dir : GetDocumentsDir(), driveId);
}

namespace {

// What every opening for a backup destination sets before the dialog is shown.
void BeginOpening(TCleanupSetup& setup, TCleanupOptions& o, TDateTime today, const QString& driveId)
{
    setup.SetAgeMode(o.AgeMode, true);
    o.DriveIdent = WithDrivePlaceholder(driveId);
    o.Date = std::min(o.Date, today);
    o.ProtMode = DefaultLogMode();
    o.TaskLogName.clear();
    setup.LoadedTask = false;
    setup.CJobName.clear();
    setup.FilterInvalid = false;
}

} // namespace

QString TCleanupSetup::CleanupDir(const QString& AVerz, const QString& DriveId)
{
    BeginOpening(*this, FOptions, FEngine->Today(), DriveId);
    FFilterError.clear();
    SetCaptionFor(QString());
    InitFtpParams(FOptions.FtpPar);
    SetFtpDest(false);
    if (!AVerz.isEmpty()) {
        const QString location = PathBeforePlaceholder(AVerz);
        AddToHistory(FOptions.DirHistory, location, MaxHistory);
        FOptions.Dir = location;
    }
    Refresh();
    if (FView)
        FView->ShowModal();
    return CJobName;
}

QString TCleanupSetup::CleanupFtp(const TFtpParams& AFtpPar, const QString& DriveId)
{
    BeginOpening(*this, FOptions, FEngine->Today(), DriveId);
    FFilterError.clear();
    SetCaptionFor(QString());
    FOptions.FtpPar = AFtpPar;
    FOptions.FtpPar.CaseMode = tcNone;
    if (SetFtpDest(true) && !FOptions.FtpPar.Directory.isEmpty())
        FOptions.FtpPar.Directory = PathBeforePlaceholder(FOptions.FtpPar.Directory);
    Refresh();
    if (FView)
        FView->ShowModal();
    return CJobName;
}

QString TCleanupSetup::CleanupTask(const QString& CleanFile)
{
    FOptions.ProtMode = DefaultLogMode();
    // The error's box has been shown; a dialog with other options than the task's would save
    // them under its name.
    if (!LoadCleanupTask(CleanFile))
        return QString();
    SetCaptionFor(CleanFile);
    SetAgeMode(FOptions.AgeMode, true);
    if (FView)
        FView->ShowModal();
    return CJobName;
}

void TCleanupSetup::ResetPosition()
{
    if (FView)
        FView->ResetPosition();
}

} // namespace qv
