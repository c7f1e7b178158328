/*
 * Runs the verify dialog without drawing it: it holds one set of options, applies clicks and task
 * files to them, and starts the engine on them. The setters (SetVerifyMode, SetFtpSource,
 * SetAgeMode) keep the options consistent and end in Refresh, which hands options and derived
 * texts to the view if there is one. Reading or first saving a task file sets the dialog's own
 * options aside in VOptions, and RestoreOptions puts them back when the dialog closes or an
 * unattended run ends. StartClick runs what the dialog shows, while StartVerify loads a task file
 * and reports through log, exit code and mail. The opening entries go through BeginOpening, the
 * setters, EndOpening and ShowOpened in that order.
 */
#include "maintenance/VerifySetup.h"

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
#include "engine/TaskLog.h"
#include "maintenance/VerifySettings.h"
#include "platform/DateTime.h"
#include "platform/Gettext.h"
#include "restore/RestoreOptions.h"
#include "restore/ToolRunReports.h"
#include "restore/ToolSetupParts.h"
#include "restore/ToolTaskKeys.h"
#include "services/ExtFtp.h"
#include "shell/MainProgram.h"
#include "task/FtpConnect.h"
#include "task/FtpParams.h"
#include "task/SecCopies.h"

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>
#include <exception>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// Bound passed with each addition to the location and destination histories, the same 50 entries
// the settings file keeps of them.
constexpr int MaxHistory = 50;

// An empty location answers false before it is resolved. A folder answers false too, so
// SetVerifyMode treats a zip layout that points to a folder as having no archive yet.
bool IsExistingFile(const QString& location)
{
    return !location.isEmpty() && QFileInfo(ResolvedVolumePath(location, false)).isFile();
}

// Midnight of the current local day. The missing time of day lets dates be compared as whole days,
// as BeginOpening does with std::min.
TDateTime Today()
{
    return DateTimeFromQDateTime(QDateTime(QDate::currentDate(), QTime(0, 0)));
}

QString Title()
{
    return _("Verify backed-up files");
}

// The log settings of a run of the dialog's task.
TToolLogSettings LogSettings(TVerifySetup& setup)
{
    return ToolLogSettings(setup.Options(), setup.VJobName, setup.Caption(), Title());
}

// The log and the mail report of one run, lent to the engine while they exist.
class TVerifyReports : public TLentRunReports<TVerifyEngine>
{
public:
    TVerifyReports(TVerifySetup& setup, bool prompt)
        : TLentRunReports(setup.Engine(), setup.Host(), LogSettings(setup), prompt)
    {
    }
};

} // namespace

// Works out from the options alone which controls are shown and enabled. It changes nothing, so it
// can be called after any change of the options.
TVerifyControls VerifyControls(const TVerifyOptions& o, bool Scheduler)
{
    TVerifyControls r;
    const bool mode0 = o.VerifyMode == vmSingle;
    r[vcTargetChoice].Shown = o.VerifyMode == vmSingle || o.VerifyMode == vmFolderZip;
    r[vcUnpack].Shown = mode0;
    r[vcDecrypt].Shown = mode0;
    // Security copies are left out of local backups only.
    r[vcBakFiles].Shown = mode0 && !o.VfFtp;
    // FTP backups are verified as separate files.
    r[vcRbFtp].Enabled = mode0;
    // FTP locks the two zip layouts, and a zip layout in turn locks FTP. To get from one to the
    // other the user has to pass through single files on a local folder.
    r[vcRbFolderZip].Enabled = !o.VfFtp;
    r[vcRbZip].Enabled = !o.VfFtp;
    // AgeMode 0 takes all files and needs neither date nor period, so the group is shown for 1 to
    // 11 only.
    r[vcDateGroup].Shown = o.AgeMode >= 1 && o.AgeMode <= 11;
    r[vcSchedTask].Enabled = Scheduler;
    return r;
}

// --- the dialog's logic

TVerifySetup::TVerifySetup()
    : FEngine(std::make_unique<TVerifyEngine>(FOptions))
{
    // These defaults hold until Init reads the settings. The drive identifier and the documents
    // folder set here remain where the settings bring nothing of their own.
    FOptions.DriveIdent = GetDefaultDriveId();
    DefaultSecCopyNames(FOptions.BakSec, FOptions.SyncSec);
    FOptions.Date = Today();
    LastSource = GetDocumentsDir();
    InitFtpParams(FOptions.FtpPar);
    InitMailData(FOptions.MailData);
    FOptions.MailMode = mmNone;
    FCaption = ToolTaskCaption(Title(), QString());
}

TVerifySetup::~TVerifySetup() = default;

void TVerifySetup::SetCaptionFor(const QString& fileName)
{
    ShowToolCaption(FView, FCaption, Title(), fileName);
}

// Without a view the boxes are placed at the centre of the main form, so callers need no check for
// a missing view.
QPoint TVerifySetup::At(TVerifyCorner corner) const
{
    return FView ? FView->Corner(corner) : CenterOnMainForm;
}

// False also when there is no view. Handlers for the radio buttons ask this so that a button set
// while the dialog is being filled does not act like a user's click.
bool TVerifySetup::Shown() const
{
    return FView && FView->IsShown();
}

void TVerifySetup::ShowDialogError(const QString& msg)
{
    ErrorDialog(msg);
}

void TVerifySetup::Changed()
{
    SetEditStatus(esChanged);
}

void TVerifySetup::SetEditStatus(TEditStatus Value)
{
    ShowToolEditStatus(FView, EditStatus, Value);
}

// --- settings and task files

