// The list of utility programs in the settings file: what a section gives back (entries whose
// program is gone dropped), what is written (read by python3's configparser), and the program
// reading and writing its section with the rest of its settings.

#include "shell/AppList.h"

#include "LoginServiceDouble.h"
#include "ProgramStartScope.h"
#include "ScriptedPrompts.h"
#include "ShellDoubles.h"
#include "TestFiles.h"
#include "TestUtils.h"

#include "base/ExitStatus.h"
#include "base/IniFileUtils.h"
#include "base/InitProg.h"
#include "platform/LoginService.h"
#include "shell/MainProgram.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

#include <unistd.h>

namespace qv {
namespace {

using namespace Qt::StringLiterals;
using test::Str;

const QString Section = AppListSection.toString();

QList<TAppDesc> Entries(const TAppList& list)
{
    QList<TAppDesc> entries;
    for (int i = 0; i < list.Count(); ++i)
        entries.append(list[i]);
    return entries;
}

QString Describe(const QList<TAppDesc>& entries)
{
    // Lists are compared as text so that a mismatch prints readable entries, such as "[A ->
    // /tmp/x/editor, C -> /tmp/x/editor]". An empty list gives "[]".
    QStringList parts;
    for (const TAppDesc& e : entries)
        parts << e.Caption + u" -> "_s + e.AppPath;
    return u"["_s + parts.join(u", "_s) + u"]"_s;
}

// configparser's view of a section of a UTF-16 settings file: "key=value" lines, keys as stored.
QStringList ParsedSection(const QString& file, const QString& section)
{
    // Python would otherwise choose its output encoding from the locale, and the result is decoded
    // as UTF-8 below.
    qputenv("PYTHONIOENCODING", "utf-8");
    // The script switches off two habits of configparser that would alter the text: interpolation,
    // which gives "%" a meaning, and the lowering of keys, which would turn "App00" into "app00".
    // The utf-16 codec takes the byte order from the mark at the start of the file.
    const QByteArray out = test::RunTool(test::Python,
                                         {u"-c"_s,
                                          u"import configparser,sys\n"
                                          "c=configparser.ConfigParser(interpolation=None)\n"
                                          "c.optionxform=str\n"
                                          "c.read(sys.argv[1],encoding='utf-16')\n"
                                          "for k,v in c[sys.argv[2]].items():\n"
                                          "  print(k+'='+v)\n"_s,
                                          file, section});
    // The output ends with a line break, which would otherwise add an empty last entry.
    return QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts);
}

class AppListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        // A fatal assertion inside a helper leaves only that helper, so the wrapper is what stops
        // SetUp when a file could not be written.
        ASSERT_NO_FATAL_FAILURE(test::WriteFile(Program(), "#!/bin/sh\n", mode_t(0755)));
        ASSERT_NO_FATAL_FAILURE(
            test::WriteFile(Path(u"bar|dir/tool"_s), "#!/bin/sh\n", mode_t(0755)));
        ASSERT_TRUE(QFile::link(Program(), Path(u"link"_s)));
        // The target "gone" is never created, so this link exists but leads nowhere.
        ASSERT_TRUE(QFile::link(Path(u"gone"_s), Path(u"dangling"_s)));
        ASSERT_TRUE(QDir().mkpath(Path(u"folder"_s)));
    }

    QString Path(const QString& name) const { return FDir.filePath(name); }
    QString Program() const { return Path(u"editor"_s); }

    // Section Utilities with Lines ("key=value") as an ini file of its own.
    QString IniWith(const QStringList& lines) const
    {
        // Each call overwrites the same settings.ini, so the result of an earlier call is no
        // longer valid. The section Other in front shows that only the keys of the requested
        // section are read.
        const QString file = Path(u"settings.ini"_s);
        QByteArray text = "[Other]\nKey=1\n[Utilities]\n";
        for (const QString& line : lines)
            text += line.toUtf8() + '\n';
        test::WriteFile(file, text);
        return file;
    }

    QTemporaryDir FDir;
};

