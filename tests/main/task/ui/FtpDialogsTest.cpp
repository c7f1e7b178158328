// The FTP settings window, the proxy dialog, the directory picker and the connection of a task's
// client, the last two against pyftpdlib on 127.0.0.1.
#include "task/ui/FtpDirDlg.h"
#include "task/ui/FtpDlg.h"
#include "task/ui/FtpProxyDlg.h"

#include "base/BuConsts.h"
#include "base/ExtSysUtils.h"
#include "base/IniFileUtils.h"
#include "controls/EditHistListDlg.h"
#include "controls/HistoryList.h"
#include "controls/NewPwdDlg.h"
#include "controls/RadioGroup.h"
#include "task/FtpConnect.h"

#include "FtpServers.h"
#include "ScriptedPrompts.h"
#include "TestFiles.h"
#include "TestUtils.h"
#include "lib/controls/WindowTestFixture.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using test::S;
using test::Str;
using test::WhenShown;

// Runs the settings window on Par and gives what Action did to it: the result of Execute.
bool RunFtpDialog(TFtpParams& par, bool backup, int page,
                  const std::function<void(TFtpDialog*)>& action)
{
    // The action has to be registered before Execute, because it runs while Execute is still
    // waiting for the window to close. It captures the caller's action by reference, which holds
    // because Execute ends inside this function.
    WhenShown<TFtpDialog>([&](TFtpDialog* d) {
        action(d);
        // An action that clicked an accepted OK has already closed the window. Any other action
        // leaves it open, also when one of its ASSERT checks returned early, and cancelling here
        // lets Execute return, with the result false.
        if (d->isVisible())
            d->done(mrCancel);
    });
    TFtpDialog dialog;
    dialog.Init();
    return dialog.Execute(par, backup, page);
}

// Host and user name are both filled in because OK refuses a record without them. A test about one
// of them empties it again, the others change only the fields they are about.
TFtpParams SampleParams()
{
    // The defaults come first, so that the three fields below are not overwritten by them and all
    // others have a defined value when records are compared.
    TFtpParams p;
    InitFtpParams(p);
    p.Host = u"ftp.example.org"_s;
    p.Username = u"backup"_s;
    p.Password = u"pw"_s;
    return p;
}

class FtpProxyDialogTest : public test::TWindowTest
{
};

TEST_F(FtpProxyDialogTest, MethodsAndModesBothWays)
{
    // Mode 0 is no proxy: the first method is shown, and OK makes it the one in use.
    for (int mode = 0; mode <= 6; ++mode) {
        SCOPED_TRACE(mode);
        TFtpProxyParams p;
        p.Mode = mode;
        p.Server = u"proxy.example.org"_s;
        p.Port = 8021;
        p.Username = u"fw"_s;
        p.Password = u"fw-pw"_s;
        WhenShown<TFtpProxyDialog>([&](TFtpProxyDialog* d) {
            EXPECT_EQ(d->windowTitle(), u"FTP proxy server options"_s);
            EXPECT_EQ(d->rgMethod->Count(), 6);
            // The record counts methods from 1 and the radio group from 0: mode 6 selects index 5,
            // mode 1 selects index 0, and mode 0 is held at index 0 instead of giving -1.
            EXPECT_EQ(d->rgMethod->ItemIndex(), std::max(mode - 1, 0));
            EXPECT_EQ(d->edProxy->text(), p.Server);
            EXPECT_EQ(d->edtPort->text(), u"8021"_s);
            EXPECT_EQ(d->edUser->text(), u"fw"_s);
            EXPECT_EQ(d->edProxyPwd->text(), u"fw-pw"_s);
            QTest::mouseClick(d->btnOk, Qt::LeftButton);
        });
        ASSERT_TRUE(EditFtpProxy(p, true));
        // The index goes back up by one on OK. Modes 1 to 6 return unchanged, while mode 0 was
        // shown as index 0 and so returns as 1.
        EXPECT_EQ(p.Mode, std::max(mode, 1));
        EXPECT_EQ(p.Port, 8021);
        EXPECT_EQ(p.Server, u"proxy.example.org"_s);
    }
}

TEST_F(FtpProxyDialogTest, OkNeedsAPortFrom0To65535)
{
    test::TRecordingPrompts prompts;
    TFtpProxyParams p;
    p.Mode = 3;
    WhenShown<TFtpProxyDialog>([&](TFtpProxyDialog* d) {
        // Each value fails in its own way: above the range, no number, empty, below the range, and
        // 65536 as the first one past the upper limit. The window stays open after each, so one
        // run covers them all.
        for (const QString& bad : {u"70000"_s, u"port"_s, u""_s, u"-1"_s, u"65536"_s}) {
            d->edtPort->setText(bad);
            QTest::mouseClick(d->btnOk, Qt::LeftButton);
            EXPECT_TRUE(d->isVisible()) << Str(bad);
            ASSERT_FALSE(prompts.Messages.empty());
            // Messages are collected over the whole loop, so the newest is at the back. It quotes
            // the text as typed, which for the empty field gives a pair of empty brackets.
            EXPECT_EQ(prompts.Messages.back().Msg, u"Invalid port number ("_s + bad + u')');
            EXPECT_EQ(prompts.Messages.back().Type, mdtError);
        }
        // Index 4 is stored as mode 5, so the check of the mode after the dialog shows that the
        // accepted OK also took over the method and not only the port.
        d->rgMethod->SetItemIndex(4);
        d->edtPort->setText(u"65535"_s);
        QTest::mouseClick(d->btnOk, Qt::LeftButton);
        EXPECT_FALSE(d->isVisible());
    });
    ASSERT_TRUE(EditFtpProxy(p, false));
    // One message for each of the five refused values and none for 65535, the highest port that is
    // accepted.
    EXPECT_EQ(prompts.Messages.size(), 5u);
    EXPECT_EQ(p.Port, 65535);
    EXPECT_EQ(p.Mode, 5);
}

