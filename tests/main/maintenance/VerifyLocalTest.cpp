/*
 * Runs VerifyLocal on small folder trees and archives on faked mounts and checks what a user would
 * see of each run: return value, status number, exit codes, log, mail and waiting display. The
 * fixture writes equal backup and source trees, a test changes one side, and Run clears the
 * recorders before it starts the engine. The reference side is either a selected folder or, for an
 * empty Dest, a folder derived from the drive folder names in the backup path. Runs refused
 * beforehand return brError, while runs that start return brOK even if they find errors.
 */
#include "maintenance/VerifyLocal.h"

#include "base/ExitStatus.h"
#include "engine/RunProgress.h"
#include "files/AesLib.h"
#include "files/ZipWrite.h"
#include "maintenance/VerifyEngine.h"
#include "maintenance/VerifyOptions.h"
#include "maintenance/VerifyRuns.h"

#include "EngineDoubles.h"
#include "FakeMounts.h"
#include "RunFolders.h"
#include "ScriptedPrompts.h"
#include "TestUtils.h"
#include "main/restore/LocalRunFixtures.h"
#include "main/restore/RestoreFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using test::Str;
using test::WriteFixture;

// Passed for both sides of the changed-file fixtures, so those pairs differ in content and not in
// time.
constexpr qint64 T0 = 1709294400; // 2024-03-01 12:00:00 UTC

// The log of the tests, which can act on a line as it is written (a user cancelling while the
// run reports).
class THookLog : public test::TRecordingLog
{
public:
    // Empty means no reaction. Run does not reset it, so a hook stays active for later runs of the
    // same test until it is replaced.
    std::function<void(const QString&)> OnLine;

protected:
    // The line is recorded before the hook runs, so a hook that stops the run still leaves the
    // line that triggered it in the log.
    void AddLine(int mode, const QString& msg) override
    {
        TRecordingLog::AddLine(mode, msg);
        if (OnLine)
            OnLine(msg);
    }
    // The hook gets only aMsg of the four texts; a hook that waits for an error has to match on
    // that one.
    void AddError(int mode, const QString& gMsg, const QString& aMsg, const QString& eMsg1,
                  const QString& eMsg2) override
    {
        TRecordingLog::AddError(mode, gMsg, aMsg, eMsg1, eMsg2);
        if (OnLine)
            OnLine(aMsg);
    }
};

// The final status as the window showed it while it waited.
struct TShownStatus
{
    // Counts the waits since the last Run: 0 for a quiet run, 1 for a prompt run.
    int Count = 0;
    QString Line1;
    QString Line2;
    qint32 Color = 0;
};

// Backup and source start out identical, so each test only has to create the difference it is
// about. Tests may call Run several times, but changes to files, options and engine stay in force
// between the calls.
class VerifyLocalTest : public ::testing::Test
{
protected:
    // The order follows the dependencies: Progress needs the services of Host, and Window needs
    // Progress. The engine gets its recorders before any test can start a run.
    void SetUp() override
    {
        M.AddStandardDisks();
        Folders = std::make_unique<test::TRunFolders>(M.Folder(u"run"_s));
        Progress = std::make_unique<TRunProgress>(Host.RunServices());
        Window = std::make_unique<test::TAnsweringWindow>(*Progress);
        // The values are copied at the moment the wait begins, because the tests read them only
        // after VerifyLocal has returned. With Progress as the context object as well, the
        // connection ends together with it.
        QObject::connect(Progress.get(), &TRunProgress::WaitStarted, Progress.get(), [this] {
            ++Shown.Count;
            Shown.Line1 = Progress->Display().Status1;
            Shown.Line2 = Progress->Display().Status2;
            Shown.Color = Progress->Display().StatusColor;
        });
        // Latches: once the window was visible at any rendering, the flag stays true until the
        // next Run clears it. A window that is shown only briefly is therefore noticed too.
        Window->OnRender = [this] { EverVisible = EverVisible || Window->Visible; };
        Host.Display = Progress.get();
        Engine.SetLog(&Log);
        Engine.SetMail(&Mail);
        O.DriveIdent = u"Drv?"_s;
        O.UnpackCB = true;
        Src = M.Folder(u"src"_s);
        Bak = M.Folder(u"bak"_s);
        // Same bytes and same time on both sides, so a run without further changes has to end with
        // 3 files and no error.
        for (const auto& [rel, data] : Files) {
            WriteFixture(Src + u'/' + rel, data, T0);
            WriteFixture(Bak + u'/' + rel, data, T0);
        }
    }
    // Cuts the raw pointers before the members are destroyed. Window is declared after Progress
    // and so is destroyed first; Progress must not keep a pointer to it.
    void TearDown() override
    {
        Engine.SetLog(nullptr);
        Engine.SetMail(nullptr);
        Progress->SetWindow(nullptr);
    }

