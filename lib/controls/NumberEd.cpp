/*
 * Turns numbers into text and text back into numbers for line edits, and steps them with a pair of
 * arrows. The stored value FValue and the visible text are kept in step both ways: StoreText reads
 * the text after each key release or mouse edit, while SetValue stores a value and writes it out
 * afresh. Leaving an edit runs DoExit, which reads the text once more and rewrites it in its
 * standard form. An EQvError raised there is caught and shown later from the event loop. An
 * up-down calls IncrementValue of its associated edit, which starts from FValue, so that value
 * must be current before a step.
 */
#include "controls/NumberEd.h"

#include "base/ExtSysUtils.h"
#include "base/Prompts.h"
#include "base/StringUtils.h"
#include "controls/DialogDomain.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <string>

namespace qv {

namespace {

// The static lives inside the function, so it is built at the first call and a handler can be set
// at any time, even during static initialisation. The reference lets SetNumEditBeep replace it in
// place.
TNumEditBeep& BeepHandler()
{
    static TNumEditBeep handler;
    return handler;
}

TNumEditErrorDisplay& ErrorDisplay()
{
    static TNumEditErrorDisplay display;
    return display;
}

void ErrorBeep()
{
    if (BeepHandler())
        BeepHandler()();
    else
        QApplication::beep();
}

// Called from the queued part of focusOutEvent, so a handler may open a window or move the focus
// without disturbing a focus change still under way.
void ShowError(QWidget* edit, const EQvError& error)
{
    if (ErrorDisplay())
        ErrorDisplay()(edit, error);
    else
        ErrorDialog(error.Message());
}

// The counterpart of ModeOfChar: a character added here must be recognised there, or a prefixed
// edit cannot read back its own text. Decimal modes give a null QChar.
QChar PrefixChar(TNumMode mode)
{
    switch (mode) {
    case nmHex:
        return u'$';
    case nmOctal:
        return u'%';
    case nmBin:
        return u'!';
    default:
        return QChar();
    }
}

int BaseOf(TNumMode mode)
{
    switch (mode) {
    case nmHex:
        return 16;
    case nmOctal:
        return 8;
    case nmBin:
        return 2;
    default:
        return 10;
    }
}

// Enough digits for the largest byte, 255: FF in hex, 11111111 in binary, 377 in octal and 255 in
// decimal.
int DigitsPerByte(TNumMode mode)
{
    switch (mode) {
    case nmHex:
        return 2;
    case nmBin:
        return 8;
    default:
        return 3;
    }
}

// A digit, sign or other character means decimal, so a text without a prefix character is read as
// decimal wherever prefixes are in use.
TNumMode ModeOfChar(QChar c)
{
    switch (c.unicode()) {
    case u'$':
        return nmHex;
    case u'%':
        return nmOctal;
    case u'!':
        return nmBin;
    default:
        return nmDecimal;
    }
}

// Digits of a 64-bit pattern, for values the 32-bit grouping routines cannot show; negative
// values as their 64-bit two's complement, which the converters read back as the same value.
QString WidePattern(quint64 value, int base, int digits, int groupLen)
{
    // Padding lengthens a short text but never cuts a long one. The spaces go in from the right
    // end, so the positions still to come do not shift: with groups of 4, 100000000 becomes 10000
    // 0000 and then 1 0000 0000.
    QString t = QString::number(value, base).toUpper().rightJustified(digits, u'0');
    if (groupLen > 0)
        for (qsizetype i = t.size() - groupLen; i > 0; i -= groupLen)
            t.insert(i, u' ');
    return t;
}

// Num / Den rounded to the nearest integer, halves to the even neighbour.
int RoundHalfEven(int num, int den)
{
    // Needs Num >= 0 and Den > 0. The doubled remainder is compared with Den to stay in integers:
    // 20 / 8 leaves 4, a tie, and the even 2 stays; 28 / 8 ties as well, and the odd 3 becomes 4.
    int q = num / den;
    const int r2 = 2 * (num % den);
    if (r2 > den || (r2 == den && q % 2 != 0))
        ++q;
    return q;
}

// A decimal text as the process-wide settings write it: optional sign, digits with at most one
// decimal separator, optional exponent.
bool TryTextToFloat(const QString& s, double& value)
{
    // Value is written on success alone, so a caller keeps its old number after a failure. The
    // separator becomes a dot because std::from_chars ignores locales; a dot in the input is
    // refused unless it is the separator itself.
    const QChar sep = FormatSettings().DecimalSeparator;
    std::string a;
    a.reserve(size_t(s.size()));
    for (QChar c : s) {
        if (c == sep)
            a += '.';
        else if ((c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'e' || c == u'E')
            a += char(c.unicode());
        else
            return false;
    }
    // std::from_chars takes no leading plus, so the sign is handled here. A second sign is refused
    // explicitly, since from_chars would accept the minus left over from "+-5".
    bool negative = false;
    if (!a.empty() && (a[0] == '+' || a[0] == '-')) {
        negative = a[0] == '-';
        a.erase(0, 1);
    }
    if (a.empty() || a[0] == '+' || a[0] == '-')
        return false;
    double v = 0;
    const auto res = std::from_chars(a.data(), a.data() + a.size(), v, std::chars_format::general);
    // The end check refuses texts that merely begin with a number: "1e" and "1.2.3" stop early. A
    // number beyond the range of double comes back as an error code and fails too.
    if (res.ec != std::errc() || res.ptr != a.data() + a.size())
        return false;
    value = negative ? -v : v;
    return true;
}

// Leading zeros of an exponent cut down to MinDigits (at least one digit stays).
QString WithExponentDigits(const QString& text, int minDigits)
{
    // A text without an upper-case E, such as one in plain notation, is returned as it is.
    const qsizetype e = text.indexOf(u'E');
    if (e < 0)
        return text;
    qsizetype first = e + 1;
    if (first < text.size() && (text[first] == u'+' || text[first] == u'-'))
        ++first;
    QString digits = text.mid(first);
    // With MinDigits 2, E+010 becomes E+10; with 0, E+000 keeps one zero. The padding after the
    // loop handles the opposite case, turning E+5 into E+05.
    while (digits.size() > 1 && digits.size() > minDigits && digits.startsWith(u'0'))
        digits.remove(0, 1);
    return text.left(first) + digits.rightJustified(minDigits, u'0');
}

// The classic float formats. Rounding follows SafeFormat, so texts agree across the suite.
QString ClassicFloatText(double x, TNumFloatFormat format, int precision, int digits)
{
    // Digits has two meanings: the least number of exponent digits in the general and exponent
    // formats, and the number of decimals in the others. Hence the separate limits.
    const int p = std::clamp(precision, 1, 15);
    const int expDigits = std::clamp(digits, 0, 4);
    const int decimals = std::clamp(digits, 0, 18);
    switch (format) {
    case ffGeneral:
        return WithExponentDigits(SafeFormat(QStringLiteral("%.*g"), {p, x}), expDigits);
    case ffExponent:
        return WithExponentDigits(SafeFormat(QStringLiteral("%.*e"), {p, x}), expDigits);
    case ffCurrency:
        return SafeFormat(QStringLiteral("%.*m"), {decimals, x});
    default:
        break;
    }
    // Infinities and NaN have no exponent to take apart and must leave before the text is split
    // below.
    if (!std::isfinite(x))
        return SafeFormat(QStringLiteral("%f"), {x});
    // Precision significant digits first, then the decimals; a value with more integer digits
    // than Precision is written in the general format.
    TFormatSettings dot = FormatSettings();
    // The intermediate text is read back by std::from_chars, which knows no decimal separator but
    // the dot; the final text uses the process-wide settings again.
    dot.DecimalSeparator = u'.';
    const QString sci = SafeFormat(QStringLiteral("%.*e"), {p, x}, dot);
    const qsizetype e = sci.indexOf(u'E');
    const int exponent = sci.mid(e + 1).toInt();
    // An exponent of p means p + 1 integer digits. With a precision of 3, 1234.5 has exponent 3
    // and goes to the general format, while 123.4 has exponent 2 and carries on.
    if (exponent >= p)
        return SafeFormat(QStringLiteral("%.*g"), {p, x});
    // Starting from x leaves a usable value if the conversion back fails. With precision 3 and two
    // decimals, 12.345 is first cut to 12.3 and then shown with the decimals 30.
    double rounded = x;
    const std::string mantissa = sci.left(e).toStdString() + 'e' + std::to_string(exponent);
    std::from_chars(mantissa.data(), mantissa.data() + mantissa.size(), rounded);
    return SafeFormat(format == ffNumber ? QStringLiteral("%.*n") : QStringLiteral("%.*f"),
                      {decimals, rounded});
}

QString RangeText(int min, int max, TNumMode mode)
{
    // The casts turn a negative limit into its 32-bit two's complement, so -1 is handed on as
    // 4294967295; the decimal branch keeps the minus sign instead.
    const auto pair = [&](QChar prefix, auto toText) {
        return prefix + toText(quint32(min), 0, 0) + QStringLiteral(" .. ") + prefix
            + toText(quint32(max), 0, 0);
    };
    switch (mode) {
    case nmHex:
        return pair(u'$', IntToHexGrouped);
    case nmOctal:
        return pair(u'%', IntToOctGrouped);
    case nmBin:
        return pair(u'!', IntToBinGrouped);
    default:
        return QString::number(min) + QStringLiteral(" .. ") + QString::number(max);
    }
}

} // namespace

// ---- Shared routines

EUserRangeError::EUserRangeError(int Min, int Max, TNumMode NumMode)
    : EQvError(SafeFormat(QStringLiteral("%s (%s)"),
                          {DlgText("Range check error"), RangeText(Min, Max, NumMode)}))
{
}

// Digits has no effect on the normalized and prefix formats, which are governed by Precision
// alone.
QString FloatToNumStr(double X, TNumFloatFormat Format, int Precision, int Digits)
{
    switch (Format) {
    case ffNormalized:
        return FloatToEngStr(X, Precision, QChar());
    case ffPrefix:
        return FloatToPrefixStr(X, Precision, QStringLiteral(" "), QChar());
    default:
        return ClassicFloatText(X, Format, Precision, Digits);
    }
}

// An empty handler brings back the application's standard beep.
void SetNumEditBeep(TNumEditBeep beep)
{
    BeepHandler() = std::move(beep);
}

void SetNumEditErrorDisplay(TNumEditErrorDisplay display)
{
    ErrorDisplay() = std::move(display);
}

// ---- TCustomNumEdit

TCustomNumEdit::TCustomNumEdit(QWidget* parent)
    : QLineEdit(parent)
{
    // Edits by mouse (context-menu paste, cut, undo, drops) refresh the stored value as key
    // releases do, so that an up-down steps from what the user sees.
    connect(this, &QLineEdit::textEdited, this, [this] {
        // QLineEdit emits textEdited from within its key handling; those edits are left to
        // keyReleaseEvent. Since setText does not emit this signal, rendering a value cannot come
        // back here.
        if (!FInKeyPress)
            StoreText();
    });
}

// Accepts everything; the number edits narrow it. It is asked before a typed character reaches the
// text, so an override sees the text as it was before the key.
bool TCustomNumEdit::IsValidChar(QChar)
{
    return true;
}

void TCustomNumEdit::IncrementValue(int) { }

void TCustomNumEdit::keyPressEvent(QKeyEvent* event)
{
    // Shortcuts carry letters as their text without being typed.
    const bool shortcut = event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
    if (!shortcut && !isReadOnly()) {
        // Editing keys carry control characters as their text (Delete sends U+007F on X11
        // and Wayland): only what would be typed into the text is filtered.
        for (QChar c : event->text()) {
            // A space is not above 32 and so passes unasked in every mode. One refused character
            // drops the whole key event, and accepting it keeps the parent from getting the key.
            if (c.unicode() > 32 && c.isPrint() && !IsValidChar(c)) {
                ErrorBeep();
                event->accept();
                return;
            }
        }
    }
    // Set just around the base call, where textEdited may fire, so that the constructor's
    // connection can tell typing from edits by mouse.
    FInKeyPress = true;
    QLineEdit::keyPressEvent(event);
    FInKeyPress = false;
}

void TCustomNumEdit::keyReleaseEvent(QKeyEvent* event)
{
    QLineEdit::keyReleaseEvent(event);
    StoreText();
}

void TCustomNumEdit::focusInEvent(QFocusEvent* event)
{
    // The base class comes first because it selects the text on Tab focus; the deselect below
    // would otherwise be undone. Returning from a popup or another window leaves the selection
    // alone.
    QLineEdit::focusInEvent(event);
    const Qt::FocusReason reason = event->reason();
    if (reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason)
        return;
    // With the left button down, the click is about to place the caret, so selecting everything is
    // skipped.
    if (FAutoSelect) {
        if (!(QGuiApplication::mouseButtons() & Qt::LeftButton))
            selectAll();
    } else if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason
               || reason == Qt::ShortcutFocusReason) {
        deselect();
    }
}

void TCustomNumEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // A context menu or another window taking over is no leaving of the control.
    const Qt::FocusReason reason = event->reason();
    if (reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason || !isVisible())
        return;
    // Exceptions must not travel through Qt's event dispatch, so this handler catches them. The
    // current_exception pointer keeps the error alive until the queued call, which Qt drops if the
    // edit is destroyed first.
    try {
        DoExit();
    } catch (const EQvError&) {
        // Shown after the focus change, never from inside it.
        QMetaObject::invokeMethod(
            this,
            [this, error = std::current_exception()] {
                try {
                    std::rethrow_exception(error);
                } catch (const EQvError& e) {
                    ShowError(this, e);
                }
            },
            Qt::QueuedConnection);
    }
}

