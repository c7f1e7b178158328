/*
 * Shows the progress of work that keeps the main thread busy, and blocks of text. The status
 * window is not modal: ShowStatus opens or updates it, the working code then feeds it through
 * SetStatus, SetInfo and SetProgress, and Cancel only sets Stopped, which that code has to read
 * between its steps. The text window lives for one call and runs either modally or for a set time.
 * InstallTextDisplay makes the modal form the handler for text from elsewhere in the program.
 */
#include "controls/StatWind.h"

#include "base/BuConsts.h"
#include "base/ProcessUtils.h"
#include "base/Prompts.h"
#include "base/WinUtils.h"
#include "controls/DialogDomain.h"
#include "controls/NvButtons.h"
#include "controls/Prgrss.h"
#include "controls/ShowMessageDlg.h"
#include "controls/SvgImageList.h"
#include "controls/WinUtilsUi.h"
#include "controls/ZipImages.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QThread>
#include <QVBoxLayout>

#include <memory>

namespace qv {

namespace {

constexpr int Margin = 10;
constexpr int BarWidth = 380;

// The order of the names fixes the image indexes used by the buttons below: 0 is cancel, 1 is ok.
TSvgImageList* DialogGlyphs(QObject* owner)
{
    auto* list = new TSvgImageList(24, owner);
    list->AddBuiltin(QStringLiteral("dialogs"), {QStringLiteral("cancel"), QStringLiteral("ok")});
    ReplaceGroupIcons(QStringLiteral("dialogs"), {list->Collection()});
    return list;
}

} // namespace

// --- TStatusWindow

TStatusWindow::TStatusWindow(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setWindowTitle(DlgText("Status"));
    setModal(false);
    imlGlyphs = DialogGlyphs(this);

    StatusLabel = new QLabel(this);
    ProgLabel = new QLabel(this);
    pbStatus = new TNewProgressBar(this);
    const int lineHeight = fontMetrics().height();
    // The rows are stacked from the font height. With lines of 16 pixels the labels start at 10
    // and 30, the bar at 54 and the button at 76.
    StatusLabel->setGeometry(Margin, Margin, BarWidth, lineHeight);
    ProgLabel->setGeometry(Margin, Margin + lineHeight + 4, BarWidth, lineHeight);
    pbStatus->setGeometry(Margin, Margin + 2 * lineHeight + 12, BarWidth, 11);
    pbStatus->SetBackColor(clBtnHighlight);
    pbStatus->SetBarWidth(50);
    pbStatus->SetBorder(0);
    pbStatus->SetInterval(10);
    pbStatus->SetPosition(0);
    pbStatus->SetStyle(npsNormal);

    btnCancel = new TNvButton(DlgText("Cancel"), this);
    btnCancel->SetImages(imlGlyphs);
    btnCancel->SetImageIndex(0);
    btnCancel->SetLayout(blGlyphLeft);
    btnCancel->SetCancel(true);
    // Push buttons in a QDialog are auto-default, so without this Enter could press Cancel.
    btnCancel->setAutoDefault(false);
    btnCancel->resize(100, 32);
    btnCancel->move(0, pbStatus->geometry().bottom() + 12);
    // The click neither closes the window nor ends the work. It is seen only if the working code
    // lets events be processed and then tests the flag.
    connect(btnCancel, &QPushButton::clicked, this, [this] { Stopped = true; });

    SetStaticTabStops(this, ScreenReaderActive);
    setFixedWidth(BarWidth + 2 * Margin);
}

// The height decides whether the button row exists: the window ends 5 pixels below the button, or
// exactly where the button would begin. With a button top of 76 and a height of 32 that gives 113
// or 76.
void TStatusWindow::ShowStatus(QPoint pos, const QString& title, const QString& stat,
                               bool allowBreak, int interval)
{
    const bool wasVisible = isVisible();
    Stopped = false;
    const int buttonTop = btnCancel->geometry().top();
    if (allowBreak) {
        setFixedHeight(btnCancel->geometry().bottom() + 1 + 5);
        btnCancel->show();
    } else {
        setFixedHeight(buttonTop);
        btnCancel->hide();
    }
    // An empty title keeps the caption of an open window, but a window that opens takes the title
    // as given, so no caption is left over from the previous job.
    if (!wasVisible || !title.isEmpty())
        setWindowTitle(title);
    ProgLabel->clear();
    StatusLabel->setText(stat);
    if (!wasVisible) {
        if (interval > 0) {
            pbStatus->SetStyle(npsContinuous);
            pbStatus->show();
            pbStatus->SetInterval(interval);
            // The bar was stopped when the window was hidden: run it from the start again.
            pbStatus->Reset();
        } else if (interval < 0) {
            pbStatus->SetStyle(npsNormal);
            pbStatus->show();
            pbStatus->SetPosition(0);
        } else {
            // Hiding the bar also keeps showEvent from starting it, as the style may still be
            // npsContinuous from an earlier use.
            pbStatus->hide();
            pbStatus->Stop();
        }
        PositionForm(this, pos, false);
        CenterCancelButton();
    }
    // The main thread may not return to the event loop for a while, so an open window is painted
    // at once rather than by a queued update.
    if (wasVisible)
        repaint();
    else
        show();
}

QString TStatusWindow::FitToBar(const QLabel* label, const QString& text) const
{
    // Cutting in the middle keeps both ends readable, which suits long file paths.
    return label->fontMetrics().elidedText(text, Qt::ElideMiddle, pbStatus->width());
}

void TStatusWindow::SetStatus(const QString& text)
{
    StatusLabel->setText(FitToBar(StatusLabel, text));
}

void TStatusWindow::SetInfo(const QString& text)
{
    ProgLabel->setText(FitToBar(ProgLabel, text));
}

void TStatusWindow::SetProgress(int position)
{
    // A position outside the range ends at the nearer limit, so callers may pass rounded or
    // overshooting values.
    pbStatus->SetPosition(qBound(pbStatus->Min(), position, pbStatus->Max()));
}

void TStatusWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Shown again after a minimise: the running bar goes on.
    if (!pbStatus->isHidden() && pbStatus->Style() != npsNormal)
        pbStatus->Start();
    AdjustFormPos(this);
}

