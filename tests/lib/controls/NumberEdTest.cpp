/*
 * Drives the number edits, the up-down arrows and the float formatter through real Qt widgets and
 * compares the texts, values, beeps and errors that come out. Most tests share a fixture that
 * builds a form with a spare line edit and hooks the global beep and error handlers, so a test can
 * count what the user would have heard or seen. Tables of cases cover rendering, parsing and
 * typing; separate tests cover focus changes, range limits and arrow clicks. Format settings and
 * both hooks are global, so whatever a test changes there has to be put back before the next one
 * runs.
 */
#include "controls/NumberEd.h"

#include "base/ExtSysUtils.h"

#include "TestUtils.h"

#include <QApplication>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <limits>
#include <memory>

using namespace qv;
using qv::test::Str;

namespace {

// A shown form whose edits can take and lose the focus; beeps and error displays are recorded.
class NumberEdTest : public ::testing::Test
{
protected:
    // Fixed format settings come first, so the expected texts do not depend on the locale of the
    // machine. The hooks capture this, which ties them to the life of the fixture.
    void SetUp() override
    {
        SetFormatSettings(TFormatSettings());
        SetNumEditBeep([this] { ++Beeps; });
        SetNumEditErrorDisplay([this](QWidget* edit, const EQvError& e) {
            Errors << e.Message();
            ErrorEdits << edit;
            // Adds 1 only when the error is a range error; a conversion error counts in Errors but
            // not here.
            RangeErrors += dynamic_cast<const EUserRangeError*>(&e) != nullptr;
        });
        Form = std::make_unique<QWidget>();
        Form->resize(320, 200);
        // Form owns this edit, as it owns the widgets the tests create with new and Form as
        // parent; none of them needs its own delete.
        Other = new QLineEdit(Form.get());
        Other->setGeometry(10, 150, 100, 24);
    }

    // The form goes first, while the hooks still point at a live fixture, because destroying its
    // edits may still call them. The hooks are then cleared, since their lambdas would otherwise
    // keep a dangling this, and the locale's settings come back.
    void TearDown() override
    {
        Form.reset();
        SetNumEditBeep(nullptr);
        SetNumEditErrorDisplay(nullptr);
        SetFormatSettings(TFormatSettings::FromLocale());
    }

    void Show()
    {
        Form->show();
        Form->activateWindow();
        // Focus tests need an active window, since hasFocus() is false without one. A failed
        // ASSERT here returns from Show() only; the calling test goes on.
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    }

    // Gives the focus to Edit, then moves it to another control of the form.
    void Leave(QWidget* edit)
    {
        edit->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(edit->hasFocus());
        // Moving the focus away is what makes an edit check and render its text. Pending events
        // then run, so the caller sees the final text, errors and focus.
        Other->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
    }

