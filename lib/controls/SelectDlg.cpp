/*
 * Shows a modal question with an icon, a caption, a grid of the caller's buttons and an optional
 * check box, and packs the answer into one int. Execute copies its arguments into fields and sets
 * the caption font and icon; Arrange then builds the buttons and sizes the window from those
 * fields, so they must be set before it runs. A click writes Selection, which Arrange has reset to
 * -1, and Execute adds 256 for a ticked box once exec returns. The check box measures and paints
 * its own wrapped caption, which lets Arrange ask for its height at a given width.
 */
#include "controls/SelectDlg.h"

#include "base/BuConsts.h"
#include "base/WinUtils.h"
#include "controls/DialogDomain.h"
#include "controls/NvButtons.h"
#include "controls/ShowMessageDlg.h"
#include "controls/SvgImageList.h"
#include "controls/WinUtilsUi.h"
#include "controls/ZipImages.h"

#include <QApplication>
#include <QFontInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

#include <climits>

namespace qv {

namespace {

// The order must follow the TMsgDlgType values from mtWarning to mtConfirmation, because Execute
// uses the enum value itself as the index of the icon.
const QStringList IconNames = {QStringLiteral("warning"), QStringLiteral("error"),
                               QStringLiteral("info-blue"), QStringLiteral("query-green")};

constexpr int DefaultButtonWidth = 105;
// Bit 8 of PreSelection, outside the low byte that holds the button index: 0x102 focuses button 2
// and ticks the check box.
constexpr int CheckedAtStart = 0x100;

QString TypeCaption(TMsgDlgType type)
{
    switch (type) {
    case mtWarning:
        return DlgText("Warning");
    case mtError:
        return DlgText("Error");
    case mtInformation:
        return DlgText("Information");
    case mtConfirmation:
        return DlgText("Confirm");
    default:
        return QString();
    }
}

// The icon, drawn from the image list at the density of the monitor it is on.
class TIconView : public QWidget
{
public:
    TIconView(const TSvgImageList& images, QWidget* parent)
        : QWidget(parent)
        , FImages(images)
    {
    }

    void SetIndex(int index)
    {
        FIndex = index;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (FIndex < 0)
            return;
        const QSize size = FImages.ImageSize();
        QPainter p(this);
        p.drawPixmap(QPoint(0, 0),
                     FImages.Pixmap(FIndex, size, QIcon::Normal, devicePixelRatioF()));
    }

private:
    // Held by reference, so the list has to exist for as long as the view can be painted.
    const TSvgImageList& FImages;
    // -1 paints nothing; it stands for a dialog type without an icon.
    int FIndex = -1;
};

} // namespace

// --- TWrapCheckBox

QRect TWrapCheckBox::IndicatorRect() const
{
    QStyleOptionButton opt;
    initStyleOption(&opt);
    const int iw = style()->pixelMetric(QStyle::PM_IndicatorWidth, &opt, this);
    const int ih = style()->pixelMetric(QStyle::PM_IndicatorHeight, &opt, this);
    // Beside the first line, however many lines follow.
    const int line = fontMetrics().height();
    // Centred on the first line, then one pixel down: a line of 19 and an indicator of 13 give a
    // top of 3 + 1 = 4. An indicator taller than the line starts at 1.
    return QRect(0, qMax(0, (line - ih) / 2) + 1, iw, ih);
}

QRect TWrapCheckBox::TextRect(int width) const
{
    QStyleOptionButton opt;
    initStyleOption(&opt);
    // QRect::right() is the last pixel inside, so + 1 gives the indicator's width, to which the
    // style's label gap is added.
    const int left = IndicatorRect().right() + 1
        + style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &opt, this);
    const int textWidth = qMax(1, width - left - 1);
    // The nearly unlimited height lets the text wrap into as many lines as it needs; half of
    // INT_MAX leaves room for the offset of the rectangle.
    const QRect bounds = fontMetrics().boundingRect(
        QRect(left, 1, textWidth, INT_MAX / 2), Qt::TextWordWrap | Qt::TextShowMnemonic, text());
    return QRect(left, 1, textWidth, bounds.height());
}

