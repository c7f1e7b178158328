// A combo box of check boxes and a group box with a check box in its title.
#pragma once

#include "controls/StyleUtils.h"

#include <QComboBox>
#include <QGroupBox>
#include <QSet>
#include <QString>
#include <QtGlobal>

namespace qv {

// A drop-down list whose items carry check boxes. An item is "long name|short name" (without
// "|" both names are the whole text); the closed control shows the short names of the checked
// items, its hint the long ones. The list stays open while items are toggled by click or Space.
class TCheckComboBox : public QComboBox
{
    Q_OBJECT
    // Read and scaled by the window helpers of owner-drawn combo boxes.
    Q_PROPERTY(int ItemHeight READ ItemHeight WRITE SetItemHeight)

public:
    using TIndexSet = QSet<int>;

    explicit TCheckComboBox(QWidget* parent = nullptr);

    // The index of the new item.
    int AddChecked(const QString& value, bool checked);
    // Nothing for an index out of range; otherwise raises CheckClick.
    void SetChecked(int nIndex, bool checked);
    // False out of range.
    bool IsChecked(int nIndex) const;
    // Raises no CheckClick.
    void CheckAll(bool checked);
    // The text before the first "|".
    QString GetLongString(int aIndex) const;

    // Bit i for item i among the first 32 items.
    quint32 Selected() const;
    void SetSelected(quint32 value);
    // The checked items among the first 256.
    TIndexSet SelectedIndexes() const;
    void SetSelectedIndexes(const TIndexSet& value);
    int CheckedCount();
    // Hooks the list again, e.g. after setView().
    void Init();

    // What the closed control shows: Caption when set, else the checked short names.
    QString DisplayText();

    // A fixed text shown in place of the checked names when not empty.
    const QString& Caption() const { return FFixedText; }
    void SetCaption(const QString& value);
    const QString& HintPrefix() const { return FHintPrefix; }
    void SetHintPrefix(const QString& value);
    // The item checked whenever none is; -1 for none.
    int DefaultIndex() const { return FDefaultIndex; }
    void SetDefaultIndex(int value);
    TColor ColorFocus() const { return FColorFocus; }
    void SetColorFocus(TColor value);
    TColor ColorNotFocus() const { return FColorNotFocus; }
    void SetColorNotFocus(TColor value);
    // Background of the list items.
    TColor Color() const { return FColor; }
    void SetColor(TColor value);
    int DropDownCount() const { return maxVisibleItems(); }
    void SetDropDownCount(int value) { setMaxVisibleItems(value); }
    int ItemHeight() const { return FItemHeight; }
    void SetItemHeight(int value);
    bool ShowHint() const { return FShowHint; }
    void SetShowHint(bool value);

    int CheckWidth() const { return FCheckWidth; }
    int CheckHeight() const { return FCheckHeight; }

    void showPopup() override;

signals:
    // An item was checked or unchecked one by one (by the user or SetChecked).
    void CheckClick();
    // The list closed.
    void CloseUp();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void SetState(int index, bool checked);
    QString ShortString(int index) const;
    void Changed();
    void CalcText();
    void ListClosed();
    void Toggle(int index);
    QColor FieldBackground() const;
    QColor TextColor() const;

    QWidget* FListHandle = nullptr;
    QWidget* FListContainer = nullptr;
    TColor FColorFocus = RGBColor(0xA6, 0xCA, 0xF0);
    TColor FColorNotFocus = clInfoBk;
    TColor FColor = clWindow;
    int FCheckWidth = 0;
    int FCheckHeight = 0;
    int FItemHeight = 0;
    int FDefaultIndex = -1;
    int FCheckedCount = 0;
    bool FShowHint = true;
    QString FFixedText;
    QString FHintPrefix;
    QString sHint;
    bool bCalcText = true;
    bool FListOpen = false;

    friend class TCheckComboDelegate;
};

// A group box whose caption is a check box: unchecking it disables every control inside the
// box, checking enables them again. Controls a window disabled itself before stay disabled.
class TCheckGroupBox : public QGroupBox
{
    Q_OBJECT

public:
    explicit TCheckGroupBox(QWidget* parent = nullptr);
    explicit TCheckGroupBox(const QString& caption, QWidget* parent = nullptr);

    QString Caption() const { return title(); }
    void SetCaption(const QString& value) { setTitle(value); }
    // False when created.
    bool Checked() const { return isChecked(); }
    void SetChecked(bool value) { setChecked(value); }

signals:
    // The user clicked the caption's check box (or toggled it by keyboard); not raised by
    // SetChecked.
    void CheckClick();
};

} // namespace qv
