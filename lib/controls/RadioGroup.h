// A group of radio buttons with an item index.
#pragma once

#include <QGroupBox>
#include <QList>
#include <QStringList>

class QButtonGroup;
class QGridLayout;
class QRadioButton;

namespace qv {

// A group box of exclusive radio buttons addressed by index, laid out in columns that are
// filled from top to bottom.
class TRadioGroup : public QGroupBox
{
    Q_OBJECT

public:
    explicit TRadioGroup(const QString& caption, QWidget* parent = nullptr);

    void SetItems(const QStringList& items);
    int Count() const { return int(FButtons.size()); }
    QRadioButton* Button(int index) const { return FButtons.value(index); }
    int Columns() const { return FColumns; }
    void SetColumns(int columns);

    // -1 while no button is checked.
    int ItemIndex() const;
    // Indexes beyond the last button check the last one; -1 and below check none. Emits no
    // Click.
    void SetItemIndex(int index);

signals:
    // The user checked another button (mouse or keyboard).
    void Click();

private:
    void Arrange();

    QList<QRadioButton*> FButtons;
    QButtonGroup* FGroup;
    QGridLayout* FLayout;
    int FColumns = 1;
    bool FSetting = false;
};

} // namespace qv
