// The FTP connection settings of a task: server, account, remote directory, TLS, certificate
// check, names, time-outs and proxy.
#pragma once

#include "controls/ProgramDialog.h"
#include "task/FtpParams.h"

#include <QPoint>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTabWidget;

namespace qv {

class THistoryCombo;

// "FTP connection settings" on three pages without tabs: general, advanced and certificate.
class TFtpDialog : public TProgramDialog
{
    Q_OBJECT

public:
    enum TPage { pgGeneral = 0, pgAdvanced = 1, pgCertificate = 2 };

    explicit TFtpDialog(QWidget* parent = nullptr);

    // Loads the history boxes from the program settings file (IniName); they save their lists
    // there when the dialog is freed.
    void Init();
    // True on OK, with every field of the record written back; on Cancel it stays unchanged.
    bool Execute(TFtpParams& aFtpPar, bool backup, int aPage);
    void Prepare(const TFtpParams& aFtpPar, bool backup, int aPage);
    void TakeValues(TFtpParams& aFtpPar) const;
    int Page() const;
    void ShowPage(int page);

    QStackedWidget* pcPages;
    // General page
    QWidget* tsGeneral;
    THistoryCombo* cbServer;
    QSpinBox* spPort;
    QComboBox* cbSecure;
    TNvButton* btnCertPage;
    THistoryCombo* cbUser;
    QLineEdit* edPassword;
    TNvButton* btnPassword;
    THistoryCombo* cbDirectory;
    TNvButton* btnSelectDir;
    TNvButton* btnPlaceholder;
    TNvButton* btnAdvanced;
    // Advanced page
    QWidget* tsAdvanced;
    QTabWidget* tcOptions;
    QCheckBox* cbPassive;
    QCheckBox* cbIPv6;
    QCheckBox* cbExtensions;
    QCheckBox* cbUseHost;
    QCheckBox* cbKeepAlive;
    QSpinBox* spConnTimeout;
    QSpinBox* spTimeout;
    QSpinBox* spAttempts;
    QCheckBox* cbLog;
    QCheckBox* cbProxy;
    QLineEdit* edProxy;
    TNvButton* btnProxy;
    QCheckBox* cbUtf8;
    QCheckBox* cbOpts;
    QGroupBox* gbCase;
    QCheckBox* cbLower;
    QCheckBox* cbUpper;
    QLineEdit* edInvalidChars;
    QCheckBox* cbQuotes;
    QCheckBox* cbTimeOffset;
    QSpinBox* spTimeOffset;
    QLabel* lblHours;
    TNvButton* btnGeneralFromAdvanced;
    // Certificate page
    QWidget* tsCertificate;
    QCheckBox* cbVerify;
    QRadioButton* rbAuthorities;
    QRadioButton* rbInteractive;
    QRadioButton* rbFingerprint;
    QLineEdit* edFingerprint;
    TNvButton* btnFingerprint;
    TNvButton* btnGeneralFromCert;
    QMenu* pmHistory;
    TNvButton* btnOk;
    TNvButton* btnCancel;

    // The reactions, also for the tests.
    void SecureModeChanged(int index);
    void SpecifyPassword();
    void SelectRemoteDir();
    void InsertPlaceholder();
    // Runs the proxy dialog; the check box follows whether a proxy mode is set afterwards.
    void EditProxy();
    void EditHistory(THistoryCombo* box);

public slots:
    void done(int result) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void UpdateCertControls();
    void UpdateProxyText();
    void ShowPassword();

    QString FPassword;
    TFtpProxyParams FProxy;
    bool FBackup = true;
    THistoryCombo* FMenuBox = nullptr;
};

// Creates the dialog, loads its histories, runs Execute, frees it.
bool EditFtpSettings(TFtpParams& aFtpPar, bool backup, int aPage);

// Lets the FTP clients that ConnectFtp makes ask the user about a server certificate with the
// window "Accept server certificate" (which refuses at once without a display).
void InstallFtpCertConfirmation();

} // namespace qv
