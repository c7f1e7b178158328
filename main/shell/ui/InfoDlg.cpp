/*
 * Shows a modal information window whose size follows its text and whose place follows a point or
 * the main window. Execute measures the text, has InfoWindowLayout turn the numbers into sizes,
 * fixes the window's size, arranges the controls and runs the modal loop; InfoWindowRect works out
 * the position. ShowInfoDialog keeps to one window at a time through the shared pointer of
 * OpenDialog, which ShowScheduleInfoWindow also asks before it looks for an anchor. FLayout has to
 * be filled before ArrangeControls runs, as the panel height, the margin and the text's place are
 * read from it.
 */
#include "shell/ui/InfoDlg.h"

#include "base/Prompts.h"
#include "base/WinShell.h"
#include "controls/ListSelectDlg.h"
#include "controls/NvButtons.h"
#include "controls/SvgImageList.h"
#include "controls/WinUtilsUi.h"
#include "controls/ZipImages.h"
#include "platform/Gettext.h"

#include <QApplication>
#include <QDebug>
#include <QEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QScreen>
#include <QWindow>

#include <cstdlib>
#include <exception>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// The designed window at 96 pixels per inch.
constexpr int DesignWidth = 384;
constexpr int DesignHeight = 260;
constexpr int BottomPanelHeight = 51;
constexpr int IconLeft = 15;
constexpr int InfoLeft = 75;
constexpr int InfoTop = 25;
constexpr int IconSide = 32;
constexpr int IconBox = 33;
// Room below the text beside the button panel.
constexpr int BottomSpace = 15;
// The status lines stand this far above the bottom of the top panel.
constexpr int StatusFromBottom = 39;
constexpr int FilesFromBottom = 24;
constexpr int ButtonHeight = 34;
constexpr int ButtonGap = 8;

// One pointer for the whole process, made at first use. It is returned by reference so that
// ShowInfoDialog can set it.
QPointer<TShowInfoDialog>& OpenDialog()
{
    static QPointer<TShowInfoDialog> dialog;
    return dialog;
}

} // namespace

// --- size and place

TInfoWindowLayout InfoWindowLayout(int ppi, int fontHeight, int lineSpacing, int lineCount,
                                   int maxLineWidth, int defaultWidth, bool showStat)
{
    TInfoWindowLayout layout;
    layout.Margin = ScaleToPpi(10, ppi);
    // 1.2 font heights, rounded as integer arithmetic rounds scaled sizes everywhere.
    const int scaledHeight = (std::abs(fontHeight) * 12 + 5) / 10;
    // A font 15 pixels high gives (15 * 12 + 5) / 10 = 18; with a line spacing of 20 the line
    // becomes 20 high. The sign of fontHeight does not matter.
    layout.LineHeight = qMax(scaledHeight, lineSpacing);
    layout.InfoPos = QPoint(ScaleToPpi(InfoLeft, ppi), ScaleToPpi(InfoTop, ppi));
    // An empty text still gets the room of one line. Three lines of 20 with a margin of 10 make
    // 70.
    layout.InfoHeight = layout.Margin + qMax(lineCount, 1) * layout.LineHeight;
    layout.BottomHeight = ScaleToPpi(BottomPanelHeight, ppi);
    // At 96 pixels per inch a text height of 70 gives 15 + 51 + 25 + 70 = 161; the status lines
    // add 2 * 20 + 10, which makes 211.
    int height = ScaleToPpi(BottomSpace, ppi) + layout.BottomHeight + layout.InfoPos.y()
        + layout.InfoHeight;
    if (showStat)
        height += 2 * layout.LineHeight + layout.Margin;
    // A widest line of 400 gives 400 + 75 + 20 = 495, and up to 289 the designed 384 holds.
    // ArrangeControls takes off only one of the two margins, so the label is a margin wider than
    // its longest line.
    const int width = qMax(maxLineWidth + layout.InfoPos.x() + 2 * layout.Margin, defaultWidth);
    layout.ClientSize = QSize(width, height);
    return layout;
}

