/*
 * Asks for a user name and password in a modal dialog built from three stacked panels: the account
 * fields, an optional repeat field and the buttons. EditAccount creates a dialog for one question
 * and hands over to Execute, which fills the fields through Prepare, runs the window and copies
 * the entries back on OK. The closing passes through done, which can refuse an OK while the repeat
 * field is in use. The confirm flag and minimum length that Prepare stores are what done checks
 * against.
 */
#include "task/ui/AccountDlg.h"

#include "base/Prompts.h"
#include "controls/NewPwdDlg.h"
#include "controls/WinUtilsUi.h"
#include "platform/Gettext.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// The parent owns the returned field. The name must be plain Latin-1, as it is converted without
// decoding.
QLineEdit* NewField(const char* name, const QString& placeholder, bool masked, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setPlaceholderText(placeholder);
    if (masked)
        edit->setEchoMode(QLineEdit::Password);
    return edit;
}

} // namespace

TAccountDialog::TAccountDialog(QWidget* parent)
    : TProgramDialog(parent)
{
    SetHintsFollowSetting(true);
    const int gap = ScaleToFormPpi(10, this);

    // The panels stack without gaps, so the window is exactly as high as the panels shown.
    pnTop = new QWidget(this);
    laHint = new QLabel(pnTop);
    laHint->setObjectName(u"laHint"_s);
    // Plain text keeps a path containing characters such as "<" from being read as markup, and
    // keeps the line break that AccountHint puts before the path.
    laHint->setTextFormat(Qt::PlainText);
    edtName = NewField("edtName", _("User name"), false, pnTop);
    edtPwd = NewField("edtPwd", _("Password"), true, pnTop);
    edtName->setMinimumWidth(ScaleToFormPpi(220, this));
    auto* top = new QGridLayout(pnTop);
    top->setContentsMargins(gap, gap, gap, gap / 2);
    top->addWidget(laHint, 0, 0, 1, 2);
    top->addWidget(NewBuddyLabel(_("Name:"), edtName, pnTop), 1, 0);
    top->addWidget(edtName, 1, 1);
    top->addWidget(NewBuddyLabel(_("Password:"), edtPwd, pnTop), 2, 0);
    top->addWidget(edtPwd, 2, 1);
    top->setColumnStretch(1, 1);

    pnConfirm = new QWidget(this);
    edtRepPwd = NewField("edtRepPwd", _("Confirm password"), true, pnConfirm);
    auto* middle = new QGridLayout(pnConfirm);
    middle->setContentsMargins(gap, gap / 2, gap, gap / 2);
    middle->addWidget(NewBuddyLabel(_("Repeat password:"), edtRepPwd, pnConfirm), 0, 0);
    middle->addWidget(edtRepPwd, 0, 1);
    middle->setColumnStretch(1, 1);

    pnBottom = new QWidget(this);
    btnShow = new TNvButton(_("Show password"), pnBottom);
    btnShow->setObjectName(u"btnShow"_s);
    btnShow->setCheckable(true);
    // Push buttons in a dialog are auto-default, so Enter could otherwise toggle the password
    // display.
    btnShow->setAutoDefault(false);
    connect(btnShow, &QPushButton::toggled, this, &TAccountDialog::ShowPasswordClick);
    btnOk = NewProgramOkButton(pnBottom);
    btnCancel = NewProgramCancelButton(pnBottom);
    QHBoxLayout* buttons = NewButtonRow(btnShow, btnOk, btnCancel);
    buttons->setContentsMargins(gap, gap / 2, gap, gap);
    pnBottom->setLayout(buttons);

    // Both labelled columns line up although they sit in separate panels.
    const int labelWidth = std::max(top->itemAtPosition(2, 0)->widget()->sizeHint().width(),
                                    middle->itemAtPosition(0, 0)->widget()->sizeHint().width());
    top->setColumnMinimumWidth(0, labelWidth);
    middle->setColumnMinimumWidth(0, labelWidth);

    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);
    main->addWidget(pnTop);
    main->addWidget(pnConfirm);
    main->addWidget(pnBottom);
    // The layout holds the window at its size hint, so it shrinks when Prepare hides a panel or
    // the hint.
    main->setSizeConstraint(QLayout::SetFixedSize);
}

void TAccountDialog::Prepare(const QString& title, const QString& hint, const QString& user,
                             const QString& pwd, bool confirm, bool show, int minLen)
{
    setWindowTitle(title);
    laHint->setText(hint);
    laHint->setVisible(!hint.isEmpty());
    edtName->setText(user);
    edtPwd->setText(pwd);
    // The repeat field starts with the same password, so an unchanged one doesn't have to be typed
    // again to match.
    edtRepPwd->setText(pwd);
    FConfirm = confirm;
    FMinLen = minLen;
    pnConfirm->setVisible(confirm);
    btnShow->setChecked(false);
    btnShow->setVisible(show);
    // Unchecking a button that is already unchecked emits no signal, so the masking is set here
    // directly.
    ShowPasswordClick(false);
    edtName->setFocus();
}

void TAccountDialog::TakeValues(QString& user, QString& pwd) const
{
    user = edtName->text();
    pwd = edtPwd->text();
}

bool TAccountDialog::Execute(const QString& title, const QString& hint, QString& user,
                             QString& pwd, bool confirm, bool show, int minLen)
{
    Prepare(title, hint, user, pwd, confirm, show, minLen);
    const bool ok = ExecModal() == mrOk;
    if (ok)
        TakeValues(user, pwd);
    // Both fields are emptied after OK and cancel alike, which must come after TakeValues has read
    // them.
    edtPwd->clear();
    edtRepPwd->clear();
    return ok;
}

void TAccountDialog::done(int result)
{
    // Returning without the inherited call keeps the window open. Cancelling skips the check, and
    // without the repeat field the minimum length isn't applied: with FMinLen 8, a password of 3
    // characters is accepted.
    if (result == mrOk && FConfirm
        && !CheckNewPassword(edtPwd, edtRepPwd, FMinLen,
                             _("Minimum length of password is %u characters"),
                             _("Passwords do not match!")))
        return;
    TProgramDialog::done(result);
}

void TAccountDialog::ShowPasswordClick(bool shown)
{
    const QLineEdit::EchoMode mode = shown ? QLineEdit::Normal : QLineEdit::Password;
    edtPwd->setEchoMode(mode);
    edtRepPwd->setEchoMode(mode);
}

QString AccountHint(const QString& path)
{
    return _("User account for connection to") + u'\n' + path;
}

bool EditAccount(const QString& title, const QString& hint, QString& user, QString& pwd,
                 bool confirm, bool show, int minLen)
{
    TAccountDialog dialog;
    return dialog.Execute(title, hint, user, pwd, confirm, show, minLen);
}

} // namespace qv
