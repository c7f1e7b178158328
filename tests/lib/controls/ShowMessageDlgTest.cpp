/*
 * Drives real message box windows from the inside and checks what they show, where they stand and
 * what they answer. Each test first queues an action on a zero-delay timer, then calls a dialog
 * function that blocks; the event loop inside that call fires the timer, and the action inspects
 * the open box and usually closes it, which lets the call return its result. The fixture connects
 * the prompt wrappers to the window functions through a prompt service. Expected looks are
 * compared as a snapshot of plain values, taken while the box is still visible.
 */
#include "controls/ShowMessageDlg.h"

#include "base/InitProg.h"
#include "controls/NvButtons.h"
#include "controls/StyleUtils.h"
#include "controls/SvgImageList.h"
#include "controls/ZipImages.h"

#include "DialogWatchdog.h"
#include "TestUtils.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace qv;
using namespace qv::test;

namespace {

// The windowed prompt service, as far as message boxes go.
class TWindowPrompts : public TPromptService
{
public:
    int Message(const TMessageRequest& request) override { return ShowMessageWindow(request); }
    int TimedMessage(const TTimedMessageRequest& request) override
    {
        return ShowTimedMessageWindow(request);
    }
    // Password requests answer mrCancel without opening a window, and the string argument is left
    // as it was.
    int Password(const TPasswordRequest&, QString&) override { return mrCancel; }
};

// Every test answers its boxes itself; a box left open is closed by the watchdog and fails.
class MessageBoxTest : public ::testing::Test
{
protected:
    // The registered pointer refers to a member of the fixture, so TearDown has to take it back
    // before the fixture is destroyed.
    void SetUp() override
    {
        AllowOffscreenPrompts(true);
        SetPromptService(&FService);
    }
    void TearDown() override
    {
        SetPromptService(nullptr);
        AllowOffscreenPrompts(false);
    }

