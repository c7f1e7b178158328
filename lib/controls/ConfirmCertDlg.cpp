/*
 * Shows the details of a server certificate in a modal dialog and turns the answer into a bool.
 * ConfirmCertificate builds the dialog on the stack and calls Execute, which refuses at once when
 * prompts are unattended, and otherwise lets Fill load the fields before it sizes, places and runs
 * the window. The issuer takes a detour: Fill keeps its text in FIssuerLines and showEvent hands
 * it to the memo. Only mrOk counts as acceptance, so closing the window in another way refuses the
 * certificate.
 */
#include "controls/ConfirmCertDlg.h"

#include "base/BuConsts.h"
#include "base/ExtSysUtils.h"
#include "base/Prompts.h"
#include "base/WinUtils.h"
#include "controls/Indicators.h"
#include "controls/NvButtons.h"
#include "controls/ShowMessageDlg.h"
#include "controls/WinUtilsUi.h"
#include "files/CertUtils.h"
#include "platform/Gettext.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <QtDebug>

namespace qv {

namespace {

// The valid spot's off colour.
constexpr TColor ValidGreen = 0x00A400;
constexpr int IssuerLines = 5;

QLineEdit* NewReadOnlyEdit(QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setReadOnly(true);
    return edit;
}

// Fingerprints are compared digit by digit with one read elsewhere: a fixed-pitch font wide
// enough for the whole SHA-256 text.
void SetFingerprintFont(QLineEdit* edit)
{
    const QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    edit->setFont(font);
    // SHA-256 gives 32 bytes: 31 pairs with a colon plus a last pair make 95 characters. The MD5
    // edit gets the same minimum width, although its 16 bytes need only 47.
    const QString widest = QStringLiteral("DD:").repeated(31) + QStringLiteral("DD");
    edit->setMinimumWidth(QFontMetrics(font).horizontalAdvance(widest) + ScaleToFormPpi(14, edit));
}

// Copies the whole text of the edit as a user would, leaving nothing selected.
void CopyEditText(QLineEdit* edit)
{
    // copy() takes only the selection, hence selectAll() first. What the clipboard held before is
    // replaced.
    edit->selectAll();
    edit->copy();
    edit->deselect();
}

} // namespace

// Builds the window with empty fields; Fill supplies the values later. The widgets have Qt parents
// that delete them, so they need no clean-up here.
TConfirmCertDialog::TConfirmCertDialog(QWidget* parent)
    : TDefaultIconDialog(
        {QStringLiteral("ok"), QStringLiteral("cancel"), QStringLiteral("clip-copy-l")}, parent)
{
    setWindowTitle(_("Accept server certificate"));
    const int gap = ScaleToFormPpi(8, this);

    StaticText1 = new QLabel(_("Please confirm that you trust this certificate"), this);
    QFont bold = StaticText1->font();
    bold.setBold(true);
    StaticText1->setFont(bold);
    leServer = NewReadOnlyEdit(this);
    auto* serverLabel = NewBuddyLabel(_("Server"), leServer, this);
    leNames = NewReadOnlyEdit(this);
    auto* namesLabel = NewBuddyLabel(_("Certificate issued for"), leNames, this);
    lblNameWarning = new QLabel(this);
    lblNameWarning->setWordWrap(true);
    lblNameWarning->setFont(bold);
    QPalette warning = lblNameWarning->palette();
    // Red that stands out from the background of either look.
    const bool darkLook = warning.color(QPalette::Window).lightness() < 128;
    warning.setColor(QPalette::WindowText,
                     darkLook ? QColor(0xFF, 0x6E, 0x6E) : QColor(0xC0, 0x00, 0x00));
    lblNameWarning->setPalette(warning);
    lblNameWarning->hide();

    gbCert = new QGroupBox(_("Certitificate"), this);
    leVersion = NewReadOnlyEdit(gbCert);
    leVersion->setMaximumWidth(ScaleToFormPpi(60, this));
    leSerial = NewReadOnlyEdit(gbCert);
    leValid = NewReadOnlyEdit(gbCert);
    siValid = new TSpotIndicator(gbCert);
    siValid->SetBorder(1);
    // The spot's off state stands for a certificate that has not expired; Fill switches it on once
    // the current time is past ValidUntil.
    siValid->SetColorOff(ValidGreen);
    siValid->setFixedSize(ScaleToFormPpi(16, this), ScaleToFormPpi(16, this));
    leFingerprint = NewReadOnlyEdit(gbCert);
    SetFingerprintFont(leFingerprint);
    leSha256Fingerprint = NewReadOnlyEdit(gbCert);
    SetFingerprintFont(leSha256Fingerprint);
    // Modal result 0 keeps the dialog open after copying. The empty caption also skips the minimum
    // width NewButton gives captioned buttons, which would not suit the square size set below.
    btnCopyFp = NewButton(QString(), QStringLiteral("clip-copy-l"), 0, gbCert);
    btnCopyFp->setToolTip(_("Copy fingerprint to clipboard"));
    connect(btnCopyFp, &QPushButton::clicked, this, [this] { CopyEditText(leFingerprint); });
    btnCopySha256Fp = NewButton(QString(), QStringLiteral("clip-copy-l"), 0, gbCert);
    btnCopySha256Fp->setToolTip(_("Copy SHA-256 fingerprint to clipboard"));
    connect(btnCopySha256Fp, &QPushButton::clicked, this,
            [this] { CopyEditText(leSha256Fingerprint); });
    const int side = leFingerprint->sizeHint().height() + ScaleToFormPpi(2, this);
    btnCopyFp->setFixedSize(side, side);
    btnCopySha256Fp->setFixedSize(side, side);
    meIssuer = new QPlainTextEdit(gbCert);
    meIssuer->setReadOnly(true);
    meIssuer->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With a line spacing of 16, a frame of 1 and no scaling this gives 5 * 16 + 2 * 1 + 8 = 90
    // pixels. A longer issuer has to be scrolled.
    meIssuer->setFixedHeight(meIssuer->fontMetrics().lineSpacing() * IssuerLines
                             + 2 * meIssuer->frameWidth() + ScaleToFormPpi(8, this));
    Label1 = NewBuddyLabel(_("Issuer"), meIssuer, gbCert);

    auto* grid = new QGridLayout(gbCert);
    grid->setHorizontalSpacing(gap);
    int row = 0;
    // Puts a label, its field and an optional extra widget in the current row, then moves on. It
    // captures row by reference, so rows added by hand in between must advance the same counter.
    auto addRow = [&](const QString& caption, QWidget* field, QWidget* extra) {
        grid->addWidget(NewBuddyLabel(caption, field, gbCert), row, 0);
        grid->addWidget(field, row, 1);
        if (extra)
            grid->addWidget(extra, row, 2, Qt::AlignLeft);
        ++row;
    };
    addRow(_("Version"), leVersion, nullptr);
    addRow(_("Serial number"), leSerial, nullptr);
    auto* validRow = new QHBoxLayout;
    validRow->addWidget(leValid);
    validRow->addWidget(siValid);
    validRow->addStretch(1);
    grid->addWidget(NewBuddyLabel(_("Valid until"), leValid, gbCert), row, 0);
    grid->addLayout(validRow, row++, 1);
    addRow(_("MD5 fingerprint"), leFingerprint, btnCopyFp);
    addRow(_("SHA-256 fingerprint"), leSha256Fingerprint, btnCopySha256Fp);
    grid->addWidget(Label1, row, 0, Qt::AlignTop);
    grid->addWidget(meIssuer, row, 1);
    grid->setColumnStretch(1, 1);

    OKBtn = NewButton(_("Yes"), QStringLiteral("ok"), mrOk, this);
    OKBtn->setDefault(true);
    CancelBtn = NewButton(_("No"), QStringLiteral("cancel"), mrCancel, this);
    CancelBtn->SetCancel(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(gap + 2, gap + 2, gap + 2, gap + 2);
    layout->addWidget(StaticText1);
    layout->addSpacing(gap / 2);
    layout->addWidget(serverLabel);
    layout->addWidget(leServer);
    layout->addWidget(namesLabel);
    layout->addWidget(leNames);
    layout->addWidget(lblNameWarning);
    layout->addSpacing(gap / 2);
    layout->addWidget(gbCert);
    layout->addSpacing(gap / 2);
    layout->addLayout(buttons);
    // The window keeps to the layout's size hint: it grows when the warning is shown, and the user
    // cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Loads one certificate into the fields before the window is shown. The issuer loses its first
// character and breaks at each further slash: "/C=US/O=Example" becomes "C=US" and "O=Example" on
// two lines.
void TConfirmCertDialog::Fill(const TCerticateInfo& certInfo)
{
    leServer->setText(certInfo.Server);
    leNames->setText(certInfo.Names.join(u", "));
    // A certificate of another server is the sign of a server put in between: said plainly.
    const QString host = CertInfoHost(certInfo);
    const bool covered = CertNamesCoverHost(certInfo.Names, host);
    lblNameWarning->setText(
        certInfo.Names.isEmpty()
            ? _("Warning: the certificate names no server, it cannot prove that it belongs to this "
                "one!")
            : SafeFormat(_("Warning: the certificate was not issued for the server \"%s\"!"),
                         {host}));
    lblNameWarning->setVisible(!covered);
    leVersion->setText(QString::number(certInfo.Version));
    leSerial->setText(certInfo.SerialNumber);
    // One "/attribute=value" part a line.
    FIssuerLines = certInfo.Issuer.mid(1).replace(u'/', u'\n');
    leValid->setText(QLocale().toString(QDateTimeFromDateTime(certInfo.ValidUntil),
                                        DispDateFormat + u' ' + DispTimeFormat));
    // Needs the text set just above, as the width is measured from it; this keeps the spot close
    // to the date.
    leValid->setFixedWidth(leValid->fontMetrics().horizontalAdvance(leValid->text())
                           + ScaleToFormPpi(16, this));
    leFingerprint->setText(certInfo.Fingerprint);
    leSha256Fingerprint->setText(certInfo.Sha256Fingerprint);
    // Setting a text leaves the cursor at its end, so a long one would show its tail; position 0
    // brings the start into view.
    for (QLineEdit* edit :
         {leServer, leNames, leSerial, leValid, leFingerprint, leSha256Fingerprint})
        edit->setCursorPosition(0);
    siValid->SetIndicate(Now() > certInfo.ValidUntil);
}

void TConfirmCertDialog::showEvent(QShowEvent* event)
{
    TDefaultIconDialog::showEvent(event);
    // A memo filled while hidden keeps the scroll bars of its size before the layout.
    meIssuer->setPlainText(FIssuerLines);
}

bool TConfirmCertDialog::Execute(const TCerticateInfo& certInfo)
{
    // Checked first, so nothing is filled or shown. The log line gives server and SHA-256
    // fingerprint, which tells which certificate was refused.
    if (PromptsUnattended()) {
        qInfo().noquote() << "Server certificate refused, no one to confirm it (no display):"
                          << certInfo.Server << certInfo.Sha256Fingerprint;
        return false;
    }
    // The order matters: the texts decide the size, and the size decides where a centred window
    // goes.
    Fill(certInfo);
    adjustSize();
    PositionForm(this, CenterOnMainForm, false);
    OKBtn->setFocus();
    return exec() == mrOk;
}

bool ConfirmCertificate(const TCerticateInfo& certInfo)
{
    TConfirmCertDialog dialog;
    return dialog.Execute(certInfo);
}

} // namespace qv
