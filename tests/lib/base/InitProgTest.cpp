/*
 * Runs the start-up code against the test executable itself, which carries a version record of its
 * own. The program's folder, name and date are compared with what the file system says about that
 * executable, and its version texts with the record. The folder tests build their expected paths
 * from XDG_CONFIG_HOME. PrgVersion and the environment are shared by the whole process, so a test
 * that changes them affects what runs after it.
 */
#include "base/InitProg.h"

#include "platform/VersionRecord.h"

#include "TestUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>

using namespace qv;
using namespace qv::test;

// Entries are "Name=value" pairs, each ended by a NUL. InternalName is left out on purpose, as a
// test below relies on the default name being used for it.
QV_VERSION_RECORD("CompanyName=Qarvon\0FileDescription=Backup\0FileVersion=6.4.0.17\0"
                  "LegalCopyright=(c) Qarvon\0");

namespace {

TEST(InitProg, ProgramFolderAndNameComeFromTheExecutable)
{
    const QFileInfo exe(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")));
    EXPECT_EQ(PrgPath, exe.path() + u'/');
    EXPECT_EQ(PrgName, QStringLiteral("base_InitProgTest"));
    EXPECT_EQ(PrgFileName(), exe.filePath());
}

// The count is an upper limit: "2.5" with three parts is not padded with zeros, and a count of 0
// still keeps the first number.
TEST(InitProg, VersionTextKeepsTheFirstNumbers)
{
    const struct
    {
        const char* version;
        int parts;
        const char* text;
    } cases[] = {
        {"2.5.1.0", 3, "Version 2.5.1"},
        {"2.5.1.0", 2, "Version 2.5"},
        {"2.5.1.0", 4, "Version 2.5.1.0"},
        {"2.5", 3, "Version 2.5"},
        {"6", 3, "Version 6"},
        {"6.1", 0, "Version 6"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VersionText(QString::fromLatin1(c.version), c.parts), QString::fromLatin1(c.text))
            << c.version << " " << c.parts;
}

TEST(InitProg, VersionRecordOfTheProgram)
{
    QString caption, date;
    // The defaults "1.0" and "nobody" differ from the record, so the checks show that the record
    // wins wherever it has an entry.
    InitProgramVersion(QStringLiteral("Qarvon"), QStringLiteral("1.0"), QStringLiteral("nobody"), 3,
                       caption, date);
    EXPECT_EQ(PrgVersion.Company, QStringLiteral("Qarvon"));
    EXPECT_EQ(PrgVersion.Copyright, QStringLiteral("(c) Qarvon"));
    // The record names no program: the default name stands in.
    EXPECT_EQ(PrgVersion.InternalName, QStringLiteral("Qarvon"));
    EXPECT_EQ(PrgVersion.Comments, QStringLiteral("Version 6.4.0"));
    EXPECT_EQ(caption, QStringLiteral("Qarvon (Version 6.4.0)"));
    EXPECT_EQ(
        date,
        QLocale().toString(QFileInfo(PrgFileName()).lastModified().date(), QLocale::ShortFormat));

    // Without a version in the record, the file's version less its last number.
    PrgVersion.Version.clear();
    EXPECT_EQ(GetVersionText(2, QStringLiteral("9.9")), QStringLiteral("Version 6.4"));
}

TEST(InitProg, SettingsFolderBelowTheConfigurationFolder)
{
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    EXPECT_EQ(GetAppDataDir(), QDir::cleanPath(config));
    // The second argument asks for the folder to be created; with false, further down, only the
    // path is worked out and the disk stays untouched.
    const QString dir = GetSettingsDir(QStringLiteral("Qarvon6/"), true);
    EXPECT_EQ(dir, config + QStringLiteral("/Qarvon6/"));
    EXPECT_TRUE(QFileInfo(dir).isDir());
    EXPECT_EQ(GetSettingsDir(QStringLiteral("Other6/"), false),
              config + QStringLiteral("/Other6/"));
    EXPECT_FALSE(QFileInfo::exists(config + QStringLiteral("/Other6")));
    EXPECT_EQ(GetProgramFilesDir(), QStringLiteral("/usr/bin"));
    EXPECT_FALSE(GetDocumentsDir().isEmpty());
}

TEST(InitProg, SettingsFolderThatCannotBeCreatedGivesTheProgramFolder)
{
    QTemporaryDir tmp;
    QFile file(tmp.filePath(QStringLiteral("file")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // Later tests read this variable too, so it is put back at the end.
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    // A file where a folder must be.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(file.fileName() + QStringLiteral("/config")));
    EXPECT_EQ(GetSettingsDir(QStringLiteral("Qarvon6/"), true), PrgPath);
    qputenv("XDG_CONFIG_HOME", saved);
}

} // namespace
