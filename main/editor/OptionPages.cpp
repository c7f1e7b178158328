/*
 * Moves a backup task's options between the task record and the options page, one sub-page at a
 * time. LoadOptionValues copies the task into a TOptionValues record, the view shows it, and
 * btnApplyClick reads it back for ApplyOptionValues, which stores the part belonging to FPage.
 * Handlers of dependent controls go through Reshow, which alters the record in the view and not
 * the task, so those edits wait for Apply. The no-attributes box, the mail report and the external
 * programs skip that path and write to the task directly.
 */
#include "editor/OptionPages.h"

#include "base/BuConsts.h"
#include "base/DestUtils.h"
#include "base/ExtSysUtils.h"
#include "base/LogNames.h"
#include "base/PathUtils.h"
#include "base/Prompts.h"
#include "base/QvUtils.h"
#include "base/StringUtils.h"
#include "editor/MethodSettings.h"
#include "platform/Gettext.h"
#include "shell/TaskSummary.h"
#include "task/Crypt.h"
#include "task/LogSettings.h"
#include "task/TaskData.h"

#include <QFileInfo>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// The thread priorities of the list entries of "rgPriority", the values QThread::Priority and
// the task file count with (idle 0 to time-critical 6).
constexpr int PriorityOfEntry[] = {3, 1, 2, 4, 5};

// The bits of the log mode word the sub-page "Log settings" shows.
constexpr int LogSettingsBits = LogLevelMask | LogWarningFlag | LogPrintFlag | LogSummaryFlag;

// The bits of a program's Wait cleared with its box: enabled, ignore time-out, elevated.
constexpr int ExtProgStateBits = ExtProgEnabled | ExtProgIgnoreTimeout | ExtProgElevated;

// Loading, showing and applying share this test, so the box and the stored flag follow one rule.
// FTP tasks and layouts other than 0 and 6 get false whatever the box says.
bool FollowPossible(bool useJunctions, bool ftp, int destMode)
{
    // Only the layouts that keep a source's own paths can place a junction's files at its
    // target's path.
    return useJunctions && !ftp && (destMode == 0 || destMode == 6);
}

} // namespace

// Has to run after the control values changed and before the record is shown. Apart from
// BufferKiB, which is forced into its range, it writes derived fields and leaves the control
// values alone.
void UpdateOptionStates(TOptionValues& values, bool ftp, int destMode)
{
    values.LogNameEnabled = values.TaskLog;
    values.LogOptionsShown = values.LogMode != 0;
    values.WarningShown = LogWarningShown(values.LogMode, lkBackup);
    values.WarningCaption = LogWarningCaption(values.LogMode);
    values.SummaryShown = LogSummaryShown(values.LogMode);
    values.ReplCharEnabled = values.Replace;
    values.JunctionsEnabled = !values.IgnoreJunctions;
    // IgnoreJunctions is tested separately because a task can be loaded with both IgnoreJunctions
    // and UseJunctions set.
    values.FollowEnabled
        = !values.IgnoreJunctions && FollowPossible(values.UseJunctions, ftp, destMode);
    values.BufferCaption = BufferCaption(ftp);
    values.BufferMax = ftp ? MaxFtpBufferKiB : MaxLocalBufferKiB;
    // Needs BufferMax from the line before. With FTP, 32768 KiB becomes 16384; for a local
    // destination the same value stays.
    values.BufferKiB = std::clamp(values.BufferKiB, MinBufferKiB, values.BufferMax);
    values.UseCacheShown = !ftp;
    values.TimeoutMaxEnabled = values.Timeout != 0;
}

// The index is the position of the priority in PriorityOfEntry: 4 gives index 3. A value not in
// the table, such as 6, gives index 0, and applying the priority sub-page afterwards stores 3 in
// its place.
int TaskPriorityIndex(int taskPriority)
{
    const auto* end = std::end(PriorityOfEntry);
    const auto* it = std::find(std::begin(PriorityOfEntry), end, taskPriority);
    return it == end ? 0 : int(it - std::begin(PriorityOfEntry));
}

// The range check covers a list without a selection: index -1 gives the first entry's priority, 3.
int TaskPriorityOfIndex(int index)
{
    return index >= 0 && index < int(std::size(PriorityOfEntry)) ? PriorityOfEntry[index]
                                                                 : PriorityOfEntry[0];
}

