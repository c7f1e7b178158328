/*
 * Runs non-blocking TCP sockets, plain or through OpenSSL, so that callers see blocking calls that
 * end with a result or an EFtpError. A descriptor comes from Connect, from Attach or from Listen
 * followed by Accept, and StartTls may then wrap it. Connect, Attach and Listen begin with Close,
 * which drops whatever was held before. Reads and writes try the system or OpenSSL call first and
 * turn to Wait or WaitSsl only when it cannot finish. ReadLine keeps the bytes after a line break
 * in FBuffer, and ReadSome hands those out before it touches the socket.
 */
#include "services/FtpSocket.h"

#include <QtGlobal>

#include <openssl/err.h>

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

QString ErrnoText(const QString& what, int err)
{
    return u"%1: %2"_s.arg(what, QString::fromLocal8Bit(std::strerror(err)));
}

// The port is left out, so two connections from the same host give equal texts, which Accept
// relies on.
QString AddressText(const sockaddr_storage& addr)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(addr).sin6_addr, text,
                  sizeof text);
    else
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(addr).sin_addr, text, sizeof text);
    return QString::fromLatin1(text);
}

// The wait of poll() until Deadline: -1 for none.
int PollTimeout(const QDeadlineTimer& deadline)
{
    // remainingTime() is 0 once the deadline has passed, so poll() still looks once without
    // waiting. The cap keeps a very long wait within the int that poll() takes.
    return deadline.isForever() ? -1 : int(qMin<qint64>(deadline.remainingTime(), INT_MAX));
}

void SetNonBlocking(int fd)
{
    // The present flags are read first so that O_NONBLOCK is added to them and does not replace
    // them. FD_CLOEXEC keeps a program started by this process from inheriting the connection.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
}

} // namespace

QDeadlineTimer FtpDeadline(int timeout)
{
    return timeout > 0 ? QDeadlineTimer(timeout) : QDeadlineTimer(QDeadlineTimer::Forever);
}

QString TlsErrorText(const QString& fallback)
{
    QString text;
    // Each call removes the oldest entry and gives 0 on an empty queue, so two errors come out as
    // "first; second" and neither is left over for a later call.
    while (const unsigned long err = ERR_get_error()) {
        char buf[256];
        ERR_error_string_n(err, buf, sizeof buf);
        if (!text.isEmpty())
            text += u"; "_s;
        text += QString::fromLatin1(buf);
    }
    return text.isEmpty() ? fallback : text;
}

TFtpSocket::~TFtpSocket()
{
    Close();
}

void TFtpSocket::Wait(short events, const QDeadlineTimer& deadline)
{
    pollfd p {FFd, events, 0};
    for (;;) {
        // The time left is worked out anew in each round, so signals do not lengthen the wait. A
        // failed or hung-up socket also gives n > 0; the caller's next read or write then reports
        // the error.
        const int n = poll(&p, 1, PollTimeout(deadline));
        if (n > 0)
            return;
        if (n == 0)
            throw EFtpError(ekReadTimeout, u"Read timed out."_s);
        if (errno != EINTR)
            throw EFtpError(ekSocket, ErrnoText(u"Socket error"_s, errno));
    }
}