void TCustomNumEdit::ReturnFocus()
{
    // Queued because the focus is still moving to another widget when this is called.
    // OtherFocusReason lets focusInEvent select the text when FAutoSelect is set and otherwise
    // leave the selection alone.
    QMetaObject::invokeMethod(
        this, [this] { setFocus(Qt::OtherFocusReason); }, Qt::QueuedConnection);
}

// ---- TNumberEdit

TNumberEdit::TNumberEdit(QWidget* parent)
    : TCustomNumEdit(parent)
{
    setText(QStringLiteral("0"));
}

// Reads the visible text, not FValue, and does not store the result. Beeps for each group that
// cannot be read.
qint64 TNumberEdit::Value()
{
    return Parse(true);
}

// Groups divided by underscores are bytes, highest first: "1_44" in decimal gives 1 * 256 + 44 =
// 300. A text without underscores is one group and gives its own value. FConvertError tells
// afterwards whether a group failed.
qint64 TNumberEdit::Parse(bool beep)
{
    QString text = this->text().trimmed();
    // A lone sign counts as empty: it gives 0 without an error, so starting to type a negative
    // number is no mistake.
    if (text == u"+" || text == u"-")
        text.clear();
    FConvertError = false;
    if (text.isEmpty())
        return 0;
    // With prefixes on, the text itself decides: "10" in a hex edit is ten, and "$10" selects hex.
    // Without them the input mode kept by SetNumMode and IsValidChar applies.
    const TNumMode mode = FPrefix ? ModeOfChar(text[0]) : FInpNumMd;
    quint64 result = 0; // wraps instead of overflowing on long texts
    while (!text.isEmpty()) {
        const QString group = ReadNextField(text, u'_');
        qint64 v = 0;
        bool ok = false;
        switch (mode) {
        case nmHex:
            ok = TryHexStrToInt(group, v);
            break;
        case nmOctal:
            ok = TryOctStrToInt(group, v);
            break;
        case nmBin:
            ok = TryBinStrToInt(group, v);
            break;
        default:
            // A decimal group is read as a 32-bit int with its sign; a group outside that range
            // counts as failed.
            v = RemoveSpaces(group).toInt(&ok);
            break;
        }
        if (!ok) {
            // A failed group counts as 0 and the rest still count, so "1_x" in decimal gives 256.
            v = 0;
            if (beep)
                ErrorBeep();
            FConvertError = true;
        }
        // Unsigned arithmetic carries a negative group through: -5 becomes 2^64 - 5, and the cast
        // at the end gives -5 again.
        result = result * 256 + quint64(v);
    }
    return qint64(result);
}

