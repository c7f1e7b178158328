/*
 * Keeps the restore, verify and cleanup pages going: their task lists, the summary of the selected
 * task, and the buttons that run, edit, schedule or reorder tasks. The lists and the current task
 * files belong to the main program; the history, the selection and the last summary are kept here
 * per kind. Most changes of a list end in ShowPage, which rebuilds list and history together,
 * finds the current file in the list and has ShowTask read its summary. ShowTask in turn sets the
 * current file, so a handler that wants a certain task selected sets Current first and calls
 * ShowPage afterwards. The view is optional, and state is kept up without it.
 */
#include "shell/ToolTasks.h"

#include "base/ExitStatus.h"
#include "base/ExtSysUtils.h"
#include "base/IniFileUtils.h"
#include "base/InitProg.h"
#include "base/LogNames.h"
#include "base/PathUtils.h"
#include "base/Prompts.h"
#include "base/QvUtils.h"
#include "base/StringUtils.h"
#include "base/WinShell.h"
#include "platform/DateTime.h"
#include "platform/Gettext.h"
#include "platform/HResult.h"
#include "platform/WinError.h"
#include "shell/BackupTaskList.h"
#include "task/FtpParams.h"
#include "task/TaskData.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// The section that holds the task's keys; GetSectionLogName is given the same name for the log
// hint, so both must stay in step. Kinds other than verify and cleanup count as restore, as in the
// other choices by kind below.
QString IniSection(TMainPage kind)
{
    switch (kind) {
    case mpVerify:
        return u"Verify"_s;
    case mpCleanup:
        return u"Cleanup"_s;
    default:
        return u"Restore"_s;
    }
}

// The floor drops the time of day, so 45000.75 is shown as the date of day 45000.
QString DateText(TDateTime day)
{
    return QLocale().toString(QDateTimeFromDateTime(std::floor(day)).date(), DispDateFormat);
}

// "Date" of a task file: the form task files are written in, else the user's short date; a
// text that is neither counts back a year from today.
TDateTime ReadSummaryDate(const QString& text, TDateTime today)
{
    TDateTime value = 0;
    if (ReadTaskDate(text, value))
        return value;
    // Dates typed in the user's own format depend on the locale, so this is tried only after the
    // fixed form of task files has failed.
    const QLocale locale;
    const QDate date = locale.toDate(text.trimmed(), locale.dateFormat(QLocale::ShortFormat));
    if (date.isValid())
        return DateTimeFromQDateTime(date.startOfDay());
    // The time of day is dropped and twelve calendar months are taken off, not 365 days; addMonths
    // keeps the date valid, so 29 February 2024 gives 28 February 2023.
    const QDate base = QDateTimeFromDateTime(std::floor(today)).date();
    return DateTimeFromQDateTime(base.addMonths(-12).startOfDay());
}

// The age clause of a restore or verify task; WithDay: the mode of one day (11) is known.
QString AgeClause(int mode, int count, const QString& date, TDateTime today, bool withDay)
{
    // Modes 3 to 10 come in pairs that share a period unit: the odd one means older, the even one
    // not older. Mode 7 gives unit (7 - 3) / 2 = 2, and mode 8 gives (8 - 4) / 2 = 2 as well.
    // Modes 1 and 2 use the date and ignore the count; an unknown mode yields no clause.
    switch (mode) {
    case 1:
        return SafeFormat(_("older than %s"), {DateText(ReadSummaryDate(date, today))});
    case 2:
        return SafeFormat(_("since %s"), {DateText(ReadSummaryDate(date, today))});
    case 3:
    case 5:
    case 7:
    case 9:
        return SafeFormat(_("older than %s"), {PeriodText((mode - 3) / 2, count)});
    case 4:
    case 6:
    case 8:
    case 10:
        return SafeFormat(_("not older than %s"), {PeriodText((mode - 4) / 2, count)});
    case 11:
        if (withDay)
            return SafeFormat(_("from %s"), {DateText(ReadSummaryDate(date, today))});
        return QString();
    default:
        return QString();
    }
}

// The age text of a cleanup task.
QString CleanupAgeText(int mode, int count, const QString& date, TDateTime today)
{
    // Cleanup numbers its modes differently from AgeClause: the periods come first, so mode 3 is
    // unit 3 - 1 = 2, and the two date modes are 5 and 6. The two functions must not be exchanged
    // for one another.
    switch (mode) {
    case 1:
    case 2:
    case 3:
    case 4:
        return SafeFormat(_("older than %s"), {PeriodText(mode - 1, count)});
    case 5:
        return SafeFormat(_("older than %s"), {DateText(ReadSummaryDate(date, today))});
    case 6:
        return SafeFormat(_("since %s"), {DateText(ReadSummaryDate(date, today))});
    default:
        return QString();
    }
}

