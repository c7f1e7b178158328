// The mail-report settings of a task: the window "E-Mail configuration" with its server,
// account, sender, recipient and attachment fields, and the test mail sent from it.
#pragma once

#include "controls/ProgramDialog.h"
#include "task/MailData.h"

#include <QStringList>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QSpinBox;

namespace qv {

class THistoryCombo;
class TRadioGroup;
class TmMailer;

// "E-Mail configuration": created for one edit and freed afterwards; the address list of the
// sender and reply-to boxes goes back to the program settings file when it is freed.
class TMailDialog : public TProgramDialog
{
    Q_OBJECT

public:
    // The indexes of the radio groups.
    enum TSendIndex { siNever = 0, siErrors = 1, siList = 2 };
    enum TAttachIndex { aiAlways = 0, aiErrors = 1, aiNever = 2 };

    explicit TMailDialog(QWidget* parent = nullptr);
    ~TMailDialog() override;

    // Only the first time and only with a name: loads the histories of the server, user and
    // subject boxes and the address list from that settings file.
    void Init(const QString& iniName);
    // True on OK, with the record and the send mode rebuilt from the controls; on Cancel both
    // stay unchanged. The mailer is lent for the test mail only.
    bool Execute(TmMailer& mailer, const QString& taskCaption, TMailData& mailData,
                 TMailMode& sendMode);

    // The checks of OK and of the test mail, in order; the first that fails shows its error
    // and moves the focus (a missing recipient opens the dialog for a new one).
    bool CheckSettings();
    // The record as the controls hold it now.
    void TakeValues(TMailData& mailData, TMailMode& sendMode) const;
    // The recipient list as stored: the addresses in list order with their prefixes.
    QString RecipientsText() const;
    // The addresses of the list, whatever their state.
    QStringList RecipientAddresses() const;
    QStringList AddressList() const { return FAddressList; }

    // The reactions, also for the tests.
    void SecureModeChanged(int index);
    void SpecifyPassword();
    void ZipModeClicked();
    void AddRecipient();
    void EditRecipient();
    void RemoveRecipient();
    void SelectAttachments();
    void EditAttachment();
    void RemoveAttachments();
    void InsertPlaceholder();
    void EditHistory(QComboBox* box);
    // Checks, sends the test mail over the lent mailer and shows how it went; offers an
    // untrusted server certificate for acceptance and then sends again.
    void SendTestMail();

    QLabel* lblAction;
    TRadioGroup* rgSendMode;
    THistoryCombo* cbServer;
    QSpinBox* spPort;
    QComboBox* cbSecure;
    THistoryCombo* cbUser;
    QLineEdit* edPassword;
    TNvButton* btnPassword;
    THistoryCombo* cbSender;
    THistoryCombo* cbReplyTo;
    THistoryCombo* cbSubject;
    TNvButton* btnPlaceholder;
    QListWidget* lbRecipients;
    QLabel* lblRecipientNote;
    TNvButton* btnAddRecipient;
    TNvButton* btnEditRecipient;
    TNvButton* btnRemoveRecipient;
    TRadioGroup* rgAttachLog;
    TRadioGroup* rgZip;
    QListWidget* lbAttachments;
    TNvButton* btnSelectAttachments;
    TNvButton* btnEditAttachment;
    TNvButton* btnRemoveAttachments;
    TNvButton* btnTest;
    TNvButton* btnOk;
    TNvButton* btnCancel;
    QMenu* pmHistory;

public slots:
    void done(int result) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Prepare(const QString& taskCaption, const TMailData& mailData, TMailMode sendMode);
    void ShowPassword();
    void UpdateZipControls();
    void AddRecipientItem(const QString& entry);
    void SetAddressList(const QStringList& list);
    void RememberAddress(const QString& address);
    // Shows the limit and is true when no further attachment fits.
    bool AttachmentsFull();
    bool AddAttachmentItem(const QString& path);
    // Runs the mail once; false when it failed or the mailer listed errors.
    bool SendOnce(TmMailer& mailer);

    QString FIniName;
    QString FAction;
    QString FPassword;
    QString FCryptKey;
    QString FCertFingerprint;
    QStringList FAddressList;
    TSecTransfer FSecureMode = stNone;
    TmMailer* FMailer = nullptr;
    QComboBox* FMenuBox = nullptr;
    int FZipIndex = zmNo;
};

// Creates the dialog, initialises it from the program settings file, runs Execute and frees
// it: Execute's result.
bool EditMailSettings(TmMailer& mailer, const QString& taskCaption, TMailData& mailData,
                      TMailMode& sendMode);

// The result text of a test mail: the errors of the mailer's list, or the recipients.
QString MailTestResultText(const TmMailer& mailer, bool sent);

} // namespace qv
