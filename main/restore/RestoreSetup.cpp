#include "restore/RestoreSetup.h"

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
#include "base/WinDevUtils.h"
#include "engine/EngineTypes.h"
#include "engine/MailReport.h"
#include "engine/TaskLog.h"
#include "platform/DateTime.h"
#include "platform/Gettext.h"
#include "platform/WinApiUtils.h"
#include "restore/RestoreSettings.h"
#include "restore/ToolRunReports.h"
#include "services/ExtFtp.h"
#include "shell/BackupTaskList.h"
#include "shell/MainProgram.h"
#include "task/Crypt.h"
#include "task/FtpConnect.h"
#include "task/FtpParams.h"
#include "task/SecCopies.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <exception>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

constexpr int MaxHistory = 50;

bool IsZipName(const QString& location)
{
    return location.endsWith(u".zip"_s, Qt::CaseInsensitive);
}

// A location names a file (and not a folder that has a dot in its name) when it ends in ".zip"
// or is an existing file.
bool NamesFile(const QString& location)
{
    if (location.isEmpty() || location.endsWith(u'/'))
        return false;
    return IsZipName(location) || QFileInfo(location).isFile();
}

QString FolderOf(const QString& path)
{
    const int slash = path.lastIndexOf(u'/');
    return slash < 0 ? QString() : path.left(slash + 1);
}

void PutOnTop(QStringList& history, const QString& text)
{
    if (text.isEmpty())
        return;
    history.removeAll(text);
    history.prepend(text);
    while (history.size() > MaxHistory)
        history.removeLast();
}

// The filter of the options; the filter's error text when it refuses the stored text (the
// filter then matches everything).
QString MakeFilter(const TRestoreOptions& o, TTextFilter& filter)
{
    return ApplyTaskFilter(filter, o.FilterRegular, o.FilterMode, o.Filter);
}

// The log and the mail report of one run, lent to the engine while they exist.
class TRunReports
{
public:
    // Prompt: a log file that cannot be opened is shown in a box.
    TRunReports(TRestoreSetup& setup, bool prompt)
        : FEngine(setup.Engine())
        , FReports(setup.Host(),
                   {setup.Options().ProtMode, setup.Options().TaskLogName, setup.RJobName,
                    setup.Options().MailMode, setup.Options().MailData.LogMode, setup.Caption(),
                    _("Restore files from backup")},
                   prompt)
        , Main(FReports.Main)
        , Log(FReports.Log)
    {
        FEngine.SetLog(&Log);
        FEngine.SetMail(FReports.Mail.get());
        FEngine.SetMainWindow(&Main);
        FEngine.Caption = setup.Caption();
    }
    ~TRunReports() { Close(); }
    TRunReports(const TRunReports&) = delete;
    TRunReports& operator=(const TRunReports&) = delete;

    void Close()
    {
        if (FReports.Closed())
            return;
        FEngine.SetMail(nullptr);
        FEngine.SetLog(nullptr);
        FReports.Close();
    }

private:
    TRestoreEngine& FEngine;
    TToolRunReports FReports;

public:
    TMainWindowServices& Main;
    TTaskLog& Log;
};

} // namespace

TRestoreControls RestoreControls(const TRestoreOptions& o, TFileSystem sourceType)
{
    TRestoreControls r;
    const bool mode0 = o.RestMode == rmSingle;
    const bool local = mode0 && !o.RsFtp;
    const auto box = [&r](TRestoreControl c, bool enabled, bool checked) {
        r[c].Enabled = enabled;
        r[c].Checked = enabled && checked;
    };

    r[rwUncompress].Shown = mode0;
    r[rwRbFtp].Enabled = mode0;
    r[rwRbFolderZip].Enabled = !o.RsFtp;
    r[rwRbZip].Enabled = !o.RsFtp;
    r[rwTargetChoice].Shown = o.RestMode == rmSingle || o.RestMode == rmFolderZip;
    r[rwSync].Shown = local;
    r[rwSync].Checked = local && o.Sync;
    // Permissions travel with every file system that has owners and modes; streams and
    // summaries are user xattrs, which only local native file systems keep whole.
    box(rwPerms, local && CarriesPermissions(sourceType), o.Perms);
    box(rwAltStreams, local && KeepsXattrs(sourceType), o.AltStreams);
    box(rwSummary, local && KeepsXattrs(sourceType), o.Summary);
    box(rwCreationTime, local, o.CreationTime);
    // Links are restored as symbolic links, which every restore of separate files can make.
    box(rwJunctions, mode0, o.Junctions);
    r[rwDecrypt].Shown = local;
    r[rwBakFiles].Shown = local;
    r[rwTimeSettings].Enabled = o.Overwrite == orOlder;
    return r;
}

// --- services

bool TRestoreRuns::ConnectFtp(const TFtpParams& ftpPar, std::unique_ptr<TExtFtp>& ftp)
{
    return qv::ConnectFtp(ftpPar, ftp);
}

int TRestoreScheduling::Execute(int /*index*/, const QString& /*taskDir*/,
                                const QString& /*rJobName*/)
{
    InfoDialog(_("Scheduled tasks are not available yet."));
    return mrCancel;
}

void TRestoreVersionBox::ShowVersionInfo(QPoint pos)
{
    InfoDialogAt(pos, ProgramTitleText(3));
}

int TRestoreHost::ExitCode() const
{
    return LastExitStatus;
}

void TRestoreHost::SetExitCode(int code)
{
    BeginToolRun();
    RunServices().SetExitCode(code, 0);
}

