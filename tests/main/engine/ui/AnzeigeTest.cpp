/*
 * Tests of the backup progress window and the run object behind it. Most cases start a run through
 * the fixture, feed reports or click widgets, and then check signals, label texts, geometry and
 * the result codes that ShowStatus or Terminate return. Time and answers are scripted: the fixture
 * supplies the clock, queued replies stand in for message boxes, and a callback acts from inside
 * the wait of the final status. One case needs no fixture and checks only how a path is shortened
 * to a given width.
 */
#include "engine/ui/Anzeige.h"

#include "base/BuConsts.h"
#include "base/IniFileUtils.h"
#include "controls/NvButtons.h"
#include "controls/Prgrss.h"
#include "controls/RadioGroup.h"
#include "controls/SelectDlg.h"
#include "controls/ShowMessageDlg.h"
#include "controls/WinUtilsUi.h"

#include "ScriptedPrompts.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace qv;
using namespace Qt::StringLiterals;

namespace {

// Lets a case choose which program instance the window believes it belongs to. The default 0 is
// the instance whose window position gets saved.
class TInstanceMainWindow : public TMainWindowServices
{
public:
    int Instance = 0;
    int QvInstance() const override { return Instance; }
};

// Holds one run with its window and plays the user. Progress is built from Main and Window from
// Progress, so these members must keep their order of declaration.
class AnzeigeTest : public ::testing::Test
{
protected:
    TInstanceMainWindow Main;
    TRunProgress Progress {Main};
    TZeigFortschritt Window {Progress};
    test::TScriptedPromptService Prompts;
    QWidget Owner;
    // What the user does at the next final status. While it is empty the fixture clicks the main
    // button instead; once set, it replaces that click, so the callback has to end the wait
    // itself.
    std::function<void()> Armed;
    // Time in milliseconds handed out by the default clock. It moves only when the clock is read.
    qint64 Ticks = 0;

    void SetUp() override
    {
        // The cases act as the person at the window; one case takes the person away.
        AllowOffscreenPrompts(true);
        // The settings are global and one case shortens this time, so it is set again before each
        // case.
        ProgramSettings.ViewSettings.AutoWaitTime = 20;
        // A frame passes between two readings, unless a case stops the clock.
        Progress.TickCount = [this] { return Ticks += TRunProgress::FrameMsecs; };
        // Without this handler a case that reaches the wait of ShowStatus would have nobody to end
        // it.
        QObject::connect(&Progress, &TRunProgress::WaitStarted, &Progress, [this] {
            // The window's own event loop runs while ShowStatus waits: act from inside it.
            QTimer::singleShot(0, &Progress, [this] {
                // The callback is taken out and cleared before it runs, so it serves one wait
                // only. A later ShowStatus in the same case falls back to the plain click unless
                // Armed is set again.
                auto action = std::move(Armed);
                Armed = nullptr;
                if (action)
                    action();
                else
                    Window.Button->click();
            });
        });
    }
    void TearDown() override
    {
        // The permission to prompt outlives the fixture object, so it is withdrawn here and does
        // not reach the next test.
        AllowOffscreenPrompts(false);
        Window.hide();
        QCoreApplication::processEvents();
    }