void TVerifySetup::Init(const QString& AIniName)
{
    // The settings are read once, on the first call.
    if (!IniName.isEmpty())
        return;
    // The name doubles as the mark that the settings have been read and as the target of
    // SaveToIni, so it is kept before reading.
    IniName = AIniName;
    ReadToolSettings(
        IniName, [this](const TMemIniFile& ini) { ReadVerifySettings(ini, FOptions, LastSource); });
    FOptions.AgeMode = 0;
    FOptions.ProtMode = 0;
    FOptions.Origin = true;
    FOptions.ZipBase.clear();
    // A default identifier from the program settings wins over the one just read; an empty one
    // leaves that in place.
    if (!ProgramSettings.OtherSettings.DefDriveId.isEmpty())
        FOptions.DriveIdent = ProgramSettings.OtherSettings.DefDriveId;
    // A remembered zip layout makes sense only with a zip location. With a plain folder the dialog
    // starts with single files, which also keeps a picker from being needed at program start.
    if (!IsZipLocation(FOptions.Source))
        FOptions.VerifyMode = vmSingle;
    Refresh();
}

// Writes whatever FOptions holds at that moment. While a task file is loaded those are the task's
// values, so RestoreOptions has to come first if the user's own choices are to be kept.
void TVerifySetup::SaveToIni()
{
    WriteToolSettings(IniName,
                      [this](TUnicodeIniFile& ini) { WriteVerifySettings(ini, FOptions); });
}

// Answers true also when only the stored filter was refused. FilterInvalid then stays set, and
// both StartClick and StartVerify refuse to run until the filter is edited or another task is
// opened.
bool TVerifySetup::LoadVerifyTask(const QString& FileName)
{
    FReadError.clear();
    // The dialog's own options are set aside once; a second task read before the dialog
    // closed must not put the first task's options in their place.
    if (!LoadedTask)
        VOptions = SaveOptions(FOptions);
    // The copy starts from the current options because some absent keys take the current value as
    // their default. FOptions itself is replaced only after the whole file has been read.
    TVerifyOptions read = FOptions;
    QString filterError;
    QString readError;
    if (!ReadVerifyTaskFile(FileName, read, filterError, readError)) {
        // A task that exists but cannot be read must not run or show the options that happen
        // to be in the dialog: nothing of them changes.
        FReadError = readError;
        if (!FNoBoxes)
            ShowDialogError(readError);
        return false;
    }
    FOptions = read;
    // While this is set, SetVerifyMode opens no picker and SetFtpSource does not count the dialog
    // as shown. It must be set before the setters below and cleared after them.
    LoadingTask = true;
    VJobName = FileName;
    LoadedTask = true;
    FilterInvalid = !filterError.isEmpty();
    FFilterError = filterError;
    if (FilterInvalid && !FNoBoxes)
        ShowDialogError(filterError);
    // The values are already in FOptions. Passing them through the setters corrects what a file
    // may hold out of range, for example an age mode of 15, which becomes 0. The second argument
    // keeps SetAgeMode from marking the task as changed.
    SetAgeMode(FOptions.AgeMode, true);
    SetFtpSource(FOptions.VfFtp);
    SetVerifyMode(FOptions.VerifyMode);
    // Comes after the setters so that a task just read counts as saved.
    SetEditStatus(esSaved);
    LoadingTask = false;
    Refresh();
    return true;
}

// Shows its own error box, so callers may ignore the result. The name, LoadedTask and the saved
// status change only after the file has been written.
bool TVerifySetup::SaveVerifyTask(const QString& FileName)
{
    QString error;
    if (!WriteVerifyTaskFile(FileName, FOptions, error)) {
        // The task stays unsaved under its old name, so that closing still asks.
        ShowDialogError(SafeFormat(_("Error saving task \"%s\"!"), {FileName}));
        return false;
    }
    // A task written without one read before: closing brings back the options as they are.
    if (!LoadedTask)
        VOptions = SaveOptions(FOptions);
    VJobName = FileName;
    LoadedTask = true;
    SetEditStatus(esSaved);
    return true;
}

// Needs VOptions to have been filled by LoadVerifyTask or SaveVerifyTask, which is why callers
// check LoadedTask first. VJobName is left alone: ShowOpened still returns it after the dialog has
// closed.
void TVerifySetup::RestoreOptions()
{
    LoadedTask = false;
    SetCaptionFor(QString());
    // The qualifier is needed because the method of the same name hides the free function that
    // copies the saved values back.
    qv::RestoreOptions(VOptions, FOptions);
    FilterInvalid = false;
    FFilterError.clear();
    SetAgeMode(FOptions.AgeMode, true);
    Refresh();
}

// --- rules and shown state