std::unique_ptr<TRunMailReport> TRestoreHost::MakeMailReport(TRunLog& log)
{
    if (TmMailer* mailer = Mailer())
        return std::make_unique<TMailReport>(*mailer, log, ProgramSettings);
    return nullptr;
}

void TRestoreHost::KeepAwake(bool on)
{
    if (on)
        SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED);
    else
        SetThreadExecutionState(ES_CONTINUOUS);
}

TProgramRestoreHost::TProgramRestoreHost(TMainProgram& program)
    : FProgram(program)
{
}

TMainWindowServices& TProgramRestoreHost::RunServices()
{
    return FProgram;
}

void TProgramRestoreHost::SetExitCode(int code)
{
    BeginToolRun();
    FProgram.SetExitCode(code, 0);
}

void TProgramRestoreHost::ShowLog(const QString& logName)
{
    FProgram.ShowLog(logName, false);
}

void TProgramRestoreHost::PerformAction(TBuResult result)
{
    FProgram.EndActions.PerformAction(result);
}

TmMailer* TProgramRestoreHost::Mailer()
{
    return FProgram.Mailer.get();
}

bool TProgramRestoreHost::SchedulerAvailable() const
{
    return FProgram.SchedulerAvailable;
}

TRunProgress* TProgramRestoreHost::Progress()
{
    return FProgram.Progress;
}

void TProgramRestoreHost::TaskFileUsed(TMainPage kind, const QString& fileName)
{
    TTaskList& list = kind == mpVerify ? FProgram.MyVerify
        : kind == mpCleanup            ? FProgram.MyCleanup
                                       : FProgram.MyRestores;
    (void)AddRecentBackupTask(list, fileName, 0);
}

void TProgramRestoreHost::UpdateLogView()
{
    if (OnUpdateLogView)
        OnUpdateLogView();
}

void TProgramRestoreHost::CloseLogViewer()
{
    if (OnCloseLogViewer)
        OnCloseLogViewer();
}

// --- the window's logic

TRestoreSetup::TRestoreSetup()
    : FileSystem(GetFileSystem)
    , FEngine(std::make_unique<TRestoreEngine>(FOptions))
{
    FOptions.DriveIdent = GetDefaultDriveId();
    const TQvSecCopySettings& sc = ProgramSettings.SecCopySettings;
    for (TSecSettings* sec : {&FOptions.BakSec, &FOptions.SyncSec}) {
        sec->Selection.Include(ssDirs);
        sec->Selection.Include(ssFiles);
    }
    FOptions.BakSec.DirPrefix = sc.BakPrefix;
    FOptions.BakSec.FileSuffix = sc.BakSuffix;
    FOptions.BakSec.DirSuffix = sc.BakSuffix;
    FOptions.SyncSec.DirPrefix = sc.SyncPrefix;
    FOptions.SyncSec.FileSuffix = sc.SyncSuffix;
    FOptions.SyncSec.DirSuffix = sc.SyncSuffix;
    // The date field starts at today; its day is what the date modes compare with.
    FOptions.Date = DateTimeFromQDateTime(QDateTime(QDate::currentDate(), QTime(0, 0)));
    LastSource = GetDocumentsDir();
    InitFtpParams(FOptions.FtpPar);
    InitMailData(FOptions.MailData);
    FOptions.MailMode = mmNone;
    IsAdmin = geteuid() == 0;
    FCaption = MakeCaption(_("Restore files from backup"), QString());
    FControls = RestoreControls(FOptions, SourceType);
}

TRestoreSetup::~TRestoreSetup() = default;

QString TRestoreSetup::Title() const
{
    return _("Restore files from backup");
}

void TRestoreSetup::SetCaptionFor(const QString& fileName)
{
    FCaption = MakeCaption(Title(), fileName);
    if (FView)
        FView->SetCaption(FCaption);
}

QPoint TRestoreSetup::At(TRestoreCorner corner) const
{
    return FView ? FView->Corner(corner) : CenterOnMainForm;
}

bool TRestoreSetup::Shown() const
{
    return FView && FView->IsShown();
}

void TRestoreSetup::ShowDialogError(const QString& msg)
{
    ErrorDialog(msg);
}

void TRestoreSetup::Changed()
{
    SetEditStatus(esChanged);
}

void TRestoreSetup::SetEditStatus(TEditStatus Value)
{
    EditStatus = Value;
    if (FView)
        FView->SetSaveEnabled(Value == esChanged);
}

// --- settings and task files

void TRestoreSetup::Init(const QString& AIniName)
{
    if (!AIniName.isEmpty() && IniName.isEmpty())
        IniName = AIniName;
    if (!IniName.isEmpty()) {
        QString name = IniName;
        if (!QFileInfo::exists(name)) {
            // An installation that keeps its settings beside the program.
            const QString beside = QDir(QCoreApplication::applicationDirPath())
                                       .filePath(QFileInfo(IniName).fileName());
            if (QFileInfo::exists(beside))
                name = beside;
        }
        if (QFileInfo::exists(name)) {
            const auto ini = TUnicodeIniFile::CreateForRead(name);
            ReadRestoreSettings(*ini, FOptions, LastSource);
        }
    }
    FOptions.Overwrite = orOlder;
    FOptions.AgeMode = 0;
    if (!ProgramSettings.OtherSettings.DefDriveId.isEmpty())
        FOptions.DriveIdent = ProgramSettings.OtherSettings.DefDriveId;
    if (!IsZipName(FOptions.Source))
        FOptions.RestMode = rmSingle;
    // These switches come only from task files.
    FOptions.CreationTime = false;
    FOptions.Perms = false;
    FOptions.Summary = false;
    FOptions.AltStreams = false;
    FOptions.Junctions = false;
    FOptions.EmptyDirs = false;
    FOptions.ResArchive = false;
    FOptions.Sync = false;
    UpdateOptionControls();
    Refresh();
}