    std::unique_ptr<QWidget> Form;
    QLineEdit* Other = nullptr;
    int Beeps = 0;
    QStringList Errors;
    QList<QWidget*> ErrorEdits;
    int RangeErrors = 0;
};

// One property set with a value and the exact text it must give.
struct TRenderCase
{
    TNumMode Mode;
    int Bits;
    // 0 takes the width from Bits; another number sets it directly, so 3 turns 10 into $00A where
    // 32 bits would give eight digits.
    int Digits;
    bool Prefix;
    // Splits the value into byte groups joined by underscores, each padded to the full width of a
    // byte in that notation.
    bool Bytes;
    // Digits per blank-separated group, counted from the right; 0 means no grouping. With 4, the
    // eight digits of 255 become 0000 00FF.
    int Group;
    qint64 Value;
    const char* Text;
};

// Widths follow from Bits: 16 bits need 4 hexadecimal digits, 8 bits need 3 octal or 3 decimal
// ones, 32 bits need 11 octal ones. Plain decimal is not padded unless Digits asks for it, and
// then with blanks. In the byte rows 3232235777 is 192 * 2^24 + 168 * 2^16 + 1 * 2^8 + 1, hence
// 192_168_  1_  1, and 258 is 1 * 256 + 2.
const TRenderCase RenderCases[] = {
    {nmHex, 16, 0, true, false, 0, 255, "$00FF"},
    {nmHex, 16, 0, false, false, 0, 255, "00FF"},
    {nmHex, 32, 0, true, false, 4, 255, "$0000 00FF"},
    {nmHex, 8, 0, true, false, 0, 10, "$0A"},
    {nmOctal, 32, 0, true, false, 0, 8, "%00000000010"},
    {nmOctal, 8, 0, true, false, 0, 8, "%010"},
    {nmBin, 8, 0, true, false, 0, 5, "!00000101"},
    {nmBin, 32, 0, true, false, 8, 5, "!00000000 00000000 00000000 00000101"},
    {nmZeroDec, 32, 0, true, false, 0, 255, "0000000255"},
    {nmZeroDec, 8, 0, true, false, 0, 7, "007"},
    {nmDecimal, 32, 0, true, false, 0, 1234, "1234"},
    {nmDecimal, 32, 6, true, false, 0, 1234, "  1234"},
    {nmDecimal, 32, 0, true, false, 0, -42, "-42"},
    {nmHex, 32, 3, true, false, 0, 10, "$00A"},
    {nmHex, 32, 0, true, true, 0, 3232235777, "$C0_$A8_$01_$01"},
    {nmDecimal, 32, 0, true, true, 0, 3232235777, "192_168_  1_  1"},
    {nmZeroDec, 16, 0, true, true, 0, 258, "001_002"},
    {nmBin, 16, 0, false, true, 0, 258, "00000001_00000010"},
    // Values beyond 32 bits and negative ones keep all their bits.
    {nmHex, 64, 0, true, false, 0, 0x123456789A, "$000000123456789A"},
    {nmHex, 32, 0, true, false, 0, -1, "$FFFFFFFFFFFFFFFF"},
    {nmOctal, 64, 0, true, false, 0, qint64(1) << 40, "%0000000020000000000000"},
};

// Each case goes both ways: SetValue() writes the text and Value() parses it again, so padding,
// group blanks, underscores and prefixes must all be readable input. The closing beep check shows
// that no rendered text was taken for an error.
TEST_F(NumberEdTest, RendersEachNotationAndReadsItBack)
{
    for (const TRenderCase& c : RenderCases) {
        SCOPED_TRACE(c.Text);
        TNumberEdit e(Form.get());
        e.SetNumMode(c.Mode);
        e.SetBits(c.Bits);
        e.SetDigits(c.Digits);
        e.SetPrefix(c.Prefix);
        e.SetBytes(c.Bytes);
        e.SetGroupDigits(c.Group);
        e.SetValue(c.Value);
        EXPECT_EQ(e.text(), QString::fromLatin1(c.Text));
        // Rendering leaves the cursor behind the last character with nothing selected.
        EXPECT_EQ(e.cursorPosition(), e.text().size());
        EXPECT_FALSE(e.hasSelectedText());
        EXPECT_EQ(e.Value(), c.Value);
        EXPECT_FALSE(e.CheckError());
    }
    EXPECT_EQ(Beeps, 0);
}

// Each setter renders from the stored value, not from the text on display, so 255 survives every
// change of notation, width and prefix. The order matters, as each expected text builds on the
// properties set before it.
TEST_F(NumberEdTest, PropertiesRenderTheStoredValueAgain)
{
    TNumberEdit e(Form.get());
    EXPECT_EQ(e.text(), u"0");
    EXPECT_EQ(e.Bits(), 32);
    e.SetValue(255);
    EXPECT_TRUE(e.isModified());
    e.SetNumMode(nmHex);
    EXPECT_EQ(e.text(), u"$000000FF");
    e.SetBits(0); // stands for 32
    EXPECT_EQ(e.Bits(), 32);
    e.SetBits(16);
    EXPECT_EQ(e.text(), u"$00FF");
    e.SetPrefix(false);
    EXPECT_EQ(e.text(), u"00FF");
    e.SetBytes(true);
    EXPECT_EQ(e.text(), u"00_FF");
    e.SetNumMode(nmDecimal);
    // The 16 bits set above make two bytes, 0 and 255, each padded with blanks to three places.
    EXPECT_EQ(e.text(), u"  0_255");
    // Rendering the same value again leaves the edit unmodified.
    e.setModified(false);
    e.SetValue(255);
    EXPECT_FALSE(e.isModified());
}

// A text put in with setText(), with the value, the error state and the beeps that reading it must
// give.
struct TParseCase
{
    TNumMode Mode;
    bool Prefix;
    const char16_t* Text;
    // Checked for faulty texts too: what could not be read counts as 0.
    qint64 Value;
    bool Error;
    int Beeps;
};

// The first character picks the notation: $ hexadecimal, % octal, ! binary. Without one, Prefix
// decides: true reads decimal, false reads the notation of Mode. Underscores join bytes, so 1_0 is
// 1 * 256 + 0. A bad group counts as 0 but keeps its place: 192_x_1 gives 192 * 65536 + 0 * 256 +
// 1 and still reports the error. Blanks are skipped, and a lone sign or an empty text is 0 without
// an error.
const TParseCase ParseCases[] = {
    {nmHex, true, u"$ff", 255, false, 0},
    {nmHex, true, u"ff", 0, true, 1}, // decimal by its first character
    {nmHex, false, u"ff", 255, false, 0},
    {nmHex, false, u"$FF", 255, false, 0},
    {nmDecimal, true, u"1_0", 256, false, 0},
    {nmDecimal, true, u"192_168_1_1", 3232235777, false, 0},
    {nmDecimal, true, u"192_x_1", 192 * 65536 + 1, true, 1},
    {nmDecimal, true, u"3000000000", 0, true, 1}, // beyond 32 bits in decimal
    {nmDecimal, true, u"2147483647", 2147483647, false, 0},
    {nmDecimal, true, u"-2147483648", -2147483648LL, false, 0},
    {nmDecimal, true, u"$B2D05E00", 3000000000, false, 0}, // hexadecimal has 64 bits
    {nmDecimal, true, u"+", 0, false, 0},
    {nmDecimal, true, u" - ", 0, false, 0},
    {nmDecimal, true, u"", 0, false, 0},
    {nmDecimal, true, u"  -1 2 ", -12, false, 0},
    {nmDecimal, true, u"+7", 7, false, 0},
    {nmDecimal, false, u"%17", 0, true, 1},
    {nmDecimal, true, u"%17", 15, false, 0},
    {nmDecimal, true, u"!101", 5, false, 0},
    {nmOctal, false, u"17", 15, false, 0},
    {nmOctal, false, u"18", 0, true, 1},
    {nmBin, false, u"1 0 1", 5, false, 0},
    {nmDecimal, true, u"$1_$2_x", (1 * 256 + 2) * 256, true, 1},
};

TEST_F(NumberEdTest, ParsesTextsOfEachNotation)
{
    for (const TParseCase& c : ParseCases) {
        const QString text = QString::fromUtf16(c.Text);
        SCOPED_TRACE(Str(text));
        TNumberEdit e(Form.get());
        e.SetNumMode(c.Mode);
        e.SetPrefix(c.Prefix);
        e.setText(text);
        // Counting starts after the text is in place and spans both Value() and CheckError(), so a
        // faulty text may beep once for the pair, not once per call.
        Beeps = 0;
        EXPECT_EQ(e.Value(), c.Value);
        EXPECT_EQ(e.CheckError(), c.Error);
        EXPECT_EQ(Beeps, c.Beeps);
    }
}

// Characters typed one by one into an empty edit; refused ones beep and leave no trace in Text.
struct TTypeCase
{
    TNumMode Mode;
    bool Prefix;
    const char* Typed;
    const char* Text;
    qint64 Value;
    int Beeps;
};

// The notation is judged again for each character from the text so far. In $1fZ the $ opens
// hexadecimal, so 1 and f pass and Z beeps, leaving $1f, or 31. With Prefix set, ff typed into an
// empty hexadecimal edit meets decimal input, so both letters beep.
const TTypeCase TypeCases[] = {
    {nmDecimal, true, "12a3", "123", 123, 1},
    {nmDecimal, true, "-5 0", "-5 0", -50, 0},
    {nmDecimal, true, "$1fZ", "$1f", 31, 1}, // the prefix switches to hexadecimal
    {nmDecimal, true, "%78", "%7", 7, 1},
    {nmDecimal, true, "!102", "!10", 2, 1},
    {nmDecimal, true, "x", "", 0, 1},
    {nmHex, true, "$-1", "$1", 1, 1},
    {nmHex, false, "ffG", "ff", 255, 1},
    {nmHex, false, "$AbC", "$AbC", 0xABC, 0},
    {nmHex, true, "ff", "", 0, 2}, // decimal input refuses letters
    {nmOctal, false, "%779", "%77", 63, 1},
    {nmBin, false, "!1012", "!101", 5, 1},
    {nmZeroDec, false, "0x7", "07", 7, 1},
};

TEST_F(NumberEdTest, TypingAcceptsTheCharactersOfTheInputNotation)
{
    for (const TTypeCase& c : TypeCases) {
        SCOPED_TRACE(c.Typed);
        TNumberEdit e(Form.get());
        e.SetNumMode(c.Mode);
        e.SetPrefix(c.Prefix);
        // Clearing removes the rendered 0, so the first typed character alone settles the
        // notation.
        e.clear();
        Beeps = 0;
        QTest::keyClicks(&e, QString::fromLatin1(c.Typed));
        EXPECT_EQ(e.text(), QString::fromLatin1(c.Text));
        EXPECT_EQ(Beeps, c.Beeps);
        // The key releases kept the stored value current: a step starts from it.
        e.IncrementValue(0);
        EXPECT_EQ(e.Value(), c.Value);
    }
}

// A selection covering the whole text is about to be replaced, so the typed character is judged as
// if the edit were empty. That is how decimal 42 gets into an edit showing $10.
TEST_F(NumberEdTest, TypingOverTheWholeTextTakesTheNotationOfTheTypedCharacter)
{
    TNumberEdit e(Form.get());
    e.SetNumMode(nmHex);
    e.SetBits(8);
    e.SetValue(16);
    ASSERT_EQ(e.text(), u"$10");
    // Nothing is selected here, so the $ in the text still rules and g is refused.
    QTest::keyClicks(&e, QStringLiteral("g")); // the text is hexadecimal
    EXPECT_EQ(e.text(), u"$10");
    EXPECT_EQ(Beeps, 1);
    QTest::keyClick(&e, Qt::Key_A, Qt::ControlModifier);
    ASSERT_EQ(e.selectedText(), u"$10");
    QTest::keyClicks(&e, QStringLiteral("42"));
    EXPECT_EQ(e.text(), u"42");
    EXPECT_EQ(e.Value(), 42);
    // Backspace must pass the character filter: the count below stays at the 1 from the refused g.
    QTest::keyClick(&e, Qt::Key_Backspace);
    EXPECT_EQ(e.text(), u"4");
    EXPECT_EQ(Beeps, 1);
}

// The editing keys as a desktop sends them: X11 and Wayland give Delete the text U+007F
// (QTest's own Delete carries no text at all).
TEST_F(NumberEdTest, EditingKeysWithTheirDesktopTextEditEveryKindOfEdit)
{
    // One edit of each kind, since all of them must let the editing keys through their filters.
    auto hexEdit = std::make_unique<TNumberEdit>(Form.get());
    hexEdit->SetNumMode(nmHex);
    hexEdit->SetBits(8);
    hexEdit->SetValue(0x1f);
    auto decimalEdit = std::make_unique<TNumberEdit>(Form.get());
    decimalEdit->SetValue(123);
    auto rangeEdit = std::make_unique<TRangeEdit>(Form.get());
    rangeEdit->SetValue(42);
    auto floatEdit = std::make_unique<TFloatEdit>(Form.get());
    floatEdit->SetValue(1.5);
    const struct
    {
        TCustomNumEdit* Edit;
        const char* AfterDelete;
    } cases[] = {{hexEdit.get(), "1F"},
                 {decimalEdit.get(), "23"},
                 {rangeEdit.get(), "2"},
                 {floatEdit.get(), ".50"}};
    const struct
    {
        Qt::Key Key;
        const char* Text;
    } keys[] = {{Qt::Key_Delete, "\x7f"}, {Qt::Key_Backspace, "\b"}};
    // Delete at position 0 removes the first character, then Backspace at position 1 removes the
    // one that moved up. $1F becomes 1F, then F, which equals the old text without its first two
    // characters.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.AfterDelete);
        const QString before = c.Edit->text();
        Beeps = 0;
        for (const auto& k : keys) {
            c.Edit->setCursorPosition(k.Key == Qt::Key_Delete ? 0 : 1);
            // Built by hand so that the event carries the control character as its text; a filter
            // that looks only at the text would refuse it and beep.
            QKeyEvent press(QEvent::KeyPress, k.Key, Qt::NoModifier, QString::fromLatin1(k.Text));
            QKeyEvent release(QEvent::KeyRelease, k.Key, Qt::NoModifier,
                              QString::fromLatin1(k.Text));
            QCoreApplication::sendEvent(c.Edit, &press);
            QCoreApplication::sendEvent(c.Edit, &release);
            if (k.Key == Qt::Key_Delete) {
                EXPECT_EQ(c.Edit->text(), QString::fromLatin1(c.AfterDelete));
            }
        }
        EXPECT_EQ(c.Edit->text(), before.mid(2));
        EXPECT_EQ(Beeps, 0);
    }
}

