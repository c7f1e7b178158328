/*
 * Lets the user edit the mail settings of a task and try them out with a real test mail. Prepare
 * spreads the stored values over the controls, TakeValues collects them again, and Execute runs
 * both around the modal window, so that a cancelled window leaves the caller's data alone.
 * Password, encryption key, certificate fingerprint and the last accepted TLS and zip modes live
 * in fields beside the controls. Sender and reply-to share one address list, which Init reads and
 * the destructor writes back. The test mail is built from the current controls, not from the
 * stored settings.
 */
#include "task/ui/MailDlg.h"

#include "base/BuConsts.h"
#include "base/ExtSysUtils.h"
#include "base/IniFileUtils.h"
#include "base/InitProg.h"
#include "base/PathUtils.h"
#include "base/Prompts.h"
#include "base/QvUtils.h"
#include "base/StringUtils.h"
#include "base/WinUtils.h"
#include "controls/ConfirmCertDlg.h"
#include "controls/EditHistListDlg.h"
#include "controls/HistoryList.h"
#include "controls/InputTextDlg.h"
#include "controls/NewPwdDlg.h"
#include "controls/PlaceholderDlg.h"
#include "controls/RadioGroup.h"
#include "controls/StatWind.h"
#include "controls/WinUtilsUi.h"
#include "platform/Gettext.h"
#include "services/Mailer.h"
#include "task/ui/MailTestDlg.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QSpinBox>
#include <QVBoxLayout>

#include <exception>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// The server, user and subject boxes keep 15 entries. The constructor gives this limit to the two
// address boxes as well and then raises it to AddressEntries for them.
constexpr int HistoryEntries = 15;
constexpr int AddressEntries = 50;
// Init loads the address list with this section and prefix and the destructor saves with the same
// pair, so changing one of them loses sight of the lists already stored.
const QString AddressSection = u"MailTo"_s;
const QString AddressPrefix = u"Address"_s;
// The name the program's mails greet the server with and sign with.
const QString MailerName = u"Quillon"_s;
// SecureModeChanged puts one of these two ports into the port field when the user picks another
// TLS mode.
constexpr int ImplicitTlsPort = 465;
constexpr int SmtpPort = 25;

// The list states of the stored prefixes: none, "#" and "*".
Qt::CheckState RecipientState(QString& entry)
{
    // The entry is changed in place: the caller gets back the bare address, and the mark survives
    // only in the returned state. For example " # ann" becomes "ann" with a partially checked box,
    // and "*bob" becomes "bob" unchecked.
    entry = entry.trimmed();
    if (entry.startsWith(u'#')) {
        entry = entry.mid(1).trimmed();
        return Qt::PartiallyChecked;
    }
    if (entry.startsWith(u'*')) {
        entry = entry.mid(1).trimmed();
        return Qt::Unchecked;
    }
    // An entry without a mark is a normal recipient. Its box is checked, and RecipientPrefix turns
    // that state back into an empty prefix.
    return Qt::Checked;
}

// Inverse of RecipientState. Both must know the same marks, or a list would change its meaning
// merely by being opened and confirmed.
QString RecipientPrefix(Qt::CheckState state)
{
    return state == Qt::PartiallyChecked ? u"#"_s : state == Qt::Unchecked ? u"*"_s : QString();
}

// An attachment line names its file before the "|".
QString AttachmentPath(const QString& line)
{
    // Without a "|" the section is the whole line, so a plain path comes back unchanged.
    return line.section(u'|', 0, 0);
}

} // namespace

