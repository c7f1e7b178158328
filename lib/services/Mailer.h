// The suite's one component for sending mail: the mail reports of runs, the test mail of the
// mail settings and the error mails of the companions. One call builds the whole message from
// plain properties and sends it over SMTP (STARTTLS or implicit TLS, SASL only when credentials
// are set); failures come back as a list of typed errors, never as exceptions.
#pragma once

#include "base/CertInfo.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QFile;

namespace qv {

struct TMailerCallbacks;

// The ordinals below are stored in task files: values are fixed.

// TLS of the mail server.
enum TSecTransfer : int {
    stNone = 0, // no TLS
    stExplicit = 1, // STARTTLS when the server offers it
    stRequired = 2, // STARTTLS, required
    stImplicit = 3, // TLS from the first byte
};

// The body: plain text in ISO-8859-1, HTML (with the plain body as alternative when there is
// one), plain text in UTF-8.
enum TContentType : int { ctAscii, ctHtml, ctUtf8 };

enum TMailPriority : int { mpHighest, mpHigh, mpNormal, mpLow, mpLowest };

enum TSendErrorType : int { seUnknown, seSmtp, seFailedRecipient, seNoSecure };

struct TSendError
{
    TSendErrorType ErrType = seUnknown;
    QString ErrMsg;

    friend bool operator==(const TSendError&, const TSendError&) = default;
};
using TSendErrors = QList<TSendError>;

// A mail address with its display name.
struct TMailAddress
{
    QString Name;
    QString Address;

    friend bool operator==(const TMailAddress&, const TMailAddress&) = default;
};

// Addresses separated by ","; blanks around them are dropped, empty entries left out. An entry
// of the form "Name <address>" gives the display name as well.
QList<TMailAddress> MailAddressList(const QString& commaText);

// The direction of a transfer that a work event reports; a mail is always written.
enum TMailWorkMode : int { mwmRead, mwmWrite };

class TmMailer
{
public:
    // No client certificate: TLS is still available, with the system's trusted authorities.
    TmMailer();
    // With the user's client certificate, used when all its files exist in certs.CertDir.
    explicit TmMailer(TCertInfos certs);
    virtual ~TmMailer();
    TmMailer(const TmMailer&) = delete;
    TmMailer& operator=(const TmMailer&) = delete;

    static QString About();

    QStringList Body;
    QStringList HTMLBody;
    // One line per file: its path, optionally "|" and a MIME part: a full type (it contains
    // "/"), a word that "application/" is put before, or empty for the type of the file name.
    QStringList Attachments;
    QString Host;
    int Port = 25;
    // Authentication only when both are set.
    QString UserId;
    QString Password;
    QString HeloName = QStringLiteral("Test");
    TMailPriority Priority = mpNormal;
    TMailAddress From;
    QList<TMailAddress> Recipients;
    QList<TMailAddress> CCList;
    QList<TMailAddress> BCCList;
    QString Subject;
    TContentType ContentType = ctAscii;
    TSecTransfer SecureTransfer = stNone;
    // The server's certificate is checked against the system's trusted authorities and the
    // host name, unless this holds the SHA-256 fingerprint of the certificate the user accepted
    // (a self-signed server): then that certificate alone is accepted.
    QString PinnedFingerprint;
    // False: the server's refusal of one recipient ends the send.
    bool ContinueOnFailedRecipient = false;
    // Path of the protocol log; AUTH payloads and passwords never reach it.
    QString Logname;
    bool WriteLogFile = false;

    // Raised when the transfer starts with the size of the whole message, during it with the
    // bytes so far, and at its end. Without OnSending the thread's event queue is served.
    std::function<void(TMailWorkMode mode, qint64 total)> OnBeginSend;
    std::function<void(TMailWorkMode mode, qint64 count)> OnSending;
    std::function<void(TMailWorkMode mode)> OnEndSend;
    std::function<void()> OnConnected;
    std::function<void()> OnDisconnected;
    // Asked for the pass phrase of the client certificate's key; when unset, the pass phrase
    // of the certificate files is used.
    std::function<void(QString& password)> OnSSLPassword;

    const TSendErrors& ErrorList() const { return FErrors; }
    // The certificate the server offered in the last send that reached the handshake (empty
    // Sha256Fingerprint when none), so that a refused one can be shown and pinned.
    const TCerticateInfo& PeerCertificate() const { return FPeerCert; }
    // Whether the last send failed because the server's certificate was not trusted (its
    // error then begins with MailCertNotTrusted): the certificate can be shown and pinned.
    bool CertificateRefused() const { return FCertRefused; }

    void ClearBody() { Body.clear(); }
    void AddToBody(const QString& line) { Body << line; }
    void ClearExtraHeaders() { FExtraHeaders.clear(); }
    // Replaces an earlier value of the same name.
    void AddExtraHeader(const QString& name, const QString& contents);
    const QList<std::pair<QString, QString>>& ExtraHeaders() const { return FExtraHeaders; }

    // Builds the message and sends it; true when the error list is empty afterwards.
    virtual bool Send();
    // Builds the message and writes it in MIME form; false on any failure.
    bool SaveToFile(const QString& fileName);
    // The message as it would be sent now.
    QByteArray BuildMessage();

protected:
    TSendErrors FErrors;
    TCerticateInfo FPeerCert;
    bool FCertRefused = false;

private:
    friend struct TMailerCallbacks;
    struct TSession;
    bool Build(QByteArray& message, QString& error);
    // One connection: tls 0 none, 1 STARTTLS, 2 implicit; ChallengeOnly: CRAM-MD5 alone.
    int Transfer(TSession& session, int tls, bool challengeOnly);
    void Failure(TSession& session, int code);
    void AddError(TSendErrorType type, const QString& text);
    void LogLine(const QString& line);

    TCertInfos FCerts;
    QList<std::pair<QString, QString>> FExtraHeaders;
    // The protocol log of the send under way; closed when none is written.
    QFile* FLog = nullptr;
};

// The start of the error text of a send refused because of the server's certificate.
extern const QString MailCertNotTrusted;

} // namespace qv