QString TaskPasswordNotice()
{
    return _("The password only keeps this program from overwriting the task file: anyone who "
             "may write the file can still change or replace it with other programs.")
        + u' ' + StoredSecretNotice();
}

QString BufferCaption(bool ftp)
{
    // The buffer of local copies is the program's own: the system's cache lies below it.
    return ftp ? _("Size of FTP buffer:") : _("Size of copy buffer:");
}

TOptionPages::TOptionPages(TBackupEditor& editor)
    : FEditor(editor)
{
}

// Null selects the do-nothing view, so FView can be used everywhere without a null check. The new
// view stays unfilled until ShowOptionPage or another show call runs.
void TOptionPages::SetView(TOptionPagesView* view)
{
    FView = view ? view : &FNoView;
}

void TOptionPages::SetDialogs(TOptionDialogs* dialogs)
{
    FDialogs = dialogs ? dialogs : &FNoDialogs;
}

// LogMode is set first because it decides which of the other boxes apply. A warning or summary bit
// that the level does not offer is loaded as unticked, even if it is set in tpm.
void TOptionPages::LoadLogOptions(TOptionValues& values, int tpm) const
{
    values.LogMode = tpm & LogLevelMask;
    values.Print = (tpm & LogPrintFlag) != 0;
    values.Warning = LogWarningShown(values.LogMode, lkBackup) && (tpm & LogWarningFlag) != 0;
    values.ErrSummary = LogSummaryShown(values.LogMode) && (tpm & LogSummaryFlag) != 0;
}

TOptionValues TOptionPages::LoadOptionValues() const
{
    const TTaskData& task = FEditor.Task();
    TOptionValues v;
    v.DescLines = TaskNoteLines(task.TaskNote);
    v.TaskPwd = TSecretText(task.TaskPwd);
    // Both edits start with the stored password, so applying the sub-page untouched passes the
    // comparison in ApplySecurity.
    v.ConfPwd = TSecretText(task.TaskPwd);
    // Log file
    const QString logDir = GetLogDir();
    v.TaskLog = !task.TaskLogName.isEmpty();
    if (v.TaskLog) {
        v.LogName = task.TaskLogName;
        v.DelLog = (task.TaskProtMode & LogDeleteFlag) != 0;
        const QString dest = task.BuFtp ? QString() : ResolvedVolumePath(task.Destination, false);
        // Placeholders are expanded before the test because a name can become a full path only
        // through them. Such a name brings its own folder, so no log directory is shown beside it.
        const QString expanded = ExpandDestPlaceholders(task.TaskLogName, dest);
        v.LogDir = ContainsFullPath(expanded) ? QString() : logDir;
    } else {
        v.LogDir = logDir;
    }
    LoadLogOptions(v, task.TaskProtMode);
    // Filename processing
    const TTextChange nameCase = task.BuFtp ? task.FtpPar.CaseMode : task.FnMode;
    v.NameCase = nameCase == tcLower ? 1 : nameCase == tcUpper ? 2 : 0;
    v.Replace = task.ReplMode != cpNot;
    v.ReplChar = QString(task.ReplChar);
    // Junction points
    v.IgnoreJunctions = task.IgnoreJunctions;
    v.UseJunctions = task.UseJunctions;
    v.FollowJunctions
        = task.FollowJunctions && FollowPossible(task.UseJunctions, task.BuFtp, task.DestMode);
    // Copy settings
    v.BufferKiB = task.TaskBufferSize / 1024;
    v.UseCache = !task.NoWriteCache;
    v.NoAttributes = task.CopyNoAttributes;
    v.Timeout = task.CopyTimeout;
    v.TimeoutMax = task.TimeOutMax;
    v.Priority = TaskPriorityIndex(task.TaskPriority);
    v.ReduceLoad = !task.FullSpeed;
    v.Speed = task.MaxRate;
    v.Timestamp = task.WriteTsFile;
    v.SkipDir = task.SkipDir;
    v.ScanDirs = task.ScanDirs;
    v.NoDisplay = task.DisplayOff;
    v.ErrorList = task.ShowErrors;
    v.NoVolume = task.NoVolCheck;
    // Runs last, as it needs the loaded values. A buffer size outside the limits is corrected in
    // the record here; the task keeps its own until the buffer sub-page is applied.
    UpdateOptionStates(v, task.BuFtp, task.DestMode);
    return v;
}