// Builds the controls and their connections only. The histories come with Init and the values with
// Prepare.
TMailDialog::TMailDialog(QWidget* parent)
    : TProgramDialog({u"ok"_s, u"cancel"_s, u"key"_s, u"list-add"_s, u"list-repl"_s, u"list-rem"_s,
                      u"doc-open"_s, u"mail"_s},
                     parent)
{
    setObjectName(u"MailDialog"_s);
    setWindowTitle(_("E-Mail configuration"));
    SetHintsFollowSetting(true);
    const int gap = ScaleToFormPpi(8, this);
    // Sets the object name and returns the widget with its own type, so that creation, naming and
    // assignment fit into one expression.
    const auto name = [](auto* w, const char* n) {
        w->setObjectName(QLatin1String(n));
        return w;
    };

    lblAction = name(new QLabel(this), "lblAction");
    QFont bold = lblAction->font();
    bold.setBold(true);
    lblAction->setFont(bold);

    // ---- server, account, sender, subject
    auto* left = new QWidget(this);
    cbServer = name(new THistoryCombo(left), "cbServer");
    cbServer->setToolTip(_("Name or IP address of the SMTP server"));
    cbServer->setMinimumWidth(ScaleToFormPpi(240, this));
    spPort = name(new QSpinBox(left), "spPort");
    // A spin box forces values into its range, so a stored port of 0 would be shown, and taken
    // back, as 1.
    spPort->setRange(1, 65535);
    spPort->setAlignment(Qt::AlignRight);
    spPort->setToolTip(_("Port number of the SMTP server (default: 25)"));
    // The position of an item is cast directly to TSecTransfer in TakeValues, SecureModeChanged
    // and SendTestMail. The items must therefore stay in the order of that enumeration.
    cbSecure = name(new QComboBox(left), "cbSecure");
    cbSecure->setToolTip(_("Transfer encrypted with TLS"));
    // Each item starts with a blank, so that its text does not stick to the frame.
    for (const QString& mode :
         {_("None"), _("If available (explicit)"), _("Require (explicit)"), _("Always (implicit)")})
        cbSecure->addItem(u' ' + mode);
    cbUser = name(new THistoryCombo(left), "cbUser");
    cbUser->setToolTip(_("User name on the SMTP server"));
    edPassword = name(new QLineEdit(left), "edPassword");
    // The field shows only dots. The password itself is held in FPassword and changes through the
    // button beside it, so the text of this field must not be read as a password.
    edPassword->setReadOnly(true);
    edPassword->setToolTip(_("Password of the user on the SMTP server"));
    btnPassword = name(NewButton(_("Specify password"), u"key"_s, left), "btnPassword");
    cbSender = name(new THistoryCombo(left), "cbSender");
    cbSender->setToolTip(_("Mail address or name of the sender"));
    cbReplyTo = name(new THistoryCombo(left), "cbReplyTo");
    cbReplyTo->setToolTip(_("Address for replies (needed when the sender is a name)"));
    cbSubject = name(new THistoryCombo(left), "cbSubject");
    cbSubject->setToolTip(_("Subject of the mail (empty: default subject)"));
    btnPlaceholder = name(NewButton(QString(), u"list-add"_s, left), "btnPlaceholder");
    btnPlaceholder->setToolTip(_("Insert placeholder"));
    rgSendMode = name(new TRadioGroup(_("Send mail after action"), left), "rgSendMode");
    // Prepare and TakeValues address these items as siNever, siErrors and siList, so a changed
    // order here needs the same change there.
    rgSendMode->SetItems(
        {_("Never"), _("Only on errors"), _("As specified in list of recipients")});

    auto* gl = new QGridLayout(left);
    gl->setContentsMargins(0, 0, 0, 0);
    gl->setHorizontalSpacing(gap);
    gl->addWidget(NewBuddyLabel(_("SMTP server:"), cbServer, left), 0, 0, 1, 2);
    gl->addWidget(NewBuddyLabel(_("Port:"), spPort, left), 0, 2);
    gl->addWidget(cbServer, 1, 0, 1, 2);
    gl->addWidget(spPort, 1, 2);
    gl->addWidget(NewBuddyLabel(_("Secure transfer (TLS):"), cbSecure, left), 2, 0, 1, 3);
    gl->addWidget(cbSecure, 3, 0, 1, 2);
    gl->addWidget(NewBuddyLabel(_("User name:"), cbUser, left), 4, 0, 1, 3);
    gl->addWidget(cbUser, 5, 0, 1, 3);
    gl->addWidget(NewBuddyLabel(_("Password:"), edPassword, left), 6, 0, 1, 3);
    gl->addWidget(edPassword, 7, 0);
    gl->addWidget(btnPassword, 7, 1, 1, 2);
    gl->addWidget(NewBuddyLabel(_("Sender:"), cbSender, left), 8, 0, 1, 3);
    gl->addWidget(cbSender, 9, 0, 1, 3);
    gl->addWidget(NewBuddyLabel(_("Reply to:"), cbReplyTo, left), 10, 0, 1, 3);
    gl->addWidget(cbReplyTo, 11, 0, 1, 3);
    gl->addWidget(NewBuddyLabel(_("Subject:"), cbSubject, left), 12, 0, 1, 3);
    gl->addWidget(cbSubject, 13, 0, 1, 2);
    gl->addWidget(btnPlaceholder, 13, 2, Qt::AlignLeft);
    gl->setRowMinimumHeight(14, gap);
    gl->addWidget(rgSendMode, 15, 0, 1, 3);
    gl->setColumnStretch(0, 1);
    // The empty row at the bottom takes the spare height, which keeps the fields together at the
    // top when the window grows.
    gl->setRowStretch(16, 1);

    // ---- recipients, log and attachments
    auto* right = new QWidget(this);
    lbRecipients = name(new QListWidget(right), "lbRecipients");
    lbRecipients->setToolTip(_("Recipients of the mail"));
    lbRecipients->setSelectionMode(QAbstractItemView::SingleSelection);
    lblRecipientNote = name(
        new QLabel(_("The recipients marked with a square will receive a mail only in case of "
                     "errors"),
                   right),
        "lblRecipientNote");
    lblRecipientNote->setWordWrap(true);
    btnAddRecipient = name(NewButton(QString(), u"list-add"_s, right), "btnAddRecipient");
    btnAddRecipient->setToolTip(_("Add recipient"));
    btnEditRecipient = name(NewButton(QString(), u"list-repl"_s, right), "btnEditRecipient");
    btnEditRecipient->setToolTip(_("Edit recipient"));
    btnRemoveRecipient = name(NewButton(QString(), u"list-rem"_s, right), "btnRemoveRecipient");
    btnRemoveRecipient->setToolTip(_("Remove recipient"));
    rgAttachLog = name(new TRadioGroup(_("Attach log file"), right), "rgAttachLog");
    // The order here is that of aiAlways, aiErrors and aiNever and runs opposite to the send mode
    // group, which begins with "Never". The two index sets must not be mixed.
    rgAttachLog->SetItems({_("Always"), _("Only on errors"), _("Never")});
    rgZip = name(new TRadioGroup(_("Pack as zip file"), right), "rgZip");
    // Unlike the log choice, this index is used directly as a TZipMode value, so the items have to
    // follow that enumeration.
    rgZip->SetItems({_("No"), _("Plain text"), _("Encrypted")});
    lbAttachments = name(new QListWidget(right), "lbAttachments");
    lbAttachments->setToolTip(_("Further files to be attached"));
    // Several attachments can be selected for removal, so the current item is not necessarily a
    // selected one. EditAttachment checks both.
    lbAttachments->setSelectionMode(QAbstractItemView::ExtendedSelection);
    btnSelectAttachments = name(NewButton(QString(), u"doc-open"_s, right), "btnSelectAttachments");
    btnSelectAttachments->setToolTip(_("Select files to be attached"));
    btnEditAttachment = name(NewButton(QString(), u"list-repl"_s, right), "btnEditAttachment");
    btnEditAttachment->setToolTip(_("Edit selected attachment"));
    btnRemoveAttachments = name(NewButton(QString(), u"list-rem"_s, right), "btnRemoveAttachments");
    btnRemoveAttachments->setToolTip(_("Remove attachments from list"));

    const auto buttonColumn = [](std::initializer_list<TNvButton*> buttons) {
        auto* column = new QVBoxLayout;
        for (TNvButton* button : buttons)
            column->addWidget(button);
        // The stretch at the end keeps the buttons at the top of the column, next to the first
        // lines of the list.
        column->addStretch(1);
        return column;
    };
    auto* rl = new QGridLayout(right);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->setHorizontalSpacing(gap);
    rl->addWidget(NewBuddyLabel(_("Recipients:"), lbRecipients, right), 0, 0, 1, 3);
    rl->addWidget(lbRecipients, 1, 0, 1, 2);
    rl->addLayout(buttonColumn({btnAddRecipient, btnEditRecipient, btnRemoveRecipient}), 1, 2);
    rl->addWidget(lblRecipientNote, 2, 0, 1, 3);
    rl->addWidget(rgAttachLog, 3, 0);
    rl->addWidget(rgZip, 3, 1, 1, 2);
    rl->addWidget(NewBuddyLabel(_("Further attachments:"), lbAttachments, right), 4, 0, 1, 3);
    rl->addWidget(lbAttachments, 5, 0, 1, 2);
    rl->addLayout(buttonColumn({btnSelectAttachments, btnEditAttachment, btnRemoveAttachments}), 5,
                  2);
    rl->setColumnStretch(0, 1);
    rl->setColumnStretch(1, 1);
    // Spare height is shared two to one between the recipients and the attachments.
    rl->setRowStretch(1, 2);
    rl->setRowStretch(5, 1);

    btnTest = name(NewButton(_("Test"), u"mail"_s, this), "btnTest");
    btnTest->setToolTip(_("Send mail to check settings"));
    btnOk = NewProgramOkButton(this);
    btnCancel = NewProgramCancelButton(this);

    auto* columns = new QHBoxLayout;
    columns->setSpacing(gap * 2);
    columns->addWidget(left, 1);
    columns->addWidget(right, 1);
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(gap, gap, gap, gap);
    main->addWidget(lblAction);
    main->addSpacing(gap / 2);
    main->addLayout(columns, 1);
    main->addSpacing(gap / 2);
    main->addLayout(NewButtonRow(btnTest, btnOk, btnCancel));

    // The buttons with a glyph only are as wide as they need.
    for (TNvButton* button : {btnPlaceholder, btnAddRecipient, btnEditRecipient, btnRemoveRecipient,
                              btnSelectAttachments, btnEditAttachment, btnRemoveAttachments})
        button->setFixedWidth(button->sizeHint().height() + gap * 2);

    // ---- reactions
    connect(cbSecure, &QComboBox::activated, this, &TMailDialog::SecureModeChanged);
    connect(btnPassword, &QPushButton::clicked, this, &TMailDialog::SpecifyPassword);
    connect(btnPlaceholder, &QPushButton::clicked, this, &TMailDialog::InsertPlaceholder);
    // Whether the log is attached decides whether the zip choice matters, so each click there
    // updates the zip group.
    connect(rgAttachLog, &TRadioGroup::Click, this, [this] { UpdateZipControls(); });
    connect(rgZip, &TRadioGroup::Click, this, &TMailDialog::ZipModeClicked);
    connect(btnAddRecipient, &QPushButton::clicked, this, &TMailDialog::AddRecipient);
    connect(btnEditRecipient, &QPushButton::clicked, this, &TMailDialog::EditRecipient);
    connect(lbRecipients, &QListWidget::itemDoubleClicked, this, [this] { EditRecipient(); });
    connect(btnRemoveRecipient, &QPushButton::clicked, this, &TMailDialog::RemoveRecipient);
    connect(btnSelectAttachments, &QPushButton::clicked, this, &TMailDialog::SelectAttachments);
    connect(btnEditAttachment, &QPushButton::clicked, this, &TMailDialog::EditAttachment);
    connect(btnRemoveAttachments, &QPushButton::clicked, this, &TMailDialog::RemoveAttachments);
    connect(btnTest, &QPushButton::clicked, this, &TMailDialog::SendTestMail);

    // One menu serves all five history boxes. popup returns at once, so FMenuBox has to remember
    // which box was clicked until the menu entry is triggered.
    pmHistory = name(new QMenu(this), "pmHistory");
    QAction* editList = pmHistory->addAction(_("Edit list ..."));
    connect(editList, &QAction::triggered, this, [this] {
        if (FMenuBox)
            EditHistory(FMenuBox);
    });
    for (THistoryCombo* box : {cbServer, cbUser, cbSender, cbReplyTo, cbSubject}) {
        box->SetMaxItems(HistoryEntries);
        box->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(box, &QWidget::customContextMenuRequested, this, [this, box](QPoint pos) {
            FMenuBox = box;
            pmHistory->popup(box->mapToGlobal(pos));
        });
    }
    // The sender and reply-to boxes share one address list, kept by this dialog.
    for (THistoryCombo* box : {cbSender, cbReplyTo}) {
        box->SetMaxItems(AddressEntries);
        box->SetAutoUpdate(false);
    }
}

