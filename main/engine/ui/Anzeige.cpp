/*
 * Draws the progress window of a backup run and passes the user's clicks on to FProgress, the
 * TRunProgress behind it. Render copies FProgress.Display() into the labels, bars and buttons and
 * keeps a copy in FShown, so that a line of text is measured again only when its texts or its room
 * changed. FormResize sets the rows and bands for the current width, declares that copy invalid
 * and ends in Render, which does the horizontal placing of the labels. The click handlers change
 * no widget themselves, they only call FProgress. Position and width are kept there too:
 * ShowWindow reads them, closeEvent stores them, and the owner widget is disabled in between.
 */
#include "engine/ui/Anzeige.h"

#include "base/BuConsts.h"
#include "base/Prompts.h"
#include "base/QvUtils.h"
#include "base/WinUtils.h"
#include "controls/NvButtons.h"
#include "controls/Prgrss.h"
#include "controls/RadioGroup.h"
#include "controls/SelectDlg.h"
#include "controls/ShowMessageDlg.h"
#include "controls/StyleUtils.h"
#include "controls/SvgImageList.h"
#include "controls/WinUtilsUi.h"
#include "controls/ZipImages.h"
#include "platform/Gettext.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

constexpr int Margin = 10;
// The least height of the progress band. A font 14 pixels high needs exactly this much in
// FormResize; a higher one makes the band grow.
constexpr int ProgressHeight = 136;
constexpr int ActionHeight = 46;
constexpr int BarHeight = 11;
constexpr int ButtonWidth = 126;
constexpr int ButtonHeight = 41;
constexpr int SmallButton = 31;
constexpr int LogWidth = 100;

// Width and height the label needs for its text.
void FitLabel(QLabel* label)
{
    // The height comes from the font and not from the text, so an empty label keeps its line
    // height and only its width becomes 0.
    const QFontMetrics metrics = label->fontMetrics();
    label->resize(metrics.horizontalAdvance(label->text()), metrics.height());
}

// A tool tip is set only when it changed: setting one always sends the widget an event.
void SetToolTip(QWidget* widget, const QString& tip)
{
    if (widget->toolTip() != tip)
        widget->setToolTip(tip);
}

// Cuts the first folder of "/a/b/", "/.../b/" or "a/b/" and marks the cut with "...".
void CutFirstDirectory(QString& dir)
{
    // An earlier mark is taken off before the next folder is cut, so marks do not pile up:
    // "/.../b/c/" becomes "b/c/", then "c/", and comes back as "/.../c/". The leading slash is
    // remembered apart, because it would otherwise count as the first separator.
    const bool root = dir.startsWith(u'/');
    QString rest = root ? dir.mid(1) : dir;
    if (rest.startsWith(u".../"_s))
        rest = rest.mid(4);
    const int slash = int(rest.indexOf(u'/'));
    rest = slash >= 0 ? rest.mid(slash + 1) : QString();
    dir = (root ? u"/"_s : QString()) + u".../"_s + rest;
}

} // namespace

// Shortens a path from the left until it fits MaxWidth: "/a/b/x.txt" is tried as "/.../b/x.txt",
// "/.../x.txt", ".../x.txt" and at last "x.txt". The file name itself is never cut, so the result
// can still be wider than MaxWidth; a caller that needs a hard limit must shorten it further, as
// FitHinweis does. A name without a slash comes back unchanged.
QString MinimizeName(const QString& fileName, const QFontMetrics& metrics, int maxWidth)
{
    QString result = fileName;
    const int slash = int(fileName.lastIndexOf(u'/'));
    QString dir = slash >= 0 ? fileName.left(slash + 1) : QString();
    const QString name = fileName.mid(slash + 1);
    // The two bare marks need cases of their own: CutFirstDirectory turns "/.../" and ".../" into
    // themselves again, and the loop would not end.
    while (!dir.isEmpty() && metrics.horizontalAdvance(result) > maxWidth) {
        if (dir == u"/.../"_s)
            dir = u".../"_s;
        else if (dir == u".../"_s)
            dir.clear();
        else
            CutFirstDirectory(dir);
        result = dir + name;
    }
    return result;
}

