// The mail settings window, its test mail over a recording mailer, and the delivery status
// window.
#include "task/ui/MailDlg.h"
#include "task/ui/MailTestDlg.h"

#include "base/BuConsts.h"
#include "base/IniFileUtils.h"
#include "base/QvUtils.h"
#include "controls/ConfirmCertDlg.h"
#include "controls/EditHistListDlg.h"
#include "controls/HistoryList.h"
#include "controls/InputTextDlg.h"
#include "controls/NewPwdDlg.h"
#include "controls/PlaceholderDlg.h"
#include "controls/RadioGroup.h"
#include "controls/ShowMemo.h"
#include "controls/StatWind.h"
#include "services/Mailer.h"

#include "SmtpServers.h"
#include "TestUtils.h"
#include "lib/controls/WindowTestFixture.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using test::Str;
using test::WhenShown;

// What a send saw of the mailer's properties and of the windows around it.
struct TSentMail
{
    QString Host;
    int Port = 0;
    QString UserId;
    QString Password;
    QString HeloName;
    TSecTransfer Secure = stNone;
    // The certificate fingerprint that was pinned at the moment of the send, which shows whether a
    // repeated send really used the newly accepted one.
    QString Pin;
    TMailAddress From;
    QList<TMailAddress> Recipients;
    QString Subject;
    QStringList Body;
    QStringList Attachments;
    QList<std::pair<QString, QString>> Headers;
    QString Logname;
    bool Logging = false;
    bool StatusShown = false;
    // Stays true when no mail dialog is the active modal window, so a check for a disabled dialog
    // fails instead of passing by accident.
    bool DialogEnabled = true;
};

// One scripted answer of the server: the errors of the send and the certificate it offered.
struct TSendOutcome
{
    TSendErrors Errors;
    TCerticateInfo Peer;
    // Only a send with this pin succeeds (empty: any send does).
    QString AcceptedPin;
    // The errors say that the certificate was not trusted.
    bool CertRefused = false;
};

// Records every send and answers from a script; an empty script succeeds.
class TRecordingMailer : public TmMailer
{
public:
    // Grows with each send until a test clears it, also over several runs of the dialog.
    std::vector<TSentMail> Sent;
    // Taken from the front, one outcome for each send. Outcomes left over stay for the next send
    // unless the test assigns a new script.
    std::deque<TSendOutcome> Script;

    // The properties are copied before anything is answered, because the dialog changes them again
    // after the send. The snapshot is stored on each path, including the early return for an empty
    // script.
    bool Send() override
    {
        TSentMail m;
        m.Host = Host;
        m.Port = Port;
        m.UserId = UserId;
        m.Password = Password;
        m.HeloName = HeloName;
        m.Secure = SecureTransfer;
        m.Pin = PinnedFingerprint;
        m.From = From;
        m.Recipients = Recipients;
        m.Subject = Subject;
        m.Body = Body;
        m.Attachments = Attachments;
        m.Headers = ExtraHeaders();
        m.Logname = Logname;
        m.Logging = WriteLogFile;
        m.StatusShown = StatusWindow().isVisible();
        if (auto* d = qobject_cast<TMailDialog*>(QApplication::activeModalWidget()))
            m.DialogEnabled = d->isEnabled();
        Sent.push_back(m);
        // The result of the send before must not show through: a second, accepted send would
        // otherwise still report the old errors and certificate.
        FErrors.clear();
        FPeerCert = TCerticateInfo();
        FCertRefused = false;
        if (Script.empty())
            return true;
        TSendOutcome o = Script.front();
        Script.pop_front();
        FPeerCert = o.Peer;
        // The scripted errors apply unless the mailer is pinned to AcceptedPin. An outcome without
        // such a pin hands its errors over in any case, and the send then succeeds only if that
        // list is empty. The peer certificate is set either way.
        if (o.AcceptedPin.isEmpty() || o.AcceptedPin != PinnedFingerprint) {
            FErrors = o.Errors;
            FCertRefused = o.CertRefused;
        }
        return FErrors.isEmpty();
    }
};

// Runs Action on the first window of class D once its event loop runs, whatever other modal
// windows were active before: a real mailer serves the event queue while it sends, which the
// polling of WhenShown would take for a window missing. Removed with the object.
template<class D> class TOnShow : public QObject
{
public:
    explicit TOnShow(std::function<void(D*)> action)
        : FAction(std::move(action))
    {
        // A filter on the application object sees the events of all its objects in this thread, so
        // the window need not exist yet when the filter is installed.
        qApp->installEventFilter(this);
    }
    ~TOnShow() override
    {
        qApp->removeEventFilter(this);
        // The destructor doubles as the check that the window came up, so an object of this class
        // belongs only where the window is expected.
        EXPECT_TRUE(FShown) << D::staticMetaObject.className() << " not shown";
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* dialog = qobject_cast<D*>(watched);
        // Only the first Show counts; a window shown again does not run the action twice.
        if (!FShown && dialog && event->type() == QEvent::Show) {
            FShown = true;
            // The Show event arrives before the dialog's own event loop runs. The zero timer
            // delays the action until events are handled again, and with the dialog as context it
            // is dropped if the dialog is destroyed first. The call uses this object, which
            // therefore has to live until the action has run.
            QTimer::singleShot(0, dialog, [this, dialog] { FAction(dialog); });
        }
        // The event is only watched; returning true would keep it from the dialog.
        return false;
    }

private:
    std::function<void(D*)> FAction;
    bool FShown = false;
};

QString HeaderOf(const TSentMail& m, const QString& name)
{
    for (const auto& [n, v] : m.Headers)
        if (n == name)
            return v;
    return u"<none>"_s;
}

TMailData SampleMail()
{
    TMailData d;
    InitMailData(d);
    d.SMTP = u"mail.example.org"_s;
    d.Username = u"backup"_s;
    d.Password = u"pw"_s;
    d.Sender = u"backup@example.org"_s;
    d.ReplyTo = u"admin@example.org"_s;
    // One address for each state of the list: no mark is checked, "#" is partially checked and
    // gets mail only after errors, "*" is unchecked.
    d.Recipients = u"a@example.org,#b@example.org,*c@example.org"_s;
    return d;
}

class MailDialogTest : public test::TWindowTest
{
protected:
    void SetUp() override
    {
        test::TWindowTest::SetUp();
        // The ini file name and the log folder are global. Both point into the temporary folder
        // during a test, so histories, addresses and the protocol log are written there and not to
        // the user's own files.
        FOldIni = IniName;
        FOldLogDir = ProgramSettings.Directories.LogDir;
        IniName = FDir.filePath(u"Qarvon.ini"_s);
        ProgramSettings.Directories.LogDir = FDir.path();
    }
    void TearDown() override
    {
        IniName = FOldIni;
        ProgramSettings.Directories.LogDir = FOldLogDir;
        test::TWindowTest::TearDown();
    }

