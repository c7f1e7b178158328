/*
 * Tests the window, text, power and code-page helpers declared in base/WinUtils.h. The placement
 * tests run on hand-made monitor lists instead of the real screen, so their results are plain
 * arithmetic. The power tests share a fixture that swaps in a recording login service and, where
 * needed, a scripted answer to the confirmation prompt, then check the recorded calls. The
 * code-page tests first check the list itself, then decode bytes through each listed codec and
 * compare the result with what Python produces, allowing for a small table of known differences.
 */
#include "base/WinUtils.h"

#include "base/BuConsts.h"
#include "platform/LoginService.h"

#include <QApplication>
#include <QPalette>
#include <QScreen>
#include <QStringDecoder>
#include <QStyle>

#include "LoginServiceDouble.h"
#include "TestUtils.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace qv;
using namespace qv::test;

namespace {

// --- Placement arithmetic over fake desktops

TMonitorInfo Monitor(QRect bounds, QRect workArea, int ppi = 96, bool primary = false)
{
    return {bounds, workArea, ppi, primary};
}

// The work area is 40 pixels shorter than the bounds at the bottom. That makes the tests sensitive
// to which rectangle is used: a window pushed up must clear 1040, not 1080.
const TMonitorList OneMonitor = {Monitor({0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96, true)};
// Same geometry as OneMonitor with a different ppi, so any difference in the expected positions
// comes from scaling the margins.
const TMonitorList OneDenseMonitor = {Monitor({0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 144, true)};
// A second, smaller monitor right of the primary one.
const TMonitorList SideBySide = {Monitor({0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96, true),
                                 Monitor({1920, 0, 1280, 1024}, {1920, 0, 1280, 1024})};
// A monitor left of the primary one, with negative coordinates; listed first.
const TMonitorList LeftOfPrimary = {Monitor({-1280, 0, 1280, 1024}, {-1280, 24, 1280, 1000}),
                                    Monitor({0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96, true)};

TEST(WinUtilsPlacement, FitIntoWorkAreaOnFakeDesktops)
{
    // The expected corners follow from margins of 20 at the left, top and right and 30 at the
    // bottom, at 96 ppi. Past the right edge gives 1920 - 500 - 20 = 1400, past the bottom 1040 -
    // 200 - 30 = 810. At 144 ppi the margins grow to 30 and 45, giving 1390 and 795. On the left
    // monitor the right edge is -1280 + 1280 = 0, so x becomes 0 - 500 - 20 = -520, and its top is
    // 24 + 20 = 44.
    const struct
    {
        const char* What;
        // A pointer, so the rows refer to the namespace-level lists without copying them.
        const TMonitorList* Desktop;
        QRect Window;
        QPoint Expected;
    } cases[] = {
        {"inside stays", &OneMonitor, {100, 100, 500, 300}, {100, 100}},
        {"past the right edge", &OneMonitor, {1900, 100, 500, 300}, {1400, 100}},
        {"margin scaled to 144 ppi", &OneDenseMonitor, {1900, 100, 500, 300}, {1390, 100}},
        {"past the bottom of the work area", &OneMonitor, {100, 1000, 300, 200}, {100, 810}},
        {"bottom margin at 144 ppi", &OneDenseMonitor, {100, 1000, 300, 200}, {100, 795}},
        {"above the top", &OneMonitor, {100, -50, 300, 200}, {100, 20}},
        {"left of the left edge", &OneMonitor, {-40, 100, 300, 200}, {20, 100}},
        {"bigger than the work area keeps the top-left margins",
         &OneMonitor,
         {300, 300, 2500, 1200},
         {20, 20}},
        {"off every monitor: the nearest one", &OneMonitor, {500, 2000, 300, 200}, {500, 810}},
        {"on the second monitor stays", &SideBySide, {2000, 100, 500, 300}, {2000, 100}},
        {"past the second monitor's right edge", &SideBySide, {3000, 100, 500, 300}, {2680, 100}},
        {"second monitor's own bottom", &SideBySide, {2000, 900, 300, 300}, {2000, 694}},
        {"straddling: the monitor of the top-left corner",
         &SideBySide,
         {1800, 100, 500, 300},
         {1400, 100}},
        {"negative coordinates stay", &LeftOfPrimary, {-1200, 100, 500, 300}, {-1200, 100}},
        {"left monitor's right edge is 0", &LeftOfPrimary, {-300, 100, 500, 300}, {-520, 100}},
        {"left of the left monitor", &LeftOfPrimary, {-1500, 100, 500, 300}, {-1260, 100}},
        {"left monitor's work area begins at 24",
         &LeftOfPrimary,
         {-1000, 10, 500, 300},
         {-1000, 44}},
        {"primary right of a left monitor", &LeftOfPrimary, {1800, 100, 500, 300}, {1400, 100}},
    };
    for (const auto& c : cases) {
        const QRect r = FitIntoWorkArea(c.Window, *c.Desktop);
        EXPECT_EQ(r.topLeft(), c.Expected) << c.What;
        // Fitting moves a window but does not shrink it. The 2500 x 1200 window keeps its size and
        // overhangs the work area at the right and bottom, because the top-left margins win.
        EXPECT_EQ(r.size(), c.Window.size()) << c.What;
    }
}

TEST(WinUtilsPlacement, MonitorFromPointPrefersTheContainingOne)
{
    EXPECT_EQ(MonitorFromPoint(SideBySide, {1919, 500}), 0);
    // A monitor 1920 wide starting at 0 covers x from 0 to 1919, so 1920 is already the first
    // column of its neighbour.
    EXPECT_EQ(MonitorFromPoint(SideBySide, {1920, 500}), 1);
    // No monitor contains this point, so the nearest one is chosen: it lies some 26 pixels below
    // the second monitor but nearly 600 to the right of the first.
    EXPECT_EQ(MonitorFromPoint(SideBySide, {2500, 1050}), 1); // below the shorter monitor
    // The result is an index into the list as given, not a rank by position or by primary flag.
    // Here the primary monitor is at index 1.
    EXPECT_EQ(MonitorFromPoint(LeftOfPrimary, {-1, 0}), 0);
    EXPECT_EQ(MonitorFromPoint(LeftOfPrimary, {0, 0}), 1);
    // With no monitors there is no valid index, so callers must be ready for -1 before they use
    // the result as a subscript.
    EXPECT_EQ(MonitorFromPoint({}, {0, 0}), -1);
    EXPECT_EQ(PrimaryMonitor(LeftOfPrimary), 1);
    EXPECT_EQ(PrimaryMonitor({}), -1);
    // An empty desktop leaves the rectangle untouched, even one far away from any usual screen.
    EXPECT_EQ(FitIntoWorkArea(QRect(5000, 5000, 10, 10), TMonitorList()),
              QRect(5000, 5000, 10, 10));
}

TEST(WinUtilsPlacement, PlaceAtPoint)
{
    // The margins matter only once a window crosses an edge of the work area. An x of 10 is
    // therefore kept below, although it is closer to the left edge than the margin of 20.
    const QRect window(300, 400, 200, 100);
    // Explicit point.
    EXPECT_EQ(PlaceAtPoint(window, {10, 50}, false, OneMonitor), QRect(10, 50, 200, 100));
    // A negative coordinate keeps the window's own.
    EXPECT_EQ(PlaceAtPoint(window, {10, -5}, false, OneMonitor).topLeft(), QPoint(10, 400));
    // Each coordinate is judged separately: x falls back to the window's 300 while y still takes
    // the requested 50.
    EXPECT_EQ(PlaceAtPoint(window, {-1, 50}, false, OneMonitor).topLeft(), QPoint(300, 50));
    // Above: the window ends at the point.
    EXPECT_EQ(PlaceAtPoint(window, {10, 500}, true, OneMonitor).topLeft(), QPoint(10, 400));
    // Above, too close to the top: fitted below the top margin.
    EXPECT_EQ(PlaceAtPoint(window, {10, 60}, true, OneMonitor).topLeft(), QPoint(10, 20));
    // Beside a button near the bottom-right corner.
    EXPECT_EQ(PlaceAtPoint(window, {1900, 1030}, false, OneMonitor).topLeft(), QPoint(1700, 910));
    // The first rectangle is centred in the second and keeps its size: x = 100 + (1000 - 200) / 2
    // = 500 and y = 100 + (500 - 100) / 2 = 300.
    EXPECT_EQ(CenterRect(QRect(0, 0, 200, 100), QRect(100, 100, 1000, 500)),
              QRect(500, 300, 200, 100));
}

TEST(WinUtilsPlacement, ScalingRoundsHalfAwayFromZero)
{
    // The base is 96 ppi, so 20 becomes 20 * 144 / 96 = 30.
    EXPECT_EQ(ScaleToPpi(20, 144), 30);
    EXPECT_EQ(ScaleToPpi(30, 144), 45);
    EXPECT_EQ(ScaleToPpi(20, 96), 20);
    EXPECT_EQ(ScaleToPpi(5, 120), 6); // 6.25
    EXPECT_EQ(ScaleToPpi(2, 120), 3); // 2.5
    // -2 * 120 / 96 is -2.5. Adding a half and rounding down would give -2; the rule is symmetric
    // around zero, so the result mirrors the one for +2.
    EXPECT_EQ(ScaleToPpi(-2, 120), -3);
    EXPECT_EQ(ScaleBetweenPpi(16, 96, 120), 20);
    EXPECT_EQ(ScaleBetweenPpi(30, 144, 96), 20);
    // A source ppi of 0 cannot be divided by, so the value comes back unscaled.
    EXPECT_EQ(ScaleBetweenPpi(16, 0, 120), 16);
}

// --- Control helpers

TEST(WinUtilsControls, ChooseByStyleFollowsTheDarkPalette)
{
    // The palette belongs to the whole application, so it is saved here and put back at the end.
    // The checks in between use EXPECT, which carries on after a failure, so the restoring line is
    // still reached.
    const QPalette saved = QApplication::palette();
    QApplication::setPalette(QApplication::style()->standardPalette());
    EXPECT_EQ(ChooseByStyle(1, 2), 1);
    // Only the window background and its text are set, dark behind light, which is enough for the
    // second value to be chosen.
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(32, 32, 32));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    QApplication::setPalette(dark);
    EXPECT_EQ(ChooseByStyle(1, 2), 2);
    QApplication::setPalette(saved);
}

TEST(WinUtilsControls, FileTypesBecomeNameFilters)
{
    // The filter text alternates descriptions and patterns, separated by bars. Semicolons between
    // patterns become spaces and *.* becomes a plain *. A trailing bar adds no further entry, and
    // a pattern already written in the description is still appended.
    const struct
    {
        const char* Filter;
        QStringList Expected;
    } cases[] = {
        {"Text|*.txt|All|*.*", {"Text (*.txt)", "All (*)"}},
        {"Images|*.png;*.jpg", {"Images (*.png *.jpg)"}},
        {"Task files (*.buj)|*.buj|", {"Task files (*.buj) (*.buj)"}},
        {"", {""}},
    };
    for (const auto& c : cases) {
        // Starts with an entry that is absent from the expected lists, which shows that the list
        // is replaced rather than extended.
        QStringList items = {QStringLiteral("old")};
        SetFileTypes(items, QString::fromLatin1(c.Filter));
        EXPECT_EQ(items, c.Expected) << c.Filter;
    }
}

TEST(WinUtilsControls, CompareDateTimeTextReadsTheProgramFormats)
{
    // The start formats: yyyy-MM-dd with HH:mm(:ss).
    const struct
    {
        // The two texts need not share a format: a missing time counts as midnight and missing
        // seconds as zero. That makes 09:59:59 earlier than 10:00, and a bare date equal to the
        // same date at 00:00.
        const char* A;
        const char* B;
        int Expected;
    } cases[] = {
        {"2024-01-02 10:00", "2024-01-02 09:59", 1},
        {"2024-01-02 09:59:59", "2024-01-02 10:00", -1},
        {"2024-01-02", "2024-01-02 00:00", 0},
        {"2023-12-31 23:59", "2024-01-01 00:00", -1},
        {"Not yet run", "2024-01-01 00:00", -1}, // no date counts as 0
        {"Not yet run", "", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CompareDateTimeText(QString::fromLatin1(c.A), QString::fromLatin1(c.B)),
                  c.Expected)
            << c.A << " / " << c.B;
}

TEST(WinUtilsControls, IndexOfPairText)
{
    // Positions count pairs from 1, and case is ignored.
    EXPECT_EQ(IndexOfPairText(QStringLiteral("a|x|b|y"), QStringLiteral("Y")), 2);
    // Nothing here contains z, yet the result is 2, the number of pairs. A result equal to the
    // last position is therefore no proof of a match.
    EXPECT_EQ(IndexOfPairText(QStringLiteral("a|x|b|y"), QStringLiteral("z")), 2);
    // A partial match is enough, and the first pair wins: the y inside xyz is found before the
    // later entry that is exactly y.
    EXPECT_EQ(IndexOfPairText(QStringLiteral("a|xyz|b|y"), QStringLiteral("Y")), 1);
    EXPECT_EQ(IndexOfPairText(QStringLiteral("Text|*.txt|All|*.*|Logs|*.log"), ".LOG"), 3);
    EXPECT_EQ(IndexOfPairText(QString(), QStringLiteral("a")), 0);
}

// --- Text measuring

TEST(WinUtilsText, LinesAndExtents)
{
    const QFont font;
    const QFontMetrics fm(font);
    // Text without a line break, even a null string, counts as one line.
    EXPECT_EQ(LineCount(QString()), 1);
    EXPECT_EQ(LineCount(QStringLiteral("a\r\nb\r\nc")), 3);
    EXPECT_EQ(LineCount(QStringLiteral("a\nb")), 2);

    // The longest line sits in the middle, so measuring just the first or the last line would
    // fail. The \r\n breaks must not add to any width either.
    const QString text = QStringLiteral("short\r\na much longer line\r\nmid");
    const int widest = fm.horizontalAdvance(QStringLiteral("a much longer line"));
    EXPECT_EQ(MaxLineWidth(text, fm), widest);
    EXPECT_EQ(MaxLineWidthInFont(text, font), widest);
    // The height is the number of lines times the font height, with no extra leading between
    // lines.
    EXPECT_EQ(TextExtentInFont(text, font), QSize(widest, 3 * fm.height()));
    EXPECT_EQ(TextWidthInFont(QStringLiteral("abc"), font),
              fm.horizontalAdvance(QStringLiteral("abc")));
    EXPECT_EQ(MaxItemWidth({QStringLiteral("a"), QStringLiteral("a much longer line")}, font),
              widest);
    EXPECT_EQ(MaxItemWidth({}, font), 0);
}

TEST(WinUtilsText, FitTextToWidth)
{
    const QFontMetrics fm {QFont()};
    const QString text = QStringLiteral("/home/user/Documents/Qarvon/Daily backup.buj");
    EXPECT_EQ(FitTextToWidth(QStringLiteral("abc"), fm, 1), "abc");
    // However narrow the width, three characters and the dots remain, so the result can be wider
    // than requested. The three-character text above comes back whole for the same width.
    EXPECT_EQ(FitTextToWidth(text, fm, 1), "/ho...");
    EXPECT_EQ(FitTextToWidth(text, fm, fm.horizontalAdvance(text)), text);

    const int width = fm.horizontalAdvance(text) / 2;
    const QString cut = FitTextToWidth(text, fm, width);
    // ASSERT rather than EXPECT, because the code below removes three characters on the assumption
    // that they are the dots.
    ASSERT_TRUE(cut.endsWith(QStringLiteral("...")));
    const QString kept = cut.chopped(3);
    EXPECT_TRUE(text.startsWith(kept));
    EXPECT_LE(fm.horizontalAdvance(cut), width);
    // The longest start that fits.
    EXPECT_GT(fm.horizontalAdvance(text.left(kept.size() + 1) + QStringLiteral("...")), width);

    // A character outside the basic plane is never cut in half.
    const QString wide = QStringLiteral("abcd") + S(u"\U0001F600") + QStringLiteral("efghijkl");
    // Trying each width below the full one moves the cut across the whole string, including the
    // place between the two UTF-16 units of the emoji. A kept part ending in a high surrogate
    // would mean that the pair was split.
    for (int w = 1; w < fm.horizontalAdvance(wide); ++w) {
        const QString r = FitTextToWidth(wide, fm, w);
        const QString head = r.endsWith(QStringLiteral("...")) ? r.chopped(3) : r;
        ASSERT_FALSE(!head.isEmpty() && head.back().isHighSurrogate()) << w;
    }
}

// --- Power

// Replaces the login service and the power question for one test.
class Power : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Maps this test process to session 7. Log-off and screen locking look up the session of
        // the own process, which is why the expected calls carry that number.
        FLogin.ProcessSession.insert(quint32(getpid()), QStringLiteral("7"));
        SetLoginService(&FLogin);
    }
    void TearDown() override
    {
        // The service is registered as a pointer to a fixture member and the question may capture
        // the fixture, so both must be withdrawn before the fixture is destroyed.
        SetLoginService(nullptr);
        SetPowerQuestion({});
    }
    void Answer(bool yes)
    {
        SetPowerQuestion([this, yes](const QString& prompt) {
            // Records the prompt before answering, so a test can check both that a question was
            // asked and in which order.
            FAsked.append(prompt);
            return yes;
        });
    }

    TRecordingLoginService FLogin;
    QStringList FAsked;
};

TEST_F(Power, ShutdownFlagsChooseTheAction)
{
    // The prompts are null here, which skips the question: the actions go ahead although no answer
    // has been set up. EWX_FORCEIFHUNG does not influence the choice, and shutdown, power-off and
    // hybrid shutdown all end in the same PowerOff call.
    const struct
    {
        quint32 Flags;
        const char* Call;
    } cases[] = {
        {EWX_LOGOFF | EWX_FORCEIFHUNG, "TerminateSession(7)"},
        {EWX_SHUTDOWN | EWX_FORCEIFHUNG, "PowerOff"},
        {EWX_POWEROFF | EWX_FORCEIFHUNG, "PowerOff"},
        {EWX_HYBRID_SHUTDOWN | EWX_FORCEIFHUNG, "PowerOff"},
        {EWX_REBOOT, "Reboot"},
    };
    for (const auto& c : cases) {
        // Cleared before each case rather than after it, so the last case's call is still in the
        // list when the loop ends.
        FLogin.Calls.clear();
        EXPECT_TRUE(ShutdownSystem(QString(), c.Flags, 0x80000000)) << c.Call;
        EXPECT_EQ(FLogin.Calls, QStringList {QString::fromLatin1(c.Call)});
    }
    EXPECT_TRUE(ForceShutdownSystem(QString(), false, 0x80000000));
    EXPECT_TRUE(ForceShutdownSystem(QString(), true, 0x80000000));
    // Skips the Reboot left over from the last table row; what follows comes from the two forced
    // calls.
    EXPECT_EQ(FLogin.Calls.mid(1), (QStringList {"PowerOff", "Reboot"}));
}

TEST_F(Power, PromptAnsweredNoDoesNothing)
{
    Answer(false);
    EXPECT_FALSE(ShutdownSystem(QStringLiteral("Shut down now?"), EWX_POWEROFF, 0));
    EXPECT_FALSE(ForceShutdownSystem(QStringLiteral("Restart now?"), true, 0));
    EXPECT_EQ(FAsked, (QStringList {"Shut down now?", "Restart now?"}));
    // A refused prompt must stop the action before the login service is contacted, not merely turn
    // the result into false.
    EXPECT_TRUE(FLogin.Calls.isEmpty());

    Answer(true);
    EXPECT_TRUE(ShutdownSystem(QStringLiteral("Shut down now?"), EWX_POWEROFF, 0));
    EXPECT_EQ(FLogin.Calls, QStringList {"PowerOff"});
}

TEST_F(Power, WithoutADisplayTheQuestionIsAnsweredNo)
{
    // No scripted answer is installed here, so the built-in question is used. Its automatic no is
    // expected on the offscreen platform, hence the hard stop if the tests run on another one.
    ASSERT_EQ(QGuiApplication::platformName(), "offscreen");
    EXPECT_FALSE(ShutdownSystem(QStringLiteral("Log off now?"), EWX_LOGOFF, 0));
    EXPECT_TRUE(FLogin.Calls.isEmpty());
}

TEST_F(Power, FailuresAreReported)
{
    FLogin.PowerResult = false;
    EXPECT_FALSE(ShutdownSystem(QString(), EWX_POWEROFF, 0));
    EXPECT_FALSE(ForceShutdownSystem(QString(), false, 0));

    // Not inside a login session: nothing to log off.
    FLogin.PowerResult = true;
    // Without an entry for this process no session id can be found, so the log-off fails before
    // any call is recorded. PowerResult is true again, which rules it out as the cause.
    FLogin.ProcessSession.clear();
    FLogin.Calls.clear();
    EXPECT_FALSE(ShutdownSystem(QString(), EWX_LOGOFF, 0));
    EXPECT_TRUE(FLogin.Calls.isEmpty());

    // PowerResult is still true, so this failure can come only from the service being unreachable.
    FLogin.Reachable = false;
    EXPECT_FALSE(ForceShutdownSystem(QString(), true, 0));
}

TEST_F(Power, SuspendReportsWhatTheServiceDid)
{
    EXPECT_TRUE(SuspendComputer(false));
    EXPECT_TRUE(SuspendComputer(true));
    EXPECT_EQ(FLogin.Calls, (QStringList {"Sleep(suspend)", "Sleep(hibernate)"}));
    // Sleep has a result switch of its own, separate from the PowerResult used for shutdown and
    // locking.
    FLogin.SleepResult = false;
    EXPECT_FALSE(SuspendComputer(false));
}

TEST_F(Power, LockingTheScreenLocksTheOwnSession)
{
    EXPECT_TRUE(LockWorkStation());
    EXPECT_EQ(FLogin.Calls, QStringList {"LockSession(7)"});
    FLogin.PowerResult = false;
    EXPECT_FALSE(LockWorkStation());
    // Outside a login session there is no screen of ours to lock.
    FLogin.PowerResult = true;
    FLogin.ProcessSession.clear();
    FLogin.Calls.clear();
    EXPECT_FALSE(LockWorkStation());
    EXPECT_TRUE(FLogin.Calls.isEmpty());
}

// --- Code pages

TEST(WinUtilsCodePages, ListIsSortedWithTheDefaultFirst)
{
    QList<TCodePageItem> list;
    ASSERT_TRUE(GetCodePageList(list, QStringLiteral("Automatic")));
    ASSERT_GT(list.size(), 3);
    // The leading space makes the default entry sort ahead of names that begin with a letter or
    // digit. Code page 0 marks it as no specific code page.
    EXPECT_EQ(list.first().Name, " Automatic");
    EXPECT_EQ(list.first().CodePage, 0);
    // The strict comparison also rules out duplicates: two names differing only in case would
    // compare as 0 and fail.
    for (qsizetype i = 1; i < list.size(); ++i)
        EXPECT_LT(QString::compare(list.at(i - 1).Name, list.at(i).Name, Qt::CaseInsensitive), 0)
            << Str(list.at(i).Name);

    bool found1252 = false, foundUtf8 = false;
    for (const TCodePageItem& item : list) {
        found1252 |= item.Name == "ANSI - Latin I - (1252)" && item.CodePage == 1252;
        foundUtf8 |= item.CodePage == 65001;
        // The default entry has no number to show, so it is exempt from the rule that a name ends
        // with its code page in brackets.
        if (item.CodePage) {
            EXPECT_TRUE(
                item.Name.endsWith(QStringLiteral(" - (") + QString::number(item.CodePage) + u')'))
                << Str(item.Name);
        }
    }
    EXPECT_TRUE(found1252);
    EXPECT_TRUE(foundUtf8);

    // Reuses the filled list: without a label no default entry may remain at the front from the
    // first call.
    ASSERT_TRUE(GetCodePageList(list, QString()));
    EXPECT_NE(list.first().CodePage, 0);
    EXPECT_EQ(CodePageCodecName(4711), "");
}

// The OEM code pages decode through IBM's tables, which differ from Microsoft's in a few
// places: the control characters 1A, 1C and 7F are rotated, and some bytes carry a sibling
// character or none.
QString IbmVariant(int codePage, int byte, const QString& microsoft)
{
    // Multi-byte pages such as 932 and 936 lie outside this range and are left alone.
    const bool oem = codePage >= 437 && codePage <= 869;
    // Of the three rotated control characters only 7F can occur here, because the caller starts at
    // byte 20.
    if (oem && byte == 0x7F)
        return QString(QChar(0x1A));
    // For example, byte E6 on page 437 is the micro sign U+00B5 for Python but the Greek letter
    // U+03BC in these tables. U+FFFD stands where the decoder has no character.
    const struct
    {
        int CodePage, Byte;
        char16_t Ibm;
    } variants[] = {
        {437, 0xE6, u'\u03BC'}, {860, 0xE6, u'\u03BC'}, {861, 0xE6, u'\u03BC'},
        {865, 0xE6, u'\u03BC'}, {862, 0xE6, u'\u03BC'}, {863, 0xE6, u'\u03BC'},
        {852, 0xAA, u'\uFFFD'}, {869, 0x88, u'\u0387'}, {869, 0xEF, u'\u00B4'},
    };
    for (const auto& v : variants)
        if (v.CodePage == codePage && v.Byte == byte)
            return QString(QChar(v.Ibm));
    return microsoft;
}

// Python's codecs are named after the code-page numbers: they show that each number decodes as
// that code page.
TEST(WinUtilsCodePages, ListedCodePagesDecodeLikePython)
{
    // The numbers come from the list under test, so a newly listed code page is checked as well.
    // It needs an entry in the script's names if Python does not call it cp plus the number, and
    // one in multi if it is not single-byte.
    QList<TCodePageItem> list;
    GetCodePageList(list, QString());
    QStringList numbers;
    for (const TCodePageItem& item : list)
        numbers.append(QString::number(item.CodePage));

    // For each code page: the bytes 20..FF one by one (single-byte pages) or a sample text
    // (the others) as python decodes them, with "-" for a byte python has no character for.
    const QString script = QStringLiteral(R"(
import sys
names = {1200: 'utf-16-le', 1201: 'utf-16-be', 12000: 'utf-32-le', 12001: 'utf-32-be',
         10000: 'mac_roman', 20866: 'koi8_r', 21866: 'koi8_u', 51932: 'euc_jp', 51949: 'euc_kr',
         54936: 'gb18030', 65001: 'utf-8', 936: 'gbk'}
names.update({28590 + n: 'iso8859_%d' % n for n in range(1, 16)})
multi = {932: '日本語のテキスト', 936: '简体中文', 949: '한국어', 950: '繁體中文', 51932: '日本語',
         51949: '한국어', 54936: '简体中文 €', 65001: 'Grüße €', 1200: 'Grüße 😀',
         1201: 'Grüße 😀', 12000: 'Grüße 😀', 12001: 'Grüße 😀'}
for cp in map(int, sys.argv[1:]):
    name = names.get(cp, 'cp%d' % cp)
    if cp in multi:
        print(cp, 'M', multi[cp].encode(name).hex(), multi[cp].encode('utf-8').hex())
    else:
        out = []
        for b in range(0x20, 0x100):
            try:
                out.append(bytes([b]).decode(name).encode('utf-8').hex())
            except UnicodeDecodeError:
                out.append('-')
        print(cp, 'S', ' '.join(out))
)");
    // Each output line holds the number, M or S, and then hex fields. Hex keeps spaces and line
    // breaks out of the data, so splitting on them below is unambiguous.
    const QByteArray output = RunTool(Python, QStringList {QStringLiteral("-c"), script} + numbers);
    int checked = 0;
    for (const QByteArray& line : output.split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        // Drops the empty piece after the final line break.
        if (parts.size() < 3)
            continue;
        const int cp = parts.at(0).toInt();
        QStringDecoder decoder(CodePageCodecName(cp).toLatin1().constData());
        ASSERT_TRUE(decoder.isValid()) << cp;
        if (parts.at(1) == "M") {
            const QString ours = decoder.decode(QByteArray::fromHex(parts.at(2)));
            EXPECT_EQ(ours, QString::fromUtf8(QByteArray::fromHex(parts.at(3)))) << cp;
        } else {
            for (int b = 0x20; b < 0x100; ++b) {
                // The first two fields are the number and the kind, so byte 20 is at index 2 and
                // byte FF at index 225.
                const QByteArray& want = parts.at(2 + b - 0x20);
                if (want == "-")
                    continue;
                const QString ours = decoder.decode(QByteArray(1, char(b)));
                EXPECT_EQ(ours, IbmVariant(cp, b, QString::fromUtf8(QByteArray::fromHex(want))))
                    << "code page " << cp << " byte " << std::hex << b;
            }
        }
        ++checked;
    }
    // Catches code pages that were silently left out. If Python does not know a codec name, the
    // script stops there, fewer lines arrive, and the count falls short.
    EXPECT_EQ(checked, numbers.size());
}

} // namespace
