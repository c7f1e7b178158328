/*
 * Finds, shows and deletes log files for the main window. Free functions work out names, the age
 * limit and the file choice without the window's state; TLogFiles adds the current task, the
 * viewer and the dialogs. Showing a task log goes through ShowLog, while side logs go straight to
 * the viewer. A single log is deleted through DeleteConfirmedLog after a question, old logs
 * through DeleteOldLogFiles with a limit from LogDeletionLimit.
 */
#include "shell/LogFiles.h"

#include "base/LogNames.h"
#include "base/PathUtils.h"
#include "base/Prompts.h"
#include "base/QvUtils.h"
#include "base/StringUtils.h"
#include "files/FileCopy.h"
#include "files/LongPaths.h"
#include "platform/Gettext.h"
#include "platform/RegularFile.h"
#include "platform/WinError.h"
#include "shell/MainProgram.h"

#include <QDate>
#include <QFileInfo>

#include <cmath>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// Day zero of TDateTime: a value counts days from here, with the time of day as its fraction.
const QDate BaseDate(1899, 12, 30);

// Months added to the day of Value, its time of day kept; counted on the calendar alone, so
// that no time zone or daylight-saving gap moves it.
TDateTime IncMonth(TDateTime value, int months)
{
    // Splits off the whole day so that the fraction can be put back unchanged. 45000.25 is 15
    // March 2023, 06:00; one month less gives day 44972, 15 February, and the result 44972.25.
    const double day = std::floor(value);
    const QDate date = BaseDate.addDays(qint64(day)).addMonths(months);
    return TDateTime(BaseDate.daysTo(date)) + (value - day);
}

} // namespace

TDateTime RelativeDate(TDateTime now, int unit, int count)
{
    switch (unit) {
    case 1:
        return now - count;
    case 2:
        return now - 7.0 * count;
    case 3:
        return IncMonth(now, -count);
    default:
        // Years are stepped as months, so 29 February less one year becomes 28 February.
        return IncMonth(now, -12 * count);
    }
}

TDateTime LogDeletionLimit(const TDateSelection& selection, TDateTime now)
{
    // The range is tested here because RelativeDate takes every unknown unit as years; a mode of 0
    // would otherwise move the limit by Count years instead of using Date.
    if (selection.Mode >= 1 && selection.Mode <= 4)
        return RelativeDate(now, selection.Mode, selection.Count);
    return selection.Date;
}

int DeleteOldLogFiles(const QString& folder, const TDateSelection& selection, TDateTime now,
                      int* held)
{
    int kept = 0;
    // The count of held logs always goes into a local variable, so that callers without interest
    // in it can pass null.
    const int deleted
        = XlDeleteOlderFiles(folder, u"*.log"_s, LogDeletionLimit(selection, now), kept);
    if (held)
        *held = kept;
    return deleted;
}

QString DefaultLogFile()
{
    return ProgramLogName;
}

QString ErrorLogFile()
{
    return GetLogDir() + u"QvErrors.log"_s;
}

QString FtpLogFile()
{
    return GetLogDir() + u"QvFtp.log"_s;
}

QString MailLogFile()
{
    return GetLogDir() + u"QvSmtp.log"_s;
}

QString LogFileFilter()
{
    return SafeFormat(_("Log files|*.%s|all|*.*"), {u"log"_s});
}

TLogFiles::TLogFiles(TMainProgram& program, TLogViewer& viewer, TLogDialogs& dialogs)
    : FProgram(program)
    , FViewer(viewer)
    , FDialogs(dialogs)
{
}

void TLogFiles::ShowLog(const QString& ALogName, bool AShowModal)
{
    QString name = ALogName.isEmpty() ? DefaultLogFile() : ALogName;
    // Only the name asked for is tested. The default log chosen below is passed on untested, since
    // the viewer itself reports a file it cannot read.
    if (!FileExists(name, true)) {
        const int answer = AskChoice(CenterOnMainForm, _("View log"),
                                     _("Log file not found: ") + u"\r\n"_s + name + u"\r\n"_s
                                         + _("Show other log file?"),
                                     mtError, {_("Select"), _("Default")});
        // The answer is the index of the button: 0 "Select", 1 "Default"; anything else means that
        // the box was left without a choice.
        if (answer == 0) {
            // The missing name is handed over so that the dialog starts in its folder. A cancelled
            // dialog leaves it unchanged, so it has to be cleared or the missing file would be
            // shown.
            if (!SelectLogFile(name))
                name.clear();
        } else if (answer == 1) {
            name = DefaultLogFile();
        } else {
            name.clear();
        }
    }
    FViewer.CloseLogView();
    if (!name.isEmpty())
        FViewer.ShowLogFile(lvTaskLog, name, AShowModal, 0);
}

bool SelectLogFile(const std::function<bool(const TOpenLogRequest&, QString&)>& openLog,
                   QString& AName)
{
    // The slash stays part of the folder: "/data/logs/a.log" gives "/data/logs/". A bare name
    // gives an empty folder and so leads to the log folder, as does a folder that no longer
    // exists.
    const qsizetype slash = AName.lastIndexOf(u'/');
    QString folder = slash < 0 ? QString() : AName.left(slash + 1);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = GetLogDir();
    const TOpenLogRequest request {_("Load log"), folder, u"log"_s, LogFileFilter()};
    // A variable of its own, so that AName keeps its value when the dialog is cancelled or returns
    // an empty name.
    QString chosen;
    if (!openLog(request, chosen) || chosen.isEmpty())
        return false;
    AName = chosen;
    return true;
}