// Reloads the whole record from the task, so edits on the previous sub-page that were not applied
// are dropped.
void TOptionPages::ShowOptionPage(int index)
{
    // Any other index shows the description, as the first entry.
    FPage = index >= 0 && index < OptionPageCount ? index : opDescription;
    FView->ShowOptionValues(FPage, LoadOptionValues());
    // Comes after the controls are filled, so that a change event raised by filling them cannot
    // leave Apply enabled.
    FView->EnableApply(false);
    ShowTaskGroups();
}

void TOptionPages::ShowLogOptions(int tpm)
{
    Reshow([&](TOptionValues& v) { LoadLogOptions(v, tpm); });
}

// FTP and local destinations keep separate case settings. The one not in use stays as it is, and
// LoadOptionValues picks between them by the same flag.
void TOptionPages::SetNameCase(TTextChange mode)
{
    if (FEditor.Task().BuFtp)
        FEditor.Task().FtpPar.CaseMode = mode;
    else
        FEditor.Task().FnMode = mode;
}

// Starts from what the controls hold, not from the task, so pending edits on the page survive. The
// derived fields that change receives are still the old ones; they are recomputed after it
// returns.
void TOptionPages::Reshow(const std::function<void(TOptionValues&)>& change)
{
    TOptionValues v = FView->OptionValues();
    change(v);
    UpdateOptionStates(v, FEditor.Task().BuFtp, FEditor.Task().DestMode);
    FView->ShowOptionValues(FPage, v);
}

void TOptionPages::OptionsChange()
{
    if (FEditor.View().IsEditorVisible())
        FView->EnableApply(true);
}

// The empty change is enough: Reshow recomputes TimeoutMaxEnabled, which follows from whether the
// time-out is 0.
void TOptionPages::reTimeoutChange()
{
    Reshow([](TOptionValues&) {});
    FView->EnableApply(true);
}

// The program settings hold bytes and the edit KiB, so 1048576 becomes 1024. Reshow then clamps
// the result to the limits of the destination type.
void TOptionPages::btnRestBufClick()
{
    const bool ftp = FEditor.Task().BuFtp;
    const TQvCopySettings& copy = ProgramSettings.CopySettings;
    Reshow([&](TOptionValues& v) {
        v.BufferKiB = (ftp ? copy.FTPBufferSize : copy.BufferSize) / 1024;
    });
    FView->EnableApply(true);
}

void TOptionPages::rgModeClick(int mode)
{
    Reshow([&](TOptionValues& v) {
        v.LogMode = mode & LogLevelMask;
        // What the box means differs by mode: a tick of another mode would mean something else.
        v.Warning = false;
        if (!LogSummaryShown(v.LogMode))
            v.ErrSummary = false;
    });
    FView->EnableApply(true);
}

// Takes over just the mode of the global settings; the log name the call also delivers is not
// used.
void TOptionPages::bbLogResetClick()
{
    int logMode = 0;
    QString logName;
    GlobalLogSettings(logMode, logName);
    ShowLogOptions(logMode);
}

void TOptionPages::rbNoReplClick()
{
    Reshow([](TOptionValues& v) { v.Replace = false; });
    FView->EnableApply(true);
}

void TOptionPages::rbReplClick()
{
    Reshow([](TOptionValues& v) { v.Replace = true; });
    FView->EnableApply(true);
}

// Clears both dependent boxes whichever way the box was clicked, so allowing junctions again
// starts with them off.
void TOptionPages::cbIgnoreJunctionsClick()
{
    Reshow([](TOptionValues& v) {
        v.UseJunctions = false;
        v.FollowJunctions = false;
    });
    FView->EnableApply(true);
}

void TOptionPages::cbJunctionsClick()
{
    Reshow([](TOptionValues& v) {
        if (!v.UseJunctions)
            v.FollowJunctions = false;
    });
    FView->EnableApply(true);
}

void TOptionPages::cbNoAttributesClick(bool checked)
{
    if (FEditor.UpdateBusy)
        return;
    FEditor.Task().CopyNoAttributes = checked;
    FEditor.SetChanged();
}

// The name is cleared as well, so a later switch back to a task log starts from TaskNameLogName
// and not from the earlier name.
void TOptionPages::rbDefLogClick()
{
    Reshow([](TOptionValues& v) {
        v.TaskLog = false;
        v.LogName.clear();
        v.DelLog = false;
    });
    FView->EnableApply(true);
}