    // Verifies Source against Dest (against the source folders for an empty Dest), unattended
    // and quiet unless Prompt.
    TBuResult Run(const QString& source, const QString& dest, int mode = vmSingle,
                  bool prompt = false)
    {
        O.Source = source;
        O.Dest = dest;
        // Derived from Dest, so the two options cannot contradict each other: an empty Dest means
        // that the engine has to find the reference itself.
        O.Origin = dest.isEmpty();
        O.VerifyMode = mode;
        // From here on everything recorded by an earlier run is cleared, so each run can be judged
        // alone. Log.OnLine and Engine.CryptPwd are not cleared; tests that depend on them set
        // them.
        Host.Codes.clear();
        Host.Code = exOK;
        Log.Entries.clear();
        Mail = test::TRecordingRunMail();
        Shown = TShownStatus();
        EverVisible = false;
        // No test expects -1, so a run that leaves Status untouched fails the checks for 0, 1 or
        // 2.
        Status = -1;
        // Quiet is the negation of prompt, so a run here is either one or the other.
        return VerifyLocal(Engine, Host, prompt, !prompt, mode, 0, Status);
    }
    std::string Dump() const { return Str(Log.Lines().join(u'\n')); }
    // Returns the first match, or an empty string if no status was logged, which then fails the
    // comparison in the test. The two leading spaces belong to the match.
    QString StatusLine() const
    {
        for (const QString& line : Log.Lines())
            if (line.startsWith(u"  Status: "_s))
                return line;
        return QString();
    }
    // Keeps the order of the log, which the test of several drive folders relies on.
    QStringList LinesStartingWith(const QString& head) const
    {
        QStringList found;
        for (const QString& line : Log.Lines())
            if (line.startsWith(head))
                found << line;
        return found;
    }

    // The depths 0, 1 and 2 make the runs descend into subfolders. Tests replace contents by
    // others of equal length, such as "beta bet4" for "beta beta", so that the size alone does not
    // give the change away.
    const std::vector<std::pair<QString, QByteArray>> Files {
        {u"a.txt"_s, "alpha"},
        {u"sub/b.txt"_s, "beta beta"},
        {u"sub/deep/c.bin"_s, QByteArray(5000, 'c')},
    };
    test::TFakeMounts M;
    std::unique_ptr<test::TRunFolders> Folders;
    test::TScriptedPromptService Prompts;
    test::TRecordingRestoreHost Host;
    std::unique_ptr<TRunProgress> Progress;
    std::unique_ptr<test::TAnsweringWindow> Window;
    THookLog Log;
    test::TRecordingRunMail Mail;
    TVerifyOptions O;
    // Must stay declared after O, from which it is built. Run changes O later without handing it
    // over again, so the engine has to see the changes made to that same object.
    TVerifyEngine Engine {O};
    QString Src;
    QString Bak;
    int Status = -1;
    TShownStatus Shown;
    bool EverVisible = false;
};

// --- the end of a run

