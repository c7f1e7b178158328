// A combo box that follows the look.
#pragma once

#include <QComboBox>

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

} // namespace qv