TEST_F(FtpProxyDialogTest, CancelKeepsTheRecordAndShowPasswordOnlyWhenOffered)
{
    for (bool offered : {false, true}) {
        TFtpProxyParams p;
        p.Mode = 2;
        p.Password = u"hidden"_s;
        // A full copy is kept, so the comparison after Cancel covers every field that the record's
        // comparison looks at, not only the two changed in the window.
        const TFtpProxyParams before = p;
        WhenShown<TFtpProxyDialog>([&](TFtpProxyDialog* d) {
            // The second argument of EditFtpProxy decides whether the check box exists for the
            // user. The password starts hidden in both cases.
            EXPECT_EQ(d->cbShowPwd->isVisible(), offered);
            EXPECT_EQ(d->edProxyPwd->echoMode(), QLineEdit::Password);
            EXPECT_EQ(d->focusWidget(), d->edProxy);
            if (offered) {
                d->cbShowPwd->click();
                EXPECT_EQ(d->edProxyPwd->echoMode(), QLineEdit::Normal);
            }
            d->edProxy->setText(u"changed"_s);
            // Index 5 would be stored as mode 6, so a Cancel that still wrote to the record would
            // show up against the initial mode 2.
            d->rgMethod->SetItemIndex(5);
            QTest::mouseClick(d->btnCancel, Qt::LeftButton);
        });
        EXPECT_FALSE(EditFtpProxy(p, offered));
        EXPECT_EQ(p, before);
    }
}

// Points the program's settings file at an empty temporary directory for the length of a test. The
// dialog reads and writes its histories there, so a test neither sees nor changes real settings,
// and each test starts without any history.
class FtpDialogTest : public test::TWindowTest
{
protected:
    void SetUp() override
    {
        test::TWindowTest::SetUp();
        // IniName is shared by the whole program, so the old value is kept here and put back in
        // TearDown. Without that, later tests would use a path in a directory that is removed
        // together with this fixture.
        FOldIni = IniName;
        IniName = FDir.filePath(u"Qarvon.ini"_s);
    }
    void TearDown() override
    {
        IniName = FOldIni;
        test::TWindowTest::TearDown();
    }
    QTemporaryDir FDir;
    QString FOldIni;
};

TEST_F(FtpDialogTest, TimeOffsetInWholeHoursAndTimesInSeconds)
{
    const struct
    {
        int Minutes;
        int Hours;
        int Stored;
    } cases[] = {{330, 5, 300}, {-330, -5, -300}, {60, 1, 60}, {0, 0, 0}, {-720, -12, -720}};
    // The window offers whole hours only, and minutes beyond them are cut off towards zero: 330 /
    // 60 gives 5 and is stored as 300, -330 gives -5 and not -6. Opening the window and pressing
    // OK is therefore enough to change such a record.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Minutes);
        TFtpParams p = SampleParams();
        p.TimeOffset = c.Minutes;
        p.UseTimeOffset = true;
        // Timeouts are kept in milliseconds and shown in seconds, with the fraction cut off: 15500
        // is shown as 15 and comes back as 15000, while 90000 survives as it is.
        p.ConnTimeout = 15500;
        p.ResponseTimeOut = 90000;
        EXPECT_TRUE(RunFtpDialog(p, true, 0, [&](TFtpDialog* d) {
            EXPECT_EQ(d->spTimeOffset->value(), c.Hours);
            EXPECT_TRUE(d->spTimeOffset->isEnabled());
            EXPECT_EQ(d->spConnTimeout->value(), 15);
            EXPECT_EQ(d->spTimeout->value(), 90);
            QTest::mouseClick(d->btnOk, Qt::LeftButton);
        }));
        EXPECT_EQ(p.TimeOffset, c.Stored);
        EXPECT_TRUE(p.UseTimeOffset);
        EXPECT_EQ(p.ConnTimeout, 15000);
        EXPECT_EQ(p.ResponseTimeOut, 90000);
    }

    // Switched on by the user: the current offset of this computer.
    TFtpParams p = SampleParams();
    p.UseTimeOffset = false;
    // Starting from 0 makes sure that an offset other than 0 was put in by the click on the check
    // box and not read from the record.
    p.TimeOffset = 0;
    EXPECT_TRUE(RunFtpDialog(p, true, 1, [&](TFtpDialog* d) {
        EXPECT_FALSE(d->spTimeOffset->isEnabled());
        d->tcOptions->setCurrentIndex(1);
        d->cbTimeOffset->click();
        EXPECT_TRUE(d->spTimeOffset->isEnabled());
        QTest::mouseClick(d->btnOk, Qt::LeftButton);
    }));
    EXPECT_TRUE(p.UseTimeOffset);
    // offsetFromUtc gives seconds. The integer division by 3600 comes first and drops part hours,
    // then 60 turns hours into minutes: 19800 seconds are 5 hours and so 300 minutes, the same cut
    // as in the cases above.
    EXPECT_EQ(p.TimeOffset, QDateTime::currentDateTime().offsetFromUtc() / 3600 * 60);
}

TEST_F(FtpDialogTest, OkNeedsServerAndUserAndFocusesTheMissingOne)
{
    test::TRecordingPrompts prompts;
    const struct
    {
        QString Host;
        QString User;
        QString Message;
        // The object name of the box expected to have the focus, compared with objectName below.
        const char* Focused;
    } cases[] = {
        {QString(), u"backup"_s, u"Please specify an FTP server!"_s, "cbServer"},
        {QString(), QString(), u"Please specify an FTP server!"_s, "cbServer"},
        {u"ftp.example.org"_s, u"  "_s, u"Please specify a user name!"_s, "cbUser"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Focused);
        // The recorder lives through all cases, so it is emptied here to let the count of exactly
        // one message belong to the current case.
        prompts.Messages.clear();
        TFtpParams p = SampleParams();
        // An empty host stays empty in the window only because the history is empty too. With
        // saved entries the box would take the latest one and OK would not complain.
        p.Host = c.Host;
        p.Username = c.User;
        const TFtpParams before = p;
        // The window is opened at page 1 on purpose: the refused OK has to switch to the general
        // page, where the missing field is, before it can give it the focus.
        EXPECT_FALSE(RunFtpDialog(p, true, 1, [&](TFtpDialog* d) {
            QTest::mouseClick(d->btnOk, Qt::LeftButton);
            EXPECT_TRUE(d->isVisible());
            EXPECT_EQ(d->Page(), TFtpDialog::pgGeneral);
            ASSERT_EQ(prompts.Messages.size(), 1u);
            EXPECT_EQ(prompts.Messages[0].Msg, c.Message);
            ASSERT_TRUE(d->focusWidget());
            // The edit field of the box has the focus.
            const QWidget* focused = d->focusWidget();
            // An editable combo box passes the focus to its inner line edit, so the search climbs
            // from the focused widget through its parents until the name matches. It ends with
            // null, and the check fails, when no parent has the name.
            while (focused && focused->objectName() != QLatin1String(c.Focused))
                focused = focused->parentWidget();
            EXPECT_TRUE(focused) << d->focusWidget()->objectName().toStdString();
            QTest::mouseClick(d->btnCancel, Qt::LeftButton);
        }));
        EXPECT_EQ(p, before);
    }
}