TEST_F(AppListTest, ASectionGivesBackTheEntriesWhoseProgramsExist)
{
    const QString prog = Program();
    // Count limits which numbers are read: keys App00 up to Count - 1, so App100 needs a Count of
    // 101. Numbers have at least two digits and no further padding, which is why neither App5 nor
    // App005 is key 5. An entry that fails a check is left out without ending the reading, and
    // those after it move up in the list.
    const struct
    {
        const char* Name;
        QStringList Lines;
        QList<TAppDesc> Expected;
    } cases[] = {
        {"one existing program", {u"Count=1"_s, u"App00=Editor|"_s + prog}, {{u"Editor"_s, prog}}},
        {"missing program", {u"Count=1"_s, u"App00=Editor|"_s + Path(u"nothing"_s)}, {}},
        {"no bar: a caption without path", {u"Count=1"_s, u"App00=Editor"_s}, {}},
        {"empty caption", {u"Count=1"_s, u"App00=|"_s + prog}, {}},
        {"split at the first bar",
         {u"Count=1"_s, u"App00=Tool|"_s + Path(u"bar|dir/tool"_s)},
         {{u"Tool"_s, Path(u"bar|dir/tool"_s)}}},
        {"link followed",
         {u"Count=1"_s, u"App00=Link|"_s + Path(u"link"_s)},
         {{u"Link"_s, Path(u"link"_s)}}},
        {"dangling link", {u"Count=1"_s, u"App00=Gone|"_s + Path(u"dangling"_s)}, {}},
        {"a folder is no program", {u"Count=1"_s, u"App00=Folder|"_s + Path(u"folder"_s)}, {}},
        {"a relative path", {u"Count=1"_s, u"App00=Rel|editor"_s}, {}},
        {"no Count", {u"App00=Editor|"_s + prog}, {}},
        {"Count ends the reading",
         {u"Count=1"_s, u"App00=A|"_s + prog, u"App01=B|"_s + prog},
         {{u"A"_s, prog}}},
        {"a gap in the keys",
         {u"Count=3"_s, u"App00=A|"_s + prog, u"App02=C|"_s + prog},
         {{u"A"_s, prog}, {u"C"_s, prog}}},
        {"in the order of the keys, not of the lines",
         {u"Count=2"_s, u"App01=B|"_s + prog, u"App00=A|"_s + prog},
         {{u"A"_s, prog}, {u"B"_s, prog}}},
        {"three digits from 100 on",
         {u"Count=101"_s, u"App100=Hundred|"_s + prog},
         {{u"Hundred"_s, prog}}},
        {"one spelling of a number",
         {u"Count=6"_s, u"App5=X|"_s + prog, u"App005=Y|"_s + prog},
         {}},
        {"a huge Count costs only the keys there",
         {u"Count=2147483647"_s, u"App00=A|"_s + prog},
         {{u"A"_s, prog}}},
        {"a negative Count", {u"Count=-3"_s, u"App00=A|"_s + prog}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TMemIniFile ini(IniWith(c.Lines));
        TAppList list;
        list.LoadFromIni(ini, Section);
        // On failure the trace shows the case's name, and both lists appear in readable form.
        EXPECT_EQ(Describe(Entries(list)), Describe(c.Expected));
    }
}

TEST_F(AppListTest, ReadingAppendsAndANamedFileMustExist)
{
    TAppList list;
    list.AddApp(u"Before"_s, Program());
    // A missing file is reported by false, and the entry already in the list stays.
    EXPECT_FALSE(list.LoadFromIni(Path(u"none.ini"_s), Section));
    EXPECT_EQ(list.Count(), 1);
    EXPECT_TRUE(list.LoadFromIni(IniWith({u"Count=1"_s, u"App00=After|"_s + Program()}), Section));
    EXPECT_EQ(Describe(Entries(list)),
              Describe({{u"Before"_s, Program()}, {u"After"_s, Program()}}));
    // A section that is not there gives nothing.
    EXPECT_TRUE(list.LoadFromIni(IniWith({}), u"Missing"_s));
    EXPECT_EQ(list.Count(), 2);
}

TEST_F(AppListTest, AShorterListOverwritesCountAndLeavesTheOldKeysUnread)
{
    const QString file = Path(u"Qarvon.ini"_s);
    {
        // The restore's viewers share the section.
        const auto ini = TUnicodeIniFile::CreateForWrite(file, true);
        // This key is written first and not by TAppList. It has to survive both saves, as does the
        // separate section Config.
        ini->WriteString(Section, u"Viewer"_s, u"/usr/bin/less"_s);
        ini->WriteString(u"Config"_s, u"Key"_s, u"kept"_s);
        ini->Close();
    }
    TAppList five;
    for (const QString& name : {u"A"_s, u"B"_s, u"C"_s, u"D"_s, u"E"_s})
        five.AddApp(name, Program());
    // Saving five entries and then two leaves App02 to App04 from the first save in the file. The
    // second save replaces only Count, App00 and App01.
    five.SaveToIni(file, Section);
    TAppList two;
    two.AddApp(u"Ünïcode & more"_s, Program());
    two.AddApp(u"Linked"_s, Path(u"link"_s));
    two.SaveToIni(file, Section);

    const QStringList parsed = ParsedSection(file, Section);
    EXPECT_EQ(parsed,
              (QStringList {u"Viewer=/usr/bin/less"_s, u"Count=2"_s,
                            u"App00=Ünïcode & more|"_s + Program(),
                            u"App01=Linked|"_s + Path(u"link"_s), u"App02=C|"_s + Program(),
                            u"App03=D|"_s + Program(), u"App04=E|"_s + Program()}))
        << Str(parsed.join(u'\n'));
    EXPECT_EQ(ParsedSection(file, u"Config"_s), QStringList {u"Key=kept"_s});

    TAppList back;
    // With Count=2 the reader stops before App02, so the three old entries do not come back
    // although their program still exists.
    ASSERT_TRUE(back.LoadFromIni(file, Section));
    EXPECT_TRUE(back == two) << Str(Describe(Entries(back)));

    // An empty list writes Count 0 and reads back as empty.
    TAppList().SaveToIni(file, Section);
    TAppList none;
    ASSERT_TRUE(none.LoadFromIni(file, Section));
    EXPECT_EQ(none.Count(), 0);
}

TEST_F(AppListTest, AFailedSaveIsReportedAndLeavesTheFile)
{
    TAppList list;
    list.AddApp(u"A"_s, Program());
    // A file where the folder would have to be.
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Path(u"blocker"_s), "x"));
    // "blocker" is a plain file, so no folder of that name can be made. Unlike a folder without
    // write permission, this also fails for root.
    EXPECT_THROW(list.SaveToIni(Path(u"blocker/Qarvon.ini"_s), Section), EWriteError);

    // An entry that would break the line structure is refused before anything is written.
    const QString file = Path(u"kept.ini"_s);
    // A good save comes first, so there is content that the refused save could damage.
    list.SaveToIni(file, Section);
    const QByteArray before = test::ReadAll(file);
    TAppList broken;
    // Written as it is, this caption would put "lines|..." on a line of its own, no longer part of
    // App00. The exact bytes are compared, so even a harmless rewrite would be noticed.
    broken.AddApp(u"Two\nlines"_s, Program());
    EXPECT_THROW(broken.SaveToIni(file, Section), EWriteError);
    EXPECT_EQ(test::ReadAll(file), before);
}

