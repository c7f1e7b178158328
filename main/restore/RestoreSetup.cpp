/*
 * Holds the logic of the restore window apart from its widgets, runs restores for the window and
 * for unattended starts, and links both to the main program. TRestoreSetup owns the options; a
 * handler changes them, lets UpdateOptionControls apply the rules, marks the task as changed and
 * refreshes the view, which may be absent. Reading a task sets the window's own options aside in
 * ROptions, and closing the window puts them back. StartClick and StartRestore hand the run to
 * FRuns, locally or over an FTP connection, and end it by settling the exit code, log and mail
 * report. The host classes pass exit codes, log views and end actions to the program.
 */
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
#include "restore/ToolSetupParts.h"
#include "restore/ToolTaskKeys.h"
#include "services/ExtFtp.h"
#include "shell/BackupTaskList.h"
#include "shell/MainProgram.h"
#include "shell/VersionInfo.h"
#include "task/Crypt.h"
#include "task/FtpConnect.h"
#include "task/FtpParams.h"
#include "task/SecCopies.h"

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>
#include <exception>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// The log settings of a run of the window's task.
TToolLogSettings LogSettings(TRestoreSetup& setup)
{
    return ToolLogSettings(setup.Options(), setup.RJobName, setup.Caption(),
                           _("Restore files from backup"));
}

// The log and the mail report of one run, lent to the engine while they exist.
class TRunReports : public TLentRunReports<TRestoreEngine>
{
public:
    // Prompt: a log file that cannot be opened is shown in a box.
    TRunReports(TRestoreSetup& setup, bool prompt)
        : TLentRunReports(setup.Engine(), setup.Host(), LogSettings(setup), prompt)
    {
        // Set anew for each run, since a task read in between may have changed the window's
        // caption.
        setup.Engine().Caption = setup.Caption();
    }
};

} // namespace

// Works out from the options and the source's file system which controls are shown, enabled and
// ticked. It changes no option itself; UpdateOptionControls copies some of the results back.
TRestoreControls RestoreControls(const TRestoreOptions& o, TFileSystem sourceType)
{
    TRestoreControls r;
    const bool mode0 = o.RestMode == rmSingle;
    const bool local = mode0 && !o.RsFtp;
    // A disabled box is also unticked, whatever the option says. Because the ticks are copied
    // back, disabling a box in this way switches its option off.
    const auto box = [&r](TRestoreControl c, bool enabled, bool checked) {
        r[c].Enabled = enabled;
        r[c].Checked = enabled && checked;
    };

    r[rwUncompress].Shown = mode0;
    // FTP and the two zip modes exclude each other: a zip mode disables the FTP choice, and FTP
    // disables both zip choices.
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
    // The time tolerance matters only where file times are compared, which is the "when older"
    // rule.
    r[rwTimeSettings].Enabled = o.Overwrite == orOlder;
    return r;
}

// --- services

bool TRestoreRuns::ConnectFtp(const TFtpParams& ftpPar, std::unique_ptr<TExtFtp>& ftp)
{
    // The qualifier is needed: without it the name would find this method itself, and the call
    // would never end.
    return qv::ConnectFtp(ftpPar, ftp);
}

int TRestoreScheduling::Execute(int /*index*/, const QString& /*taskDir*/,
                                const QString& /*rJobName*/)
{
    InfoDialog(_("Scheduled tasks are not available yet."));
    return mrCancel;
}

void TRestoreVersionBox::ShowVersionInfo(QPoint /*pos*/)
{
    qv::ShowVersionInfo(dmActiveForm);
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
    // Without a mailer the answer is null, and the run has no mail report.
    if (TmMailer* mailer = Mailer())
        return std::make_unique<TMailReport>(*mailer, log, ProgramSettings);
    return nullptr;
}

void TRestoreHost::KeepAwake(bool on)
{
    // ES_CONTINUOUS keeps the request in force until the next call with that flag; passed alone,
    // as in the other branch, it withdraws the system and display requests.
    if (on)
        SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED);
    else
        SetThreadExecutionState(ES_CONTINUOUS);
}

// Keeps only a reference, so the program object must outlive this host.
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
    // Any kind other than mpVerify and mpCleanup lands in the list of restore tasks.
    TTaskList& list = kind == mpVerify ? FProgram.MyVerify
        : kind == mpCleanup            ? FProgram.MyCleanup
                                       : FProgram.MyRestores;
    (void)AddRecentBackupTask(list, fileName, 0);
}