    // Runs the settings window on Data and gives what Action did to it: Execute's result.
    bool Run(TMailData& data, TMailMode& sendMode, const std::function<void(TMailDialog*)>& action)
    {
        // EditMailSettings() blocks while the window is open, so the action is registered first.
        // It may refer to local variables of the test because they live until the call returns.
        WhenShown<TMailDialog>([&](TMailDialog* d) {
            action(d);
            // An action may leave the window open, either on purpose or because a failed ASSERT
            // returned from it early. Cancelling here ends the modal loop, which would otherwise
            // wait on, and makes Run() give false.
            if (d->isVisible())
                d->done(mrCancel);
        });
        return EditMailSettings(FRealMailer ? *FRealMailer : Mailer, u"Data backup: daily.buj"_s,
                                data, sendMode);
    }
    bool Run(TMailData& data, const std::function<void(TMailDialog*)>& action)
    {
        // For tests that do not look at the send mode: what the dialog writes to this variable is
        // thrown away.
        TMailMode mode = mmAlways;
        return Run(data, mode, action);
    }

    QTemporaryDir FDir;
    QString FOldIni;
    QString FOldLogDir;
    TRecordingMailer Mailer;
    // When set, the dialog gets this mailer instead of the recording one.
    TmMailer* FRealMailer = nullptr;
};

void ChooseTls(TMailDialog* d, int mode)
{
    // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the user,
    // so the signal is sent by hand. The mode doubles as the row in the box, which holds only
    // while the rows follow the values of TSecTransfer.
    d->cbSecure->setCurrentIndex(mode);
    emit d->cbSecure->activated(mode);
}

TEST_F(MailDialogTest, ChoosingATlsModeSetsItsPort)
{
    TMailData data = SampleMail();
    data.Port = 587;
    data.SecureMode = stRequired;
    EXPECT_TRUE(Run(data, [&](TMailDialog* d) {
        EXPECT_EQ(d->spPort->value(), 587);
        ASSERT_EQ(d->cbSecure->count(), 4);
        EXPECT_EQ(d->cbSecure->itemText(3), u" Always (implicit)"_s);
        const struct
        {
            // 0 means that no port is typed before the mode is chosen.
            int Typed;
            int Mode;
            int Port;
        } steps[] = {
            {0, stImplicit, 465},
            // Back to no TLS gives 25 also after another port had been typed.
            {2465, stNone, 25},
            {0, stExplicit, 25},
            // The mode already chosen is no change: the typed port stays.
            {587, stExplicit, 587},
            {0, stRequired, 25},
            {0, stImplicit, 465},
        };
        // The steps build on each other in one window. Implicit TLS sets 465; after 2465 was
        // typed, no TLS sets 25; explicit keeps 25. Then 587 is typed and explicit chosen again,
        // which is no change, so 587 stays until required sets 25 again.
        for (const auto& s : steps) {
            if (s.Typed)
                d->spPort->setValue(s.Typed);
            ChooseTls(d, s.Mode);
            EXPECT_EQ(d->spPort->value(), s.Port) << s.Mode;
        }
        QTest::mouseClick(d->btnOk, Qt::LeftButton);
    }));
    EXPECT_EQ(data.SecureMode, stImplicit);
    EXPECT_EQ(data.Port, 465);
}

TEST_F(MailDialogTest, RecipientsInThreeStatesComeBackAsStored)
{
    const QString texts[] = {
        u"a@example.org,#b@example.org,*c@example.org"_s,
        u"*only@example.org"_s,
        u"#x@example.org,#y@example.org"_s,
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(Str(text));
        TMailData data = SampleMail();
        data.Recipients = text;
        const TMailData before = data;
        // The list is turned into check states and back into text without any edit, so the marks
        // and the order must survive unchanged.
        EXPECT_TRUE(Run(data, [&](TMailDialog* d) {
            EXPECT_EQ(d->RecipientsText(), text);
            QTest::mouseClick(d->btnOk, Qt::LeftButton);
        }));
        EXPECT_EQ(data, before);
    }

    TMailData data = SampleMail();
    EXPECT_TRUE(Run(data, [&](TMailDialog* d) {
        ASSERT_EQ(d->lbRecipients->count(), 3);
        const Qt::CheckState states[] = {Qt::Checked, Qt::PartiallyChecked, Qt::Unchecked};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(d->lbRecipients->item(i)->checkState(), states[i]) << i;
            EXPECT_FALSE(d->lbRecipients->item(i)->text().startsWith(u'#'));
            // With this flag a click goes through all three states; without it the user could not
            // reach the partial one.
            EXPECT_TRUE(d->lbRecipients->item(i)->flags() & Qt::ItemIsUserTristate);
        }
        EXPECT_EQ(d->lblRecipientNote->text(),
                  u"The recipients marked with a square will receive a mail only in case of "
                  "errors"_s);
        // The user's new states, in list order.
        d->lbRecipients->item(0)->setCheckState(Qt::Unchecked);
        d->lbRecipients->item(2)->setCheckState(Qt::PartiallyChecked);
        QTest::mouseClick(d->btnOk, Qt::LeftButton);
    }));
    EXPECT_EQ(data.Recipients, u"*a@example.org,#b@example.org,#c@example.org"_s);
}