void TRestoreSetup::SaveToIni()
{
    if (IniName.isEmpty())
        return;
    try {
        const auto ini = TUnicodeIniFile::CreateForWrite(IniName, false);
        WriteRestoreSettings(*ini, FOptions);
        ini->Close();
    } catch (const EQvError& e) {
        ShowDialogError(e.Message());
    }
}

bool TRestoreSetup::ReadRestoreTask(const QString& FileName)
{
    FReadError.clear();
    // The window's own options are set aside once; a second task read before the window
    // closed must not put the first task's options in their place.
    if (!LoadedTask)
        ROptions = SaveOptions(FOptions);
    const bool wasFtp = FOptions.RsFtp;
    FOptions.RsFtp = false;
    QString filterError;
    QString readError;
    if (!ReadRestoreTaskFile(FileName, FOptions, filterError, readError)) {
        // A task that exists but cannot be read must not run or show the options that happen
        // to be in the window: nothing of them changes.
        FOptions.RsFtp = wasFtp;
        FReadError = readError;
        if (!FNoBoxes)
            ShowDialogError(readError);
        return false;
    }
    LoadingTask = true;
    RJobName = FileName;
    LoadedTask = true;
    FilterInvalid = !filterError.isEmpty();
    FFilterError = filterError;
    if (FilterInvalid && !FNoBoxes)
        ShowDialogError(filterError);
    SetAgeMode(FOptions.AgeMode, true);
    // The other kind of location, chosen while the window shows, brings its own default of
    // "Reset archive bit", as the click on it does.
    if (Shown() && FOptions.RsFtp != wasFtp)
        FOptions.ResArchive = FOptions.RsFtp;
    SetFtpMode(FOptions.RsFtp);
    SetEditStatus(esSaved);
    LoadingTask = false;
    Refresh();
    return true;
}

bool TRestoreSetup::WriteRestoreTask(const QString& FileName)
{
    QString error;
    if (!WriteRestoreTaskFile(FileName, FOptions, error)) {
        // The task stays unsaved under its old name, so that closing still asks.
        ShowDialogError(SafeFormat(_("Error saving task \"%s\"!"), {FileName}));
        return false;
    }
    // A task written without one read before: closing brings back the options as they are.
    if (!LoadedTask)
        ROptions = SaveOptions(FOptions);
    RJobName = FileName;
    LoadedTask = true;
    SetEditStatus(esSaved);
    return true;
}

void TRestoreSetup::RestoreOptions()
{
    LoadedTask = false;
    FCaption = MakeCaption(Title(), QString());
    if (FView)
        FView->SetCaption(FCaption);
    qv::RestoreOptions(ROptions, FOptions);
    FilterInvalid = false;
    SetAgeMode(FOptions.AgeMode, true);
    UpdateOptionControls();
    Refresh();
}

// --- rules and shown state

void TRestoreSetup::UpdateOptionControls()
{
    SourceType = FOptions.RsFtp || FOptions.Source.isEmpty()
        ? fsNotAvail
        : FileSystem(ResolvedVolumePath(FOptions.Source, false));
    FControls = RestoreControls(FOptions, SourceType);
    FOptions.Perms = FControls[rwPerms].Checked;
    FOptions.AltStreams = FControls[rwAltStreams].Checked;
    FOptions.Summary = FControls[rwSummary].Checked;
    FOptions.CreationTime = FControls[rwCreationTime].Checked;
    FOptions.Junctions = FControls[rwJunctions].Checked;
    if (FView)
        FView->ApplyControls(FControls);
}

bool TRestoreSetup::OpenZipPicker()
{
    const QString title = FOptions.RestMode == rmFolderZip
        ? _("Select zip archive in root folder for restore")
        : _("Select zip archive for restore");
    QString location = FOptions.Source;
    QString label;
    QString rest;
    QString root;
    if (SplitVolumePath(location, label, rest)) {
        const QString resolved = ResolvedVolumePath(location, true);
        if (resolved != location) {
            root = resolved.left(resolved.size() - rest.size());
            location = resolved;
        } else {
            label.clear();
        }
    }
    QString dir;
    QString fileName;
    if (NamesFile(location)) {
        dir = FolderOf(location);
        fileName = location.mid(dir.size());
    } else {
        dir = location.isEmpty() ? LastSource : location;
    }
    if (!FDialogs || !FDialogs->SelectZipFile(title, dir, fileName)) {
        FOptions.Source.clear();
        return false;
    }
    // A file picked on the resolved volume keeps the location volume-based.
    if (!label.isEmpty() && !root.isEmpty() && fileName.startsWith(root))
        fileName = PathWithVolumeLabel(fileName, label);
    FOptions.Source = fileName;
    return true;
}

void TRestoreSetup::SetRestMode(int Mode, bool Loading)
{
    FOptions.RestMode = Mode;
    if (Mode == rmFolderZip || Mode == rmZip) {
        FOptions.Origin = false;
        // A picker that nobody asked for never opens while a task is read or put back.
        if (!Loading && !IsZipName(FOptions.Source))
            OpenZipPicker();
    } else if (NamesFile(FOptions.Source)) {
        FOptions.Source = FolderOf(FOptions.Source);
    }
    UpdateOptionControls();
    if (!Loading)
        Changed();
    Refresh();
}