void TProgramRestoreHost::UpdateLogView()
{
    // The callback is optional; while none is set the request is dropped. CloseLogViewer works the
    // same way.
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
    // Directories and files of both kinds are selected at first. A settings file without the keys
    // changes this: a missing key means "ignore", so ReadSecSettings then leaves the selections
    // empty.
    for (TSecSettings* sec : {&FOptions.BakSec, &FOptions.SyncSec}) {
        sec->Selection.Include(ssDirs);
        sec->Selection.Include(ssFiles);
    }
    FOptions.BakSec.DirPrefix = sc.BakPrefix;
    FOptions.BakSec.FileSuffix = sc.BakSuffix;
    // The ini keys read by ReadSecSettings contain no directory suffix, so the program's setting
    // is put in here.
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
    // Tests the effective user, so a program started through sudo counts as administrator as well.
    IsAdmin = geteuid() == 0;
    FCaption = ToolTaskCaption(Title(), QString());
    FControls = RestoreControls(FOptions, SourceType);
}

TRestoreSetup::~TRestoreSetup() = default;

QString TRestoreSetup::Title() const
{
    return _("Restore files from backup");
}

void TRestoreSetup::SetCaptionFor(const QString& fileName)
{
    ShowToolCaption(FView, FCaption, Title(), fileName);
}

QPoint TRestoreSetup::At(TRestoreCorner corner) const
{
    // Without a view, dialogs are placed by the CenterOnMainForm position instead of a corner of
    // the window.
    return FView ? FView->Corner(corner) : CenterOnMainForm;
}

bool TRestoreSetup::Shown() const
{
    // False also without a view. Several handlers test this and ignore clicks that arrive before
    // the window is shown, so that they do not mark the task as changed.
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
    ShowToolEditStatus(FView, EditStatus, Value);
}

// --- settings and task files

void TRestoreSetup::Init(const QString& AIniName)
{
    // The first name given stays: a later call with another name does not replace it.
    if (!AIniName.isEmpty() && IniName.isEmpty())
        IniName = AIniName;
    // Without a settings file the constructor's defaults remain, which is why the start values
    // below are set here again and not left to ReadRestoreSettings alone.
    const QString name = ExistingToolSettingsFile(IniName);
    if (!name.isEmpty()) {
        const auto ini = TUnicodeIniFile::CreateForRead(name);
        ReadRestoreSettings(*ini, FOptions, LastSource);
    }
    FOptions.Overwrite = orOlder;
    FOptions.AgeMode = 0;
    if (!ProgramSettings.OtherSettings.DefDriveId.isEmpty())
        FOptions.DriveIdent = ProgramSettings.OtherSettings.DefDriveId;
    if (!IsZipLocation(FOptions.Source))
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
    // Has to precede the refresh, since it may switch off options that the location cannot
    // support.
    UpdateOptionControls();
    Refresh();
}

void TRestoreSetup::SaveToIni()
{
    WriteToolSettings(IniName,
                      [this](TUnicodeIniFile& ini) { WriteRestoreSettings(ini, FOptions); });
}

// Reads a task over the window's options. False means that the file could not be read and the
// options are unchanged. A refused filter still answers true but sets FilterInvalid, and
// StartRestore tests that flag before it runs anything.
bool TRestoreSetup::ReadRestoreTask(const QString& FileName)
{
    FReadError.clear();
    // The window's own options are set aside once; a second task read before the window
    // closed must not put the first task's options in their place.
    if (!LoadedTask)
        ROptions = SaveOptions(FOptions);
    // Remembered for two uses: it is put back when the read fails, and below it tells whether the
    // task changed the kind of location.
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
    // While this is set, SetFtpMode does not treat the switch to FTP as a user's click in the
    // shown window.
    LoadingTask = true;
    RJobName = FileName;
    LoadedTask = true;
    FilterInvalid = !filterError.isEmpty();
    FFilterError = filterError;
    if (FilterInvalid && !FNoBoxes)
        ShowDialogError(filterError);
    // Called with Loading true, so that bringing the mode into range does not mark the task as
    // changed.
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
    // The name changes only after a successful write, so a failed "save as" leaves the task under
    // its earlier name.
    RJobName = FileName;
    LoadedTask = true;
    SetEditStatus(esSaved);
    return true;
}

