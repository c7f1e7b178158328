/*
 * Drives the logon window from within while the call that opened it blocks. In the tests that
 * expect a window, an action is queued with OnLogon first, then AskLogon, Execute or a share
 * connection is called; a timer finds the visible window, lets the action type and press keys, and
 * the blocked call returns the result to check. The fixture sets process-wide hooks for prompts
 * and credentials and clears them afterwards, so the tests don't influence one another. The cases
 * cover results and returned values, focus and tab order, the stored name history, F11 hints, and
 * credentials asked for by network shares, also from a worker thread.
 */
#include "controls/LogonDlg.h"

#include "base/BuConsts.h"
#include "base/IniFileUtils.h"
#include "base/Prompts.h"
#include "controls/NvButtons.h"
#include "controls/ShowMessageDlg.h"
#include "controls/StyleUtils.h"
#include "platform/NetShares.h"
#include "platform/WinError.h"

#include "DialogWatchdog.h"
#include "NetSharesDouble.h"
#include "TestUtils.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace qv;
using namespace qv::test;

namespace {

// Records the message boxes a window asks for (F11 hints) and answers them at once.
class TRecordingPrompts : public TPromptService
{
public:
    // Kept in the order of arrival, so a test can match the first entry with its first key press.
    QList<TMessageRequest> Messages;
    int Message(const TMessageRequest& request) override
    {
        Messages.append(request);
        // Returning without opening anything lets the key event that caused the message finish at
        // once.
        return mrCancel;
    }
    int TimedMessage(const TTimedMessageRequest&) override { return mrCancel; }
    int Password(const TPasswordRequest&, QString&) override { return mrCancel; }
};

// Visibility is part of the test because the dialogs that tests create as locals are top-level
// widgets too, even before Execute shows them. It also makes a null result mean that no logon
// window is open, which ResultsAndValues relies on after each answer.
TLogonDialog* OpenLogon()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<TLogonDialog*>(w); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

// Runs Action on the logon window once it is open (the watchdog ends a wait for a window that
// never opens).
void OnLogon(std::function<void(TLogonDialog&)> action)
{
    // On the heap because OnLogon returns before the first timeout. The lambda holds its own copy
    // of the action, but what the action captures by reference must live until the blocking call
    // has returned.
    auto* poll = new QTimer();
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, action] {
        TLogonDialog* dialog = OpenLogon();
        if (!dialog)
            return;
        // Stopped before the action runs: the wait below and the action process events, and a
        // further timeout would run the action a second time. The timer is released with
        // deleteLater because this code runs inside its own signal.
        poll->stop();
        poll->deleteLater();
        // Keyboard focus belongs to the active window, so actions that ask for
        // QApplication::focusWidget() depend on this wait.
        EXPECT_TRUE(QTest::qWaitForWindowActive(dialog));
        action(*dialog);
    });
    poll->start();
}

// The name is cleared first because the caller's user name may be filled in already: typing bob
// after alice would give alicebob. The password is typed without clearing, which relies on its
// field starting empty.
void TypeAccount(TLogonDialog& d, const QString& user, const QString& pwd)
{
    d.cbName->lineEdit()->clear();
    QTest::keyClicks(d.cbName->lineEdit(), user);
    QTest::keyClicks(d.PwdEdit, pwd);
}

QStringList Items(const QComboBox& combo)
{
    QStringList items;
    for (int i = 0; i < combo.count(); ++i)
        items.append(combo.itemText(i));
    return items;
}

// Every test answers its windows itself; one left open is closed by the watchdog and fails.
class LogonDlgTest : public ::testing::Test
{
protected:
    // Without this permission the logon calls return mrCancel at once on an offscreen platform,
    // and the queued actions would find no window. IniName lies in a fresh temporary folder, so a
    // test starts without a stored history.
    void SetUp() override
    {
        AllowOffscreenPrompts(true);
        SetPromptService(&Prompts);
        ASSERT_TRUE(FDir.isValid());
        IniName = FDir.filePath(QStringLiteral("Qarvon.ini"));
    }
    // These are process-wide settings. The service has to be taken back before Prompts is
    // destroyed with the fixture, and clearing the credential prompt gives the share test its
    // starting state of none installed.
    void TearDown() override
    {
        SetPromptService(nullptr);
        AllowOffscreenPrompts(false);
        SetNetCredentialPrompt(nullptr);
    }

