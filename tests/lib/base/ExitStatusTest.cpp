/*
 * Replays sequences of program runs against the global exit status and checks which failure is
 * left at the end, then checks the text of program events and the setting that turns their log on.
 * The state under test lives in global variables, so the base fixture copies them before each test
 * and puts them back afterwards. The second fixture extends the first and redirects the
 * configuration folders by environment variables, which has to happen before anything is written
 * to or read from the registry files. Table rows carry their own label or identifier, so a failed
 * check names its row.
 */
#include "base/ExitStatus.h"

#include "base/BuConsts.h"
#include "base/QvUtils.h"
#include "base/Registry.h"
#include "platform/WinApiUtils.h"

#include "EventLogSink.h"
#include "TestUtils.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

using namespace qv;
using namespace qv::test;
using namespace Qt::StringLiterals;

namespace {

// --- Exit status over a pass of runs

// One step of a pass: a new pass, a backup run that ends with a status, or a restore, verify
// or cleanup run that starts and ends with one.
struct TStep
{
    // The kind has no default value and comes first, so {K::Pass} is a full step with Status and
    // Nr left at 0.
    enum TKind { Pass, Backup, Tool } Kind;
    int Status = 0;
    int Nr = 0;
};

// Turns the steps into calls in list order. The order matters, because every call works on the
// same globals and a later step may keep, replace or clear what an earlier one left.
void RunPass(const std::vector<TStep>& steps)
{
    for (const TStep& step : steps) {
        switch (step.Kind) {
        case TStep::Pass:
            BeginExitPass();
            break;
        case TStep::Backup:
            // A backup reports its status even when it is exOK; the table expects such a success
            // to leave an earlier failure of the same pass in place.
            SetBackupExitCode(step.Status, step.Nr);
            break;
        case TStep::Tool:
            BeginToolRun();
            // A successful tool run sets nothing after BeginToolRun, so the zeros expected for it
            // must come from that call alone. This is how a good restore wipes out the failed
            // backup before it.
            if (step.Status != exOK)
                SetExitCode(step.Status, step.Nr);
            break;
        }
    }
}

class ExitStatusTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FStatus = LastExitStatus;
        FTask = FailedTask;
        FCaller = CallerIndex;
        FRegistered = EventSourceRegistered;
    }
    void TearDown() override
    {
        LastExitStatus = FStatus;
        FailedTask = FTask;
        CallerIndex = FCaller;
        EventSourceRegistered = FRegistered;
        // This setting has no saved copy: it goes to false after each test, not back to an earlier
        // value.
        SetEventSourceEnabled(false);
    }

private:
    int FStatus = 0;
    int FTask = 0;
    int FCaller = 0;
    bool FRegistered = false;
};

TEST_F(ExitStatusTest, BackupListsKeepTheLastFailureToolListsTheLastRun)
{
    using K = TStep::TKind;
    const struct
    {
        const char* What;
        std::vector<TStep> Steps;
        int Status;
        int Failed;
        // The expected numbers fit slot times 100 plus the status. Slot 1 with exDestNotAvailable
        // gives 102 and slot 16 with exInvalidTask gives 1606, while a tool run in slot 0 leaves
        // the bare status, as in 5 for exCancelled.
        int SlotError;
    } cases[] = {
        {"every backup succeeds", {{K::Pass}, {K::Backup, exOK, 1}, {K::Backup, exOK, 2}}, 0, 0, 0},
        {"first fails, second succeeds",
         {{K::Pass}, {K::Backup, exDestNotAvailable, 1}, {K::Backup, exOK, 2}},
         exDestNotAvailable,
         1,
         102},
        {"both fail: the later one stays",
         {{K::Pass}, {K::Backup, exDestNotAvailable, 1}, {K::Backup, exRunErrors, 2}},
         exRunErrors,
         2,
         204},
        {"a failure of the pass before is forgotten",
         {{K::Pass}, {K::Backup, exCancelled, 3}, {K::Pass}, {K::Backup, exOK, 3}},
         0,
         0,
         0},
        {"an invalid task in slot 16",
         {{K::Pass}, {K::Backup, exInvalidTask, 16}},
         exInvalidTask,
         16,
         1606},
        {"two verify tasks, the first fails",
         {{K::Pass}, {K::Tool, exRunErrors, 0}, {K::Tool, exOK, 0}},
         0,
         0,
         0},
        {"two cleanup tasks, the second fails",
         {{K::Pass}, {K::Tool, exOK, 0}, {K::Tool, exCancelled, 0}},
         exCancelled,
         0,
         5},
        {"a restore after a failed backup starts afresh",
         {{K::Pass}, {K::Backup, exSourceNotFound, 4}, {K::Tool, exOK, 0}},
         0,
         0,
         0},
    };
    for (const auto& c : cases) {
        // Leaves a failure in slot 9 before each row. Without it, the rows that expect zeros could
        // pass although BeginExitPass cleared nothing.
        SetExitCode(exRunErrors, 9); // whatever the program did before
        RunPass(c.Steps);
        EXPECT_EQ(LastExitStatus, c.Status) << c.What;
        EXPECT_EQ(FailedTask, c.Failed) << c.What;
        EXPECT_EQ(SlotLastError(), c.SlotError) << c.What;
    }
}

