/*
 * Exercises TRestoreSetup without a window, real dialogs or real restore runs. Recording doubles
 * for its view, dialogs, runs, host and scheduling are plugged in by the fixture; a test sets
 * options or queues answers, calls a handler on Setup, and then compares the options, the last
 * state pushed to the view, the prompts and the recorded calls. Queued dialog answers are used up
 * from the front and an empty queue means cancel, so the order of scripting and calling matters.
 * Task and settings files go to a temporary directory. The two tests at the end work without the
 * fixture, on objects that have no doubles attached.
 */
#include "restore/RestoreSetup.h"
#include "restore/RestoreSettings.h"

#include "base/BuConsts.h"
#include "base/ExitStatus.h"
#include "base/Prompts.h"
#include "base/QvUtils.h"
#include "platform/DateTime.h"
#include "services/ExtFtp.h"

#include "ScriptedPrompts.h"
#include "TestUtils.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <vector>

using namespace qv;
using namespace Qt::StringLiterals;

namespace {

// Keeps only the latest value of what it is shown, apart from the two counters. Shown and Display
// are copies, so they do not follow options changed after the last ShowOptions.
class TRecordingView : public TRestoreView
{
public:
    // Answer of IsShown. It starts true because the radio button handlers do nothing while the
    // window is hidden.
    bool Visible = true;
    bool SaveEnabled = false;
    QString Caption;
    TRestoreOptions Shown;
    TRestoreDisplay Display;
    TRestoreControls Controls;
    // Number of starts: SetRunning(false) leaves it as it is.
    int Running = 0;

    void ShowOptions(const TRestoreOptions& options, const TRestoreDisplay& display) override
    {
        Shown = options;
        Display = display;
    }
    void ApplyControls(const TRestoreControls& controls) override { Controls = controls; }
    void SetCaption(const QString& caption) override { Caption = caption; }
    void SetSaveEnabled(bool enabled) override { SaveEnabled = enabled; }
    bool IsShown() const override { return Visible; }
    // A null point will do, because the dialog double ignores the positions it is given.
    QPoint Corner(TRestoreCorner /*corner*/) const override { return {}; }
    void SetRunning(bool running) override { Running += running ? 1 : 0; }
    // Number of times the window was opened. ShowModal returns at once, so a test never blocks,
    // and 0 proves that no window came up.
    int Modal = 0;
    void ShowModal() override { ++Modal; }
};

// Answers every dialog from its own script (an empty script cancels) and keeps what it was
// asked.
class TScriptedDialogs : public TRestoreDialogs
{
public:
    // One entry per dialog in the order they were opened, with the title appended where the same
    // kind of dialog can appear under different titles.
    QStringList Calls;
    std::deque<QString> Files; // answers of the zip, folder, open and save dialogs
    std::deque<bool> Confirm; // answers of the other dialogs
    // Folder proposed to the last zip, folder, open or save dialog; the other dialogs leave the
    // old value in place.
    QString LastDir;
    // Name proposed to the zip picker, noted before the answer overwrites it.
    QString LastFileName;
    TFtpParams FtpAnswer;

    // FtpAnswer reaches the caller only on a confirmed dialog. A cancel leaves ftpPar untouched,
    // so a test can check that nothing changed.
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
        LastDir = dir;
        LastFileName = fileName;
        return File(fileName);
    }
    bool BrowseDirectory(const QString& title, const QString& /*homeDir*/, QString& dir) override
    {
        Calls << u"dir:"_s + title;
        LastDir = dir;
        return File(dir);
    }
    bool OpenTaskFile(const QString& title, const QString& dir, QString& fileName) override
    {
        Calls << u"open:"_s + title;
        LastDir = dir;
        return File(fileName);
    }
    bool SaveTaskFile(const QString& title, const QString& dir, QString& fileName) override
    {
        Calls << u"save:"_s + title;
        LastDir = dir;
        return File(fileName);
    }
    // This dialog and those below that only call Next() confirm or cancel without editing their
    // arguments. Whatever changes after a confirmed one was therefore done by the setup itself.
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
    bool EditRestBakSettings(const QString&, TSecSettings&, TSecSettings&, const QString&) override
    {
        Calls << u"bak"_s;
        return Next();
    }
    bool EditTimeTolerance(QPoint, int&, bool&) override
    {
        Calls << u"time"_s;
        return Next();
    }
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
    bool EditMailSettings(const QString& caption, TMailData&, TMailMode&) override
    {
        Calls << u"mail:"_s + caption;
        return Next();
    }
    bool NewPassword(const QString&, QString& pwd, int) override
    {
        Calls << u"password"_s;
        if (!Next())
            return false;
        pwd = u"fixed"_s;
        return true;
    }
    // Draws its answer from Files, not from Confirm. The offered text is logged first because
    // File() overwrites it.
    bool EnterText(QPoint, const QString& title, const QString&, QString& text) override
    {
        Calls << u"text:"_s + title + u':' + text;
        return File(text);
    }

private:
    // Takes one answer per dialog. With Confirm = {true} the first dialog is confirmed and the
    // second, finding the queue empty, is cancelled.
    bool Next()
    {
        if (Confirm.empty())
            return false;
        const bool answer = Confirm.front();
        Confirm.pop_front();
        return answer;
    }
    // An empty queue cancels and leaves value alone, while a queued empty string counts as a
    // confirmed, empty entry. The drive identifier test depends on that difference.
    bool File(QString& value)
    {
        if (Files.empty())
            return false;
        value = Files.front();
        Files.pop_front();
        return true;
    }
};

