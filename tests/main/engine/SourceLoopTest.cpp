#include "engine/SourceLoop.h"

#include "base/BuConsts.h"
#include "base/DestUtils.h"
#include "base/ExitStatus.h"
#include "base/PathUtils.h"
#include "base/WinDevUtils.h"
#include "engine/CopyResult.h"
#include "engine/CopySupervisor.h"
#include "engine/DestFileOps.h"
#include "engine/RunContext.h"
#include "engine/SourceLocator.h"
#include "engine/SourceScan.h"
#include "engine/ZipDestination.h"
#include "files/AesLib.h"
#include "files/CopyThread.h"
#include "files/FileAttributes.h"
#include "files/RestoreThread.h"
#include "platform/DateTime.h"
#include "task/ExtList.h"
#include "task/TaskData.h"

#include "EngineDoubles.h"
#include "RunFtpDouble.h"
#include "ScriptedPrompts.h"
#include "TestFiles.h"
#include "TestUtils.h"
#include "lib/files/ZipTestUtils.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

class TNoWaitFs : public TDestFileSystem
{
public:
    void Sleep(qint64 /*msecs*/) override { }
};

class TRecordingMainWindow : public TMainWindowServices
{
public:
    std::vector<std::pair<int, int>> ExitCodes;
    void SetExitCode(int code, int nr) override { ExitCodes.emplace_back(code, nr); }
};

// A display the user stops (and cancels the run in) when the scan shows file StopAt.
class TStoppingProgress : public test::TFakeProgress
{
public:
    int StopAt = 0;
    int Files = 0;
    TRunState* State = nullptr;
    void UpdatePrompt(TSourceSelection source, const QString& hint, const QString& prompt,
                      qint64 fileSize) override
    {
        TFakeProgress::UpdatePrompt(source, hint, prompt, fileSize);
        if (source == ssFile && ++Files == StopAt) {
            SetStopped(true);
            if (State)
                State->BuStatus = bsCanceled;
        }
    }
};

// The FTP branch of the scan: records the remote folders entered.
class TRecordingFtpScan : public TFtpScanPath
{
public:
    QStringList Entered;
    bool EnterDirectory(const QString& ftpRoot, const QString& subDir,
                        TScanDirContext& /*dir*/) override
    {
        Entered << AddPath(ftpRoot, subDir);
        return true;
    }
    bool ListDirectory(TScanDirContext& /*dir*/) override { return true; }
    TEvalOutcome CopyFile(const TSelectedFile& /*file*/, TScanDirContext& dir) override
    {
        ++dir.Counters.FileCount;
        ++dir.Counters.CopyCount;
        return eoContinue;
    }
    void InvalidateListing() override { }
    void LeaveDirectory(TScanDirContext& /*dir*/) override { }
    void ChangeOneDirUp(TScanDirContext& /*dir*/) override { }
};

// A server on which the remote folders named in Refused cannot be made.
class TRefusingFtp : public test::TFakeRunFtp
{
public:
    QStringList Refused;
    bool ForceDir(const QString& dir) override
    {
        if (Refused.contains(dir)) {
            Calls << u"force "_s + dir + u" refused"_s;
            return false;
        }
        return TFakeRunFtp::ForceDir(dir);
    }
};

// The uploads of archives: into a folder standing for the server, each call also in Calls.
class TFolderFtpTransfers : public TZipFtpTransfers
{
public:
    QString Root; // the server's files, below it by remote folder
    QStringList* Calls = nullptr;
    QStringList Sources; // the local files uploaded

    bool DeleteRemoteFile(const QString& remoteDir, const QString& name, QString&) override
    {
        QFile::remove(Root + remoteDir + u'/' + name);
        return true;
    }
    int Upload(const QString& localName, const QString& remoteDir, const QString& remoteName,
               QString& /*errText*/, qint64& size) override
    {
        *Calls << u"upload "_s + remoteName;
        Sources << localName;
        const QString target = Root + remoteDir + u'/' + remoteName;
        EXPECT_TRUE(QDir().mkpath(QFileInfo(target).path()));
        QFile::remove(target);
        if (!QFile::copy(localName, target))
            return rcWrite;
        size = QFileInfo(target).size();
        return 0;
    }
    int VerifyUpload(const QString&, const QString&, const QString&, QString&) override
    {
        return 0;
    }
    bool RenameRemoteFile(const QString& remoteDir, const QString& oldName, const QString& newName,
                          QString&) override
    {
        return QFile::rename(Root + remoteDir + u'/' + oldName, Root + remoteDir + u'/' + newName);
    }
};

QString Stat(const QString& format, const QString& path)
{
    return QString::fromUtf8(test::RunTool(u"stat"_s, {u"-c"_s, format, path})).trimmed();
}

void Touch(const QString& path, const QString& when)
{
    ASSERT_EQ(QProcess::execute(u"touch"_s, {u"-d"_s, when, path}), 0) << test::Str(path);
}

QStringList FilesBelow(const QString& dir)
{
    QStringList found;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << MakeRelativePath(AddTrailingDelimiter(dir), it.next());
    found.sort();
    return found;
}

// The names in an archive as python's zipfile reads them, after its own test of every entry.
QStringList ZipNames(const QString& arc)
{
    const QByteArray out = test::RunTool(
        test::Python,
        {u"-c"_s,
         u"import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\nassert z.testzip() is None\n"
         "print('\\n'.join(sorted(n for n in z.namelist() if not n.endswith('/'))))"_s,
         arc});
    return QString::fromUtf8(out).trimmed().split(u'\n', Qt::SkipEmptyParts);
}

