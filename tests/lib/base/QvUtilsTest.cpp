/*
 * Exercises the shared helpers for lock files, folders, help pages, switches, task files, display
 * texts and window positions. Lock files are checked against real second processes: Python
 * scripts, and this very program started again as a lock holder, which is decided in a static
 * initializer before any test runs. Many helpers read global variables such as ProgramSettings,
 * SettingsDir, ActiveTaskDir or PrgPath, so the tests that change them put them back afterwards.
 * Most of the pure text and geometry helpers are driven by tables of input and expected output,
 * while folder and task tests work on real files in temporary directories.
 */
#include "base/QvUtils.h"

#include "base/BuConsts.h"
#include "base/IniFileUtils.h"
#include "base/InitProg.h"
#include "base/ProcessUtils.h"
#include "base/Prompts.h"
#include "base/Registry.h"
#include "base/TextFilter.h"
#include "platform/WinApiUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "DesktopOpenerDouble.h"
#include "FakeHistory.h"
#include "TestFiles.h"
#include "TestUtils.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace qv;
using namespace qv::test;

namespace {

// ---------------------------------------------------------------------------------------------
// Lock file

// A task name with characters beyond Latin-1 and one outside the basic plane (a surrogate pair).
const QString LockTask = S(u"/home/anna/Tâsks/Daily € \U0001F600.buj");

// Started with $QV_LOCK_HOLDER_DIR, the test program is a lock-file holder instead: before any
// test runs it creates the lock file there, reports "locked" and waits until it is killed.
[[maybe_unused]] const bool LockHolderMode = [] {
    // The variable is set for the child process alone, in FileOfAKilledRunIsReadAndRemoved. In a
    // normal run it is empty and the initializer returns without side effects.
    const QByteArray dir = qgetenv("QV_LOCK_HOLDER_DIR");
    if (dir.isEmpty())
        return false;
    // LockTask is defined above in the same file, so it is already constructed when this
    // initializer runs. Moving it below would hand over a string that does not exist yet.
    if (!CreateLockFile(QFile::decodeName(dir) + u'/', LockTask))
        ::_exit(1);
    std::fputs("locked\n", stdout);
    // Standard output is a pipe here and therefore fully buffered. Without the flush the parent
    // would wait for "locked" until its timeout.
    std::fflush(stdout);
    char c;
    // Blocks while the parent keeps the pipe open. A closed pipe gives 0 and ends the loop, so the
    // holder does not outlive a test program that went away early.
    while (::read(STDIN_FILENO, &c, 1) > 0) { }
    ::_exit(0);
}();

// Whether python's fcntl.lockf (a classic fcntl lock of another process) can take bytes 0 to 9.
QByteArray PythonLockProbe(const QString& fileName)
{
    // Opened with r+b because an exclusive lock needs a writable descriptor and the content must
    // survive. LOCK_NB makes a conflict fail at once instead of waiting. The open is outside the
    // try, so a missing file prints neither word and fails a comparison with "free" as well as one
    // with "held".
    return RunTool(Python,
                   {QStringLiteral("-c"),
                    QStringLiteral("import fcntl,sys\n"
                                   "f=open(sys.argv[1],'r+b')\n"
                                   "try:\n"
                                   "    fcntl.lockf(f, fcntl.LOCK_EX|fcntl.LOCK_NB, 10, 0)\n"
                                   "    print('free')\n"
                                   "except OSError:\n"
                                   "    print('held')\n"),
                    fileName})
        .trimmed();
}

// Waits for the first line of a started helper; false when it ends without one.
bool WaitForLine(QProcess& p, const QByteArray& line)
{
    // Collected over several reads, because a pipe may deliver the word in pieces.
    QByteArray out;
    while (!out.contains(line)) {
        // The minute applies to each wait, not to the whole loop. It also returns false when the
        // process has ended without further output.
        if (!p.waitForReadyRead(60000))
            return false;
        out += p.readAllStandardOutput();
    }
    return true;
}

class LockFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test works on an
        // invalid directory.
        ASSERT_TRUE(Tmp.isValid());
        Dir = Tmp.path() + u'/';
        LockName = Dir + QStringLiteral("Qarvon.lock");
    }
    // Keeps a lock left behind by a failed test from reaching the next one. Tests that released it
    // themselves come here with nothing held, so a repeated release has to be harmless.
    void TearDown() override { ReleaseLockFile(); }

    QTemporaryDir Tmp;
    QString Dir, LockName;
};