TEST_F(FtpDialogTest, SecureModeSetsThePortAndEnablesTheCertificatePage)
{
    TFtpParams p = SampleParams();
    p.Port = 2121;
    EXPECT_TRUE(RunFtpDialog(p, true, 0, [&](TFtpDialog* d) {
        EXPECT_EQ(d->spPort->value(), 2121);
        EXPECT_FALSE(d->btnCertPage->isEnabled());
        const struct
        {
            // The steps run one after another in the same window, so each starts from the port and
            // the button state the step before left. The order of the rows is part of the test.
            int Mode;
            int Port;
        } steps[] = {{3, 990}, {1, 990}, {0, 21}, {2, 21}, {3, 990}};
        for (const auto& s : steps) {
            d->cbSecure->setCurrentIndex(s.Mode);
            // QComboBox emits activated only for a choice made by the user, not for
            // setCurrentIndex, so the signal is sent by hand to reach the dialog's handler.
            emit d->cbSecure->activated(s.Mode);
            EXPECT_EQ(d->spPort->value(), s.Port) << s.Mode;
            // There is a certificate to check only on an encrypted connection, so each mode above
            // 0 opens the way to that page and mode 0 closes it again.
            EXPECT_EQ(d->btnCertPage->isEnabled(), s.Mode > 0);
        }
        QTest::mouseClick(d->btnCertPage, Qt::LeftButton);
        EXPECT_EQ(d->Page(), TFtpDialog::pgCertificate);
        QTest::mouseClick(d->btnGeneralFromCert, Qt::LeftButton);
        EXPECT_EQ(d->Page(), TFtpDialog::pgGeneral);
        QTest::mouseClick(d->btnAdvanced, Qt::LeftButton);
        EXPECT_EQ(d->Page(), TFtpDialog::pgAdvanced);
        EXPECT_TRUE(d->btnGeneralFromAdvanced->isEnabled());
        QTest::mouseClick(d->btnOk, Qt::LeftButton);
    }));
    EXPECT_EQ(p.SecureMode, 3);
    EXPECT_EQ(p.Port, 990);

    // Port 0 means the standard port.
    p.Port = 0;
    // The record still holds mode 3 from the run above, so it is set back to the unencrypted mode,
    // for which the standard port is 21.
    p.SecureMode = 0;
    EXPECT_TRUE(RunFtpDialog(p, true, 0,
                             [&](TFtpDialog* d) { QTest::mouseClick(d->btnOk, Qt::LeftButton); }));
    EXPECT_EQ(p.Port, 21);
}

TEST_F(FtpDialogTest, PagesOpenedFromOutside)
{
    TFtpParams p = SampleParams();
    for (int page : {1, 2}) {
        // The action does not close the window, so RunFtpDialog cancels it after the checks. The
        // result says nothing here and is ignored.
        RunFtpDialog(p, false, page, [&](TFtpDialog* d) {
            EXPECT_EQ(d->Page(), page);
            EXPECT_EQ(d->tcOptions->currentIndex(), 0);
            // Opened at another page there is no general page to go back to from the advanced one.
            EXPECT_FALSE(d->btnGeneralFromAdvanced->isEnabled());
            EXPECT_FALSE(d->btnPlaceholder->isVisibleTo(d));
            EXPECT_FALSE(d->gbCase->isVisibleTo(d));
        });
    }
}

TEST_F(FtpDialogTest, CertificateCheckModes)
{
    const struct
    {
        // The stored mode is split over two kinds of controls: the check box says whether to
        // verify at all, the radio buttons say how. pvNone leaves the box off and still shows
        // rbAuthorities as the selected way.
        int Stored;
        bool Verify;
        const char* Radio;
        bool FingerprintEnabled;
    } cases[] = {
        {pvNone, false, "rbAuthorities", false},
        {pvConfirm, true, "rbInteractive", false},
        {pvFingerprint, true, "rbFingerprint", true},
        {pvAuthorities, true, "rbAuthorities", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Stored);
        TFtpParams p = SampleParams();
        p.CertVerify = c.Stored;
        // Set in all four cases, also where the field is disabled, because the fingerprint must
        // survive OK even when the chosen mode does not use it.
        p.Fingerprint = u"AA:BB"_s;
        EXPECT_TRUE(RunFtpDialog(p, true, 2, [&](TFtpDialog* d) {
            EXPECT_EQ(d->cbVerify->isChecked(), c.Verify);
            // The button is found by its object name. The result is used without a test for null,
            // so a button renamed in the dialog has to be renamed in the table as well.
            EXPECT_TRUE(d->findChild<QRadioButton*>(QLatin1String(c.Radio))->isChecked());
            EXPECT_EQ(d->rbInteractive->isEnabled(), c.Verify);
            EXPECT_EQ(d->edFingerprint->isEnabled(), c.FingerprintEnabled);
            EXPECT_EQ(d->btnFingerprint->isEnabled(), c.FingerprintEnabled);
            QTest::mouseClick(d->btnOk, Qt::LeftButton);
        }));
        EXPECT_EQ(p.CertVerify, c.Stored);
        EXPECT_EQ(p.Fingerprint, u"AA:BB"_s);
    }

    // A new task checks against the system's authorities; switching the check off is "no check".
    TFtpParams p = SampleParams();
    EXPECT_TRUE(RunFtpDialog(p, true, 2, [&](TFtpDialog* d) {
        EXPECT_TRUE(d->rbAuthorities->isChecked());
        d->rbFingerprint->click();
        EXPECT_TRUE(d->edFingerprint->isEnabled());
        // The fingerprint button stays the selected one, yet the result is pvNone: the check box
        // outranks the radio buttons when the mode is stored.
        d->cbVerify->click();
        EXPECT_FALSE(d->edFingerprint->isEnabled());
        EXPECT_FALSE(d->rbAuthorities->isEnabled());
        QTest::mouseClick(d->btnOk, Qt::LeftButton);
    }));
    EXPECT_EQ(p.CertVerify, pvNone);
}

