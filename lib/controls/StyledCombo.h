// Combo boxes that follow the look: the suite's editable text fields, and lists whose items
// their owner draws.
#pragma once

#include <QComboBox>

#include <functional>

namespace qv {

// csSimple: an edit field whose entries are reached by the arrow keys only; csDropDown: an
// edit field with a drop-down list.
enum TComboBoxStyle { csDropDown = 0, csSimple = 1 };

// An editable combo box with the two styles of the suite's text fields. Qt inserts nothing by
// itself: the owner decides which texts join the list.
class TStyledComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit TStyledComboBox(QWidget* parent = nullptr);

    TComboBoxStyle Style() const { return FStyle; }
    void SetStyle(TComboBoxStyle style);

    void showPopup() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TComboBoxStyle FStyle = csDropDown;
};

// A combo box whose edit part and list items its owner paints. Without a painter of the owner
// each item is drawn as DrawComboItemText does. The height of the list items is the property
// ItemHeightProperty when set.
class TOwnerDrawComboBox : public QComboBox
{
public:
    // Index is the item; Selected marks a highlighted list item, EditPart the closed box.
    using TDrawItem = std::function<void(QPainter& painter, int index, const QRect& rect,
                                         bool selected, bool editPart)>;

    explicit TOwnerDrawComboBox(QWidget* parent = nullptr, TDrawItem draw = {});

    TDrawItem DrawItem;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The item's text after one blank in the look's colours: a selected list item on the highlight.
void DrawComboItemText(const QComboBox& combo, QPainter& painter, int index, const QRect& rect,
                       bool selected, bool editPart);

} // namespace qv