TEST_F(VerifyLocalTest, AVerifiedTreeIsOkAndReportedSo)
{
    // brOK says that the run took place, not that the files matched; runs with differences return
    // it as well. Errors show up in Host.Codes.
    EXPECT_EQ(Run(Bak, Src), brOK) << Dump();
    EXPECT_EQ(Status, 0);
    EXPECT_TRUE(Host.Codes.empty()) << Dump();
    EXPECT_EQ(StatusLine(), u"  Status: OK (3 files verified)"_s) << Dump();
    // The folder of the backup is reported with a slash at its end, while a selected reference
    // folder appears exactly as it was given.
    EXPECT_EQ(LinesStartingWith(u"  Directory: "_s), QStringList {u"  Directory: "_s + Bak + u'/'});
    EXPECT_EQ(LinesStartingWith(u"  Compare: "_s), QStringList {u"  Compare: "_s + Bak + u'/'});
    EXPECT_EQ(LinesStartingWith(u"  With: "_s), QStringList {u"  With: "_s + Src});
    EXPECT_EQ(LinesStartingWith(u"  ==> End: "_s).size(), 1) << Dump();
    // The mail: the start of the report, the pair, the end; the status line as its summary.
    EXPECT_EQ(Mail.Sent, 1);
    EXPECT_EQ(Mail.Header, u"Verifying"_s);
    EXPECT_EQ(Mail.Prefix, u"Verified on "_s);
    EXPECT_EQ(Mail.Summary, StatusLine());
    EXPECT_EQ(Mail.Status, u"  Status: OK"_s);
    EXPECT_FALSE(Mail.Error);
    EXPECT_TRUE(Mail.Lines.contains(u"  Compare: "_s + Bak + u'/')) << Str(Mail.Lines.join('\n'));
    EXPECT_TRUE(Mail.Lines.contains(u"  With: "_s + Src));
    // A quiet run never shows the window.
    EXPECT_FALSE(EverVisible);
    EXPECT_EQ(Shown.Count, 0);
}

