/*
 * Edits the parameters of an FTP connection on three pages: general, advanced and certificate.
 * Prepare copies a TFtpParams into the controls and TakeValues copies it back, converting units on
 * the way, so a new setting needs a line in both. The real password and the proxy settings live in
 * FPassword and FProxy, and their fields only display them. Init has to load the histories before
 * Prepare, which proposes the first entry for an empty server or user name. On OK, done checks the
 * input and may keep the window open; Execute writes to the caller's parameters only after that.
 */
#include "task/ui/FtpDlg.h"

#include "base/BuConsts.h"
#include "base/PathUtils.h"
#include "base/Prompts.h"
#include "base/QvUtils.h"
#include "controls/ConfirmCertDlg.h"
#include "controls/EditHistListDlg.h"
#include "controls/HistoryList.h"
#include "controls/NewPwdDlg.h"
#include "controls/PlaceholderDlg.h"
#include "controls/WinUtilsUi.h"
#include "platform/Gettext.h"
#include "task/FtpConnect.h"
#include "task/ui/FtpDirDlg.h"
#include "task/ui/FtpProxyDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

constexpr int HistoryEntries = 15;
// The largest offset the task file can hold is 4095 - 720 minutes; whole hours either way.
constexpr int MinOffsetHours = -12;
// A spin box limits values to its range: a stored offset of 900 minutes is 15 hours, shows as 14
// and goes back as 840 minutes.
constexpr int MaxOffsetHours = 14;
// Upper limit of both time-outs. In milliseconds it becomes 3600000, which still fits an int.
constexpr int MaxSeconds = 3600;

// The offset in force now, including daylight saving time. The division cuts towards zero: 19800
// seconds, five and a half hours, give 5, and -12600 seconds give -3.
int CurrentUtcOffsetHours()
{
    return QDateTime::currentDateTime().offsetFromUtc() / 3600;
}

// The range has to be set before the first value, because setValue limits its argument to the
// range in force.
QSpinBox* NewSpin(QWidget* parent, const char* name, int min, int max)
{
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(QLatin1String(name));
    spin->setRange(min, max);
    spin->setAlignment(Qt::AlignRight);
    return spin;
}

QCheckBox* NewCheck(QWidget* parent, const char* name, const QString& caption,
                    const QString& hint = QString())
{
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(QLatin1String(name));
    box->setToolTip(hint);
    return box;
}

} // namespace

