/*
 * Tests the routines that answer Windows-style calls on Linux: private temp folders, user names,
 * version records, event log, privileges, sessions, power, named streams and starting programs
 * under another account. Much of what they touch belongs to the whole process (environment
 * variables, the login service pointer, the event log target), so tests change it through scoped
 * objects or set it back by hand before they end. Session and power routines run first against a
 * recording double and then, through TLogindService, against a mocked logind on a private bus.
 * Tests that need root, a tool or a file system feature skip themselves when it is missing.
 */
#include "platform/WinApiUtils.h"
#include "platform/LoginService.h"
#include "platform/LogonProcess.h"
#include "platform/VersionRecord.h"
#include "platform/WinError.h"

#include "EventLogSink.h"
#include "LoginServiceDouble.h"
#include "PrivateBus.h"
#include "TestFiles.h"
#include "TestUtils.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qv;
using namespace qv::test;

// The test program's own version record; it has no "Comments" on purpose.
QV_VERSION_RECORD("CompanyName=Qarvon Test\0FileDescription=Platform tests\0FileVersion=2.5.1.0\0"
                  "InternalName=WinApiUtilsTest\0LegalCopyright=(c) Test  \t\0");

namespace {

// Replaces the process's login service for one test.
class TServiceScope
{
public:
    // Only the address is handed over, so declare the service before the scope. Locals are
    // destroyed in reverse order, and the pointer is then cleared while the service still exists.
    explicit TServiceScope(TLoginService& service) { SetLoginService(&service); }
    // Runs as well when a failed ASSERT leaves the test early, so the next test does not inherit a
    // dangling pointer.
    ~TServiceScope() { SetLoginService(nullptr); }
};

// Reaps the child and folds its wait status into one number as shells do: exit 3 gives 3, death by
// signal 9 gives 137. The process must be a child of this one, since waitpid serves no others.
int WaitExit(qint64 pid)
{
    int status = 0;
    // A signal may interrupt the wait before the child has ended. Without the retry, status would
    // still be 0 and read as a successful exit.
    while (waitpid(pid_t(pid), &status, 0) < 0 && errno == EINTR) { }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Takes the effective capability mask from the kernel, so the privilege test can work out its
// expected answers for whatever account runs it. The mask stays 0 if the status file cannot be
// read.
quint64 OwnCapabilities()
{
    quint64 caps = 0;
    ParseCapEff(ReadIfExists(QStringLiteral("/proc/self/status")), caps);
    return caps;
}

} // namespace

// --- Version tests, folders and names

TEST(WinApiUtils, MachineNamesOf64BitSystems)
{
    // The names do not follow one pattern: s390x is 64-bit without a 64 in it, s390 is its 32-bit
    // relative, and armv8l is the 32-bit name of a processor family that also has a 64-bit mode.
    const std::pair<const char*, bool> cases[] = {
        {"x86_64", true}, {"aarch64", true}, {"ppc64le", true}, {"riscv64", true}, {"s390x", true},
        {"i686", false},  {"armv7l", false}, {"armv8l", false}, {"s390", false},   {"", false},
    };
    for (auto [machine, is64] : cases)
        EXPECT_EQ(IsMachine64Bit(QString::fromLatin1(machine)), is64) << machine;
    EXPECT_TRUE(IsVistaOrLater());
    // Both halves matter: a 32-bit build on a 64-bit system has 4-byte pointers and must answer
    // false.
    EXPECT_EQ(IsWin64Native(), sizeof(void*) == 8 && Is64BitSystem());
}

TEST(WinApiUtils, LoadLibraryQuiet)
{
    void* z = LoadLibraryQuiet(QStringLiteral("libz.so.1"), 0x8000);
    ASSERT_NE(z, nullptr);
    // Looking up a known zlib function proves that the handle is a real dlopen handle, which the
    // caller then has to close with dlclose.
    EXPECT_NE(dlsym(z, "crc32"), nullptr);
    dlclose(z);
    EXPECT_EQ(LoadLibraryQuiet(QStringLiteral("libqv-no-such-library.so"), 0x8000), nullptr);
    // For dlopen a null file name means the running program itself, so a missing name must not end
    // in a usable handle.
    EXPECT_EQ(LoadLibraryQuiet(QString(), 0x8000), nullptr);
}

namespace {

// Permission bits including set-id and sticky. lstat looks at a link itself instead of its target,
// and a missing path gives 0, which cannot be mistaken for the expected 0700.
mode_t ModeOf(const QString& path)
{
    struct stat st;
    return lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

} // namespace

TEST(WinApiUtils, TempDirIsPrivatePerUser)
{
    // In the cache: large staging files do not fit the small runtime file system.
    const QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    // The run must have XDG_CACHE_HOME and XDG_RUNTIME_DIR set, as the expected paths are built
    // from them. The returned folder ends in a slash, so callers can append a file name directly.
    const QString expected = cache + QStringLiteral("/Qarvon/tmp/");
    EXPECT_EQ(GetTempDir(), expected);
    EXPECT_EQ(ModeOf(expected), 0700u);
    // The parent counts too: whoever may write to it could rename or replace tmp, however private
    // tmp itself is.
    EXPECT_EQ(ModeOf(cache + QStringLiteral("/Qarvon")), 0700u);

    // A folder left with a wider mode is narrowed again.
    chmod(QFile::encodeName(expected).constData(), 0755);
    EXPECT_EQ(GetTempDir(), expected);
    EXPECT_EQ(ModeOf(expected), 0700u);

    {
        // The cache of the home folder, created private when missing.
        QTemporaryDir home;
        TEnvVar noCache("XDG_CACHE_HOME", std::nullopt);
        TEnvVar otherHome("HOME", home.path());
        // $HOME/.cache is the default the XDG base directory rules give for an unset
        // XDG_CACHE_HOME.
        EXPECT_EQ(GetTempDir(), home.path() + QStringLiteral("/.cache/Qarvon/tmp/"));
        EXPECT_EQ(ModeOf(home.path() + QStringLiteral("/.cache")), 0700u);
    }

    // A link planted in its place is refused, not followed: the runtime folder is next.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/Qarvon/");
    // QTemporaryDir makes a private folder of the same user, so nothing but the link leading to it
    // can be the reason for the refusal.
    QTemporaryDir elsewhere;
    // No trailing slash here: with one, the path would name the target of the link instead of the
    // link.
    const QString tmp = cache + QStringLiteral("/Qarvon/tmp");
    ASSERT_TRUE(QDir(tmp).removeRecursively());
    ASSERT_TRUE(QFile::link(elsewhere.path(), tmp));
    EXPECT_EQ(GetTempDir(), runtime);
    EXPECT_EQ(ModeOf(runtime), 0700u);
    {
        TEnvVar noRuntime("XDG_RUNTIME_DIR", std::nullopt);
        // With the cache refused and no runtime folder there is no third choice such as /tmp. The
        // caller gets an empty string and must check for it.
        EXPECT_EQ(GetTempDir(), QString());
    }
    // Removes the link, not its target, so that later tests can have the cache folder created
    // again.
    QFile::remove(tmp);
}

// Base folders others may change, and our folders planted by others, are passed over.
TEST(WinApiUtils, TempDirRefusesFoldersOfOthers)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/Qarvon/");
    QTemporaryDir base;
    TEnvVar cache("XDG_CACHE_HOME", base.path());
    const QByteArray path = QFile::encodeName(base.path());
    const QString own = base.path() + QStringLiteral("/Qarvon/tmp/");
    // Shows first that the untouched base is accepted; the refusals below then come from the
    // changed mode or owner alone. It also creates Qarvon/tmp, which the next steps rely on.
    ASSERT_EQ(GetTempDir(), own);

