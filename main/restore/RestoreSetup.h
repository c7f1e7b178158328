// The restore window without its widgets: the options it shows and the task file it holds, the
// rules that tie its controls together, every handler, the task files loaded and saved, the
// scheduled-task button and the interactive start. The widget shows what TRestoreView is told;
// the dialogs are reached through TRestoreDialogs, the runs, the scheduling wizard and the
// version box through the small services below, which later parts of the program fill.
#pragma once

#include "base/BuConsts.h"
#include "restore/RestoreEngine.h"
#include "restore/RestoreOptions.h"

#include <QPoint>
#include <QString>

#include <array>
#include <functional>
#include <memory>

namespace qv {

class TExtFtp;
class TmMailer;
class TRunLog;
class TRunMailReport;
class TRunProgress;
class TMainProgram;
enum TMainPage : int;

// The controls whose state follows from the others.
enum TRestoreControl : int {
    rwUncompress, // "Uncompress:" with "gz/gze" and "zip files"
    rwRbFolderZip,
    rwRbZip,
    rwRbFtp,
    rwTargetChoice, // rbtOrigin and rbtSelect
    rwSync,
    rwPerms,
    rwAltStreams,
    rwSummary,
    rwCreationTime,
    rwJunctions,
    rwDecrypt,
    rwBakFiles, // the security-copy group
    rwTimeSettings,
    rwCount
};

struct TRestControlState
{
    bool Enabled = true;
    bool Shown = true;
    // For check boxes: the value the box shows (a disabled box is unchecked).
    bool Checked = false;
};

struct TRestoreControls
{
    std::array<TRestControlState, rwCount> C {};
    TRestControlState& operator[](TRestoreControl c) { return C[size_t(c)]; }
    const TRestControlState& operator[](TRestoreControl c) const { return C[size_t(c)]; }
};

// The rules of the window's controls as one function of the options and the file system of
// the backup location.
TRestoreControls RestoreControls(const TRestoreOptions& o, TFileSystem sourceType);

// The texts and images the window shows beside the options themselves.
struct TRestoreDisplay
{
    QString FtpUrl; // the read-only FTP field
    QString FilterText;
    QString BakSecText; // "from backup:"
    QString SyncSecText; // "from synchronization:"
    QString LogText; // lbProt
    QString DriveIdHint; // "Drive identifier = %s"
    QString SourceImage; // "dir-sel", "net-edit" or "folder-select"
    QString SourceHint;
    QString PasswordImage; // "key-run" or "key-query"
    QString CountHint; // "Enter number of days", …
};

// Where a dialog opens: a corner of one of the window's buttons, on the screen.
enum TRestoreCorner : int {
    rpDriveIdTopRight,
    rpTimeSettingsBottomLeft,
    rpLoadTopLeft,
    rpRestoreOfTopLeft,
    rpCenter
};

// What the logic asks of the window.
class TRestoreView
{
public:
    virtual ~TRestoreView() = default;
    // Every control shows the options (no handler runs while they are set).
    virtual void ShowOptions(const TRestoreOptions& options, const TRestoreDisplay& display) = 0;
    virtual void ApplyControls(const TRestoreControls& controls) = 0;
    virtual void SetCaption(const QString& caption) = 0;
    virtual void SetSaveEnabled(bool enabled) = 0;
    virtual bool IsShown() const = 0;
    virtual QPoint Corner(TRestoreCorner corner) const = 0;
    // The restore-of boxes and the start button are disabled while a run works.
    virtual void SetRunning(bool /*running*/) { }
    // Shows the window modally and returns when it was closed (the entries that open it).
    virtual void ShowModal() { }
    // The window goes back to its first place on the screen.
    virtual void ResetPosition() { }
};

// The dialogs the window opens. Each is true when confirmed, with the values changed only then.
class TRestoreDialogs
{
public:
    virtual ~TRestoreDialogs() = default;
    // The FTP settings of a restore (not of a backup, first page).
    virtual bool EditFtpSettings(TFtpParams& ftpPar) = 0;
    // The zip picker in Dir with FileName proposed; the chosen path in FileName.
    virtual bool SelectZipFile(const QString& title, const QString& dir, QString& fileName) = 0;
    // The folder picker starting in Dir (hidden entries shown); the chosen folder in Dir.
    virtual bool BrowseDirectory(const QString& title, const QString& homeDir, QString& dir) = 0;
    // The open and save dialogs of restore tasks; the chosen file in FileName.
    virtual bool OpenTaskFile(const QString& title, const QString& dir, QString& fileName) = 0;
    virtual bool SaveTaskFile(const QString& title, const QString& dir, QString& fileName) = 0;
    virtual bool EditAccount(const QString& title, const QString& hint, QString& user, QString& pwd)
        = 0;
    virtual bool EditTextFilter(const QString& title, const QString& desc, TTextFilter& filter) = 0;
    virtual bool EditRestBakSettings(const QString& title, TSecSettings& bakSec,
                                     TSecSettings& syncSec, const QString& buTask)
        = 0;
    virtual bool EditTimeTolerance(QPoint pos, int& diff, bool& dlSt) = 0;
    virtual bool EditLogSettings(QPoint pos, int& logMode, QString& logName) = 0;
    virtual bool EditLogMode(QPoint pos, int& logMode) = 0;
    virtual bool EditMailSettings(const QString& caption, TMailData& mailData, TMailMode& mode) = 0;
    virtual bool NewPassword(const QString& title, QString& pwd, int minLen) = 0;
    virtual bool EnterText(QPoint pos, const QString& title, const QString& desc, QString& text)
        = 0;
};

class TRestoreSetup;

// The restore runs (restore/RestoreRuns.h has the program's). Without them nothing runs and the
// result is brError.
class TRestoreRuns
{
public:
    virtual ~TRestoreRuns() = default;
    // Status: 1 when the backup location was missing, 2 the selected target.
    virtual TBuResult RunLocalRestore(TRestoreSetup& /*setup*/, bool /*Interactive*/,
                                      bool /*Quiet*/, int /*Wait*/, int& /*Status*/)
    {
        return brError;
    }
    // The client the caller connected is setup.FTP (also lent as Engine().FTP).
    virtual TBuResult RunFtpRestore(TRestoreSetup& /*setup*/, bool /*Interactive*/, bool /*Quiet*/,
                                    int /*Wait*/)
    {
        return brError;
    }
    // Creates and connects the FTP client of the run (task/FtpConnect's ConnectFtp).
    virtual bool ConnectFtp(const TFtpParams& ftpPar, std::unique_ptr<TExtFtp>& ftp);
};

// The scheduling wizard of the scheduled-task button (a new restore timer for RJobName).
// Without it an information box says that scheduled tasks cannot be made yet.
class TRestoreScheduling
{
public:
    virtual ~TRestoreScheduling() = default;
    // A new timer (Index -1) that restores RJobName; the modal result.
    virtual int Execute(int index, const QString& taskDir, const QString& rJobName);
};

// The program's version box of the "Info" button, centred on the active window's monitor; Pos
// (where the button is) is for a box of a test's own.
class TRestoreVersionBox
{
public:
    virtual ~TRestoreVersionBox() = default;
    virtual void ShowVersionInfo(QPoint pos);
};

// What the window asks of the main window. The default has none: nothing is shown, the exit
// status is the process-wide one, the keep-awake is the logind inhibitor of the runs.
class TRestoreHost
{
public:
    virtual ~TRestoreHost() = default;
    virtual TMainWindowServices& RunServices() { return FNoMain; }
    virtual int ExitCode() const;
    virtual void SetExitCode(int code);
    // Keeps the system and the display awake while On.
    virtual void KeepAwake(bool on);
    // The log viewer reads its file again; a log is shown; the viewer closes.
    virtual void UpdateLogView() { }
    virtual void ShowLog(const QString& /*logName*/) { }
    virtual void CloseLogViewer() { }
    // The action after a run (shutdown, log-off, standby, hibernate, …).
    virtual void PerformAction(TBuResult /*result*/) { }
    // The program's mailer for the mail dialog; null: none.
    virtual TmMailer* Mailer() { return nullptr; }
    // The user's timers can be reached.
    virtual bool SchedulerAvailable() const { return false; }
    // The program's run-progress display; null: none (a run then shows no progress and no
    // final status).
    virtual TRunProgress* Progress() { return nullptr; }
    // The mail report of a run that writes Log: the engine's over Mailer(); null without a
    // mailer (the run's report then collects its lines and sends nothing).
    virtual std::unique_ptr<TRunMailReport> MakeMailReport(TRunLog& log);
    // A task file of the tool Kind was loaded or saved in its window: it goes on top of the
    // main window's recent tasks of the kind.
    virtual void TaskFileUsed(TMainPage /*kind*/, const QString& /*fileName*/) { }

private:
    TMainWindowServices FNoMain;
};

// The host over the main program's control.
class TProgramRestoreHost : public TRestoreHost
{
public:
    explicit TProgramRestoreHost(TMainProgram& program);
    TMainWindowServices& RunServices() override;
    void SetExitCode(int code) override;
    void ShowLog(const QString& logName) override;
    void PerformAction(TBuResult result) override;
    TmMailer* Mailer() override;
    bool SchedulerAvailable() const override;
    TRunProgress* Progress() override;
    void TaskFileUsed(TMainPage kind, const QString& fileName) override;
    // Set by the windows: the viewer reloads or closes.
    std::function<void()> OnUpdateLogView;
    std::function<void()> OnCloseLogViewer;
    void UpdateLogView() override;
    void CloseLogViewer() override;

private:
    TMainProgram& FProgram;
};

// The check boxes whose change only marks the task changed.
enum TRestoreCheck : int {
    rkGzUnpack,
    rkZipUnpack,
    rkNoDecrypt,
    rkEmptyDirs,
    rkResArchive,
    rkSync,
    rkCreationTime,
    rkPerms,
    rkSummary,
    rkJunctions,
    rkAltStreams
};

class TRestoreSetup
{
public:
    TRestoreSetup();
    ~TRestoreSetup();
    TRestoreSetup(const TRestoreSetup&) = delete;
    TRestoreSetup& operator=(const TRestoreSetup&) = delete;

