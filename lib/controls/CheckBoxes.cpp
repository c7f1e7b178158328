/*
 * Implements a combo box whose items carry check boxes, and a group box with a check box in its
 * caption. The check states live in the item model; a change marks the field text as stale, and
 * CalcText rebuilds text, count and tool tip when the field is painted or a caller asks. While the
 * list is open, event filters turn clicks and Space into toggles and keep the list from closing.
 * Hiding it leads to ListClosed, which lets the default item come back and then announces the end.
 */
#include "controls/CheckBoxes.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <QStyledItemDelegate>

namespace qv {

namespace {

// The number of bits in the quint32 of Selected and SetSelected; items from index 32 on have no
// bit there.
constexpr int MaskItems = 32;
// SelectedIndexes and SetSelectedIndexes cover the indexes 0 to 255 and leave later items alone.
constexpr int SetItems = 256;

} // namespace

// Draws a list item as check box and long name on the control's item colours.
class TCheckComboDelegate : public QStyledItemDelegate
{
public:
    explicit TCheckComboDelegate(TCheckComboBox* combo)
        : QStyledItemDelegate(combo)
        , FCombo(combo)
    {
    }

    // Paints the whole row without the base class, so the current item gets no highlight colour,
    // only the focus frame at the end. Rectangles are computed for left-to-right layout and
    // mirrored by visualRect where needed.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        const TCheckComboBox& c = *FCombo;
        painter->save();
        painter->fillRect(option.rect, ColorToQColor(StyleColor(scButtonNormal, c.FColor)));

        // Centres the box in the row: a height of 19 and a box of 13 leave (19 - 13) / 2 = 3
        // pixels above it.
        const QRect box(option.rect.x() + 2,
                        option.rect.y() + (option.rect.height() - c.FCheckHeight) / 2,
                        c.FCheckWidth, c.FCheckHeight);
        QStyleOptionButton check;
        check.initFrom(&c);
        check.rect = QStyle::visualRect(option.direction, option.rect, box);
        // initFrom takes over the state of the combo box; only the enabled flag is kept, or its
        // focus and hover would show on the box of each row.
        check.state = (check.state & QStyle::State_Enabled)
            | (c.IsChecked(index.row()) ? QStyle::State_On : QStyle::State_Off);
        c.style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &check, painter, &c);

        const bool enabled = c.isEnabled() && (index.flags() & Qt::ItemIsEnabled);
        painter->setPen(enabled
                            ? c.TextColor()
                            : ColorToQColor(StyleFontColor(sfComboBoxItemDisabled, clBtnShadow)));
        painter->setFont(option.font);
        const QRect text = QStyle::visualRect(option.direction, option.rect,
                                              option.rect.adjusted(c.FCheckWidth + 2, 0, 0, 0));
        painter->drawText(
            text, int(QStyle::visualAlignment(option.direction, Qt::AlignLeft | Qt::AlignVCenter)),
            option.fontMetrics.elidedText(QLatin1Char(' ') + c.GetLongString(index.row()),
                                          Qt::ElideRight, text.width()));

        if (option.state & (QStyle::State_HasFocus | QStyle::State_Selected)) {
            QStyleOptionFocusRect focus;
            focus.initFrom(&c);
            focus.rect = option.rect;
            focus.state |= QStyle::State_KeyboardFocusChange | QStyle::State_HasFocus;
            c.style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, &c);
        }
        painter->restore();
    }

    // Must use the same text and offsets as paint, since showPopup derives the width of the list
    // from it. A box of 13 and a text of 80 pixels give 13 + 2 + 80 + 8 = 103.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const int text = option.fontMetrics.horizontalAdvance(QLatin1Char(' ')
                                                              + FCombo->GetLongString(index.row()));
        return QSize(FCombo->FCheckWidth + 2 + text + 8, FCombo->FItemHeight);
    }

private:
    TCheckComboBox* FCombo;
};

// --- TCheckComboBox

TCheckComboBox::TCheckComboBox(QWidget* parent)
    : QComboBox(parent)
{
    FCheckWidth = style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this);
    FCheckHeight = style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, this);
    // Room for the taller of text and check box plus 4 pixels: 15 and 13 give a row of 19.
    FItemHeight = qMax(fontMetrics().height(), FCheckHeight) + 4;
    Init();
}