// The cases share one fixture and run in order. The changed byte of the second case stays on disk,
// so a case that expects a clean tree has to come before it.
TEST_F(VerifyLocalTest, APromptRunWaitsWithTheStatusOfItsCounters)
{
    struct TCase
    {
        const char* Name;
        std::function<void()> Change;
        QString Line1;
        QString Line2;
        qint32 Color;
        QString StatusLine;
        std::vector<int> Codes;
    };
    const QString src = Src;
    const std::vector<TCase> cases {
        {"verified",
         [] {},
         u"3 files verified"_s,
         u"No errors"_s,
         StatusBlue,
         u"  Status: OK (3 files verified)"_s,
         {}},
        {"one changed byte",
         [src] { WriteFixture(src + u"/sub/b.txt"_s, "beta bet4", T0); },
         u"3 files verified"_s,
         u"1 error"_s,
         StatusRed,
         u"  Status: 1 error during verification (3 files verified)"_s,
         {exRunErrors}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        c.Change();
        EXPECT_EQ(Run(Bak, Src, vmSingle, true), brOK) << Dump();
        EXPECT_EQ(Shown.Count, 1) << "the status of a prompt run waits for the user";
        EXPECT_EQ(Shown.Line1, c.Line1);
        EXPECT_EQ(Shown.Line2, c.Line2);
        EXPECT_EQ(Shown.Color, c.Color);
        EXPECT_EQ(StatusLine(), c.StatusLine) << Dump();
        EXPECT_EQ(Host.Codes, c.Codes);
        EXPECT_EQ(Mail.Error, !c.Codes.empty());
        // The mail carries the status without the count: "  Status: 1 error during verification (3
        // files verified)" is cut at " (" and leaves "  Status: 1 error during verification".
        EXPECT_EQ(Mail.Status, c.StatusLine.section(u" ("_s, 0, 0));
    }
}

// Five pairs are added to the three of the fixture, which gives 8 files. f0 to f2 lose their
// reference, f3 differs in one byte and f4 in length. The display keeps the kinds apart, 3 not
// found and 2 errors, while the log adds them up to 5. Files without a reference still count as
// verified.
TEST_F(VerifyLocalTest, MissingAndFailedFilesAddUpToTheErrorsOfTheRun)
{
    for (int i = 0; i < 5; ++i) {
        WriteFixture(Src + u"/more/f%1.txt"_s.arg(i), "the same", T0);
        WriteFixture(Bak + u"/more/f%1.txt"_s.arg(i), "the same", T0);
    }
    // Only the reference side is removed; the backup copies must remain, as they are what the run
    // looks up on the other side.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(QFile::remove(Src + u"/more/f%1.txt"_s.arg(i)));
    WriteFixture(Src + u"/more/f3.txt"_s, "the samE", T0);
    WriteFixture(Src + u"/more/f4.txt"_s, "not the same", T0);
    EXPECT_EQ(Run(Bak, Src, vmSingle, true), brOK) << Dump();
    EXPECT_EQ(StatusLine(), u"  Status: 5 errors during verification (8 files verified)"_s)
        << Dump();
    EXPECT_EQ(Shown.Line2, u"3 files not found - 2 errors"_s);
    EXPECT_EQ(Host.Codes, std::vector<int> {exRunErrors});
    EXPECT_TRUE(Mail.Error);
}

// The reference still holds three files, yet none is reported: the run goes by what the backup
// contains, so files that exist only in the reference are no errors.
TEST_F(VerifyLocalTest, NothingToCompareIsFoundButOk)
{
    const QString empty = M.Folder(u"empty"_s);
    EXPECT_EQ(Run(empty, Src, vmSingle, true), brOK) << Dump();
    EXPECT_EQ(Shown.Line1, u"No files found"_s);
    EXPECT_EQ(Shown.Color, StatusBlue);
    EXPECT_EQ(StatusLine(), u"  Status: OK (No files verified)"_s) << Dump();
    EXPECT_TRUE(Host.Codes.empty());
    EXPECT_FALSE(Mail.Error);
}

TEST_F(VerifyLocalTest, ACancelEndsAsCancelledUnlessErrorsCameFirst)
{
    // Cancelled as soon as the pair is announced: nothing compared.
    Log.OnLine = [this](const QString& line) {
        // The hook acts inside the logging call, so the stop is set before the first file is
        // compared, without any timing involved.
        if (line.startsWith(u"  With: "_s))
            Progress->SetStopped(true);
    };
    EXPECT_EQ(Run(Bak, Src), brOK) << Dump();
    EXPECT_EQ(Host.Codes, std::vector<int> {exCancelled});
    EXPECT_EQ(StatusLine(), u"  Status: Canceled by user (No files verified)"_s) << Dump();
    EXPECT_TRUE(Mail.Error);

    // Cancelled after a missing reference: the error status wins.
    ASSERT_TRUE(QFile::remove(Src + u"/a.txt"_s));
    Log.OnLine = [this](const QString& line) {
        if (line.contains(u"Reference file not found: "_s))
            Progress->SetStopped(true);
    };
    // Nothing in the test takes back the stop of the first run, so it must not carry over: this
    // run has to get as far as a.txt. That missing file counts as one error and one file before
    // the stop takes effect.
    EXPECT_EQ(Run(Bak, Src), brOK) << Dump();
    EXPECT_EQ(Host.Codes, std::vector<int> {exRunErrors});
    EXPECT_EQ(StatusLine(), u"  Status: 1 error during verification (1 file verified)"_s) << Dump();
}

TEST_F(VerifyLocalTest, TheWaitOfTheDisplayAndTheTaskText)
{
    // Quiet keeps the display hidden also without a waiting time (0 would wait for a click).
    EXPECT_EQ(VerifyWaitValue(false, true, 0), -1);
    // A negative value means hidden, and quiet wins over prompt. A prompt without quiet gives 0,
    // the wait for a click, whatever the time is. Without either, the time is used as it is. As 0
    // has no negative, quiet with no time becomes -1.
    EXPECT_EQ(VerifyWaitValue(true, true, 15), -15);
    EXPECT_EQ(VerifyWaitValue(true, false, 15), 0);
    EXPECT_EQ(VerifyWaitValue(false, false, 15), 15);

    // The texts show only the last part of this path, weekly.vfj.
    Engine.VJobName = M.Path(u"tasks/weekly.vfj"_s);
    Engine.LoadedTask = true;
    EXPECT_EQ(Run(Bak, Src), brOK) << Dump();
    EXPECT_EQ(Mail.Header, u"Verify task: weekly.vfj"_s);
    EXPECT_EQ(Progress->TaskDescription(), u"Verify task: weekly.vfj"_s);
}

// --- the checks before the run

TEST_F(VerifyLocalTest, ARunThatCannotStartWritesNothing)
{
    test::PyZip(M.Path(u"z/backup.zip"_s), {{u"a.txt"_s, "alpha"}});
    struct TCase
    {
        const char* Name;
        QString Source;
        QString Dest;
        int Mode;
        // 1 stands for a backup location that cannot be used, 2 for a selected reference folder
        // that is missing.
        int Status;
    };
    const std::vector<TCase> cases {
        {"backup folder missing", M.Path(u"nothing"_s), Src, vmSingle, 1},
        {"backup folder missing, compared with the source", M.Path(u"nothing"_s), QString(),
         vmSingle, 1},
        {"archive missing", M.Path(u"z/other.zip"_s), Src, vmZip, 1},
        {"archive is a folder", M.Path(u"z"_s), Src, vmFolderZip, 1},
        {"volume not mounted", u":NO SUCH LABEL:/bak"_s, Src, vmSingle, 1},
        {"empty location", QString(), Src, vmSingle, 1},
        {"selected folder missing", Bak, M.Path(u"nothing"_s), vmSingle, 2},
        {"selected folder missing for an archive", M.Path(u"z/backup.zip"_s), M.Path(u"nothing"_s),
         vmZip, 2},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Run(c.Source, c.Dest, c.Mode), brError);
        EXPECT_EQ(Status, c.Status);
        // The checks come before the first log line, so a refused run leaves no report, sends no
        // mail and sets no exit code. The caller learns of it only through the return value and
        // Status.
        EXPECT_TRUE(Log.Entries.empty()) << Dump();
        EXPECT_TRUE(Mail.Lines.isEmpty());
        EXPECT_EQ(Mail.Sent, 0);
        EXPECT_TRUE(Host.Codes.empty());
    }
}