bool TVerifySetup::ChooseZip()
{
    // Works on a copy of the location. A volume-based one is resolved to a real path for the
    // picker, and label and root are kept to turn the picked file back into volume form at the
    // end.
    const int mode = FOptions.VerifyMode;
    QString location = FOptions.Source;
    QString label;
    QString rest;
    QString root;
    if (SplitVolumePath(location, label, rest)) {
        const QString resolved = ResolvedVolumePath(location, true);
        if (resolved != location) {
            // The root is what the resolved path has in front of the part below the volume. If
            // "/mnt/usb/backup/a.zip" (21 characters) was resolved from the rest "backup/a.zip"
            // (12), the first 9 characters, "/mnt/usb/", are the root.
            root = resolved.left(resolved.size() - rest.size());
            location = resolved;
        } else {
            // A medium that is not there: start in the documents folder.
            label.clear();
            // With the label cleared, the step that puts the volume label back is skipped, since a
            // file picked here has nothing to do with the absent medium.
            location = GetDocumentsDir();
        }
    }
    QString dir;
    QString fileName;
    // A location that names a file is split so that the picker starts in its folder with the file
    // preselected. An empty location falls back to LastSource.
    if (LocationNamesFile(location)) {
        dir = FolderOfFile(location);
        fileName = location.mid(dir.size());
    } else {
        dir = location.isEmpty() ? LastSource : location;
    }
    // Without dialogs nothing can be picked, and the source is emptied just as when the archive
    // picker is cancelled.
    if (!FDialogs) {
        FOptions.Source.clear();
        return false;
    }
    // Archives per directory take two steps: first the root folder, then one archive below it. The
    // earlier root is offered again if it still exists.
    if (mode == vmFolderZip) {
        QString start = !FOptions.ZipBase.isEmpty() && QFileInfo(FOptions.ZipBase).isDir()
            ? FOptions.ZipBase
            : dir;
        // Cancelling the root folder leaves everything as it was.
        if (!FDialogs->BrowseDirectory(_("Select directory for verification"), GetDocumentsDir(),
                                       start))
            return false;
        dir = start;
    }
    const QString title = mode == vmFolderZip
        ? _("Select zip archive in root folder for verification")
        : _("Select zip archive for verification");
    // Unlike cancelling the root folder, cancelling here empties the source although the answer is
    // false as well. BtSourceClick compares the source before and after for this reason.
    if (!FDialogs->SelectZipFile(title, dir, fileName)) {
        FOptions.Source.clear();
        return false;
    }
    // A file picked on the resolved volume keeps the location volume-based.
    if (!label.isEmpty() && !root.isEmpty() && fileName.startsWith(root))
        fileName = PathWithVolumeLabel(fileName, label);
    // A file picked outside the volume's root keeps its plain path.
    FOptions.Source = fileName;
    FOptions.ZipBase = dir;
    return true;
}

// An unknown value becomes vmSingle. The earlier mode is remembered because a call that repeats
// the current mode, as LoadVerifyTask and FormClose make, must not be taken for a switch by the
// user.
void TVerifySetup::SetVerifyMode(int Value)
{
    const int before = FOptions.VerifyMode;
    FOptions.VerifyMode = Value == vmFolderZip || Value == vmZip ? Value : vmSingle;
    if (FOptions.VerifyMode != vmSingle) {
        // A single archive is always compared with a chosen folder. Archives per directory may
        // lie in drive folders: switching to them starts with the chosen folder, but a task
        // read or put back in that layout keeps the comparison it was saved with.
        if (FOptions.VerifyMode == vmZip || FOptions.VerifyMode != before)
            FOptions.Origin = false;
        // The decryption switch is hidden: it must not stay set unseen.
        FOptions.NoDecrypt = false;
        // A picker that nobody asked for never opens while a task is read or put back.
        if (!LoadingTask && !FNoPicker && !IsExistingFile(FOptions.Source))
            ChooseZip();
    } else if (LocationNamesFile(FOptions.Source)) {
        // Single files are verified below a folder, so a location naming an archive is cut back to
        // the folder it lies in.
        FOptions.Source = FolderOfFile(FOptions.Source);
    }
    Refresh();
}

// False only when FTP was asked for and not accepted; the source is then a local one. Switching to
// local always answers true. The second argument allows questions only in a shown dialog that is
// not loading a task.
bool TVerifySetup::SetFtpSource(bool AFtp)
{
    FOptions.VfFtp = FtpKindAccepted(AFtp, Shown() && !LoadingTask, FDialogs, FOptions.FtpPar);
    Refresh();
    return FOptions.VfFtp || !AFtp;
}

// A mode outside 0 to 11 becomes 0, all files. NoChange is for callers that put a stored value in
// place and must not mark the task as edited.
void TVerifySetup::SetAgeMode(int Value, bool NoChange)
{
    FOptions.AgeMode = Value < 0 || Value > 11 ? 0 : Value;
    if (!NoChange)
        Changed();
    Refresh();
}

QString TVerifySetup::SecCopyText(const TSecSettings& sec) const
{
    return SecCopySelectionText(sec);
}

TVerifyControls TVerifySetup::Controls() const
{
    return VerifyControls(FOptions, FHost->SchedulerAvailable());
}

// Derives the texts, images and pages from the options without changing them. PrepareEngine uses
// it as well, so a run gets the same filter description as the dialog shows.
TVerifyDisplay TVerifySetup::Display() const
{
    TVerifyDisplay d;
    d.FtpUrl = FtpUrl(FOptions.FtpPar);
    TTextFilter filter(true, true);
    ApplyTaskFilter(filter, FOptions.FilterRegular, FOptions.FilterMode, FOptions.Filter);
    d.FilterText = FilterDescription(filter);
    d.BakSecText = SecCopyText(FOptions.BakSec);
    d.SyncSecText = SecCopyText(FOptions.SyncSec);
    d.LogText = LogModeText(FOptions.ProtMode);
    d.DriveIdHint = SafeFormat(_("Drive identifier = %s"), {FOptions.DriveIdent});
    if (FOptions.VfFtp) {
        d.SourceImage = u"net-edit"_s;
        d.SourceHint = _("Select backup directory on FTP server");
        d.SourcePage = vpFtp;
    } else {
        d.SourceImage = FOptions.VerifyMode == vmSingle ? u"dir-sel"_s : u"zip-sel"_s;
        d.SourceHint = _("Select backup directory");
        d.SourcePage = vpDir;
    }
    d.PasswordImage = FOptions.DefPwd.isEmpty() ? u"key-query"_s : u"key-run"_s;
    // Only modes 3 to 10 count time units; the others work with a date or take all files.
    if (FOptions.AgeMode >= 3 && FOptions.AgeMode <= 10)
        d.CountHint = _("Enter number of ") + AgeUnitText(AgeUnitOf(FOptions.AgeMode));
    d.DestPage = FOptions.Origin ? vpOrigin : vpSelection;
    const int age = FOptions.AgeMode;
    // Modes 1, 2 and 11 ask for a date. The rest get the period page, which for mode 0 stays
    // unseen because VerifyControls hides the whole group.
    d.DatePage = age == 1 || age == 2 || age == 11 ? vpDate : vpPeriod;
    return d;
}

