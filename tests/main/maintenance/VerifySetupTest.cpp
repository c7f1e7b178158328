// The verify dialog's logic over a recording view, scripted dialogs and recording runs: the
// layout and location switches, the age units, the drive identifier, the save question, task
// files loaded and saved through the dialog, the snapshot put back on closing, the interactive
// start and the scheduled-task button.
#include "maintenance/VerifySetup.h"

#include "base/BuConsts.h"
#include "base/ExitStatus.h"
#include "base/Prompts.h"
#include "base/QvUtils.h"
#include "maintenance/VerifySettings.h"
#include "platform/QvErrors.h"
#include "restore/RestoreSetup.h"
#include "shell/MainProgram.h"
#include "shell/ToolTasks.h"

#include "ScriptedPrompts.h"
#include "TestUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <functional>

using namespace qv;
using namespace Qt::StringLiterals;

namespace {

// Stands in for the dialog window. Each call replaces what the one before left, so a test reads
// the state shown last, not a history; Modal alone counts up.
class TRecordingView : public TVerifyView
{
public:
    // Answer of IsShown. With false the click handlers tried below change nothing and choosing FTP
    // opens no settings dialog.
    bool Visible = true;
    bool SaveEnabled = false;
    QString Caption;
    TVerifyOptions Shown;
    TVerifyDisplay Display;
    TVerifyControls Controls;
    int Modal = 0;

    void ShowOptions(const TVerifyOptions& options, const TVerifyDisplay& display) override
    {
        Shown = options;
        Display = display;
    }
    void ApplyControls(const TVerifyControls& controls) override { Controls = controls; }
    void SetCaption(const QString& caption) override { Caption = caption; }
    void SetSaveEnabled(bool enabled) override { SaveEnabled = enabled; }
    bool IsShown() const override { return Visible; }
    // One fixed point is enough, because the scripted dialogs and the recording scheduler ignore
    // positions.
    QPoint Corner(TVerifyCorner /*corner*/) const override { return {}; }
    // Returns at once instead of waiting for the user, so an entry that shows the dialog comes
    // back to the test, which then checks the count.
    void ShowModal() override { ++Modal; }
};

// Answers every dialog from its own script (an empty script cancels) and keeps what it was
// asked.
class TScriptedDialogs : public TRestoreDialogs
{
public:
    QStringList Calls;
    // One queue for five dialogs: answers must be queued in the order in which the dialogs open,
    // or a folder picker takes the archive meant for the next one.
    std::deque<QString> Files; // answers of the zip, folder, open and save dialogs, text input
    std::deque<bool> Confirm; // answers of the other dialogs
    QString LastDir;
    QString LastFileName;
    // Handed out only when Confirm supplies a true; on a cancel the caller's parameters stay
    // untouched.
    TFtpParams FtpAnswer;
    TMailMode MailAnswer = mmAlways;

    bool EditFtpSettings(TFtpParams& ftpPar) override
    {
        Calls << u"ftp"_s;
        if (!Next())
            return false;
        ftpPar = FtpAnswer;
        return true;
    }
    bool SelectZipFile(const QString& title, const QString& dir, QString& fileName) override
    {
        Calls << u"zip:"_s + title;
        // fileName is both the proposal and the answer, so the proposal is kept before File() may
        // overwrite it.
        LastDir = dir;
        LastFileName = fileName;
        return File(fileName);
    }
    bool BrowseDirectory(const QString& title, const QString&, QString& dir) override
    {
        Calls << u"dir:"_s + title;
        // Taken before File() for the same reason: afterwards dir may already hold the answer.
        LastDir = dir;
        return File(dir);
    }
    bool OpenTaskFile(const QString& title, const QString&, QString& fileName) override
    {
        Calls << u"open:"_s + title;
        return File(fileName);
    }
    bool SaveTaskFile(const QString& title, const QString&, QString& fileName) override
    {
        Calls << u"save:"_s + title;
        return File(fileName);
    }
    bool EditAccount(const QString&, const QString&, QString&, QString&) override
    {
        Calls << u"account"_s;
        return Next();
    }
    bool EditTextFilter(const QString&, const QString&, TTextFilter&) override
    {
        Calls << u"filter"_s;
        return Next();
    }
    bool EditRestBakSettings(const QString& title, TSecSettings&, TSecSettings&,
                             const QString&) override
    {
        Calls << u"bak:"_s + title;
        return Next();
    }
    // Cancels without a log entry and takes nothing from the scripts, so a call would not shift
    // the answers of later dialogs.
    bool EditTimeTolerance(QPoint, int&, bool&) override { return false; }
    bool EditLogSettings(QPoint, int&, QString&) override
    {
        Calls << u"logsettings"_s;
        return Next();
    }
    bool EditLogMode(QPoint, int&) override
    {
        Calls << u"logmode"_s;
        return Next();
    }
    bool EditMailSettings(const QString& caption, TMailData&, TMailMode& mode) override
    {
        Calls << u"mail:"_s + caption;
        if (!Next())
            return false;
        mode = MailAnswer;
        return true;
    }
    bool NewPassword(const QString&, QString& pwd, int) override
    {
        Calls << u"password"_s;
        if (!Next())
            return false;
        pwd = u"fixed"_s;
        return true;
    }
    bool EnterText(QPoint, const QString& title, const QString&, QString& text) override
    {
        // The prefilled text goes into the log before File() replaces it, so a test can check what
        // the user would find in the field, as in "text:Drive identifier:Drive-?".
        Calls << u"text:"_s + title + u':' + text;
        return File(text);
    }

private:
    // Takes one answer off the front. An empty queue and a queued false both cancel, but only the
    // latter uses up an entry.
    bool Next()
    {
        if (Confirm.empty())
            return false;
        const bool answer = Confirm.front();
        Confirm.pop_front();
        return answer;
    }
    // On a cancel value keeps what the caller passed in. An empty string in the queue would count
    // as an accepted, empty answer.
    bool File(QString& value)
    {
        if (Files.empty())
            return false;
        value = Files.front();
        Files.pop_front();
        return true;
    }
};

// Takes the place of the real runs: nothing is compared or connected, and the outcome is whatever
// the test put into the fields beforehand.
class TRecordingRuns : public TVerifyRuns
{
public:
    QStringList Calls;
    // Returned by local and FTP runs alike, so it must be set again when a test goes on to another
    // outcome.
    TBuResult Result = brOK;
    // Passed out by local runs only. The start test pairs 1 with a missing location and 2 with a
    // missing reference folder.
    int Status = 0;
    bool Connects = true;

