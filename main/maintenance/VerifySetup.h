// The verify dialog without its widgets: the task it holds (the options and the state of the
// dialog), the rules that tie its controls together, every handler, the task files loaded and
// saved, the scheduled-task button, the interactive start and the unattended run of a task
// file, and the openings for a new task, a backup destination and a saved task. The widget
// shows what TVerifyView is told; the dialogs are the restore window's (TRestoreDialogs, with
// the verify task files), the host is the tools' (TRestoreHost), the runs are behind
// TVerifyRuns, the scheduling wizard behind TToolScheduler, the version box behind
// TRestoreVersionBox.
#pragma once

#include "base/BuConsts.h"
#include "maintenance/VerifyEngine.h"
#include "maintenance/VerifyOptions.h"
#include "maintenance/VerifyRuns.h"
#include "restore/RestoreSetup.h"
#include "shell/ToolTasks.h"

#include <QPoint>
#include <QString>

#include <array>
#include <memory>

namespace qv {

class TExtFtp;

// The controls whose state follows from the others.
enum TVerifyControl : int {
    vcRbFolderZip,
    vcRbZip,
    vcRbFtp,
    vcTargetChoice, // rbtOrigin and rbtSelect
    vcUnpack, // UnpackCB
    vcDecrypt, // cbDecrypt
    vcBakFiles, // the security-copy group
    vcDateGroup, // pcDate
    vcSchedTask,
    vcCount
};

struct TVerifyControlState
{
    bool Enabled = true;
    bool Shown = true;
};

struct TVerifyControls
{
    std::array<TVerifyControlState, vcCount> C {};
    TVerifyControlState& operator[](TVerifyControl c) { return C[size_t(c)]; }
    const TVerifyControlState& operator[](TVerifyControl c) const { return C[size_t(c)]; }
};

// The rules of the dialog's controls as one function of the options (Scheduler: the user's
// timers can be reached).
TVerifyControls VerifyControls(const TVerifyOptions& o, bool Scheduler);

// The pages of the dialog's page controls.
enum TVerifySourcePage : int { vpDir, vpFtp };
enum TVerifyDestPage : int { vpOrigin, vpSelection };
enum TVerifyDatePage : int { vpPeriod, vpDate };

// The texts, images and pages the dialog shows beside the options themselves.
struct TVerifyDisplay
{
    QString FtpUrl; // edtFtp
    QString FilterText;
    QString BakSecText; // laBakSec
    QString SyncSecText; // lasyncSec
    QString LogText; // lbProt
    QString DriveIdHint; // "Drive identifier = %s"
    QString SourceImage; // btSource: "dir-sel" (folder), "net-edit" (FTP), "zip-sel" (archive)
    QString SourceHint;
    QString PasswordImage; // "key-run" with a fixed password, else "key-query"
    QString CountHint; // "Enter number of days", …
    TVerifySourcePage SourcePage = vpDir;
    TVerifyDestPage DestPage = vpOrigin;
    TVerifyDatePage DatePage = vpPeriod;
};

// Where a dialog or question opens: a corner of one of the dialog's controls, on the screen.
enum TVerifyCorner : int {
    vpDestTopRight, // gbxDest: the save question
    vpDriveIdTopRight,
    vpLoadTopLeft, // the log dialog
    vpCenter
};

// What the logic asks of the window.
class TVerifyView
{
public:
    virtual ~TVerifyView() = default;
    // Every control shows the options (no handler runs while they are set).
    virtual void ShowOptions(const TVerifyOptions& options, const TVerifyDisplay& display) = 0;
    virtual void ApplyControls(const TVerifyControls& controls) = 0;
    virtual void SetCaption(const QString& caption) = 0;
    virtual void SetSaveEnabled(bool enabled) = 0;
    virtual bool IsShown() const = 0;
    virtual QPoint Corner(TVerifyCorner corner) const = 0;
    // The start button is disabled while a run works.
    virtual void SetRunning(bool /*running*/) { }
    // Shows the window modally and returns when it was closed (the entries that open it).
    virtual void ShowModal() { }
    // The window goes back to its first place on the screen (Top 50, Left 50).
    virtual void ResetPosition() { }
    // The window comes to the front after a run.
    virtual void BringToFront() { }
};

// The check boxes whose change only marks the task changed.
enum TVerifyCheck : int { vkUnpack, vkNoDecrypt };

class TVerifySetup
{
public:
    TVerifySetup();
    ~TVerifySetup();
    TVerifySetup(const TVerifySetup&) = delete;
    TVerifySetup& operator=(const TVerifySetup&) = delete;

    // --- services (not owned; null returns to the default)
    void SetView(TVerifyView* view) { FView = view; }
    void SetDialogs(TRestoreDialogs* dialogs) { FDialogs = dialogs; }
    void SetRuns(TVerifyRuns* runs) { FRuns = runs ? runs : &FNoRuns; }
    void SetScheduler(TToolScheduler* s) { FScheduler = s ? s : &FNoScheduler; }
    void SetVersionBox(TRestoreVersionBox* box) { FVersionBox = box ? box : &FOwnVersionBox; }
    void SetHost(TRestoreHost* host) { FHost = host ? host : &FNoHost; }
    TRestoreHost& Host() { return *FHost; }

    TVerifyOptions& Options() { return FOptions; }
    const TVerifyOptions& Options() const { return FOptions; }
    TVerifyEngine& Engine() { return *FEngine; }

