/*
 * Sums up a backup task in a dialog and returns the user's choice as a modal result. Execute first
 * calls Prepare, which reads the task into FInfo, fills the controls and works out the size; if
 * the task file is not found, no dialog opens and the result is mrCancel. FInfo and FTaskName
 * outlive Prepare because the icons, the height and the shortened name are worked out again when
 * the dialog is shown, is resized or changes screens.
 */
#include "shell/ui/StartDlg.h"

#include "base/Prompts.h"
#include "controls/WinUtilsUi.h"
#include "controls/ZipImages.h"
#include "engine/ui/Anzeige.h"
#include "platform/Gettext.h"
#include "shell/CommandLine.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// The width before scaling to the form's density. There is no matching height, since FitHeight
// derives it from the contents.
constexpr int DesignWidth = 560;
constexpr int IconSize = 24;

// The images of the status row after those that the task's settings choose between.
enum TFixedIcon : int { fiSecurity = 5, fiMail = 6, fiScheduler = 7, fiExec = 8 };

QLabel* NewLabel(QWidget* parent, const QString& name, bool bold = false)
{
    QLabel* label = NewPlainLabel(parent, bold);
    label->setObjectName(name);
    return label;
}

// Starts hidden; ShowIcons makes visible those that apply to the task.
QLabel* NewIcon(QWidget* parent, const QString& name, const QString& hint)
{
    QLabel* icon = NewLabel(parent, name);
    icon->setToolTip(hint);
    icon->hide();
    return icon;
}

} // namespace

