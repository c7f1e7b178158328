// The notification menu without its widgets: the items of "Start backups", the start of slots
// from there with the start-now question, standby and hibernation after it, the dialogs of the
// tools, and the icon style.
#include "shell/TrayMenu.h"

#include "base/BuConsts.h"
#include "base/ExitStatus.h"
#include "base/InitProg.h"
#include "base/QvUtils.h"
#include "platform/LoginService.h"
#include "shell/NotifyIcon.h"
#include "shell/ToolTasks.h"
#include "shell/VersionInfo.h"

#include "LoginServiceDouble.h"
#include "ShellDoubles.h"
#include "TestUtils.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace qv;
using namespace Qt::StringLiterals;
using test::Str;

namespace {

// Sixteen slots with the names of Names (slot number -> task name), each with a task path.
TAutoTaskList Slots(const QMap<int, QString>& names)
{
    TAutoTaskList list;
    for (int i = 1; i <= AutoTaskSlots; ++i) {
        auto slot = std::make_unique<TAutoTask>(QString());
        if (names.contains(i)) {
            slot->TaskName = names.value(i);
            slot->TaskPath = u"/tasks/"_s + names.value(i) + u".buj"_s;
        }
        list.push_back(std::move(slot));
    }
    return list;
}

QStringList Captions(const QList<TTaskMenuItem>& items)
{
    QStringList captions;
    for (const TTaskMenuItem& item : items)
        captions << item.Name + u'|' + QString::number(item.Tag) + u'|' + item.Caption;
    return captions;
}

TEST(TrayMenuTest, StartBackupItems)
{
    const struct
    {
        const char* what;
        QMap<int, QString> names;
        QStringList expected;
    } cases[] = {
        {"slots without names: only All", {}, {u"itmAll|0|All \"By request\""_s}},
        {"the slot number in upper-case hexadecimal",
         {{1, u"Daily"_s}, {10, u"Photos"_s}, {11, u"Weekly"_s}, {16, u"Monthly"_s}},
         {u"itmAll|0|All \"By request\""_s, u"itmAuto1|1|1 - Daily"_s, u"itmAuto10|10|A - Photos"_s,
          u"itmAuto11|11|B - Weekly"_s, u"itmAuto16|16|10 - Monthly"_s}},
        // A name is the argument of the caption, never its pattern.
        {"a name with directives",
         {{3, u"100% %s"_s}},
         {u"itmAll|0|All \"By request\""_s, u"itmAuto3|3|3 - 100% %s"_s}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Captions(TaskMenuItems(Slots(c.names))), c.expected) << c.what;
    EXPECT_TRUE(TaskMenuItems(TAutoTaskList()).isEmpty());
}

// A window that answers the start-now question from a script and records what it was asked.
class TStartNowView : public test::TRecordingView
{
public:
    int ShowStartImmDialog(QPoint pos, const QString& taskName) override
    {
        Calls << u"start now %1,%2 %3"_s.arg(pos.x()).arg(pos.y()).arg(taskName);
        return Answer;
    }
    void ResetMainWindowPlacement(int flags) override { Calls << u"placement %1"_s.arg(flags); }
    int Answer = mrCancel;
};

// Runs that note whether TaskActive held and whether the computer had been put to sleep yet;
// Throw makes a run fail by an exception.
class TWatchingJobs : public test::TScriptedJobRunner
{
public:
    TBuResult DoBackupJob(int nr, TInteraction interAct, TThreadPriority priority,
                          const QString& taskPath) override
    {
        ActiveDuringRun = Program->TaskActive;
        SleepsBeforeRun = int(Login->Calls.size());
        if (Throw)
            throw std::runtime_error("disk on fire");
        // The stop signal arrives while the backup runs.
        if (Interrupt)
            Program->Interrupt();
        return test::TScriptedJobRunner::DoBackupJob(nr, interAct, priority, taskPath);
    }
    TMainProgram* Program = nullptr;
    test::TRecordingLoginService* Login = nullptr;
    bool ActiveDuringRun = false, Throw = false, Interrupt = false;
    int SleepsBeforeRun = -1;
};

class TrayMenuProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FIniDir.isValid());
        FSavedIniName = IniName;
        IniName = FIniDir.filePath(u"Qarvon.ini"_s);
        SetLoginService(&Login);
        Jobs.Program = &Program;
        Jobs.Login = &Login;
        Program.AutoTasks = Slots({{11, u"Weekly"_s}, {2, u"Daily"_s}});
        Program.AutoTasks[1]->BuProcess = asByRequest;
        Program.AutoTasks[1]->WeekDay = 0x7F;
    }
    void TearDown() override
    {
        SetLoginService(nullptr);
        IniName = FSavedIniName;
        SetExitCode(exOK, 0);
    }
    TMainProgramEnvironment Environment()
    {
        TMainProgramEnvironment env;
        env.View = &View;
        env.Services = &Services;
        env.Jobs = &Jobs;
        return env;
    }

    QTemporaryDir FIniDir;
    QString FSavedIniName;
    test::TRecordingLoginService Login;
    TStartNowView View;
    test::TRecordingServices Services;
    TWatchingJobs Jobs;
    TMainProgram Program {Environment()};
};