TEST_F(FtpDialogTest, EveryFieldComesBackAsShown)
{
    TFtpParams p = SampleParams();
    p.Port = 2100;
    p.Password = u"sécret"_s;
    // The one text that comes back changed: backslashes become slashes for the server, and the
    // %date% placeholder is left as it is.
    p.Directory = u"backup\\daily\\%date%"_s;
    p.SecureMode = 2;
    p.Passive = false;
    p.UseIPv6 = true;
    p.UseExts = true;
    p.UseHost = true;
    // The window keeps only whether this is on, so 7 comes back as 1. The expected record below is
    // adjusted for it.
    p.KeepAlive = 7;
    p.WriteLog = true;
    p.ForceUtf8 = true;
    p.UseOpts = true;
    p.ConnAttempts = 4;
    p.CaseMode = tcUpper;
    // The leading space is one of the characters and must not be trimmed away on the way through
    // the window.
    p.InvalidChars = u" #"_s;
    p.Quotes = true;
    p.CertVerify = pvConfirm;
    // The order is server, user, password, port and mode, so this is proxy:3128 with method 4.
    p.Proxy = {u"proxy"_s, u"fw"_s, u"fwpw"_s, 3128, 4};
    // The expected record is a copy made before the dialog runs, changed only where the dialog is
    // known to alter a value. A field that gets lost on the way fails the comparison without a
    // check of its own.
    TFtpParams expected = p;
    expected.Directory = u"backup/daily/%date%"_s;
    expected.KeepAlive = 1;
    EXPECT_TRUE(RunFtpDialog(p, true, 0, [&](TFtpDialog* d) {
        // The read-only field shows one U+25CF for each character, here 6 for the six letters of
        // the password. The accented letter counts as one, since the length is taken in characters
        // and not in UTF-8 bytes.
        EXPECT_EQ(d->edPassword->text(), QString(6, QChar(0x25CF)));
        EXPECT_TRUE(d->edPassword->isReadOnly());
        EXPECT_TRUE(d->cbProxy->isChecked());
        EXPECT_EQ(d->edProxy->text(), u"proxy:3128"_s);
        EXPECT_TRUE(d->cbUpper->isChecked());
        EXPECT_TRUE(d->cbSecure->itemText(0).startsWith(u' '));
        QTest::mouseClick(d->btnOk, Qt::LeftButton);
    }));
    EXPECT_EQ(p, expected);

    // Outside backup tasks there is no case conversion; the proxy switched off stores mode 0.
    expected.CaseMode = tcNone;
    // Only the mode changes. Server, user, password and port of the proxy stay in the record, so
    // they are there when the proxy is switched on again.
    expected.Proxy.Mode = 0;
    // This run starts with the record the first one returned. Directory and KeepAlive already have
    // their final form, which leaves just the two differences set above.
    EXPECT_TRUE(RunFtpDialog(p, false, 0, [&](TFtpDialog* d) {
        d->cbProxy->click();
        EXPECT_FALSE(d->btnProxy->isEnabled());
        EXPECT_TRUE(d->edProxy->text().isEmpty());
        QTest::mouseClick(d->btnOk, Qt::LeftButton);
    }));
    EXPECT_EQ(p, expected);
}

TEST_F(FtpDialogTest, PasswordAndFingerprintAreEnteredThroughTheirButtons)
{
    TFtpParams p = SampleParams();
    // With this mode the fingerprint field and its button are enabled from the start, which the
    // click further down relies on.
    p.CertVerify = pvFingerprint;
    p.Fingerprint = u"old"_s;
    EXPECT_TRUE(RunFtpDialog(p, true, 0, [&](TFtpDialog* d) {
        // Registered before the click, because the password window opens and closes within it: the
        // line after the click already looks at the new text.
        WhenShown<TNewPwdDialog>([&](TNewPwdDialog* pwd) {
            // A new password, not the old one to edit.
            EXPECT_TRUE(pwd->edtPwd->text().isEmpty());
            EXPECT_EQ(pwd->windowTitle(), u"FTP connection settings"_s);
            QTest::keyClicks(pwd->edtPwd, u"n3w-Secret"_s);
            QTest::mouseClick(pwd->OKBtn, Qt::LeftButton);
        });
        QTest::mouseClick(d->btnPassword, Qt::LeftButton);
        EXPECT_EQ(d->edPassword->text(), QString(10, QChar(0x25CF)));

        // The fingerprint the certificate window copied.
        QApplication::clipboard()->setText(u" 0F:1E:2D "_s);
        // The page is shown directly, since the button that leads to it is enabled only for an
        // encrypted connection and this record has none.
        d->ShowPage(TFtpDialog::pgCertificate);
        QTest::mouseClick(d->btnFingerprint, Qt::LeftButton);
        // The blanks around the copied text are removed, and the old fingerprint is replaced as a
        // whole.
        EXPECT_EQ(d->edFingerprint->text(), u"0F:1E:2D"_s);
        QTest::mouseClick(d->btnOk, Qt::LeftButton);
    }));
    EXPECT_EQ(p.Password, u"n3w-Secret"_s);
    EXPECT_EQ(p.Fingerprint, u"0F:1E:2D"_s);
}

TEST_F(FtpDialogTest, CaseChoicesExcludeEachOther)
{
    TFtpParams p = SampleParams();
    p.CaseMode = tcLower;
    EXPECT_TRUE(RunFtpDialog(p, true, 1, [&](TFtpDialog* d) {
        d->tcOptions->setCurrentIndex(1);
        EXPECT_TRUE(d->cbLower->isChecked());
        d->cbUpper->click();
        EXPECT_FALSE(d->cbLower->isChecked());
        d->cbLower->click();
        EXPECT_FALSE(d->cbUpper->isChecked());
        // The second click on a checked box clears it, unlike with radio buttons. The path is
        // lower, upper, lower, none, and with both boxes off tcNone is stored.
        d->cbLower->click();
        QTest::mouseClick(d->btnOk, Qt::LeftButton);
    }));
    EXPECT_EQ(p.CaseMode, tcNone);
}

