#include "platform/LogonProcess.h"
#include "platform/WinApiUtils.h"
#include "platform/WinError.h"

#include "TestFiles.h"
#include "TestUtils.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qv;
using namespace qv::test;

namespace {

int WaitExit(qint64 pid)
{
    int status = 0;
    while (waitpid(pid_t(pid), &status, 0) < 0 && errno == EINTR) { }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

constexpr auto Executable = QFileDevice::Permissions(0x7755);
constexpr auto Readable = QFileDevice::Permissions(0x6644);

} // namespace

// An su stand-in that runs the start script as the calling user without asking, so that all
// that happens around su can be seen without root. As su does, it waits for the command and
// keeps the terminal until then.
class LogonScript : public ::testing::Test
{
protected:
    void SetUp() override
    {
        WriteSu("[ \"$1 $2 $3 $4 $6\" = '-l -s /bin/sh -c --' ] || exit 99\n"
                "/bin/sh -c \"$5\"\n");
    }
    void WriteSu(const QByteArray& body) { WriteFile(Su, "#!/bin/sh\n" + body, Executable); }
    bool Start(const QStringList& command, const QStringList& environment,
               TProcessInformation& info, const QString& password = QString(),
               const QString& user = GetCurrentUserName(), const QString& folder = QString())
    {
        return StartProcessViaSu(Su, user, password, command, environment,
                                 folder.isNull() ? Dir.path() : folder, info);
    }
    QString Path(const QString& name) const { return Dir.filePath(name); }

