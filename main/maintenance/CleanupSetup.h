// The cleanup dialog without its widgets: the task it holds (the options and the state of the
// dialog), the rules that tie its controls together and adapt it to the object deleted, every
// handler, the task files loaded and saved, the scheduled-task button, the interactive start
// and the unattended run of a task file, and the openings for a new task, a backup destination
// and a saved task. The widget shows what TCleanupView is told; the dialogs are the restore
// window's (TRestoreDialogs, with the cleanup task files) and a few of its own
// (TCleanupDialogs), the host is the tools' (TRestoreHost), the runs are behind TCleanupRuns,
// the scheduling wizard behind TToolScheduler, the version box behind TRestoreVersionBox.
#pragma once

#include "base/BuConsts.h"
#include "maintenance/CleanupEngine.h"
#include "maintenance/CleanupOptions.h"
#include "maintenance/CleanupRuns.h"
#include "restore/RestoreSetup.h"
#include "shell/ToolTasks.h"

#include <QPoint>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>

namespace qv {

class TExtFtp;

// The controls whose state follows from the others.
enum TCleanupControl : int {
    ccTypesEdit, // TypenEdit and TypenBtn (enabled)
    ccTypesGroup, // gbTypes
    ccOptionsPages, // pcOptions
    ccBakFiles, // gbBakFiles
    ccTimeSlot, // gbTimeSlot
    ccDatePages, // pcDate
    ccEmptyDirs, // cbEmptyDirs
    ccEmptyRoot, // cbEmptyRoot (enabled only while cbEmptyDirs is unchecked)
    ccRecycle, // RecycleCB
    ccDelVol, // cbDelVol and edVolSize
    ccSchedTask,
    ccCount
};

struct TCleanupControlState
{
    bool Enabled = true;
    bool Shown = true;
};

struct TCleanupControls
{
    std::array<TCleanupControlState, ccCount> C {};
    TCleanupControlState& operator[](TCleanupControl c) { return C[size_t(c)]; }
    const TCleanupControlState& operator[](TCleanupControl c) const { return C[size_t(c)]; }
};

// The rules of the dialog's controls as one function of the options (Scheduler: the user's
// timers can be reached).
TCleanupControls CleanupControls(const TCleanupOptions& o, bool scheduler);

// The pages of the dialog's page controls.
enum TCleanupSourcePage : int { cpDir, cpFtp };
enum TCleanupSyncPage : int { cpOrigin, cpSelection, cpNoSync };
enum TCleanupDatePage : int { cpPeriod, cpDate };
enum TCleanupOptionsPage : int { cpSync, cpSecOptions };

// The texts, images and pages the dialog shows beside the options themselves.
struct TCleanupDisplay
{
    QString FtpUrl; // edtFtp
    QString FilterText;
    QString BakSecText; // laBakSec
    QString SyncSecText; // lasyncSec
    QString LogText; // lbProt
    QString DriveIdHint; // "Drive identifier = %s"
    QString CleanDirImage; // btnCleanDir: "dir-sel" (folder) or "net-edit" (FTP)
    QString CleanDirHint;
    QString CountHint; // "Enter number of days", …
    // Captions that follow the object deleted.
    QString TimeSlotCaption; // "Age of files", "Age of root directories"
    QString FilterCaption; // "Filter for filenames", "Filter for directories"
    QString StartCaption; // "Show and delete\r\nselected files" (the widget breaks the line)
    QString BakFilesCaption; // "Preserve security copies", "Delete security copies"
    QString BakCopiesHint; // btnBakCopies
    TCleanupSourcePage SourcePage = cpDir;
    TCleanupSyncPage SyncPage = cpNoSync;
    TCleanupDatePage DatePage = cpPeriod;
    TCleanupOptionsPage OptionsPage = cpSync;
};

// Where a dialog or question opens: a corner of one of the dialog's controls, on the screen.
enum TCleanupCorner : int {
    cpTimeSlotTopLeft, // gbTimeSlot: the save question
    cpDriveIdTopRight,
    cpLogTopLeft, // the log dialog
    cpTypesBottomRight, // TypenEdit: "Invalid size value!"
    cpTypesBtnTopRight, // TypenBtn: the type picker
    cpCenter
};

// What the logic asks of the window.
class TCleanupView
{
public:
    virtual ~TCleanupView() = default;
    // Every control shows the options (no handler runs while they are set).
    virtual void ShowOptions(const TCleanupOptions& options, const TCleanupDisplay& display) = 0;
    virtual void ApplyControls(const TCleanupControls& controls) = 0;
    virtual void SetCaption(const QString& caption) = 0;
    virtual void SetSaveEnabled(bool enabled) = 0;
    virtual bool IsShown() const = 0;
    virtual QPoint Corner(TCleanupCorner corner) const = 0;
    // The dialog is disabled while the scan's status window is shown; the start button while a
    // run works.
    virtual void SetRunning(bool /*running*/) { }
    // The size field gets the focus (after "Invalid size value!").
    virtual void FocusSizeField() { }
    // Shows the window modally and returns when it was closed (the entries that open it).
    virtual void ShowModal() { }
    // The window goes back to its first place on the screen (Top 50, Left 50).
    virtual void ResetPosition() { }
    // The window comes to the front after a run.
    virtual void BringToFront() { }
};

// The dialogs of the cleanup dialog that the restore window has not: each is true when
// confirmed, with the values changed only then. The default confirms nothing.
class TCleanupDialogs
{
public:
    virtual ~TCleanupDialogs() = default;
    // The list picker of the types to delete at Pos: entries in lower case, its default button
    // restores Defaults (the types not compressed).
    virtual bool EditTypeList(QPoint /*pos*/, QStringList& /*types*/,
                              const QStringList& /*defaults*/)
    {
        return false;
    }
    // The security-copy dialog of a cleanup task (kind taCleanup) titled Title.
    virtual bool EditCleanupBakSettings(const QString& /*title*/, TSecSettings& /*bakSec*/,
                                        TSecSettings& /*syncSec*/, const QString& /*buTask*/)
    {
        return false;
    }
};

// The check boxes and fields whose change only marks the task changed.
enum TCleanupCheck : int { ckUnpack, ckHasCrypt, ckDelVol, ckRecycle, ckEmptyRoot };

class TCleanupSetup
{
public:
    TCleanupSetup();
    ~TCleanupSetup();
    TCleanupSetup(const TCleanupSetup&) = delete;
    TCleanupSetup& operator=(const TCleanupSetup&) = delete;