// "matching to "..."" or "not matching to "..."", and " (RE)" for a regular expression.
QString FilterPart(int filterMode, const QString& filter, bool regular)
{
    // Any mode but 1 reads as "not matching", so callers must leave out mode 0 (no filter)
    // themselves; ReadToolSummary calls this only for a mode above 0.
    QString text = SafeFormat(
        filterMode == 1 ? _("matching to \"%s\"") : _("not matching to \"%s\""), {filter});
    if (regular)
        text += _(" (RE)");
    return text;
}

// An unknown number reads as "overwrite all files", whereas a missing key reaches this function as
// 2 from ReadToolSummary and reads as "overwrite no files".
QString OverwriteText(int overwrite)
{
    switch (overwrite) {
    case 1:
        return _("overwrite older files");
    case 2:
        return _("overwrite no files");
    default:
        return _("overwrite all files");
    }
}

// The heading while no task file is found. Cleanup has none, and ReadToolSummary sets none for a
// cleanup task that is found either.
QString EmptyHeading(TMainPage kind)
{
    switch (kind) {
    case mpRestore:
        return _("Restore separated files from:");
    case mpVerify:
        return _("Verify separated files from:");
    default:
        return QString();
    }
}

// Each case of the verify switch returns, so the second switch is reached by the other kinds only.
// A mode other than 1 or 2 means separated files.
QString ZipHeading(TMainPage kind, int mode)
{
    if (kind == mpVerify) {
        switch (mode) {
        case 1:
            return _("Verify single zip archive:");
        case 2:
            return _("Verify zip archives per directory:");
        default:
            return _("Verify separated files from:");
        }
    }
    switch (mode) {
    case 1:
        return _("Restore from single zip archive:");
    case 2:
        return _("Restore from zip archives per directory:");
    default:
        return _("Restore separated files from:");
    }
}

// What a desktop shortcut of a kind is made of.
struct TShortcutKind
{
    QString Prefix, Switches, Description, Heading;
};

// The switches begin with a space because they are appended directly to the task file name in the
// link's arguments, as in "Docs.vfj /v /h". The prefix keeps tasks of the same name but different
// kinds from sharing one link file.
TShortcutKind ShortcutKindOf(TMainPage kind)
{
    switch (kind) {
    case mpVerify:
        return {u"Qv-Ver-"_s, u" /v /h"_s, _("Verify: "), _("Verify task")};
    case mpCleanup:
        return {u"Qv-Clean-"_s, u" /c /h"_s, _("Cleanup: "), _("Cleanup task")};
    default:
        return {u"Qv-Rest-"_s, u" /r /h"_s, _("Restore: "), _("Restore task")};
    }
}

QString NotFoundText(const QString& fileName)
{
    return SafeFormat(_("File\r\n\"%s\"\r\nnot found!"), {fileName});
}

// Comment lines are included, so that an index in the texts is also an index in the list.
QStringList TextsOf(const TTaskList& list)
{
    QStringList texts;
    for (const TTaskListItem& item : list)
        texts << item.Text;
    return texts;
}

// The comparison is exact, including case, and the text must have the form the list stores, a path
// relative to the task directory. Comment lines never match; -1 means not found.
int IndexOfText(const TTaskList& list, const QString& text)
{
    for (qsizetype i = 0; i < list.size(); ++i)
        if (!list[i].Comment && list[i].Text == text)
            return int(i);
    return -1;
}

} // namespace