// Does nothing without a view, so setters and loading work the same in an unattended start.
void TVerifySetup::Refresh()
{
    if (!FView)
        return;
    FView->ApplyControls(Controls());
    FView->ShowOptions(FOptions, Display());
}

// --- task files in the dialog

int TVerifySetup::QuerySaveChanges()
{
    // A task without a name is saved through the file dialog, a named one straight to its file.
    // FormCloseQuery reads the answer: below 2 the dialog may close.
    return QuerySaveToolTask(
        EditStatus, VJobName, _("Save verify task"), At(vpDestTopRight),
        [this] { return VJobName.isEmpty() ? SaveTaskAs() : SaveVerifyTask(VJobName); },
        [this] { SetEditStatus(esSaved); });
}

bool TVerifySetup::OpenTaskFile()
{
    QString fileName;
    if (!OpenToolTaskFile(
            FDialogs, _("Load verify task"), VJobName, [this] { return QuerySaveChanges(); },
            [this](const QString& name) { return LoadVerifyTask(name); }, fileName))
        return false;
    SetCaptionFor(fileName);
    // Loading is over, so the setter may now open the picker for a zip task whose archive is not
    // found. It ran once during loading with the picker held back.
    SetVerifyMode(FOptions.VerifyMode);
    FHost->TaskFileUsed(mpVerify, fileName);
    return true;
}

bool TVerifySetup::SaveTaskAs()
{
    QString fileName;
    if (!SaveToolTaskAs(
            FDialogs, _("Save verify task"), VJobName,
            [this](const QString& name) { return SaveVerifyTask(name); }, fileName))
        return false;
    // Reached only after the file has been written, so the caption and the host's record of used
    // task files never name a file that failed to save.
    SetCaptionFor(fileName);
    FHost->TaskFileUsed(mpVerify, fileName);
    return true;
}

// --- handlers

void TVerifySetup::FormShow()
{
    SetAgeMode(FOptions.AgeMode, true);
    if (FView) {
        FView->SetCaption(FCaption);
        // Only esChanged allows saving. A task opened as esNew has to be edited or started first.
        FView->SetSaveEnabled(EditStatus == esChanged);
    }
    Refresh();
}

bool TVerifySetup::FormCloseQuery()
{
    return QuerySaveChanges() < 2;
}

// Puts the dialog back to the user's own options and forgets the passwords, so the next opening
// does not meet values of this one.
void TVerifySetup::FormClose()
{
    FHost->CloseLogViewer();
    if (LoadedTask) {
        RestoreOptions();
        // The options put back may name an archive that no longer exists. Without this flag
        // SetVerifyMode would open a file picker while the dialog is closing.
        FNoPicker = true;
        SetVerifyMode(FOptions.VerifyMode);
        FNoPicker = false;
    }
    // The fixed password, the one entered during a run and the decryption state are held in three
    // places, and each has to be cleared.
    FOptions.DefPwd.clear();
    FEngine->CryptPwd.clear();
    FEngine->Decryption.reset();
    SetEditStatus(esSaved);
    Refresh();
}

void TVerifySetup::VerifyModeClick(int mode)
{
    if (Shown())
        SetVerifyMode(mode);
    Changed();
}

void TVerifySetup::LocalClick()
{
    if (!Shown())
        return;
    SetFtpSource(false);
    Changed();
}

void TVerifySetup::FtpClick()
{
    if (!Shown())
        return;
    // A cancelled FTP dialog leaves the local kind in place (SetFtpSource applied it).
    if (SetFtpSource(true))
        Changed();
}

void TVerifySetup::BtnVolumeClick()
{
    if (!ToggleLocationVolume(FOptions.Source))
        return;
    Changed();
    Refresh();
}

void TVerifySetup::BtnAccountClick()
{
    if (EditToolAccount(FDialogs, _("Verify files"), FOptions.Source, FOptions.UserAccount,
                        FOptions.UserPwd))
        Changed();
}

void TVerifySetup::BtSourceClick()
{
    if (FOptions.VfFtp) {
        if (FDialogs && FDialogs->EditFtpSettings(FOptions.FtpPar))
            Changed();
    } else if (FOptions.VerifyMode != vmSingle) {
        // A false answer can still have emptied the source, and that counts as a change; a
        // cancelled root folder leaves it equal and does not.
        const QString before = FOptions.Source;
        if (ChooseZip() || FOptions.Source != before)
            Changed();
    } else {
        // The browser works on a copy, so cancelling leaves the source and its history as they
        // were.
        QString dir = FOptions.Source;
        if (!FDialogs
            || !BrowseBackupLocation(*FDialogs, _("Select directory for verification"), dir))
            return;
        FOptions.Source = dir;
        AddToHistory(FOptions.SourceHistory, dir, MaxHistory);
        Changed();
    }
    Refresh();
}

void TVerifySetup::TargetClick(bool origin)
{
    FOptions.Origin = origin;
    Changed();
    Refresh();
}

void TVerifySetup::BtDestClick()
{
    if (!BrowseNearestFolder(FDialogs, _("Select destination directory"), FOptions.Dest))
        return;
    AddToHistory(FOptions.DestHistory, FOptions.Dest, MaxHistory);
    Changed();
    Refresh();
}