TEST_F(MailDialogTest, EveryFieldComesBackAsShown)
{
    TMailData data = SampleMail();
    data.Password = u"sécret"_s;
    data.Subject = u"%taskname% done"_s;
    // Covers three forms at once: a quoted path with a blank, a quoted path with a comma that must
    // not split it, and a plain path with a type behind "|". They have to be written back in the
    // same form, with quotes only where they are needed.
    data.Attachments = u"\"/tmp/My Files/report.txt\",\"/tmp/a,b.txt\",/tmp/list.csv|text/plain"_s;
    data.CryptKey = u"zip-key"_s;
    data.Port = 2525;
    data.SecureMode = stExplicit;
    data.LogMode = mmError;
    data.ZipMode = zmEncrypt;
    data.CertFingerprint = u"AA:BB"_s;
    TMailMode mode = mmError;
    const TMailData before = data;
    EXPECT_TRUE(Run(data, mode, [&](TMailDialog* d) {
        EXPECT_EQ(d->windowTitle(), u"E-Mail configuration"_s);
        EXPECT_EQ(d->lblAction->text(), u"Data backup: daily.buj"_s);
        EXPECT_TRUE(d->lblAction->font().bold());
        // The box shows six dots, as many as the password has characters, and cannot be edited, so
        // the password itself is not readable there.
        EXPECT_EQ(d->edPassword->text(), QString(6, QChar(0x25CF)));
        EXPECT_TRUE(d->edPassword->isReadOnly());
        EXPECT_EQ(d->rgSendMode->ItemIndex(), TMailDialog::siErrors);
        EXPECT_EQ(d->rgAttachLog->ItemIndex(), TMailDialog::aiErrors);
        EXPECT_EQ(d->rgZip->ItemIndex(), int(zmEncrypt));
        ASSERT_EQ(d->lbAttachments->count(), 3);
        EXPECT_EQ(d->lbAttachments->item(0)->text(), u"/tmp/My Files/report.txt"_s);
        EXPECT_EQ(d->lbAttachments->item(1)->text(), u"/tmp/a,b.txt"_s);
        QTest::mouseClick(d->btnOk, Qt::LeftButton);
    }));
    EXPECT_EQ(data, before);

    // Entries stored without quotes keep their blanks; the dialog writes them quoted.
    data.Attachments = u"/tmp/My Files/a.txt,/tmp/b.txt|text/plain; charset=utf-8"_s;
    EXPECT_TRUE(Run(data, [&](TMailDialog* d) {
        ASSERT_EQ(d->lbAttachments->count(), 2);
        EXPECT_EQ(d->lbAttachments->item(1)->text(), u"/tmp/b.txt|text/plain; charset=utf-8"_s);
        QTest::mouseClick(d->btnOk, Qt::LeftButton);
    }));
    EXPECT_EQ(data.Attachments,
              u"\"/tmp/My Files/a.txt\",\"/tmp/b.txt|text/plain; charset=utf-8\""_s);
    // Both runs used the same variable, and the error-only choice was stored unchanged each time.
    EXPECT_EQ(mode, mmError);

    // The groups map to the stored modes; the zip password stays only with "Encrypted", and
    // packing is offered only while the log is attached.
    const struct
    {
        int Send;
        TMailMode Mode;
        int Attach;
        TMailMode LogMode;
        int Zip;
        QString Key;
    } cases[] = {
        {TMailDialog::siNever, mmNone, TMailDialog::aiAlways, mmAlways, zmYes, QString()},
        {TMailDialog::siList, mmAlways, TMailDialog::aiNever, mmNone, zmEncrypt, u"zip-key"_s},
        {TMailDialog::siErrors, mmError, TMailDialog::aiErrors, mmError, zmNo, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Send);
        // Each run writes into data, so it starts again from the full set with zip-key in it.
        // Otherwise the key cleared by the first case would be missing in the second.
        data = before;
        EXPECT_TRUE(Run(data, mode, [&](TMailDialog* d) {
            d->rgSendMode->SetItemIndex(c.Send);
            d->rgAttachLog->Button(c.Attach)->click();
            // Not attaching the log disables the packing choice but does not reset it: the second
            // case still stores zmEncrypt together with its key.
            EXPECT_EQ(d->rgZip->isEnabled(), c.Attach != TMailDialog::aiNever);
            d->rgZip->SetItemIndex(c.Zip);
            QTest::mouseClick(d->btnOk, Qt::LeftButton);
        }));
        EXPECT_EQ(mode, c.Mode);
        EXPECT_EQ(data.LogMode, c.LogMode);
        EXPECT_EQ(data.ZipMode, c.Zip);
        EXPECT_EQ(data.CryptKey, c.Key);
    }
}