// A run over small real trees with the real parts: locator, scan, copies, destination
// operations, zip destinations; only the log, the mail, the display and the main window are
// recording doubles.
class SourceLoopTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        Base = QFileInfo(FDir.path()).canonicalFilePath();
        Src = Base + u"/src"_s;
        Dst = Base + u"/dst"_s;
        ASSERT_TRUE(QDir().mkpath(Src));
        ASSERT_TRUE(QDir().mkpath(Dst));
        ASSERT_TRUE(QDir().mkpath(Base + u"/tmp"_s));
        Task.CreationTime = false;
        Task.TargetType = fsExt4;
        Task.DriveId = u"Drv?"_s;
        Settings.OtherSettings.MaxWaitTime = 0;
        Settings.Directories.TempDir = Base + u"/tmp"_s;
        Settings.Directories.UseTempDir = true;
        State.StartTime = DateTimeFromQDateTime(QDateTime::currentDateTime());
        Progress.State = &State;
    }

    TExtensionList& AddSource(const QString& path, bool selected = true)
    {
        auto entry = std::make_unique<TExtensionList>(TTimePeriod {}, sdmNormal);
        entry->SPath = path;
        entry->Selected = selected;
        Task.SourceDirs.push_back(std::move(entry));
        return *Task.SourceDirs.back();
    }

    // The folder below the drive that the locator gives for Dir, with trailing delimiter.
    static QString RelOf(const QString& dir, QString& drive)
    {
        QString rest;
        EXPECT_TRUE(SplitDrivePath(AddTrailingDelimiter(dir), drive, rest));
        return rest.isEmpty() ? QString() : AddTrailingDelimiter(rest);
    }

    // One loop over the task's sources; for layout 4 the run's archive is finished afterwards
    // as the completion does.
    void RunLoop()
    {
        State.DestMode = Task.DestMode;
        State.BuFtp = Task.BuFtp;
        if (State.BaseDir.isEmpty())
            State.BaseDir = Dst;
        TCopyResult result(Task, State, Log, Progress, ResultServices);
        TZipRunValues values;
        values.ZipName = ZipName;
        values.TempDir = Base + u"/tmp"_s;
        values.MaxWaitTime = 0;
        TZipDestination zip(Task, values, State, Log, Progress, result, Ops, Supervisor, Transfers);
        TRunContext context {.Task = Task,
                             .State = State,
                             .Run = Run,
                             .Log = Log,
                             .Mail = Mail,
                             .Progress = Progress,
                             .MainWindow = MainWindow,
                             .Settings = Settings,
                             .Clock = Clock,
                             .Supervisor = Supervisor,
                             .DestOps = Ops,
                             .Locator = Locator,
                             .Selection = {},
                             .Encryption = Encryption,
                             .Zip = Task.DestMode >= 4 ? &zip : nullptr,
                             .Ftp = Ftp,
                             .FtpScan = Task.BuFtp ? &FtpScan : nullptr,
                             .FtpLinks = nullptr,
                             .FtpSync = nullptr};
        TSourceLoop loop(Fs);
        loop.RunSourceLoop(context);
        RunArchiveOpen = zip.Archive() != nullptr;
        // Before the archives' owner goes, which would discard what the loop left open.
        FilesAfterLoop = FilesBelow(Dst);
        if (Task.DestMode == 4)
            FinishedRunArchive = zip.FinishRunArchive(Run.Counters.Scan, false);
        EXPECT_EQ(Supervisor.CopyThread(), nullptr) << "a worker outlived the loop";
    }

    // An FTP destination on Server in layout Mode, its FTP directory "/backup"; the uploads of
    // archives go into Base/server through Transfers.
    void UseFtp(test::TFakeRunFtp& server, int mode)
    {
        server.Dirs << u"/backup"_s;
        ServerFiles.Root = Base + u"/server"_s;
        ServerFiles.Calls = &server.Calls;
        Ftp = &server;
        Transfers = &ServerFiles;
        Task.BuFtp = true;
        Task.DestMode = mode;
        Run.Dest.FtpDir = u"/backup"_s;
        State.BaseDir = u"ftp://example.invalid/backup"_s;
    }

    QString AllLines() const { return Log.Lines().join(u'\n'); }
    bool MailHas(const QString& part) const
    {
        for (const QString& line : Mail.Lines)
            if (line.contains(part))
                return true;
        return false;
    }
    int LinesWith(const QString& part) const
    {
        int n = 0;
        for (const QString& line : Log.Lines())
            n += line.contains(part) ? 1 : 0;
        return n;
    }

    QTemporaryDir FDir;
    QString Base, Src, Dst;
    QString ZipName = u"backup.zip"_s;
    TTaskData Task;
    TRunState State;
    TRunValues Run;
    TQvSettings Settings;
    test::TRecordingLog Log;
    test::TRecordingMail Mail;
    TStoppingProgress Progress;
    TRecordingMainWindow MainWindow;
    TSystemCopyClock Clock;
    TCopySupervisor Supervisor {Task, State, Progress, Clock};
    TNoWaitFs Fs;
    TDestFileOps Ops {TDestOptions {.MaxWaitTime = 0}, Log, Progress, Fs};
    TBackupSourceLocator Locator {Task};
    test::TFakeCopyResultServices ResultServices;
    TEncryption* Encryption = nullptr;
    TRunFtp* Ftp = nullptr;
    TZipFtpTransfers* Transfers = nullptr;
    TFolderFtpTransfers ServerFiles;
    TRecordingFtpScan FtpScan;
    bool RunArchiveOpen = false;
    QStringList FilesAfterLoop;
    bool FinishedRunArchive = false;
};

// ---- Folder layouts

struct TLayoutCase
{
    int Mode;
    const char* Name;
};

class SourceLoopLayout : public SourceLoopTest, public testing::WithParamInterface<TLayoutCase>
{
};