TMailDialog::~TMailDialog()
{
    // The name is set only by Init. Without it no list was loaded, and there is no file to write
    // to.
    if (FIniName.isEmpty())
        return;
    // An exception leaving a destructor ends the program, so a failed write has to be caught here
    // and is merely logged.
    try {
        SaveHistoryToFile(FIniName, AddressSection, AddressPrefix, true, FAddressList, false,
                          AddressEntries);
    } catch (const EQvError& e) {
        // A settings file that cannot be written costs the list, not the edited task.
        qWarning("%s", qPrintable(e.Message()));
    }
}

// Only the first call with a file name has an effect, so repeated calls cannot replace lists
// already in use. It has to come before Execute if the boxes are to offer their histories.
void TMailDialog::Init(const QString& iniName)
{
    if (!FIniName.isEmpty() || iniName.isEmpty())
        return;
    FIniName = iniName;
    cbServer->LoadFromIni(iniName, u"SmtpServer"_s);
    cbUser->LoadFromIni(iniName, u"MailUser"_s);
    cbSubject->LoadFromIni(iniName, u"Subjects"_s);
    QStringList addresses;
    LoadHistoryFromFile(iniName, AddressSection, AddressPrefix, addresses, false, AddressEntries);
    SetAddressList(addresses);
}