TEST_F(LockFileTest, CreatedFileHoldsTheTaskNameAsUtf16LEWithoutMark)
{
    ASSERT_TRUE(CreateLockFile(Dir, LockTask));
    EXPECT_TRUE(LockFileExists(Dir));
    // Encoded by Python rather than by Qt, so both sides cannot share one mistake. The codec name
    // utf-16-le with its explicit byte order writes no byte order mark.
    const QByteArray expected = RunTool(
        Python,
        {QStringLiteral("-c"),
         QStringLiteral("import sys; sys.stdout.buffer.write(sys.argv[1].encode('utf-16-le'))"),
         LockTask});
    EXPECT_EQ(ReadIfExists(LockName, "<unreadable>"), expected);
    // QString counts UTF-16 units, so the emoji counts as two and takes four bytes. The factor of
    // 2 therefore holds for the surrogate pair too.
    EXPECT_EQ(ReadIfExists(LockName, "<unreadable>").size(), 2 * LockTask.size());
    // Hidden files are listed as well, since a staging file with a leading dot would otherwise go
    // unnoticed.
    EXPECT_EQ(QDir(Tmp.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList {QStringLiteral("Qarvon.lock")})
        << "no staging file is left";

    // A second run finds the file and changes nothing.
    EXPECT_FALSE(CreateLockFile(Dir, QStringLiteral("/other.buj")));
    EXPECT_EQ(ReadIfExists(LockName, "<unreadable>"), expected);

    ReleaseLockFile();
    EXPECT_FALSE(QFile::exists(LockName));
    EXPECT_FALSE(LockFileExists(Dir));
}

TEST_F(LockFileTest, HeldFileIsLeftAloneInThisAndInOtherProcesses)
{
    ASSERT_TRUE(CreateLockFile(Dir, LockTask));
    EXPECT_EQ(PythonLockProbe(LockName), QByteArray("held"));
    // Filled beforehand to show that a refused read empties the text instead of leaving the old
    // value.
    QString text = QStringLiteral("x");
    TDateTime stamp = 0;
    // The file belongs to a running task, here our own, so it must be neither read nor removed.
    EXPECT_FALSE(ReadLockFile(Dir, text, stamp));
    EXPECT_TRUE(text.isEmpty());
    EXPECT_TRUE(QFile::exists(LockName));
    // Our own test of the file closed a descriptor of it: the lock must survive that.
    EXPECT_EQ(PythonLockProbe(LockName), QByteArray("held"));
    ReleaseLockFile();
    EXPECT_FALSE(QFile::exists(LockName));
}

TEST_F(LockFileTest, FileOfAKilledRunIsReadAndRemoved)
{
    QProcess holder;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Turns the child into a lock holder: its static initializer sees the variable, creates the
    // file and ends the process before main is reached.
    env.insert(QStringLiteral("QV_LOCK_HOLDER_DIR"), Tmp.path());
    holder.setProcessEnvironment(env);
    holder.start(QCoreApplication::applicationFilePath(), QStringList());
    ASSERT_TRUE(holder.waitForStarted());
    // Waiting for the word makes sure that the lock is in place; a started process alone does not
    // say that yet.
    ASSERT_TRUE(WaitForLine(holder, "locked")) << holder.readAllStandardError().toStdString();

    EXPECT_EQ(PythonLockProbe(LockName), QByteArray("held"));
    QString text;
    TDateTime stamp = 0;
    EXPECT_FALSE(ReadLockFile(Dir, text, stamp));
    EXPECT_TRUE(QFile::exists(LockName));
    EXPECT_FALSE(CreateLockFile(Dir, QStringLiteral("/second.buj")));
    // The end of a run that could not create the file must not remove the running one's.
    ReleaseLockFile();
    EXPECT_TRUE(QFile::exists(LockName));
    EXPECT_EQ(PythonLockProbe(LockName), QByteArray("held"));

    // Sends SIGKILL, so the holder gets no chance to clean up. The file stays behind while the
    // kernel drops the lock with the process, which is the state after a crash.
    holder.kill();
    ASSERT_TRUE(holder.waitForFinished());
    // Taken now because a successful ReadLockFile deletes the file and its time with it.
    const TDateTime written = DateTimeFromQDateTime(QFileInfo(LockName).lastModified());
    EXPECT_EQ(PythonLockProbe(LockName), QByteArray("free"));
    ASSERT_TRUE(ReadLockFile(Dir, text, stamp));
    EXPECT_EQ(text, LockTask);
    // Time stamps count in days, so 1/86400000 is one millisecond.
    EXPECT_NEAR(stamp, written, 1.0 / 86400000);
    EXPECT_FALSE(QFile::exists(LockName));
}

TEST_F(LockFileTest, FileHeldByAnotherProgramWithAClassicLock)
{
    QProcess holder;
    // The script stands for a foreign program: it writes the name plus one stray byte and locks
    // bytes 0 to 9 with lockf. The flush comes before the lock and the message, so the content is
    // complete once "locked" arrives.
    holder.start(Python,
                 {QStringLiteral("-c"),
                  QStringLiteral("import fcntl,sys\n"
                                 "f=open(sys.argv[1],'wb')\n"
                                 "f.write(sys.argv[2].encode('utf-16-le')+b'!')\n"
                                 "f.flush()\n"
                                 "fcntl.lockf(f, fcntl.LOCK_EX, 10, 0)\n"
                                 "print('locked', flush=True)\n"
                                 "sys.stdin.readline()\n"),
                  LockName, LockTask});
    ASSERT_TRUE(holder.waitForStarted());
    ASSERT_TRUE(WaitForLine(holder, "locked")) << holder.readAllStandardError().toStdString();
    QString text;
    TDateTime stamp = 0;
    EXPECT_FALSE(ReadLockFile(Dir, text, stamp));
    EXPECT_TRUE(QFile::exists(LockName));

    // The line ends the script's readline. Python then exits and its lock goes, but the file
    // remains because the script does not delete it.
    holder.write("\n");
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished());
    // The odd last byte is no character.
    ASSERT_TRUE(ReadLockFile(Dir, text, stamp));
    EXPECT_EQ(text, LockTask);
    EXPECT_FALSE(QFile::exists(LockName));
}

TEST_F(LockFileTest, NoFileAndUncreatableFile)
{
    QString text = QStringLiteral("x");
    TDateTime stamp = 0;
    // Without a file the stamp is the time of the call, so it has to lie between this moment and a
    // second look at the clock.
    const TDateTime before = Now();
    EXPECT_FALSE(ReadLockFile(Dir, text, stamp));
    EXPECT_TRUE(text.isEmpty());
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, Now());

    // A file where the folder must be.
    WriteFile(Dir + QStringLiteral("notadir"), "x");
    EXPECT_FALSE(CreateLockFile(Dir + QStringLiteral("notadir/"), LockTask));
    ReleaseLockFile();
    // Neither the failed creation nor the release after it may touch the file that stands where
    // the folder was expected.
    EXPECT_EQ(ReadIfExists(Dir + QStringLiteral("notadir"), "<unreadable>"), QByteArray("x"));

    // A stale file that nobody holds is removed at the end of the run that found it.
    WriteFile(LockName, "a\0b\0");
    // Creation fails on an existing file even if nobody holds it. The release below may remove
    // this one, unlike the file in the killed-run test, whose holder was still alive.
    EXPECT_FALSE(CreateLockFile(Dir, LockTask));
    ReleaseLockFile();
    EXPECT_FALSE(QFile::exists(LockName));
}

// ---------------------------------------------------------------------------------------------
// Folders

class FolderTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(Tmp.isValid()); }
    void TearDown() override
    {
        // Both are globals that the log folder test changes, and GetLogDir would carry them into
        // later tests.
        ProgramSettings = TQvSettings();
        SettingsDir.clear();
    }
    QString Path(const QString& sub) const { return Tmp.path() + u'/' + sub; }
    QTemporaryDir Tmp;
};