// Each layout puts a source's tree in its own folder below the destination: drive folder and
// path (0, 6), path (1, 7), the destination itself (2), the source's last folder (3); the zip
// layouts 6 and 7 write one archive per folder there. The destination folder gets the times of
// the source folder, and in the layouts that keep the path its parents those of theirs.
TEST_P(SourceLoopLayout, DestinationTree)
{
    const int mode = GetParam().Mode;
    Task.DestMode = mode;
    Task.CompressAsZip = mode >= 6;
    const QString proj = Src + u"/proj"_s;
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(proj + u"/a.txt"_s, "alpha"));
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(proj + u"/sub/b.txt"_s, "beta"));
    ASSERT_NO_FATAL_FAILURE(Touch(proj + u"/sub"_s, u"2016-03-04 05:06:07"_s));
    ASSERT_NO_FATAL_FAILURE(Touch(proj, u"2015-03-04 05:06:07"_s));
    ASSERT_NO_FATAL_FAILURE(Touch(Src, u"2014-03-04 05:06:07"_s));
    TExtensionList& entry = AddSource(proj);
    RunLoop();

    QString drive;
    const QString rel = RelOf(proj, drive);
    const QString driveFolder = DriveDirName(Task.DriveId, drive);
    QString folder;
    switch (mode) {
    case 0:
    case 6:
        folder = Dst + u'/' + driveFolder + rel;
        break;
    case 1:
    case 7:
        folder = Dst + u'/' + rel;
        break;
    case 2:
        folder = Dst + u'/';
        break;
    default:
        folder = Dst + u"/proj/"_s;
        break;
    }
    EXPECT_EQ(Run.LastDestFolder, folder);
    EXPECT_EQ(Run.LastSecurityRoot, mode == 0 || mode == 6 ? Dst + u'/' + driveFolder : Dst);
    EXPECT_EQ(Run.Counters.Scan.ErrorCount, 0) << test::Str(AllLines());
    EXPECT_EQ(Run.Counters.Scan.CopyCount, 2);
    EXPECT_EQ(entry.ICount, 2);
    EXPECT_EQ(entry.IBytes, 9);
    EXPECT_TRUE(entry.IsAvailable);
    EXPECT_TRUE(MailHas(u"    => Status: 2 files copied"_s));
    EXPECT_TRUE(Log.Contains(u"Dest.: "_s + folder)) << test::Str(AllLines());
    EXPECT_TRUE(Log.Contains(u"    Filter: [all]"_s));
    if (mode >= 6) {
        EXPECT_EQ(test::ExitCode(u"unzip"_s, {u"-tq"_s, folder + u"backup.zip"_s}), 0);
        EXPECT_EQ(ZipNames(folder + u"backup.zip"_s), QStringList {u"a.txt"_s});
        EXPECT_EQ(ZipNames(folder + u"sub/backup.zip"_s), QStringList {u"b.txt"_s});
    } else {
        EXPECT_EQ(test::ReadIfExists(folder + u"a.txt"_s), QByteArray("alpha"));
        EXPECT_EQ(test::ReadIfExists(folder + u"sub/b.txt"_s), QByteArray("beta"));
        EXPECT_EQ(FilesBelow(Dst).size(), 2) << test::Str(FilesBelow(Dst).join(u' '));
    }
    EXPECT_EQ(Stat(u"%Y"_s, folder), Stat(u"%Y"_s, proj)) << "the destination folder's time";
    if (mode != 2 && mode != 3) {
        EXPECT_EQ(Stat(u"%Y"_s, GetParentDir(folder)), Stat(u"%Y"_s, Src))
            << "the time of the folder above it";
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, SourceLoopLayout,
                         testing::Values(TLayoutCase {0, "DriveFolders"},
                                         TLayoutCase {1, "FullPath"}, TLayoutCase {2, "OneFolder"},
                                         TLayoutCase {3, "ByRoot"}, TLayoutCase {6, "ZipsByDrive"},
                                         TLayoutCase {7, "ZipsByFolder"}),
                         [](const testing::TestParamInfo<TLayoutCase>& info) {
                             return std::string(info.param.Name);
                         });

// The archive name of a root directory in layout 5: its last folder (the drive folder for a
// drive root), the pattern from its first "-" on with its placeholders, ".zip" unless there.
TEST(SourceLoopNames, RootArchiveName)
{
    EXPECT_EQ(RootArchiveName(u"/m/a/proj/"_s, u"a/proj/"_s, u"Drv?"_s, u"/m"_s, u"QV-%volume%"_s,
                              u"USB1"_s, 1),
              u"proj-USB1.zip"_s);
    EXPECT_EQ(RootArchiveName(u"/m/a/proj/"_s, u"a/proj/"_s, u"Drv?"_s, u"/m"_s, u"-set.ZIP"_s,
                              QString(), 1),
              u"proj-set.ZIP"_s);
    EXPECT_EQ(RootArchiveName(u"/m/a/proj/"_s, u"a/proj/"_s, u"Drv?"_s, u"/m"_s, u"nodash"_s,
                              QString(), 1),
              u"proj.zip"_s);
    EXPECT_EQ(RootArchiveName(u"/m/"_s, QString(), u"Drv?"_s, u"/m"_s, u"-x"_s, QString(), 1),
              WithoutTrailingDelimiter(DriveDirName(u"Drv?"_s, u"/m"_s)) + u"-x.zip"_s);
}

// A run that encrypts: each worker copies with the run's password and key mode, and the files
// get their encrypted names; our reader gives the bytes back.
TEST_F(SourceLoopTest, EncryptedCopies)
{
    Task.DestMode = 2;
    TEncryption encryption("Secret pass", 3, 65536);
    Encryption = &encryption;
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Src + u"/p/a.txt"_s, "alpha"));
    AddSource(Src + u"/p"_s);
    RunLoop();
    EXPECT_EQ(FilesBelow(Dst), QStringList {u"a.txt.enc"_s}) << test::Str(AllLines());
    TEncryption reader("Secret pass", 3, 65536);
    TDecryptThread restore(Dst + u"/a.txt.enc"_s, Base + u"/back.txt"_s, &reader, true, 0);
    restore.Execute();
    EXPECT_EQ(restore.ErrorCode(), 0) << test::Str(restore.SysErrorMsg());
    EXPECT_EQ(test::ReadIfExists(Base + u"/back.txt"_s), QByteArray("alpha"));
}

// ---- Zip layouts 4 and 5

// Layout 4: one archive for the whole run, begun at the first directory and left open for the
// completion; both sources are in it, with their paths below the drive.
TEST_F(SourceLoopTest, OneArchiveForTheRun)
{
    Task.DestMode = 4;
    Task.CompressAsZip = true;
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Src + u"/alpha/a.txt"_s, "alpha"));
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Src + u"/beta/deep/b.txt"_s, "beta"));
    AddSource(Src + u"/alpha"_s);
    AddSource(Src + u"/beta"_s);
    RunLoop();
    EXPECT_TRUE(RunArchiveOpen) << "the completion finishes the run's archive";
    EXPECT_TRUE(FinishedRunArchive) << test::Str(AllLines());
    EXPECT_FALSE(Run.ZipWriterFailed);
    EXPECT_EQ(Run.Counters.Scan.CopyCount, 2);
    const QString arc = Dst + u"/backup.zip"_s;
    EXPECT_EQ(test::ExitCode(u"unzip"_s, {u"-tq"_s, arc}), 0);
    QString drive;
    const QString rel = RelOf(Src, drive);
    EXPECT_EQ(ZipNames(arc), (QStringList {rel + u"alpha/a.txt"_s, rel + u"beta/deep/b.txt"_s}));
    EXPECT_EQ(LinesWith(u"Dest.: "_s + arc), 2) << "every directory names the archive";
    EXPECT_FALSE(QFileInfo::exists(Dst + u"/backup.tmp.zip"_s));
}