QRect InfoWindowRect(const QRect& frame, QPoint pos, bool bottomRight, const QRect& mainWindow,
                     const TMonitorList& monitors)
{
    // Both coordinates have to be negative: a point with just one negative coordinate can be a
    // real place on a monitor left of or above the primary one.
    if (pos.x() < 0 && pos.y() < 0) {
        QRect area = mainWindow;
        if (area.isEmpty()) {
            const int primary = PrimaryMonitor(monitors);
            // When there is no primary monitor either, the frame's own rectangle serves as the
            // area to centre in.
            area = primary < 0 ? frame : monitors.at(primary).WorkArea;
        }
        return FitIntoWorkArea(CenterRect(frame, area), monitors);
    }
    // With bottomRight, a point of (1870, 990) and a frame of 400 x 200 give the top-left corner
    // (1470, 790); the last covered pixel is then (1869, 989).
    QRect r(pos, frame.size());
    if (bottomRight)
        r.translate(-frame.width(), -frame.height());
    // The monitor of the window's corner at the point: with BottomRight the point itself lies
    // just outside the window and may be on the next monitor.
    const int i = MonitorFromPoint(monitors, bottomRight ? pos - QPoint(1, 1) : pos);
    // A point on no monitor leaves the rectangle as asked, without fitting.
    return i < 0 ? r : FitIntoWorkArea(r, monitors.at(i));
}

QPoint ScheduleInfoAnchor(const QRect& workArea, int taskbarEdge)
{
    // Position plus size is used because QRect::right() and bottom() are one less. A work area of
    // 1920 x 1040 at the origin gives 1920 and 1040, and so the default anchor (1870, 990).
    const int right = workArea.x() + workArea.width();
    const int bottom = workArea.y() + workArea.height();
    switch (taskbarEdge) {
    case 0:
        // In the same work area this is (50, 990). A window with its bottom-right corner there
        // reaches past the left edge, and InfoWindowRect then moves it back inside.
        return QPoint(workArea.x() + 50, bottom - 50);
    case 1:
        return QPoint(right + 50, workArea.y() + 50);
    default:
        return QPoint(right - 50, bottom - 50);
    }
}

// --- TShowInfoDialog