void TVerifySetup::DriveIdClick()
{
    if (!EditDriveIdent(FDialogs, At(vpDriveIdTopRight), FOptions.DriveIdent))
        return;
    Changed();
    Refresh();
}

void TVerifySetup::BakCopiesClick()
{
    if (FDialogs
        && FDialogs->EditRestBakSettings(_("Exclude security copies from verification"),
                                         FOptions.BakSec, FOptions.SyncSec, BuJobName)) {
        Changed();
        Refresh();
    }
}

void TVerifySetup::AgeRadioClick(int mode)
{
    if (Shown())
        SetAgeMode(mode, false);
}

void TVerifySetup::TimeUnitsChange(int index)
{
    if (!Shown())
        return;
    // Modes 3 to 10 are four units with two directions each: odd and even. The unit changes while
    // the direction stays: with index 2, mode 3 becomes 2 * 2 + 3 = 7 and mode 4 becomes 8. The
    // clamp turns an index of -1 into the first unit.
    const int unit = std::clamp(index, 0, 3);
    SetAgeMode(2 * unit + ((FOptions.AgeMode & 1) ? 3 : 4), false);
}

void TVerifySetup::CountChange(int count)
{
    // Keeps the count between 1 and 999: 0 becomes 1 and 5000 becomes 999.
    FOptions.TimeCount = std::clamp(count, 1, 999);
    Changed();
}

void TVerifySetup::DateChange(TDateTime date)
{
    FOptions.Date = date;
    Changed();
}

void TVerifySetup::FilterBtnClick()
{
    if (!EditToolFilter(FDialogs, _("Filter for filenames"), _("Verify files"),
                        FOptions.FilterRegular, FOptions.FilterMode, FOptions.Filter))
        return;
    // The filter just accepted replaces one refused on loading, so runs are allowed again.
    FilterInvalid = false;
    FFilterError.clear();
    Changed();
    Refresh();
}

void TVerifySetup::MailCheckClick(bool checked)
{
    ToolMailCheck(FDialogs, ToolMailCaption(_("Verify task"), VJobName), checked, FOptions.MailMode,
                  FOptions.MailData);
    Changed();
    Refresh();
}

void TVerifySetup::MailBtnClick()
{
    if (EditToolMail(FDialogs, ToolMailCaption(_("Verify task"), VJobName), FOptions.MailMode,
                     FOptions.MailData)) {
        Changed();
        Refresh();
    }
}

void TVerifySetup::LogClick()
{
    if (EditToolLog(FDialogs, At(vpLoadTopLeft), LoadedTask, FOptions.ProtMode,
                    FOptions.TaskLogName)) {
        Changed();
        Refresh();
    }
}

void TVerifySetup::ShowLogClick()
{
    ShowToolLog(*FHost, FOptions.TaskLogName, VJobName);
}

void TVerifySetup::PasswordClick()
{
    if (!EnterFixedPassword(FDialogs, FOptions.DefPwd))
        return;
    Changed();
    Refresh();
}

void TVerifySetup::SourceTextChange(const QString& text)
{
    // Text equal to the option is no edit. A field being filled from the options therefore does
    // not mark the task as changed.
    if (text == FOptions.Source)
        return;
    FOptions.Source = text;
    Changed();
}

void TVerifySetup::DestTextChange(const QString& text)
{
    if (text == FOptions.Dest)
        return;
    FOptions.Dest = text;
    Changed();
}

void TVerifySetup::CheckClick(TVerifyCheck box, bool checked)
{
    if (box == vkUnpack)
        FOptions.UnpackCB = checked;
    else
        FOptions.NoDecrypt = checked;
    Changed();
}

// The results can be dropped: a failed save has shown its box and left the task unsaved.
void TVerifySetup::SaveBtnClick()
{
    if (VJobName.isEmpty())
        (void)SaveTaskAs();
    else
        (void)SaveVerifyTask(VJobName);
}

// The timer refers to the task by its file name, so a task has to be saved or opened before one is
// made.
void TVerifySetup::SchedTaskClick(QPoint pos)
{
    if (ToolTaskForSchedule(
            LoadedTask, VJobName, [this](const QString& name) { return SaveVerifyTask(name); },
            [this] { return SaveTaskAs(); }, [this] { return OpenTaskFile(); }))
        (void)FScheduler->NewTimer(pos, -1, paVerify, ActiveTaskDir, VJobName);
}

void TVerifySetup::InfoClick(QPoint pos)
{
    FVersionBox->ShowVersionInfo(pos);
}

// --- runs

namespace {

// The engine's view of the dialog for one run.
void PrepareEngine(TVerifyEngine& engine, const TVerifySetup& setup, const TVerifyDisplay& shown)
{
    // Caption, task name and filter text are copied, so this has to run after a task has been
    // loaded and again for each run. The file count and the zip encryption mark start over.
    engine.Caption = setup.Caption();
    engine.VJobName = setup.VJobName;
    engine.LoadedTask = setup.LoadedTask;
    engine.FilterText = shown.FilterText;
    engine.TotalFiles = 0;
    engine.ZipEnc = false;
    (void)engine.ApplyFilter();
}

// What a run raised ends it as failed, in the log and the exit status.
TBuResult VerifyRunFailed(TVerifyEngine& engine, TRestoreHost& host, TRunLog& log, const char* what)
{
    // The callers have released the connection by now, so the engine must not keep its pointer to
    // it.
    engine.FTP = nullptr;
    return ToolRunFailed(log, host, _("Unexpected error during verification"), what);
}

} // namespace