bool TRestoreSetup::SetFtpMode(bool AFtp)
{
    bool result = true;
    bool ftp = false;
    if (AFtp) {
        if (!Shown() || LoadingTask || (FDialogs && FDialogs->EditFtpSettings(FOptions.FtpPar)))
            ftp = true;
        else
            result = false;
    }
    FOptions.RsFtp = ftp;
    UpdateOptionControls();
    Refresh();
    return result;
}

void TRestoreSetup::SetAgeMode(int Mode, bool Loading)
{
    FOptions.AgeMode = Mode < 0 || Mode > 11 ? 0 : Mode;
    if (!Loading)
        Changed();
    Refresh();
}

void TRestoreSetup::SetUnpackMode(int Kind)
{
    if (Kind < 0)
        return;
    FOptions.GzUnpack = Kind == 1;
    FOptions.ZipUnpack = Kind == 2;
    Refresh();
}

QString TRestoreSetup::SecCopyText(const TSecSettings& sec) const
{
    if (!FOptions.SecurityCopies)
        return _("Disabled");
    if (sec.Selection.IsEmpty())
        return _("Ignore");
    QStringList lines;
    if (sec.Selection.Contains(ssDirs))
        lines << SafeFormat(_("%s with prefix \"%s\""), {_("Directories"), sec.DirPrefix});
    if (sec.Selection.Contains(ssFiles))
        lines << SafeFormat(_("Files with suffix \"%s\""), {sec.FileSuffix});
    return lines.join(u'\n');
}

TRestoreDisplay TRestoreSetup::Display() const
{
    TRestoreDisplay d;
    d.FtpUrl = FtpUrl(FOptions.FtpPar);
    TTextFilter filter(true, true);
    MakeFilter(FOptions, filter);
    d.FilterText = FilterDescription(filter);
    d.BakSecText = SecCopyText(FOptions.BakSec);
    d.SyncSecText = SecCopyText(FOptions.SyncSec);
    d.LogText = LogModeText(FOptions.ProtMode);
    d.DriveIdHint = SafeFormat(_("Drive identifier = %s"), {FOptions.DriveIdent});
    if (FOptions.RsFtp) {
        d.SourceImage = u"net-edit"_s;
        d.SourceHint = _("Select backup directory on FTP server");
    } else {
        d.SourceImage = FOptions.RestMode == rmSingle ? u"dir-sel"_s : u"folder-select"_s;
        d.SourceHint = _("Select backup directory");
    }
    d.PasswordImage = FOptions.DefPwd.isEmpty() ? u"key-query"_s : u"key-run"_s;
    if (FOptions.AgeMode >= 3 && FOptions.AgeMode <= 10)
        d.CountHint = _("Enter number of ") + AgeUnitText(AgeUnitOf(FOptions.AgeMode));
    return d;
}

void TRestoreSetup::Refresh()
{
    if (FView)
        FView->ShowOptions(FOptions, Display());
}

// --- task files in the window

int TRestoreSetup::QuerySaveTask()
{
    if (EditStatus != esChanged)
        return 0;
    const QString msg = RJobName.isEmpty()
        ? _("Save restore task") + u'?'
        : SafeFormat(_("Save changed task to \"%s\"?"), {RJobName});
    switch (YesNoCancelDialogAt(At(rpRestoreOfTopLeft), msg, mbNo)) {
    case mrYes: {
        // What was not saved is not given up: a failed or cancelled save stops.
        const bool saved = RJobName.isEmpty() ? SaveTaskAs() : WriteRestoreTask(RJobName);
        return saved ? 0 : 2;
    }
    case mrNo:
        if (RJobName.isEmpty())
            return 1;
        SetEditStatus(esSaved);
        return 0;
    default:
        return 2;
    }
}

bool TRestoreSetup::LoadTask()
{
    if (QuerySaveTask() == 2)
        return false;
    QString fileName = RJobName;
    if (!FDialogs || !FDialogs->OpenTaskFile(_("Load restore task"), ActiveTaskDir, fileName))
        return false;
    if (!ReadRestoreTask(fileName))
        return false;
    SetCaptionFor(fileName);
    SetRestMode(FOptions.RestMode, true);
    UpdateOptionControls();
    return true;
}

bool TRestoreSetup::SaveTaskAs()
{
    QString fileName = RJobName.isEmpty() ? QString() : MakeRelativePath(ActiveTaskDir, RJobName);
    if (!FDialogs || !FDialogs->SaveTaskFile(_("Save restore task"), ActiveTaskDir, fileName))
        return false;
    if (!WriteRestoreTask(fileName))
        return false;
    SetCaptionFor(fileName);
    return true;
}

// --- handlers

void TRestoreSetup::FormShow()
{
    SetAgeMode(FOptions.AgeMode, true);
    UpdateOptionControls();
    if (FView) {
        FView->SetCaption(FCaption);
        FView->SetSaveEnabled(EditStatus == esChanged);
    }
    Refresh();
}

bool TRestoreSetup::FormCloseQuery()
{
    return QuerySaveTask() < 2;
}

void TRestoreSetup::FormClose()
{
    FHost->CloseLogViewer();
    if (LoadedTask) {
        RestoreOptions();
        SetRestMode(FOptions.RestMode, true);
    }
    FOptions.DefPwd.clear();
    FEngine->CryptPwd.clear();
    SetEditStatus(esSaved);
    Refresh();
}