    // --- services (not owned; null returns to the default)
    void SetView(TRestoreView* view) { FView = view; }
    void SetDialogs(TRestoreDialogs* dialogs) { FDialogs = dialogs; }
    void SetRuns(TRestoreRuns* runs) { FRuns = runs ? runs : &FNoRuns; }
    void SetScheduling(TRestoreScheduling* s) { FScheduling = s ? s : &FNoScheduling; }
    void SetVersionBox(TRestoreVersionBox* box) { FVersionBox = box ? box : &FOwnVersionBox; }
    void SetHost(TRestoreHost* host) { FHost = host ? host : &FNoHost; }
    TRestoreHost& Host() { return *FHost; }
    // The file system of a location (GetFileSystem unless a test sets its own).
    std::function<TFileSystem(const QString& path)> FileSystem;

    TRestoreOptions& Options() { return FOptions; }
    const TRestoreOptions& Options() const { return FOptions; }
    TRestoreEngine& Engine() { return *FEngine; }

    // --- state of the window
    QString RJobName; // the open restore task file
    bool LoadedTask = false;
    bool LoadingTask = false;
    TEditStatus EditStatus = esNew;
    TROptions ROptions;
    QString LastSource; // folder offered when the location is empty
    QString BuJobName; // backup task the window was opened for
    TFileSystem SourceType = fsNotAvail;
    bool IsAdmin = false;
    QString IniName; // the program settings file, empty until Init
    // The task's "Filter" was refused: the task is invalid and an unattended run refuses it.
    bool FilterInvalid = false;
    // The last start's FTP client while the FTP run works.
    std::unique_ptr<TExtFtp> FTP;