// The one place where the shared list reaches the two boxes. Changes to FAddressList have to pass
// through here, or the boxes would go on offering the old entries.
void TMailDialog::SetAddressList(const QStringList& list)
{
    // mid builds a new list before the assignment, so the caller may pass FAddressList itself, as
    // RememberAddress does. Entries beyond the limit fall off the end, which holds the oldest
    // ones.
    FAddressList = list.mid(0, AddressEntries);
    for (THistoryCombo* box : {cbSender, cbReplyTo}) {
        // The text being edited is independent of the list. It is saved before the list is
        // replaced and put back afterwards, so that a refresh cannot change what the user has
        // typed.
        const QString text = box->currentText();
        box->AssignList(FAddressList);
        box->setEditText(text);
    }
}

// Moves an address to the top instead of listing it twice. With the entries "ann" and "Bob",
// remembering "bob" gives "bob" and "ann": the case is ignored in the comparison and the new
// spelling wins.
void TMailDialog::RememberAddress(const QString& address)
{
    if (address.isEmpty())
        return;
    // Running backwards keeps the indexes still to be visited valid when an entry is removed.
    for (qsizetype i = FAddressList.size() - 1; i >= 0; --i)
        if (FAddressList[i].compare(address, Qt::CaseInsensitive) == 0)
            FAddressList.removeAt(i);
    FAddressList.prepend(address);
    SetAddressList(FAddressList);
}

// Replaces the contents of all controls and of the fields behind them, so that nothing of an
// earlier task remains. The data passed in are only read.
void TMailDialog::Prepare(const QString& taskCaption, const TMailData& mailData, TMailMode sendMode)
{
    const TMailData& d = mailData;
    lblAction->setText(taskCaption);
    // The part before the first colon is kept for the placeholder selection: "Backup: Documents"
    // gives "Backup". A caption without a colon is used whole.
    const qsizetype colon = taskCaption.indexOf(u':');
    FAction = colon < 0 ? taskCaption : taskCaption.left(colon);
    // A mode other than the two named ones is shown as "Never", and TakeValues then returns it as
    // mmNone.
    rgSendMode->SetItemIndex(sendMode == mmError        ? siErrors
                                 : sendMode == mmAlways ? siList
                                                        : siNever);
    cbServer->setEditText(d.SMTP);
    cbUser->setEditText(d.Username);
    cbSender->setEditText(d.Sender);
    cbReplyTo->setEditText(d.ReplyTo);
    cbSubject->setEditText(d.Subject);
    FPassword = d.Password;
    ShowPassword();
    // A value outside the enumeration falls back to no encryption, so that the index set next
    // refers to an existing item.
    FSecureMode = d.SecureMode >= stNone && d.SecureMode <= stImplicit ? d.SecureMode : stNone;
    cbSecure->setCurrentIndex(FSecureMode);
    // Setting the index of the TLS box in code does not emit activated, so SecureModeChanged stays
    // out of the way and a stored non-standard port is shown as it is.
    spPort->setValue(d.Port);
    FCertFingerprint = d.CertFingerprint;

    // The stored text is cut at the commas. "ann,#bob,*carl" gives three lines: ann checked, bob
    // with the square, carl unchecked.
    lbRecipients->clear();
    for (const QString& entry : d.Recipients.split(u',', Qt::SkipEmptyParts))
        AddRecipientItem(entry);
    if (lbRecipients->count() > 0)
        lbRecipients->setCurrentRow(0);

    rgAttachLog->SetItemIndex(d.LogMode == mmAlways      ? aiAlways
                                  : d.LogMode == mmError ? aiErrors
                                                         : aiNever);
    // Key and accepted index are set before the group is switched, so that ZipModeClicked finds
    // the values of this task if it is called.
    FCryptKey = d.CryptKey;
    FZipIndex = d.ZipMode >= zmNo && d.ZipMode <= zmEncrypt ? d.ZipMode : zmNo;
    rgZip->SetItemIndex(FZipIndex);
    UpdateZipControls();

    // Entries are cut at the commas outside double quotes only: a MIME part such as
    // "text/plain; charset=utf-8" holds a blank, and an entry stored without quotes stays whole.
    lbAttachments->clear();
    for (const QString& entry : MailAttachmentEntries(d.Attachments))
        AddAttachmentItem(entry);
}