// Reads the task file into the texts the page shows. For an empty name or a missing file it
// returns early with just the heading set, and TaskFile stays empty; ShowTask copies that into the
// current file, which is how the buttons learn that there is no task.
TToolSummary ReadToolSummary(TMainPage kind, const QString& taskFile, bool schedulerAvailable,
                             TDateTime today)
{
    TToolSummary s;
    if (taskFile.isEmpty() || !QFileInfo(taskFile).isFile()) {
        s.Heading = EmptyHeading(kind);
        return s;
    }
    s.Found = true;
    s.TaskFile = taskFile;
    s.TaskName = QFileInfo(taskFile).completeBaseName();
    // The section is fixed once for the three readers below, so a task file is read only under the
    // section of its own kind, with the given default for a missing key.
    const QString section = IniSection(kind);
    const auto ini = TUnicodeIniFile::CreateForRead(taskFile);
    const auto str = [&](const QString& key, const QString& def) {
        return ini->ReadString(section, key, def);
    };
    const auto num
        = [&](const QString& key, int def) { return ini->ReadInteger(section, key, def); };
    const auto flag = [&](const QString& key) { return ini->ReadBool(section, key, false); };

    // These keys are shared by the three kinds, but the meaning of Mode differs: CleanupAgeText
    // reads it for cleanup and AgeClause for the others. A missing Mode counts as 2, which is
    // "since" a date for restore and verify but a period of unit 1 for cleanup.
    const bool ftp = flag(u"FtpBackup"_s);
    const int filterMode = num(u"FilterMode"_s, 0);
    const QString filter = str(u"Filter"_s, u"*"_s);
    const bool regular = flag(u"Regular"_s);
    const int mode = num(u"Mode"_s, 2);
    const int count = num(u"TimeCount"_s, 0);
    const QString date = str(u"Date"_s, QString());
    QStringList info;
    if (kind == mpCleanup) {
        s.From = ftp ? FtpUrlFromIni(*ini) : str(u"Directory"_s, QString());
        QString object;
        // The "Only ..." texts end with a space because FilterPart follows directly, as in: Only
        // files matching to "*.bak". Without a filter the "All ..." form stands alone.
        switch (num(u"Subject"_s, 0)) {
        case 1:
            object = filterMode > 0 ? _("Only root directories ") : _("All root directories");
            break;
        case 2:
            object = filterMode > 0 ? _("Only security backups ") : _("Security backups");
            break;
        default:
            object = filterMode > 0 ? _("Only files ") : _("All files");
            break;
        }
        if (filterMode > 0)
            object += FilterPart(filterMode, filter, regular);
        info << object;
        const QString age = CleanupAgeText(mode, count, date, today);
        if (!age.isEmpty())
            info << age;
        // 0 means no restriction by type and adds no line; 1 names the types included, and any
        // other value the types left out.
        const int types = num(u"Types"_s, 0);
        if (types != 0)
            info << (types == 1 ? _("only these file types") : _("all except these file types"))
                    + SafeFormat(_(": \"%s\""), {str(u"TypeList"_s, QString())});
        switch (num(u"Sync"_s, 0)) {
        case 1:
            info << _("Synchronize with source directory");
            break;
        case 2:
            info << _("Synchronize with specified directory");
            break;
        default:
            // The text ends with the line break of the part before.
            info << QString();
            break;
        }
    } else {
        s.From = ftp ? FtpUrlFromIni(*ini) : str(u"Source"_s, QString());
        s.To = flag(u"Origin"_s) ? _("Orginal source") : str(u"DestDir"_s, QString());
        // RestoreMode counts only when the source itself is a zip file; for any other source 0 is
        // passed, which gives the heading for separated files whatever the task file says.
        const bool zip = s.From.endsWith(u".zip"_s, Qt::CaseInsensitive);
        s.Heading = ZipHeading(kind, zip ? num(u"RestoreMode"_s, 0) : 0);
        // For a mode without an age clause the line is "All files" with a space at its end. The
        // mode of one day is passed on as known for restore only.
        info << _("All files") + u' ' + AgeClause(mode, count, date, today, kind == mpRestore);
        const QString filterText
            = filterMode > 0 ? FilterPart(filterMode, filter, regular) : QString();
        // Restore leaves out an empty filter line because the overwrite line follows it. Verify
        // adds the line even when it is empty, so its text then ends with a line break.
        if (kind == mpRestore) {
            if (!filterText.isEmpty())
                info << filterText;
            info << OverwriteText(num(u"Overwrite"_s, 2));
        } else {
            info << filterText;
        }
    }
    s.Info = info.join(u'\n');
    s.LogHint = _("Show log file") + u":\n"_s + GetSectionLogName(section, taskFile);
    // These are set only here, after the early return for a missing file. Scheduling additionally
    // needs the scheduler to be available.
    s.CanStart = s.CanShortcut = true;
    s.CanSchedule = schedulerAvailable;
    return s;
}

QString ToolPageTitle(TMainPage kind)
{
    switch (kind) {
    case mpVerify:
        return _("Verify files");
    case mpCleanup:
        return _("Delete files");
    default:
        return _("Restore files");
    }
}