// Notes the arguments of each run and returns what the test prepared, so the start logic is
// checked without copying a file or opening a connection.
class TRecordingRuns : public TRestoreRuns
{
public:
    // Source and Dest are copied at the moment of the call, so later edits of the options do not
    // alter a recorded run. They stay empty for FTP runs.
    struct TCall
    {
        QString Kind;
        bool Interactive;
        bool Quiet;
        int Wait;
        QString Source;
        QString Dest;
    };
    std::vector<TCall> Calls;
    // Returned by local and FTP runs alike.
    TBuResult Result = brOK;
    // Handed out as Status by the local run only. The start test uses 0 for nothing missing, 1 for
    // the location and 2 for the target.
    int Missing = 0;
    bool Connects = true;
    // Counts attempts, including refused ones.
    int Connected = 0;
    // Exit status the run sets (-1: none).
    int RunExit = -1;

    TBuResult RunLocalRestore(TRestoreSetup& setup, bool Interactive, bool Quiet, int Wait,
                              int& Status) override
    {
        Calls.push_back(
            {u"local"_s, Interactive, Quiet, Wait, setup.Options().Source, setup.Options().Dest});
        Status = Missing;
        // The exit code is set during the run, as the caller looks at it afterwards to decide
        // whether a message is still due.
        if (RunExit >= 0)
            SetExitCode(RunExit, 0);
        return Result;
    }
    TBuResult RunFtpRestore(TRestoreSetup& setup, bool Interactive, bool Quiet, int Wait) override
    {
        // The run borrows the client the start connected.
        EXPECT_NE(setup.Engine().FTP, nullptr);
        Calls.push_back({u"ftp"_s, Interactive, Quiet, Wait, QString(), QString()});
        if (RunExit >= 0)
            SetExitCode(RunExit, 0);
        return Result;
    }
    // Fills ftp only when the connection is to succeed, and the caller then owns the client. On a
    // refusal the pointer stays as it was passed in.
    bool ConnectFtp(const TFtpParams& /*ftpPar*/, std::unique_ptr<TExtFtp>& ftp) override
    {
        ++Connected;
        if (Connects)
            ftp = std::make_unique<TExtFtp>();
        return Connects;
    }
};

// Logs icon changes as text, so a single list shows both their order and whether a stop belonged
// to a backup or a restore.
class TRecordingServices : public TMainWindowServices
{
public:
    QStringList Icons;
    void StartIconAnimate(QChar series) override { Icons << u"start:"_s + series; }
    void StopIconAnimate(bool isBackup) override
    {
        Icons << (isBackup ? u"stop:backup"_s : u"stop"_s);
    }
};

// Records what the setup asks of the program around it. Events is one common list because the
// order across different methods is checked, for example awake before asleep before logview.
class TRecordingHost : public TRestoreHost
{
public:
    TRecordingServices Services;
    QStringList Events;
    // Follow-up actions requested after a run. A shutdown result lands here, while plain success
    // and error results must not.
    std::vector<TBuResult> Actions;
    bool Scheduler = true;

    TMainWindowServices& RunServices() override { return Services; }
    void KeepAwake(bool on) override { Events << (on ? u"awake"_s : u"asleep"_s); }
    void UpdateLogView() override { Events << u"logview"_s; }
    void ShowLog(const QString& logName) override { Events << u"show:"_s + logName; }
    void CloseLogViewer() override { Events << u"closelog"_s; }
    void PerformAction(TBuResult result) override { Actions.push_back(result); }
    bool SchedulerAvailable() const override { return Scheduler; }
};

class TRecordingScheduling : public TRestoreScheduling
{
public:
    QStringList Calls;
    // Joins the arguments with '|' so that a single string comparison covers all three, and
    // reports the wizard as confirmed.
    int Execute(int index, const QString& taskDir, const QString& rJobName) override
    {
        Calls << QString::number(index) + u'|' + taskDir + u'|' + rJobName;
        return mrOk;
    }
};

// Wires a TRestoreSetup to the doubles. The setters receive addresses of members, so the doubles
// are declared before Setup and are destroyed after it.
class RestoreSetupTest : public ::testing::Test
{
protected:
    RestoreSetupTest()
    {
        // Fs is read at each query and not when the lambda is created, so a test can switch the
        // file system between cases. The path is ignored and no real mount is needed.
        Setup.FileSystem = [this](const QString&) { return Fs; };
        Setup.SetView(&View);
        Setup.SetDialogs(&Dialogs);
        Setup.SetRuns(&Runs);
        Setup.SetHost(&Host);
        Setup.SetScheduling(&Scheduling);
        // Starting from a saved state makes a later esChanged attributable to the handler under
        // test.
        Setup.EditStatus = esSaved;
    }
    // The exit code is set through a free function and outlives the fixture, so it is put back for
    // the next test.
    ~RestoreSetupTest() override { SetExitCode(exOK, 0); }

    TFileSystem Fs = fsExt4;
    // Never handed to Setup, yet the questions asked through message boxes arrive here. It has to
    // stay alive for the whole test.
    test::TScriptedPromptService Prompts;
    TRecordingView View;
    TScriptedDialogs Dialogs;
    TRecordingRuns Runs;
    TRecordingHost Host;
    TRecordingScheduling Scheduling;
    TRestoreSetup Setup;
    QTemporaryDir Dir;
    // Alias for the live options inside Setup. Members are initialized in declaration order, so it
    // must stay below Setup.
    TRestoreOptions& O = Setup.Options();
};

// --- option rules

