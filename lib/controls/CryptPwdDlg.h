// The prompt for an encryption password.
#pragma once

#include "controls/PasswordDlg.h"

#include <QByteArray>
#include <QString>

class QLabel;
class QLineEdit;
class QWidget;

namespace qv {

// Asks twice for the encryption password a backup run needs, with a minimum length.
class TCryptPwdDialog : public TPasswordForm
{
    Q_OBJECT

public:
    explicit TCryptPwdDialog(QWidget* parent = nullptr);

    // True and Pwd := the entry on OK (both entries equal, empty or at least MinLen long);
    // Pwd unchanged otherwise.
    bool Execute(const QString& title, const QString& prompt, QString& pwd, int minLen);
    // With the password as UTF-8 bytes, the form the encryption layer takes.
    bool Execute(const QString& title, const QString& prompt, QByteArray& pwd, int minLen);

    QWidget* paPwd;
    QLabel* lblPrompt;
    QLabel* Label1;
    QLineEdit* edtPwd;
    QLabel* laRepeat;
    QLineEdit* edtRepPwd;
    QWidget* paBottom;
    TNvButton* OKBtn;
    TNvButton* CancelBtn;
    TSvgImageList* imlGlyphs;

protected:
    // The closing check of the two entries.
    bool CanCloseOk() override;

private:
    int FMinLen = 0;
};

// The window being shown, nullptr while there is none.
extern TCryptPwdDialog* CryptPwdDialog;

bool AskEncryptionPassword(const QString& title, const QString& prompt, QByteArray& pwd,
                           int minLen);

} // namespace qv
