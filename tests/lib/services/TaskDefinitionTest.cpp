// Task definitions: actions, settings with their duration conversions, the enumerations'
// scheduler numbers, and the whole definition as text.
#include "services/TaskDefinition.h"

#include "TestUtils.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace qv;
using namespace qv::test;

namespace {

class TaskDefinitionTest : public ::testing::Test
{
protected:
    TWinTask Task {NewTaskDefinition()};
};

TEST_F(TaskDefinitionTest, DeletesOnlyExistingEntries)
{
    Task.NewTrigger(ttDaily);
    Task.NewTrigger(ttBoot);
    EXPECT_TRUE(Task.DeleteTrigger(-1));
    EXPECT_TRUE(Task.DeleteTrigger(Task.TriggerCount()));
    EXPECT_EQ(Task.TriggerCount(), 2);
    EXPECT_EQ(Task.Definition()->Triggers.size(), 2);

    TWinTaskAction* first = Task.NewAction(taExec);
    first->SetExecPath(u"/usr/bin/first"_s);
    EXPECT_EQ(Task.SelectedAction(), 0);
    Task.NewAction(taExec)->SetExecPath(u"/usr/bin/second"_s);
    EXPECT_EQ(Task.SelectedAction(), 1);
    EXPECT_TRUE(Task.DeleteAction(0));
    ASSERT_EQ(Task.ActionCount(), 1);
    ASSERT_EQ(Task.Definition()->Actions.size(), 1);
    EXPECT_EQ(Task.Definition()->Actions[0]->value(u"Path"_s).toString(), u"/usr/bin/second"_s);
    EXPECT_EQ(Task.GetAction(0)->GetExecPath(), u"/usr/bin/second"_s);
}

TEST_F(TaskDefinitionTest, NewTriggerStartsNowForThePrincipal)
{
    Task.SetUserId(u"alice"_s);
    const TDateTime before = Now();
    TWinTaskTrigger* logon = Task.NewTrigger(ttLogon);
    EXPECT_EQ(logon->LogonUserId(), u"alice"_s);
    EXPECT_GE(logon->StartTime(), before - 1.0 / 86400);
    EXPECT_LE(logon->StartTime(), Now() + 1.0 / 86400);
}

TEST_F(TaskDefinitionTest, FindsProgramsByTheEndOfTheirPath)
{
    Task.NewAction(taMail);
    Task.NewAction(taExec)->SetExecPath(u"\"/opt/Qarvon/Qarvon\""_s);
    Task.NewAction(taExec)->SetExecPath(u"/opt/Qarvon/QvLauncher"_s);
    EXPECT_EQ(Task.IndexOfApp(u"qarvon"_s), 1);
    EXPECT_EQ(Task.SelectedAction(), 1);
    EXPECT_EQ(Task.IndexOfApp(u"QVLAUNCHER"_s), 2);
    EXPECT_EQ(Task.IndexOfApp(u"QvScheduler"_s), -1);
    EXPECT_EQ(Task.SelectedAction(), -1);
    EXPECT_EQ(Task.IndexOfNextExecAction(0), 1);
    EXPECT_EQ(Task.IndexOfNextExecAction(2), 2);
    EXPECT_EQ(Task.IndexOfNextExecAction(3), -1);
}

TEST_F(TaskDefinitionTest, ExecPathsLoseOnePairOfQuotes)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/bin/x", "/usr/bin/x"},
        {"\"/usr/bin/my x\"", "/usr/bin/my x"},
        {"\"\"/usr/bin/x\"\"", "\"/usr/bin/x\""},
        {"\"a \"\"b\"\" c\"", "a \"b\" c"},
        {"\"\"", ""},
    };
    TWinTaskAction* action = Task.NewAction(taExec);
    for (const auto& [stored, read] : cases) {
        action->SetExecPath(QString::fromLatin1(stored));
        EXPECT_EQ(action->GetExecPath(), QString::fromLatin1(read)) << stored;
    }
}