TEST_F(RestoreSetupTest, RestoreOfBoxesFollowFileSystemModeAndFtp)
{
    // Fs, Mode and Ftp are the input; the last four flags say which boxes must be enabled and
    // still checked afterwards.
    struct TCase
    {
        const char* Name;
        TFileSystem Fs;
        int Mode;
        bool Ftp;
        bool Perms, Streams, Creation, Junctions;
    };
    // The ext4 rows show that mode and FTP override the file system: the same ext4 allows all four
    // boxes for separate files, none for either zip mode and only Junctions for FTP. A network
    // share differs from ext4 in a single box, the streams one, which Summary shares.
    const TCase cases[] {
        {"FAT", fsFat, rmSingle, false, false, false, true, true},
        {"exFAT", fsExtFat, rmSingle, false, false, false, true, true},
        {"ext4 with xattrs", fsExt4, rmSingle, false, true, true, true, true},
        {"btrfs", fsBTRFS, rmSingle, false, true, true, true, true},
        {"network share", fsRemote, rmSingle, false, true, false, true, true},
        {"unreachable", fsNotAvail, rmSingle, false, false, false, true, true},
        {"zip per folder", fsExt4, rmFolderZip, false, false, false, false, false},
        {"one zip", fsExt4, rmZip, false, false, false, false, false},
        {"FTP", fsExt4, rmSingle, true, false, false, false, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Fs = c.Fs;
        O.Source = u"/media/backup/Daily.zip"_s;
        // Set directly instead of through RestModeClick, which could open the zip picker.
        O.RestMode = c.Mode;
        O.RsFtp = c.Ftp;
        // Everything is checked again for each case, because the previous one may have cleared
        // boxes. An enabled box must keep its check and a disabled one must lose it.
        O.Perms = O.AltStreams = O.Summary = O.CreationTime = O.Junctions = true;
        Setup.UpdateOptionControls();
        const TRestoreControls& r = View.Controls;
        EXPECT_EQ(r[rwPerms].Enabled, c.Perms);
        EXPECT_EQ(r[rwAltStreams].Enabled, c.Streams);
        EXPECT_EQ(r[rwSummary].Enabled, c.Streams);
        EXPECT_EQ(r[rwCreationTime].Enabled, c.Creation);
        EXPECT_EQ(r[rwJunctions].Enabled, c.Junctions);
        // A box that ends up disabled is unchecked in the options the runs read.
        EXPECT_EQ(O.Perms, c.Perms);
        EXPECT_EQ(O.AltStreams, c.Streams);
        EXPECT_EQ(O.Summary, c.Streams);
        EXPECT_EQ(O.CreationTime, c.Creation);
        EXPECT_EQ(O.Junctions, c.Junctions);
        // Sync, decrypt and backup file options need separate files from a local place. Uncompress
        // depends on the mode alone and so stays shown for FTP.
        const bool local = c.Mode == rmSingle && !c.Ftp;
        EXPECT_EQ(r[rwSync].Shown, local);
        EXPECT_EQ(r[rwDecrypt].Shown, local);
        EXPECT_EQ(r[rwBakFiles].Shown, local);
        EXPECT_EQ(r[rwUncompress].Shown, c.Mode == rmSingle);
        // FTP and the zip modes exclude each other: a zip mode disables the FTP button, and FTP
        // disables both zip buttons.
        EXPECT_EQ(r[rwRbFtp].Enabled, c.Mode == rmSingle);
        EXPECT_EQ(r[rwRbZip].Enabled, !c.Ftp);
        EXPECT_EQ(r[rwRbFolderZip].Enabled, !c.Ftp);
        EXPECT_EQ(r[rwTargetChoice].Shown, c.Mode != rmZip);
    }
}

TEST_F(RestoreSetupTest, TimeSettingsOnlyForOlderRule)
{
    for (int rule : {orAll, orOlder, orNone}) {
        Setup.OverwriteClick(rule);
        EXPECT_EQ(View.Controls[rwTimeSettings].Enabled, rule == orOlder) << rule;
    }
    // The fixture began with esSaved, so the clicks themselves marked the task as changed.
    EXPECT_EQ(Setup.EditStatus, esChanged);
}

// --- restore mode and location kind

TEST_F(RestoreSetupTest, ZipModeOpensPickerAtOnceAndCancelEmptiesLocation)
{
    // The trailing slash marks a folder, which is no zip archive, so switching to a zip mode has
    // to ask for one.
    const QString folder = Dir.path() + u"/backup/"_s;
    O.Source = folder;
    O.Origin = true;
    Setup.RestModeClick(rmZip);
    ASSERT_EQ(Dialogs.Calls, QStringList {u"zip:Select zip archive for restore"_s});
    EXPECT_EQ(Dialogs.LastDir, folder);
    // A folder location offers no file name to propose.
    EXPECT_TRUE(Dialogs.LastFileName.isEmpty());
    // Cancelling drops the folder and the Origin flag, but the chosen mode stays.
    EXPECT_TRUE(O.Source.isEmpty());
    EXPECT_FALSE(O.Origin);
    EXPECT_EQ(O.RestMode, rmZip);

    // Picked: the archive becomes the location; its folder and name are proposed next time.
    Dialogs.Files = {folder + u"Daily.zip"_s};
    // The location is empty after the cancel, so this mode asks too, under a title of its own.
    Setup.RestModeClick(rmFolderZip);
    EXPECT_EQ(Dialogs.Calls.last(), u"zip:Select zip archive in root folder for restore"_s);
    EXPECT_EQ(O.Source, folder + u"Daily.zip"_s);
    Dialogs.Calls.clear();
    Setup.RestModeClick(rmZip);
    EXPECT_TRUE(Dialogs.Calls.isEmpty()) << "a .zip location needs no picker";
    // The button asks even though the location is already a zip. The only queued answer was used
    // above, so this picker is cancelled; it still shows how the location is split into folder and
    // name.
    Setup.BtSourceClick();
    EXPECT_EQ(Dialogs.LastDir, folder);
    EXPECT_EQ(Dialogs.LastFileName, u"Daily.zip"_s);
    EXPECT_TRUE(O.Source.isEmpty()) << "the cancelled picker empties the location";
}

TEST_F(RestoreSetupTest, SeparateFilesCutZipLocationToItsFolder)
{
    struct TCase
    {
        QString Location;
        QString Expected;
    };
    // Only a .zip ending is cut off, in either case: "DAILY.ZIP" goes and "/media/backup/"
    // remains, while a location that is already a folder is kept unchanged.
    const TCase cases[] {
        {u"/media/backup/Daily.zip"_s, u"/media/backup/"_s},
        {u"/media/backup/DAILY.ZIP"_s, u"/media/backup/"_s},
        // A folder with a dot in its name is a folder, not a file.
        {u"/media/backup/v1.2"_s, u"/media/backup/v1.2"_s},
        {u"/media/backup/"_s, u"/media/backup/"_s},
    };
    for (const TCase& c : cases) {
        O.Source = c.Location;
        // Puts the setup back into a zip mode, so every case is a real switch to separate files.
        O.RestMode = rmZip;
        Setup.RestModeClick(rmSingle);
        EXPECT_EQ(O.Source, c.Expected) << c.Location.toStdString();
    }
    // Unlike the switch to a zip mode, the way back works out the new location without asking.
    EXPECT_TRUE(Dialogs.Calls.isEmpty());
}

TEST_F(RestoreSetupTest, FtpSwitchAsksSettingsAndSetsArchiveBit)
{
    Dialogs.FtpAnswer.Host = u"127.0.0.1"_s;
    // Cancelled: back to the local location, nothing changed.
    O.ResArchive = false;
    Setup.FtpClick();
    EXPECT_EQ(Dialogs.Calls, QStringList {u"ftp"_s});
    EXPECT_FALSE(O.RsFtp);
    EXPECT_FALSE(O.ResArchive);
    EXPECT_EQ(Setup.EditStatus, esSaved);
    EXPECT_FALSE(View.SaveEnabled);

    // One confirmation for one dialog. Accepting the FTP settings switches the location, turns
    // ResArchive on and disables the zip modes.
    Dialogs.Confirm = {true};
    Setup.FtpClick();
    EXPECT_TRUE(O.RsFtp);
    EXPECT_TRUE(O.ResArchive);
    EXPECT_EQ(Setup.EditStatus, esChanged);
    EXPECT_FALSE(View.Controls[rwRbZip].Enabled);
    EXPECT_FALSE(View.Controls[rwRbFolderZip].Enabled);
    EXPECT_EQ(View.Display.SourceImage, u"net-edit"_s);
    EXPECT_EQ(View.Display.FtpUrl, FtpUrl(O.FtpPar));

    // Going back to local needs no dialog and clears ResArchive again.
    Setup.LocalClick();
    EXPECT_FALSE(O.RsFtp);
    EXPECT_FALSE(O.ResArchive);
    EXPECT_EQ(View.Display.SourceImage, u"dir-sel"_s);

    // While the window is hidden the radio buttons run nothing.
    View.Visible = false;
    Setup.FtpClick();
    Setup.RestModeClick(rmZip);
    EXPECT_FALSE(O.RsFtp);
    EXPECT_EQ(O.RestMode, rmSingle);
}

TEST_F(RestoreSetupTest, UnitChangeKeepsDirection)
{
    struct TCase
    {
        int Mode, Unit, Expected;
    };
    // Odd modes are "older than", even ones "newer than"; 3/4 days, 5/6 weeks, 7/8 months,
    // 9/10 years.
    const TCase cases[] {{3, 2, 7}, {4, 2, 8}, {9, 0, 3}, {10, 1, 6}, {5, 3, 9}};
    for (const TCase& c : cases) {
        Setup.SetAgeMode(c.Mode, true);
        Setup.TimeUnitsChange(c.Unit);
        EXPECT_EQ(O.AgeMode, c.Expected) << c.Mode << " unit " << c.Unit;
    }
    // The last case ended on unit 3, so the hint names years.
    EXPECT_EQ(View.Display.CountHint, u"Enter number of years"_s);
}

TEST_F(RestoreSetupTest, SecurityCopyTexts)
{
    struct TCase
    {
        bool On;
        bool Dirs, Files;
        QString Expected;
    };
    // The switch for security copies comes first: when off, the text is "Disabled" whatever is
    // selected. When on, an empty selection reads "Ignore", and two selected kinds are joined by a
    // line break, directories first.
    const TCase cases[] {
        {false, true, true, u"Disabled"_s},
        {true, false, false, u"Ignore"_s},
        {true, true, false, u"Directories with prefix \"$Bak_\""_s},
        {true, false, true, u"Files with suffix \"_old\""_s},
        {true, true, true, u"Directories with prefix \"$Bak_\"\nFiles with suffix \"_old\""_s},
    };
    for (const TCase& c : cases) {
        // Built anew for each case, so no selection carries over from the one before.
        TSecSettings sec;
        sec.DirPrefix = u"$Bak_"_s;
        sec.FileSuffix = u"_old"_s;
        if (c.Dirs)
            sec.Selection.Include(ssDirs);
        if (c.Files)
            sec.Selection.Include(ssFiles);
        O.SecurityCopies = c.On;
        EXPECT_EQ(Setup.SecCopyText(sec), c.Expected);
    }
}

TEST_F(RestoreSetupTest, DriveIdentifierGetsPlaceholderWithoutMarkingChanged)
{
    struct TCase
    {
        QString Before, Entered, After;
    };
    // A question mark is appended only if the entry has none: "Drv" becomes "Drv?", "Lw?_" stays,
    // and an empty entry turns into "?".
    const TCase cases[] {{u"Drv"_s, u"Drv"_s, u"Drv?"_s},
                         {u"Drv?"_s, u"Lw?_"_s, u"Lw?_"_s},
                         {u"Drv?"_s, QString(), u"?"_s}};
    for (const TCase& c : cases) {
        O.DriveIdent = c.Before;
        Dialogs.Files = {c.Entered};
        Setup.DriveIdClick();
        EXPECT_EQ(O.DriveIdent, c.After);
        EXPECT_EQ(View.Display.DriveIdHint, u"Drive identifier = "_s + c.After);
    }
    // The dialog is offered the identifier with its placeholder.
    EXPECT_EQ(Dialogs.Calls.first(), u"text:Drive identifier:Drv?"_s);
    EXPECT_EQ(Setup.EditStatus, esSaved);
}

TEST_F(RestoreSetupTest, MailCheckCancelledLeavesNoMail)
{
    // Nothing is queued, so the mail dialog is cancelled and the check must not stick.
    Setup.MailCheckClick(true);
    EXPECT_EQ(O.MailMode, mmNone);
    EXPECT_TRUE(Dialogs.Calls.last().startsWith(u"mail:Restore task: "_s));
    Dialogs.Confirm = {true};
    Setup.MailCheckClick(true);
    // The double does not touch the mail mode, so mmAlways is chosen by the setup when the box is
    // checked.
    EXPECT_EQ(O.MailMode, mmAlways);
    Setup.MailCheckClick(false);
    EXPECT_EQ(O.MailMode, mmNone);
}

// --- task files

TEST_F(RestoreSetupTest, SettingsStartWithTheirStartValuesAndWriteErrorsAreShown)
{
    const QString ini = Dir.filePath(u"Qarvon.ini"_s);
    O.Source = u"/media/backup/"_s;
    // This and the next two lines move the settings away from their start values. Only then does
    // the second setup below prove that they are not carried over, while Source is.
    O.Overwrite = orNone;
    O.AgeMode = 5;
    O.CreationTime = O.Sync = O.EmptyDirs = true;
    Setup.IniName = ini;
    Setup.SaveToIni();
    EXPECT_TRUE(Prompts.Asked.isEmpty());

    // A separate object, so what it holds after Init cannot be left over from Setup.
    TRestoreSetup next;
    next.Init(ini);
    EXPECT_EQ(next.IniName, ini);
    EXPECT_EQ(next.Options().Source, u"/media/backup/"_s);
    EXPECT_EQ(next.Options().Overwrite, orOlder);
    EXPECT_EQ(next.Options().AgeMode, 0);
    EXPECT_FALSE(next.Options().CreationTime);
    EXPECT_FALSE(next.Options().Sync);
    EXPECT_FALSE(next.Options().EmptyDirs);

    // The parent folder does not exist, so the write fails. Exactly one box must report it.
    Setup.IniName = Dir.filePath(u"missing/Qarvon.ini"_s);
    Setup.SaveToIni();
    EXPECT_EQ(Prompts.Asked.size(), 1);
}

TEST_F(RestoreSetupTest, QuerySaveTaskResults)
{
    const QString task = Dir.filePath(u"Daily.rsj"_s);
    // Answer is what the user would press, Expected the return value and After the edit status
    // left behind. A result of 2 stops the close.
    struct TCase
    {
        const char* Name;
        TEditStatus Status;
        QString JobName;
        int Answer;
        int Expected;
        TEditStatus After;
    };
    // In the first two rows the queued cancel is never used, because only a changed task raises
    // the question. "No" for a named task counts as settled and ends in esSaved, while for an
    // unnamed one it returns 1 and the status stays esChanged.
    const TCase cases[] {
        {"unchanged", esSaved, task, mrCancel, 0, esSaved},
        {"new", esNew, QString(), mrCancel, 0, esNew},
        {"cancel", esChanged, task, mrCancel, 2, esChanged},
        {"no, unnamed", esChanged, QString(), mrNo, 1, esChanged},
        {"no, named", esChanged, task, mrNo, 0, esSaved},
        {"yes, named", esChanged, task, mrYes, 0, esSaved},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Setup.EditStatus = c.Status;
        Setup.RJobName = c.JobName;
        Prompts.Answers = {c.Answer};
        // Messages would otherwise pile up over the cases, and exactly one is expected for each
        // changed task.
        Prompts.Messages.clear();
        EXPECT_EQ(Setup.QuerySaveTask(), c.Expected);
        EXPECT_EQ(Setup.EditStatus, c.After);
        if (c.Status == esChanged) {
            ASSERT_EQ(Prompts.Messages.size(), 1u);
            EXPECT_EQ(Prompts.Messages[0].Msg,
                      c.JobName.isEmpty() ? u"Save restore task?"_s
                                          : u"Save changed task to \"%1\"?"_s.arg(task));
            EXPECT_EQ(Prompts.Messages[0].DefaultButton, mbNo);
        }
    }
    // The file comes from the "yes, named" case, which really saves.
    EXPECT_TRUE(QFile::exists(task));
}

TEST_F(RestoreSetupTest, FailedSaveStaysUnsaved)
{
    const QString old = Dir.filePath(u"Old.rsj"_s);
    Setup.RJobName = old;
    Setup.LoadedTask = false;
    Setup.EditStatus = esChanged;
    // The folder "missing" is never created, so the save cannot succeed. The old name, the status
    // and LoadedTask must all survive the attempt.
    const QString bad = Dir.filePath(u"missing/New.rsj"_s);
    EXPECT_FALSE(Setup.WriteRestoreTask(bad));
    EXPECT_EQ(Prompts.Asked, QStringList {u"Error saving task \"%1\"!"_s.arg(bad)});
    EXPECT_EQ(Setup.EditStatus, esChanged);
    EXPECT_EQ(Setup.RJobName, old);
    EXPECT_FALSE(Setup.LoadedTask);

    // "Yes" to the save question with a save that fails stops the close.
    Prompts.Answers = {mrYes};
    // With a name already set, "Yes" saves straight to that path and opens no file dialog.
    Setup.RJobName = bad;
    EXPECT_EQ(Setup.QuerySaveTask(), 2);
    EXPECT_EQ(Setup.EditStatus, esChanged);
}

TEST_F(RestoreSetupTest, SaveIntoReadOnlyFolderKeepsOldFileAndStaysUnsaved)
{
    // Permission bits do not bind root, so the refusal checked below appears only for an ordinary
    // user.
    if (test::RanAsNobody())
        return;
    const QString task = Dir.filePath(u"Kept.rsj"_s);
    O.Source = u"/media/first/"_s;
    ASSERT_TRUE(Setup.WriteRestoreTask(task));
    QFile file(task);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The whole content is kept, so that a partly overwritten file would be noticed as well.
    const QByteArray before = file.readAll();
    file.close();
    // Only the folder loses its write permission; the file keeps its own bits. The save has to
    // fail here rather than write into the existing file.
    ASSERT_TRUE(QFile::setPermissions(Dir.path(), QFile::ReadOwner | QFile::ExeOwner));
    O.Source = u"/media/second/"_s;
    Setup.EditStatus = esChanged;
    EXPECT_FALSE(Setup.WriteRestoreTask(task));
    // Given back before the checks, so the temporary directory can be removed even if one of them
    // ends the test early.
    QFile::setPermissions(Dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(Prompts.Asked, QStringList {u"Error saving task \"%1\"!"_s.arg(task)});
    EXPECT_EQ(Setup.EditStatus, esChanged);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

TEST_F(RestoreSetupTest, RefusedFilterIsReportedAndMarksTaskInvalid)
{
    const QString task = Dir.filePath(u"Bad.rsj"_s);
    QProcess python;
    // The file is written byte by byte from outside, as UTF-16LE behind its FF FE mark, so the
    // refused filter does not have to pass through the setup's own writer. The filter "([a" opens
    // a group and a character class and closes neither, which makes it an invalid regular
    // expression.
    python.start(u"/usr/bin/python3"_s,
                 {u"-c"_s,
                  u"import sys\n"
                  "text = '[Unicode]\\r\\nEncoding=UTF-16LE\\r\\n[Restore]\\r\\n"
                  "Source=/media/backup/\\r\\nRegular=1\\r\\nFilterMode=1\\r\\nFilter=([a\\r\\n'\n"
                  "open(sys.argv[1], 'wb').write(b'\\xff\\xfe' + text.encode('utf-16-le'))\n"_s,
                  task});
    ASSERT_TRUE(python.waitForFinished());
    ASSERT_EQ(python.exitCode(), 0);

    Setup.ReadRestoreTask(task);
    EXPECT_TRUE(Setup.FilterInvalid);
    ASSERT_EQ(Prompts.Asked.size(), 1);
    EXPECT_FALSE(Prompts.Asked[0].isEmpty());
    // A refused filter does not undo the load: the other settings are taken over and the task
    // counts as loaded and unchanged. FilterInvalid alone records the problem.
    EXPECT_EQ(Setup.EditStatus, esSaved);
    EXPECT_TRUE(Setup.LoadedTask);
    EXPECT_EQ(O.Source, u"/media/backup/"_s);
}

// A task that exists and cannot be read changes nothing of the window: the error is shown, the
// window's options stay, no window opens for it and no run starts with what the window held.
TEST_F(RestoreSetupTest, UnreadableTaskChangesNothingAndRunsNothing)
{
    if (test::RanAsNobody())
        return;
    const QString task = Dir.filePath(u"Locked.rsj"_s);
    TRestoreOptions theirs;
    theirs.Source = u"/media/theirs/"_s;
    QString writeError;
    ASSERT_TRUE(WriteRestoreTaskFile(task, theirs, writeError)) << writeError.toStdString();
    // Without any permission bits the file still exists but cannot be opened. That differs from a
    // missing file, which reads as an empty task.
    ASSERT_TRUE(QFile::setPermissions(task, QFileDevice::Permissions()));
    O.Source = u"/media/mine/"_s;
    O.Dest = u"/home/anna/mine/"_s;
    // A marker text: if it is still there after LoadTask, the failed load has not set a caption.
    View.Caption = u"before"_s;
    const QString error = u"Error reading from \""_s + task + u'"';

    EXPECT_FALSE(Setup.ReadRestoreTask(task));
    EXPECT_EQ(Setup.ReadError(), error);
    EXPECT_EQ(Prompts.Asked, QStringList {error});
    EXPECT_EQ(O.Source, u"/media/mine/"_s);
    EXPECT_FALSE(Setup.LoadedTask);
    EXPECT_TRUE(Setup.RJobName.isEmpty());

    // Cleared before each way of loading, so every one of them has to show exactly one box of its
    // own.
    Prompts.Asked.clear();
    Dialogs.Files = {task};
    EXPECT_FALSE(Setup.LoadTask());
    EXPECT_EQ(View.Caption, u"before"_s);
    EXPECT_EQ(Prompts.Asked, QStringList {error});

    Prompts.Asked.clear();
    // An empty name comes back and the modal window is never opened.
    EXPECT_EQ(Setup.RestoreTask(task), QString());
    EXPECT_EQ(View.Modal, 0);
    EXPECT_EQ(Prompts.Asked, QStringList {error});

    // Started from the command line with prompts: one box, exit status 6, no run.
    Prompts.Asked.clear();
    EXPECT_EQ(Setup.StartRestore(task, 0, 0, iaPrompt), brError);
    EXPECT_TRUE(Runs.Calls.empty());
    EXPECT_EQ(Setup.Host().ExitCode(), exInvalidTask);
    EXPECT_EQ(Prompts.Asked, QStringList {error});
    EXPECT_EQ(O.Source, u"/media/mine/"_s);
    QFile::setPermissions(task, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

TEST_F(RestoreSetupTest, LoadingTaskOfOtherKindSetsArchiveBitDefault)
{
    const QString task = Dir.filePath(u"Ftp.rsj"_s);
    // The task is written as an FTP task with ResArchive off. The setup is then made local again,
    // so that reading the file changes the kind of location, and this change turns ResArchive on.
    O.ResArchive = false;
    O.FtpPar.Host = u"127.0.0.1"_s;
    O.RsFtp = true;
    ASSERT_TRUE(Setup.WriteRestoreTask(task));
    O.RsFtp = false;
    O.ResArchive = false;
    Setup.ReadRestoreTask(task);
    EXPECT_TRUE(O.RsFtp);
    EXPECT_TRUE(O.ResArchive);
    EXPECT_TRUE(Dialogs.Calls.isEmpty()) << "a task loading asks for no FTP settings";
}

TEST_F(RestoreSetupTest, ClosingAfterTaskBringsBackOwnOptions)
{
    const QString task = Dir.filePath(u"Task.rsj"_s);
    O.Source = u"/media/own/"_s;
    O.Overwrite = orAll;
    O.DefPwd = u"secret"_s;
    O.Perms = true;
    O.Dest = u"/home/anna/own/"_s;
    // A copy is needed because O refers to the live options, which the task loads replace.
    const QString ownSource = O.Source;
    Setup.ReadRestoreTask(task); // a missing file reads as an empty one
    // If the second load set the options aside again, closing would bring back this location
    // instead of the window's own.
    O.Source = u"/media/task/"_s;
    Setup.ReadRestoreTask(task); // a second task does not replace what was set aside
    Setup.FormClose();
    EXPECT_EQ(O.Source, ownSource);
    EXPECT_EQ(O.Overwrite, orAll);
    EXPECT_EQ(O.Dest, u"/home/anna/own/"_s);
    // Perms and the default password are not brought back: both were set before the first load and
    // are cleared after closing.
    EXPECT_FALSE(O.Perms);
    EXPECT_TRUE(O.DefPwd.isEmpty());
    EXPECT_FALSE(Setup.LoadedTask);
    EXPECT_EQ(Setup.EditStatus, esSaved);
    EXPECT_EQ(Host.Events, QStringList {u"closelog"_s});
}

TEST_F(RestoreSetupTest, ScheduledTaskOpensWizardOnlyAfterFile)
{
    // "No" and the open dialog cancelled: no wizard.
    Prompts.Answers = {mrNo};
    Setup.SchedTaskClick();
    EXPECT_EQ(Prompts.Asked, QStringList {u"Use current settings?"_s});
    EXPECT_EQ(Dialogs.Calls, QStringList {u"open:Load restore task"_s});
    EXPECT_TRUE(Scheduling.Calls.isEmpty());

    // "No" and a task picked: the wizard for that task.
    const QString task = Dir.filePath(u"Night.rsj"_s);
    // The picked file does not have to exist, as a missing task reads as an empty one. Loading it
    // also gives the setup the name used by the last step.
    Prompts.Answers = {mrNo};
    Dialogs.Files = {task};
    Setup.SchedTaskClick();
    EXPECT_EQ(Scheduling.Calls, QStringList {u"-1|"_s + ActiveTaskDir + u'|' + task});
    // The caption names the task file without its folder and extension.
    EXPECT_EQ(View.Caption, MakeCaption(u"Restore files from backup"_s, u"Night"_s));

    // "Yes" with the loaded task: written to its file, then the wizard.
    Prompts.Answers = {mrYes};
    O.Source = u"/media/backup/"_s;
    Setup.EditStatus = esChanged;
    Setup.SchedTaskClick();
    // No answer was queued for a file dialog: the name from the previous step is reused and the
    // wizard opens a second time.
    EXPECT_EQ(Scheduling.Calls.size(), 2);
    EXPECT_EQ(Setup.EditStatus, esSaved);
    EXPECT_TRUE(QFile::exists(task));
}

// --- the interactive start

TEST_F(RestoreSetupTest, StartRefusesMissingLocationAndTarget)
{
    struct TCase
    {
        const char* Name;
        QString Source;
        bool Origin;
        QString Dest;
        QString Message;
    };
    const TCase cases[] {
        {"no location", QString(), false, u"/tmp/x/"_s,
         u"Please select the location from which to restore files!"_s},
        {"no target", u"/media/backup/"_s, false, QString(),
         u"Please specify the directory you want to restore"_s},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        O.Source = c.Source;
        O.Origin = c.Origin;
        O.Dest = c.Dest;
        Prompts.Asked.clear();
        // Events are compared as a whole list, so each case needs an empty one.
        Host.Events.clear();
        EXPECT_EQ(Setup.StartClick(), brError);
        EXPECT_EQ(Prompts.Asked, QStringList {c.Message});
        EXPECT_TRUE(Runs.Calls.empty());
        // The attempt's log is closed and the viewer updated all the same.
        EXPECT_EQ(Host.Events, (QStringList {u"awake"_s, u"asleep"_s, u"logview"_s}));
    }
}

TEST_F(RestoreSetupTest, StartRunsLocalRestoreAndReportsMissingFolder)
{
    // A program-wide setting that must arrive as the Wait argument of the run. It is reset at the
    // end of the test.
    ProgramSettings.ViewSettings.AutoWaitTime = 7;
    O.Source = u"/media/backup/"_s;
    O.Dest = u"/home/anna/Restored/"_s;
    Setup.EditStatus = esNew;
    // Simulates a password from an earlier run; none may remain in the engine afterwards.
    Setup.Engine().CryptPwd = "left over";
    struct TCase
    {
        const char* Name;
        TBuResult Result;
        int Status;
        int Exit;
        QStringList Messages;
    };
    // Status decides which folder the message names: 1 the location, 2 the target. The last row
    // also has status 1, but its exit code says cancelled, so no message may follow.
    const TCase cases[] {
        {"done", brOK, 0, -1, {}},
        {"location missing", brError, 1, -1, {u"Could not find directory: \"/media/backup/\""_s}},
        {"target missing",
         brError,
         2,
         -1,
         {u"Could not find directory: \"/home/anna/Restored/\""_s}},
        {"cancelled", brError, 1, exCancelled, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Runs.Calls.clear();
        Runs.Result = c.Result;
        Runs.Missing = c.Status;
        Runs.RunExit = c.Exit;
        Prompts.Asked.clear();
        EXPECT_EQ(Setup.StartClick(), c.Result);
        ASSERT_EQ(Runs.Calls.size(), 1u);
        const auto& call = Runs.Calls[0];
        EXPECT_EQ(call.Kind, u"local"_s);
        EXPECT_TRUE(call.Interactive);
        EXPECT_FALSE(call.Quiet);
        EXPECT_EQ(call.Wait, 7);
        EXPECT_EQ(call.Source, O.Source);
        EXPECT_EQ(call.Dest, O.Dest);
        EXPECT_EQ(Prompts.Asked, c.Messages);
    }
    EXPECT_TRUE(Setup.Engine().CryptPwd.isEmpty());
    EXPECT_EQ(Setup.EditStatus, esChanged) << "a new restore asks to be saved after a run";
    EXPECT_EQ(O.SourceHistory.first(), O.Source);
    EXPECT_EQ(O.DestHistory.first(), O.Dest);
    EXPECT_EQ(Host.Services.Icons.first(), u"start:R"_s);
    EXPECT_EQ(Host.Services.Icons.last(), u"stop"_s);
    // Neither success nor failure asks the host for a follow-up action.
    EXPECT_TRUE(Host.Actions.empty());
    ProgramSettings.ViewSettings.AutoWaitTime = 0;
}

TEST_F(RestoreSetupTest, StartFromFtpConnectsFirst)
{
    O.RsFtp = true;
    O.FtpPar.Host = u"127.0.0.1"_s;
    // A refused connection ends the start before any run, and the message names the server's URL.
    Runs.Connects = false;
    EXPECT_EQ(Setup.StartClick(), brError);
    EXPECT_TRUE(Runs.Calls.empty());
    EXPECT_EQ(Prompts.Asked,
              QStringList {u"Connection to FTP server failed: "_s + FtpUrl(O.FtpPar)});

    // A run that connected and failed has said why itself: no word of the connection.
    Runs.Connects = true;
    // Even exOK together with an error result must stay silent: once the connection stood, the
    // start adds no message whatever the exit code is.
    for (const int exit : {int(exRunErrors), int(exSourceNotFound), int(exOK)}) {
        SCOPED_TRACE(exit);
        Runs.Calls.clear();
        Runs.Result = brError;
        Runs.RunExit = exit;
        Prompts.Asked.clear();
        EXPECT_EQ(Setup.StartClick(), brError);
        EXPECT_EQ(Runs.Calls.size(), 1u);
        EXPECT_TRUE(Prompts.Asked.isEmpty()) << Prompts.Asked.join(u'|').toStdString();
    }
    Runs.RunExit = -1;
    Runs.Calls.clear();
    // A result that calls for an action is both returned and passed on to the host.
    Runs.Result = brShutdown;
    Prompts.Asked.clear();
    EXPECT_EQ(Setup.StartClick(), brShutdown);
    ASSERT_EQ(Runs.Calls.size(), 1u);
    EXPECT_EQ(Runs.Calls[0].Kind, u"ftp"_s);
    EXPECT_TRUE(Runs.Calls[0].Interactive);
    EXPECT_FALSE(Runs.Calls[0].Quiet);
    EXPECT_EQ(Setup.Engine().FTP, nullptr) << "the client is freed after the run";
    EXPECT_EQ(Setup.FTP, nullptr);
    EXPECT_TRUE(Prompts.Asked.isEmpty());
    EXPECT_EQ(Host.Actions, std::vector<TBuResult> {brShutdown});
}

TEST(RestoreSetupStartTest, NewWindowStartsWithItsDefaults)
{
    // No view, dialogs or other services are attached, so these values come from construction
    // alone.
    TRestoreSetup setup;
    const TRestoreOptions& o = setup.Options();
    // The date modes compare with today's date until the user picks another.
    EXPECT_EQ(QDateTimeFromDateTime(o.Date), QDateTime(QDate::currentDate(), QTime(0, 0)));
    EXPECT_EQ(o.RestMode, rmSingle);
    EXPECT_FALSE(o.RsFtp);
    EXPECT_FALSE(o.Origin);
    EXPECT_TRUE(o.GzUnpack);
    EXPECT_EQ(o.MailMode, mmNone);
    // The two security settings start differently: BakSec includes directories, SyncSec includes
    // files.
    EXPECT_TRUE(o.BakSec.Selection.Contains(ssDirs));
    EXPECT_TRUE(o.SyncSec.Selection.Contains(ssFiles));
    EXPECT_FALSE(setup.LastSource.isEmpty());
}

TEST(RestoreServicesTest, DefaultsRunNothingAndScheduleNothing)
{
    // Has to exist before the calls below, so that the scheduling message lands here instead of in
    // a real box.
    test::TScriptedPromptService prompts;
    // The base classes are used directly. Their runs report an error without a word, as the single
    // prompt at the end comes from the scheduling call.
    TRestoreRuns runs;
    TRestoreSetup setup;
    int status = 0;
    EXPECT_EQ(runs.RunLocalRestore(setup, true, false, 0, status), brError);
    EXPECT_EQ(runs.RunFtpRestore(setup, true, false, 0), brError);
    TRestoreScheduling scheduling;
    EXPECT_EQ(scheduling.Execute(-1, QString(), QString()), mrCancel);
    EXPECT_EQ(prompts.Asked, QStringList {u"Scheduled tasks are not available yet."_s});
}

} // namespace
