/*
 * Moves the FTP settings of a task between the task file, the record TFtpParams and the forms
 * other code needs: a URL for display and the parameters of the client. ReadFtpParams and
 * WriteFtpParams mirror each other key by key, so a new setting needs a line in both, and one in
 * FtpConnectParams if the client has to know it. A record goes through InitFtpParams before it is
 * read, because some fallbacks for missing keys come from the record itself.
 */
#include "task/FtpParams.h"

#include "base/BuConsts.h"
#include "task/Crypt.h"

#include <QDateTime>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

const QString ProxySection = QStringLiteral("Proxy");
// Moves the offset in minutes into the positive range, so that it fits into the low 12 bits beside
// the flag TimeOffsetUsed. Offsets from -720 to 3375 survive the round trip. Example: 60 minutes
// in use are stored as 60 + 720 + 4096 = 4876; reading finds the flag set, and 4876 & 0xFFF = 780,
// less 720, gives 60 again.
constexpr int TimeOffsetBias = 720;
constexpr int TimeOffsetUsed = 0x1000;

} // namespace

void InitFtpParams(TFtpParams& aFtpPar)
{
    aFtpPar = TFtpParams();
    // offsetFromUtc returns seconds, the record holds minutes. UseTimeOffset stays false, so the
    // value is only a proposal until the setting is switched on.
    aFtpPar.TimeOffset = QDateTime::currentDateTime().offsetFromUtc() / 60;
}

void ReadFtpParams(const TMemIniFile& iniFile, const QString& section, TFtpParams& aFtpPar)
{
    auto& p = aFtpPar;
    p.Host = iniFile.ReadString(section, u"Host"_s, QString());
    p.Port = iniFile.ReadInteger(section, u"Port"_s, 21);
    p.Username = iniFile.ReadString(section, u"Username"_s, QString());
    p.Password = DecryptStoredPassword(iniFile.ReadString(section, u"Password"_s, QString()));
    p.Directory = iniFile.ReadString(section, u"SubDir"_s, QString());
    p.SecureMode = iniFile.ReadInteger(section, u"UseFTPS"_s, 0);
    p.Passive = iniFile.ReadBool(section, u"Passive"_s, true);
    p.ForceUtf8 = iniFile.ReadBool(section, u"ForceUtf8"_s, false);
    p.UseIPv6 = iniFile.ReadBool(section, u"UseIPv6"_s, false);
    p.UseOpts = iniFile.ReadBool(section, u"UseOpts"_s, false);
    p.UseExts = iniFile.ReadBool(section, u"UseExtensions"_s, false);
    p.UseHost = iniFile.ReadBool(section, u"UseHost"_s, false);
    // The fallback carries no flag bit: without the key the record keeps its offset, and
    // UseTimeOffset becomes false.
    const int offset = iniFile.ReadInteger(section, u"TimeOffset"_s, p.TimeOffset + TimeOffsetBias);
    p.UseTimeOffset = (offset & TimeOffsetUsed) != 0;
    p.TimeOffset = (offset & 0xFFF) - TimeOffsetBias;
    p.ConnAttempts = iniFile.ReadInteger(section, u"Retry"_s, 1);
    p.ConnTimeout = iniFile.ReadInteger(section, u"ConnTimeout"_s, p.ResponseTimeOut);
    p.ResponseTimeOut = iniFile.ReadInteger(section, u"Timeout"_s, 60000);
    p.CertVerify = iniFile.ReadInteger(section, u"PeerVerify"_s, 0);
    p.Fingerprint = iniFile.ReadString(section, u"PeerFingerprint"_s, QString());
    p.KeepAlive = iniFile.ReadInteger(section, u"KeepAlive"_s, 0);
    p.WriteLog = iniFile.ReadBool(section, u"LogFile"_s, false);
    const int caseMode = iniFile.ReadInteger(section, u"ChangeNames"_s, tcLower);
    // The number is checked before the cast, so a value outside the enumeration ends as tcLower. A
    // missing key gives tcLower as well, unlike a fresh record, which starts with tcNone.
    p.CaseMode = caseMode >= tcNone && caseMode <= tcUpper ? TTextChange(caseMode) : tcLower;
    p.InvalidChars = iniFile.ReadString(section, u"ReplChar"_s, QString());
    // Written in quotes when it holds a blank, so that the blank survives.
    if (p.InvalidChars.size() >= 2 && p.InvalidChars.startsWith(u'"')
        && p.InvalidChars.endsWith(u'"'))
        p.InvalidChars = p.InvalidChars.mid(1, p.InvalidChars.size() - 2);
    p.Quotes = iniFile.ReadBool(section, u"Quotes"_s, false);
    // The proxy section has a fixed name and does not depend on the section parameter: all
    // connections kept in one file share one proxy.
    p.Proxy.Server = iniFile.ReadString(ProxySection, u"Server"_s, QString());
    p.Proxy.Port = iniFile.ReadInteger(ProxySection, u"Port"_s, 2121);
    p.Proxy.Username = iniFile.ReadString(ProxySection, u"Username"_s, QString());
    p.Proxy.Password
        = DecryptStoredPassword(iniFile.ReadString(ProxySection, u"Password"_s, QString()));
    p.Proxy.Mode = iniFile.ReadInteger(ProxySection, u"ProxyType"_s, 0);
}