TFtpDialog::TFtpDialog(QWidget* parent)
    : TProgramDialog({u"ok"_s, u"cancel"_s, u"key"_s, u"doc-open"_s, u"list-add"_s, u"eye"_s,
                      u"clip-paste-l"_s, u"net"_s, u"b-right"_s, u"arrow-rev-green"_s},
                     parent)
{
    setWindowTitle(_("FTP connection settings"));
    SetHintsFollowSetting(true);
    const int gap = ScaleToFormPpi(8, this);
    pcPages = new QStackedWidget(this);

    // ---- general page
    tsGeneral = new QWidget(pcPages);
    cbServer = new THistoryCombo(tsGeneral);
    cbServer->setObjectName(u"cbServer"_s);
    cbServer->setToolTip(_("Name or IP address of the FTP server"));
    cbServer->setMinimumWidth(ScaleToFormPpi(260, this));
    // 0 can be entered and stands for the default port: TakeValues and SelectRemoteDir turn it
    // into 21.
    spPort = NewSpin(tsGeneral, "spPort", 0, 65535);
    spPort->setToolTip(_("Port number of the FTP server (default: 21)"));
    // The position of an item is the value of SecureMode itself, from 0 for none to 3 for implicit
    // TLS. Changing the order would change the meaning of stored settings and break
    // SecureModeChanged.
    cbSecure = new QComboBox(tsGeneral);
    cbSecure->setObjectName(u"cbSecure"_s);
    cbSecure->setToolTip(_("Transfer encrypted with TLS"));
    // Each item starts with a blank, so that its text does not stick to the frame.
    for (const QString& mode : {_("None"), _("If available (explicit)"), _("Required (explicit)"),
                                _("Always (implicit)")})
        cbSecure->addItem(u' ' + mode);
    btnCertPage = NewButton(QString(), u"eye"_s, tsGeneral);
    btnCertPage->setObjectName(u"btnCertPage"_s);
    btnCertPage->setToolTip(_("Server certificate vericfiation"));
    cbUser = new THistoryCombo(tsGeneral);
    cbUser->setObjectName(u"cbUser"_s);
    cbUser->setToolTip(_("User name on the FTP server"));
    edPassword = new QLineEdit(tsGeneral);
    edPassword->setObjectName(u"edPassword"_s);
    // Read-only, because the field holds bullets and not the password. Text typed here would never
    // reach FPassword.
    edPassword->setReadOnly(true);
    edPassword->setToolTip(_("Password of the user on the FTP server"));
    btnPassword = NewButton(_("Specify password"), u"key"_s, tsGeneral);
    btnPassword->setObjectName(u"btnPassword"_s);
    cbDirectory = new THistoryCombo(tsGeneral);
    cbDirectory->setObjectName(u"cbDirectory"_s);
    cbDirectory->setToolTip(_("Directory on the FTP server"));
    btnSelectDir = NewButton(QString(), u"doc-open"_s, tsGeneral);
    btnSelectDir->setObjectName(u"btnSelectDir"_s);
    btnSelectDir->setToolTip(_("Select remote directory"));
    btnPlaceholder = NewButton(QString(), u"list-add"_s, tsGeneral);
    btnPlaceholder->setObjectName(u"btnPlaceholder"_s);
    btnPlaceholder->setToolTip(_("Insert placeholder"));
    btnAdvanced = NewButton(_("Advanced settings"), u"b-right"_s, tsGeneral);
    btnAdvanced->setObjectName(u"btnAdvanced"_s);

    auto* gl = new QGridLayout(tsGeneral);
    gl->setContentsMargins(0, 0, 0, 0);
    gl->setHorizontalSpacing(gap);
    gl->addWidget(NewBuddyLabel(_("FTP server:"), cbServer, tsGeneral), 0, 0, 1, 3);
    gl->addWidget(NewBuddyLabel(_("Port:"), spPort, tsGeneral), 0, 3, 1, 2);
    gl->addWidget(cbServer, 1, 0, 1, 3);
    gl->addWidget(spPort, 1, 3, 1, 2);
    gl->addWidget(NewBuddyLabel(_("Secure transfer (TLS):"), cbSecure, tsGeneral), 2, 0, 1, 3);
    gl->addWidget(cbSecure, 3, 0, 1, 3);
    gl->addWidget(btnCertPage, 3, 3, Qt::AlignLeft);
    gl->addWidget(NewBuddyLabel(_("User name:"), cbUser, tsGeneral), 4, 0, 1, 3);
    gl->addWidget(cbUser, 5, 0, 1, 3);
    gl->addWidget(NewBuddyLabel(_("Password:"), edPassword, tsGeneral), 6, 0, 1, 3);
    gl->addWidget(edPassword, 7, 0, 1, 3);
    gl->addWidget(btnPassword, 7, 3, 1, 2);
    gl->addWidget(NewBuddyLabel(_("Remote directory:"), cbDirectory, tsGeneral), 8, 0, 1, 3);
    gl->addWidget(cbDirectory, 9, 0, 1, 3);
    auto* dirButtons = new QHBoxLayout;
    dirButtons->addWidget(btnSelectDir);
    dirButtons->addWidget(btnPlaceholder);
    dirButtons->addStretch(1);
    gl->addLayout(dirButtons, 9, 3, 1, 2);
    // Row 10 is empty and takes the spare height, which pushes the button for the advanced
    // settings to the bottom of the page.
    gl->setRowMinimumHeight(10, gap);
    gl->addWidget(btnAdvanced, 11, 0, Qt::AlignLeft);
    gl->setColumnStretch(0, 1);
    gl->setRowStretch(10, 1);

    // ---- advanced page
    tsAdvanced = new QWidget(pcPages);
    tcOptions = new QTabWidget(tsAdvanced);
    auto* tsConnection = new QWidget(tcOptions);
    cbPassive = NewCheck(tsConnection, "cbPassive", _("Passive mode"),
                         _("The client opens the data connections (needed behind most firewalls)"));
    cbIPv6 = NewCheck(tsConnection, "cbIPv6", _("Connect over IPv6"));
    cbExtensions
        = NewCheck(tsConnection, "cbExtensions", _("Use extended commands (EPSV and EPRT)"));
    cbUseHost = NewCheck(tsConnection, "cbUseHost", _("Send HOST command"),
                         _("Needed by servers that host several domains on one address"));
    cbKeepAlive = NewCheck(tsConnection, "cbKeepAlive",
                           _("Keep the control connection alive during transfers"));
    spConnTimeout = NewSpin(tsConnection, "spConnTimeout", 1, MaxSeconds);
    spConnTimeout->setToolTip(_("Seconds to wait for the connection"));
    spTimeout = NewSpin(tsConnection, "spTimeout", 1, MaxSeconds);
    spTimeout->setToolTip(_("Seconds to wait for a reply of the server"));
    spAttempts = NewSpin(tsConnection, "spAttempts", 1, 99);
    spAttempts->setToolTip(_("Number of attempts to connect"));
    cbLog = NewCheck(tsConnection, "cbLog", _("Write communication log to file"));
    cbProxy = NewCheck(tsConnection, "cbProxy", _("Use Proxy-Server"));
    edProxy = new QLineEdit(tsConnection);
    edProxy->setObjectName(u"edProxy"_s);
    edProxy->setReadOnly(true);
    edProxy->setToolTip(_("Proxy server and port"));
    btnProxy = NewButton(QString(), u"net"_s, tsConnection);
    btnProxy->setObjectName(u"btnProxy"_s);
    btnProxy->setToolTip(_("Proxy settings"));
    auto* cl = new QGridLayout(tsConnection);
    cl->setHorizontalSpacing(gap);
    // Counts the grid rows for the whole page. The lambda below captures it by reference, so its
    // rows and the ones added directly follow each other without gaps.
    int row = 0;
    for (QCheckBox* box : {cbPassive, cbIPv6, cbExtensions, cbUseHost, cbKeepAlive})
        cl->addWidget(box, row++, 0, 1, 3);
    const auto numberRow = [&](const QString& caption, QSpinBox* spin) {
        cl->addWidget(NewBuddyLabel(caption, spin, tsConnection), row, 0, 1, 2);
        cl->addWidget(spin, row++, 2);
    };
    numberRow(_("Connect time-out (s):"), spConnTimeout);
    numberRow(_("Response time-out (s):"), spTimeout);
    numberRow(_("Connection attempts:"), spAttempts);
    cl->addWidget(cbLog, row++, 0, 1, 3);
    cl->addWidget(cbProxy, row++, 0, 1, 3);
    // No increment here, since the button in the next line shares the row with the field.
    cl->addWidget(edProxy, row, 0, 1, 2);
    cl->addWidget(btnProxy, row++, 2, Qt::AlignLeft);
    cl->setColumnStretch(1, 1);
    // By now row is 11, the first row without a widget: five boxes, three numbers, the log, the
    // proxy box and the proxy field use 0 to 10. The stretch keeps them together at the top.
    cl->setRowStretch(row, 1);
    tcOptions->addTab(tsConnection, _("Connection"));

    auto* tsNames = new QWidget(tcOptions);
    cbUtf8 = NewCheck(tsNames, "cbUtf8", _("Force UTF-8 coding of names"));
    cbOpts = NewCheck(tsNames, "cbOpts", _("Send OPTS UTF8 ON"));
    gbCase = new QGroupBox(_("Convert file names to"), tsNames);
    gbCase->setObjectName(u"gbCase"_s);
    cbLower = NewCheck(gbCase, "cbLower", _("lower case"));
    cbUpper = NewCheck(gbCase, "cbUpper", _("UPPER CASE"));
    auto* casel = new QHBoxLayout(gbCase);
    casel->addWidget(cbLower);
    casel->addWidget(cbUpper);
    casel->addStretch(1);
    edInvalidChars = new QLineEdit(tsNames);
    edInvalidChars->setObjectName(u"edInvalidChars"_s);
    edInvalidChars->setToolTip(_("Characters of names sent as %-escapes"));
    cbQuotes = NewCheck(tsNames, "cbQuotes", _("Send names with blanks in double quotes"));
    cbTimeOffset = NewCheck(tsNames, "cbTimeOffset", _("Add offset to timestamps"));
    spTimeOffset = NewSpin(tsNames, "spTimeOffset", MinOffsetHours, MaxOffsetHours);
    spTimeOffset->setToolTip(_("Hours added to the times sent to the server"));
    lblHours = new QLabel(_("hours"), tsNames);
    auto* nl = new QGridLayout(tsNames);
    nl->setHorizontalSpacing(gap);
    nl->addWidget(cbUtf8, 0, 0, 1, 3);
    nl->addWidget(cbOpts, 1, 0, 1, 3);
    nl->addWidget(gbCase, 2, 0, 1, 3);
    nl->addWidget(NewBuddyLabel(_("Escape characters:"), edInvalidChars, tsNames), 3, 0);
    nl->addWidget(edInvalidChars, 3, 1, 1, 2);
    nl->addWidget(cbQuotes, 4, 0, 1, 3);
    nl->addWidget(cbTimeOffset, 5, 0);
    nl->addWidget(spTimeOffset, 5, 1);
    nl->addWidget(lblHours, 5, 2);
    nl->setColumnStretch(2, 1);
    nl->setRowStretch(6, 1);
    tcOptions->addTab(tsNames, _("Names and times"));

    btnGeneralFromAdvanced = NewButton(_("General settings"), u"arrow-rev-green"_s, tsAdvanced);
    btnGeneralFromAdvanced->setObjectName(u"btnGeneralFromAdvanced"_s);
    auto* al = new QVBoxLayout(tsAdvanced);
    al->setContentsMargins(0, 0, 0, 0);
    al->addWidget(tcOptions, 1);
    al->addWidget(btnGeneralFromAdvanced, 0, Qt::AlignLeft);

    // ---- certificate page
    tsCertificate = new QWidget(pcPages);
    cbVerify = NewCheck(tsCertificate, "cbVerify", _("Verify server certificate"));
    auto* gbVerify = new QGroupBox(_("Server certificate"), tsCertificate);
    // The three buttons must share the parent gbVerify, because Qt makes radio buttons exclusive
    // among those with the same parent.
    const auto radio = [gbVerify](const char* name, const QString& caption) {
        auto* rb = new QRadioButton(caption, gbVerify);
        rb->setObjectName(QLatin1String(name));
        return rb;
    };
    rbAuthorities = radio("rbAuthorities", _("Trusted certificate authorities of the system"));
    rbInteractive = radio("rbInteractive", _("Interactively by user"));
    rbFingerprint = radio("rbFingerprint", _("Automatic comparison of fingerprints"));
    edFingerprint = new QLineEdit(gbVerify);
    edFingerprint->setObjectName(u"edFingerprint"_s);
    edFingerprint->setToolTip(_("MD5 fingerprint of the server certificate"));
    // Wide enough for a whole MD5 fingerprint: 16 bytes as two hex digits each with 15 colons
    // between them, 47 characters in all, plus some room for the frame.
    edFingerprint->setMinimumWidth(fontMetrics().horizontalAdvance(u"DD:"_s.repeated(15) + u"DD"_s)
                                   + gap * 2);
    btnFingerprint = NewButton(QString(), u"clip-paste-l"_s, gbVerify);
    btnFingerprint->setObjectName(u"btnFingerprint"_s);
    btnFingerprint->setToolTip(_("Insert MD5 fingerprint of server certicate"));
    auto* vl = new QGridLayout(gbVerify);
    vl->addWidget(rbAuthorities, 0, 0, 1, 3);
    vl->addWidget(rbInteractive, 1, 0, 1, 3);
    vl->addWidget(rbFingerprint, 2, 0, 1, 3);
    // The empty first column indents the fingerprint field below its radio button.
    vl->setColumnMinimumWidth(0, gap * 2);
    vl->addWidget(edFingerprint, 3, 1);
    vl->addWidget(btnFingerprint, 3, 2);
    vl->setColumnStretch(1, 1);
    btnGeneralFromCert = NewButton(_("General settings"), u"arrow-rev-green"_s, tsCertificate);
    btnGeneralFromCert->setObjectName(u"btnGeneralFromCert"_s);
    auto* crl = new QVBoxLayout(tsCertificate);
    crl->setContentsMargins(0, 0, 0, 0);
    crl->addWidget(cbVerify);
    crl->addWidget(gbVerify);
    crl->addStretch(1);
    crl->addWidget(btnGeneralFromCert, 0, Qt::AlignLeft);

    // The order of these calls gives the pages their indices, which must match pgGeneral,
    // pgAdvanced and pgCertificate, as ShowPage passes those values straight on.
    pcPages->addWidget(tsGeneral);
    pcPages->addWidget(tsAdvanced);
    pcPages->addWidget(tsCertificate);

    btnOk = NewProgramOkButton(this);
    btnCancel = NewProgramCancelButton(this);
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(gap, gap, gap, gap);
    main->addWidget(pcPages, 1);
    main->addSpacing(gap / 2);
    main->addLayout(NewButtonRow(nullptr, btnOk, btnCancel));

    // The buttons with a glyph only are as wide as they need, not as their grid column.
    for (TNvButton* button : {btnCertPage, btnSelectDir, btnPlaceholder, btnProxy, btnFingerprint})
        button->setFixedWidth(button->sizeHint().height() + gap * 2);

    // ---- reactions
    connect(btnAdvanced, &QPushButton::clicked, this, [this] { ShowPage(pgAdvanced); });
    connect(btnCertPage, &QPushButton::clicked, this, [this] { ShowPage(pgCertificate); });
    connect(btnGeneralFromAdvanced, &QPushButton::clicked, this, [this] { ShowPage(pgGeneral); });
    connect(btnGeneralFromCert, &QPushButton::clicked, this, [this] { ShowPage(pgGeneral); });
    // The activated signal comes only from a choice by the user. With currentIndexChanged, Prepare
    // would trigger the handler and a stored port such as 2121 would be replaced by 21 or 990.
    connect(cbSecure, &QComboBox::activated, this, &TFtpDialog::SecureModeChanged);
    connect(btnPassword, &QPushButton::clicked, this, &TFtpDialog::SpecifyPassword);
    connect(btnSelectDir, &QPushButton::clicked, this, &TFtpDialog::SelectRemoteDir);
    connect(btnPlaceholder, &QPushButton::clicked, this, &TFtpDialog::InsertPlaceholder);
    connect(btnProxy, &QPushButton::clicked, this, &TFtpDialog::EditProxy);
    // The clicked signal does not fire for setChecked, so neither Prepare nor EditProxy can open
    // the proxy dialog through this handler. The visibility test also keeps it closed for a click
    // made by code before the window is shown.
    connect(cbProxy, &QCheckBox::clicked, this, [this](bool on) {
        if (on && isVisible())
            EditProxy();
        UpdateProxyText();
    });
    // The toggled signal reports changes made by code too, so the controls stay consistent
    // whichever way the box changes.
    connect(cbVerify, &QCheckBox::toggled, this, [this] { UpdateCertControls(); });
    connect(rbFingerprint, &QRadioButton::toggled, this, [this] { UpdateCertControls(); });
    connect(btnFingerprint, &QPushButton::clicked, this, [this] {
        const QString copied = QApplication::clipboard()->text().trimmed();
        // A clipboard without text leaves the present fingerprint alone.
        if (!copied.isEmpty())
            edFingerprint->setText(copied);
    });
    // Ticking the box proposes the computer's current offset from UTC. As clicked ignores
    // setChecked, the offset that Prepare loads is not overwritten.
    connect(cbTimeOffset, &QCheckBox::clicked, this, [this](bool on) {
        spTimeOffset->setEnabled(on);
        lblHours->setEnabled(on);
        if (on)
            spTimeOffset->setValue(CurrentUtcOffsetHours());
    });
    // Lower and upper case exclude each other, but both may be off, which means names stay as they
    // are; radio buttons could not show that. Each handler reacts only to being switched on, so
    // the two do not call each other endlessly.
    connect(cbLower, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            cbUpper->setChecked(false);
    });
    connect(cbUpper, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            cbLower->setChecked(false);
    });

    // One menu serves the three history fields. It opens with popup, which returns at once, so
    // FMenuBox has to remember the field until the action is triggered.
    pmHistory = new QMenu(this);
    pmHistory->setObjectName(u"pmHistory"_s);
    QAction* editList = pmHistory->addAction(_("Edit list ..."));
    connect(editList, &QAction::triggered, this, [this] {
        if (FMenuBox)
            EditHistory(FMenuBox);
    });
    for (THistoryCombo* box : {cbServer, cbUser, cbDirectory}) {
        // The limit is in place before Init loads the entries.
        box->SetMaxItems(HistoryEntries);
        box->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(box, &QWidget::customContextMenuRequested, this, [this, box](QPoint pos) {
            FMenuBox = box;
            pmHistory->popup(box->mapToGlobal(pos));
        });
    }
}

