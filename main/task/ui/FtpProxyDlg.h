// The FTP proxy of a task's FTP settings: connection method, server, port and account.
#pragma once

#include "controls/ProgramDialog.h"
#include "task/FtpParams.h"

class QCheckBox;
class QLineEdit;

namespace qv {

class TRadioGroup;

// "FTP proxy server options". The record changes only on OK, which needs a port from 0 to
// 65535.
class TFtpProxyDialog : public TProgramDialog
{
    Q_OBJECT

public:
    explicit TFtpProxyDialog(QWidget* parent = nullptr);

    // "Show password" is offered only with ShowPwd; true on OK.
    bool Execute(TFtpProxyParams& aProxyPar, bool showPwd);
    // The controls from the record (method index Mode - 1, the first one for no proxy).
    void Prepare(const TFtpProxyParams& aProxyPar, bool showPwd);
    void TakeValues(TFtpProxyParams& aProxyPar) const;

    TRadioGroup* rgMethod;
    QLineEdit* edProxy;
    QLineEdit* edtPort;
    QLineEdit* edUser;
    QLineEdit* edProxyPwd;
    QCheckBox* cbShowPwd;
    TNvButton* btnOk;
    TNvButton* btnCancel;

public slots:
    void done(int result) override;
};

bool EditFtpProxy(TFtpProxyParams& aProxyPar, bool showPwd);

} // namespace qv