    // --- services (not owned; null returns to the default)
    void SetView(TCleanupView* view) { FView = view; }
    void SetDialogs(TRestoreDialogs* dialogs) { FDialogs = dialogs; }
    void SetCleanupDialogs(TCleanupDialogs* d) { FCleanDialogs = d ? d : &FNoCleanDialogs; }
    void SetRuns(TCleanupRuns* runs) { FRuns = runs ? runs : &FNoRuns; }
    void SetScheduler(TToolScheduler* s) { FScheduler = s ? s : &FNoScheduler; }
    void SetVersionBox(TRestoreVersionBox* box) { FVersionBox = box ? box : &FOwnVersionBox; }
    void SetHost(TRestoreHost* host) { FHost = host ? host : &FNoHost; }
    TRestoreHost& Host() { return *FHost; }

    TCleanupOptions& Options() { return FOptions; }
    const TCleanupOptions& Options() const { return FOptions; }
    TCleanupEngine& Engine() { return *FEngine; }

    // --- state of the dialog
    QString CJobName; // the loaded or last saved task file
    QString BuJobName; // backup task the dialog was opened for
    bool LoadedTask = false;
    bool Loading = false;
    TEditStatus EditStatus = esNew;
    TDOptions DOptions;
    QString IniName; // the program settings file, empty until Init
    // The task's "Filter" was refused: the task is invalid and runs nothing.
    bool FilterInvalid = false;
    // The last start's FTP client while the FTP run works.
    std::unique_ptr<TExtFtp> FTP;

    // --- settings and task files
    void Init(const QString& AIniName);
    void SaveToIni();
    // False, with the options unchanged and an error box unless no boxes are shown, when the
    // file exists and cannot be read; the error's text is then in ReadError().
    bool LoadCleanupTask(const QString& FileName);
    const QString& ReadError() const { return FReadError; }
    // False after the error box "Error saving task "%s"!" when the file could not be written;
    // the task then stays changed and keeps its file name.
    bool SaveCleanupTask(const QString& FileName);
    void SaveOptions();
    void RestoreOptions();

