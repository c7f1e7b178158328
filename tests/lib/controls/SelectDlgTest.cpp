/*
 * Opens TSelectDialog for real, drives it with simulated clicks and keys, and checks the returned
 * number, the focus, the texts and the pixel layout. Most tests fill a TChoiceCall and hand it to
 * Run with a callback, which inspects and ends the dialog from inside the event loop of the
 * blocking Execute. The results share one encoding: a choice gives its index, a ticked check box
 * adds 256 to it, and cancelling gives -1. The offscreen permission and the screen reader flag
 * outlive a single dialog, so the fixture puts them back after each test.
 */
#include "controls/SelectDlg.h"
#include "controls/ShowMessageDlg.h"
#include "controls/WinUtilsUi.h"

#include "TestUtils.h"
#include "base/BuConsts.h"
#include "base/WinUtils.h"
#include "controls/NvButtons.h"
#include "controls/StyleUtils.h"

#include <QApplication>
#include <QDir>
#include <QFontInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace qv;
using qv::test::Str;

namespace {

// Holds one value for each parameter of Execute, so a test sets just the fields it is about. The
// defaults ask a plain question: width 0 leaves the button width to the dialog, PreSel -1 names no
// button, and an empty Option shows no check box.
struct TChoiceCall
{
    QPoint Pos = CenterOnMainForm;
    QString Title;
    QString Caption = QStringLiteral("Which one?");
    TMsgDlgType Type = mtConfirmation;
    TFontStyles Format = 0;
    TButtonArray Buttons;
    QString Option;
    int Width = 0;
    int PreSel = -1;
    QString Default;
};

// Records the message boxes that F11 asks for.
class TRecordingPrompts : public TUnattendedPrompts
{
public:
    // Answers at once instead of opening a second modal window, so the key press that raised the
    // message returns to the test.
    int Message(const TMessageRequest& request) override
    {
        Requests.append(request);
        return mrOk;
    }
    QList<TMessageRequest> Requests;
};

class SelectDlgTest : public ::testing::Test
{
protected:
    // Without this permission ChoiceDialog answers -1 and shows no window, so there would be
    // nothing to click. The test about that case turns it off itself.
    void SetUp() override { AllowOffscreenPrompts(true); }
    void TearDown() override
    {
        // Both settings live outside the dialog. Clearing the reader flag here also covers a test
        // that stops early; a flag left on would change the starting focus in later tests.
        AllowOffscreenPrompts(false);
        ScreenReaderActive = false;
    }

    // Runs the dialog; Act works on it while it is shown and must end it. A dialog that Act
    // leaves open is closed and marks the test failed.
    int Run(const TChoiceCall& c, const std::function<void(TSelectDialog&)>& act)
    {
        TSelectDialog dialog;
        // Execute blocks until the dialog ends, so the callback has to be queued first; a zero
        // timer fires once the event loop inside Execute runs. Capturing by reference works
        // because this frame stays alive for the whole call, and with the dialog as context the
        // timer cannot fire after the dialog is destroyed.
        QTimer::singleShot(0, &dialog, [&] {
            act(dialog);
            // An ASSERT in a callback leaves just the callback, with the dialog still open.
            // Rejecting it here lets Execute return, so the test fails instead of hanging.
            if (dialog.isVisible()) {
                ADD_FAILURE() << "dialog left open";
                dialog.reject();
            }
        });
        return dialog.Execute(c.Pos, c.Title, c.Caption, c.Type, c.Format, c.Buttons, c.Option,
                              c.Width, c.PreSel, c.Default);
    }

    // Builds a callback that clicks the button at the given position in Buttons. The caller's
    // buttons come first and the cancel button last, so with four captions Press(3) hits the last
    // choice and Press(4) cancels.
    static std::function<void(TSelectDialog&)> Press(int button, bool tick = false)
    {
        return [=](TSelectDialog& d) {
            if (tick)
                QTest::mouseClick(d.cbOption, Qt::LeftButton, {}, QPoint(4, 4));
            QTest::mouseClick(d.Buttons.at(button), Qt::LeftButton);
        };
    }

    static TButtonArray Captions(int n)
    {
        TButtonArray list;
        for (int i = 0; i < n; ++i)
            list.append(QStringLiteral("Choice %1").arg(i));
        return list;
    }
};

} // namespace

