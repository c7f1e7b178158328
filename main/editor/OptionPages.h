// The options page's logic: the fifteen option sub-pages loaded from the task and applied back
// one at a time, the task password, the mail report and the programs before and after a
// backup.
#pragma once

#include "base/Prompts.h"
#include "base/SecretText.h"
#include "editor/BackupEditor.h"
#include "task/ExternalProg.h"
#include "task/MailData.h"

#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>

namespace qv {

// The sub-pages in the order of the list "lbOptions".
enum TOptionPage : int {
    opDescription = 0,
    opSecurity = 1,
    opLogFile = 2,
    opLogSettings = 3,
    opFilenames = 4,
    opJunctions = 5,
    opBuffer = 6,
    opTimeout = 7,
    opPriority = 8,
    opSpeed = 9,
    opTimestamp = 10,
    opSkipDirs = 11,
    opScanDirs = 12,
    opDisplay = 13,
    opMedia = 14,
};
inline constexpr int OptionPageCount = 15;

// The limits of the range edits.
inline constexpr int MinBufferKiB = 64;
inline constexpr int MaxFtpBufferKiB = 16384;
inline constexpr int MaxLocalBufferKiB = 524288;
inline constexpr int DefaultBufferKiB = 4096;
inline constexpr int MaxCopyTimeout = 3600;
inline constexpr int MaxTimeoutCount = 1000;
inline constexpr int MaxTransferRate = 500000;

// What the controls of the sub-pages hold: the page shows such a record and reads it back, the
// logic loads it from the task and applies the part of the shown sub-page. The fields after
// "derived" of each group follow from the others and the task (UpdateOptionStates); the page
// only shows them.
struct TOptionValues
{
    // Task description: the memo's lines.
    QStringList DescLines;
    // Task security: the two edits.
    TSecretText TaskPwd;
    TSecretText ConfPwd;
    // Log file: rbTaskLog (else rbDefLog), edLogname, cbDelLog; the folder "Directory:" shows,
    // none when empty.
    bool TaskLog = false;
    QString LogName;
    bool DelLog = false;
    QString LogDir;
    // derived: edLogname, btLogPh and cbDelLog enabled
    bool LogNameEnabled = false;
    // Log settings: rgMode (0 to 3), cbWarning, cbPrint, cbErrSummary.
    int LogMode = 0;
    bool Warning = false;
    bool Print = false;
    bool ErrSummary = false;
    // derived: gbLogOptions, cbWarning with its caption, cbErrSummary shown
    bool LogOptionsShown = false;
    bool WarningShown = true;
    QString WarningCaption;
    bool SummaryShown = false;
    // Filename processing: 0 "No", 1 "To lower case", 2 "To UPPER CASE"; rbRepl (else
    // rbNoRepl); edReplChar.
    int NameCase = 0;
    bool Replace = false;
    QString ReplChar = QStringLiteral("-");
    // derived: edReplChar enabled
    bool ReplCharEnabled = false;
    // Junction points: the three boxes.
    bool IgnoreJunctions = true;
    bool UseJunctions = false;
    bool FollowJunctions = false;
    // derived: cbJunctions and cbFollowJunction enabled
    bool JunctionsEnabled = false;
    bool FollowEnabled = false;
    // Copy settings: reBuffer in KiB, cbUseCache, cbNoAttributes (the last one stored at once,
    // not by Apply).
    int BufferKiB = DefaultBufferKiB;
    bool UseCache = true;
    bool NoAttributes = false;
    // derived: laBuffer's text, the upper limit of reBuffer, cbUseCache shown
    QString BufferCaption;
    int BufferMax = MaxLocalBufferKiB;
    bool UseCacheShown = true;
    // Copy time out: reTimeout, reTimeoutMax.
    int Timeout = 0;
    int TimeoutMax = 1;
    // derived: reTimeoutMax enabled
    bool TimeoutMaxEnabled = false;
    // Copy priority: rgPriority (0 "Normal", 1 "Very low", 2 "Low", 3 "High", 4 "Very high"),
    // cbReduceLoad.
    int Priority = 0;
    bool ReduceLoad = false;
    // Transfer speed: reSpeed in kByte/s.
    int Speed = 0;
    // Timestamp file, Skip directories, Scan directories, Status display, Removable media.
    bool Timestamp = false;
    bool SkipDir = false;
    bool ScanDirs = false;
    bool NoDisplay = false;
    bool ErrorList = false;
    bool NoVolume = false;
};

// The derived fields of Values from its control values, for a task with an FTP destination
// (Ftp) and the layout DestMode.
void UpdateOptionStates(TOptionValues& values, bool ftp, int destMode);
// The list index of "rgPriority" for a stored thread priority, and back; a priority the list
// does not offer shows as "Normal".
int TaskPriorityIndex(int taskPriority);
int TaskPriorityOfIndex(int index);
// What the sub-page "Task security" says about the password it stores: what the stored form
// hides and what the password does not protect.
QString TaskPasswordNotice();
// "Size of FTP buffer:" or the one of local copies.
QString BufferCaption(bool ftp);

// What the options page shows of the logic. Every call has a default that does nothing, so that
// the logic runs before a page is installed.
class TOptionPagesView
{
public:
    virtual ~TOptionPagesView() = default;
    // Selects list entry Index and shows its sub-page with Values (every sub-page's controls).
    virtual void ShowOptionValues(int /*index*/, const TOptionValues& /*values*/) { }
    // What the controls hold now.
    virtual TOptionValues OptionValues() const { return {}; }
    // "Apply changes".
    virtual void EnableApply(bool /*enabled*/) { }
    // The bottom-right corner of "Apply changes", where its error boxes appear.
    virtual QPoint ApplyCorner() const { return CenterOnMainForm; }
    // The bottom-right corner of "Insert placeholder".
    virtual QPoint PlaceholderCorner() const { return CenterOnMainForm; }
    virtual void FocusTaskPwd() { }
    // Replaces the selection of edLogname by Text, leaves no selection and focuses the edit when
    // it is visible.
    virtual void InsertLogName(const QString& /*text*/) { }
    virtual void FocusLogName() { }
    // The box "cbMail".
    virtual void ShowMailChecked(bool /*checked*/) { }
    virtual bool MailChecked() const { return false; }
    // The box of the program before (Pre) or after the backup with its hint (none when empty).
    virtual void ShowExtProgram(bool /*pre*/, bool /*checked*/, const QString& /*hint*/) { }
    // The editor window is the active window (so a click came from the user).
    virtual bool EditorActive() const { return false; }
};

// The dialogs the options page opens; the defaults are cancelled.
class TOptionDialogs
{
public:
    virtual ~TOptionDialogs() = default;
    // "E-Mail configuration" (its test mail goes through the program's mailer); true on OK.
    virtual bool EditMailSettings(const QString& /*taskCaption*/, TMailData& /*mailData*/,
                                  TMailMode& /*sendMode*/)
    {
        return false;
    }
    // "External programs"; true on OK.
    virtual bool EditExternalPrograms(const QString& /*aPath*/, TExternalProg& /*preCmd*/,
                                      TExternalProg& /*postCmd*/, int& /*encrypt*/)
    {
        return false;
    }
    // The placeholder picker at Pos for log names (of other runs for FTP tasks, Ftp); the
    // chosen placeholder, empty on Cancel.
    virtual QString SelectLogPlaceholder(QPoint /*pos*/, bool /*ftp*/) { return QString(); }
};

class TOptionPages
{
public:
    explicit TOptionPages(TBackupEditor& editor);
    TOptionPages(const TOptionPages&) = delete;
    TOptionPages& operator=(const TOptionPages&) = delete;