    // --- settings and task files
    void Init(const QString& AIniName);
    void SaveToIni();
    // False, with the options unchanged and an error box unless no boxes are shown, when the
    // file exists and cannot be read; the error's text is then in ReadError().
    bool ReadRestoreTask(const QString& FileName);
    const QString& ReadError() const { return FReadError; }
    // False after an error box when the file could not be written.
    bool WriteRestoreTask(const QString& FileName);
    void RestoreOptions();

    // --- rules and shown state
    void SetEditStatus(TEditStatus Value);
    void UpdateOptionControls();
    void SetRestMode(int Mode, bool Loading);
    bool SetFtpMode(bool AFtp);
    void SetAgeMode(int Mode, bool Loading);
    void SetUnpackMode(int Kind);
    // The two summary texts of the security-copy group.
    QString SecCopyText(const TSecSettings& sec) const;
    // Shows everything again (after each handler).
    void Refresh();
    TRestoreDisplay Display() const;
    const TRestoreControls& Controls() const { return FControls; }
    QString Caption() const { return FCaption; }

    // --- task files in the window
    int QuerySaveTask();
    bool LoadTask();
    bool SaveTaskAs();

    // --- handlers
    void FormShow();
    bool FormCloseQuery();
    void FormClose();
    void BtSourceClick();
    void RestModeClick(int mode);
    void LocalClick();
    void FtpClick();
    void ToggleVolumeClick();
    void AccountClick();
    void BtDestClick();
    void TargetClick(bool origin);
    void DriveIdClick();
    void FilterBtnClick();
    void BakCopiesClick();
    void SecCopyCheckClick(bool checked);
    void OverwriteClick(int index);
    void TimeSettingsClick();
    void AgeRadioClick(int mode);
    void TimeUnitsChange(int index);
    void CountChange(int count);
    void DateChange(TDateTime date);
    void PasswordClick();
    void LogClick();
    void ShowLogClick();
    void MailCheckClick(bool checked);
    void MailBtnClick();
    void SourceTextChange(const QString& text);
    void DestTextChange(const QString& text);
    void CheckClick(TRestoreCheck box, bool checked);
    void SaveBtnClick();
    void SchedTaskClick();
    void InfoClick(QPoint pos);
    TBuResult StartClick();