TEST_F(SelectDlgTest, EachButtonReturnsItsIndexAndCancelMinusOne)
{
    TChoiceCall c;
    c.Buttons = Captions(4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Run(c, Press(i)), i);
    // Index 4 is the button that the dialog adds after the choices 0 to 3. Cancelling by that
    // button, by Escape or by closing the window must give the same -1.
    EXPECT_EQ(Run(c, Press(4)), -1);
    EXPECT_EQ(Run(c, [](TSelectDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }), -1);
    EXPECT_EQ(Run(c, [](TSelectDialog& d) { d.close(); }), -1);
    // The focused button answers Enter.
    c.PreSel = 2;
    EXPECT_EQ(Run(c, [](TSelectDialog& d) { QTest::keyClick(d.focusWidget(), Qt::Key_Return); }),
              2);
}

TEST_F(SelectDlgTest, TickedCheckBoxAddsTwoHundredFiftySixToAChoice)
{
    TChoiceCall c;
    c.Buttons = Captions(2);
    c.Option = QStringLiteral("Check to confirm this action");
    // Index 1 plus 256 gives 257. Once a caller has ruled out -1, it finds the button in result %
    // 256 and the tick in result / 256; even choice 0 differs, 256 against 0.
    EXPECT_EQ(Run(c, Press(1, true)), 257);
    EXPECT_EQ(Run(c, Press(0, true)), 256);
    EXPECT_EQ(Run(c, Press(1)), 1);
    // Button 2 is the cancel button here. The tick must not be added to -1, since 255 would look
    // like a choice to a caller that tests for negative results.
    EXPECT_EQ(Run(c, Press(2, true)), -1);
    EXPECT_EQ(Run(c,
                  [](TSelectDialog& d) {
                      d.cbOption->setChecked(true);
                      QTest::keyClick(&d, Qt::Key_Escape);
                  }),
              -1);
}

TEST_F(SelectDlgTest, WithoutCallerButtonsTheCancelButtonReturnsZero)
{
    // No captions are given, so the dialog shows a single button with the text from Default. It
    // sits at index 0 and returns that index instead of -1.
    TChoiceCall c;
    c.Option = QStringLiteral("View Restore log");
    c.Default = QStringLiteral("OK");
    EXPECT_EQ(Run(c,
                  [](TSelectDialog& d) {
                      ASSERT_EQ(d.Buttons.size(), 1);
                      EXPECT_EQ(d.Buttons.at(0)->text(), QStringLiteral("OK"));
                      QTest::mouseClick(d.Buttons.at(0), Qt::LeftButton);
                  }),
              0);
    EXPECT_EQ(Run(c, Press(0, true)), 256);
    EXPECT_EQ(Run(c, [](TSelectDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }), -1);
}

TEST_F(SelectDlgTest, PreSelectionFocusesAButtonAndTicksTheBox)
{
    // PreSel uses the same encoding as the result: a button index, plus 256 to tick the box. With
    // two choices the buttons are 0, 1 and the cancel button 2, and a value that names no choice
    // falls back to 2. So 257 ticks the box and focuses button 1, while 256 + 9 = 265 ticks it
    // and, as there is no button 9, focuses button 2.
    const struct
    {
        int PreSel;
        int Focused;
        bool Ticked;
    } cases[] = {
        {-1, 2, false}, {0, 0, false},  {1, 1, false},  {2, 2, false},
        {5, 2, false},  {256, 0, true}, {257, 1, true}, {256 + 9, 2, true},
    };
    for (const auto& k : cases) {
        TChoiceCall c;
        c.Buttons = Captions(2);
        c.Option = QStringLiteral("Remember");
        c.PreSel = k.PreSel;
        Run(c, [&](TSelectDialog& d) {
            EXPECT_EQ(d.focusWidget(), d.Buttons.at(k.Focused)) << "preselection " << k.PreSel;
            EXPECT_EQ(d.cbOption->isChecked(), k.Ticked) << "preselection " << k.PreSel;
            d.reject();
        });
    }
}