    TRecordingPrompts Prompts;
    QString IniName;

private:
    TDialogWatchdog FWatchdog;
    QTemporaryDir FDir;
};

} // namespace

TEST_F(LogonDlgTest, ResultsAndValues)
{
    // In each case bob and a password are typed before the window is answered, so the cases that
    // don't end in mrOk prove that typed text is dropped: user and pwd must still be alice and
    // old. Esc gives mrIgnore when Skip is offered and mrCancel when it isn't, while closing the
    // window gives mrCancel even with Skip on show.
    struct TCase
    {
        const char* Name;
        bool ShowSkip;
        std::function<void(TLogonDialog&)> Answer;
        int Result;
        QString User, Pwd;
    };
    // The values passed in. They differ from the typed ones in both parts, so a partial write to
    // either variable would be noticed.
    const QString oldUser = QStringLiteral("alice"), oldPwd = QStringLiteral("old");
    const QString bob = QStringLiteral("bob"), secret = QStringLiteral("s3 cr#t");
    const TCase cases[] = {
        {"Logon button", true,
         [&](TLogonDialog& d) {
             TypeAccount(d, bob, secret);
             QTest::mouseClick(d.OKBtn, Qt::LeftButton);
         },
         mrOk, bob, secret},
        {"Enter in the password", false,
         [&](TLogonDialog& d) {
             TypeAccount(d, bob, secret);
             QTest::keyClick(d.PwdEdit, Qt::Key_Return);
         },
         mrOk, bob, secret},
        {"Enter in the name box", false,
         [&](TLogonDialog& d) {
             TypeAccount(d, bob, secret);
             QTest::keyClick(d.cbName->lineEdit(), Qt::Key_Return);
         },
         mrOk, bob, secret},
        {"Cancel button", true,
         [&](TLogonDialog& d) {
             TypeAccount(d, bob, secret);
             QTest::mouseClick(d.CancelBtn, Qt::LeftButton);
         },
         mrCancel, oldUser, oldPwd},
        {"Skip button", true,
         [&](TLogonDialog& d) {
             TypeAccount(d, bob, secret);
             QTest::mouseClick(d.SkipBtn, Qt::LeftButton);
         },
         mrIgnore, oldUser, oldPwd},
        {"Esc with Skip", true,
         [&](TLogonDialog& d) {
             TypeAccount(d, bob, secret);
             QTest::keyClick(d.PwdEdit, Qt::Key_Escape);
         },
         mrIgnore, oldUser, oldPwd},
        {"Esc without Skip", false,
         [&](TLogonDialog& d) {
             TypeAccount(d, bob, secret);
             QTest::keyClick(d.PwdEdit, Qt::Key_Escape);
         },
         mrCancel, oldUser, oldPwd},
        {"window closed", true,
         [&](TLogonDialog& d) {
             TypeAccount(d, bob, secret);
             d.close();
         },
         mrCancel, oldUser, oldPwd},
    };
    for (const TCase& c : cases) {
        QString user = oldUser, pwd = oldPwd;
        // Shows that the window really opened. Without it a call that returned mrCancel at once,
        // leaving alice and old alone, would pass as the Cancel case.
        bool seen = false;
        OnLogon([&](TLogonDialog& d) {
            seen = true;
            EXPECT_EQ(d.windowTitle(), QStringLiteral("Update")) << c.Name;
            EXPECT_EQ(d.laHinweis->text(), QStringLiteral("An administrator must install it."));
            EXPECT_EQ(d.SkipBtn->isVisible(), c.ShowSkip) << c.Name;
            // The old password is never shown again.
            EXPECT_TRUE(d.PwdEdit->text().isEmpty()) << c.Name;
            EXPECT_EQ(d.PwdEdit->echoMode(), QLineEdit::Password);
            c.Answer(d);
        });
        // Blocks until the action has answered the window, which is why the lambda above may
        // capture the loop's locals by reference.
        const int result
            = AskLogon(QStringLiteral("Update"),
                       QStringLiteral("An administrator must install it."), c.ShowSkip, user, pwd);
        EXPECT_TRUE(seen) << c.Name;
        EXPECT_EQ(result, c.Result) << c.Name;
        EXPECT_EQ(user, c.User) << c.Name;
        EXPECT_EQ(pwd, c.Pwd) << c.Name;
        // A window left visible here would be found by the next case's timer instead of its own.
        EXPECT_EQ(OpenLogon(), nullptr) << c.Name;
    }
}