// The extension without its dot. It completes the entry names of a list in ExpandTaskFileName and
// is also what ToolKindOfFile recognizes a kind by, so the three must stay distinct.
QString ToolTaskExt(TMainPage kind)
{
    switch (kind) {
    case mpVerify:
        return u"vfj"_s;
    case mpCleanup:
        return u"cuj"_s;
    default:
        return u"rsj"_s;
    }
}

// The page numbers that ShowTools takes back: 0 restore, 1 verify, 2 cleanup.
int ToolSubPageIndex(TMainPage kind)
{
    return kind == mpVerify ? 1 : kind == mpCleanup ? 2 : 0;
}

// mpBackup is the answer for a file of none of the three kinds, and OpenToolTask tests for it.
// Case is ignored, so "Docs.VFJ" is a verify task.
TMainPage ToolKindOfFile(const QString& fileName)
{
    const QString ext = GetExt(fileName);
    for (TMainPage kind : {mpRestore, mpVerify, mpCleanup})
        if (ext.compare(ToolTaskExt(kind), Qt::CaseInsensitive) == 0)
            return kind;
    return mpBackup;
}

bool TToolScheduler::NewTimer(QPoint /*pos*/, int /*index*/, TQvAction /*action*/,
                              const QString& /*taskDir*/, const QString& taskFile)
{
    WriteProgramLog(SafeFormat(_("%s is not available in this version."),
                               {SafeFormat(_("The timer wizard (task %s)"), {taskFile})}));
    return false;
}

TToolTasks::TToolTasks(TMainProgram& program)
    : FProgram(program)
{
}

// Any kind other than verify and cleanup gets the restore state; List and Current choose in the
// same way, so the three always belong together.
TToolTasks::TKindState& TToolTasks::State(TMainPage kind)
{
    return kind == mpVerify ? FVerify : kind == mpCleanup ? FCleanup : FRestore;
}

const TToolTasks::TKindState& TToolTasks::State(TMainPage kind) const
{
    return kind == mpVerify ? FVerify : kind == mpCleanup ? FCleanup : FRestore;
}

// The lists are members of the main program, not copies, so even this const method hands out a
// reference through which the caller changes the program's list.
TTaskList& TToolTasks::List(TMainPage kind) const
{
    return kind == mpVerify ? FProgram.MyVerify
        : kind == mpCleanup ? FProgram.MyCleanup
                            : FProgram.MyRestores;
}

// The file name with its path as expanded by ShowTask, whereas the list entries are relative to
// the task directory. Comparing the two needs MakeRelativePath first.
QString& TToolTasks::Current(TMainPage kind) const
{
    return kind == mpVerify ? FProgram.CurrentVerify
        : kind == mpCleanup ? FProgram.CurrentClean
                            : FProgram.CurrentRest;
}

QStringList TToolTasks::Entries(TMainPage kind) const
{
    return TextsOf(List(kind));
}

const QStringList& TToolTasks::History(TMainPage kind) const
{
    return State(kind).History;
}

int TToolTasks::Selected(TMainPage kind) const
{
    return State(kind).Selected;
}

// An index outside the list becomes -1, so after this call Selected is either -1 or valid for the
// list as it is now. Later changes of the list can make it stale.
void TToolTasks::SetSelected(TMainPage kind, int index)
{
    State(kind).Selected = index >= 0 && index < List(kind).size() ? index : -1;
}

const TToolSummary& TToolTasks::Summary(TMainPage kind) const
{
    return State(kind).Summary;
}

QPoint TToolTasks::AnchorOf(TMainPage kind, TToolAnchor anchor) const
{
    return FView ? FView->Anchor(kind, anchor) : CenterOnMainForm;
}

// Stores the history and reports it only when it differs, so the repeated calls from ShowPage do
// not raise HistoryChanged each time.
void TToolTasks::SetHistory(TMainPage kind, const QStringList& history)
{
    TKindState& state = State(kind);
    if (state.History == history)
        return;
    state.History = history;
    if (HistoryChanged)
        HistoryChanged(kind);
}

void TToolTasks::SyncHistory(TMainPage kind)
{
    // The list box through the history list: comment lines stay out, of two equal entries the
    // upper one stays, and no more than the history's length.
    QStringList history;
    for (const TTaskListItem& item : std::as_const(List(kind))) {
        if (item.Comment || item.Text.isEmpty() || history.contains(item.Text))
            continue;
        history << item.Text;
        if (history.size() == ToolHistoryLength)
            break;
    }
    // The history is complete before the list is emptied, since it was collected from that list.
    // Afterwards both hold the same texts in the same order.
    SetHistory(kind, history);
    TTaskList& list = List(kind);
    list.clear();
    for (const QString& text : std::as_const(history))
        list.append({text, false});
}

