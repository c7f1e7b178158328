/*
 * Ties the log commands of the user interface to the operations on log files and opens the viewers
 * for them. Each click handler passes one FFiles operation to FProgram.RunHandler. FFiles is
 * handed this object and a set of dialogs for choosing a file or a date, and ShowLogFile picks the
 * viewer by the kind of log. While this object lives, the program's ShowLogView hook also leads to
 * FFiles.
 */
#include "shell/ui/LogViews.h"

#include "base/BuConsts.h"
#include "base/Prompts.h"
#include "base/QvUtils.h"
#include "base/WinUtils.h"
#include "controls/ShowMemo.h"
#include "controls/ShowMessageDlg.h"
#include "engine/TaskLog.h"
#include "platform/Gettext.h"
#include "shell/MainProgram.h"
#include "shell/ui/QvDateDlg.h"

#include <QFileDialog>
#include <QStringList>

#include <QtDebug>

using namespace Qt::StringLiterals;

namespace qv {

TWindowLogDialogs::TWindowLogDialogs(QWidget* window)
    : FWindow(window)
{
}

bool TWindowLogDialogs::OpenLogFile(const TOpenLogRequest& request, QString& fileName)
{
    // Without anyone to answer, the call ends like a cancelled dialog: false, with fileName
    // unchanged and the title noted in the log.
    if (PromptsUnattended()) {
        qInfo().noquote() << "Dialog not shown (no display):" << request.Title;
        return false;
    }
    QFileDialog dialog(FWindow, request.Title, request.Folder);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setDefaultSuffix(request.DefaultExt);
    QStringList filters;
    SetFileTypes(filters, request.Filter);
    dialog.setNameFilters(filters);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    fileName = dialog.selectedFiles().constFirst();
    return true;
}

bool TWindowLogDialogs::SelectDate(QPoint APos, const QString& ATitle, TDateSelection& DateSel)
{
    // The qv:: is needed: the bare name would find this method itself and recurse without end.
    return qv::SelectDate(APos, ATitle, DateSel);
}

// A null dialogs means the window's own set, FOwnDialogs; a caller can pass another one to replace
// it.
TLogViews::TLogViews(TMainProgram& program, QWidget* window, TLogDialogs* dialogs)
    : FProgram(program)
    , FOwnDialogs(window)
    , FFiles(program, *this, dialogs ? *dialogs : FOwnDialogs)
{
    FProgram.ShowLogView
        = [this](const QString& logName, bool modal) { FFiles.ShowLog(logName, modal); };
}

TLogViews::~TLogViews()
{
    // The hook captured this object, so it must be emptied before the object goes, or a later call
    // would reach a destroyed FFiles.
    FProgram.ShowLogView = nullptr;
}

void TLogViews::UpdateLogView()
{
    // The viewer is shared and may not exist, so the pointer is tested before each use.
    if (ShowTextDialog)
        ShowTextDialog->ReloadText();
}

void TLogViews::CloseLogView()
{
    if (ShowTextDialog && ShowTextDialog->isVisible())
        ShowTextDialog->close();
}

void TLogViews::ShowTaskLogClick()
{
    FProgram.RunHandler([this] { FFiles.ShowCurrentTaskLog(); });
}

void TLogViews::DeleteTaskLogClick()
{
    FProgram.RunHandler([this] { FFiles.DeleteCurrentTaskLog(); });
}

void TLogViews::ShowOtherLogClick()
{
    FProgram.RunHandler([this] { FFiles.ShowOtherLog(); });
}

void TLogViews::ShowErrorLogClick()
{
    FProgram.RunHandler([this] { FFiles.ShowErrorLog(); });
}

void TLogViews::DeleteOldLogsClick()
{
    FProgram.RunHandler([this] { FFiles.DeleteOldLogFilesByDate(); });
}

void TLogViews::ShowFtpLogClick()
{
    FProgram.RunHandler([this] { FFiles.ShowFtpLog(); });
}

void TLogViews::DeleteFtpLogClick()
{
    FProgram.RunHandler([this] { FFiles.DeleteFtpLog(); });
}

void TLogViews::ShowMailLogClick()
{
    FProgram.RunHandler([this] { FFiles.ShowMailLog(); });
}

void TLogViews::DeleteMailLogClick()
{
    FProgram.RunHandler([this] { FFiles.DeleteMailLog(); });
}

void TLogViews::ShowLogFile(TLogViewKind kind, const QString& fileName, bool modal, int codePage)
{
    const QString title = MakeCaption(_("Show log file"), QString());
    const TShowDlgType type = modal ? stModal : stShow;
    // A side log opens as plain text, without the buttons for sections, errors and export. The
    // other kinds get them below, together with the header mark and the error mark.
    if (kind == lvSideLog) {
        ShowPlainTextFile(title, fileName, CenterOnMainForm, type,
                          sbOpen | sbErase | sbPrint | sbSearch | sbFont | sbCodepage,
                          ProgramSettings.PrinterSettings, true, codePage);
        return;
    }
    ShowTextFile(title, fileName, _("Previous section"), _("Next section"), LogHeaderMark(),
                 _("Previous error"), _("Next error"), u"  *** "_s, LogFileFilter(),
                 CenterOnMainForm, -1, type,
                 sbOpen | sbErase | sbPrint | sbSearch | sbSection | sbError | sbFont | sbCodepage
                     | sbExport,
                 ProgramSettings.PrinterSettings, codePage);
}

} // namespace qv
