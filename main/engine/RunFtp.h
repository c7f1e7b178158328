// The FTP client of a backup run as the destination connection and the time-stamp file use it:
// connection, remote directories and small transfers. The FTP layer implements it around its
// client; tests use a double.
#pragma once

#include "task/FtpParams.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace qv {

class TRunFtp
{
public:
    virtual ~TRunFtp() = default;

    // The client can encrypt the connection (TLS).
    virtual bool TlsAvailable() const = 0;
    virtual void SetTempDir(const QString& dir) = 0;
    // The protocol log file of the connection.
    virtual void SetLogName(const QString& fileName) = 0;
    // The connection settings with the passwords to use, the proxy's included. The client keeps
    // them only for this connection.
    virtual void SetParams(const TFtpParams& params) = 0;
    // True when connected and logged in after at most Attempts tries.
    virtual bool DoConnect(int attempts) = 0;
    // The server's greeting: its reply code and its text lines.
    virtual int GreetingCode() const = 0;
    virtual QStringList GreetingText() const = 0;
    // Sends a raw command; the reply code, with the reply's text lines in Reply.
    virtual int SendCmd(const QString& command, QStringList& reply) = 0;
    // The features the server announced, as one text.
    virtual QString Capabilities() const = 0;
    // Changes into Dir (absolute or relative to the current directory).
    virtual bool SetRemoteDir(const QString& dir) = 0;
    // Changes into Dir, creating every missing level.
    virtual bool ForceDir(const QString& dir) = 0;
    virtual QString CurrentDir() const = 0;
    virtual int LastReplyCode() const = 0;
    // The text of the last failure.
    virtual QString LastErrorText() const = 0;

    // Transfers in the current remote directory; 0 or a file-operation code (FileErrors.h).
    // Flush stores Data as Name, replacing a file of that name unless Append is set.
    [[nodiscard]] virtual int Flush(const QByteArray& data, const QString& name, bool append) = 0;
    // The listing of the current remote directory holds a file Name.
    virtual bool FtpFileExists(const QString& name) = 0;
    [[nodiscard]] virtual int Fill(const QString& name, QByteArray& data) = 0;

    // Deletes the files below Dir (with Recursive also its subfolders and theirs); Dir itself
    // stays. Count receives the files deleted. False on the first failure.
    virtual bool DeleteTree(const QString& dir, bool recursive, int& count) = 0;
    // Removes every empty folder below Dir, bottom up, until Cancelled answers true; the
    // folders removed.
    virtual int DeleteEmptyDirs(const QString& dir, const std::function<bool()>& cancelled) = 0;
    // Connects again when the connection was closed or lost, and changes into Dir.
    virtual bool ReConnect(const QString& dir) = 0;
    // Closes the connection (while a long local step runs); ReConnect opens it again.
    virtual void Disconnect() = 0;
};

} // namespace qv