// Counterpart of Prepare. It does not check anything itself: on the way through Execute, done has
// already run CheckSettings before the values are taken.
void TMailDialog::TakeValues(TMailData& mailData, TMailMode& sendMode) const
{
    TMailData& d = mailData;
    const int send = rgSendMode->ItemIndex();
    sendMode = send == siErrors ? mmError : send == siList ? mmAlways : mmNone;
    d.SMTP = cbServer->currentText().trimmed();
    d.Port = spPort->value();
    d.Username = cbUser->currentText().trimmed();
    d.Password = FPassword;
    d.Sender = cbSender->currentText().trimmed();
    d.ReplyTo = cbReplyTo->currentText().trimmed();
    d.Recipients = RecipientsText();
    // A combo box without a selection reports -1. The clamp turns this into 0, so that the cast
    // yields a value of the enumeration.
    d.SecureMode = TSecTransfer(std::clamp(cbSecure->currentIndex(), 0, int(stImplicit)));
    const int attach = rgAttachLog->ItemIndex();
    d.LogMode = attach == aiAlways ? mmAlways : attach == aiErrors ? mmError : mmNone;
    d.ZipMode = TZipMode(std::clamp(rgZip->ItemIndex(), 0, int(zmEncrypt)));
    // The key is stored only together with the encrypted mode. Confirming the window with another
    // mode drops the key of the task.
    d.CryptKey = d.ZipMode == zmEncrypt ? FCryptKey : QString();
    d.Subject = cbSubject->currentText().trimmed();
    QStringList attachments;
    for (int i = 0; i < lbAttachments->count(); ++i)
        attachments << lbAttachments->item(i)->text();
    // The lines go back into one string, which Prepare takes apart with MailAttachmentEntries. The
    // two functions have to agree on the format.
    d.Attachments = ListToCommaText(attachments);
    d.CertFingerprint = FCertFingerprint;
}

// Writes the check states back as prefixes: ann checked, bob with the square and carl unchecked
// give "ann,#bob,*carl", the form that Prepare reads.
QString TMailDialog::RecipientsText() const
{
    QStringList entries;
    for (int i = 0; i < lbRecipients->count(); ++i) {
        const QListWidgetItem* item = lbRecipients->item(i);
        entries << RecipientPrefix(item->checkState()) + item->text();
    }
    return entries.join(u',');
}

// Addresses without marks and regardless of their state, for the test mail.
QStringList TMailDialog::RecipientAddresses() const
{
    QStringList addresses;
    for (int i = 0; i < lbRecipients->count(); ++i)
        addresses << lbRecipients->item(i)->text();
    return addresses;
}

// Takes an entry in its stored form. The mark is stripped before the test for emptiness, so a lone
// "#" or "*" adds no line.
void TMailDialog::AddRecipientItem(const QString& entry)
{
    QString address = entry;
    const Qt::CheckState state = RecipientState(address);
    if (address.isEmpty())
        return;
    auto* item = new QListWidgetItem(address, lbRecipients);
    // The user tristate flag lets a click step through all three states. Without it the user could
    // not set the square for "only on errors".
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable
                   | Qt::ItemIsUserTristate);
    item->setCheckState(state);
}

// Stops at the first thing missing, reports it and leads the user to the place to mend it. Both OK
// and the test mail depend on it.
bool TMailDialog::CheckSettings()
{
    if (cbServer->currentText().trimmed().isEmpty()) {
        ErrorDialog(_("Please specify an SMTP server!"));
        cbServer->setFocus();
        return false;
    }
    if (cbUser->currentText().trimmed().isEmpty()) {
        ErrorDialog(_("Please specify a user name!"));
        cbUser->setFocus();
        return false;
    }
    if (lbRecipients->count() == 0) {
        ErrorDialog(_("Please specify at least one recipient!"));
        // The input for a recipient opens at once. The result is still false, even if one was
        // entered, so the user has to press OK or Test again.
        AddRecipient();
        return false;
    }
    // One of the two fields must hold an "@". A sender given as a plain name passes if the
    // reply-to field supplies the address, which SendTestMail then uses as the sender's address.
    if (!cbSender->currentText().contains(u'@') && !cbReplyTo->currentText().contains(u'@')) {
        ErrorDialog(_("Please specify a valid reply address!"));
        cbReplyTo->setFocus();
        return false;
    }
    return true;
}