// The answer of the start-now question: backup only, then standby, then hibernation, nothing.
TEST_F(TrayMenuProgram, StartNowAnswers)
{
    const struct
    {
        int answer;
        bool runs;
        QStringList sleeps;
    } cases[] = {
        {mrOk, true, {}},
        {mrYes, true, {u"Sleep(suspend)"_s}},
        {mrNo, true, {u"Sleep(hibernate)"_s}},
        {mrCancel, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        Jobs.Calls.clear();
        Jobs.ActiveDuringRun = false;
        Login.Calls.clear();
        View.Calls.clear();
        View.Answer = c.answer;
        // A cancelled question leaves the flag as it was, whatever that is.
        Program.TaskActive = !c.runs;
        Program.itStartBackupClick(11, QPoint(300, 200));
        EXPECT_EQ(View.Calls, QStringList {u"start now 300,200 Weekly"_s});
        ASSERT_EQ(Jobs.Calls.size(), c.runs ? 1u : 0u);
        EXPECT_EQ(Login.Calls, c.sleeps);
        EXPECT_EQ(Program.TaskActive, !c.runs);
        if (!c.runs)
            continue;
        // Slot 11 ("#11") ran, with the flag set, delayed questions, and before any sleep.
        EXPECT_EQ(Jobs.Calls[0].Nr, 11);
        EXPECT_EQ(Str(Jobs.Calls[0].TaskPath), "/tasks/Weekly.buj");
        EXPECT_EQ(Jobs.Calls[0].InterAct, iaDelay);
        EXPECT_TRUE(Jobs.ActiveDuringRun);
        EXPECT_EQ(Jobs.SleepsBeforeRun, 0);
    }
}

TEST_F(TrayMenuProgram, AllAndTagsOutOfRange)
{
    View.Answer = mrOk;
    // "All" runs the slots by request that may run today: slot 2, not the plain slot 11.
    Program.itStartBackupClick(0, QPoint());
    EXPECT_EQ(Str(View.Calls.join(u'\n')), "start now 0,0 all");
    EXPECT_EQ(Jobs.RunPaths(), QStringList {u"/tasks/Daily.buj"_s});

    View.Calls.clear();
    Jobs.Calls.clear();
    for (int tag : {-1, 17})
        Program.itStartBackupClick(tag, QPoint());
    EXPECT_TRUE(View.Calls.isEmpty());
    EXPECT_TRUE(Jobs.Calls.empty());

    // Fewer slots than sixteen: a tag beyond them is ignored.
    Program.AutoTasks.resize(4);
    Program.itStartBackupClick(11, QPoint());
    EXPECT_TRUE(View.Calls.isEmpty());
}

// A run that fails by an exception leaves the program going: logged, the flag cleared, the exit
// status of failed runs, no sleep after it.
TEST_F(TrayMenuProgram, FailingRunClearsTaskActive)
{
    View.Answer = mrYes;
    Jobs.Throw = true;
    Program.RunGuarded([this] { Program.itStartBackupClick(11, QPoint()); });
    EXPECT_TRUE(Jobs.ActiveDuringRun);
    EXPECT_FALSE(Program.TaskActive);
    EXPECT_EQ(LastExitStatus, int(exRunErrors));
    EXPECT_TRUE(Login.Calls.isEmpty());
}

// A program told to stop during the run ends without standby or hibernation after it.
TEST_F(TrayMenuProgram, StopSignalDuringTheRunLeavesTheComputerAwake)
{
    Jobs.Interrupt = true;
    for (int answer : {mrYes, mrNo}) {
        SCOPED_TRACE(answer);
        View.Answer = answer;
        Program.itStartBackupClick(11, QPoint());
        EXPECT_TRUE(Login.Calls.isEmpty()) << Str(Login.Calls.join(u' '));
        EXPECT_FALSE(Program.TaskActive);
    }
    EXPECT_FALSE(Jobs.Calls.empty());
}

// The tools' "New" command through "Open dialog ...": TaskActive while it runs, also cleared
// when it throws.
TEST_F(TrayMenuProgram, OpenToolDialog)
{
    class TWatchingEntries : public TToolEntries
    {
    public:
        QString NewTask(TMainPage kind, const QString& buTask) override
        {
            Calls << u"new %1 %2 %3"_s.arg(int(kind)).arg(buTask).arg(Program->TaskActive);
            if (Throw)
                throw std::runtime_error("no dialog");
            return QString();
        }
        TMainProgram* Program = nullptr;
        QStringList Calls;
        bool Throw = false;
    } entries;
    entries.Program = &Program;
    Program.SetToolEntries(&entries);
    Program.CurrentTask = u"/tasks/Daily.buj"_s;
    for (TMainPage kind : {mpRestore, mpVerify, mpCleanup})
        OpenToolDialog(Program, kind);
    EXPECT_EQ(entries.Calls,
              (QStringList {u"new 3 /tasks/Daily.buj 1"_s, u"new 4 /tasks/Daily.buj 1"_s,
                            u"new 5 /tasks/Daily.buj 1"_s}));
    EXPECT_FALSE(Program.TaskActive);
    entries.Throw = true;
    Program.RunGuarded([this] { OpenToolDialog(Program, mpVerify); });
    EXPECT_FALSE(Program.TaskActive);
    Program.SetToolEntries(nullptr);
}

// The windows to their defaults, the stored placement with them, then the main window.
TEST_F(TrayMenuProgram, ResetProgram)
{
    Program.Config.DefWidth = 860;
    Program.Config.DefHeight = 600;
    Program.Config.FormPos = {300, 2300, 200, 400, 1000, 700, 0, 96};
    Program.itResetProgramClick();
    const TFormPos& pos = Program.Config.FormPos;
    EXPECT_EQ((QList<int> {pos.xprim, pos.xmult, pos.yprim, pos.ymult, pos.w, pos.h}),
              (QList<int> {50, 50, 50, 50, 860, 600}));
    EXPECT_EQ(View.Calls, (QStringList {u"placement 3"_s, u"show 0"_s}));
}

// A tray layer with the pictures of Icons that records what it shows.
class TRecordingTray : public TTrayLayer
{
public:
    bool Add(const QString& iconName, const QString& tip, const QString& /*title*/,
             const QString& /*text*/) override
    {
        Shown << iconName + u'|' + tip;
        return true;
    }
    bool Modify(const QString& iconName, const QString& tip) override
    {
        Shown << iconName + u'|' + tip;
        return true;
    }
    bool Balloon(const QString& /*title*/, const QString& /*text*/) override { return true; }
    bool Remove() override { return true; }
    bool HasIcon(const QString& iconName) const override { return Icons.contains(iconName); }
    QStringList Icons, Shown;
};

// The icon style: the icon at once (the white arrow for a missing picture) and "OldIcon" in the
// settings file at once, as another reader of the file finds it.
TEST_F(TrayMenuProgram, IconStyle)
{
    TShellServices services;
    TRecordingTray tray;
    tray.Icons = {u"BIC"_s, u"BICA"_s, u"BICB"_s};
    TNotifyIcon icon(tray);
    icon.LoadIcons(0);
    services.SetNotifyIcon(&icon);
    TMainProgramEnvironment env = Environment();
    env.Services = &services;
    TMainProgram program(env);

    const auto stored = [this] {
        qputenv("PYTHONIOENCODING", "utf-8");
        return QString::fromUtf8(test::RunTool(test::Python,
                                               {u"-c"_s,
                                                u"import configparser,sys\n"
                                                "c=configparser.ConfigParser(interpolation=None)\n"
                                                "c.optionxform=str\n"
                                                "c.read(sys.argv[1],encoding='utf-16')\n"
                                                "print(c['Config']['OldIcon'])\n"_s,
                                                IniName}))
            .trimmed();
    };
    program.SetIconStyle(1);
    EXPECT_EQ(Str(stored()), "1");
    EXPECT_EQ(program.Config.OldIcon, 1);
    ASSERT_FALSE(tray.Shown.isEmpty());
    EXPECT_EQ(tray.Shown.last(), u"BIC|"_s + ProgramTitleText(3));

    program.SetIconStyle(2);
    EXPECT_EQ(Str(stored()), "2");
    EXPECT_EQ(tray.Shown.last(), u"BICB|"_s + ProgramTitleText(3));
    services.SetNotifyIcon(nullptr);

    // Without an icon (no windows) the choice is still kept.
    program.SetIconStyle(0);
    EXPECT_EQ(Str(stored()), "0");
}

TEST(VersionInfoTest, Text)
{
    const QString saved = PrgVersDate;
    PrgVersDate = u"24.12.26"_s;
    const QStringList lines = VersionInfoText().split(u"\r\n"_s);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], ProgramTitleText(4) + u" - 24.12.26"_s);
    EXPECT_TRUE(lines[0].contains(u" (Version "_s)) << Str(lines[0]);
    EXPECT_TRUE(lines[0].contains(BitnessSuffix() + u" ("_s)) << Str(lines[0]);
    EXPECT_EQ(lines[1] + u"\r\n"_s + lines[2], CopyrightAddressText());
    // An executable whose date cannot be read leaves out the date, not the version.
    PrgVersDate.clear();
    EXPECT_TRUE(VersionInfoText().startsWith(ProgramTitleText(4) + u"\r\n"_s));
    PrgVersDate = saved;
}

} // namespace
