/*
 * Checks the test made before a run starts for a password that the task needs but does not hold.
 * One table of task settings, each with the password expected to be missing, drives two cases:
 * quiet modes must stop such a run, the other modes must let it go on. MissingRunPassword finds
 * the gap, MissingPasswordText words it, and CheckRunPasswords reports it to the log, the exit
 * status and the event log. The fixture's recording doubles catch these outputs, so the quiet loop
 * has to start each case with empty ones.
 */
#include "engine/RunPasswords.h"

#include "base/BuConsts.h"
#include "base/ExitStatus.h"

#include "EngineDoubles.h"
#include "EventLogSink.h"
#include "ScriptedPrompts.h"
#include "TestUtils.h"

#include <gtest/gtest.h>

#include <functional>

using namespace qv;
using namespace qv::test;
using namespace Qt::StringLiterals;

namespace {

// Keeps each exit code as "code/nr" text, so one list comparison checks the code, the task number
// and how often it was set.
class TRecordingMainWindow : public TMainWindowServices
{
public:
    bool EventLog = true;
    QStringList Codes;
    void SetExitCode(int code, int nr) override { Codes << u"%1/%2"_s.arg(code).arg(nr); }
    bool EventLogEnabled() const override { return EventLog; }
};

const QString TaskPath = u"/home/u/Qarvon/Daily.buj"_s;

// Setup changes a default task, and Missing is what MissingRunPassword must return for it. mpNone
// also means that a quiet run goes on.
struct TPasswordCase
{
    const char* What;
    std::function<void(TTaskData&)> Setup;
    TMissingPassword Missing;
};

const TPasswordCase PasswordCases[] = {
    {"plain local task", [](TTaskData&) {}, mpNone},
    {"encrypted with a fixed password",
     [](TTaskData& t) {
         t.Encrypt = 1;
         t.FixPassword = true;
         t.CryptPwd = u"secret"_s;
     },
     mpNone},
    {"encrypted, password not fixed",
     [](TTaskData& t) {
         t.Encrypt = 3;
         // The password is present but FixPassword stays off, so it still counts as missing.
         t.CryptPwd = u"secret"_s;
     },
     mpEncryption},
    {"encrypted, fixed but empty",
     [](TTaskData& t) {
         t.Encrypt = 1;
         // FixPassword alone does not satisfy the check either, because CryptPwd keeps its
         // default.
         t.FixPassword = true;
     },
     mpEncryption},
    {"FTP user with a password",
     [](TTaskData& t) {
         t.BuFtp = true;
         t.FtpPar.Username = u"bob"_s;
         t.FtpPar.Password = u"pw"_s;
     },
     mpNone},
    {"FTP user without a password",
     [](TTaskData& t) {
         t.BuFtp = true;
         t.FtpPar.Username = u"bob"_s;
     },
     mpFtpServer},
    {"anonymous FTP", [](TTaskData& t) { t.BuFtp = true; }, mpNone},
    {"FTP proxy user without a password",
     [](TTaskData& t) {
         t.BuFtp = true;
         // Mode decides here: a later row has the same proxy user but leaves Mode at its default,
         // and nothing is missing there.
         t.FtpPar.Proxy.Mode = 1;
         t.FtpPar.Proxy.Username = u"gate"_s;
     },
     mpFtpProxy},
    {"proxy settings kept but no proxy used",
     [](TTaskData& t) {
         t.BuFtp = true;
         t.FtpPar.Proxy.Username = u"gate"_s;
     },
     mpNone},
    {"FTP settings of a local task", [](TTaskData& t) { t.FtpPar.Username = u"bob"_s; }, mpNone},
    // The share's password is asked only where prompts are allowed; a quiet run connects
    // without it.
    {"share user without a password",
     [](TTaskData& t) {
         t.Destination = u"//nas/backup"_s;
         t.UserAccount = u"bob"_s;
     },
     mpNone},
    // The first one the run would ask for.
    {"encryption and FTP",
     [](TTaskData& t) {
         t.Encrypt = 1;
         t.BuFtp = true;
         t.FtpPar.Username = u"bob"_s;
     },
     mpEncryption},
};

class RunPasswordsTest : public ::testing::Test
{
protected:
    TScriptedPromptService FPrompts;
    TRecordingLog FLog;
    TRecordingMainWindow FMain;
    TEventLogSink FEvents;
};

TEST_F(RunPasswordsTest, APromptingRunKeepsItsPrompts)
{
    for (const TPasswordCase& c : PasswordCases) {
        TTaskData task;
        c.Setup(task);
        EXPECT_EQ(MissingRunPassword(task), c.Missing) << c.What;
        // These modes must let even the rows with a missing password pass. The checks after the
        // loop show that nothing was logged, recorded or asked on the way.
        for (TInteraction mode : {iaPrompt, iaDelay, iaErrorPrompt, iaNone})
            EXPECT_TRUE(CheckRunPasswords(task, 3, TaskPath, mode, FLog, FMain))
                << c.What << " " << mode;
    }
    EXPECT_TRUE(FLog.Entries.empty());
    EXPECT_TRUE(FMain.Codes.isEmpty());
    EXPECT_TRUE(FEvents.Entries().isEmpty());
    EXPECT_TRUE(FPrompts.Asked.isEmpty());
}

TEST_F(RunPasswordsTest, AQuietRunWithoutItsPasswordEndsAsAnInvalidTask)
{
    for (const TPasswordCase& c : PasswordCases) {
        for (TInteraction mode : {iaQuiet, iaQuietError}) {
            TTaskData task;
            c.Setup(task);
            // The log and the main window belong to the fixture and would carry the entries of the
            // previous case over; the event sink is made anew for each case instead.
            FLog.Entries.clear();
            FMain.Codes.clear();
            TEventLogSink events;
            const bool goesOn = CheckRunPasswords(task, 3, TaskPath, mode, FLog, FMain);
            EXPECT_EQ(goesOn, c.Missing == mpNone) << c.What << " " << mode;
            if (goesOn) {
                EXPECT_TRUE(FLog.Entries.empty()) << c.What;
                EXPECT_TRUE(FMain.Codes.isEmpty()) << c.What;
                EXPECT_TRUE(events.Entries().isEmpty()) << c.What;
                continue;
            }
            // The expected text comes from the same function the log uses, so this case checks
            // where the reason appears; its wording has a case of its own.
            const QString reason = MissingPasswordText(c.Missing);
            EXPECT_EQ(FLog.Lines(),
                      (QStringList {u"  *** Invalid task configuration: "_s + TaskPath,
                                    u"      "_s + reason}))
                << c.What;
            // Code 6 with task number 3, the number passed in above, recorded exactly once.
            EXPECT_EQ(FMain.Codes, QStringList {u"6/3"_s}) << c.What;
            EXPECT_EQ(events.Entries(),
                      u"Quillon: error [17] Backup: Invalid task configuration: "_s + TaskPath
                          + u" ("_s + reason + u")\n"_s)
                << c.What;
        }
    }
    EXPECT_TRUE(FPrompts.Asked.isEmpty()) << "nothing was asked";
}

TEST_F(RunPasswordsTest, TheReasonsNameThePassword)
{
    EXPECT_TRUE(MissingPasswordText(mpNone).isEmpty());
    EXPECT_TRUE(MissingPasswordText(mpEncryption).contains(u"encryption password"_s));
    EXPECT_TRUE(MissingPasswordText(mpFtpServer).contains(u"FTP server"_s));
    EXPECT_TRUE(MissingPasswordText(mpFtpProxy).contains(u"FTP proxy server"_s));
}

TEST_F(RunPasswordsTest, WithoutTheEventLogOnlyTheLogAndTheStatusTellIt)
{
    TTaskData task;
    task.Encrypt = 1;
    FMain.EventLog = false;
    EXPECT_FALSE(CheckRunPasswords(task, 0, TaskPath, iaQuiet, FLog, FMain));
    EXPECT_EQ(FMain.Codes, QStringList {u"6/0"_s});
    // The heading with the task path and the reason are still logged; just the event log entry is
    // dropped.
    EXPECT_EQ(FLog.Entries.size(), 2u);
    EXPECT_TRUE(FEvents.Entries().isEmpty());
}

// Without a main window the status reaches the process exit code.
TEST_F(RunPasswordsTest, TheStatusIsTheProcessExitStatus)
{
    // The status and the failed task are process-wide, so both are saved here and put back at the
    // end; otherwise later tests would see this failure. EXPECT checks do not leave the function,
    // so the restore runs even when one fails.
    const int status = LastExitStatus;
    const int failed = FailedTask;
    BeginExitPass();
    TTaskData task;
    task.Encrypt = 1;
    TMainWindowServices noWindow;
    EXPECT_FALSE(CheckRunPasswords(task, 5, TaskPath, iaQuietError, FLog, noWindow));
    EXPECT_EQ(LastExitStatus, exInvalidTask);
    EXPECT_EQ(FailedTask, 5);
    LastExitStatus = status;
    FailedTask = failed;
}

} // namespace