// An explicit FDigits wins; 0 derives the width from FBits. For 32 bits this gives 8 hex, 11
// octal, 32 binary and 10 zero-padded decimal digits. Plain decimal gets 0.
int TNumberEdit::DigitCount() const
{
    if (FDigits != 0)
        return FDigits;
    const int b = std::clamp(int(FBits), 0, 63);
    switch (FNumMode) {
    case nmHex:
        return RoundHalfEven(2 * b + 4, 8); // b / 4 + 0.5
    case nmOctal:
        return RoundHalfEven(2 * b + 3, 6);
    case nmBin:
        return RoundHalfEven(2 * b + 1, 2);
    case nmZeroDec:
        return int(std::nearbyint(b * std::log10(2.0) + 0.5));
    default:
        return 0;
    }
}

QString TNumberEdit::FormatValue(qint64 value, int digits) const
{
    switch (FNumMode) {
    case nmHex:
    case nmOctal:
    case nmBin: {
        QString t;
        // The grouping routines take a quint32, so negative values and those above 0xFFFFFFFF go
        // to WidePattern; -1 in hex becomes sixteen F digits, before any grouping.
        if (value >= 0 && value <= qint64(0xFFFFFFFF)) {
            const quint32 v = quint32(value);
            t = FNumMode == nmHex     ? IntToHexGrouped(v, digits, FGroupDigits)
                : FNumMode == nmOctal ? IntToOctGrouped(v, digits, FGroupDigits)
                                      : IntToBinGrouped(v, digits, FGroupDigits);
        } else {
            t = WidePattern(quint64(value), BaseOf(FNumMode), digits, FGroupDigits);
        }
        return FPrefix ? PrefixChar(FNumMode) + t : t;
    }
    case nmZeroDec:
        return IntToDecGrouped(value, digits, FGroupDigits, true);
    default:
        return IntToDecGrouped(value, digits, FGroupDigits, false);
    }
}