    TWindowPrompts FService;
    // As a member it lives from before SetUp until after TearDown, and gtest builds a fresh
    // fixture for each test, so each test has its own watchdog.
    TDialogWatchdog FWatchdog;
};

// Runs Action on the window Find gives once the modal loop runs.
template<class TWindow>
void OnOpen(std::function<TWindow*()> find, std::function<void(TWindow&)> action)
{
    // Must be queued before the dialog call, because that call does not return until the box is
    // done. find and action are captured by value since OnOpen has returned by the time the timer
    // fires. Whatever action itself holds by reference has to live until the dialog call returns.
    QTimer::singleShot(0, [find, action] {
        TWindow* window = find();
        if (!window) {
            ADD_FAILURE() << "no window is open";
            return;
        }
        // Keys reach a window once it is active.
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
        // Runs even if the activation check above failed: EXPECT does not return, and the action
        // is usually what closes the box and ends the modal loop.
        action(*window);
    });
}

void OnBox(std::function<void(TShowMsgDialog&)> action)
{
    // The template argument is spelled out because it cannot be deduced from a plain function
    // pointer that still has to be converted to std::function.
    OnOpen<TShowMsgDialog>(CurrentMessageBox, action);
}

void Key(TShowMsgDialog& box, Qt::Key key)
{
    // keyClick delivers to exactly the widget it is given, so the focused child is looked up
    // first, as real typing would reach it. Without a focused child the box itself gets the key.
    QWidget* target = box.focusWidget() ? box.focusWidget() : &box;
    QTest::keyClick(target, key);
}

// Works only while the box is shown: isVisible() is false for children of a hidden window, so a
// closed box yields an empty list.
QList<TNvButton*> VisibleButtons(const TShowMsgDialog& box)
{
    QList<TNvButton*> buttons;
    for (TNvButton* b : {box.btLeft, box.btCenter, box.btClose})
        if (b->isVisible())
            buttons.append(b);
    // Sorted by x position, so that "left to right" in the expected lists means the order on
    // screen and not the order of the members above.
    std::sort(buttons.begin(), buttons.end(),
              [](TNvButton* a, TNvButton* b) { return a->x() < b->x(); });
    return buttons;
}

// What a person sees of a box, in words.
struct TBoxView
{
    QString Title;
    QString Text;
    QString Icon; // name of the icon shown, empty for none
    QStringList Buttons; // "caption:glyph:result", left to right
    QString Default; // caption of the default button
    bool RunTimer = false;
    int Interval = 0;
};

// Finds the name by comparing pixels: each entry of the icon list is rendered like the shown
// pixmap, and the first identical image gives the name. A hidden icon gives an empty string, a
// visible one that matches no entry gives "?", so the two cases stay apart in a failed comparison.
QString IconShown(const TShowMsgDialog& box)
{
    if (!box.imgIcon->isVisible())
        return QString();
    const QImage shown = box.imgIcon->pixmap().toImage();
    for (int i = 0; i < box.imlIcons->Count(); ++i) {
        // Size and pixel ratio are taken from what is shown; with others the images would differ
        // in dimensions and never compare equal.
        const QImage candidate
            = box.imlIcons->Pixmap(i, box.imgIcon->size(), QIcon::Normal, shown.devicePixelRatio())
                  .toImage();
        if (candidate == shown)
            return box.imlIcons->Collection()->Item(i).IconName;
    }
    return QStringLiteral("?");
}

// Copies plain values out of the box, so the result can still be checked after the box has closed.
// The box has to be visible when this is called, since icon and buttons are judged by isVisible().
TBoxView View(const TShowMsgDialog& box)
{
    TBoxView v;
    v.Title = box.windowTitle();
    v.Text = box.stInfo->text();
    v.Icon = IconShown(box);
    for (TNvButton* b : VisibleButtons(box)) {
        // The glyph is reported by name, looked up through the button's image index. A button
        // captioned "&Yes" with glyph "ok" and result 6 becomes "&Yes:ok:6".
        v.Buttons.append(b->text() + u':'
                         + box.imlGlyphs->Collection()->Item(b->ImageIndex()).IconName + u':'
                         + QString::number(b->ModalResult()));
        if (b->isDefault())
            v.Default = b->text();
    }
    v.RunTimer = box.RunTimer();
    // A stopped QTimer still reports its last interval, so 0 is stored unless it is running.
    v.Interval = box.Timer->isActive() ? box.Timer->interval() : 0;
    return v;
}

// Opens a box, records what it shows, then answers it with Answer.
int ShowAndAnswer(const TMessageRequest& request, TBoxView& view,
                  std::function<void(TShowMsgDialog&)> answer)
{
    // The snapshot comes first because answering hides the box and its buttons with it. view may
    // be captured by reference since the call below blocks until the box is closed.
    OnBox([&view, answer](TShowMsgDialog& box) {
        view = View(box);
        answer(box);
    });
    return MessageDialogAt(request.Pos, request.Msg, request.Delay, request.Type,
                           request.DefaultButton, request.Monitor);
}

// The caption must match exactly, including the ampersand of the shortcut: "&Yes" finds the
// button, "Yes" does not.
void Press(TShowMsgDialog& box, const QString& caption)
{
    for (TNvButton* b : VisibleButtons(box))
        if (b->text() == caption) {
            QTest::mouseClick(b, Qt::LeftButton);
            return;
        }
    ADD_FAILURE() << "no button " << Str(caption);
    // Closes the box although nothing was pressed, so the blocked dialog call returns and the test
    // goes on to its checks.
    box.done(mrNone);
}

// --- timed standard dialog

QMessageBox* OpenTimedBox()
{
    // Hidden message boxes are passed over, so after a dialog call has returned a null result
    // means that none is left on screen.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            return box;
    return nullptr;
}

void OnTimedBox(std::function<void(QMessageBox&)> action)
{
    OnOpen<QMessageBox>(OpenTimedBox, action);
}

// Compares the full caption, ampersand included, and returns null if no button has it.
QPushButton* TimedButton(QMessageBox& box, const QString& caption)
{
    for (QAbstractButton* b : box.buttons())
        if (b->text() == caption)
            return qobject_cast<QPushButton*>(b);
    return nullptr;
}

// Each row opens one box, records its look and answers with Esc, so a single pass covers title,
// icon, buttons, default button and the result of Esc.
TEST_F(MessageBoxTest, TypesChooseIconButtonsDefaultAndEsc)
{
    // The number at the end of a button entry is its modal result. The Yes of mdtConfirmError
    // carries 1 (mrOk), while the Yes of the other questions carries 6 (mrYes). Esc gives mrNo
    // only for mdtConfirm, which has a No but no Cancel. Boxes with a single Close button make it
    // the default whether mbYes or mbCancel is passed.
    struct TCase
    {
        TMsgDialogType Type;
        TMsgDlgBtn DefaultButton;
        QString Title, Icon;
        QStringList Buttons;
        QString Default;
        int EscResult;
    } cases[] = {
        {mdtInformation, mbYes, "Information", "info-blue", {"&Close:close:2"}, "&Close", mrCancel},
        {mdtWarning, mbYes, "Warning", "warning", {"&Close:close:2"}, "&Close", mrCancel},
        {mdtError, mbCancel, "Error", "error", {"&Close:close:2"}, "&Close", mrCancel},
        {mdtConfirm, mbYes, "Confirm", "query-green", {"&Yes:ok:6", "&No:error:7"}, "&Yes", mrNo},
        {mdtConfirm, mbNo, "Confirm", "query-green", {"&Yes:ok:6", "&No:error:7"}, "&No", mrNo},
        {mdtConfirmError,
         mbYes,
         "Error",
         "error",
         {"&Yes:ok:1", "Cancel:cancel:2"},
         "&Yes",
         mrCancel},
        {mdtConfirmRetry,
         mbRetry,
         "Error",
         "error",
         {"&Retry:arrow-rev-green:4", "Cancel:cancel:2"},
         "&Retry",
         mrCancel},
        // The centred retry box passes mbYes: no button is default.
        {mdtConfirmRetry,
         mbYes,
         "Error",
         "error",
         {"&Retry:arrow-rev-green:4", "Cancel:cancel:2"},
         "",
         mrCancel},
        {mdtConfirmCancel,
         mbYes,
         "Confirm",
         "query-green",
         {"&Yes:ok:6", "Cancel:cancel:2"},
         "&Yes",
         mrCancel},
        {mdtConfirmYesNo,
         mbNo,
         "Confirm",
         "query-green",
         {"&Yes:ok:6", "&No:error:7", "Cancel:cancel:2"},
         "&No",
         mrCancel},
        {mdtConfirmYesNo,
         mbYes,
         "Confirm",
         "query-green",
         {"&Yes:ok:6", "&No:error:7", "Cancel:cancel:2"},
         "&Yes",
         mrCancel},
    };
    for (const TCase& c : cases) {
        TBoxView view;
        const int result = ShowAndAnswer(
            {CenterOnMainForm, QStringLiteral("Text"), 0, c.Type, c.DefaultButton, dmActiveForm},
            view, [](TShowMsgDialog& box) { Key(box, Qt::Key_Escape); });
        // Adds the type's number to the failure messages of the checks below, until this pass of
        // the loop ends.
        SCOPED_TRACE(int(c.Type));
        EXPECT_EQ(view.Title, c.Title);
        EXPECT_EQ(view.Text, QStringLiteral("Text"));
        EXPECT_EQ(view.Icon, c.Icon);
        EXPECT_EQ(view.Buttons, c.Buttons);
        EXPECT_EQ(view.Default, c.Default);
        // None of these types closes by itself when the delay is 0, so the timer must neither be
        // wanted nor running.
        EXPECT_FALSE(view.RunTimer);
        EXPECT_EQ(view.Interval, 0);
        EXPECT_EQ(result, c.EscResult);
    }
}

TEST_F(MessageBoxTest, CaptionSplit)
{
    // Only the first bar splits: "First|second|third" gives the title "First" and the text
    // "second|third". An empty part before the bar, or no bar at all, falls back to the title of
    // the type. "Caption|" keeps its title and is shown with an empty text.
    struct TCase
    {
        QString Msg;
        TMsgDialogType Type;
        QString Title, Text;
    } cases[] = {
        {"Backup|The task was saved.", mdtInformation, "Backup", "The task was saved."},
        {"|No caption part", mdtWarning, "Warning", "No caption part"},
        {"First|second|third", mdtError, "First", "second|third"},
        {"Just a text", mdtConfirm, "Confirm", "Just a text"},
        {"Caption|", mdtError, "Caption", ""},
        // Self-closing boxes fall back to "Information" whatever their type.
        {"|hint", mdtCustom, "Information", "hint"},
    };
    for (const TCase& c : cases) {
        TBoxView view;
        // done() closes every type the same way, including mdtCustom, which has no button to
        // press. The result does not matter here.
        ShowAndAnswer({CenterOnMainForm, c.Msg, 0, c.Type, mbYes, dmActiveForm}, view,
                      [](TShowMsgDialog& box) { box.done(mrCancel); });
        EXPECT_EQ(view.Title, c.Title) << Str(c.Msg);
        EXPECT_EQ(view.Text, c.Text) << Str(c.Msg);
    }
}

// Each OnBox serves exactly one box, so it stands directly before the one call it answers. The
// calls go through the public wrappers and the installed service.
TEST_F(MessageBoxTest, WrappersEndToEnd)
{
    // ConfirmDialog: Yes is the default (Enter), Esc is No.
    OnBox([](TShowMsgDialog& box) { Key(box, Qt::Key_Return); });
    EXPECT_TRUE(ConfirmDialog(QStringLiteral("Go on?")));
    OnBox([](TShowMsgDialog& box) { Key(box, Qt::Key_Escape); });
    EXPECT_FALSE(ConfirmDialog(QStringLiteral("Go on?")));

    // ConfirmCancelDialog: True for Cancel, Esc and closing the window; False for Yes.
    OnBox([](TShowMsgDialog& box) { Press(box, QStringLiteral("Cancel")); });
    EXPECT_TRUE(ConfirmCancelDialog(QStringLiteral("New medium?")));
    OnBox([](TShowMsgDialog& box) { Key(box, Qt::Key_Escape); });
    EXPECT_TRUE(ConfirmCancelDialog(QStringLiteral("New medium?")));
    OnBox([](TShowMsgDialog& box) { box.close(); });
    EXPECT_TRUE(ConfirmCancelDialog(QStringLiteral("New medium?")));
    OnBox([](TShowMsgDialog& box) { Press(box, QStringLiteral("&Yes")); });
    EXPECT_FALSE(ConfirmCancelDialog(QStringLiteral("New medium?")));

    // ConfirmErrorDialogAt: its Yes answers mrOk, which is True.
    OnBox([](TShowMsgDialog& box) { Press(box, QStringLiteral("&Yes")); });
    EXPECT_TRUE(ConfirmErrorDialogAt(CenterOnScreen, QStringLiteral("Delete?"), mbYes));
    OnBox([](TShowMsgDialog& box) { Press(box, QStringLiteral("Cancel")); });
    EXPECT_FALSE(ConfirmErrorDialogAt(CenterOnScreen, QStringLiteral("Delete?"), mbYes));

    // RetryDialog has no default button: Enter on the message does nothing, Retry is True.
    OnBox([](TShowMsgDialog& box) {
        // The first Enter goes to the message label and must leave the box open; only then does
        // the click on Retry end it.
        Key(box, Qt::Key_Return);
        EXPECT_TRUE(box.isVisible());
        Press(box, QStringLiteral("&Retry"));
    });
    EXPECT_TRUE(RetryDialog(QStringLiteral("Medium not ready")));
    // Unlike RetryDialog, RetryDialogAt called without a button argument has Retry as its default,
    // so Enter alone answers True.
    OnBox([](TShowMsgDialog& box) { Key(box, Qt::Key_Return); });
    EXPECT_TRUE(RetryDialogAt(CenterOnScreen, QStringLiteral("Medium not ready")));

    // YesNoCancelDialogAt with No as default: Enter is No, Esc is Cancel, Yes is Yes.
    OnBox([](TShowMsgDialog& box) { Key(box, Qt::Key_Return); });
    EXPECT_EQ(YesNoCancelDialogAt(CenterOnScreen, QStringLiteral("Replace?"), mbNo), mrNo);
    OnBox([](TShowMsgDialog& box) { Key(box, Qt::Key_Escape); });
    EXPECT_EQ(YesNoCancelDialogAt(CenterOnScreen, QStringLiteral("Replace?"), mbNo), mrCancel);
    OnBox([](TShowMsgDialog& box) { Press(box, QStringLiteral("&Yes")); });
    EXPECT_EQ(YesNoCancelDialogAt(CenterOnScreen, QStringLiteral("Replace?"), mbNo), mrYes);

    // Enter on a focused button answers with that button, not with the default one.
    OnBox([](TShowMsgDialog& box) {
        // The message label has the focus at first, which is why Enter reaches the default button
        // No in the calls above. With the focus on btLeft, the Yes button here, the same key
        // answers mrYes.
        EXPECT_EQ(box.focusWidget(), box.stInfo);
        box.btLeft->setFocus();
        Key(box, Qt::Key_Return);
    });
    EXPECT_EQ(YesNoCancelDialogAt(CenterOnScreen, QStringLiteral("Replace?"), mbNo), mrYes);

    // The information and error boxes answer mrCancel with their Close button.
    OnBox([](TShowMsgDialog& box) { Press(box, QStringLiteral("&Close")); });
    EXPECT_EQ(InfoDialogAt(CenterOnScreen, QStringLiteral("Done")), mrCancel);
    OnBox([](TShowMsgDialog& box) { Key(box, Qt::Key_Return); });
    EXPECT_EQ(ErrorDialogAt(CenterOnScreen, QStringLiteral("Failed")), mrCancel);

    // An empty message shows nothing.
    EXPECT_EQ(ErrorDialog(QString()), mrNone);
    // Called directly, past the wrappers and the service. No action is queued for either call:
    // without a box no event loop would run it, and it would fire during a later box instead.
    EXPECT_EQ(ShowMessageWindow({}), mrNone);
}

TEST_F(MessageBoxTest, SelfClosingBoxes)
{
    // A hint of 50 characters: no icon, no button, 2000 + 50 x 120 ms.
    const QString hint(50, u'x');
    TBoxView view;
    // Restarting the timer with 0 makes it expire at once instead of after 8 seconds. The snapshot
    // is taken before that, so view.Interval still holds the original 8000.
    int result = ShowAndAnswer({CenterOnMainForm, hint, 0, mdtCustom, mbYes, dmActiveForm}, view,
                               [](TShowMsgDialog& box) { box.Timer->start(0); });
    EXPECT_EQ(view.Icon, QString());
    EXPECT_TRUE(view.Buttons.isEmpty());
    EXPECT_EQ(view.Title, QStringLiteral("Information"));
    EXPECT_TRUE(view.RunTimer);
    EXPECT_EQ(view.Interval, 8000);
    EXPECT_EQ(result, mrCancel);

    // Any key closes it at once, also one a button would answer elsewhere.
    for (Qt::Key key : {Qt::Key_A, Qt::Key_Return, Qt::Key_Escape, Qt::Key_Shift}) {
        // Shift is in the list because a modifier pressed alone counts as a key too.
        OnBox([key](TShowMsgDialog& box) { Key(box, key); });
        EXPECT_EQ(ShowTypedMessage(hint, mdtCustom), mrCancel) << key;
    }

    // An error box with a delay: the caption falls back to "Information", 5000 ms.
    result = ShowAndAnswer(
        {CenterOnMainForm, QStringLiteral("Disk full"), 5, mdtError, mbYes, dmActiveForm}, view,
        [](TShowMsgDialog& box) { box.Timer->start(0); });
    EXPECT_EQ(view.Title, QStringLiteral("Information"));
    // Only the title falls back; the icon still follows the type.
    EXPECT_EQ(view.Icon, QStringLiteral("error"));
    // The delay is given in seconds and the timer runs in milliseconds: 5 becomes 5000. It
    // replaces the time worked out from the length of the text.
    EXPECT_EQ(view.Interval, 5000);
    EXPECT_EQ(result, mrCancel);
    // Even a question with a delay closes with mrCancel on any key, not with its buttons.
    result = ShowAndAnswer(
        {CenterOnMainForm, QStringLiteral("Caption|Go on?"), 3, mdtConfirm, mbYes, dmActiveForm},
        view, [](TShowMsgDialog& box) { Key(box, Qt::Key_Y); });
    // A caption given in the message wins over the "Information" fallback of self-closing boxes.
    EXPECT_EQ(view.Title, QStringLiteral("Caption"));
    EXPECT_EQ(view.Interval, 3000);
    EXPECT_EQ(result, mrCancel);

    // The timer stops with the box; a second box of the same kind starts afresh.
    OnBox([](TShowMsgDialog& box) {
        EXPECT_TRUE(box.Timer->isActive());
        box.done(mrCancel);
        EXPECT_FALSE(box.Timer->isActive());
    });
    // The delay of 1 is what makes an information box start its timer; with a delay of 0 the first
    // check in the action would fail.
    InfoDialog(QStringLiteral("Note"), 1);
}

TEST_F(MessageBoxTest, F11ClosesEveryBox)
{
    // The result is mrCancel for all types, also for mdtConfirm, where Esc answers mrNo. F11 is
    // therefore not just another Esc.
    for (TMsgDialogType type : {mdtInformation, mdtWarning, mdtError, mdtConfirm, mdtConfirmError,
                                mdtConfirmRetry, mdtConfirmCancel, mdtConfirmYesNo, mdtCustom}) {
        OnBox([](TShowMsgDialog& box) { Key(box, Qt::Key_F11); });
        EXPECT_EQ(
            MessageDialogAt(CenterOnMainForm, QStringLiteral("Text"), 0, type, mbYes, dmActiveForm),
            mrCancel)
            << int(type);
        // Also with the focus on a button.
        OnBox([](TShowMsgDialog& box) {
            // mdtCustom shows no button, and first() must not be called on an empty list; for that
            // type the key goes wherever the focus already is.
            if (!VisibleButtons(box).isEmpty())
                VisibleButtons(box).first()->setFocus();
            Key(box, Qt::Key_F11);
        });
        EXPECT_EQ(
            MessageDialogAt(CenterOnMainForm, QStringLiteral("Text"), 0, type, mbYes, dmActiveForm),
            mrCancel)
            << int(type);
    }
}

TEST_F(MessageBoxTest, SizedToTheMessage)
{
    struct TMeasure
    {
        int TextHeight = 0, LineHeight = 0, IconHeight = 0, ClientHeight = 0, Top = 0;
        int TextWidth = 0, LabelWidth = 0, ClientWidth = 0;
        QRect Buttons; // united geometry of the visible buttons
        // Set when a button touches the message label or a button measured before it.
        bool Overlap = false;
    };
    // Opens a box, reads its geometry from inside the modal loop and closes it. m can be captured
    // by reference because MessageDialogAt returns only after the action has closed the box.
    const auto measure = [](const QString& msg, TMsgDialogType type) {
        TMeasure m;
        OnBox([&m](TShowMsgDialog& box) {
            // Uses the label's own font, so line height and line width are comparable with the
            // label's size.
            const QFontMetrics metrics(box.stInfo->font());
            m.TextHeight = box.stInfo->height();
            m.LineHeight = metrics.height();
            m.IconHeight = box.imgIcon->height();
            m.ClientHeight = box.height();
            m.ClientWidth = box.width();
            m.Top = box.stInfo->y();
            m.LabelWidth = box.stInfo->width();
            for (const QString& line : box.stInfo->text().split(u'\n'))
                m.TextWidth = qMax(m.TextWidth, metrics.horizontalAdvance(line));
            for (TNvButton* b : VisibleButtons(box)) {
                // Each button is tested against the union of the earlier ones before it is added;
                // the other order would make it overlap itself. For the first button the union is
                // still a null rectangle, which intersects nothing.
                m.Overlap = m.Overlap || b->geometry().intersects(box.stInfo->geometry())
                    || m.Buttons.intersects(b->geometry());
                m.Buttons = m.Buttons.united(b->geometry());
            }
            box.done(mrCancel);
        });
        MessageDialogAt(CenterOnMainForm, msg, 0, type, mbYes, dmActiveForm);
        return m;
    };

    // Three CR LF lines: three lines high, the box as high as margins, text and buttons.
    TMeasure m = measure(QStringLiteral("first line\r\nsecond line\r\nthird line"), mdtInformation);
    EXPECT_EQ(m.TextHeight, qMax(3 * m.LineHeight, m.IconHeight));
    EXPECT_GE(m.TextHeight, m.IconHeight);
    // The top margin counts twice, above and below the text. With a margin of 10 and a text height
    // of 48 the box has to be 20 + 48 + 36 = 104 high.
    EXPECT_EQ(m.ClientHeight, 2 * m.Top + m.TextHeight + 36);
    EXPECT_FALSE(m.Overlap);

    // One short line: as high as the icon; a hint without icon as high as the top margin.
    m = measure(QStringLiteral("short"), mdtWarning);
    EXPECT_EQ(m.TextHeight, m.IconHeight);
    m = measure(QStringLiteral("short"), mdtCustom);
    EXPECT_EQ(m.TextHeight, qMax(m.LineHeight, m.Top));

    // A long line widens the box so the whole line fits; the buttons stay inside it.
    const QString wide = QStringLiteral("This message line is long enough to need more room than "
                                        "the buttons, so the box must grow with it.");
    // Uses the type with three buttons, so the widened box is checked with the fullest button row.
    m = measure(wide, mdtConfirmYesNo);
    // The label must be at least as wide as the widest line, otherwise the line would be cut off
    // or wrapped.
    EXPECT_GE(m.LabelWidth, m.TextWidth);
    EXPECT_LE(m.Buttons.right(), m.ClientWidth);
    EXPECT_FALSE(m.Overlap);

    // Three buttons fit side by side below a short text.
    m = measure(QStringLiteral("?"), mdtConfirmYesNo);
    EXPECT_GE(m.Buttons.left(), 0);
    EXPECT_LE(m.Buttons.right(), m.ClientWidth);
    EXPECT_FALSE(m.Overlap);

    // Characters that are markup elsewhere are shown as written.
    TBoxView view;
    ShowAndAnswer({CenterOnMainForm, QStringLiteral("<b>Tom & Jerry</b>"), 0, mdtInformation, mbYes,
                   dmActiveForm},
                  view, [](TShowMsgDialog& box) {
                      // text() returns the raw string even when a label renders it as markup, so
                      // the comparison of view.Text alone would not prove that the tags are shown
                      // as written.
                      EXPECT_EQ(box.stInfo->textFormat(), Qt::PlainText);
                      box.done(mrCancel);
                  });
    EXPECT_EQ(view.Text, QStringLiteral("<b>Tom & Jerry</b>"));
}

TEST_F(MessageBoxTest, PlacedOnItsRealSize)
{
    // The centre is taken from the available area, which leaves out space reserved by the desktop,
    // such as a taskbar.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QRect centred, atPoint;
    OnBox([&centred](TShowMsgDialog& box) {
        centred = box.frameGeometry();
        box.done(mrCancel);
    });
    // Four lines make the box taller than a short message would. Centring has to use the final
    // height: a box that grew by 40 pixels after being placed would sit 20 pixels too low.
    InfoDialogAt(CenterOnScreen, QStringLiteral("line\r\nline\r\nline\r\nline"));
    // One pixel of tolerance covers the rounding when an odd width or height is halved.
    EXPECT_LE(qAbs(centred.center().x() - area.center().x()), 1);
    EXPECT_LE(qAbs(centred.center().y() - area.center().y()), 1);

    QRect client;
    OnBox([&atPoint, &client](TShowMsgDialog& box) {
        atPoint = box.frameGeometry();
        client = box.geometry();
        box.done(mrCancel);
    });
    // Counted from the corner of the available area, as that area need not begin at 0,0.
    const QPoint p = area.topLeft() + QPoint(100, 80);
    InfoDialogAt(p, QStringLiteral("here"));
    // The frame of a window is known only once it is shown; the platform moves it there.
    EXPECT_TRUE(atPoint.topLeft() == p || client.topLeft() == p)
        << atPoint.x() << "," << atPoint.y();
}

TEST_F(MessageBoxTest, BoxDuringABoxGetsItsOwnWindow)
{
    TShowMsgDialog* outer = nullptr;
    TShowMsgDialog* inner = nullptr;
    // No box answers -1, so the final check also fails if the inner call was never reached.
    int innerResult = -1;
    // This action runs inside the outer box's modal loop. It queues a second action and opens the
    // inner box, whose own loop runs that action. When InfoDialog returns, the outer box must be
    // the current one again, with its text and title unchanged, and is then answered.
    OnBox([&](TShowMsgDialog& box) {
        outer = &box;
        OnBox([&](TShowMsgDialog& second) {
            inner = &second;
            EXPECT_TRUE(outer->isVisible());
            EXPECT_EQ(outer->stInfo->text(), QStringLiteral("Outer question"));
            EXPECT_EQ(second.stInfo->text(), QStringLiteral("Inner note"));
            Key(second, Qt::Key_Escape);
        });
        innerResult = InfoDialog(QStringLiteral("Inner note"));
        EXPECT_EQ(CurrentMessageBox(), outer);
        EXPECT_TRUE(outer->isVisible());
        EXPECT_EQ(outer->windowTitle(), QStringLiteral("Confirm"));
        Press(*outer, QStringLiteral("&Yes"));
    });
    EXPECT_TRUE(ConfirmDialog(QStringLiteral("Outer question")));
    // Both boxes are finished here, so the pointers are only compared and no longer followed.
    EXPECT_NE(inner, outer);
    EXPECT_NE(inner, nullptr);
    EXPECT_EQ(innerResult, mrCancel);
    EXPECT_EQ(CurrentMessageBox(), nullptr);
}

TEST_F(MessageBoxTest, WithoutDisplayWaitingBoxesAnswerCancel)
{
    // Takes back what SetUp allowed, so a box that would wait for a person must answer by itself.
    AllowOffscreenPrompts(false);
    EXPECT_TRUE(PromptsUnattended());
    bool opened = false;
    // A repeating timer is used instead of OnBox, which would report a failure when no window
    // opens, the expected case here. Should a box open after all, the probe notes it and closes it
    // so that the test cannot hang.
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&opened] {
        if (TShowMsgDialog* box = CurrentMessageBox()) {
            opened = true;
            // mrYes is the opposite of the expected cancel, so the check of the call's result
            // fails as well.
            box->done(mrYes);
        }
    });
    probe.start(0);
    EXPECT_FALSE(ConfirmDialog(QStringLiteral("Overwrite?")));
    EXPECT_EQ(YesNoCancelDialogAt(CenterOnScreen, QStringLiteral("Replace?")), mrCancel);
    // True is the cancel answer of this wrapper, whereas ConfirmDialog reports a cancel as False.
    EXPECT_TRUE(ConfirmCancelDialog(QStringLiteral("New medium?")));
    EXPECT_EQ(ShowErrorMessage(QStringLiteral("Error executing process"),
                               QStringLiteral("Stdout pipe creation failed"), dmActiveForm),
              mrCancel);
    EXPECT_FALSE(opened);
    // Has to stop before the next box opens, or it would answer the hint with mrYes.
    probe.stop();

    // A box that closes itself is still shown.
    OnBox([&opened](TShowMsgDialog& box) {
        opened = true;
        Key(box, Qt::Key_Space);
    });
    EXPECT_EQ(ShowTypedMessage(QStringLiteral("A hint"), mdtCustom), mrCancel);
    EXPECT_TRUE(opened);

    // Switching back within the test shows that the unattended state follows the setting and is
    // not fixed once.
    AllowOffscreenPrompts(true);
    EXPECT_FALSE(PromptsUnattended());
}