TEST_F(TaskDefinitionTest, ExecPropertiesRefuseOtherActions)
{
    TWinTaskAction* mail = Task.NewAction(taMail);
    EXPECT_EQ(mail->ActionType(), taMail);
    EXPECT_EQ(mail->ActionTypeAsString(), u"Send an email"_s);
    try {
        mail->SetExecPath(u"/bin/true"_s);
        FAIL() << "no error";
    } catch (const EOleError& e) {
        EXPECT_EQ(e.ErrorCode, E_NOINTERFACE);
    }
    EXPECT_THROW(mail->GetExecArguments(), EOleError);
    EXPECT_FALSE(mail->TaskAction()->contains(u"Path"_s));
}

TEST_F(TaskDefinitionTest, SettingsConvertTheirUnits)
{
    TWinTaskSettings& s = Task.Settings();
    const QVariantMap& stored = Task.Definition()->Settings;
    s.SetDeleteExpiredTaskAfter(-1);
    EXPECT_EQ(stored.value(u"DeleteExpiredTaskAfter"_s).toString(), QString());
    EXPECT_EQ(s.DeleteExpiredTaskAfter(), -1);
    s.SetDeleteExpiredTaskAfter(0);
    EXPECT_EQ(stored.value(u"DeleteExpiredTaskAfter"_s).toString(), u"PT0S"_s);
    EXPECT_EQ(s.DeleteExpiredTaskAfter(), 0);
    s.SetDeleteExpiredTaskAfter(720);
    EXPECT_EQ(stored.value(u"DeleteExpiredTaskAfter"_s).toString(), u"P30D"_s);
    // 30 hours stay 30 hours.
    s.SetExecutionTimeLimit(30);
    EXPECT_EQ(stored.value(u"ExecutionTimeLimit"_s).toString(), u"P1DT6H"_s);
    EXPECT_EQ(s.ExecutionTimeLimit(), 30u);
    s.SetExecutionTimeLimit(0);
    EXPECT_EQ(stored.value(u"ExecutionTimeLimit"_s).toString(), QString());
    s.SetRestartInterval(90);
    EXPECT_EQ(stored.value(u"RestartInterval"_s).toString(), u"PT1H30M"_s);
    EXPECT_EQ(s.RestartInterval(), 90u);
    s.IdleSettings().SetIdleDuration(108000);
    EXPECT_EQ(s.IdleSettings().IdleDuration(), 108000u);
    s.SetPriority(tpNormal);
    EXPECT_EQ(stored.value(u"Priority"_s).toInt(), 5);
    s.SetRunIfMissed(true);
    EXPECT_TRUE(stored.value(u"StartWhenAvailable"_s).toBool());
    s.SetDisallowOnBatteries(true);
    EXPECT_TRUE(stored.value(u"DisallowStartIfOnBatteries"_s).toBool());
}

TEST(TaskEnumerationsTest, SchedulerNumbersBothWays)
{
    const std::pair<int, TThreadPriority> priorities[] = {
        {0, tpTimeCritical}, {1, tpHighest}, {2, tpHigher},  {3, tpHigher}, {4, tpNormal},
        {5, tpNormal},       {6, tpNormal},  {7, tpLower},   {8, tpLower},  {9, tpLowest},
        {10, tpIdle},        {11, tpNormal}, {-1, tpNormal},
    };
    for (const auto& [code, priority] : priorities)
        EXPECT_EQ(PriorityFromCode(code), priority) << code;
    const int written[] = {10, 9, 7, 5, 3, 1, 0};
    for (int p = tpIdle; p <= tpTimeCritical; ++p)
        EXPECT_EQ(PriorityCode(TThreadPriority(p)), written[p]);

    const std::pair<int, TWinTaskStatus> states[] = {
        {0, tsUnknown}, {1, tsDisabled}, {2, tsQueued},
        {3, tsReady},   {4, tsRunning},  {5, tsUnknown},
    };
    for (const auto& [code, status] : states)
        EXPECT_EQ(StatusFromCode(code), status) << code;
    EXPECT_EQ(StatusText(StatusFromCode(9)), u"Unknown"_s);

    EXPECT_EQ(LogonTypeFromCode(0), ltNone);
    EXPECT_EQ(LogonTypeFromCode(3), ltToken);
    EXPECT_EQ(LogonTypeFromCode(7), ltNone);
    EXPECT_EQ(InstancesFromCode(2), miIgnoreNew);
    EXPECT_EQ(InstancesFromCode(4), miParallel);
    EXPECT_EQ(CompatibilityFromCode(3), tcWin7);
    EXPECT_EQ(CompatibilityFromCode(6), tcWin10);
    EXPECT_EQ(ActionTypeFromCode(6), taMail);
    EXPECT_EQ(ActionTypeFromCode(3), taExec);
}