TEST_F(FolderTest, StandardDirsAndIniPathOverride)
{
    QString appData, docs, progFiles;
    GetStandardDirs(appData, docs, progFiles);
    // The expected path is built from XDG_CONFIG_HOME, so the tests need that variable to be set.
    EXPECT_EQ(appData, qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Qarvon6/"));
    EXPECT_FALSE(QFileInfo::exists(appData)) << "not created";
    EXPECT_TRUE(docs.endsWith(u'/'));
    EXPECT_TRUE(progFiles.endsWith(u'/'));

    // The value is shared with the companion programs: its key and file are theirs too, while
    // the settings folder itself is the program's own.
    const QString key = QStringLiteral("Software\\Quillon6");
    const QString registry
        = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Quillon6/registry.ini");
    EXPECT_EQ(GetIniPathOverride(QStringLiteral("/def")), QStringLiteral("/def"));
    // An empty value counts like a missing one and leaves the default in force.
    WriteRegistryString(rrCurrentUser, key, QStringLiteral("IniPath"), QString());
    EXPECT_EQ(GetIniPathOverride(QStringLiteral("/def")), QStringLiteral("/def"));
    // Written under the program's own key, where it must have no effect; the next write uses the
    // shared key and does.
    WriteIniString(registry, QStringLiteral("Software\\Qarvon6"), QStringLiteral("IniPath"),
                   QStringLiteral("/other/key"));
    EXPECT_EQ(GetIniPathOverride(QStringLiteral("/def")), QStringLiteral("/def"));
    WriteIniString(registry, key, QStringLiteral("IniPath"), QStringLiteral("/data/qv"));
    EXPECT_EQ(GetIniPathOverride(QStringLiteral("/def")), QStringLiteral("/data/qv"));
    EXPECT_EQ(RegistryFileName(rrCurrentUser), registry);
    // The registry file outlasts this test, and an override left in it would redirect later
    // lookups.
    ASSERT_TRUE(QFile::remove(registry));
}

TEST_F(FolderTest, ImportOldVersionFileCopiesOnlyIntoAMissingFile)
{
    // The old file is looked up by folder name below the given root: a target in Qarvon6 takes its
    // content from Qarvon5.
    ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("Qarvon5"))));
    ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("Qarvon6"))));
    const QString old = Path(QStringLiteral("Qarvon5/Qarvon.ini"));
    WriteFile(old, "old settings");
    ::chmod(QFile::encodeName(old).constData(), 0640);
    // Thirty days back, so that a preserved time cannot be mistaken for the moment of copying.
    const QDateTime oldTime = QDateTime::currentDateTime().addDays(-30);
    {
        QFile f(old);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(oldTime, QFileDevice::FileModificationTime));
    }

    const QString target = Path(QStringLiteral("Qarvon6/Qarvon.ini"));
    ImportOldVersionFile(Tmp.path(), target);
    EXPECT_EQ(ReadIfExists(target, "<unreadable>"), QByteArray("old settings"));
    // Compared in whole seconds, so a fraction lost in copying does not matter.
    EXPECT_EQ(QFileInfo(target).lastModified().toMSecsSinceEpoch() / 1000,
              oldTime.toMSecsSinceEpoch() / 1000);
    EXPECT_EQ(QFileInfo(target).permissions(), QFileInfo(old).permissions());

    // With different content in the old file, a second copy would show in the target.
    WriteFile(old, "changed again");
    ImportOldVersionFile(Tmp.path(), target);
    EXPECT_EQ(ReadIfExists(target, "<unreadable>"), QByteArray("old settings"))
        << "an existing file stays";

    // No old file, or no folder for the new one: nothing happens.
    ImportOldVersionFile(Tmp.path(), Path(QStringLiteral("Qarvon6/Other.ini")));
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("Qarvon6/Other.ini"))));
    ImportOldVersionFile(Tmp.path(), Path(QStringLiteral("missing/Qarvon.ini")));
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("missing/Qarvon.ini"))));
}

TEST_F(FolderTest, ForcedDirOrDefault)
{
    const QString def = QStringLiteral("/default/");
    EXPECT_EQ(ForcedDirOrDefault(QString(), def), def);
    // An existing folder comes back exactly as given, without an added slash, although the default
    // ends with one.
    EXPECT_EQ(ForcedDirOrDefault(Tmp.path(), def), Tmp.path());
    const QString nested = Path(QStringLiteral("a/b/c"));
    // The missing levels a, b and c are created on the way. The default is taken where that cannot
    // work, as below with a file in the path.
    EXPECT_EQ(ForcedDirOrDefault(nested, def), nested);
    EXPECT_TRUE(QFileInfo(nested).isDir());
    WriteFile(Path(QStringLiteral("file")), "x");
    EXPECT_EQ(ForcedDirOrDefault(Path(QStringLiteral("file")), def), def);
    EXPECT_EQ(ForcedDirOrDefault(Path(QStringLiteral("file/sub")), def), def);
}