void TRestoreSetup::BtSourceClick()
{
    if (FOptions.RsFtp) {
        if (FDialogs && FDialogs->EditFtpSettings(FOptions.FtpPar))
            Changed();
    } else if (FOptions.RestMode != rmSingle) {
        if (OpenZipPicker())
            Changed();
        UpdateOptionControls();
    } else {
        const QString docs = GetDocumentsDir();
        QString label;
        QString rest;
        QString root;
        QString start = docs;
        if (!FOptions.Source.isEmpty()) {
            const bool volume = SplitVolumePath(FOptions.Source, label, rest);
            const QString resolved = ResolvedVolumePath(FOptions.Source, true);
            if (!volume || resolved != FOptions.Source) {
                start = GetExistingParentDir(resolved, docs);
                if (volume)
                    root = resolved.left(resolved.size() - rest.size());
            }
        }
        QString dir = start;
        if (!FDialogs
            || !FDialogs->BrowseDirectory(_("Select directory from which to restore files"), docs,
                                          dir))
            return;
        if (!root.isEmpty() && dir.startsWith(root))
            dir = PathWithVolumeLabel(dir, label);
        FOptions.Source = dir;
        PutOnTop(FOptions.SourceHistory, dir);
        UpdateOptionControls();
        Changed();
    }
    Refresh();
}

void TRestoreSetup::RestModeClick(int mode)
{
    if (Shown())
        SetRestMode(mode, false);
}

void TRestoreSetup::LocalClick()
{
    if (!Shown())
        return;
    if (SetFtpMode(false)) {
        FOptions.ResArchive = false;
        Changed();
    }
    Refresh();
}

void TRestoreSetup::FtpClick()
{
    if (!Shown())
        return;
    if (SetFtpMode(true)) {
        FOptions.ResArchive = true;
        Changed();
    }
    Refresh();
}

void TRestoreSetup::ToggleVolumeClick()
{
    if (FOptions.Source.isEmpty())
        return;
    // An empty answer follows an error box: the location stays as it was.
    const QString toggled = ToggleVolumePath(FOptions.Source);
    if (toggled.isEmpty())
        return;
    FOptions.Source = toggled;
    UpdateOptionControls();
    Changed();
    Refresh();
}

void TRestoreSetup::AccountClick()
{
    const QString hint = _("User account for connection to") + u'\n' + FOptions.Source;
    if (FDialogs
        && FDialogs->EditAccount(_("Restore files"), hint, FOptions.UserAccount, FOptions.UserPwd))
        Changed();
}

void TRestoreSetup::BtDestClick()
{
    QString dir = GetExistingParentDir(FOptions.Dest, GetDocumentsDir());
    if (!FDialogs
        || !FDialogs->BrowseDirectory(_("Select directory to which to restore files"), QString(),
                                      dir))
        return;
    FOptions.Dest = dir;
    PutOnTop(FOptions.DestHistory, dir);
    Changed();
    Refresh();
}

void TRestoreSetup::TargetClick(bool origin)
{
    FOptions.Origin = origin;
    Changed();
    Refresh();
}

void TRestoreSetup::DriveIdClick()
{
    QString text = FOptions.DriveIdent;
    if (!text.contains(u'?'))
        text += u'?';
    if (!FDialogs
        || !FDialogs->EnterText(At(rpDriveIdTopRight), _("Drive identifier"),
                                _("Use ? as placeholder for drive letter"), text))
        return;
    if (!text.contains(u'?'))
        text += u'?';
    FOptions.DriveIdent = text;
    Refresh();
}

void TRestoreSetup::FilterBtnClick()
{
    TTextFilter filter(true, true);
    MakeFilter(FOptions, filter);
    if (!FDialogs
        || !FDialogs->EditTextFilter(_("Filter for filenames"), _("Restore files"), filter))
        return;
    FOptions.FilterRegular = filter.Regular();
    FOptions.FilterMode = filter.Mode();
    FOptions.Filter = filter.Filter();
    FilterInvalid = false;
    Changed();
    Refresh();
}

void TRestoreSetup::BakCopiesClick()
{
    if (FDialogs
        && FDialogs->EditRestBakSettings(_("Take security copies into account on restore"),
                                         FOptions.BakSec, FOptions.SyncSec, BuJobName)) {
        Changed();
        Refresh();
    }
}

void TRestoreSetup::SecCopyCheckClick(bool checked)
{
    FOptions.SecurityCopies = checked;
    Changed();
    Refresh();
}

void TRestoreSetup::OverwriteClick(int index)
{
    FOptions.Overwrite = index;
    UpdateOptionControls();
    Changed();
}

void TRestoreSetup::TimeSettingsClick()
{
    if (FDialogs
        && FDialogs->EditTimeTolerance(At(rpTimeSettingsBottomLeft), FOptions.DeltaTime,
                                       FOptions.DstIgnore))
        Changed();
}

void TRestoreSetup::AgeRadioClick(int mode)
{
    if (Shown())
        SetAgeMode(mode, false);
}

void TRestoreSetup::TimeUnitsChange(int index)
{
    if (Shown())
        SetAgeMode(2 * index - (FOptions.AgeMode & 1) + 4, false);
}

void TRestoreSetup::CountChange(int count)
{
    FOptions.TimeCount = std::clamp(count, 1, 999);
    Changed();
}

void TRestoreSetup::DateChange(TDateTime date)
{
    FOptions.Date = date;
    Changed();
}

void TRestoreSetup::PasswordClick()
{
    QString pwd;
    if (!FDialogs
        || !FDialogs->NewPassword(_("Use fixed password"), pwd,
                                  ProgramSettings.OtherSettings.MinPwdLength))
        return;
    FOptions.DefPwd = pwd;
    Changed();
    Refresh();
}