TEST_F(ExitStatusTest, EveryStatusHasItsText)
{
    EXPECT_EQ(ExitCodeText(exTaskNotFound), u"Task not found!"_s);
    EXPECT_EQ(ExitCodeText(exInvalidTask), u"Invalid task configuration!"_s);
    // One past exInvalidTask stands for a number without a text of its own and must give the
    // general message instead of an empty one.
    EXPECT_EQ(ExitCodeText(exInvalidTask + 1), u"Unexpected error!"_s);
}

// --- Event-log entries

TEST_F(ExitStatusTest, EntriesCarryIdentifierKindAndMessage)
{
    const struct
    {
        // The number in brackets is the low part of the identifier and the kind follows from its
        // top bits: 0x80000030 becomes warning [48], since 0x30 is 48, and 0xC0000031 becomes
        // error [49].
        quint32 Id;
        QStringList Strings;
        const char16_t* Line;
    } cases[] = {
        {EventBatchStart,
         {u"Daily, Weekly"_s},
         u"Quillon: information [10] Tasks started: Daily, Weekly"},
        {EventLogonStart, {}, u"Quillon: information [11] Automatic backups started at logon"},
        {EventSessionEnd,
         {u"shutdown"_s},
         u"Quillon: information [12] Delayed end of the session: shutdown"},
        {EventLogOpenFailed, {}, u"Quillon: error [13] The task log could not be opened"},
        {EventTaskNotFound,
         {u"/t/Daily.buj"_s},
         u"Quillon: error [14] Backup task not found: /t/Daily.buj"},
        {EventRestoreFailed,
         {u"/t/R.qvr"_s},
         u"Quillon: error [15] Restore task not found: /t/R.qvr"},
        {EventCleanupFailed,
         {u"/t/C.qvc"_s},
         u"Quillon: error [16] Cleanup task not found: /t/C.qvc"},
        {EventBackupFailed,
         {u"Canceled by user"_s},
         u"Quillon: error [17] Backup: Canceled by user"},
        {EventShutdownFailed,
         {u"Access denied"_s},
         u"Quillon: error [18] Error on shutting down or logging off: Access denied"},
        {EventSuspendFailed,
         {u"Access denied"_s},
         u"Quillon: error [19] Error on suspending the system: Access denied"},
        {EventVerifyFailed,
         {u"/t/V.qvv"_s},
         u"Quillon: error [20] Verify task not found: /t/V.qvv"},
        // An insertion string is put in as it stands; a line break cannot split the entry.
        {EventBackupFailed,
         {u"100%2 done\nnext"_s},
         u"Quillon: error [17] Backup: 100%2 done next"},
        // Without a message of the suite the strings alone; the kind from the identifier.
        {0x80000030, {u"a"_s, u"b"_s}, u"Quillon: warning [48] a; b"},
        {0xC0000031, {}, u"Quillon: error [49]"},
    };
    for (const auto& c : cases) {
        // A new sink for each row keeps the entries apart, so the comparison also shows that one
        // call writes exactly one line.
        TEventLogSink sink;
        EXPECT_EQ(WriteProgramEvent(c.Id, c.Strings), 0u) << Qt::hex << c.Id;
        EXPECT_EQ(sink.Entries(), QString::fromUtf16(c.Line) + u'\n') << Qt::hex << c.Id;
    }
}

