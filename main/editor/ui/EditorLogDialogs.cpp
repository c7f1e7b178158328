/*
 * Opens the windows that the editor's log and preview commands ask for, and ties those commands to
 * one editor window. Install makes a single command object per window, hands it to the log logic
 * as its view and its two dialog members as the dialogs, then connects the buttons that exist.
 * From then on a click runs the editor's own handler, which reaches back through these interfaces
 * for a window or a screen position.
 */
#include "editor/ui/EditorLogDialogs.h"

#include "engine/TaskLog.h"
#include "shell/ui/LogViews.h"

#include "base/BuConsts.h"
#include "base/Prompts.h"
#include "base/QvUtils.h"
#include "base/WinUtils.h"
#include "controls/ShowMemo.h"
#include "controls/ShowMessageDlg.h"
#include "editor/ui/BackupForm.h"
#include "editor/ui/FilesPage.h"
#include "platform/Gettext.h"
#include "task/ui/LogDlg.h"
#include "task/ui/PreviewDlg.h"

#include <QFileDialog>
#include <QPushButton>
#include <QStringList>
#include <QToolButton>

#include <QtDebug>

using namespace Qt::StringLiterals;

namespace qv {

TWindowEditorLogDialogs::TWindowEditorLogDialogs(QWidget* parent)
    : FParent(parent)
{
}

void TWindowEditorLogDialogs::ShowLogText(const QString& fileName, bool allowEdit, bool modal)
{
    TShowDlgButtons buttons
        = sbOpen | sbPrint | sbSearch | sbSection | sbError | sbFont | sbCodepage | sbExport;
    // Erasing is offered only when the caller allows edits; the other buttons are the same on
    // every call.
    if (allowEdit)
        buttons |= sbErase;
    // Sections are the runs, whose header lines begin with the program's title.
    ShowTextFile(MakeCaption(_("Show log file"), QString()), fileName, _("Previous section"),
                 _("Next section"), LogHeaderMark(), _("Previous error"), _("Next error"),
                 u"  *** "_s, LogFileFilter(), CenterOnMainForm, 1, modal ? stModal : stShow,
                 buttons, ProgramSettings.PrinterSettings, 0);
}

void TWindowEditorLogDialogs::CloseLogView()
{
    if (ShowTextDialog && ShowTextDialog->isVisible())
        ShowTextDialog->close();
}

bool TWindowEditorLogDialogs::OpenLogFile(const TOpenLogRequest& request, QString& fileName)
{
    // The main window's dialog for another log.
    return TWindowLogDialogs(FParent).OpenLogFile(request, fileName);
}

bool TWindowEditorLogDialogs::EditLogSettings(QPoint pos, TLogKind kind, int& logMode,
                                              QString& logName)
{
    // The qualifier matters: the bare name would find this method itself and the call would
    // recurse without end.
    return qv::EditLogSettings(pos, kind, logMode, logName);
}

void TWindowEditorPreviewDialogs::ShowSelectionPreview(const QString& title, const QString& base,
                                                       const QString& hint, TPreviewOptions options,
                                                       const TPreviewList& list)
{
    qv::ShowSelectionPreview(title, base, hint, options, list);
}

TEditorLogCommands::TEditorLogCommands(TBackupForm& form)
    : QObject(&form)
    , FForm(form)
    , FLogDialogs(&form)
{
}

TEditorLogCommands* TEditorLogCommands::Install(TBackupForm& form)
{
    // The window installs its pages itself; a second call finds the one it has.
    if (auto* existing = form.findChild<TEditorLogCommands*>())
        return existing;
    auto* commands = new TEditorLogCommands(form);
    // The reference is to the editor's own object, so the lambdas below that capture it stay valid
    // after Install returns.
    TEditorLogs& logs = form.Editor().Logs();
    logs.SetView(commands);
    // The dialogs are members of the command object, so these pointers are good only as long as
    // that object lives.
    logs.SetDialogs(&commands->FLogDialogs);
    TEditorPreview& preview = form.Editor().Preview();
    preview.SetDialogs(&commands->FPreviewDialogs);
    if (form.ProtBtn) {
        form.ProtBtn->setEnabled(true);
        connect(form.ProtBtn, &QToolButton::clicked, commands,
                [&logs] { RunShowingError([&logs] { logs.ProtViewClick(); }); });
    }
    if (form.FilesPage && form.FilesPage->PreviewBtn) {
        form.FilesPage->PreviewBtn->setToolTip(_("Show selected files"));
        connect(form.FilesPage->PreviewBtn, &QPushButton::clicked, commands,
                [&preview] { RunShowingError([&preview] { preview.PreviewBtnClick(); }); });
    }
    return commands;
}

QPoint TEditorLogCommands::LogDialogPos() const
{
    // The button may not be built; the dialog then gets the same centring position that
    // ShowLogText uses.
    if (!FForm.sbAuto)
        return CenterOnMainForm;
    // A button 24 pixels wide at screen point (100, 40) gives (123, 40), since the right edge of a
    // QRect is left + width - 1.
    return FForm.sbAuto->mapToGlobal(FForm.sbAuto->rect().topRight());
}

QPoint TEditorLogCommands::DeletePromptPos() const
{
    // The offset counts from the outer frame, title bar included: a window at (100, 80) puts the
    // prompt at (350, 130).
    return FForm.frameGeometry().topLeft() + QPoint(250, 50);
}

} // namespace qv