void TFtpSocket::Connect(const QString& host, int port, bool useIPv6, int connectTimeout)
{
    Close();
    addrinfo hints {};
    hints.ai_family = useIPv6 ? AF_INET6 : AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const int rc = getaddrinfo(host.toUtf8().constData(), QByteArray::number(port).constData(),
                               &hints, &list);
    if (rc != 0)
        throw EFtpError(ekSocket,
                        u"Could not resolve host \"%1\": %2"_s.arg(
                            host, QString::fromLocal8Bit(gai_strerror(rc))));
    QString lastError = u"Could not connect"_s;
    // The addresses are tried in the resolver's order. A refused connection moves on to the next
    // address, while a time-out ends the whole attempt.
    for (addrinfo* ai = list; ai; ai = ai->ai_next) {
        const int fd = socket(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
        if (fd < 0) {
            lastError = ErrnoText(u"Socket error"_s, errno);
            continue;
        }
        SetNonBlocking(fd);
        int result = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
        if (result < 0 && errno == EINPROGRESS) {
            pollfd p {fd, POLLOUT, 0};
            int n;
            do
                n = poll(&p, 1, connectTimeout > 0 ? connectTimeout : -1);
            while (n < 0 && errno == EINTR);
            if (n == 0) {
                ::close(fd);
                freeaddrinfo(list);
                throw EFtpError(ekReadTimeout, u"Connect timed out."_s);
            }
            // The socket becomes writable when the attempt is over, whether it worked or not;
            // SO_ERROR tells which. Copying the outcome to errno lets the code below treat delayed
            // and immediate failures alike.
            int err = 0;
            socklen_t len = sizeof err;
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
            result = err == 0 ? 0 : -1;
            errno = err;
        }
        if (result == 0) {
            const int one = 1;
            // Sends short commands at once instead of holding them back to be merged with later
            // data.
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            FFd = fd;
            freeaddrinfo(list);
            return;
        }
        // The text is made before close(), which may change errno.
        lastError = ErrnoText(u"Socket error"_s, errno);
        ::close(fd);
    }
    freeaddrinfo(list);
    throw EFtpError(ekSocket, lastError);
}

void TFtpSocket::Attach(int fd)
{
    Close();
    SetNonBlocking(fd);
    FFd = fd;
}

int TFtpSocket::Listen(const TFtpSocket& control)
{
    Close();
    sockaddr_storage addr {};
    socklen_t len = sizeof addr;
    // The control connection's own address is reused with port 0, which lets the system pick a
    // free port; the second getsockname() below reads that port back. The address family follows
    // the control connection too.
    getsockname(control.FFd, reinterpret_cast<sockaddr*>(&addr), &len);
    if (addr.ss_family == AF_INET6)
        reinterpret_cast<sockaddr_in6&>(addr).sin6_port = 0;
    else
        reinterpret_cast<sockaddr_in&>(addr).sin_port = 0;
    // Only FListenFd is set here: FFd stays -1, and IsOpen() false, until Accept succeeds.
    FListenFd = socket(addr.ss_family, SOCK_STREAM, 0);
    if (FListenFd < 0 || bind(FListenFd, reinterpret_cast<sockaddr*>(&addr), len) < 0
        || listen(FListenFd, 1) < 0)
        throw EFtpError(ekSocket, ErrnoText(u"Socket error"_s, errno));
    SetNonBlocking(FListenFd);
    len = sizeof addr;
    getsockname(FListenFd, reinterpret_cast<sockaddr*>(&addr), &len);
    return addr.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6&>(addr).sin6_port)
                                      : ntohs(reinterpret_cast<sockaddr_in&>(addr).sin_port);
}

void TFtpSocket::Accept(int timeout, const TFtpSocket& control)
{
    sockaddr_storage server {};
    socklen_t serverLen = sizeof server;
    if (getpeername(control.FFd, reinterpret_cast<sockaddr*>(&server), &serverLen) != 0)
        throw EFtpError(ekSocket, ErrnoText(u"Socket error"_s, errno));
    // One deadline covers all rounds, so refused connections do not prolong the wait.
    const QDeadlineTimer deadline = FtpDeadline(timeout);
    QString refused;
    for (;;) {
        pollfd p {FListenFd, POLLIN, 0};
        int n;
        do
            n = poll(&p, 1, PollTimeout(deadline));
        while (n < 0 && errno == EINTR);
        if (n == 0) {
            QString text = u"The server did not open the data connection."_s;
            if (!refused.isEmpty())
                text += u" A data connection from %1 was refused: it is not the server's address."_s
                            .arg(refused);
            throw EFtpError(ekReadTimeout, text);
        }
        sockaddr_storage peer {};
        socklen_t peerLen = sizeof peer;
        const int fd = accept(FListenFd, reinterpret_cast<sockaddr*>(&peer), &peerLen);
        if (fd < 0) {
            // A waiting connection can vanish between poll() and accept(). The listening socket is
            // non-blocking, so this shows up as an error and leads back to the wait.
            if (errno == EAGAIN || errno == EINTR || errno == ECONNABORTED)
                continue;
            throw EFtpError(ekSocket, ErrnoText(u"Socket error"_s, errno));
        }
        if (AddressText(peer) != AddressText(server) || peer.ss_family != server.ss_family) {
            refused = AddressText(peer);
            ::close(fd);
            continue;
        }
        ::close(FListenFd);
        // Cleared so that Close does not close this number again, when it may already belong to
        // another descriptor.
        FListenFd = -1;
        SetNonBlocking(fd);
        FFd = fd;
        return;
    }
}

void TFtpSocket::Close()
{
    // SSL_free() leaves the descriptor open because SSL_set_fd() does not hand over its ownership,
    // so it is closed separately below. No close notification is sent here: ShutdownTls has to run
    // earlier where the peer expects one.
    if (FSsl) {
        SSL_free(FSsl);
        FSsl = nullptr;
    }
    if (FFd >= 0)
        ::close(FFd);
    if (FListenFd >= 0)
        ::close(FListenFd);
    FFd = FListenFd = -1;
    // Left-over bytes belong to the old connection and must not be read as replies on the next
    // one.
    FBuffer.clear();
}