    QTemporaryDir Dir;
    const QString Su = Dir.filePath(QStringLiteral("su"));
};

// Descriptors of ours that lack close-on-exec (any library may open one) never reach su or the
// command.
TEST_F(LogonScript, CommandInheritsNoDescriptorOfOurs)
{
    WriteFile(Path(QStringLiteral("planted")), "x", Readable);
    const int fd = ::open(QFile::encodeName(Path(QStringLiteral("planted"))).constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::dup2(fd, 57), 57);
    TProcessInformation info;
    const bool started = Start({QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                                QStringLiteral("ls -l /proc/$$/fd > out")},
                               {}, info);
    ::close(57);
    ::close(fd);
    ASSERT_TRUE(started) << info.ErrorCode;
    EXPECT_EQ(WaitExit(info.ProcessId), 0);
    const QByteArray fds = ReadIfExists(Path(QStringLiteral("out")));
    EXPECT_TRUE(fds.contains(" 0 -> /dev/null")) << fds.constData();
    EXPECT_FALSE(fds.contains("planted")) << fds.constData();
    EXPECT_FALSE(fds.contains(" 57 -> ")) << fds.constData();
}

// The program is looked for before the start is reported: a start that cannot run it fails
// with the reason, with and without an environment of its own.
TEST_F(LogonScript, ProgramIsCheckedBeforeTheStart)
{
    WriteFile(Path(QStringLiteral("plain")), "#!/bin/sh\necho ran > out\n", Readable);
    ASSERT_TRUE(QDir().mkdir(Path(QStringLiteral("folder"))));
    const std::pair<QString, quint32> cases[] = {
        {Path(QStringLiteral("plain")), ERROR_ACCESS_DENIED},
        {Path(QStringLiteral("folder")), ERROR_ACCESS_DENIED},
        {Path(QStringLiteral("missing")), ERROR_FILE_NOT_FOUND},
        {QStringLiteral("qv-no-such-program"), ERROR_FILE_NOT_FOUND},
        // A word the shell knows, but no program exec could run.
        {QStringLiteral("if"), ERROR_FILE_NOT_FOUND},
    };
    const QString out = Path(QStringLiteral("out"));
    for (const QStringList& env :
         {QStringList(), QStringList {QStringLiteral("PATH=/usr/bin:/bin")}}) {
        for (const auto& [program, code] : cases) {
            TProcessInformation info;
            EXPECT_FALSE(Start({program}, env, info)) << Str(program);
            EXPECT_EQ(info.ErrorCode, code) << Str(program);
            EXPECT_EQ(info.ProcessId, 0) << Str(program);
        }
        EXPECT_FALSE(QFile::exists(out));
        // Programs found through PATH, also one the shell has a builtin of.
        const QStringList found[]
            = {{QStringLiteral("true")},
               {QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("echo ok > out")}};
        for (const QStringList& command : found) {
            TProcessInformation info;
            ASSERT_TRUE(Start(command, env, info)) << Str(command.first()) << ' ' << info.ErrorCode;
            EXPECT_EQ(WaitExit(info.ProcessId), 0) << Str(command.first());
        }
        EXPECT_EQ(ReadIfExists(out), "ok\n");
        QFile::remove(out);
    }
}

// Environment entries go to env after "--" and the command after them to a shell: no entry is
// taken as an option of env (-S would run a command) and no word of the command as an entry.
TEST_F(LogonScript, EnvironmentNeverRewritesTheCommand)
{
    const QString folder = Path(QStringLiteral("a=b"));
    ASSERT_TRUE(QDir().mkdir(folder));
    WriteFile(folder + QStringLiteral("/prog"), "#!/bin/sh\necho \"prog $*\" > out\n", Executable);
    TProcessInformation info;
    ASSERT_TRUE(Start({folder + QStringLiteral("/prog"), QStringLiteral("/bin/sh"),
                       QStringLiteral("-c"), QStringLiteral("echo INJECTED > out")},
                      {QStringLiteral("X=1")}, info))
        << info.ErrorCode;
    EXPECT_EQ(WaitExit(info.ProcessId), 0);
    EXPECT_EQ(ReadIfExists(Path(QStringLiteral("out"))), "prog /bin/sh -c echo INJECTED > out\n");

    ASSERT_TRUE(
        Start({QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("env > out")},
              {QStringLiteral("QV_A_1=x y"), QStringLiteral("_q=a=b"), QStringLiteral("E=")}, info))
        << info.ErrorCode;
    EXPECT_EQ(WaitExit(info.ProcessId), 0);
    const QByteArray env = ReadIfExists(Path(QStringLiteral("out")));
    for (const char* entry : {"QV_A_1=x y\n", "_q=a=b\n", "E=\n"})
        EXPECT_TRUE(env.contains(entry)) << entry << " in " << env.constData();
    EXPECT_FALSE(env.contains("HOME=")) << env.constData();

    const QString pwned = Path(QStringLiteral("pwned"));
    for (const QString& entry :
         {QStringLiteral("-S/bin/touch ") + pwned + QStringLiteral(" x=y"),
          QStringLiteral("-uPATH=x"), QStringLiteral("-i"), QStringLiteral("not an entry"),
          QStringLiteral("1A=x"), QStringLiteral("A-B=x"), QStringLiteral("A B=x"),
          QStringLiteral("=x"), QString()}) {
        EXPECT_FALSE(
            Start({QStringLiteral("/bin/touch"), pwned}, {QStringLiteral("A=1"), entry}, info))
            << Str(entry);
        EXPECT_EQ(info.ErrorCode, quint32(ERROR_INVALID_PARAMETER)) << Str(entry);
    }
    EXPECT_FALSE(QFile::exists(pwned));
}

// Texts that cannot be passed on whole are refused before anything starts: a NUL anywhere, and
// in the password a control character, which the terminal would take as editing or a signal.
TEST_F(LogonScript, UnpassableTextsAreRefused)
{
    const QString nul = QString::fromUtf16(u"a\0b", 3);
    const QString self = GetCurrentUserName();
    const QStringList touch = {QStringLiteral("/bin/touch"), Path(QStringLiteral("ran"))};
    struct TCase
    {
        const char* What;
        QString User, Password;
        QStringList Command, Environment;
        QString Folder;
    };
    const TCase cases[] = {
        {"NUL in the user", self + nul, {}, touch, {}, {}},
        {"NUL in the program", self, {}, {nul}, {}, {}},
        {"NUL in an argument", self, {}, touch + QStringList {nul}, {}, {}},
        {"NUL in the environment", self, {}, touch, {QStringLiteral("A=") + nul}, {}},
        {"NUL in the folder", self, {}, touch, {}, Dir.path() + nul},
        {"line end in the password", self, QStringLiteral("pass\nrm -rf"), touch, {}, {}},
        {"interrupt in the password", self, QStringLiteral("pa\x03ss"), touch, {}, {}},
        {"erase in the password", self, QStringLiteral("pas\x7Fs"), touch, {}, {}},
        {"tab in the password", self, QStringLiteral("pa\tss"), touch, {}, {}},
        {"NUL in the password", self, nul, touch, {}, {}},
    };
    for (const TCase& c : cases) {
        TProcessInformation info;
        EXPECT_FALSE(Start(c.Command, c.Environment, info, c.Password, c.User,
                           c.Folder.isNull() ? Dir.path() : c.Folder))
            << c.What;
        EXPECT_EQ(info.ErrorCode, quint32(ERROR_INVALID_PARAMETER)) << c.What;
        EXPECT_EQ(info.ProcessId, 0) << c.What;
    }
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("ran"))));

    // Any other character may be typed.
    TProcessInformation info;
    ASSERT_TRUE(Start(touch, {}, info, S(u"pä ss\u00A0wört€"))) << info.ErrorCode;
    EXPECT_EQ(WaitExit(info.ProcessId), 0);
    EXPECT_TRUE(QFile::exists(Path(QStringLiteral("ran"))));
}

// An su that closes the terminal but does not end is killed and not waited for without end.
TEST_F(LogonScript, SuThatDoesNotEndIsNotWaitedFor)
{
    WriteSu("trap '' HUP\nexec 0<&- 1>&- 2>&-\nexec sleep 60\n");
    TProcessInformation info;
    EXPECT_FALSE(Start({QStringLiteral("/bin/true")}, {}, info));
    EXPECT_EQ(info.ErrorCode, quint32(ERROR_TIMEOUT));
    EXPECT_EQ(info.ProcessId, 0);
}