    // Sticky like /tmp: no one can replace what we keep there.
    ASSERT_EQ(chmod(path.constData(), 01777), 0);
    EXPECT_EQ(GetTempDir(), own);
    // Writable for the group, for others and for both, each time without the sticky bit. Write
    // access to the base is enough to rename Qarvon away and put another folder there, although
    // Qarvon itself is 0700.
    for (mode_t mode : {0770, 0707, 0777}) {
        ASSERT_EQ(chmod(path.constData(), mode), 0);
        EXPECT_EQ(GetTempDir(), runtime) << std::oct << mode;
    }
    // Back to private before the owner is changed, so the mode cannot cause the next refusal.
    ASSERT_EQ(chmod(path.constData(), 0700), 0);
    if (geteuid() != 0)
        GTEST_SKIP() << "giving folders to another user needs root";

    // A base folder of another user.
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    ASSERT_EQ(chown(path.constData(), nobody->pw_uid, nobody->pw_gid), 0);
    // Root could write to this folder whatever its owner, so the fallback shows that the owner is
    // compared and not merely that access was tried.
    EXPECT_EQ(GetTempDir(), runtime);
    // The base must be acceptable again, because the next cases are about the owner of the folder
    // inside it.
    ASSERT_EQ(chown(path.constData(), 0, 0), 0);

    // Our folder created by someone else in a shared sticky base, open to all or not.
    ASSERT_EQ(chmod(path.constData(), 01777), 0);
    const QString qarvon = base.path() + QStringLiteral("/Qarvon");
    // The Qarvon folder made by the earlier calls belongs to root, so it has to go before one with
    // a foreign owner can take its place.
    ASSERT_TRUE(QDir(qarvon).removeRecursively());
    ASSERT_TRUE(QDir().mkdir(qarvon));
    ASSERT_EQ(chown(QFile::encodeName(qarvon).constData(), nobody->pw_uid, nobody->pw_gid), 0);
    // Mode 0700 looks private but is private to its owner, here the other user. Narrowing the mode
    // would not help, so both modes must lead to the runtime folder.
    for (mode_t mode : {0777, 0700}) {
        ASSERT_EQ(chmod(QFile::encodeName(qarvon).constData(), mode), 0);
        EXPECT_EQ(GetTempDir(), runtime) << std::oct << mode;
        // Lives for one pass of the loop, so the second mode again finds the runtime folder at the
        // check above.
        TEnvVar noRuntime("XDG_RUNTIME_DIR", std::nullopt);
        EXPECT_EQ(GetTempDir(), QString());
    }
    // The refusal has to come before anything is created inside the foreign folder.
    EXPECT_FALSE(QFileInfo::exists(qarvon + QStringLiteral("/tmp")));

    // The same in the runtime folder.
    const QByteArray runtimeDir = QFile::encodeName(runtime);
    // The cache base still holds the foreign Qarvon folder, so the runtime folder is the last
    // candidate, and refusing it leaves an empty result.
    ASSERT_EQ(chown(runtimeDir.constData(), nobody->pw_uid, nobody->pw_gid), 0);
    EXPECT_EQ(GetTempDir(), QString());
    ASSERT_EQ(chown(runtimeDir.constData(), 0, 0), 0);
    // Confirms that the folder is usable again with its owner restored, as later tests share it.
    EXPECT_EQ(GetTempDir(), runtime);
}

TEST(WinApiUtils, UserAndComputerNames)
{
    // The expected names come from the id and uname tools, a source independent of the routines
    // under test.
    const QString user
        = QString::fromUtf8(RunTool(QStringLiteral("id"), {QStringLiteral("-un")})).trimmed();
    const QString node
        = QString::fromUtf8(RunTool(QStringLiteral("uname"), {QStringLiteral("-n")})).trimmed();
    // Keeps the part before the first dot: pc.lan gives pc. Without a dot indexOf returns -1, and
    // left() with a negative count returns the whole string.
    const QString host = node.left(node.indexOf(u'.'));
    EXPECT_EQ(GetCurrentUserName(), user);
    EXPECT_EQ(GetLocalComputerName(), host);
    EXPECT_EQ(GetSamUserName(), host + u'\\' + user);
    QString name;
    EXPECT_FALSE(GetUserNameByFormat(3, name));
    EXPECT_EQ(GetUserProfileDir(), qEnvironmentVariable("HOME"));
    {
        TEnvVar noHome("HOME", std::nullopt);
        EXPECT_EQ(GetUserProfileDir(), GetWindowsDir());
    }
    // Three rules in one value: the relative entry is passed over, the first absolute one wins
    // over /usr/share, and its trailing slash is dropped, which leaves /opt/share.
    TEnvVar dataDirs("XDG_DATA_DIRS", QStringLiteral("relative:/opt/share/:/usr/share"));
    EXPECT_EQ(GetAllUsersDir(), QStringLiteral("/opt/share"));
}

// --- Version record

TEST(WinApiUtils, VersionRecordOfOwnProgram)
{
    TFileVersionInfo info;
    // The program's record has no Comments entry. The old text must still be gone after the read,
    // so a structure can be used for several files without mixing their data.
    info.Comments = QStringLiteral("stale");
    ASSERT_TRUE(ReadFileVersionInfo(QCoreApplication::applicationFilePath(), info));
    EXPECT_EQ(info.Company, QStringLiteral("Qarvon Test"));
    EXPECT_EQ(info.Description, QStringLiteral("Platform tests"));
    EXPECT_EQ(info.Version, QStringLiteral("2.5.1.0"));
    EXPECT_EQ(info.InternalName, QStringLiteral("WinApiUtilsTest"));
    // The record has two spaces and a tab after this text; values are trimmed when read.
    EXPECT_EQ(info.Copyright, QStringLiteral("(c) Test"));
    EXPECT_EQ(info.Comments, QString());
    EXPECT_EQ(GetFileVersionText(QCoreApplication::applicationFilePath(), QStringLiteral("x")),
              QStringLiteral("2.5.1"));
}

// Builds real ELF files by letting objcopy wrap a record, so the section reader is tested on files
// from an independent tool. A skip in SetUp also keeps the test body from running. Each test has
// its own folder, removed with the fixture.
class ElfFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("objcopy")).isEmpty())
            GTEST_SKIP() << "objcopy is missing";
        WriteFile(Path(QStringLiteral("record.bin")), Record);
    }
    // An object file of the given BFD target whose only data section is Section.
    QString Make(const QString& target, const QString& section = QStringLiteral(".qvversion"))
    {
        // Target and section are both part of the name, so files for different pairs can exist
        // side by side; the same pair is written again under the same name.
        const QString out = Path(target + section + QStringLiteral(".o"));
        // With binary as input format objcopy puts all bytes of the file into one .data section,
        // which is then renamed to the wanted section.
        RunTool(QStringLiteral("objcopy"),
                {QStringLiteral("-I"), QStringLiteral("binary"), QStringLiteral("-O"), target,
                 QStringLiteral("--rename-section"), QStringLiteral(".data=") + section,
                 Path(QStringLiteral("record.bin")), out});
        return out;
    }
    QString Path(const QString& name) const { return FDir.filePath(name); }

    // QByteArrayLiteral takes its length from the literal and not from the first NUL, so the
    // separators and the written final NUL are part of the record. The space after Maker checks
    // trimming.
    const QByteArray Record = QByteArrayLiteral("CompanyName=Maker \0FileVersion=7.0\0"
                                                "Comments=Ünïcode comment\0");
    QTemporaryDir FDir;
};

TEST_F(ElfFiles, SectionFoundInEveryClassAndByteOrder)
{
    // Both word sizes with both byte orders: header fields differ in width and position between
    // the classes, and in byte order between the targets.
    for (const char* target : {"elf64-x86-64", "elf32-i386", "elf64-big", "elf32-big"}) {
        const QString file = Make(QLatin1String(target));
        QByteArray content;
        ASSERT_TRUE(ReadElfSection(file, ".qvversion", content)) << target;
        EXPECT_EQ(content, Record) << target;
        TFileVersionInfo info;
        ASSERT_TRUE(ReadFileVersionInfo(file, info));
        EXPECT_EQ(info.Company, QStringLiteral("Maker"));
        EXPECT_EQ(info.Comments, S(u"Ünïcode comment"));
        // No last number to drop.
        EXPECT_EQ(GetFileVersionText(file, QString()), QStringLiteral("7"));
    }
    QByteArray content;
    // The record is far longer than the 8 passed as the last argument, and the read is refused
    // instead of returning a cut-off record.
    EXPECT_FALSE(ReadElfSection(Make(QStringLiteral("elf64-x86-64")), ".qvversion", content, 8));
    TFileVersionInfo info;
    EXPECT_FALSE(
        ReadFileVersionInfo(Make(QStringLiteral("elf64-x86-64"), QStringLiteral(".other")), info));
}

