/*
 * Runs a modal window that edits a copy of an FTP proxy record and writes it back only when the
 * user confirms. Execute fills the controls through Prepare, runs the window and, after OK, reads
 * the controls back through TakeValues. In between, the override of done refuses OK while the port
 * text is invalid, so TakeValues relies on that check having passed. Both share PortOf, which
 * keeps the test and the stored value in agreement.
 */
#include "task/ui/FtpProxyDlg.h"

#include "base/ExtSysUtils.h"
#include "base/Prompts.h"
#include "controls/RadioGroup.h"
#include "controls/WinUtilsUi.h"
#include "platform/Gettext.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// Must equal the number of entries given to rgMethod, since Prepare uses it as the bound for a
// valid index.
constexpr int MethodCount = 6;

// The port of the text, -1 when it is no whole number from 0 to 65535.
int PortOf(const QString& text)
{
    bool ok = false;
    // Blanks around the number are accepted: " 21 " gives 21, while "65536", "-1", "abc" and an
    // empty text all give -1.
    const int port = text.trimmed().toInt(&ok);
    return ok && port >= 0 && port <= 65535 ? port : -1;
}

} // namespace

TFtpProxyDialog::TFtpProxyDialog(QWidget* parent)
    : TProgramDialog(parent)
{
    setWindowTitle(_("FTP proxy server options"));
    SetHintsFollowSetting(true);
    const int gap = ScaleToFormPpi(8, this);

    rgMethod = new TRadioGroup(_("Connection method"), this);
    rgMethod->setObjectName(u"rgMethod"_s);
    // The order of the entries is part of the stored data: the entry at index i stands for Mode i
    // + 1, so a new one belongs at the end.
    rgMethod->SetItems({_("Send command USER user@hostname"), _("Send command SITE (with logon)"),
                        _("Send command OPEN"), _("USER user@firewalluser@hostname"),
                        _("Transparent"), _("USER hostuserID@hostname firewallUsername")});

    // The placeholder of each field is also its hint, so that F11 says what the field wants.
    const auto edit = [this](const char* name, const QString& placeholder) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        e->setPlaceholderText(placeholder);
        e->setToolTip(placeholder);
        return e;
    };
    edProxy = edit("edProxy", _("Name or address of the proxy server"));
    edtPort = edit("edtPort", _("Port number (0 to 65535)"));
    // The length limit alone does not make the text a valid port, as "70000" or letters still fit;
    // done makes the real check.
    edtPort->setMaxLength(6);
    edtPort->setFixedWidth(fontMetrics().horizontalAdvance(u"0000000"_s)
                           + ScaleToFormPpi(16, this));
    edUser = edit("edUser", _("User name on the proxy server"));
    edProxyPwd = edit("edProxyPwd", _("Password on the proxy server"));
    edProxyPwd->setEchoMode(QLineEdit::Password);
    edProxyPwd->setMinimumWidth(ScaleToFormPpi(200, this));
    cbShowPwd = new QCheckBox(_("Show password"), this);
    cbShowPwd->setObjectName(u"cbShowPwd"_s);
    connect(cbShowPwd, &QCheckBox::toggled, this, [this](bool on) {
        edProxyPwd->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password);
    });

    auto* fields = new QGridLayout;
    fields->setHorizontalSpacing(gap);
    fields->addWidget(NewBuddyLabel(_("Server name:"), edProxy, this), 0, 0);
    fields->addWidget(edProxy, 0, 1);
    fields->addWidget(NewBuddyLabel(_("Port:"), edtPort, this), 0, 2);
    fields->addWidget(edtPort, 0, 3);
    fields->addWidget(NewBuddyLabel(_("User name:"), edUser, this), 1, 0);
    fields->addWidget(edUser, 1, 1, 1, 3);
    fields->addWidget(NewBuddyLabel(_("Password:"), edProxyPwd, this), 2, 0);
    fields->addWidget(edProxyPwd, 2, 1, 1, 3);
    fields->addWidget(cbShowPwd, 3, 1, 1, 3);
    fields->setColumnStretch(1, 1);

    btnOk = NewProgramOkButton(this);
    btnCancel = NewProgramCancelButton(this);
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(gap, gap, gap, gap);
    main->addWidget(rgMethod);
    main->addSpacing(gap / 2);
    main->addLayout(fields);
    main->addSpacing(gap / 2);
    main->addLayout(NewButtonRow(nullptr, btnOk, btnCancel));
    main->setSizeConstraint(QLayout::SetFixedSize);
}

void TFtpProxyDialog::Prepare(const TFtpProxyParams& aProxyPar, bool showPwd)
{
    cbShowPwd->setVisible(showPwd);
    // Unticking fires the toggled handler if the box was ticked, so a dialog used again starts
    // with the password masked.
    cbShowPwd->setChecked(false);
    edProxy->setText(aProxyPar.Server);
    edtPort->setText(QString::number(aProxyPar.Port));
    edUser->setText(aProxyPar.Username);
    edProxyPwd->setText(aProxyPar.Password);
    const int index = aProxyPar.Mode - 1;
    // Mode 3 selects index 2. Mode 0 gives -1 and Mode 7 gives 6, both outside the list, so the
    // first method is selected instead.
    rgMethod->SetItemIndex(index >= 0 && index < MethodCount ? index : 0);
    edProxy->setFocus();
}

void TFtpProxyDialog::TakeValues(TFtpProxyParams& aProxyPar) const
{
    aProxyPar.Server = edProxy->text().trimmed();
    aProxyPar.Port = PortOf(edtPort->text());
    aProxyPar.Username = edUser->text().trimmed();
    aProxyPar.Password = edProxyPwd->text();
    // Without a selection the index is raised to 0, so the stored Mode is at least 1: confirming
    // the window always leaves a proxy method set, even if the record came in with Mode 0.
    aProxyPar.Mode = std::max(rgMethod->ItemIndex(), 0) + 1;
}

void TFtpProxyDialog::done(int result)
{
    // Returning without calling the base class keeps the window open, with the wrong text selected
    // for retyping. Other results, such as Cancel, pass whatever the port field holds.
    if (result == mrOk && PortOf(edtPort->text()) < 0) {
        ErrorDialog(SafeFormat(_("Invalid port number (%s)"), {edtPort->text()}));
        edtPort->setFocus();
        edtPort->selectAll();
        return;
    }
    TProgramDialog::done(result);
}

bool TFtpProxyDialog::Execute(TFtpProxyParams& aProxyPar, bool showPwd)
{
    Prepare(aProxyPar, showPwd);
    if (ExecModal() != mrOk)
        return false;
    // Reached only after OK went through done, so the port read here lies between 0 and 65535 and
    // the -1 of PortOf is not stored.
    TakeValues(aProxyPar);
    return true;
}

bool EditFtpProxy(TFtpProxyParams& aProxyPar, bool showPwd)
{
    TFtpProxyDialog dialog;
    return dialog.Execute(aProxyPar, showPwd);
}

} // namespace qv
