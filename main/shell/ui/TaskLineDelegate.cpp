/*
 * Draws a task line entirely by itself, background first and the text over it, and leaves only the
 * width of the line to the base class. The comment role passed to the constructor decides whether
 * lines can take the comment colours and the bold font.
 */
#include "shell/ui/TaskLineDelegate.h"

#include "base/BuConsts.h"
#include "controls/StyleUtils.h"
#include "controls/WinUtilsUi.h"

#include <QPainter>

#include <algorithm>
#include <utility>

namespace qv {

TTaskLineDelegate::TTaskLineDelegate(QObject* parent, int commentRole)
    : QStyledItemDelegate(parent)
    , FCommentRole(commentRole)
{
}

void TTaskLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const
{
    const bool selected = option.state & QStyle::State_Selected;
    // With a role of -1 the model is not asked at all and no line counts as a comment.
    const bool comment = FCommentRole >= 0 && index.data(FCommentRole).toBool();
    QColor back, fore;
    if (comment) {
        back = ColorToQColor(ProgramSettings.ViewSettings.ComBgCol);
        fore = ColorToQColor(ProgramSettings.ViewSettings.ComFgCol);
        if (selected)
            std::swap(back, fore);
    } else if (selected) {
        back = ColorToQColor(StyleColor(scButtonPressed, RGBColor(0xA6, 0xCA, 0xF0)));
        fore = ColorToQColor(StyleFontColor(sfListItemTextSelected, RGBColor(0, 0, 0x80)));
    } else {
        back = ColorToQColor(StyleColor(scListBox, clWindow));
        fore = ColorToQColor(StyleFontColor(sfListItemTextNormal, clWindowText));
    }
    // The painter goes on to draw other lines, so the font and pen set here must be undone.
    painter->save();
    painter->fillRect(option.rect, back);
    QFont font = option.font;
    // A list without comment lines keeps the font of its view as it is.
    if (FCommentRole >= 0)
        font.setBold(comment);
    painter->setFont(font);
    painter->setPen(fore);
    painter->drawText(option.rect.adjusted(5, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                      index.data(Qt::DisplayRole).toString());
    painter->restore();
}

QSize TTaskLineDelegate::sizeHint(const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    const QWidget* view = option.widget;
    const int height = view ? ScaleToFormPpi(ItemHeight, view) : ItemHeight;
    // At 96 ppi a font 20 pixels high gives max(18, 22) = 22, so large text is not cut off.
    size.setHeight(std::max(height, option.fontMetrics.height() + 2));
    return size;
}

} // namespace qv