// --- the program's settings file

class AppListProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        // The start scope needs the temporary folder, so it is created here, once the folder is
        // known to be valid, and not with the other members. The exit code is global to the
        // process and is reset before and after each test, so that none sees another's result.
        FStart.emplace(FDir.filePath(u"prog/"_s), Login);
        SetExitCode(exOK, 0);
    }
    void TearDown() override
    {
        FStart.reset();
        SetExitCode(exOK, 0);
    }

    static QString SettingsFile()
    {
        // The variable is read at each call, so the path follows the environment in force at that
        // moment.
        return qEnvironmentVariable("XDG_CONFIG_HOME") + u"/Qarvon6/Qarvon.ini"_s;
    }
    std::unique_ptr<TMainProgram> Start()
    {
        // The environment holds plain pointers to the fixture's doubles. The program has to end
        // before the fixture does, which holds while the test keeps it in a local variable.
        TMainProgramEnvironment env;
        env.View = &View;
        env.Services = &Services;
        env.Jobs = &Jobs;
        auto program = std::make_unique<TMainProgram>(std::move(env));
        // Create comes before InitProgram, and the caller gets the program with its settings
        // already read, so a test writes the settings file before calling Start.
        program->Create();
        program->InitProgram();
        return program;
    }

    QTemporaryDir FDir;
    test::TRecordingView View;
    test::TRecordingServices Services;
    test::TScriptedJobRunner Jobs;
    test::TScriptedPromptService Prompts;
    test::TRecordingLoginService Login;

private:
    // Declared last and so destroyed first, in case TearDown did not reset it; the login service
    // it was given is still alive then.
    std::optional<test::TProgramStartScope> FStart;
};

TEST_F(AppListProgramTest, TheProgramReadsAndWritesItsUtilities)
{
    const QString tool = FDir.filePath(u"tool"_s);
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(tool, "#!/bin/sh\n", mode_t(0755)));
    QDir().mkpath(QFileInfo(SettingsFile()).path());
    {
        const auto ini = TUnicodeIniFile::CreateForWrite(SettingsFile(), true);
        ini->WriteInteger(u"Config"_s, u"ErrorCount"_s, 0);
        // Three entries are announced, but App01 names a file that does not exist. Tool and Again
        // are therefore left at positions 0 and 1.
        ini->WriteInteger(Section, u"Count"_s, 3);
        ini->WriteString(Section, u"App00"_s, u"Tool|"_s + tool);
        ini->WriteString(Section, u"App01"_s, u"Gone|"_s + FDir.filePath(u"gone"_s));
        ini->WriteString(Section, u"App02"_s, u"Again|"_s + tool);
        ini->Close();
    }
    auto program = Start();
    EXPECT_EQ(Describe(Entries(program->Utilities)),
              Describe({{u"Tool"_s, tool}, {u"Again"_s, tool}}));

    // A second reading replaces the list.
    program->LoadFromIni(SettingsFile());
    // Appending would give four entries here. TAppList::LoadFromIni itself appends, so the program
    // has to clear its list before reading.
    EXPECT_EQ(program->Utilities.Count(), 2);

    // With Tool deleted, Again moves to the front and is written as App00 with Count=1.
    program->Utilities.Delete(0);
    program->SaveToIni();
    EXPECT_TRUE(Prompts.Messages.empty());
    const QStringList parsed = ParsedSection(SettingsFile(), Section);
    // Single lines are looked for instead of the whole section, since keys with higher numbers
    // from the earlier file may still be there.
    EXPECT_TRUE(parsed.contains(u"Count=1"_s)) << Str(parsed.join(u'\n'));
    EXPECT_TRUE(parsed.contains(u"App00=Again|"_s + tool)) << Str(parsed.join(u'\n'));
}

} // namespace
} // namespace qv