void TNumberEdit::SetValue(qint64 Value)
{
    // Rendering again must not forget an edit by the user.
    const bool modified = isModified() || Value != FValue;
    FValue = Value;
    QString text;
    if (FBytes) {
        // Rounds the bits up to whole bytes: 8 bits make one group, 9 make two and 32 make four.
        // The max keeps at least one group.
        const int groups = (std::max(int(FBits), 1) - 1) / 8 + 1;
        QStringList parts;
        qint64 v = Value;
        // Takes the lowest byte first and prepends, so the highest ends up on the left, as Parse
        // expects: 300 in 16 bits gives 44, then 1. With FPrefix, each part carries its own prefix
        // character.
        for (int i = 0; i < groups; ++i) {
            parts.prepend(FormatValue(v & 255, DigitsPerByte(FNumMode)));
            v /= 256;
        }
        text = parts.join(u'_');
    } else {
        text = FormatValue(Value, DigitCount());
    }
    setText(text); // the caret goes to the end, nothing selected
    // Must follow setText, which clears the modified flag.
    setModified(modified);
}

// 0 stands for 32 bits, and negative values become 1. Like the other setters here, it renders
// through the virtual SetValue, so a TRangeEdit applies its limits again.
void TNumberEdit::SetBits(int value)
{
    FBits = quint16(value == 0 ? 32 : std::clamp(value, 1, 0xFFFF));
    SetValue(FValue);
}

