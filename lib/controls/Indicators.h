// Small state indicators (spot, lamp).
#pragma once

#include "controls/StyleUtils.h"

#include <QWidget>

namespace qv {

// A round signal lamp with an on and an off colour.
class TCustomIndicator : public QWidget
{
    Q_OBJECT

public:
    explicit TCustomIndicator(QWidget* parent = nullptr);

    TColor ColorOff() const { return FColorOff; }
    void SetColorOff(TColor color);
    TColor ColorOn() const { return FColorOn; }
    void SetColorOn(TColor color);

    QSize sizeHint() const override;

protected:
    void SetIndicateState(bool on);
    void changeEvent(QEvent* event) override;

    TColor FColorOff = clBlack;
    TColor FColorOn = clWhite;
    bool FIndicate = false;
};

// A sunken spot in a white ring; grey while disabled.
class TSpotIndicator : public TCustomIndicator
{
    Q_OBJECT

public:
    explicit TSpotIndicator(QWidget* parent = nullptr);

    bool Indicate() const { return FIndicate; }
    void SetIndicate(bool on) { SetIndicateState(on); }
    int Border() const { return FBorder; }
    void SetBorder(int border);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int FBorder = 2;
};

// A plain lamp with a grey rim.
class TLamp : public TCustomIndicator
{
    Q_OBJECT

public:
    explicit TLamp(QWidget* parent = nullptr);

    bool LightOn() const { return FIndicate; }
    void SetLightOn(bool on) { SetIndicateState(on); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace qv