// Takes one good file and damages one thing at a time. Each damaged copy must end in a clean
// failure with no partial content, never in a read outside the file.
TEST_F(ElfFiles, DamagedFilesHaveNoRecord)
{
    // Little-endian and 64-bit, so the offsets below are those of the ELF64 header and of its
    // 64-byte section headers.
    const QByteArray good = ReadIfExists(Make(QStringLiteral("elf64-x86-64")));
    // The ELF64 header is 64 bytes long; a shorter file would make the reads at fixed offsets
    // below run past the buffer.
    ASSERT_GT(good.size(), 64);
    const auto u64 = [&good](int at) { return qFromLittleEndian<quint64>(good.constData() + at); };
    // Offset 0x28 holds the position of the section header table and 0x3C the number of entries.
    // Entry 0 is the reserved empty one, so the record's entry starts 64 bytes into the table.
    const quint64 shoff = u64(0x28);
    const int shnum = qFromLittleEndian<quint16>(good.constData() + 0x3C);
    // Section 1 is the record (objcopy puts it first).
    const int record = int(shoff) + 64;

    // Works on a copy, so the cases do not add up. The type of the value decides how many bytes
    // are overwritten, hence the explicit quint8, quint16 and quint64 in the table.
    const auto patched = [&good](int at, auto value) {
        QByteArray b = good;
        qToLittleEndian(value, b.data() + at);
        return b;
    };
    // The first four bytes of a section header are the offset of its name. Pointing them all far
    // outside the string table means that no name can be looked up.
    QByteArray allNamesOut = good;
    for (int i = 0; i < shnum; ++i)
        qToLittleEndian<quint32>(0xFFFFFF00u, allNamesOut.data() + shoff + i * 64);
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    QRandomGenerator random(42);
    QByteArray garbage(4096, '\0');
    for (char& c : garbage)
        c = char(random.generate());
    // The numbers sit at limits. A table offset of 0xFFFFFFFFFFFFFFF0 plus one 64-byte entry wraps
    // round to 0x30, so a check of the plain sum would accept it. A cut at shoff + 70 keeps entry
    // 0 and six bytes of entry 1. In the string table index, shnum is the first value out of
    // range, and 0xFFFF is ELF's mark for an index kept elsewhere.
    const std::pair<const char*, QByteArray> cases[] = {
        {"empty", QByteArray()},
        {"magic only", good.left(4)},
        {"header cut", good.left(40)},
        {"table cut", good.left(qsizetype(shoff) + 70)},
        {"last byte cut", good.left(good.size() - 1)},
        {"text", QByteArrayLiteral("CompanyName=Maker\0FileVersion=1.0\0")},
        {"garbage after magic",
         QByteArray("\x7F"
                    "ELF\x02\x01\x01",
                    7)
             + garbage},
        {"bad class", patched(4, quint8(3))},
        {"table offset huge", patched(0x28, quint64(0xFFFFFFFFFFFFFFF0ull))},
        {"table offset at end", patched(0x28, quint64(good.size() - 10))},
        {"entry size small", patched(0x3A, quint16(10))},
        {"many sections", patched(0x3C, quint16(0xFFFF))},
        {"string table index out of range", patched(0x3E, quint16(shnum))},
        {"extended index garbage", patched(0x3E, quint16(0xFFFF))},
        {"names out of range", allNamesOut},
        {"record offset beyond end", patched(record + 24, quint64(good.size()))},
        {"record size huge", patched(record + 32, quint64(0x7FFFFFFFFFFFFFFFull))},
    };
    for (const auto& [what, bytes] : cases) {
        const QString file = Path(QStringLiteral("damaged"));
        WriteFile(file, bytes);
        QByteArray content;
        // Failure, empty content and the caller's default are checked together, since each is a
        // separate promise to callers; the label names the case.
        EXPECT_FALSE(ReadElfSection(file, ".qvversion", content)) << what;
        EXPECT_TRUE(content.isEmpty()) << what;
        EXPECT_EQ(GetFileVersionText(file, QStringLiteral("def")), QStringLiteral("def")) << what;
    }
    EXPECT_EQ(GetFileVersionText(Path(QStringLiteral("missing")), QStringLiteral("def")),
              QStringLiteral("def"));
}

// --- Event log

TEST(WinApiUtils, EventLogEntriesInFileSink)
{
    EXPECT_FALSE(EventSourceExists(QStringLiteral("Quillon")));
    // The switch applies to the whole process, so it is turned off again right after the check.
    SetEventSourceEnabled(true);
    EXPECT_TRUE(EventSourceExists(QStringLiteral("Quillon")));
    SetEventSourceEnabled(false);

    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("events.log"));
    SetEventLogFile(log);
    // The high bits of the event id do not reach the text: 0xC000000F is logged as 15 and
    // 0x4000000B as 11, while 1003 stays as it is. The word error comes from the type, the first
    // number after the source.
    EXPECT_EQ(WriteEventLog(QStringLiteral("Quillon"), 1, 1, 0xC000000F,
                            {QStringLiteral("/home/u/Daily.buj")}),
              0u);
    EXPECT_EQ(WriteEventLog(QStringLiteral("Quillon"), 4, 1, 0x4000000B, {}), 0u);
    // One entry must stay one line, so the line break inside the text becomes a space. Several
    // texts are joined with a semicolon and a space.
    EXPECT_EQ(WriteEventLog(QStringLiteral("Quillon"), 2, 2, 1003,
                            {QStringLiteral("two\nlines"), S(u"ünï")}),
              0u);
    // Comparing the whole file also shows that entries are appended in order and that an entry
    // without texts ends right after its number.
    EXPECT_EQ(QString::fromUtf8(ReadIfExists(log)),
              S(u"Quillon: error [15] /home/u/Daily.buj\n"
                u"Quillon: information [11]\n"
                u"Quillon: warning [1003] two lines; ünï\n"));

    // A file where the folder must be.
    SetEventLogFile(log + QStringLiteral("/sub.log"));
    // The path runs through events.log, which is a regular file, so no folder can be created
    // there. The call returns an error code instead of dropping the entry silently.
    EXPECT_EQ(WriteEventLog(QStringLiteral("Quillon"), 1, 1, 1, {}), quint32(ERROR_DIRECTORY));
    // The log target is shared by the whole process, and the temporary folder is about to be
    // removed.
    SetEventLogFile(DefaultEventLogFile());
}

// --- Security

TEST(WinApiUtils, SidTexts)
{
    // S-1-22-1 is the prefix Samba uses for Unix user ids, so user 1000 gets S-1-22-1-1000.
    EXPECT_EQ(SidText(1, 22, {1, 1000}), QStringLiteral("S-1-22-1-1000"));
    // 4294967295 is the largest 32-bit value; printed as a signed number it would come out as -1.
    EXPECT_EQ(SidText(1, 5, {21, 4294967295u, 7, 500}),
              QStringLiteral("S-1-5-21-4294967295-7-500"));
    // Only the last byte of the authority is written.
    EXPECT_EQ(SidText(1, 0x0105, {}), QStringLiteral("S-1-5"));
    EXPECT_EQ(GetUserSidText(), QStringLiteral("S-1-22-1-%1").arg(getuid()));
}

