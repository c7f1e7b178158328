/*
 * Builds one-line system descriptions for log headers from a TSysVersionInfo record, and asks the
 * accessibility service over D-Bus whether a screen reader is on. On the Linux path, uname and an
 * os-release file supply the raw text, the parsing helpers turn it into the record, and the
 * formatter turns the record into the line. The Windows functions query nothing themselves and
 * work on a record and registry values handed in. There the registry values have to be applied
 * before the release name is chosen, and the name stored in SystemName before formatting, since
 * each step reads fields set earlier.
 */
#include "base/SystemInfo.h"

#include "base/ExtSysUtils.h"
#include "platform/Gettext.h"
#include "platform/WinApiUtils.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QRegularExpression>

#include <sys/utsname.h>

namespace qv {

namespace {

QString ArchitectureText(const TSysVersionInfo& info)
{
    return info.IsX64 ? _("64-bit Edition") : _("32-bit Edition");
}

// The value part of an os-release line as the shell reads it: quoted parts lose their quotes,
// a backslash inside double quotes escapes $ ` " \ and outside quotes any character.
QString ShellValue(QStringView raw)
{
    QString out;
    // Null outside quotes; otherwise the character that has to close the current part.
    QChar quote;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw.at(i);
        // Tested before the backslash, which is plain text inside single quotes.
        if (quote == u'\'') {
            if (c == u'\'')
                quote = QChar();
            else
                out += c;
        } else if (c == u'\\' && i + 1 < raw.size()) {
            const QChar next = raw.at(i + 1);
            // Inside double quotes \$ gives $, while \n keeps its backslash and the n follows in
            // the next round.
            if (quote.isNull() || QStringView(u"$`\"\\").contains(next)) {
                out += next;
                ++i;
            } else {
                out += c;
            }
        } else if (c == u'"' || (c == u'\'' && quote.isNull())) {
            // Only a double quote can close a part here; an apostrophe inside double quotes goes
            // on to the plain-text branch, so "it's" gives it's.
            quote = quote.isNull() ? c : QChar();
        } else {
            // Also takes a backslash at the very end, which has nothing left to escape.
            out += c;
        }
    }
    // A quote left open is no error: what was collected up to the end is the value.
    return out;
}

// Leading number of a text and the rest after the following '.' ("6.1.0-13" gives 6, "1.0-13").
int TakeNumber(QString& s)
{
    qsizetype n = 0;
    while (n < s.size() && s.at(n).isDigit())
        ++n;
    // toInt() gives 0 for no digits as well as for a number too large for int.
    const int value = s.left(n).toInt();
    // Without a '.' right after the digits the rest becomes empty, so further calls give 0: "0-13"
    // yields 0 and ends the chain.
    s = n < s.size() && s.at(n) == u'.' ? s.mid(n + 1) : QString();
    return value;
}

} // namespace

// --- Linux facts