// Builds the child widgets once; later calls only move, fill, show or hide them. Their Qt parents
// own them, so the destructor has none to delete.
TZeigFortschritt::TZeigFortschritt(TRunProgress& progress, QWidget* parent)
    : QWidget(parent,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                  | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)
    , FProgress(progress)
{
    // The run goes on where the user works: the window never takes the focus when it appears.
    setAttribute(Qt::WA_ShowWithoutActivating);
    imlGlyphs = new TSvgImageList(24, this);
    // The buttons pick their glyph from this list by number, so the order of the names has to
    // agree with the pi... constants and with the icon numbers in TProgressDisplay.
    imlGlyphs->AddBuiltin(u"dialogs"_s,
                          {u"cancel"_s, u"warning"_s, u"ok"_s, u"b-right"_s, u"b-pause"_s,
                           u"doc-view"_s, u"b-down"_s});
    ReplaceGroupIcons(u"dialogs"_s, {imlGlyphs->Collection()});

    pnProgress = new QWidget(this);
    laDesc = NewPlainLabel(pnProgress, true);
    laDesc->setText(_("Dest.:"));
    ZielLabel = NewPlainLabel(pnProgress, false);
    FileLabel = NewPlainLabel(pnProgress, true);
    ActionLabel = NewPlainLabel(pnProgress, true);
    SpeedLabel = NewPlainLabel(pnProgress, false);
    HinweisLabel = NewPlainLabel(pnProgress, false);
    FilePercentLabel = NewPlainLabel(pnProgress, false);
    EinzelBalken = new TNewProgressBar(pnProgress);
    TotalLabel = NewPlainLabel(pnProgress, true);
    StatusLabel1 = NewPlainLabel(pnProgress, false);
    StatusLabel2 = NewPlainLabel(pnProgress, false);
    cbRepeat = new QCheckBox(_("Repeat"), pnProgress);
    cbRepeat->hide();
    TotalPercentLabel = NewPlainLabel(pnProgress, false);
    GesamtBalken = new TNewProgressBar(pnProgress);
    // Both bars start empty; from here on only Render moves them.
    for (TNewProgressBar* bar : {EinzelBalken, GesamtBalken}) {
        bar->SetBackColor(clBtnHighlight);
        bar->SetBorder(0);
        bar->SetPosition(0);
    }
    connect(cbRepeat, &QCheckBox::toggled, this,
            [this](bool checked) { FProgress.SetRepeatChecked(checked); });

    rgAction = new TRadioGroup(_("Subsequent action"), this);
    // The position of an item is the number handed to SetSelectedAction and compared with
    // SelectedAction in Render, so reordering the items changes what a selection means.
    rgAction->SetItems({_("None"), _("Shutdown"), _("Logoff"), _("Standby"), _("Hibernate")});
    rgAction->SetColumns(5);
    // Selected before Click is connected, so the starting value is not reported to FProgress as a
    // choice.
    rgAction->SetItemIndex(0);
    rgAction->hide();
    connect(rgAction, &TRadioGroup::Click, this,
            [this] { FProgress.SetSelectedAction(rgAction->ItemIndex()); });

    pnButton = new QWidget(this);
    Button = new TNvButton(_("Cancel"), pnButton);
    Button->SetImages(imlGlyphs);
    Button->SetImageIndex(piCancel);
    Button->SetLayout(blGlyphLeft);
    // A push button with auto-default on is clicked by Enter while it has the focus. It is off
    // here so that Enter does not press "Cancel" during a run; keyPressEvent handles Enter at the
    // end.
    Button->setAutoDefault(false);
    Button->resize(ButtonWidth, ButtonHeight);
    connect(Button, &QPushButton::clicked, this, [this] { FProgress.ButtonClick(); });
    ViewLog = new TNvButton(_("Log"), pnButton);
    ViewLog->SetImages(imlGlyphs);
    ViewLog->SetImageIndex(piLog);
    ViewLog->SetLayout(blGlyphLeft);
    ViewLog->setAutoDefault(false);
    ViewLog->resize(LogWidth, ButtonHeight);
    ViewLog->hide();
    connect(ViewLog, &QPushButton::clicked, this, [this] { FProgress.ViewLogClick(); });
    PauseBtn = new TNvButton(QString(), pnButton);
    PauseBtn->SetImages(imlGlyphs);
    PauseBtn->SetImageIndex(piPause);
    PauseBtn->setAutoDefault(false);
    PauseBtn->resize(SmallButton, SmallButton);
    connect(PauseBtn, &QPushButton::clicked, this, [this] { FProgress.PauseBtnClick(); });
    MinimizeBtn = new TNvButton(QString(), pnButton);
    MinimizeBtn->SetImages(imlGlyphs);
    MinimizeBtn->SetImageIndex(piMinimize);
    MinimizeBtn->setAutoDefault(false);
    MinimizeBtn->resize(SmallButton, SmallButton);
    MinimizeBtn->setToolTip(_("Minimize"));
    connect(MinimizeBtn, &QPushButton::clicked, this, [this] { FProgress.MinimizeBtnClick(); });
    VersionLabel = NewPlainLabel(pnButton, false);
    UserLabel = NewPlainLabel(pnButton, false);

    SetStaticTabStops(this, ScreenReaderActive);
    // The window is made known only now, when all the widgets that Render and FormResize use
    // exist.
    FProgress.SetWindow(this);
    // Qt holds back the resize event of a hidden window until it is shown, so FormResize has not
    // run yet. The Render below fills in the texts, and the lines are laid out again once the rows
    // have their places.
    resize(TRunProgress::DesignWidth, LayoutHeight());
    setMinimumWidth(TRunProgress::DesignWidth / 2);
    Render();
}