// Answers brError both for a failed connection and for a failed run; connected tells the two apart
// for the caller's message.
TBuResult TVerifySetup::RunOverFtp(bool Prompt, bool Quiet, int Wait, bool* connected)
{
    TBuResult result = brError;
    const bool ok = FRuns->ConnectFtp(FOptions.FtpPar, FTP);
    if (connected)
        *connected = ok;
    if (ok) {
        // The engine only borrows the connection that FTP owns. On each way out its pointer is
        // cleared before the connection is destroyed, also when the run throws.
        FEngine->FTP = FTP.get();
        try {
            result = FRuns->RunFtpVerify(*FEngine, *FHost, Prompt, Quiet, Wait);
        } catch (...) {
            FEngine->FTP = nullptr;
            FTP.reset();
            throw;
        }
        FEngine->FTP = nullptr;
    }
    FTP.reset();
    return result;
}

// Checks the options in order, runs the engine and answers brError when a check fails. Messages
// appear as boxes because the user is at the dialog.
TBuResult TVerifySetup::StartClick()
{
    TVerifyEngine& engine = *FEngine;
    // Password, key mode and action left by an earlier run must not carry over into this one.
    engine.CryptPwd.clear();
    engine.KeyMode = 0;
    engine.VfAction = 0;
    FHost->SetExitCode(exOK);
    // A new task counts as changed once it is started, so it can be saved without a further edit.
    if (EditStatus == esNew)
        SetEditStatus(esChanged);
    TToolKeepAwake awake(*FHost);

    TVerifyReports reports(*this, true);
    TTaskLog& log = reports.Log;
    PrepareEngine(engine, *this, Display());

    const int wait = ProgramSettings.ViewSettings.AutoWaitTime;
    TBuResult result = brError;
    bool ran = false;
    if (FView)
        FView->SetRunning(true);
    // The filter is checked first, then the folders. Nothing is connected or counted until the
    // options can describe a run.
    try {
        if (FilterInvalid) {
            // The filter the task names was refused: the run would take other files than the
            // task means.
            ShowDialogError(InvalidTaskText(FFilterError));
        } else if (FOptions.VfFtp && !FOptions.Origin && FOptions.Dest.isEmpty()) {
            // Also for a backup on an FTP server: without a folder the references would be
            // looked for below the program's working folder.
            ShowDialogError(_("Please specify the directory used for verification!"));
        } else if (FOptions.VfFtp) {
            bool connected = true;
            result = RunOverFtp(true, false, wait, &connected);
            ran = connected;
            if (!connected)
                ShowDialogError(_("Connection to FTP server failed") + u": "_s
                                + FtpUrl(FOptions.FtpPar));
        } else if (FOptions.Source.isEmpty()) {
            ShowDialogError(_("Please specify the directory to be verified!"));
        } else if (!FOptions.Origin && FOptions.Dest.isEmpty()) {
            ShowDialogError(_("Please specify the directory used for verification!"));
        } else {
            AddToHistory(FOptions.SourceHistory, FOptions.Source, MaxHistory);
            AddToHistory(FOptions.DestHistory, FOptions.Dest, MaxHistory);
            Refresh();
            // RunLocalVerify leaves status at 0 when it could start. A 2 names the comparison
            // folder as missing, another value the source.
            int status = 0;
            result = FRuns->RunLocalVerify(engine, *FHost, true, false, FOptions.VerifyMode, wait,
                                           status);
            ran = status == 0;
            // A run the user cancelled gets no box about missing folders.
            if (result == brError && status != 0 && FHost->ExitCode() != exCancelled) {
                if (status == 2)
                    ShowDialogError(
                        SafeFormat(_("Could not find directory: \"%s\""), {FOptions.Dest}));
                else if (FOptions.VerifyMode != vmSingle)
                    ShowDialogError(SafeFormat(_("File\n\"%s\"\nnot found!"), {FOptions.Source}));
                else
                    ShowDialogError(
                        SafeFormat(_("Could not find directory: \"%s\""), {FOptions.Source}));
            }
        }
    } catch (const std::exception& e) {
        // Releases the connection before the failure is logged; if RunOverFtp has already done so,
        // this has no effect.
        FTP.reset();
        result = VerifyRunFailed(engine, *FHost, log, e.what());
        ran = false;
    }
    if (FView)
        FView->SetRunning(false);

    awake.Release();
    reports.Close();
    // Passwords live no longer than the run, whether it succeeded, failed or never began.
    engine.CryptPwd.clear();
    engine.Decryption.reset();
    FHost->UpdateLogView();
    if (FView)
        FView->BringToFront();
    // A result other than brOK and brError stands for a further action, which the host carries out
    // only if the run really took place.
    if (ran && result != brOK && result != brError)
        FHost->PerformAction(result);
    return result;
}

// --- the entries