bool TFtpSocket::IsAlive() const
{
    if (FFd < 0)
        return false;
    if (!FBuffer.isEmpty())
        return true;
    pollfd p {FFd, POLLIN, 0};
    // With a time-out of 0 this only looks: a silent connection counts as alive.
    if (poll(&p, 1, 0) <= 0)
        return true;
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL))
        return false;
    char c;
    // MSG_PEEK leaves the byte in place for the next real read. A result of 0 means that the peer
    // has closed its side.
    const ssize_t n = recv(FFd, &c, 1, MSG_PEEK);
    return n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR));
}

QString TFtpSocket::PeerAddress() const
{
    sockaddr_storage addr {};
    socklen_t len = sizeof addr;
    getpeername(FFd, reinterpret_cast<sockaddr*>(&addr), &len);
    return AddressText(addr);
}

QString TFtpSocket::LocalAddress() const
{
    sockaddr_storage addr {};
    socklen_t len = sizeof addr;
    getsockname(FFd, reinterpret_cast<sockaddr*>(&addr), &len);
    return AddressText(addr);
}

bool TFtpSocket::IsIPv6() const
{
    sockaddr_storage addr {};
    socklen_t len = sizeof addr;
    getsockname(FFd, reinterpret_cast<sockaddr*>(&addr), &len);
    return addr.ss_family == AF_INET6;
}

// Must directly follow the failed SSL call, with the error queue and errno cleared before that
// call, or an old error could be taken for a new one. It returns only once the socket is ready,
// and the caller then repeats the call. OpenSSL names the direction to wait for, since a TLS write
// may need to read first and a read to write.
void TFtpSocket::WaitSsl(int sslResult, const QDeadlineTimer& deadline)
{
    const int err = SSL_get_error(FSsl, sslResult);
    if (err == SSL_ERROR_WANT_READ)
        Wait(POLLIN, deadline);
    else if (err == SSL_ERROR_WANT_WRITE)
        Wait(POLLOUT, deadline);
    else if (err == SSL_ERROR_ZERO_RETURN)
        throw EFtpError(ekClosed, u"Connection closed gracefully."_s);
    else if (err == SSL_ERROR_SYSCALL && ERR_peek_error() == 0)
        throw EFtpError(errno == 0 ? ekClosed : ekSocket,
                        errno == 0 ? u"Connection closed by the server."_s
                                   : ErrnoText(u"Socket error"_s, errno));
    else
        throw EFtpError(ekSocket, TlsErrorText(u"TLS error"_s));
}

void TFtpSocket::StartTls(SSL_CTX* context, SSL_SESSION* session, int timeout)
{
    FSsl = SSL_new(context);
    if (!FSsl)
        throw EFtpError(ekSocket, TlsErrorText(u"TLS error"_s));
    SSL_set_fd(FSsl, FFd);
    // Has to be set before the handshake starts. A server that declines the session gets a full
    // handshake instead.
    if (session)
        SSL_set_session(FSsl, session);
    const QDeadlineTimer deadline = FtpDeadline(timeout);
    for (;;) {
        ERR_clear_error();
        errno = 0;
        const int rc = SSL_connect(FSsl);
        if (rc == 1)
            return;
        const int err = SSL_get_error(FSsl, rc);
        // Anything but a wait is raised here, so a connection closed during the handshake gives
        // ekSocket and not the ekClosed of WaitSsl.
        if (err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE)
            throw EFtpError(ekSocket, TlsErrorText(u"TLS handshake failed"_s));
        WaitSsl(rc, deadline);
    }
}

void TFtpSocket::ShutdownTls(int timeout)
{
    if (!FSsl)
        return;
    // Both ways: a server that reads an upload to its end answers our notification with its
    // own, and counts the upload as broken when the socket closes before it could send it.
    const QDeadlineTimer deadline = FtpDeadline(timeout);
    for (int round = 0; round < 100; ++round) {
        ERR_clear_error();
        errno = 0;
        const int rc = SSL_shutdown(FSsl);
        if (rc == 1)
            return;
        // Our notification is out but the peer's has not come yet; the next SSL_shutdown() call
        // reads for it.
        if (rc == 0)
            continue;
        const int err = SSL_get_error(FSsl, rc);
        if (err == SSL_ERROR_WANT_READ)
            Wait(POLLIN, deadline);
        else if (err == SSL_ERROR_WANT_WRITE)
            Wait(POLLOUT, deadline);
        else
            return;
    }
}