TEST(WinApiUtils, EffectiveCapabilitiesFromStatus)
{
    // Each row has the text, whether it parses and the value expected. The line may stand between
    // others or lack its line end, and CapPrm must not be taken for CapEff. The last row has 17
    // hex digits, 2 to the power of 64, which no longer fits and must fail instead of wrapping to
    // 0.
    const std::tuple<const char*, bool, quint64> cases[] = {
        {"Name:\tx\nCapInh:\t0000000000000000\nCapEff:\t000001ffffffffff\nCapBnd:\t0\n", true,
         0x1ffffffffffull},
        {"CapEff:\t0000000000000004", true, 4},
        {"CapPrm:\t0000000000000004\n", false, 0},
        {"CapEff:\tzz\n", false, 0},
        {"CapEff:\t\n", false, 0},
        {"CapEff:\t10000000000000000\n", false, 0},
    };
    for (const auto& [text, ok, expected] : cases) {
        // Set to 0 for each row, so a value written by a failed parse would show up below.
        quint64 caps = 0;
        EXPECT_EQ(ParseCapEff(QByteArray(text), caps), ok) << text;
        EXPECT_EQ(caps, expected) << text;
    }
}

// Privileges are only looked up, not switched: the answer says whether the process already holds
// the matching capabilities.
TEST(WinApiUtils, PrivilegesAreCapabilities)
{
    const quint64 caps = OwnCapabilities();
    // The value 4 is bit 2 of the mask, CAP_DAC_READ_SEARCH, which lets a process read files
    // whatever their mode.
    EXPECT_EQ(EnablePrivilege(QStringLiteral("SeBackupPrivilege"), true), (caps & 4) != 0);
    // 0xB is bits 0, 1 and 3: CAP_CHOWN, CAP_DAC_OVERRIDE and CAP_FOWNER. All three are needed, so
    // a mask of 0x9 would not be enough.
    EXPECT_EQ(EnablePrivilege(QStringLiteral("SeRestorePrivilege"), true), (caps & 0xB) == 0xB);
    // Linux asks for no special right to create a symbolic link, so this holds for an ordinary
    // user too.
    EXPECT_TRUE(EnablePrivilege(QStringLiteral("SeCreateSymbolicLinkPrivilege"), true));
    EXPECT_TRUE(EnablePrivilege(QStringLiteral("SeBackupPrivilege"), false));
    EXPECT_FALSE(EnablePrivilege(QStringLiteral("SeNoSuchPrivilege"), true));
    EXPECT_FALSE(EnablePrivilege(QString(), false));
    // The calls above, including the one that disables a privilege, must leave the real
    // capabilities of the process as they were.
    EXPECT_EQ(OwnCapabilities(), caps);
    EXPECT_TRUE(IsGroupMember(545));
    EXPECT_FALSE(IsGroupMember(546));
    if (geteuid() == 0) {
        EXPECT_TRUE(IsAdminUser());
    }
}

// --- Sessions

TEST(WinApiUtils, LogonTypesOfSessions)
{
    // Class user depends on type and remote flag: a remote session without a terminal or display
    // is a Network logon, a local one fits no logon type and gives seltError. Greeter and lock
    // screen are login screens, so they are no logons either.
    const std::tuple<const char*, const char*, bool, SECURITY_LOGON_TYPE> cases[] = {
        {"user", "x11", false, Interactive},         {"user", "wayland", false, Interactive},
        {"user", "tty", true, RemoteInteractive},    {"user-early", "tty", false, Interactive},
        {"user", "unspecified", true, Network},      {"user", "unspecified", false, seltError},
        {"background", "unspecified", false, Batch}, {"manager", "unspecified", false, Service},
        {"greeter", "x11", false, seltError},        {"lock-screen", "wayland", false, seltError},
    };
    for (const auto& [cls, type, remote, expected] : cases) {
        EXPECT_EQ(LogonTypeOf(QLatin1String(cls), QLatin1String(type), remote), expected)
            << cls << " " << type;
    }
}

namespace {

// Leaves Uid at its default, as these tests do not look at it. The timestamp is in microseconds,
// the unit logind uses. Texts pass through QLatin1String, so keep them to ASCII.
TLoginSession Session(const char* id, const char* cls, const char* type, const char* state,
                      bool remote = false, quint64 timestamp = 0)
{
    TLoginSession s;
    s.Id = QLatin1String(id);
    s.UserName = QStringLiteral("alice");
    s.Class = QLatin1String(cls);
    s.Type = QLatin1String(type);
    s.State = QLatin1String(state);
    s.Remote = remote;
    s.Timestamp = timestamp;
    return s;
}

} // namespace

TEST(WinApiUtils, CountUserSessionsWithOtherProcesses)
{
    TRecordingLoginService login;
    TServiceScope scope(login);
    // Sessions 1 and 2 meet all conditions; the others each miss one. 3 has no other process, 4 is
    // a greeter, 5 is closing and 6 is a background session.
    login.Sessions = {
        Session("1", "user", "x11", "active"),
        Session("2", "user", "tty", "online", true),
        Session("3", "user", "wayland", "active"),
        Session("4", "greeter", "x11", "online"),
        Session("5", "user", "tty", "closing"),
        Session("6", "background", "unspecified", "active"),
    };
    // Sessions 4, 5 and 6 are listed on purpose: having other processes, they can be left out only
    // because of their class or state.
    login.OtherProcessSessions = {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("4"),
                                  QStringLiteral("5"), QStringLiteral("6")};
    EXPECT_EQ(CountUserSessions(), 2);
    // Only this program left in the sessions.
    login.OtherProcessSessions.clear();
    // Zero is a real answer, nobody else is working. The -1 below means that the answer is
    // unknown, and callers must not confuse the two.
    EXPECT_EQ(CountUserSessions(), 0);
    login.ProcessesListable = false;
    EXPECT_EQ(CountUserSessions(), -1);
    // Restored first, so that the next -1 can come only from the unreachable service.
    login.ProcessesListable = true;
    login.Reachable = false;
    EXPECT_EQ(CountUserSessions(), -1);
}

TEST(WinApiUtils, LogonTimeOfOwnSession)
{
    TRecordingLoginService login;
    TServiceScope scope(login);
    const QDateTime start(QDate(2024, 3, 1), QTime(7, 30, 15), Qt::UTC);
    // logind counts microseconds. The extra 999 is less than a millisecond and must be cut off,
    // not rounded up, for the result to equal start.
    const quint64 us = quint64(start.toMSecsSinceEpoch()) * 1000 + 999;
    // Session 9 has the same start time but is only online, not active. If it were used by mistake
    // below, the result would be the old time and not the present one.
    login.Sessions = {Session("c7", "user", "x11", "active", false, us),
                      Session("9", "user", "tty", "online", false, us)};
    login.ProcessSession.insert(quint32(getpid()), QStringLiteral("c7"));
    const double expected = DateTimeFromQDateTime(start);

    {
        TEnvVar id("XDG_SESSION_ID", QStringLiteral("c7"));
        EXPECT_DOUBLE_EQ(GetSessionLogonTime(), expected);
    }
    // Without the variable the session has to be found through the process id, which was mapped to
    // c7 above.
    TEnvVar noId("XDG_SESSION_ID", std::nullopt);
    EXPECT_DOUBLE_EQ(GetSessionLogonTime(), expected);

    // A session that is not in front, or none at all: now.
    for (const char* own : {"9", "unknown"}) {
        login.ProcessSession.insert(quint32(getpid()), QLatin1String(own));
        // The routine reads the clock itself, so the result can only be bracketed between a
        // reading before and one after the call.
        const double before = Now();
        const double got = GetSessionLogonTime();
        EXPECT_GE(got, before) << own;
        EXPECT_LE(got, Now()) << own;
    }
}

TEST(WinApiUtils, BatchLogonMeansNoDisplayOrScheduler)
{
    // Columns: DISPLAY, WAYLAND_DISPLAY, started by the scheduler, batch expected. Either display
    // is enough for an interactive logon, but a scheduled start counts as batch even with a
    // display.
    const std::tuple<std::optional<QString>, std::optional<QString>, bool, bool> cases[] = {
        {QStringLiteral(":0"), std::nullopt, false, false},
        {std::nullopt, QStringLiteral("wayland-0"), false, false},
        {std::nullopt, std::nullopt, false, true},
        {QStringLiteral(":0"), std::nullopt, true, true},
    };
    for (const auto& [display, wayland, scheduled, batch] : cases) {
        TEnvVar d("DISPLAY", display), w("WAYLAND_DISPLAY", wayland);
        SetScheduledStart(scheduled);
        EXPECT_EQ(IsBatchLogon(GetCurrentUserName()), batch);
    }
    // The flag outlives the test, so it is cleared by hand.
    SetScheduledStart(false);
}