TZeigFortschritt::~TZeigFortschritt()
{
    // Another window may have been registered in the meantime; its entry must not be cleared by
    // the end of this one.
    if (FProgress.Window() == this)
        FProgress.SetWindow(nullptr);
}

// The height the bands need together. It reads the current heights of pnProgress and rgAction, so
// it is exact only after FormResize has set them. The button band counts 41 * 3 / 2 = 61 pixels,
// the same term as in FormResize; the two have to stay equal.
int TZeigFortschritt::LayoutHeight() const
{
    int height = pnProgress->height() + ButtonHeight * 3 / 2;
    if (FProgress.Display().ActionVisible)
        height += rgAction->height();
    return height;
}

void TZeigFortschritt::ResetSize()
{
    // The stored width is reset as well, or the next ShowWindow would bring the old one back.
    FProgress.ClientWidth = TRunProgress::DesignWidth;
    resize(TRunProgress::DesignWidth, LayoutHeight());
}

void TZeigFortschritt::changeEvent(QEvent* event)
{
    // Nothing is drawn here. The mark makes the next Render measure all lines again, even if no
    // text has changed.
    QWidget::changeEvent(event);
    // Another font or look gives the texts other widths.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        FShownValid = false;
}

void TZeigFortschritt::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FormResize();
}