TEST_F(MessageBoxTest, IconsFollowTheIconStyle)
{
    // Program path, arguments and image collection are shared by the whole process. They are put
    // back at the end so that later tests do not run with the plain icons.
    const QString savedPath = PrgPath;
    // The design is chosen before the images are loaded, and both happen before the box is
    // created, because its icon list is inspected right after construction.
    SetProgramArguments({QStringLiteral("/design:plain")});
    InitZipImages(QStringLiteral(QV_IMAGE_DIR), {QStringLiteral("dialogs")});
    // Holds just the built-in warning icon, at index 0, as the drawing that the box must not be
    // using.
    TSvgImageList builtin(32);
    builtin.AddBuiltin(QStringLiteral("dialogs"), {QStringLiteral("warning")});
    {
        // The inner block destroys the box before the shared image collection is cleared below.
        TShowMsgDialog box;
        const int warning = box.imlIcons->IndexOf(QStringLiteral("warning"));
        ASSERT_GE(warning, 0);
        EXPECT_NE(box.imlIcons->Collection()->Item(warning).SvgText,
                  builtin.Collection()->Item(0).SvgText);
        OnBox([](TShowMsgDialog& b) {
            const QString dir = QCoreApplication::applicationDirPath();
            // Saves a picture next to the test program for looking at; no check depends on it.
            b.grab().save(dir + QStringLiteral("/msgbox-plain-warning.png"));
            b.done(mrCancel);
        });
        box.Execute(CenterOnMainForm, QStringLiteral("Plain icons|A warning in the plain style."),
                    0, mdtWarning, mbYes, dmActiveForm);
    }
    SetProgramArguments({});
    ZipImageCollection().Clear();
    PrgPath = savedPath;
}