TEST_F(SelectDlgTest, CancelCaptionAndDefaultTitles)
{
    const struct
    {
        TMsgDlgType Type;
        const char* Title;
        bool Icon;
    } cases[] = {{mtWarning, "Warning", true},
                 {mtError, "Error", true},
                 {mtInformation, "Information", true},
                 {mtConfirmation, "Confirm", true},
                 {mtCustom, "", false}};
    for (const auto& k : cases) {
        TChoiceCall c;
        c.Type = k.Type;
        c.Buttons = Captions(1);
        Run(c, [&](TSelectDialog& d) {
            EXPECT_EQ(d.windowTitle(), QLatin1String(k.Title));
            EXPECT_EQ(d.imgIcon->isVisible(), k.Icon) << k.Title;
            EXPECT_EQ(d.Buttons.last()->text(), QStringLiteral("Cancel"));
            EXPECT_TRUE(d.windowFlags() & Qt::WindowStaysOnTopHint);
            d.reject();
        });
    }
    TChoiceCall c;
    c.Title = QStringLiteral("Backup of /data");
    c.Default = QStringLiteral("Continue");
    c.Buttons = Captions(2);
    Run(c, [](TSelectDialog& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Backup of /data"));
        EXPECT_EQ(d.Buttons.last()->text(), QStringLiteral("Continue"));
        d.reject();
    });
}

TEST_F(SelectDlgTest, ReusedDialogShowsOnlyTheButtonsOfThisCall)
{
    TSelectDialog dialog;
    const auto execute = [&](int buttons, int press) {
        QTimer::singleShot(0, &dialog, [&] {
            // Counts the child widgets rather than the entries of Buttons, so a button dropped
            // from the list but still owned by the dialog shows up. The second call expects 1 + 1
            // = 2 and none of the 5 from the first.
            EXPECT_EQ(dialog.findChildren<TNvButton*>().size(), buttons + 1);
            dialog.Buttons.at(press)->click();
        });
        return dialog.Execute(CenterOnMainForm, QString(), QStringLiteral("Again?"), mtWarning, 0,
                              Captions(buttons), QString(), 0, -1, QString());
    };
    EXPECT_EQ(execute(4, 3), 3);
    EXPECT_EQ(execute(1, 0), 0);
    EXPECT_EQ(execute(1, 1), -1);
    // No button survives Execute, so a test has to look at the buttons while the dialog is open.
    EXPECT_TRUE(dialog.findChildren<TNvButton*>().isEmpty());
}

TEST_F(SelectDlgTest, ButtonsGoThreeToARowWithTheCancelButtonLastAtTheRight)
{
    // Each case: caller buttons, button width, and the (row, column) of every button.
    const struct
    {
        int Buttons;
        int Width;
        QList<QPoint> Cells; // x = column, y = row
    } cases[] = {
        {0, 0, {{2, 0}}},
        {2, 0, {{0, 0}, {1, 0}, {2, 0}}},
        {3, 0, {{0, 0}, {1, 0}, {2, 0}, {2, 1}}},
        {4, 200, {{0, 0}, {1, 0}, {2, 0}, {1, 1}, {2, 1}}},
        {5, 0, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}},
        {6, 0, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {2, 2}}},
    };
    for (const auto& k : cases) {
        TChoiceCall c;
        c.Buttons = Captions(k.Buttons);
        c.Width = k.Width;
        Run(c, [&](TSelectDialog& d) {
            const auto px = [&](int v) { return ScaleToFormPpi(v, &d); };
            const int w = px(k.Width ? k.Width : 105);
            const int g = px(5);
            // The button height follows the font, and the row step follows the height in whole
            // numbers. A 13 pixel font gives qRound(31.2) = 31, and 31 * 30 / 26 = 35 after
            // truncation, which leaves 4 pixels between rows.
            const int h = qRound(2.4 * QFontInfo(d.font()).pixelSize());
            const int rowStep = h * 30 / 26;
            // A short question leaves the width to the buttons.
            EXPECT_EQ(d.width(), px(70) + 3 * w);
            // Three buttons and the two gaps between them end two gaps before the window edge,
            // hence 3 * w + 4 * g. Unscaled, with the standard width, the window is 70 + 315 = 385
            // wide and the first column starts at 385 - 315 - 20 = 50.
            const int x0 = d.width() - 3 * w - 4 * g;
            // Without a check box the first row begins two margins below the question.
            const int top = d.stCaption->geometry().bottom() + 1 + 2 * px(10);
            ASSERT_EQ(d.Buttons.size(), k.Buttons + 1);
            for (int i = 0; i <= k.Buttons; ++i) {
                const QRect r = d.Buttons.at(i)->geometry();
                // The last entry of Cells belongs to the cancel button. A short last row is pushed
                // to the right: with four choices, number 3 goes to column 1 so that cancel can
                // take column 2.
                const QPoint cell = k.Cells.at(i == k.Buttons ? k.Cells.size() - 1 : i);
                EXPECT_EQ(r.size(), QSize(w, h)) << k.Buttons << " buttons, #" << i;
                EXPECT_EQ(r.x(), x0 + cell.x() * (w + g)) << k.Buttons << " buttons, #" << i;
                EXPECT_EQ(r.y(), top + cell.y() * rowStep) << k.Buttons << " buttons, #" << i;
            }
            // The right edge keeps the margin; the window ends one row step and a gap below
            // the last row's top.
            EXPECT_EQ(d.Buttons.last()->geometry().right() + 1, d.width() - px(10));
            EXPECT_EQ(d.height(), d.Buttons.last()->y() + rowStep + g);
            d.reject();
        });
    }
}

