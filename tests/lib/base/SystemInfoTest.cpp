/*
 * Checks how a system description is built, from raw version facts to the finished text. The
 * Windows cases need no Windows: TSysVersionInfo is filled by hand or from a map of registry
 * values, and the resulting names and text are compared. The Linux cases put os-release entries
 * and kernel facts into the same structure, with /bin/sh and uname as independent witnesses. The
 * last test asks a private D-Bus with a mock service whether a screen reader is on.
 */
#include "base/SystemInfo.h"

#include "PrivateBus.h"
#include "TestUtils.h"

#include <QDBusVariant>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {

TSysVersionInfo Version(int major, int minor, int build, bool x64 = true, quint32 product = 0)
{
    TSysVersionInfo info;
    info.MajorVersion = major;
    info.MinorVersion = minor;
    info.Build = build;
    info.IsX64 = x64;
    info.ProductType = product;
    return info;
}

} // namespace

// --- Windows naming

TEST(SystemInfo, EditionNames)
{
    // The names begin with a blank because they are appended straight to the system name, so 0x30
    // turns Windows 10 into Windows 10 Professional. Codes without a name, here 0, 0x24 and 0x68,
    // must give an empty string, which leaves no stray blank in the finished text.
    const std::pair<quint32, const char*> cases[] = {
        {0, ""},
        {0x01, " Ultimate Edition"},
        {0x1C, " Ultimate Edition"},
        {0x30, " Professional"},
        {0x31, " Professional"},
        {0x0F, " Server Enterprise for Itanium-based Systems"},
        {0x2A, " Hyper-V Server"},
        {0x67, " Professional with Media Center"},
        {0xABCDABCD, " Unlicensed product"},
        {0x24, ""},
        {0x68, ""},
    };
    for (auto [type, name] : cases)
        EXPECT_EQ(GetEditionName(type), QLatin1String(name)) << type;
}

TEST(SystemInfo, WindowsReleaseNames)
{
    // Each row holds the facts, the workstation flag, the R2 flag and the expected name. Version
    // numbers alone do not decide: 5.2 on a workstation is Windows XP when 64-bit and Windows
    // Server 2003 when 32-bit, and 10.0 is Windows 11 at build 22000. The pair 6.4 falls back to
    // plain Windows.
    const std::tuple<TSysVersionInfo, bool, bool, const char*> cases[] = {
        {Version(5, 0, 2195), true, false, "Windows 2000"},
        {Version(5, 2, 3790, true), true, false, "Windows XP"},
        {Version(5, 2, 3790, false), true, false, "Windows Server 2003"},
        {Version(5, 2, 3790, true), false, true, "Windows Server 2003 R2"},
        {Version(6, 0, 6002), false, false, "Windows Server 2008"},
        {Version(6, 1, 7601), true, false, "Windows 7"},
        {Version(6, 1, 7601), false, false, "Windows Server 2008 R2"},
        {Version(6, 3, 9600), true, false, "Windows 8.1"},
        {Version(6, 3, 9600), false, false, "Windows Server 2012 R2"},
        {Version(10, 0, 19045), true, false, "Windows 10"},
        {Version(10, 0, 22000), true, false, "Windows 11"},
        {Version(10, 0, 26100), false, false, "Windows 11"},
        {Version(6, 4, 9841), true, false, "Windows"},
    };
    for (const auto& [info, workstation, r2, name] : cases) {
        EXPECT_EQ(WindowsSystemName(info, workstation, r2), QLatin1String(name))
            << info.MajorVersion << "." << info.MinorVersion << " " << info.Build;
    }
}

TEST(SystemInfo, RegistryValuesOverrideCompatibilityVersion)
{
    // Windows 8.1 reports 6.2 to programs without a manifest; its key has no major number.
    TSysVersionInfo info = Version(6, 2, 9200);
    // CurrentVersion is split at the dot when the separate numbers are absent, so 6.3 replaces the
    // reported 6.2.
    ApplyRegistryVersion(info,
                         {{QStringLiteral("CurrentVersion"), QStringLiteral("6.3")},
                          {QStringLiteral("CurrentBuildNumber"), QStringLiteral("9600")}});
    EXPECT_EQ(WindowsSystemName(info, true, false), QStringLiteral("Windows 8.1"));
    EXPECT_EQ(info.Build, 9600);
    EXPECT_EQ(info.SubVersion, QString());

    info = Version(6, 2, 9200);
    // The separate numbers arrive as integers while the build is text, and both kinds must be
    // read. DisplayVersion is present but empty, so ReleaseId supplies the SubVersion 2009.
    ApplyRegistryVersion(info,
                         {{QStringLiteral("CurrentMajorVersionNumber"), 10},
                          {QStringLiteral("CurrentMinorVersionNumber"), 0},
                          {QStringLiteral("CurrentBuildNumber"), QStringLiteral("19045")},
                          {QStringLiteral("DisplayVersion"), QString()},
                          {QStringLiteral("ReleaseId"), QStringLiteral("2009")}});
    EXPECT_EQ(info.MajorVersion, 10);
    EXPECT_EQ(info.MinorVersion, 0);
    EXPECT_EQ(info.Build, 19045);
    EXPECT_EQ(info.SubVersion, QStringLiteral("2009"));

    // Values that are not numbers leave the reported ones.
    info = Version(6, 2, 9200);
    // The build must be a number as a whole: 9600a is not cut down to 9600.
    ApplyRegistryVersion(info,
                         {{QStringLiteral("CurrentVersion"), QStringLiteral("x.y")},
                          {QStringLiteral("CurrentBuildNumber"), QStringLiteral("9600a")}});
    EXPECT_EQ(info.MajorVersion, 6);
    EXPECT_EQ(info.MinorVersion, 2);
    EXPECT_EQ(info.Build, 9200);
    ApplyRegistryVersion(info, {});
    EXPECT_EQ(info.MinorVersion, 2);
}