    // Begins a run named Daily with the destination /backup/daily and lets pending show and layout
    // events run, so that visibility and sizes can be checked directly afterwards. The same wait
    // value is normally given again to ShowStatus.
    void Start(TProgressOptions options, int wait = 0, int selectedAction = 0)
    {
        Progress.ShowProgress(&Owner, u"Daily"_s, u"Dest."_s, u"/backup/daily"_s, options,
                              selectedAction, wait, false);
        QCoreApplication::processEvents();
    }
};

// The signal carries the new state: true on the first click, false on the second. While paused,
// the button offers to resume and the cancel button is disabled.
TEST_F(AnzeigeTest, PauseButtonPausesAndResumes)
{
    Start(poBackup | poPause | poMinimize);
    ASSERT_TRUE(Window.isVisible());
    ASSERT_TRUE(Window.PauseBtn->isVisible());
    QSignalSpy pause(&Progress, &TRunProgress::PauseRequested);
    QTest::mouseClick(Window.PauseBtn, Qt::LeftButton);
    ASSERT_EQ(pause.count(), 1);
    EXPECT_TRUE(pause.at(0).at(0).toBool());
    EXPECT_EQ(Window.PauseBtn->ImageIndex(), piResume);
    EXPECT_EQ(Window.PauseBtn->toolTip(), u"Continue"_s);
    EXPECT_FALSE(Window.Button->isEnabled());
    QTest::mouseClick(Window.PauseBtn, Qt::LeftButton);
    ASSERT_EQ(pause.count(), 2);
    EXPECT_FALSE(pause.at(1).at(0).toBool());
    EXPECT_TRUE(Window.Button->isEnabled());
    EXPECT_EQ(Window.PauseBtn->ImageIndex(), piPause);
}

TEST_F(AnzeigeTest, CancelAsksAndSignalsOnlyWhenConfirmed)
{
    Start(poBackup | poPause);
    QSignalSpy pause(&Progress, &TRunProgress::PauseRequested);
    QSignalSpy cancel(&Progress, &TRunProgress::CancelRequested);
    // The answers are used in order: the button click gets No and leaves the run going, the Escape
    // key gets Yes and ends it. Both ways therefore have to pass through the same question.
    Prompts.Answers = {mrNo, mrYes};
    QTest::mouseClick(Window.Button, Qt::LeftButton);
    EXPECT_EQ(cancel.count(), 0);
    EXPECT_FALSE(Progress.Stopped());
    // The question appears beside the button.
    EXPECT_EQ(Prompts.Messages.back().Pos, TopRightPosOffset(Window.Button, QPoint(10, -100)));
    QTest::keyClick(&Window, Qt::Key_Escape);
    ASSERT_EQ(cancel.count(), 1);
    // False means that only this run is cancelled; the case for automatic tasks expects true when
    // all of them are.
    EXPECT_FALSE(cancel.at(0).at(0).toBool());
    EXPECT_TRUE(Progress.Stopped());
    EXPECT_EQ(pause.count(), 3); // paused for each question, resumed after the first
    EXPECT_EQ(Prompts.Asked.size(), 2);
}

TEST_F(AnzeigeTest, AutomaticBackupCanCancelAllTasks)
{
    AllowOffscreenPrompts(true);
    Start(poBackup | poAutoTask);
    QSignalSpy cancel(&Progress, &TRunProgress::CancelRequested);
    QString title;
    // The click further down does not return while the choice dialog is open, so the answer has to
    // be queued first. It then runs in the event loop of the dialog.
    QTimer::singleShot(0, &Window, [&] {
        auto* dialog = qobject_cast<TSelectDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            ADD_FAILURE() << "no choice dialog";
            return;
        }
        title = dialog->windowTitle();
        for (TNvButton* b : dialog->Buttons)
            if (b->text() == u"Cancel all"_s)
                b->click();
        // Closes the dialog if no button carried the expected text. The test then fails at the
        // signal count instead of hanging in the open dialog.
        if (dialog->isVisible())
            dialog->reject();
    });
    Window.Button->click();
    AllowOffscreenPrompts(false);
    ASSERT_EQ(cancel.count(), 1);
    EXPECT_TRUE(cancel.at(0).at(0).toBool());
    EXPECT_TRUE(Progress.Stopped());
    EXPECT_TRUE(title.endsWith(u" => Daily"_s)) << title.toStdString();
}

TEST_F(AnzeigeTest, MinimiseSignalsThePauseState)
{
    Start(poBackup | poPause | poMinimize);
    QSignalSpy minimize(&Progress, &TRunProgress::MinimizeRequested);
    QTest::mouseClick(Window.MinimizeBtn, Qt::LeftButton);
    ASSERT_EQ(minimize.count(), 1);
    // The argument tells whether the run is paused at that moment, and here it is not.
    EXPECT_FALSE(minimize.at(0).at(0).toBool());
    EXPECT_TRUE(Progress.Minimized);
}