TEST_F(FtpDialogTest, ProxySwitchedOnRunsTheProxyDialog)
{
    for (bool confirmed : {false, true}) {
        SCOPED_TRACE(confirmed);
        TFtpParams p = SampleParams();
        EXPECT_TRUE(RunFtpDialog(p, true, 1, [&](TFtpDialog* d) {
            EXPECT_FALSE(d->cbProxy->isChecked());
            EXPECT_FALSE(d->btnProxy->isEnabled());
            // Checking the box opens the proxy dialog at once, so its action has to be in place
            // before the click. Cancel there has to take the check mark back, or the settings
            // would claim a proxy that was never entered.
            WhenShown<TFtpProxyDialog>([&](TFtpProxyDialog* proxy) {
                EXPECT_FALSE(proxy->cbShowPwd->isVisibleTo(proxy));
                proxy->edProxy->setText(u"gate.example.org"_s);
                QTest::mouseClick(confirmed ? proxy->btnOk : proxy->btnCancel, Qt::LeftButton);
            });
            d->cbProxy->click();
            EXPECT_EQ(d->cbProxy->isChecked(), confirmed);
            EXPECT_EQ(d->btnProxy->isEnabled(), confirmed);
            // The port was not entered anywhere: 2121 is the one the record starts with. After
            // Cancel the typed server is dropped and the field stays empty.
            EXPECT_EQ(d->edProxy->text(), confirmed ? u"gate.example.org:2121"_s : QString());
            QTest::mouseClick(d->btnOk, Qt::LeftButton);
        }));
        // A confirmed dialog gives mode 1 although no method was picked, as mode 0 is shown as the
        // first method and stored as such.
        EXPECT_EQ(p.Proxy.Mode, confirmed ? 1 : 0);
        EXPECT_EQ(p.Proxy.Server, confirmed ? u"gate.example.org"_s : QString());
    }
}

TEST_F(FtpDialogTest, HistoriesInTheProgramSettings)
{
    {
        TMemIniFile ini(IniName);
        ini.WriteString(u"FtpServer"_s, u"History0"_s, u"last.example.org"_s);
        ini.WriteString(u"FtpServer"_s, u"History1"_s, u"older.example.org"_s);
        ini.WriteString(u"Usernames"_s, u"History0"_s, u"lastuser"_s);
        // The entries must be on disk before the dialog is made, because it reads its histories
        // from the file named by IniName.
        ini.UpdateFile();
    }
    TFtpParams p = SampleParams();
    p.Host.clear();
    p.Username.clear();
    p.Directory = u"/new/dir"_s;
    EXPECT_TRUE(RunFtpDialog(p, true, 0, [&](TFtpDialog* d) {
        // An empty field takes the most recent entry.
        EXPECT_EQ(d->cbServer->currentText(), u"last.example.org"_s);
        EXPECT_EQ(d->cbUser->currentText(), u"lastuser"_s);
        EXPECT_EQ(d->cbServer->MaxItems(), 15);
        // Picks the entry that is already second in the history. On OK it has to move to the front
        // and push the other one down, not appear twice.
        d->cbServer->setEditText(u"older.example.org"_s);
        QTest::mouseClick(d->btnOk, Qt::LeftButton);
    }));
    EXPECT_EQ(p.Host, u"older.example.org"_s);
    EXPECT_EQ(p.Username, u"lastuser"_s);
    // Read from the file again after the dialog is gone, so this checks what was saved and not
    // what a box still held.
    const auto ini = TUnicodeIniFile::CreateForRead(IniName);
    EXPECT_EQ(ini->ReadString(u"FtpServer"_s, u"History0"_s, QString()), u"older.example.org"_s);
    EXPECT_EQ(ini->ReadString(u"FtpServer"_s, u"History1"_s, QString()), u"last.example.org"_s);
    EXPECT_EQ(ini->ReadString(u"FtpDirs"_s, u"History0"_s, QString()), u"/new/dir"_s);
}

TEST_F(FtpDialogTest, EditListPrunesTheHistoryOfTheBoxItWasOpenedOn)
{
    {
        TMemIniFile ini(IniName);
        for (int i = 0; i < 3; ++i) {
            ini.WriteString(u"FtpServer"_s, u"History"_s + QString::number(i),
                            u"server%1"_s.arg(i));
            ini.WriteString(u"Usernames"_s, u"History"_s + QString::number(i), u"user%1"_s.arg(i));
        }
        ini.UpdateFile();
    }
    TFtpParams p = SampleParams();
    QStringList shown;
    RunFtpDialog(p, true, 0, [&](TFtpDialog* d) {
        // Sent by hand in place of a right click. The menu belongs to all history boxes, so the
        // box that sends the signal decides whose list is edited.
        emit d->cbUser->customContextMenuRequested(QPoint(4, 4));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(d->pmHistory));
        ASSERT_EQ(d->pmHistory->actions().size(), 1);
        EXPECT_EQ(d->pmHistory->actions()[0]->text(), u"Edit list ..."_s);
        // Has to be registered before the menu item is triggered, because the list window runs to
        // its end inside trigger. The entries are noted before the deletion, so the check below
        // sees the full list.
        WhenShown<TEditHistListDialog>([&](TEditHistListDialog* e) {
            for (int i = 0; i < e->lbxStringList->count(); ++i)
                shown << e->lbxStringList->item(i)->text();
            e->lbxStringList->setCurrentRow(1);
            QTest::mouseClick(e->btnDelete, Qt::LeftButton);
            QTest::mouseClick(e->OKBtn, Qt::LeftButton);
        });
        d->pmHistory->actions()[0]->trigger();
        EXPECT_EQ(d->cbUser->HistoryList()->Items(), (QStringList {u"user0"_s, u"user2"_s}));
        // The field keeps what it showed.
        EXPECT_EQ(d->cbUser->currentText(), u"backup"_s);
        // The settings window is cancelled, yet the file checked below has the shorter list: OK in
        // the list window saves it on its own.
        d->done(mrCancel);
    });
    EXPECT_EQ(shown, (QStringList {u"user0"_s, u"user1"_s, u"user2"_s}));
    const auto ini = TUnicodeIniFile::CreateForRead(IniName);
    EXPECT_EQ(ini->ReadString(u"Usernames"_s, u"History1"_s, QString()), u"user2"_s);
    // The remaining entries close the gap, user2 moves from History2 to History1, and the old last
    // key must be gone. The default text tells a missing key from one left behind empty.
    EXPECT_EQ(ini->ReadString(u"Usernames"_s, u"History2"_s, u"<none>"_s), u"<none>"_s);
    // The servers have a deletable second entry too, so this would fail if the wrong box's list
    // had been edited.
    EXPECT_EQ(ini->ReadString(u"FtpServer"_s, u"History1"_s, QString()), u"server1"_s);
}