    TBuResult RunLocalVerify(TVerifyEngine&, TRestoreHost&, bool Prompt, bool Quiet, int Mode,
                             int Wait, int& status) override
    {
        // The log puts Mode first, unlike the parameters, and flags print as 0 or 1: "local 1 0 1
        // 0" is mode 1, no prompt, quiet, wait 0.
        Calls << u"local %1 %2 %3 %4"_s.arg(Mode).arg(Prompt).arg(Quiet).arg(Wait);
        status = Status;
        return Result;
    }
    TBuResult RunFtpVerify(TVerifyEngine&, TRestoreHost&, bool, bool, int) override
    {
        Calls << u"ftp"_s;
        return Result;
    }
    // Reports Connects but leaves the connection pointer as it came. That is enough here, since
    // RunFtpVerify does not look at its arguments.
    bool ConnectFtp(const TFtpParams&, std::unique_ptr<TExtFtp>&) override
    {
        Calls << u"connect"_s;
        return Connects;
    }
};

// Records what a start asks of its surroundings, in order, so tests can check that the sleep lock
// is taken first and released again.
class TRecordingHost : public TRestoreHost
{
public:
    // Holds the last exit code set, -1 until a start sets one. It is not cleared between the cases
    // of a table.
    int Code = -1;
    QStringList Calls;
    bool Scheduler = false;

    int ExitCode() const override { return Code; }
    void SetExitCode(int code) override { Code = code; }
    // The two words do not contain each other, which matters because a test picks them out of the
    // log with a substring filter.
    void KeepAwake(bool on) override { Calls << (on ? u"awake"_s : u"asleep"_s); }
    void PerformAction(TBuResult result) override
    {
        Calls << u"action "_s + QString::number(int(result));
    }
    void CloseLogViewer() override { Calls << u"close viewer"_s; }
    bool SchedulerAvailable() const override { return Scheduler; }
    // Raises when MailFails is set, which lets a test break a start after it has begun; otherwise
    // the base class makes the report as usual.
    std::unique_ptr<TRunMailReport> MakeMailReport(TRunLog& log) override
    {
        if (MailFails)
            throw EQvError(u"no mailer"_s);
        return TRestoreHost::MakeMailReport(log);
    }
    bool MailFails = false;
    void TaskFileUsed(TMainPage kind, const QString& fileName) override
    {
        // Logs the name without its folder, so the expected text does not depend on where the
        // temporary directory lies.
        Calls << u"history "_s + QString::number(int(kind)) + u' ' + QFileInfo(fileName).fileName();
    }
};

// Accepts every timer and notes index, action and the task's file name. An empty log therefore
// means that no timer was asked for.
class TRecordingScheduler : public TToolScheduler
{
public:
    QStringList Calls;
    bool NewTimer(QPoint, int index, TQvAction action, const QString&,
                  const QString& taskFile) override
    {
        Calls << u"%1 %2 %3"_s.arg(index).arg(int(action)).arg(QFileInfo(taskFile).fileName());
        return true;
    }
};

// Wires one TVerifySetup to the recording objects and gives it a small directory tree. Setup is
// declared last, so it is destroyed first, while the objects it was given still exist.
class VerifySetupTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp skips the test body, so no test runs against paths in a
        // directory that was not created.
        ASSERT_TRUE(Dir.isValid());
        QDir().mkpath(Path(u"backup/sub"_s));
        QDir().mkpath(Path(u"reference"_s));
        // A directory that bears a task file's name. Saving a task to this path fails, which gives
        // the save tests their error without changing permissions.
        QDir().mkpath(Path(u"adir.vfj"_s));
        QFile zip(Path(u"backup/QV-Zip.zip"_s));
        ASSERT_TRUE(zip.open(QIODevice::WriteOnly));
        // Two bytes will do: the tests need an existing file with this name, and the recording
        // runs do not open it.
        zip.write("PK");
        zip.close();
        Setup.SetView(&View);
        Setup.SetDialogs(&Dialogs);
        Setup.SetRuns(&Runs);
        Setup.SetHost(&Host);
        Setup.SetScheduler(&Scheduler);
        // Location and reference both exist and Origin is off, so each test starts with a
        // comparison of two real folders and changes only what it is about.
        Setup.Options().Source = Path(u"backup"_s);
        Setup.Options().Dest = Path(u"reference"_s);
        Setup.Options().Origin = false;
    }
    // Takes the pointers back while all the recording objects are alive, so Setup holds none of
    // them when it is destroyed.
    void TearDown() override
    {
        Setup.SetView(nullptr);
        Setup.SetDialogs(nullptr);
        Setup.SetRuns(nullptr);
        Setup.SetHost(nullptr);
        Setup.SetScheduler(nullptr);
    }

    // Only joins the names, so the result may be missing on disk; a trailing slash in name is
    // kept, which the checks for a cut location rely on.
    QString Path(const QString& name) const { return Dir.path() + u'/' + name; }

    QTemporaryDir Dir;
    test::TScriptedPromptService Prompts;
    TRecordingView View;
    TScriptedDialogs Dialogs;
    TRecordingRuns Runs;
    TRecordingHost Host;
    TRecordingScheduler Scheduler;
    TVerifySetup Setup;
};

// --- layout and location