TShowInfoDialog::TShowInfoDialog(QWidget* parent)
    : TInputDialogBase({u"close"_s, u"panel"_s, u"doc-view"_s, u"b-right"_s}, u"default"_s, 24,
                       parent)
{
    setObjectName(u"ShowInfoDialog"_s);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                   | Qt::WindowCloseButtonHint);
    setWindowTitle(_("Dialog"));
    const auto px = [this](int value) { return ScaleToFormPpi(value, this); };

    pnTop = new QWidget(this);
    pnTop->setObjectName(u"pnTop"_s);
    pnTop->setBackgroundRole(QPalette::Base);
    pnTop->setAutoFillBackground(true);
    imInfo = new QLabel(pnTop);
    imInfo->setObjectName(u"imInfo"_s);
    imInfo->setAlignment(Qt::AlignCenter);
    imInfo->setGeometry(px(IconLeft), px(InfoTop), px(IconBox), px(IconBox));
    laInfo = NewPlainLabel(pnTop);
    laInfo->setObjectName(u"laInfo"_s);
    laInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    laInfo->move(px(InfoLeft), px(InfoTop));
    laStatus = NewPlainLabel(pnTop);
    laStatus->setObjectName(u"laStatus"_s);
    // Both status labels stay hidden until ShowStatus; AShowStat in Execute only reserves their
    // room.
    laStatus->hide();
    laFiles = NewPlainLabel(pnTop);
    laFiles->setObjectName(u"laFiles"_s);
    laFiles->hide();

    pnBottom = new QWidget(this);
    pnBottom->setObjectName(u"pnBottom"_s);
    btClose = NewButton(_("Close"), u"close"_s, pnBottom);
    btClose->setObjectName(u"btClose"_s);
    btClose->setDefault(true);
    btClose->SetCancel(true);
    btClose->SetModalResult(mrCancel);
    btOpen = NewButton(QString(), u"panel"_s, pnBottom);
    btOpen->setObjectName(u"btOpen"_s);
    btOpen->SetModalResult(mrYes);
    btOpen->hide();
    btShowList = NewButton(QString(), u"doc-view"_s, pnBottom);
    btShowList->setObjectName(u"btShowList"_s);
    btShowList->setToolTip(_("Show files"));
    btShowList->hide();
    // This button is given no modal result, unlike the other three: its click goes to the slot
    // that pops up the list.
    connect(btShowList, &QPushButton::clicked, this, &TShowInfoDialog::btShowListClick);
    btStart = NewButton(QString(), u"b-right"_s, pnBottom);
    btStart->setObjectName(u"btStart"_s);
    btStart->setToolTip(_("Start immediate backup"));
    btStart->SetModalResult(mrContinue);
    btStart->hide();
    for (TNvButton* square : {btShowList, btStart}) {
        square->SetLayout(blGlyphTop);
        square->setFixedSize(px(ButtonHeight), px(ButtonHeight));
    }
    for (TNvButton* button : {btClose, btOpen})
        button->setFixedHeight(px(ButtonHeight));
    // Each pair starts with the button the previous pair ended with, which chains all four into
    // one order.
    setTabOrder(btClose, btOpen);
    setTabOrder(btOpen, btShowList);
    setTabOrder(btShowList, btStart);

    imlIcons = new TSvgImageList(IconSide, this);
    // The single icon added here is the index 0 that ShowIcon draws, so the list has to be filled
    // before ShowIcon is called below.
    imlIcons->AddBuiltin(u"dialogs"_s, {u"info-blue"_s});
    ReplaceGroupIcons(u"default"_s, {imlIcons->Collection()});

    // From here on this is the least client width: Execute passes it to InfoWindowLayout, which
    // only widens it for long lines.
    DefaultWidth = px(DesignWidth);
    FileListDlg = new TListSelectDialog(this);
    FileListDlg->setObjectName(u"FileListDlg"_s);
    FileListDlg->SetSorted(false);
    FileListDlg->SetBakColor(clInfoBk);

    // A provisional layout for one line without width, so that ArrangeControls finds usable sizes
    // should a resize event come before Execute.
    FLayout = InfoWindowLayout(FormPpi(this), QFontInfo(font()).pixelSize(),
                               QFontMetrics(font()).lineSpacing(), 1, 0, DefaultWidth, false);
    resize(DefaultWidth, px(DesignHeight));
    ShowIcon();
}

TShowInfoDialog::~TShowInfoDialog() = default;

int TShowInfoDialog::Execute(const QString& Titel, const QString& InfoText,
                             const QString& ButtonText, QPoint APos, bool ABottomRight,
                             bool AShowDesktopBtn, bool AShowStat, TGetStrings GetFileList)
{
    setWindowTitle(Titel);
    // The text is measured in the font of the label that draws it; another font would give a wrong
    // line height and width.
    const QFont font = laInfo->font();
    const QFontMetrics metrics(font);
    FLayout = InfoWindowLayout(FormPpi(this), QFontInfo(font).pixelSize(), metrics.lineSpacing(),
                               LineCount(InfoText), MaxLineWidth(InfoText, metrics), DefaultWidth,
                               AShowStat);
    QString shown = InfoText;
    // Only the shown copy has its line ends changed; the count and width above come from the text
    // as passed.
    shown.replace(u"\r\n"_s, u"\n"_s);
    laInfo->setText(shown);
    laStatus->hide();
    laFiles->hide();

    btOpen->setText(ButtonText);
    btOpen->setVisible(AShowDesktopBtn);
    // Taken before the function is moved into the field. The list and start buttons appear
    // together or not at all.
    const bool withFiles = bool(GetFileList);
    btShowList->setVisible(withFiles);
    btStart->setVisible(withFiles);
    FGetFileList = std::move(GetFileList);

    // The order matters: ArrangeControls reads the window's size, the button's text for its width
    // and its hidden state, so all three are set first. The call is explicit because Qt holds back
    // the resize event of a hidden window until it is shown.
    setFixedSize(FLayout.ClientSize);
    ArrangeControls();
    FPlacePos = APos;
    FPlaceBottomRight = ABottomRight;
    PlaceWindow();
    return ExecModal();
}