TEST_F(VerifyLocalTest, AReferenceFolderMissingAtTheComparisonIsOneError)
{
    // Compared with the source: the drive folder's volume is there, the folder on it is not.
    M.AddLabel(u"USBDISK"_s, u"sdc1"_s);
    const QString vol = M.Folder(u"vol"_s);
    M.Mount(vol, u"ext4"_s, u"/dev/sdc1"_s, 8, 33);
    WriteFixture(M.Path(u"drv/DrvUSBDISK/docs/a.txt"_s), "alpha", T0);
    // Unlike a missing selected folder, which refuses the run with status 2, a missing derived
    // folder turns up only during the run. It counts as one error for the whole folder, not one
    // for each file in it.
    EXPECT_EQ(Run(M.Path(u"drv/DrvUSBDISK/docs"_s), QString(), vmSingle, true), brOK) << Dump();
    EXPECT_EQ(Status, 0);
    EXPECT_TRUE(Log.Contains(u"      => Directory \""_s + vol + u"/docs/\" not found!"_s))
        << Dump();
    EXPECT_EQ(StatusLine(), u"  Status: 1 error during verification (No files verified)"_s)
        << Dump();
    EXPECT_EQ(Shown.Line2, u"1 error"_s);
    EXPECT_EQ(Host.Codes, std::vector<int> {exRunErrors});
}

// --- no comparison possible

TEST_F(VerifyLocalTest, NoComparisonPossibleFailsTheRun)
{
    test::PyZip(M.Path(u"z/backup.zip"_s), {{u"a.txt"_s, "alpha"}});
    struct TCase
    {
        const char* Name;
        QString Source;
        int Mode;
    };
    // None of these paths contains a drive folder and Run gets an empty Dest, so no reference can
    // be derived in any of the three modes.
    const std::vector<TCase> cases {
        {"separate files without drive folders", Bak, vmSingle},
        {"archives per directory outside a drive folder", M.Path(u"z/backup.zip"_s), vmFolderZip},
        {"one archive outside a drive folder", M.Path(u"z/backup.zip"_s), vmZip},
    };
    const QString text
        = u"No information found concerning with which source the files are to be compared!"_s;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Run(c.Source, QString(), c.Mode, true), brOK) << Dump();
        // The backup itself exists, so the checks beforehand pass and the failure is reported by a
        // started run, with log, mail and exit code.
        EXPECT_EQ(Status, 0);
        EXPECT_EQ(Shown.Line1, text);
        EXPECT_EQ(Shown.Color, StatusRed);
        EXPECT_EQ(StatusLine(),
                  u"  Status: Verification failed - "_s + text + u" (No files verified)"_s)
            << Dump();
        EXPECT_EQ(Host.Codes, std::vector<int> {exRunErrors});
        EXPECT_TRUE(Mail.Error);
        EXPECT_EQ(Mail.Sent, 1);
    }
}

// --- drive folders

