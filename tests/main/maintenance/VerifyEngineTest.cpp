/*
 * Checks the verification engine's decisions, texts and counters by calling its methods directly,
 * with made-up paths that are never opened. EngineRig connects an engine to recording doubles for
 * display, log and main window, so a test calls one method and then reads what reached the
 * doubles. The static helpers for ages and status texts need no engine and are checked from
 * tables. One test leaves the services out to show that the engine works without them and cancels
 * where it would have to ask.
 */
#include "maintenance/VerifyEngine.h"

#include "base/Prompts.h"
#include "files/FileErrors.h"

#include "EngineDoubles.h"
#include "TestUtils.h"

#include <gtest/gtest.h>

#include <limits>

using namespace qv;
using namespace qv::test;
using namespace Qt::StringLiterals;

namespace {

// Keeps the last report only, as each call overwrites the one before; a Percent of -1 means that
// nothing was reported yet.
class TRecordingMain : public TMainWindowServices
{
public:
    QString Task;
    int Percent = -1;
    void SetProgressInfo(const QString& taskName, int percentage) override
    {
        Task = taskName;
        Percent = percentage;
    }
};

// Opts is declared before Engine because the engine is constructed from it. The engine keeps
// looking at this same object, so a test may change Opts after the rig is built and the next call
// sees the change.
struct EngineRig
{
    TVerifyOptions Opts;
    TVerifyEngine Engine {Opts};
    TFakeProgress Progress;
    TRecordingLog Log;
    TRecordingMain Main;
    EngineRig()
    {
        Engine.SetProgress(&Progress);
        Engine.SetLog(&Log);
        Engine.SetMainWindow(&Main);
    }
};

TEST(VerifyEngineTest, AgeTestIsUnsignedWithTheDayOpenAtItsEnd)
{
    constexpr quint32 L = 1700000000;
    constexpr quint32 Top = std::numeric_limits<quint32>::max();
    struct TRow
    {
        int kind;
        quint32 time, limit;
        bool pass;
    };
    // Kind 1 passes before the limit, kind 2 from the limit on, and kind 3 within the day that
    // starts at the limit: L + 86399 is its last second, L + 86400 is already outside. For the
    // rows near Top, adding a day in 32 bits would give Top - 10 + 86400 = 86389, an end that lies
    // before its own start. The unknown kind 7 passes nothing.
    const TRow rows[] = {
        {0, 0, L, true},
        {1, L - 1, L, true},
        {1, L, L, false},
        {2, L, L, true},
        {2, L - 1, L, false},
        {3, L - 1, L, false},
        {3, L, L, true},
        {3, L + 86399, L, true},
        {3, L + 86400, L, false},
        // A limit in the last day of the range does not wrap round to pass early times.
        {3, 5, Top - 10, false},
        {3, Top, Top - 10, true},
        {7, L, L, false},
    };
    for (const TRow& r : rows)
        EXPECT_EQ(TVerifyEngine::MatchesAge(r.kind, r.time, r.limit), r.pass)
            << r.kind << ' ' << r.time << ' ' << r.limit;
}

TEST(VerifyEngineTest, StatusTexts)
{
    EXPECT_EQ(TVerifyEngine::FilesVerifiedText(0), u"No files verified"_s);
    EXPECT_EQ(TVerifyEngine::FilesVerifiedText(1), u"1 file verified"_s);
    EXPECT_EQ(TVerifyEngine::FilesVerifiedText(12345), u"12,345 files verified"_s);
    // A zero count leaves its part out, so two zeros give an empty text, and the separator appears
    // only when both parts are present.
    const std::tuple<quint32, quint32, QString> rows[] = {
        {0, 0, QString()},
        {1, 0, u"1 file not found"_s},
        {0, 1, u"1 error"_s},
        {3, 2, u"3 files not found - 2 errors"_s},
        {10000, 0, u"10,000 files not found"_s},
    };
    for (const auto& [missing, errors, text] : rows)
        EXPECT_EQ(TVerifyEngine::MissingAndErrorsText(missing, errors), text);
}

TEST(VerifyEngineTest, ProgressAfterAFileShowsCountersAndTheTask)
{
    EngineRig r;
    r.Engine.VJobName = u"/home/u/tasks/Weekly check.vfj"_s;
    r.Engine.TotalFiles = 3;
    TVerifyCounters c;
    c.FileCount = 2;
    c.ErrorCount = 1;
    // Two of three files are 66.7 percent, which must be rounded to 67 and not cut to 66. The task
    // name loses both its folder and its extension on the way to the main window.
    r.Engine.ShowFileProgress(c, u"was verified"_s, u"/bak/a.txt"_s, 42);
    EXPECT_EQ(r.Progress.Source, ssFile);
    EXPECT_EQ(r.Progress.Prompt, u"/bak/a.txt"_s);
    EXPECT_EQ(r.Progress.Status[1], u"2 files verified"_s);
    EXPECT_EQ(r.Progress.Status[2], u"1 error"_s);
    EXPECT_EQ(r.Progress.TotalPercent, 67);
    EXPECT_EQ(r.Main.Task, u"Verify files: Weekly check"_s);
    EXPECT_EQ(r.Main.Percent, 67);
    // More files than the count found: the bar stops at its end; no count: no division.
    c.FileCount = 5;
    // Five of three would be 167 percent, hence the limit of 100.
    r.Engine.ShowFileProgress(c, QString(), QString(), 0);
    EXPECT_EQ(r.Progress.TotalPercent, 100);
    r.Engine.TotalFiles = 0;
    r.Engine.VJobName.clear();
    r.Engine.ShowFileProgress(c, QString(), QString(), 0);
    EXPECT_EQ(r.Progress.TotalPercent, 0);
    EXPECT_EQ(r.Main.Task, u"Verify files"_s);
}

TEST(VerifyEngineTest, CompareProgressFollowsTheAnnouncedSize)
{
    EngineRig r;
    r.Engine.CompareProgress(acVerify, 0, false);
    EXPECT_EQ(r.Progress.StepPercent, 0);
    // A negative value announces the size of the next file, and later positive values are
    // positions within it: after -2000, position 500 is 25 percent, and 5000 would be 250 but
    // stops at 100. The call with 0 above comes before any announcement and must not divide by the
    // missing size.
    r.Engine.CompareProgress(acVerify, -2000, false);
    EXPECT_EQ(r.Engine.FSize, 2000);
    EXPECT_EQ(r.Progress.Action, acVerify);
    r.Engine.CompareProgress(acVerify, 500, false);
    EXPECT_EQ(r.Progress.StepPercent, 25);
    r.Engine.CompareProgress(acVerify, 5000, false);
    EXPECT_EQ(r.Progress.StepPercent, 100);
}

TEST(VerifyEngineTest, PasswordSourcesInOrder)
{
    {
        // A known password is used without asking.
        EngineRig r;
        r.Engine.CryptPwd = "known";
        EXPECT_EQ(r.Engine.FilePassword(u"%s"_s, u"/f.enc"_s), pwCompare);
        EXPECT_TRUE(r.Progress.PasswordPrompts.isEmpty());
    }
    {
        // The fixed password comes next, as UTF-8.
        EngineRig r;
        r.Opts.DefPwd = u"gr\u00fcn"_s;
        EXPECT_EQ(r.Engine.FilePassword(u"%s"_s, u"/f.enc"_s), pwCompare);
        // The one letter ü becomes the two bytes C3 BC, so the key differs from what a Latin-1
        // conversion would give.
        EXPECT_EQ(r.Engine.CryptPwd, QByteArray("gr\xc3\xbcn"));
        EXPECT_TRUE(r.Progress.PasswordPrompts.isEmpty());
        r.Engine.MakeDecryption();
        EXPECT_NE(r.Engine.Decryption, nullptr);
        // MakeDecryption follows the current password: an empty one removes the decryption object
        // made before, so no old key stays in use.
        r.Engine.CryptPwd.clear();
        r.Engine.MakeDecryption();
        EXPECT_EQ(r.Engine.Decryption, nullptr);
    }
    {
        // Then the prompt, with the file's path shortened; Skip and Cancel.
        EngineRig r;
        r.Engine.Caption = u"Verify"_s;
        // The answers are used up in order: mrYes skips the file, mrOk takes the typed password,
        // and the third prompt finds the list empty, which counts as Cancel.
        r.Progress.PasswordAnswers = {{mrYes, {}}, {mrOk, "typed"}};
        const QString longPath = u"/"_s + QString(80, u'x') + u"/file.enc"_s;
        EXPECT_EQ(r.Engine.FilePassword(u"Need: %s"_s, longPath), pwSkip);
        ASSERT_EQ(r.Progress.PasswordPrompts.size(), 1);
        // The path has 1 + 80 + 9 = 90 characters; "Need: " takes 6, which leaves at most 50 for
        // the shortened path.
        EXPECT_LE(r.Progress.PasswordPrompts[0].size(), 6 + 50);
        EXPECT_TRUE(r.Progress.PasswordPrompts[0].endsWith(u"file.enc"_s));
        EXPECT_FALSE(r.Engine.Stopped());
        EXPECT_EQ(r.Engine.FilePassword(u"%s"_s, u"/f.enc"_s), pwCompare);
        EXPECT_EQ(r.Engine.CryptPwd, QByteArray("typed"));
        // Without this the typed password would count as known, and the next call would return
        // pwCompare without a prompt.
        r.Engine.CryptPwd.clear();
        EXPECT_EQ(r.Engine.FilePassword(u"%s"_s, u"/f.enc"_s), pwCancel);
        EXPECT_TRUE(r.Engine.Stopped());
    }
}

TEST(VerifyEngineTest, WithoutServicesNothingIsShownOrAsked)
{
    TVerifyOptions opts;
    TVerifyEngine engine(opts);
    EXPECT_FALSE(engine.Stopped());
    TVerifyCounters c;
    engine.TotalFiles = 1;
    engine.LogVerified(u"a"_s, 1, u"/r/a"_s);
    // Counting does not depend on a log being set: the missing file must still show up in
    // MissingCount below.
    engine.LogReferenceMissing(c, vkPlain, 6, u"b"_s, u"/r/b"_s);
    engine.ShowFileProgress(c, u"hint"_s, u"p"_s, 1);
    engine.CompareProgress(acVerify, -10, false);
    engine.CompareProgress(acVerify, 5, false);
    engine.PauseResume(true);
    engine.CancelRun();
    EXPECT_EQ(c.MissingCount, 1u);
    // No one to ask: the run is cancelled, not left waiting.
    EXPECT_EQ(engine.FilePassword(u"%s"_s, u"/f.enc"_s), pwCancel);
    EXPECT_TRUE(engine.Stopped());
    // A display set and removed again leaves the default in place.
    TFakeProgress p;
    engine.SetProgress(&p);
    EXPECT_EQ(&engine.Progress(), &p);
    engine.SetProgress(nullptr);
    EXPECT_NE(&engine.Progress(), &p);
}

TEST(VerifyEngineTest, OutcomeLines)
{
    EngineRig r;
    TVerifyCounters c;
    r.Engine.LogVerified(u"sub/a.txt"_s, 2048, u"/ref/sub/a.txt"_s);
    r.Engine.LogSkipped(c, u"b.enc"_s, true);
    r.Engine.LogSkipped(c, u"c.enc"_s, false);
    // The error code joins the kind of failure and the operation with a bitwise or; the expected
    // text below is built from the same combined code.
    r.Engine.LogFailed(c, 1, int(faDecrypt) | rcVerify, u"d.enc"_s, u"D"_s, u"      => detail"_s);
    EXPECT_EQ(c.MissingCount, 1u);
    EXPECT_EQ(c.ErrorCount, 1u);
    // Six entries come from four calls: the verified file and the failed one write two lines each,
    // the skipped ones a single line each.
    ASSERT_EQ(r.Log.Entries.size(), 6u);
    EXPECT_EQ(r.Log.Entries[0].Mode, 2);
    EXPECT_TRUE(r.Log.Entries[0].Text.startsWith(u"      Verified: sub/a.txt ("_s));
    EXPECT_EQ(r.Log.Entries[1].Mode, 3);
    EXPECT_EQ(r.Log.Entries[1].Text, u"      => Reference file: /ref/sub/a.txt"_s);
    EXPECT_EQ(r.Log.Entries[2].Text, u"      Skipped: b.enc"_s);
    EXPECT_EQ(r.Log.Entries[3].Text, u"      Skipped: c.enc"_s);
    EXPECT_TRUE(r.Log.Entries[4].IsError);
    EXPECT_EQ(r.Log.Entries[4].Text,
              u"V: "_s + FileErrorText(int(faDecrypt) | rcVerify, u"d.enc"_s));
    EXPECT_EQ(r.Log.Entries[5].Text, u"      => detail"_s);
}

} // namespace