// A page number of 0 to 2 is added to mpRestore, which relies on restore, verify and cleanup
// following each other in TMainPage; 2 gives cleanup. Any other number opens the page shown last.
void TToolTasks::ShowTools(int APage)
{
    TMainPage kind = FLastSubPage;
    if (APage == 0 || APage == 1 || APage == 2)
        kind = TMainPage(mpRestore + APage);
    ShowPage(kind);
}

TMainPage TToolTasks::ToolsSubPage() const
{
    return FView ? FView->ShownSubPage() : mpBackup;
}

// Brings the page of a kind up to date and selects its current task. The result tells whether the
// list has an entry, not whether the task file of the selected entry exists.
bool TToolTasks::ShowPage(TMainPage kind)
{
    FLastSubPage = kind;
    if (FView)
        FView->ShowSubPage(kind, ToolPageTitle(kind));
    // This must come before the index is looked up, because dropping comments and duplicates
    // shifts the entries.
    SyncHistory(kind);
    const TTaskList& list = List(kind);
    TKindState& state = State(kind);
    if (list.isEmpty()) {
        state.Selected = -1;
        if (FView)
            FView->ShowList(kind, {}, -1);
        ShowTask(kind, QString());
        return false;
    }
    // When the current file is not in the list the index is -1, and the first entry is selected
    // instead. ShowTask below then makes that entry the current task.
    const int current = IndexOfText(list, MakeRelativePath(ActiveTaskDir, Current(kind)));
    state.Selected = std::max(current, 0);
    if (FView)
        FView->ShowList(kind, TextsOf(list), state.Selected);
    ShowTask(kind, list[state.Selected].Text);
    return true;
}

// Reads the summary of an entry and makes its file the current one. For a missing file the current
// name becomes empty, not the name asked for, and the result is false.
bool TToolTasks::ShowTask(TMainPage kind, const QString& name)
{
    const QString file = ExpandTaskFileName(name, ToolTaskExt(kind));
    TKindState& state = State(kind);
    state.Summary = ReadToolSummary(kind, file, FProgram.SchedulerAvailable, FProgram.Now());
    Current(kind) = state.Summary.TaskFile;
    if (FView)
        FView->ShowSummary(kind, state.Summary);
    return state.Summary.Found;
}

// Runs a comma-separated list of quoted task names one after the other. A run that returns brError
// ends the list, while a missing file does not. For "a,b" with a missing and b successful, the
// result is brOK but the exit status ends as exTaskNotFound. An empty list returns brOK.
TBuResult TToolTasks::ExecuteTasks(TMainPage kind, const QString& TaskList, int SelAction,
                                   TInteraction IaMode)
{
    TBuResult result = brOK;
    bool missing = false;
    QString rest = TaskList;
    while (!rest.isEmpty() && result != brError) {
        // Each call takes one field off the front of rest, which is what brings the loop to its
        // end; an empty name is skipped.
        const QString name = ReadNextQuotedField(rest, u',', u'"');
        const QString file = ExpandTaskFileName(name, ToolTaskExt(kind));
        if (file.isEmpty())
            continue;
        if (QFileInfo(file).isFile()) {
            result = RunOne(kind, file, SelAction, IaMode);
            continue;
        }
        // A missing task is a failure of the list as it is for backup tasks; what the runs
        // return is not changed by it.
        missing = true;
        FProgram.SetExitCode(exTaskNotFound, 0);
        // Depending on the interaction mode the failure goes to an error box or to the event log,
        // the latter only if the event source is registered. The exit status above is set in both
        // cases.
        if (!EventReplacesErrorBox(IaMode)) {
            ErrorDialog(NotFoundText(file));
        } else if (EventSourceRegistered) {
            const quint32 id = kind == mpVerify ? EventVerifyFailed
                : kind == mpCleanup             ? EventCleanupFailed
                                                : EventRestoreFailed;
            (void)WriteProgramEvent(id, {file});
        }
    }
    // A later run starts its status afresh; its success must not hide a task that was missing.
    if (missing && LastExitStatus == exOK)
        FProgram.SetExitCode(exTaskNotFound, 0);
    return result;
}

// The current file is set before ShowPage, which looks it up in the list and selects it. Setting
// it later would leave the former task selected.
void TToolTasks::TakeTask(TMainPage kind, const QString& fileName)
{
    Current(kind) = fileName;
    (void)AddRecentBackupTask(List(kind), fileName, 0);
    ShowPage(kind);
}