class VerifyLocalDrives : public VerifyLocalTest
{
protected:
    // The base class must come first, since it prepares M and the folders used here. Each label is
    // tied to a device and each device to a mount, which is the chain from a drive folder's name
    // to its volume.
    void SetUp() override
    {
        VerifyLocalTest::SetUp();
        M.AddLabel(u"USBDISK"_s, u"sdc1"_s);
        M.AddLabel(u"SECOND"_s, u"sdc2"_s);
        Vol = M.Folder(u"vol"_s);
        Vol2 = M.Folder(u"vol2"_s);
        M.Mount(Vol, u"ext4"_s, u"/dev/sdc1"_s, 8, 33);
        M.Mount(Vol2, u"ext4"_s, u"/dev/sdc2"_s, 8, 34);
        WriteFixture(Vol + u"/docs/a.txt"_s, "alpha", T0);
        WriteFixture(Vol + u"/docs/sub/b.txt"_s, "beta", T0 + 60);
        WriteFixture(Vol2 + u"/x.txt"_s, "on the second", T0);
        // Our own backup run makes the drive folders (separate folders per drive).
        Drv = M.Path(u"drives"_s);
        test::OurBackup(Vol + u"/docs"_s, Drv, 0, true);
        // Makes sure that the backup has the layout the tests build on: a drive folder named after
        // the label, with compressed files. If this fails, the test body is not run.
        ASSERT_TRUE(QFileInfo::exists(Drv + u"/DrvUSBDISK/docs/sub/b.txt.gz"_s)) << Str(Drv);
        // Written by hand and not compressed, so the two drive folders cover packed and plain
        // backup files.
        WriteFixture(Drv + u"/DrvSECOND/x.txt"_s, "on the second", T0);
    }
    QString Vol;
    QString Vol2;
    QString Drv;
};

TEST_F(VerifyLocalDrives, InsideADriveFolderTheReferenceIsTheSameFolderOnItsVolume)
{
    // DrvUSBDISK is replaced by the mount of its volume and the rest of the path is kept, so docs
    // is compared with Vol/docs/.
    EXPECT_EQ(Run(Drv + u"/DrvUSBDISK/docs"_s, QString()), brOK) << Dump();
    EXPECT_EQ(LinesStartingWith(u"  With: "_s), QStringList {u"  With: "_s + Vol + u"/docs/"_s})
        << Dump();
    EXPECT_EQ(StatusLine(), u"  Status: OK (2 files verified)"_s) << Dump();
    EXPECT_TRUE(Host.Codes.empty());
}

TEST_F(VerifyLocalDrives, TheBackupRootComparesEveryDriveFolderWithItsVolumeAndAddsUp)
{
    EXPECT_EQ(Run(Drv, QString()), brOK) << Dump();
    // One pair is announced per drive folder, DrvSECOND before DrvUSBDISK. The order is part of
    // the check.
    EXPECT_EQ(LinesStartingWith(u"  With: "_s),
              (QStringList {u"  With: "_s + Vol2 + u'/', u"  With: "_s + Vol + u'/'}))
        << Dump();
    // One file of DrvSECOND and two of DrvUSBDISK add up to a single status for the whole run.
    EXPECT_EQ(StatusLine(), u"  Status: OK (3 files verified)"_s) << Dump();
    EXPECT_TRUE(Host.Codes.empty());

    // A changed file on one drive fails the whole run; the other drive still counts.
    WriteFixture(Vol2 + u"/x.txt"_s, "changed", T0);
    EXPECT_EQ(Run(Drv, QString()), brOK) << Dump();
    EXPECT_EQ(StatusLine(), u"  Status: 1 error during verification (3 files verified)"_s)
        << Dump();
    EXPECT_EQ(Host.Codes, std::vector<int> {exRunErrors});
}

TEST_F(VerifyLocalDrives, ADriveFolderOfAVolumeThatIsNotMountedIsAnError)
{
    // No volume has the label ELSEWHERE, so this drive folder has no reference any more.
    ASSERT_TRUE(QDir().rename(Drv + u"/DrvSECOND"_s, Drv + u"/DrvELSEWHERE"_s));
    EXPECT_EQ(Run(Drv, QString()), brOK) << Dump();
    EXPECT_TRUE(Log.Contains(u"The volume \"ELSEWHERE\" is not mounted"_s)) << Dump();
    // The folder without a volume adds one error and no files; the two files of DrvUSBDISK are
    // still compared.
    EXPECT_EQ(StatusLine(), u"  Status: 1 error during verification (2 files verified)"_s)
        << Dump();
    EXPECT_EQ(Host.Codes, std::vector<int> {exRunErrors});

    // Started on the drive folder itself, the same problem is again an error of a started run, not
    // a refusal with brError.
    EXPECT_EQ(Run(Drv + u"/DrvELSEWHERE"_s, QString()), brOK) << Dump();
    EXPECT_EQ(StatusLine(), u"  Status: 1 error during verification (No files verified)"_s)
        << Dump();
    EXPECT_EQ(Host.Codes, std::vector<int> {exRunErrors});
}