// Layout 4 whose archive cannot be created: an error line, the loop ends, and the completion
// learns it.
TEST_F(SourceLoopTest, OneArchiveThatCannotBeCreated)
{
    Task.DestMode = 4;
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Src + u"/alpha/a.txt"_s, "alpha"));
    AddSource(Src + u"/alpha"_s);
    AddSource(Src + u"/alpha"_s);
    // Folders where the temporary archive should go and under every other name it may take.
    SetUniqueNameSource([] { return u"XXXXXX"_s; });
    struct TRestore
    {
        ~TRestore() { SetUniqueNameSource({}); }
    } restore;
    ASSERT_TRUE(QDir().mkpath(Dst + u"/backup.tmp.zip"_s));
    ASSERT_TRUE(QDir().mkpath(Dst + u"/backup.tmp-XXXXXX.zip"_s));
    RunLoop();
    EXPECT_TRUE(Run.ZipWriterFailed);
    EXPECT_FALSE(RunArchiveOpen);
    EXPECT_EQ(Log.ErrorLines(), 1) << test::Str(AllLines());
    EXPECT_EQ(LinesWith(u"Source: "_s), 1) << "the loop ended at the first directory";
}

// Layout 5: one archive per root directory, named after its folder and the task's pattern from
// its first "-" on; an older archive of that name is replaced.
TEST_F(SourceLoopTest, ArchivePerRootDirectory)
{
    Task.DestMode = 5;
    Task.CompressAsZip = true;
    Task.ZipName = u"-set"_s;
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Src + u"/alpha/a.txt"_s, "alpha"));
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Src + u"/alpha/in/c.txt"_s, "gamma"));
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Src + u"/beta/b.txt"_s, "beta"));
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Dst + u"/alpha-set.zip"_s, "an older archive"));
    AddSource(Src + u"/alpha"_s);
    AddSource(Src + u"/beta"_s);
    RunLoop();
    EXPECT_FALSE(RunArchiveOpen);
    EXPECT_EQ(Run.Counters.Scan.ErrorCount, 0) << test::Str(AllLines());
    for (const QString& arc : {Dst + u"/alpha-set.zip"_s, Dst + u"/beta-set.zip"_s})
        EXPECT_EQ(test::ExitCode(u"unzip"_s, {u"-tq"_s, arc}), 0) << test::Str(arc);
    EXPECT_EQ(ZipNames(Dst + u"/alpha-set.zip"_s), (QStringList {u"a.txt"_s, u"in/c.txt"_s}));
    EXPECT_EQ(ZipNames(Dst + u"/beta-set.zip"_s), QStringList {u"b.txt"_s});
    EXPECT_EQ(FilesBelow(Dst), (QStringList {u"alpha-set.zip"_s, u"beta-set.zip"_s}));
}

// A layout-5 run cancelled in its first directory: that directory's temporary archive goes,
// the older archive stays as it was, and the loop ends.
TEST_F(SourceLoopTest, CancelledArchivePerRootKeepsTheOldOne)
{
    Task.DestMode = 5;
    Task.ZipName = u"-set"_s;
    for (int i = 1; i <= 4; ++i)
        ASSERT_NO_FATAL_FAILURE(
            test::WriteFile(Src + u"/alpha/f%1.txt"_s.arg(i), QByteArray(5000, char('a' + i))));
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Src + u"/beta/b.txt"_s, "beta"));
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Dst + u"/alpha-set.zip"_s, "the older archive"));
    TExtensionList& alpha = AddSource(Src + u"/alpha"_s);
    alpha.ICount = 77;
    alpha.IBytes = 7700;
    AddSource(Src + u"/beta"_s);
    Progress.StopAt = 2;
    RunLoop();
    EXPECT_EQ(test::ReadAll(Dst + u"/alpha-set.zip"_s), QByteArray("the older archive"));
    EXPECT_FALSE(RunArchiveOpen);
    EXPECT_EQ(FilesAfterLoop, QStringList {u"alpha-set.zip"_s}) << "no temporary archive";
    EXPECT_EQ(LinesWith(u"Source: "_s), 1) << "the loop ended with the cancelled directory";
    EXPECT_EQ(alpha.ICount, 77) << "a cancelled scan stores no count";
    EXPECT_EQ(alpha.IBytes, 7700);
}

// ---- Missing sources

struct TMissingCase
{
    bool MediaPrompting;
    bool SkipDir;
    int ErrorBoxes;
};

class SourceLoopMissing : public SourceLoopTest, public testing::WithParamInterface<TMissingCase>
{
};

// A source that is not there: exit status 3, one error with its lines, an error box only when
// media may be asked for and the task does not skip such directories; the next source is still
// backed up.
TEST_P(SourceLoopMissing, NextSourceStillBackedUp)
{
    Run.Nr = 3;
    Run.MediaPrompting = GetParam().MediaPrompting;
    Task.SkipDir = GetParam().SkipDir;
    Task.DestMode = 2;
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Src + u"/there/a.txt"_s, "alpha"));
    TExtensionList& missing = AddSource(Src + u"/gone"_s);
    missing.IsAvailable = true;
    AddSource(Src + u"/there"_s);
    RunLoop();
    const QString text = u"Directory \""_s + Src + u"/gone/\" not found!"_s;
    ASSERT_EQ(MainWindow.ExitCodes.size(), 1u);
    EXPECT_EQ(MainWindow.ExitCodes[0], std::make_pair(int(exSourceNotFound), 3));
    EXPECT_EQ(Run.Counters.Scan.ErrorCount, 1);
    EXPECT_EQ(Log.ErrorLines(), 1) << test::Str(AllLines());
    EXPECT_TRUE(Log.Contains(text)) << test::Str(AllLines());
    EXPECT_TRUE(MailHas(u"  *** "_s + text));
    EXPECT_EQ(int(Progress.Errors.size()), GetParam().ErrorBoxes);
    EXPECT_FALSE(missing.IsAvailable);
    EXPECT_EQ(test::ReadIfExists(Dst + u"/a.txt"_s), QByteArray("alpha"));
}