TEST_F(SelectDlgTest, BoldQuestionIsAQuarterWiderAndAsHighAsItsLines)
{
    TChoiceCall c;
    c.Caption = QStringLiteral("An automatic backup is running and this line is long enough!\r\n"
                               "Do you really want to cancel?\r\nThird line");
    c.Format = fsBold;
    c.Buttons = Captions(2);
    Run(c, [&](TSelectDialog& d) {
        const auto px = [&](int v) { return ScaleToFormPpi(v, &d); };
        QFont bold = d.font();
        bold.setBold(true);
        const int measured = MaxLineWidthInFont(c.Caption, bold);
        const int fontHeight = QFontInfo(d.font()).pixelSize();
        // Takes the larger of two heights for three lines, since a font may need more than 1.2
        // times its pixel size. At 13 pixels the first gives qRound(46.8) = 47; a line spacing of
        // 17 gives 51 and wins.
        const int lineHeight
            = qMax(qRound(3 * 1.2 * fontHeight), 3 * QFontMetrics(bold).lineSpacing());
        EXPECT_EQ(d.stCaption->text().count(u'\n'), 2);
        EXPECT_FALSE(d.stCaption->text().contains(u'\r'));
        EXPECT_EQ(d.stCaption->width(), measured * 5 / 4);
        EXPECT_EQ(d.width(), px(50) + measured * 5 / 4 + px(10));
        EXPECT_EQ(d.stCaption->height(), lineHeight + px(10));
        EXPECT_TRUE(d.stCaption->font().bold());
        // Every line is drawn within the label.
        EXPECT_LE(QFontMetrics(bold)
                      .boundingRect(d.stCaption->rect(), Qt::AlignLeft | Qt::AlignTop,
                                    d.stCaption->text())
                      .bottom(),
                  d.stCaption->rect().bottom());
        d.reject();
    });
}

TEST_F(SelectDlgTest, CheckBoxWrapsBelowTheQuestionAboveTheButtons)
{
    TChoiceCall c;
    c.Option = QStringLiteral("Clear mail profile completely prior to restoring, which removes "
                              "every message that is not in the backup");
    c.Buttons = Captions(2);
    Run(c, [&](TSelectDialog& d) {
        const QRect box = d.cbOption->geometry();
        EXPECT_TRUE(d.cbOption->isVisible());
        EXPECT_EQ(box.x(), ScaleToFormPpi(50, &d));
        EXPECT_EQ(box.right() + 1, d.width() - ScaleToFormPpi(10, &d));
        // Two lines at least, all inside the box; clear of the question and the buttons.
        EXPECT_GE(box.height(), 2 * d.cbOption->fontMetrics().height());
        EXPECT_GT(box.y(), d.stCaption->geometry().bottom());
        EXPECT_LE(box.bottom(), d.Buttons.first()->y());
        // A click on the second line ticks it too.
        QTest::mouseClick(d.cbOption, Qt::LeftButton, {},
                          QPoint(box.width() / 2, box.height() - 3));
        EXPECT_TRUE(d.cbOption->isChecked());
        d.reject();
    });
    c.Option.clear();
    Run(c, [](TSelectDialog& d) {
        EXPECT_FALSE(d.cbOption->isVisible());
        d.reject();
    });
}