    // --- state of the dialog
    QString VJobName; // the loaded or last saved task file
    bool LoadedTask = false;
    bool LoadingTask = false;
    TEditStatus EditStatus = esNew;
    TVOptions VOptions;
    QString LastSource; // folder offered when the location is empty
    QString BuJobName; // backup task the dialog was opened for
    QString IniName; // the program settings file, empty until Init
    // The task's "Filter" was refused: an unattended run refuses the task.
    bool FilterInvalid = false;
    // The last start's FTP client while the FTP run works.
    std::unique_ptr<TExtFtp> FTP;

    // --- settings and task files
    void Init(const QString& AIniName);
    void SaveToIni();
    // False, with the options unchanged and an error box unless no boxes are shown, when the
    // file exists and cannot be read; the error's text is then in ReadError().
    bool LoadVerifyTask(const QString& FileName);
    const QString& ReadError() const { return FReadError; }
    // False after the error box "Error saving task "%s"!" when the file could not be written;
    // the task then stays changed and keeps its file name.
    bool SaveVerifyTask(const QString& FileName);
    void RestoreOptions();

    // --- rules and shown state
    void SetEditStatus(TEditStatus Value);
    void SetVerifyMode(int Value);
    bool SetFtpSource(bool AFtp);
    void SetAgeMode(int Value, bool NoChange);
    QString SecCopyText(const TSecSettings& sec) const;
    // Shows everything again (after each handler).
    void Refresh();
    TVerifyDisplay Display() const;
    TVerifyControls Controls() const;
    QString Caption() const { return FCaption; }

    // --- task files in the dialog
    int QuerySaveChanges();
    bool OpenTaskFile();
    bool SaveTaskAs();

    // --- handlers
    void FormShow();
    bool FormCloseQuery();
    void FormClose();
    void VerifyModeClick(int mode); // rbSingle, rbFolderZip, rbZip
    void LocalClick();
    void FtpClick();
    void BtnVolumeClick();
    void BtnAccountClick();
    void BtSourceClick();
    void TargetClick(bool origin); // rbtOrigin, rbtSelect
    void BtDestClick();
    void DriveIdClick();
    void BakCopiesClick();
    void AgeRadioClick(int mode); // 0, 1, 2, 3, 4, 11
    void TimeUnitsChange(int index);
    void CountChange(int count);
    void DateChange(TDateTime date);
    void FilterBtnClick();
    void MailCheckClick(bool checked);
    void MailBtnClick();
    void LogClick();
    void ShowLogClick();
    void PasswordClick();
    void SourceTextChange(const QString& text);
    void DestTextChange(const QString& text);
    void CheckClick(TVerifyCheck box, bool checked);
    void LoadBtnClick() { (void)OpenTaskFile(); }
    void SaveBtnClick();
    void SaveAsBtnClick() { (void)SaveTaskAs(); }
    void SchedTaskClick(QPoint pos);
    void InfoClick(QPoint pos);
    TBuResult StartClick();

    // --- the entries
    // Runs the verify task file tn without showing the dialog: PMode the log mode, WtDel the
    // waiting of the progress display, SelAction the action preset after the run, IaMode how
    // the run deals with the user. The run's result; the exit status is set.
    TBuResult StartVerify(const QString& tn, int PMode, int WtDel, int SelAction,
                          TInteraction IaMode);
    // A new task for the backup task BuTask (defaults when it does not exist), shown modally;
    // the verify task file read or written meanwhile, else empty.
    QString VerifyNew(const QString& BuTask);
    // The dialog for a local destination or an FTP destination, shown modally.
    QString VerifyDir(const QString& BuTask, const QString& ASource, const QString& ABase,
                      const QString& ADest, const QString& DriveId, int DestMode, bool UnComp);
    QString VerifyFTP(const TFtpParams& AFtpPar, const QString& BuTask, const QString& ADest,
                      const QString& DriveId);
    // The saved task VerFile shown modally.
    QString VerifyTask(const QString& VerFile);
    void ResetPosition();

private:
    void Changed();
    void ShowDialogError(const QString& msg);
    QPoint At(TVerifyCorner corner) const;
    bool Shown() const;
    void SetCaptionFor(const QString& fileName);
    bool ChooseZip(); // the archive picker of the zip layouts
    TBuResult RunOverFtp(bool Prompt, bool Quiet, int Wait, bool* connected = nullptr);
    // The openings for a backup destination: what they set first and last, the dialog shown.
    void BeginOpening(const QString& BuTask, const QString& DriveId);
    void EndOpening(const QString& ADest);
    QString ShowOpened();
    QString OpenDir(const QString& BuTask, const QString& ASource, const QString& ABase,
                    const QString& ADest, const QString& DriveId, int Mode, bool UnComp);

    TVerifyOptions FOptions;
    std::unique_ptr<TVerifyEngine> FEngine;
    QString FCaption;
    TVerifyView* FView = nullptr;
    TRestoreDialogs* FDialogs = nullptr;
    TVerifyRuns FNoRuns;
    TVerifyRuns* FRuns = &FNoRuns;
    TToolScheduler FNoScheduler;
    TToolScheduler* FScheduler = &FNoScheduler;
    TRestoreVersionBox FOwnVersionBox;
    TRestoreVersionBox* FVersionBox = &FOwnVersionBox;
    TRestoreHost FNoHost;
    TRestoreHost* FHost = &FNoHost;
    // An unattended start reads its task without boxes: what they would say goes to the log.
    bool FNoBoxes = false;
    // The layout is put back on closing: no archive picker opens for it.
    bool FNoPicker = false;
    QString FFilterError;
    QString FReadError;
};

} // namespace qv
