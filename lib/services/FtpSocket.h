// The connections of the FTP client: a TCP socket with time-outs, optionally wrapped in TLS,
// and the errors they raise in the four kinds the client's retry logic tells apart.
#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

#include <openssl/ssl.h>

#include <stdexcept>

namespace qv {

// What went wrong on a connection or in a reply: the retry logic of the client retries the
// first three kinds after a reconnect and ends at once on a reply error.
enum TFtpErrorKind : int {
    ekReadTimeout,
    ekSocket,
    ekClosed,
    ekReply,
};

class EFtpError : public std::runtime_error
{
public:
    EFtpError(TFtpErrorKind kind, const QString& message)
        : std::runtime_error(message.toStdString())
        , Kind(kind)
        , Message(message)
    {
    }
    TFtpErrorKind Kind;
    QString Message;
};

// One TCP connection (control or data), blocking from the caller's view, every wait bounded by
// the time-out given (0 or less: no limit).
class TFtpSocket
{
public:
    TFtpSocket() = default;
    ~TFtpSocket();
    TFtpSocket(const TFtpSocket&) = delete;
    TFtpSocket& operator=(const TFtpSocket&) = delete;

    // Connects to Host (a name or a numeric address) and Port; IPv6 only with UseIPv6, IPv4
    // only without. Raises ekSocket on failure, ekReadTimeout when ConnectTimeout passes.
    void Connect(const QString& host, int port, bool useIPv6, int connectTimeout);
    // Takes over an accepted socket (active data connections).
    void Attach(int fd);
    // Listens on the local address of Control, any port; returns the port.
    int Listen(const TFtpSocket& control);
    // Waits for the server's connection to a listening socket and takes it over. Only a
    // connection from the peer of Control is taken: one from any other address is closed unread
    // (it could be fed a download or read an upload), and the wait goes on.
    void Accept(int timeout, const TFtpSocket& control);
    void Close();
    bool IsOpen() const { return FFd >= 0; }
    // False when the peer has closed the connection (or it failed).
    bool IsAlive() const;
    int Fd() const { return FFd; }
    // The numeric address of the peer and of this end, and whether they are IPv6.
    QString PeerAddress() const;
    QString LocalAddress() const;
    bool IsIPv6() const;

    // The TLS handshake as a client over the open socket. Session: one to resume (data
    // connections resume the control connection's session, as servers may require). Raises
    // ekSocket when the handshake fails.
    void StartTls(SSL_CTX* context, SSL_SESSION* session, int timeout);
    bool IsSecure() const { return FSsl != nullptr; }
    SSL* Ssl() const { return FSsl; }
    // Sends the TLS close notification (servers wait for it at the end of an upload).
    void ShutdownTls(int timeout);

    void WriteAll(const char* data, qint64 size, int timeout);
    void WriteAll(const QByteArray& data, int timeout)
    {
        WriteAll(data.constData(), data.size(), timeout);
    }
    // Up to Size bytes; 0 at the end of the stream. Raises ekReadTimeout when Timeout passes
    // (or Deadline, which may bound several reads together).
    qint64 ReadSome(char* data, qint64 size, int timeout);
    qint64 ReadSome(char* data, qint64 size, const QDeadlineTimer& deadline);
    // One line without its CR LF, read by Deadline; raises ekClosed when the stream ends before a
    // line break, ekReply when MaxLength bytes come without one.
    QByteArray ReadLine(const QDeadlineTimer& deadline, qsizetype maxLength);

    // TCP keep-alive probes after Idle ms of silence, every Interval ms; off with Idle 0.
    void SetKeepAlive(int idle, int interval);

private:
    // Waits until the socket is readable (Events POLLIN) or writable (POLLOUT).
    void Wait(short events, const QDeadlineTimer& deadline);
    // Drives one SSL call that wants to read or write to completion.
    void WaitSsl(int sslResult, const QDeadlineTimer& deadline);

    int FFd = -1;
    int FListenFd = -1;
    SSL* FSsl = nullptr;
    QByteArray FBuffer;
};

// A wait of Timeout ms from now; none for 0 or less.
QDeadlineTimer FtpDeadline(int timeout);

// The text of OpenSSL's error queue (emptied), or Fallback when it holds nothing.
QString TlsErrorText(const QString& fallback);

} // namespace qv
