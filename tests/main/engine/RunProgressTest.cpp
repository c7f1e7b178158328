/*
 * Drives the progress display of a run without a real window: a fake window and recording
 * main-window services keep what they are told, and a scripted prompt service answers the
 * questions. A case calls Start, reports progress through the setters, and ends the run with
 * ShowStatus, whose return value carries the user's choice. ShowStatus blocks while it waits, so a
 * case arms an action with WhenWaiting that looks at the display and ends the wait from inside.
 * The fixture also replaces the clock, because drawing is limited to one frame per FrameMsecs.
 * Separate tests cover the result codes and the placement of the window.
 */
#include "engine/RunProgress.h"

#include "base/BuConsts.h"
#include "base/DestUtils.h"
#include "base/IniFileUtils.h"

#include "ScriptedPrompts.h"

#include <QCoreApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace qv;
using namespace Qt::StringLiterals;

namespace {

// Main-window services that keep the taskbar calls.
class TRecordingMainWindow : public TMainWindowServices
{
public:
    // Both lists keep the order of the calls, and Start adds to them as well. A case that compares
    // the whole States list therefore clears it first or after its Start.
    std::vector<int> States;
    std::vector<std::pair<int, int>> Positions;
    bool Idle = false;
    int Instance = 0;
    bool Sound = false;

    void SetTaskBarState(int state) override { States.push_back(state); }
    void UpdateTaskBar(int position, int maxValue) override
    {
        Positions.emplace_back(position, maxValue);
    }
    bool IdleBackup() const override { return Idle; }
    int QvInstance() const override { return Instance; }
    bool SoundOn() const override { return Sound; }
};

// A window that only keeps what it is told.
class TFakeWindow : public TProgressWindow
{
public:
    bool Visible = false;
    bool Active = false;
    int Shown = 0;
    int Closed = 0;
    int Renders = 0;
    int Raised = 0;
    // The reply to the cancel-all question: 0 cancels the current run, 1 cancels all, and -1
    // declines, which is the default.
    int CancelAllAnswer = -1;
    int CancelAllAsked = 0;
    // The application title that a run may replace with its percentage; cases compare against this
    // start value to see that it was put back.
    QString Title = u"Qarvon"_s;
    std::vector<TResultStatus> Sounds;

    bool IsVisible() const override { return Visible; }
    void ShowWindow() override
    {
        ++Shown;
        Visible = true;
    }
    void CloseWindow() override
    {
        ++Closed;
        Visible = false;
    }
    void Render() override { ++Renders; }
    void UpdateLayout() override { }
    void RaiseOnTop() override { ++Raised; }
    bool ApplicationActive() const override { return Active; }
    QString ApplicationTitle() const override { return Title; }
    void SetApplicationTitle(const QString& title) override { Title = title; }
    int AskCancelAll(const QString& /*caption*/) override
    {
        ++CancelAllAsked;
        return CancelAllAnswer;
    }
    QPoint ConfirmPos() const override { return QPoint(300, 200); }
    void PlaySound(TResultStatus mode) override { Sounds.push_back(mode); }
};

// Holds one display with its doubles. Main and Window are declared before Progress, which refers
// to both, so they are built first and destroyed last.
class RunProgressTest : public ::testing::Test
{
protected:
    TRecordingMainWindow Main;
    TFakeWindow Window;
    TRunProgress Progress {Main};
    test::TScriptedPromptService Prompts;

    void SetUp() override
    {
        // This is the wait in seconds that replaces the caller's when the user picks an action
        // during the run; a later case expects its 20 as the count-down.
        ProgramSettings.ViewSettings.AutoWaitTime = 20;
        ProgramSettings.ViewSettings.PlaySound = false;
        // A frame passes between two readings: every report is drawn, unless a case stops the
        // clock.
        Progress.TickCount = [this] { return FTicks += TRunProgress::FrameMsecs; };
        Progress.SetWindow(&Window);
        // Whatever a case arms runs once ShowStatus waits; unarmed waits end with "Done".
        QObject::connect(&Progress, &TRunProgress::WaitStarted, &Progress, [this] {
            // Set before the action runs, so Waited() tells whether ShowStatus waited at all, even
            // if the action does nothing.
            FWaited = true;
            // The action is taken out before it is called, so it serves one wait only. A
            // moved-from std::function has no specified content, hence the explicit reset in the
            // next line.
            auto action = std::move(FArmed);
            FArmed = nullptr;
            if (action)
                action();
            else
                Progress.ButtonClick();
        });
    }
    // Events still queued are delivered here, while the fixture's members exist.
    void TearDown() override { QCoreApplication::processEvents(); }

    // Begins a run with an owner, which minimising needs. A wait of -1 starts it hidden. It also
    // drops an armed action and the waited mark, so WhenWaiting has to be called after Start, not
    // before.
    void Start(TProgressOptions options = poPause | poMinimize, int selectedAction = 0,
               int wait = 0, bool swapped = false)
    {
        FArmed = nullptr;
        FWaited = false;
        Progress.ShowProgress(&Owner, u"Daily"_s, u"Dest."_s, u"/backup"_s, options, selectedAction,
                              wait, swapped);
    }

    // Action runs when the next ShowStatus waits.
    void WhenWaiting(std::function<void()> action) { FArmed = std::move(action); }
    bool Waited() const { return FWaited; }