// Ties the control to its current list view. The filters are first taken off the widgets
// remembered from an earlier call, so a replaced list no longer reports here.
void TCheckComboBox::Init()
{
    for (QObject* o : {static_cast<QObject*>(FListHandle), static_cast<QObject*>(FListContainer)})
        if (o)
            o->removeEventFilter(this);
    if (FListHandle)
        static_cast<QAbstractItemView*>(FListHandle)->viewport()->removeEventFilter(this);
    // Our filters must see the list's keys and clicks before the combo box's own popup
    // handling does, and the filter installed last runs first.
    QAbstractItemView* list = view();
    list->setItemDelegate(new TCheckComboDelegate(this));
    FListHandle = list;
    FListContainer = list->parentWidget();
    list->installEventFilter(this);
    // Keys arrive at the list itself but mouse events at its viewport, so both need the filter;
    // the container tells when the list is hidden.
    list->viewport()->installEventFilter(this);
    if (FListContainer)
        FListContainer->installEventFilter(this);
}

int TCheckComboBox::AddChecked(const QString& value, bool checked)
{
    const int index = count();
    const int current = currentIndex();
    addItem(value);
    // The first item of an empty box becomes the current one; the box selects nothing.
    setCurrentIndex(current);
    // Screen readers get the long name instead of the raw text with its bar.
    setItemData(index, GetLongString(index), Qt::AccessibleTextRole);
    SetState(index, checked);
    Changed();
    return index;
}