void TFtpSocket::WriteAll(const char* data, qint64 size, int timeout)
{
    while (size > 0) {
        if (FSsl) {
            ERR_clear_error();
            errno = 0;
            // OpenSSL counts in int, so one call is offered at most 1 MiB (1 << 20 bytes) and the
            // loop sends the rest.
            const int n = SSL_write(FSsl, data, int(qMin<qint64>(size, 1 << 20)));
            if (n <= 0) {
                // Data and size stay as they are, because OpenSSL wants an unfinished write
                // repeated with the same arguments. Each wait gets a fresh deadline, so a long
                // upload may outlast the time-out as long as it keeps moving.
                WaitSsl(n, FtpDeadline(timeout));
                continue;
            }
            data += n;
            size -= n;
        } else {
            // MSG_NOSIGNAL turns a write to a closed connection into EPIPE, raised below as
            // ekClosed, instead of a SIGPIPE that by default ends the process.
            const ssize_t n = ::send(FFd, data, size_t(size), MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EAGAIN || errno == EINTR) {
                    Wait(POLLOUT, FtpDeadline(timeout));
                    continue;
                }
                throw EFtpError(errno == EPIPE || errno == ECONNRESET ? ekClosed : ekSocket,
                                ErrnoText(u"Socket error"_s, errno));
            }
            data += n;
            size -= n;
        }
    }
}

qint64 TFtpSocket::ReadSome(char* data, qint64 size, int timeout)
{
    return ReadSome(data, size, FtpDeadline(timeout));
}

qint64 TFtpSocket::ReadSome(char* data, qint64 size, const QDeadlineTimer& deadline)
{
    // Buffered bytes are returned alone, without waiting for more: with 10 held and 4096 asked
    // for, the result is 10.
    if (!FBuffer.isEmpty()) {
        const qint64 n = qMin<qint64>(size, FBuffer.size());
        std::memcpy(data, FBuffer.constData(), size_t(n));
        FBuffer.remove(0, n);
        return n;
    }
    for (;;) {
        if (FSsl) {
            ERR_clear_error();
            errno = 0;
            const int n = SSL_read(FSsl, data, int(qMin<qint64>(size, 1 << 20)));
            if (n > 0)
                return n;
            const int err = SSL_get_error(FSsl, n);
            // The end of a data stream: a close notification, or a plain close some servers
            // send instead.
            if (err == SSL_ERROR_ZERO_RETURN
                || (err == SSL_ERROR_SYSCALL && ERR_peek_error() == 0 && errno == 0))
                return 0;
            WaitSsl(n, deadline);
        } else {
            const ssize_t n = ::recv(FFd, data, size_t(size), 0);
            if (n >= 0)
                return n;
            if (errno == EAGAIN || errno == EINTR) {
                Wait(POLLIN, deadline);
                continue;
            }
            throw EFtpError(errno == ECONNRESET ? ekClosed : ekSocket,
                            ErrnoText(u"Socket error"_s, errno));
        }
    }
}

QByteArray TFtpSocket::ReadLine(const QDeadlineTimer& deadline, qsizetype maxLength)
{
    for (qsizetype searched = 0;;) {
        const qsizetype eol = FBuffer.indexOf('\n', searched);
        if (eol >= 0 && eol <= maxLength) {
            // With "220 A\r\nrest" in the buffer the break is at index 6: the line becomes "220 A"
            // once its CR is cut, and "rest" stays for the next read.
            QByteArray line = FBuffer.left(eol);
            FBuffer.remove(0, eol + 1);
            if (line.endsWith('\r'))
                line.chop(1);
            return line;
        }
        if (FBuffer.size() > maxLength)
            throw EFtpError(ekReply, u"Reply line too long."_s);
        // The bytes held so far contain no line break, so the next round searches only what is
        // added.
        searched = FBuffer.size();
        char chunk[4096];
        QByteArray keep;
        // ReadSome serves FBuffer first, so the unfinished line is set aside during the read.
        // Otherwise it would get the same bytes back each round and never reach the socket.
        keep.swap(FBuffer);
        const qint64 n = ReadSome(chunk, sizeof chunk, deadline);
        keep.swap(FBuffer);
        if (n == 0)
            throw EFtpError(ekClosed, u"Connection closed gracefully."_s);
        FBuffer.append(chunk, n);
    }
}

void TFtpSocket::SetKeepAlive(int idle, int interval)
{
    if (FFd < 0)
        return;
    const int on = idle > 0 ? 1 : 0;
    setsockopt(FFd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    if (on) {
        // These options count whole seconds and need at least 1: 2500 ms becomes 2, and 400 ms
        // becomes 1 instead of 0.
        const int idleSecs = qMax(1, idle / 1000);
        const int intervalSecs = qMax(1, interval / 1000);
        setsockopt(FFd, IPPROTO_TCP, TCP_KEEPIDLE, &idleSecs, sizeof idleSecs);
        setsockopt(FFd, IPPROTO_TCP, TCP_KEEPINTVL, &intervalSecs, sizeof intervalSecs);
    }
}

} // namespace qv