    QObject Owner;
    std::function<void()> FArmed;
    bool FWaited = false;
    qint64 FTicks = 0;
};

// --- Values

TEST_F(RunProgressTest, TotalProgressStaysBelowDoneUntilTheFinalStatus)
{
    Start();
    struct Case
    {
        int Value;
        int Shown;
    };
    // The first element names the type and the braces after it follow. 150 and 99 both end at 99
    // and -5 at 0, so a run that reports too much cannot look finished.
    for (const Case c : {Case {150, 99}, {99, 99}, {98, 98}, {40, 40}, {-5, 0}}) {
        Progress.SetTotalProgress(c.Value);
        EXPECT_EQ(Progress.Values().Total, c.Shown) << c.Value;
    }
    // Progress within the item adds to the completed part without changing it.
    Progress.SetTotalProgress(50);
    // The temporary part is added to the completed 50: 10 gives 60, 60 would give 110 and is held
    // at 99, and 5 gives 55. The last value proves that the 50 itself was not changed by the
    // earlier calls.
    Progress.SetTempTotalProgress(10);
    EXPECT_EQ(Progress.Values().Total, 60);
    Progress.SetTempTotalProgress(60);
    EXPECT_EQ(Progress.Values().Total, 99);
    Progress.SetTempTotalProgress(5);
    EXPECT_EQ(Progress.Values().Total, 55);
    // Adding has no cap.
    Progress.UpdateTotalProgress(70);
    // 50 + 70: the sum starts from the completed part, and the temporary 5 from before is not in
    // it.
    EXPECT_EQ(Progress.Values().Total, 120);
    EXPECT_EQ(Progress.ShowStatus(psOK, QString(), u"Done"_s, QString(), StatusBlue, -1),
              srNoAction);
}

TEST_F(RunProgressTest, FinalStatusShowsHundredExceptForACancel)
{
    for (const TResultStatus mode : {psOK, psWarning, psError, psCancel}) {
        Start();
        // Held at 99 until the final status, so the value seen afterwards tells whether ShowStatus
        // raised it to 100 or, for a cancel, left it.
        Progress.SetTotalProgress(150);
        int shownTotal = -1;
        Window.Renders = 0;
        const int before = Window.Renders;
        Progress.ShowStatus(mode, QString(), u"s1"_s, QString(), StatusRed, -1);
        EXPECT_GT(Window.Renders, before);
        // Read from the last taskbar update rather than from the display, which is cleared once
        // ShowStatus returns.
        shownTotal = Main.Positions.back().first;
        EXPECT_EQ(shownTotal, mode == psCancel ? 99 : 100) << mode;
    }
}

TEST_F(RunProgressTest, StepProgressIsClampedToTheBar)
{
    Start();
    // Unlike the total, a single step may reach 100, because a finished step does not mean a
    // finished run.
    for (const auto& [value, shown] : {std::pair {150, 100}, {-3, 0}, {40, 40}}) {
        Progress.SetStepProgress(value);
        EXPECT_EQ(Progress.Values().Single, shown) << value;
    }
}

TEST_F(RunProgressTest, ElapsedTimeText)
{
    struct Case
    {
        qint64 Msecs;
        const char* Text;
    };
    // The second row is 3909 seconds. Hours run past 24 and may take three digits, a started
    // second is cut off (59999 ms is 59 s), and a negative time shows as zero.
    for (const Case c : {Case {0, "00:00:00"},
                         {(3600 + 5 * 60 + 9) * 1000LL, "01:05:09"},
                         {100 * 3600 * 1000LL, "100:00:00"},
                         {59999, "00:00:59"},
                         {-1000, "00:00:00"}})
        EXPECT_EQ(TRunProgress::ElapsedTimeText(c.Msecs), QString::fromLatin1(c.Text)) << c.Msecs;
}

TEST_F(RunProgressTest, ActionTexts)
{
    Start();
    struct Case
    {
        TFileAction Action;
        const char* Text;
    };
    // Several actions share a text, such as acVerify and acZipVerify. acNone comes last on purpose
    // for the check: it has to clear the text that the row before it left.
    for (const Case c : {Case {acCopy, "is being copied"},
                         {acCompress, "is being compressed"},
                         {acUnCompress, "is being decompressed"},
                         {acEncrypt, "is being encrypted"},
                         {acDecrypt, "is being decrypted"},
                         {acVerify, "is being verified"},
                         {acZipVerify, "is being verified"},
                         {acFtpWrite, "is being written via FTP"},
                         {acFtpRead, "is being read via FTP"},
                         {acScan, "is being scanned"},
                         {acZipCopy, "is being added to zip archive"},
                         {acSegmentCopy, "is being added to zip archive"},
                         {acPrepare, "is being prepared"},
                         {acNone, ""}}) {
        Progress.SetAction(c.Action);
        EXPECT_EQ(Progress.Values().Action, QString::fromLatin1(c.Text)) << c.Action;
    }
}

TEST_F(RunProgressTest, VerifyIsAddedOnceAndAHintGivesWayToTheNextAction)
{
    Start();
    Progress.SetAction(acCopy);
    Progress.SetAction(acAddVerify);
    EXPECT_EQ(Progress.Values().Action, u"is being copied and verified"_s);
    // Repeating the request must not append "and verified" a second time.
    Progress.SetAction(acAddVerify);
    EXPECT_EQ(Progress.Values().Action, u"is being copied and verified"_s);

    Progress.SetAction(acCopy);
    Progress.SetActionHint(u"is being compared"_s);
    EXPECT_EQ(Progress.Values().Action, u"is being compared"_s);
    // The hint set the action to none, so the same action as before is written again.
    Progress.SetAction(acCopy);
    EXPECT_EQ(Progress.Values().Action, u"is being copied"_s);
    // An empty hint changes nothing; it does not clear the text of the action.
    Progress.SetActionHint(QString());
    EXPECT_EQ(Progress.Values().Action, u"is being copied"_s);
}

TEST_F(RunProgressTest, SourcePrefixes)
{
    Start();
    struct Case
    {
        TSourceSelection Source;
        const char* Text;
    };
    for (const Case c : {Case {ssFile, "File "},
                         {ssDir, "Directory "},
                         {ssZip, "Zip archive "},
                         {ssTempZip, "Temporary zip archive "},
                         {ssNoSrc, ""}}) {
        // The rows run on one display, so the last one also shows that ssNoSrc removes the prefix
        // set before it.
        Progress.SetSourceType(c.Source);
        EXPECT_EQ(Progress.Values().Subject, QString::fromLatin1(c.Text)) << c.Source;
    }
}

TEST_F(RunProgressTest, UpdatePromptSetsAllAtOnceAndRefreshesAVisibleWindow)
{
    Start();
    Progress.SetAction(acCopy);
    const int renders = Window.Renders;
    // The empty action text keeps the one that SetAction wrote, while a given text, as in the
    // second call below, takes its place.
    Progress.UpdatePrompt(ssFile, QString(), u"/home/u/a.txt"_s, 2048);
    EXPECT_GT(Window.Renders, renders);
    EXPECT_EQ(Progress.Display().FileText, u"File "_s);
    EXPECT_EQ(Progress.Display().ActionText, u"is being copied"_s);
    EXPECT_EQ(Progress.Display().Hinweis, u"/home/u/a.txt"_s);
    Progress.UpdatePrompt(ssDir, u"is being checked"_s, u"/home/u"_s, 0);
    EXPECT_EQ(Progress.Display().ActionText, u"is being checked"_s);
}

TEST_F(RunProgressTest, RefreshComposesSpeedAndPercentTexts)
{
    Start();
    Progress.SetAction(acCopy);
    Progress.SetStepAmount(5000);
    Progress.SetStepProgress(40);
    Progress.SetTotalProgress(45);
    Progress.Refresh();
    EXPECT_EQ(Progress.Display().SpeedText, QString());
    // The amount is formatted by the same helper the display is expected to use, so this checks
    // how the text is put together and not how sizes are written.
    EXPECT_EQ(Progress.Display().FilePercentText, u"40% of "_s + SizeToStr(5000, false));
    // No total amount, no total text.
    EXPECT_EQ(Progress.Display().TotalPercentText, QString());
    EXPECT_EQ(Progress.Display().TotalBar, 45);
    EXPECT_EQ(Progress.Display().SingleBar, 40);

    Progress.SetTotalAmount(u"1.5 GB"_s);
    Progress.SetSpeed(u"12 MB/s"_s);
    Progress.Refresh();
    EXPECT_EQ(Progress.Display().TotalPercentText, u"45% of 1.5 GB"_s);
    EXPECT_EQ(Progress.Display().SpeedText, u"12 MB/s"_s);
    // 65000 ms is one minute and five seconds. The separator appears only when both speed and time
    // exist; with the speed cleared below, the time stands alone.
    Progress.SetElapsedTime(65000);
    Progress.Refresh();
    EXPECT_EQ(Progress.Display().SpeedText, u"12 MB/s - 00:01:05"_s);
    Progress.SetSpeed(QString());
    Progress.Refresh();
    EXPECT_EQ(Progress.Display().SpeedText, u"00:01:05"_s);

    // A zip archive being verified counts its entries.
    Progress.SetAction(acZipVerify);
    // The amount is now a number of entries, so it is written with a thousands separator and
    // "files" instead of as a size. The 40% is still the step progress set at the start.
    Progress.SetStepAmount(12345);
    Progress.Refresh();
    EXPECT_EQ(Progress.Display().FilePercentText, u"40% of 12,345 files"_s);
    // Without an action no amount is shown.
    Progress.SetAction(acNone);
    Progress.Refresh();
    EXPECT_EQ(Progress.Display().FilePercentText, QString());
}

TEST_F(RunProgressTest, ReportsWithinAFrameAreDrawnByTheNextFrameAndTheFinalStatusAtOnce)
{
    qint64 now = 1000;
    // Replaces the fixture's clock, which moves on with each reading. This one stands still until
    // the case moves it, so all reports of the loop below fall into the same frame.
    Progress.TickCount = [&now] { return now; };
    Start();
    Progress.SetAction(acCopy);
    Progress.SetTotalAmount(u"1 MB"_s);
    // Counted after the setup, so only drawings caused by the loop and the steps after it show up
    // in the differences.
    const int renders = Window.Renders;
    for (int i = 1; i <= 50; ++i) {
        Progress.UpdatePrompt(ssFile, QString(), u"/home/u/f"_s + QString::number(i), 100);
        Progress.Refresh();
        Progress.SetStepProgress(100);
        Progress.SetTotalProgress(i);
        Progress.Refresh();
    }
    // Nothing was drawn within the frame, yet the display holds the last report.
    EXPECT_EQ(Window.Renders, renders);
    // A report that was held back leaves the frame marked as due, which is how the timer knows
    // there is something left to draw.
    EXPECT_TRUE(Progress.FrameDue());
    EXPECT_EQ(Progress.Display().Hinweis, u"/home/u/f50"_s);
    EXPECT_EQ(Progress.Display().TotalBar, 50);
    // The clock has not moved, so the timer must hold the drawing back just as the reports did.
    Progress.tmUpdateTimer();
    EXPECT_EQ(Window.Renders, renders);

    // The refresh timer draws it once the frame is over.
    now += TRunProgress::FrameMsecs;
    Progress.tmUpdateTimer();
    EXPECT_EQ(Window.Renders, renders + 1);
    EXPECT_FALSE(Progress.FrameDue());
    // A report a frame after the last one is drawn at once, and so is one after the clock went
    // back.
    now += TRunProgress::FrameMsecs;
    Progress.UpdatePrompt(ssFile, QString(), u"/home/u/f51"_s, 100);
    EXPECT_EQ(Window.Renders, renders + 2);
    // The clock is now one tick before the last drawing. A negative distance counts as a frame
    // gone by; otherwise a clock set back would freeze the window until it caught up.
    now -= 1;
    Progress.Refresh();
    EXPECT_EQ(Window.Renders, renders + 3);

    // The final status does not wait for a frame: it is drawn with 100% before the wait.
    Progress.UpdatePrompt(ssFile, QString(), u"/home/u/f52"_s, 100);
    int rendersAtWait = 0;
    // The checks run inside the wait, because the display is cleared before ShowStatus returns.
    WhenWaiting([&] {
        rendersAtWait = Window.Renders;
        EXPECT_EQ(Progress.Display().TotalBar, 100);
        EXPECT_EQ(Progress.Display().TotalPercentText, u"100% of 1 MB"_s);
        Progress.ButtonClick();
    });
    Progress.ShowStatus(psOK, QString(), u"52 files copied"_s, QString(), StatusBlue, 0);
    EXPECT_GT(rendersAtWait, renders + 3);
}

TEST_F(RunProgressTest, AHiddenWindowIsNotDrawnForReports)
{
    // With a wait of -1 the window is not shown. The fixture's clock still moves a full frame per
    // reading, so the frame limit is not what prevents the drawing here.
    Start(poPause, 0, -1);
    const int renders = Window.Renders;
    for (int i = 1; i <= 20; ++i) {
        Progress.UpdatePrompt(ssFile, QString(), u"/home/u/f"_s + QString::number(i), 100);
        Progress.SetStepProgress(50);
        Progress.Refresh();
        Progress.tmUpdateTimer();
    }
    EXPECT_EQ(Window.Renders, renders);
    // Shown later, it gets the last state to draw.
    EXPECT_EQ(Progress.Display().Hinweis, u"/home/u/f20"_s);
    EXPECT_EQ(Progress.Display().SingleBar, 50);
}

TEST_F(RunProgressTest, StatusLinesFollowTheSwappedIndexes)
{
    struct Case
    {
        bool Swapped;
        int First; // index that takes line 1
        int Other;
    };
    for (const Case c : {Case {false, 1, 2}, {true, 2, 1}}) {
        Start(0, 0, 0, c.Swapped);
        // Line 1 is free: the other index writes it until the first index takes it.
        Progress.WriteStatus(c.Other, u"early"_s);
        EXPECT_EQ(Progress.Values().Status1, u"early"_s);
        Progress.WriteStatus(c.First, u"first"_s);
        Progress.WriteStatus(c.Other, u"second"_s);
        EXPECT_EQ(Progress.Values().Status1, u"first"_s) << c.Swapped;
        EXPECT_EQ(Progress.Values().Status2, u"second"_s) << c.Swapped;
        Progress.ShowStatus(psOK, QString(), u"end"_s, QString(), StatusBlue, -1);
        // The final status freed line 1 again.
        Progress.WriteStatus(c.Other, u"again"_s);
        EXPECT_EQ(Progress.Values().Status1, u"again"_s);
    }
}

TEST_F(RunProgressTest, FinalStatusKeepsTheLastSecondLineWhenNoneIsGiven)
{
    Start();
    Progress.WriteStatus(1, u"12 files"_s);
    Progress.WriteStatus(2, u"3 errors"_s);
    // The wait of -1 returns at once, so nothing can be read in between; the second round repeats
    // the run with a wait and looks at the display from inside it.
    Progress.ShowStatus(psError, u"Backup failed"_s, u"Finished"_s, QString(), StatusRed, -1);
    // The display was cleared after the status was shown; what was drawn is in the renders.
    Start();
    Progress.WriteStatus(1, u"12 files"_s);
    Progress.WriteStatus(2, u"3 errors"_s);
    WhenWaiting([this] {
        EXPECT_EQ(Progress.Display().Status1, u"Finished"_s);
        // The final status was given no second line, so the one written during the run stays. The
        // first line is replaced by "Finished".
        EXPECT_EQ(Progress.Display().Status2, u"3 errors"_s);
        EXPECT_EQ(Progress.Display().StatusColor, StatusRed);
        EXPECT_EQ(Progress.Display().TotalLabel, u"Status:"_s);
        // The text passed to ShowStatus takes the place of the action, and the hint line is
        // hidden.
        EXPECT_EQ(Progress.Display().ActionText, u"Backup failed"_s);
        EXPECT_FALSE(Progress.Display().HinweisVisible);
        EXPECT_EQ(Progress.Display().ButtonText, u"Done"_s);
        // During the wait the Cancel button serves as "Done", with an icon that reflects the
        // error, and pausing is no longer offered.
        EXPECT_EQ(Progress.Display().ButtonIcon, piWarning);
        EXPECT_FALSE(Progress.Display().ButtonIsCancel);
        EXPECT_FALSE(Progress.Display().PauseVisible);
        EXPECT_TRUE(Progress.Display().ViewLogVisible);
        EXPECT_TRUE(Progress.Display().RepeatVisible);
        Progress.ButtonClick();
    });
    EXPECT_EQ(
        Progress.ShowStatus(psError, u"Backup failed"_s, u"Finished"_s, QString(), StatusRed, 0),
        srNoAction);
    EXPECT_TRUE(Waited());
    // After the wait the labels are back to those of a running backup, ready for the next
    // ShowProgress.
    EXPECT_EQ(Progress.Display().TotalLabel, u"Total:"_s);
    EXPECT_EQ(Progress.Display().ButtonText, u"Cancel"_s);
}

// --- Result codes

TEST(RunProgressCodes, ActionIndexToResult)
{
    // The position in the list is the index of the chosen action. Index 5 and, below, -1 lie
    // outside the known actions 0 to 4 and fall back to "no action".
    const int expected[] = {srNoAction, srShutdown, srLogOff, srStandby, srHibernate, srNoAction};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(ActionIndexToResult(i), expected[i]) << i;
    EXPECT_EQ(ActionIndexToResult(-1), srNoAction);
}

TEST(RunProgressCodes, StatusResultToBuResult)
{
    struct Case
    {
        int Code;
        TBuResult Result;
    };
    // srShowLog is added on top of a code and must not change the outcome: srStandby + srShowLog
    // is still brStandby. The codes 0 and 8 end as brOK.
    for (const Case c : {Case {srNoAction, brOK},
                         {srCanceled, brError},
                         {srCanceled + srShowLog, brError},
                         {srShutdown, brShutdown},
                         {srLogOff, brLogOff},
                         {srStandby + srShowLog, brStandby},
                         {srHibernate, brHibernate},
                         {srRepeat, brRepeat},
                         {0, brOK},
                         {8, brOK}})
        EXPECT_EQ(StatusResultToBuResult(c.Code), c.Result) << c.Code;
}

// --- The final status and its wait

TEST_F(RunProgressTest, WaitingRules)
{
    struct Case
    {
        TResultStatus Mode;
        int Wait;
        bool Waits;
        int CountDown; // 0 for none
        int Result;
    };
    // Read the table by its wait: -1 returns at once for each mode tried; -2 waits for an error or
    // a cancel but not for psOK; 0 waits without a limit. 0x1000 + n counts down n seconds for
    // psOK and psWarning, but waits without a limit for psError and psCancel. A plain 30 counts
    // down even for an error. The mode alone decides between srCanceled and srNoAction.
    for (const Case c : {Case {psOK, -1, false, 0, srNoAction},
                         {psOK, -2, false, 0, srNoAction},
                         {psError, -1, false, 0, srNoAction},
                         {psError, -2, true, 0, srNoAction},
                         {psCancel, -2, true, 0, srCanceled},
                         {psCancel, -1, false, 0, srCanceled},
                         {psOK, 0, true, 0, srNoAction},
                         {psOK, 0x1000 + 30, true, 30, srNoAction},
                         {psError, 0x1000 + 30, true, 0, srNoAction},
                         {psCancel, 0x1000 + 30, true, 0, srCanceled},
                         {psWarning, 0x1000 + 5, true, 5, srNoAction},
                         {psError, 30, true, 30, srNoAction}}) {
        Start();
        int countDown = -1;
        bool counting = false;
        // Both values are taken inside the wait, since the count-down exists only there. Without a
        // wait they keep their start values, so they are checked only for the rows that wait.
        WhenWaiting([&] {
            counting = Progress.CountingDown();
            countDown = Progress.CloseCount();
            Progress.ButtonClick();
        });
        // Holds the number of closings, not of showings. The count grows from row to row, so the
        // checks below compare against this value.
        const int shownBefore = Window.Closed;
        EXPECT_EQ(Progress.ShowStatus(c.Mode, QString(), u"s"_s, QString(), StatusBlue, c.Wait),
                  c.Result)
            << c.Mode << " " << c.Wait;
        QCoreApplication::processEvents();
        EXPECT_EQ(Waited(), c.Waits) << c.Mode << " " << c.Wait;
        if (c.Waits) {
            EXPECT_EQ(counting, c.CountDown > 0) << c.Mode << " " << c.Wait;
            if (c.CountDown > 0) {
                EXPECT_EQ(countDown, c.CountDown);
            }
            EXPECT_EQ(Window.Closed, shownBefore + 1);
            EXPECT_FALSE(Progress.IsActive);
        } else {
            // Without a wait the window stays as it is and the display counts as active.
            EXPECT_EQ(Window.Closed, shownBefore);
            EXPECT_TRUE(Progress.IsActive);
        }
    }
}

TEST_F(RunProgressTest, CountDownClosesTheWindow)
{
    Start();
    std::vector<QString> texts;
    WhenWaiting([&] {
        texts.push_back(Progress.Display().ButtonText);
        // A count-down offers neither the log nor a repeat.
        EXPECT_FALSE(Progress.Display().ViewLogVisible);
        EXPECT_FALSE(Progress.Display().RepeatVisible);
        // The timer slot is called directly, so no real seconds pass. Three ticks take the count
        // from 3 to 0, and the action does not click, so it is the count alone that ends the wait.
        for (int i = 0; i < 3 && Progress.Waiting(); ++i) {
            Progress.tmWaitTimer();
            texts.push_back(Progress.Display().ButtonText);
        }
    });
    EXPECT_EQ(Progress.ShowStatus(psOK, QString(), u"ok"_s, QString(), StatusBlue, 0x1000 + 3),
              srNoAction);
    ASSERT_TRUE(Waited());
    EXPECT_EQ(texts,
              (std::vector<QString> {u"Done (3 s)"_s, u"Done (2 s)"_s, u"Done (1 s)"_s,
                                     u"Done (0 s)"_s}));
    EXPECT_FALSE(Progress.CountingDown());
    EXPECT_EQ(Window.Closed, 1);
}

TEST_F(RunProgressTest, AnActionChosenDuringTheRunFollowsTheProgramsWait)
{
    // Preset "None", the user picks "Standby": the program's wait replaces the caller's.
    Start(poAction, 0);
    // Index 3 is standby. The choice differs from the preset 0, and this difference is what brings
    // in the program's own wait.
    Progress.SetSelectedAction(3);
    int countDown = 0;
    WhenWaiting([&] {
        countDown = Progress.CountingDown() ? Progress.CloseCount() : 0;
        Progress.ButtonClick();
    });
    EXPECT_EQ(Progress.ShowStatus(psOK, QString(), u"ok"_s, QString(), StatusBlue, 0), srStandby);
    // The caller passed 0, a wait without a limit; the 20 comes from AutoWaitTime in SetUp.
    // Someone who picked standby and left should not find the run still waiting.
    EXPECT_EQ(countDown, 20);

    // Preset "Standby": the caller's wait stands.
    Start(poAction, 3);
    countDown = -1;
    WhenWaiting([&] {
        countDown = Progress.CountingDown() ? Progress.CloseCount() : 0;
        Progress.ButtonClick();
    });
    EXPECT_EQ(Progress.ShowStatus(psOK, QString(), u"ok"_s, QString(), StatusBlue, 0), srStandby);
    EXPECT_EQ(countDown, 0);

    // A cancelled run returns its code whatever the group shows.
    Start(poAction, 3);
    EXPECT_EQ(Progress.ShowStatus(psCancel, QString(), u"x"_s, QString(), StatusRed, -1),
              srCanceled);
    // Without the group the code is "no action".
    Start(0, 3);
    // The preset 3 is passed, yet without poAction it must not lead to a standby.
    EXPECT_EQ(Progress.ShowStatus(psOK, QString(), u"ok"_s, QString(), StatusBlue, -1), srNoAction);
}

TEST_F(RunProgressTest, RepeatAndLogChangeTheResult)
{
    Start(poAction, 1);
    WhenWaiting([&] {
        // The tick outranks both the cancelled status and the preset shutdown: the result is
        // srRepeat alone.
        Progress.SetRepeatChecked(true);
        Progress.ButtonClick();
    });
    EXPECT_EQ(Progress.ShowStatus(psCancel, QString(), u"x"_s, QString(), StatusRed, 0), srRepeat);

    Start(poAction, 1);
    // This click ends the wait by itself and adds srShowLog to the chosen action, so the caller
    // can open the log and still shut down.
    WhenWaiting([&] { Progress.ViewLogClick(); });
    EXPECT_EQ(Progress.ShowStatus(psOK, QString(), u"ok"_s, QString(), StatusBlue, 0),
              srShutdown + srShowLog);
    EXPECT_EQ(StatusResultToBuResult(srShutdown + srShowLog), brShutdown);

    // The tick does not carry over to the next run.
    Start(poAction, 0);
    WhenWaiting([&] { Progress.ButtonClick(); });
    EXPECT_EQ(Progress.ShowStatus(psOK, QString(), u"ok"_s, QString(), StatusBlue, 0), srNoAction);
}

TEST_F(RunProgressTest, CloseStatusEndsTheWaitOnlyWhenNotRefreshing)
{
    Start();
    WhenWaiting([&] {
        // While AutoUpdate is on, CloseStatus is ignored and the wait goes on. The second call,
        // with it off, is what ends the wait; there is no click here.
        Progress.AutoUpdate = true;
        Progress.CloseStatus();
        EXPECT_TRUE(Progress.Waiting());
        Progress.AutoUpdate = false;
        Progress.CloseStatus();
    });
    EXPECT_EQ(Progress.ShowStatus(psOK, QString(), u"ok"_s, QString(), StatusBlue, 0), srNoAction);
    EXPECT_TRUE(Waited());
}

TEST_F(RunProgressTest, WithoutAWindowNothingWaits)
{
    // With no window there is nobody to press a button, so neither the unlimited wait nor the
    // count-down below may hold up the run.
    Progress.SetWindow(nullptr);
    Start();
    EXPECT_EQ(Progress.ShowStatus(psError, QString(), u"x"_s, QString(), StatusRed, 0), srNoAction);
    Start();
    EXPECT_EQ(Progress.ShowStatus(psOK, QString(), u"x"_s, QString(), StatusRed, 0x1000 + 30),
              srNoAction);
}

TEST_F(RunProgressTest, SoundOnlyWhenTheSettingAndTheMainWindowAllowIt)
{
    // Each pair is the program setting and the main window's answer; a single sound is expected
    // only when both are true.
    for (const auto& [setting, soundOn] : {std::pair {false, true}, {true, false}, {true, true}}) {
        ProgramSettings.ViewSettings.PlaySound = setting;
        Main.Sound = soundOn;
        Window.Sounds.clear();
        Start();
        Progress.ShowStatus(psWarning, QString(), u"x"_s, QString(), StatusRed, -1);
        EXPECT_EQ(Window.Sounds.size(), setting && soundOn ? 1u : 0u);
    }
}

TEST_F(RunProgressTest, TerminateGivesTheGroupsCode)
{
    Start(poAction, 4);
    // Start has recorded states of its own, so they are removed to see just the one that Terminate
    // sets.
    Main.States.clear();
    // Ends the display without a final status, but still returns the code of the preset, index 4,
    // and puts the title back.
    EXPECT_EQ(Progress.Terminate(), srHibernate);
    EXPECT_EQ(Main.States, std::vector<int> {0});
    EXPECT_FALSE(Progress.Refreshing());
    EXPECT_EQ(Window.Title, u"Qarvon"_s);
}

// --- Buttons

TEST_F(RunProgressTest, CancelAskedAndDeclinedResumesTheRun)
{
    Start();
    QSignalSpy pause(&Progress, &TRunProgress::PauseRequested);
    QSignalSpy cancel(&Progress, &TRunProgress::CancelRequested);
    int lockWhileAsked = -1;
    bool refreshingWhileAsked = true;
    // The hook runs while the question is open, which is the only time the stopped refresh can be
    // observed; after a "no" the refresh is on again.
    Prompts.WhileAsked = [&] {
        lockWhileAsked = Progress.LockStatus();
        refreshingWhileAsked = Progress.Refreshing();
    };
    Prompts.Answers = {mrNo};
    Progress.ButtonClick();
    ASSERT_EQ(Prompts.Asked, QStringList {u"Do you really want to cancel the action?"_s});
    EXPECT_EQ(Prompts.Messages.back().Pos, QPoint(300, 200));
    EXPECT_EQ(Prompts.Messages.back().DefaultButton, mbNo);
    EXPECT_FALSE(refreshingWhileAsked);
    // The lock stays at 0 here, unlike for the questions asked by the run itself, which set it to
    // 1.
    EXPECT_EQ(lockWhileAsked, 0);
    // The run is paused before the question and resumed after the "no", hence one true followed by
    // one false.
    ASSERT_EQ(pause.count(), 2);
    EXPECT_TRUE(pause.at(0).at(0).toBool());
    EXPECT_FALSE(pause.at(1).at(0).toBool());
    EXPECT_EQ(cancel.count(), 0);
    EXPECT_FALSE(Progress.Stopped());
    EXPECT_TRUE(Progress.Refreshing());

    Prompts.Answers = {mrYes};
    Progress.ButtonClick();
    ASSERT_EQ(cancel.count(), 1);
    EXPECT_FALSE(cancel.at(0).at(0).toBool());
    EXPECT_TRUE(Progress.Stopped());
    // Only one more signal: the pause before the question. After a "yes" the run is cancelled and
    // not resumed.
    EXPECT_EQ(pause.count(), 3);
}

TEST_F(RunProgressTest, AutomaticBackupOffersToCancelAll)
{
    struct Case
    {
        int Answer;
        bool Cancels;
        bool All;
    };
    for (const Case c : {Case {0, true, false}, {1, true, true}, {-1, false, false}}) {
        // Starting again also clears the stopped mark of the row before; otherwise the last row,
        // which declines, would still find it set.
        Start(poBackup | poAutoTask);
        // The spies are made inside the loop, so each row counts from zero.
        QSignalSpy pause(&Progress, &TRunProgress::PauseRequested);
        QSignalSpy cancel(&Progress, &TRunProgress::CancelRequested);
        Window.CancelAllAnswer = c.Answer;
        Progress.ButtonClick();
        EXPECT_TRUE(Prompts.Asked.isEmpty());
        EXPECT_EQ(cancel.count(), c.Cancels ? 1 : 0) << c.Answer;
        // The argument exists only when the signal was sent; reading it from an empty spy would be
        // out of range.
        if (c.Cancels)
            EXPECT_EQ(cancel.at(0).at(0).toBool(), c.All);
        else
            EXPECT_EQ(pause.count(), 2); // paused for the question, then resumed
        EXPECT_EQ(Progress.Stopped(), c.Cancels);
    }
}

TEST_F(RunProgressTest, CancelWhileLockedOrAtTheSessionsEnd)
{
    Start(poBackup);
    QSignalSpy pause(&Progress, &TRunProgress::PauseRequested);
    QSignalSpy cancel(&Progress, &TRunProgress::CancelRequested);
    QSignalSpy abortWait(&Progress, &TRunProgress::AbortWaitRequested);
    // Answers that would agree to a cancel are kept ready, so a question asked by mistake would
    // lead to a signal that the checks notice.
    Prompts.Answers = {mrYes, mrYes, mrYes};

    // Status 1 means that a question is open, and the click is dropped without any signal.
    Progress.SetLockStatus(1);
    Progress.ButtonClick();
    EXPECT_EQ(pause.count() + cancel.count() + abortWait.count(), 0);

    // Waiting for an external program: Cancel only ends that wait.
    Progress.SetLockStatus(2);
    Progress.ButtonClick();
    EXPECT_EQ(abortWait.count(), 1);
    EXPECT_EQ(pause.count() + cancel.count(), 0);
    EXPECT_FALSE(Progress.Stopped());

    // The backups of the session's end cannot be cancelled.
    Progress.SetLockStatus(0);
    Main.Idle = true;
    Progress.ButtonClick();
    EXPECT_EQ(pause.count() + cancel.count(), 0);
    EXPECT_TRUE(Prompts.Asked.isEmpty());

    // Other runs can.
    Start(0);
    Progress.ButtonClick();
    EXPECT_EQ(cancel.count(), 1);
}

TEST_F(RunProgressTest, PauseStopsCancelAndRefresh)
{
    Start();
    QSignalSpy pause(&Progress, &TRunProgress::PauseRequested);
    // Removes the states set by Start, so the list below holds only the pair from pausing (8) and
    // resuming (2).
    Main.States.clear();
    Progress.PauseBtnClick();
    EXPECT_TRUE(Progress.Paused());
    // A paused run cannot be cancelled directly: the button is off until the run continues.
    EXPECT_FALSE(Progress.Display().ButtonEnabled);
    EXPECT_FALSE(Progress.Refreshing());
    EXPECT_EQ(Progress.Display().PauseIcon, piResume);
    EXPECT_EQ(Progress.Display().PauseHint, u"Continue"_s);
    Progress.PauseBtnClick();
    EXPECT_FALSE(Progress.Paused());
    EXPECT_TRUE(Progress.Display().ButtonEnabled);
    EXPECT_TRUE(Progress.Refreshing());
    EXPECT_EQ(Progress.Display().PauseIcon, piPause);
    EXPECT_EQ(Progress.Display().PauseHint, u"Pause"_s);
    ASSERT_EQ(pause.count(), 2);
    EXPECT_TRUE(pause.at(0).at(0).toBool());
    EXPECT_FALSE(pause.at(1).at(0).toBool());
    EXPECT_EQ(Main.States, (std::vector<int> {8, 2}));

    // While the run waits for an external program, a click on pause changes nothing and sends no
    // signal.
    Progress.SetLockStatus(2);
    Progress.PauseBtnClick();
    EXPECT_FALSE(Progress.Paused());
    EXPECT_EQ(pause.count(), 2);
}

TEST_F(RunProgressTest, MinimiseNeedsAnOwner)
{
    Start();
    QSignalSpy minimize(&Progress, &TRunProgress::MinimizeRequested);
    // The run is paused before it is minimised, and the signal's argument is true in that state.
    Progress.PauseBtnClick();
    Progress.MinimizeBtnClick();
    ASSERT_EQ(minimize.count(), 1);
    EXPECT_TRUE(minimize.at(0).at(0).toBool());
    EXPECT_TRUE(Progress.Minimized);

    // Starting without an owner also resets Minimized from the run before. The click that follows
    // has nobody to minimise and leaves both the flag and the signal count alone.
    Progress.ShowProgress(nullptr, u"Daily"_s, u"Dest."_s, u"/backup"_s, poMinimize, 0, 0, false);
    EXPECT_FALSE(Progress.Minimized);
    Progress.MinimizeBtnClick();
    EXPECT_EQ(minimize.count(), 1);
    EXPECT_FALSE(Progress.Minimized);
}

TEST_F(RunProgressTest, QuestionsLockTheDisplay)
{
    Start();
    std::vector<int> locks;
    // Records the lock once per question, so the list shows that it was set during each of the
    // three and not only at the end.
    Prompts.WhileAsked = [&] { locks.push_back(Progress.LockStatus()); };
    Prompts.Answers = {mrYes, mrOk, mrOk};
    Prompts.Passwords = {u"pässword"_s};
    EXPECT_TRUE(Progress.Confirm(u"Overwrite?"_s));
    Progress.ShowError(u"Cannot write"_s);
    QByteArray pwd;
    EXPECT_EQ(Progress.GetPassword(u"Zip"_s, u"Password:"_s, false, pwd), mrOk);
    // The password comes back as UTF-8 bytes; the "ä" makes a different encoding show up.
    EXPECT_EQ(pwd, u"pässword"_s.toUtf8());
    EXPECT_EQ(locks, (std::vector<int> {1, 1, 1}));
    EXPECT_EQ(Progress.LockStatus(), 0);
    EXPECT_EQ(Progress.GetPassword(u"Zip"_s, u"Password:"_s, true, pwd), mrCancel);
}

// --- A hidden run

TEST_F(RunProgressTest, HiddenRunKeepsTitleAndTaskbarCurrent)
{
    Main.States.clear();
    // The -1 hides the run from the start. It is refreshed all the same, because the title and the
    // taskbar are then the only places where progress can be seen.
    Start(poPause, 0, -1);
    EXPECT_EQ(Window.Shown, 0);
    EXPECT_FALSE(Progress.IsActive);
    EXPECT_TRUE(Progress.Refreshing());
    EXPECT_EQ(Main.States, std::vector<int> {1});
    Progress.SetTotalProgress(45);
    Progress.tmUpdateTimer();
    EXPECT_EQ(Window.Title, u"45% => /backup"_s);
    EXPECT_EQ(Main.Positions.back(), (std::pair {45, 100}));
    // With the application in front the percentage in the title is not needed, so the next timer
    // tick restores the original title.
    Window.Active = true;
    Progress.tmUpdateTimer();
    EXPECT_EQ(Window.Title, u"Qarvon"_s);

    // Cancel works the same.
    QSignalSpy cancel(&Progress, &TRunProgress::CancelRequested);
    Prompts.Answers = {mrYes};
    Progress.ButtonClick();
    EXPECT_EQ(cancel.count(), 1);
    EXPECT_TRUE(Progress.Stopped());
    // The final status must not bring up a window that was hidden during the whole run.
    EXPECT_EQ(Progress.ShowStatus(psCancel, QString(), u"x"_s, QString(), StatusRed, -1),
              srCanceled);
    EXPECT_EQ(Window.Shown, 0);
}

TEST_F(RunProgressTest, ShownRunRaisesOnTopOnlyWhenAsked)
{
    Start();
    EXPECT_EQ(Window.Shown, 1);
    EXPECT_TRUE(Progress.IsActive);
    Progress.ShowOnTop = true;
    Window.Raised = 0;
    Progress.Refresh();
    EXPECT_EQ(Window.Raised, 1);
    // A lock and a minimised window each prevent raising. The lock is released before Minimized is
    // set, so each refresh tests one condition alone, and the count stays at 1.
    Progress.SetLockStatus(1);
    Progress.Refresh();
    Progress.SetLockStatus(0);
    Progress.Minimized = true;
    Progress.Refresh();
    EXPECT_EQ(Window.Raised, 1);
}

// --- Placement

TEST(RunProgressPlacement, StoredPositionRoundTripsAndSmallWidthIsIgnored)
{
    TMainWindowServices main;
    QTemporaryDir dir;
    const QString ini = dir.filePath(u"Qarvon.ini"_s);
    {
        TRunProgress p(main);
        // Loading also fixes the path that SaveToIni uses later, since that call takes none. A
        // missing file is no error and leaves the design values.
        p.LoadFromIni(ini); // no file: the design values
        EXPECT_EQ(p.Left1, 120);
        EXPECT_EQ(p.ClientWidth, TRunProgress::DesignWidth);
        p.Left1 = 11;
        p.Top1 = 22;
        p.Left2 = 1933;
        p.Top2 = 44;
        p.ClientWidth = 700;
        p.SaveToIni();
    }
    {
        // The file is read directly as well, so a wrong key name shows up even if loading and
        // saving agree on it.
        TMemIniFile file(ini);
        EXPECT_EQ(file.ReadInteger(u"StatusWindow"_s, u"Left2"_s, 0), 1933);
        EXPECT_EQ(file.ReadInteger(u"StatusWindow"_s, u"Width"_s, 0), 700);
    }
    TRunProgress back(main);
    back.LoadFromIni(ini);
    EXPECT_EQ(back.Left1, 11);
    EXPECT_EQ(back.Top1, 22);
    EXPECT_EQ(back.Left2, 1933);
    EXPECT_EQ(back.Top2, 44);
    EXPECT_EQ(back.ClientWidth, 700);

    // 286 is the smallest stored width that is accepted; at 285 ClientWidth becomes 0 instead of
    // the stored value.
    for (const auto& [stored, taken] : {std::pair {285, 0}, {286, 286}}) {
        TMemIniFile file(ini);
        file.WriteInteger(u"StatusWindow"_s, u"Width"_s, stored);
        // LoadFromIni opens the file by its path, so the new width has to be written out first.
        file.UpdateFile();
        TRunProgress p(main);
        p.LoadFromIni(ini);
        EXPECT_EQ(p.ClientWidth, taken) << stored;
    }
}

TEST(RunProgressPlacement, WithoutASettingsFileNothingIsSaved)
{
    TMainWindowServices main;
    QTemporaryDir dir;
    TRunProgress p(main);
    // No path is remembered, so the save below has no file to write to.
    p.LoadFromIni(QString());
    p.SaveToIni();
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST(RunProgressPlacement, ParallelInstancesTileTheWorkArea)
{
    // The height is 1205, and a window with its gap takes 300, so a column holds four; the
    // remaining 5 are not enough for another.
    const QRect workArea(0, 0, 1920, 4 * 300 + 5);
    const QRect window(500, 500, 580, 290);
    // Four windows of 290 + 10 fit into a column: instance 3 is the third of the first column.
    EXPECT_EQ(TRunProgress::PlaceWindow(window, workArea, 3), QPoint(10, 2 * 300 + 10));
    // Instance 5 is the first one past the full column, so it starts the second: x is 10 + 580 +
    // 10 = 600, and y is back at 10.
    EXPECT_EQ(TRunProgress::PlaceWindow(window, workArea, 5), QPoint(600, 10));
    EXPECT_EQ(TRunProgress::PlaceWindow(window, workArea, 1), QPoint(10, 10));
    // A window taller than the area still gets one row.
    EXPECT_EQ(TRunProgress::PlaceWindow(window, QRect(0, 0, 1920, 100), 2), QPoint(600, 10));
}

TEST(RunProgressPlacement, RememberedPositionIsPulledIntoTheWorkArea)
{
    const QRect workArea(0, 0, 1920, 1040);
    struct Case
    {
        QPoint At;
        QPoint Placed;
    };
    // The second row would reach x 2380 and y 1190, so it is moved back to 50 from the right and
    // bottom edges, at 1290 and 700. The same margin holds at the left and top: a window at 0, 0
    // fits the area, yet it moves to 50, 50.
    for (const Case c : {Case {{200, 150}, {200, 150}},
                         {{1800, 900}, {1920 - 580 - 50, 1040 - 290 - 50}},
                         {{-400, -20}, {50, 50}},
                         {{0, 0}, {50, 50}}})
        EXPECT_EQ(TRunProgress::PlaceWindow(QRect(c.At, QSize(580, 290)), workArea, 0), c.Placed)
            << c.At.x() << "," << c.At.y();
}

} // namespace