TEST_F(FolderTest, ProgramTempDirIsAPrivateSubFolder)
{
    const QString temp = GetTempDir();
    ASSERT_FALSE(temp.isEmpty());
    const QString dir = GetProgramTempDir();
    // The name is appended directly, so GetTempDir has to return its path with a trailing slash.
    EXPECT_EQ(dir, temp + QStringLiteral("Qv/"));
    struct stat st;
    // lstat does not follow links, so a symbolic link to a folder would fail the check that
    // follows.
    ASSERT_EQ(::lstat(QFile::encodeName(dir).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask keeps the permission bits alone; 0700 leaves access to the owner and nobody else.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(GetProgramTempDir(), dir) << "an existing folder is taken";

    // A file in its place: the temporary folder itself.
    ASSERT_TRUE(QDir(dir).removeRecursively());
    WriteFile(temp + QStringLiteral("Qv"), "x");
    EXPECT_EQ(GetProgramTempDir(), temp);
    // Removed so that the blocking file does not keep later callers from getting their sub folder.
    QFile::remove(temp + QStringLiteral("Qv"));
}

TEST_F(FolderTest, LogDirFallsBackToSettingsThenConfigFolder)
{
    // The chain is tested from its end upwards: first the configuration folder, then SettingsDir
    // once it is set, then LogDir from the settings, which wins over both.
    EXPECT_EQ(GetLogDir(), qEnvironmentVariable("XDG_CONFIG_HOME") + u'/');
    SettingsDir = QStringLiteral("/home/u/.config/Qarvon6/");
    EXPECT_EQ(GetLogDir(), SettingsDir);
    ProgramSettings.Directories.LogDir = QStringLiteral("/var/log/qv");
    // The configured folder has no trailing slash and the result does, so callers can append a
    // file name directly.
    EXPECT_EQ(GetLogDir(), QStringLiteral("/var/log/qv/"));
}

// ---------------------------------------------------------------------------------------------
// Help

class TRecordingPrompts : public TPromptService
{
public:
    int Message(const TMessageRequest& r) override
    {
        Messages.append(r.Msg);
        return mrOk;
    }
    int TimedMessage(const TTimedMessageRequest& r) override
    {
        Messages.append(r.Msg);
        return mrOk;
    }
    int Password(const TPasswordRequest&, QString&) override { return mrCancel; }
    QStringList Messages;
};

TEST(HelpTest, PagesOpenAtTheirTopicOrReportThatHelpIsMissing)
{
    QTemporaryDir prog;
    ASSERT_TRUE(prog.isValid());
    // PrgPath is global and points to a temporary folder during the test. It is restored at the
    // end.
    const QString oldPrgPath = PrgPath;
    PrgPath = prog.path() + u'/';
    TRecordingOpener opener;
    TRecordingPrompts prompts;
    SetDesktopOpener(&opener);
    SetPromptService(&prompts);

    const QString help = PrgPath + QStringLiteral("qve-help/");
    EXPECT_EQ(GetHelpFileName(), help);
    // The help folder does not exist yet, so the opener must stay untouched and the user gets a
    // message instead.
    ShowHelpTopic(QStringLiteral("qv-task.html"));
    EXPECT_TRUE(opener.Urls.isEmpty());
    EXPECT_EQ(prompts.Messages,
              QStringList {QStringLiteral("Help is not available on this system!")});

    ASSERT_TRUE(QDir().mkpath(help));
    WriteFile(help + QStringLiteral("qv-task.html"), "<html/>");
    WriteFile(help + QStringLiteral("index.html"), "<html/>");
    // The part after # has to travel as the URL's fragment. As part of the path it would name a
    // file that does not exist.
    ShowHelpTopic(QStringLiteral("qv-task.html#ftp"));
    // An empty topic opens index.html.
    ShowHelpTopic(QString());
    ASSERT_EQ(opener.Urls.size(), 2);
    EXPECT_EQ(opener.Urls[0].toLocalFile(), help + QStringLiteral("qv-task.html"));
    EXPECT_EQ(opener.Urls[0].fragment(), QStringLiteral("ftp"));
    EXPECT_EQ(opener.Urls[1].toLocalFile(), help + QStringLiteral("index.html"));
    // Still the one message from the first attempt, so two successful openings reported nothing.
    EXPECT_EQ(prompts.Messages.size(), 1);

    opener.Answer = false;
    ShowHelpTopic(QStringLiteral("qv-task.html"));
    EXPECT_EQ(prompts.Messages.size(), 2) << "a failing opener is reported";

    // Both services are locals of this test, so they are taken out before they go out of scope.
    SetPromptService(nullptr);
    SetDesktopOpener(nullptr);
    PrgPath = oldPrgPath;
}

// ---------------------------------------------------------------------------------------------
// Modes, switches, special names

TEST(QvUtilsModes, InteractionModes)
{
    const struct
    {
        // The two properties are independent of each other: iaQuietError is quiet and still shows
        // errors, while iaDelay is neither quiet nor showing them.
        TInteraction Mode;
        bool Quiet, Errors;
    } cases[] = {
        {iaPrompt, false, true},      {iaDelay, false, false},    {iaQuiet, true, false},
        {iaErrorPrompt, false, true}, {iaQuietError, true, true}, {iaNone, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsQuietMode(c.Mode), c.Quiet) << c.Mode;
        EXPECT_EQ(ShowsErrors(c.Mode), c.Errors) << c.Mode;
    }
}

TEST(QvUtilsSwitches, SwitchTextsSurviveTheCommandLineParser)
{
    // Switches start with a blank, so they can be strung together behind the program name without
    // separators.
    EXPECT_EQ(MakeSwitch(QStringLiteral("auto")), QStringLiteral(" /auto"));
    EXPECT_EQ(MakeSwitchInt(QStringLiteral("delay"), 30), QStringLiteral(" /delay:30"));
    EXPECT_EQ(MakeSwitchValue(QStringLiteral("ini"), QStringLiteral("/home/u/qv.ini")),
              QStringLiteral(" /ini:/home/u/qv.ini"));
    const QString spaced = QStringLiteral("/home/u/My Settings/qv.ini");
    // The quotes enclose the whole switch including its name, not just the value.
    EXPECT_EQ(MakeSwitchValue(QStringLiteral("ini"), spaced),
              QStringLiteral(" \"/ini:/home/u/My Settings/qv.ini\""));
    EXPECT_EQ(CommandLineArgs(QStringLiteral("Qarvon")
                              + MakeSwitchValue(QStringLiteral("ini"), spaced)
                              + MakeSwitch(QStringLiteral("auto"))),
              (QStringList {QStringLiteral("Qarvon"), QStringLiteral("/ini:") + spaced,
                            QStringLiteral("/auto")}));
    // Names may hold double quotes and tabs; they come back whole all the same.
    for (const QString& value :
         {QStringLiteral("/home/u/say\"hi\".buj"), QStringLiteral("/home/u/a\tb.buj"),
          QStringLiteral("\""), QStringLiteral("/home/u/line\nbreak.buj")}) {
        // Checked as a round trip: the built text must be parsed back into exactly three
        // arguments. The switch behind the value would be swallowed if a quote in the value were
        // left open.
        EXPECT_EQ(CommandLineArgs(QStringLiteral("Qarvon")
                                  + MakeSwitchValue(QStringLiteral("ini"), value)
                                  + MakeSwitch(QStringLiteral("auto"))),
                  (QStringList {QStringLiteral("Qarvon"), QStringLiteral("/ini:") + value,
                                QStringLiteral("/auto")}))
            << Str(value);
    }
}

TEST(QvUtilsNames, SpecialFilesLinksAndKeyModes)
{
    // The name matches regardless of case. With false as the first argument the same name is
    // refused, and so is one with a character in front.
    EXPECT_TRUE(IsOwnSpecialFile(true, QStringLiteral("$timestamp.QVU")));
    EXPECT_TRUE(IsOwnSpecialFile(true, QStringLiteral("VssBackupDoc.xml")));
    EXPECT_FALSE(IsOwnSpecialFile(false, QStringLiteral("$TimeStamp.qvu")));
    EXPECT_FALSE(IsOwnSpecialFile(true, QStringLiteral("x$TimeStamp.qvu")));
    EXPECT_TRUE(IsLinkFile(QStringLiteral("/d/Photos.QvLink")));
    // The ending must be a real extension: a name without a dot before qvlink does not count, nor
    // does one where other text follows.
    EXPECT_FALSE(IsLinkFile(QStringLiteral("/d/qvlink")));
    EXPECT_FALSE(IsLinkFile(QStringLiteral("/d/a.qvlink.txt")));
    EXPECT_EQ(KeyModeOfPassword(QByteArray()), 0);
    EXPECT_EQ(KeyModeOfPassword("a"), 1);
    EXPECT_EQ(KeyModeOfPassword(QByteArray(15, 'x')), 1);
    EXPECT_EQ(KeyModeOfPassword(QByteArray(16, 'x')), 3);
    // Characters, not bytes: the password is the UTF-8 form of what was typed.
    const struct
    {
        // An umlaut takes 2 bytes in UTF-8 and the key symbol 4 bytes, or two UTF-16 units.
        // Fifteen symbols are 60 bytes and 30 units but still 15 characters, so they stay in mode
        // 1; the sixteenth character moves to mode 3.
        QString Typed;
        int KeyMode;
    } typed[] = {{QString(15, QChar(0xE4)), 1},
                 {QString(16, QChar(0xE4)), 3},
                 {QString::fromUtf8("\xF0\x9F\x94\x91").repeated(15), 1},
                 {QString::fromUtf8("\xF0\x9F\x94\x91").repeated(16), 3}};
    for (const auto& t : typed)
        EXPECT_EQ(KeyModeOfPassword(t.Typed.toUtf8()), t.KeyMode) << t.Typed.size();
    // The task's choice: a fixed key length, or "Automatic" by the characters of the run's
    // password (15 umlauts are 30 bytes and still AES-128).
    EXPECT_EQ(CryptKeyMode(2, QByteArray(40, 'x')), 1);
    // A fixed choice ignores the password: one letter still gets mode 3, just as 40 characters got
    // mode 1 for choice 2.
    EXPECT_EQ(CryptKeyMode(3, "a"), 3);
    for (const int automatic : {0, 1}) {
        // An empty password gives 1 here, whereas KeyModeOfPassword itself returns 0 for it.
        EXPECT_EQ(CryptKeyMode(automatic, QByteArray()), 1);
        EXPECT_EQ(CryptKeyMode(automatic, QString(15, QChar(0xE4)).toUtf8()), 1);
        EXPECT_EQ(CryptKeyMode(automatic, QString(16, QChar(0xE4)).toUtf8()), 3);
    }
    EXPECT_EQ(DefaultZipName(), QStringLiteral("QV-Zip-%date%"));
}

TEST(QvUtilsWait, PendingEventsAreHandledWhileWaiting)
{
    bool ran = false;
    // Queued, so the lambda runs when events are processed. A direct call would set the flag at
    // once and prove nothing about the waiting.
    QMetaObject::invokeMethod(
        qApp, [&ran] { ran = true; }, Qt::QueuedConnection);
    WaitProcessingMessages(1);
    EXPECT_TRUE(ran);
}

// ---------------------------------------------------------------------------------------------
// Task files and lists

class TaskListTest : public ::testing::Test
{
protected:
    // Relative task names are resolved against this global, and history entries are shortened by
    // it.
    void SetUp() override { ActiveTaskDir = QStringLiteral("/home/u/Tasks"); }
    void TearDown() override { ActiveTaskDir.clear(); }
};

TEST_F(TaskListTest, CommaItemAt)
{
    const QString s = QStringLiteral("a,bb,c");
    const struct
    {
        // A comma belongs to the item before it: position 1 in "a,bb,c" still gives "a" and
        // position 4 gives "bb". Position 6, just past the end, gives the last item.
        int Pos;
        const char* Item;
    } cases[] = {{0, "a"}, {1, "a"}, {2, "bb"}, {3, "bb"}, {4, "bb"}, {5, "c"}, {6, "c"}};
    for (const auto& c : cases)
        EXPECT_EQ(CommaItemAt(s, c.Pos), QLatin1String(c.Item)) << c.Pos;
    EXPECT_EQ(CommaItemAt(QString(), 0), QString());
    // Behind a trailing comma there is an empty item, so the result is not "a" again.
    EXPECT_EQ(CommaItemAt(QStringLiteral("a,"), 2), QString());
}

TEST_F(TaskListTest, TaskTypeAndExpandedNames)
{
    // The first name in the list decides, here a verify task in front of a backup task, and the
    // case of its extension is ignored. An empty list counts as a backup task.
    EXPECT_EQ(TaskTypeName(QStringLiteral("/t/x.VFJ,/t/y.buj")), QStringLiteral("Verify task"));
    EXPECT_EQ(TaskTypeName(QStringLiteral("x.rsj")), QStringLiteral("Restore task"));
    EXPECT_EQ(TaskTypeName(QStringLiteral("x.cuj")), QStringLiteral("Cleanup task"));
    EXPECT_EQ(TaskTypeName(QStringLiteral("x.buj,y.vfj")), QStringLiteral("Backup task"));
    EXPECT_EQ(TaskTypeName(QString()), QStringLiteral("Backup task"));

    const struct
    {
        // The extension is added when it is missing and kept as typed when it is there in another
        // case. An absolute path stays where it is, and an empty name stays empty instead of
        // becoming the task folder.
        const char *Name, *Ext, *Expected;
    } cases[] = {
        {"", "buj", ""},
        {"Daily", "buj", "/home/u/Tasks/Daily.buj"},
        {"Daily.BUJ", "buj", "/home/u/Tasks/Daily.BUJ"},
        {"sub/Weekly", "rsj", "/home/u/Tasks/sub/Weekly.rsj"},
        {"/srv/t/Daily.buj", "buj", "/srv/t/Daily.buj"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExpandTaskFileName(QLatin1String(c.Name), QLatin1String(c.Ext)),
                  QLatin1String(c.Expected))
            << c.Name;
    EXPECT_EQ(ExpandTaskFileName(QStringLiteral("%profile%/t/Daily"), QStringLiteral("buj")),
              qEnvironmentVariable("HOME") + QStringLiteral("/t/Daily.buj"));
}

TEST_F(TaskListTest, HistoryListsTakeNamesRelativeToTheTaskFolder)
{
    TFakeHistory history;
    // The second item names the same task by its full path. Adding the task must replace that
    // entry with the short name at the top, so two items remain, not three.
    history.Items = {QStringLiteral("Other.buj"), QStringLiteral("/home/u/Tasks/Daily.buj")};
    EXPECT_EQ(AddTaskToHistory(history, QStringLiteral("/home/u/Tasks/Daily.buj")),
              QStringLiteral("Daily.buj"));
    EXPECT_EQ(history.Items,
              (QStringList {QStringLiteral("Daily.buj"), QStringLiteral("Other.buj")}));
    // A task outside the task folder keeps its full path, since a shortened name would later be
    // looked up in the wrong folder.
    EXPECT_EQ(AddTaskToHistory(history, QStringLiteral("/srv/x.buj")),
              QStringLiteral("/srv/x.buj"));
    EXPECT_EQ(history.Items.first(), QStringLiteral("/srv/x.buj"));
}

// ---------------------------------------------------------------------------------------------
// Texts

TEST(QvUtilsTexts, ExitCodes)
{
    const struct
    {
        // Codes without a text of their own, such as 7 and -1, fall back to the text of code 0.
        int Code;
        const char* Text;
    } cases[] = {
        {0, "Unexpected error!"},
        {1, "Task not found!"},
        {2, "Destination path not found!"},
        {3, "Source directory not found!"},
        {4, "Errors during backup!"},
        {5, "The backup was aborted by the user or due to an error!"},
        {6, "Invalid task configuration!"},
        {7, "Unexpected error!"},
        {-1, "Unexpected error!"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExitCodeText(c.Code), QLatin1String(c.Text)) << c.Code;
}

TEST(QvUtilsTexts, OrdinalsFollowTheLastDigits)
{
    const struct
    {
        // The last digit decides except for endings 11 to 13, so 21 gives "21st" but 111 gives
        // "111th". Zero becomes a word, and the trailing blank lets a noun follow directly.
        int N;
        const char* Text;
    } cases[] = {
        {0, "no "},      {1, "1st "},     {2, "2nd "},     {3, "3rd "},
        {4, "4th "},     {10, "10th "},   {11, "11th "},   {12, "12th "},
        {13, "13th "},   {21, "21st "},   {22, "22nd "},   {23, "23rd "},
        {101, "101st "}, {111, "111th "}, {112, "112th "}, {1002, "1002nd "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OrdinalText(c.N), QLatin1String(c.Text)) << c.N;
}

TEST(QvUtilsTexts, DatesAndTimes)
{
    const struct
    {
        // Values are days since 1899-12-30 with the time as the fraction, so 0.75 is 18:00. Valid
        // ones run from 1 up to, but not including, 219148, the first day of 2500. In 45000 +
        // 0.9999999 less than 9 milliseconds are missing to midnight; the seconds are cut off, as
        // rounding would show the next day.
        TDateTime Value;
        const char* Text;
    } cases[] = {
        {0.5, "Invalid timestamp"},
        {-3, "Invalid timestamp"},
        {1, "1899-12-31 00:00:00"},
        {45000.75, "2023-03-15 18:00:00"},
        {45000 + 0.9999999, "2023-03-15 23:59:59"},
        {219147.5, "2499-12-31 12:00:00"},
        {219148, "Invalid timestamp"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TimeStampToStr(c.Value), QLatin1String(c.Text)) << c.Value;

    EXPECT_EQ(IniDateSuffix(0), QString());
    EXPECT_EQ(IniDateSuffix(-1), QString());
    EXPECT_EQ(IniDateSuffix(45000.75), QStringLiteral(" ; 2023-03-15"));

    // The display formats are globals, so they are saved here and put back after the three checks.
    const QString oldDate = DispDateFormat, oldTime = DispShortTimeFormat;
    DispDateFormat = QStringLiteral("dd.MM.yyyy");
    DispShortTimeFormat = QStringLiteral("HH:mm");
    EXPECT_EQ(DateTimeToShortStr(45000.75), QStringLiteral("15.03.2023 18:00"));
    EXPECT_EQ(DateTimeToShortStr(36526), QStringLiteral("01.01.2000 00:00"));
    // 36526 is the first day of 2000. A value just before it gives an empty text.
    EXPECT_EQ(DateTimeToShortStr(36525.99), QString());
    DispDateFormat = oldDate;
    DispShortTimeFormat = oldTime;

    EXPECT_EQ(WeekDaysToStr(0), QString());
    // One bit per day beginning with Monday: 1 is Monday, 4 is Wednesday and 64 is Sunday.
    EXPECT_EQ(WeekDaysToStr(1 | 4 | 64), QStringLiteral("Mon,Wed,Sun"));
    EXPECT_EQ(WeekDaysToStr(0x7F), QStringLiteral("Mon,Tue,Wed,Thu,Fri,Sat,Sun"));
}

TEST(QvUtilsTexts, CountsAndSizes)
{
    // 1536 / 1024 is 1.5. Sizes show three significant digits, hence "1.50" but "10.0".
    EXPECT_EQ(CopiedFilesText(3, 10, 1536, 10240),
              QStringLiteral("3 of 10 files copied (1.50 KiB of 10.0 KiB)"));
    EXPECT_EQ(CopiedFilesText(10000, 12345, 0, 1024),
              QStringLiteral("10,000 of 12,345 files copied (0 B of 1.00 KiB)"));
    EXPECT_EQ(CopiedFilesText(5, 10000, 0, 0),
              QStringLiteral("5 of 10,000 files copied (0 B of 0 B)"));
    // Switches the divisor from 1024 to 1000 and the unit from KiB to kB, so 1500 bytes are 1.50
    // kB. The setting is global and is reset right after the check.
    ProgramSettings.LogSettings.DecimalSizes = true;
    EXPECT_EQ(CopiedFilesText(1, 1, 1500, 1500),
              QStringLiteral("1 of 1 files copied (1.50 kB of 1.50 kB)"));
    ProgramSettings = TQvSettings();

    EXPECT_EQ(FileCountText(0, false), QStringLiteral("No files"));
    EXPECT_EQ(FileCountText(1, true), QStringLiteral(" (1 file)"));
    // Four digits stay ungrouped; 12345 gets its comma. The second argument adds the leading blank
    // and the brackets for use behind another text.
    EXPECT_EQ(FileCountText(9999, false), QStringLiteral("9999 files"));
    EXPECT_EQ(FileCountText(12345, true), QStringLiteral(" (12,345 files)"));
}

TEST(QvUtilsTexts, FilterDescriptions)
{
    TTextFilter filter(true, true);
    EXPECT_EQ(FilterDescription(filter), QStringLiteral("All files"));
    // Setting a pattern is not enough to describe it: the mode set next decides between "only" and
    // "all except".
    filter.SetFilter(QStringLiteral("*.txt|*.doc"));
    filter.SetMode(fmInclude);
    EXPECT_EQ(FilterDescription(filter), QStringLiteral("only *.txt|*.doc"));
    filter.SetMode(fmExclude);
    EXPECT_EQ(FilterDescription(filter), QStringLiteral("all except *.txt|*.doc"));
    filter.SetRegular(true);
    filter.SetFilter(QStringLiteral("^tmp"));
    EXPECT_EQ(FilterDescription(filter), QStringLiteral("RE: all except ^tmp"));
    // With the mode off, neither the pattern nor the regular expression flag shows, although both
    // are still set.
    filter.SetMode(fmOff);
    EXPECT_EQ(FilterDescription(filter), QStringLiteral("All files"));
}

TEST(QvUtilsTexts, CopyActionsAndDirectoryErrors)
{
    const struct
    {
        bool Restore, Compressed, Encrypted;
        const char* Verb;
    } cases[] = {
        {false, false, false, "Copying"},     {false, false, true, "Encrypting"},
        {false, true, false, "Compressing"},  {false, true, true, "Compressing and encrypting"},
        {true, false, false, "Copying"},      {true, false, true, "Decrypting"},
        {true, true, false, "Uncompressing"}, {true, true, true, "Uncompressing and decrypting"},
    };
    // All eight combinations share one tail with three places for source, size and target; the
    // verb alone depends on the flags.
    for (const auto& c : cases)
        EXPECT_EQ(CopyActionText(c.Restore, c.Compressed, c.Encrypted),
                  QLatin1String(c.Verb) + QStringLiteral(" of \"%s\" (%s) to \"%s\""))
            << c.Verb;
    // The finished format is also filled once, which shows that the arguments go in as source,
    // size and target.
    EXPECT_EQ(SafeFormat(CopyActionText(false, true, false), {"/a", "1 KiB", "/b"}),
              QStringLiteral("Compressing of \"/a\" (1 KiB) to \"/b\""));

    EXPECT_EQ(DirErrorFormat(2), QStringLiteral("Directory \"%s\" not found!"));
    EXPECT_EQ(DirErrorFormat(3), QStringLiteral("Directory \"%s\" not found!"));
    EXPECT_EQ(DirErrorFormat(5), QStringLiteral("Error accessing directory: \"%s\""));

    EXPECT_EQ(ExtDisplayText(QString()), QStringLiteral("<ohne>"));
    // A lone dot is an empty extension and gets the same placeholder as no text at all.
    EXPECT_EQ(ExtDisplayText(QStringLiteral(".")), QStringLiteral("<ohne>"));
    EXPECT_EQ(ExtDisplayText(QStringLiteral(".txt")), QStringLiteral("txt"));
    EXPECT_EQ(ExtDisplayText(QStringLiteral("txt")), QStringLiteral("txt"));
}

TEST(QvUtilsTexts, LogModes)
{
    const struct
    {
        // The low two bits are the level, from 0 for off to 3 for verbose, and the rest are flags.
        // 64 adds P and 128 adds E, while 4 shows as W in the short form, as S in the long one and
        // not at all in the verbose one. With level 0 the flags are not shown.
        int Mode;
        const char* Text;
    } cases[] = {
        {0, "Off"},
        {64 | 128 | 4, "Off"},
        {1, "Short"},
        {1 | 4 | 128, "Short (WE)"},
        {2, "Long"},
        {2 | 4 | 64 | 128, "Long (SEP)"},
        {2 | 64, "Long (P)"},
        {3 | 4, "Verbose"},
        {3 | 4 | 64 | 128, "Verbose (EP)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LogModeText(c.Mode), QLatin1String(c.Text)) << c.Mode;

    EXPECT_EQ(LogIndent(3), QStringLiteral("     -> "));
    EXPECT_EQ(LogIndent(2), QStringLiteral("      "));

    ProgramSettings.LogSettings.LogMode = 2 | 4 | 8 | 64 | 128;
    // If a tested bit is set in the log mode, the result is the mode without bits 8 and 128, here
    // 2 | 4 | 64. Asking for 16 | 128 matches through 128 even though that bit is then missing
    // from the result; 16 alone is not set and gives 0.
    EXPECT_EQ(TestLogMode(4), 2 | 4 | 64);
    EXPECT_EQ(TestLogMode(16 | 128), 2 | 4 | 64);
    EXPECT_EQ(TestLogMode(16), 0);
    ProgramSettings = TQvSettings();
}

class TaskSummaryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Tmp.isValid());
        FileName = Tmp.path() + QStringLiteral("/Daily.buj");
    }
    // A task file written and read back as the programs do.
    std::unique_ptr<TUnicodeIniFile> Task(const QStringList& lines)
    {
        QString text;
        for (const QString& l : lines)
            text += l + u'\n';
        // The same file name is used for each call, so a new task overwrites the previous one on
        // disk.
        WriteFile(FileName, text.toUtf8());
        return TUnicodeIniFile::CreateForRead(FileName);
    }
    QTemporaryDir Tmp;
    QString FileName;
};

TEST_F(TaskSummaryTest, SourceSummaryListsEnabledFoldersWithTheirTotals)
{
    // The reader returned by Task is a temporary that lives to the end of the full expression, so
    // it outlasts the call that uses it.
    EXPECT_EQ(TaskSourceSummary(*Task({"[Global]"})), QStringLiteral("No directory specified!"));
    EXPECT_EQ(TaskSourceSummary(*Task({"[Global]", "DirCount=0"})),
              QStringLiteral("No directory specified!"));

    const auto task = Task({
        "[Global]",
        "DirCount=3",
        // 1 × 2^32 + 3,000,000,000 bytes, the low part written as a signed number.
        "[Dir000]",
        "Enabled=1",
        "Source=/home/anna/Documents/",
        "FileCount=9000",
        "ByteCountH=1",
        "ByteCountL=-1294967296",
        "[Dir001]",
        "Enabled=0",
        "Source=/home/anna/Music/",
        "FileCount=5",
        "ByteCountL=5",
        "[Dir002]",
        "Enabled=1",
        "Source=/",
        "FileCount=1001",
        "ByteCountL=3000000000",
    });
    // Adds up the enabled folders: 9000 + 1001 files, and 7,294,967,296 + 3,000,000,000 bytes,
    // which divided by 2^30 is 9.59 GiB. Dir001 is disabled and appears neither in the list nor in
    // the totals. The trailing slash is cut, except for the root folder, which would vanish.
    EXPECT_EQ(TaskSourceSummary(*task),
              QStringLiteral("  /home/anna/Documents\n  /\n"
                             "  10,001 files totaling 9.59 GiB"));

    EXPECT_EQ(TaskSourceSummary(*Task({"[Global]", "DirCount=1", "[Dir000]", "Enabled=1",
                                       "Source=/data", "FileCount=1", "ByteCountL=2048"})),
              QStringLiteral("  /data\n  1 file totaling 2.00 KiB"));
    // A folder section without an Enabled key counts as disabled, so the folder is not listed. The
    // text still differs from the one for a task without folders.
    EXPECT_EQ(TaskSourceSummary(*Task({"[Global]", "DirCount=1", "[Dir000]", "Source=/data"})),
              QStringLiteral("  No files"));
    // A damaged count reads only the sections the file holds.
    EXPECT_EQ(TaskSourceSummary(*Task({"[Global]", "DirCount=2147483647", "[Dir007]", "Enabled=1",
                                       "Source=/data", "FileCount=1", "ByteCountL=2048"})),
              QStringLiteral("  /data\n  1 file totaling 2.00 KiB"));
}

TEST_F(TaskSummaryTest, ModeSummary)
{
    const struct
    {
        // With ClearDest=1, ArchBit gives full, UseArch gives differential, both give incremental
        // and neither gives update; a SyncMode next to them is ignored. Without ClearDest,
        // SyncMode picks the text, and the unknown value 7 reads as off.
        QStringList Keys;
        const char* Text;
    } cases[] = {
        {{}, "Backup mode: Update"},
        {{"ClearDest=1"}, "Backup mode: Update"},
        {{"ClearDest=1", "ArchBit=1"}, "Backup mode: Full (new)"},
        {{"ClearDest=1", "UseArch=1"}, "Backup mode: Differential"},
        {{"ClearDest=1", "ArchBit=1", "UseArch=1", "SyncMode=1"}, "Backup mode: Incremental"},
        {{"SyncMode=1"}, "Update/Synchronize - All files"},
        {{"SyncMode=2"}, "Update/Synchronize - Selected files, retain other"},
        {{"SyncMode=3"}, "Update/Synchronize - Selected files, delete other"},
        {{"SyncMode=7"}, "Update/Synchronize - Off"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TaskModeSummary(*Task(QStringList {"[Global]"} + c.Keys)), QLatin1String(c.Text))
            << c.Text;
}

TEST(QvUtilsTexts, CaptionsAndTitles)
{
    // The title, the version, the bitness flag and the user name are all globals, so each is saved
    // before it is changed and restored afterwards.
    const QString oldName = ApplicationTitle();
    const QString qtName = QGuiApplication::applicationDisplayName();
    SetApplicationTitle(QStringLiteral("Qarvon"));
    // Qt's display name stays as it was: the window system appends it to every caption.
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), qtName);
    EXPECT_EQ(MakeCaption(QString(), QString()), QStringLiteral("Qarvon"));
    // A full path is shortened to its file name in the brackets. With an empty text the dash goes
    // too, as the next check shows.
    EXPECT_EQ(MakeCaption(QStringLiteral("Edit task"), QStringLiteral("/home/u/Tasks/Daily.buj")),
              QStringLiteral("Qarvon - Edit task [Daily.buj]"));
    EXPECT_EQ(MakeCaption(QString(), QStringLiteral("Daily.buj")),
              QStringLiteral("Qarvon [Daily.buj]"));

    const bool old64 = Is64BitProgram;
    const QString oldVersion = PrgVersion.Version;
    PrgVersion.Version = QStringLiteral("6.2.1.0");
    Is64BitProgram = true;
    EXPECT_EQ(ProgramTitleText(0), QStringLiteral("Qarvon - 64-bit"));
    EXPECT_EQ(ProgramTitleText(3), QStringLiteral("Qarvon - 64-bit (Version 6.2.1)"));
    Is64BitProgram = false;
    EXPECT_EQ(BitnessSuffix(), QStringLiteral(" - 32-bit"));
    Is64BitProgram = old64;
    PrgVersion.Version = oldVersion;
    SetApplicationTitle(oldName);

    const QString oldUser = CurrentUserName;
    CurrentUserName = QStringLiteral("anna");
    EXPECT_EQ(UserNameText(), QStringLiteral("User name: anna"));
    CurrentUserName = oldUser;
}

// ---------------------------------------------------------------------------------------------
// Window positions over fake desktops

TMonitorInfo Monitor(QRect bounds, QRect workArea, int ppi = 96, bool primary = false)
{
    return {bounds, workArea, ppi, primary};
}

// The work area is 40 pixels lower than the screen, so a test can tell which of the two rectangles
// a position was fitted into.
const TMonitorList OneMonitor = {Monitor({0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96, true)};
// A monitor left of the primary one, with negative coordinates; listed first.
const TMonitorList LeftOfPrimary = {Monitor({-1280, 0, 1280, 1024}, {-1280, 24, 1280, 1000}),
                                    Monitor({0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96, true)};

TFormPos Record(int xprim, int yprim, int xmult, int ymult, int w, int h, int dpi = 96)
{
    // A record holds two positions, xprim and yprim for a desktop with one monitor and xmult and
    // ymult for one with several, but a single size for both.
    TFormPos p;
    p.xprim = xprim;
    p.yprim = yprim;
    p.xmult = xmult;
    p.ymult = ymult;
    p.w = w;
    p.h = h;
    p.dpi = dpi;
    return p;
}

TEST(QvUtilsFormPos, FindMonitorTakesThePositionOfTheDesktopKind)
{
    // The two positions differ, so the returned coordinates reveal which one was used.
    const TFormPos pos = Record(10, 20, -600, 300, 400, 300);
    int x = 0, y = 0;
    EXPECT_EQ(FindMonitor(pos, OneMonitor, x, y), 0);
    EXPECT_EQ(QPoint(x, y), QPoint(10, 20));
    // The index refers to the list, not to the primary monitor: x = -600 lies on the left screen,
    // which is entry 0 here.
    EXPECT_EQ(FindMonitor(pos, LeftOfPrimary, x, y), 0);
    EXPECT_EQ(QPoint(x, y), QPoint(-600, 300));
    const TFormPos nowhere = Record(10, 20, 5000, 300, 400, 300);
    EXPECT_EQ(FindMonitor(nowhere, LeftOfPrimary, x, y), 1) << "the primary monitor";
    // An empty desktop has no index to return, so callers must expect -1 before they index the
    // list.
    EXPECT_EQ(FindMonitor(pos, TMonitorList(), x, y), -1);
}

TEST(QvUtilsFormPos, RestoredPositionStaysInsideTheWorkArea)
{
    const struct
    {
        // The first desktop's work area is 1920 x 1040. A 600 x 400 window too far out goes to
        // 1920 - 600 - 50 = 1270 and 1040 - 400 - 50 = 590, and one on the left or top edge goes
        // 50 pixels inside. An oversized window is cut to 1920 - 50 = 1870 by 1040 - 100 = 940. On
        // the left monitor y = 10 lies above the area's top of 24 and becomes 74, while x = -1250
        // is already past the edge at -1280 and stays.
        const char* What;
        const TMonitorList* Desktop;
        TFormPos Pos;
        QSize Client;
        QPoint TopLeft;
        QSize NewClient, Stored;
    } cases[] = {
        {"inside stays",
         &OneMonitor,
         Record(100, 80, 0, 0, 600, 400),
         {300, 200},
         {100, 80},
         {600, 400},
         {600, 400}},
        {"past the right and bottom edges",
         &OneMonitor,
         Record(1700, 900, 0, 0, 600, 400),
         {300, 200},
         {1270, 590},
         {600, 400},
         {600, 400}},
        {"on the left and top edges",
         &OneMonitor,
         Record(0, 0, 0, 0, 600, 400),
         {300, 200},
         {50, 50},
         {600, 400},
         {600, 400}},
        {"wider and taller than the area",
         &OneMonitor,
         Record(100, 150, 0, 0, 1900, 1000),
         {300, 200},
         {50, 50},
         {1870, 940},
         {1870, 940}},
        {"stored on a monitor that is gone",
         &LeftOfPrimary,
         Record(0, 0, 5000, 2000, 600, 400),
         {300, 200},
         {1270, 590},
         {600, 400},
         {600, 400}},
        {"on the left monitor",
         &LeftOfPrimary,
         Record(0, 0, -1250, 10, 600, 400),
         {300, 200},
         {-1250, 74},
         {600, 400},
         {600, 400}},
        {"other density keeps the window's size",
         &OneMonitor,
         Record(100, 80, 0, 0, 600, 400, 144),
         {300, 200},
         {100, 80},
         {300, 200},
         {300, 200}},
    };
    for (const auto& c : cases) {
        // Worked on as a copy, because the call writes the size it used back into the record and
        // the table entry is still needed for comparison.
        TFormPos pos = c.Pos;
        QSize newClient;
        EXPECT_EQ(RestoredFormPos(pos, *c.Desktop, c.Client, newClient), c.TopLeft) << c.What;
        // In the last row the record was stored at 144 dpi for a 96 dpi screen. Its 600 x 400
        // would have the wrong scale, so the window's current 300 x 200 is kept and stored.
        EXPECT_EQ(newClient, c.NewClient) << c.What;
        EXPECT_EQ(QSize(pos.w, pos.h), c.Stored) << c.What;
        // Both stored positions must survive a correction. Otherwise a window moved in because a
        // monitor is missing could not return to its place later.
        EXPECT_EQ(QPoint(pos.xmult, pos.ymult), QPoint(c.Pos.xmult, c.Pos.ymult)) << c.What;
        EXPECT_EQ(QPoint(pos.xprim, pos.yprim), QPoint(c.Pos.xprim, c.Pos.yprim)) << c.What;
    }
}

TEST(QvUtilsFormPos, StoredPositionOfTheDesktopKind)
{
    TFormPos pos = Record(1, 2, 3, 4, 5, 6);
    // The second argument is the number of monitors: 1 writes xprim and yprim, 2 writes xmult and
    // ymult, and the other pair keeps its values.
    StoreFormPos(pos, 1, {100, 50}, {640, 480});
    EXPECT_EQ(QPoint(pos.xprim, pos.yprim), QPoint(100, 50));
    EXPECT_EQ(QPoint(pos.xmult, pos.ymult), QPoint(3, 4));
    StoreFormPos(pos, 2, {-900, 60}, {320, 240});
    EXPECT_EQ(QPoint(pos.xprim, pos.yprim), QPoint(100, 50));
    EXPECT_EQ(QPoint(pos.xmult, pos.ymult), QPoint(-900, 60));
    // The size is common to both kinds of desktop, so the latest store replaces 640 x 480.
    EXPECT_EQ(QSize(pos.w, pos.h), QSize(320, 240));
}

} // namespace