TEST_F(MailDialogTest, ChecksInOrderStopAtTheFirstThatFails)
{
    test::TRecordingPrompts prompts;
    // The rows have more than one fault, so the message shows which check comes first. In the
    // first row server, user, recipient and addresses are all wrong, and only the server is
    // reported. A user name of one blank counts as empty.
    const struct
    {
        QString Server;
        QString User;
        QString Recipients;
        QString Sender;
        QString ReplyTo;
        QString Message;
        const char* Focused;
    } cases[] = {
        {QString(), QString(), QString(), u"x"_s, u"y"_s, u"Please specify an SMTP server!"_s,
         "cbServer"},
        {u"mail"_s, u" "_s, QString(), u"x"_s, u"y"_s, u"Please specify a user name!"_s, "cbUser"},
        {u"mail"_s, u"u"_s, u"a@x.org"_s, u"Backup robot"_s, u"robot"_s,
         u"Please specify a valid reply address!"_s, "cbReplyTo"},
        {u"mail"_s, u"u"_s, u"a@x.org"_s, QString(), QString(),
         u"Please specify a valid reply address!"_s, "cbReplyTo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Focused);
        // OK and the test button have to pass the same checks, so each row runs once with either
        // of them.
        for (bool test : {false, true}) {
            prompts.Messages.clear();
            TMailData data = SampleMail();
            data.SMTP = c.Server;
            data.Username = c.User;
            data.Recipients = c.Recipients;
            data.Sender = c.Sender;
            data.ReplyTo = c.ReplyTo;
            const TMailData before = data;
            EXPECT_FALSE(Run(data, [&](TMailDialog* d) {
                QTest::mouseClick(test ? d->btnTest : d->btnOk, Qt::LeftButton);
                EXPECT_TRUE(d->isVisible());
                // Exactly one message: the checks end at the first failure instead of reporting
                // the later ones too.
                ASSERT_EQ(prompts.Messages.size(), 1u);
                EXPECT_EQ(prompts.Messages[0].Msg, c.Message);
                EXPECT_EQ(prompts.Messages[0].Type, mdtError);
                // The focus may lie on a child, such as the line edit inside a combo box, so the
                // search climbs from the focused widget until it meets the expected name.
                const QWidget* focused = d->focusWidget();
                while (focused && focused->objectName() != QLatin1String(c.Focused))
                    focused = focused->parentWidget();
                EXPECT_TRUE(focused);
                QTest::mouseClick(d->btnCancel, Qt::LeftButton);
            }));
            EXPECT_EQ(data, before);
        }
    }
    EXPECT_TRUE(Mailer.Sent.empty());

    // Without recipients the dialog for a new one opens after the error; the address given
    // there is listed checked, and the next OK passes.
    prompts.Messages.clear();
    TMailData data = SampleMail();
    data.Recipients.clear();
    EXPECT_TRUE(Run(data, [&](TMailDialog* d) {
        // The input window opens inside the click on OK below and blocks it, so its action has to
        // be waiting beforehand. The blanks around the typed address are cut off.
        WhenShown<TInputTextDialog>([&](TInputTextDialog* input) {
            EXPECT_EQ(input->windowTitle(), u"New mail recipient"_s);
            EXPECT_EQ(input->Descriptor->text(), u"Address:"_s);
            input->TextFeld->setEditText(u" new@example.org "_s);
            QTest::mouseClick(input->btnOk, Qt::LeftButton);
        });
        QTest::mouseClick(d->btnOk, Qt::LeftButton);
        ASSERT_EQ(prompts.Messages.size(), 1u);
        EXPECT_EQ(prompts.Messages[0].Msg, u"Please specify at least one recipient!"_s);
        // Adding the missing address does not finish the first OK; the window stays open for a
        // second one.
        EXPECT_TRUE(d->isVisible());
        QTest::mouseClick(d->btnOk, Qt::LeftButton);
        EXPECT_FALSE(d->isVisible());
    }));
    EXPECT_EQ(data.Recipients, u"new@example.org"_s);
}

TEST_F(MailDialogTest, RecipientsAreAddedEditedAndRemoved)
{
    test::TRecordingPrompts prompts;
    prompts.Answer = mrYes;
    TMailData data = SampleMail();
    EXPECT_TRUE(Run(data, [&](TMailDialog* d) {
        // An address already listed is not added twice.
        for (const QString& typed : {u"d@example.org"_s, u"A@example.org"_s}) {
            WhenShown<TInputTextDialog>([&](TInputTextDialog* input) {
                input->TextFeld->setEditText(typed);
                QTest::mouseClick(input->btnOk, Qt::LeftButton);
            });
            QTest::mouseClick(d->btnAddRecipient, Qt::LeftButton);
        }
        EXPECT_EQ(d->RecipientsText(),
                  u"a@example.org,#b@example.org,*c@example.org,d@example.org"_s);
        EXPECT_EQ(d->lbRecipients->currentRow(), 0);

        // Editing keeps the state.
        d->lbRecipients->setCurrentRow(1);
        WhenShown<TInputTextDialog>([&](TInputTextDialog* input) {
            EXPECT_EQ(input->windowTitle(), u"Edit mail recipient"_s);
            EXPECT_EQ(input->TextFeld->currentText(), u"b@example.org"_s);
            input->TextFeld->setEditText(u"bb@example.org"_s);
            QTest::mouseClick(input->btnOk, Qt::LeftButton);
        });
        QTest::mouseClick(d->btnEditRecipient, Qt::LeftButton);
        EXPECT_EQ(d->RecipientsText(),
                  u"a@example.org,#bb@example.org,*c@example.org,d@example.org"_s);

        // Removing the last entry selects the one before it; the row of another stays selected.
        d->lbRecipients->setCurrentRow(3);
        QTest::mouseClick(d->btnRemoveRecipient, Qt::LeftButton);
        ASSERT_FALSE(prompts.Messages.empty());
        EXPECT_EQ(prompts.Messages.back().Msg,
                  u"Remove recipient:\r\nd@example.org\r\nfrom list?"_s);
        EXPECT_EQ(d->lbRecipients->currentRow(), 2);
        // When the first entry goes, the one that moves up into its row becomes current. The last
        // entry had none behind it, so there the selection moved up by one.
        d->lbRecipients->setCurrentRow(0);
        QTest::mouseClick(d->btnRemoveRecipient, Qt::LeftButton);
        EXPECT_EQ(d->lbRecipients->currentItem()->text(), u"bb@example.org"_s);
        // Answered No, nothing goes.
        prompts.Answer = mrNo;
        QTest::mouseClick(d->btnRemoveRecipient, Qt::LeftButton);
        QTest::mouseClick(d->btnOk, Qt::LeftButton);
    }));
    EXPECT_EQ(data.Recipients, u"#bb@example.org,*c@example.org"_s);
}

TEST_F(MailDialogTest, AtMostTenAttachments)
{
    test::TRecordingPrompts prompts;
    prompts.Answer = mrYes;
    TMailData data = SampleMail();
    QStringList nine;
    for (int i = 0; i < 9; ++i)
        nine << u"/tmp/file%1.txt"_s.arg(i);
    data.Attachments = nine.join(u',');
    EXPECT_TRUE(Run(data, [&](TMailDialog* d) {
        ASSERT_EQ(d->lbAttachments->count(), 9);
        // The same button adds or edits, depending on the selection. Both the selection and the
        // current row are cleared so that it adds.
        d->lbAttachments->clearSelection();
        d->lbAttachments->setCurrentRow(-1);
        // None selected: a typed path is added.
        WhenShown<TInputTextDialog>([&](TInputTextDialog* input) {
            EXPECT_EQ(input->windowTitle(), u"Add attachment"_s);
            EXPECT_EQ(input->Descriptor->text(), u"File path:"_s);
            input->TextFeld->setEditText(u"/tmp/tenth file.txt"_s);
            QTest::mouseClick(input->btnOk, Qt::LeftButton);
        });
        QTest::mouseClick(d->btnEditAttachment, Qt::LeftButton);
        ASSERT_EQ(d->lbAttachments->count(), 10);
        EXPECT_TRUE(prompts.Messages.empty());

        // The eleventh is refused before anything is asked.
        d->lbAttachments->clearSelection();
        d->lbAttachments->setCurrentRow(-1);
        // No input window is expected here, so no action is registered. One message has to appear,
        // and the count stays at ten.
        QTest::mouseClick(d->btnEditAttachment, Qt::LeftButton);
        ASSERT_EQ(prompts.Messages.size(), 1u);
        EXPECT_EQ(prompts.Messages[0].Msg, u"The maximum number of attachments is 10!"_s);
        EXPECT_EQ(d->lbAttachments->count(), 10);

        // The selected one is edited in place.
        d->lbAttachments->setCurrentRow(0);
        // With a row selected the button edits it. The new text replaces the entry in its row and
        // may carry a type behind "|".
        WhenShown<TInputTextDialog>([&](TInputTextDialog* input) {
            EXPECT_EQ(input->windowTitle(), u"Edit attachment"_s);
            EXPECT_EQ(input->TextFeld->currentText(), u"/tmp/file0.txt"_s);
            input->TextFeld->setEditText(u"/tmp/file0.log|text/plain"_s);
            QTest::mouseClick(input->btnOk, Qt::LeftButton);
        });
        QTest::mouseClick(d->btnEditAttachment, Qt::LeftButton);

        // Every selected one goes.
        d->lbAttachments->clearSelection();
        // Rows 1 and 2 are file1 and file2; removing both at once leaves eight of the ten.
        d->lbAttachments->item(1)->setSelected(true);
        d->lbAttachments->item(2)->setSelected(true);
        QTest::mouseClick(d->btnRemoveAttachments, Qt::LeftButton);
        EXPECT_EQ(prompts.Messages.back().Msg, u"Remove selected attachments?"_s);
        EXPECT_EQ(d->lbAttachments->count(), 8);
        QTest::mouseClick(d->btnOk, Qt::LeftButton);
    }));
    QStringList expected = nine;
    expected[0] = u"/tmp/file0.log|text/plain"_s;
    // Removed twice at the same index, because the third entry moves to index 1 when the second is
    // gone.
    expected.removeAt(1);
    expected.removeAt(1);
    // The typed path contains a blank, so it is stored with quotes, while the other entries need
    // none.
    expected << u"\"/tmp/tenth file.txt\""_s;
    EXPECT_EQ(data.Attachments, expected.join(u','));
}

TEST_F(MailDialogTest, TestMailGoesToEveryListedAddressUnderTheSenderShown)
{
    // A sender that is an address gets the program's name as display name. A sender that is only a
    // name goes out with the reply-to address, which then also fills the Sender header. An empty
    // reply-to leaves its header out.
    const struct
    {
        QString Sender;
        QString ReplyTo;
        TMailAddress From;
        QString SenderHeader;
        QString ReplyHeader;
    } cases[] = {
        {u"backup@example.org"_s,
         u"admin@example.org"_s,
         {u"Quillon"_s, u"backup@example.org"_s},
         u"backup@example.org"_s,
         u"admin@example.org"_s},
        // A display name goes out with the reply-to address.
        {u"Backup robot"_s,
         u"robot@example.org"_s,
         {u"Backup robot"_s, u"robot@example.org"_s},
         u"robot@example.org"_s,
         u"robot@example.org"_s},
        {u"backup@example.org"_s,
         QString(),
         {u"Quillon"_s, u"backup@example.org"_s},
         u"backup@example.org"_s,
         u"<none>"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Str(c.Sender + u' ' + c.ReplyTo));
        Mailer.Sent.clear();
        // Leftovers of an earlier mail on the same mailer: neither the attachment nor the header
        // may go out with the test mail.
        Mailer.Attachments = QStringList {u"/tmp/stale.zip|zip"_s};
        Mailer.AddExtraHeader(u"X-Stale"_s, u"1"_s);
        TMailData data = SampleMail();
        data.Sender = c.Sender;
        data.ReplyTo = c.ReplyTo;
        data.SecureMode = stRequired;
        data.Port = 587;
        const TMailData before = data;
        QString shown;
        EXPECT_FALSE(Run(data, [&](TMailDialog* d) {
            // The password window opens and closes within the next click, so its action is used up
            // before the one for the result window is registered.
            WhenShown<TNewPwdDialog>([&](TNewPwdDialog* pwd) {
                QTest::keyClicks(pwd->edtPwd, u"typed-now"_s);
                QTest::mouseClick(pwd->OKBtn, Qt::LeftButton);
            });
            QTest::mouseClick(d->btnPassword, Qt::LeftButton);
            WhenShown<TMailTestDialog>([&](TMailTestDialog* t) {
                shown = t->lblText->text();
                EXPECT_FALSE(t->imgIcon->isHidden());
                QTest::mouseClick(t->btnOk, Qt::LeftButton);
            });
            QTest::mouseClick(d->btnTest, Qt::LeftButton);
            // The click returns only after the send and the result window are done. By then the
            // dialog must be enabled and the status window gone, although the send saw the
            // opposite of both.
            EXPECT_TRUE(d->isEnabled());
            EXPECT_FALSE(StatusWindow().isVisible());
        }));
        // The action leaves the dialog open and Run() cancels it, so the password typed for the
        // test mail is not stored.
        EXPECT_EQ(data, before);
        ASSERT_EQ(Mailer.Sent.size(), 1u);
        const TSentMail& m = Mailer.Sent[0];
        EXPECT_EQ(m.From, c.From);
        EXPECT_EQ(HeaderOf(m, u"Sender"_s), c.SenderHeader);
        EXPECT_EQ(HeaderOf(m, u"Reply-To"_s), c.ReplyHeader);
        EXPECT_TRUE(HeaderOf(m, u"User-Agent"_s).startsWith(ProgramTitle()));
        EXPECT_EQ(HeaderOf(m, u"X-Stale"_s), u"<none>"_s);
        EXPECT_TRUE(m.Attachments.isEmpty());
        // Whatever their state in the list.
        EXPECT_EQ(m.Recipients, MailAddressList(u"a@example.org,b@example.org,c@example.org"_s));
        EXPECT_EQ(m.Host, u"mail.example.org"_s);
        EXPECT_EQ(m.Port, 587);
        EXPECT_EQ(m.Secure, stRequired);
        EXPECT_EQ(m.UserId, u"backup"_s);
        // The test uses what the dialog holds at that moment: the password just typed and not the
        // stored "pw".
        EXPECT_EQ(m.Password, u"typed-now"_s);
        EXPECT_EQ(m.HeloName, u"Quillon"_s);
        EXPECT_TRUE(m.Subject.startsWith(u"Quillon: Mail delivery test on "_s)) << Str(m.Subject);
        ASSERT_EQ(m.Body.size(), 1);
        EXPECT_TRUE(m.Body[0].startsWith(u"This is a test mail from "_s));
        EXPECT_TRUE(m.Logging);
        // The protocol is written to the log folder, which the fixture points at its temporary
        // folder. Logging is switched on just for this send, as the later check of WriteLogFile
        // shows.
        EXPECT_EQ(m.Logname, FDir.filePath(u"QvSmtp.log"_s));
        EXPECT_TRUE(m.StatusShown);
        EXPECT_FALSE(m.DialogEnabled);
        EXPECT_FALSE(Mailer.WriteLogFile);
        EXPECT_EQ(
            shown,
            u"Mail notifications were sent to:\na@example.org, b@example.org, c@example.org"_s);
    }
}

TEST_F(MailDialogTest, FailedTestMailListsItsErrors)
{
    const struct
    {
        TSendErrors Errors;
        QString Text;
    } cases[] = {
        {{{seSmtp, u"Connection refused"_s}},
         u"Error during mail delivery (SMTP: mail.example.org:2525)\n - Connection refused"_s},
        {{{seFailedRecipient, u"b@example.org"_s}, {seSmtp, u"554 Transaction failed"_s}},
         u"Error during mail delivery (SMTP: mail.example.org:2525)\n"
         " - Could not deliver mail to b@example.org!\n - 554 Transaction failed"_s},
        {{{seNoSecure, u"Error creating SSL session."_s}},
         u"Error during mail delivery (SMTP: mail.example.org:2525)\n"
         " - Error creating SSL session."_s},
    };
    for (const auto& c : cases) {
        // One outcome without a certificate and without a pin, so the send fails with exactly
        // these errors.
        Mailer.Script = {TSendOutcome {c.Errors, {}, {}}};
        TMailData data = SampleMail();
        data.Port = 2525;
        QString shown;
        bool iconShown = false;
        // Run() cancels the window here, and its result is of no interest: only the text shown by
        // the result window counts.
        Run(data, [&](TMailDialog* d) {
            WhenShown<TMailTestDialog>([&](TMailTestDialog* t) {
                shown = t->lblText->text();
                iconShown = !t->imgIcon->isHidden();
                EXPECT_EQ(t->windowTitle(), u"Mail delivery status"_s);
                QTest::mouseClick(t->btnOk, Qt::LeftButton);
            });
            QTest::mouseClick(d->btnTest, Qt::LeftButton);
        });
        EXPECT_EQ(shown, c.Text);
        EXPECT_TRUE(iconShown);
    }
    // No certificate was offered: nothing to accept, one send each.
    EXPECT_EQ(Mailer.Sent.size(), 3u);
}

TCerticateInfo SelfSignedCert()
{
    TCerticateInfo cert;
    cert.Version = 3;
    cert.SerialNumber = u"4660"_s;
    cert.Server = u"smtps://mail.example.org:465"_s;
    cert.Names = {u"mail.example.org"_s};
    cert.Issuer = u"/CN=mail.example.org"_s;
    cert.Fingerprint = u"00:11"_s;
    // Differs from the other fingerprint on purpose, so the test can tell which of the two is
    // shown and pinned.
    cert.Sha256Fingerprint = u"5E:1F:00:AA"_s;
    return cert;
}

TEST_F(MailDialogTest, UntrustedServerCertificateIsOfferedAndPinnedWhenAccepted)
{
    const TSendError untrusted {seSmtp, MailCertNotTrusted + u": self-signed certificate"_s};
    const struct
    {
        const char* Name;
        TSendErrors Errors;
        bool Offered;
        bool Accept;
        size_t Sends;
        QString Stored;
    } cases[] = {
        {"accepted", {untrusted}, true, true, 2, u"5E:1F:00:AA"_s},
        {"refused", {untrusted}, true, false, 1, u"AA:BB"_s},
        {"not about the certificate",
         {{seSmtp, u"535 Authentication failed"_s}},
         false,
         false,
         1,
         u"AA:BB"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Mailer.Sent.clear();
        // The mailer's own pin, different from both the stored and the offered one, so it is clear
        // afterwards whose value it holds.
        Mailer.PinnedFingerprint = u"before"_s;
        TSendOutcome outcome {c.Errors, SelfSignedCert(), u"5E:1F:00:AA"_s, c.Offered};
        // Two equal outcomes serve both sends: the first fails because the pin is still AA:BB, the
        // second succeeds because the pin now equals AcceptedPin. After a refusal the second stays
        // unused and is replaced in the next round.
        Mailer.Script = {outcome, outcome};
        TMailData data = SampleMail();
        data.SecureMode = stImplicit;
        data.CertFingerprint = u"AA:BB"_s;
        bool offered = false;
        QString shown;
        EXPECT_TRUE(Run(data, [&](TMailDialog* d) {
            const auto result = [&] {
                WhenShown<TMailTestDialog>([&](TMailTestDialog* t) {
                    shown = t->lblText->text();
                    QTest::mouseClick(t->btnOk, Qt::LeftButton);
                });
            };
            if (c.Offered)
                WhenShown<TConfirmCertDialog>([&](TConfirmCertDialog* cert) {
                    offered = true;
                    EXPECT_EQ(cert->leSha256Fingerprint->text(), u"5E:1F:00:AA"_s);
                    // The result window follows as soon as the certificate window closes, so its
                    // action has to be registered before the click that closes this one.
                    result();
                    QTest::mouseClick(c.Accept ? cert->OKBtn : cert->CancelBtn, Qt::LeftButton);
                });
            else
                result();
            QTest::mouseClick(d->btnTest, Qt::LeftButton);
            // The accepted fingerprint gets into data only with OK, so the dialog is confirmed
            // after the test mail.
            QTest::mouseClick(d->btnOk, Qt::LeftButton);
        }));
        EXPECT_EQ(offered, c.Offered);
        ASSERT_EQ(Mailer.Sent.size(), c.Sends);
        EXPECT_EQ(Mailer.Sent[0].Pin, u"AA:BB"_s);
        if (c.Sends > 1) {
            EXPECT_EQ(Mailer.Sent[1].Pin, u"5E:1F:00:AA"_s);
        }
        EXPECT_EQ(shown.startsWith(u"Mail notifications were sent to:"_s), c.Accept) << Str(shown);
        EXPECT_EQ(data.CertFingerprint, c.Stored);
        // The mailer is lent: its own pin comes back.
        EXPECT_EQ(Mailer.PinnedFingerprint, u"before"_s);
    }
}

TEST_F(MailDialogTest, HistoriesAndTheSharedAddressList)
{
    {
        // The block ends before the dialog opens, so the prepared file is complete and its object
        // gone when the dialog reads it.
        TMemIniFile ini(IniName);
        ini.WriteString(u"SmtpServer"_s, u"History0"_s, u"old.example.org"_s);
        ini.WriteString(u"MailUser"_s, u"History0"_s, u"olduser"_s);
        ini.WriteString(u"Subjects"_s, u"History0"_s, u"Old subject"_s);
        for (int i = 0; i < 3; ++i)
            ini.WriteString(u"MailTo"_s, u"Address"_s + QString::number(i),
                            u"addr%1@example.org"_s.arg(i));
        ini.UpdateFile();
    }
    TMailData data = SampleMail();
    // The sender is already on the list and the reply-to address is not, so saving has to move one
    // entry to the front and add the other without making a double.
    data.Sender = u"addr2@example.org"_s;
    data.ReplyTo = u"new@example.org"_s;
    data.Subject = u"New subject"_s;
    EXPECT_TRUE(Run(data, [&](TMailDialog* d) {
        EXPECT_EQ(d->cbServer->HistoryList()->Items(), QStringList {u"old.example.org"_s});
        EXPECT_EQ(d->cbUser->HistoryList()->Items(), QStringList {u"olduser"_s});
        EXPECT_EQ(d->cbSubject->HistoryList()->Items(), QStringList {u"Old subject"_s});
        // Both address boxes offer the one list, keeping their own texts.
        for (QComboBox* box :
             {static_cast<QComboBox*>(d->cbSender), static_cast<QComboBox*>(d->cbReplyTo)})
            ASSERT_EQ(box->count(), 3);
        EXPECT_EQ(d->cbSender->currentText(), u"addr2@example.org"_s);
        // A second Init changes nothing.
        d->Init(FDir.filePath(u"other.ini"_s));
        EXPECT_EQ(d->cbSender->count(), 3);

        // "Edit list ..." on the reply-to box prunes the shared list.
        emit d->cbReplyTo->customContextMenuRequested(QPoint(4, 4));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(d->pmHistory));
        WhenShown<TEditHistListDialog>([&](TEditHistListDialog* e) {
            // Row 0 is addr0. Removing it must shorten both boxes, while the reply-to box keeps
            // its text although that address is not on the list yet.
            e->lbxStringList->setCurrentRow(0);
            QTest::mouseClick(e->btnDelete, Qt::LeftButton);
            QTest::mouseClick(e->OKBtn, Qt::LeftButton);
        });
        d->pmHistory->actions()[0]->trigger();
        d->pmHistory->close();
        EXPECT_EQ(d->AddressList(), (QStringList {u"addr1@example.org"_s, u"addr2@example.org"_s}));
        EXPECT_EQ(d->cbSender->count(), 2);
        EXPECT_EQ(d->cbReplyTo->count(), 2);
        EXPECT_EQ(d->cbReplyTo->currentText(), u"new@example.org"_s);
        QTest::mouseClick(d->btnOk, Qt::LeftButton);
    }));
    // Read afresh from the file, so it shows what was really saved. The value just used takes
    // History0 and pushes the older one to History1.
    const auto ini = TUnicodeIniFile::CreateForRead(IniName);
    // Sender first, then reply-to, then the older ones.
    const QStringList addresses
        = {u"addr2@example.org"_s, u"new@example.org"_s, u"addr1@example.org"_s};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ini->ReadString(u"MailTo"_s, u"Address"_s + QString::number(i), QString()),
                  addresses[i]);
    // Three entries are left: addr0 was deleted, and addr2 is stored once although it was both on
    // the list and in the sender box.
    EXPECT_FALSE(ini->ValueExists(u"MailTo"_s, u"Address3"_s));
    EXPECT_EQ(ini->ReadString(u"SmtpServer"_s, u"History0"_s, QString()), u"mail.example.org"_s);
    EXPECT_EQ(ini->ReadString(u"SmtpServer"_s, u"History1"_s, QString()), u"old.example.org"_s);
    EXPECT_EQ(ini->ReadString(u"Subjects"_s, u"History0"_s, QString()), u"New subject"_s);
}

