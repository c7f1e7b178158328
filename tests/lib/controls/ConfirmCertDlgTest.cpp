/*
 * Checks the dialog that asks whether to accept a server's certificate. ConfirmCertificate returns
 * only once the dialog has closed, so a test first hands WhenShown a callback and then makes the
 * call; the callback inspects the open dialog and must also end it. One test reads a certificate
 * made on the spot, while the others start from a made-up record and change the fields they study.
 * The result is true for Yes and Enter and false for the other ways out.
 */
#include "controls/ConfirmCertDlg.h"

#include "base/BuConsts.h"
#include "controls/Indicators.h"
#include "controls/NvButtons.h"
#include "controls/ShowMessageDlg.h"
#include "files/CertUtils.h"

#include "CertTestUtils.h"
#include "DialogTestUtils.h"
#include "TestUtils.h"
#include "WindowTestFixture.h"

#include <QClipboard>
#include <QFile>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

namespace qv {
namespace {

using test::S;
using test::WhenShown;

// Builds a filled record without a certificate file. The caller chooses the end of validity; Names
// is not set here, so a test that needs host names adds them.
TCerticateInfo SampleInfo(TDateTime validUntil)
{
    TCerticateInfo info;
    info.Version = 3;
    // 45 digits are far more than a 64-bit integer holds, so the number has to travel as text.
    info.SerialNumber = QStringLiteral("727914364538167237480812961418223456789012345");
    info.Server = QStringLiteral("ftp.example.org");
    info.Issuer = QStringLiteral("/C=DE/O=Example Trust/CN=Example CA");
    info.Fingerprint = QStringLiteral("0F:1E:2D:3C:4B:5A:69:78:87:96:A5:B4:C3:D2:E1:F0");
    // 31 groups of "AB:" and a last "CD" make 32 bytes, the size of a SHA-256 digest, in 95
    // characters.
    info.Sha256Fingerprint = QStringLiteral("AB:").repeated(31) + QStringLiteral("CD");
    info.ValidUntil = validUntil;
    return info;
}

using ConfirmCertDlgTest = test::TWindowTest;

TEST(ConfirmCertDlgUnattended, RefusedWithoutDisplay)
{
    // Outside the window fixture prompts count as unattended, which the rest of the test depends
    // on. The date is 30 days ahead, so the refusal does not come from an expired certificate.
    ASSERT_TRUE(PromptsUnattended());
    EXPECT_FALSE(ConfirmCertificate(SampleInfo(Now() + 30)));
}

TEST_F(ConfirmCertDlgTest, FieldsOfARealCertificate)
{
    // The certificate's files are made in this directory, which is removed with them when the test
    // ends.
    QTemporaryDir dir;
    const test::TTestCertificate cert = test::MakeCertificate(
        dir.path(), QStringLiteral("server"),
        QStringLiteral("/C=DE/O=Qarvon Test CA/OU=Backup/CN=backup.example.org"));
    QFile file(cert.DerFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    TCerticateInfo info;
    ASSERT_TRUE(ReadCertificateInfo(file.readAll(), info));

    // The expected values come from the helper's object and not from info, so an error in
    // ReadCertificateInfo cannot confirm itself. The end of validity is turned into local time, as
    // the dialog shows it.
    const QString md5 = cert.Md5();
    const QString sha256 = cert.Sha256();
    const QDateTime notAfter = cert.NotAfter().toLocalTime();
    WhenShown<TConfirmCertDialog>([&](TConfirmCertDialog* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Accept server certificate"));
        EXPECT_EQ(d->leServer->text(), QStringLiteral("backup.example.org"));
        EXPECT_EQ(d->leVersion->text(), QStringLiteral("3"));
        EXPECT_EQ(d->leSerial->text(), cert.SerialDecimal());
        EXPECT_EQ(d->leFingerprint->text(), md5);
        EXPECT_EQ(d->leSha256Fingerprint->text(), sha256);
        // The issuer expected is the name given to MakeCertificate, with one line for each part
        // between slashes.
        EXPECT_EQ(d->meIssuer->toPlainText(),
                  QStringLiteral("C=DE\nO=Qarvon Test CA\nOU=Backup\nCN=backup.example.org"));
        EXPECT_EQ(d->leValid->text(),
                  QLocale().toString(notAfter, DispDateFormat + u' ' + DispTimeFormat));
        EXPECT_FALSE(d->siValid->Indicate());
        for (QLineEdit* edit : {d->leServer, d->leVersion, d->leSerial, d->leValid,
                                d->leFingerprint, d->leSha256Fingerprint})
            EXPECT_TRUE(edit->isReadOnly());
        EXPECT_TRUE(d->meIssuer->isReadOnly());
        // Every text is readable whole, without scrolling.
        EXPECT_FALSE(d->meIssuer->verticalScrollBar()->isVisible());
        // Measures each text in its edit's own font and keeps 4 pixels of the inner width spare.
        // The SHA-256 fingerprint, with 95 characters, is the longest of them and sets the width
        // needed.
        for (QLineEdit* edit : {d->leServer, d->leVersion, d->leSerial, d->leValid,
                                d->leFingerprint, d->leSha256Fingerprint})
            EXPECT_LT(edit->fontMetrics().horizontalAdvance(edit->text()),
                      edit->contentsRect().width() - 4);
        d->done(mrCancel);
    });
    // The callback holds references to locals of this function, which stay alive because the call
    // returns only after the dialog has ended.
    ConfirmCertificate(info);
}

TEST_F(ConfirmCertDlgTest, ValiditySpotAndIssuerLines)
{
    // Dates count in days, so one day either side of now leaves no race with the clock. For the
    // issuer, the first character is dropped and later slashes become line breaks: "/C=DE/CN=New"
    // gives two lines, and a text without a leading slash loses its first letter.
    const struct
    {
        const char* Name;
        TDateTime ValidUntil;
        QString Issuer;
        bool Expired;
        QString Lines;
    } cases[] = {
        {"ended yesterday", Now() - 1, S(u"/CN=Old CA/O=x"), true, S(u"CN=Old CA\nO=x")},
        {"valid until tomorrow", Now() + 1, S(u"/C=DE/CN=New"), false, S(u"C=DE\nCN=New")},
        {"issuer without a slash", Now() + 1, S(u"CN=Plain CA, O=Example"), false,
         S(u"N=Plain CA, O=Example")},
        {"empty issuer", Now() - 1, QString(), true, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TCerticateInfo info = SampleInfo(c.ValidUntil);
        info.Issuer = c.Issuer;
        WhenShown<TConfirmCertDialog>([&](TConfirmCertDialog* d) {
            // The spot is on for an expired certificate and off for a valid one, so ColorOff below
            // is the colour of the valid state, a green.
            EXPECT_EQ(d->siValid->Indicate(), c.Expired);
            EXPECT_EQ(d->siValid->ColorOff(), 0x00A400);
            EXPECT_EQ(d->siValid->Border(), 1);
            EXPECT_EQ(d->meIssuer->toPlainText(), c.Lines);
            d->done(mrCancel);
        });
        ConfirmCertificate(info);
    }
}

// A certificate of another server must not pass for the one the user connected to.
TEST_F(ConfirmCertDlgTest, TheHostBesideTheCertificatesNames)
{
    const struct
    {
        const char* Name;
        QString Server;
        QStringList Names;
        bool Warned;
    } cases[] = {
        {"its own name", S(u"ftps://ftp.example.org:990"), {S(u"ftp.example.org")}, false},
        {"a wildcard for it",
         S(u"ftps://ftp.example.org:21"),
         {S(u"www.example.org"), S(u"*.example.org")},
         false},
        {"an address", S(u"ftps://[::1]:2121"), {S(u"::1")}, false},
        {"another server", S(u"ftps://ftp.example.org:990"), {S(u"mail.example.net")}, true},
        {"a name that only begins alike",
         S(u"ftps://ftp.example.org:990"),
         {S(u"ftp.example.org.evil.net")},
         true},
        {"no names at all", S(u"ftps://ftp.example.org:990"), {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TCerticateInfo info = SampleInfo(Now() + 10);
        info.Server = c.Server;
        info.Names = c.Names;
        WhenShown<TConfirmCertDialog>([&](TConfirmCertDialog* d) {
            EXPECT_EQ(d->leServer->text(), c.Server);
            EXPECT_EQ(d->leNames->text(), c.Names.join(S(u", ")));
            EXPECT_TRUE(d->leNames->isReadOnly());
            EXPECT_EQ(d->lblNameWarning->isVisible(), c.Warned);
            // With names to compare, the warning must quote the bare host, without scheme and
            // port. The row without names checks only that a warning is visible.
            if (c.Warned && !c.Names.isEmpty()) {
                EXPECT_TRUE(d->lblNameWarning->text().contains(S(u"\"ftp.example.org\"")))
                    << test::Str(d->lblNameWarning->text());
            }
            d->done(mrCancel);
        });
        ConfirmCertificate(info);
    }
}

TEST_F(ConfirmCertDlgTest, AcceptAndRefuse)
{
    // Close ends the dialog as a user would. Enter and Escape are sent to the read-only server
    // field and not to a button, so they have to work from there as well.
    const struct
    {
        const char* Name;
        std::function<void(TConfirmCertDialog*)> Close;
        bool Accepted;
    } cases[] = {
        {"Yes", [](TConfirmCertDialog* d) { QTest::mouseClick(d->OKBtn, Qt::LeftButton); }, true},
        {"Enter", [](TConfirmCertDialog* d) { QTest::keyClick(d->leServer, Qt::Key_Return); },
         true},
        {"No", [](TConfirmCertDialog* d) { QTest::mouseClick(d->CancelBtn, Qt::LeftButton); },
         false},
        {"Escape", [](TConfirmCertDialog* d) { QTest::keyClick(d->leServer, Qt::Key_Escape); },
         false},
        {"close button", [](TConfirmCertDialog* d) { d->close(); }, false},
        // The copy buttons do not end the dialog.
        {"copy, then No",
         [](TConfirmCertDialog* d) {
             QTest::mouseClick(d->btnCopyFp, Qt::LeftButton);
             QTest::mouseClick(d->btnCopySha256Fp, Qt::LeftButton);
             EXPECT_TRUE(d->isVisible());
             QTest::mouseClick(d->CancelBtn, Qt::LeftButton);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        WhenShown<TConfirmCertDialog>([&](TConfirmCertDialog* d) {
            EXPECT_EQ(d->OKBtn->text(), QStringLiteral("Yes"));
            EXPECT_EQ(d->CancelBtn->text(), QStringLiteral("No"));
            c.Close(d);
            // If Close did not end the dialog, ConfirmCertificate would never return and the run
            // would hang, so the failure is recorded and the dialog ended by force.
            if (d->isVisible()) {
                ADD_FAILURE() << "still open";
                d->done(mrNone);
            }
        });
        // The date is ten days ahead in every row, so the result depends on the way of closing
        // alone.
        EXPECT_EQ(ConfirmCertificate(SampleInfo(Now() + 10)), c.Accepted);
    }
}

TEST_F(ConfirmCertDlgTest, CopyButtonsCopyTheWholeFingerprint)
{
    const TCerticateInfo info = SampleInfo(Now() + 10);
    WhenShown<TConfirmCertDialog>([&](TConfirmCertDialog* d) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        // A known text goes in first, so an old clipboard content cannot pass for a copy.
        clipboard->setText(QStringLiteral("before"));
        // Selects two characters to show that the button copies the whole fingerprint and not the
        // selection, and leaves nothing selected.
        d->leFingerprint->setSelection(3, 2);
        QTest::mouseClick(d->btnCopyFp, Qt::LeftButton);
        EXPECT_EQ(clipboard->text(), info.Fingerprint);
        EXPECT_FALSE(d->leFingerprint->hasSelectedText());
        QTest::mouseClick(d->btnCopySha256Fp, Qt::LeftButton);
        EXPECT_EQ(clipboard->text(), info.Sha256Fingerprint);
        EXPECT_FALSE(d->leSha256Fingerprint->hasSelectedText());
        d->done(mrCancel);
    });
    ConfirmCertificate(info);
}

TEST_F(ConfirmCertDlgTest, F11ShowsTheHintOfTheFocusedControl)
{
    // Collects the messages raised while the dialog is open, for the checks after it has closed.
    test::TRecordingPrompts prompts;
    WhenShown<TConfirmCertDialog>([&](TConfirmCertDialog* d) {
        d->activateWindow();
        // Setting the focus takes effect only in the active window, so the test waits for it
        // before the first key.
        EXPECT_TRUE(QTest::qWaitForWindowActive(d));
        d->btnCopyFp->setFocus();
        QTest::keyClick(d->btnCopyFp, Qt::Key_F11);
        d->btnCopySha256Fp->setFocus();
        QTest::keyClick(d->btnCopySha256Fp, Qt::Key_F11);
        // Nothing for a control without a hint.
        d->OKBtn->setFocus();
        QTest::keyClick(d->OKBtn, Qt::Key_F11);
        d->done(mrCancel);
    });
    ConfirmCertificate(SampleInfo(Now() + 10));
    // Three keys were pressed but the Yes button has no hint, so two messages remain. The check is
    // fatal because the lines below index both.
    ASSERT_EQ(prompts.Messages.size(), 2u);
    EXPECT_EQ(prompts.Messages[0].Msg, QStringLiteral("Copy fingerprint to clipboard"));
    EXPECT_EQ(prompts.Messages[0].Type, mdtCustom);
    EXPECT_EQ(prompts.Messages[1].Msg, QStringLiteral("Copy SHA-256 fingerprint to clipboard"));
}

} // namespace
} // namespace qv