// --- zip layouts

TEST_F(VerifyLocalTest, ZipLayoutsComparedWithASelectedFolder)
{
    // One archive holds the whole tree, with names relative to Src; these names decide which file
    // each entry is compared with.
    test::PyZip(M.Path(u"one/all.zip"_s),
                {{u"a.txt"_s, "alpha"},
                 {u"sub/b.txt"_s, "beta beta"},
                 {u"sub/deep/c.bin"_s, QByteArray(5000, 'c')}});
    EXPECT_EQ(Run(M.Path(u"one/all.zip"_s), Src, vmZip), brOK) << Dump();
    EXPECT_EQ(LinesStartingWith(u"  Compare: "_s),
              QStringList {u"  Compare: "_s + M.Path(u"one/all.zip"_s)});
    EXPECT_EQ(StatusLine(), u"  Status: OK (3 files verified)"_s) << Dump();
    EXPECT_TRUE(Host.Codes.empty());

    // Here each directory has its own QV.zip with only the files lying directly in it. The run is
    // given the topmost archive and has to find the other two below it, which makes 3 files. c.bin
    // has the right size but other bytes, hence the one error.
    test::PyZip(M.Path(u"per/QV.zip"_s), {{u"a.txt"_s, "alpha"}});
    test::PyZip(M.Path(u"per/sub/QV.zip"_s), {{u"b.txt"_s, "beta beta"}});
    test::PyZip(M.Path(u"per/sub/deep/QV.zip"_s), {{u"c.bin"_s, QByteArray(5000, 'x')}});
    EXPECT_EQ(Run(M.Path(u"per/QV.zip"_s), Src, vmFolderZip), brOK) << Dump();
    EXPECT_EQ(StatusLine(), u"  Status: 1 error during verification (3 files verified)"_s)
        << Dump();
    EXPECT_EQ(Host.Codes, std::vector<int> {exRunErrors});
}

TEST_F(VerifyLocalTest, AnArchiveThatCannotBeReadFailsTheRun)
{
    // The file exists, so the checks beforehand accept it; that it is no archive shows only when
    // it is opened.
    WriteFixture(M.Path(u"bad/all.zip"_s), "this is no zip archive at all");
    for (const int mode : {int(vmZip), int(vmFolderZip)}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(Run(M.Path(u"bad/all.zip"_s), Src, mode), brOK) << Dump();
        EXPECT_EQ(Host.Codes, std::vector<int> {exRunErrors}) << Dump();
        EXPECT_TRUE(Mail.Error);
        // Only the word is looked for, so the check holds for both modes whatever else their
        // status lines say.
        EXPECT_NE(StatusLine().indexOf(u"error"_s), -1) << Dump();
    }
}