void TRestoreSetup::LogClick()
{
    if (!FDialogs)
        return;
    const bool ok = LoadedTask
        ? FDialogs->EditLogSettings(At(rpLoadTopLeft), FOptions.ProtMode, FOptions.TaskLogName)
        : FDialogs->EditLogMode(At(rpLoadTopLeft), FOptions.ProtMode);
    if (ok) {
        Changed();
        Refresh();
    }
}

void TRestoreSetup::ShowLogClick()
{
    FHost->ShowLog(ExpandLogNameInLogDir(FOptions.TaskLogName, RJobName, true));
}

TMailMode TRestoreSetup::EditMail()
{
    const QString caption = _("Restore task") + u": "_s + QFileInfo(RJobName).completeBaseName();
    TMailMode mode = FOptions.MailMode;
    if (FDialogs && FDialogs->EditMailSettings(caption, FOptions.MailData, mode))
        return mode;
    return mmNone;
}

void TRestoreSetup::MailCheckClick(bool checked)
{
    if (!checked) {
        FOptions.MailMode = mmNone;
    } else if (FOptions.MailMode == mmNone) {
        FOptions.MailMode = mmAlways;
        FOptions.MailMode = EditMail();
    }
    Changed();
    Refresh();
}

void TRestoreSetup::MailBtnClick()
{
    const QString caption = _("Restore task") + u": "_s + QFileInfo(RJobName).completeBaseName();
    TMailMode mode = FOptions.MailMode;
    if (FDialogs && FDialogs->EditMailSettings(caption, FOptions.MailData, mode)) {
        FOptions.MailMode = mode;
        Changed();
        Refresh();
    }
}

void TRestoreSetup::SourceTextChange(const QString& text)
{
    if (text == FOptions.Source)
        return;
    FOptions.Source = text;
    UpdateOptionControls();
    Changed();
}

void TRestoreSetup::DestTextChange(const QString& text)
{
    if (text == FOptions.Dest)
        return;
    FOptions.Dest = text;
    Changed();
}

void TRestoreSetup::CheckClick(TRestoreCheck box, bool checked)
{
    bool* field = nullptr;
    switch (box) {
    case rkGzUnpack:
        field = &FOptions.GzUnpack;
        break;
    case rkZipUnpack:
        field = &FOptions.ZipUnpack;
        break;
    case rkNoDecrypt:
        field = &FOptions.NoDecrypt;
        break;
    case rkEmptyDirs:
        field = &FOptions.EmptyDirs;
        break;
    case rkResArchive:
        field = &FOptions.ResArchive;
        break;
    case rkSync:
        field = &FOptions.Sync;
        break;
    case rkCreationTime:
        field = &FOptions.CreationTime;
        break;
    case rkPerms:
        field = &FOptions.Perms;
        break;
    case rkSummary:
        field = &FOptions.Summary;
        break;
    case rkJunctions:
        field = &FOptions.Junctions;
        break;
    case rkAltStreams:
        field = &FOptions.AltStreams;
        break;
    }
    if (field)
        *field = checked;
    Changed();
}

void TRestoreSetup::SaveBtnClick()
{
    if (RJobName.isEmpty())
        SaveTaskAs();
    else
        WriteRestoreTask(RJobName);
}

void TRestoreSetup::SchedTaskClick()
{
    bool done;
    if (ConfirmDialog(_("Use current settings?")))
        done = LoadedTask && !RJobName.isEmpty() ? WriteRestoreTask(RJobName) : SaveTaskAs();
    else
        done = LoadTask();
    if (done)
        FScheduling->Execute(-1, ActiveTaskDir, RJobName);
}

void TRestoreSetup::InfoClick(QPoint pos)
{
    FVersionBox->ShowVersionInfo(pos);
}

TBuResult TRestoreSetup::StartClick()
{
    TRestoreEngine& engine = *FEngine;
    engine.CryptPwd.clear();
    engine.KeyMode = 0;
    engine.RsAction = 0;
    FHost->SetExitCode(exOK);
    if (EditStatus == esNew)
        SetEditStatus(esChanged);
    FHost->KeepAwake(true);

    TRunReports reports(*this, true);
    TMainWindowServices& mainWindow = reports.Main;
    TTaskLog& log = reports.Log;

    const int wait = ProgramSettings.ViewSettings.AutoWaitTime;
    TBuResult result = brError;
    if (FView)
        FView->SetRunning(true);
    mainWindow.StartIconAnimate(u'R');
    try {
        if (FOptions.RsFtp) {
            bool connected = true;
            result = RunOverFtp(true, false, wait, &connected);
            // A run that connected and failed has said why in its own lines.
            if (result == brError && !connected && FHost->ExitCode() != exCancelled)
                ShowDialogError(_("Connection to FTP server failed") + u": "_s
                                + FtpUrl(FOptions.FtpPar));
        } else if (FOptions.Source.isEmpty()) {
            ShowDialogError(_("Please select the location from which to restore files!"));
        } else if (!FOptions.Origin && FOptions.Dest.isEmpty()) {
            ShowDialogError(_("Please specify the directory you want to restore"));
        } else {
            PutOnTop(FOptions.SourceHistory, FOptions.Source);
            PutOnTop(FOptions.DestHistory, FOptions.Dest);
            Refresh();
            int status = 0;
            result = FRuns->RunLocalRestore(*this, true, false, wait, status);
            if (result == brError && status != 0 && FHost->ExitCode() != exCancelled)
                ShowDialogError(SafeFormat(_("Could not find directory: \"%s\""),
                                           {status == 1 ? FOptions.Source : FOptions.Dest}));
        }
    } catch (const std::exception& e) {
        result = RunFailed(log, e.what());
    }
    mainWindow.StopIconAnimate(false);
    if (FView)
        FView->SetRunning(false);

    FHost->KeepAwake(false);
    reports.Close();
    FHost->UpdateLogView();
    if (result != brOK && result != brError)
        FHost->PerformAction(result);
    return result;
}