TEST(WinApiUtils, PowerThroughLoginService)
{
    TRecordingLoginService login;
    TServiceScope scope(login);
    TPowerCapabilities caps;
    login.CanHibernateAnswer = QStringLiteral("no");
    ASSERT_TRUE(GetPowerCapabilities(caps));
    EXPECT_TRUE(caps.SystemS3);
    EXPECT_FALSE(caps.SystemS4);
    // Both no and na mean that a sleep state cannot be used. The answer challenge means possible
    // after authorisation, and it counts as available.
    login.CanSuspendAnswer = QStringLiteral("na");
    login.CanHibernateAnswer = QStringLiteral("challenge");
    ASSERT_TRUE(GetPowerCapabilities(caps));
    EXPECT_FALSE(caps.SystemS3);
    EXPECT_TRUE(caps.SystemS4 && caps.HiberFilePresent);

    // The first argument alone chooses between hibernate and suspend; the other two leave no trace
    // in the recorded calls.
    EXPECT_TRUE(SuspendSystem(true, true, true));
    EXPECT_TRUE(SuspendSystem(false, false, false));
    EXPECT_EQ(login.Calls,
              (QStringList {QStringLiteral("Sleep(hibernate)"), QStringLiteral("Sleep(suspend)")}));
    login.Reachable = false;
    EXPECT_FALSE(GetPowerCapabilities(caps));
    EXPECT_FALSE(caps.SystemS3);
    EXPECT_FALSE(SuspendSystem(false, false, false));
}

TEST(WinApiUtils, ShutdownBlockReasonHoldsInhibitor)
{
    TRecordingLoginService login;
    TServiceScope scope(login);
    // Nothing is held yet, so there is nothing to release and the answer is false.
    EXPECT_FALSE(ClearShutdownBlockReason(0));
    ASSERT_TRUE(SetShutdownBlockReason(0, QStringLiteral("backup 1")));
    ASSERT_TRUE(SetShutdownBlockReason(0, QStringLiteral("backup 2")));
    // A delay lock holds shutdown and sleep back for a limited time, whereas a block lock forbids
    // them. The double numbers its inhibitors in the order they were asked for, so 0 belongs to
    // backup 1 and 1 to backup 2.
    EXPECT_EQ(login.Calls,
              (QStringList {QStringLiteral("Inhibit(shutdown:sleep|Qarvon|backup 1|delay)"),
                            QStringLiteral("Inhibit(shutdown:sleep|Qarvon|backup 2|delay)")}));
    // The new reason replaces the old one.
    EXPECT_FALSE(login.InhibitorHeld(0));
    // Exactly one lock is left after the change of reason; a forgotten one would keep delaying
    // shutdown with an outdated text.
    EXPECT_TRUE(login.InhibitorHeld(1));
    EXPECT_TRUE(ClearShutdownBlockReason(0));
    EXPECT_FALSE(login.InhibitorHeld(1));
    EXPECT_FALSE(ClearShutdownBlockReason(0));
    login.InhibitGranted = false;
    EXPECT_FALSE(SetShutdownBlockReason(0, QStringLiteral("refused")));
}

// A run holds one inhibitor from its start to its end, whatever it asks for between.
TEST(WinApiUtils, ExecutionStateHoldsOneInhibitorUntilReset)
{
    TRecordingLoginService login;
    TServiceScope scope(login);
    // Without ES_CONTINUOUS the request is not lasting, so no inhibitor is taken. The return value
    // is the state before the call, and ES_CONTINUOUS alone is the state at rest.
    EXPECT_EQ(SetThreadExecutionState(ES_SYSTEM_REQUIRED), ES_CONTINUOUS) << "nothing lasting";
    EXPECT_TRUE(login.Calls.isEmpty());
    EXPECT_EQ(SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED),
              ES_CONTINUOUS);
    // Dropping the display flag changes the stored state but neither releases the lock nor takes a
    // second one. The system thus has no moment between two locks in which it could fall asleep.
    EXPECT_EQ(SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED),
              ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED);
    EXPECT_EQ(login.Calls,
              QStringList {QStringLiteral("Inhibit(sleep:idle|Qarvon|backup running|block)")});
    EXPECT_TRUE(login.InhibitorHeld(0));
    // Returns the state that was in force until now, here without the display flag dropped before.
    EXPECT_EQ(SetThreadExecutionState(ES_CONTINUOUS), ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
    EXPECT_FALSE(login.InhibitorHeld(0)) << "released at the end";
    EXPECT_EQ(SetThreadExecutionState(ES_CONTINUOUS), ES_CONTINUOUS)
        << "a second reset is harmless";

    login.InhibitGranted = false;
    // Zero marks failure. It differs from every normal result, because a previous state contains
    // at least ES_CONTINUOUS.
    EXPECT_EQ(SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED), 0u);
    EXPECT_EQ(SetThreadExecutionState(ES_CONTINUOUS), ES_CONTINUOUS) << "refused changes nothing";
}

TEST(LogindService, SessionIdsFromCgroups)
{
    // The id is the part between session- and .scope, wherever that element stands in the path,
    // even with a service below it. Both the single line of cgroup v2 and the several lines of v1
    // occur. A user@ service is no session, and session-.scope has an empty id and so yields none.
    const std::pair<const char*, const char*> cases[] = {
        {"0::/user.slice/user-1000.slice/session-3.scope\n", "3"},
        {"0::/user.slice/user-1000.slice/session-c12.scope/app.service\n", "c12"},
        {"12:pids:/\n1:name=systemd:/user.slice/user-0.slice/session-7.scope\n0::/\n", "7"},
        {"0::/user.slice/user-1000.slice/user@1000.service/app.slice/x.scope\n", ""},
        {"0::/system.slice/cron.service\n", ""},
        {"0::/session-.scope\n", ""},
        {"", ""},
    };
    for (auto [cgroup, id] : cases)
        EXPECT_EQ(SessionIdFromCgroup(QByteArray(cgroup)), QLatin1String(id)) << cgroup;
}

TEST(LogindService, UnreachableBusGivesUnavailableValues)
{
    // A name that was never connected gives a QDBusConnection that is not connected, so no call
    // can reach a service.
    TLogindService logind(QDBusConnection(QStringLiteral("qv-no-such-connection")));
    QList<TLoginSession> sessions;
    EXPECT_FALSE(logind.ListSessions(sessions));
    EXPECT_EQ(logind.SessionOfProcess(1), QString());
    EXPECT_EQ(logind.CanSleep(false), QString());
    EXPECT_FALSE(logind.Sleep(false));
    EXPECT_FALSE(logind.PowerOff(false));
    EXPECT_FALSE(logind.TerminateSession(QStringLiteral("1")));
    // -1 is the value for no descriptor; 0 would not do, because it is a valid one.
    EXPECT_EQ(logind.Inhibit(QStringLiteral("sleep"), QStringLiteral("t"), QStringLiteral("r"),
                             QStringLiteral("delay")),
              -1);
    QSet<QString> ids;
    // Succeeds although the bus cannot be reached, so this listing does not depend on logind.
    EXPECT_TRUE(logind.ListProcessSessions(ids));
}