// 0 returns to the width derived from the bits.
void TNumberEdit::SetDigits(int value)
{
    FDigits = quint16(std::clamp(value, 0, 0xFFFF));
    SetValue(FValue);
}

void TNumberEdit::SetPrefix(bool value)
{
    FPrefix = value;
    SetValue(FValue);
}

void TNumberEdit::SetBytes(bool value)
{
    FBytes = value;
    SetValue(FValue);
}

void TNumberEdit::SetGroupDigits(int value)
{
    FGroupDigits = quint16(std::clamp(value, 0, 0xFFFF));
    SetValue(FValue);
}

// Both modes change together: without prefixes, Parse reads by FInpNumMd, and an old input mode
// would misread the newly rendered text.
void TNumberEdit::SetNumMode(TNumMode value)
{
    FNumMode = value;
    FInpNumMd = value;
    SetValue(FValue);
}

// Besides judging the key it sets FInpNumMd, which Parse uses when prefixes are off, so a call is
// not free of side effects.
bool TNumberEdit::IsValidChar(QChar Key)
{
    if (FPrefix) {
        const QString t = text().trimmed();
        const bool wholeSelected = hasSelectedText() && selectedText().size() == text().size();
        // The first character of the text sets the mode. If the text is empty or wholly selected,
        // the key will start a new text and decides itself: an A typed there is refused as
        // decimal, while $ opens a hex number.
        FInpNumMd = ModeOfChar(!t.isEmpty() && !wholeSelected ? t[0] : Key);
    } else {
        FInpNumMd = FNumMode;
    }
    const char16_t c = Key.unicode();
    if (c > 255)
        return false;
    const bool digit = c >= u'0' && c <= u'9';
    switch (FInpNumMd) {
    case nmHex:
        return c == u'$' || digit || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
    case nmOctal:
        return c == u'%' || (c >= u'0' && c <= u'7');
    case nmBin:
        return c == u'!' || c == u'0' || c == u'1';
    default:
        return c == u' ' || c == u'+' || c == u'-' || digit;
    }
}