TEST_F(VerifySetupTest, ZipLayoutsAskForTheArchiveAndCancellingEmptiesTheLocation)
{
    // A folder as location: the archive picker opens at once, in that folder.
    Setup.VerifyModeClick(vmZip);
    // The file queue is empty, so this picker is cancelled; exactly one entry also shows that no
    // folder was asked for.
    EXPECT_EQ(Dialogs.Calls, QStringList {u"zip:Select zip archive for verification"_s});
    EXPECT_EQ(Dialogs.LastDir, Path(u"backup"_s));
    EXPECT_TRUE(Setup.Options().Source.isEmpty()) << "cancelled: no location";
    EXPECT_EQ(Setup.Options().VerifyMode, vmZip);
    EXPECT_FALSE(Setup.Options().Origin);
    EXPECT_EQ(Setup.EditStatus, esChanged);
    EXPECT_TRUE(View.SaveEnabled);
    EXPECT_EQ(View.Display.SourceImage, u"zip-sel"_s);
    EXPECT_FALSE(View.Controls[vcTargetChoice].Shown);
    EXPECT_FALSE(View.Controls[vcUnpack].Shown);
    EXPECT_FALSE(View.Controls[vcBakFiles].Shown);
    // The exclusion works both ways: the FTP test finds the two zip layouts disabled while FTP is
    // the location.
    EXPECT_FALSE(View.Controls[vcRbFtp].Enabled) << "FTP backups are separate files";

    // Per directory: the root folder first, then the archive in it.
    Dialogs.Calls.clear();
    // The cancelled picker has emptied the location, so it needs a folder again before the next
    // switch.
    Setup.Options().Source = Path(u"backup"_s);
    // The first entry answers the folder dialog, the second the archive picker.
    Dialogs.Files = {Path(u"backup"_s), Path(u"backup/sub/QV-Zip.zip"_s)};
    Setup.VerifyModeClick(vmFolderZip);
    EXPECT_EQ(Dialogs.Calls,
              (QStringList {u"dir:Select directory for verification"_s,
                            u"zip:Select zip archive in root folder for verification"_s}));
    // The archive becomes the location, while the folder chosen first is kept apart in ZipBase.
    EXPECT_EQ(Setup.Options().Source, Path(u"backup/sub/QV-Zip.zip"_s));
    EXPECT_EQ(Setup.Options().ZipBase, Path(u"backup"_s));
    EXPECT_TRUE(View.Controls[vcTargetChoice].Shown);

    // A cancelled root folder leaves everything as it was.
    Dialogs.Calls.clear();
    Setup.Options().Source = Path(u"backup"_s);
    // The layout is already vmFolderZip, yet setting it again with a folder as location asks for
    // the root. With the queue used up that is a cancel, and the archive picker does not follow.
    Setup.SetVerifyMode(vmFolderZip);
    EXPECT_EQ(Dialogs.Calls, QStringList {u"dir:Select directory for verification"_s});
    EXPECT_EQ(Setup.Options().Source, Path(u"backup"_s));

    // An existing archive is taken without asking.
    Dialogs.Calls.clear();
    // With a file that exists the location already fits the layout, so even a visible dialog has
    // nothing to ask.
    Setup.Options().Source = Path(u"backup/QV-Zip.zip"_s);
    Setup.VerifyModeClick(vmZip);
    EXPECT_TRUE(Dialogs.Calls.isEmpty());

    // Back to separate files: the archive path is cut to its folder.
    Setup.VerifyModeClick(vmSingle);
    // "backup/QV-Zip.zip" becomes "backup/": only the file name goes and the slash stays, so a
    // comparison with "backup" would fail.
    EXPECT_EQ(Setup.Options().Source, Path(u"backup/"_s));
    EXPECT_EQ(View.Display.SourceImage, u"dir-sel"_s);
    EXPECT_TRUE(View.Controls[vcRbFtp].Enabled);
    EXPECT_TRUE(View.Controls[vcBakFiles].Shown);
}

// Goes through the three ways to FTP in turn: settings cancelled, settings confirmed, and the
// dialog hidden.
TEST_F(VerifySetupTest, FtpLocationFallsBackToLocalWhenItsDialogIsCancelled)
{
    // Confirm is empty, so the settings dialog cancels. The switch has to be undone completely:
    // flag, page and edit status.
    Setup.FtpClick();
    EXPECT_EQ(Dialogs.Calls, QStringList {u"ftp"_s});
    EXPECT_FALSE(Setup.Options().VfFtp);
    EXPECT_EQ(View.Display.SourcePage, vpDir);
    EXPECT_EQ(Setup.EditStatus, esNew) << "nothing changed";

    // A single true confirms the settings dialog once, and FtpAnswer then replaces the parameters
    // as a whole.
    Dialogs.Confirm = {true};
    Dialogs.FtpAnswer.Host = u"ftp.example.org"_s;
    Dialogs.FtpAnswer.Directory = u"/backups"_s;
    Setup.FtpClick();
    EXPECT_TRUE(Setup.Options().VfFtp);
    EXPECT_EQ(Setup.EditStatus, esChanged);
    EXPECT_EQ(View.Display.SourcePage, vpFtp);
    EXPECT_EQ(View.Display.SourceImage, u"net-edit"_s);
    EXPECT_TRUE(View.Display.FtpUrl.contains(u"ftp.example.org"_s))
        << View.Display.FtpUrl.toStdString();
    EXPECT_FALSE(View.Controls[vcRbFolderZip].Enabled);
    EXPECT_FALSE(View.Controls[vcRbZip].Enabled);
    EXPECT_FALSE(View.Controls[vcBakFiles].Shown);

    Setup.LocalClick();
    EXPECT_FALSE(Setup.Options().VfFtp);
    EXPECT_TRUE(View.Controls[vcRbZip].Enabled);

    // An invisible dialog takes the FTP kind without asking.
    Dialogs.Calls.clear();
    View.Visible = false;
    // LocalClick has just turned FTP off, so the true read further down can only come from this
    // call.
    EXPECT_TRUE(Setup.SetFtpSource(true));
    EXPECT_TRUE(Dialogs.Calls.isEmpty());
    // And its handlers do nothing.
    Setup.LocalClick();
    // LocalClick would clear the flag in a visible dialog, as it did above; here it is ignored.
    EXPECT_TRUE(Setup.Options().VfFtp);
}

// The view stays visible here, so it is the loading itself that must keep the FTP settings dialog
// closed, not a hidden window.
TEST_F(VerifySetupTest, LoadingAnFtpTaskOpensNoDialog)
{
    TVerifyOptions o;
    o.VfFtp = true;
    o.FtpPar.Host = u"ftp.example.org"_s;
    o.Source = Path(u"backup"_s);
    QString error;
    ASSERT_TRUE(WriteVerifyTaskFile(Path(u"ftp.vfj"_s), o, error)) << error.toStdString();
    ASSERT_TRUE(Setup.LoadVerifyTask(Path(u"ftp.vfj"_s)));
    EXPECT_TRUE(Dialogs.Calls.isEmpty()) << Dialogs.Calls.join(u'|').toStdString();
    EXPECT_TRUE(Setup.Options().VfFtp);
    EXPECT_EQ(Setup.Options().FtpPar.Host, u"ftp.example.org"_s);
    EXPECT_EQ(Setup.EditStatus, esSaved);
    // The loading flag must not outlast the load.
    EXPECT_FALSE(Setup.LoadingTask);
}

// --- the openings for a backup destination