TEST_F(FtpProxyDialogTest, F11SaysWhatAFieldWants)
{
    test::TRecordingPrompts prompts;
    TFtpProxyParams p;
    WhenShown<TFtpProxyDialog>([&](TFtpProxyDialog* d) {
        d->activateWindow();
        // Keyboard focus works only in the active window, so the test waits for activation before
        // it sets the focus and presses the key.
        ASSERT_TRUE(QTest::qWaitForWindowActive(d));
        d->edtPort->setFocus();
        QTest::keyClick(d->edtPort, Qt::Key_F11);
        d->done(mrCancel);
    });
    EditFtpProxy(p, false);
    ASSERT_EQ(prompts.Messages.size(), 1u);
    EXPECT_EQ(prompts.Messages[0].Msg, u"Port number (0 to 65535)"_s);
    EXPECT_EQ(prompts.Messages[0].Type, mdtCustom);
}

TEST_F(FtpDialogTest, TheDirectoryPickerNeedsServerAndUser)
{
    test::TRecordingPrompts prompts;
    TFtpParams p = SampleParams();
    p.Username.clear();
    RunFtpDialog(p, true, 0, [&](TFtpDialog* d) {
        // The box is emptied in the window as well, because the button goes by what the fields
        // show and not by the record passed in.
        d->cbUser->setEditText(QString());
        QTest::mouseClick(d->btnSelectDir, Qt::LeftButton);
        ASSERT_EQ(prompts.Messages.size(), 1u);
        EXPECT_EQ(prompts.Messages[0].Msg, u"Please specify FTP server and username"_s);
    });
}

// ---- against a real server

const QString Password = u"s3cret-Pw!"_s;

// Starts a Python FTP server for each test, with its own directory and a log of the commands it
// receives. Tests compare three views of the same event: what the client reports, what the server
// was sent and what is on disk.
class FtpServerTest : public test::TWindowTest
{
protected:
    void SetUp() override
    {
        test::TWindowTest::SetUp();
        if (!test::HavePython("pyftpdlib"))
            GTEST_SKIP() << "python3-pyftpdlib is not installed (tools/setup installs it)";
        FRoot = FTmp.filePath(u"root"_s);
        QDir().mkpath(FRoot);
        // The log lies beside the served directory and not in it, so it cannot turn up in a
        // listing.
        FCmdLog = FTmp.filePath(u"commands.log"_s);
        // An ASSERT inside Start leaves only Start. The wrapper passes the failure on, so the test
        // body does not run against a server that is not there.
        ASSERT_NO_FATAL_FAILURE(Start(false));
    }
    // Plain, or with explicit TLS and a certificate for 127.0.0.1 made here.
    void Start(bool tls)
    {
        // SetUp has already started a plain server, and a test that wants TLS calls Start again.
        // The first one is ended here before its place is taken.
        FServer.Stop();
        const QString script = FTmp.filePath(u"server.py"_s);
        test::WriteFile(script, test::PyFtpServerScript);
        QStringList args {script,  u"--root"_s,     FRoot,   u"--cmdlog"_s,
                          FCmdLog, u"--password"_s, Password};
        if (tls) {
            ASSERT_TRUE(test::HavePython("OpenSSL"))
                << "python3-openssl is not installed (tools/setup installs it)";
            // The client connects by address, so the address is given as a subject alternative
            // name besides the common name.
            const test::TTestCertificate cert
                = test::MakeCertificate(FTmp.path(), u"server"_s, u"/CN=127.0.0.1"_s, 30,
                                        {u"-addext"_s, u"subjectAltName=IP:127.0.0.1"_s});
            args << u"--cert"_s << cert.PemFile << u"--key"_s << FTmp.filePath(u"server.key"_s);
        }
        FPort = FServer.Start(test::Python, args);
        ASSERT_GT(FPort, 0);
    }
    // A complete record that can log in as it stands. Each test takes away or spoils one part, so
    // a failure can be traced to that part. It is valid only after Start has set the port.
    TFtpParams Params() const
    {
        TFtpParams p;
        InitFtpParams(p);
        p.Host = u"127.0.0.1"_s;
        p.Port = FPort;
        p.Username = u"tester"_s;
        p.Password = Password;
        p.ConnTimeout = 10000;
        p.ResponseTimeOut = 10000;
        return p;
    }
    QString Commands() const { return QString::fromUtf8(test::ReadIfExists(FCmdLog)); }

    QTemporaryDir FTmp;
    QString FRoot;
    QString FCmdLog;
    test::TServer FServer;
    int FPort = 0;
};