TEST(SystemInfo, WindowsDescriptionForms)
{
    // SubVersion takes the place of the major and minor numbers, so the text says Version 22H2 and
    // not Version 10.0.
    TSysVersionInfo ten = Version(10, 0, 19045, true, 0x30);
    ten.SystemName = QStringLiteral("Windows 10");
    ten.SubVersion = QStringLiteral("22H2");
    EXPECT_EQ(
        FormatWindowsVersionText(ten),
        QStringLiteral("Windows 10 Professional (Version 22H2, Build 19045, 64-bit Edition)"));

    // Without a SubVersion the text falls back to 6.1, and the service pack is put between the
    // edition and the bracket.
    TSysVersionInfo seven = Version(6, 1, 7601, true, 0x30);
    seven.SystemName = QStringLiteral("Windows 7");
    seven.ServicePackMajor = 1;
    EXPECT_EQ(FormatWindowsVersionText(seven),
              QStringLiteral("Windows 7 Professional - Service Pack 1 (Version 6.1, Build 7601, "
                             "64-bit Edition)"));

    TSysVersionInfo eight = Version(6, 3, 9600, false, 0x24);
    eight.SystemName = QStringLiteral("Windows 8.1");
    EXPECT_EQ(FormatWindowsVersionText(eight),
              QStringLiteral("Windows 8.1 (Version 6.3, Build 9600, 32-bit Edition)"));
}

// --- Linux facts

