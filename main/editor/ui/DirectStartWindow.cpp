/*
 * Gives the interactive start its view of the editor window: FStart runs the logic and calls back
 * here for positions, the name prompt, window handling and labels. RememberActiveWindow has to run
 * before RaiseRememberedWindow, which does nothing without a remembered window.
 */
#include "editor/ui/DirectStartWindow.h"

#include "controls/ShowMemo.h"
#include "controls/ShowMessageDlg.h"
#include "controls/TextEingabeDlg.h"
#include "editor/ui/BackupForm.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace qv {

TDirectStartWindow::TDirectStartWindow(TBackupForm& form, TDirectStartHost& host)
    : QObject(&form)
    , FForm(form)
    , FStart(form.Editor(), host)
{
    FStart.SetView(this);
    // Asks the form on each call instead of keeping a task-files reference.
    FStart.Files = [&form]() -> TTaskFiles& { return form.Files(); };
}

TDirectStartWindow::~TDirectStartWindow()
{
    FStart.SetView(nullptr);
}

TDirectStartWindow* TDirectStartWindow::Install(TBackupForm& form, TDirectStartHost& host)
{
    // The form is the QObject parent and deletes the object.
    return new TDirectStartWindow(form, host);
}

bool TDirectStartWindow::DesktopRaisesWindows(const QString& platformName)
{
    // A prefix test: "wayland-egl" gives false, "xcb" gives true.
    return !platformName.startsWith(u"wayland"_s, Qt::CaseInsensitive);
}

QPoint TDirectStartWindow::StartButtonCorner() const
{
    // A hidden button has no useful corner, so the special position is returned instead.
    if (!FForm.StartBtn || !FForm.StartBtn->isVisible())
        return CenterOnMainForm;
    return FForm.StartBtn->mapToGlobal(QPoint(0, FForm.StartBtn->height()));
}

QObject* TDirectStartWindow::Owner()
{
    return &FForm;
}

bool TDirectStartWindow::EnterText(QPoint aPos, const QString& titel, const QString& desc,
                                   QString& aText)
{
    // Without a display nobody can answer: the question counts as cancelled, as any prompt
    // then does.
    if (PromptsUnattended()) {
        ReportPromptNotShown(u"text dialog not shown (no display)"_s, titel, desc);
        return false;
    }
    return qv::EnterText(aPos, titel, desc, aText);
}

void TDirectStartWindow::RememberActiveWindow()
{
    // A QPointer, so it turns null if the window is deleted during the run.
    FActiveWindow = QApplication::activeWindow();
}

void TDirectStartWindow::RaiseRememberedWindow()
{
    if (!FActiveWindow || !FActiveWindow->isVisible()
        || !DesktopRaisesWindows(QGuiApplication::platformName()))
        return;
    // Raising alone keeps the window's place and size.
    FActiveWindow->raise();
    FActiveWindow->activateWindow();
}

void TDirectStartWindow::RestoreApplication()
{
    // Windows that are hidden or not minimized stay as they are.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->isMinimized())
            window->showNormal();
}

void TDirectStartWindow::ShowLastBackup(const QString& text)
{
    if (FForm.LastBuTime)
        FForm.LastBuTime->setText(text);
    // An empty text hides the caption too, so it doesn't stand alone.
    if (FForm.lblLastSave)
        FForm.lblLastSave->setVisible(!text.isEmpty());
}

void TDirectStartWindow::ReloadLogViewer()
{
    if (ShowTextDialog)
        ShowTextDialog->ReloadText();
}

} // namespace qv