// logind's python-dbusmock template on a bus of the test's own.
class LogindMock : public TLogindMockSuite
{
protected:
    // Runs once for the suite, so its tests share one mock with its sessions and its log of calls.
    // Each test therefore counts methods that no other test here calls. Hibernate gets its own
    // answer to tell it from suspend.
    static void SetUpTestSuite() { StartLogind(QStringLiteral(R"({"CanHibernate": "challenge"})")); }
    // Changes a property of a mocked session from outside. Properties.Set expects a D-Bus variant
    // as its third argument, hence the QDBusVariant; a plain value would be sent with its own type
    // and not match the signature.
    void SetSessionProperty(const QString& id, const QString& name, const QVariant& value)
    {
        Bus->Call(QStringLiteral("org.freedesktop.login1"),
                  QStringLiteral("/org/freedesktop/login1/session/") + id,
                  QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"),
                  {QStringLiteral("org.freedesktop.login1.Session"), name,
                   QVariant::fromValue(QDBusVariant(value))});
    }
    // The arguments of every call of Method that the mock saw.
    QList<QVariantList> MethodCalls(const QString& method)
    {
        // The reply is an array of structures, each a time followed by the list of arguments. It
        // has to be read in exactly this order, as QDBusArgument only moves forward.
        const QDBusMessage reply = Mock(QStringLiteral("GetMethodCalls"), {method});
        const QDBusArgument calls = reply.arguments().value(0).value<QDBusArgument>();
        QList<QVariantList> list;
        calls.beginArray();
        while (!calls.atEnd()) {
            quint64 time = 0;
            QVariantList args;
            calls.beginStructure();
            calls >> time >> args;
            calls.endStructure();
            list.append(args);
        }
        calls.endArray();
        return list;
    }
    // Counts the calls and checks that each passed false as its first argument, so no password
    // dialog can pop up for an unattended program. Use it only for methods that start with this
    // flag; TerminateSession, for one, starts with the session id.
    int CallCount(const QString& method)
    {
        const QList<QVariantList> calls = MethodCalls(method);
        for (const QVariantList& args : calls)
            EXPECT_EQ(args.value(0).toBool(), false) << "interactive authorisation asked";
        return int(calls.size());
    }
    // Asks the manager which locks exist instead of trusting the client's own bookkeeping. It also
    // checks the text of each lock, so it suits only the one taken in PowerAndInhibitors.
    int InhibitorCount()
    {
        QDBusMessage msg = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("ListInhibitors"));
        const QDBusMessage reply = Bus->Bus->call(msg);
        const QDBusArgument list = reply.arguments().value(0).value<QDBusArgument>();
        int n = 0;
        list.beginArray();
        while (!list.atEnd()) {
            // User and process id are not compared, but they must be read as well to reach the end
            // of the structure.
            QString what, who, why, mode;
            quint32 uid = 0, pid = 0;
            list.beginStructure();
            list >> what >> who >> why >> mode >> uid >> pid;
            list.endStructure();
            EXPECT_EQ(what + u'|' + who + u'|' + why + u'|' + mode,
                      QStringLiteral("shutdown:sleep|Qarvon|backup running|delay"));
            ++n;
        }
        list.endArray();
        return n;
    }
};

TEST_F(LogindMock, SessionsWithTheirProperties)
{
    // The last argument says whether the session is active: true gives the state active, false
    // gives online. The seat, user id and name come before it.
    Mock(QStringLiteral("AddSession"),
         {QStringLiteral("c1"), QStringLiteral("seat0"), 1000u, QStringLiteral("alice"), true});
    Mock(QStringLiteral("AddSession"),
         {QStringLiteral("5"), QStringLiteral("seat0"), 1001u, QStringLiteral("bob"), false});
    SetSessionProperty(QStringLiteral("c1"), QStringLiteral("Type"), QStringLiteral("wayland"));
    SetSessionProperty(QStringLiteral("c1"), QStringLiteral("Timestamp"),
                       QVariant::fromValue(quint64(1700000000123456ull)));
    SetSessionProperty(QStringLiteral("5"), QStringLiteral("Remote"), true);
    // The mock runs this Python text for each call. The process id of the test is put in place of
    // %1, so this process belongs to c1 and any other process to 5.
    Mock(QStringLiteral("AddMethod"),
         {QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("GetSessionByPID"),
          QStringLiteral("u"), QStringLiteral("o"),
          QStringLiteral("ret = '/org/freedesktop/login1/session/c1' if args[0] == %1 else "
                         "'/org/freedesktop/login1/session/5'")
              .arg(getpid())});

    TLogindService logind(*Bus->Bus);
    QList<TLoginSession> sessions;
    ASSERT_TRUE(logind.ListSessions(sessions));
    ASSERT_EQ(sessions.size(), 2);
    // The order of the list is not promised. Sorted by id, 5 comes before c1, because digits
    // precede letters.
    std::sort(sessions.begin(), sessions.end(),
              [](const auto& a, const auto& b) { return a.Id < b.Id; });
    const TLoginSession& bob = sessions.at(0);
    const TLoginSession& alice = sessions.at(1);
    EXPECT_EQ(alice.Id, QStringLiteral("c1"));
    EXPECT_EQ(alice.Uid, 1000u);
    EXPECT_EQ(alice.UserName, QStringLiteral("alice"));
    EXPECT_EQ(alice.Class, QStringLiteral("user"));
    EXPECT_EQ(alice.Type, QStringLiteral("wayland"));
    EXPECT_EQ(alice.State, QStringLiteral("active"));
    EXPECT_FALSE(alice.Remote);
    EXPECT_EQ(alice.Timestamp, 1700000000123456ull);
    EXPECT_EQ(bob.Id, QStringLiteral("5"));
    EXPECT_EQ(bob.State, QStringLiteral("online"));
    EXPECT_TRUE(bob.Remote);

    EXPECT_EQ(logind.SessionOfProcess(quint32(getpid())), QStringLiteral("c1"));
    EXPECT_EQ(logind.SessionOfProcess(1), QStringLiteral("5"));

    // The routines on top of it.
    TServiceScope scope(logind);
    // Without the variable the session must be found by process id, through the method added
    // above.
    TEnvVar noId("XDG_SESSION_ID", std::nullopt);
    // 1700000000123456 microseconds become 1700000000123 milliseconds; the last three digits are
    // cut off.
    EXPECT_DOUBLE_EQ(GetSessionLogonTime(),
                     DateTimeFromQDateTime(QDateTime::fromMSecsSinceEpoch(1700000000123ll)));
}

TEST_F(LogindMock, PowerAndInhibitors)
{
    TLogindService logind(*Bus->Bus);
    // False asks about suspend, true about hibernate. The different answers show that the two are
    // not mixed up.
    EXPECT_EQ(logind.CanSleep(false), QStringLiteral("yes"));
    EXPECT_EQ(logind.CanSleep(true), QStringLiteral("challenge"));
    EXPECT_TRUE(logind.Sleep(false));
    EXPECT_TRUE(logind.Sleep(true));
    EXPECT_EQ(CallCount(QStringLiteral("Suspend")), 1);
    EXPECT_EQ(CallCount(QStringLiteral("Hibernate")), 1);

    TServiceScope scope(logind);
    TPowerCapabilities caps;
    ASSERT_TRUE(GetPowerCapabilities(caps));
    EXPECT_TRUE(caps.SystemS3 && caps.SystemS4);

    ASSERT_TRUE(SetShutdownBlockReason(0, QStringLiteral("backup running")));
    EXPECT_EQ(InhibitorCount(), 1);
    ASSERT_TRUE(ClearShutdownBlockReason(0));
    // logind drops the lock once the last copy of its descriptor is closed.
    const QDeadlineTimer deadline(10000);
    // The mock notices the closed descriptor in its own time, so the list is polled every 20 ms
    // for up to 10 seconds. The check after the loop decides, whether the loop ended by success or
    // by timeout.
    while (InhibitorCount() != 0 && !deadline.hasExpired())
        QThread::msleep(20);
    EXPECT_EQ(InhibitorCount(), 0);
}

TEST_F(LogindMock, PowerOffRebootAndEndOfSession)
{
    TLogindService logind(*Bus->Bus);
    // The flag chooses a restart: false must reach PowerOff and true must reach Reboot, once each.
    EXPECT_TRUE(logind.PowerOff(false));
    EXPECT_TRUE(logind.PowerOff(true));
    EXPECT_EQ(CallCount(QStringLiteral("PowerOff")), 1);
    EXPECT_EQ(CallCount(QStringLiteral("Reboot")), 1);

    EXPECT_TRUE(logind.TerminateSession(QStringLiteral("c7")));
    const QList<QVariantList> calls = MethodCalls(QStringLiteral("TerminateSession"));
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls.at(0).value(0).toString(), QStringLiteral("c7"));
    // An empty id is refused, so a session that was never found cannot be passed on by accident.
    EXPECT_FALSE(logind.TerminateSession(QString()));
}