int TWrapCheckBox::heightForWidth(int width) const
{
    // bottom() is the last row in use, so + 1 would be the exact height; the further pixel holds
    // the lower edge of the focus frame.
    return qMax(IndicatorRect().bottom(), TextRect(width).bottom()) + 2;
}

QSize TWrapCheckBox::sizeHint() const
{
    const QSize single = QCheckBox::sizeHint();
    // The width is the base class's, the height is measured again with wrapping, so that both
    // hints follow heightForWidth.
    return QSize(single.width(), heightForWidth(single.width()));
}

QSize TWrapCheckBox::minimumSizeHint() const
{
    return QSize(IndicatorRect().right() + 1, heightForWidth(IndicatorRect().right() + 1));
}

void TWrapCheckBox::paintEvent(QPaintEvent*)
{
    QStylePainter p(this);
    QStyleOptionButton opt;
    initStyleOption(&opt);
    opt.rect = IndicatorRect();
    p.drawPrimitive(QStyle::PE_IndicatorCheckBox, opt);
    const QRect text = TextRect(width());
    // Wrapping and mnemonic handling must match the flags in TextRect, or the painted lines would
    // not fit the measured height.
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextShowMnemonic;
    style()->drawItemText(&p, text, flags, palette(), isEnabled(), this->text(),
                          QPalette::WindowText);
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = fontMetrics().boundingRect(text, flags, this->text()).adjusted(-1, 0, 1, 1);
        p.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

bool TWrapCheckBox::hitButton(const QPoint& pos) const
{
    // Every line of the caption takes the click, not only the first.
    return rect().contains(pos);
}

// --- TSelectDialog

TSelectDialog::TSelectDialog(QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                  | Qt::WindowStaysOnTopHint)
{
    setWindowTitle(DlgText("Dialog"));
    const auto px = [this](int value) { return ScaleToFormPpi(value, this); };

    imlIcons = new TSvgImageList(32, this);
    imlIcons->AddBuiltin(QStringLiteral("dialogs"), IconNames);
    ReplaceGroupIcons(QStringLiteral("dialogs"), {imlIcons->Collection()});
    imlIcons->SetSize(px(32));

    auto* icon = new TIconView(*imlIcons, this);
    icon->setObjectName(QStringLiteral("imgIcon"));
    connect(imlIcons, &TCustomImageList::Changed, icon, qOverload<>(&QWidget::update));
    imgIcon = icon;

    stCaption = new QLabel(this);
    stCaption->setObjectName(QStringLiteral("stCaption"));
    stCaption->setTextFormat(Qt::PlainText);
    stCaption->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    cbOption = new TWrapCheckBox(this);
    cbOption->setObjectName(QStringLiteral("cbOption"));

    // Read once per dialog; Arrange picks the tab order and the first focus by it.
    ActiveScreenReader = ScreenReaderActive;
    SetStaticTabStops(this, ActiveScreenReader);
}

int TSelectDialog::Execute(QPoint APos, const QString& ATitle, const QString& ACaption,
                           TMsgDlgType DlgType, TFontStyles ACaptionFormat,
                           const TButtonArray& AButtons, const QString& AOption, int ButtonWidth,
                           int PreSelection, const QString& DefaultButton)
{
    if (PromptsUnattended()) {
        qWarning("%s",
                 qUtf8Printable(ATitle + QStringLiteral(": ") + ACaption
                                + QStringLiteral(" -> Cancel (no display)")));
        return -1;
    }
    setWindowTitle(ATitle.isEmpty() ? TypeCaption(DlgType) : ATitle);
    FCaption = ACaption;
    // Leaves one character per line break, so that the line count and width taken in Arrange agree
    // with what the label shows.
    FCaption.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    FOption = AOption;
    FDefault = DefaultButton;
    FButtons = AButtons;
    FBw = ButtonWidth > 0 ? ButtonWidth : DefaultButtonWidth;
    FPreSel = PreSelection;
    // Starts from the dialog's font, not the label's, so that styles of an earlier run do not
    // remain. Arrange measures with the label's font, so this has to come before it.
    QFont font = this->font();
    font.setBold(ACaptionFormat & fsBold);
    font.setItalic(ACaptionFormat & fsItalic);
    font.setUnderline(ACaptionFormat & fsUnderline);
    font.setStrikeOut(ACaptionFormat & fsStrikeOut);
    stCaption->setFont(font);
    // The range check keeps the cast within IconNames; other types get -1 and no icon.
    FIconIndex = DlgType >= mtWarning && DlgType <= mtConfirmation ? int(DlgType) : -1;
    static_cast<TIconView*>(imgIcon)->SetIndex(FIconIndex);
    imgIcon->setVisible(FIconIndex >= 0);

    // Laid out before it is placed, so that a centred window is centred at its real size.
    Arrange();
    PositionForm(this, APos, false);
    exec();

    // Without a click Selection is still the -1 set in Arrange and gets no 256: button 1 with the
    // box ticked gives 257, while cancel with the box ticked stays -1.
    int result = Selection;
    if (result >= 0 && cbOption->isChecked())
        result += 256;
    qDeleteAll(Buttons);
    Buttons.clear();
    return result;
}

void TSelectDialog::Arrange()
{
    const auto px = [this](int value) { return ScaleToFormPpi(value, this); };
    // Execute frees its buttons after the run; clearing here as well makes a repeated layout start
    // from an empty list.
    qDeleteAll(Buttons);
    Buttons.clear();

    const int w = px(FBw);
    // At 96 ppi with the default button width this is 70 + 3 * 105 = 385, which leaves 385 - 50 -
    // 10 = 325 for the caption.
    int clientWidth = px(70) + 3 * w;
    const int c = px(50);
    const int m = px(10);
    // The font's em height, the measure the sizes below are given in.
    const int fontHeight = QFontInfo(font()).pixelSize();

    const QFontMetrics captionMetrics(stCaption->font());
    int t = MaxLineWidth(FCaption, captionMetrics);
    // Bold text gets a quarter more room, so a measured 400 becomes 500.
    if (stCaption->font().bold())
        t = t * 5 / 4;
    const int lines = LineCount(FCaption);
    // Takes the larger of 1.2 em per line and the font's own line spacing, so that fonts with tall
    // lines are not cut off.
    const int textHeight
        = qMax(qRound(lines * 1.2 * fontHeight), lines * captionMetrics.lineSpacing()) + m;
    // A short caption is stretched to the minimum width; a longer line widens the window instead,
    // and the option text and buttons below follow that width.
    if (t < clientWidth - c - m)
        t = clientWidth - c - m;
    else
        clientWidth = c + t + m;
    stCaption->setText(FCaption);
    stCaption->setGeometry(c, m, t, textHeight);
    imgIcon->setGeometry(m, m, imlIcons->ImageSize().width(), imlIcons->ImageSize().height());

    int y = stCaption->geometry().bottom() + 1 + 2 * m;
    if (!FOption.isEmpty()) {
        const int width = clientWidth - c - m;
        cbOption->setText(FOption);
        // -1 has every bit set, bit 8 included, so the sign is tested first.
        cbOption->setChecked(FPreSel > 0 && (FPreSel & CheckedAtStart));
        cbOption->setGeometry(c, y - m / 2, width, cbOption->heightForWidth(width));
        cbOption->show();
        y += cbOption->height();
    } else {
        cbOption->setChecked(false);
        cbOption->hide();
    }

    const int h = qRound(2.4 * fontHeight);
    const int rowStep = h * 30 / 26;
    const int g = px(5);
    // In a window of 385 this is 385 - 315 - 20 = 50, the caption's left edge. In a wider one the
    // grid stays at the right, with 2 * g free beside it.
    const int x0 = clientWidth - 3 * w - 4 * g;
    const int n = int(FButtons.size());
    const int fullRows = n / 3;
    // The last row always holds the cancel button and is aligned right. With n = 4 there is one
    // full row and lastRowCount is 2, so button 3 lands in column 1 and cancel in column 2; with n
    // = 3 cancel stands alone in column 2 of the second row.
    const int lastRowCount = n % 3 + 1;
    for (int i = 0; i <= n; ++i) {
        const bool cancel = i == n;
        auto* button = new TNvButton(
            cancel ? (FDefault.isEmpty() ? DlgText("Cancel") : FDefault) : FButtons.at(i), this);
        button->setObjectName(cancel ? QStringLiteral("btCancel")
                                     : QStringLiteral("btChoice%1").arg(i));
        button->SetWordWrap(true);
        button->SetModalResult(mrOk);
        const int row = i < fullRows * 3 ? i / 3 : fullRows;
        const int column = i < fullRows * 3 ? i % 3 : 3 - lastRowCount + (i - fullRows * 3);
        button->setGeometry(x0 + column * (w + g), y + row * rowStep, w, h);
        // With no caller buttons a click on the only button gives 0, which still differs from the
        // -1 of Esc.
        const int selection = cancel ? (n == 0 ? 0 : -1) : i;
        connect(button, &QAbstractButton::clicked, this,
                [this, selection] { Selection = selection; });
        button->show();
        Buttons.append(button);
    }
    resize(clientWidth, y + fullRows * rowStep + rowStep + g);

    Selection = -1;
    // -1 turns into 255 here, which is above n for any ordinary number of buttons and so ends at
    // the cancel button.
    int preSel = FPreSel & 0xFF;
    if (preSel > n)
        preSel = -1;
    if (ActiveScreenReader) {
        // The question is read first; nothing answers before the user moves on.
        setTabOrder(stCaption, cbOption);
        setTabOrder(cbOption, Buttons.first());
        for (int i = 1; i < Buttons.size(); ++i)
            setTabOrder(Buttons.at(i - 1), Buttons.at(i));
        stCaption->setFocus(Qt::OtherFocusReason);
    } else {
        for (int i = 1; i < Buttons.size(); ++i)
            setTabOrder(Buttons.at(i - 1), Buttons.at(i));
        setTabOrder(Buttons.last(), cbOption);
        Buttons.at(preSel >= 0 ? preSel : n)->setFocus(Qt::OtherFocusReason);
    }
}

void TSelectDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    AdjustFormPos(this);
}

void TSelectDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F11) {
        // F11 shows the tooltip of the focused widget as a message, which makes the hints
        // reachable from the keyboard.
        const QWidget* focused = focusWidget();
        const QString hint = focused ? focused->toolTip() : QString();
        if (!hint.isEmpty())
            ShowTypedMessage(hint, mdtCustom);
        event->accept();
        return;
    }
    // A focused button takes Enter itself; elsewhere (the check box, the question) Enter must
    // not press a button the user never chose.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    // Esc arrives here, and QDialog rejects the dialog without touching Selection.
    QDialog::keyPressEvent(event);
}

// --- wrappers

int ChoiceDialogAt(QPoint APos, const QString& ATitle, const QString& ACaption, TMsgDlgType DlgType,
                   TFontStyles ACaptionFormat, const TButtonArray& AButtons, const QString& AOption,
                   int ButtonWidth, int PreSelection, const QString& DefaultButton)
{
    // Lives on the stack for this one call, so no text, tick or position carries over to the next
    // question.
    TSelectDialog dialog;
    return dialog.Execute(APos, ATitle, ACaption, DlgType, ACaptionFormat, AButtons, AOption,
                          ButtonWidth, PreSelection, DefaultButton);
}

int ChoiceDialog(const QString& ATitle, const QString& ACaption, TMsgDlgType DlgType,
                 TFontStyles ACaptionFormat, const TButtonArray& AButtons, const QString& AOption,
                 int ButtonWidth, int PreSelection, const QString& DefaultButton)
{
    return ChoiceDialogAt(CenterOnMainForm, ATitle, ACaption, DlgType, ACaptionFormat, AButtons,
                          AOption, ButtonWidth, PreSelection, DefaultButton);
}

} // namespace qv