// Writes the state only. Callers must mark the text as stale with Changed themselves, except
// CalcText, which reads the states right afterwards.
void TCheckComboBox::SetState(int index, bool checked)
{
    setItemData(index, checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
}

// Emits CheckClick even when the state stays the same, and for calls by the program as well as by
// the user. CheckAll, SetSelected and SetSelectedIndexes change states without that signal.
void TCheckComboBox::SetChecked(int nIndex, bool checked)
{
    if (nIndex < 0 || nIndex >= count())
        return;
    SetState(nIndex, checked);
    Changed();
    emit CheckClick();
}

bool TCheckComboBox::IsChecked(int nIndex) const
{
    if (nIndex < 0 || nIndex >= count())
        return false;
    return itemData(nIndex, Qt::CheckStateRole).toInt() == Qt::Checked;
}

void TCheckComboBox::CheckAll(bool checked)
{
    for (int i = 0; i < count(); ++i)
        SetState(i, checked);
    Changed();
}

// An item text may hold two names parted by a bar: "Monday|Mon" has the long name "Monday" for the
// list and tool tip and the short name "Mon" for the field. Without a bar the whole text serves as
// both.
QString TCheckComboBox::GetLongString(int aIndex) const
{
    const QString s = itemText(aIndex);
    const qsizetype bar = s.indexOf(u'|');
    return bar < 0 ? s : s.left(bar);
}

QString TCheckComboBox::ShortString(int index) const
{
    const QString s = itemText(index);
    const qsizetype bar = s.indexOf(u'|');
    return bar < 0 ? s : s.mid(bar + 1);
}

// Bit i stands for item i, so checked items 0 and 3 give 1 + 8 = 9.
quint32 TCheckComboBox::Selected() const
{
    quint32 mask = 0;
    for (int i = 0; i < qMin(count(), MaskItems); ++i)
        if (IsChecked(i))
            mask |= 1u << i;
    return mask;
}

// A value of 5 checks items 0 and 2 and unchecks the others below 32; bits without an item are
// ignored.
void TCheckComboBox::SetSelected(quint32 value)
{
    for (int i = 0; i < qMin(count(), MaskItems); ++i)
        SetState(i, value & (1u << i));
    // CalcText decides about the default item by this count, so it must match the new states,
    // items above 31 included. With a valid default and the list closed, a value of 0 can thus end
    // with the default item checked.
    FCheckedCount = 0;
    for (int i = 0; i < count(); ++i)
        if (IsChecked(i))
            ++FCheckedCount;
    Changed();
    CalcText();
}

TCheckComboBox::TIndexSet TCheckComboBox::SelectedIndexes() const
{
    TIndexSet set;
    for (int i = 0; i < qMin(count(), SetItems); ++i)
        if (IsChecked(i))
            set.insert(i);
    return set;
}

void TCheckComboBox::SetSelectedIndexes(const TIndexSet& value)
{
    if (value == SelectedIndexes())
        return;
    for (int i = 0; i < qMin(count(), SetItems); ++i)
        SetState(i, value.contains(i));
    Changed();
    CalcText();
}

// Not a plain getter: a pending recalculation runs first and may check the default item.
int TCheckComboBox::CheckedCount()
{
    CalcText();
    return FCheckedCount;
}

QString TCheckComboBox::DisplayText()
{
    CalcText();
    return FFixedText.isEmpty() ? sHint : FFixedText;
}

// A non-empty caption replaces the joined names in the field; an empty one brings them back.
void TCheckComboBox::SetCaption(const QString& value)
{
    if (value == FFixedText)
        return;
    FFixedText = value;
    Changed();
}

void TCheckComboBox::SetHintPrefix(const QString& value)
{
    if (value == FHintPrefix)
        return;
    FHintPrefix = value;
    Changed();
}

// The old default item loses its check even if the user had set it, while other items keep theirs.
// With items 1 and 3 checked, a change from 1 to 2 ends with 2 and 3 checked after the next
// recalculation. A negative value means no default.
void TCheckComboBox::SetDefaultIndex(int value)
{
    if (value == FDefaultIndex)
        return;
    if (FDefaultIndex >= 0 && FDefaultIndex < count())
        SetState(FDefaultIndex, false);
    // So that the next recalculation checks the new default item.
    FCheckedCount = 0;
    FDefaultIndex = value;
    Changed();
}

void TCheckComboBox::SetColorFocus(TColor value)
{
    if (value == FColorFocus)
        return;
    FColorFocus = value;
    update();
}

void TCheckComboBox::SetColorNotFocus(TColor value)
{
    if (value == FColorNotFocus)
        return;
    FColorNotFocus = value;
    update();
}

void TCheckComboBox::SetColor(TColor value)
{
    if (value == FColor)
        return;
    FColor = value;
    // Only the rows of the list use this colour, so the field needs no repaint.
    view()->viewport()->update();
}

void TCheckComboBox::SetItemHeight(int value)
{
    value = qMax(value, 1);
    if (value == FItemHeight)
        return;
    FItemHeight = value;
    // The row height reaches the view through the delegate's sizeHint, which is asked again only
    // by a new layout.
    view()->doItemsLayout();
}

void TCheckComboBox::SetShowHint(bool value)
{
    if (value == FShowHint)
        return;
    FShowHint = value;
    // CalcText sets the tool tip only while hints are on, so the old one has to be removed here.
    if (!value)
        setToolTip(QString());
    Changed();
}

// Only sets the flag and requests a repaint, so several changes in a row cost one recalculation.
void TCheckComboBox::Changed()
{
    bCalcText = true;
    update();
}

// The count tested for the default item is that of the previous run unless a caller has set it
// since; that is why some callers reset or recount it first. The default is checked through
// SetState, so no CheckClick goes out.
void TCheckComboBox::CalcText()
{
    if (!bCalcText)
        return;
    bCalcText = false;
    // Not while the list is open: the user may pass through "nothing checked" on the way to
    // another choice; closing the list applies the default.
    if (FCheckedCount == 0 && !FListOpen && FDefaultIndex >= 0 && FDefaultIndex < count())
        SetState(FDefaultIndex, true);
    // With "Red|R", "Green|G" and "Blue|B" and the first and last checked, the field reads "R,B"
    // and the tool tip the prefix followed by "Red,Blue".
    QStringList shortNames, longNames;
    for (int i = 0; i < count(); ++i) {
        if (!IsChecked(i))
            continue;
        shortNames.append(ShortString(i));
        longNames.append(GetLongString(i));
    }
    FCheckedCount = int(shortNames.size());
    sHint = shortNames.join(u',');
    if (FShowHint)
        setToolTip(FHintPrefix + longNames.join(u','));
}

void TCheckComboBox::Toggle(int index)
{
    SetChecked(index, !IsChecked(index));
}

void TCheckComboBox::showPopup()
{
    // Set before the list appears, so that a repaint during the opening already sees it as open
    // and leaves the default item alone.
    FListOpen = true;
    // Wide enough for the longest name.
    int width = 0;
    QStyleOptionViewItem option;
    option.initFrom(view());
    for (int i = 0; i < count(); ++i)
        width = qMax(width, view()->itemDelegate()->sizeHint(option, model()->index(i, 0)).width());
    // The scroll bar's width is added so that it does not cover the end of the longest name.
    view()->setMinimumWidth(width + view()->verticalScrollBar()->sizeHint().width());
    QComboBox::showPopup();
    // A box without items opens no list, and what never opens never closes either.
    if (!view()->window()->isVisible()) {
        FListOpen = false;
        update();
    }
}

void TCheckComboBox::ListClosed()
{
    // A hide without a recorded opening is passed over, so CloseUp comes once for each opening.
    if (!FListOpen)
        return;
    FListOpen = false;
    // The count of the choice the user left, so that the default item comes back exactly
    // when nothing is checked.
    FCheckedCount = 0;
    for (int i = 0; i < count(); ++i)
        if (IsChecked(i))
            ++FCheckedCount;
    Changed();
    // Recalculated before the signal, so that receivers already find the final choice, default
    // item included.
    CalcText();
    emit CloseUp();
}

// Returning true keeps an event from the list and the combo box's own handling, false lets it pass
// on.
bool TCheckComboBox::eventFilter(QObject* watched, QEvent* event)
{
    auto* list = static_cast<QAbstractItemView*>(FListHandle);
    if (!list)
        return false;
    if (watched == FListContainer) {
        // The list closes by many ways (Esc, a click outside, hidePopup); all end here.
        if (event->type() == QEvent::Hide)
            ListClosed();
        return false;
    }
    if (watched == list
        && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool press = event->type() == QEvent::KeyPress;
        switch (key->key()) {
        case Qt::Key_Space:
            // A key press is preceded by a shortcut check for the same key; toggling on both would
            // undo itself.
            if (press && list->currentIndex().isValid())
                Toggle(list->currentIndex().row());
            return press;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Select:
            // Closes the list without selecting its current item; the combo box's own popup
            // handling selects it as early as the shortcut check.
            key->accept();
            // Hiding the list reaches ListClosed through the container's Hide event.
            hidePopup();
            return true;
        default:
            return false;
        }
    }
    if (watched == list->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        // The second of two quick clicks arrives as a double click, and must toggle as well or it
        // would be lost.
        case QEvent::MouseButtonDblClick: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton) {
                const QModelIndex index = list->indexAt(mouse->position().toPoint());
                if (index.isValid())
                    Toggle(index.row());
            }
            // The view still gets the press, so the clicked item becomes its current one.
            return false;
        }
        case QEvent::MouseButtonRelease:
            // Keeps the list open, so that several items can be toggled.
            return static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
        default:
            return false;
        }
    }
    return false;
}