TEST_F(NumberEdTest, KeyReleaseStoresWhatWasTyped)
{
    TNumberEdit e(Form.get());
    e.SetNumMode(nmHex);
    e.SetBits(16);
    e.clear();
    QTest::keyClicks(&e, QStringLiteral("$ff"));
    EXPECT_EQ(e.text(), u"$ff"); // not rendered while typing
    // The step starts from the 0xFF stored by the key releases and renders the result, 0x100, in
    // the four digits of 16 bits.
    e.IncrementValue(1);
    EXPECT_EQ(e.text(), u"$0100");
}

// Without key releases the new value has to arrive through textEdited. If it did not, the step
// would start from the old 5 and show 6 instead of 41.
TEST_F(NumberEdTest, AnEditByMouseAlsoRefreshesTheStoredValue)
{
    TNumberEdit e(Form.get());
    e.SetValue(5);
    e.selectAll();
    e.insert(QStringLiteral("40")); // as a context-menu paste does, without keys
    emit e.textEdited(e.text());
    e.IncrementValue(1);
    EXPECT_EQ(e.text(), u"41");
}

TEST_F(NumberEdTest, LeavingRendersTheTypedValue)
{
    auto* e = new TNumberEdit(Form.get());
    e->SetNumMode(nmHex);
    e->SetBits(16);
    Show();
    e->setFocus(Qt::OtherFocusReason);
    EXPECT_EQ(e->selectedText(), u"$0000"); // entering selects the text
    // The selection made on entering is replaced by the first key, so the $ opens a fresh text.
    QTest::keyClicks(e, QStringLiteral("$ff"));
    Leave(e);
    EXPECT_EQ(e->text(), u"$00FF");
    EXPECT_TRUE(e->isModified());
    EXPECT_TRUE(Errors.isEmpty());
}