void TShowInfoDialog::PlaceWindow()
{
    // Only the corner is used, as the size is already fixed. move() places the frame, not the
    // client area, which matches the frame rectangle passed in.
    move(InfoWindowRect(frameGeometry(), FPlacePos, FPlaceBottomRight, MainWindowFrame(),
                        DesktopMonitors())
             .topLeft());
}

// Meant for a window run with AShowStat: without that room the first status line would lie over
// the end of the text's area, as it starts 39 pixels above the bottom panel and the text ends only
// 15 above it.
void TShowInfoDialog::ShowStatus(const QString& TimeStatus, const QString& FileStatus)
{
    laStatus->setText(TimeStatus);
    laFiles->setText(FileStatus);
    laStatus->show();
    laFiles->show();
    // Draws at once instead of waiting for the event loop, so the new text appears even while the
    // caller is busy.
    repaint();
}

void TShowInfoDialog::reject()
{
    // QDialog's own reject would end with QDialog::Rejected; done gives the number the Close
    // button carries.
    done(mrCancel);
}

void TShowInfoDialog::ArrangeControls()
{
    const auto px = [this](int value) { return ScaleToFormPpi(value, this); };
    const int bottomHeight = FLayout.BottomHeight;
    const int topHeight = qMax(0, height() - bottomHeight);
    pnTop->setGeometry(0, 0, width(), topHeight);
    pnBottom->setGeometry(0, topHeight, width(), bottomHeight);

    const QPoint info = FLayout.InfoPos;
    const int textWidth = qMax(0, width() - info.x() - FLayout.Margin);
    laInfo->setGeometry(info.x(), info.y(), textWidth, FLayout.InfoHeight);
    laStatus->setGeometry(info.x(), topHeight - px(StatusFromBottom), textWidth,
                          FLayout.LineHeight);
    laFiles->setGeometry(info.x(), topHeight - px(FilesFromBottom), textWidth, FLayout.LineHeight);

    // Close at the right, the command button left of it; the two square buttons at the left
    // below the icon.
    const int gap = px(ButtonGap);
    const int top = (bottomHeight - px(ButtonHeight)) / 2;
    // The right edge moves leftwards from button to button. In a window 384 wide with a margin of
    // 10, a Close button of 88 stands at 286, and the next button ends at 374 - 88 - 8 = 278.
    int right = width() - FLayout.Margin;
    for (TNvButton* button : {btClose, btOpen}) {
        const int buttonWidth = qMax(button->sizeHint().width(), px(88));
        button->setFixedWidth(buttonWidth);
        button->move(right - buttonWidth, top);
        // isHidden() rather than isVisible(): before the window is shown isVisible() is false for
        // its children, and the command button would land on top of Close.
        if (!button->isHidden())
            right -= buttonWidth + gap;
    }
    btShowList->move(px(IconLeft), top);
    // At 96 pixels per inch the list button stands at 15 and this one at 15 + 34 + 8 = 57.
    btStart->move(px(IconLeft) + btShowList->width() + gap, top);
}

void TShowInfoDialog::resizeEvent(QResizeEvent* event)
{
    TInputDialogBase::resizeEvent(event);
    ArrangeControls();
}

void TShowInfoDialog::ShowIcon()
{
    const int side = ScaleToFormPpi(IconSide, this);
    imlIcons->SetSize(side);
    // The side is in device-independent pixels; the ratio is passed along so that the icon can be
    // drawn for the screen's real density.
    imInfo->setPixmap(imlIcons->Pixmap(0, QSize(side, side), QIcon::Normal, devicePixelRatioF()));
}