TEST_F(MailDialogTest, PlaceholderGoesInAtTheCursorAndTheListIsSavedAlsoOnCancel)
{
    {
        TMemIniFile ini(IniName);
        ini.WriteString(u"MailTo"_s, u"Address0"_s, u"keep@example.org"_s);
        ini.WriteString(u"MailTo"_s, u"Address1"_s, u"drop@example.org"_s);
        ini.UpdateFile();
    }
    TMailData data = SampleMail();
    data.Subject = u"Backup  done"_s;
    const TMailData before = data;
    EXPECT_FALSE(Run(data, [&](TMailDialog* d) {
        // Position 7 lies between the two blanks of "Backup  done", so the result has one blank on
        // either side of the placeholder.
        d->cbSubject->lineEdit()->setCursorPosition(7);
        WhenShown<TPlaceHolderDialog>([&](TPlaceHolderDialog* p) {
            // The mail list, captioned with the action of the task.
            EXPECT_TRUE(p->MaPlaceHolderRG->isVisibleTo(p));
            // The caption takes the part before the colon of "Data backup: daily.buj", the action
            // text that Run() passes in.
            EXPECT_EQ(p->MaPlaceHolderRG->title(), u"Placeholder for Data backup"_s);
            p->MaPlaceHolderRG->SetItemIndex(5);
            QTest::mouseClick(p->OKBtn, Qt::LeftButton);
        });
        QTest::mouseClick(d->btnPlaceholder, Qt::LeftButton);
        EXPECT_EQ(d->cbSubject->currentText(), u"Backup %duration% done"_s);

        emit d->cbSender->customContextMenuRequested(QPoint(4, 4));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(d->pmHistory));
        WhenShown<TEditHistListDialog>([&](TEditHistListDialog* e) {
            e->lbxStringList->setCurrentRow(1);
            QTest::mouseClick(e->btnDelete, Qt::LeftButton);
            QTest::mouseClick(e->OKBtn, Qt::LeftButton);
        });
        d->pmHistory->actions()[0]->trigger();
        d->pmHistory->close();
        // Cancel discards the changed subject, but the address list is shared by all tasks and not
        // part of data. Deleting from it is therefore saved all the same.
        QTest::mouseClick(d->btnCancel, Qt::LeftButton);
    }));
    EXPECT_EQ(data, before);
    const auto ini = TUnicodeIniFile::CreateForRead(IniName);
    EXPECT_EQ(ini->ReadString(u"MailTo"_s, u"Address0"_s, QString()), u"keep@example.org"_s);
    EXPECT_FALSE(ini->ValueExists(u"MailTo"_s, u"Address1"_s));
}