void TCheckComboBox::changeEvent(QEvent* event)
{
    QComboBox::changeEvent(event);
    // The indicator size belongs to the style, and the delegate uses the stored values for drawing
    // and measuring.
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) {
        FCheckWidth = style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this);
        FCheckHeight = style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, this);
    }
}

QColor TCheckComboBox::FieldBackground() const
{
    // The open list holds the focus, but the field still belongs to the control in use.
    const bool selected = hasFocus() || FListOpen;
    // With a custom style the colour in use comes from the style and FColorFocus has no effect;
    // otherwise the two colours set by the program apply directly.
    if (IsCustomStyleActive())
        return ColorToQColor(selected ? StyleSystemColor(clInfoBk)
                                      : StyleColor(scComboBox, FColorNotFocus));
    return ColorToQColor(selected ? FColorFocus : FColorNotFocus);
}

QColor TCheckComboBox::TextColor() const
{
    if (!isEnabled())
        return ColorToQColor(StyleFontColor(sfComboBoxItemDisabled, clBtnShadow));
    return ColorToQColor(StyleFontColor(sfComboBoxItemNormal, clWindowText));
}

void TCheckComboBox::paintEvent(QPaintEvent*)
{
    // Must come first, as the text drawn below may be stale.
    CalcText();
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // The style gets no current item to show, since the field displays the checked names or the
    // caption.
    option.currentText.clear();
    option.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect field
        = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    // Only the edit field is filled, so the frame and arrow drawn by the style remain.
    painter.fillRect(field, FieldBackground());
    painter.setPen(TextColor());
    const QRect text = field.adjusted(2, 0, -2, 0);
    painter.drawText(
        text, int(QStyle::visualAlignment(layoutDirection(), Qt::AlignLeft | Qt::AlignVCenter)),
        fontMetrics().elidedText(FFixedText.isEmpty() ? sHint : FFixedText, Qt::ElideRight,
                                 text.width()));
}

// --- TCheckGroupBox

TCheckGroupBox::TCheckGroupBox(QWidget* parent)
    : TCheckGroupBox(QString(), parent)
{
}

TCheckGroupBox::TCheckGroupBox(const QString& caption, QWidget* parent)
    : QGroupBox(caption, parent)
{
    // The group box's own caption check box enables and disables the controls inside it,
    // also those added later.
    setCheckable(true);
    // A group box made checkable starts out checked, so this makes it begin unchecked with its
    // contents disabled.
    setChecked(false);
    // clicked comes only from the user's action, so setChecked in the program does not raise
    // CheckClick.
    connect(this, &QGroupBox::clicked, this, &TCheckGroupBox::CheckClick);
}

} // namespace qv
