// The description of the running system for log headers: distribution and kernel.
#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QString>
#include <QVariantHash>
#include <QtGlobal>

namespace qv {

// What the log header says about the running system.
struct TSysVersionInfo
{
    // "Windows 10", ...; here the distribution's name ("Debian GNU/Linux 12 (bookworm)").
    QString SystemName;
    // The Windows release label ("22H2"); here the kernel release ("6.1.0-13-amd64").
    QString SubVersion;
    // Windows version numbers; here those of the kernel.
    int MajorVersion = 0;
    int MinorVersion = 0;
    int Build = 0;
    int ServicePackMajor = 0;
    int ServicePackMinor = 0;
    quint32 ProductType = 0;
    quint16 SuiteMask = 0;
    // A 64-bit system.
    bool IsX64 = false;
};

// The one-line description of the system for log headers:
// "Debian GNU/Linux 12 (bookworm) (Kernel 6.1.0-13-amd64, 64-bit Edition)"; empty when the
// system cannot be asked.
QString GetWindowsVersionText();
// The facts about the running system: the distribution from os-release, the kernel from uname.
bool GetSystemVersionInfo(TSysVersionInfo& info);
// A screen reader runs (the accessibility bus says so); false when that cannot be asked.
bool IsScreenReaderOn();
// This system has no server editions: always false.
bool IsServerSystem();

// --- Linux facts

// The entries of an os-release file, read as the shell reads them.
QHash<QString, QString> ParseOsRelease(const QByteArray& text);
// Info from os-release entries and the kernel's release and machine names.
void LinuxVersionInfo(const QHash<QString, QString>& osRelease, const QString& release,
                      const QString& machine, TSysVersionInfo& info);
// "<system> (Kernel <release>, <64-bit Edition>)".
QString FormatLinuxVersionText(const TSysVersionInfo& info);
// The screen-reader flag on a given session bus (with a short time-out).
bool ScreenReaderEnabled(const QDBusConnection& bus);

// --- Windows naming, for the records of Windows systems

// " " + the edition name of a product type, or empty.
QString GetEditionName(quint32 productType);
// Overwrites the reported version with the values of the CurrentVersion registry key
// ("CurrentMajorVersionNumber", "CurrentMinorVersionNumber", "CurrentBuildNumber",
// "CurrentVersion", "DisplayVersion", "ReleaseId"); values that are missing or not numbers
// leave what was reported.
void ApplyRegistryVersion(TSysVersionInfo& info, const QVariantHash& values);
// The release name ("Windows 8.1", "Windows Server 2008 R2"). Workstation: the product type
// byte is 1; ServerR2: the system metric of the 2003 R2 release.
QString WindowsSystemName(const TSysVersionInfo& info, bool workstation, bool serverR2);
// "Windows 10 Professional (Version 22H2, Build 19045, 64-bit Edition)" and the service-pack
// and version-number forms.
QString FormatWindowsVersionText(const TSysVersionInfo& info);

} // namespace qv