// Values set in code are pulled to the nearest limit without an error, and changing a limit does
// the same to the value already stored. Steps obey the limits too.
TEST_F(NumberEdTest, RangeEditClampsValuesSetInCode)
{
    TRangeEdit e(Form.get());
    EXPECT_EQ(e.MinValue(), 0);
    EXPECT_EQ(e.MaxValue(), 100);
    e.SetMinValue(1);
    EXPECT_EQ(e.text(), u"1"); // the stored 0 came into the new range
    e.SetMaxValue(10);
    e.SetValue(50);
    EXPECT_EQ(e.text(), u"10");
    e.SetValue(-3);
    EXPECT_EQ(e.text(), u"1");
    e.SetValue(7);
    // Lowering the maximum below the stored 7 pulls it down to 5 at once.
    e.SetMaxValue(5);
    EXPECT_EQ(e.text(), u"5");
    e.IncrementValue(1);
    EXPECT_EQ(e.text(), u"5");

    TRangeEdit open(Form.get());
    open.SetMaxValue(0); // both limits 0: no range
    open.SetValue(123456789);
    EXPECT_EQ(open.text(), u"123456789");
    open.SetValue(-5);
    EXPECT_EQ(open.text(), u"-5");
}

// Leaving with a value outside the range beeps once, reports the error and brings the focus back,
// with the typed text untouched. Once the value fits, the focus may go.
TEST_F(NumberEdTest, LeavingARangeEditOutsideItsRangeRaisesTheRangeError)
{
    auto* e = new TRangeEdit(Form.get());
    e->SetMinValue(1);
    e->SetMaxValue(10);
    auto* h = new TRangeEdit(Form.get());
    h->SetNumMode(nmHex);
    h->SetMinValue(1);
    h->SetMaxValue(10);
    Show();

    // setText() skips the clamping that SetValue() does, so the bad value stays until the edit is
    // left.
    e->setText(QStringLiteral("0"));
    Leave(e);
    EXPECT_EQ(Errors, QStringList {QStringLiteral("Range check error (1 .. 10)")});
    EXPECT_EQ(RangeErrors, 1);
    // value() gives a default for a missing index, so an error that never came shows as a failed
    // comparison instead of an access out of bounds.
    EXPECT_EQ(ErrorEdits.value(0), e);
    EXPECT_EQ(Beeps, 1);
    EXPECT_TRUE(e->hasFocus());
    EXPECT_EQ(e->text(), u"0"); // the user corrects what was typed

    e->setText(QStringLiteral("7"));
    Leave(e);
    EXPECT_EQ(Errors.size(), 1);
    EXPECT_TRUE(Other->hasFocus());
    EXPECT_EQ(e->text(), u"7");

    // 255 is above 10, and the message writes the limits in the notation of the edit, so 10
    // appears as $A.
    h->setText(QStringLiteral("$FF"));
    Leave(h);
    EXPECT_EQ(Errors.value(1), u"Range check error ($1 .. $A)");
    EXPECT_TRUE(h->hasFocus());
}