TBuResult TVerifySetup::StartVerify(const QString& tn, int PMode, int WtDel, int SelAction,
                                    TInteraction IaMode)
{
    // Runs a task file without opening the dialog. Each failure is gathered in message and result,
    // so that box, log, mail and exit code are served at one place after the run.
    TVerifyEngine& engine = *FEngine;
    engine.CryptPwd.clear();
    engine.KeyMode = 0;
    // Set before the task is read, because a task file without a log mode takes the current value
    // as its default.
    FOptions.ProtMode = PMode;
    FHost->SetExitCode(exOK);
    // Quiet and prompt are asked separately: a mode that is neither shows no boxes but still
    // passes quiet as false to the run.
    const bool quiet = IsQuietMode(IaMode);
    const bool prompt = IaMode == iaPrompt;
    TMainWindowServices& mainWindow = FHost->RunServices();
    if (quiet)
        mainWindow.StartIconAnimate(u'V');
    engine.VfAction = SelAction;
    TToolKeepAwake awake(*FHost);

    // Nobody watches an unattended start: what the task file's boxes would say is logged.
    FNoBoxes = !prompt;
    const bool readFailed = !LoadVerifyTask(tn);
    FNoBoxes = false;
    if (!readFailed)
        SetCaptionFor(tn);

    // The log settings are taken from the options, the task name and the caption, so the reports
    // can be created only after the task has been loaded.
    TVerifyReports reports(*this, !quiet);
    TTaskLog& log = reports.Log;
    PrepareEngine(engine, *this, Display());

    TBuResult result = brError;
    QString message;
    bool invalid = false;
    try {
        if (readFailed) {
            message = FReadError;
            invalid = true;
        } else if (FilterInvalid) {
            // A filter that was refused would verify what the task never meant to: the run
            // ends before anything is counted.
            message = InvalidTaskText(FFilterError);
            invalid = true;
        } else if (FOptions.VfFtp && !FOptions.Origin && FOptions.Dest.isEmpty()) {
            // Without a folder the references would be looked for below the working folder.
            message = _("Please specify the directory used for verification!");
            invalid = true;
        } else if (FOptions.VfFtp) {
            bool connected = true;
            result = RunOverFtp(prompt, quiet, WtDel, &connected);
            // A run that failed with a status of its own (errors, cancel) has logged why.
            if (result == brError && (!connected || FHost->ExitCode() == exOK)) {
                message = _("Connection to FTP server failed") + u": "_s + FtpUrl(FOptions.FtpPar);
                // Replaces exOK only where the run has not set a status of its own, or where there
                // was no connection at all.
                FHost->SetExitCode(exSourceNotFound);
            }
        } else if (FOptions.Source.isEmpty()) {
            message = _("Please specify the directory to be verified!");
            invalid = true;
        } else if (!FOptions.Origin && FOptions.Dest.isEmpty()) {
            message = _("Please specify the directory used for verification!");
            invalid = true;
        } else {
            int status = 0;
            result = FRuns->RunLocalVerify(engine, *FHost, prompt, quiet, FOptions.VerifyMode,
                                           WtDel, status);
            // A status the run set itself (errors, cancel) stays with its lines.
            const int code = FHost->ExitCode();
            // Status 1 concerns the source, which is an archive in the zip layouts and a folder
            // otherwise. The marks (S) and (D) tell source from comparison folder in the otherwise
            // equal text.
            if (result == brError && status != 0 && (code == exOK || code == exSourceNotFound)) {
                if (status == 1 && FOptions.VerifyMode != vmSingle)
                    message = SafeFormat(_("File\n\"%s\"\nnot found!"), {FOptions.Source});
                else if (status == 1)
                    message = SafeFormat(_("Could not find directory: \"%s\""), {FOptions.Source})
                        + u" (S)"_s;
                else
                    message = SafeFormat(_("Could not find directory: \"%s\""), {FOptions.Dest})
                        + u" (D)"_s;
                FHost->SetExitCode(exSourceNotFound);
            }
        }
        // An unusable task gets its own code, apart from a run that failed.
        if (invalid)
            FHost->SetExitCode(exInvalidTask);
        else if (result == brError && FHost->ExitCode() == exOK)
            // A failure is never reported as success.
            FHost->SetExitCode(exRunErrors);
    } catch (const std::exception& e) {
        FTP.reset();
        result = VerifyRunFailed(engine, *FHost, log, e.what());
        // VerifyRunFailed has already logged the reason. With an empty message neither the box nor
        // the report of a failed start follows.
        message.clear();
    }
    // The box of a task that could not be read was shown while it was read.
    if (result == brError && !message.isEmpty() && prompt && !readFailed)
        ErrorDialog(message);
    if (quiet)
        mainWindow.StopIconAnimate(false);

    // Has to come before the reports are closed, as it still writes to their log and mail.
    if (result == brError && !message.isEmpty())
        ReportFailedStart(log, engine.Mail(), LogSettings(*this), FOptions.MailData,
                          _("Verify task") + u": "_s + QFileInfo(tn).fileName(), _("Verified on "),
                          IaMode, message);
    reports.Close();
    engine.CryptPwd.clear();
    engine.Decryption.reset();
    // The task file ran without the dialog: the dialog keeps what the user chose in it, and the
    // program's settings never take the task's values or its password.
    if (LoadedTask) {
        // Clears LoadedTask and brings back the options set aside by LoadVerifyTask. The picker is
        // held back as in FormClose, since nobody may be there to answer it.
        RestoreOptions();
        FNoPicker = true;
        SetVerifyMode(FOptions.VerifyMode);
        FNoPicker = false;
        SetEditStatus(esSaved);
    }
    awake.Release();
    FHost->UpdateLogView();
    return result;
}

// Opens the dialog for a new task with the values of a backup task file. Returns the name of the
// verify task saved or opened meanwhile, or an empty text.
QString TVerifySetup::VerifyNew(const QString& BuTask)
{
    const TVerifyTakeOver t = ReadVerifyTakeOver(BuTask);
    const QString driveId = t.DriveIdent.isEmpty() ? DefaultDriveIdent() : t.DriveIdent;
    // The filter of the last task does not carry over to a new one.
    FOptions.FilterRegular = false;
    FOptions.FilterMode = fmOff;
    FOptions.Filter = u"*"_s;
    FOptions.AgeMode = 0;
    // A backup task that cannot be read is said; the dialog opens with the defaults.
    if (!t.Error.isEmpty())
        ShowDialogError(t.Error);
    // Account and security-copy names of the last task are replaced too. The documents folder is
    // passed as the comparison folder, so the dialog starts with a chosen folder instead of the
    // original source.
    if (!t.Found) {
        FOptions.UserAccount.clear();
        FOptions.UserPwd.clear();
        DefaultSecCopyNames(FOptions.BakSec, FOptions.SyncSec);
        return OpenDir(BuTask, QString(), QString(), GetDocumentsDir(), driveId, vmSingle, false);
    }
    FOptions.BakSec = t.BakSec;
    FOptions.SyncSec = t.SyncSec;
    FOptions.UserAccount = t.UserAccount;
    // A password without an account is not taken over.
    FOptions.UserPwd = t.UserAccount.isEmpty() ? QString() : t.UserPwd;
    if (t.Ftp)
        return VerifyFTP(t.FtpPar, BuTask, t.Dest, driveId);
    return OpenDir(BuTask, t.Source, t.ZipBase, t.Dest, driveId, t.VerifyMode, t.UnComp);
}