    // --- the entries of the main window
    // Runs the restore task file tn without showing the window: WtDel the waiting of the
    // progress display and the boxes, SelAction the action preset after the run, IaMode how
    // the run deals with the user. The run's result; the exit status is set.
    TBuResult StartRestore(const QString& tn, int WtDel, int SelAction, TInteraction IaMode);
    // A new restore of the destination of the backup task BuTask (defaults when it does not
    // exist), shown modally; the restore task file read or written meanwhile, else empty.
    QString RestoreDir(const QString& BuTask);
    // The restore task RestFile shown modally; the task file read or written meanwhile.
    QString RestoreTask(const QString& RestFile);
    void ResetPosition();

private:
    void Changed();
    void ShowDialogError(const QString& msg);
    QString Title() const;
    void SetCaptionFor(const QString& fileName);
    QPoint At(TRestoreCorner corner) const;
    bool Shown() const;
    bool OpenZipPicker();
    QString ResolveLocation(const QString& location, QString& drive, QString& label) const;
    // The FTP restore over a connection made for it and closed afterwards; brError without one.
    // Connected, when given, tells whether the connection was made.
    TBuResult RunOverFtp(bool interactive, bool quiet, int wait, bool* connected = nullptr);
    // What a run raised (What) ends it as failed, in the log and the exit status.
    TBuResult RunFailed(TRunLog& log, const char* what);

    TRestoreOptions FOptions;
    std::unique_ptr<TRestoreEngine> FEngine;
    TRestoreControls FControls;
    QString FCaption;
    TRestoreView* FView = nullptr;
    TRestoreDialogs* FDialogs = nullptr;
    TRestoreRuns FNoRuns;
    TRestoreRuns* FRuns = &FNoRuns;
    TRestoreScheduling FNoScheduling;
    TRestoreScheduling* FScheduling = &FNoScheduling;
    TRestoreVersionBox FOwnVersionBox;
    TRestoreVersionBox* FVersionBox = &FOwnVersionBox;
    TRestoreHost FNoHost;
    TRestoreHost* FHost = &FNoHost;
    // An unattended start reads its task without boxes: what they would say goes to the log.
    bool FNoBoxes = false;
    QString FFilterError;
    QString FReadError;
};

} // namespace qv