TEST_F(TaskDefinitionTest, WholeTextRoundTripsAndRebuildsTheLists)
{
    Task.SetAuthor(u"alice"_s);
    Task.SetDescription(u"Daily backup"_s);
    Task.SetUserData(u"Qarvon:alice"_s);
    Task.SetLogonType(ltToken);
    TWinTaskTrigger* t = Task.NewTrigger(ttMonthlyDow);
    t->SetWeeksOfMonth(0x5);
    t->SetRunOnLastWeekOfMonth(true);
    t->SetRandomDelay(108000);
    TWinTaskAction* a = Task.NewAction(taExec);
    a->SetExecPath(u"/opt/Qarvon/Qarvon"_s);
    a->SetExecArguments(u"\"/home/alice/Daily.buj\" /sched"_s);
    Task.Settings().SetExecutionTimeLimit(30);

    TWinTask copy(NewTaskDefinition());
    copy.SetXmlText(Task.XmlText());
    EXPECT_EQ(copy.XmlText(), Task.XmlText());
    EXPECT_EQ(copy.Author(), u"alice"_s);
    EXPECT_EQ(copy.UserData(), u"Qarvon:alice"_s);
    ASSERT_EQ(copy.TriggerCount(), 1);
    EXPECT_EQ(copy.GetTrigger(0)->WeeksOfMonth(), 0x15);
    EXPECT_EQ(copy.GetTrigger(0)->RandomDelay(), 108000u);
    ASSERT_EQ(copy.ActionCount(), 1);
    EXPECT_EQ(copy.GetAction(0)->GetExecArguments(), u"\"/home/alice/Daily.buj\" /sched"_s);
    EXPECT_EQ(copy.Settings().ExecutionTimeLimit(), 30u);

    // A text that is no definition changes nothing.
    const QString before = copy.XmlText();
    for (const QString& bad : {u"<Task/>"_s, u"{}"_s, u"{\"Triggers\": 3}"_s}) {
        try {
            copy.SetXmlText(bad);
            ADD_FAILURE() << Str(bad);
        } catch (const EOleError& e) {
            EXPECT_EQ(e.ErrorCode, SCHED_E_MALFORMEDXML);
        }
    }
    EXPECT_EQ(copy.XmlText(), before);
    EXPECT_EQ(copy.TriggerCount(), 1);
}

TEST_F(TaskDefinitionTest, DateIsWrittenWithoutZone)
{
    Task.SetDate(2.0 + 45413.5);
    EXPECT_FALSE(Task.Definition()->RegistrationInfo.value(u"Date"_s).toString().isEmpty());
    EXPECT_FALSE(Task.Definition()->RegistrationInfo.value(u"Date"_s).toString().endsWith(u'Z'));
    EXPECT_NEAR(Task.Date(), 2.0 + 45413.5, 1e-7);
    EXPECT_FALSE(Task.DateAsString().isEmpty());
    Task.SetDate(0);
    EXPECT_EQ(Task.DateAsString(), QString());
}

} // namespace