// Sets the vertical layout for the current width and font, then lets Render place the labels
// horizontally. It runs on each resize, and also through UpdateLayout and ShowWindow, where the
// action group may have come or gone without a change of size.
void TZeigFortschritt::FormResize()
{
    // The labels move: every line is laid out again.
    FShownValid = false;
    const int w = width();
    const int lineHeight = fontMetrics().height();
    const int line = lineHeight + 3;
    // Rows of the progress band: destination, action and speed, item and its percentage, the
    // item's bar, total label and first status line with the total percentage, second status
    // line, the total bar.
    const int rowDest = 8;
    // With a font 16 pixels high, line is 19 and the rows lie at 8, 31, 50, 69 (bar), 88, 107 and
    // 127 (bar). The band then needs 127 + 11 + 8 = 146 pixels and outgrows ProgressHeight.
    const int rowAction = rowDest + line + 4;
    const int rowItem = rowAction + line;
    const int barItem = rowItem + lineHeight + 3;
    const int rowTotal = barItem + BarHeight + 8;
    const int rowStatus2 = rowTotal + line;
    const int barTotal = rowStatus2 + lineHeight + 4;
    const int barWidth = w - 2 * Margin - 1;
    pnProgress->setGeometry(0, 0, w, std::max(ProgressHeight, barTotal + BarHeight + 8));
    laDesc->move(Margin, rowDest);
    ZielLabel->move(laDesc->x() + laDesc->width() + Margin, rowDest);
    FileLabel->move(Margin, rowAction);
    // Labels whose x depends on the width of a text keep their x here and get only the new row;
    // Render sets x afterwards.
    ActionLabel->move(ActionLabel->x(), rowAction);
    SpeedLabel->move(SpeedLabel->x(), rowAction);
    HinweisLabel->move(Margin, rowItem);
    FilePercentLabel->move(FilePercentLabel->x(), rowItem);
    EinzelBalken->setGeometry(Margin, barItem, barWidth, BarHeight);
    TotalLabel->move(Margin, rowTotal);
    StatusLabel1->move(StatusLabel1->x(), rowTotal);
    StatusLabel2->move(StatusLabel2->x(), rowStatus2);
    TotalPercentLabel->move(TotalPercentLabel->x(), rowTotal);
    cbRepeat->adjustSize();
    cbRepeat->move(w - cbRepeat->fontMetrics().horizontalAdvance(cbRepeat->text()) - 45,
                   rowStatus2 - 2);
    GesamtBalken->setGeometry(Margin, barTotal, barWidth, BarHeight);

    int top = pnProgress->height();
    const bool actionVisible = FProgress.Display().ActionVisible;
    // The group is shown or hidden before the height is taken, since LayoutHeight counts it by the
    // same ActionVisible.
    rgAction->setVisible(actionVisible);
    if (actionVisible) {
        // A narrow window gets the items in three columns.
        const bool narrow = w - 2 * Margin < TRunProgress::DesignWidth - 2 * Margin;
        // Three columns put five items into two rows, hence the greater height of at least 46 * 3
        // / 2 = 69 pixels. A larger size hint of the group wins in both cases.
        rgAction->SetColumns(narrow ? 3 : 5);
        const int height
            = std::max(narrow ? ActionHeight * 3 / 2 : ActionHeight, rgAction->sizeHint().height());
        rgAction->setGeometry(Margin, top, w - 2 * Margin, height);
        top += height;
    }
    const int buttonBand = ButtonHeight * 3 / 2;
    pnButton->setGeometry(0, top, w, buttonBand);
    Button->move((w - Button->width()) / 2, (buttonBand - Button->height()) / 2);
    ViewLog->move(w - Margin - ViewLog->width(), (buttonBand - ViewLog->height()) / 2);
    PauseBtn->move(w - Margin - PauseBtn->width(), (buttonBand - PauseBtn->height()) / 2);
    MinimizeBtn->move(PauseBtn->x() - 5 - MinimizeBtn->width(), PauseBtn->y());
    FitLabel(VersionLabel);
    FitLabel(UserLabel);
    VersionLabel->move(Margin, buttonBand / 2 - lineHeight);
    UserLabel->move(Margin, buttonBand / 2);
    // Asked only now, when both bands have their new heights. Fixing the height can bring a
    // further resize event and so a nested FormResize; the comparison ends that, as the height
    // then fits. The width stays free for the user to change.
    const int height = LayoutHeight();
    if (this->height() != height)
        setFixedHeight(height);
    Render();
}

void TZeigFortschritt::UpdateLayout()
{
    FormResize();
}

// Fits the item's text into Limit pixels. MinimizeName takes away folders first; if the bare name
// is still too wide, it loses three characters at a time from the front, so that its end with the
// extension stays readable. The loop stops once nine or fewer characters are left, whatever the
// limit, so even a zero or negative limit leaves part of the name.
QString TZeigFortschritt::FitHinweis(const QString& text, int limit) const
{
    const QFontMetrics metrics = HinweisLabel->fontMetrics();
    QString shown = MinimizeName(text, metrics, limit);
    if (metrics.horizontalAdvance(shown) > limit) {
        while (shown.length() > 9 && metrics.horizontalAdvance(shown) >= limit)
            shown = shown.mid(3);
        shown = u"..."_s + shown;
    }
    return shown;
}

// Gives the status lines the room between the total label and whatever stands at their right: the
// total percentage for the first line, the "Repeat" box for the second, or else the end of the
// bars. The total labels must have their final text, size and place before the call.
void TZeigFortschritt::PlaceStatusLines()
{
    const int left = TotalLabel->x() + TotalLabel->width() + Margin;
    const int right1 = TotalPercentLabel->text().isEmpty() ? EinzelBalken->geometry().right()
                                                           : TotalPercentLabel->x() - Margin;
    // isHidden asks for the box's own state. isVisible would also be false while the whole window
    // is not shown yet, and the line would then be laid out across the box.
    const int right2
        = cbRepeat->isHidden() ? EinzelBalken->geometry().right() : cbRepeat->x() - Margin;
    const QFontMetrics metrics = StatusLabel1->fontMetrics();
    StatusLabel1->setGeometry(left, StatusLabel1->y(), std::max(0, right1 - left),
                              metrics.height());
    StatusLabel2->setGeometry(left, StatusLabel2->y(), std::max(0, right2 - left),
                              metrics.height());
}