TEST_F(SelectDlgTest, ScreenReaderReadsTheQuestionFirst)
{
    ScreenReaderActive = true;
    TChoiceCall c;
    c.Buttons = Captions(2);
    c.Option = QStringLiteral("Remember");
    c.PreSel = 1;
    // The result is 0 although PreSel names button 1: with a reader the focus starts on the
    // question, and Tab leads over the check box to button 0, which Space then presses.
    EXPECT_EQ(Run(c,
                  [](TSelectDialog& d) {
                      EXPECT_TRUE(d.ActiveScreenReader);
                      EXPECT_EQ(d.focusWidget(), d.stCaption);
                      // Enter on the question presses nothing.
                      QTest::keyClick(d.focusWidget(), Qt::Key_Return);
                      EXPECT_TRUE(d.isVisible());
                      QTest::keyClick(d.focusWidget(), Qt::Key_Tab);
                      EXPECT_EQ(d.focusWidget(), d.cbOption);
                      QTest::keyClick(d.focusWidget(), Qt::Key_Tab);
                      EXPECT_EQ(d.focusWidget(), d.Buttons.at(0));
                      QTest::keyClick(d.focusWidget(), Qt::Key_Space);
                  }),
              0);
    // Without a reader the question takes no focus and the check box follows the buttons.
    ScreenReaderActive = false;
    Run(c, [](TSelectDialog& d) {
        EXPECT_EQ(d.stCaption->focusPolicy(), Qt::NoFocus);
        d.Buttons.last()->setFocus();
        QTest::keyClick(d.focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(d.focusWidget(), d.cbOption);
        QTest::keyClick(d.focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(d.focusWidget(), d.Buttons.first());
        d.reject();
    });
}

TEST_F(SelectDlgTest, F11ShowsTheFocusedControlsHint)
{
    // Must stay alive for as long as it is the prompt service, so the service is reset below
    // before this object goes out of scope.
    TRecordingPrompts prompts;
    SetPromptService(&prompts);
    TChoiceCall c;
    c.Buttons = Captions(1);
    Run(c, [](TSelectDialog& d) {
        d.Buttons.at(0)->setToolTip(QStringLiteral("Starts it"));
        d.Buttons.at(0)->setFocus();
        QTest::keyClick(d.focusWidget(), Qt::Key_F11);
        // The cancel button was given no tool tip, so this F11 adds no message and the count stays
        // at 1.
        d.Buttons.at(1)->setFocus();
        QTest::keyClick(d.focusWidget(), Qt::Key_F11);
        EXPECT_TRUE(d.isVisible());
        d.reject();
    });
    SetPromptService(nullptr);
    ASSERT_EQ(prompts.Requests.size(), 1);
    EXPECT_EQ(prompts.Requests.at(0).Msg, QStringLiteral("Starts it"));
    EXPECT_EQ(prompts.Requests.at(0).Type, mdtCustom);
}

TEST_F(SelectDlgTest, WrappersPlaceTheDialogInsideTheWorkArea)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The window frame is known only once the window exists: the frame or the client area
    // may be what sits at the point, and a margin may shrink by the frame's width.
    const auto run = [&](QPoint pos, const std::function<void(const QRect&, const QRect&)>& check) {
        // The wrappers create their dialog themselves, so the callback has to find it as the
        // active modal widget.
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<TSelectDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            check(d->frameGeometry(), d->geometry());
            d->Buttons.at(1)->click();
        });
        return pos == CenterOnMainForm
            ? ChoiceDialog(QString(), QStringLiteral("Centred?"), mtInformation, 0, Captions(2))
            : ChoiceDialogAt(pos, QString(), QStringLiteral("Here?"), mtInformation, 0,
                             Captions(2));
    };
    const QPoint at = area.topLeft() + QPoint(40, 50);
    EXPECT_EQ(run(at,
                  [&](const QRect& frame, const QRect& client) {
                      EXPECT_TRUE(frame.topLeft() == at || client.topLeft() == at);
                  }),
              1);
    run(QPoint(area.right() - 10, area.bottom() - 10),
        [&](const QRect& frame, const QRect& client) {
            EXPECT_TRUE(area.contains(frame));
            // Together the two checks fix the gap from the client area to the edge at 20: with a
            // frame 4 pixels wide, the frame itself may come as near as 16.
            EXPECT_GE(area.right() - frame.right(), 20 - (frame.right() - client.right()));
            EXPECT_LE(area.right() - client.right(), 20);
            EXPECT_GE(area.bottom() - frame.bottom(), 30 - (frame.bottom() - client.bottom()));
            EXPECT_LE(area.bottom() - client.bottom(), 30);
        });
    run(CenterOnMainForm, [&](const QRect& frame, const QRect&) {
        EXPECT_LE(qAbs(frame.center().x() - area.center().x()), 2);
        EXPECT_LE(qAbs(frame.center().y() - area.center().y()), 2);
    });
}