INSTANTIATE_TEST_SUITE_P(Prompting, SourceLoopMissing,
                         testing::Values(TMissingCase {false, false, 0},
                                         TMissingCase {true, false, 1},
                                         TMissingCase {true, true, 0}));

// A source folder that may not be read (as an ordinary user): an access error, exit status 3,
// the next source still backed up.
TEST_F(SourceLoopTest, UnreadableSource)
{
    if (test::RanAsNobody())
        return;
    Task.DestMode = 2;
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Src + u"/locked/a.txt"_s, "alpha"));
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Src + u"/there/b.txt"_s, "beta"));
    ASSERT_EQ(::chmod(QFile::encodeName(Src + u"/locked"_s).constData(), 0), 0);
    AddSource(Src + u"/locked"_s);
    AddSource(Src + u"/there"_s);
    RunLoop();
    ::chmod(QFile::encodeName(Src + u"/locked"_s).constData(), 0755);
    EXPECT_TRUE(Log.Contains(u"Error accessing directory: \""_s + Src + u"/locked/\""_s))
        << test::Str(AllLines());
    EXPECT_EQ(Run.Counters.Scan.ErrorCount, 1);
    ASSERT_EQ(MainWindow.ExitCodes.size(), 1u);
    EXPECT_EQ(MainWindow.ExitCodes[0].first, int(exSourceNotFound));
    EXPECT_EQ(FilesBelow(Dst), QStringList {u"b.txt"_s});
}

// Closing the question for a missing medium ends the loop: the sources after it are not
// worked on, and it is no error of its own.
TEST_F(SourceLoopTest, CancelledMediumQuestionEndsTheLoop)
{
    test::TScriptedPromptService prompts;
    prompts.ChoiceAnswers = {-1};
    int lockWhileAsked = -1;
    prompts.WhileAsked = [&] { lockWhileAsked = Progress.FLockStatus; };
    Run.MediaPrompting = true;
    Task.DestMode = 2;
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Src + u"/there/a.txt"_s, "alpha"));
    TExtensionList& medium = AddSource(Src + u"/stick"_s);
    medium.VName = u"QV-NO-SUCH-LABEL"_s;
    AddSource(Src + u"/there"_s);
    RunLoop();
    EXPECT_EQ(prompts.Choices.size(), 1u);
    EXPECT_EQ(lockWhileAsked, 1) << "the display is locked while a source is located";
    EXPECT_TRUE(MainWindow.ExitCodes.empty());
    EXPECT_EQ(Run.Counters.Scan.ErrorCount, 0);
    EXPECT_TRUE(FilesBelow(Dst).isEmpty());
    EXPECT_EQ(Progress.FLockStatus, 0);
}

struct TDstCase
{
    int DstIgnore;
    TFileSystem Target;
    bool Copied;
};

class SourceLoopDst : public SourceLoopTest, public testing::WithParamInterface<TDstCase>
{
};

// The one-hour rule of each source: set by the task, or, when automatic, only between file
// systems of which one keeps local times. A destination file one hour older than its source is
// copied again only where the hour counts.
TEST_P(SourceLoopDst, OneHourRuleOfTheSource)
{
    Task.DestMode = 2;
    Task.DstIgnore = GetParam().DstIgnore;
    Task.TargetType = GetParam().Target;
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Src + u"/p/a.txt"_s, "alpha"));
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Dst + u"/a.txt"_s, "alpha"));
    ASSERT_NO_FATAL_FAILURE(Touch(Src + u"/p/a.txt"_s, u"2020-06-01 12:00:00"_s));
    ASSERT_NO_FATAL_FAILURE(Touch(Dst + u"/a.txt"_s, u"2020-06-01 11:00:00"_s));
    AddSource(Src + u"/p"_s);
    RunLoop();
    EXPECT_EQ(Run.Counters.Scan.CopyCount, GetParam().Copied ? 1 : 0) << test::Str(AllLines());
}

INSTANTIATE_TEST_SUITE_P(Rules, SourceLoopDst,
                         testing::Values(TDstCase {2, fsExt4, true}, TDstCase {2, fsFat, false},
                                         TDstCase {2, fsExtFat, false}, TDstCase {1, fsExt4, false},
                                         TDstCase {0, fsFat, true}));

// An entry that is not checked gets only its header line and is not backed up.
TEST_F(SourceLoopTest, UncheckedEntryPassedOver)
{
    Task.DestMode = 3;
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Src + u"/off/a.txt"_s, "alpha"));
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Src + u"/on/b.txt"_s, "beta"));
    AddSource(Src + u"/off"_s, false);
    AddSource(Src + u"/on"_s);
    RunLoop();
    EXPECT_EQ(FilesBelow(Dst), QStringList {u"on/b.txt"_s});
    EXPECT_TRUE(Log.Contains(u"Not selected: \""_s + Src + u"/off\""_s)) << test::Str(AllLines());
}

// ---- Clearing

struct TOverlapCase
{
    bool ParentFirst;
    bool ParentCleared;
};

class SourceLoopOverlap : public SourceLoopTest, public testing::WithParamInterface<TOverlapCase>
{
};

// A full run with clearing over a folder and its subfolder: listed after its subfolder the
// parent is not cleared (the subfolder's copies are there), listed first both are.
TEST_P(SourceLoopOverlap, ParentAndSubfolder)
{
    Task.DestMode = 1;
    Task.ClearDest = true;
    const QString parent = Src + u"/p"_s;
    const QString sub = parent + u"/sub"_s;
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(parent + u"/a.txt"_s, "alpha"));
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(sub + u"/b.txt"_s, "beta"));
    QString drive;
    const QString parentDest = Dst + u'/' + RelOf(parent, drive);
    const QString subDest = Dst + u'/' + RelOf(sub, drive);
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(parentDest + u"stale.txt"_s, "old"));
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(subDest + u"stale.txt"_s, "old"));
    if (GetParam().ParentFirst) {
        AddSource(parent);
        AddSource(sub);
    } else {
        AddSource(sub);
        AddSource(parent);
    }
    RunLoop();
    const QString overlap = u"Overlapping directory was not deleted: \""_s + parentDest + u'"';
    EXPECT_FALSE(QFileInfo::exists(subDest + u"stale.txt"_s));
    EXPECT_EQ(QFileInfo::exists(parentDest + u"stale.txt"_s), !GetParam().ParentCleared);
    EXPECT_EQ(Log.Contains(overlap), !GetParam().ParentCleared) << test::Str(AllLines());
    EXPECT_EQ(MailHas(u"  *** "_s + overlap), !GetParam().ParentCleared);
    EXPECT_EQ(LinesWith(u"Contents of directory was deleted: \""_s + parentDest + u'"'),
              GetParam().ParentCleared ? 1 : 0);
    EXPECT_EQ(test::ReadIfExists(subDest + u"b.txt"_s), QByteArray("beta"));
    EXPECT_EQ(test::ReadIfExists(parentDest + u"a.txt"_s), QByteArray("alpha"));
    EXPECT_EQ(Run.Counters.Scan.ErrorCount, 0);
}