// The owner is disabled from the start of the run until ShowStatus returns. The fixture's default
// click on the main button ends the wait.
TEST_F(AnzeigeTest, OwnerTakesNoInputWhileTheWindowIsShown)
{
    Start(poBackup);
    EXPECT_FALSE(Owner.isEnabled());
    EXPECT_EQ(Progress.ShowStatus(psOK, QString(), u"ok"_s, QString(), StatusBlue, 0), srNoAction);
    EXPECT_FALSE(Window.isVisible());
    EXPECT_TRUE(Owner.isEnabled());
}

// Without a display nobody closes the final status: every kind of it is answered at once, as
// if closed, and the program goes on to its end.
TEST_F(AnzeigeTest, FinalStatusWaitsForNobodyWithoutADisplay)
{
    AllowOffscreenPrompts(false);
    const struct
    {
        TResultStatus Mode;
        int Wait;
        int Result;
    } cases[] = {{psOK, 0, srNoAction},
                 {psError, 0, srNoAction},
                 {psCancel, 0x1000 + 20, srCanceled},
                 {psError, -2, srNoAction},
                 {psWarning, 20, srNoAction}};
    bool waited = false;
    // A second handler beside the one of the fixture; it only records whether a wait was ever
    // begun.
    QObject::connect(&Progress, &TRunProgress::WaitStarted, &Progress,
                     [&waited] { waited = true; });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Wait);
        Start(poBackup, c.Wait);
        // Nobody answers: a wait would only end by the count-down, or never.
        Armed = [] {};
        EXPECT_EQ(Progress.ShowStatus(c.Mode, QString(), u"end"_s, QString(), StatusRed, c.Wait),
                  c.Result);
        EXPECT_FALSE(waited);
        EXPECT_FALSE(Progress.Waiting());
        EXPECT_FALSE(Progress.CountingDown());
    }
}

// A wait of -1 keeps the window off the screen from start to final status, while pausing,
// cancelling and the result work as in a visible run.
TEST_F(AnzeigeTest, HiddenRunWorksTheSame)
{
    Start(poBackup | poPause, -1);
    EXPECT_FALSE(Window.isVisible());
    QSignalSpy pause(&Progress, &TRunProgress::PauseRequested);
    QSignalSpy cancel(&Progress, &TRunProgress::CancelRequested);
    // The buttons are triggered by click(), which needs no visible widget, unlike a simulated
    // mouse click.
    Window.PauseBtn->click();
    Window.PauseBtn->click();
    // Counted before the cancel click, because the question about cancelling sends pause signals
    // of its own.
    EXPECT_EQ(pause.count(), 2);
    Prompts.Answers = {mrYes};
    Window.Button->click();
    EXPECT_EQ(cancel.count(), 1);
    Progress.SetTotalProgress(45);
    // A redraw by the timer must not bring the hidden window up.
    Progress.tmUpdateTimer();
    EXPECT_FALSE(Window.isVisible());
    EXPECT_EQ(Progress.ShowStatus(psCancel, QString(), u"Cancelled"_s, QString(), StatusRed, -1),
              srCanceled);
    EXPECT_FALSE(Window.isVisible());
}