void TStatusWindow::hideEvent(QHideEvent* event)
{
    // A running bar of a window nobody sees would keep waking the program for nothing.
    pbStatus->Stop();
    QDialog::hideEvent(event);
}

void TStatusWindow::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    CenterCancelButton();
}

// QDialog would answer Esc with reject and hide the window while the work goes on, so the key is
// consumed here even when the button is hidden or disabled.
void TStatusWindow::keyPressEvent(QKeyEvent* event)
{
    // Esc presses the Cancel button; the window itself is never closed by a key.
    if (event->key() == Qt::Key_Escape) {
        if (btnCancel->isVisible() && btnCancel->isEnabled())
            btnCancel->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TStatusWindow::CenterCancelButton()
{
    // Only the horizontal place changes, as ShowStatus derives the window height from the button's
    // top. A width of 400 and a button of 100 give x = 150.
    btnCancel->move((width() - btnCancel->width()) / 2, btnCancel->y());
}

TStatusWindow& StatusWindow()
{
    // QPointer turns null when the window is destroyed, so the next call builds a new one instead
    // of returning a dangling reference.
    static QPointer<TStatusWindow> window;
    if (!window)
        window = new TStatusWindow();
    return *window;
}

// --- TfrmShow

TfrmShow::TfrmShow(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(DlgText("Show text"));
    imlGlyphs = DialogGlyphs(this);
    auto* layout = new QVBoxLayout(this);
    memShow = new QPlainTextEdit(this);
    memShow->setReadOnly(true);
    memShow->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The text takes no focus, which leaves Enter and Esc to the OK button.
    memShow->setFocusPolicy(Qt::NoFocus);
    memShow->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    layout->addWidget(memShow);
    panButtons = new QWidget(this);
    auto* buttons = new QHBoxLayout(panButtons);
    buttons->setContentsMargins(0, 0, 0, 0);
    btnOK = new TNvButton(DlgText("OK"), panButtons);
    btnOK->SetImages(imlGlyphs);
    btnOK->SetImageIndex(1);
    btnOK->SetLayout(blGlyphLeft);
    btnOK->setDefault(true);
    btnOK->SetCancel(true);
    btnOK->SetModalResult(QDialog::Accepted);
    btnOK->setMinimumSize(100, 32);
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addStretch();
    layout->addWidget(panButtons);
    resize(560, 360);
}

void TfrmShow::Execute(const QString& title, const QString& text, int delay)
{
    if (text.isEmpty())
        return;
    setWindowTitle(title);
    btnOK->setText(DlgText("OK"));
    memShow->clear();
    memShow->insertPlainText(text);
    if (delay != 0) {
        panButtons->hide();
        show();
        PositionForm(this, CenterOnMainForm, false);
        repaint();
        // Each round sleeps 100 ms and then handles events, so a delay of 3 gives 30 rounds, or 3
        // seconds plus the time spent in events. A negative delay skips the loop and the window
        // closes right after its first painting.
        const int rounds = delay * 10;
        for (int i = 0; rounds > 1 && i < rounds; ++i) {
            QThread::msleep(100);
            QCoreApplication::processEvents();
        }
        close();
        return;
    }
    panButtons->show();
    PositionForm(this, CenterOnMainForm, false);
    if (PromptsUnattended()) {
        // Nobody could press OK: an unattended run must not wait for it.
        qInfo().noquote() << "Text not shown (no display):" << title;
        return;
    }
    exec();
}

void ShowTextWindow(const QString& title, const QString& text, int delay)
{
    // The window can live on the stack because Execute returns only when the display is over.
    TfrmShow window(QApplication::activeWindow());
    window.Execute(title, text, delay);
}

void InstallTextDisplay()
{
    // Delay 0 selects the modal form, so the caller of the handler waits until the text is
    // dismissed, except in an unattended run.
    SetTextDisplayHandler(
        [](const QString& title, const QString& text) { ShowTextWindow(title, text, 0); });
}

} // namespace qv
