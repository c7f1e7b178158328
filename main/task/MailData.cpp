/*
 * Moves the mail-report settings of a task between a TMailData record and a section of an ini
 * file. ReadMailData and WriteMailData mirror each other: passwords pass through the
 * stored-password functions both ways and enums travel as their ordinals, so a key added to one
 * belongs in the other too. Attachments are one comma text in memory but numbered keys in the
 * file. MailAttachmentEntries cuts that text into entries, minding quotes.
 */
#include "task/MailData.h"

#include "platform/Gettext.h"
#include "task/Crypt.h"

#include "base/StringUtils.h"

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// An ordinal outside 0 to last becomes 0, the first value. This needs enums numbered from 0
// without gaps.
template<typename E>
E ReadEnum(const TMemIniFile& ini, const QString& section, const QString& ident, E last)
{
    const int v = ini.ReadInteger(section, ident, 0);
    return v >= 0 && v <= int(last) ? E(v) : E(0);
}

} // namespace

QStringList MailAttachmentEntries(const QString& attachments)
{
    QStringList entries;
    QString rest = attachments;
    // ReadNextQuotedField has to take each field off the front of rest, or the loop would not end;
    // empty fields are dropped.
    while (!rest.isEmpty()) {
        const QString entry = ReadNextQuotedField(rest, u',', u'"');
        if (!entry.isEmpty())
            entries << entry;
    }
    return entries;
}

void InitMailData(TMailData& data)
{
    data = TMailData();
}

void ReadMailData(const TMemIniFile& iniFile, const QString& section, TMailData& data)
{
    InitMailData(data);
    data.SMTP = iniFile.ReadString(section, u"SMTP"_s, QString());
    data.Port = iniFile.ReadInteger(section, u"Port"_s, 25);
    data.Username = iniFile.ReadString(section, u"Username"_s, QString());
    data.Password = DecryptStoredPassword(iniFile.ReadString(section, u"Password"_s, QString()));
    data.Sender = iniFile.ReadString(section, u"Sender"_s, QString());
    data.ReplyTo = iniFile.ReadString(section, u"ReplyTo"_s, QString());
    data.Recipients = iniFile.ReadString(section, u"Recipients"_s, QString());
    data.Subject = iniFile.ReadString(section, u"Subject"_s, QString());
    data.SecureMode = ReadEnum(iniFile, section, u"UseTLS"_s, stImplicit);
    data.LogMode = ReadEnum(iniFile, section, u"AttachLog"_s, mmError);
    // SendLog counts only when AttachLog gives mmNone, so a mode stored in AttachLog wins.
    // WriteMailData does not write SendLog back.
    if (data.LogMode == mmNone && iniFile.ReadBool(section, u"SendLog"_s, false))
        data.LogMode = mmAlways;
    data.ZipMode = ReadEnum(iniFile, section, u"AsZip"_s, zmEncrypt);
    data.CryptKey = DecryptStoredPassword(iniFile.ReadString(section, u"Encrypt"_s, QString()));
    // zmEncrypt never leaves here without a key: it falls back to a plain zip. The test has to
    // follow the reading of both values.
    if (data.CryptKey.isEmpty() && data.ZipMode == zmEncrypt)
        data.ZipMode = zmYes;
    data.CertFingerprint = iniFile.ReadString(section, u"CertFingerprint"_s, QString());
    QStringList attachments;
    // Gaps in the numbering are allowed: if only Attachment0 and Attachment3 exist, both are
    // taken, and the next write numbers them 0 and 1.
    for (int i = 0; i < MaxMailAttachments; ++i) {
        const QString s
            = iniFile.ReadString(section, u"Attachment"_s + QString::number(i), QString());
        if (!s.isEmpty())
            attachments.append(s);
    }
    data.Attachments = attachments.join(u',');
}

void WriteMailData(TMemIniFile& iniFile, const QString& section, const TMailData& data)
{
    iniFile.EraseSection(section);
    iniFile.WriteString(section, u"SMTP"_s, data.SMTP);
    iniFile.WriteInteger(section, u"Port"_s, data.Port);
    iniFile.WriteString(section, u"Username"_s, data.Username);
    iniFile.WriteString(section, u"Password"_s, EncryptStoredPassword(data.Password));
    iniFile.WriteString(section, u"Sender"_s, data.Sender);
    iniFile.WriteString(section, u"ReplyTo"_s, data.ReplyTo);
    iniFile.WriteString(section, u"Recipients"_s, data.Recipients);
    iniFile.WriteString(section, u"Subject"_s, data.Subject);
    iniFile.WriteInteger(section, u"UseTLS"_s, data.SecureMode);
    iniFile.WriteInteger(section, u"AttachLog"_s, data.LogMode);
    iniFile.DeleteKey(section, u"SendLog"_s);
    iniFile.WriteInteger(section, u"AsZip"_s, data.ZipMode);
    iniFile.WriteString(section, u"Encrypt"_s, EncryptStoredPassword(data.CryptKey));
    // The section was erased above, so leaving the key out is enough to clear an earlier
    // fingerprint.
    if (!data.CertFingerprint.isEmpty())
        iniFile.WriteString(section, u"CertFingerprint"_s, data.CertFingerprint);
    int n = 0;
    // The split ignores quotes, so a quoted entry with a comma inside spreads over two keys; the
    // join on reading puts the comma back.
    for (const QString& piece : data.Attachments.split(u',', Qt::SkipEmptyParts))
        iniFile.WriteString(section, u"Attachment"_s + QString::number(n++), piece);
}

QString SecureModeText(TSecTransfer mode)
{
    switch (mode) {
    case stExplicit:
        return u"STARTTLS"_s;
    case stRequired:
        return u"TLS"_s;
    case stImplicit:
        return u"SSL"_s;
    default:
        return _("No");
    }
}

} // namespace qv