TEST_F(FtpServerTest, ConnectFtpAsksForAMissingPasswordAndCancelEndsIt)
{
    test::TScriptedPromptService prompts;
    TFtpParams p = Params();
    // With the password gone and no answer scripted, the question ends as if cancelled, and
    // ConnectFtp has to give up.
    p.Password.clear();
    std::unique_ptr<TExtFtp> ftp;
    EXPECT_FALSE(ConnectFtp(p, ftp));
    EXPECT_FALSE(ftp);
    ASSERT_EQ(prompts.Asked.size(), 1);
    EXPECT_EQ(prompts.Asked[0],
              SafeFormat(u"Connection to FTP server: 127.0.0.1:%u\r\nfor user: "
                         "tester\r\nrequires a password!"_s,
                         {FPort}));
    EXPECT_FALSE(Commands().contains(u"USER"_s)) << "nothing is sent before the password";

    // The proxy's password is asked the same way.
    prompts.Asked.clear();
    p = Params();
    // The proxy has a user but no password, while the FTP password is set, so the single question
    // can only be about the proxy. Nothing has to listen on port 3128, since the attempt ends at
    // the question.
    p.Proxy = {u"127.0.0.1"_s, u"fw"_s, QString(), 3128, 1};
    EXPECT_FALSE(ConnectFtp(p, ftp));
    EXPECT_FALSE(ftp);
    ASSERT_EQ(prompts.Asked.size(), 1);
    EXPECT_EQ(prompts.Asked[0],
              u"Connection to FTP proxy server: 127.0.0.1:3128\r\nfor user: fw\r\nrequires a "
              "password!"_s);

    // Without server or user nothing is asked.
    prompts.Asked.clear();
    p = Params();
    p.Username.clear();
    EXPECT_FALSE(ConnectFtp(p, ftp));
    EXPECT_TRUE(prompts.Asked.isEmpty());
}

TEST_F(FtpServerTest, ConnectFtpConnectsAndEntersTheDirectory)
{
    test::TScriptedPromptService prompts;
    prompts.Answers = {mrOk};
    prompts.Passwords = {Password};
    TFtpParams p = Params();
    p.Password.clear();
    // The server starts with an empty root, so neither level exists yet. That the directory is on
    // disk afterwards shows that connecting creates it before entering it.
    p.Directory = u"backup/daily"_s;
    std::unique_ptr<TExtFtp> ftp;
    QString error;
    ASSERT_TRUE(ConnectFtp(p, ftp, &error)) << Str(error);
    ASSERT_TRUE(ftp);
    EXPECT_TRUE(ftp->Connected());
    EXPECT_TRUE(QFileInfo(FRoot + u"/backup/daily"_s).isDir());
    EXPECT_EQ(ftp->GetCurrentDir(), u"/backup/daily"_s);
    ftp->Disconnect();

    // A wrong password fails and leaves no client.
    p.Password = u"wrong"_s;
    // The pointer still holds the client of the first connection, which was disconnected but not
    // released. A failed call has to empty it, or the caller would go on with a stale client.
    EXPECT_FALSE(ConnectFtp(p, ftp, &error));
    EXPECT_FALSE(ftp);
    EXPECT_FALSE(error.isEmpty());
}

// The certificate the user is asked about reaches whoever the windows installed, and nobody
// else: without one it is refused at once, before the login.
TEST_F(FtpServerTest, ConnectFtpAsksTheInstalledConfirmationAboutTheCertificate)
{
    ASSERT_NO_FATAL_FAILURE(Start(true));
    TFtpParams p = Params();
    p.SecureMode = 2;
    p.CertVerify = pvConfirm;
    std::unique_ptr<TExtFtp> ftp;

    // An empty function stands for no confirmation at all. The setting is shared by the program,
    // so it is cleared first and not assumed to be empty.
    SetFtpCertConfirmation({});
    EXPECT_FALSE(ConnectFtp(p, ftp));
    EXPECT_FALSE(ftp);
    // The log must not contain a login: a refused certificate has to end the connection before the
    // user name is sent.
    EXPECT_FALSE(Commands().contains(u"USER"_s)) << Str(Commands());

    QList<TCerticateInfo> asked;
    // The function refers to the local list, so it must not stay installed after this test. It is
    // replaced by the window's own confirmation below, and that one is removed at the end.
    SetFtpCertConfirmation([&](const TCerticateInfo& info) {
        asked << info;
        return true;
    });
    ASSERT_TRUE(ConnectFtp(p, ftp));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].Server, SafeFormat(u"ftps://127.0.0.1:%d"_s, {FPort}));
    EXPECT_EQ(asked[0].Names, QStringList {u"127.0.0.1"_s});
    ftp.reset();

    // The window's confirmation refuses at once where nobody can answer.
    InstallFtpCertConfirmation();
    AllowOffscreenPrompts(false);
    EXPECT_FALSE(ConnectFtp(p, ftp));
    EXPECT_FALSE(ftp);
    SetFtpCertConfirmation({});
}

class FtpDirDialogTest : public FtpServerTest
{
protected:
    TFtpDirRequest Request(const QString& dir) const
    {
        TFtpDirRequest r;
        r.Host = u"127.0.0.1"_s;
        r.Port = FPort;
        r.Username = u"tester"_s;
        r.Password = Password;
        r.Directory = dir;
        return r;
    }
    void MakeDirs(const QStringList& dirs) const
    {
        for (const QString& dir : dirs)
            ASSERT_TRUE(QDir().mkpath(FRoot + u'/' + dir));
    }
    // Counts the directory reads the server has seen. Both commands are counted, because either
    // can deliver a listing. Tests compare the number before and after a step, since earlier reads
    // remain in the log.
    int Listings() const
    {
        int n = 0;
        for (const QString& line : Commands().split(u'\n'))
            if (line.startsWith(u"MLSD"_s) || line.startsWith(u"LIST"_s))
                ++n;
        return n;
    }
    static QStringList Children(const QTreeWidgetItem* node)
    {
        QStringList names;
        for (int i = 0; i < node->childCount(); ++i)
            names << node->child(i)->text(0);
        return names;
    }
};