void TNumberEdit::IncrementValue(int Delta)
{
    SetValue(FValue + Delta);
}

// Parses without beeping and without rendering, so half-typed text and the caret stay untouched.
// In a TRangeEdit, FValue may lie outside the limits until the edit is left.
void TNumberEdit::StoreText()
{
    FValue = Parse(false);
}

void TNumberEdit::DoExit()
{
    SetValue(Value());
}

// ---- TRangeEdit

TRangeEdit::TRangeEdit(QWidget* parent)
    : TNumberEdit(parent)
{
}

// Clamps silently. Setters, steps and rendering pass through here, so an out-of-range entry has to
// be detected before this is called.
void TRangeEdit::SetValue(qint64 Value)
{
    if (HasRange()) {
        if (Value < FMinValue)
            Value = FMinValue;
        else if (Value > FMaxValue)
            Value = FMaxValue;
    }
    TNumberEdit::SetValue(Value);
}

void TRangeEdit::SetMinValue(qint64 value)
{
    FMinValue = value;
    SetValue(FValue);
}

// Applies at once: with a range from 0 in force and a value of 50, a new maximum of 10 sets the
// value to 10.
void TRangeEdit::SetMaxValue(qint64 value)
{
    FMaxValue = value;
    SetValue(FValue);
}

void TRangeEdit::DoExit()
{
    // Assigned directly, since SetValue would clamp the entry and hide the violation. On an error
    // the text is not rendered again, so the user finds the entry as typed.
    FValue = Value();
    FRangeError = FRangeCheck && HasRange() && (FValue < FMinValue || FValue > FMaxValue);
    if (FRangeError) {
        ErrorBeep();
        // Queued before the exception leads to a queued message, so the focus returns first and
        // the message follows.
        ReturnFocus();
        // The message shows the limits as a 32-bit edit would.
        throw EUserRangeError(qint32(FMinValue), qint32(FMaxValue), NumMode());
    }
    // Reached with a valid entry or with checking off, in which case the value is clamped without
    // a message. The base class then parses the text just written, not the user's entry.
    SetValue(FValue);
    TNumberEdit::DoExit();
}

// ---- TFloatEdit

TFloatEdit::TFloatEdit(QWidget* parent)
    : TCustomNumEdit(parent)
{
    Render();
}

