// The dialog that asks whether to accept a server certificate.
#pragma once

#include "base/CertInfo.h"
#include "controls/DefaultIconDialog.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace qv {

class TNvButton;
class TSpotIndicator;

// Asks whether to trust the certificate a server offered.
class TConfirmCertDialog : public TDefaultIconDialog
{
    Q_OBJECT

public:
    explicit TConfirmCertDialog(QWidget* parent = nullptr);

    // Shows the certificate modally: true for "Yes". Without a display nothing is shown and
    // the certificate is refused.
    bool Execute(const TCerticateInfo& certInfo);

    QLabel* StaticText1;
    QLineEdit* leServer;
    // The names the certificate is valid for, and the warning shown when they do not cover
    // the host of the server.
    QLineEdit* leNames;
    QLabel* lblNameWarning;
    QGroupBox* gbCert;
    QLineEdit* leVersion;
    QLineEdit* leSerial;
    QLineEdit* leValid;
    TSpotIndicator* siValid;
    QLineEdit* leFingerprint;
    TNvButton* btnCopyFp;
    QLineEdit* leSha256Fingerprint;
    TNvButton* btnCopySha256Fp;
    QLabel* Label1;
    QPlainTextEdit* meIssuer;
    TNvButton* OKBtn;
    TNvButton* CancelBtn;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Fill(const TCerticateInfo& certInfo);

    QString FIssuerLines;
};

// Creates the dialog, runs Execute and frees it.
bool ConfirmCertificate(const TCerticateInfo& certInfo);

} // namespace qv
