#include "editor/EditorLogs.h"

#include "base/ExtSysUtils.h"
#include "base/LogNames.h"
#include "base/Prompts.h"
#include "base/QvUtils.h"
#include "base/StringUtils.h"
#include "editor/OptionPages.h"
#include "files/FileCopy.h"
#include "platform/Gettext.h"
#include "platform/RegularFile.h"
#include "platform/WinError.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// The sub-page "Log settings" of the options page.
constexpr int LogSettingsPage = 3;
constexpr int LogModeMask = 3;

} // namespace

TEditorLogs::TEditorLogs(TBackupEditor& editor)
    : FEditor(editor)
{
}

bool TEditorLogs::ShowProt(const QString& logName, bool allowEdit)
{
    const QString name = logName.isEmpty() ? DefaultLogFile() : logName;
    if (!FileExists(name, true))
        return false;
    if (FDialogs) {
        FDialogs->CloseLogView();
        // Behind a hidden editor (after a run) nothing else holds the viewer on the screen.
        FDialogs->ShowLogText(name, allowEdit, !FEditor.View().IsEditorVisible());
    }
    return true;
}

bool TEditorLogs::SelectLogFile(QString& AName)
{
    return qv::SelectLogFile(
        [this](const TOpenLogRequest& request, QString& chosen) {
            return FDialogs && FDialogs->OpenLogFile(request, chosen);
        },
        AName);
}

void TEditorLogs::ProtView(bool checkMode, bool allowEdit)
{
    // A run that wrote no log has nothing to show, whatever older log lies under the name: the
    // question for another file would only lead to the same answer.
    if (checkMode && ActMode == 0) {
        InfoDialog(_("No log available!"));
        return;
    }
    QString name = FEditor.Task().LastLogFile;
    if (!FileExists(name, true)) {
        const int answer = AskChoice(CenterOnMainForm, _("Show log"),
                                     _("Log file not found: ") + u"\r\n"_s + name + u"\r\n"_s
                                         + _("Show other log file?"),
                                     mtError, {_("Select"), _("Default")});
        if (answer == 0) {
            if (!SelectLogFile(name))
                return;
        } else if (answer == 1) {
            name = DefaultLogFile();
        } else {
            return;
        }
    }
    if (!ShowProt(name, allowEdit))
        InfoDialog(_("No log available!"));
}

void TEditorLogs::ProtViewClick()
{
    TTaskData& task = FEditor.Task();
    if ((task.TaskProtMode & LogModeMask) == 0
        && ConfirmDialogAt(CenterOnMainForm,
                           _("Logging is disabled for opened task!\r\nChange settings?"), mbYes)) {
        // The dialog edits copies: a cancelled one leaves logging off as it was.
        int mode = (task.TaskProtMode & ~LogModeMask) | 1;
        QString logName = task.TaskLogName;
        const QPoint pos = FView ? FView->LogDialogPos() : CenterOnMainForm;
        if (FDialogs
            && FDialogs->EditLogSettings(pos, task.BuFtp ? lkFtpBackup : lkBackup, mode, logName)) {
            task.TaskProtMode = mode;
            task.TaskLogName = logName;
            if (FEditor.View().CurrentMainPage() == epOptions
                && FEditor.Options().OptionPage() == LogSettingsPage)
                FEditor.Options().ShowLogOptions(mode);
            task.LastLogFile = GetTaskLogName(task.LoadedTaskName);
            // Marked changed whatever page is shown: the settings are in the task alone, and
            // closing the editor without the save question would drop them.
            FEditor.UpdateDestInfo();
            FEditor.ChangeEditStatus(esChanged);
            FEditor.View().ProcessMessages();
        }
    }
    ProtView(false, true);
}

QPoint TEditorLogs::DeletePos() const
{
    return FView ? FView->DeletePromptPos() : CenterOnMainForm;
}

void TEditorLogs::ProtDelClick()
{
    TTaskData& task = FEditor.Task();
    const QString name = FileExists(task.LastLogFile, true) ? task.LastLogFile : DefaultLogFile();
    const QPoint pos = DeletePos();
    if (!FileExists(name, true)) {
        ErrorDialogAt(pos, _("No log available!"));
        return;
    }
    if (!ConfirmDialogAt(
            pos, SafeFormat(_("Delete log file \"%s\"?"), {QFileInfo(name).fileName()}), mbYes))
        return;
    // A log a run writes into stays, as in the main window; a failed deletion is told and the
    // log stays the one "Show log" shows.
    const quint32 code = DeleteUnlessLocked(name);
    if (code == ERROR_SHARING_VIOLATION) {
        ErrorDialogAt(pos,
                      SafeFormat(_("The log file \"%s\" is in use by a running task and was "
                                   "not deleted."),
                                 {name}));
        return;
    }
    if (code != 0) {
        ErrorDialogAt(pos,
                      SafeFormat(_("The log file \"%s\" could not be deleted:\r\n%s"),
                                 {name, SystemErrorText(code)}));
        return;
    }
    const QString defaultLog = DefaultLogFile();
    task.LastLogFile = FileExists(defaultLog, true) ? defaultLog : QString();
}

void TEditorLogs::ViewLogFileItemClick()
{
    QString name;
    if (SelectLogFile(name))
        ShowProt(name, true);
}

void TEditorLogs::laTaskLogClick()
{
    FEditor.View().ShowMainPage(epOptions);
    FEditor.Options().ShowOptionPage(LogSettingsPage);
}

void TEditorLogs::pmiLogfileItemClick()
{
    laTaskLogClick();
}

} // namespace qv