void TOptionPages::rbTaskLogClick()
{
    Reshow([](TOptionValues& v) {
        v.TaskLog = true;
        // A name already in the edit is kept. An empty one is filled because an empty TaskLogName
        // in the task means the default log, and the choice would be lost on the next load.
        if (v.LogName.isEmpty())
            v.LogName = QString::fromUtf16(TaskNameLogName);
    });
    FView->EnableApply(true);
}

void TOptionPages::btLogPhClick()
{
    const QString ph
        = FDialogs->SelectLogPlaceholder(FView->PlaceholderCorner(), FEditor.Task().BuFtp);
    if (ph.isEmpty())
        return;
    FView->InsertLogName(ph);
    FView->EnableApply(true);
}

void TOptionPages::btLogResetClick()
{
    Reshow([](TOptionValues& v) {
        v.TaskLog = true;
        v.LogName = QString::fromUtf16(TaskNameLogName);
    });
    FView->FocusLogName();
    FView->EnableApply(true);
}

// Checks run from the entered text to the right to change it: equal entries, a length that
// survives storing, then the current password. The task is written only after the checks that
// apply have passed.
bool TOptionPages::ApplySecurity(const TOptionValues& values)
{
    TTaskData& task = FEditor.Task();
    const QString& entered = values.TaskPwd.Reveal();
    if (entered != values.ConfPwd.Reveal()) {
        ErrorDialogAt(FView->ApplyCorner(), _("Passwords do not match!"));
        FView->FocusTaskPwd();
        return false;
    }
    // The task file keeps a cut form: a longer password would not match after the file was
    // read again, and the task could not be saved any more.
    if (DecryptStoredPassword(EncryptStoredPassword(entered)) != entered) {
        ErrorDialogAt(FView->ApplyCorner(),
                      SafeFormat(_("The password is too long: at most %d bytes are kept!"),
                                 {StoredPasswordLength - 1}));
        FView->FocusTaskPwd();
        return false;
    }
    // A first password or an unchanged one needs no confirmation. Removing the password does: an
    // empty entry differs from the stored one and goes on to the prompt.
    if (task.TaskPwd.isEmpty() || entered == task.TaskPwd) {
        task.TaskPwd = entered;
        return true;
    }
    QString given;
    const bool confirmed
        = AskUnicodePassword(FView->ApplyCorner(), _("Password protection of task file"),
                             _("Type the current password to confirm the change!"), given);
    // Must be computed before fill overwrites the typed text. Cancelling the prompt and typing a
    // wrong password end in the same refusal.
    const bool valid = confirmed && given == task.TaskPwd;
    given.fill(QChar(0));
    if (!valid) {
        ErrorDialogAt(FView->ApplyCorner(), _("Unauthorized attempt to change the password!"));
        return false;
    }
    task.TaskPwd = entered;
    return true;
}