// --- Alternate data streams

TEST(WinApiUtils, StreamsAreUserAttributes)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("doc.txt"));
    WriteFile(file, "twelve bytes");
    // Written by the attr tools, not by us.
    QProcess set;
    set.start(QStringLiteral("setfattr"),
              {QStringLiteral("-n"), QStringLiteral("user.summary"), QStringLiteral("-v"),
               QStringLiteral("hello"), file});
    set.waitForFinished();
    // Not every file system supports user attributes, and then there is nothing to test.
    if (set.exitCode() != 0)
        GTEST_SKIP() << "no user attributes here: " << set.readAllStandardError().toStdString();
    // An attribute without a value must still be listed, with size 0. The user.qv.attr set next
    // must not be listed at all.
    RunTool(QStringLiteral("setfattr"), {QStringLiteral("-n"), QStringLiteral("user.empty"), file});
    RunTool(QStringLiteral("setfattr"),
            {QStringLiteral("-n"), QStringLiteral("user.qv.attr"), QStringLiteral("-v"),
             QStringLiteral("0x20"), file});

    TWin32FindStream info;
    // The file's own content comes first, as the unnamed stream with the file size, here 12 for
    // the twelve bytes written above.
    ASSERT_EQ(FindFirstStream(file, info), 0);
    EXPECT_NE(info.FindHandle, InvalidFindHandle);
    EXPECT_EQ(info.Name, QStringLiteral("::$DATA"));
    EXPECT_EQ(info.Size, 12);
    // A map, because attributes come in no promised order. The names gain a leading colon and the
    // $DATA suffix, and lose the user. prefix.
    QMap<QString, qint64> named;
    int code = 0;
    while ((code = FindNextStream(info)) == 0)
        named.insert(info.Name, info.Size);
    EXPECT_EQ(code, int(ERROR_HANDLE_EOF));
    EXPECT_EQ(named,
              (QMap<QString, qint64> {{QStringLiteral(":summary:$DATA"), 5},
                                      {QStringLiteral(":empty:$DATA"), 0}}));
    // The end is lasting: asking again gives the same code and does not start over.
    EXPECT_EQ(FindNextStream(info), int(ERROR_HANDLE_EOF));
    EXPECT_TRUE(FindStreamClose(info.FindHandle));
    // A handle can be closed once. After that both a second close and a further search report
    // failure.
    EXPECT_FALSE(FindStreamClose(info.FindHandle));
    EXPECT_EQ(FindNextStream(info), int(ERROR_INVALID_HANDLE));

    // A link is not followed: it has neither data nor attributes of its own.
    const QString link = dir.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(file, link));
    EXPECT_EQ(FindFirstStream(link, info), int(ERROR_HANDLE_EOF));
    EXPECT_EQ(info.FindHandle, InvalidFindHandle);
    // A folder has no unnamed stream.
    EXPECT_EQ(FindFirstStream(dir.path(), info), int(ERROR_HANDLE_EOF));
    // The two codes differ in what is missing: here only the last part of the path, below already
    // the folder that should contain it.
    EXPECT_EQ(FindFirstStream(dir.filePath(QStringLiteral("missing")), info),
              int(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(FindFirstStream(dir.filePath(QStringLiteral("no/such")), info),
              int(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(info.FindHandle, InvalidFindHandle);
}

// --- Start under another account

namespace {

// Arguments that would run something or break up if the shell saw them unquoted.
const QStringList TrickyArgs = {
    QStringLiteral("plain"),
    QStringLiteral("two words"),
    QStringLiteral("it's"),
    QStringLiteral("'\\''"),
    QStringLiteral("$(touch pwned)"),
    QStringLiteral("`id`; rm -rf x"),
    QStringLiteral("a\nb"),
    QStringLiteral("*"),
    QStringLiteral("\"$HOME\""),
    QString(),
    S(u"ünï"),
    QStringLiteral("%1 %2"),
};

} // namespace

TEST(LogonProcess, ShellQuotingSurvivesTheShell)
{
    QTemporaryDir dir;
    QProcess sh;
    sh.setWorkingDirectory(dir.path());
    // printf repeats its format for each argument, so every one comes back followed by a NUL. As
    // no argument can contain a NUL, a split, joined or lost argument changes the output; the
    // empty one shows as a lone NUL.
    sh.start(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("printf '%s\\0' ") + ShellCommandLine(TrickyArgs)});
    ASSERT_TRUE(sh.waitForFinished());
    QByteArray expected;
    for (const QString& a : TrickyArgs)
        expected += a.toUtf8() + '\0';
    EXPECT_EQ(sh.readAllStandardOutput(), expected);
    // Checks that the command substitution among the arguments was not run. The shell's working
    // folder is the temporary one, so the file would appear here.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("pwned"))));
}

// Root may switch to another account without a password. The folder is made by root and private at
// first, so SetUp opens it for the account the command runs under.
class LogonAsRoot : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root";
        // The account must be able to work in the folder.
        QFile::setPermissions(Dir.path(), QFileDevice::Permissions(0x7777));
    }
    QTemporaryDir Dir;
};

TEST_F(LogonAsRoot, RunuserStartsCommandAsUserInFolder)
{
    // Text that looks like a placeholder must reach the shell unchanged as well.
    const QString folder = Dir.filePath(QStringLiteral("in %2 'q'"));
    // The name itself holds a space, quotes and a placeholder-like text, so the change into the
    // folder is tested for quoting too.
    ASSERT_TRUE(QDir().mkdir(folder));
    QFile::setPermissions(folder, QFileDevice::Permissions(0x7777));
    TProcessInformation info;
    // The word sh after the script becomes $0, so the tricky arguments start at $1 and are exactly
    // what the quoted $@ expands to. The output name is relative, which also shows where the
    // command runs.
    const QStringList command
        = QStringList {QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                       QStringLiteral("{ id -u; pwd; printf '%s\\0' \"$@\"; } > out"),
                       QStringLiteral("sh")}
        + TrickyArgs;
    ASSERT_TRUE(StartProcessWithLogon(QStringLiteral("nobody"), QStringLiteral("DOMAIN"),
                                      QStringLiteral("ignored"), command, {}, folder, info))
        << info.ErrorCode;
    EXPECT_GT(info.ProcessId, 0);
    // The file may be read only after the command has ended; the exit code also passes through
    // from the command itself.
    EXPECT_EQ(WaitExit(info.ProcessId), 0);
    // Three outputs in a row: the user id 65534 of nobody, the folder, then each argument with its
    // NUL.
    QByteArray expected = "65534\n" + QFile::encodeName(folder) + '\n';
    for (const QString& a : TrickyArgs)
        expected += a.toUtf8() + '\0';
    EXPECT_EQ(ReadIfExists(folder + QStringLiteral("/out")), expected);
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/pwned")));
}

TEST_F(LogonAsRoot, EnvironmentGivenReplacesLoginEnvironment)
{
    TProcessInformation info;
    ASSERT_TRUE(StartProcessWithLogon(QStringLiteral("nobody"), QString(), QString(),
                                      {QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                                       QStringLiteral("echo \"$QV_A|$QV_B|$HOME\" > out")},
                                      {QStringLiteral("QV_A=1 2"), QStringLiteral("QV_B=$x")},
                                      Dir.path(), info));
    EXPECT_EQ(WaitExit(info.ProcessId), 0);
    // HOME is empty because the given list replaces the environment instead of adding to it. The
    // space in the first value survives, and $x is passed on as text, not expanded.
    EXPECT_EQ(ReadIfExists(Dir.filePath(QStringLiteral("out"))), QByteArray("1 2|$x|\n"));
}

