// The FTP connection settings of a task with its proxy, read and written in the task file.
#pragma once

#include "base/IniFileUtils.h"
#include "base/StringUtils.h"
#include "services/ExtFtp.h"
#include "services/FtpPaths.h"

#include <QString>

namespace qv {

// The FTP proxy of a task. Mode 0 means no proxy.
struct TFtpProxyParams
{
    QString Server;
    QString Username;
    QString Password;
    int Port = 2121;
    int Mode = 0;

    friend bool operator==(const TFtpProxyParams&, const TFtpProxyParams&) = default;
};

// The FTP connection of a backup, restore, verify or cleanup task.
struct TFtpParams
{
    QString Host;
    QString Username;
    QString Password;
    // Remote folder with "/" separators; may hold date and time placeholders.
    QString Directory;
    // Characters sent as "%" escapes.
    QString InvalidChars;
    QString Fingerprint;
    int Port = 21;
    // 0 none, 1 explicit TLS when available, 2 explicit TLS required, 3 implicit TLS.
    int SecureMode = 0;
    // Minutes added to times sent to the server.
    int TimeOffset = 0;
    bool UseTimeOffset = false;
    int ConnTimeout = 60000;
    int ConnAttempts = 1;
    int ResponseTimeOut = 60000;
    // TPeerVerifyMode: 0 no check, 1 confirmation by the user, 2 comparison with Fingerprint,
    // 3 the system's trusted authorities (new tasks).
    int CertVerify = pvAuthorities;
    int KeepAlive = 0;
    bool Quotes = false;
    bool Passive = true;
    bool UseHost = false;
    bool WriteLog = false;
    bool ForceUtf8 = false;
    bool UseIPv6 = false;
    bool UseExts = false;
    bool UseOpts = false;
    TTextChange CaseMode = tcNone;
    TFtpProxyParams Proxy;

    friend bool operator==(const TFtpParams&, const TFtpParams&) = default;
};

// The defaults; TimeOffset is the current offset of local time from UTC.
void InitFtpParams(TFtpParams& aFtpPar);
// The connection from Section, the proxy from section "Proxy"; passwords deciphered.
void ReadFtpParams(const TMemIniFile& iniFile, const QString& section, TFtpParams& aFtpPar);
// Section is erased first; the keys of section "Proxy" are overwritten one by one.
void WriteFtpParams(TMemIniFile& iniFile, const QString& section, const TFtpParams& aFtpPar);

// "ftp://host:port/path" ("ftps" with TLS, the host in brackets over IPv6); empty without host.
QString FtpUrlWithPath(const TFtpParams& aFtpPar, const QString& aPath);
QString FtpUrl(const TFtpParams& aFtpPar);
// The URL of section "Ftp" of an open task file.
QString FtpUrlFromIni(const TMemIniFile& iniFile);
// Section "Ftp" of a task file when the file exists, else the defaults.
void LoadTaskFtpParams(TFtpParams& aFtpPar, const QString& aTaskFile);
QString TaskFtpUrl(const QString& aTaskFile);

// The client's settings of a connection record (without the passwords, which the caller gives
// when it connects; TimeOffset only when UseTimeOffset is set).
TFtpConnectParams FtpConnectParams(const TFtpParams& aFtpPar);
// The client-certificate set of every connection: the files "qarvonroot.pem", "qarvon.crt" and
// "qarvon.key" in the user's settings folder, and the pass phrase of the program settings.
TCertInfos DefaultCertInfos();

} // namespace qv