// Has to run before Prepare, which looks at the loaded entries, and after IniName has its value.
// Each field has a list of its own.
void TFtpDialog::Init()
{
    cbServer->LoadFromIni(IniName, u"FtpServer"_s);
    cbUser->LoadFromIni(IniName, u"Usernames"_s);
    cbDirectory->LoadFromIni(IniName, u"FtpDirs"_s);
}

int TFtpDialog::Page() const
{
    return pcPages->currentIndex();
}

void TFtpDialog::ShowPage(int page)
{
    // An index outside the known pages is limited to the nearest one, so -1 shows the general
    // page. The casts are there because std::clamp needs three arguments of one type.
    pcPages->setCurrentIndex(std::clamp(page, int(pgGeneral), int(pgCertificate)));
}

// Sets every control from the parameters and doesn't change them. It can be called without showing
// the window.
void TFtpDialog::Prepare(const TFtpParams& aFtpPar, bool backup, int aPage)
{
    const TFtpParams& p = aFtpPar;
    FBackup = backup;
    ShowPage(aPage);
    tcOptions->setCurrentIndex(0);
    // A dialog opened on the advanced page stays there, without a way to the general settings. The
    // exception is done, which switches pages when the server or the user name is missing.
    btnGeneralFromAdvanced->setEnabled(aPage == pgGeneral);
    // Placeholders and the conversion of names exist only for backup tasks. With the group hidden,
    // TakeValues stores tcNone whatever the boxes say.
    btnPlaceholder->setVisible(backup);
    gbCase->setVisible(backup);

    // An empty value is replaced by the first history entry as a proposal; without a history the
    // field becomes empty.
    const auto fill = [](THistoryCombo* box, const QString& text) {
        if (text.isEmpty() && box->count() > 0)
            box->setCurrentIndex(0);
        else
            box->setEditText(text);
    };
    fill(cbServer, p.Host);
    fill(cbUser, p.Username);
    spPort->setValue(p.Port);
    FPassword = p.Password;
    ShowPassword();
    // The directory gets no proposal from the history, because an empty one is allowed: done
    // doesn't refuse it.
    cbDirectory->setEditText(p.Directory);
    // A stored mode outside the list is limited to it, so 7 would select the last item, 3.
    cbSecure->setCurrentIndex(std::clamp(p.SecureMode, 0, cbSecure->count() - 1));
    // Set here as well, since setCurrentIndex doesn't run SecureModeChanged.
    btnCertPage->setEnabled(p.SecureMode > 0);

    cbPassive->setChecked(p.Passive);
    cbIPv6->setChecked(p.UseIPv6);
    cbExtensions->setChecked(p.UseExts);
    cbUseHost->setChecked(p.UseHost);
    // The box knows only on and off: a stored value above 0 ticks it, and TakeValues writes 1 for
    // it.
    cbKeepAlive->setChecked(p.KeepAlive > 0);
    cbLog->setChecked(p.WriteLog);
    cbUtf8->setChecked(p.ForceUtf8);
    cbOpts->setChecked(p.UseOpts);
    cbTimeOffset->setChecked(p.UseTimeOffset);
    // Whole hours, cut towards zero.
    spTimeOffset->setValue(p.TimeOffset / 60);
    spTimeOffset->setEnabled(p.UseTimeOffset);
    lblHours->setEnabled(p.UseTimeOffset);
    // Stored in milliseconds, shown in whole seconds: 30500 becomes 30, and 500 becomes 0, which
    // the spin box raises to its minimum of 1.
    spConnTimeout->setValue(p.ConnTimeout / 1000);
    spTimeout->setValue(p.ResponseTimeOut / 1000);
    spAttempts->setValue(p.ConnAttempts);
    cbLower->setChecked(p.CaseMode == tcLower);
    cbUpper->setChecked(p.CaseMode == tcUpper);
    edInvalidChars->setText(p.InvalidChars);
    cbQuotes->setChecked(p.Quotes);

    // The whole record is kept, because the page shows just the server and the port of it.
    FProxy = p.Proxy;
    cbProxy->setChecked(p.Proxy.Mode != 0);
    UpdateProxyText();

    // Values other than pvConfirm and pvFingerprint select the authorities. With verification off
    // this button is therefore already chosen when the user ticks the box.
    cbVerify->setChecked(p.CertVerify > pvNone);
    (p.CertVerify == pvConfirm           ? rbInteractive
         : p.CertVerify == pvFingerprint ? rbFingerprint
                                         : rbAuthorities)
        ->setChecked(true);
    edFingerprint->setText(p.Fingerprint);
    // Needed although the signals are connected: toggled fires only on a change, and setting a box
    // to the state it already has would leave the fields as they were.
    UpdateCertControls();
}