// Returning without calling the base class keeps the window open, which is how a failed check
// refuses OK. Cancel skips both the check and the histories.
void TMailDialog::done(int result)
{
    if (result == mrOk) {
        if (!CheckSettings())
            return;
        // What was confirmed is remembered, also when the field kept the focus.
        for (THistoryCombo* box : {cbServer, cbUser, cbSubject}) {
            const QString text = box->currentText().trimmed();
            if (!text.isEmpty())
                box->AddItem(text);
        }
        // The reply-to address second, so that the sender ends up on top.
        RememberAddress(cbReplyTo->currentText().trimmed());
        RememberAddress(cbSender->currentText().trimmed());
    }
    TProgramDialog::done(result);
}

bool TMailDialog::Execute(TmMailer& mailer, const QString& taskCaption, TMailData& mailData,
                          TMailMode& sendMode)
{
    // The mailer is borrowed for the time of the modal window only. SendTestMail does nothing
    // while the pointer is null.
    FMailer = &mailer;
    Prepare(taskCaption, mailData, sendMode);
    const bool ok = ExecModal() == mrOk;
    if (ok)
        TakeValues(mailData, sendMode);
    FMailer = nullptr;
    return ok;
}

void TMailDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F1) {
        ShowHelpTopic(u"qv-options.html#mail"_s);
        return;
    }
    TProgramDialog::keyPressEvent(event);
}

// A real change of mode overwrites the port: 465 for implicit TLS, 25 for the others. Picking the
// current mode again returns early, so a port such as 587 entered by hand survives that.
void TMailDialog::SecureModeChanged(int index)
{
    if (index == FSecureMode)
        return;
    spPort->setValue(index == stImplicit ? ImplicitTlsPort : SmtpPort);
    FSecureMode = TSecTransfer(index);
}

void TMailDialog::ShowPassword()
{
    // One dot for each character, so the field shows the length but not the contents.
    edPassword->setText(QString(FPassword.size(), QChar(0x25CF)));
}

// Leaving the prompt without confirming keeps the old password. A confirmed one replaces it even
// when empty, since no check for emptiness follows.
void TMailDialog::SpecifyPassword()
{
    QByteArray pwd;
    if (!EditPasswordAt(BottomLeftPos(btnPassword), windowTitle(), pwd))
        return;
    FPassword = QString::fromUtf8(pwd);
    ShowPassword();
}

void TMailDialog::UpdateZipControls()
{
    // The group is only disabled. Its index stays as it was, is still returned by TakeValues, and
    // is there again when the log is attached once more.
    rgZip->setEnabled(rgAttachLog->ItemIndex() != aiNever);
}

// Choosing "Encrypted" asks for a password each time. If the prompt is cancelled, a key already
// present stays in use and the choice stands; without one the group returns to FZipIndex, the last
// accepted mode.
void TMailDialog::ZipModeClicked()
{
    const int index = rgZip->ItemIndex();
    // While the window is still hidden the index is set by Prepare and not by the user, so no
    // password may be asked for then.
    if (index == zmEncrypt && isVisible()) {
        QByteArray pwd;
        if (NewPasswordAt(BottomLeftPos(rgZip), _("File encryption"), pwd, true, false,
                          ProgramSettings.OtherSettings.MinPwdLength))
            FCryptKey = QString::fromUtf8(pwd);
        // Without a password the log could not be encrypted: the choice is not taken.
        if (FCryptKey.isEmpty()) {
            rgZip->SetItemIndex(FZipIndex);
            return;
        }
    }
    FZipIndex = index;
}

void TMailDialog::AddRecipient()
{
    // The prompt gets a copy, so whatever it does to the history does not reach the shared address
    // list.
    QStringList history = FAddressList;
    QString address;
    if (!InputTextWithHistory(BottomLeftPos(btnAddRecipient), _("New mail recipient"),
                              _("Address:"), false, QString(), &history, false, address))
        return;
    address = address.trimmed();
    if (address.isEmpty())
        return;
    // An address already listed is selected instead of added, whatever its case and its mark.
    for (int i = 0; i < lbRecipients->count(); ++i)
        if (lbRecipients->item(i)->text().compare(address, Qt::CaseInsensitive) == 0) {
            lbRecipients->setCurrentRow(i);
            return;
        }
    auto* item = new QListWidgetItem(address, lbRecipients);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable
                   | Qt::ItemIsUserTristate);
    // A new recipient starts as a normal one and is stored without a mark. The user can then click
    // the box to change that.
    item->setCheckState(Qt::Checked);
    lbRecipients->setCurrentItem(item);
}

// Only the text of the line changes, so the recipient keeps its mark. An empty input leaves the
// line as it was instead of removing it.
void TMailDialog::EditRecipient()
{
    QListWidgetItem* item = lbRecipients->currentItem();
    if (!item)
        return;
    QStringList history = FAddressList;
    QString address = item->text();
    if (!InputTextWithHistory(BottomLeftPos(btnEditRecipient), _("Edit mail recipient"),
                              _("Address:"), false, QString(), &history, false, address))
        return;
    address = address.trimmed();
    if (!address.isEmpty())
        item->setText(address);
}

void TMailDialog::RemoveRecipient()
{
    const int row = lbRecipients->currentRow();
    if (row < 0)
        return;
    if (!ConfirmDialog(SafeFormat(_("Remove recipient:\r\n%s\r\nfrom list?"),
                                  {lbRecipients->item(row)->text()})))
        return;
    // takeItem hands the item over to the caller, so it has to be deleted here.
    delete lbRecipients->takeItem(row);
    // The selection moves to the line that took the place of the removed one, or to the new last
    // line. Removing row 2 of three leaves two lines and selects min(2, 1) = 1.
    if (lbRecipients->count() > 0)
        lbRecipients->setCurrentRow(std::min(row, lbRecipients->count() - 1));
}