INSTANTIATE_TEST_SUITE_P(Order, SourceLoopOverlap,
                         testing::Values(TOverlapCase {false, false}, TOverlapCase {true, true}));

struct TDayCase
{
    double PrevDayOffset; // days of the previous time stamp before the run's start
    bool Cleared;
};

class SourceLoopClearDay : public SourceLoopTest, public testing::WithParamInterface<TDayCase>
{
};

// A differential run clears only on the first run of a day: a time stamp from earlier the same
// day keeps the destination, one of the day before (or none) clears it.
TEST_P(SourceLoopClearDay, DifferentialClearsOncePerDay)
{
    Task.DestMode = 2;
    Task.ClearDest = true;
    Task.UseArch = true;
    State.StartTime = std::floor(State.StartTime) + 0.75;
    Run.Dest.PrevTimeStamp
        = GetParam().PrevDayOffset < 0 ? 0 : State.StartTime - GetParam().PrevDayOffset;
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Src + u"/p/a.txt"_s, "alpha"));
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Dst + u"/stale.txt"_s, "old"));
    AddSource(Src + u"/p"_s);
    RunLoop();
    EXPECT_EQ(!QFileInfo::exists(Dst + u"/stale.txt"_s), GetParam().Cleared);
    EXPECT_EQ(Run.Counters.ClearDeleted, GetParam().Cleared ? 1 : 0);
    EXPECT_EQ(MailHas(u"Contents of directory was deleted"_s), GetParam().Cleared);
}

INSTANTIATE_TEST_SUITE_P(Days, SourceLoopClearDay,
                         testing::Values(TDayCase {0.5, false}, TDayCase {1.0, true},
                                         TDayCase {-1, true}));

// ---- Tidying the destination

// With EmptyDirs a destination folder that stays empty goes, and so does each parent that it
// leaves empty, up to the destination's base folder; a parent holding something stays.
TEST_F(SourceLoopTest, EmptyDestinationFolderAndItsParentsGo)
{
    Task.DestMode = 1;
    Task.EmptyDirs = true;
    const QString empty = Src + u"/p/empty"_s;
    ASSERT_TRUE(QDir().mkpath(empty));
    AddSource(empty);
    QString drive;
    const QString rel = RelOf(empty, drive);
    const QStringList levels = WithoutTrailingDelimiter(rel).split(u'/');
    ASSERT_GE(levels.size(), 3);
    // The first level below the base keeps a file of its own.
    const QString kept = Dst + u'/' + levels[0];
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(kept + u"/keep.txt"_s, "keep"));
    RunLoop();
    EXPECT_TRUE(QFileInfo::exists(kept + u"/keep.txt"_s));
    EXPECT_FALSE(QFileInfo::exists(kept + u'/' + levels[1])) << test::Str(AllLines());
    EXPECT_TRUE(Log.Contains(u"Empty directory was deleted: \""_s + Dst + u'/'
                             + WithoutTrailingDelimiter(rel) + u'"'));
    EXPECT_TRUE(QFileInfo(Dst).isDir());
    EXPECT_EQ(Run.Counters.Scan.ErrorCount, 0);
}

// A run stopped in a directory leaves it unfinished, as its scan does: the destination folder
// keeps its own time, an empty one stays, and the loop ends.
TEST_F(SourceLoopTest, StoppedDirectoryIsNotTidied)
{
    Task.DestMode = 3;
    Task.EmptyDirs = true;
    for (int i = 1; i <= 3; ++i)
        ASSERT_NO_FATAL_FAILURE(test::WriteFile(Src + u"/p/f%1.txt"_s.arg(i), "data"));
    ASSERT_NO_FATAL_FAILURE(Touch(Src + u"/p"_s, u"2015-03-04 05:06:07"_s));
    AddSource(Src + u"/p"_s);
    AddSource(Src + u"/p"_s);
    Progress.StopAt = 1;
    RunLoop();
    EXPECT_TRUE(QFileInfo(Dst + u"/p"_s).isDir());
    EXPECT_NE(Stat(u"%Y"_s, Dst + u"/p"_s), Stat(u"%Y"_s, Src + u"/p"_s));
    EXPECT_EQ(LinesWith(u"Source: "_s), 1);
}

// The same in layout 2: the destination is the base folder, which stays.
TEST_F(SourceLoopTest, EmptyBaseFolderStays)
{
    Task.DestMode = 2;
    Task.EmptyDirs = true;
    ASSERT_TRUE(QDir().mkpath(Src + u"/empty"_s));
    AddSource(Src + u"/empty"_s);
    RunLoop();
    EXPECT_TRUE(QFileInfo(Dst).isDir());
}

// An empty destination folder that may not be removed (as an ordinary user): a verbose line
// with the system's text, no error, and its parents stay.
TEST_F(SourceLoopTest, EmptyFolderThatCannotBeRemoved)
{
    if (test::RanAsNobody())
        return;
    Task.DestMode = 3;
    Task.EmptyDirs = true;
    ASSERT_TRUE(QDir().mkpath(Src + u"/empty"_s));
    AddSource(Src + u"/empty"_s);
    ASSERT_TRUE(QDir().mkpath(Dst + u"/empty"_s));
    ASSERT_EQ(::chmod(QFile::encodeName(Dst).constData(), 0555), 0);
    RunLoop();
    ::chmod(QFile::encodeName(Dst).constData(), 0755);
    EXPECT_TRUE(QFileInfo(Dst + u"/empty"_s).isDir());
    EXPECT_TRUE(Log.Contains(u"Error deleting directory: \""_s + Dst + u"/empty\""_s))
        << test::Str(AllLines());
    EXPECT_TRUE(Log.Contains(u"System error: "_s));
    EXPECT_EQ(Log.ErrorLines(), 0);
}