// Brings the widgets to the state of FProgress.Display(). Each block of text compares the values
// it depends on with those drawn last and is skipped when none differs; a new value that
// influences a line has to be added to the condition of its block, or the line stays stale.
void TZeigFortschritt::Render()
{
    const TProgressDisplay& d = FProgress.Display();
    // This is a reference to the stored state, not a copy, so FShown may be overwritten only after
    // the last comparison.
    const TProgressDisplay& was = FShown;
    // QRect::right() is the last pixel inside, so 1 is added to get the edge. At a width of 500
    // the bars are 479 wide, start at 10 and give 489.
    const int barRight = EinzelBalken->geometry().right() + 1;
    // Shaping a text for its width is what drawing costs: a line is laid out again only when
    // its texts or the room it has changed.
    const bool all = !FShownValid || barRight != FShownBarRight;
    setWindowTitle(d.Caption);

    if (all || d.Description != was.Description || d.Destination != was.Destination) {
        laDesc->setText(d.Description);
        FitLabel(laDesc);
        // The destination follows the description, whose width has just changed, and gets what is
        // left up to the end of the bars.
        ZielLabel->move(laDesc->x() + laDesc->width() + Margin, laDesc->y());
        const int destWidth = std::max(0, barRight - ZielLabel->x());
        ZielLabel->setText(MinimizeName(d.Destination, ZielLabel->fontMetrics(), destWidth));
        ZielLabel->resize(destWidth, ZielLabel->fontMetrics().height());
        // The full text appears as a tool tip only where the label shows a shortened one.
        SetToolTip(ZielLabel, ZielLabel->text() == d.Destination ? QString() : d.Destination);
    }

    if (all || d.FileText != was.FileText || d.ActionText != was.ActionText
        || d.SpeedText != was.SpeedText) {
        FileLabel->setText(d.FileText);
        FitLabel(FileLabel);
        ActionLabel->setText(d.ActionText);
        FitLabel(ActionLabel);
        // Right after the prefix and its closing blank: these labels have no padding for an
        // overlap to take back, so any overlap would eat the blank between the two words.
        ActionLabel->move(d.FileText.isEmpty() ? FileLabel->x()
                                               : FileLabel->x() + FileLabel->width(),
                          FileLabel->y());
        SpeedLabel->setText(d.SpeedText);
        FitLabel(SpeedLabel);
        SpeedLabel->move(barRight - SpeedLabel->width(), FileLabel->y());
    }

    if (all || d.FilePercentText != was.FilePercentText || d.PercentVisible != was.PercentVisible
        || d.Hinweis != was.Hinweis || d.HinweisVisible != was.HinweisVisible) {
        // The percentage is set and measured first, because its width decides how much room the
        // item's text gets.
        FilePercentLabel->setText(d.FilePercentText);
        FitLabel(FilePercentLabel);
        FilePercentLabel->move(barRight - 5 - FilePercentLabel->width(), HinweisLabel->y());
        FilePercentLabel->setVisible(d.PercentVisible);
        const int hintLimit = EinzelBalken->width() - FilePercentLabel->width() - Margin;
        const QString shown = FitHinweis(d.Hinweis, hintLimit);
        HinweisLabel->setText(shown);
        HinweisLabel->resize(std::max(0, hintLimit), HinweisLabel->fontMetrics().height());
        SetToolTip(HinweisLabel, shown.length() < d.Hinweis.length() ? d.Hinweis : QString());
        HinweisLabel->setVisible(d.HinweisVisible);
    }

    EinzelBalken->SetStyle(d.StepStyle);
    // The values are limited to the range of each bar, so a count that runs past its total leaves
    // the bar full.
    EinzelBalken->SetPosition(std::clamp(d.SingleBar, EinzelBalken->Min(), EinzelBalken->Max()));
    GesamtBalken->SetPosition(std::clamp(d.TotalBar, GesamtBalken->Min(), GesamtBalken->Max()));

    // Comes before the status lines, since PlaceStatusLines looks at whether the box is hidden.
    cbRepeat->setVisible(d.RepeatVisible);
    // A hidden box must not stay checked. Unchecking it fires toggled, so FProgress hears of it
    // through SetRepeatChecked.
    if (!d.RepeatVisible && cbRepeat->isChecked())
        cbRepeat->setChecked(false);
    if (all || d.TotalLabel != was.TotalLabel || d.TotalPercentText != was.TotalPercentText
        || d.PercentVisible != was.PercentVisible || d.RepeatVisible != was.RepeatVisible
        || d.StatusColor != was.StatusColor || d.Status1 != was.Status1
        || d.Status2 != was.Status2) {
        TotalLabel->setText(d.TotalLabel);
        FitLabel(TotalLabel);
        TotalPercentLabel->setText(d.TotalPercentText);
        FitLabel(TotalPercentLabel);
        TotalPercentLabel->move(barRight - 5 - TotalPercentLabel->width(), TotalLabel->y());
        TotalPercentLabel->setVisible(d.PercentVisible);
        QPalette palette = StatusLabel1->palette();
        palette.setColor(QPalette::WindowText, ColorToQColor(d.StatusColor));
        for (QLabel* label : {StatusLabel1, StatusLabel2}) {
            label->setPalette(palette);
        }
        // The lines get their widths here, and the texts below are cut to those widths; in the
        // other order they would be cut for the old room.
        PlaceStatusLines();
        StatusLabel1->setText(StatusLabel1->fontMetrics().elidedText(d.Status1, Qt::ElideRight,
                                                                     StatusLabel1->width()));
        StatusLabel2->setText(StatusLabel2->fontMetrics().elidedText(d.Status2, Qt::ElideRight,
                                                                     StatusLabel2->width()));
        SetToolTip(StatusLabel1, StatusLabel1->text() == d.Status1 ? QString() : d.Status1);
        SetToolTip(StatusLabel2, StatusLabel2->text() == d.Status2 ? QString() : d.Status2);
    }

    // The selection can also change in FProgress without a click, so the group is brought in line
    // with it.
    if (rgAction->ItemIndex() != FProgress.SelectedAction())
        rgAction->SetItemIndex(FProgress.SelectedAction());

    Button->setText(d.ButtonText);
    Button->SetImageIndex(d.ButtonIcon);
    Button->setEnabled(d.ButtonEnabled);
    // The one button is either "Cancel" during the run or the default button after it, never both.
    Button->SetCancel(d.ButtonIsCancel);
    Button->setDefault(!d.ButtonIsCancel);
    ViewLog->setVisible(d.ViewLogVisible);
    PauseBtn->setVisible(d.PauseVisible);
    PauseBtn->setEnabled(d.PauseEnabled);
    PauseBtn->SetImageIndex(d.PauseIcon);
    SetToolTip(PauseBtn, d.PauseHint);
    MinimizeBtn->setVisible(d.MinimizeVisible);
    if (VersionLabel->text() != d.VersionText || UserLabel->text() != d.UserText) {
        VersionLabel->setText(d.VersionText);
        UserLabel->setText(d.UserText);
        FitLabel(VersionLabel);
        FitLabel(UserLabel);
    }
    // Kept together with the edge they were laid out for. From now on unchanged lines are skipped
    // until FormResize or a change of font or style clears FShownValid.
    FShown = d;
    FShownBarRight = barRight;
    FShownValid = true;
}