TEST_F(VerifySetupTest, OpeningsForABackupDestinationChooseTheLayoutAndStartAsNew)
{
    View.Visible = false; // the entries set the dialog up before it is shown
    Setup.Options().DefPwd = u"left over"_s;
    struct
    {
        // Modes 0 and 3 lead to separate files, 5 to a single archive and 7 to archives per
        // directory.
        int DestMode;
        QString Source;
        int Layout;
    } cases[] = {
        {0, Path(u"backup"_s), vmSingle},
        {3, Path(u"backup/%date%/x"_s), vmSingle},
        {5, Path(u"backup/QV-Zip.zip"_s), vmZip},
        {7, Path(u"backup/QV-Zip.zip"_s), vmFolderZip},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.DestMode);
        View.Modal = 0;
        // Leaves traces of an earlier task before each case, so the checks below show a real reset
        // of the loaded flag and the age mode rather than untouched defaults.
        Setup.VJobName = Path(u"old.vfj"_s);
        Setup.LoadedTask = true;
        Setup.Options().AgeMode = 5;
        EXPECT_TRUE(Setup
                        .VerifyDir(Path(u"task.buj"_s), c.Source, Path(u"backup"_s), QString(),
                                   u"Drive-"_s, c.DestMode, true)
                        .isEmpty());
        EXPECT_EQ(View.Modal, 1);
        EXPECT_EQ(Setup.Options().VerifyMode, c.Layout);
        // "Drive-" comes in without a placeholder and gets the question mark appended.
        EXPECT_EQ(Setup.Options().DriveIdent, u"Drive-?"_s);
        // Follows the last argument of VerifyDir: true compares with the original drives, while
        // the call with false further down uses the folder passed in. Archives per directory keep
        // it too, unlike after a click on that layout.
        EXPECT_TRUE(Setup.Options().Origin);
        EXPECT_TRUE(Setup.Options().UnpackCB);
        EXPECT_EQ(Setup.Options().AgeMode, 0);
        EXPECT_EQ(Setup.Options().ProtMode, TestLogMode(8));
        EXPECT_EQ(Setup.BuJobName, Path(u"task.buj"_s));
        EXPECT_FALSE(Setup.LoadedTask);
        EXPECT_EQ(Setup.EditStatus, esNew);
        EXPECT_TRUE(Dialogs.Calls.isEmpty()) << "existing archives need no picker";
    }
    // The location stops before its first placeholder.
    Setup.VerifyDir(QString(), Path(u"backup/%date%/x"_s), QString(), Path(u"reference"_s), u"D?"_s,
                    2, false);
    // "backup/%date%/x" is cut to "backup/", the part that is the same for every backup.
    EXPECT_EQ(Setup.Options().Source, Path(u"backup/"_s));
    EXPECT_FALSE(Setup.Options().Origin);
    EXPECT_EQ(Setup.Options().Dest, Path(u"reference"_s));
    // The reference folder also becomes the newest history entry. value(0) gives an empty string
    // for an empty list, so a missing entry fails the check instead of crashing.
    EXPECT_EQ(Setup.Options().DestHistory.value(0), Path(u"reference"_s));

    // An FTP destination: no FTP dialog, no case change, the directory before its placeholder.
    TFtpParams ftp;
    ftp.Host = u"ftp.example.org"_s;
    ftp.Directory = u"/backups/%date%/full"_s;
    // Set to something other than tcNone so that the check below can tell a reset from a copied
    // value.
    ftp.CaseMode = tcLower;
    Setup.VerifyFTP(ftp, Path(u"task.buj"_s), QString(), u"Drive-"_s);
    EXPECT_TRUE(Dialogs.Calls.isEmpty());
    EXPECT_TRUE(Setup.Options().VfFtp);
    EXPECT_EQ(Setup.Options().VerifyMode, vmSingle);
    EXPECT_EQ(Setup.Options().FtpPar.CaseMode, tcNone);
    // "/backups/%date%/full" is cut in the same way as a local path, and the slash stays.
    EXPECT_EQ(Setup.Options().FtpPar.Directory, u"/backups/"_s);
    EXPECT_EQ(Setup.EditStatus, esNew);
}

// --- age, drive identifier, mail

TEST_F(VerifySetupTest, ABackupTaskThatCannotBeReadIsSaidAndTheDialogOpensWithDefaults)
{
    // Taking away read permission does not stop root, so the rest needs an ordinary user; a true
    // from the helper ends the test here.
    if (test::RanAsNobody())
        return;
    const QString buj = Path(u"locked.buj"_s);
    {
        QFile f(buj);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Global]\r\nDestination=/media/backup\r\n");
    }
    // The file exists but its owner may only write it, so the read fails for lack of permission
    // and not because the file is missing.
    ASSERT_TRUE(QFile::setPermissions(buj, QFileDevice::WriteOwner));
    Setup.VerifyNew(buj);
    // Asserted, not just expected, because the next lines index the first message.
    ASSERT_EQ(Prompts.Messages.size(), 1u);
    EXPECT_TRUE(Prompts.Messages[0].Msg.contains(buj)) << Prompts.Messages[0].Msg.toStdString();
    EXPECT_EQ(Prompts.Messages[0].Type, mdtError);
    // Even after the error the dialog counts as new, so there is no change to be saved.
    EXPECT_EQ(Setup.EditStatus, esNew);
}

// In the steps below the mode is the radio value plus twice the unit index: newer, 4, with unit 2
// gives 8; older, 3, with unit 3 gives 9. Odd values are older and even ones newer, so a change of
// unit must move in steps of two.
TEST_F(VerifySetupTest, TheUnitComboKeepsOlderOrNewer)
{
    Setup.AgeRadioClick(4); // "All newer than"
    EXPECT_EQ(View.Display.CountHint, u"Enter number of days"_s);
    Setup.TimeUnitsChange(2); // "months"
    EXPECT_EQ(Setup.Options().AgeMode, 8);
    EXPECT_EQ(View.Display.CountHint, u"Enter number of months"_s);
    EXPECT_TRUE(View.Controls[vcDateGroup].Shown);
    EXPECT_EQ(View.Display.DatePage, vpPeriod);
    Setup.AgeRadioClick(3); // "All older than"
    Setup.TimeUnitsChange(3);
    EXPECT_EQ(Setup.Options().AgeMode, 9);
    // A fixed date needs no count and unit, so the group stays but shows its other page.
    Setup.AgeRadioClick(11);
    EXPECT_EQ(View.Display.DatePage, vpDate);
    Setup.AgeRadioClick(0);
    EXPECT_FALSE(View.Controls[vcDateGroup].Shown);
    EXPECT_EQ(Setup.EditStatus, esChanged);

    // Controls set from code while the dialog is hidden call no handler.
    View.Visible = false;
    // The mode was 0 before the dialog was hidden; a handler that still ran would leave 4 or a
    // value derived from it.
    Setup.AgeRadioClick(4);
    Setup.TimeUnitsChange(1);
    EXPECT_EQ(Setup.Options().AgeMode, 0);
}

