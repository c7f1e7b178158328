/*
 * Asks twice for a password and hands it over as text or as UTF-8 bytes. AskEncryptionPassword
 * calls the byte version of Execute, which wraps the QString version; that one clears the entries,
 * stores the minimum length and runs the window. CanCloseOk checks both entries against FMinLen,
 * so Execute has to set it before the window opens. While the window runs, CryptPwdDialog points
 * to it.
 */
#include "controls/CryptPwdDlg.h"

#include "base/BuConsts.h"
#include "base/Prompts.h"
#include "base/WinUtils.h"
#include "controls/NewPwdDlg.h"
#include "controls/NvButtons.h"
#include "controls/PasswordDlg.h"
#include "controls/SvgImageList.h"
#include "controls/WinUtilsUi.h"
#include "controls/ZipImages.h"
#include "platform/Gettext.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

namespace qv {

TCryptPwdDialog* CryptPwdDialog = nullptr;

// This window belongs to the backup run: it translates in the program's own text domain and
// takes the program's default icons.
TCryptPwdDialog::TCryptPwdDialog(QWidget* parent)
    : TPasswordForm(parent, false)
{
    imlGlyphs = new TSvgImageList(16, this);
    imlGlyphs->AddBuiltin(QStringLiteral("dialogs"),
                          {QStringLiteral("ok"), QStringLiteral("cancel")});
    ReplaceDefaultIcons({imlGlyphs->Collection()});

    const int gap = ScaleToFormPpi(10, this);

    paPwd = new QWidget(this);
    lblPrompt = new QLabel(paPwd);
    // Shows a prompt that holds markup characters such as "<" literally.
    lblPrompt->setTextFormat(Qt::PlainText);
    lblPrompt->setContentsMargins(0, 0, 0, gap / 2);
    Label1 = new QLabel(_("Enter password:"), paPwd);
    edtPwd = NewPasswordEdit(_("Password"), paPwd);
    Label1->setBuddy(edtPwd);
    laRepeat = new QLabel(_("Repeat password:"), paPwd);
    edtRepPwd = NewPasswordEdit(_("Confirm password"), paPwd);
    laRepeat->setBuddy(edtRepPwd);
    auto* grid = new QGridLayout(paPwd);
    grid->setContentsMargins(gap, gap, gap, gap / 2);
    grid->setVerticalSpacing(gap / 2);
    grid->addWidget(lblPrompt, 0, 0, 1, 2);
    grid->addWidget(Label1, 1, 0);
    grid->addWidget(edtPwd, 1, 1);
    grid->addWidget(laRepeat, 2, 0);
    grid->addWidget(edtRepPwd, 2, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnMinimumWidth(1, ScaleToFormPpi(200, this));

    paBottom = new QWidget(this);
    // Fills OKBtn and CancelBtn, so it must come before they are added to the layout.
    NewOkCancelButtons(_("OK"), _("Cancel"), imlGlyphs, paBottom, OKBtn, CancelBtn);
    auto* bottomLayout = new QHBoxLayout(paBottom);
    bottomLayout->setContentsMargins(gap, gap / 2, gap, gap);
    bottomLayout->addStretch(1);
    bottomLayout->addWidget(OKBtn);
    bottomLayout->addWidget(CancelBtn);

    StackPanels({paPwd, paBottom});

    SetStaticTabStops(this, ScreenReaderActive);
}

bool TCryptPwdDialog::Execute(const QString& title, const QString& prompt, QString& pwd, int minLen)
{
    // Comes first so that neither the entries nor pwd change when the prompt is not shown.
    if (PasswordPromptNotShown(title))
        return false;
    setWindowTitle(title);
    lblPrompt->setText(prompt);
    // Removes what an earlier Execute on the same dialog left in the entries.
    edtPwd->clear();
    edtRepPwd->clear();
    FMinLen = minLen;
    edtPwd->setFocus();
    CryptPwdDialog = this;
    const int result = ShowModalAt(CenterOnMainForm);
    // Reset before the result is looked at, so a cancelled prompt leaves no stale pointer either.
    CryptPwdDialog = nullptr;
    if (result != mrOk)
        return false;
    pwd = edtPwd->text();
    return true;
}

bool TCryptPwdDialog::Execute(const QString& title, const QString& prompt, QByteArray& pwd,
                              int minLen)
{
    // A local text keeps pwd untouched on cancel. The byte count can exceed the character count:
    // "ä" takes two bytes in UTF-8.
    QString typed;
    if (!Execute(title, prompt, typed, minLen))
        return false;
    pwd = typed.toUtf8();
    return true;
}

bool TCryptPwdDialog::CanCloseOk()
{
    return CheckNewPassword(edtPwd, edtRepPwd, FMinLen,
                            _("Minimum length of password is %u characters"),
                            _("Passwords do not match!"));
}

bool AskEncryptionPassword(const QString& title, const QString& prompt, QByteArray& pwd, int minLen)
{
    TCryptPwdDialog dialog;
    return dialog.Execute(title, prompt, pwd, minLen);
}

} // namespace qv
