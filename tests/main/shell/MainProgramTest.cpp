// The main program's control without its windows: the state a start begins with, the program
// initialisation, the end of the program with its end action, task files handed over by a second
// instance, the settings it writes, and runs through the backup engine. The windows and the later
// parts are recorded doubles; logind is the recording login service.

#include "shell/MainProgram.h"

#include "FakeMounts.h"
#include "LoginServiceDouble.h"
#include "PrivateHome.h"
#include "ProgramStartScope.h"
#include "ScriptedPrompts.h"
#include "ShellDoubles.h"
#include "SmtpServers.h"
#include "TaskFixture.h"
#include "TestFiles.h"
#include "TestUtils.h"

#include "base/ExitStatus.h"
#include "base/IniFileUtils.h"
#include "base/InitProg.h"
#include "base/QvUtils.h"
#include "platform/LoginService.h"
#include "platform/QvErrors.h"
#include "platform/WinApiUtils.h"
#include "services/Mailer.h"
#include "shell/StartUp.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include <optional>
#include <stdexcept>

namespace qv {
namespace {

using namespace Qt::StringLiterals;
using test::Str;

// The settings section that these tests write and read, held as a QString because Stored and the
// ini calls are given their section in that form.
const QString ConfigName = ConfigSection.toString();

// A private home and program folder for every test, the program-wide values a start changes put
// back afterwards, and logind replaced by the recording login service.
class MainProgramTest : public ::testing::Test
{
protected:
    // Both folders are asserted before FStart is made, because Path builds on FDir and the start
    // scope is given a program folder inside it. The exit code is program-wide, so it is put to
    // exOK in case an earlier test left another one.
    void SetUp() override
    {
        ASSERT_TRUE(FHome.IsValid());
        ASSERT_TRUE(FDir.isValid());
        FStart.emplace(Path(u"prog/"_s), Login);
        SetExitCode(exOK, 0);
    }
    // Runs even when an assertion in SetUp failed; resetting an FStart that was never filled does
    // nothing. The programs the tests create are locals of the test body, so they are already
    // destroyed when the start scope ends here.
    void TearDown() override
    {
        FStart.reset();
        SetExitCode(exOK, 0);
    }

    QString Path(const QString& name) const { return FDir.filePath(name); }
    // Read from the environment at each call, so it follows the private home that is in force at
    // that moment.
    static QString ConfigHome() { return qEnvironmentVariable("XDG_CONFIG_HOME"); }
    // The settings file of a start without "/ini:".
    static QString SettingsFile() { return ConfigHome() + u"/Qarvon6/Qarvon.ini"_s; }

    // A program as the start-up makes it, created with Args as its command line; Jobs null
    // runs through the backup engine.
    std::unique_ptr<TMainProgram> Create(const QStringList& args, bool batch = false,
                                         TJobRunner* jobs = nullptr)
    {
        // View, Services and the job runner are handed over as bare pointers to fixture members,
        // which outlive the program because the program is a local of the test body. A test can
        // therefore keep changing and reading the doubles while the program uses them.
        TMainProgramEnvironment env;
        env.View = &View;
        env.Services = &Services;
        env.Jobs = jobs;
        env.Arguments = args;
        env.IsBatch = batch;
        auto program = std::make_unique<TMainProgram>(std::move(env));
        // Creation is a step of its own after the constructor. Tests that check only what the
        // command line settles stop here, and Start goes on to InitProgram.
        program->Create();
        return program;
    }
    // Created and initialised, before the event loop would run.
    std::unique_ptr<TMainProgram> Start(const QStringList& args, bool batch = false,
                                        TJobRunner* jobs = nullptr)
    {
        // A null runner is replaced by the scripted one here, so a program from Start does not
        // reach the backup engine. The tests that want the engine call Create without a runner and
        // then InitProgram themselves.
        auto program = Create(args, batch, jobs ? jobs : &Jobs);
        program->InitProgram();
        return program;
    }

    // A settings file that is already there, so that the start is not the first one.
    void WriteSettings(const std::function<void(TUnicodeIniFile&)>& fill = {})
    {
        // The private home need not hold the settings folder yet, and the ini file is written
        // directly, without a program that would have made it.
        QDir().mkpath(QFileInfo(SettingsFile()).path());
        const auto ini = TUnicodeIniFile::CreateForWrite(SettingsFile(), true);
        // One harmless key, so the file has content even when no fill is passed. It is written
        // before fill runs, so fill can still overwrite it.
        ini->WriteInteger(ConfigName, u"ErrorCount"_s, 0);
        if (fill)
            fill(*ini);
        ini->Close();
    }
    // Reads from the file on disk and not from ProgramSettings, so a check through it proves that
    // a save took place. The default "<missing>" tells an absent key from one stored with an empty
    // value.
    static QString Stored(const QString& section, const QString& key)
    {
        return ReadIniString(SettingsFile(), section, key, u"<missing>"_s);
    }

    // A leading byte order mark is cut off, so that checks on the start of the first line see its
    // text.
    static QString ReadText(const QString& file)
    {
        QString text = QString::fromUtf8(test::ReadIfExists(file));
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
        return text;
    }
    // Only "\r\n" separates lines, and the empty part after the last one is skipped. Text that
    // ended its lines with a bare "\n" would come back as one element, so a count of several lines
    // also pins the line ends.
    static QStringList Lines(const QString& file)
    {
        return ReadText(file).split(u"\r\n"_s, Qt::SkipEmptyParts);
    }