void TShowInfoDialog::showEvent(QShowEvent* event)
{
    TInputDialogBase::showEvent(event);
    PlaceWindow();
    // The icon follows the density of the monitor the window is on.
    ShowIcon();
    // The native window may not exist yet in the constructor, so the signal is connected here. The
    // unique connection keeps a second show from connecting the slot twice.
    if (QWindow* handle = windowHandle())
        connect(handle, &QWindow::screenChanged, this, &TShowInfoDialog::ShowIcon,
                Qt::UniqueConnection);
}

void TShowInfoDialog::changeEvent(QEvent* event)
{
    TInputDialogBase::changeEvent(event);
    // Opened from the notification area, the window has to come in front of other programs.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        raise();
}

void TShowInfoDialog::btShowListClick()
{
    if (!FGetFileList)
        return;
    QStringList files;
    // An exception from the caller's function ends as a warning: no list pops up and the
    // information window stays open.
    if (const auto error = CaughtError([this, &files] { FGetFileList(files); })) {
        qWarning().noquote() << "The file list could not be made:" << *error;
        return;
    }
    // The list dialog lives as long as this window, so without clearing it a second click would
    // add to the lines of the first.
    FileListDlg->Clear();
    FileListDlg->AddList(files, QString());
    // A long list scrolls inside the work area instead of running off the screen.
    const QScreen* screen = btShowList->screen();
    // At 96 pixels per inch an available height of 1040 leaves 990 for the list. Without a screen,
    // or on a very low one, 0 is passed on, never a negative height.
    const int room = screen ? screen->availableGeometry().height() - ScaleToFormPpi(50, this) : 0;
    FileListDlg->ShowList(TopRightPosOffset(btShowList, ScalePointToFormPpi(5, -15, this)),
                          qMax(room, 0));
}

// Tries in turn the parent's top-level window, a visible main window, the active window and a main
// window that is hidden. The window made by ShowInfoDialog has no parent, so its search begins
// with the second step. The empty rectangle at the end makes InfoWindowRect turn to the primary
// monitor.
QRect TShowInfoDialog::MainWindowFrame() const
{
    if (const QWidget* owner = parentWidget())
        return owner->window()->frameGeometry();
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (const QWidget* window : windows)
        if (window != this && window->isVisible() && qobject_cast<const QMainWindow*>(window))
            return window->frameGeometry();
    if (const QWidget* active = QApplication::activeWindow(); active && active != this)
        return active->frameGeometry();
    for (const QWidget* window : windows)
        if (qobject_cast<const QMainWindow*>(window))
            return window->frameGeometry();
    return {};
}

// --- module functions

int ShowInfoDialog(const QString& Title, const QString& InfoText, const QString& ButtonText,
                   QPoint APos, bool ABottomRight, bool AShowDesktopBtn, bool AShowStat,
                   TGetStrings GetFileList)
{
    if (TShowInfoDialog* open = OpenDialog()) {
        // A modal window cannot be shown a second time.
        open->raise();
        open->activateWindow();
        return mrCancel;
    }
    TShowInfoDialog dialog;
    // Cleared by the window's own end, whichever way Execute is left.
    OpenDialog() = &dialog;
    return dialog.Execute(Title, InfoText, ButtonText, APos, ABottomRight, AShowDesktopBtn,
                          AShowStat, std::move(GetFileList));
}

TShowInfoDialog* OpenInfoDialog()
{
    return OpenDialog();
}

int ShowScheduleInfoWindow(const QString& title, const QString& text)
{
    // Asked here as well because ShowInfoDialog would bring the open window to the front; this way
    // it is left as it is.
    if (OpenInfoDialog())
        return mrCancel;
    const TMonitorList monitors = DesktopMonitors();
    const int i = MonitorFromPoint(monitors, MousePos());
    // Without a monitor under the mouse the window is centred.
    const QPoint anchor = i < 0 ? QPoint(-1, -1)
                                : ScheduleInfoAnchor(monitors.at(i).WorkArea, GetTaskbarPos().Edge);
    // For the anchor (-1, -1) the bottom-right flag has no effect, as InfoWindowRect centres the
    // window first. The null function keeps the list and start buttons hidden.
    return ShowInfoDialog(title, text, _("Control Panel"), anchor, true, true, false, nullptr);
}

} // namespace qv