TEST_F(FtpDirDialogTest, TheMissingDirectoryIsMadeAndTheTreeReadOnDemand)
{
    QString chosen;
    // The picker runs inside SelectFtpDir at the end of this test, so everything in this block
    // happens while that call is waiting.
    WhenShown<TFtpDirDialog>([&](TFtpDirDialog* d) {
        EXPECT_EQ(d->windowTitle(), u"Select FTP subdirectory"_s);
        // Made before it was listed: the root is the new directory, and it is empty.
        EXPECT_TRUE(QFileInfo(FRoot + u"/backup/new"_s).isDir());
        EXPECT_EQ(d->Root(), u"/backup/new"_s);
        EXPECT_EQ(d->edBaseDir->text(), SafeFormat(u"ftp://127.0.0.1:%d/backup/new"_s, {FPort}));
        ASSERT_EQ(d->tvSubDirs->topLevelItemCount(), 1);
        QTreeWidgetItem* root = d->tvSubDirs->topLevelItem(0);
        EXPECT_EQ(root->childCount(), 0);

        // Made on the server while the picker is open: "One directory up" reads them.
        MakeDirs({u"backup/zeta"_s, u"backup/Alpha/a2"_s, u"backup/Alpha/A1"_s, u"backup/mid"_s});
        // A plain file among the directories, which the tree must leave out.
        test::WriteFile(FRoot + u"/backup/file.txt"_s, "no directory");
        QTest::mouseClick(d->btnDirUp, Qt::LeftButton);
        EXPECT_EQ(d->Root(), u"/backup"_s);
        EXPECT_TRUE(d->edBaseDir->text().endsWith(u":"_s + QString::number(FPort) + u"/backup"_s))
            << Str(d->edBaseDir->text());
        // The tree now has a different root, so the item is fetched again and the earlier pointer
        // is no longer used.
        root = d->tvSubDirs->topLevelItem(0);
        EXPECT_EQ(root->text(0), u"/backup"_s);
        EXPECT_TRUE(root->isExpanded());
        EXPECT_EQ(Children(root), (QStringList {u"Alpha"_s, u"mid"_s, u"new"_s, u"zeta"_s}));
        // Not read yet: one empty child each, for the expand button.
        for (int i = 0; i < root->childCount(); ++i) {
            ASSERT_EQ(root->child(i)->childCount(), 1);
            EXPECT_TRUE(root->child(i)->child(0)->text(0).isEmpty());
        }

        QTreeWidgetItem* alpha = root->child(0);
        const int before = Listings();
        alpha->setExpanded(true);
        EXPECT_EQ(Children(alpha), (QStringList {u"A1"_s, u"a2"_s}));
        // Exactly one more listing: expanding a node reads that node and does not look ahead into
        // A1 and a2.
        EXPECT_EQ(Listings(), before + 1);
        // The server is asked again on every expand: a directory made since is there.
        MakeDirs({u"backup/Alpha/a0"_s});
        alpha->setExpanded(false);
        alpha->setExpanded(true);
        EXPECT_EQ(Listings(), before + 2);
        // The new entry is sorted in without regard to case. By character codes A1 would come
        // before a0.
        EXPECT_EQ(Children(alpha), (QStringList {u"a0"_s, u"A1"_s, u"a2"_s}));
        // After each read the client is back where it was.
        EXPECT_TRUE(Commands().trimmed().endsWith(u"CWD /backup"_s)) << Str(Commands());

        // Taken after the second expand, which filled the node anew. A1 is now second, behind a0.
        QTreeWidgetItem* a1 = alpha->child(1);
        EXPECT_EQ(d->NodePath(a1), u"/backup/Alpha/A1"_s);
        d->tvSubDirs->setCurrentItem(a1);
        EXPECT_EQ(d->edSubDir->text(), u"/backup/Alpha/A1"_s);

        // A directory gone before it is expanded keeps no children.
        QTreeWidgetItem* mid = root->child(1);
        ASSERT_TRUE(QDir(FRoot + u"/backup/mid"_s).removeRecursively());
        // Reading fails because the directory is gone. The empty child that stood for unread
        // content is removed, so no expand button is left. The selection stays on A1, and that is
        // what OK returns.
        mid->setExpanded(true);
        EXPECT_EQ(mid->childCount(), 0);
        QTest::mouseClick(d->btnOk, Qt::LeftButton);
    });
    EXPECT_TRUE(SelectFtpDir(Request(u"backup/new"_s), chosen));
    EXPECT_EQ(chosen, u"/backup/Alpha/A1"_s);
    EXPECT_TRUE(Commands().contains(u"QUIT"_s)) << "the connection is closed";
}

TEST_F(FtpDirDialogTest, OneDirectoryUpFromTheTopStaysThere)
{
    MakeDirs({u"one"_s});
    QString chosen = u"unchanged"_s;
    WhenShown<TFtpDirDialog>([&](TFtpDirDialog* d) {
        EXPECT_EQ(d->Root(), u"/"_s);
        // Going up twice shows that the top is stable: the path gets no second slash and the
        // single child is not listed twice.
        for (int i = 0; i < 2; ++i) {
            QTest::mouseClick(d->btnDirUp, Qt::LeftButton);
            EXPECT_EQ(d->Root(), u"/"_s);
            EXPECT_EQ(d->edBaseDir->text(), SafeFormat(u"ftp://127.0.0.1:%d/"_s, {FPort}));
            EXPECT_EQ(Children(d->tvSubDirs->topLevelItem(0)), QStringList {u"one"_s});
        }
        QTest::mouseClick(d->btnCancel, Qt::LeftButton);
    });
    EXPECT_FALSE(SelectFtpDir(Request(QString()), chosen));
    // The caller's text is written only on OK, so it may pass in its current directory and keep it
    // after Cancel.
    EXPECT_EQ(chosen, u"unchanged"_s);
}

TEST_F(FtpDirDialogTest, AFailedConnectionIsReportedAndThePickerNotShown)
{
    test::TScriptedPromptService prompts;
    TFtpDirRequest r = Request(u"x"_s);
    // A wrong password is not asked for again: it ends in one error message. No action is
    // registered for the picker, as its window must not open here.
    r.Password = u"wrong"_s;
    QString chosen;
    EXPECT_FALSE(SelectFtpDir(r, chosen));
    ASSERT_EQ(prompts.Messages.size(), 1u);
    EXPECT_TRUE(prompts.Messages[0].Msg.startsWith(u"Connection to FTP server failed"_s));
    EXPECT_EQ(prompts.Messages[0].Type, mdtError);

    // A missing password is asked; Cancel ends the picker without a connection.
    prompts.Messages.clear();
    prompts.Asked.clear();
    r.Password.clear();
    EXPECT_FALSE(SelectFtpDir(r, chosen));
    ASSERT_EQ(prompts.Asked.size(), 1);
    EXPECT_TRUE(prompts.Asked[0].startsWith(u"Connection to FTP server: 127.0.0.1:"_s));
    // A cancelled question is the user's own decision and so is not followed by an error message.
    EXPECT_TRUE(prompts.Messages.empty());
}

} // namespace
} // namespace qv