void WriteFtpParams(TMemIniFile& iniFile, const QString& section, const TFtpParams& aFtpPar)
{
    const auto& p = aFtpPar;
    // Removes keys that are not written below as well, so a caller with further keys in this
    // section has to write them afterwards.
    iniFile.EraseSection(section);
    iniFile.WriteString(section, u"Host"_s, p.Host);
    iniFile.WriteInteger(section, u"Port"_s, p.Port);
    iniFile.WriteString(section, u"Username"_s, p.Username);
    // Must stay the counterpart of DecryptStoredPassword in ReadFtpParams, as must the proxy
    // password below.
    iniFile.WriteString(section, u"Password"_s, EncryptStoredPassword(p.Password));
    iniFile.WriteString(section, u"SubDir"_s, p.Directory);
    iniFile.WriteInteger(section, u"UseFTPS"_s, p.SecureMode);
    iniFile.WriteBool(section, u"Passive"_s, p.Passive);
    iniFile.WriteBool(section, u"ForceUtf8"_s, p.ForceUtf8);
    iniFile.WriteBool(section, u"UseIPv6"_s, p.UseIPv6);
    iniFile.WriteBool(section, u"UseOpts"_s, p.UseOpts);
    iniFile.WriteBool(section, u"UseExtensions"_s, p.UseExts);
    iniFile.WriteBool(section, u"UseHost"_s, p.UseHost);
    // The mask keeps the sum out of the flag bit. Example: -60 gives 660, stored as 660 or, when
    // in use, as 4756.
    int offset = (p.TimeOffset + TimeOffsetBias) & 0xFFF;
    if (p.UseTimeOffset)
        offset |= TimeOffsetUsed;
    iniFile.WriteInteger(section, u"TimeOffset"_s, offset);
    iniFile.WriteInteger(section, u"Retry"_s, p.ConnAttempts);
    iniFile.WriteInteger(section, u"ConnTimeout"_s, p.ConnTimeout);
    iniFile.WriteInteger(section, u"Timeout"_s, p.ResponseTimeOut);
    iniFile.WriteInteger(section, u"PeerVerify"_s, p.CertVerify);
    iniFile.WriteString(section, u"PeerFingerprint"_s, p.Fingerprint);
    iniFile.WriteInteger(section, u"KeepAlive"_s, p.KeepAlive);
    iniFile.WriteBool(section, u"LogFile"_s, p.WriteLog);
    iniFile.WriteInteger(section, u"ChangeNames"_s, p.CaseMode);
    // Only a text with a blank gets quotes; ReadFtpParams takes the enclosing pair off again.
    iniFile.WriteString(section, u"ReplChar"_s,
                        p.InvalidChars.contains(u' ') ? u'"' + p.InvalidChars + u'"'
                                                      : p.InvalidChars);
    iniFile.WriteBool(section, u"Quotes"_s, p.Quotes);
    iniFile.WriteString(ProxySection, u"Server"_s, p.Proxy.Server);
    iniFile.WriteInteger(ProxySection, u"Port"_s, p.Proxy.Port);
    iniFile.WriteString(ProxySection, u"Username"_s, p.Proxy.Username);
    iniFile.WriteString(ProxySection, u"Password"_s, EncryptStoredPassword(p.Proxy.Password));
    iniFile.WriteInteger(ProxySection, u"ProxyType"_s, p.Proxy.Mode);
}