// Resets what belongs to a single task: name, log file, refused filter and file count. Calling it
// first matters, since the setters that follow work on these options.
void TVerifySetup::BeginOpening(const QString& BuTask, const QString& DriveId)
{
    BuJobName = BuTask;
    FOptions.DriveIdent = WithDrivePlaceholder(DriveId);
    SetCaptionFor(QString());
    // A remembered date in the future is pulled back to today; an earlier one stays.
    FOptions.Date = std::min(FOptions.Date, Today());
    FEngine->CryptPwd.clear();
    FEngine->TotalFiles = 0;
    FOptions.ProtMode = TestLogMode(8);
    FOptions.TaskLogName.clear();
    VJobName.clear();
    LoadedTask = false;
    FilterInvalid = false;
    FFilterError.clear();
}

// Runs after SetVerifyMode because the comparison chosen here replaces the one that setter may
// have made. An empty folder means comparing with the source and leaves the old text in Dest.
void TVerifySetup::EndOpening(const QString& ADest)
{
    if (ADest.isEmpty()) {
        FOptions.Origin = true;
    } else {
        AddToHistory(FOptions.DestHistory, ADest, MaxHistory);
        FOptions.Dest = ADest;
        FOptions.Origin = false;
    }
    FOptions.FilterRegular = false;
    FOptions.FilterMode = fmOff;
    FOptions.Filter = u"*"_s;
    SetAgeMode(0, true);
    // Comes last, so that the steps of opening do not leave the new task marked as edited.
    SetEditStatus(esNew);
    Refresh();
}

// ShowModal returns once the dialog has closed. VJobName was emptied by BeginOpening, so it is
// empty unless a task was saved or opened in between; VerifyTask enters with the loaded name.
QString TVerifySetup::ShowOpened()
{
    if (FView)
        FView->ShowModal();
    FEngine->CryptPwd.clear();
    FEngine->Decryption.reset();
    return VJobName;
}

QString TVerifySetup::OpenDir(const QString& BuTask, const QString& ASource, const QString& ABase,
                              const QString& ADest, const QString& DriveId, int Mode, bool UnComp)
{
    BeginOpening(BuTask, DriveId);
    InitFtpParams(FOptions.FtpPar);
    // Without a known source the field keeps its text. Otherwise only the part before the first
    // placeholder is used, as the rest differs from backup to backup.
    if (!ASource.isEmpty()) {
        const QString location = PathBeforePlaceholder(ASource);
        AddToHistory(FOptions.SourceHistory, location, MaxHistory);
        FOptions.Source = location;
    }
    FOptions.ZipBase = ABase;
    FOptions.UnpackCB = UnComp;
    // Source and ZipBase have to be in place before the two setters: with a zip layout and no
    // existing archive, SetVerifyMode opens the picker, which starts from them.
    SetFtpSource(false);
    SetVerifyMode(Mode);
    EndOpening(ADest);
    return ShowOpened();
}

QString TVerifySetup::VerifyDir(const QString& BuTask, const QString& ASource, const QString& ABase,
                                const QString& ADest, const QString& DriveId, int DestMode,
                                bool UnComp)
{
    // Turns the backup's destination mode into a layout: up to 3 is single files, 4 and 5 one
    // archive, 6 and above archives per directory.
    const int mode = DestMode <= 3 ? vmSingle : DestMode <= 5 ? vmZip : vmFolderZip;
    return OpenDir(BuTask, ASource, ABase, ADest, DriveId, mode, UnComp);
}

QString TVerifySetup::VerifyFTP(const TFtpParams& AFtpPar, const QString& BuTask,
                                const QString& ADest, const QString& DriveId)
{
    BeginOpening(BuTask, DriveId);
    FOptions.FtpPar = AFtpPar;
    FOptions.FtpPar.CaseMode = tcNone;
    // FTP backups are verified as separate files, so the layout is set before the source is
    // switched.
    SetVerifyMode(vmSingle);
    // The directory is cut only if FTP was accepted.
    if (SetFtpSource(true) && !FOptions.FtpPar.Directory.isEmpty())
        FOptions.FtpPar.Directory = PathBeforePlaceholder(FOptions.FtpPar.Directory);
    EndOpening(ADest);
    return ShowOpened();
}

QString TVerifySetup::VerifyTask(const QString& VerFile)
{
    // As in StartVerify, this comes before loading because it is the default for a task file
    // without a log mode.
    FOptions.ProtMode = TestLogMode(8);
    // The error's box has been shown; a dialog with other options than the task's would save
    // them under its name.
    if (!LoadVerifyTask(VerFile))
        return QString();
    SetCaptionFor(VerFile);
    FEngine->CryptPwd.clear();
    return ShowOpened();
}

void TVerifySetup::ResetPosition()
{
    if (FView)
        FView->ResetPosition();
}

} // namespace qv