TEST(LogonProcess, StartErrors)
{
    QTemporaryDir dir;
    const QString self = GetCurrentUserName();
    // Empty means not root. The call below then gets /bin/false, which is enough for errors found
    // before su would run.
    const QString su = geteuid() == 0 ? QStringLiteral("/usr/sbin/runuser") : QString();
    // The name -c must be rejected as a user, or su would read it as one of its options. The last
    // column is the code the caller sees for each kind of failure.
    const std::tuple<const char*, QString, QStringList, QString, quint32> cases[] = {
        {"unknown user",
         QStringLiteral("qv-no-such-user"),
         {QStringLiteral("/bin/true")},
         QString(),
         ERROR_LOGON_FAILURE},
        {"option as user",
         QStringLiteral("-c"),
         {QStringLiteral("/bin/true")},
         QString(),
         ERROR_LOGON_FAILURE},
        {"no command", self, {}, QString(), ERROR_INVALID_PARAMETER},
        {"missing folder",
         self,
         {QStringLiteral("/bin/true")},
         dir.filePath(QStringLiteral("missing")),
         ERROR_DIRECTORY},
        {"missing program",
         self,
         {QStringLiteral("/no/such/program")},
         QString(),
         ERROR_FILE_NOT_FOUND},
    };
    for (const auto& [what, user, command, folder, code] : cases) {
        // Without root only the checks before su runs can be seen here.
        if (su.isEmpty() && code != ERROR_LOGON_FAILURE && code != ERROR_INVALID_PARAMETER)
            continue;
        TProcessInformation info;
        EXPECT_FALSE(StartProcessViaSu(su.isEmpty() ? QStringLiteral("/bin/false") : su, user,
                                       QString(), command, {}, folder, info))
            << what;
        // Code and process id are checked together: a failed start must name its reason and leave
        // no id that a caller could wait for.
        EXPECT_EQ(info.ErrorCode, code) << what;
        EXPECT_EQ(info.ProcessId, 0) << what;
    }
}

// An su stand-in that asks for the password on its terminal the way PAM does and records what
// another process could see of it.
class FakeSu : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Su = Dir.filePath(QStringLiteral("su"));
        // The script insists on the expected arguments and appends its own command line and
        // environment to the dump. It prompts first and flushes pending input 0.2 seconds later
        // while turning echo off, so a password sent at the sight of the prompt alone would be
        // lost. The sender has to wait until echo is off.
        WriteFile(Su, R"(#!/usr/bin/python3
import os, subprocess, sys, termios, time
args = sys.argv[1:]
assert args[:4] == ['-l', '-s', '/bin/sh', '-c'] and args[5] == '--', args
with open(os.environ['QV_FAKE_SU_DUMP'], 'ab') as f:
    for name in ('cmdline', 'environ'):
        f.write(open('/proc/self/' + name, 'rb').read() + b'\n')
expected = open(os.environ['QV_FAKE_SU_SECRET'], encoding='utf-8').read()
# As PAM's terminal conversation does: the prompt first, then echo off with the input flushed.
tty = os.open('/dev/tty', os.O_RDWR)
os.write(tty, b'Password: ')
time.sleep(0.2)
mode = termios.tcgetattr(tty)
mode[3] &= ~termios.ECHO
termios.tcsetattr(tty, termios.TCSAFLUSH, mode)
typed = os.read(tty, 4096).decode('utf-8').rstrip('\n')
if typed != expected:
    os.write(tty, b'\nsu: Authentication failure\n')
    sys.exit(1)
sys.exit(subprocess.call(['/bin/sh', '-c', args[4]]))
)");
        QFile::setPermissions(Su, QFileDevice::Permissions(0x7700));
        // The expected password reaches the script through a file. In its environment or arguments
        // it would land in the dump and spoil the check.
        WriteFile(Dir.filePath(QStringLiteral("secret")), Password.toUtf8());
    }
    // The variables exist only during this call and carry paths, not the password. The command
    // appends its own command line and environment to the same dump file, since Dir is its working
    // folder.
    bool Start(const QString& password, TProcessInformation& info)
    {
        TEnvVar dump("QV_FAKE_SU_DUMP", Dir.filePath(QStringLiteral("dump")));
        TEnvVar secret("QV_FAKE_SU_SECRET", Dir.filePath(QStringLiteral("secret")));
        return StartProcessViaSu(
            Su, GetCurrentUserName(), password,
            {QStringLiteral("/bin/sh"), QStringLiteral("-c"),
             QStringLiteral("cat /proc/$$/cmdline /proc/$$/environ >> dump; pwd > out")},
            {}, Dir.path(), info);
    }

    QTemporaryDir Dir;
    QString Su;
    // The space and the letters outside ASCII check that the password is typed whole and as UTF-8.
    const QString Password = S(u"S3cr3t pässwörd");
};

TEST_F(FakeSu, PasswordTypedAtPromptOnly)
{
    TProcessInformation info;
    ASSERT_TRUE(Start(Password, info)) << info.ErrorCode;
    // Waits for the end first, because the dump is complete only then.
    EXPECT_EQ(WaitExit(info.ProcessId), 0);
    EXPECT_EQ(ReadIfExists(Dir.filePath(QStringLiteral("out"))),
              QFile::encodeName(Dir.path()) + '\n');
    const QByteArray seen = ReadIfExists(Dir.filePath(QStringLiteral("dump")));
    // These two checks give the last one its meaning: a password missing from an empty dump would
    // prove nothing.
    EXPECT_TRUE(seen.contains("-l")) << "the stand-in recorded nothing";
    EXPECT_TRUE(seen.contains("pwd > out")) << "the command recorded nothing";
    EXPECT_FALSE(seen.contains(Password.toUtf8()));
}

TEST_F(FakeSu, WrongPasswordIsLogonFailure)
{
    TProcessInformation info;
    EXPECT_FALSE(Start(QStringLiteral("wrong"), info));
    EXPECT_EQ(info.ErrorCode, quint32(ERROR_LOGON_FAILURE));
    EXPECT_EQ(info.ProcessId, 0);
    // After a refused password the command must not have run at all, so its output file cannot
    // exist.
    EXPECT_FALSE(QFile::exists(Dir.filePath(QStringLiteral("out"))));
}

// The real su and PAM: run as an ordinary user (this program again, through setpriv), a wrong
// password for root must be typed at the prompt and refused.
TEST(LogonProcess, RealSuRefusesWrongPassword)
{
    // The second run of this same test, started below as nobody. It makes the real attempt and
    // returns, so it does not start a further copy.
    if (qEnvironmentVariableIsSet("QV_TEST_AS_NOBODY")) {
        TProcessInformation info;
        EXPECT_FALSE(StartProcessWithLogon(QStringLiteral("root"), QString(),
                                           QStringLiteral("wrong password"),
                                           {QStringLiteral("/bin/true")}, {}, QString(), info));
        EXPECT_EQ(info.ErrorCode, quint32(ERROR_LOGON_FAILURE));
        return;
    }
    // Root is needed to become nobody, and the attempt must come from an ordinary user, because su
    // asks root for no password.
    if (geteuid() != 0 || !QFile::exists(QStringLiteral("/usr/bin/su"))
        || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        GTEST_SKIP() << "needs root, su and setpriv";
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QV_TEST_AS_NOBODY"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    // Messages of setpriv and of the test program arrive in one text, which is searched below.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("setpriv"),
                {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                 QStringLiteral("--clear-groups"), QCoreApplication::applicationFilePath(),
                 QStringLiteral("--gtest_filter=LogonProcess.RealSuRefusesWrongPassword")});
    // A long limit, because PAM may delay its answer after a wrong password.
    ASSERT_TRUE(child.waitForFinished(120000));
    const QByteArray out = child.readAll();
    // nobody may have no access to the build folder. That says nothing about su, so it is a skip
    // and not a failure.
    if (out.contains("Permission denied"))
        GTEST_SKIP() << "this program cannot be run as nobody here";
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    // The exit code is 0 as well when the filter matches nothing or the test is skipped, so the
    // count of one passed test is needed to prove that the attempt was made.
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
}