TStartDialog::TStartDialog(QWidget* parent)
    : TInputDialogBase({u"b-right"_s, u"edit"_s, u"cancel"_s, u"panel"_s}, u"default"_s, 24, parent)
{
    setObjectName(u"StartDialog"_s);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint
                   | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    imlMode = new TSvgImageList(IconSize, this);
    // The order of the names is the image index. The first five are picked by ModeIcon and
    // AutoIcon of the task's info, and the last four must stay in step with TFixedIcon: "security"
    // is index 5, "exec" index 8.
    imlMode->AddBuiltin(u"dialogs"_s,
                        {u"crypt"_s, u"compress"_s, u"comp-crypt"_s, u"app-inactive"_s,
                         u"app-active"_s, u"security"_s, u"mail"_s, u"scheduler"_s, u"exec"_s});
    ReplaceGroupIcons(u"default"_s, {imlMode->Collection()});

    const int m = ScaleToFormPpi(10, this);
    paTop = new QWidget(this);
    auto* top = new QHBoxLayout(paTop);
    top->setContentsMargins(m, m, m, m / 2);
    laTask = NewLabel(paTop, u"laTask"_s);
    laTask->setText(_("Backup task:"));
    lblTaskName = NewLabel(paTop, u"lblTaskName"_s, true);
    lblTaskName->setMinimumWidth(ScaleToFormPpi(100, this));
    // The label takes the room that is left and asks for none by its text, so a long name cannot
    // widen the panel. ShowTaskName shortens the name to fit instead.
    lblTaskName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    top->addWidget(laTask);
    top->addWidget(lblTaskName, 1);
    // The hints of this icon and of imgAuto depend on the task, so Prepare sets them.
    imgMode = NewIcon(paTop, u"imgMode"_s, QString());
    imgSec = NewIcon(paTop, u"imgSec"_s, _("Security copies"));
    imgMail = NewIcon(paTop, u"imgMail"_s, _("Send mail after backup"));
    imgSched = NewIcon(paTop, u"imgSched"_s, _("Triggered by Windows Task Scheduler"));
    imgAuto = NewIcon(paTop, u"imgAuto"_s, QString());
    imgExec = NewIcon(paTop, u"imgExec"_s, _("External programs"));
    for (QLabel* icon : {imgMode, imgSec, imgMail, imgSched, imgAuto, imgExec})
        top->addWidget(icon);

    memNote = new QPlainTextEdit(this);
    memNote->setObjectName(u"memNote"_s);
    memNote->setReadOnly(true);
    // Without wrapping, each line of the comment takes one line of the box, which is what
    // FitHeight counts on.
    memNote->setLineWrapMode(QPlainTextEdit::NoWrap);
    memNote->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The box gets what the height rule leaves it, never space of the panels.
    memNote->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    memNote->setMinimumHeight(1);
    memNote->hide();

    paInfo = new QWidget(this);
    auto* info = new QVBoxLayout(paInfo);
    info->setContentsMargins(m, m / 2, m, m / 2);
    auto* dest = new QHBoxLayout;
    laBuDest = NewLabel(paInfo, u"laBuDest"_s);
    laBuDest->setText(_("Destination:"));
    edBuDest = new QLineEdit(paInfo);
    edBuDest->setObjectName(u"edBuDest"_s);
    edBuDest->setReadOnly(true);
    laBuDest->setBuddy(edBuDest);
    dest->addWidget(laBuDest);
    dest->addWidget(edBuDest, 1);
    info->addLayout(dest);
    laBuMethod = NewLabel(paInfo, u"laBuMethod"_s);
    laBuSync = NewLabel(paInfo, u"laBuSync"_s);
    laLastBuTime = NewLabel(paInfo, u"laLastBuTime"_s);
    info->addWidget(laBuMethod);
    info->addWidget(laBuSync);
    info->addWidget(laLastBuTime);

    paBottom = new QWidget(this);
    auto* bottom = new QHBoxLayout(paBottom);
    bottom->setContentsMargins(m, m / 2, m, m);
    // The button's modal result is the value that ends ExecModal and so becomes the result of
    // Execute.
    auto resultButton
        = [this](const QString& caption, const QString& icon, const QString& name, int result) {
              TNvButton* button = NewButton(caption, icon, paBottom);
              button->setObjectName(name);
              button->SetModalResult(result);
              return button;
          };
    btnStart = resultButton(_("Start backup"), u"b-right"_s, u"btnStart"_s, mrOk);
    btnStart->setDefault(true);
    btnEdit = resultButton(_("Edit"), u"edit"_s, u"btnEdit"_s, mrYes);
    btnCancel = resultButton(_("Cancel"), u"cancel"_s, u"btnCancel"_s, mrCancel);
    btnCancel->SetCancel(true);
    btnPanel = resultButton(_("Control Panel"), u"panel"_s, u"btnPanel"_s, mrNo);
    bottom->addWidget(btnStart);
    bottom->addWidget(btnEdit);
    bottom->addWidget(btnCancel);
    bottom->addStretch(1);
    bottom->addWidget(btnPanel);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(paTop);
    auto* note = new QVBoxLayout;
    note->setContentsMargins(m, ScaleToFormPpi(2, this), m, ScaleToFormPpi(2, this));
    note->addWidget(memNote);
    layout->addLayout(note, 1);
    layout->addWidget(paInfo);
    layout->addWidget(paBottom);
}

bool TStartDialog::Prepare(const QString& title, const QString& taskName,
                           const TAutoTaskList* autoTasks)
{
    setWindowTitle(title);
    FTaskName = taskName;
    FInfo = ReadStartDialogInfo(taskName, autoTasks, autoTasks ? QString() : ProgramIniFileName());
    // By now the title, FTaskName and FInfo already belong to the new task, while the other
    // controls keep their former contents.
    if (!FInfo.Found) {
        ErrorDialog(StartFileNotFoundText(taskName));
        return false;
    }
    // A first fit to the label's present width; showEvent and resizeEvent repeat it. The tooltip
    // holds the full name for when the label shows a shortened one.
    ShowTaskName();
    lblTaskName->setToolTip(taskName);
    imgMode->setToolTip(FInfo.ModeHint);
    imgAuto->setToolTip(FInfo.AutoHint);
    // The Windows scheduled tasks have no counterpart that knows task files yet.
    imgSched->hide();
    memNote->setPlainText(FInfo.Comment.join(u'\n'));
    // Has to precede FitHeight, which counts the comment's lines only if the box is not hidden.
    memNote->setVisible(!FInfo.Comment.isEmpty());
    edBuDest->setText(FInfo.Destination);
    // With the cursor at the start, a destination longer than the box shows its beginning.
    edBuDest->setCursorPosition(0);
    edBuDest->setPlaceholderText(FInfo.DestPlaceholder);
    edBuDest->setToolTip(FInfo.DestHint);
    laBuMethod->setText(FInfo.Method);
    laBuSync->setText(FInfo.ModeSummary);
    laLastBuTime->setText(FInfo.LastBackup);
    ShowIcons();
    FitHeight();
    return true;
}

