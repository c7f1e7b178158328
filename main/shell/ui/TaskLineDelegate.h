// The delegate that draws the task lists of the main window's pages: a line in the list colours
// of the look, its text five pixels from the left edge, at least the line height of the pages;
// comment lines, where the list marks them, in bold in the comment colours of the view settings.
#pragma once

#include <QStyledItemDelegate>

namespace qv {

class TTaskLineDelegate : public QStyledItemDelegate
{
public:
    // The height of a line at 96 ppi.
    static constexpr int ItemHeight = 18;

    // CommentRole: the item role that marks a comment line; -1 for a list without them.
    explicit TTaskLineDelegate(QObject* parent, int commentRole = -1);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int FCommentRole;
};

} // namespace qv