TEST_F(MailDialogTest, EncryptedZipAsksForItsPassword)
{
    for (bool confirmed : {true, false}) {
        SCOPED_TRACE(confirmed);
        TMailData data = SampleMail();
        // The packing choice is enabled only while the log is attached, so the click below needs
        // this mode.
        data.LogMode = mmAlways;
        data.ZipMode = zmYes;
        EXPECT_TRUE(Run(data, [&](TMailDialog* d) {
            WhenShown<TNewPwdDialog>([&](TNewPwdDialog* pwd) {
                EXPECT_EQ(pwd->windowTitle(), u"File encryption"_s);
                EXPECT_TRUE(pwd->edtRepPwd->isVisibleTo(pwd));
                QTest::keyClicks(pwd->edtPwd, u"Zip-Secret-1"_s);
                QTest::keyClicks(pwd->edtRepPwd, u"Zip-Secret-1"_s);
                QTest::mouseClick(confirmed ? pwd->OKBtn : pwd->CancelBtn, Qt::LeftButton);
            });
            // A radio button reacts only on its circle and label, and the middle of a wide button
            // may lie beyond them. The click is therefore aimed at the circle, 8 pixels from the
            // left edge. A real click is needed, as it is what brings up the password window.
            QTest::mouseClick(d->rgZip->Button(zmEncrypt), Qt::LeftButton, Qt::NoModifier,
                              QPoint(8, d->rgZip->Button(zmEncrypt)->height() / 2));
            // Without a password the log could not be encrypted.
            EXPECT_EQ(d->rgZip->ItemIndex(), confirmed ? int(zmEncrypt) : int(zmYes));
            QTest::mouseClick(d->btnOk, Qt::LeftButton);
        }));
        EXPECT_EQ(data.ZipMode, confirmed ? zmEncrypt : zmYes);
        EXPECT_EQ(data.CryptKey, confirmed ? u"Zip-Secret-1"_s : QString());
    }
}