// False means that the password or the replacement character was refused; the caller then leaves
// Apply enabled and the edit status unchanged. Numbers are clamped again here, so the limits hold
// even if the view delivers values outside them.
bool TOptionPages::ApplyOptionValues(int index, const TOptionValues& values)
{
    TTaskData& task = FEditor.Task();
    switch (index) {
    case opSecurity:
        if (!ApplySecurity(values))
            return false;
        break;
    case opLogFile: {
        const QString name
            = values.TaskLog ? StoredLogName(values.LogName, GetLogDir()) : QString();
        task.TaskLogName = name;
        // Without a name of its own the task writes the default log, which is not the task's to
        // start anew.
        if (!name.isEmpty() && values.DelLog)
            task.TaskProtMode |= LogDeleteFlag;
        else
            task.TaskProtMode &= ~LogDeleteFlag;
        break;
    }
    case opLogSettings:
        // Replaces just the bits this sub-page shows; the others in the word are kept. A tick
        // whose box the level hides counts as off.
        task.TaskProtMode = (task.TaskProtMode & ~LogSettingsBits)
            | BuildLogMode(values.LogMode, values.Warning && values.WarningShown, values.Print,
                           values.ErrSummary && values.SummaryShown);
        FEditor.Method().UpdateOptionControls();
        break;
    case opFilenames: {
        SetNameCase(values.NameCase == 1 ? tcLower : values.NameCase == 2 ? tcUpper : tcNone);
        if (values.Replace) {
            // An empty edit keeps the task's present character, and of a longer text the first one
            // counts: "_-" gives "_".
            const QChar ch = values.ReplChar.isEmpty() ? task.ReplChar : values.ReplChar.front();
            // A replacement that is itself not allowed (a "/" most of all) would cut names into
            // folders or make names the destination refuses, and a dot could turn a name of
            // replaced characters into "..".
            if (!IsValidFileName(QString(ch)) || ch.isSpace() || ch == u'.') {
                ErrorDialogAt(FView->ApplyCorner(),
                              SafeFormat(_("\"%s\" is not allowed in filenames!"), {QString(ch)}));
                return false;
            }
            task.ReplMode = cpSimple;
            task.ReplChar = ch;
        } else {
            task.ReplMode = cpNot;
        }
        break;
    }
    case opJunctions:
        task.IgnoreJunctions = values.IgnoreJunctions;
        task.UseJunctions = !values.IgnoreJunctions && values.UseJunctions;
        // Tests the UseJunctions stored one line earlier, so ignoring junctions also switches
        // following off. The order of these assignments matters.
        task.FollowJunctions = values.FollowJunctions
            && FollowPossible(task.UseJunctions, task.BuFtp, task.DestMode);
        // The subfolder tree lists junctions only while they are used.
        if (TExtensionList* entry = FEditor.ExtList())
            FEditor.ShowDirFilters(*entry, true);
        break;
    case opBuffer: {
        const int maxKiB = task.BuFtp ? MaxFtpBufferKiB : MaxLocalBufferKiB;
        // Stored in bytes. The largest local value, 524288 KiB, gives 536870912, which still fits
        // a 32-bit int.
        task.TaskBufferSize = std::clamp(values.BufferKiB, MinBufferKiB, maxKiB) * 1024;
        task.NoWriteCache = !values.UseCache;
        break;
    }
    case opTimeout:
        task.CopyTimeout = std::clamp(values.Timeout, 0, MaxCopyTimeout);
        task.TimeOutMax = std::clamp(values.TimeoutMax, 1, MaxTimeoutCount);
        break;
    case opPriority:
        task.TaskPriority = TaskPriorityOfIndex(values.Priority);
        task.FullSpeed = !values.ReduceLoad;
        break;
    case opSpeed:
        task.MaxRate = std::clamp(values.Speed, 0, MaxTransferRate);
        break;
    case opTimestamp:
        task.WriteTsFile = values.Timestamp;
        break;
    case opSkipDirs:
        task.SkipDir = values.SkipDir;
        break;
    case opScanDirs:
        task.ScanDirs = values.ScanDirs;
        break;
    case opDisplay: {
        task.DisplayOff = values.NoDisplay;
        // The list of errors numbers them as the summary does.
        const bool summaryOn
            = values.ErrorList && !task.ShowErrors && (task.TaskProtMode & LogSummaryFlag) == 0;
        // summaryOn is worked out beforehand because the next lines change both values it tests.
        // Only ticking the list anew sets the summary flag; unticking the list leaves the flag as
        // it is.
        if (values.ErrorList != task.ShowErrors && values.ErrorList)
            task.TaskProtMode |= LogSummaryFlag;
        task.ShowErrors = values.ErrorList;
        if (summaryOn)
            FEditor.Method().UpdateOptionControls();
        break;
    }
    case opMedia:
        task.NoVolCheck = values.NoVolume;
        FEditor.RefreshSourceAvailability();
        break;
    default: {
        // Empty lines at the end of the memo hold nothing; an empty memo is no note.
        QStringList lines = values.DescLines;
        // Only the end is trimmed: the lines "a", "", "b", "" are stored as "a", "", "b".
        while (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        task.TaskNote = ListToCommaText(lines);
        FEditor.UpdateTaskCaption();
        break;
    }
    }
    return true;
}

void TOptionPages::btnApplyClick()
{
    if (!ApplyOptionValues(FPage, FView->OptionValues()))
        return;
    FEditor.ChangeEditStatus(esChanged);
    FView->EnableApply(false);
}

void TOptionPages::ShowTaskGroups()
{
    const TTaskData& task = FEditor.Task();
    FView->ShowMailChecked(task.MailMode != mmNone);
    ShowExtPrograms();
}

void TOptionPages::ShowExtPrograms()
{
    const TTaskData& task = FEditor.Task();
    FView->ShowExtProgram(true, (task.BuPreCmd.Wait & ExtProgEnabled) != 0, task.BuPreCmd.Command);
    FView->ShowExtProgram(false, (task.BuPostCmd.Wait & ExtProgEnabled) != 0,
                          task.BuPostCmd.Command);
}

QString TOptionPages::TaskFolder() const
{
    const QString name = FEditor.Task().ActTaskName;
    return name.isEmpty() ? QString() : QFileInfo(name).absolutePath();
}

// The dialog gets the task's mail data and mode by reference, so its changes land in the task
// without Apply. The callers update the box and the edit status.
bool TOptionPages::RunMailDialog()
{
    TTaskData& task = FEditor.Task();
    const QString caption
        = _("Backup task") + u": "_s + QFileInfo(task.ActTaskName).completeBaseName();
    return FDialogs->EditMailSettings(caption, task.MailData, task.MailMode);
}

// Ticking the box while a mode is already set switches the report off, just as unticking does.
// Otherwise the dialog decides: OK keeps the mode it leaves, Cancel returns to mmNone and the
// earlier edit status.
void TOptionPages::cbMailClick(bool checked)
{
    if (FEditor.View().CurrentMainPage() != epOptions || FEditor.UpdateBusy)
        return;
    TTaskData& task = FEditor.Task();
    if (!checked || task.MailMode != mmNone) {
        task.MailMode = mmNone;
        FView->ShowMailChecked(false);
        FEditor.ChangeEditStatus(esChanged);
        return;
    }
    const TEditStatus before = FEditor.EditStatus;
    // Set before the dialog opens, so that it starts with a sending mode and not with mmNone.
    task.MailMode = mmAlways;
    if (RunMailDialog()) {
        FView->ShowMailChecked(task.MailMode != mmNone);
        FEditor.ChangeEditStatus(esChanged);
        return;
    }
    task.MailMode = mmNone;
    FView->ShowMailChecked(false);
    FEditor.ChangeEditStatus(before);
}

// With the box off, the button acts as a tick, and cbMailClick opens the dialog. With it on, the
// dialog opens here, and the box is then set from the mode, which may have become mmNone.
void TOptionPages::MailBtnClick()
{
    if (!FView->MailChecked()) {
        FView->ShowMailChecked(true);
        cbMailClick(true);
        return;
    }
    if (RunMailDialog()) {
        FView->ShowMailChecked(FEditor.Task().MailMode != mmNone);
        FEditor.ChangeEditStatus(esChanged);
    }
}

bool TOptionPages::RunExtProgDialog()
{
    TTaskData& task = FEditor.Task();
    return FDialogs->EditExternalPrograms(TaskFolder(), task.BuPreCmd, task.BuPostCmd, task.CmdEnc);
}

void TOptionPages::ExtProgClick(bool pre, bool checked)
{
    if (FEditor.UpdateBusy)
        return;
    TTaskData& task = FEditor.Task();
    TExternalProg& prog = pre ? task.BuPreCmd : task.BuPostCmd;
    if (checked) {
        prog.Wait |= ExtProgEnabled;
        // A program without a command needs the dialog, but it opens only while the editor is the
        // active window, so a box set by code does not bring it up.
        if (prog.Command.isEmpty() && FView->EditorActive()) {
            if (!RunExtProgDialog()) {
                // Nothing to run: the box goes off again, as its own click would.
                FView->ShowExtProgram(pre, false, QString());
                // Calls itself once at most, since the unticked branch does not recurse. That call
                // clears the bits set above and updates the edit status, hence the plain return.
                ExtProgClick(pre, false);
                return;
            }
            // The dialog edits both programs, so both boxes are refreshed, not just the clicked
            // one.
            ShowExtPrograms();
        } else {
            FView->ShowExtProgram(pre, true, prog.Command);
        }
    } else {
        // The command and the remaining bits of Wait stay, so ticking the box again brings the
        // same command back without the dialog.
        prog.Wait &= ~ExtProgStateBits;
        FView->ShowExtProgram(pre, false, QString());
    }
    if (FEditor.View().IsEditorVisible())
        FEditor.ChangeEditStatus(esChanged);
}

void TOptionPages::ExtBtnClick()
{
    if (!RunExtProgDialog())
        return;
    ShowExtPrograms();
    FEditor.ChangeEditStatus(esChanged);
}

} // namespace qv