// Restores size and place, then shows the window. A desktop with several monitors has a remembered
// position of its own (Left2, Top2), so a place on a second monitor is not used when only one is
// connected.
void TZeigFortschritt::ShowWindow()
{
    const int clientWidth
        = FProgress.ClientWidth > 0 ? FProgress.ClientWidth : TRunProgress::DesignWidth;
    resize(clientWidth, LayoutHeight());
    const TMonitorList monitors = DesktopMonitors();
    QPoint pos(FProgress.Left1, FProgress.Top1);
    // The primary monitor is the fallback when no monitor contains the remembered point, for
    // example because that one was unplugged. Without any monitor entry an area of 1024 x 768 is
    // assumed.
    int monitor = PrimaryMonitor(monitors);
    if (monitors.size() > 1) {
        pos = QPoint(FProgress.Left2, FProgress.Top2);
        for (int i = 0; i < monitors.size(); ++i)
            if (monitors[i].Bounds.contains(pos))
                monitor = i;
    }
    const QRect workArea = monitor >= 0 ? monitors[monitor].WorkArea : QRect(0, 0, 1024, 768);
    move(TRunProgress::PlaceWindow(QRect(pos, size()), workArea,
                                   FProgress.MainWindow().QvInstance()));
    // Changing a window flag makes Qt hide the window, so this has to come before show(); it is
    // left out when the flag is already right.
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) != FProgress.ShowOnTop)
        setWindowFlag(Qt::WindowStaysOnTopHint, FProgress.ShowOnTop);
    FormResize();
    FProgress.Minimized = false;
    Render();
    // While the window is up the owner takes no input; closeEvent enables it again. An owner that
    // is no widget, or none at all, is skipped.
    if (auto* owner = qobject_cast<QWidget*>(FProgress.Owner());
        owner && !owner->isAncestorOf(this))
        owner->setEnabled(false);
    show();
}