TEST_F(SelectDlgTest, WithoutADisplayNobodyIsAskedAndTheAnswerIsCancel)
{
    AllowOffscreenPrompts(false);
    bool shown = false;
    QTimer::singleShot(0, [&] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            shown = true;
            w->close();
        }
    });
    EXPECT_EQ(ChoiceDialog(QStringLiteral("View log"), QStringLiteral("Show other log file?"),
                           mtError, 0, {QStringLiteral("Select"), QStringLiteral("Default")}),
              -1);
    // ChoiceDialog returned without running an event loop, so the timer is still waiting. Running
    // it now gives shown its meaning and keeps the timer from firing later, when the captured
    // variable is gone.
    QApplication::processEvents();
    EXPECT_FALSE(shown);
}

TEST_F(SelectDlgTest, PicturesInBothLooks)
{
    TChoiceCall many;
    many.Title = QStringLiteral("Quillon");
    many.Caption = QStringLiteral("Start configurated backups as different user:\r\n"
                                  "Daily, Weekly");
    many.Format = fsBold;
    many.Buttons = {QStringLiteral("Only backup"),        QStringLiteral("Backup + Standby"),
                    QStringLiteral("Backup + Hibernate"), QStringLiteral("Backup + Logoff"),
                    QStringLiteral("Backup + Restart"),   QStringLiteral("Backup + Shutdown")};
    many.Option = QStringLiteral("Terminate all running programs before starting backups");
    many.Width = 130;
    many.PreSel = 256;
    // The wrapping case has one choice and a long option text. 257 ticks the box and focuses index
    // 1, which is the cancel button here.
    TChoiceCall wrapped;
    wrapped.Type = mtWarning;
    wrapped.Title = QStringLiteral("My backup tasks");
    wrapped.Caption
        = QStringLiteral("Remove all items from list?\r\nAre you sure you wish to do this?");
    wrapped.Buttons = {QStringLiteral("&Yes")};
    wrapped.Option = QStringLiteral("Check to confirm this action, which cannot be undone once "
                                    "the list is saved");
    wrapped.PreSel = 257;

    SetDarkStyleName(QStringLiteral("Windows10 Dark"));
    const QString dir = QCoreApplication::applicationDirPath();
    for (const bool dark : {false, true}) {
        UseDarkStyle(dark);
        for (const auto& [c, file] :
             {std::pair(many, "SelectDlg"), std::pair(wrapped, "SelectDlg-wrap")}) {
            Run(c, [&](TSelectDialog& d) {
                QApplication::processEvents();
                const QImage shot = d.grab().toImage();
                const QString name = dir + u'/' + QLatin1String(file)
                    + (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png"));
                EXPECT_TRUE(shot.save(name)) << Str(name);
                // No control overlaps another or leaves the window.
                QList<QWidget*> controls = {d.stCaption, d.cbOption, d.imgIcon};
                // Both calls have an option text and a type with an icon, so the box and the icon
                // are shown and their geometry counts.
                for (TNvButton* b : d.Buttons)
                    controls.append(b);
                for (int i = 0; i < controls.size(); ++i) {
                    EXPECT_TRUE(d.rect().contains(controls.at(i)->geometry())) << file << i;
                    for (int j = i + 1; j < controls.size(); ++j)
                        EXPECT_FALSE(
                            controls.at(i)->geometry().intersects(controls.at(j)->geometry()))
                            << file << ": " << i << " and " << j;
                }
                d.reject();
            });
        }
    }
    // The style applies to the whole application, so later tests need the light one back.
    UseDarkStyle(false);
}