// The placeholder is added at both ends: to the stored text before the input opens and to the
// answer when it comes back without one.
TEST_F(VerifySetupTest, TheDriveIdentifierAlwaysHoldsThePlaceholder)
{
    Setup.Options().DriveIdent = u"Drive-"_s;
    Dialogs.Files = {u"Laufwerk-"_s};
    Setup.DriveIdClick();
    EXPECT_EQ(Dialogs.Calls, QStringList {u"text:Drive identifier:Drive-?"_s})
        << "prefilled with ?";
    EXPECT_EQ(Setup.Options().DriveIdent, u"Laufwerk-?"_s);
    EXPECT_EQ(View.Display.DriveIdHint, u"Drive identifier = Laufwerk-?"_s);
    EXPECT_EQ(Setup.EditStatus, esChanged);

    // A cancelled input changes nothing.
    Dialogs.Calls.clear();
    // Set by hand so that a change reported by the cancelled input would show. The file queue is
    // empty now, which is what cancels it.
    Setup.SetEditStatus(esSaved);
    Setup.DriveIdClick();
    EXPECT_EQ(Setup.Options().DriveIdent, u"Laufwerk-?"_s);
    EXPECT_EQ(Setup.EditStatus, esSaved);
}

TEST_F(VerifySetupTest, CheckingMailOpensItsSettingsAndACancelSwitchesItOff)
{
    // The mail dialog's caption uses the task name without folder and extension, hence "weekly".
    Setup.VJobName = Path(u"weekly.vfj"_s);
    Setup.MailCheckClick(true);
    EXPECT_EQ(Dialogs.Calls, QStringList {u"mail:Verify task: weekly"_s});
    EXPECT_EQ(Setup.Options().MailMode, mmNone);
    Dialogs.Confirm = {true};
    // Differs from the stub's default mmAlways, so the check proves that the mode comes from this
    // answer.
    Dialogs.MailAnswer = mmError;
    Setup.MailCheckClick(true);
    EXPECT_EQ(Setup.Options().MailMode, mmError);
    Setup.MailCheckClick(false);
    EXPECT_EQ(Setup.Options().MailMode, mmNone);
    EXPECT_EQ(Setup.EditStatus, esChanged);
}

// --- the save question