TEST(SystemInfo, OsReleaseReadAsTheShellReadsIt)
{
    // Inside double quotes the shell drops a backslash before a quote, a dollar sign or another
    // backslash but keeps it before n, so VERSION ends in a backslash, a blank, a backslash and
    // the letter n. Single quotes keep a\b as it is, and adjoining pieces are joined, so MIXED is
    // abc.
    const QByteArray text = "# comment\n"
                            "NAME=\"Debian GNU/Linux\"\n"
                            "PRETTY_NAME='Debian GNU/Linux 12 (bookworm)'\n"
                            "VERSION_ID=12\n"
                            "VERSION=\"12 \\\"bookworm\\\" \\$x \\\\ \\n\"\n"
                            "ID=deb\\ ian\n"
                            "SINGLE='a\\b'\n"
                            "MIXED=\"a\"'b'c\n"
                            "EMPTY=\n"
                            "\n"
                            "  SPACED=\"trimmed line\"  \n"
                            "not a line\n";
    const QHash<QString, QString> entries = ParseOsRelease(text);

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("os-release"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    f.close();
    const QStringList keys {
        QStringLiteral("NAME"),    QStringLiteral("PRETTY_NAME"), QStringLiteral("VERSION_ID"),
        QStringLiteral("VERSION"), QStringLiteral("ID"),          QStringLiteral("SINGLE"),
        QStringLiteral("MIXED"),   QStringLiteral("EMPTY"),       QStringLiteral("SPACED")};
    // The arguments after the script become $0 and $1, so $1 is the file to source. The shell
    // takes the last line for a command it cannot find, and its complaint goes to /dev/null.
    QString script = QStringLiteral(". \"$1\" 2>/dev/null");
    // A zero byte ends each value, so blanks and backslashes inside a value cannot be taken for a
    // separator.
    for (const QString& k : keys)
        script += QStringLiteral("; printf '%s\\0' \"$%1\"").arg(k);
    const QList<QByteArray> shell
        = RunTool(QStringLiteral("/bin/sh"),
                  {QStringLiteral("-c"), script, QStringLiteral("sh"), file})
              .split('\0');
    // The closing zero byte leaves an empty piece after the last value: nine keys give ten pieces.
    ASSERT_EQ(shell.size(), keys.size() + 1);
    for (int i = 0; i < keys.size(); ++i)
        EXPECT_EQ(entries.value(keys.at(i)), QString::fromUtf8(shell.at(i))) << Str(keys.at(i));
    // A missing key would also read as empty above, so the count proves that EMPTY was stored, and
    // that the comment, the blank line and the line without an equals sign were not.
    EXPECT_EQ(entries.size(), keys.size());
}

TEST(SystemInfo, LinuxDescription)
{
    // PRETTY_NAME is preferred, then NAME with VERSION, then plain Linux. The three numbers come
    // from the start of the kernel release: 6.8.5-301.fc40.aarch64 gives 6, 8 and 5, and 5.10 has
    // no third part, which counts as 0.
    const std::tuple<QHash<QString, QString>, const char*, const char*, const char*, int, int, int>
        cases[] = {
            {{{QStringLiteral("PRETTY_NAME"), QStringLiteral("Debian GNU/Linux 12 (bookworm)")},
              {QStringLiteral("NAME"), QStringLiteral("Debian GNU/Linux")}},
             "6.1.0-13-amd64",
             "x86_64",
             "Debian GNU/Linux 12 (bookworm) (Kernel 6.1.0-13-amd64, 64-bit Edition)",
             6,
             1,
             0},
            {{{QStringLiteral("NAME"), QStringLiteral("Fedora Linux")},
              {QStringLiteral("VERSION"), QStringLiteral("40 (Workstation Edition)")}},
             "6.8.5-301.fc40.aarch64",
             "aarch64",
             "Fedora Linux 40 (Workstation Edition) (Kernel 6.8.5-301.fc40.aarch64, 64-bit "
             "Edition)",
             6,
             8,
             5},
            {{}, "5.10", "i686", "Linux (Kernel 5.10, 32-bit Edition)", 5, 10, 0},
        };
    for (const auto& [osRelease, release, machine, text, major, minor, build] : cases) {
        TSysVersionInfo info;
        LinuxVersionInfo(osRelease, QLatin1String(release), QLatin1String(machine), info);
        EXPECT_EQ(FormatLinuxVersionText(info), QString::fromUtf8(text));
        EXPECT_EQ(info.MajorVersion, major) << release;
        EXPECT_EQ(info.MinorVersion, minor) << release;
        EXPECT_EQ(info.Build, build) << release;
    }
}

TEST(SystemInfo, DescriptionOfThisSystem)
{
    const QString release
        = QString::fromUtf8(RunTool(QStringLiteral("uname"), {QStringLiteral("-r")})).trimmed();
    const QString text = GetWindowsVersionText();
    EXPECT_TRUE(text.contains(QStringLiteral("(Kernel ") + release + QStringLiteral(", ")))
        << Str(text);
    if (QFile::exists(QStringLiteral("/etc/os-release"))) {
        const QString pretty = QString::fromUtf8(
            RunTool(QStringLiteral("/bin/sh"),
                    {QStringLiteral("-c"),
                     QStringLiteral(". /etc/os-release; printf %s \"$PRETTY_NAME\"")}));
        if (!pretty.isEmpty()) {
            EXPECT_TRUE(text.startsWith(pretty + QStringLiteral(" (Kernel "))) << Str(text);
        }
    }
    EXPECT_FALSE(IsServerSystem());
}

TEST(SystemInfo, ScreenReaderFlagFromAccessibilityBus)
{
    EXPECT_FALSE(ScreenReaderEnabled(QDBusConnection(QStringLiteral("qv-no-such-connection"))));
    TPrivateBus bus;
    if (!bus.Running())
        GTEST_SKIP() << "dbus-daemon is missing";
    // Nobody owns the accessibility bus.
    EXPECT_FALSE(ScreenReaderEnabled(*bus.Bus));

    ASSERT_TRUE(
        bus.StartMock(QStringLiteral("org.a11y.Bus"),
                      {QStringLiteral("--session"), QStringLiteral("org.a11y.Bus"),
                       QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Status")}));
    // Without the property the answer is no.
    EXPECT_FALSE(ScreenReaderEnabled(*bus.Bus));
    // The property value is wrapped in QDBusVariant because the mock's method takes a variant; a
    // bare bool would go out with another signature.
    bus.Call(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
             QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("AddProperty"),
             {QStringLiteral("org.a11y.Status"), QStringLiteral("ScreenReaderEnabled"),
              QVariant::fromValue(QDBusVariant(true))});
    // The same connection answered no a moment ago, so that earlier answer must not be kept and
    // given again.
    EXPECT_TRUE(ScreenReaderEnabled(*bus.Bus));
    bus.Call(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
             QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
             {QStringLiteral("org.a11y.Status"), QStringLiteral("ScreenReaderEnabled"),
              QVariant::fromValue(QDBusVariant(false))});
    EXPECT_FALSE(ScreenReaderEnabled(*bus.Bus));
}