// Stores place and width where ShowWindow looks for them, with the same division into one monitor
// and several. x() and y() include the window frame, as move() expects, so the window does not
// creep from one run to the next. The height is not stored, since it follows from the layout.
void TZeigFortschritt::RememberPosition()
{
    if (DesktopMonitors().size() < 2) {
        FProgress.Left1 = x();
        FProgress.Top1 = y();
    } else {
        FProgress.Left2 = x();
        FProgress.Top2 = y();
    }
    FProgress.ClientWidth = width();
}

void TZeigFortschritt::CloseWindow()
{
    // Goes through closeEvent like the user's own closing, so position, FProgress and owner are
    // dealt with in one place.
    close();
}

void TZeigFortschritt::closeEvent(QCloseEvent* event)
{
    RememberPosition();
    FProgress.WindowClosed();
    if (auto* owner = qobject_cast<QWidget*>(FProgress.Owner()))
        owner->setEnabled(true);
    event->accept();
}

void TZeigFortschritt::keyPressEvent(QKeyEvent* event)
{
    // F11 tells the state in a message box: the total percentage while the button is "Cancel", the
    // status lines afterwards, the second only when it has text.
    const TProgressDisplay& d = FProgress.Display();
    if (event->key() == Qt::Key_F11) {
        QString msg;
        if (d.ButtonIsCancel) {
            msg = _("Total progress") + u": "_s + TotalPercentLabel->text();
        } else {
            msg = _("Backup completed") + u": "_s + d.Status1;
            if (!d.Status2.isEmpty())
                msg += u'\n' + d.Status2;
        }
        InfoDialog(msg);
        event->accept();
        return;
    }
    // Enter presses "Done" at the end of a run, never "Cancel" during it.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !d.ButtonIsCancel
        && Button->isEnabled()) {
        // The window is a plain QWidget, where Qt does not pass Enter on to a default button as a
        // dialog does. click() takes the same way as the mouse and ends in FProgress.ButtonClick.
        Button->click();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TZeigFortschritt::RaiseOnTop()
{
    // Changes only the stacking order; the window is not activated, so the keyboard focus stays
    // where the user works.
    raise();
}

bool TZeigFortschritt::ApplicationActive() const
{
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

QString TZeigFortschritt::ApplicationTitle() const
{
    // The qv:: is needed: without it the name would find this method, which would call itself
    // without end. The same holds for SetApplicationTitle below.
    return qv::ApplicationTitle();
}

void TZeigFortschritt::SetApplicationTitle(const QString& title)
{
    qv::SetApplicationTitle(title);
}

int TZeigFortschritt::AskCancelAll(const QString& caption)
{
    // The question opens at the button that raised it, and the caller gets the dialog's result
    // unchanged.
    return ChoiceDialogAt(BottomRightPosOffset(Button, QPoint(10, 50)), caption,
                          _("An automatic backup is running!") + u'\n'
                              + _("Do you really want to cancel?"),
                          mtConfirmation, fsBold, {_("Only current"), _("Cancel all")}, QString(),
                          0, 2, _("Continue"));
}

QPoint TZeigFortschritt::ConfirmPos() const
{
    // Measured from the button, so confirmations follow the window when it is moved.
    return TopRightPosOffset(Button, QPoint(10, -100));
}

bool TZeigFortschritt::Attended() const
{
    return !PromptsUnattended();
}

void TZeigFortschritt::PlaySound(TResultStatus /*mode*/)
{
    // The desktop offers one bell for every kind of message.
    QApplication::beep();
}

} // namespace qv