QString FtpUrlWithPath(const TFtpParams& aFtpPar, const QString& aPath)
{
    if (aFtpPar.Host.isEmpty())
        return {};
    // A negative mode counts as no TLS, like 0.
    QString r = aFtpPar.SecureMode <= 0 ? u"ftp"_s : u"ftps"_s;
    // An IPv6 address contains colons itself; the brackets separate it from the port.
    if (aFtpPar.UseIPv6)
        r += u"://["_s + aFtpPar.Host + u"]:"_s;
    else
        r += u"://"_s + aFtpPar.Host + u':';
    return r + QString::number(aFtpPar.Port) + IncludeLeadingSlash(aPath);
}

QString FtpUrl(const TFtpParams& aFtpPar)
{
    return FtpUrlWithPath(aFtpPar, aFtpPar.Directory);
}

QString FtpUrlFromIni(const TMemIniFile& iniFile)
{
    TFtpParams p;
    InitFtpParams(p);
    ReadFtpParams(iniFile, u"Ftp"_s, p);
    return FtpUrl(p);
}

void LoadTaskFtpParams(TFtpParams& aFtpPar, const QString& aTaskFile)
{
    // Runs before the file check, so the caller gets a complete record either way.
    InitFtpParams(aFtpPar);
    // A folder of that name is treated like a missing file.
    if (!QFileInfo(aTaskFile).isFile())
        return;
    const auto ini = TUnicodeIniFile::CreateForRead(aTaskFile);
    ReadFtpParams(*ini, u"Ftp"_s, aFtpPar);
}

QString TaskFtpUrl(const QString& aTaskFile)
{
    TFtpParams p;
    LoadTaskFtpParams(p, aTaskFile);
    // Without a task file the host is empty, and so is the URL.
    return FtpUrl(p);
}

TFtpConnectParams FtpConnectParams(const TFtpParams& aFtpPar)
{
    // Proxy and ConnAttempts are not carried over either: ConnectFtp passes them to the client
    // itself.
    TFtpConnectParams c;
    c.Host = aFtpPar.Host;
    c.Port = aFtpPar.Port;
    c.Username = aFtpPar.Username;
    c.SecureMode = aFtpPar.SecureMode;
    c.Passive = aFtpPar.Passive;
    c.ForceUtf8 = aFtpPar.ForceUtf8;
    // The client gets only on or off; the number itself stays in the record.
    c.KeepAlive = aFtpPar.KeepAlive > 0;
    c.UseIPv6 = aFtpPar.UseIPv6;
    c.UseOpts = aFtpPar.UseOpts;
    c.UseExts = aFtpPar.UseExts;
    c.UseHost = aFtpPar.UseHost;
    c.CertVerify = aFtpPar.CertVerify;
    c.Fingerprint = aFtpPar.Fingerprint;
    c.WriteLog = aFtpPar.WriteLog;
    c.CaseMode = aFtpPar.CaseMode;
    c.Quotes = aFtpPar.Quotes;
    c.InvalidChars = aFtpPar.InvalidChars;
    c.TimeOffset = aFtpPar.UseTimeOffset ? aFtpPar.TimeOffset : 0;
    c.ConnTimeout = aFtpPar.ConnTimeout;
    c.ResponseTimeOut = aFtpPar.ResponseTimeOut;
    return c;
}

TCertInfos DefaultCertInfos()
{
    TCertInfos c;
    // The names below have no path; the folder goes along separately in CertDir.
    c.CertDir = SettingsDir;
    c.RootCertFile = u"qarvonroot.pem"_s;
    c.CertFile = u"qarvon.crt"_s;
    c.KeyFile = u"qarvon.key"_s;
    c.Password = TSecretText(ProgramSettings.OtherSettings.CertPassphrase);
    return c;
}

} // namespace qv
