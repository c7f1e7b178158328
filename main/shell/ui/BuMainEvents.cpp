// The main window in the notification area: what the program control asks of it about windows
// shown, modal or active, and the questions and menus it opens there; and when the program's
// windows were all minimised or came back.
#include "shell/ui/BuMain.h"

#include "controls/QvUtilsUi.h"
#include "controls/ShowMessageDlg.h"
#include "engine/RunProgress.h"
#include "shell/ui/AutoBackupPage.h"
#include "shell/ui/BackupPage.h"
#include "shell/ui/InfoDlg.h"
#include "shell/ui/StartImmDlg.h"
#include "shell/ui/TaskbarMenu.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QListWidget>
#include <QPointer>
#include <QTimer>

namespace qv {

namespace {

// A window a person works with: the main window, the editor, the tools' dialogs, a message
// box; not the display of a run, which the notification icon shows and hides itself, nor the
// splash screen, menus and tips.
bool IsProgramWindow(const QWidget* widget, const TMainProgram& program)
{
    if (!widget->isWindow() || !widget->isVisible())
        return false;
    const Qt::WindowType type = widget->windowType();
    if (type != Qt::Window && type != Qt::Dialog)
        return false;
    const TProgressWindow* progress = program.Progress ? program.Progress->Window() : nullptr;
    return !progress || dynamic_cast<const TProgressWindow*>(widget) != progress;
}

// The display of a run, shown.
bool IsShownRunDisplay(const QWidget* widget, const TMainProgram& program)
{
    const TProgressWindow* progress = program.Progress ? program.Progress->Window() : nullptr;
    return progress && widget->isWindow() && widget->isVisible()
        && dynamic_cast<const TProgressWindow*>(widget) == progress;
}

// Tells the program control when every shown window of the program went to the taskbar and
// when one of them came back, as the application's minimise and restore.
class TMinimizeWatch : public QObject
{
public:
    TMinimizeWatch(TMainProgram& program, QObject* parent)
        : QObject(parent)
        , FProgram(program)
    {
        // The state is looked at once the events of a change are all handled: hiding one
        // window and showing another must not look like a minimise in between.
        FCheck.setSingleShot(true);
        FCheck.setInterval(0);
        connect(&FCheck, &QTimer::timeout, this, [this] { Check(); });
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if ((type == QEvent::WindowStateChange || type == QEvent::Show || type == QEvent::Hide)
            && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow())
            FCheck.start();
        return false;
    }

private:
    void Check()
    {
        bool shown = false;
        bool allMinimized = true;
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (const QWidget* w : windows) {
            // A run's display that is seen keeps drawing: the program is not minimised.
            if (!IsProgramWindow(w, FProgram) && !IsShownRunDisplay(w, FProgram))
                continue;
            shown = true;
            allMinimized = allMinimized && w->isMinimized();
        }
        // All windows hidden (the program waits in the notification area) is neither.
        if (!shown)
            return;
        if (allMinimized && !FMinimized) {
            FMinimized = true;
            FProgram.ApplicationMinimized();
        } else if (!allMinimized && FMinimized) {
            FMinimized = false;
            FProgram.ApplicationRestored();
        }
    }

    TMainProgram& FProgram;
    QTimer FCheck;
    bool FMinimized = false;
};

} // namespace

bool TBuMainForm::IsModalFormOpen() const
{
    return QApplication::activeModalWidget() != nullptr;
}

bool TBuMainForm::IsMainWindowActive() const
{
    return isActiveWindow();
}

bool TBuMainForm::AnyProgramWindowVisible() const
{
    return isVisible() || IsEditorVisible() || (ToolDialogVisible && ToolDialogVisible());
}

bool TBuMainForm::IsMessageBoxVisible() const
{
    const TShowMsgDialog* box = CurrentMessageBox();
    return box && box->isVisible();
}

void TBuMainForm::RestoreApplication()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* w : windows)
        if (w->isVisible() && w->isMinimized())
            w->setWindowState((w->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
}

void TBuMainForm::CloseAllWindows()
{
    // The active window first: a question open there ends before the windows below it.
    QList<QPointer<QWidget>> windows;
    if (QWidget* active = QApplication::activeModalWidget())
        windows.append(active);
    if (QWidget* active = QApplication::activeWindow())
        windows.append(active);
    const QWidgetList all = QApplication::topLevelWidgets();
    for (QWidget* w : all)
        windows.append(w);
    for (const QPointer<QWidget>& w : windows) {
        // Closing the main window would end the program before the session's backups: it
        // goes into the notification area instead.
        if (!w || w == this || !IsProgramWindow(w, FProgram))
            continue;
        w->close();
    }
    if (isVisible()) {
        // What closing would keep is kept.
        StoreWindowState();
        hide();
    }
}

QPoint TBuMainForm::CursorPos() const
{
    return QCursor::pos();
}

void TBuMainForm::ShowTrayMenu(QPoint pos)
{
    FTaskbarMenu->Popup(pos);
}

int TBuMainForm::ShowScheduleInfo(const QString& title, const QString& text)
{
    return ShowScheduleInfoWindow(title, text);
}

int TBuMainForm::ShowStartImmDialog(QPoint pos, const QString& taskName)
{
    return qv::ShowStartImmDialog(pos, taskName);
}

void TBuMainForm::RebuildTaskSummary()
{
    const QListWidget* list = BackupPage->lbMyBackups;
    const QListWidgetItem* item = list->currentItem();
    if (item && item->isSelected())
        BackupPage->lbMyBackupsClick();
}

void TBuMainForm::WatchMinimizing()
{
    new TMinimizeWatch(FProgram, this);
}

} // namespace qv