TEST_F(LogonDlgTest, FocusStartsAtThePasswordWhenANameIsGiven)
{
    // With bob given the cursor must wait in the password; with an empty name it must wait in the
    // name box.
    for (const QString& given : {QStringLiteral("bob"), QString()}) {
        QWidget* focused = nullptr;
        OnLogon([&](TLogonDialog& d) {
            // Taken while the window is open, since the focus is gone once Execute returns. The
            // pointer is compared afterwards, which works because the dialog is a local that still
            // owns its controls.
            focused = QApplication::focusWidget();
            EXPECT_EQ(d.cbName->currentText(), given);
            d.done(mrCancel);
        });
        QString user = given, pwd;
        TLogonDialog dialog;
        dialog.Execute(QStringLiteral("Connect to"), QString(), false, user, pwd);
        // An editable combo box and its inner edit act as one input, so either may be reported as
        // the focused widget.
        if (given.isEmpty())
            EXPECT_TRUE(focused == dialog.cbName || focused == dialog.cbName->lineEdit());
        else
            EXPECT_EQ(focused, dialog.PwdEdit);
        // No explanation, no empty room for it.
        EXPECT_TRUE(dialog.laHinweis->isHidden());
    }
}

TEST_F(LogonDlgTest, TabOrderReachesTheTextsWithAScreenReader)
{
    for (bool reader : {false, true}) {
        // Set just around the constructor, so the dialog has to pick up the state while it is
        // built, and a failed check further down can't leave it on for other tests.
        ScreenReaderActive = reader;
        TLogonDialog d;
        ScreenReaderActive = false;
        QList<QWidget*> order;
        // The focus chain is a ring, so the walk ends when it is back at the label it began with.
        // Starting there puts the label first in the list if it is a stop. Reaching 20 collected
        // stops ends the walk as well.
        QWidget* w = d.laHinweis;
        do {
            // Tested as a bit because the stronger policies contain it: StrongFocus is 11 and 11 &
            // 1 is 1, while ClickFocus is 2 and drops out.
            if (w->focusPolicy() & Qt::TabFocus)
                order.append(w);
            w = w->nextInFocusChain();
        } while (w != d.laHinweis && order.size() < 20);
        // The dialog isn't shown here, so SkipBtn counts by its policy and place in the chain, not
        // by whether a call would display it. The two labels become stops only with a screen
        // reader.
        QList<QWidget*> expected {d.cbName, d.PwdEdit, d.OKBtn, d.CancelBtn, d.SkipBtn};
        if (reader)
            expected = QList<QWidget*> {d.laHinweis, d.Label1} + expected;
        // The name box's inner edit shares its stop.
        order.removeAll(d.cbName->lineEdit());
        EXPECT_EQ(order, expected) << reader;
    }
}