TEST_F(MessageBoxTest, ShowErrorMessageWaitsOnTopWithOneOk)
{
    // Shows that the action really ran: its checks would otherwise be missing without any failure.
    bool seen = false;
    OnTimedBox([&seen](QMessageBox& box) {
        seen = true;
        EXPECT_TRUE(box.isModal());
        EXPECT_TRUE(box.windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_EQ(box.windowTitle(), QStringLiteral("Error executing process"));
        EXPECT_EQ(box.text(), QStringLiteral("Stdout pipe creation failed"));
        EXPECT_FALSE(box.iconPixmap().isNull());
        // ASSERT leaves only the action, not the test. It protects the first() calls below from an
        // empty list.
        ASSERT_EQ(box.buttons().size(), 1);
        EXPECT_EQ(box.buttons().first()->text(), QStringLiteral("OK"));
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        EXPECT_LE(qAbs(box.frameGeometry().center().x() - area.center().x()), 1);
        box.grab().save(QCoreApplication::applicationDirPath()
                        + QStringLiteral("/timedmsg-error.png"));
        QTest::mouseClick(box.buttons().first(), Qt::LeftButton);
    });
    EXPECT_EQ(ShowErrorMessage(QStringLiteral("Error executing process"),
                               QStringLiteral("Stdout pipe creation failed"), dmActiveForm),
              mrOk);
    EXPECT_TRUE(seen);
}

// The first part checks default and escape button for several button sets, the second where the
// title comes from, and the last the width for a long caption.
TEST_F(MessageBoxTest, TimedMessageButtonsCaptionAndEsc)
{
    // TimedMessageDlgStd picks OK, else Yes, else Retry as the default.
    struct TCase
    {
        TMsgDlgButtons Buttons;
        QString Default, Escape;
        int EscResult;
    } cases[] = {
        {MsgButton(mbOK) | MsgButton(mbCancel), "OK", "Cancel", mrCancel},
        {MsgButton(mbYes) | MsgButton(mbNo), "&Yes", "&No", mrNo},
        {MsgButton(mbRetry) | MsgButton(mbCancel), "&Retry", "Cancel", mrCancel},
        {MsgButton(mbRetry) | MsgButton(mbOK), "OK", "OK", mrOk},
    };
    for (const TCase& c : cases) {
        QString defaultCaption, escapeCaption;
        OnTimedBox([&](QMessageBox& box) {
            // Either button may be null. The caption then stays empty and the comparison after the
            // call reports it.
            if (box.defaultButton())
                defaultCaption = box.defaultButton()->text();
            if (box.escapeButton())
                escapeCaption = box.escapeButton()->text();
            QTest::keyClick(&box, Qt::Key_Escape);
        });
        EXPECT_EQ(TimedMessageDlgStd(QString(), QStringLiteral("Text"), mtConfirmation, c.Buttons,
                                     CenterOnScreen, 0, dmActiveForm),
                  c.EscResult);
        EXPECT_EQ(defaultCaption, c.Default);
        EXPECT_EQ(escapeCaption, c.Escape);
    }

    // The caption part of the message, replaced by a given caption; the type's caption else.
    QString title, text;
    // Only queues the reading of title and text; nothing happens until the next dialog call. It is
    // good for one box and so is called again before each of them.
    const auto grabTitle = [&] {
        OnTimedBox([&](QMessageBox& box) {
            title = box.windowTitle();
            text = box.text();
            QTest::mouseClick(box.buttons().first(), Qt::LeftButton);
        });
    };
    grabTitle();
    TimedMessageDlgStd(QString(), QStringLiteral("Own|Message"), mtWarning, MsgButton(mbOK),
                       CenterOnScreen, 0, dmActiveForm);
    EXPECT_EQ(title, QStringLiteral("Own"));
    EXPECT_EQ(text, QStringLiteral("Message"));
    grabTitle();
    // The given caption replaces "Own" from the message, which is split off all the same.
    TimedMessageDlgStd(QStringLiteral("Given"), QStringLiteral("Own|Message"), mtWarning,
                       MsgButton(mbOK), CenterOnScreen, 0, dmActiveForm);
    EXPECT_EQ(title, QStringLiteral("Given"));
    grabTitle();
    TimedMessageDlgStd(QString(), QStringLiteral("Message"), mtWarning, MsgButton(mbOK),
                       CenterOnScreen, 0, dmActiveForm);
    EXPECT_EQ(title, QStringLiteral("Warning"));

    // A long caption widens the dialog so that it can be read.
    const QString longCaption(120, u'W');
    int width = 0, needed = 0;
    OnTimedBox([&](QMessageBox& box) {
        width = box.width();
        // The width is worked out with the font of the open box, so it holds whatever font the
        // system supplies; 50 pixels are added to the bare text width.
        needed = QFontMetrics(box.font()).horizontalAdvance(longCaption) + 50;
        QTest::mouseClick(box.buttons().first(), Qt::LeftButton);
    });
    TimedMessageDlgStd(longCaption, QStringLiteral("x"), mtInformation, MsgButton(mbOK),
                       CenterOnScreen, 0, dmActiveForm);
    EXPECT_GE(width, needed);
}

TEST_F(MessageBoxTest, TimedMessageCountdown)
{
    // No button pressed: closes after the countdown with mrOk, and it did not wait modally.
    bool modal = true;
    // Only reads the state and presses nothing, so the countdown has to end the box. modal starts
    // as true, which makes the check below fail if the action never ran.
    OnTimedBox([&modal](QMessageBox& box) { modal = box.isModal(); });
    EXPECT_EQ(TimedMessageDlg(QString(), QStringLiteral("Starting soon"), mtInformation,
                              MsgButton(mbOK) | MsgButton(mbCancel), mbOK, CenterOnScreen, 1,
                              dmActiveForm),
              mrOk);
    EXPECT_FALSE(modal);
    EXPECT_EQ(OpenTimedBox(), nullptr);

    // A button pressed during the countdown ends it with that button's result.
    OnTimedBox([](QMessageBox& box) {
        QTest::mouseClick(TimedButton(box, QStringLiteral("Cancel")), Qt::LeftButton);
    });
    // A countdown of 60 instead of 1 leaves time for the click. The result tells the two endings
    // apart: Cancel gives mrCancel, while an expired countdown gave mrOk above.
    EXPECT_EQ(TimedMessageDlg(QString(), QStringLiteral("Starting soon"), mtInformation,
                              MsgButton(mbOK) | MsgButton(mbCancel), mbOK, CenterOnScreen, 60,
                              dmActiveForm),
              mrCancel);
    EXPECT_EQ(OpenTimedBox(), nullptr);
}

} // namespace