    // --- rules and shown state
    void SetEditStatus(TEditStatus Value);
    void SetAgeMode(int Value, bool NoChange);
    bool SetFtpDest(bool AFtp);
    // The object-kind presentation (with security copies and their age: all ages).
    void ShowObjectOptions();
    QString SecCopyText(const TSecSettings& sec) const;
    // Shows everything again (after each handler).
    void Refresh();
    TCleanupDisplay Display() const;
    TCleanupControls Controls() const;
    QString Caption() const { return FCaption; }

    // --- task files in the dialog
    // 0 saved or nothing to save, 1 not saved (No), 2 cancelled or the save failed.
    int QuerySaveChanges();
    bool OpenTaskFile();
    bool SaveTaskAs();

    // --- handlers
    void FormShow();
    bool FormCloseQuery();
    void FormClose();
    void DirClick(); // rbDir
    void FtpClick(); // rbFtp
    void DirTextChange(const QString& text); // cbDir
    void BtnVolumeClick();
    void BtnAccountClick();
    void CleanDirClick(); // btnCleanDir
    void ObjectClick(int subject); // rbFiles, rbDirs, rbBakFiles
    void TypesClick(int types); // rbAllTypes, cbIncludeTypes, cbExcludeTypes
    void TypesBtnClick();
    void TypesTextChange(const QString& text);
    void SizeTextChange(const QString& text);
    void FilterBtnClick();
    void AgeRadioClick(int mode); // rbAll 0, rbOlder 1, rbBefore 5, rbSince 6
    void TimeUnitsChange(int index);
    void CountChange(int count);
    void DateChange(TDateTime date);
    void SyncClick(int sync); // rbNoSync, rbSyncOrigin, rbSyncSelect
    void SyncDirTextChange(const QString& text);
    void SyncDirClick(); // btSyncDir
    void DriveIdClick();
    void EmptyDirsClick(bool checked);
    void CheckClick(TCleanupCheck box, bool checked);
    void SecAgeClick(bool checked); // cxSecOptions
    void SecUnitClick(int unit); // rbSecWeeks, rbSecMonths, rbSecYears
    void SecCountChange(int count);
    void BakCopiesClick();
    void MailCheckClick(bool checked);
    void MailBtnClick();
    void LogClick();
    void ShowLogClick();
    void LoadBtnClick() { (void)OpenTaskFile(); }
    void SaveBtnClick();
    void SaveAsBtnClick() { (void)SaveTaskAs(); }
    void SchedTaskClick(QPoint pos);
    void InfoClick(QPoint pos);
    TBuResult StartClick();

    // --- the entries
    // Runs the cleanup task file tn without showing the dialog: WtDel the waiting of the final
    // status, SelAction the action preset after the run, IaMode how the run deals with the
    // user. The run's result; the exit status is set.
    TBuResult StartClean(const QString& tn, int WtDel, int SelAction, TInteraction IaMode);
    // A new task for the backup task BuTask (defaults when it does not exist), shown modally;
    // the cleanup task file read or written meanwhile, else empty.
    QString CleanUpNew(const QString& BuTask);
    // The dialog for a local destination or an FTP destination, shown modally.
    QString CleanupDir(const QString& AVerz, const QString& DriveId);
    QString CleanupFtp(const TFtpParams& AFtpPar, const QString& DriveId);
    // The saved task CleanFile shown modally.
    QString CleanupTask(const QString& CleanFile);
    void ResetPosition();

private:
    void Changed();
    void ShowDialogError(const QString& msg);
    QPoint At(TCleanupCorner corner) const;
    bool Shown() const;
    void SetCaptionFor(const QString& fileName);
    // Runs the task of the dialog: Missing and the exit status tell why brError.
    TBuResult RunTask(bool prompt, bool quiet, int wait, QString& statusText);

    TCleanupOptions FOptions;
    std::unique_ptr<TCleanupEngine> FEngine;
    QString FCaption;
    TCleanupView* FView = nullptr;
    TRestoreDialogs* FDialogs = nullptr;
    TCleanupDialogs FNoCleanDialogs;
    TCleanupDialogs* FCleanDialogs = &FNoCleanDialogs;
    TCleanupRuns FNoRuns;
    TCleanupRuns* FRuns = &FNoRuns;
    TToolScheduler FNoScheduler;
    TToolScheduler* FScheduler = &FNoScheduler;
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