// With DeleteFile and the root bit of DeleteDirs an emptied source directory goes after its
// backup; one that keeps files the task does not take stays, without an error line.
TEST_F(SourceLoopTest, EmptiedSourceDirectoryGoes)
{
    Task.DestMode = 3;
    Task.DeleteFile = true;
    Task.DelSourceDelDir = 2;
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Src + u"/done/a.txt"_s, "alpha"));
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Src + u"/kept/b.txt"_s, "beta"));
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Src + u"/kept/c.keep"_s, "not taken"));
    AddSource(Src + u"/done"_s);
    AddSource(Src + u"/kept"_s).Exclude.Add(u"KEEP"_s);
    RunLoop();
    EXPECT_EQ(test::ReadIfExists(Dst + u"/done/a.txt"_s), QByteArray("alpha"));
    EXPECT_FALSE(QFileInfo::exists(Src + u"/done"_s)) << test::Str(AllLines());
    EXPECT_TRUE(Log.Contains(u"Empty directory was deleted: \""_s + Src + u"/done\""_s));
    EXPECT_FALSE(QFileInfo::exists(Src + u"/kept/b.txt"_s));
    EXPECT_TRUE(QFileInfo::exists(Src + u"/kept/c.keep"_s));
    EXPECT_EQ(Log.ErrorLines(), 0) << test::Str(AllLines());
}

// ---- Synchronisation and security copies

struct TSyncCase
{
    bool Before;
    bool ClearDest;
};

class SourceLoopSync : public SourceLoopTest, public testing::WithParamInterface<TSyncCase>
{
};

// A synchronising run removes what has no source any more, before or after the copies as the
// task says; the heading of the copies follows the synchronisation that runs before them, the
// directory's status precedes the one that runs after. A cleared destination is not
// synchronised.
TEST_P(SourceLoopSync, BeforeOrAfterTheCopies)
{
    Task.DestMode = 2;
    Task.SyncMode = 1;
    Task.SyncBefore = GetParam().Before;
    Task.ClearDest = GetParam().ClearDest;
    Run.SyncOn = true;
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Src + u"/p/a.txt"_s, "alpha"));
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Dst + u"/orphan.txt"_s, "no source"));
    AddSource(Src + u"/p"_s);
    RunLoop();
    EXPECT_FALSE(QFileInfo::exists(Dst + u"/orphan.txt"_s)) << test::Str(AllLines());
    EXPECT_EQ(test::ReadIfExists(Dst + u"/a.txt"_s), QByteArray("alpha"));
    const QStringList lines = Log.Lines();
    const auto at = [&lines](const QString& part) {
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines[i].contains(part))
                return int(i);
        return -1;
    };
    const int sync = at(u"Synchronize: "_s);
    const int heading = at(u"  ->  Data backup"_s);
    const int status = at(u"Status: 1 file copied"_s);
    ASSERT_GE(status, 0) << test::Str(AllLines());
    if (GetParam().ClearDest) {
        EXPECT_EQ(sync, -1);
        EXPECT_EQ(heading, -1);
        EXPECT_EQ(Run.Counters.ClearDeleted, 1);
        return;
    }
    ASSERT_GE(sync, 0);
    ASSERT_GE(heading, 0);
    if (GetParam().Before) {
        EXPECT_LT(sync, heading);
    } else {
        EXPECT_LT(heading, status);
        EXPECT_LT(status, sync);
    }
    EXPECT_EQ(Run.Counters.SyncDeleted, 1);
    EXPECT_FALSE(Run.SyncErrors);
}

INSTANTIATE_TEST_SUITE_P(Modes, SourceLoopSync,
                         testing::Values(TSyncCase {true, false}, TSyncCase {false, false},
                                         TSyncCase {false, true}));

// After each directory of a folder layout the dated security-copy folders older than the
// task's limit go from its security root, the drive folder in layout 0.
TEST_F(SourceLoopTest, AgedSecurityFoldersGo)
{
    Task.DestMode = 0;
    Task.BakFiles = true;
    Task.BakSec.DirMode = sdRootDate;
    Task.BakSec.AgeInWeeks = 1;
    Task.BakSec.DirPrefix = u"QvSec"_s;
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Src + u"/p/a.txt"_s, "alpha"));
    AddSource(Src + u"/p"_s);
    QString drive;
    RelOf(Src, drive);
    const QString root = Dst + u'/' + DriveDirName(Task.DriveId, drive);
    const QString old = root + u"QvSec-2001-01-01"_s;
    const QString recent = root + u"QvSec-"_s + QDate::currentDate().toString(u"yyyy-MM-dd"_s);
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(old + u"/x.txt"_s, "x"));
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(recent + u"/y.txt"_s, "y"));
    RunLoop();
    EXPECT_FALSE(QFileInfo::exists(old)) << test::Str(AllLines());
    EXPECT_TRUE(QFileInfo::exists(recent + u"/y.txt"_s));
}

// ---- FTP destinations

// A run whose FTP client or archive branch is missing copies nothing and says so with one
// error, instead of failing on the first directory.
TEST_F(SourceLoopTest, MissingPartsOfTheDestination)
{
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Src + u"/p/a.txt"_s, "alpha"));
    AddSource(Src + u"/p"_s);
    Task.BuFtp = true;
    Task.DestMode = 1;
    RunLoop();
    EXPECT_EQ(Run.Counters.Scan.ErrorCount, 1);
    EXPECT_TRUE(Log.Contains(u"Connection to FTP server failed"_s)) << test::Str(AllLines());
    EXPECT_EQ(LinesWith(u"Source: "_s), 0);
}