// Opens a task file in its kind's window and returns the page number plus one (1 restore, 2
// verify, 3 cleanup), or 4 when the file is missing or the window returned no file. The page
// itself is not shown here, only list and history are brought in line.
int TToolTasks::OpenTask(TMainPage kind, const QString& FileName)
{
    QString result;
    if (QFileInfo(FileName).isFile())
        result = FProgram.ToolEntries().EditTask(kind, FileName);
    else
        ErrorDialog(NotFoundText(FileName));
    if (result.isEmpty())
        return 4;
    Current(kind) = result;
    (void)AddRecentBackupTask(List(kind), result, 0);
    SyncHistory(kind);
    return ToolSubPageIndex(kind) + 1;
}

int TToolTasks::OpenToolTask(const QString& fileName)
{
    const TMainPage kind = ToolKindOfFile(fileName);
    return kind == mpBackup ? 4 : OpenTask(kind, fileName);
}

void TToolTasks::ListItemClick(TMainPage kind, const QString& text, QPoint pos)
{
    const QString file = ExpandTaskFileName(text, ToolTaskExt(kind));
    if (QFileInfo(file).isFile()) {
        (void)FProgram.ToolEntries().EditTask(kind, file);
        return;
    }
    // The file is reported before its entry is dropped. TaskDeleted gets the relative form because
    // it compares with the stored texts.
    ErrorDialogAt(pos, NotFoundText(file));
    TaskDeleted(kind, MakeRelativePath(ActiveTaskDir, file));
}

// Removes an entry from history and list separately, since the list of a page that is not shown is
// not synchronized now. The page is refreshed only if it is the one in view.
void TToolTasks::TaskDeleted(TMainPage kind, const QString& relativeName)
{
    QStringList history = State(kind).History;
    history.removeAll(relativeName);
    SetHistory(kind, history);
    TTaskList& list = List(kind);
    list.removeIf([&relativeName](const TTaskListItem& item) {
        return !item.Comment && item.Text == relativeName;
    });
    if (ToolsSubPage() == kind)
        ShowPage(kind);
}

void TToolTasks::NewClick(TMainPage kind)
{
    // An empty result means the window read or wrote no task file; list and selection then stay as
    // they are.
    const QString file = FProgram.ToolEntries().NewTask(kind, FProgram.CurrentTask);
    if (!file.isEmpty())
        TakeTask(kind, file);
}

void TToolTasks::EditClick(TMainPage kind)
{
    const QString file = FProgram.ToolEntries().EditTask(kind, Current(kind));
    if (!file.isEmpty())
        TakeTask(kind, file);
}

void TToolTasks::OpenClick(TMainPage kind)
{
    TOpenToolRequest request;
    const QString ext = ToolTaskExt(kind);
    const QString dir = QFileInfo(Current(kind)).path();
    // The dialog starts in the folder of the current task, or in the task directory when there is
    // no current task or its folder is gone.
    request.InitialDir = !Current(kind).isEmpty() && QFileInfo(dir).isDir() ? dir : ActiveTaskDir;
    request.DefaultExt = ext;
    switch (kind) {
    case mpVerify:
        request.Title = _("Load verify task");
        request.Filter = SafeFormat(_("Verify tasks|*.%s"), {ext});
        break;
    case mpCleanup:
        request.Title = _("Load cleanup task");
        request.Filter = SafeFormat(_("Cleanup tasks|*.%s"), {ext});
        break;
    default:
        request.Title = _("Load restore task");
        request.Filter = SafeFormat(_("Restore tasks|*.%s"), {ext});
        break;
    }
    request.Filter += u'|' + _("all|*.*");
    if (!FView)
        return;
    const QStringList files = FView->OpenTaskFiles(request);
    if (files.isEmpty())
        return;
    TTaskList& list = List(kind);
    if (files.size() == 1) {
        (void)AddRecentBackupTask(list, files.first(), Selected(kind));
    } else {
        // Added from last to first, so the first file chosen is the one added last; it also
        // becomes the current task below.
        for (qsizetype i = files.size() - 1; i >= 0; --i)
            (void)AddRecentBackupTask(list, files[i], -1);
    }
    Current(kind) = files.first();
    ShowPage(kind);
}