// With the range check off, 50 becomes the maximum 10 on leaving, with no beep or error and no
// return of the focus. Limits that are both 0 still mean no range, so -50 stays.
TEST_F(NumberEdTest, WithoutRangeCheckLeavingClampsSilently)
{
    auto* e = new TRangeEdit(Form.get());
    e->SetMaxValue(10);
    e->SetRangeCheck(false);
    auto* open = new TRangeEdit(Form.get());
    open->SetMaxValue(0);
    Show();
    e->setText(QStringLiteral("50"));
    Leave(e);
    EXPECT_EQ(e->text(), u"10");
    open->setText(QStringLiteral("-50"));
    Leave(open);
    EXPECT_EQ(open->text(), u"-50");
    EXPECT_TRUE(Errors.isEmpty());
    EXPECT_EQ(Beeps, 0);
    EXPECT_TRUE(Other->hasFocus());
}

// Limits are written with their prefix but without padding: 255 is $FF and 8 is %10. Zero-padded
// decimal falls back to plain decimal, as -5 shows.
TEST(NumberEdRangeError, MessageWritesTheRangeInTheEditsNotation)
{
    const struct
    {
        int Min, Max;
        TNumMode Mode;
        const char* Text;
    } cases[] = {
        {0, 100, nmDecimal, "Range check error (0 .. 100)"},
        {-5, 5, nmZeroDec, "Range check error (-5 .. 5)"},
        {0, 255, nmHex, "Range check error ($0 .. $FF)"},
        {1, 8, nmOctal, "Range check error (%1 .. %10)"},
        {1, 5, nmBin, "Range check error (!1 .. !101)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EUserRangeError(c.Min, c.Max, c.Mode).Message(), QString::fromLatin1(c.Text));
}

TEST_F(NumberEdTest, FloatEditRendersStepsAndParses)
{
    TFloatEdit e(Form.get());
    EXPECT_EQ(e.text(), u"0.00");
    e.SetValue(1.5);
    EXPECT_EQ(e.text(), u"1.50");
    e.SetStepMultiplier(0.5);
    // A step adds its count times the multiplier: 1.50 + 1 * 0.5 is 2.00, and -3 steps then take
    // off 1.5.
    e.IncrementValue(1);
    EXPECT_EQ(e.text(), u"2.00");
    e.IncrementValue(-3);
    EXPECT_EQ(e.text(), u"0.50");

    // Blanks inside a number are ignored. The last four texts hold no number and give back the
    // stored 0.5 left by the steps above, instead of 0 or an error.
    const struct
    {
        const char* Text;
        double Value;
    } reads[] = {
        {"2.25", 2.25},    {" -1 234.5 ", -1234.5},
        {"+3", 3},         {"1e3", 1000},
        {"1.5E-2", 0.015}, {".5", 0.5},
        {"+", 0.5},        {"-", 0.5},
        {" ", 0.5},        {"", 0.5},
    };
    for (const auto& r : reads) {
        e.setText(QString::fromLatin1(r.Text));
        EXPECT_DOUBLE_EQ(e.Value(), r.Value) << r.Text;
    }
    // Unlike the integer edits, which beep and count the bad part as 0, a float edit throws from
    // Value(). The comma in 1,5 is refused because the decimal separator here is a point.
    for (const char* bad : {"abc", "1.2.3", "1e", "--1", "1,5", "inf"}) {
        e.setText(QString::fromLatin1(bad));
        try {
            e.Value();
            ADD_FAILURE() << bad;
        } catch (const EConvertError& err) {
            EXPECT_EQ(err.Message(),
                      SafeFormat(QStringLiteral("'%s' is not a valid floating point value"),
                                 {QString::fromLatin1(bad)}));
        }
    }
}

// What the edit renders must be readable again, including thousand separators, unit prefixes and
// exponents: 12.3 k reads as 12.3 * 1000 and 4.7m as 4.7 / 1000.
TEST_F(NumberEdTest, FloatEditReadsBackItsOwnLayouts)
{
    TFloatEdit e(Form.get());
    e.SetThSeparator(u',');
    e.SetValue(1234567.5);
    EXPECT_EQ(e.text(), u"1,234,567.50");
    EXPECT_DOUBLE_EQ(e.Value(), 1234567.5);

    // A null character turns the thousand separator off again.
    e.SetThSeparator(QChar());
    e.SetFloatFormat(ffPrefix);
    e.SetDigits(3);
    e.SetValue(12300);
    EXPECT_EQ(e.text(), u"12.3 k");
    EXPECT_DOUBLE_EQ(e.Value(), 12300);
    e.setText(QStringLiteral("4.7m"));
    EXPECT_DOUBLE_EQ(e.Value(), 0.0047);

    // The new format renders the stored 12300, not the 0.0047 just read: setText() and Value()
    // leave the stored value alone.
    e.SetFloatFormat(ffNormalized);
    e.SetDigits(4);
    EXPECT_EQ(e.text(), u"12.30E3");
    EXPECT_DOUBLE_EQ(e.Value(), 12300);

    TFormatSettings comma;
    comma.DecimalSeparator = u',';
    comma.ThousandSeparator = u'.';
    SetFormatSettings(comma);
    // Created after the settings change, so its decimal separator is the comma. TearDown() puts
    // the settings back.
    TFloatEdit c(Form.get());
    c.SetValue(2.5);
    EXPECT_EQ(c.text(), u"2,50");
    EXPECT_DOUBLE_EQ(c.Value(), 2.5);
    c.clear();
    // The point is refused even though it is the thousand separator in these settings, so 1.5,25
    // ends as 15,25 with one beep.
    QTest::keyClicks(&c, QStringLiteral("1.5,25"));
    EXPECT_EQ(c.text(), u"15,25");
    EXPECT_EQ(Beeps, 1);
}

TEST_F(NumberEdTest, FloatEditTypingAndLeaving)
{
    auto* e = new TFloatEdit(Form.get());
    Show();
    e->setFocus(Qt::OtherFocusReason);
    QTest::keyClicks(e, QStringLiteral("1.5x"));
    EXPECT_EQ(e->text(), u"1.5");
    EXPECT_EQ(Beeps, 1);
    Leave(e);
    EXPECT_EQ(e->text(), u"1.50");

    e->setFocus(Qt::OtherFocusReason);
    QTest::keyClicks(e, QStringLiteral("1e")); // half typed: no error yet
    EXPECT_TRUE(Errors.isEmpty());
    // The 1 was read before the e made the text unreadable, so the step gives 1 + 1; starting from
    // the earlier 1.50 would give 2.50.
    e->IncrementValue(1); // from the last number that was read
    EXPECT_EQ(e->text(), u"2.00");
    e->setText(QStringLiteral("1e"));
    // Only leaving turns the unfinished number into an error, and it is a conversion error, so the
    // range count stays 0.
    Leave(e);
    EXPECT_EQ(Errors, QStringList {QStringLiteral("'1e' is not a valid floating point value")});
    EXPECT_EQ(RangeErrors, 0);
}

// Runs without the fixture, so it sets the format settings itself and restores them at the end.
// EXPECT_EQ does not stop the test, so a failed case cannot skip the restoring.
TEST(FloatToNumStrTest, FormatsLikeTheClassicFloatFormats)
{
    SetFormatSettings(TFormatSettings());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Precision limits the significant digits and is applied before Digits: 123.456 at 4 digits is
    // 123.5, then written as 123.50. For the exponent formats and the general one Digits is the
    // least length of the exponent, so 1e20 with 3 gives 1E020. A number too large for the
    // precision, like 1e20 at 15, leaves fixed notation. A negative number that rounds to zero
    // loses its sign.
    const struct
    {
        double X;
        TNumFloatFormat Format;
        int Precision, Digits;
        const char* Text;
    } cases[] = {
        {1.5, ffFixed, 10, 2, "1.50"},
        {123.456, ffFixed, 4, 2, "123.50"}, // precision rounds first
        {12.345, ffFixed, 6, 1, "12.3"},
        {2.675, ffFixed, 15, 2, "2.68"}, // as typed, not as stored in binary
        {-0.004, ffFixed, 15, 2, "0.00"},
        {0.000123456, ffFixed, 3, 10, "0.0001230000"},
        {1e20, ffFixed, 15, 2, "1E20"},
        {-7, ffFixed, 15, 0, "-7"},
        {1234567.891, ffNumber, 15, 2, "1,234,567.89"},
        {999.5, ffNumber, 15, 0, "1,000"},
        {1234.5, ffExponent, 4, 2, "1.235E+03"},
        {-0.00012, ffExponent, 3, 0, "-1.20E-4"},
        {0.00001, ffGeneral, 15, 0, "1E-5"},
        {0.0001, ffGeneral, 15, 0, "0.0001"},
        {1.0 / 3, ffGeneral, 5, 0, "0.33333"},
        {1e20, ffGeneral, 15, 3, "1E020"},
        {12345, ffCurrency, 0, 2, "$12,345.00"},
        {-2, ffCurrency, 0, 0, "-$2"},
        {12300, ffNormalized, 4, 0, "12.30E3"},
        {12300, ffPrefix, 3, 0, "12.3 k"},
        {0.0047, ffPrefix, 2, 0, "4.7 m"},
        {nan, ffFixed, 15, 2, "NAN"},
        {-inf, ffGeneral, 15, 0, "-INF"},
        {inf, ffNumber, 15, 0, "INF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FloatToNumStr(c.X, c.Format, c.Precision, c.Digits), QString::fromLatin1(c.Text))
            << c.Text;

    TFormatSettings comma;
    comma.DecimalSeparator = u',';
    comma.ThousandSeparator = u'.';
    SetFormatSettings(comma);
    EXPECT_EQ(FloatToNumStr(1234.5, ffNumber, 15, 1), u"1.234,5");
    EXPECT_EQ(FloatToNumStr(12300, ffNormalized, 4, 0), u"12,30E3");
    EXPECT_EQ(FloatToNumStr(0.25, ffGeneral, 15, 0), u"0,25");
    SetFormatSettings(TFormatSettings::FromLocale());
}

// ---- Up-down

class NumUpDownTest : public NumberEdTest
{
protected:
    // The base SetUp() must run first, as it creates the form. The edit starts at 5 in the default
    // range from 0, with the maximum lowered to 10; the tests below count from there.
    void SetUp() override
    {
        NumberEdTest::SetUp();
        Edit = new TRangeEdit(Form.get());
        Edit->setObjectName(QStringLiteral("edCount"));
        Edit->setGeometry(40, 10, 80, 24);
        Edit->SetMaxValue(10);
        Edit->SetValue(5);
        Arrows = new TNumUpDown(Form.get());
        // Both object names appear in the message about an edit that is already associated.
        Arrows->setObjectName(QStringLiteral("udCount"));
        Arrows->SetAssociate(Edit);
    }

    void Click(QPoint pos) { QTest::mouseClick(Arrows, Qt::LeftButton, Qt::NoModifier, pos); }
    QPoint UpPoint() const { return QPoint(8, 3); }
    // Taken from the current height, because the arrows take over the height of their edit; at 24
    // this is y = 21, well inside the lower half.
    QPoint DownPoint() const { return QPoint(8, Arrows->height() - 3); }

    TRangeEdit* Edit = nullptr;
    TNumUpDown* Arrows = nullptr;
};

// The arrows stand flush against the edit at its height: on the right at 40 + 80 = 120, on the
// left at 40 - 16 = 24. Moving or resizing the edit, or changing the side, places them again.
TEST_F(NumUpDownTest, StandsBesideItsEditAndFollowsIt)
{
    EXPECT_EQ(TNumUpDown().size(), QSize(16, 21));
    EXPECT_EQ(Arrows->Associate(), Edit);
    EXPECT_EQ(Arrows->geometry(), QRect(120, 10, 16, 24));
    Arrows->SetAlignButton(udLeft);
    EXPECT_EQ(Arrows->geometry(), QRect(24, 10, 16, 24));
    Show(); // hidden widgets get their move events when shown
    Edit->setGeometry(60, 50, 80, 30);
    EXPECT_EQ(Arrows->geometry(), QRect(44, 50, 16, 30));
    Arrows->SetAlignButton(udRight);
    EXPECT_EQ(Arrows->geometry(), QRect(140, 50, 16, 30));
}

// Taking an edit that already has arrows throws and names both parties; a widget that is no number
// edit, or one with another parent, is passed over without an error and leaves no binding.
TEST_F(NumUpDownTest, BindsOnlyNumberEditsOfTheSameParentAndOnlyOnce)
{
    TNumUpDown second(Form.get());
    second.setObjectName(QStringLiteral("udOther"));
    try {
        second.SetAssociate(Edit);
        ADD_FAILURE();
    } catch (const EQvError& e) {
        EXPECT_EQ(e.Message(), u"edCount is already associated with udCount");
    }
    EXPECT_EQ(second.Associate(), nullptr);

    second.SetAssociate(Other); // no number edit
    EXPECT_EQ(second.Associate(), nullptr);
    QWidget elsewhere;
    auto* foreign = new TNumberEdit(&elsewhere);
    second.SetAssociate(foreign);
    EXPECT_EQ(second.Associate(), nullptr);

    // Letting go of the edit frees it for another up-down.
    Arrows->SetAssociate(nullptr);
    second.SetAssociate(Edit);
    EXPECT_EQ(second.Associate(), Edit);

    delete Edit; // the binding goes with the edit
    // Keeps the fixture from holding a dangling pointer to the deleted edit.
    Edit = nullptr;
    EXPECT_EQ(second.Associate(), nullptr);
}

// A step goes from 5 to 6, then by 3 down to 3 and 0, where the next click changes nothing. An
// increment of 100 stops at 10. The signals count clicks, not changes, so those at a limit are
// included: three up and three down.
TEST_F(NumUpDownTest, ClicksStepTheEditWithinItsLimits)
{
    QSignalSpy ups(Arrows, &TNumUpDown::UpClick);
    QSignalSpy downs(Arrows, &TNumUpDown::DownClick);
    Click(UpPoint());
    EXPECT_EQ(Edit->text(), u"6");
    Arrows->SetIncrement(3);
    Click(DownPoint());
    EXPECT_EQ(Edit->text(), u"3");
    Click(DownPoint());
    Click(DownPoint());
    EXPECT_EQ(Edit->text(), u"0");
    Arrows->SetIncrement(100);
    Click(UpPoint());
    EXPECT_EQ(Edit->text(), u"10");
    Click(UpPoint()); // at the maximum it stays there
    EXPECT_EQ(Edit->text(), u"10");
    EXPECT_EQ(ups.count(), 3);
    EXPECT_EQ(downs.count(), 3);
    EXPECT_TRUE(Edit->isModified());

    // Released over the other half: no step.
    QTest::mousePress(Arrows, Qt::LeftButton, Qt::NoModifier, DownPoint());
    QTest::mouseRelease(Arrows, Qt::LeftButton, Qt::NoModifier, UpPoint());
    EXPECT_EQ(Edit->text(), u"10");
    EXPECT_EQ(downs.count(), 3);

    // A disabled up-down neither steps nor signals.
    Arrows->setEnabled(false);
    Click(DownPoint());
    EXPECT_EQ(Edit->text(), u"10");
    EXPECT_EQ(downs.count(), 3);
}

TEST_F(NumUpDownTest, ClickingKeepsTheFocusInTheEdit)
{
    Show();
    Edit->setFocus(Qt::OtherFocusReason);
    Edit->setText(QStringLiteral("50")); // out of range, but the user has not left the edit
    // The step starts from the stored 5, since setText() did not refresh it, and gives 6; from the
    // displayed 50 it would have been held at 10. Had the click taken the focus, leaving would
    // have raised the range error.
    Click(UpPoint());
    QCoreApplication::processEvents();
    EXPECT_TRUE(Edit->hasFocus());
    EXPECT_TRUE(Errors.isEmpty());
    EXPECT_EQ(Edit->text(), u"6");
}

TEST_F(NumUpDownTest, PlusAndMinusKeysStepWhileFocused)
{
    // Lets the arrows take the focus by keyboard or click.
    Arrows->setFocusPolicy(Qt::StrongFocus);
    QTest::keyClick(Arrows, Qt::Key_Plus);
    QTest::keyClick(Arrows, Qt::Key_Plus, Qt::KeypadModifier);
    EXPECT_EQ(Edit->text(), u"7");
    QTest::keyClick(Arrows, Qt::Key_Minus, Qt::KeypadModifier);
    EXPECT_EQ(Edit->text(), u"6");
    QTest::keyClick(Arrows, Qt::Key_A);
    EXPECT_EQ(Edit->text(), u"6");
}

TEST_F(NumUpDownTest, StepsAFloatEdit)
{
    auto* f = new TFloatEdit(Form.get());
    f->SetStepMultiplier(0.5);
    f->SetValue(1.5);
    TNumUpDown arrows(Form.get());
    arrows.SetAssociate(f);
    // The point lies in the upper half, so this is one step up: 1.5 + 0.5.
    QTest::mouseClick(&arrows, Qt::LeftButton, Qt::NoModifier, QPoint(8, 3));
    EXPECT_EQ(f->text(), u"2.00");
}

// Lays out three edits with arrows, one pair disabled and one with its arrows on the left, saves
// the picture for viewing by eye and checks only that something was drawn.
TEST_F(NumUpDownTest, Picture)
{
    Form->resize(170, 120);
    auto* disabled = new TRangeEdit(Form.get());
    disabled->setGeometry(40, 44, 80, 24);
    disabled->SetValue(42);
    disabled->setEnabled(false);
    auto* arrows = new TNumUpDown(Form.get());
    arrows->SetAssociate(disabled);
    arrows->setEnabled(false);
    auto* f = new TFloatEdit(Form.get());
    f->setGeometry(40, 78, 80, 24);
    f->setAlignment(Qt::AlignRight);
    auto* left = new TNumUpDown(Form.get());
    left->SetAlignButton(udLeft);
    left->SetAssociate(f);
    Other->hide();
    Show();
    // The lower arrow is held down while the form is grabbed, so the picture shows the pressed
    // state; the release follows afterwards.
    QTest::mousePress(Arrows, Qt::LeftButton, Qt::NoModifier, DownPoint());
    const QImage image = Form->grab().toImage();
    QTest::mouseRelease(Arrows, Qt::LeftButton, Qt::NoModifier, DownPoint());
    // The pictures land beside the test program, so that directory has to be writable.
    const QString dir = QCoreApplication::applicationDirPath();
    ASSERT_TRUE(image.save(dir + QStringLiteral("/NumberEd.png")));
    ASSERT_TRUE(image.scaled(image.size() * 4).save(dir + QStringLiteral("/NumberEd-x4.png")));
    // The arrows are drawn: the up-down is not one flat colour.
    const QImage arrowsImage = image.copy(Arrows->geometry());
    bool varied = false;
    // Compares with the middle pixel of the top edge and stops at the first one that differs.
    for (int y = 0; y < arrowsImage.height() && !varied; ++y)
        for (int x = 0; x < arrowsImage.width() && !varied; ++x)
            varied = arrowsImage.pixel(x, y) != arrowsImage.pixel(8, 0);
    EXPECT_TRUE(varied);
}

} // namespace