// The fixture's clock moves one frame with each reading, so a report is drawn at once and the
// labels can be read right after it.
TEST_F(AnzeigeTest, RunningWindowShowsTheValues)
{
    Start(poBackup | poPause);
    Progress.SetAction(acCopy);
    Progress.SetTotalAmount(u"1.5 GB"_s);
    Progress.SetTotalProgress(45);
    Progress.SetStepProgress(30);
    const QString longPath
        = u"/home/user/"_s + QString(60, u'd') + u"/some/deeper/folder/file.txt"_s;
    Progress.UpdatePrompt(ssFile, QString(), longPath, 4096);
    EXPECT_EQ(Window.FileLabel->text(), u"File "_s);
    EXPECT_EQ(Window.ActionLabel->text(), u"is being copied"_s);
    // The action follows the prefix with its blank whole: "File is being copied".
    EXPECT_GE(Window.ActionLabel->x(),
              Window.FileLabel->x()
                  + Window.FileLabel->fontMetrics().horizontalAdvance(u"File "_s));
    EXPECT_EQ(Window.TotalPercentLabel->text(), u"45% of 1.5 GB"_s);
    EXPECT_EQ(Window.GesamtBalken->Position(), 45);
    EXPECT_EQ(Window.EinzelBalken->Position(), 30);
    // The long name is cut to the room left of the percentage and shown whole as a hint.
    const QString shown = Window.HinweisLabel->text();
    // The path is longer than 80 characters, so it has to be shortened, but the file name at its
    // end must survive.
    EXPECT_LT(shown.length(), longPath.length());
    EXPECT_TRUE(shown.endsWith(u"file.txt"_s)) << shown.toStdString();
    EXPECT_EQ(Window.HinweisLabel->toolTip(), longPath);
    EXPECT_LE(Window.HinweisLabel->fontMetrics().horizontalAdvance(shown),
              Window.EinzelBalken->width() - Window.FilePercentLabel->width() - 10);
    // Without a prefix the action starts at the prefix's place.
    Progress.UpdatePrompt(ssNoSrc, u"Scanning"_s, u"/home"_s, 0);
    EXPECT_EQ(Window.ActionLabel->x(), Window.FileLabel->x());
    // The short path fits whole, so the hint left by the long one has to be gone.
    EXPECT_TRUE(Window.HinweisLabel->toolTip().isEmpty());
}

// Counts what laying out or redrawing a widget of the window sends it.
class TLayoutEvents : public QObject
{
public:
    int Count = 0;

    explicit TLayoutEvents(QWidget* window)
    {
        // Watches the window and all its descendants that exist now; widgets created later are not
        // counted.
        window->installEventFilter(this);
        for (QWidget* child : window->findChildren<QWidget*>())
            child->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::Move:
        case QEvent::Paint:
        case QEvent::LayoutRequest:
        case QEvent::ToolTipChange:
        case QEvent::PaletteChange:
        case QEvent::Show:
        case QEvent::Hide:
            ++Count;
            break;
        default:
            break;
        }
        // The base class returns false, so the events are only counted and still reach their
        // widgets.
        return QObject::eventFilter(watched, event);
    }
};