void TToolTasks::StartClick(TMainPage kind)
{
    // This is a reference to the program's current file, not a copy. Only verify checks for an
    // empty name and asks before it starts; the other kinds go straight to the run.
    const QString& current = Current(kind);
    if (kind == mpVerify) {
        if (current.isEmpty())
            return;
        if (!ConfirmDialogAt(
                AnchorOf(kind, taStartButton),
                SafeFormat(_("Start verify task \"%s\"?"), {QFileInfo(current).fileName()})))
            return;
    }
    // The run gets its own copy of the name, so a change of the current file during the run cannot
    // alter the name it works with.
    const QString file = current;
    ActOnResult(RunOne(kind, file, 0, iaPrompt));
}

// The single way to a run, for the start button as well as for ExecuteTasks. An interrupted
// program returns brError without running, which also ends the loop of ExecuteTasks. The running
// object must be a named variable so that it lasts until RunTask has returned.
TBuResult TToolTasks::RunOne(TMainPage kind, const QString& file, int selAction,
                             TInteraction iaMode)
{
    if (FProgram.Interrupted())
        return brError;
    const TRunGoing running(FProgram);
    return FProgram.ToolEntries().RunTask(kind, file, ProgramSettings.ViewSettings.AutoWaitTime,
                                          selAction, iaMode);
}

// Only results other than brOK and brError lead to an end action; a plain success or a failure
// ends here.
void TToolTasks::ActOnResult(TBuResult result)
{
    if (result != brOK && result != brError)
        FProgram.EndActions.PerformAction(result);
}

void TToolTasks::ScheduleClick(TMainPage kind)
{
    if (Current(kind).isEmpty() || !FProgram.SchedulerAvailable)
        return;
    const TQvAction action = kind == mpVerify ? paVerify
        : kind == mpCleanup                   ? paCleanup
                                              : paRestore;
    (void)FScheduler->NewTimer(AnchorOf(kind, taScheduleButton), -1, action, ActiveTaskDir,
                               Current(kind));
}

// Puts a link on the desktop that starts the program with the task file and the switches of its
// kind. A restore task "Docs.rsj" gets the link "Qv-Rest-Docs.lnk".
void TToolTasks::ShortcutClick(TMainPage kind)
{
    const QString current = Current(kind);
    if (current.isEmpty())
        return;
    const TShortcutKind k = ShortcutKindOf(kind);
    const QString name = QFileInfo(current).completeBaseName();
    const QString linkName = k.Prefix + name;
    // The extension is added also to a name with a dot of its own.
    const QString desktop = GetDesktopFolder();
    const QString linkFile = desktop.isEmpty()
        ? QString()
        : ShellLinkFileName(AddTrailingDelimiter(desktop) + linkName + u".lnk"_s);
    const QPoint pos = AnchorOf(kind, taFromField);
    const QString question = !linkFile.isEmpty() && QFileInfo::exists(linkFile)
        ? SafeFormat(_("Replace existing desktop shortcut \"%s\"?"), {linkName})
        : SafeFormat(_("Create desktop shortcut for \"%s\"?"), {name});
    if (!ConfirmDialogAt(pos, k.Heading + u"\r\n"_s + question))
        return;
    // The program's own icon stands for the task kinds' icons of the icon library.
    const QString program = PrgFileName();
    // Without a desktop folder there is nowhere to put it (and never the root folder).
    const HRESULT hr = linkFile.isEmpty()
        ? HResultFromWin32(ERROR_PATH_NOT_FOUND)
        : CreateShellLink(linkFile, program, program, QuoteIfContains(current, {}) + k.Switches,
                          ActiveTaskDir, k.Description + name, 0, false);
    // An HRESULT below zero is a failure; this also covers the missing desktop folder, so both
    // cases end in the same error box.
    if (hr < 0) {
        ErrorDialogAt(
            pos, _("Error creating desktop shortcut!") + u"\r\n"_s + SystemErrorText(quint32(hr)));
        return;
    }
    RefreshDesktop();
}

// Sorts the entries without regard to case and keeps the same task selected. Its summary is not
// read again, since only the position changes.
void TToolTasks::SortClick(TMainPage kind)
{
    if (!ConfirmDialogAt(AnchorOf(kind, taSortButton), _("Sort tasks alphabetically?")))
        return;
    TTaskList& list = List(kind);
    // The list may have changed under the selection (an entry dropped elsewhere).
    const int selected = Selected(kind);
    // The text is kept because sorting makes the index worthless: with "b", "A", "c" and "b"
    // selected, index 0 becomes 1. A selection that cannot be found again falls back to the first
    // entry.
    const QString remembered
        = selected >= 0 && selected < list.size() ? list[selected].Text : QString();
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // The stable sort keeps entries that compare equal, such as names differing only in case, in
    // their former order.
    std::stable_sort(list.begin(), list.end(),
                     [&collator](const TTaskListItem& a, const TTaskListItem& b) {
                         return collator.compare(a.Text, b.Text) < 0;
                     });
    const int found = remembered.isEmpty() ? 0 : std::max(IndexOfText(list, remembered), 0);
    QStringList history;
    for (const TTaskListItem& item : std::as_const(list))
        if (!item.Comment && !history.contains(item.Text) && history.size() < ToolHistoryLength)
            history << item.Text;
    SetHistory(kind, history);
    SetSelected(kind, found);
    if (FView)
        FView->ShowList(kind, TextsOf(list), Selected(kind));
}