TBuResult TRestoreSetup::RunOverFtp(bool interactive, bool quiet, int wait, bool* connected)
{
    TBuResult result = brError;
    const bool ok = FRuns->ConnectFtp(FOptions.FtpPar, FTP);
    if (connected)
        *connected = ok;
    if (ok) {
        FEngine->FTP = FTP.get();
        result = FRuns->RunFtpRestore(*this, interactive, quiet, wait);
        FEngine->FTP = nullptr;
    }
    FTP.reset();
    return result;
}

TBuResult TRestoreSetup::RunFailed(TRunLog& log, const char* what)
{
    FEngine->FTP = nullptr;
    FTP.reset();
    log.WriteToLog(1,
                   u"  *** "_s + _("Unexpected error during restore") + u" ("_s
                       + QString::fromUtf8(what) + u')');
    FHost->SetExitCode(exRunErrors);
    return brError;
}

// --- the entries of the main window

TBuResult TRestoreSetup::StartRestore(const QString& tn, int WtDel, int SelAction,
                                      TInteraction IaMode)
{
    TRestoreEngine& engine = *FEngine;
    engine.CryptPwd.clear();
    engine.KeyMode = 0;
    FOptions.ProtMode = TestLogMode(16);
    const bool quiet = IsQuietMode(IaMode);
    const bool interactive = IaMode == iaPrompt;
    TMainWindowServices& mainWindow = FHost->RunServices();
    if (quiet)
        mainWindow.StartIconAnimate(u'R');
    engine.RsAction = SelAction;
    FHost->SetExitCode(exOK);
    FHost->KeepAwake(true);

    // Nobody watches an unattended start: what the task file's boxes would say is logged.
    FNoBoxes = !interactive;
    const bool readFailed = !ReadRestoreTask(tn);
    FNoBoxes = false;
    // Either way the task is invalid: the run ends before anything is scanned.
    const bool invalid = readFailed || FilterInvalid;

    TRunReports reports(*this, !quiet);
    TTaskLog& log = reports.Log;
    TBuResult result = brError;
    QString message;
    try {
        if (readFailed) {
            // Interactive runs have seen the error's box already.
            message = FReadError;
            FHost->SetExitCode(exInvalidTask);
        } else if (FilterInvalid) {
            // A filter that was refused would restore what the task never meant to: the run
            // ends before anything is scanned.
            message = _("Invalid task configuration");
            if (!FFilterError.isEmpty())
                message += u" ("_s + FFilterError + u')';
            FHost->SetExitCode(exInvalidTask);
        } else if (FOptions.RsFtp) {
            result = RunOverFtp(interactive, quiet, WtDel);
            // A run that failed with a status of its own (target, errors) has logged why.
            if (result == brError && FHost->ExitCode() == exOK)
                message = _("Connection to FTP server failed") + u": "_s + FtpUrl(FOptions.FtpPar);
        } else {
            int status = 0;
            result = FRuns->RunLocalRestore(*this, interactive, quiet, WtDel, status);
            // A status the run set itself (a target it could not create) stays with its lines.
            const int code = FHost->ExitCode();
            if (result == brError && status != 0 && (code == exOK || code == exSourceNotFound))
                message = SafeFormat(_("Could not find directory: \"%s\""),
                                     {status == 1 ? FOptions.Source : FOptions.Dest})
                    + (status == 1 ? u" (S)"_s : u" (D)"_s);
        }
    } catch (const std::exception& e) {
        result = RunFailed(log, e.what());
    }
    FOptions.ClearDest = false;
    if (result == brError && !invalid) {
        const int code = FHost->ExitCode();
        if (code == exCancelled) {
            message = _("Canceled by user");
        } else if (!message.isEmpty()) {
            FHost->SetExitCode(exSourceNotFound);
        } else if (code == exOK) {
            // A failure is never reported as success.
            FHost->SetExitCode(exRunErrors);
        }
        // Any other failure (a run's exception, a status the run set) has been logged.
    }
    if (result == brError && !message.isEmpty() && interactive && !readFailed)
        ErrorDialog(message);
    if (quiet)
        mainWindow.StopIconAnimate(false);
    engine.Decryption.reset();

    if (result == brError && !message.isEmpty()) {
        const TDateTime now = Now();
        const QString header = _("Restore task") + u": "_s + QFileInfo(tn).fileName();
        log.BeginLog(now, header);
        log.WriteToLog(1, u"  *** "_s + message);
        TRunMailReport& mail = engine.Mail();
        try {
            mail.InitMail(FOptions.MailMode, now, _("Restore files from backup"), header);
            mail.SendMail(FOptions.MailMode, FOptions.MailData, now, now, RJobName,
                          _("Restore on "), u"  *** "_s + message,
                          u"  "_s + _("Status: ") + message, true, IaMode);
        } catch (const std::exception& e) {
            log.WriteToLog(1, u"  *** "_s + QString::fromUtf8(e.what()));
        }
    }
    reports.Close();
    FHost->KeepAwake(false);
    FHost->UpdateLogView();
    return result;
}