int TStartDialog::Execute(const QString& title, const QString& taskName,
                          const TAutoTaskList* autoTasks)
{
    if (!Prepare(title, taskName, autoTasks))
        return mrCancel;
    return ExecModal();
}

// Draws the images at the present density and shows those that FInfo asks for, so it can be
// repeated whenever the dialog meets another screen.
void TStartDialog::ShowIcons()
{
    const int size = ScaleToFormPpi(IconSize, this);
    const qreal dpr = devicePixelRatioF();
    // A negative index means that there is no image: the icon is hidden and its pixmap left as it
    // was.
    auto show = [&](QLabel* icon, int index, bool visible) {
        icon->setVisible(visible && index >= 0);
        if (index >= 0)
            icon->setPixmap(imlMode->Pixmap(index, QSize(size, size), QIcon::Normal, dpr));
    };
    show(imgMode, FInfo.ModeIcon, FInfo.ModeIcon >= 0);
    show(imgAuto, FInfo.AutoIcon, FInfo.AutoIcon >= 0);
    show(imgSec, fiSecurity, FInfo.ShowSec);
    show(imgMail, fiMail, FInfo.ShowMail);
    show(imgExec, fiExec, FInfo.ShowExec);
    if (imgSched->isVisible())
        show(imgSched, fiScheduler, true);
}

// Adds up the three panels at the scaled design width and lets StartDialogClientHeight work out
// the height from that sum, the number of comment lines, the font height and the density.
void TStartDialog::FitHeight()
{
    const int width = ScaleToFormPpi(DesignWidth, this);
    auto panel = [width](QWidget* w) {
        // A layout whose height does not depend on its width answers -1; the panel's size hint is
        // used then.
        return w->layout()->heightForWidth(width) > 0 ? w->layout()->heightForWidth(width)
                                                      : w->sizeHint().height();
    };
    const int panels = panel(paTop) + panel(paInfo) + panel(paBottom);
    // Prepare gets here before the dialog is shown, when isVisible would be false for every child.
    // isVisibleTo tells whether the box will be seen once the dialog is. A hidden box counts as 0
    // lines.
    const int lines = memNote->isVisibleTo(this) ? int(FInfo.Comment.size()) : 0;
    const int height = StartDialogClientHeight(
        panels, lines, QFontMetrics(memNote->font()).height(), FormPpi(this));
    setFixedSize(width, height);
}

// The new screen may have another density, which changes both the pixmaps and the fixed size.
void TStartDialog::MonitorChanged()
{
    ShowIcons();
    FitHeight();
}

// Starts from the full FTaskName, not from the label's text, so a name once shortened grows back
// when there is more room.
void TStartDialog::ShowTaskName()
{
    lblTaskName->setText(
        MinimizeName(FTaskName, QFontMetrics(lblTaskName->font()), lblTaskName->width()));
}

void TStartDialog::showEvent(QShowEvent* event)
{
    TInputDialogBase::showEvent(event);
    // The icons follow the density of the monitor the dialog is on.
    ShowIcons();
    // The native window does not exist in the constructor, so the signal is connected here. The
    // unique connection keeps a second showing from adding another call.
    if (QWindow* handle = windowHandle())
        connect(handle, &QWindow::screenChanged, this, &TStartDialog::MonitorChanged,
                Qt::UniqueConnection);
    if (const QScreen* screen = this->screen()) {
        QRect frame = frameGeometry();
        // Centred on the screen's area without the taskbar, frame included.
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    // Prepare shortened the name before FitHeight set the size, so the label's width may have
    // changed since.
    ShowTaskName();
}

void TStartDialog::resizeEvent(QResizeEvent* event)
{
    TInputDialogBase::resizeEvent(event);
    ShowTaskName();
}

int ShowStartDialog(const QString& title, const QString& taskName, const TAutoTaskList* autoTasks)
{
    TStartDialog dialog;
    return dialog.Execute(title, taskName, autoTasks);
}

} // namespace qv
