/*
 * Turns the FTP settings of a task into a connected client. ConnectFtp builds the client, fills
 * the gaps in the passwords through AskFtpConnectPassword, and hands the client over only after
 * both the login and the change to the remote folder have succeeded. The certificate callback is
 * state shared by the whole program: each client takes its own copy when it is set up, so a
 * callback must be installed before ConnectFtp runs.
 */
#include "task/FtpConnect.h"

#include "base/BuConsts.h"
#include "base/ExtSysUtils.h"
#include "base/PathUtils.h"
#include "base/Prompts.h"
#include "base/QvUtils.h"
#include "platform/Gettext.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

TConfirmPeerCert& CertConfirmation()
{
    // Created on the first call, so it can be used during static initialisation of other units
    // too.
    static TConfirmPeerCert confirm;
    return confirm;
}

} // namespace

void SetFtpCertConfirmation(TConfirmPeerCert confirm)
{
    CertConfirmation() = std::move(confirm);
}

TConfirmPeerCert FtpCertConfirmation()
{
    return CertConfirmation();
}

bool AskFtpConnectPassword(const QString& host, int port, const QString& username, bool proxy,
                           QString& password)
{
    const QString pattern = proxy
        ? _("Connection to FTP proxy server: %s:%u\r\nfor user: %s\r\nrequires a password!")
        : _("Connection to FTP server: %s:%u\r\nfor user: %s\r\nrequires a password!");
    TPasswordRequest request;
    request.Title = _("FTP connection");
    request.Prompt = SafeFormat(pattern, {host, port, username});
    // Typed into a local first: after a cancel the caller's password is unchanged.
    QString typed;
    if (Prompts().Password(request, typed) != mrOk)
        return false;
    password = typed;
    return true;
}

bool ConnectFtp(const TFtpParams& aFtpPar, std::unique_ptr<TExtFtp>& aFtp, QString* errorText)
{
    // The old client goes first, so every early return below leaves aFtp empty.
    aFtp.reset();
    if (errorText)
        errorText->clear();
    // Here, as after a cancelled prompt, errorText stays empty; only a failed connection fills it.
    if (aFtpPar.Host.isEmpty() || aFtpPar.Username.isEmpty())
        return false;
    const TCertInfos certs = DefaultCertInfos();
    auto ftp = std::make_unique<TExtFtp>(certs.CertDir, certs.RootCertFile, certs.CertFile,
                                         certs.KeyFile, certs.Password);
    ftp->SetTempDir(ForcedDirOrDefault(ActiveTempDir, DefaultTempDir));
    ftp->SetLogname(AddPath(GetLogDir(), u"QvFtp.log"_s));
    ftp->SetParams(FtpConnectParams(aFtpPar));
    ftp->OnConfirmCert = FtpCertConfirmation();

    // Works on a copy: a password typed by the user is not written back to the task's settings.
    QString password = aFtpPar.Password;
    if (password.isEmpty()
        && !AskFtpConnectPassword(aFtpPar.Host, aFtpPar.Port, aFtpPar.Username, false, password))
        return false;
    const TFtpProxyParams& proxy = aFtpPar.Proxy;
    if (proxy.Mode > 0) {
        QString proxyPassword = proxy.Password;
        // A proxy without an account of its own needs no password.
        if (proxyPassword.isEmpty() && !proxy.Username.isEmpty()
            && !AskFtpConnectPassword(proxy.Server, proxy.Port, proxy.Username, true,
                                      proxyPassword))
            return false;
        ftp->Proxy.ProxyType = proxy.Mode;
        ftp->Proxy.Host = proxy.Server;
        ftp->Proxy.Port = proxy.Port;
        ftp->Proxy.Username = proxy.Username;
        ftp->Proxy.Password = TSecretText(proxyPassword);
    }
    ftp->Password = TSecretText(password);
    // A stored count of 0 or less still gives one attempt. SetRemoteDir runs only when DoConnect
    // has succeeded.
    if (!ftp->DoConnect(std::max(1, aFtpPar.ConnAttempts), true)
        || !ftp->SetRemoteDir(aFtpPar.Directory)) {
        // Fetched before the return, which destroys the client together with its text.
        if (errorText)
            *errorText = ftp->IndyError();
        return false;
    }
    aFtp = std::move(ftp);
    return true;
}

} // namespace qv
