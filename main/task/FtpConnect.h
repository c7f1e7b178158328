// Connecting an FTP client from the FTP settings of a task: the missing passwords are asked
// through the prompt service, the server certificate is confirmed through a callback that the
// windows install.
#pragma once

#include "services/ExtFtp.h"
#include "task/FtpParams.h"

#include <memory>

namespace qv {

// Who confirms a server certificate the user is asked about. None is installed until a program
// with windows installs one: then every such certificate is refused at once, so that a run
// without a display never waits for an answer.
void SetFtpCertConfirmation(TConfirmPeerCert confirm);
TConfirmPeerCert FtpCertConfirmation();

// The prompt for a missing password of the server (Proxy false) or of the proxy: true with
// the password on OK.
bool AskFtpConnectPassword(const QString& host, int port, const QString& username, bool proxy,
                           QString& password);

// Creates a client from the record (program's temporary folder, protocol log "QvFtp.log" in
// the log folder), asks for missing passwords, connects with the record's attempts and
// certificate check and enters its remote directory, creating missing levels. True with the
// connected client in Ftp; on any failure, or when a password prompt is cancelled, false and
// Ftp is empty. The caller reports the failure with the client's error text, which is lost
// with the client: ErrorText receives it.
bool ConnectFtp(const TFtpParams& aFtpPar, std::unique_ptr<TExtFtp>& aFtp,
                QString* errorText = nullptr);

} // namespace qv