QHash<QString, QString> ParseOsRelease(const QByteArray& text)
{
    static const QRegularExpression key(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    QHash<QString, QString> entries;
    for (const QString& line : QString::fromUtf8(text).split(u'\n')) {
        const QString trimmed = line.trimmed();
        const qsizetype eq = trimmed.indexOf(u'=');
        // Drops lines without '=' or with nothing before it. The name must fit up to the '=', so
        // "NAME =x" is dropped because of its space.
        if (trimmed.startsWith(u'#') || eq <= 0 || !key.match(trimmed.left(eq)).hasMatch())
            continue;
        // Only the first '=' splits, so a value may contain more of them. A repeated key replaces
        // the earlier entry, as a second shell assignment would.
        entries.insert(trimmed.left(eq), ShellValue(QStringView(trimmed).mid(eq + 1)));
    }
    return entries;
}

void LinuxVersionInfo(const QHash<QString, QString>& osRelease, const QString& release,
                      const QString& machine, TSysVersionInfo& info)
{
    // Clears the whole record, so that fields not set below, such as ProductType and the service
    // pack, are 0 and keep nothing from an earlier use.
    info = TSysVersionInfo();
    info.SystemName = osRelease.value(QStringLiteral("PRETTY_NAME"));
    if (info.SystemName.isEmpty()) {
        // "Linux" stands in when NAME is absent; trimmed() removes the space that a missing
        // VERSION leaves behind.
        info.SystemName = (osRelease.value(QStringLiteral("NAME"), QStringLiteral("Linux")) + u' '
                           + osRelease.value(QStringLiteral("VERSION")))
                              .trimmed();
    }
    info.SubVersion = release;
    // TakeNumber shortens its argument, so it gets a copy, and the calls must keep this order:
    // "6.1.0-13-amd64" gives 6, 1 and 0.
    QString rest = release;
    info.MajorVersion = TakeNumber(rest);
    info.MinorVersion = TakeNumber(rest);
    info.Build = TakeNumber(rest);
    info.IsX64 = IsMachine64Bit(machine);
}

QString FormatLinuxVersionText(const TSysVersionInfo& info)
{
    return SafeFormat(_("%s (Kernel %s, %s)"),
                      {info.SystemName, info.SubVersion, ArchitectureText(info)});
}

bool GetSystemVersionInfo(TSysVersionInfo& info)
{
    utsname u;
    // On failure info keeps what the caller passed in.
    if (uname(&u) != 0)
        return false;
    QByteArray osRelease;
    // The first file that opens is used, even an empty one. If neither opens, there are no entries
    // and the name becomes "Linux".
    for (const char* name : {"/etc/os-release", "/usr/lib/os-release"}) {
        QFile file(QString::fromLatin1(name));
        if (file.open(QIODevice::ReadOnly)) {
            // Bounds the memory used for an unexpectedly large file; entries beyond 64 KiB are not
            // seen.
            osRelease = file.read(65536);
            break;
        }
    }
    LinuxVersionInfo(ParseOsRelease(osRelease), QString::fromUtf8(u.release),
                     QString::fromUtf8(u.machine), info);
    return true;
}

QString GetWindowsVersionText()
{
    TSysVersionInfo info;
    return GetSystemVersionInfo(info) ? FormatLinuxVersionText(info) : QString();
}

bool IsServerSystem()
{
    return false;
}

bool ScreenReaderEnabled(const QDBusConnection& bus)
{
    // Asked at start-up: a missing or stuck accessibility service must not hold the program.
    constexpr int Timeout = 500;
    if (!bus.isConnected())
        return false;
    const QString a11y = QStringLiteral("org.a11y.Bus");
    // Asking the service itself would start it through activation.
    const QString busName = QStringLiteral("org.freedesktop.DBus");
    // The bus daemon answers this one itself. A second blocking call may follow with its own
    // limit, so the worst case is about one second.
    QDBusMessage has = QDBusMessage::createMethodCall(
        busName, QStringLiteral("/org/freedesktop/DBus"), busName, QStringLiteral("NameHasOwner"));
    has.setArguments({a11y});
    const QDBusMessage owned = bus.call(has, QDBus::Block, Timeout);
    // Errors and time-outs arrive as messages of another type, so the type is tested before the
    // arguments are read.
    if (owned.type() != QDBusMessage::ReplyMessage || owned.arguments().isEmpty()
        || !owned.arguments().at(0).toBool())
        return false;
    QDBusMessage get = QDBusMessage::createMethodCall(
        a11y, QStringLiteral("/org/a11y/bus"), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    get.setArguments({QStringLiteral("org.a11y.Status"), QStringLiteral("ScreenReaderEnabled")});
    // The service may leave the bus between the two calls; without this the message could start it
    // again.
    get.setAutoStartService(false);
    const QDBusMessage reply = bus.call(get, QDBus::Block, Timeout);
    // Properties.Get wraps the value in a variant, hence the two steps of unpacking. An argument
    // of another type gives an invalid variant, which toBool() turns into false.
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
        && reply.arguments().at(0).value<QDBusVariant>().variant().toBool();
}

bool IsScreenReaderOn()
{
    return ScreenReaderEnabled(QDBusConnection::sessionBus());
}

// --- Windows naming

QString GetEditionName(quint32 productType)
{
    QString name;
    // The last code lies above INT_MAX, so the type has to stay unsigned. A code without a case
    // leaves the name empty.
    switch (productType) {
    case 0x01:
    case 0x1C:
        name = _("Ultimate Edition");
        break;
    case 0x02:
    case 0x05:
        name = _("Home Basic");
        break;
    case 0x03:
    case 0x1A:
        name = _("Home Premium");
        break;
    case 0x04:
    case 0x1B:
        name = _("Enterprise");
        break;
    case 0x06:
    case 0x10:
        name = _("Business");
        break;
    case 0x07:
        name = _("Server Standard Edition (full)");
        break;
    case 0x08:
        name = _("Server Datacenter (full)");
        break;
    case 0x09:
        name = _("Small Business Server");
        break;
    case 0x0A:
        name = _("Server Enterprise (full)");
        break;
    case 0x0B:
        name = _("Starter Edition");
        break;
    case 0x0C:
        name = _("Server Datacenter (core)");
        break;
    case 0x0D:
        name = _("Server Standard Edition (core)");
        break;
    case 0x0E:
        name = _("Server Enterprise (core)");
        break;
    case 0x0F:
        name = _("Server Enterprise for Itanium-based Systems");
        break;
    case 0x11:
        name = _("Web Server Edition");
        break;
    case 0x12:
        name = _("Cluster Server");
        break;
    case 0x13:
        name = _("Home Server");
        break;
    case 0x14:
        name = _("Storage Server Express");
        break;
    case 0x15:
        name = _("Storage Server Standard");
        break;
    case 0x16:
        name = _("Storage Server Workgroup");
        break;
    case 0x17:
        name = _("Storage Server Enterprise");
        break;
    case 0x18:
        name = _("Essential Server");
        break;
    case 0x19:
        name = _("Small Business Server Premium");
        break;
    case 0x1D:
        name = _("Web Server Edition (core)");
        break;
    case 0x1E:
        name = _("Essential Business Management Server");
        break;
    case 0x1F:
        name = _("Essential Business Security Server");
        break;
    case 0x20:
        name = _("Essential Business Messaging Server");
        break;
    case 0x21:
        name = _("Server Foundation");
        break;
    case 0x22:
        name = _("Home Premium Server");
        break;
    case 0x23:
        name = _("Essential Server without Hyper-V");
        break;
    case 0x2A:
        name = _("Hyper-V Server");
        break;
    case 0x30:
    case 0x31:
        name = _("Professional");
        break;
    case 0x67:
        name = _("Professional with Media Center");
        break;
    case 0xABCDABCD:
        name = _("Unlicensed product");
        break;
    default:
        break;
    }
    // The space comes with the name because the Windows patterns join system and edition as
    // "%s%s"; without an edition no stray space remains.
    return name.isEmpty() ? name : u' ' + name;
}

void ApplyRegistryVersion(TSysVersionInfo& info, const QVariantHash& values)
{
    // Going through toString() accepts numbers stored as integers and as text. toInt() returns 0
    // on failure, so the target is written only when ok is set.
    const auto number = [&values](const char* name, int& target) {
        bool ok = false;
        const int v = values.value(QLatin1String(name)).toString().toInt(&ok);
        if (ok)
            target = v;
    };
    const auto text
        = [&values](const char* name) { return values.value(QLatin1String(name)).toString(); };
    if (values.contains(QStringLiteral("CurrentMajorVersionNumber"))) {
        number("CurrentMajorVersionNumber", info.MajorVersion);
        number("CurrentMinorVersionNumber", info.MinorVersion);
        number("CurrentBuildNumber", info.Build);
        info.SubVersion = text("DisplayVersion");
        if (info.SubVersion.isEmpty())
            info.SubVersion = text("ReleaseId");
        // Windows 10 and later keep CurrentVersion at "6.3" for old programs; reading on would
        // turn 10.0 back into 6.3.
        return;
    }
    const QString current = text("CurrentVersion");
    const qsizetype dot = current.indexOf(u'.');
    if (dot >= 0) {
        bool ok = false;
        // Each half is checked on its own: "6.1" gives 6 and 1, while "6.x" sets the major number
        // and leaves the minor one alone.
        int v = current.left(dot).toInt(&ok);
        if (ok)
            info.MajorVersion = v;
        v = current.mid(dot + 1).toInt(&ok);
        if (ok)
            info.MinorVersion = v;
        number("CurrentBuildNumber", info.Build);
    }
}

QString WindowsSystemName(const TSysVersionInfo& info, bool workstation, bool serverR2)
{
    // One key for both numbers: 6.1 becomes 601 and 10.0 becomes 1000. It is unambiguous as long
    // as the minor number stays below 100.
    const int v = info.MajorVersion * 100 + info.MinorVersion;
    switch (v) {
    case 500:
        return _("Windows 2000");
    case 501:
        return _("Windows XP");
    case 502:
        // 64-bit Windows XP shares version 5.2 with Server 2003, so the workstation flag and the
        // architecture decide.
        if (workstation && info.IsX64)
            return _("Windows XP");
        return serverR2 ? _("Windows Server 2003 R2") : _("Windows Server 2003");
    case 600:
        return workstation ? _("Windows Vista") : _("Windows Server 2008");
    case 601:
        return workstation ? _("Windows 7") : _("Windows Server 2008 R2");
    case 602:
        return workstation ? _("Windows 8") : _("Windows Server 2012");
    case 603:
        return workstation ? _("Windows 8.1") : _("Windows Server 2012 R2");
    case 1000:
        // Windows 11 still reports 10.0, so Build has to be filled in before this call: 22000
        // gives "Windows 11", 21999 "Windows 10".
        return info.Build >= 22000 ? _("Windows 11") : _("Windows 10");
    default:
        return _("Windows");
    }
}

QString FormatWindowsVersionText(const TSysVersionInfo& info)
{
    const QString edition = GetEditionName(info.ProductType);
    const QString arch = ArchitectureText(info);
    // A release label replaces the version numbers, and a service pack is not shown with it.
    if (!info.SubVersion.isEmpty()) {
        return SafeFormat(_("%s%s (Version %s, Build %d, %s)"),
                          {info.SystemName, edition, info.SubVersion, info.Build, arch});
    }
    // Both patterns share one argument list, and positions such as %6:s count from 0. The first
    // pattern skips the service pack at 5, the second moves it forward: 6.1, build 7601 and pack 1
    // give "- Service Pack 1 (Version 6.1, Build 7601, ...)".
    const QString pattern = info.ServicePackMajor == 0
        ? _("%s%s (Version %d.%d, Build %d, %6:s)")
        : _("%s%s - Service Pack %5:d (Version %2:d.%3:d, Build %4:d, %6:s)");
    return SafeFormat(pattern,
                      {info.SystemName, edition, info.MajorVersion, info.MinorVersion, info.Build,
                       info.ServicePackMajor, arch});
}

} // namespace qv