TEST_F(AnzeigeTest, ReportsOfOneFrameShowTheLastFileAndUnchangedTextsLayNothingOut)
{
    qint64 now = 1000;
    // The clock stands still until the case moves it, which puts all reports of the loop into one
    // frame.
    Progress.TickCount = [&now] { return now; };
    Start(poBackup | poPause);
    Progress.SetAction(acCopy);
    Progress.SetTotalAmount(u"1 MB"_s);
    const QString before = Window.HinweisLabel->text();
    for (int i = 1; i <= 30; ++i) {
        Progress.UpdatePrompt(ssFile, QString(), u"/home/u/file"_s + QString::number(i), 100);
        Progress.SetStepProgress(100);
        Progress.SetTotalProgress(i * 3);
        Progress.Refresh();
    }
    // Thirty reports came without time passing, so the label still has its old text. After one
    // more frame the timer draws only the last state: file30 and 30 * 3 = 90 percent.
    EXPECT_EQ(Window.HinweisLabel->text(), before);
    now += TRunProgress::FrameMsecs;
    Progress.tmUpdateTimer();
    EXPECT_EQ(Window.HinweisLabel->text(), u"/home/u/file30"_s);
    EXPECT_EQ(Window.EinzelBalken->Position(), 100);
    EXPECT_EQ(Window.GesamtBalken->Position(), 90);
    EXPECT_EQ(Window.TotalPercentLabel->text(), u"90% of 1 MB"_s);
    QCoreApplication::processEvents();

    // Drawn again without a change: no label is resized, moved, repainted or told of a tool
    // tip.
    TLayoutEvents events(&Window);
    // A full frame passes before each round, so it is not the frame limit that keeps the count at
    // zero but the comparison with what is already shown.
    for (int i = 0; i < 3; ++i) {
        now += TRunProgress::FrameMsecs;
        Progress.Refresh();
        Window.Render();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(events.Count, 0);
    // Only the name of the next file is laid out again.
    now += TRunProgress::FrameMsecs;
    Progress.UpdatePrompt(ssFile, QString(), u"/home/u/file31"_s, 100);
    QCoreApplication::processEvents();
    EXPECT_EQ(Window.HinweisLabel->text(), u"/home/u/file31"_s);
    EXPECT_GT(events.Count, 0);

    // The final status is shown within the same frame as the last report.
    Progress.UpdatePrompt(ssFile, QString(), u"/home/u/file32"_s, 100);
    // The clock has not moved since file32 was reported, yet the status must be drawn. A good end
    // also lifts the total from the last reported 90 to 100 percent.
    Armed = [this] {
        EXPECT_EQ(Window.GesamtBalken->Position(), 100);
        EXPECT_EQ(Window.TotalPercentLabel->text(), u"100% of 1 MB"_s);
        EXPECT_EQ(Window.StatusLabel1->text(), u"32 files copied"_s);
        Window.Button->click();
    };
    Progress.ShowStatus(psOK, QString(), u"32 files copied"_s, QString(), StatusBlue, 0);
}

TEST_F(AnzeigeTest, FinalStatusOffersLogAndRepeat)
{
    Start(poBackup | poPause);
    Armed = [this] {
        EXPECT_TRUE(Window.isVisible());
        EXPECT_EQ(Window.Button->text(), u"Done"_s);
        EXPECT_EQ(Window.TotalLabel->text(), u"Status:"_s);
        EXPECT_FALSE(Window.HinweisLabel->isVisible());
        EXPECT_FALSE(Window.PauseBtn->isVisible());
        EXPECT_TRUE(Window.ViewLog->isVisible());
        EXPECT_TRUE(Window.cbRepeat->isVisible());
        EXPECT_EQ(Window.StatusLabel1->text(), u"3 errors"_s);
        Window.cbRepeat->click();
        // Opening the log ends the wait as well, so no click on the main button is needed. The
        // ticked repeat box is added to the result, which gives srRepeat + srShowLog.
        QTest::mouseClick(Window.ViewLog, Qt::LeftButton);
    };
    EXPECT_EQ(Progress.ShowStatus(psError, QString(), u"3 errors"_s, QString(), StatusRed, 0),
              srRepeat + srShowLog);
    EXPECT_FALSE(Window.isVisible());
    // Back to the running look for the next run.
    EXPECT_EQ(Window.Button->text(), u"Cancel"_s);
    // The tick counts for one run only and must not carry over to the next.
    EXPECT_FALSE(Window.cbRepeat->isChecked());
}

TEST_F(AnzeigeTest, ActionChosenInTheGroupCountsDown)
{
    // Two seconds keep the count-down short enough to step through by hand.
    ProgramSettings.ViewSettings.AutoWaitTime = 2;
    Start(poBackup | poAction);
    ASSERT_TRUE(Window.rgAction->isVisible());
    const int withGroup = Window.height();
    QTest::mouseClick(Window.rgAction->Button(3), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(Progress.SelectedAction(), 3);
    QStringList captions;
    Armed = [&] {
        captions << Window.Button->text();
        EXPECT_FALSE(Window.ViewLog->isVisible());
        // The timer's slot is called directly instead of waiting for real seconds. The first call
        // takes the caption from 2 s to 1 s, the second ends the wait with the chosen action as
        // the result, although ShowStatus was given a wait of 0.
        Progress.tmWaitTimer();
        captions << Window.Button->text();
        Progress.tmWaitTimer();
    };
    EXPECT_EQ(Progress.ShowStatus(psOK, QString(), u"ok"_s, QString(), StatusBlue, 0), srStandby);
    EXPECT_EQ(captions, (QStringList {u"Done (2 s)"_s, u"Done (1 s)"_s}));
    // Without the group the window is lower.
    Start(poBackup);
    EXPECT_FALSE(Window.rgAction->isVisible());
    EXPECT_LT(Window.height(), withGroup);
    EXPECT_EQ(Window.height(), Window.LayoutHeight());
    // Ends the second run without a final status.
    EXPECT_EQ(Progress.Terminate(), srNoAction);
}

TEST_F(AnzeigeTest, PositionIsSavedOnlyByTheMainInstance)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(u"Qarvon.ini"_s);
    Progress.LoadFromIni(ini);
    // Instance 1 has to come first: once instance 0 has written the section, its absence could no
    // longer be checked.
    for (const int instance : {1, 0}) {
        Main.Instance = instance;
        Start(poBackup);
        Window.move(140, 160);
        EXPECT_EQ(Progress.ShowStatus(psOK, QString(), u"ok"_s, QString(), StatusBlue, 0),
                  srNoAction);
        const TMemIniFile file(ini);
        EXPECT_EQ(file.SectionExists(u"StatusWindow"_s), instance == 0) << instance;
    }
    const TMemIniFile file(ini);
    // Compared with where the window really is, not with the 140 asked for, since the platform may
    // place it differently.
    EXPECT_EQ(file.ReadInteger(u"StatusWindow"_s, u"Left"_s, 0), Window.x());
    EXPECT_EQ(file.ReadInteger(u"StatusWindow"_s, u"Width"_s, 0), Window.width());
}

// The widths are measured from the expected texts themselves, so the case holds for any font.
// Folders go from the left: first home, then user, then docs together with the leading slash. If
// even that is too wide, the bare file name is returned uncut.
TEST(MinimizeName, FoldersGiveWayBeforeTheName)
{
    const QFont font;
    const QFontMetrics metrics(font);
    const QString path = u"/home/user/docs/file.txt"_s;
    EXPECT_EQ(MinimizeName(path, metrics, 10000), path);
    const auto width = [&](const QString& s) { return metrics.horizontalAdvance(s); };
    EXPECT_EQ(MinimizeName(path, metrics, width(u"/.../user/docs/file.txt"_s)),
              u"/.../user/docs/file.txt"_s);
    EXPECT_EQ(MinimizeName(path, metrics, width(u"/.../docs/file.txt"_s)), u"/.../docs/file.txt"_s);
    EXPECT_EQ(MinimizeName(path, metrics, width(u".../file.txt"_s)), u".../file.txt"_s);
    EXPECT_EQ(MinimizeName(path, metrics, 1), u"file.txt"_s);
    EXPECT_EQ(MinimizeName(u"file.txt"_s, metrics, 1), u"file.txt"_s);
}

TEST_F(AnzeigeTest, ShortItemNamesAreNeverCutBelowNineCharacters)
{
    Start(poBackup);
    // A name that even minimised does not fit a very narrow window.
    Window.resize(Window.minimumWidth(), Window.height());
    // There is no folder to drop here, so the label has to cut the name itself. It keeps the end
    // behind three dots, and at least nine characters of it even if they do not fit.
    const QString name = QString(400, u'x');
    Progress.UpdatePrompt(ssFile, QString(), name, 0);
    const QString shown = Window.HinweisLabel->text();
    ASSERT_TRUE(shown.startsWith(u"..."_s));
    EXPECT_GE(shown.length() - 3, 9);
    // Exactly nine characters, the smallest length that is kept, so no dots may appear.
    Progress.UpdatePrompt(ssFile, QString(), u"abcdefghi"_s, 0);
    EXPECT_FALSE(Window.HinweisLabel->text().contains(u"..."_s));
    EXPECT_EQ(Progress.Terminate(), srNoAction);
}

} // namespace