void TRestoreSetup::RestoreOptions()
{
    // Cleared first of all, so that the next task read sets the window's options aside again.
    LoadedTask = false;
    SetCaptionFor(QString());
    // The qualifier picks the function of RestoreSettings.h; the unqualified name would find this
    // method.
    qv::RestoreOptions(ROptions, FOptions);
    // The window's own filter is back, so the refusal of the task's filter no longer applies.
    FilterInvalid = false;
    SetAgeMode(FOptions.AgeMode, true);
    UpdateOptionControls();
    Refresh();
}

// --- rules and shown state

void TRestoreSetup::UpdateOptionControls()
{
    // The file system is looked up only for a local location that is not empty. Over FTP, or
    // without a location, fsNotAvail stands in. Callers must have settled Source and RsFtp before
    // they come here.
    SourceType = FOptions.RsFtp || FOptions.Source.isEmpty()
        ? fsNotAvail
        : FileSystem(ResolvedVolumePath(FOptions.Source, false));
    FControls = RestoreControls(FOptions, SourceType);
    // The ticks flow back into the options, so an option that is not available is really off and
    // not just greyed. It does not return by itself: with Perms ticked, a switch to FTP clears it,
    // and going back to a local source leaves it unticked.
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
    // A location given by volume label is turned into the real path for the dialog, and its label
    // and root are kept so that the picked file can be turned back.
    if (SplitVolumePath(location, label, rest)) {
        const QString resolved = ResolvedVolumePath(location, true);
        if (resolved != location) {
            // The root is what remains of the resolved path without the rest. With
            // "/mnt/u/b/x.zip" and the rest "/b/x.zip", 14 minus 8 characters leave "/mnt/u".
            root = resolved.left(resolved.size() - rest.size());
            location = resolved;
        } else {
            // Nothing was resolved, so there is no root to replace; without a label the picked
            // path is stored as it is.
            label.clear();
        }
    }
    QString dir;
    QString fileName;
    // A location that names a file opens its folder with that name filled in. Otherwise the
    // location itself is the start folder, or LastSource when it is empty.
    if (LocationNamesFile(location)) {
        dir = FolderOfFile(location);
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

// Switches the restore mode and fits the location to it. Loading is true while a task is read or
// put back: then no picker opens and the task is not marked as changed.
void TRestoreSetup::SetRestMode(int Mode, bool Loading)
{
    FOptions.RestMode = Mode;
    if (Mode == rmFolderZip || Mode == rmZip) {
        FOptions.Origin = false;
        // A picker that nobody asked for never opens while a task is read or put back.
        if (!Loading && !IsZipLocation(FOptions.Source))
            OpenZipPicker();
    } else if (LocationNamesFile(FOptions.Source)) {
        // Separate files are restored from a folder, so a location left over from a zip mode is
        // cut to the folder that holds the archive.
        FOptions.Source = FolderOfFile(FOptions.Source);
    }
    // Follows the changes to Source above, because the file system is looked up from it.
    UpdateOptionControls();
    if (!Loading)
        Changed();
    Refresh();
}

bool TRestoreSetup::SetFtpMode(bool AFtp)
{
    // The user is involved only when the window is shown and no task is being loaded. The answer,
    // and not the request, becomes the option.
    FOptions.RsFtp = FtpKindAccepted(AFtp, Shown() && !LoadingTask, FDialogs, FOptions.FtpPar);
    UpdateOptionControls();
    Refresh();
    // False in one case only: FTP was asked for and not accepted. A switch to local always answers
    // true.
    return FOptions.RsFtp || !AFtp;
}

void TRestoreSetup::SetAgeMode(int Mode, bool Loading)
{
    // Modes run from 0 to 11, and anything else becomes 0, as in the reader of task files.
    FOptions.AgeMode = Mode < 0 || Mode > 11 ? 0 : Mode;
    if (!Loading)
        Changed();
    Refresh();
}

void TRestoreSetup::SetUnpackMode(int Kind)
{
    // A negative kind leaves both switches alone. Kind 0 turns both off, 1 leaves only gz on and 2
    // only zip.
    if (Kind < 0)
        return;
    FOptions.GzUnpack = Kind == 1;
    FOptions.ZipUnpack = Kind == 2;
    Refresh();
}

QString TRestoreSetup::SecCopyText(const TSecSettings& sec) const
{
    // The general switch comes first: while it is off, the text is "Disabled" whatever the
    // selection holds. An empty selection under an active switch reads "Ignore".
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
    // Built anew from the options at each refresh; nothing here is stored, so the texts cannot
    // fall behind the options.
    TRestoreDisplay d;
    d.FtpUrl = FtpUrl(FOptions.FtpPar);
    TTextFilter filter(true, true);
    (void)ApplyTaskFilter(filter, FOptions.FilterRegular, FOptions.FilterMode, FOptions.Filter);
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
    // Only the modes 3 to 10 work with a number of time units; the others get no hint for the
    // count.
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
    // The first callback saves: a task without a file name goes through the dialog, a named one is
    // written straight away. The second only marks the state as saved.
    return QuerySaveToolTask(
        EditStatus, RJobName, _("Save restore task"), At(rpRestoreOfTopLeft),
        [this] { return RJobName.isEmpty() ? SaveTaskAs() : WriteRestoreTask(RJobName); },
        [this] { SetEditStatus(esSaved); });
}

bool TRestoreSetup::LoadTask()
{
    QString fileName;
    if (!OpenToolTaskFile(
            FDialogs, _("Load restore task"), RJobName, [this] { return QuerySaveTask(); },
            [this](const QString& name) { return ReadRestoreTask(name); }, fileName))
        return false;
    SetCaptionFor(fileName);
    // Fits the location to the mode that the task brought, for example by cutting an archive name
    // in the mode for separate files, without opening a picker.
    SetRestMode(FOptions.RestMode, true);
    UpdateOptionControls();
    return true;
}

bool TRestoreSetup::SaveTaskAs()
{
    QString fileName;
    if (!SaveToolTaskAs(
            FDialogs, _("Save restore task"), RJobName,
            [this](const QString& name) { return WriteRestoreTask(name); }, fileName))
        return false;
    SetCaptionFor(fileName);
    return true;
}

// --- handlers

void TRestoreSetup::FormShow()
{
    // Loading is true here too, so merely opening the window does not count as a change.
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
    // Answers of 2 and above keep the window open.
    return QuerySaveTask() < 2;
}

void TRestoreSetup::FormClose()
{
    FHost->CloseLogViewer();
    // Only options that a task has replaced are put back. The order matters: SetRestMode takes the
    // mode that RestoreOptions has just restored.
    if (LoadedTask) {
        RestoreOptions();
        SetRestMode(FOptions.RestMode, true);
    }
    // RestoreOptions clears the fixed password too, but it runs only after a task was loaded.
    // These lines drop both passwords at every close.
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
        // Also runs after a cancelled pick, because OpenZipPicker changes the location in that
        // case too and the controls depend on it.
        UpdateOptionControls();
    } else {
        QString dir = FOptions.Source;
        if (!FDialogs
            || !BrowseBackupLocation(*FDialogs, _("Select directory from which to restore files"),
                                     dir))
            return;
        FOptions.Source = dir;
        PutOnHistoryTop(FOptions.SourceHistory, dir);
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
        // "Reset archive bit" starts off for a local source and on for FTP. The default is applied
        // only when the switch was accepted.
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
    // Runs after a refused switch as well, so that the view shows the kind in force and not the
    // one that was clicked.
    Refresh();
}

void TRestoreSetup::ToggleVolumeClick()
{
    // False means that the location was not converted, so there is nothing to mark or redraw.
    if (!ToggleLocationVolume(FOptions.Source))
        return;
    UpdateOptionControls();
    Changed();
    Refresh();
}

void TRestoreSetup::AccountClick()
{
    if (EditToolAccount(FDialogs, _("Restore files"), FOptions.Source, FOptions.UserAccount,
                        FOptions.UserPwd))
        Changed();
}

void TRestoreSetup::BtDestClick()
{
    if (!BrowseNearestFolder(FDialogs, _("Select directory to which to restore files"),
                             FOptions.Dest))
        return;
    PutOnHistoryTop(FOptions.DestHistory, FOptions.Dest);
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
    if (EditDriveIdent(FDialogs, At(rpDriveIdTopRight), FOptions.DriveIdent))
        Refresh();
}

void TRestoreSetup::FilterBtnClick()
{
    if (!EditToolFilter(FDialogs, _("Filter for filenames"), _("Restore files"),
                        FOptions.FilterRegular, FOptions.FilterMode, FOptions.Filter))
        return;
    // The newly edited filter replaces a refused one, so the mark of the old refusal is taken
    // away.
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
    // The button for the time tolerance depends on the overwrite rule, so the controls are worked
    // out again.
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
    // A number typed outside 1 to 999 is moved to the nearer end, so 0 becomes 1.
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
    if (!EnterFixedPassword(FDialogs, FOptions.DefPwd))
        return;
    Changed();
    Refresh();
}

void TRestoreSetup::LogClick()
{
    if (EditToolLog(FDialogs, At(rpLoadTopLeft), LoadedTask, FOptions.ProtMode,
                    FOptions.TaskLogName)) {
        Changed();
        Refresh();
    }
}

void TRestoreSetup::ShowLogClick()
{
    ShowToolLog(*FHost, FOptions.TaskLogName, RJobName);
}

void TRestoreSetup::MailCheckClick(bool checked)
{
    ToolMailCheck(FDialogs, ToolMailCaption(_("Restore task"), RJobName), checked,
                  FOptions.MailMode, FOptions.MailData);
    Changed();
    Refresh();
}

void TRestoreSetup::MailBtnClick()
{
    if (EditToolMail(FDialogs, ToolMailCaption(_("Restore task"), RJobName), FOptions.MailMode,
                     FOptions.MailData)) {
        Changed();
        Refresh();
    }
}

void TRestoreSetup::SourceTextChange(const QString& text)
{
    // A refresh may make the view report the same text back; stopping here keeps that from marking
    // the task as changed.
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
    // The switch only picks the option that belongs to the box, and the value is set once below. A
    // box without a case here changes no option, though the task is still marked as changed.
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
    // Scheduling needs a task that exists as a file. The callbacks let the helper save the task
    // under its name, save it under a new one or load another, and only its positive answer leads
    // on.
    if (ToolTaskForSchedule(
            LoadedTask, RJobName, [this](const QString& name) { return WriteRestoreTask(name); },
            [this] { return SaveTaskAs(); }, [this] { return LoadTask(); }))
        FScheduling->Execute(-1, ActiveTaskDir, RJobName);
}

void TRestoreSetup::InfoClick(QPoint pos)
{
    FVersionBox->ShowVersionInfo(pos);
}

// Runs the restore with the options in the window. Missing input, a failed connection and a
// missing folder are told in a box, and the answer is then brError. Exceptions are caught, so the
// code that ends the run is reached in these cases too.
TBuResult TRestoreSetup::StartClick()
{
    TRestoreEngine& engine = *FEngine;
    // Nothing entered or chosen for an earlier run may carry over into this one.
    engine.CryptPwd.clear();
    engine.KeyMode = 0;
    engine.RsAction = 0;
    FHost->SetExitCode(exOK);
    if (EditStatus == esNew)
        SetEditStatus(esChanged);
    TToolKeepAwake awake(*FHost);

    TRunReports reports(*this, true);
    TMainWindowServices& mainWindow = reports.Main;
    TTaskLog& log = reports.Log;

    const int wait = ProgramSettings.ViewSettings.AutoWaitTime;
    // Starts as an error, so the branches that only show a message need not set it.
    TBuResult result = brError;
    if (FView)
        FView->SetRunning(true);
    mainWindow.StartIconAnimate(u'R');
    try {
        if (FOptions.RsFtp) {
            bool connected = true;
            // The extra flag separates a connection that failed, which nobody has told the user
            // yet, from a run that failed after connecting.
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
            PutOnHistoryTop(FOptions.SourceHistory, FOptions.Source);
            PutOnHistoryTop(FOptions.DestHistory, FOptions.Dest);
            Refresh();
            int status = 0;
            result = FRuns->RunLocalRestore(*this, true, false, wait, status);
            // Status 1 stands for the source and any other value except 0 for the target. A
            // cancelled run gets no box.
            if (result == brError && status != 0 && FHost->ExitCode() != exCancelled)
                ShowDialogError(SafeFormat(_("Could not find directory: \"%s\""),
                                           {status == 1 ? FOptions.Source : FOptions.Dest}));
        }
    } catch (const std::exception& e) {
        result = RunFailed(log, e.what());
    }
    // Stands after the try block so that the animation and the running state of the window also
    // end after an exception.
    mainWindow.StopIconAnimate(false);
    if (FView)
        FView->SetRunning(false);

    awake.Release();
    // The log is closed before the view is told to update, and the end action comes last of all.
    reports.Close();
    FHost->UpdateLogView();
    // brOK and brError call for no further action; any other result is passed to the host to be
    // carried out.
    if (result != brOK && result != brError)
        FHost->PerformAction(result);
    return result;
}

TBuResult TRestoreSetup::RunOverFtp(bool interactive, bool quiet, int wait, bool* connected)
{
    TBuResult result = brError;
    // The connection is owned by FTP; the engine gets a plain pointer for the length of the run.
    // That pointer is cleared before the connection is released, so it does not dangle.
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
    // An exception skips the end of RunOverFtp, so the same clearing in the same order is done
    // here. After a local run both lines change nothing.
    FEngine->FTP = nullptr;
    FTP.reset();
    return ToolRunFailed(log, *FHost, _("Unexpected error during restore"), what);
}

// --- the entries of the main window

TBuResult TRestoreSetup::StartRestore(const QString& tn, int WtDel, int SelAction,
                                      TInteraction IaMode)
{
    // Runs a task file without the window. The task is read first, then the reports are opened,
    // the run is done, and message and exit code are settled together at the end.
    TRestoreEngine& engine = *FEngine;
    engine.CryptPwd.clear();
    engine.KeyMode = 0;
    // Set before the task is read, because the reader uses the low bits of this value when the
    // file has no log mode.
    FOptions.ProtMode = TestLogMode(16);
    const bool quiet = IsQuietMode(IaMode);
    const bool interactive = IaMode == iaPrompt;
    TMainWindowServices& mainWindow = FHost->RunServices();
    if (quiet)
        mainWindow.StartIconAnimate(u'R');
    engine.RsAction = SelAction;
    // Starting from exOK lets the code below tell whether the run has set a status of its own.
    FHost->SetExitCode(exOK);
    TToolKeepAwake awake(*FHost);

    // Nobody watches an unattended start: what the task file's boxes would say is logged.
    FNoBoxes = !interactive;
    const bool readFailed = !ReadRestoreTask(tn);
    // Put back at once, so that a later read in the window shows its errors again.
    FNoBoxes = false;
    // Either way the task is invalid: the run ends before anything is scanned.
    const bool invalid = readFailed || FilterInvalid;

    // Created only after the task was read: the log settings come from the options and the task
    // name that the read has filled in.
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
            message = InvalidTaskText(FFilterError);
            FHost->SetExitCode(exInvalidTask);
        } else if (FOptions.RsFtp) {
            // No flag for the connection is asked for here; an exit code that is still exOK serves
            // instead to tell a failed connection.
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
    // Clearing the target applies to this one run and must not reach a later run that uses the
    // same options.
    FOptions.ClearDest = false;
    // Settles why the run failed, leaving out invalid tasks, which have their code already.
    // Cancelling wins over any other message. A message otherwise means that the source, target or
    // connection was not found: with a missing source folder the status is 1, the message names
    // the folder and the code becomes exSourceNotFound.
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

    // Has to come before the reports are closed, since it still uses the log and the engine's mail
    // report.
    if (result == brError && !message.isEmpty())
        ReportFailedStart(log, engine.Mail(), LogSettings(*this), FOptions.MailData,
                          _("Restore task") + u": "_s + QFileInfo(tn).fileName(), _("Restore on "),
                          IaMode, message);
    reports.Close();
    awake.Release();
    FHost->UpdateLogView();
    return result;
}

QString TRestoreSetup::RestoreDir(const QString& BuTask)
{
    // Prepares the window for restoring what a backup task has saved: from the task's destination
    // mode it works back to the location of the backup and the folder to restore to, then shows
    // the window. The answer is the name of a restore task loaded or saved meanwhile, else empty.
    BuJobName.clear();
    QString driveId = DefaultDriveIdent();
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
            // Only the first source directory of the backup task is used to work out the target.
            src = ini->ReadString(u"Dir000"_s, u"Source"_s, src);
            // Chooses the unpack mode that SetUnpackMode gets below: 0 without compression, 2 for
            // zip and 1 for other compression.
            kind = !ini->ReadBool(g, u"Compress"_s, false)    ? 0
                : ini->ReadBool(g, u"CompressAsZip"_s, false) ? 2
                                                              : 1;
            // A mode outside 0 to 7 is moved to the nearer end, so the default branch of the
            // switch stands for 7 alone.
            destMode = std::clamp(ini->ReadInteger(g, u"DestMode"_s, 0), 0, 7);
            driveId = ini->ReadString(g, u"DriveId"_s, driveId);
            QString zipName;
            if (destMode >= 4) {
                zipName = WithZipExt(ini->ReadString(g, u"ZipName"_s, u"QV-Zip"_s));
            }
            QString drive;
            QString rel;
            if (!SplitDrivePath(src, drive, rel))
                rel = src;
            // Each mode is turned around: where it put the copies becomes the location, and where
            // they came from becomes the target. An empty target, as in modes 0 and 6, means the
            // original place. In mode 5, with source "/home/u/docs" and destination "/bak", the
            // location is "/bak/docs.zip" and the target "/home/u/docs".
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
    // Also reached when reading broke off halfway, so the values taken before the error are reset
    // here and do not mix with the defaults.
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
    FOptions.DriveIdent = WithDrivePlaceholder(driveId);
    SetCaptionFor(QString());
    // The date may come from the settings file, whose reader sets no upper limit.
    FOptions.Date = std::min(FOptions.Date,
                             DateTimeFromQDateTime(QDateTime(QDate::currentDate(), QTime(0, 0))));
    FEngine->CryptPwd.clear();
    FOptions.TaskLogName.clear();
    RJobName.clear();
    FOptions.ProtMode = TestLogMode(16);
    // The options prepared here count as the window's own: closing does not replace them with an
    // older record, and the first task read sets them aside.
    LoadedTask = false;
    FilterInvalid = false;
    FOptions.ClearDest = false;
    SetUnpackMode(kind);

    if (ftp) {
        // FTP works with separate files only, so that mode is set before the switch to FTP.
        SetRestMode(rmSingle, true);
        SetFtpMode(true);
        if (!FOptions.FtpPar.Directory.isEmpty())
            FOptions.FtpPar.Directory = PathBeforePlaceholder(FOptions.FtpPar.Directory);
    } else {
        if (!location.isEmpty()) {
            location = PathBeforePlaceholder(location);
            PutOnHistoryTop(FOptions.SourceHistory, location);
            // The location is in place before SetRestMode runs, because that method looks at it to
            // decide whether it names an archive.
            FOptions.Source = location;
        }
        SetFtpMode(false);
        // Modes 0 to 3 hold separate files, 4 and 5 a single archive, 6 and 7 an archive in each
        // folder.
        SetRestMode(destMode <= 3 ? rmSingle : destMode <= 5 ? rmZip : rmFolderZip, true);
    }
    // Must follow SetRestMode, which turns Origin off for the zip modes. Mode 6 has no target and
    // needs it on again.
    if (target.isEmpty()) {
        FOptions.Origin = true;
    } else {
        PutOnHistoryTop(FOptions.DestHistory, target);
        FOptions.Dest = target;
        FOptions.Origin = false;
    }
    UpdateOptionControls();
    // A prepared but unsaved state of its own; StartClick turns it into esChanged once the user
    // starts a run.
    SetEditStatus(esNew);
    Refresh();
    if (FView)
        FView->ShowModal();
    // Reached when the modal window has closed; what the engine kept for decrypting is released
    // then.
    FEngine->Decryption.reset();
    return RJobName;
}

QString TRestoreSetup::RestoreTask(const QString& RestFile)
{
    // Comes before the read for the same reason as in StartRestore: a task without a log mode
    // takes its default from here.
    FOptions.ProtMode = TestLogMode(16);
    // The error's box has been shown; a window with other options than the task's would
    // save them under its name.
    if (!ReadRestoreTask(RestFile))
        return QString();
    // Brings location and controls in line with the task's mode before the window appears, without
    // a picker and without marking a change.
    SetRestMode(FOptions.RestMode, true);
    SetCaptionFor(RestFile);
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
