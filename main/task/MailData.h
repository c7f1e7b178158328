// The mail-report settings of a task.
#pragma once

#include "base/IniFileUtils.h"
#include "services/Mailer.h"

#include <QString>

namespace qv {

// The ordinals below are stored in task files: values are fixed.

// When a mail report is sent, or when the log is attached to it.
enum TMailMode : int { mmNone = 0, mmAlways = 1, mmError = 2 };
// How the log is attached: as text, as zip, as encrypted zip.
enum TZipMode : int { zmNo = 0, zmYes = 1, zmEncrypt = 2 };

inline constexpr int MaxMailAttachments = 10;

// The mail report of a task.
struct TMailData
{
    QString SMTP;
    QString Username;
    QString Password;
    QString Sender;
    QString ReplyTo;
    // Addresses separated by ","; a leading "#" gets only reports of runs with errors, a
    // leading "*" gets none.
    QString Recipients;
    QString Subject;
    // Comma text of further files, each optionally followed by "|" and a MIME part.
    QString Attachments;
    // Password of the encrypted zip of the attached log.
    QString CryptKey;
    int Port = 25;
    TSecTransfer SecureMode = stNone;
    TMailMode LogMode = mmNone;
    TZipMode ZipMode = zmNo;
    // SHA-256 fingerprint of a self-signed server certificate the user accepted; empty: the
    // system's trusted authorities decide.
    QString CertFingerprint;

    friend bool operator==(const TMailData&, const TMailData&) = default;
};

void InitMailData(TMailData& data);
// The entries of an attachment text: cut at the commas outside double quotes, so that an entry
// with blanks (a path, "text/plain; charset=utf-8") stays whole, quoted or not.
QStringList MailAttachmentEntries(const QString& attachments);
void ReadMailData(const TMemIniFile& iniFile, const QString& section, TMailData& data);
// Section is erased first.
void WriteMailData(TMemIniFile& iniFile, const QString& section, const TMailData& data);

// The TLS mode as the mail report's log line names it: "STARTTLS", "TLS", "SSL" or "No".
QString SecureModeText(TSecTransfer mode);

} // namespace qv
