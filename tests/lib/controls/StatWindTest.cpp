/*
 * Drives the shared status window and the text window TfrmShow, then reads the state back from
 * their widgets. The status tests go through StatusWindow(), which returns the same object each
 * time, so caption, bar and Stopped carry over from one ShowStatus call to the next. A call on a
 * visible window keeps things that a call on a hidden one resets, which makes the order of hide()
 * and ShowStatus part of what is tested. On a hidden window the last argument picks the bar: above
 * 0 a running bar with that interval, 0 no bar, -1 a position bar.
 */
#include "controls/StatWind.h"

#include "TestUtils.h"
#include "controls/NvButtons.h"
#include "controls/Prgrss.h"
#include "controls/ShowMessageDlg.h"
#include "controls/StyleUtils.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace qv;

namespace {

class StatusWindowTest : public ::testing::Test
{
protected:
    // The window outlives each test. Hiding it makes the next test's first ShowStatus start afresh
    // instead of keeping the caption and bar of an open window.
    void TearDown() override { StatusWindow().hide(); }
};

TEST_F(StatusWindowTest, CaptionBarAndCancel)
{
    TStatusWindow& w = StatusWindow();
    EXPECT_EQ(&w, &StatusWindow()) << "one shared window";
    w.ShowStatus(QPoint(50, 50), QStringLiteral("Listing"), QStringLiteral("Reading"), true, 10);
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Listing"));
    EXPECT_TRUE(w.btnCancel->isVisible());
    // QRect::bottom() is the last row inside the button, so + 1 steps just below it and 5 is the
    // margin. A button whose bottom is 84 needs a window 90 high.
    EXPECT_EQ(w.height(), w.btnCancel->geometry().bottom() + 1 + 5);
    EXPECT_EQ(w.pbStatus->Style(), npsContinuous);
    EXPECT_EQ(w.pbStatus->Interval(), 10);
    // The Cancel button is centred.
    EXPECT_NEAR(w.btnCancel->x() + w.btnCancel->width() / 2, w.width() / 2, 1);

    // Open: an empty title keeps the caption, the bar stays as it was.
    w.ShowStatus(QPoint(50, 50), QString(), QStringLiteral("Still"), false, -1);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Listing"));
    EXPECT_EQ(w.pbStatus->Style(), npsContinuous);
    EXPECT_FALSE(w.btnCancel->isVisible());
    // A hidden button keeps its geometry, so its top still tells where the window has to end when
    // there is no Cancel.
    EXPECT_EQ(w.height(), w.btnCancel->geometry().top());
    EXPECT_EQ(w.StatusLabel->text(), QStringLiteral("Still"));

    // Cancel (also by Esc) sets Stopped; the next ShowStatus clears it.
    w.ShowStatus(QPoint(50, 50), QString(), QStringLiteral("x"), true, 0);
    QTest::mouseClick(w.btnCancel, Qt::LeftButton);
    EXPECT_TRUE(w.Stopped);
    w.ShowStatus(QPoint(50, 50), QString(), QStringLiteral("x"), true, 0);
    // Stopped has to be false again here, or the Esc check below would pass on what the mouse
    // click left behind.
    EXPECT_FALSE(w.Stopped);
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_TRUE(w.Stopped);
    EXPECT_TRUE(w.isVisible()) << "nothing in the window closes it";

    // Hidden: an empty title clears the caption; -1 after 0 shows a position bar at 0.
    w.hide();
    w.ShowStatus(QPoint(50, 50), QString(), QStringLiteral("x"), false, 0);
    EXPECT_TRUE(w.windowTitle().isEmpty());
    EXPECT_FALSE(w.pbStatus->isVisible());
    // Without this hide the window would count as open and the -1 below would keep the bar as it
    // was.
    w.hide();
    w.ShowStatus(QPoint(50, 50), QStringLiteral("Restore"), QStringLiteral("x"), true, -1);
    EXPECT_TRUE(w.pbStatus->isVisible());
    EXPECT_EQ(w.pbStatus->Style(), npsNormal);
    EXPECT_EQ(w.pbStatus->Position(), 0);
}

// The running bar's timer lives only while the window shows it.
TEST_F(StatusWindowTest, TheRunningBarStopsWhenTheWindowHidesOrHasNoBar)
{
    TStatusWindow& w = StatusWindow();
    w.ShowStatus(QPoint(50, 50), QStringLiteral("Mail"), QStringLiteral("x"), false, 5);
    EXPECT_TRUE(w.pbStatus->Animating());
    w.hide();
    EXPECT_FALSE(w.pbStatus->Animating());
    w.ShowStatus(QPoint(50, 50), QStringLiteral("Mail"), QStringLiteral("x"), false, 0);
    EXPECT_FALSE(w.pbStatus->isVisible());
    EXPECT_FALSE(w.pbStatus->Animating());
    w.hide();
    w.ShowStatus(QPoint(50, 50), QStringLiteral("Mail"), QStringLiteral("x"), false, 10);
    EXPECT_TRUE(w.pbStatus->Animating());
    EXPECT_EQ(w.pbStatus->Interval(), 10);
    w.hide();
    // The bar ran at interval 10 just before, so this proves that a position bar drops the timer
    // while staying visible.
    w.ShowStatus(QPoint(50, 50), QStringLiteral("Restore"), QStringLiteral("x"), false, -1);
    EXPECT_FALSE(w.pbStatus->Animating());
    EXPECT_TRUE(w.pbStatus->isVisible());
}

TEST_F(StatusWindowTest, ProgressClampsAndLongTextsShorten)
{
    TStatusWindow& w = StatusWindow();
    w.ShowStatus(QPoint(10, 10), QStringLiteral("Restore"), QString(), true, -1);
    // Both values are taken from the bar's own limits, so the check holds whatever its range is.
    w.SetProgress(w.pbStatus->Max() + 50);
    EXPECT_EQ(w.pbStatus->Position(), w.pbStatus->Max());
    w.SetProgress(w.pbStatus->Min() - 50);
    EXPECT_EQ(w.pbStatus->Position(), w.pbStatus->Min());

    // The path has 106 characters, enough to overflow the bar's width and force shortening.
    const QString path = QStringLiteral("/home/user/") + QString(40, QLatin1Char('d'))
        + QStringLiteral("/some/very/long/folder/names/that/go/on/and/on/file.txt");
    w.SetStatus(path);
    const QString shown = w.StatusLabel->text();
    EXPECT_TRUE(shown.contains(QChar(0x2026)) || shown.contains(QStringLiteral("...")));
    // The end of the path has to survive, because the file name tells the user more than the
    // leading folders.
    EXPECT_TRUE(shown.endsWith(QStringLiteral("file.txt"))
                || shown.endsWith(QStringLiteral(".txt")));
    // The room for the text is the width of the bar, measured in the label's own font.
    EXPECT_LE(w.StatusLabel->fontMetrics().horizontalAdvance(shown), w.pbStatus->width());
    w.SetInfo(QStringLiteral("short"));
    EXPECT_EQ(w.ProgLabel->text(), QStringLiteral("short"));
}

TEST(TextWindow, EmptyTimedAndModal)
{
    TfrmShow w;
    // With an empty text Execute returns without waiting, although the time of 0 otherwise means a
    // modal window.
    w.Execute(QStringLiteral("Nothing"), QString(), 0);
    EXPECT_FALSE(w.isVisible());

    QElapsedTimer timer;
    timer.start();
    w.Execute(QStringLiteral("Timed"), QStringLiteral("line 1\nline 2"), 1);
    // The 1 is a second that Execute blocks for; 900 ms leaves some slack for timer rounding.
    EXPECT_GE(timer.elapsed(), 900);
    EXPECT_FALSE(w.isVisible());
    // The window is closed by now, so isVisible() would be false for any child. isHidden() tells
    // whether the panel itself was hidden.
    EXPECT_TRUE(w.panButtons->isHidden());
    EXPECT_EQ(w.memShow->toPlainText(), QStringLiteral("line 1\nline 2"));

    // Modal: OK, Enter or Esc end it.
    AllowOffscreenPrompts(true);
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        // Execute blocks, so the key is queued beforehand and gets delivered once the event loop
        // inside Execute runs.
        QTimer::singleShot(0, &w, [&w, key] { QTest::keyClick(&w, key); });
        w.Execute(QStringLiteral("sh -c ls"), QStringLiteral("output"), 0);
        EXPECT_FALSE(w.isVisible());
        EXPECT_FALSE(w.panButtons->isHidden());
        EXPECT_EQ(w.windowTitle(), QStringLiteral("sh -c ls"));
    }
    // Without a display nobody could answer: it returns at once.
    AllowOffscreenPrompts(false);
    timer.restart();
    // No key is queued this time, so a call that waited for an answer would hang the test.
    w.Execute(QStringLiteral("t"), QStringLiteral("output"), 0);
    EXPECT_FALSE(w.isVisible());
}

} // namespace