TEST_F(VerifySetupTest, SaveQuestionTable)
{
    // Result 0 means nothing is left to save, 1 that saving was declined for a task without a
    // file, 2 that the question was cancelled or the save did not succeed. Declining with a known
    // file name also resets the status to esSaved, though nothing is written.
    struct
    {
        const char* Name;
        TEditStatus Status;
        QString JobName; // empty: unsaved
        int Answer; // -1: no question
        QString SaveAs; // the save dialog's answer, empty: cancelled
        int Result;
        TEditStatus After;
        // The expected text, empty where the row leaves it unchecked.
        QString Question;
    } cases[] = {
        {"not changed", esSaved, QString(), -1, QString(), 0, esSaved, QString()},
        {"new, not changed", esNew, QString(), -1, QString(), 0, esNew, QString()},
        {"cancel", esChanged, Path(u"t.vfj"_s), mrCancel, QString(), 2, esChanged,
         u"Save changed task to \""_s + Path(u"t.vfj"_s) + u"\"?"_s},
        {"no, unsaved", esChanged, QString(), mrNo, QString(), 1, esChanged,
         u"Save verify task?"_s},
        {"no, saved", esChanged, Path(u"t.vfj"_s), mrNo, QString(), 0, esSaved, QString()},
        {"yes, saved", esChanged, Path(u"t.vfj"_s), mrYes, QString(), 0, esSaved, QString()},
        {"yes, unsaved, save as", esChanged, QString(), mrYes, Path(u"new.vfj"_s), 0, esSaved,
         QString()},
        {"yes, unsaved, save as cancelled", esChanged, QString(), mrYes, QString(), 2, esChanged,
         QString()},
        {"yes, the save fails", esChanged, Path(u"adir.vfj"_s), mrYes, QString(), 2, esChanged,
         QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Answers and messages left by one row would be taken for those of the next, so they are
        // emptied first.
        Prompts.Answers.clear();
        Prompts.Messages.clear();
        Dialogs.Files.clear();
        Setup.VJobName = c.JobName;
        Setup.LoadedTask = false;
        Setup.SetEditStatus(c.Status);
        if (c.Answer >= 0)
            Prompts.Answers.push_back(c.Answer);
        if (!c.SaveAs.isEmpty())
            Dialogs.Files.push_back(c.SaveAs);
        EXPECT_EQ(Setup.QuerySaveChanges(), c.Result);
        EXPECT_EQ(Setup.EditStatus, c.After);
        if (c.Answer < 0) {
            EXPECT_TRUE(Prompts.Messages.empty());
        } else {
            ASSERT_FALSE(Prompts.Messages.empty());
            // The question is the first message; a failed save adds its own error after it, so the
            // last one would be the wrong one to look at.
            EXPECT_EQ(Prompts.Messages.front().DefaultButton, mbNo);
            if (!c.Question.isEmpty()) {
                EXPECT_EQ(Prompts.Messages.front().Msg, c.Question);
            }
        }
        // A failed save keeps the name the task had.
        if (c.Result == 2 && c.Answer == mrYes) {
            EXPECT_EQ(Setup.VJobName, c.JobName);
            EXPECT_FALSE(Setup.LoadedTask);
        }
    }
}

TEST_F(VerifySetupTest, AFailedSaveStaysUnsaved)
{
    Setup.VJobName = Path(u"old.vfj"_s);
    Setup.SetEditStatus(esChanged);
    // The target is a directory, so the write cannot succeed. The old name must survive, or a
    // later save would go to the path that failed.
    EXPECT_FALSE(Setup.SaveVerifyTask(Path(u"adir.vfj"_s)));
    EXPECT_EQ(Setup.EditStatus, esChanged);
    EXPECT_EQ(Setup.VJobName, Path(u"old.vfj"_s));
    EXPECT_FALSE(Setup.LoadedTask);
    ASSERT_FALSE(Prompts.Asked.isEmpty());
    // The error is expected as the last thing said.
    EXPECT_EQ(Prompts.Asked.back(), u"Error saving task \""_s + Path(u"adir.vfj"_s) + u"\"!"_s);
    EXPECT_TRUE(View.SaveEnabled);
}

// --- task files through the dialog

TEST_F(VerifySetupTest, SavedTaskLoadsBackThroughTheDialog)
{
    // A reference to the live options: assignments below act as edits in the dialog, and after the
    // load the same name reads what the task brought in.
    TVerifyOptions& o = Setup.Options();
    o.VerifyMode = vmSingle;
    o.AgeMode = 6;
    o.TimeCount = 3;
    o.Origin = false;
    o.UnpackCB = false;
    o.NoDecrypt = true;
    o.DriveIdent = u"Disk-?"_s;
    o.DefPwd = u"fixed secret"_s;
    o.FilterMode = fmInclude;
    o.Filter = u"*.txt"_s;
    Dialogs.Files = {Path(u"round.vfj"_s)};
    Setup.SetEditStatus(esChanged);
    ASSERT_TRUE(Setup.SaveTaskAs());
    EXPECT_EQ(Setup.VJobName, Path(u"round.vfj"_s));
    EXPECT_TRUE(Setup.LoadedTask);
    EXPECT_EQ(Setup.EditStatus, esSaved);
    EXPECT_FALSE(View.SaveEnabled);
    EXPECT_TRUE(View.Caption.contains(u"round"_s)) << View.Caption.toStdString();
    // Built once, because saving and opening must each put the same entry into the history.
    const QString history = u"history "_s + QString::number(int(mpVerify)) + u" round.vfj"_s;
    EXPECT_EQ(Host.Calls, QStringList {history});
    // Readable by its owner only: it holds the password.
    EXPECT_EQ(QFileInfo(Path(u"round.vfj"_s)).permissions()
                  & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::Permissions());

    // Something else in the dialog, then the task loaded back.
    o.Source = Path(u"reference"_s);
    // These values differ from the saved ones, so finding the old ones again shows that they came
    // from the file.
    o.AgeMode = 0;
    o.DefPwd.clear();
    o.DriveIdent = u"X-?"_s;
    o.Filter = u"*"_s;
    // Marks the edits as saved, so there is no change that a save question could be about.
    Setup.SetEditStatus(esSaved);
    Host.Calls.clear();
    Dialogs.Files = {Path(u"round.vfj"_s)};
    ASSERT_TRUE(Setup.OpenTaskFile());
    EXPECT_EQ(Dialogs.Calls.back(), u"open:Load verify task"_s);
    EXPECT_EQ(o.Source, Path(u"backup"_s));
    EXPECT_EQ(o.AgeMode, 6);
    EXPECT_EQ(o.TimeCount, 3);
    EXPECT_FALSE(o.Origin);
    EXPECT_FALSE(o.UnpackCB);
    EXPECT_TRUE(o.NoDecrypt);
    EXPECT_EQ(o.DriveIdent, u"Disk-?"_s);
    EXPECT_EQ(o.DefPwd, u"fixed secret"_s);
    EXPECT_EQ(o.FilterMode, fmInclude);
    EXPECT_EQ(o.Filter, u"*.txt"_s);
    EXPECT_EQ(View.Display.PasswordImage, u"key-run"_s);
    EXPECT_EQ(Setup.EditStatus, esSaved);
    // The log was cleared after saving, so this entry comes from opening the file.
    EXPECT_EQ(Host.Calls, QStringList {history});
}

// Archives per directory of a backup separated by drives are compared with the drives: a task
// saved so keeps that comparison when it is read, opened and run, and after the snapshot of a
// dialog in that layout is put back. Only switching to the layout picks the chosen folder.
TEST_F(VerifySetupTest, ArchivesPerDirectoryKeepTheComparisonWithTheDrives)
{
    // Serves twice: written to the task file first, and later assigned as the dialog's own
    // options.
    TVerifyOptions saved;
    saved.VerifyMode = vmFolderZip;
    saved.Source = Path(u"backup/QV-Zip.zip"_s);
    saved.ZipBase = Path(u"backup"_s);
    saved.Origin = true;
    QString error;
    const QString task = Path(u"drives.vfj"_s);
    ASSERT_TRUE(WriteVerifyTaskFile(task, saved, error)) << error.toStdString();

    ASSERT_TRUE(Setup.LoadVerifyTask(task));
    EXPECT_EQ(Setup.Options().VerifyMode, vmFolderZip);
    EXPECT_TRUE(Setup.Options().Origin) << "read";
    // Puts back the fixture's options, where Origin is off. Without this the next check could pass
    // on the value left by this load.
    Setup.FormClose();

    Dialogs.Files = {task};
    ASSERT_TRUE(Setup.OpenTaskFile());
    EXPECT_TRUE(Setup.Options().Origin) << "opened";
    EXPECT_EQ(View.Display.DestPage, vpOrigin);
    Setup.FormClose();

    View.Visible = false;
    Runs.Calls.clear();
    Runs.Result = brOK;
    Runs.Status = 0;
    EXPECT_EQ(Setup.StartVerify(task, 0, 0, 0, iaQuiet), brOK);
    // The leading 1 is the layout, vmFolderZip; then no prompt, quiet, and no waiting time. A
    // refused start would leave the log empty.
    EXPECT_EQ(Runs.Calls, QStringList {u"local 1 0 1 0"_s}) << "run, not refused";
    EXPECT_EQ(Host.Code, exOK);

    // The dialog's own options in that layout, set aside and put back.
    View.Visible = true;
    // Replaces all options directly instead of clicking the layout, because the click would switch
    // Origin off.
    Setup.Options() = saved;
    ASSERT_TRUE(Setup.LoadVerifyTask(task));
    Setup.FormClose();
    EXPECT_EQ(Setup.Options().VerifyMode, vmFolderZip);
    EXPECT_TRUE(Setup.Options().Origin) << "put back";

    // Switching to the layout compares with the chosen folder.
    Setup.VerifyModeClick(vmSingle);
    // Selects the comparison with the drives once more, so that the false below is the doing of
    // the switch to the layout.
    Setup.TargetClick(true);
    Setup.VerifyModeClick(vmFolderZip);
    EXPECT_FALSE(Setup.Options().Origin);
}

TEST_F(VerifySetupTest, ClosingPutsBackWhatTheDialogShowedBeforeTheTasks)
{
    // Writes a task file and returns its path. It uses EXPECT because a failing ASSERT returns
    // without a value, which a function returning QString does not allow.
    const auto task = [this](const QString& name, const QString& source) {
        TVerifyOptions o;
        o.Source = source;
        o.AgeMode = 2;
        o.DefPwd = u"task password"_s;
        QString error;
        EXPECT_TRUE(WriteVerifyTaskFile(Path(name), o, error)) << error.toStdString();
        return Path(name);
    };
    const QString first = task(u"first.vfj"_s, Path(u"backup/sub"_s));
    const QString second = task(u"second.vfj"_s, Path(u"reference"_s));
    Setup.Options().AgeMode = 0;
    // Two loads in a row: the snapshot must date from before the first. If the second load took a
    // new one, closing would bring back "backup/sub" instead of "backup".
    ASSERT_TRUE(Setup.LoadVerifyTask(first));
    ASSERT_TRUE(Setup.LoadVerifyTask(second));
    EXPECT_EQ(Setup.Options().Source, Path(u"reference"_s));
    // Puts a password into the engine as a run might leave it, to see that closing clears that one
    // as well as the task's own.
    Setup.Engine().CryptPwd = "run password";

    Setup.FormClose();
    EXPECT_EQ(Setup.Options().Source, Path(u"backup"_s)) << "the dialog's own location";
    EXPECT_EQ(Setup.Options().AgeMode, 0);
    EXPECT_FALSE(Setup.LoadedTask);
    EXPECT_TRUE(Setup.Options().DefPwd.isEmpty());
    EXPECT_TRUE(Setup.Engine().CryptPwd.isEmpty());
    EXPECT_EQ(Setup.Options().MailMode, mmNone);
    // Closed options count as saved, so the next opening does not start with a pending change.
    EXPECT_EQ(Setup.EditStatus, esSaved);
    EXPECT_TRUE(Host.Calls.contains(u"close viewer"_s));
    EXPECT_TRUE(Dialogs.Calls.isEmpty()) << "putting back opens nothing";
}

// --- the interactive start

TEST_F(VerifySetupTest, StartChecksTheFieldsAndActsOnTheResult)
{
    // Empty fields are refused before any run, so Runs is false there. Missing paths are found by
    // the run, and its Status selects the box: 1 names the location, as a file for an archive and
    // a directory otherwise, 2 the reference.
    struct
    {
        const char* Name;
        QString Source;
        QString Dest;
        int Mode;
        TBuResult Result;
        int Status;
        QString Box; // empty: none
        bool Runs;
        bool Action;
    } cases[] = {
        {"no location", QString(), Path(u"reference"_s), vmSingle, brOK, 0,
         u"Please specify the directory to be verified!"_s, false, false},
        {"no reference", Path(u"backup"_s), QString(), vmSingle, brOK, 0,
         u"Please specify the directory used for verification!"_s, false, false},
        {"location missing", Path(u"gone"_s), Path(u"reference"_s), vmSingle, brError, 1,
         u"Could not find directory: \""_s + Path(u"gone"_s) + u"\""_s, true, false},
        {"archive missing", Path(u"gone.zip"_s), Path(u"reference"_s), vmZip, brError, 1,
         u"File\n\""_s + Path(u"gone.zip"_s) + u"\"\nnot found!"_s, true, false},
        {"reference missing", Path(u"backup"_s), Path(u"gone"_s), vmSingle, brError, 2,
         u"Could not find directory: \""_s + Path(u"gone"_s) + u"\""_s, true, false},
        {"verified", Path(u"backup"_s), Path(u"reference"_s), vmSingle, brOK, 0, QString(), true,
         false},
        {"standby chosen", Path(u"backup"_s), Path(u"reference"_s), vmSingle, brStandby, 0,
         QString(), true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Runs.Calls.clear();
        Host.Calls.clear();
        Prompts.Asked.clear();
        Setup.Options().Source = c.Source;
        Setup.Options().Dest = c.Dest;
        Setup.Options().Origin = false;
        // Set directly, since the layout's click handler would open a picker for a missing
        // archive.
        Setup.Options().VerifyMode = c.Mode;
        Runs.Result = c.Result;
        Runs.Status = c.Status;
        Setup.SetEditStatus(esNew);
        Setup.StartClick();
        EXPECT_EQ(Setup.EditStatus, esChanged) << "a new task counts as changed";
        EXPECT_EQ(Runs.Calls.size(), c.Runs ? 1 : 0);
        if (c.Runs) {
            // A start from the dialog prompts and is not quiet, hence the fixed 1 and 0; the
            // waiting time comes from the program settings.
            EXPECT_EQ(
                Runs.Calls.front(),
                u"local %1 1 0 %2"_s.arg(c.Mode).arg(ProgramSettings.ViewSettings.AutoWaitTime));
        }
        if (c.Box.isEmpty()) {
            EXPECT_TRUE(Prompts.Asked.isEmpty()) << Prompts.Asked.join(u'|').toStdString();
        } else {
            EXPECT_EQ(Prompts.Asked, QStringList {c.Box});
        }
        // Only the standby row hands its result on to the host.
        EXPECT_EQ(Host.Calls.contains(u"action "_s + QString::number(int(brStandby))), c.Action);
        // Holds for the refused starts too: the sleep lock comes before the field checks and is
        // released on every path in the table.
        EXPECT_EQ(Host.Calls.value(0), u"awake"_s);
        EXPECT_TRUE(Host.Calls.contains(u"asleep"_s));
        // The exit code stays exOK even in the rows that end with brError, because the user has
        // already seen the box.
        EXPECT_EQ(Host.Code, exOK);
    }
    // The histories take the fields of a run.
    EXPECT_EQ(Setup.Options().SourceHistory.value(0), Path(u"backup"_s));

    // FTP: a connection that fails says so and runs nothing.
    Runs.Calls.clear();
    Prompts.Asked.clear();
    // The other fields are still those of the last row, so a reference folder is given and the
    // start gets as far as connecting.
    Setup.Options().VfFtp = true;
    Runs.Connects = false;
    Setup.StartClick();
    EXPECT_EQ(Runs.Calls, QStringList {u"connect"_s});
    ASSERT_EQ(Prompts.Asked.size(), 1);
    // Only the beginning is compared, as the text goes on after the colon.
    EXPECT_TRUE(Prompts.Asked.front().startsWith(u"Connection to FTP server failed: "_s));
}

// An FTP task that compares with a selected folder but names none is refused before anything
// connects: the references would be looked for below the working folder. Started from a task
// file the run ends as an invalid task (the box only when someone watches); compared with the
// source folders or with a folder given, it connects and runs.
TEST_F(VerifySetupTest, AnFtpTaskWithoutItsReferenceFolderIsRefusedBeforeConnecting)
{
    const QString refused = u"Please specify the directory used for verification!"_s;
    const struct
    {
        const char* Name;
        bool Origin;
        QString Dest;
        // Decides only whether the box appears; result and exit code are the same for the quiet
        // and the watched start.
        TInteraction Ia;
        TBuResult Result;
        int Exit;
        bool Box;
        // An empty list proves that the refusal came before the connection; a check made later
        // would leave "connect" in it.
        QStringList Calls;
    } cases[] = {
        {"selected folder, none given, quiet",
         false,
         QString(),
         iaQuiet,
         brError,
         exInvalidTask,
         false,
         {}},
        {"selected folder, none given, watched",
         false,
         QString(),
         iaPrompt,
         brError,
         exInvalidTask,
         true,
         {}},
        {"selected folder given",
         false,
         Path(u"reference"_s),
         iaQuiet,
         brOK,
         exOK,
         false,
         {u"connect"_s, u"ftp"_s}},
        {"compared with the source folders",
         true,
         QString(),
         iaQuiet,
         brOK,
         exOK,
         false,
         {u"connect"_s, u"ftp"_s}},
    };
    View.Visible = false;
    Runs.Result = brOK;
    Runs.Connects = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TVerifyOptions o;
        o.VfFtp = true;
        // A loopback address that is stored in the task but not contacted, since the recording
        // runs only log the call.
        o.FtpPar.Host = u"127.0.0.1"_s;
        o.FtpPar.Directory = u"/backup"_s;
        o.Origin = c.Origin;
        o.Dest = c.Dest;
        QString error;
        const QString task = Path(u"ftp.vfj"_s);
        ASSERT_TRUE(WriteVerifyTaskFile(task, o, error)) << error.toStdString();
        // Nothing of the dialog stands in for the folder the task lacks.
        Setup.Options().Dest.clear();
        Setup.Options().DestHistory.clear();
        Runs.Calls.clear();
        Prompts.Asked.clear();
        EXPECT_EQ(Setup.StartVerify(task, 0, 0, 0, c.Ia), c.Result);
        EXPECT_EQ(Host.Code, c.Exit);
        EXPECT_EQ(Runs.Calls, c.Calls);
        EXPECT_EQ(Prompts.Asked, c.Box ? QStringList {refused} : QStringList())
            << Prompts.Asked.join(u'|').toStdString();
    }

    // The dialog's start says so in its box and connects neither.
    View.Visible = true;
    // The last table row connected and ran, so the log must be emptied before an empty one can
    // mean anything.
    Runs.Calls.clear();
    Prompts.Asked.clear();
    Setup.Options().VfFtp = true;
    Setup.Options().FtpPar.Host = u"127.0.0.1"_s;
    Setup.Options().Origin = false;
    Setup.Options().Dest.clear();
    Setup.StartClick();
    EXPECT_TRUE(Runs.Calls.isEmpty()) << Runs.Calls.join(u'|').toStdString();
    EXPECT_EQ(Prompts.Asked, QStringList {refused});
}

// A start whose reports cannot be made raises to its caller, and the system may sleep again.
TEST_F(VerifySetupTest, TheSystemMaySleepAgainWhenAStartRaises)
{
    TVerifyOptions o;
    o.Source = Path(u"backup"_s);
    QString error;
    ASSERT_TRUE(WriteVerifyTaskFile(Path(u"task.vfj"_s), o, error)) << error.toStdString();
    Host.MailFails = true;
    // The two ways to start, from the button and from a task file, kept as functions so the same
    // checks run on both.
    const std::function<void()> starts[] = {
        [this] { (void)Setup.StartClick(); },
        [this] { (void)Setup.StartVerify(Path(u"task.vfj"_s), 0, 0, 0, iaQuiet); },
    };
    for (const auto& start : starts) {
        Host.Calls.clear();
        // The exception has to reach the caller; turning it into a message inside would fail here.
        EXPECT_THROW(start(), EQvError);
        // Exactly one of each: a second release would be as wrong as a missing one, because the
        // calls must stay paired even when the start is left by an exception.
        EXPECT_EQ(Host.Calls.filter(u"awake"_s), QStringList {u"awake"_s});
        EXPECT_EQ(Host.Calls.filter(u"asleep"_s), QStringList {u"asleep"_s});
    }
    Host.MailFails = false;
}

TEST_F(VerifySetupTest, ScheduledTaskSavesFirstAndMakesAVerifyTimer)
{
    Host.Scheduler = true;
    // The host's answer changed after the fixture was set up, so the controls must be worked out
    // again before the button is enabled.
    Setup.Refresh();
    EXPECT_TRUE(View.Controls[vcSchedTask].Enabled);
    // "Use current settings?" Yes: an unsaved task goes through the save dialog.
    Prompts.Answers = {mrYes};
    // Answers the save dialog, which opens because the task has no file yet; the timer needs a
    // file that it can name.
    Dialogs.Files = {Path(u"timer.vfj"_s)};
    Setup.SchedTaskClick({});
    EXPECT_TRUE(QFileInfo::exists(Path(u"timer.vfj"_s)));
    // The timer refers to the file just saved, so saving has to come first.
    EXPECT_EQ(Scheduler.Calls, QStringList {u"-1 %1 timer.vfj"_s.arg(int(paVerify))});
    // A cancelled save makes no timer.
    Scheduler.Calls.clear();
    // Makes the task unsaved again. Otherwise the name from the first round would do and no save
    // dialog would open to be cancelled.
    Setup.VJobName.clear();
    Setup.LoadedTask = false;
    Prompts.Answers = {mrYes};
    // The question is answered with yes, but the file queue is empty, so the save is cancelled and
    // the whole step must stop there.
    Setup.SchedTaskClick({});
    EXPECT_TRUE(Scheduler.Calls.isEmpty());
}

} // namespace
