// Number edits with ranges, and up-down buttons.
#pragma once

#include "base/NumberUtils.h"
#include "platform/QvErrors.h"

#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace qv {

// Text layouts of real numbers: the first five are the classic float formats.
enum TNumFloatFormat : int {
    ffGeneral,
    ffExponent,
    ffFixed,
    ffNumber,
    ffCurrency,
    ffNormalized, // engineering notation
    ffPrefix // unit-prefix notation
};

enum TUDAlignButton : int { udLeft, udRight };

// Leaving a range edit with a value outside its range.
class EUserRangeError : public EQvError
{
public:
    // "Range check error (1 .. 10)", the limits written in the notation of NumMode.
    EUserRangeError(int Min, int Max, TNumMode NumMode);
};

// Engineering (ffNormalized) and unit-prefix (ffPrefix, a blank before the prefix) notation with
// Precision digits; the classic formats with Precision significant digits and Digits decimals
// (exponent digits for ffGeneral and ffExponent). Process-wide separators throughout.
QString FloatToNumStr(double X, TNumFloatFormat Format, int Precision, int Digits);

// The error beep of the number edits; an empty handler restores the system beep.
using TNumEditBeep = std::function<void()>;
void SetNumEditBeep(TNumEditBeep beep);

// Shows an error raised while the user leaves a number edit (range and conversion errors). The
// program installs its message box here; an empty handler restores the default, which shows a
// plain message box, or only logs the message without a display.
using TNumEditErrorDisplay = std::function<void(QWidget* edit, const EQvError& error)>;
void SetNumEditErrorDisplay(TNumEditErrorDisplay display);

// Base of the number edits: filters typed characters and keeps a stored value current.
class TCustomNumEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit TCustomNumEdit(QWidget* parent = nullptr);

    // Entering the control by keyboard or program selects the whole text.
    bool AutoSelect() const { return FAutoSelect; }
    void SetAutoSelect(bool value) { FAutoSelect = value; }

    // Whether a typed character is taken; characters up to code 32 and other control
    // characters (editing keys) never reach this.
    virtual bool IsValidChar(QChar Key);
    // One step of an up-down.
    virtual void IncrementValue(int Delta);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

    // The text read into the stored value after a key release or another edit by the user;
    // silent, as a half-typed number ("$") is no error yet.
    virtual void StoreText() { }
    // Leaving the control; an EQvError raised here goes to the error display.
    virtual void DoExit() { }
    // Gives the focus back once the focus change in progress is over.
    void ReturnFocus();

private:
    bool FAutoSelect = true;
    bool FInKeyPress = false;
};

// Whole numbers in decimal, hexadecimal ("$"), octal ("%") or binary ("!") notation, optionally
// as byte groups joined by "_".
class TNumberEdit : public TCustomNumEdit
{
    Q_OBJECT
public:
    explicit TNumberEdit(QWidget* parent = nullptr);

    // Parses the text; a group that does not convert counts as 0, beeps and sets CheckError.
    qint64 Value();
    virtual void SetValue(qint64 Value);
    // Whether the last parse met a group that did not convert.
    bool CheckError() const { return FConvertError; }

    int Bits() const { return FBits; }
    void SetBits(int value); // 0 means 32
    int Digits() const { return FDigits; }
    void SetDigits(int value); // 0: automatic
    bool Prefix() const { return FPrefix; }
    void SetPrefix(bool value);
    bool Bytes() const { return FBytes; }
    void SetBytes(bool value);
    int GroupDigits() const { return FGroupDigits; }
    void SetGroupDigits(int value); // 0: no grouping
    TNumMode NumMode() const { return FNumMode; }
    void SetNumMode(TNumMode value);

    bool IsValidChar(QChar Key) override;
    void IncrementValue(int Delta) override;

protected:
    void StoreText() override;
    void DoExit() override;

    qint64 FValue = 0;

private:
    qint64 Parse(bool beep);
    QString FormatValue(qint64 value, int digits) const;
    int DigitCount() const;

    quint16 FBits = 32;
    quint16 FDigits = 0;
    quint16 FGroupDigits = 0;
    bool FConvertError = false;
    bool FPrefix = true;
    bool FBytes = false;
    TNumMode FInpNumMd = nmDecimal;
    TNumMode FNumMode = nmDecimal;
};

// A number edit whose value is kept inside MinValue..MaxValue (no range when both are equal).
class TRangeEdit : public TNumberEdit
{
    Q_OBJECT
public:
    explicit TRangeEdit(QWidget* parent = nullptr);

    void SetValue(qint64 Value) override;

    qint64 MinValue() const { return FMinValue; }
    void SetMinValue(qint64 value);
    qint64 MaxValue() const { return FMaxValue; }
    void SetMaxValue(qint64 value);
    // Leaving the control with a value outside the range raises EUserRangeError.
    bool RangeCheck() const { return FRangeCheck; }
    void SetRangeCheck(bool value) { FRangeCheck = value; }

protected:
    void DoExit() override;

private:
    bool HasRange() const { return FMinValue != FMaxValue; }

    qint64 FMinValue = 0;
    qint64 FMaxValue = 100;
    bool FRangeError = false;
    bool FRangeCheck = true;
};

// Real numbers.
class TFloatEdit : public TCustomNumEdit
{
    Q_OBJECT
public:
    explicit TFloatEdit(QWidget* parent = nullptr);

    // Parses the text; raises EConvertError for a text that is no number.
    virtual double Value();
    virtual void SetValue(double Value);

    int Digits() const { return FDigits; }
    void SetDigits(int value);
    int Decimal() const { return FDecimal; }
    void SetDecimal(int value);
    TNumFloatFormat FloatFormat() const { return FFloatFormat; }
    void SetFloatFormat(TNumFloatFormat value);
    // Thousands separator of the text; null for none.
    QChar ThSeparator() const { return FThSep; }
    void SetThSeparator(QChar value);
    double StepMultiplier() const { return FMult; }
    void SetStepMultiplier(double value) { FMult = value; }

    bool IsValidChar(QChar Key) override;
    void IncrementValue(int Delta) override;

protected:
    void StoreText() override;
    void DoExit() override;

private:
    void Render();

    quint16 FDigits = 10;
    quint16 FDecimal = 2;
    double FMult = 1.0;
    double FValue = 0;
    TNumFloatFormat FFloatFormat = ffFixed;
    QChar FThSep;
};

// A pair of arrow buttons that steps the number edit it is bound to.
class TNumUpDown : public QWidget
{
    Q_OBJECT
public:
    explicit TNumUpDown(QWidget* parent = nullptr);

    QWidget* Associate() const { return FAssociate; }
    // Binds a number edit of the same parent (nullptr unbinds); raises EQvError when another
    // up-down of that parent is bound to it already.
    void SetAssociate(QWidget* control);
    int Increment() const { return FIncrement; }
    void SetIncrement(int value) { FIncrement = value; }
    TUDAlignButton AlignButton() const { return FAlignButton; }
    void SetAlignButton(TUDAlignButton value);

    QSize sizeHint() const override { return QSize(16, 21); }

signals:
    void UpClick();
    void DownClick();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum THalf { hNone, hUp, hDown };

    QRect UpRect() const;
    QRect DownRect() const;
    void Align();
    void Step(bool up);

    // A widget pointer: the edit may be half destroyed when its last events arrive.
    QPointer<QWidget> FAssociate;
    int FIncrement = 1;
    THalf FPressed = hNone;
    TUDAlignButton FAlignButton = udRight;
};

} // namespace qv