    test::TPrivateHome FHome;
    QTemporaryDir FDir;
    test::TRecordingView View;
    test::TRecordingServices Services;
    test::TScriptedJobRunner Jobs;
    test::TScriptedPromptService Prompts;
    test::TRecordingLoginService Login;

private:
    // Declared last and so destroyed first. It was given Login, and its Path lies in FDir, so both
    // have to be there still when it ends; TearDown normally ends it earlier than that.
    std::optional<test::TProgramStartScope> FStart;
};

// --- creation

TEST_F(MainProgramTest, TheStateAStartBeginsWith)
{
    const QString task = Path(u"Daily.buj"_s);
    // Args and Batch go in, the other fields are expected. Without "/prompt:" a batch start is
    // quiet, and "/sched" makes a start quiet even when Batch is false; "/prompt:wait" and
    // "/prompt:error" win over both. An end action sets DownTask and LogOffMode, while "/suspend:"
    // sets SuspendMode alone and leaves DownTask false.
    const struct
    {
        const char* Name;
        QStringList Args;
        bool Batch;
        TInteraction Mode;
        bool NoSplash;
        bool DownTask;
        TDownMode LogOff;
        TSuspendMode Suspend;
    } cases[] = {
        {"batch logon", {}, true, iaQuiet, false, false, dmNone, smNone},
        {"batch logon asking", {u"/prompt:wait"_s}, true, iaPrompt, false, false, dmNone, smNone},
        {"interactive", {}, false, iaNone, false, false, dmNone, smNone},
        {"task file", {task}, false, iaNone, true, false, dmNone, smNone},
        {"forced run", {u"/force"_s}, false, iaNone, true, false, dmNone, smNone},
        {"restore", {u"/restore"_s}, false, iaNone, true, false, dmNone, smNone},
        {"verify", {u"/verify"_s}, false, iaNone, true, false, dmNone, smNone},
        {"cleanup", {u"/clean"_s}, false, iaNone, true, false, dmNone, smNone},
        {"task to edit", {u"/edit"_s, task}, false, iaNone, false, false, dmNone, smNone},
        {"hidden", {u"/hide"_s}, false, iaNone, true, false, dmNone, smNone},
        {"automatic start", {u"/auto"_s}, false, iaNone, false, false, dmNone, smNone},
        {"shutdown after", {u"/end:shutdown"_s}, false, iaNone, false, true, dmShutdown, smNone},
        {"idle off after", {u"/end:idleoff"_s}, true, iaQuiet, false, true, dmIdleOff, smNone},
        {"standby after", {u"/suspend:standby"_s}, false, iaNone, false, false, dmNone, smStandby},
        {"scheduled", {u"/sched"_s}, false, iaQuiet, false, false, dmNone, smNone},
        {"scheduled asking",
         {u"/sched"_s, u"/prompt:error"_s},
         false,
         iaErrorPrompt,
         false,
         false,
         dmNone,
         smNone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Create without InitProgram: the whole state checked below has to be settled before the
        // settings file and the splash screen play a part.
        auto program = Create(c.Args, c.Batch, &Jobs);
        EXPECT_EQ(program->Cmd.InterActiveMode, c.Mode);
        // The mode is kept twice, in the command line's values and in the end actions, and both
        // copies have to agree.
        EXPECT_EQ(program->EndActions.InterActiveMode, c.Mode);
        EXPECT_EQ(program->Cmd.NoSplash, c.NoSplash);
        EXPECT_EQ(program->EndActions.DownTask, c.DownTask);
        EXPECT_EQ(program->EndActions.LogOffMode, c.LogOff);
        EXPECT_EQ(program->EndActions.SuspendMode, c.Suspend);
        // Stays false even for "/suspend:standby": the start only notes the mode.
        EXPECT_FALSE(program->EndActions.GoStandby);
        EXPECT_EQ(program->IsBatch, c.Batch || c.Args.contains(u"/sched"_s));
        // "/sched" leaves a mark outside the program object. Without this reset the cases that
        // follow a scheduled one would start as scheduled too.
        SetScheduledStart(false);
    }
}

// The first program is closed in its own block before the second is created, because both write
// the program-wide IniName and SettingsDir.
TEST_F(MainProgramTest, TheProgramsFoldersAndItsSettingsFile)
{
    const QString home = qEnvironmentVariable("HOME");
    {
        auto program = Create({}, false, &Jobs);
        EXPECT_EQ(program->AppPfad, ConfigHome() + u"/Qarvon6/"_s);
        EXPECT_EQ(SettingsDir, program->AppPfad);
        EXPECT_EQ(program->ProfPfad, home + u'/');
        EXPECT_EQ(program->DefTaskDir, home + u"/Documents/Qarvon/"_s);
        EXPECT_EQ(program->LastExpDir, home + u"/Documents/"_s);
        EXPECT_EQ(IniName, SettingsFile());
        // FIniLoc records where the settings file's name came from: ilNormal for the default
        // place, ilCommand once "/ini:" named it.
        EXPECT_EQ(program->FIniLoc, ilNormal);
        EXPECT_FALSE(program->ProgVersDate.isEmpty());
    }
    {
        auto program = Create({u"/ini:travel"_s}, false, &Jobs);
        // A bare name is completed on both sides: "travel" gets the settings folder in front and
        // ".ini" behind. A full path is taken as given, as the first-start test shows.
        EXPECT_EQ(IniName, ConfigHome() + u"/Qarvon6/travel.ini"_s);
        EXPECT_EQ(program->FIniLoc, ilCommand);
    }
}

// --- initialisation

TEST_F(MainProgramTest, TheStartTimerAndTheSplashScreen)
{
    const QString task = Path(u"Daily.buj"_s);
    // Without a splash screen the timer takes 500 ms and with one 1500 ms, but "/auto" takes 3000
    // ms whether the splash screen is shown or not. "/edit" beside "/force" brings the splash
    // screen back, now with the batch processing hint.
    const struct
    {
        const char* Name;
        QStringList Args;
        bool NoSplashSetting;
        int Interval;
        // Empty: no splash screen.
        QString Hint;
    } cases[] = {
        {"plain start", {}, false, 1500, u"Starting Quillon"_s},
        {"automatic start", {u"/auto"_s}, false, 3000, u"Starting Quillon"_s},
        {"automatic start hidden", {u"/auto"_s, u"/hide"_s}, false, 3000, QString()},
        {"hidden", {u"/hide"_s}, false, 500, QString()},
        {"forced run", {u"/force"_s, task}, false, 500, QString()},
        {"forced run to edit",
         {u"/force"_s, u"/edit"_s},
         false,
         1500,
         u"Starting batch processing"_s},
        {"no splash in the settings", {}, true, 500, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Written anew in each pass for two reasons: the NoSplash value changes, and without a
        // settings file the start would be a first one and ask its question.
        WriteSettings([&](TUnicodeIniFile& ini) {
            ini.WriteBool(ConfigName, u"NoSplash"_s, c.NoSplashSetting);
        });
        View.Calls.clear();
        View.Splash = false;
        auto program = Start(c.Args);
        // No event loop runs here, so the timer is armed but its handler does not come. The
        // interval can be read just as InitProgram left it.
        EXPECT_TRUE(program->tmStart.isActive());
        EXPECT_EQ(program->tmStart.interval(), c.Interval);
        EXPECT_EQ(View.Splash, !c.Hint.isEmpty());
        if (!c.Hint.isEmpty()) {
            EXPECT_EQ(View.Calls.filter(u"splash "_s),
                      QStringList {u"splash "_s + PrgVersion.Comments + u'|' + PrgVersion.Copyright
                                   + u'|' + c.Hint});
        }
        // After InitProgram the flag also holds what the settings say. The last case gives no
        // argument at all and still ends with NoSplash true, because the file switched it on.
        EXPECT_EQ(program->Cmd.NoSplash, c.Hint.isEmpty());
    }
}

// The start-up has read the response files already; a line "@name" inside one is a task name,
// so a response file that names itself runs its tasks once.
TEST_F(MainProgramTest, AResponseFileIsReadOnceAndItsLinesAreArguments)
{
    // The file holds a task, its own name behind "@", and a switch. Reading it again for the inner
    // "@" line would add its tasks a second time or never end.
    const QString resp = Path(u"args.txt"_s);
    ASSERT_NO_FATAL_FAILURE(
        test::WriteFile(resp, (u"/t/task.buj\n@"_s + resp + u"\n/nosound\n"_s).toUtf8()));
    QStringList passed;
    // Only this step opens the response file; Create then gets the plain list. The file's lines
    // take the place of the "@" argument, so its two names come before "/t/other.buj" in CmdTasks,
    // joined by commas.
    PreScanCommandLine({u"@"_s + resp, u"/t/other.buj"_s}, passed);
    auto program = Create(passed, true);
    EXPECT_EQ(program->Cmd.CmdTasks, u"/t/task.buj,@"_s + resp + u",/t/other.buj"_s);
    // "/nosound" stood in the response file as well, so its lines have to count as switches and
    // not only as task names.
    EXPECT_FALSE(program->Cmd.SoundOn);
}

// Follows switches from the command line into JobOptions, which the runs read. The wait time is
// the exception: it goes into the program-wide ProgramSettings.
TEST_F(MainProgramTest, WhatTheCommandLineGivesTheRuns)
{
    // A stored 9 differs from both 12 and 0, so the table can tell "no switch given" (9 stays)
    // from "/wait:0" (0 is a real value and replaces it).
    WriteSettings([](TUnicodeIniFile& ini) { ini.WriteInteger(ConfigName, u"WaitTime"_s, 9); });
    // Only the ending ".zip" is cut from the name, whatever its case: "Weekly.ZIP" becomes
    // "Weekly", "Weekly.zipx" stays whole. "/repldrive:" counts only together with "/force", while
    // "/directory:" needs no such switch.
    const struct
    {
        const char* Name;
        QStringList Args;
        QString ZipName;
        QString ReplDrive;
        QString ReplDir;
        int WaitTime;
        int SpecMode;
    } cases[] = {
        {"nothing", {}, QString(), QString(), QString(), 9, 0},
        {"zip name", {u"/zipname:Weekly.ZIP"_s}, u"Weekly"_s, QString(), QString(), 9, 0},
        {"zip name of another type",
         {u"/zipname:Weekly.zipx"_s},
         u"Weekly.zipx"_s,
         QString(),
         QString(),
         9,
         0},
        {"drive without forced run",
         {u"/repldrive:/mnt/a=/mnt/b"_s},
         QString(),
         QString(),
         QString(),
         9,
         0},
        {"drive of a forced run",
         {u"/force"_s, u"/repldrive:/mnt/a=/mnt/b"_s},
         QString(),
         u"/mnt/a=/mnt/b"_s,
         QString(),
         9,
         0},
        {"source folder", {u"/directory:/srv/data"_s}, QString(), QString(), u"/srv/data"_s, 9, 0},
        {"wait", {u"/wait:12"_s}, QString(), QString(), QString(), 12, 0},
        {"no wait", {u"/wait:0"_s}, QString(), QString(), QString(), 0, 0},
        {"mode", {u"/mode:differential"_s}, QString(), QString(), QString(), 9, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The settings file is written once, before the loop. That the "mode" case finds 9 again
        // after 12 and 0 shows that each start loads the value afresh and that the switch did not
        // get into the file.
        auto program = Start(c.Args);
        const TJobOptions& o = program->JobOptions;
        EXPECT_EQ(o.ZipName, c.ZipName);
        EXPECT_EQ(o.ReplSourceDrv, c.ReplDrive);
        EXPECT_EQ(o.ReplSourceDir, c.ReplDir);
        EXPECT_EQ(ProgramSettings.ViewSettings.AutoWaitTime, c.WaitTime);
        EXPECT_EQ(o.SpecMode, c.SpecMode);
    }

    auto program
        = Start({u"/logmode:13"_s, u"/backupdir:sub"_s, u"/user:bob:pw-1"_s, u"/timeslot:3"_s});
    // "/user:bob:pw-1" is split at the colon between the name and the password. The password is
    // held in a type of its own and has to be asked for with Reveal.
    const TJobOptions& o = program->JobOptions;
    EXPECT_EQ(o.LogMode, 13);
    EXPECT_EQ(o.BuDir, u"sub"_s);
    EXPECT_EQ(o.AltUser, u"bob"_s);
    EXPECT_EQ(o.AltPassword.Reveal(), u"pw-1"_s);
    EXPECT_EQ(o.TimePeriod.Mode, program->Cmd.tp.Mode);
    // The line above compares two copies that would also be equal if both were off, so this one
    // makes sure that "/timeslot:3" was understood.
    EXPECT_NE(o.TimePeriod.Mode, tmOff);
}

// No settings file is written before the loop, so each pass is a first start. This also requires
// that starting and ending a program leaves none behind, or the second pass would not be asked.
TEST_F(MainProgramTest, TheFirstStartOffersDefaultsOrTheImport)
{
    // Answer is the index of the button, 0 for "Default" and 1 for "Import", plus 256 when the
    // option box is ticked; -1 stands for a closed box. So 257 means import and customise, and the
    // import has to come before the preferences are shown.
    const struct
    {
        const char* Name;
        int Answer;
        QStringList Calls;
    } cases[] = {
        {"defaults", 0, {}},
        {"import", 1, {u"import 1"_s}},
        {"defaults customised", 256 + 0, {u"preferences 3"_s}},
        {"import customised", 256 + 1, {u"import 1"_s, u"preferences 3"_s}},
        {"closed", -1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Prompts.Choices.clear();
        Prompts.ChoiceAnswers = {c.Answer};
        Services.Calls.clear();
        auto program = Start({});
        ASSERT_EQ(Prompts.Choices.size(), 1u);
        EXPECT_EQ(Prompts.Choices[0].Buttons, (QStringList {u"Default"_s, u"Import"_s}));
        EXPECT_EQ(Prompts.Choices[0].Option, u"Customize the program preferences"_s);
        EXPECT_TRUE(Prompts.Choices[0].Caption.startsWith(
            u"The program was started for the first time on your computer."_s));
        EXPECT_EQ(Services.Calls, c.Calls);
    }

    // A settings file named on the command line is no first start, even while it is missing.
    Prompts.Choices.clear();
    // From here on the recorders have to stay empty, so what the last case left in them is cleared
    // first.
    Services.Calls.clear();
    auto travel = Start({u"/ini:"_s + Path(u"stick/travel.ini"_s)});
    EXPECT_FALSE(QFileInfo::exists(Path(u"stick/travel.ini"_s)));
    EXPECT_TRUE(Prompts.Choices.empty());
    EXPECT_TRUE(Services.Calls.isEmpty());

    // Nor is a start that finds its settings.
    WriteSettings();
    auto again = Start({});
    EXPECT_TRUE(Prompts.Choices.empty());
}

// Yes opens the preferences and stores nothing; No stores the current style number, which keeps
// the question from being needed again. A style that was already chosen, a forced run and an
// automatic start are not asked.
TEST_F(MainProgramTest, TheFirstStartOfThisVersionAsksForTheIconStyle)
{
    // With a settings file in place this is no first start, whose own question would otherwise
    // come up as well.
    WriteSettings();
    CfgName = Path(u"Qarvon.cfg"_s);
    const struct
    {
        const char* Name;
        QStringList Args;
        int Source;
        int Answer;
        bool Asked;
        QStringList Calls;
        QString Stored;
    } cases[] = {
        {"yes", {}, 0, mrYes, true, {u"preferences 0"_s}, u"<missing>"_s},
        {"no", {}, 0, mrNo, true, {}, u"1"_s},
        {"style already chosen", {}, 1, mrYes, false, {}, u"<missing>"_s},
        {"a forced run", {u"/force"_s}, 0, mrYes, false, {}, u"<missing>"_s},
        {"an automatic start", {u"/auto"_s}, 0, mrYes, false, {}, u"<missing>"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Rewritten in each pass, since the "no" case stores IconStyle in this very file and the
        // cases after it expect the key to be absent.
        test::WriteFile(CfgName, "[Config]\r\nLanguage=en\r\n");
        // Zero means that no style was chosen yet; the case with 1 is not asked although its
        // command line is empty. The style number set next is the value that No is expected to
        // store.
        View.IconSource = c.Source;
        View.IconStyleNumber = 1;
        Prompts.Asked.clear();
        Prompts.Answers = {c.Answer};
        Services.Calls.clear();
        auto program = Start(c.Args);
        // The filter counts only the question about the icon styles, so another prompt during the
        // start would not disturb the count.
        EXPECT_EQ(Prompts.Asked.filter(u"icon styles"_s).size(), c.Asked ? 1 : 0);
        EXPECT_EQ(Services.Calls, c.Calls);
        EXPECT_EQ(ReadIniString(CfgName, ConfigName, u"IconStyle"_s, u"<missing>"_s), c.Stored);
        Prompts.Answers.clear();
    }
}

// Two values are kept apart: the folders in force (ActiveTaskDir, ActiveTempDir, ProgramLogName),
// which switches may replace, and those in ProgramSettings.Directories, which are saved. If the
// switches wrote into the second, one start with them would change the settings for good.
TEST_F(MainProgramTest, CommandLineFoldersHoldForOneStartOnly)
{
    // Both trees are created in full, so that neither the stored nor the given folders are refused
    // for not being there.
    const QString stored = Path(u"stored"_s), given = Path(u"given"_s);
    for (const char* sub : {"tasks", "logs", "temp"}) {
        QDir().mkpath(stored + u'/' + QLatin1String(sub));
        QDir().mkpath(given + u'/' + QLatin1String(sub));
    }
    WriteSettings([&](TUnicodeIniFile& ini) {
        ini.WriteString(ConfigName, u"JobDir"_s, stored + u"/tasks/"_s);
        ini.WriteString(ConfigName, u"ProtDir"_s, stored + u"/logs/"_s);
        ini.WriteString(ConfigName, u"TempDir"_s, stored + u"/temp/"_s);
        // A key that the main program does not handle. It has to survive the save below, which
        // shows that SaveToIni updates the file and does not write it anew from its own values.
        ini.WriteString(u"RestoreDialog"_s, u"Left"_s, u"33"_s);
    });
    {
        auto program
            = Start({u"/taskdir:"_s + given + u"/tasks"_s, u"/logdir:"_s + given + u"/logs"_s,
                     u"/tempdir:"_s + given + u"/temp"_s});
        // The switches were given without a closing slash. The folders in force get one, because
        // file names are appended to them directly, as with "Qarvon.log" in the next line.
        EXPECT_EQ(ActiveTaskDir, given + u"/tasks/"_s);
        EXPECT_EQ(ProgramLogName, given + u"/logs/Qarvon.log"_s);
        EXPECT_EQ(ActiveTempDir, given + u"/temp/"_s);
        program->SaveToIni();
    }
    EXPECT_EQ(Stored(ConfigName, u"JobDir"_s), stored + u"/tasks/"_s);
    EXPECT_EQ(Stored(ConfigName, u"ProtDir"_s), stored + u"/logs/"_s);
    EXPECT_EQ(Stored(ConfigName, u"TempDir"_s), stored + u"/temp/"_s);
    EXPECT_EQ(Stored(u"RestoreDialog"_s, u"Left"_s), u"33"_s);

    // Without the switches the folders of the settings are in force, and a change of them
    // is stored.
    auto program = Start({});
    EXPECT_EQ(ActiveTaskDir, stored + u"/tasks/"_s);
    // The change goes to the settings and not to ActiveTaskDir, because the settings are what
    // SaveToIni stores.
    ProgramSettings.Directories.TaskDir = given + u"/tasks/"_s;
    program->SaveToIni();
    EXPECT_EQ(Stored(ConfigName, u"JobDir"_s), given + u"/tasks/"_s);
}

// A round trip: the start reads slots, recent tasks and last files, one value is changed, and
// SaveToIni has to write all of them back in the same form.
TEST_F(MainProgramTest, TheSlotsAndTheRecentTasksGoBackIntoTheFile)
{
    QDir().mkpath(Path(u"tasks"_s));
    test::WriteFile(Path(u"tasks/Daily.buj"_s), "x");
    WriteSettings([&](TUnicodeIniFile& ini) {
        ini.WriteString(ConfigName, u"JobDir"_s, Path(u"tasks/"_s));
        // Fewer slots than the program keeps. Loading fills the list up to 16, with AutoTask1 at
        // index 1, and the save then stores 16 as the count.
        ini.WriteInteger(ConfigName, u"TaskCount"_s, 2);
        ini.WriteString(u"AutoTask1"_s, u"Name"_s, Path(u"tasks/Daily.buj"_s));
        ini.WriteInteger(u"AutoTask1"_s, u"Mode"_s, int(asDailyAt));
        ini.WriteInteger(u"MyBackup"_s, u"Count"_s, 3);
        // A leading "&" marks a list entry of another kind: it is cut off on reading and becomes
        // the true in the pair, and saving puts it back. Such an entry stays in the list although
        // no file of that name exists.
        ini.WriteString(u"MyBackup"_s, u"Task0"_s, u"&Weekly jobs"_s);
        ini.WriteString(u"MyBackup"_s, u"Task1"_s, u"Daily.buj"_s);
        // No such file is in the task folder, so this entry is dropped on loading while
        // "Daily.buj" stays.
        ini.WriteString(u"MyBackup"_s, u"Task2"_s, u"Gone.buj"_s);
        ini.WriteString(u"Backup"_s, u"LastFile"_s, u"Daily.buj"_s);
        ini.WriteString(u"MyVerify"_s, u"LastFile"_s, u"check.vfj"_s);
    });
    auto program = Start({});
    ASSERT_EQ(program->AutoTasks.size(), 16u);
    EXPECT_EQ(program->AutoTasks[1]->TaskPath, Path(u"tasks/Daily.buj"_s));
    EXPECT_EQ(program->MyBackups, (TTaskList {{u"Weekly jobs"_s, true}, {u"Daily.buj"_s, false}}));
    EXPECT_EQ(program->CurrentTask, u"Daily.buj"_s);
    EXPECT_EQ(program->CurrentVerify, u"check.vfj"_s);

    program->CurrentRest = u"back.rsj"_s;
    program->SaveToIni();
    EXPECT_EQ(Stored(ConfigName, u"TaskCount"_s), u"16"_s);
    EXPECT_EQ(Stored(u"AutoTask1"_s, u"Name"_s), Path(u"tasks/Daily.buj"_s));
    // Two of the three entries were left after loading. The old Task2 key also has to go from the
    // file, or it would linger there behind the smaller count.
    EXPECT_EQ(Stored(u"MyBackup"_s, u"Count"_s), u"2"_s);
    EXPECT_EQ(Stored(u"MyBackup"_s, u"Task0"_s), u"&Weekly jobs"_s);
    EXPECT_EQ(Stored(u"MyBackup"_s, u"Task2"_s), u"<missing>"_s);
    // The keys are not named alike: the last backup task is kept in "Backup", while the list of
    // backups is in "MyBackup". The last restore and verify tasks are in "MyRestore" and
    // "MyVerify".
    EXPECT_EQ(Stored(u"Backup"_s, u"LastFile"_s), u"Daily.buj"_s);
    EXPECT_EQ(Stored(u"MyRestore"_s, u"LastFile"_s), u"back.rsj"_s);
    EXPECT_EQ(Stored(u"MyVerify"_s, u"LastFile"_s), u"check.vfj"_s);
}

// The editor's values share the settings file with the program's own, so the services double notes
// what it finds there when it is asked to load and to save.
TEST_F(MainProgramTest, TheEditorKeepsItsKeysInTheSettingsFileAfterTheProgramsOwn)
{
    WriteSettings([](TUnicodeIniFile& ini) {
        ini.WriteString(u"Backup"_s, u"LastDest"_s, u"/mnt/usb"_s);
        ini.WriteString(u"MyCleanup"_s, u"LastFile"_s, u"weekly.cuj"_s);
    });
    auto program = Start({});
    EXPECT_EQ(Services.EditorIni, QStringList {u"load /mnt/usb"_s});

    Services.EditorIni.clear();
    Services.EditorLastDest = u"/mnt/nas"_s;
    // Changed from "weekly.cuj" so that the order can be seen. The double reports the cleanup task
    // it finds while saving: "daily.cuj" means the program's keys were already written,
    // "weekly.cuj" would mean the editor came first.
    program->CurrentClean = u"daily.cuj"_s;
    program->SaveToIni();
    EXPECT_EQ(Services.EditorIni, QStringList {u"save after daily.cuj"_s});
    EXPECT_EQ(Stored(u"Backup"_s, u"LastDest"_s), u"/mnt/nas"_s);
}

// SaveLastError, SaveDefaultTask and SaveScheduleState write their own key and must not carry
// other changed settings into the file with it.
TEST_F(MainProgramTest, TheOneKeyWritersChangeOnlyTheirKey)
{
    WriteSettings([](TUnicodeIniFile& ini) {
        ini.WriteInteger(ConfigName, u"TaskCount"_s, 3);
        ini.WriteString(ConfigName, u"WaitTime"_s, u"7"_s);
        ini.WriteString(u"AutoTask2"_s, u"Name"_s, u"/t/Weekly.buj"_s);
    });
    auto program = Start({}, false, &Jobs);
    // Changed in memory only. The file still holds 7, and a writer that saved all settings would
    // turn it into 30; the last check of this test looks for exactly that.
    ProgramSettings.ViewSettings.AutoWaitTime = 30;

    program->LastError = 302;
    program->SaveLastError();
    EXPECT_EQ(Stored(ConfigName, u"LastError"_s), u"302"_s);

    ProgramSettings.OtherSettings.DefaultTask = u"/t/Default.buj"_s;
    program->SaveDefaultTask();
    EXPECT_EQ(Stored(ConfigName, u"DefaultTask"_s), u"/t/Default.buj"_s);

    SetExitCode(exDestNotAvailable, 3);
    Jobs.SetLastBuStatus(bsCanceled);
    program->SaveScheduleState(2);
    EXPECT_EQ(Stored(u"AutoTask2"_s, u"ErrorStatus"_s), u"2"_s);
    // The slots run from 0 to 15, so 16 is the first index past the end and has to be ignored
    // without touching memory or file.
    program->SaveScheduleState(16); // no such slot: nothing happens
    EXPECT_EQ(Stored(ConfigName, u"WaitTime"_s), u"7"_s);
}

TEST_F(MainProgramTest, AFailedSaveIsShownAndTheProgramGoesOn)
{
    auto program = Create({}, false, &Jobs);
    // A path that leads through an ordinary file cannot be created by any user, root included.
    // Taking away write permission would not stop a test that runs as root.
    test::WriteFile(Path(u"blocker"_s), "a file where a folder would have to be");
    // Set after Create, because Create itself sets IniName.
    IniName = Path(u"blocker/Qarvon.ini"_s);
    // Each of the four ways to save gets its own pass, with slot 0 for the schedule state because
    // an index out of range would return before it tried to write.
    for (const auto& save : std::initializer_list<std::function<void()>> {
             [&] { program->SaveToIni(); }, [&] { program->SaveLastError(); },
             [&] { program->SaveDefaultTask(); }, [&] { program->SaveScheduleState(0); }}) {
        Prompts.Messages.clear();
        // The error has to be handled inside the save and shown as one message that names the
        // file. An exception that came out here would end the handler or the shutdown that called
        // the save.
        EXPECT_NO_THROW(save());
        ASSERT_EQ(Prompts.Messages.size(), 1u);
        EXPECT_EQ(Prompts.Messages[0].Type, mdtError);
        EXPECT_EQ(Prompts.Messages[0].Delay, 0);
        EXPECT_TRUE(Prompts.Messages[0].Msg.contains(IniName)) << Str(Prompts.Messages[0].Msg);
    }
}

// --- the end

TEST_F(MainProgramTest, TheActionAfterARun)
{
    // An end action goes before a suspend mode: "/end:idleoff" with "/suspend:hibernate" gives
    // brShutdown. Restart gives brShutdown as well, and the two part only when the end is carried
    // out. "/noaction" cancels both kinds, even when it stands first.
    const struct
    {
        QStringList Args;
        int Action;
    } cases[] = {
        {{}, brOK},
        {{u"/end:shutdown"_s}, brShutdown},
        {{u"/end:restart"_s}, brShutdown},
        {{u"/end:idleoff"_s, u"/suspend:hibernate"_s}, brShutdown},
        {{u"/end:logoff"_s}, brLogOff},
        {{u"/suspend:standby"_s}, brStandby},
        {{u"/end:hibernate"_s}, brHibernate},
        {{u"/noaction"_s, u"/end:shutdown"_s}, brOK},
        {{u"/noaction"_s, u"/suspend:standby"_s}, brOK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Str(c.Args.join(u' ')));
        auto program = Create(c.Args, false, &Jobs);
        EXPECT_EQ(program->GetEndAction(), c.Action);
        // Ending the program carries out a pending end action, so it is withdrawn before the
        // program goes out of scope at the end of the pass.
        program->EndActions.DownTask = false;
    }
}

// Destroy does two things that must not mix: it keeps the exit status of the run for ExitStatus,
// and it hands the pending end action to the login service.
TEST_F(MainProgramTest, TheEndKeepsTheExitStatusAndPerformsThePendingEndAction)
{
    // An active graphical session of somebody else. It holds back "/end:idleoff", which is meant
    // for an otherwise idle computer, but not "/end:shutdown".
    TLoginSession bob;
    bob.Id = u"4"_s;
    bob.Uid = 1001;
    bob.UserName = u"bob"_s;
    bob.Class = u"user"_s;
    bob.Type = u"x11"_s;
    bob.State = u"active"_s;
    const struct
    {
        const char* Name;
        QStringList Args;
        bool OtherUser;
        QStringList Calls;
    } cases[] = {
        {"nothing pending", {u"/force"_s}, false, {}},
        {"shutdown", {u"/force"_s, u"/end:shutdown"_s}, false, {u"PowerOff"_s}},
        {"restart", {u"/end:restart"_s}, false, {u"Reboot"_s}},
        {"idle off alone", {u"/end:idleoff"_s}, false, {u"PowerOff"_s}},
        {"idle off beside another user", {u"/end:idleoff"_s}, true, {}},
        {"shutdown beside another user", {u"/end:shutdown"_s}, true, {u"PowerOff"_s}},
        {"standby is done after the run", {u"/suspend:standby"_s}, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The login service belongs to the fixture and lives through all passes, so its calls and
        // bob's session have to be cleared or they would count for the next case.
        Login.Calls.clear();
        Login.Sessions.clear();
        Login.OtherProcessSessions.clear();
        if (c.OtherUser) {
            Login.Sessions.append(bob);
            Login.OtherProcessSessions.insert(bob.Id);
        }
        Services.Calls.clear();
        auto program = Create(c.Args, true, &Jobs);
        // Stands for a cancelled run. The code is put back to exOK after Destroy, so exCancelled
        // can then come only from what the program itself kept.
        SetExitCode(exCancelled, 3);
        program->Destroy();
        EXPECT_EQ(Login.Calls, c.Calls);
        EXPECT_TRUE(program->AutoTasks.empty());
        EXPECT_FALSE(program->tmStart.isActive());
        EXPECT_EQ(Services.Calls, QStringList {u"tray removed"_s});
        SetExitCode(exOK, 0);
        EXPECT_EQ(program->ExitStatus(), exCancelled);
        // The destructor does not end the session a second time.
        program.reset();
        EXPECT_EQ(Login.Calls, c.Calls);
    }
}

// --- task files of a second instance

TEST_F(MainProgramTest, ATaskFileHandedOver)
{
    QDir().mkpath(Path(u"tasks"_s));
    const QString task = Path(u"tasks/Daily.buj"_s);
    test::WriteFile(task, "x");
    // The order of the rows' conditions matters. Session-end backups discard the file even though
    // a run is on; a run only remembers it in OpenTaskName, without a message, even with the
    // editor open; the open editor alone gives a message. Only an idle program acts at once: flag
    // 1 selects the task, flag 0 opens it.
    const struct
    {
        const char* Name;
        bool Idle, Running, Editor;
        int Flag;
        QString OpenTaskName;
        QStringList ViewCalls, ServiceCalls;
        int Boxes;
        TTaskList Listed;
    } cases[] = {
        {"during the session-end backups", true, true, false, 1, u"earlier.buj"_s, {}, {}, 0, {}},
        {"during a run", false, true, true, 0, task, {}, {}, 0, {}},
        {"beside the open editor", false, false, true, 1, u"earlier.buj"_s, {}, {}, 1, {}},
        {"to be selected",
         false,
         false,
         false,
         1,
         QString(),
         {u"front"_s, u"show 0"_s},
         {},
         0,
         {{u"Daily.buj"_s, false}}},
        {"to be opened",
         false,
         false,
         false,
         0,
         QString(),
         {u"front"_s, u"show 0"_s},
         {u"edit "_s + task},
         0,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto program = Create({}, false, &Jobs);
        // Set after Create, which puts in its own folder. Tasks inside this folder are listed by
        // their bare name, so the list shows "Daily.buj" while CurrentTask keeps the full path.
        ActiveTaskDir = Path(u"tasks/"_s);
        // A leftover from before. Where the file is turned away it has to stay, during a run the
        // new name replaces it, and once a file is dealt with at once it is empty.
        program->OpenTaskName = u"earlier.buj"_s;
        program->IdleBackupRunning = c.Idle;
        program->BackupIsRunning = c.Running;
        View.EditorVisible = c.Editor;
        View.Calls.clear();
        Services.Calls.clear();
        Prompts.Messages.clear();
        program->CopyDataReceived(c.Flag, task);
        EXPECT_EQ(program->OpenTaskName, c.OpenTaskName);
        EXPECT_EQ(View.Calls, c.ViewCalls);
        EXPECT_EQ(Services.Calls, c.ServiceCalls);
        // Asserted, since the next check reads the first message and would go past the end of an
        // empty list.
        ASSERT_EQ(int(Prompts.Messages.size()), c.Boxes);
        if (c.Boxes > 0) {
            EXPECT_EQ(Prompts.Messages[0].Msg,
                      u"The editor window is already opened for another task!"_s);
        }
        EXPECT_EQ(program->MyBackups, c.Listed);
        EXPECT_EQ(program->CurrentTask, c.Listed.isEmpty() ? QString() : task);
    }

    // A file that is gone is not listed; the backup page is shown all the same.
    auto program = Create({}, false, &Jobs);
    View.Calls.clear();
    View.EditorVisible = false;
    program->CopyDataReceived(1, Path(u"tasks/Gone.buj"_s));
    EXPECT_TRUE(program->MyBackups.isEmpty());
    EXPECT_TRUE(program->CurrentTask.isEmpty());
    EXPECT_EQ(View.Calls, (QStringList {u"front"_s, u"show 0"_s}));
}

TEST_F(MainProgramTest, ATaskFileIsOpenedByItsType)
{
    // The ending chooses the handler, whatever its case: "a.VFJ" goes to the tools and ".buj" to
    // the editor. The page follows the tool's answer and not the ending, so "a.cuj" shows the
    // cleanup page with answer 3 but the backup page with answer 4.
    const struct
    {
        QString File;
        int ToolAnswer;
        QString Saved;
        QString ServiceCall;
        TMainPage Page;
    } cases[] = {
        {u"/t/a.rsj"_s, 1, QString(), u"open tool /t/a.rsj"_s, mpRestore},
        {u"/t/a.VFJ"_s, 2, QString(), u"open tool /t/a.VFJ"_s, mpVerify},
        {u"/t/a.cuj"_s, 3, QString(), u"open tool /t/a.cuj"_s, mpCleanup},
        {u"/t/a.cuj"_s, 4, QString(), u"open tool /t/a.cuj"_s, mpBackup},
        {u"/t/a.buj"_s, 4, QString(), u"edit /t/a.buj"_s, mpBackup},
        {u"/t/a.buj"_s, 4, u"/t/b.buj"_s, u"edit /t/a.buj"_s, mpBackup},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Str(c.File + u' ' + QString::number(c.ToolAnswer) + u' ' + c.Saved));
        auto program = Create({}, false, &Jobs);
        ActiveTaskDir = u"/t/"_s;
        Services.Calls.clear();
        Services.OpenToolAnswer = c.ToolAnswer;
        // The editor returns the name the task was saved under. That name is listed and made
        // current, not the one that was opened: opening "a.buj" and saving it as "b.buj" lists
        // "b.buj". An empty result changes neither.
        Services.EditResult = c.Saved;
        View.Calls.clear();
        program->OpenTaskFile(c.File);
        EXPECT_EQ(Services.Calls, QStringList {c.ServiceCall});
        EXPECT_EQ(View.Calls, QStringList {u"show "_s + QString::number(int(c.Page))});
        EXPECT_EQ(program->CurrentTask, c.Saved);
        const TTaskList listed = c.Saved.isEmpty() ? TTaskList() : TTaskList {{u"b.buj"_s, false}};
        EXPECT_EQ(program->MyBackups, listed);
    }
}

// --- what the runs report

TEST_F(MainProgramTest, TheProgressTextAndTheAnimatedIcon)
{
    auto program = Create({}, false, &Jobs);
    const QString title = ProgramTitleText(3);
    // Without a task name the text continues the title's line; with one it starts a line of its
    // own.
    const struct
    {
        QString Name;
        int Percent;
        QString Text;
    } cases[] = {
        {QString(), 0, u" - 0%"_s},
        {u"Daily"_s, 42, u"\r\nDaily - 42%"_s},
    };
    for (const auto& c : cases) {
        program->SetProgressInfo(c.Name, c.Percent);
        EXPECT_EQ(program->ProgressInfo, c.Text);
    }
    // Not animated, the icon keeps its tip.
    EXPECT_TRUE(Services.Calls.isEmpty());

    // The animation uses the same timer as the start, tmStart, so interval and state are checked
    // on it. The first picture is shown at once, before the timer fires, which is why the counter
    // already stands at 1.
    program->StartIconAnimate(u'R');
    EXPECT_TRUE(program->tmStart.isActive());
    EXPECT_EQ(program->tmStart.interval(), 200);
    EXPECT_EQ(program->TbIconID, u'R');
    EXPECT_EQ(program->TbIconCnt, 1);
    program->SetProgressInfo(u"Weekly"_s, 7);
    // The next file with the same percentage changes nothing on the icon.
    program->SetProgressInfo(u"Weekly"_s, 7);
    // False leaves a resting icon of the same letter, "RIC"; true, used below, clears the icon
    // name. Either way the progress goes from the tip and the timer stops with its interval set to
    // 5000.
    program->StopIconAnimate(false);
    EXPECT_FALSE(program->tmStart.isActive());
    EXPECT_EQ(program->tmStart.interval(), 5000);
    program->StartIconAnimate(u'B');
    program->StopIconAnimate(true);
    // Five calls in order: start R, the one change to 7%, stop, start B, stop. An entry reads
    // icon, tip and balloon, split by "|". The tip of "BM1" holds the title alone, so the second
    // animation does not begin with the progress of the first.
    EXPECT_EQ(
        Services.Calls,
        (QStringList {u"tray RM1|"_s + title + u'|', u"tray RM1|"_s + title + u"\r\nWeekly - 7%|"_s,
                      u"tray RIC|"_s + title + u'|', u"tray BM1|"_s + title + u'|',
                      u"tray |"_s + title + u'|'}));
}

TEST_F(MainProgramTest, AnExceptionOfAHandlerIsLoggedAndTheProgramGoesOn)
{
    auto program = Create({}, false, &Jobs);
    ProgramLogName = Path(u"logs/Qarvon.log"_s);
    // Three kinds of throw that take different ways to a text: a standard exception, the program's
    // own error whose text has letters beyond ASCII, and a thrown number, which has no text and is
    // logged without a colon.
    const struct
    {
        std::function<void()> Handler;
        QString Text;
    } cases[] = {
        {[] { throw std::runtime_error("the disk went away"); },
         u"Unexpected error: the disk went away"_s},
        {[] { throw EQvError(u"Datei größer als erlaubt"_s); },
         u"Unexpected error: Datei größer als erlaubt"_s},
        {[] { throw 42; }, u"Unexpected error"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Str(c.Text));
        // Log and exit status start fresh in each pass, so that the single line and exRunErrors
        // can only come from this handler.
        QFile::remove(ProgramLogName);
        SetExitCode(exOK, 0);
        EXPECT_NO_THROW(program->RunGuarded(c.Handler));
        EXPECT_EQ(LastExitStatus, exRunErrors);
        const QStringList lines = Lines(ProgramLogName);
        ASSERT_EQ(lines.size(), 1) << Str(lines.join(u'\n'));
        EXPECT_TRUE(lines[0].startsWith(u"  *** "_s)) << Str(lines[0]);
        EXPECT_TRUE(lines[0].endsWith(u" - "_s + c.Text)) << Str(lines[0]);

        // A window's handler also shows it to the person who clicked.
        test::TScriptedPromptService prompts;
        // Removed again, because RunGuarded has just written its line and RunHandler has to be
        // shown to log exactly one of its own. The prompt double created for this pass receives
        // the box in place of the fixture's.
        QFile::remove(ProgramLogName);
        EXPECT_NO_THROW(program->RunHandler(c.Handler));
        EXPECT_EQ(Lines(ProgramLogName).size(), 1);
        ASSERT_EQ(prompts.Messages.size(), 1u);
        // The box may leave out the beginning that the log has: "the disk went away" matches as
        // well as the full "Unexpected error: the disk went away".
        EXPECT_TRUE(c.Text.endsWith(prompts.Messages[0].Msg)) << Str(prompts.Messages[0].Msg);
        EXPECT_EQ(prompts.Messages[0].Type, mdtError);
    }
}

TEST_F(MainProgramTest, WhatIsNotThereYetSaysSoInTheLog)
{
    ProgramLogName = Path(u"logs/Qarvon.log"_s);
    // The base class itself and not the recording double, since its default answers are what is
    // checked.
    TShellServices services;
    EXPECT_TRUE(services.EditBackupTask(u"/t/a.buj"_s).isEmpty());
    EXPECT_TRUE(services.GetDefaultTask().isEmpty());
    EXPECT_EQ(services.RunToolTasks(mpVerify, u"a.vfj,b.vfj"_s, 0, iaQuiet), brError);
    EXPECT_EQ(LastExitStatus, exInvalidTask);
    // The answer 4 is the one for which OpenTaskFile shows the backup page.
    EXPECT_EQ(services.OpenToolTask(u"/t/a.rsj"_s), 4);
    // The deletion of old logs is served without windows (LogFilesTest).
    services.ShowLog(u"/l/a.log"_s, true);
    services.WeeklyUpdateCheck();
    services.ImportSettings(true);
    services.ShowPreferences(3);
    // The notification icon is only a display.
    services.ShowTrayIcon(u"BM1"_s, u"tip"_s, u"balloon"_s);
    services.ShowBalloon(u"balloon"_s);
    services.RemoveTrayIcon();
    services.BuildTaskMenu();
    EXPECT_FALSE(services.UpdateCheckBusy());
    services.CancelUpdateCheck();

    const QStringList lines = Lines(ProgramLogName);
    // The first four calls, ShowLog, WeeklyUpdateCheck, ImportSettings and ShowPreferences log one
    // line each, which makes 8. The icon, the menu and the two questions about the update check
    // stay silent. RunToolTasks was the third call, hence its task names in lines[2].
    ASSERT_EQ(lines.size(), 8) << Str(lines.join(u'\n'));
    for (const QString& line : lines)
        EXPECT_TRUE(line.startsWith(u"  ==> "_s)
                    && line.endsWith(u" is not available in this version."_s))
            << Str(line);
    EXPECT_TRUE(lines[2].contains(u"a.vfj,b.vfj"_s)) << Str(lines[2]);
}

// --- runs through the backup engine

class MainProgramRunTest : public MainProgramTest
{
protected:
    void SetUp() override
    {
        // The base class goes first, because the paths below need its folder.
        MainProgramTest::SetUp();
        Mounts.AddStandardDisks();
        ASSERT_NO_FATAL_FAILURE(test::WriteFile(Path(u"data/a.txt"_s), "alpha\n"));
        ASSERT_NO_FATAL_FAILURE(test::WriteFile(Path(u"data/sub/b.txt"_s), "beta\n"));
        QDir().mkpath(Path(u"tasks"_s));
        TaskFile = Path(u"tasks/job.buj"_s);
        TaskLog = Path(u"tasks/job.log"_s);
        // The task copies the folder "data" to "dest" and writes its log beside the task file, so
        // that a test can read the program's log and the task's log apart from each other.
        test::WriteTaskFixture(
            TaskFile,
            QJsonObject {
                {u"destination"_s, Path(u"dest"_s)},
                {u"layout"_s, 2},
                {u"method"_s, u"update"_s},
                {u"form"_s, u"plain"_s},
                {u"log"_s, QJsonObject {{u"mode"_s, 3}, {u"name"_s, TaskLog}}},
                {u"sources"_s, QJsonArray {test::SourceFixture(Path(u"data"_s))}},
            });
    }

    test::TFakeMounts Mounts;
    QString TaskFile, TaskLog;
};

TEST_F(MainProgramRunTest, ARunOfTheCommandLineThroughTheEngine)
{
    const QString password = u"s3cret-Pw"_s;
    // The program's own runner, as the start-up makes it.
    auto program = Create({u"/force"_s, TaskFile, u"/user:bob:"_s + password}, true);
    // Called directly and not through Start, which would put the scripted runner in place of the
    // engine.
    program->InitProgram();

    EXPECT_EQ(program->Jobs().DoBackupJob(0, iaQuiet, QThread::NormalPriority, TaskFile), brOK);
    EXPECT_EQ(LastExitStatus, exOK);
    EXPECT_EQ(program->Jobs().LastBuStatus(), bsOK);
    // The source folder's own name does not appear in the destination: "data/sub/b.txt" arrives as
    // "dest/sub/b.txt".
    EXPECT_EQ(test::ReadIfExists(Path(u"dest/a.txt"_s)), QByteArray("alpha\n"));
    EXPECT_EQ(test::ReadIfExists(Path(u"dest/sub/b.txt"_s)), QByteArray("beta\n"));

    const QString missing = Path(u"tasks/missing.buj"_s);
    // The second run fails on purpose after a good one. It has to replace exOK with
    // exTaskNotFound, and that status is still the one reported after Destroy at the end of the
    // test.
    EXPECT_EQ(program->Jobs().DoBackupJob(0, iaQuiet, QThread::NormalPriority, missing), brError);
    EXPECT_EQ(LastExitStatus, exTaskNotFound);

    // The clear password is warned about in the program's log, and no log shows it.
    const QString programLog = ReadText(ProgramLogName);
    EXPECT_TRUE(programLog.contains(u"The password for the user bob was given in clear"_s))
        << Str(programLog);
    EXPECT_TRUE(programLog.contains(missing)) << Str(programLog);
    // The password reached the program as an argument and belongs to a run that wrote both logs,
    // so both are searched for it.
    EXPECT_FALSE(programLog.contains(password));
    const QString taskLog = ReadText(TaskLog);
    EXPECT_TRUE(taskLog.contains(u"Status: OK"_s)) << Str(taskLog);
    EXPECT_FALSE(taskLog.contains(password));

    program->Destroy();
    EXPECT_EQ(program->ExitStatus(), exTaskNotFound);
}

TEST_F(MainProgramRunTest, AMissingTaskFileOfASlotIsLoggedWithTheSlotsTaskName)
{
    const QString missing = Path(u"tasks/Weekly.buj"_s);
    WriteSettings([&](TUnicodeIniFile& ini) {
        // Three slots cover the indexes 0 to 2, so AutoTask2 is the last one that is read. Its
        // task file is never created.
        ini.WriteInteger(ConfigName, u"TaskCount"_s, 3);
        ini.WriteString(u"AutoTask2"_s, u"Name"_s, missing);
    });
    auto program = Create({}, true);
    program->InitProgram();
    ASSERT_EQ(program->AutoTasks[2]->TaskName, u"Weekly"_s);
    // The run's number is one more than the slot's index: slot 2 runs as 3, and the log calls it
    // "Automatic backup 3". The name behind it is the slot's TaskName, the file name without
    // folder and ending.
    EXPECT_EQ(program->Jobs().DoBackupJob(3, iaQuiet, QThread::NormalPriority, missing), brError);
    EXPECT_EQ(LastExitStatus, exTaskNotFound);
    const QString programLog = ReadText(ProgramLogName);
    EXPECT_TRUE(programLog.contains(u" - Automatic backup 3: Weekly\r\n"_s)) << Str(programLog);
    program->Destroy();
}

TEST_F(MainProgramRunTest, EveryRunMailsItsReportWithTheProgramsMailer)
{
    test::TSmtpServer server;
    const int port = server.Start();
    // Without a port there is no server to send to, and the test ends here before a task is run.
    if (port == 0)
        return;
    // Replaces the task file from SetUp. The port is known only now that the server runs, so the
    // mail settings cannot be part of the common fixture.
    test::WriteTaskFixture(TaskFile,
                           QJsonObject {
                               {u"destination"_s, Path(u"dest"_s)},
                               {u"layout"_s, 2},
                               {u"log"_s, QJsonObject {{u"mode"_s, 3}, {u"name"_s, TaskLog}}},
                               {u"sources"_s, QJsonArray {test::SourceFixture(Path(u"data"_s))}},
                               {u"keys"_s, QJsonObject {{u"SendMail"_s, 1}}},
                               {u"sections"_s,
                                QJsonObject {{u"Mail"_s,
                                              QJsonObject {{u"SMTP"_s, u"127.0.0.1"_s},
                                                           {u"Port"_s, port},
                                                           {u"Sender"_s, u"backup@example.org"_s},
                                                           {u"Recipients"_s, u"ops@example.org"_s},
                                                           {u"AttachLog"_s, 1}}}}},
                           });
    auto program = Create({}, true);
    program->InitProgram();
    ASSERT_TRUE(program->Mailer);
    EXPECT_EQ(program->Mailer->ContentType, ctUtf8);

    // The protocol log only with the setting.
    const QString smtpLog = GetLogDir() + u"QvSmtp.log"_s;
    // False has to come first: the protocol file stays once it is written, so in the other order
    // the pass without the setting would still find it.
    for (bool smtpLogOn : {false, true}) {
        SCOPED_TRACE(smtpLogOn);
        // Changed between two runs of one program, so the setting has to be looked at for each run
        // and not only at the start. The mailer's own switch is off again after both.
        ProgramSettings.OtherSettings.SMTPLog = smtpLogOn;
        EXPECT_EQ(program->Jobs().DoBackupJob(0, iaQuiet, QThread::NormalPriority, TaskFile), brOK);
        EXPECT_EQ(QFileInfo::exists(smtpLog), smtpLogOn);
        EXPECT_FALSE(program->Mailer->WriteLogFile);
    }
    ASSERT_EQ(server.MessageFiles().size(), 2);
    // Messages are counted from 1, so this is the mail of the second run.
    const test::TReceivedMail mail = server.Mail(2);
    EXPECT_EQ(mail.EnvelopeTo, QStringList {u"ops@example.org"_s});
    ASSERT_EQ(mail.Attachments().size(), 1);
    // The attached log already holds the final status, so the mail is sent only after the run's
    // result is written. The note about the recipients can only be read in the log file itself.
    EXPECT_TRUE(QString::fromUtf8(mail.Attachments()[0].Data).contains(u"Status: OK"_s));
    EXPECT_TRUE(ReadText(TaskLog).contains(u"Mail notifications were sent to: ops@example.org"_s));
    program->Destroy();
}

} // namespace
} // namespace qv