// The reverse of Prepare. It checks nothing itself and relies on done having refused an empty
// server or user name.
void TFtpDialog::TakeValues(TFtpParams& aFtpPar) const
{
    TFtpParams& p = aFtpPar;
    p.Host = cbServer->currentText().trimmed();
    p.Username = cbUser->currentText().trimmed();
    p.Port = spPort->value() == 0 ? 21 : spPort->value();
    p.Password = FPassword;
    // Backslashes become the slashes of FTP paths, so "backup\daily" is stored as "backup/daily".
    p.Directory = cbDirectory->currentText().trimmed().replace(u'\\', u'/');
    p.SecureMode = cbSecure->currentIndex();
    p.Passive = cbPassive->isChecked();
    p.UseIPv6 = cbIPv6->isChecked();
    p.UseExts = cbExtensions->isChecked();
    p.UseHost = cbUseHost->isChecked();
    p.KeepAlive = cbKeepAlive->isChecked() ? 1 : 0;
    p.WriteLog = cbLog->isChecked();
    p.ForceUtf8 = cbUtf8->isChecked();
    p.UseOpts = cbOpts->isChecked();
    p.UseTimeOffset = cbTimeOffset->isChecked();
    // Back to minutes, in whole hours: a stored 90 was shown as 1 and returns as 60. The value is
    // written even when the offset is switched off, so it is there again when the dialog is next
    // opened.
    p.TimeOffset = spTimeOffset->value() * 60;
    p.ConnTimeout = spConnTimeout->value() * 1000;
    p.ResponseTimeOut = spTimeout->value() * 1000;
    p.ConnAttempts = spAttempts->value();
    p.CaseMode = !FBackup      ? tcNone
        : cbUpper->isChecked() ? tcUpper
        : cbLower->isChecked() ? tcLower
                               : tcNone;
    p.InvalidChars = edInvalidChars->text();
    p.Quotes = cbQuotes->isChecked();
    // Without the tick only the mode in the result is cleared. Server and port stay stored, and
    // FProxy itself is not touched.
    p.Proxy = FProxy;
    if (!cbProxy->isChecked())
        p.Proxy.Mode = 0;
    // The main box wins over the radio buttons: when it is off the result is pvNone, whichever of
    // them is marked.
    p.CertVerify = !cbVerify->isChecked() ? pvNone
        : rbInteractive->isChecked()      ? pvConfirm
        : rbFingerprint->isChecked()      ? pvFingerprint
                                          : pvAuthorities;
    p.Fingerprint = edFingerprint->text().trimmed();
}