// Not a silent query: at the limit it also shows the message, so it should be called only when
// something is about to be added.
bool TMailDialog::AttachmentsFull()
{
    if (lbAttachments->count() < MaxMailAttachments)
        return false;
    ErrorDialog(SafeFormat(_("The maximum number of attachments is %u!"), {MaxMailAttachments}));
    return true;
}

// False means that the list is full, and the caller should stop. A blank path is skipped but
// yields true, since the entries after it may still be added.
bool TMailDialog::AddAttachmentItem(const QString& path)
{
    if (path.trimmed().isEmpty())
        return true;
    if (AttachmentsFull())
        return false;
    lbAttachments->addItem(path.trimmed());
    return true;
}

void TMailDialog::SelectAttachments()
{
    const QString title = _("Select files to be attached");
    QString start = ActiveTaskDir;
    const QList<QListWidgetItem*> selected = lbAttachments->selectedItems();
    // The file dialog opens in the folder of the first selected attachment, otherwise in the
    // folder of the task. The part after "|" has to be cut off first, as it does not belong to the
    // path.
    if (!selected.isEmpty())
        start = QFileInfo(AttachmentPath(selected.first()->text())).absolutePath();
    QFileDialog dialog(this, title, start);
    dialog.setObjectName(u"odAttachments"_s);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    QStringList filters;
    SetFileTypes(filters, _("All files") + u"|*.*"_s);
    dialog.setNameFilters(filters);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Leaving the loop at the first refusal shows the message about the limit once and not for
    // every remaining file.
    for (const QString& file : dialog.selectedFiles())
        if (!AddAttachmentItem(QDir::toNativeSeparators(file)))
            break;
}

void TMailDialog::EditAttachment()
{
    // With a selected current line the button edits that line; otherwise it adds a new one by its
    // typed path. A blank input changes nothing in either case.
    if (QListWidgetItem* item = lbAttachments->currentItem(); item && item->isSelected()) {
        QString path = item->text();
        if (InputText(BottomLeftPos(btnEditAttachment), _("Edit attachment"), _("File path:"),
                      false, path)
            && !path.trimmed().isEmpty())
            item->setText(path.trimmed());
        return;
    }
    // Asked before the prompt, so that the user does not type a path for which there is no room.
    if (AttachmentsFull())
        return;
    QString path;
    if (InputText(BottomLeftPos(btnEditAttachment), _("Add attachment"), _("File path:"), false,
                  path))
        AddAttachmentItem(path);
}

void TMailDialog::RemoveAttachments()
{
    const QList<QListWidgetItem*> selected = lbAttachments->selectedItems();
    if (selected.isEmpty() || !ConfirmDialog(_("Remove selected attachments?")))
        return;
    // Deleting a list widget item also takes it out of the widget. The loop runs over a separate
    // list of pointers and is not disturbed by that.
    for (QListWidgetItem* item : selected)
        delete item;
}

void TMailDialog::InsertPlaceholder()
{
    const QString ph = SelectPlaceholder(BottomLeftPos(btnPlaceholder), ptMail, FAction);
    // insert works at the cursor and replaces selected text, so the rest of the subject is kept.
    if (!ph.isEmpty() && cbSubject->lineEdit())
        cbSubject->lineEdit()->insert(ph);
}

// Sender and reply-to edit the shared list, so a change made from one box shows in both. The other
// boxes edit the history of their own.
void TMailDialog::EditHistory(QComboBox* box)
{
    if (box == cbSender || box == cbReplyTo) {
        QStringList entries = FAddressList;
        if (PruneStringList(BottomLeftPos(box), windowTitle(), box->toolTip(), entries))
            SetAddressList(entries);
        return;
    }
    auto* history = qobject_cast<THistoryCombo*>(box);
    if (!history)
        return;
    QStringList entries = history->HistoryList()->Items();
    if (!PruneStringList(BottomLeftPos(box), windowTitle(), box->toolTip(), entries))
        return;
    // As in SetAddressList, the text in the edit field is carried over the exchange of the list.
    const QString text = box->currentText();
    history->AssignList(entries);
    box->setEditText(text);
}

// One complete attempt with the status window around it. SendTestMail calls it a second time after
// a certificate has been accepted.
bool TMailDialog::SendOnce(TmMailer& mailer)
{
    StatusWindow().ShowStatus(CenterOnMainForm, _("Checking mail settings"), _("Sending mail"),
                              false, 0);
    // The mailer serves the event queue while it sends: a second Test or an OK in the middle
    // of a send must not reach this window.
    setEnabled(false);
    bool sent = false;
    try {
        sent = mailer.Send();
    } catch (const std::exception&) {
        // The mailer reports through its error list; anything else is an unsuccessful send.
        sent = false;
    }
    // Placed after the handler, so that a send that failed with a standard exception also closes
    // the status window and enables the dialog again.
    StatusWindow().close();
    setEnabled(true);
    // Both conditions are needed: a send that returned true but left entries in the error list,
    // such as a refused recipient, does not count as a success.
    return sent && mailer.ErrorList().isEmpty();
}