TEST_F(LogonDlgTest, NameHistoryIsSavedAndLoaded)
{
    const QString section = QStringLiteral("LogonNames");
    {
        // Twelve names, user0 to user11, are more than the dialog keeps, so the limit shows. The
        // key in the section Other must survive when the history is saved.
        TMemIniFile ini(IniName);
        ini.WriteString(QStringLiteral("Other"), QStringLiteral("Keep"), QStringLiteral("1"));
        for (int i = 0; i < 12; ++i)
            ini.WriteString(section, QStringLiteral("History%1").arg(i),
                            QStringLiteral("user%1").arg(i));
        ini.UpdateFile();
    }
    // Builds a new dialog on each call and loads the history from the file, so a name can pass
    // from one logon to the next only through the file. The answer is given with done, which skips
    // the buttons.
    const auto logon = [&](const QString& name, const QString& pwd, int answer) {
        OnLogon([&](TLogonDialog& d) {
            TypeAccount(d, name, pwd);
            d.done(answer);
        });
        QString user, typed;
        TLogonDialog dialog;
        dialog.LoadFromIni(IniName, section);
        return dialog.Execute(QStringLiteral("Connect to"), QString(), false, user, typed);
    };

    EXPECT_EQ(logon(QStringLiteral("carol"), QStringLiteral("pw1"), mrOk), mrOk);
    {
        TLogonDialog dialog;
        dialog.LoadFromIni(IniName, section);
        const QStringList items = Items(*dialog.cbName);
        // Ten names are kept: carol in front and user0 to user8 behind her, so user9 to user11
        // have dropped out.
        ASSERT_EQ(items.size(), 10);
        EXPECT_EQ(items.first(), QStringLiteral("carol"));
        EXPECT_EQ(items.at(1), QStringLiteral("user0"));
        EXPECT_EQ(items.last(), QStringLiteral("user8"));
        EXPECT_TRUE(dialog.cbName->isEditable());
    }
    // A known name moves to the front in its new spelling; Cancel adds nothing.
    EXPECT_EQ(logon(QStringLiteral("USER3"), QStringLiteral("pw2"), mrOk), mrOk);
    EXPECT_EQ(logon(QStringLiteral("dave"), QStringLiteral("pw3"), mrCancel), mrCancel);
    QStringList stored;
    // Read from the file without a dialog. USER3 has replaced user3 instead of joining it, so the
    // list still holds ten: USER3, carol, user0 to user2 and user4 to user8.
    LoadHistoryFromFile(IniName, section, QString(), stored, false);
    EXPECT_EQ(stored.size(), 10);
    EXPECT_EQ(
        stored.mid(0, 3),
        (QStringList {QStringLiteral("USER3"), QStringLiteral("carol"), QStringLiteral("user0")}));
    EXPECT_FALSE(stored.contains(QStringLiteral("dave")));
    EXPECT_EQ(ReadIniString(IniName, QStringLiteral("Other"), QStringLiteral("Keep"), QString()),
              QStringLiteral("1"));
    // Searches the raw bytes, so a password would be found under whatever section or key it had
    // been written. It covers accepted and cancelled logons.
    QFile file(IniName);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    for (const char* pwd : {"pw1", "pw2", "pw3"})
        EXPECT_FALSE(content.contains(pwd)) << pwd;

    // Without a history nothing is written; a history that cannot be written costs nothing.
    const QString blocked = IniName + QStringLiteral("/sub.ini");
    {
        OnLogon([&](TLogonDialog& d) {
            TypeAccount(d, QStringLiteral("erin"), QStringLiteral("x"));
            d.done(mrOk);
        });
        QString user, pwd;
        TLogonDialog dialog;
        // The path treats Qarvon.ini, a regular file, as a folder, so sub.ini can be neither read
        // nor created whatever rights the test runs with. The logon must still succeed and return
        // the name.
        dialog.LoadFromIni(blocked, section);
        EXPECT_EQ(dialog.Execute(QStringLiteral("Connect to"), QString(), false, user, pwd), mrOk);
        EXPECT_EQ(user, QStringLiteral("erin"));
    }
    EXPECT_FALSE(QFile::exists(blocked));
}

TEST_F(LogonDlgTest, F11ShowsTheHintOfTheFocusedControl)
{
    // Three presses give three hints. The password field is asked twice: first its label text
    // answers, then, once a tool tip is set, the tool tip takes precedence.
    OnLogon([](TLogonDialog& d) {
        d.cbName->setFocus();
        // Sent to whichever widget holds the focus, as that may be the inner edit and not the
        // combo box itself.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F11);
        d.PwdEdit->setFocus();
        QTest::keyClick(d.PwdEdit, Qt::Key_F11);
        d.PwdEdit->setToolTip(QStringLiteral("The account's password"));
        QTest::keyClick(d.PwdEdit, Qt::Key_F11);
        d.done(mrCancel);
    });
    QString user, pwd;
    EXPECT_EQ(AskLogon(QStringLiteral("Connect to"), QString(), false, user, pwd), mrCancel);
    // Stops the test here if a message is missing, because at() below must not be called beyond
    // the end of the list.
    ASSERT_EQ(Prompts.Messages.size(), 3);
    EXPECT_EQ(Prompts.Messages.at(0).Msg, QStringLiteral("User name"));
    EXPECT_EQ(Prompts.Messages.at(1).Msg, QStringLiteral("Password:"));
    EXPECT_EQ(Prompts.Messages.at(2).Msg, QStringLiteral("The account's password"));
    for (const TMessageRequest& m : Prompts.Messages)
        EXPECT_EQ(m.Type, mdtCustom);
}