    // The page and its dialogs; null returns to those that do nothing. Not owned.
    void SetView(TOptionPagesView* view);
    void SetDialogs(TOptionDialogs* dialogs);

    // Shows sub-page Index (0 to 14) loaded from the task.
    void ShowOptionPage(int index);
    // The sub-page shown.
    int OptionPage() const { return FPage; }
    // The log options Tpm (bits of TaskProtMode) on the sub-page "Log settings".
    void ShowLogOptions(int tpm);
    // The file-name case of the task (FTP or local destination).
    void SetNameCase(TTextChange mode);

    // The control values of every sub-page as the task gives them.
    TOptionValues LoadOptionValues() const;
    // Stores the part of Values of sub-page Index in the task; false when the security
    // sub-page refused (nothing stored then).
    bool ApplyOptionValues(int index, const TOptionValues& values);
    // The mail box and the boxes of the programs before and after the backup from the task.
    void ShowTaskGroups();

    // --- handlers
    void lbOptionsClick(int index) { ShowOptionPage(index); }
    void OptionsChange();
    void reTimeoutChange();
    void btnRestBufClick();
    void rgModeClick(int mode);
    void bbLogResetClick();
    void rbNoReplClick();
    void rbReplClick();
    void cbIgnoreJunctionsClick();
    void cbJunctionsClick();
    // Stored at once: the task reader and writer keep this box with the other copy options.
    void cbNoAttributesClick(bool checked);
    void btnApplyClick();
    void rbDefLogClick();
    void rbTaskLogClick();
    void btLogPhClick();
    void btLogResetClick();
    // Checked is the box's state after the click.
    void cbMailClick(bool checked);
    void MailBtnClick();
    void cbPreCClick(bool checked) { ExtProgClick(true, checked); }
    void cbPostCClick(bool checked) { ExtProgClick(false, checked); }
    void ExtBtnClick();

private:
    // Applies the task security sub-page: false when it refused.
    bool ApplySecurity(const TOptionValues& values);
    // The view's values changed by Change, shown again with their derived fields.
    void Reshow(const std::function<void(TOptionValues&)>& change);
    void LoadLogOptions(TOptionValues& values, int tpm) const;
    void ExtProgClick(bool pre, bool checked);
    // Both program boxes from the task after the dialog.
    void ShowExtPrograms();
    bool RunMailDialog();
    bool RunExtProgDialog();
    QString TaskFolder() const;

    TBackupEditor& FEditor;
    int FPage = 0;
    TOptionPagesView FNoView;
    TOptionDialogs FNoDialogs;
    TOptionPagesView* FView = &FNoView;
    TOptionDialogs* FDialogs = &FNoDialogs;
};

} // namespace qv