// Unlike TNumberEdit, an empty text or a lone sign gives the last stored value, not 0. Other
// unreadable text throws EConvertError.
double TFloatEdit::Value()
{
    const QString raw = text();
    if (raw.size() == 1 && (raw[0] == u' ' || raw[0] == u'+' || raw[0] == u'-'))
        return FValue;
    // A thousands separator equal to the decimal separator stays in, as removing it would turn 1.5
    // into 15.
    QString t = raw;
    // The edit must read back what it writes: its own thousands separators go first.
    if (!FThSep.isNull() && FThSep != FormatSettings().DecimalSeparator)
        t.remove(FThSep);
    double v = 0;
    bool ok = false;
    if (FFloatFormat == ffPrefix) {
        if (t.trimmed().isEmpty())
            return FValue;
        ok = TryPrefixStrToFloat(t, v, QChar());
    } else {
        t = RemoveSpaces(t);
        if (t.isEmpty())
            return FValue;
        ok = TryTextToFloat(t, v);
    }
    if (!ok)
        throw EConvertError(SafeFormat(DlgText("'%s' is not a valid floating point value"), {raw}));
    return v;
}

void TFloatEdit::SetValue(double Value)
{
    const bool modified
        = isModified() || Value != FValue || std::isnan(Value) || std::isnan(FValue);
    FValue = Value;
    Render();
    setModified(modified);
}

void TFloatEdit::Render()
{
    // The names cross over here: FDigits is passed as Precision and FDecimal as Digits. The
    // classic formats then limit the precision to 1 to 15, whatever the setter stored.
    QString t = FloatToNumStr(FValue, FFloatFormat, FDigits, FDecimal);
    if (!FThSep.isNull())
        t = qv::GroupDigits(t, FThSep, false);
    setText(t);
}

void TFloatEdit::SetDigits(int value)
{
    FDigits = quint16(std::clamp(value, 0, 0xFFFF));
    Render();
}

void TFloatEdit::SetDecimal(int value)
{
    FDecimal = quint16(std::clamp(value, 0, 0xFFFF));
    Render();
}

void TFloatEdit::SetFloatFormat(TNumFloatFormat value)
{
    FFloatFormat = value;
    Render();
}

void TFloatEdit::SetThSeparator(QChar value)
{
    FThSep = value;
    Render();
}