// Moves the selected entry up one place, and the selection goes with it. History is set from the
// new order at once; otherwise it would keep the old one until the next ShowPage.
void TToolTasks::UpClick(TMainPage kind)
{
    TTaskList& list = List(kind);
    const int i = Selected(kind);
    if (i <= 0 || i >= list.size())
        return;
    list.swapItemsAt(i, i - 1);
    SetHistory(kind, Entries(kind).mid(0, ToolHistoryLength));
    SetSelected(kind, i - 1);
    if (FView)
        FView->ShowList(kind, TextsOf(list), i - 1);
}

void TToolTasks::DownClick(TMainPage kind)
{
    TTaskList& list = List(kind);
    const int i = Selected(kind);
    // The last entry cannot move down; with three entries index 2 is refused, as 2 >= 3 - 1.
    if (i < 0 || i >= list.size() - 1)
        return;
    list.swapItemsAt(i, i + 1);
    SetHistory(kind, Entries(kind).mid(0, ToolHistoryLength));
    SetSelected(kind, i + 1);
    if (FView)
        FView->ShowList(kind, TextsOf(list), i + 1);
}

void TToolTasks::RemoveClick(TMainPage kind)
{
    TTaskList& list = List(kind);
    int i = Selected(kind);
    // A selection the list no longer has removes nothing.
    if (list.isEmpty() || i >= list.size()
        || !ConfirmDialogAt(AnchorOf(kind, taRemoveButton), _("Remove selected items from list?")))
        return;
    if (i < 0)
        return;
    list.removeAt(i);
    // The entry that moved up into the gap is selected next, or the new last one if the end was
    // removed: of three entries, removing index 2 leaves two, and the index becomes 1. An emptied
    // list gives -1 and thus an empty current name.
    if (i >= list.size())
        i = int(list.size()) - 1;
    // ShowPage selects by the current file, so the neighbour must be entered here; with the
    // removed task still current, the selection would jump to the first entry.
    Current(kind) = i >= 0 ? ExpandTaskFileName(list[i].Text, ToolTaskExt(kind)) : QString();
    ShowPage(kind);
}

void TToolTasks::RemAllClick(TMainPage kind)
{
    TTaskList& list = List(kind);
    if (list.isEmpty()
        || !ConfirmDialogAt(AnchorOf(kind, taRemAllButton), _("Remove all items from list?")))
        return;
    // ShowPage on the empty list also empties the history and sets the selection to -1.
    list.clear();
    ShowPage(kind);
}

// Shows the entry clicked. A restore task whose file is gone is reported and dropped from the
// list, while verify and cleanup just show the summary of a missing task.
void TToolTasks::ListClick(TMainPage kind, int index)
{
    SetSelected(kind, index);
    const int i = Selected(kind);
    if (i < 0)
        return;
    const QString entry = List(kind)[i].Text;
    if (kind != mpRestore) {
        ShowTask(kind, entry);
        return;
    }
    const QString file = ExpandTaskFileName(entry, ToolTaskExt(kind));
    if (QFileInfo(file).isFile()) {
        ShowTask(kind, entry);
        return;
    }
    ErrorDialog(NotFoundText(file));
    const QString relative = MakeRelativePath(ActiveTaskDir, file);
    List(kind).removeIf(
        [&relative](const TTaskListItem& item) { return !item.Comment && item.Text == relative; });
    // ShowTask was not called for the missing entry, so the current file is still the task shown
    // before, and ShowPage returns to it if it is in the list.
    ShowPage(kind);
}

// ShowTask makes the entry the current task, which is what EditClick then opens. For an index
// outside the list the current file is unchanged, and EditClick works with that one.
void TToolTasks::ListDblClick(TMainPage kind, int index)
{
    SetSelected(kind, index);
    if (Selected(kind) >= 0)
        ShowTask(kind, List(kind)[Selected(kind)].Text);
    EditClick(kind);
}

} // namespace qv