// The mailer belongs to the caller and may hold data of an earlier mail, so body, copies,
// attachments and extra headers are cleared before the test mail is put together.
void TMailDialog::SendTestMail()
{
    if (!FMailer || !CheckSettings())
        return;
    TmMailer& mailer = *FMailer;

    const QString sender = cbSender->currentText().trimmed();
    const QString replyTo = cbReplyTo->currentText().trimmed();
    mailer.ClearBody();
    mailer.AddToBody(u"This is a test mail from "_s + ProgramTitle() + u" ("_s
                     + GetVersionText(3, u"0.0.0"_s) + u')');
    mailer.Subject = MailerName + u": "_s + _("Mail delivery test on ")
        + QLocale().toString(QDateTime::currentDateTime(), DispDateFormat + u' ' + DispTimeFormat);
    // The test goes to every address in the list, including those that are unchecked or marked for
    // errors only.
    mailer.Recipients = MailAddressList(RecipientAddresses().join(u','));
    mailer.CCList.clear();
    mailer.BCCList.clear();
    mailer.Host = cbServer->currentText().trimmed();
    mailer.Port = spPort->value();
    mailer.UserId = cbUser->currentText().trimmed();
    mailer.Password = FPassword;
    mailer.SecureTransfer = TSecTransfer(std::clamp(cbSecure->currentIndex(), 0, int(stImplicit)));
    // The mailer's own pin is put aside for the test and restored at the end. Meanwhile the one
    // known to this dialog applies.
    const QString oldPin = mailer.PinnedFingerprint;
    mailer.PinnedFingerprint = FCertFingerprint;
    mailer.HeloName = MailerName;
    mailer.Logname = AddPath(GetLogDir(), u"QvSmtp.log"_s);
    mailer.WriteLogFile = true;
    // A sender with "@" is used as the address, together with the program's name. Otherwise it is
    // the display name, and the reply-to field gives the address: "Office" and "ann@home" become
    // the name and the address. CheckSettings has made sure that one of the two holds an "@".
    mailer.From = sender.contains(u'@') ? TMailAddress {MailerName, sender}
                                        : TMailAddress {sender, replyTo};
    mailer.Attachments.clear();
    mailer.ClearExtraHeaders();
    mailer.AddExtraHeader(u"User-Agent"_s, ProgramTitleText(3));
    mailer.AddExtraHeader(u"Sender"_s, mailer.From.Address);
    // An empty header line would make the message malformed.
    if (!replyTo.isEmpty())
        mailer.AddExtraHeader(u"Reply-To"_s, replyTo);

    bool sent = SendOnce(mailer);
    // A server whose certificate no authority vouches for (a self-signed one) can be trusted
    // by the user: its fingerprint is then pinned and the mail goes out again.
    if (!sent && mailer.CertificateRefused()
        && !mailer.PeerCertificate().Sha256Fingerprint.isEmpty()
        && mailer.PeerCertificate().Sha256Fingerprint != mailer.PinnedFingerprint) {
        // A copy, because the server name may have to be filled in for the question. The condition
        // above keeps the user from being asked again about a fingerprint that is already pinned.
        TCerticateInfo cert = mailer.PeerCertificate();
        if (cert.Server.isEmpty())
            cert.Server = mailer.Host;
        if (ConfirmCertificate(cert)) {
            // The accepted fingerprint stays in the dialog and reaches the settings of the task
            // only through TakeValues, that is, when the window is closed with OK.
            FCertFingerprint = cert.Sha256Fingerprint;
            mailer.PinnedFingerprint = FCertFingerprint;
            sent = SendOnce(mailer);
        }
    }
    mailer.WriteLogFile = false;
    mailer.PinnedFingerprint = oldPin;
    // The icon follows the same condition as the text in MailTestResultText, so a partly failed
    // delivery is shown as an error in both.
    ShowMailTestResult(MailTestResultText(mailer, sent), mailer.Logname,
                       sent && mailer.ErrorList().isEmpty() ? mtInformation : mtError);
}

QString MailTestResultText(const TmMailer& mailer, bool sent)
{
    // An unsuccessful send without list entries still gives the heading with server and port, so
    // the user does not see an empty message.
    if (!sent || !mailer.ErrorList().isEmpty()) {
        QString text
            = SafeFormat(_("Error during mail delivery (SMTP: %s:%u)"), {mailer.Host, mailer.Port});
        for (const TSendError& error : mailer.ErrorList())
            text += u"\n - "_s
                + (error.ErrType == seFailedRecipient
                       ? SafeFormat(_("Could not deliver mail to %s!"), {error.ErrMsg})
                       : error.ErrMsg);
        return text;
    }
    QStringList addresses;
    for (const TMailAddress& a : mailer.Recipients)
        addresses << a.Address;
    // The line break after the colon puts the addresses on a line of their own: "sent to: ann,
    // bob" becomes "sent to:" with "ann, bob" below it.
    return SafeFormat(_("Mail notifications were sent to: %s"), {addresses.join(u", "_s)})
        .replace(u": "_s, u":\n"_s);
}

bool EditMailSettings(TmMailer& mailer, const QString& taskCaption, TMailData& mailData,
                      TMailMode& sendMode)
{
    TMailDialog dialog;
    // Init comes before Execute so that the histories are there when the window opens. The address
    // list is saved when the dialog goes out of scope, after OK and Cancel alike, so entries
    // pruned from it stay removed even if the settings were cancelled.
    dialog.Init(IniName);
    return dialog.Execute(mailer, taskCaption, mailData, sendMode);
}

} // namespace qv