// Over FTP each source gets its remote folder below the FTP directory, made before the scan
// enters it; one that cannot be made counts one error and is passed over, the next source is
// still backed up, and every source ends back in the FTP directory.
TEST_F(SourceLoopTest, FtpFolders)
{
    TRefusingFtp ftp;
    ftp.Current = u"/backup"_s;
    UseFtp(ftp, 3);
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Src + u"/first/a.txt"_s, "alpha"));
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Src + u"/second/b.txt"_s, "beta"));
    AddSource(Src + u"/first"_s);
    AddSource(Src + u"/second"_s);
    ftp.Refused << u"/backup/first"_s;
    ftp.ErrorText = u"550 Permission denied"_s;
    RunLoop();
    EXPECT_EQ(Run.Counters.Scan.ErrorCount, 1);
    EXPECT_TRUE(Log.Contains(u"Error changing to subdirectory on FTP server: /backup/first"_s))
        << test::Str(AllLines());
    EXPECT_TRUE(Log.Contains(u"550 Permission denied"_s));
    EXPECT_EQ(FtpScan.Entered, QStringList {u"/backup/second"_s});
    EXPECT_TRUE(ftp.Dirs.contains(u"/backup/second"_s));
    EXPECT_TRUE(Log.Contains(u"Current FTP directory: \"/backup/second\""_s));
    EXPECT_EQ(ftp.Calls.last(), u"cd /backup"_s);
    EXPECT_EQ(Run.Counters.Scan.CopyCount, 1);
    EXPECT_EQ(Run.LastDestFolder, u"second"_s);
}

// Clearing a remote folder deletes its tree, counts the files and makes the folder again;
// empty remote folders below it go after the copies.
TEST_F(SourceLoopTest, FtpClearingAndEmptyFolders)
{
    test::TFakeRunFtp ftp;
    UseFtp(ftp, 3);
    ftp.Dirs << u"/backup/first"_s << u"/backup/first/old"_s;
    ftp.Files[u"/backup/first/x.txt"_s] = "x";
    ftp.Files[u"/backup/first/old/y.txt"_s] = "y";
    Task.ClearDest = true;
    Task.EmptyDirs = true;
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Src + u"/first/a.txt"_s, "alpha"));
    AddSource(Src + u"/first"_s);
    RunLoop();
    EXPECT_EQ(Run.Counters.ClearDeleted, 2);
    EXPECT_TRUE(Log.Contains(u"Contents of directory was deleted: \"/backup/first\" (2 files)"_s))
        << test::Str(AllLines());
    EXPECT_TRUE(ftp.Files.isEmpty());
    EXPECT_TRUE(ftp.Calls.contains(u"deltree /backup/first -r"_s));
    EXPECT_TRUE(ftp.Calls.contains(u"delempty /backup/first"_s));
    EXPECT_GT(ftp.Calls.lastIndexOf(u"force /backup/first"_s),
              ftp.Calls.indexOf(u"deltree /backup/first -r"_s))
        << "the folder is made again after its tree went";
    EXPECT_EQ(Progress.Status[2], u"2 files deleted"_s);
}

// Layout 4 over FTP: the run's archive is staged locally from the first directory on, with the
// connection closed once; the completion uploads it into the FTP directory.
TEST_F(SourceLoopTest, OneArchiveOverFtp)
{
    test::TFakeRunFtp ftp;
    UseFtp(ftp, 4);
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Src + u"/alpha/a.txt"_s, "alpha"));
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Src + u"/beta/b.txt"_s, "beta"));
    AddSource(Src + u"/alpha"_s);
    AddSource(Src + u"/beta"_s);
    RunLoop();
    EXPECT_TRUE(RunArchiveOpen);
    EXPECT_TRUE(FinishedRunArchive) << test::Str(AllLines());
    EXPECT_EQ(ftp.Calls, (QStringList {u"disconnect"_s, u"upload backup.tmp.zip"_s}));
    QString drive;
    const QString rel = RelOf(Src, drive);
    EXPECT_EQ(ZipNames(ServerFiles.Root + u"/backup/backup.zip"_s),
              (QStringList {rel + u"alpha/a.txt"_s, rel + u"beta/b.txt"_s}));
    EXPECT_EQ(LinesWith(u"Dest.: ftp://example.invalid/backup/backup.zip"_s), 2);
}

// Layout 5 over FTP: each root directory's archive is built locally while the connection is
// closed, then the connection comes back and the archive is uploaded before the next directory
// starts; nothing of it stays in the temporary folder.
TEST_F(SourceLoopTest, ArchivePerRootUploadedBeforeTheNext)
{
    test::TFakeRunFtp ftp;
    UseFtp(ftp, 5);
    Task.ZipName = u"-set"_s;
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Src + u"/alpha/a.txt"_s, "alpha"));
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Src + u"/beta/b.txt"_s, "beta"));
    AddSource(Src + u"/alpha"_s);
    AddSource(Src + u"/beta"_s);
    RunLoop();
    EXPECT_EQ(Run.Counters.Scan.ErrorCount, 0) << test::Str(AllLines());
    EXPECT_EQ(
        ftp.Calls,
        (QStringList {u"disconnect"_s, u"reconnect /backup"_s, u"upload alpha-set.tmp.zip"_s,
                      u"disconnect"_s, u"reconnect /backup"_s, u"upload beta-set.tmp.zip"_s}));
    for (const QString& local : ServerFiles.Sources)
        EXPECT_TRUE(local.endsWith(u"/QvTemp.zip"_s)) << test::Str(local);
    for (const QString& name : {u"alpha-set.zip"_s, u"beta-set.zip"_s})
        EXPECT_EQ(test::ExitCode(u"unzip"_s, {u"-tq"_s, ServerFiles.Root + u"/backup/"_s + name}),
                  0)
            << test::Str(name);
    EXPECT_TRUE(FilesBelow(Base + u"/tmp"_s).isEmpty())
        << test::Str(FilesBelow(Base + u"/tmp"_s).join(u' '));
    EXPECT_TRUE(Log.Contains(u"Dest.: ftp://example.invalid/backup/alpha-set.zip"_s));
}

// Layout 5 over FTP when the connection does not come back: the archive is not uploaded, one
// error, and its temporary file goes.
TEST_F(SourceLoopTest, ArchivePerRootWithoutConnection)
{
    test::TFakeRunFtp ftp;
    ftp.ReConnectAnswer = false;
    UseFtp(ftp, 5);
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(Src + u"/alpha/a.txt"_s, "alpha"));
    AddSource(Src + u"/alpha"_s);
    RunLoop();
    EXPECT_EQ(Run.Counters.Scan.ErrorCount, 1);
    EXPECT_TRUE(MailHas(u"  *** Connection to FTP server failed"_s));
    EXPECT_TRUE(ServerFiles.Sources.isEmpty());
    EXPECT_TRUE(FilesBelow(Base + u"/tmp"_s).isEmpty());
}

} // namespace
} // namespace qv