TEST_F(MailDialogTest, TestMailReachesARealServer)
{
    const struct
    {
        const char* Name;
        test::TSmtpTls Tls;
        TSecTransfer Mode;
        bool Offered;
    } cases[] = {
        // Without TLS only the challenge gives the login away.
        {"plain", test::smtpPlain, stNone, false},
        // A self-signed server: accepted by the user, pinned, and the mail goes out.
        {"implicit TLS, self-signed", test::smtpImplicit, stImplicit, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        test::TSmtpServer server;
        test::TSmtpServerOptions options;
        options.Tls = c.Tls;
        options.Password = u"pw-of-tester"_s;
        const int port = server.Start(options);
        if (!port)
            return;
        TmMailer mailer;
        // Makes Run() hand this mailer to the dialog instead of the recording one. It lives only
        // for this round, so the pointer is cleared further down.
        FRealMailer = &mailer;
        TMailData data = SampleMail();
        data.SMTP = u"127.0.0.1"_s;
        data.Port = port;
        data.Username = u"tester"_s;
        data.Password = u"pw-of-tester"_s;
        data.SecureMode = c.Mode;
        data.Sender = u"Backup robot"_s;
        data.ReplyTo = u"robot@example.org"_s;
        bool offered = false;
        QString shown;
        {
            // Both watchers are in place before the send starts, since the windows open while the
            // mailer is still serving events. The inner block destroys them before the results are
            // compared, and with that checks that the windows were shown.
            TOnShow<TMailTestDialog> onResult([&](TMailTestDialog* t) {
                shown = t->lblText->text();
                QTest::mouseClick(t->btnOk, Qt::LeftButton);
            });
            // Created only when a certificate will be offered; in the plain case its destructor
            // would report the window as missing.
            std::unique_ptr<TOnShow<TConfirmCertDialog>> onCert;
            if (c.Offered)
                onCert
                    = std::make_unique<TOnShow<TConfirmCertDialog>>([&](TConfirmCertDialog* cert) {
                          offered = true;
                          EXPECT_EQ(cert->leSha256Fingerprint->text(), server.Cert.Sha256());
                          QTest::mouseClick(cert->OKBtn, Qt::LeftButton);
                      });
            EXPECT_TRUE(Run(data, [&](TMailDialog* d) {
                QTest::mouseClick(d->btnTest, Qt::LeftButton);
                QTest::mouseClick(d->btnOk, Qt::LeftButton);
            }));
        }
        FRealMailer = nullptr;
        EXPECT_EQ(offered, c.Offered);
        EXPECT_EQ(
            shown,
            u"Mail notifications were sent to:\na@example.org, b@example.org, c@example.org"_s);
        // Without TLS nothing is pinned. With it, accepting stores the SHA-256 fingerprint of the
        // certificate that the server really used.
        EXPECT_EQ(data.CertFingerprint, c.Offered ? server.Cert.Sha256() : QString());
        // The first TLS attempt ends at the certificate, so only the repeated send leaves a
        // message. All three recipients share this one message.
        ASSERT_EQ(server.MessageFiles().size(), 1);
        const test::TReceivedMail mail = server.Mail();
        EXPECT_TRUE(mail.Defects.isEmpty()) << Str(mail.Defects.join(u"; "_s));
        EXPECT_EQ(mail.Tls, c.Tls != test::smtpPlain);
        EXPECT_FALSE(mail.AuthMechanism.isEmpty());
        if (c.Tls == test::smtpPlain) {
            // CRAM-MD5 answers a challenge of the server with a hash, so the password itself does
            // not cross the unencrypted connection.
            EXPECT_EQ(mail.AuthMechanism, u"CRAM-MD5"_s);
        }
        EXPECT_EQ(mail.EnvelopeTo,
                  (QStringList {u"a@example.org"_s, u"b@example.org"_s, u"c@example.org"_s}));
        EXPECT_EQ(mail.Addresses(u"From"_s),
                  (QList<test::TMailbox> {{u"Backup robot"_s, u"robot@example.org"_s}}));
        // The display name belongs to From alone; Reply-To carries the bare address.
        EXPECT_EQ(mail.Addresses(u"Reply-To"_s),
                  (QList<test::TMailbox> {{QString(), u"robot@example.org"_s}}));
        EXPECT_TRUE(mail.Header(u"Subject"_s).startsWith(u"Quillon: Mail delivery test on "_s))
            << Str(mail.Header(u"Subject"_s));
        ASSERT_FALSE(mail.Parts.isEmpty());
        EXPECT_TRUE(mail.Parts[0].Text.startsWith(u"This is a test mail from "_s));
        // The protocol log is there to be shown, without the password.
        const QByteArray log = test::ReadAll(FDir.filePath(u"QvSmtp.log"_s));
        EXPECT_FALSE(log.isEmpty());
        EXPECT_FALSE(log.contains("pw-of-tester"));
    }
}

// These tests open the delivery status window directly, so they need no mailer, ini file or mail
// data.
class MailTestDialogTest : public test::TWindowTest
{
};

TEST_F(MailTestDialogTest, LogIsShownAndDeletedOnRequest)
{
    test::TRecordingPrompts prompts;
    prompts.Answer = mrYes;
    QTemporaryDir dir;
    const QString log = dir.filePath(u"QvSmtp.log"_s);
    {
        // The inner block closes the file, which writes out its content before the window reads
        // it.
        QFile f(log);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("220 ready\nEHLO Quillon\n250 done\n");
    }
    QString viewed;
    WhenShown<TMailTestDialog>([&](TMailTestDialog* t) {
        EXPECT_TRUE(t->btnShow->isEnabled());
        // The viewer opens on top of the status window and is closed by its own action, so the
        // clicks that follow reach the status window again.
        WhenShown<TShowTextDialog>([&](TShowTextDialog* v) {
            viewed = v->windowTitle() + u'|' + v->Memo->toPlainText();
            v->close();
        });
        QTest::mouseClick(t->btnShow, Qt::LeftButton);
        // Deleting comes after showing, because both buttons are disabled once the file is gone.
        QTest::mouseClick(t->btnDelete, Qt::LeftButton);
        ASSERT_EQ(prompts.Messages.size(), 1u);
        EXPECT_EQ(prompts.Messages[0].Msg, u"Delete log file \""_s + log + u"\"?"_s);
        EXPECT_FALSE(t->btnShow->isEnabled());
        EXPECT_FALSE(t->btnDelete->isEnabled());
        QTest::mouseClick(t->btnOk, Qt::LeftButton);
    });
    ShowMailTestResult(u"Mail notifications were sent to:\na@example.org"_s, log, mtInformation);
    EXPECT_TRUE(viewed.startsWith(u"Mail delivery status"_s)) << Str(viewed);
    EXPECT_TRUE(viewed.contains(u"|220 ready\nEHLO Quillon"_s)) << Str(viewed);
    EXPECT_FALSE(QFile::exists(log));

    // The window is kept; it grows with its text, and the custom type shows no icon.
    TMailTestDialog* kept = MailTestDialog();
    ASSERT_TRUE(kept);
    // While narrow is 0 the first width is stored there, and the next one goes to wide. The short
    // text therefore has to come first in the loop.
    int narrow = 0;
    int wide = 0;
    for (const QString& text : {u"short"_s, u"a much longer line of text "_s.repeated(4)}) {
        WhenShown<TMailTestDialog>([&](TMailTestDialog* t) {
            // The same window object is used for each call, so it has to adapt its size and hide
            // the icon that the earlier call may have shown.
            EXPECT_EQ(t, kept);
            EXPECT_TRUE(t->imgIcon->isHidden());
            (narrow ? wide : narrow) = t->width();
            EXPECT_GE(t->lblText->width(), t->lblText->fontMetrics().horizontalAdvance(text));
            QTest::mouseClick(t->btnOk, Qt::LeftButton);
        });
        ShowMailTestResult(text, log, mtCustom);
    }
    EXPECT_GT(wide, narrow);
}

} // namespace
} // namespace qv