// Judges single characters, not their place: "1e5e" can be typed in a classic format and fails
// when Value reads it.
bool TFloatEdit::IsValidChar(QChar Key)
{
    const char16_t c = Key.unicode();
    return (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'E' || c == u'e'
        || Key == FormatSettings().DecimalSeparator;
}

// FMult is the size of one unit: with 0.1, a Delta of 2 adds 0.2.
void TFloatEdit::IncrementValue(int Delta)
{
    SetValue(FValue + FMult * Delta);
}

void TFloatEdit::StoreText()
{
    // Half-typed numbers ("1e") are normal while typing; the stored value waits for a number.
    try {
        // Value throws before the assignment, so FValue keeps the last readable number and the
        // arrows step from it.
        FValue = Value();
    } catch (const EConvertError&) {
    }
}

void TFloatEdit::DoExit()
{
    // If Value throws, SetValue is not reached and the text stays as typed. The focus is not
    // called back here, unlike in TRangeEdit.
    SetValue(Value());
}

// ---- TNumUpDown

TNumUpDown::TNumUpDown(QWidget* parent)
    : QWidget(parent)
{
    // Clicking the arrows must not take the focus from the edit, which would leave it.
    setFocusPolicy(Qt::NoFocus);
    resize(16, 21);
}

void TNumUpDown::SetAssociate(QWidget* control)
{
    // Checked before anything changes, so the old association survives the exception. The search
    // covers the direct children of the same parent.
    if (control && parentWidget()) {
        const auto others = parentWidget()->findChildren<TNumUpDown*>(Qt::FindDirectChildrenOnly);
        for (const TNumUpDown* other : others)
            if (other != this && other->Associate() == control)
                throw EQvError(SafeFormat(DlgText("%s is already associated with %s"),
                                          {control->objectName(), other->objectName()}));
    }
    if (FAssociate)
        FAssociate->removeEventFilter(this);
    FAssociate = nullptr;
    // Ends without an association, and without an error, if the control is null, not a
    // TCustomNumEdit or has another parent. The shared parent matters because Align uses the
    // edit's geometry as its own coordinates.
    auto* edit = qobject_cast<TCustomNumEdit*>(control);
    if (edit && edit->parentWidget() == parentWidget()) {
        FAssociate = edit;
        // Layouts place the edit after this call: the arrows follow it.
        edit->installEventFilter(this);
        Align();
    }
}

void TNumUpDown::SetAlignButton(TUDAlignButton value)
{
    FAlignButton = value;
    Align();
}

void TNumUpDown::Align()
{
    if (!FAssociate)
        return;
    const QRect g = FAssociate->geometry();
    const int width = 16;
    // Sits flush against the edit: for one at x = 10 and 100 wide, the arrows start at 110 on the
    // right or at -6 on the left.
    const int x = FAlignButton == udRight ? g.x() + g.width() : g.x() - width;
    setGeometry(x, g.y(), width, g.height());
    update();
}

bool TNumUpDown::eventFilter(QObject* watched, QEvent* event)
{
    // Moving the arrows cannot trigger this again, as the filter watches the edit. The event is
    // passed on, so the edit still handles it.
    if (watched == FAssociate && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        Align();
    return QWidget::eventFilter(watched, event);
}

QRect TNumUpDown::UpRect() const
{
    // One row more than half, overlapping DownRect so that the two frames share a line. At height
    // 21 both are 11 rows high and meet in row 10, which mousePressEvent gives to the upper half.
    return QRect(0, 0, width(), height() / 2 + 1);
}

QRect TNumUpDown::DownRect() const
{
    return QRect(0, height() / 2, width(), height() - height() / 2);
}

void TNumUpDown::Step(bool up)
{
    // The value changes before the signal, so a connected slot finds the new one. The signal is
    // also sent without an associated edit.
    if (auto* edit = qobject_cast<TCustomNumEdit*>(FAssociate.data()))
        edit->IncrementValue(up ? FIncrement : -FIncrement);
    if (up)
        emit UpClick();
    else
        emit DownClick();
}

void TNumUpDown::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QPalette& pal = palette();
    const bool enabled = isEnabled();
    const auto half = [&](const QRect& r, bool up) {
        const bool pressed = FPressed == (up ? hUp : hDown);
        p.fillRect(r, pal.color(pressed ? QPalette::Mid : QPalette::Button));
        QStyleOption arrow;
        arrow.initFrom(this);
        // A pressed arrow moves one pixel right and down to look pushed in.
        arrow.rect = r.adjusted(3, 2, -3, -2).translated(pressed ? 1 : 0, pressed ? 1 : 0);
        if (pressed)
            arrow.state |= QStyle::State_Sunken;
        style()->drawPrimitive(up ? QStyle::PE_IndicatorArrowUp : QStyle::PE_IndicatorArrowDown,
                               &arrow, &p, this);
        p.setPen(enabled ? pal.color(QPalette::Dark)
                         : pal.color(QPalette::Disabled, QPalette::Mid));
        // drawRect with a one-pixel pen reaches one pixel beyond the given width and height, hence
        // the reduction.
        p.drawRect(r.adjusted(0, 0, -1, -1));
    };
    half(UpRect(), true);
    half(DownRect(), false);
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(1, 1, -1, -1);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
    }
}

void TNumUpDown::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !isEnabled()) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPoint pos = event->position().toPoint();
    // Notes the half and steps nothing yet; the release decides.
    FPressed = UpRect().contains(pos) ? hUp : DownRect().contains(pos) ? hDown : hNone;
    update();
}

void TNumUpDown::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // Copied and cleared before stepping, so the state is already reset whatever the slots do.
    // Releasing outside the pressed half cancels the step.
    const THalf pressed = FPressed;
    FPressed = hNone;
    update();
    const QPoint pos = event->position().toPoint();
    if (pressed == hUp && UpRect().contains(pos))
        Step(true);
    else if (pressed == hDown && DownRect().contains(pos))
        Step(false);
}

void TNumUpDown::keyPressEvent(QKeyEvent* event)
{
    // The number pad's keys arrive with the same key codes.
    if (event->key() == Qt::Key_Plus)
        Step(true);
    else if (event->key() == Qt::Key_Minus)
        Step(false);
    else
        QWidget::keyPressEvent(event);
}

void TNumUpDown::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // paintEvent draws the focus frame from hasFocus, so a change of focus needs a repaint.
    update();
}

void TNumUpDown::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

} // namespace qv
