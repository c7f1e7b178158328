/*
 * Tests the password window in three layers: the rating of a password, the bar that draws it, and
 * the dialogs that use both. The rating is compared with fixed values and with a Python program
 * that reads generated passwords and prints points and quality for each. The bar is painted into
 * an image and checked pixel by pixel. For the dialogs, WhenShown takes the action first, then a
 * blocking call opens the window; the action reaches it through NewPwdDialog and must close it,
 * after which result, password and recorded messages are checked.
 */
#include "controls/NewPwdDlg.h"

#include "controls/NvButtons.h"

#include "PasswordTestUtils.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTest>

#include <random>

using namespace qv;
using namespace qv::test;

namespace {

// --- strength rating

TEST(PasswordQuality, PointsAndQuality)
{
    // For abc the points are 12 for three characters, less 3 for letters only, less 2 x 2 for
    // consecutive lower case, less 3 for one sequence, which leaves 2 and a quality of 1. Points
    // may be negative, as for aaaaaaaa, but the quality stops at 0. At the other end 500 points
    // already give 99.
    struct TCase
    {
        const char16_t* Pwd;
        int Points;
        int Quality;
    } cases[] = {
        {u"", 0, 0},
        {u"aaaaaaaa", -62, 0},
        {u"abcdefgh", -8, 0},
        {u"Aa", 10, 9},
        {u"abc", 2, 1},
        // A sequence counts backwards too.
        {u"cba", 2, 1},
        {u"Ab1!Cd2@Ef3#", 134, 74},
        // Spaces do not count.
        {u" Ab1! Cd2@Ef3 # ", 134, 74},
        // Letters beyond ASCII are symbols: 12 + 18 + 2 (one in the middle).
        {u"äöü", 32, 27},
        // Digits only: 16 - 4 - 2 x 3 consecutive - 3 x 2 sequences.
        {u"1234", 0, 0},
        {u"9t$Kq2#Lm7&Xw4(Rz8?Vb", 224, 89},
        // Points beyond 500 count as 500.
        {u"9t$Kq2#Lm7&Xw4(Rz8?Vb5e%Hn1]Gc6{Js3}Dp0~Fy-Nk+Ua/Wi=", 538, 99},
    };
    for (const TCase& c : cases) {
        const QString pwd = S(c.Pwd);
        SCOPED_TRACE(Str(pwd));
        const TPasswordAnalysis a = AnalysePassword(pwd);
        EXPECT_EQ(PasswordPoints(a), c.Points);
        EXPECT_EQ(PasswordQuality(pwd), c.Quality);
    }
}

TEST(PasswordQuality, CountsOfTheAnalysis)
{
    // The penalty of 3 comes from the four repeated characters in turn, rounded up each time. A
    // neighbour adds 9 / 1, and the sum is divided by the characters not yet counted as repeated:
    // 9 / 8 gives 2, 11 / 7 gives 2, 11 / 6 gives 2 and 11 / 5 gives 3. The middle count of 3 is
    // the digit and the two symbols, none of which stands at an end.
    const TPasswordAnalysis a = AnalysePassword(QStringLiteral("AAb1!!xyz"));
    EXPECT_EQ(a.Length, 9);
    EXPECT_EQ(a.UpperCount, 2);
    EXPECT_EQ(a.LowerCount, 4);
    EXPECT_EQ(a.DigitCount, 1);
    EXPECT_EQ(a.SymbolCount, 2);
    EXPECT_EQ(a.MiddleCount, 3);
    EXPECT_EQ(a.Requirements, 5);
    EXPECT_EQ(a.ConsecUpper, 1);
    EXPECT_EQ(a.ConsecLower, 2);
    EXPECT_EQ(a.ConsecSymbols, 1);
    EXPECT_EQ(a.ConsecTotal, 4);
    EXPECT_EQ(a.SeqLetters, 1);
    EXPECT_EQ(a.RepeatCount, 4);
    EXPECT_EQ(a.UniqueCount, 5);
    EXPECT_EQ(a.RepeatPenalty, 3.0);
}

// The rating as a separate transcription in Python, run on many generated passwords.
TEST(PasswordQuality, AgreesWithAnIndependentImplementation)
{
    // Reads one password a line and prints its points and quality, separated by a space. Spaces
    // are dropped before counting, and a sequence is a window of three characters found in a row
    // of letters, digits or symbols, forwards or reversed. A change to the rating has to be made
    // here too, or the comparison fails.
    static const char* script = R"PY(
import math, sys
UP = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"; LO = UP.lower(); DG = "0123456789"
SY = "!@#$%^&+-/*=?()[]{}~"
def runs(row, t):
    return sum(1 for k in range(len(row) - 2) if row[k:k+3] in t or row[k:k+3][::-1] in t)
def points(pw):
    s = pw.replace(" ", ""); n = len(s)
    cls = ["U" if c in UP else "L" if c in LO else "D" if c in DG else "S" for c in s]
    cnt = dict.fromkeys("ULDS", 0); cons = dict.fromkeys("ULDS", 0); middle = 0
    for i, c in enumerate(cls):
        if i > 0 and cls[i - 1] == c: cons[c] += 1
        if c in "DS" and 0 < i < n - 1: middle += 1
        cnt[c] += 1
    pen = 0.0; rep = 0
    for i in range(n):
        hits = [j for j in range(n) if j != i and s[j] == s[i]]
        for j in hits: pen += n / abs(j - i)
        if hits:
            rep += 1; uniq = n - rep
            pen = math.ceil(pen / uniq) if uniq else math.ceil(pen)
    low = "".join(c.lower() if c in UP else c for c in s)
    seq = runs(LO, low) + runs(DG, low) + runs(SY, low)
    letters = cnt["U"] + cnt["L"]
    lonly = n if letters and not cnt["D"] and not cnt["S"] else 0
    donly = n if cnt["D"] and not letters and not cnt["S"] else 0
    req = (n >= 8) + sum(1 for c in "ULDS" if cnt[c])
    p = 4 * n
    for c in "UL":
        if 0 < cnt[c] < n: p += 2 * (n - cnt[c])
    if 0 < cnt["D"] < n: p += 4 * cnt["D"]
    p += 6 * cnt["S"]
    if not donly: p += 2 * middle
    if req > 3: p += 2 * req
    p -= lonly + donly + int(pen)
    p -= 2 * (cons["U"] + cons["L"] + cons["D"])
    p -= 3 * seq
    return p
sys.stdin.reconfigure(encoding="utf-8")
for line in sys.stdin:
    p = points(line.rstrip("\n"))
    q = max(0, round((1 - math.exp(-min(max(p, 0), 500) / 100) / 0.993) * 100))
    print(p, q)
)PY";
    // The first alphabet mixes all classes. The small ones make repeats, sequences and runs of one
    // class frequent, and one brings in letters beyond ASCII, which count as symbols.
    const QString alphabets[] = {
        S(u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!@#$%^&+-/*=?()[]{}~ "),
        S(u"abcxyz0123789 "),
        S(u"aA1!"),
        S(u"Aaä€ß 9_"),
        S(u"!@#$%^&"),
    };
    // The fixed seed and the plain remainder give the same passwords on each platform; the
    // library's distributions may differ between implementations.
    std::mt19937 random(4711);
    QStringList passwords;
    for (int k = 0; k < 400; ++k) {
        const QString& alphabet = alphabets[k % std::size(alphabets)];
        // From 0 to 24 characters, so empty passwords occur and both sides must rate them 0.
        const int length = int(random() % 25);
        QString pwd;
        for (int i = 0; i < length; ++i)
            pwd += alphabet.at(int(random() % alphabet.size()));
        passwords << pwd;
    }
    // The newline after the last password ensures a line for it even when it is empty. The script
    // answers empty lines too, so skipping empty parts removes just the piece behind the final
    // newline.
    const QStringList lines
        = QString::fromUtf8(RunTool(Python, {QStringLiteral("-c"), QString::fromUtf8(script)},
                                    (passwords.join(u'\n') + u'\n').toUtf8()))
              .split(u'\n', Qt::SkipEmptyParts);
    // Checked before the loop, because the answers are matched to the passwords by position.
    ASSERT_EQ(lines.size(), passwords.size());
    for (qsizetype k = 0; k < passwords.size(); ++k) {
        const QString ours = QString::number(PasswordPoints(AnalysePassword(passwords[k]))) + u' '
            + QString::number(PasswordQuality(passwords[k]));
        EXPECT_EQ(ours, lines[k]) << Str(passwords[k]);
    }
}

// --- quality bar

TEST(QualityBar, GradientUpToThePercentage)
{
    const QColor background(0x40, 0x50, 0x60);
    QImage image(200, 20, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The block ends the painter before the pixels are read and before a second painter opens
        // on the same image.
        QPainter painter(&image);
        DrawQualityBar(painter, image.rect(), 50, background, Qt::white);
    }
    // Samples a row inside the black frame. The frame leaves columns 1 to 198, so 50 percent ends
    // about column 99: 98 still has the gradient and 102 the background.
    const auto at = [&](int x) { return QColor(image.pixel(x, 3)); };
    EXPECT_EQ(QColor(image.pixel(0, 0)), QColor(Qt::black));
    EXPECT_EQ(QColor(image.pixel(199, 19)), QColor(Qt::black));
    EXPECT_GE(at(1).red(), 250);
    EXPECT_LE(at(1).green(), 5);
    // Yellow just before the middle, the background beyond the percentage.
    EXPECT_GE(at(98).red(), 250);
    EXPECT_GE(at(98).green(), 245);
    EXPECT_EQ(at(102), background);
    EXPECT_EQ(at(198), background);

    {
        QPainter painter(&image);
        DrawQualityBar(painter, image.rect(), 100, background, Qt::white);
    }
    // At 100 percent the last column inside the frame has reached the gradient's end, a dark
    // green.
    EXPECT_LE(at(198).red(), 5);
    EXPECT_NEAR(at(198).green(), 0x80, 3);
    EXPECT_EQ(at(198).blue(), 0);
}

// --- the window

class NewPwdDlgTest : public PasswordWindowTest
{
protected:
    // The percentage the bar shows, as a screen reader reads it.
    static QString BarText(TNewPwdDialog* d) { return d->imgBar->accessibleName(); }
    // The bar's colour near its left edge.
    static QColor BarLeft(TNewPwdDialog* d)
    {
        // Grabs the widget as drawn. Column 2 lies inside the frame, where the gradient starts, so
        // it is red as soon as the bar shows any sizeable quality.
        const QImage bar = d->imgBar->grab().toImage();
        return QColor(bar.pixel(2, bar.height() / 4));
    }
};

TEST_F(NewPwdDlgTest, ClosingChecksWithConfirm)
{
    // The length is checked before the match: abcde and abcdx fail both, and the length is what
    // gets reported. An empty password with a filled repeat entry is too short and isn't taken as
    // no password.
    struct TCase
    {
        const char* Pwd;
        const char* Rep;
        const char* Message;
        bool RepeatFocused;
    } cases[] = {
        {"secret-one", "secret-two", "Passwords do not match!", true},
        {"abcde", "abcdx", "Minimum length of password is 8 characters", false},
        {"abcde", "abcde", "Minimum length of password is 8 characters", false},
        {"", "something", "Minimum length of password is 8 characters", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Pwd);
        Messages().clear();
        QString pwd = QStringLiteral("old");
        WhenShown([&] {
            TNewPwdDialog* d = NewPwdDialog;
            ASSERT_NE(d, nullptr);
            QTest::keyClicks(d->edtPwd, QString::fromLatin1(c.Pwd));
            QTest::keyClicks(d->edtRepPwd, QString::fromLatin1(c.Rep));
            // Puts the focus on the repeat entry, so that for a short password its return to the
            // first entry is the work of the check.
            d->edtRepPwd->setFocus();
            QTest::mouseClick(d->OKBtn, Qt::LeftButton);
            // The refused OK must leave the window open. Esc then ends it, which makes the call
            // return false with pwd still old.
            EXPECT_TRUE(d->isVisible());
            ASSERT_EQ(Messages().size(), 1u);
            EXPECT_EQ(Messages()[0].Msg, QString::fromLatin1(c.Message));
            EXPECT_EQ(Messages()[0].Type, mdtError);
            EXPECT_EQ(Messages()[0].Delay, 0);
            EXPECT_EQ(d->focusWidget(), c.RepeatFocused ? d->edtRepPwd : d->edtPwd);
            QTest::keyClick(d->edtPwd, Qt::Key_Escape);
        });
        EXPECT_FALSE(NewUnicodePassword(S(u"New"), pwd, true, false, 8));
        EXPECT_EQ(pwd, QStringLiteral("old"));
    }

    // Two equal entries close it; two empty ones mean no password.
    for (const char* typed : {"long-enough", ""}) {
        QString pwd = QStringLiteral("old");
        Messages().clear();
        // Return in the repeat entry has to accept like the OK button. The empty pair skips the
        // minimum of 8 and sets pwd to an empty string.
        WhenShown([&] {
            QTest::keyClicks(NewPwdDialog->edtPwd, QString::fromLatin1(typed));
            QTest::keyClicks(NewPwdDialog->edtRepPwd, QString::fromLatin1(typed));
            QTest::keyClick(NewPwdDialog->edtRepPwd, Qt::Key_Return);
        });
        EXPECT_TRUE(NewUnicodePassword(S(u"New"), pwd, true, false, 8));
        EXPECT_EQ(pwd, QString::fromLatin1(typed));
        EXPECT_TRUE(Messages().empty());
    }
}

TEST_F(NewPwdDlgTest, WithoutConfirmAnythingGoesAndTheBarWaitsForMinLen)
{
    QString pwd = QStringLiteral("old");
    WhenShown([&] {
        TNewPwdDialog* d = NewPwdDialog;
        EXPECT_FALSE(d->paConfirm->isVisible());
        EXPECT_FALSE(d->btnShow->isVisible());
        // The repeat entry is out of sight here, so it must not be a stop for the Tab key either.
        EXPECT_EQ(d->edtRepPwd->focusPolicy(), Qt::NoFocus);
        EXPECT_TRUE(d->edtPwd->text().isEmpty());
        EXPECT_EQ(BarText(d), QStringLiteral("Quality: 0%"));
        // The colour of a bar without quality, kept to show that seven characters change nothing.
        const QColor empty = BarLeft(d);
        QTest::keyClicks(d->edtPwd, QStringLiteral("Ab1!Cd2"));
        EXPECT_EQ(BarText(d), QStringLiteral("Quality: 0%"));
        EXPECT_EQ(BarLeft(d), empty);
        // The eighth character reaches the minimum, and the bar jumps to the real rating. The
        // expected text is computed with PasswordQuality, so it follows changes of the rating.
        QTest::keyClicks(d->edtPwd, QStringLiteral("@"));
        EXPECT_EQ(BarText(d),
                  QStringLiteral("Quality: %1%").arg(PasswordQuality(QStringLiteral("Ab1!Cd2@"))));
        EXPECT_GE(BarLeft(d).red(), 250);
        EXPECT_LE(BarLeft(d).green(), 20);
        // Two deletions leave Ab1!Cd, six characters. OK accepts them without a message, since the
        // minimum governs just the bar when nothing is to be confirmed.
        QTest::keyClick(d->edtPwd, Qt::Key_Backspace);
        QTest::keyClick(d->edtPwd, Qt::Key_Backspace);
        QTest::mouseClick(d->OKBtn, Qt::LeftButton);
    });
    EXPECT_TRUE(EditUnicodePasswordAt({30, 30}, S(u"Edit"), pwd));
    EXPECT_EQ(pwd, QStringLiteral("Ab1!Cd"));
    EXPECT_TRUE(Messages().empty());
}

TEST_F(NewPwdDlgTest, ShowButtonAndPrefilledEntries)
{
    QString pwd = QStringLiteral("old-secret");
    WhenShown([&] {
        TNewPwdDialog* d = NewPwdDialog;
        EXPECT_TRUE(d->btnShow->isVisible());
        EXPECT_EQ(d->edtPwd->text(), QStringLiteral("old-secret"));
        EXPECT_EQ(d->edtRepPwd->text(), QStringLiteral("old-secret"));
        // The button stands beside the first entry and takes its room from it, so both together
        // may be no wider than the repeat entry.
        EXPECT_LE(d->edtPwd->width() + d->btnShow->width(), d->edtRepPwd->width());
        EXPECT_EQ(d->edtPwd->echoMode(), QLineEdit::Password);
        // The button stays down after a click and switches both entries together; the second click
        // hides the text again.
        QTest::mouseClick(d->btnShow, Qt::LeftButton);
        EXPECT_TRUE(d->btnShow->Down());
        EXPECT_EQ(d->edtPwd->echoMode(), QLineEdit::Normal);
        EXPECT_EQ(d->edtRepPwd->echoMode(), QLineEdit::Normal);
        QTest::mouseClick(d->btnShow, Qt::LeftButton);
        EXPECT_FALSE(d->btnShow->Down());
        EXPECT_EQ(d->edtPwd->echoMode(), QLineEdit::Password);
        EXPECT_EQ(d->edtRepPwd->echoMode(), QLineEdit::Password);
        QTest::mouseClick(d->OKBtn, Qt::LeftButton);
    });
    EXPECT_TRUE(NewUnicodePasswordAt({10, 10}, S(u"Change"), pwd, true, true, 8));
    EXPECT_EQ(pwd, QStringLiteral("old-secret"));

    // Without the button the entries are equally wide.
    WhenShown([] {
        // With the last flag false the old password isn't filled in either, although pwd still
        // holds it.
        TNewPwdDialog* d = NewPwdDialog;
        EXPECT_TRUE(d->edtPwd->text().isEmpty());
        EXPECT_EQ(d->edtPwd->width(), d->edtRepPwd->width());
        d->reject();
    });
    EXPECT_FALSE(NewUnicodePassword(S(u"New"), pwd, true, false, 8));
    EXPECT_EQ(pwd, QStringLiteral("old-secret"));
}

TEST_F(NewPwdDlgTest, BytesAreUtf8AndStartEmpty)
{
    // Nine characters but 13 bytes, as the umlauts take two each and the euro sign three, so a
    // conversion to Latin-1 would be noticed.
    const QString typed = S(u"pässwörd€");
    QByteArray bytes = "old";
    WhenShown([&] {
        // Unlike the call with a QString, this one doesn't fill in the old value, though it too
        // passes true for both flags.
        EXPECT_TRUE(NewPwdDialog->edtPwd->text().isEmpty());
        Type(NewPwdDialog->edtPwd, typed);
        Type(NewPwdDialog->edtRepPwd, typed);
        QTest::mouseClick(NewPwdDialog->OKBtn, Qt::LeftButton);
    });
    EXPECT_TRUE(NewPassword(S(u"New"), bytes, true, true, 8));
    EXPECT_EQ(bytes, typed.toUtf8());

    // Cancel must keep the bytes of the previous step, not the typed x and not an empty value.
    WhenShown([] {
        QTest::keyClicks(NewPwdDialog->edtPwd, QStringLiteral("x"));
        QTest::mouseClick(NewPwdDialog->CancelBtn, Qt::LeftButton);
    });
    EXPECT_FALSE(EditPasswordAt({0, 0}, S(u"Edit"), bytes));
    EXPECT_EQ(bytes, typed.toUtf8());

    // Five characters pass because this call has no repeat entry and so doesn't enforce the
    // minimum.
    WhenShown([] {
        QTest::keyClicks(NewPwdDialog->edtPwd, QStringLiteral("short"));
        QTest::mouseClick(NewPwdDialog->OKBtn, Qt::LeftButton);
    });
    EXPECT_TRUE(EditPasswordAt({0, 0}, S(u"Edit"), bytes));
    EXPECT_EQ(bytes, QByteArray("short"));
}

TEST_F(NewPwdDlgTest, F11PrefersThePlaceholder)
{
    QString pwd;
    // Closed with reject, as just the hints matter; the call's result isn't looked at.
    WhenShown([] {
        TNewPwdDialog* d = NewPwdDialog;
        QTest::keyClick(d->edtPwd, Qt::Key_F11);
        d->edtRepPwd->setFocus();
        QTest::keyClick(d->edtRepPwd, Qt::Key_F11);
        d->reject();
    });
    NewUnicodePassword(S(u"New"), pwd, true, true, 8);
    // Stops here if a hint is missing, since the indexing below needs both. The order is that of
    // the key presses.
    ASSERT_EQ(Messages().size(), 2u);
    EXPECT_EQ(Messages()[0].Msg, QStringLiteral("Password"));
    EXPECT_EQ(Messages()[1].Msg, QStringLiteral("Confirm password"));
    EXPECT_EQ(Messages()[1].Type, mdtCustom);
}

} // namespace