bool TLogFiles::SelectLogFile(QString& AName)
{
    // The qualifier is needed: inside the class the plain name finds this method, which hides the
    // free function.
    return qv::SelectLogFile([this](const TOpenLogRequest& request,
                                    QString& chosen) { return FDialogs.OpenLogFile(request, chosen); },
                             AName);
}

QString TLogFiles::CurrentTaskLog() const
{
    // mpBackup also stands for the Tools page not being shown, so CurrentTask is used then. The
    // restore log is the fallback for every page not named here.
    switch (FProgram.Services().ToolsSubPage()) {
    case mpBackup:
        return GetTaskLogName(FProgram.CurrentTask);
    case mpVerify:
        return GetSectionLogName(u"Verify"_s, FProgram.CurrentVerify);
    case mpCleanup:
        return GetSectionLogName(u"Cleanup"_s, FProgram.CurrentClean);
    default:
        return GetSectionLogName(u"Restore"_s, FProgram.CurrentRest);
    }
}

void TLogFiles::ShowCurrentTaskLog()
{
    ShowLog(CurrentTaskLog(), false);
}

void TLogFiles::DeleteCurrentTaskLog()
{
    // Asked for once, so that the test, the question and the deletion all mean the same file. The
    // question shows only the file name, the deletion uses the full one.
    const QString name = CurrentTaskLog();
    if (!FileExists(name, true)) {
        ErrorDialog(_("No log available!"));
        return;
    }
    if (ConfirmDialog(SafeFormat(_("Delete log file \"%s\"?"), {QFileInfo(name).fileName()})))
        DeleteConfirmedLog(name);
}

void TLogFiles::ShowOtherLog()
{
    // Left empty, which makes the dialog start in the log folder.
    QString name;
    if (SelectLogFile(name))
        ShowLog(name, false);
}

void TLogFiles::ShowErrorLog()
{
    // Code page 0 leaves the choice of encoding to the viewer.
    FViewer.ShowLogFile(lvSideLog, ErrorLogFile(), true, 0);
}

void TLogFiles::ShowFtpLog()
{
    // The FTP client writes its protocol log in UTF-8 whatever the name encoding of the
    // connection, so the viewer's own choice of code page, which reads UTF-8, fits every log.
    FViewer.ShowLogFile(lvSideLog, FtpLogFile(), true, 0);
}

void TLogFiles::ShowMailLog()
{
    FViewer.ShowLogFile(lvSideLog, MailLogFile(), true, 0);
}

void TLogFiles::DeleteFtpLog()
{
    DeleteSideLog(FtpLogFile(), _("Delete FTP communication log file?"));
}

void TLogFiles::DeleteMailLog()
{
    DeleteSideLog(MailLogFile(), _("Delete mail delivery log file?"));
}

void TLogFiles::DeleteSideLog(const QString& fileName, const QString& question)
{
    // Tested before the question, so the user is not asked to confirm the deletion of a log that
    // does not exist.
    if (!FileExists(fileName, true)) {
        ErrorDialog(SafeFormat(_("File\n\"%s\"\nnot found!"), {fileName}));
        return;
    }
    if (ConfirmDialogAt(CenterOnMainForm, question, mbYes))
        DeleteConfirmedLog(fileName);
}

void TLogFiles::DeleteConfirmedLog(const QString& fileName)
{
    // Any other failure leaves the log without a word, as a log that cannot be deleted does.
    if (DeleteUnlessLocked(fileName) == ERROR_SHARING_VIOLATION)
        ErrorDialog(SafeFormat(_("The log file \"%s\" is in use by a running task and was not "
                                 "deleted."),
                               {fileName}));
}

void TLogFiles::DeleteOldLogFilesByDate()
{
    TDateSelection selection = ProgramSettings.LogSettings.LogDelSettings;
    const TDateTime now = FProgram.Now();
    // Presets only the Date of the copy, to give the dialog a starting value that suits the mode:
    // 7 days back for mode 1, 28 days for mode 2, 12 months for mode 4 and 6 months otherwise. For
    // the modes 1 to 4 the limit itself comes from Mode and Count, not from this date.
    switch (selection.Mode) {
    case 1:
        selection.Date = now - 7;
        break;
    case 2:
        selection.Date = now - 28;
        break;
    case 4:
        selection.Date = RelativeDate(now, 3, 12);
        break;
    default:
        selection.Date = RelativeDate(now, 3, 6);
        break;
    }
    if (!FDialogs.SelectDate(CenterOnMainForm, _("Delete Log files older than"), selection))
        return;
    // The time is read anew, because the dialog may have stood open for long and the limit should
    // count from the confirmation.
    const int n = DeleteOldLogFiles(GetLogDir(), selection, FProgram.Now());
    InfoDialog(
        GetLogDir() + u"\r\n"_s
        + CountText(_("No files deleted"), _("1 file deleted"), _("%u files deleted"), n, true));
}

} // namespace qv
