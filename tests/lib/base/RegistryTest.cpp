/*
 * Checks how registry-style values are kept in ini files: one file for the user, a search through
 * several places for the machine. RegistryTest redirects both configuration variables and PrgPath
 * into a temporary folder and puts them back afterwards, so reads and writes resolve to paths a
 * test can inspect. The tests then confirm the outcome on disk with file checks, ReadIniString or
 * a Python ini parser. The environment and PrgPath belong to the whole process, so these tests
 * must not share it with threads that use them.
 */
#include "base/Registry.h"

#include "base/IniFileUtils.h"
#include "base/InitProg.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "TestUtils.h"

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {

const QString Key = QStringLiteral("Software\\Quillon6");

// Points the user's and the machine's configuration folders and the program folder into a
// fresh folder for one test.
class RegistryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Tmp.isValid());
        OldConfig = qgetenv("XDG_CONFIG_HOME");
        OldDirs = qgetenv("XDG_CONFIG_DIRS");
        OldPrgPath = PrgPath;
        for (const char* sub : {"user", "etc1", "etc2", "prog"})
            QDir().mkpath(Path(sub));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(Path("user")));
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(Path("etc1") + u':' + Path("etc2")));
        // The trailing slash is needed because file names are appended to PrgPath directly, as in
        // PrgPath + "registry.ini".
        PrgPath = Path("prog") + u'/';
    }
    void TearDown() override
    {
        qputenv("XDG_CONFIG_HOME", OldConfig);
        // qgetenv gives a null array for a variable that was not set, which differs from one set
        // to an empty text.
        if (OldDirs.isNull())
            qunsetenv("XDG_CONFIG_DIRS");
        else
            qputenv("XDG_CONFIG_DIRS", OldDirs);
        PrgPath = OldPrgPath;
    }
    QString Path(const char* sub) const { return Tmp.path() + u'/' + QLatin1String(sub); }

    // googletest builds a new fixture for each test, and QTemporaryDir deletes its folder on
    // destruction, so no file carries over.
    QTemporaryDir Tmp;
    QByteArray OldConfig, OldDirs;
    QString OldPrgPath;
};

TEST_F(RegistryTest, UserValuesRoundTripInAPlainIniFile)
{
    // A marker text: a failed read must leave the caller's variable as it was.
    QString value = QStringLiteral("untouched");
    EXPECT_FALSE(ReadRegistryString(rrCurrentUser, Key, QStringLiteral("IniPath"), value));
    EXPECT_EQ(value, QStringLiteral("untouched"));
    EXPECT_FALSE(QFile::exists(Path("user/Quillon6"))) << "reading creates nothing";

    WriteRegistryString(rrCurrentUser, Key, QStringLiteral("IniPath"),
                        QStringLiteral("/data/my settings"));
    EXPECT_EQ(RegistryFileName(rrCurrentUser), Path("user/Quillon6/registry.ini"));
    ASSERT_TRUE(ReadRegistryString(rrCurrentUser, QStringLiteral("software\\QUILLON6"),
                                   QStringLiteral("inipath"), value))
        << "names ignore case, as in the registry";
    EXPECT_EQ(value, QStringLiteral("/data/my settings"));
    EXPECT_FALSE(ReadRegistryString(rrCurrentUser, Key, QStringLiteral("Program"), value));
    EXPECT_FALSE(ReadRegistryString(rrCurrentUser, QStringLiteral("Software\\Other"),
                                    QStringLiteral("IniPath"), value));

    // Another ini reader finds the key path as the section.
    const QByteArray read
        = RunTool(Python,
                  {QStringLiteral("-c"),
                   QStringLiteral("import configparser,sys\n"
                                  "c=configparser.ConfigParser(); c.optionxform=str\n"
                                  "c.read(sys.argv[1], encoding='utf-8')\n"
                                  "print(c['Software\\\\Quillon6']['IniPath'])"),
                   RegistryFileName(rrCurrentUser)});
    // C++ hands Python two backslashes, which Python reads as one, so the section is
    // Software\Quillon6. Setting optionxform to str keeps configparser from lowercasing IniPath,
    // and trimmed() drops the newline that print adds.
    EXPECT_EQ(read.trimmed(), QByteArray("/data/my settings"));

    DeleteRegistryValue(rrCurrentUser, Key, QStringLiteral("IniPath"));
    EXPECT_FALSE(ReadRegistryString(rrCurrentUser, Key, QStringLiteral("IniPath"), value));
}

TEST_F(RegistryTest, MachineValuesComeFromTheConfigDirsThenTheProgramFolder)
{
    QString value;
    EXPECT_FALSE(ReadRegistryString(rrLocalMachine, Key, QStringLiteral("Program"), value));

    WriteIniString(PrgPath + QStringLiteral("registry.ini"), Key, QStringLiteral("Program"),
                   QStringLiteral("/opt/prog/Qarvon"));
    ASSERT_TRUE(ReadRegistryString(rrLocalMachine, Key, QStringLiteral("Program"), value));
    EXPECT_EQ(value, QStringLiteral("/opt/prog/Qarvon"));

    // etc1 stays without a file, so this also shows that the search goes on to the second config
    // dir before it falls back to the program folder.
    QDir().mkpath(Path("etc2/Quillon6"));
    WriteIniString(Path("etc2/Quillon6/registry.ini"), Key, QStringLiteral("Program"),
                   QStringLiteral("/usr/bin/Qarvon"));
    ASSERT_TRUE(ReadRegistryString(rrLocalMachine, Key, QStringLiteral("Program"), value));
    EXPECT_EQ(value, QStringLiteral("/usr/bin/Qarvon")) << "the config dirs come first";

    // A write goes to the file that is read.
    WriteRegistryString(rrLocalMachine, Key, QStringLiteral("Program"), QStringLiteral("/x"));
    EXPECT_EQ(ReadIniString(Path("etc2/Quillon6/registry.ini"), Key, QStringLiteral("Program"), {}),
              QStringLiteral("/x"));
    EXPECT_FALSE(QFile::exists(Path("etc1/Quillon6/registry.ini")));
}

TEST_F(RegistryTest, WritesThatCannotBeStoredRaise)
{
    // A file where the folder must be.
    QFile blocker(Path("user/Quillon6"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_THROW(
        WriteRegistryString(rrCurrentUser, Key, QStringLiteral("IniPath"), QStringLiteral("/a")),
        EWriteError);
    // With the blocking file gone, the next exception can only come from the value itself.
    ASSERT_TRUE(blocker.remove());
    // A line break would split the entry, and its second half would read as a section header, so
    // the value is refused.
    EXPECT_THROW(WriteRegistryString(rrCurrentUser, Key, QStringLiteral("IniPath"),
                                     QStringLiteral("/a\n[Evil]")),
                 EWriteError);
    QString value;
    EXPECT_FALSE(ReadRegistryString(rrCurrentUser, Key, QStringLiteral("IniPath"), value));
}

} // namespace