// Archives per directory with encrypted names: the names prompt of the first archive decides
// before anything is counted. Cancelled, the run is cancelled (no file counted as skipped);
// answered, every archive opens with that password.
TEST_F(VerifyLocalTest, ArchivesPerDirectoryWithEncryptedNamesCancelTheRunWithTheirPrompt)
{
    const QString per = M.Path(u"per"_s);
    // Only the top folder and sub get an archive, with one file each, so an answered run counts 2
    // files; sub/deep is left out.
    for (const auto& [dir, file] :
         {std::pair {QString(), u"a.txt"_s}, std::pair {u"sub"_s, u"b.txt"_s}}) {
        const QString folder = dir.isEmpty() ? per : per + u'/' + dir;
        ASSERT_TRUE(QDir().mkpath(folder));
        TZipWrite zip(folder + u"/QV.zip"_s, Src + (dir.isEmpty() ? QString() : u'/' + dir),
                      PasswordBytes(u"pw"_s), 3, 65536);
        // Set before the file is added and the directory is written, so that the names are already
        // covered when the archive is completed.
        zip.SetEncryptNames(true);
        zip.AddFile(Src + u'/' + (dir.isEmpty() ? file : dir + u'/' + file), true);
        zip.WriteDirectory();
    }
    const struct
    {
        const char* Name;
        std::vector<int> Answers;
        std::deque<QString> Typed;
        std::vector<int> Codes;
        QString StatusLine;
    } cases[] = {
        {"cancelled", {}, {}, {exCancelled}, u"  Status: Canceled by user (No files verified)"_s},
        {"answered", {mrOk}, {u"pw"_s}, {}, u"  Status: OK (2 files verified)"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Prompts.Asked.clear();
        Prompts.Answers.assign(c.Answers.begin(), c.Answers.end());
        Prompts.Passwords = c.Typed;
        // The engine is shared by both cases. Clearing the password makes sure that each case has
        // to ask for it.
        Engine.CryptPwd.clear();
        EXPECT_EQ(Run(per + u"/QV.zip"_s, Src, vmFolderZip), brOK) << Dump();
        // One question for two archives: the password typed for the first must also open the
        // second. The check is fatal because the next line reads the first entry.
        ASSERT_EQ(Prompts.Asked.size(), 1) << Str(Prompts.Asked.join(u'\n'));
        EXPECT_TRUE(Prompts.Asked.front().contains(u"has encrypted filenames"_s));
        EXPECT_EQ(Host.Codes, c.Codes) << Dump();
        EXPECT_EQ(StatusLine(), c.StatusLine) << Dump();
        EXPECT_TRUE(LinesStartingWith(u"      Skipped: "_s).isEmpty()) << Dump();
        EXPECT_EQ(Mail.Error, !c.Codes.empty());
    }
}

// --- the exclusion of security copies

TEST_F(VerifyLocalTest, SecurityCopyMasksFromTheSuffixesAndPrefixes)
{
    struct TCase
    {
        const char* Name;
        QString BakSuffix;
        QString SyncSuffix;
        QString BakPrefix;
        QString SyncPrefix;
        QString Filter;
        TFilterMode Mode;
        QString BakDirMask;
        QString SyncDirMask;
    };
    const std::vector<TCase> cases {
        {"two backup suffixes", u"old;bak#3"_s, QString(), QString(), QString(), u"*.old*|*.bak*"_s,
         fmExclude, QString(), QString()},
        {"with a synchronisation suffix", u"old"_s, u"sync"_s, QString(), QString(),
         u"*.old*|*.sync*"_s, fmExclude, QString(), QString()},
        {"a date placeholder", u"%bdate%"_s, QString(), QString(), QString(),
         u"*.?\?\?\?-?\?-?\?*"_s, fmExclude, QString(), QString()},
        {"folder prefixes alone", QString(), QString(), u"$Bak-"_s, u"$Sync-"_s, QString(), fmOff,
         u"$Bak-*"_s, u"$Sync-*"_s},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        O.BakSec.FileSuffix = c.BakSuffix;
        O.SyncSec.FileSuffix = c.SyncSuffix;
        O.BakSec.DirPrefix = c.BakPrefix;
        O.SyncSec.DirPrefix = c.SyncPrefix;
        for (TSecSettings* s : {&O.BakSec, &O.SyncSec})
            s->Selection = TSecSelections {ssFiles, ssDirs};
        // Called directly, without a run. All cases use the same engine, so each call has to
        // replace the result of the one before; the last case expects fmOff after three with
        // fmExclude.
        BuildSecurityFilter(Engine);
        if (c.Mode != fmOff) {
            EXPECT_EQ(Engine.FFilter.Filter(), c.Filter);
        }
        EXPECT_EQ(Engine.FFilter.Mode(), c.Mode);
        EXPECT_EQ(Engine.BakDirMask, c.BakDirMask);
        EXPECT_EQ(Engine.SyncDirMask, c.SyncDirMask);
    }
}

TEST_F(VerifyLocalTest, SecurityCopiesInTheBackupAreNeitherComparedNorCounted)
{
    O.BakSec.FileSuffix = u"old"_s;
    O.BakSec.DirPrefix = u"$Bak-"_s;
    O.BakSec.Selection = TSecSelections {ssFiles, ssDirs};
    // Neither of the two copies has a counterpart in Src. Without the exclusion they would appear
    // as missing references and raise the count from 3 to 5. The name a.old.txt shows that the
    // suffix may also stand before the extension, as *.old* matches it there.
    WriteFixture(Bak + u"/a.old.txt"_s, "an older copy", T0);
    WriteFixture(Bak + u"/$Bak-2024/a.txt"_s, "an older copy", T0);
    EXPECT_EQ(Run(Bak, Src), brOK) << Dump();
    EXPECT_EQ(StatusLine(), u"  Status: OK (3 files verified)"_s) << Dump();
    EXPECT_TRUE(Host.Codes.empty());
}

} // namespace
} // namespace qv