// Both OK and Cancel end here. Returning without the inherited call keeps the window open; Cancel
// skips the checks and adds nothing to the histories.
void TFtpDialog::done(int result)
{
    if (result == mrOk) {
        // The page is switched first, because the field at fault may be on a hidden page. The
        // focus is set last, as the message box takes it while it is open.
        const auto refuse = [this](THistoryCombo* box, const QString& msg) {
            ShowPage(pgGeneral);
            ErrorDialog(msg);
            box->setFocus();
        };
        if (cbServer->currentText().trimmed().isEmpty()) {
            refuse(cbServer, _("Please specify an FTP server!"));
            return;
        }
        if (cbUser->currentText().trimmed().isEmpty()) {
            refuse(cbUser, _("Please specify a user name!"));
            return;
        }
        // What was confirmed is remembered, also when the field kept the focus.
        cbServer->AddItem(cbServer->currentText().trimmed());
        cbUser->AddItem(cbUser->currentText().trimmed());
        if (!cbDirectory->currentText().trimmed().isEmpty())
            cbDirectory->AddItem(cbDirectory->currentText().trimmed());
    }
    TProgramDialog::done(result);
}

// The caller's parameters change only after OK. The controls can still be read then, because
// closing the window does not destroy them.
bool TFtpDialog::Execute(TFtpParams& aFtpPar, bool backup, int aPage)
{
    Prepare(aFtpPar, backup, aPage);
    if (ExecModal() != mrOk)
        return false;
    TakeValues(aFtpPar);
    return true;
}

void TFtpDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F1) {
        ShowHelpTopic(u"qv-task.html#ftp"_s);
        return;
    }
    TProgramDialog::keyPressEvent(event);
}

// Plain FTP and implicit TLS have well-known ports, 21 and 990. The explicit modes start on an
// ordinary FTP connection, so they leave the port as it is.
void TFtpDialog::SecureModeChanged(int index)
{
    if (index == 0)
        spPort->setValue(21);
    else if (index == 3)
        spPort->setValue(990);
    btnCertPage->setEnabled(index > 0);
}

void TFtpDialog::ShowPassword()
{
    // One bullet for each UTF-16 unit of the password: the field shows its length but never its
    // characters.
    edPassword->setText(QString(FPassword.size(), QChar(0x25CF)));
}

void TFtpDialog::SpecifyPassword()
{
    // The prompt starts empty and not with the present password. If it is cancelled, FPassword
    // keeps its value.
    QString pwd;
    if (!EditUnicodePasswordAt(BottomLeftPos(btnPassword), windowTitle(), pwd))
        return;
    FPassword = pwd;
    ShowPassword();
}

// Builds the request from the controls and not from stored parameters, so the picker works with
// values not yet confirmed. The conversions of port, directory and verification mode repeat those
// of TakeValues and must be changed together with them.
void TFtpDialog::SelectRemoteDir()
{
    TFtpDirRequest r;
    r.Host = cbServer->currentText().trimmed();
    r.Username = cbUser->currentText().trimmed();
    if (r.Host.isEmpty() || r.Username.isEmpty()) {
        ErrorDialog(_("Please specify FTP server and username"));
        return;
    }
    r.Directory = cbDirectory->currentText().trimmed().replace(u'\\', u'/');
    r.Password = FPassword;
    r.Port = spPort->value() == 0 ? 21 : spPort->value();
    r.CertInfos = DefaultCertInfos();
    r.SecureMode = cbSecure->currentIndex();
    // Without the tick LogName stays empty, and the picker then writes no log.
    if (cbLog->isChecked())
        r.LogName = AddPath(GetLogDir(), u"QvFtp.log"_s);
    r.Passive = cbPassive->isChecked();
    r.Utf8 = cbUtf8->isChecked();
    r.UseIPv6 = cbIPv6->isChecked();
    r.CertVerify = !cbVerify->isChecked() ? pvNone
        : rbInteractive->isChecked()      ? pvConfirm
        : rbFingerprint->isChecked()      ? pvFingerprint
                                          : pvAuthorities;
    r.Fingerprint = edFingerprint->text().trimmed();
    QString subDir;
    // The path returned starts at the root of the picker's tree, so it replaces the text of the
    // field and is not appended to it.
    if (SelectFtpDir(r, subDir))
        cbDirectory->setEditText(subDir);
}