TEST_F(LogonDlgTest, WithoutADisplayTheAnswerIsCancelAtOnce)
{
    // Takes back the permission given in SetUp. No action is queued, since no window is expected
    // and its timer would be left waiting.
    AllowOffscreenPrompts(false);
    QString user = QStringLiteral("alice"), pwd = QStringLiteral("old");
    EXPECT_EQ(AskLogon(QStringLiteral("Connect to"), QString(), true, user, pwd), mrCancel);
    TLogonDialog dialog;
    EXPECT_EQ(dialog.Execute(QStringLiteral("Connect to"), QString(), true, user, pwd), mrCancel);
    EXPECT_EQ(user, QStringLiteral("alice"));
    EXPECT_EQ(pwd, QStringLiteral("old"));

    // The credential prompt goes through the same dialog, so a cancelled logon has to reach its
    // caller as false.
    InstallNetCredentialPrompt();
    EXPECT_FALSE(NetCredentialPrompt()->AskNetCredentials(QStringLiteral("//nas/data"), user, pwd));
}

TEST_F(LogonDlgTest, ShareConnectionsAskThroughTheLogonDialog)
{
    // Stands in for the system's share connections. The entry accepts bob with pa55, so one share
    // can show success, a wrong password and a cancelled window.
    TRecordingNetShares shares;
    shares.Shares.insert(QStringLiteral("//nas/data"),
                         {QStringLiteral("/tmp"), QStringLiteral("bob"), QStringLiteral("pa55")});
    ASSERT_EQ(NetCredentialPrompt(), nullptr);
    InstallNetCredentialPrompt();
    ASSERT_NE(NetCredentialPrompt(), nullptr);

    // The window has to name the share it asks for, and it offers no Skip, since a connection
    // knows just success or failure here.
    OnLogon([](TLogonDialog& d) {
        EXPECT_TRUE(d.laHinweis->text().contains(QStringLiteral("//nas/data")));
        EXPECT_FALSE(d.SkipBtn->isVisible());
        TypeAccount(d, QStringLiteral("bob"), QStringLiteral("pa55"));
        QTest::mouseClick(d.OKBtn, Qt::LeftButton);
    });
    EXPECT_EQ(shares.AddConnection(QStringLiteral("//nas/data"), QString(), std::nullopt,
                                   ncInteractive | ncPrompt),
              0u);
    EXPECT_EQ(shares.Connections.value(TRecordingNetShares::Key(QStringLiteral("//nas/data"))).User,
              QStringLiteral("bob"));

    OnLogon([](TLogonDialog& d) {
        TypeAccount(d, QStringLiteral("bob"), QStringLiteral("wrong"));
        QTest::mouseClick(d.OKBtn, Qt::LeftButton);
    });
    // A wrong password and a cancelled window must give different codes, so that a caller can tell
    // a refused logon from a user who gave up.
    EXPECT_EQ(shares.AddConnection(QStringLiteral("//nas/data"), QString(), std::nullopt,
                                   ncInteractive | ncPrompt),
              quint32(ERROR_LOGON_FAILURE));

    OnLogon([](TLogonDialog& d) { QTest::mouseClick(d.CancelBtn, Qt::LeftButton); });
    EXPECT_EQ(shares.AddConnection(QStringLiteral("//nas/data"), QString(), std::nullopt,
                                   ncInteractive | ncPrompt),
              quint32(ERROR_CANCELLED));

    // The suggested name is filled in; the dialog answers on the main thread for a caller on
    // a worker thread.
    QString user = QStringLiteral("carol"), pwd;
    bool answered = false;
    OnLogon([](TLogonDialog& d) {
        EXPECT_EQ(d.cbName->currentText(), QStringLiteral("carol"));
        EXPECT_EQ(QApplication::focusWidget(), d.PwdEdit);
        QTest::keyClicks(d.PwdEdit, QStringLiteral("x1"));
        QTest::keyClick(d.PwdEdit, Qt::Key_Return);
    });
    QThread* worker = QThread::create([&] {
        answered
            = NetCredentialPrompt()->AskNetCredentials(QStringLiteral("//nas/data"), user, pwd);
    });
    // The main thread has to process events while the worker asks, because the dialog opens here.
    // Waiting with worker->wait() alone would block both threads. The quit is queued to this
    // thread, so it isn't lost if the worker finishes before exec() starts.
    QEventLoop loop;
    QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    loop.exec();
    // The finished signal is sent before the thread has fully ended, and a QThread must not be
    // deleted while it runs. After this wait the variables written by the worker can also be read
    // without a race.
    worker->wait();
    delete worker;
    EXPECT_TRUE(answered);
    EXPECT_EQ(user, QStringLiteral("carol"));
    EXPECT_EQ(pwd, QStringLiteral("x1"));
}