TEST_F(ExitStatusTest, AMissingStringLeavesItsPlaceEmpty)
{
    // Too few strings leave the end of the message empty, and a string the message has no place
    // for is dropped. Neither case is an error.
    EXPECT_EQ(EventText(EventTaskNotFound, {}), u"Backup task not found: "_s);
    EXPECT_EQ(EventText(EventLogonStart, {u"unused"_s}), u"Automatic backups started at logon"_s);
}

TEST_F(ExitStatusTest, ErrorEntriesReplaceBoxesInQuietModesAndForNamedCallers)
{
    CallerIndex = 0;
    for (TInteraction mode : {iaPrompt, iaDelay, iaErrorPrompt, iaNone})
        EXPECT_FALSE(EventReplacesErrorBox(mode)) << mode;
    for (TInteraction mode : {iaQuiet, iaQuietError})
        EXPECT_TRUE(EventReplacesErrorBox(mode)) << mode;
    // With a caller index other than 0 even iaPrompt, which was refused above, writes an entry.
    // The fixture puts the old index back.
    CallerIndex = 1; // started by the scheduler
    EXPECT_TRUE(EventReplacesErrorBox(iaPrompt));
}

// The setting in the registry files of a private configuration.
class EventSourceTest : public ExitStatusTest
{
protected:
    void SetUp() override
    {
        // The base part runs first here and last in TearDown, so the globals are saved before this
        // fixture changes anything and restored after the environment is back.
        ExitStatusTest::SetUp();
        ASSERT_TRUE(FTmp.isValid());
        FOldConfig = qgetenv("XDG_CONFIG_HOME");
        FOldDirs = qgetenv("XDG_CONFIG_DIRS");
        QDir().mkpath(FTmp.filePath(u"user"_s));
        QDir().mkpath(FTmp.filePath(u"etc"_s));
        // XDG_CONFIG_HOME names the user's own folder and XDG_CONFIG_DIRS the system-wide ones.
        // Two separate folders let a test give the two registry roots different values without
        // touching the real configuration.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(FTmp.filePath(u"user"_s)));
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(FTmp.filePath(u"etc"_s)));
    }
    void TearDown() override
    {
        qputenv("XDG_CONFIG_HOME", FOldConfig);
        // qgetenv returns a null array for a variable that was not set. Such a variable is removed
        // again, because an empty one is not the same as none.
        if (FOldDirs.isNull())
            qunsetenv("XDG_CONFIG_DIRS");
        else
            qputenv("XDG_CONFIG_DIRS", FOldDirs);
        ExitStatusTest::TearDown();
    }
    static void Set(TRegistryRoot root, const QString& value)
    {
        WriteRegistryString(root, EventLogKey.toString(), EventLogValue.toString(), value);
    }

private:
    QTemporaryDir FTmp;
    QByteArray FOldConfig, FOldDirs;
};

TEST_F(EventSourceTest, TheSettingTurnsTheLogOnAndOff)
{
    // Starts from true, so the false expected below proves that InitEventSource clears the flag
    // when no setting is found.
    EventSourceRegistered = true;
    InitEventSource();
    EXPECT_FALSE(EventSourceRegistered) << "off without a setting";
    EXPECT_FALSE(EventSourceExists(EventSourceName.toString()));

    Set(rrLocalMachine, u"1"_s); // what an installation writes
    InitEventSource();
    EXPECT_TRUE(EventSourceRegistered);
    EXPECT_TRUE(EventSourceExists(EventSourceName.toString()));

    Set(rrCurrentUser, u"0"_s); // the user's own setting comes first
    InitEventSource();
    EXPECT_FALSE(EventSourceRegistered);

    Set(rrCurrentUser, u" 1 "_s);
    InitEventSource();
    EXPECT_TRUE(EventSourceRegistered);

    // The machine-wide value is still 1 at this point. A user value that is not understood
    // therefore turns the log off and does not fall back to the other root.
    Set(rrCurrentUser, u"yes"_s);
    InitEventSource();
    EXPECT_FALSE(EventSourceRegistered) << "only 1 turns it on";
}

} // namespace