void TFtpDialog::InsertPlaceholder()
{
    // The placeholder goes to the end of the text, wherever the cursor is. An empty result leaves
    // the field unchanged.
    const QString ph = SelectPlaceholder(BottomLeftPos(btnPlaceholder), ptTime, QString());
    if (!ph.isEmpty())
        cbDirectory->setEditText(cbDirectory->currentText() + ph);
}

void TFtpDialog::EditProxy()
{
    EditFtpProxy(FProxy, false);
    // The tick follows the mode after editing: if it is 0, the box is cleared again, even when
    // ticking it was what opened the dialog.
    cbProxy->setChecked(FProxy.Mode != 0);
    UpdateProxyText();
}

void TFtpDialog::UpdateProxyText()
{
    // The box decides, not FProxy.Mode. Switched off, the field is empty while FProxy keeps its
    // values; switched on, server "proxy" with port 8080 shows as "proxy:8080".
    const bool on = cbProxy->isChecked();
    edProxy->setEnabled(on);
    btnProxy->setEnabled(on);
    edProxy->setText(on && !FProxy.Server.isEmpty()
                         ? FProxy.Server + u':' + QString::number(FProxy.Port)
                         : QString());
}

void TFtpDialog::UpdateCertControls()
{
    const bool on = cbVerify->isChecked();
    for (QRadioButton* rb : {rbAuthorities, rbInteractive, rbFingerprint})
        rb->setEnabled(on);
    // The fingerprint can be edited only when verification is on and the comparison is selected.
    // Disabling the field keeps its text, so TakeValues still stores it.
    const bool compare = on && rbFingerprint->isChecked();
    edFingerprint->setEnabled(compare);
    btnFingerprint->setEnabled(compare);
}

void TFtpDialog::EditHistory(THistoryCombo* box)
{
    // Works on a list of its own, which goes back to the field only when the user confirms.
    QStringList entries = box->HistoryList()->Items();
    if (!PruneStringList(BottomLeftPos(box), windowTitle(), box->toolTip(), entries))
        return;
    // The text is saved and restored around the new list, so what the user has typed stays, even
    // if its entry was just removed.
    const QString text = box->currentText();
    box->AssignList(entries);
    box->setEditText(text);
}

bool EditFtpSettings(TFtpParams& aFtpPar, bool backup, int aPage)
{
    TFtpDialog dialog;
    // Must come before Execute, otherwise Prepare would find no histories to propose from.
    dialog.Init();
    return dialog.Execute(aFtpPar, backup, aPage);
}

// Registers the question that TFtpDirDialog sets on its own client, so the user sees the same
// certificate dialog in both cases.
void InstallFtpCertConfirmation()
{
    SetFtpCertConfirmation([](const TCerticateInfo& info) { return ConfirmCertificate(info); });
}

} // namespace qv