QString TRestoreSetup::RestoreDir(const QString& BuTask)
{
    BuJobName.clear();
    QString driveId = ProgramSettings.OtherSettings.DefDriveId;
    if (driveId.isEmpty())
        driveId = GetDefaultDriveId();
    QString src = GetDocumentsDir();
    QString location;
    QString target;
    int kind = 2;
    int destMode = 0;
    bool ftp = false;
    bool haveTask = !BuTask.isEmpty() && QFileInfo(BuTask).isFile();
    if (haveTask) {
        try {
            const auto ini = TUnicodeIniFile::CreateForRead(BuTask);
            BuJobName = BuTask;
            const QString g = u"Global"_s;
            ftp = ini->ReadBool(g, u"FtpBackup"_s, false);
            QString dest;
            if (ftp)
                LoadTaskFtpParams(FOptions.FtpPar, BuTask);
            else
                dest = ini->ReadString(g, u"Destination"_s, QString());
            src = ini->ReadString(u"Dir000"_s, u"Source"_s, src);
            kind = !ini->ReadBool(g, u"Compress"_s, false)    ? 0
                : ini->ReadBool(g, u"CompressAsZip"_s, false) ? 2
                                                              : 1;
            destMode = std::clamp(ini->ReadInteger(g, u"DestMode"_s, 0), 0, 7);
            driveId = ini->ReadString(g, u"DriveId"_s, driveId);
            QString zipName;
            if (destMode >= 4) {
                zipName = ini->ReadString(g, u"ZipName"_s, u"QV-Zip"_s);
                if (!IsZipName(zipName))
                    zipName += u".zip"_s;
            }
            QString drive;
            QString rel;
            if (!SplitDrivePath(src, drive, rel))
                rel = src;
            switch (destMode) {
            case 0:
                location = dest;
                break;
            case 1:
                location = GetDestDir(1, driveId, dest, src);
                target = src;
                break;
            case 2:
                location = dest;
                target = src;
                break;
            case 3:
                location = dest;
                target = GetParentDir(src);
                break;
            case 4:
                location = AddTrailingDelimiter(dest) + zipName;
                target = drive;
                break;
            case 5:
                location = AddTrailingDelimiter(dest) + ExtractLastDir(src) + u".zip"_s;
                target = src;
                break;
            case 6:
                location = AddTrailingDelimiter(GetDestDir(6, driveId, dest, src)) + zipName;
                break;
            default:
                location = AddTrailingDelimiter(GetDestDir(7, driveId, dest, src)) + zipName;
                target = src;
                break;
            }
            ReadTaskSecSettings(*ini, FOptions.BakSec, FOptions.SyncSec);
            FOptions.UserAccount = ini->ReadString(u"User"_s, u"Username"_s, QString());
            // The account's password stays in memory only; it is never logged or shown.
            FOptions.UserPwd = FOptions.UserAccount.isEmpty()
                ? QString()
                : DecryptStoredPassword(ini->ReadString(u"User"_s, u"Password"_s, QString()));
        } catch (const EQvError& e) {
            // An unreadable backup task gives the defaults of a missing one.
            ShowDialogError(e.Message());
            haveTask = false;
            BuJobName.clear();
        }
    }
    if (!haveTask) {
        FOptions.UserAccount.clear();
        FOptions.UserPwd.clear();
        ftp = false;
        src = GetDocumentsDir();
        InitFtpParams(FOptions.FtpPar);
        kind = 2;
        destMode = 0;
        location.clear();
        target.clear();
    }

    FOptions.AgeMode = 0;
    FOptions.DriveIdent = driveId.contains(u'?') ? driveId : driveId + u'?';
    FCaption = MakeCaption(Title(), QString());
    if (FView)
        FView->SetCaption(FCaption);
    FOptions.Date = std::min(FOptions.Date,
                             DateTimeFromQDateTime(QDateTime(QDate::currentDate(), QTime(0, 0))));
    FEngine->CryptPwd.clear();
    FOptions.TaskLogName.clear();
    RJobName.clear();
    FOptions.ProtMode = TestLogMode(16);
    LoadedTask = false;
    FilterInvalid = false;
    FOptions.ClearDest = false;
    SetUnpackMode(kind);

    if (ftp) {
        SetRestMode(rmSingle, true);
        SetFtpMode(true);
        if (!FOptions.FtpPar.Directory.isEmpty())
            FOptions.FtpPar.Directory = PathBeforePlaceholder(FOptions.FtpPar.Directory);
    } else {
        if (!location.isEmpty()) {
            location = PathBeforePlaceholder(location);
            PutOnTop(FOptions.SourceHistory, location);
            FOptions.Source = location;
        }
        SetFtpMode(false);
        SetRestMode(destMode <= 3 ? rmSingle : destMode <= 5 ? rmZip : rmFolderZip, true);
    }
    if (target.isEmpty()) {
        FOptions.Origin = true;
    } else {
        PutOnTop(FOptions.DestHistory, target);
        FOptions.Dest = target;
        FOptions.Origin = false;
    }
    UpdateOptionControls();
    SetEditStatus(esNew);
    Refresh();
    if (FView)
        FView->ShowModal();
    FEngine->Decryption.reset();
    return RJobName;
}

QString TRestoreSetup::RestoreTask(const QString& RestFile)
{
    FOptions.ProtMode = TestLogMode(16);
    // The error's box has been shown; a window with other options than the task's would
    // save them under its name.
    if (!ReadRestoreTask(RestFile))
        return QString();
    SetRestMode(FOptions.RestMode, true);
    FCaption = MakeCaption(Title(), QFileInfo(RestFile).completeBaseName());
    if (FView)
        FView->SetCaption(FCaption);
    FEngine->CryptPwd.clear();
    if (FView)
        FView->ShowModal();
    FEngine->Decryption.reset();
    return RJobName;
}

void TRestoreSetup::ResetPosition()
{
    if (FView)
        FView->ResetPosition();
}

} // namespace qv
