/*
 * Keeps radio buttons whose group id equals their position in FButtons, so the group's checked id
 * serves directly as the item index. Toggles reach the outside as Click unless FSetting marks them
 * as made by code.
 */
#include "controls/RadioGroup.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>

namespace qv {

TRadioGroup::TRadioGroup(const QString& caption, QWidget* parent)
    : QGroupBox(caption, parent)
    , FGroup(new QButtonGroup(this))
    , FLayout(new QGridLayout(this))
{
    connect(FGroup, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked && !FSetting)
            emit Click();
    });
}

void TRadioGroup::SetItems(const QStringList& items)
{
    qDeleteAll(FButtons);
    FButtons.clear();
    for (const QString& text : items) {
        auto* button = new QRadioButton(text, this);
        FGroup->addButton(button, int(FButtons.size()));
        FButtons.append(button);
    }
    Arrange();
}

void TRadioGroup::SetColumns(int columns)
{
    FColumns = qMax(1, columns);
    Arrange();
}

int TRadioGroup::ItemIndex() const
{
    return FGroup->checkedId();
}

void TRadioGroup::SetItemIndex(int index)
{
    FSetting = true;
    // In an empty group this gives -1, so no button is accessed.
    if (index >= Count())
        index = Count() - 1;
    if (index >= 0) {
        FButtons.at(index)->setChecked(true);
    } else if (QAbstractButton* checked = FGroup->checkedButton()) {
        // An exclusive group keeps one button checked unless told otherwise for the moment.
        FGroup->setExclusive(false);
        checked->setChecked(false);
        FGroup->setExclusive(true);
    }
    FSetting = false;
}

void TRadioGroup::Arrange()
{
    // Rounded up: 5 buttons in 2 columns give 3 per column, so button 4 lands in row 1, column 1.
    // Without buttons this is 0, but the loop that divides by it is not entered.
    const int perColumn = (Count() + FColumns - 1) / FColumns;
    for (int i = 0; i < Count(); ++i) {
        FLayout->removeWidget(FButtons.at(i));
        FLayout->addWidget(FButtons.at(i), i % perColumn, i / perColumn);
    }
}

} // namespace qv
