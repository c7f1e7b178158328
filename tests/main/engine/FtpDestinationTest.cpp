#include "engine/FtpDestination.h"

#include "base/DestUtils.h"
#include "base/QvUtils.h"
#include "engine/CopySupervisor.h"
#include "engine/DestFileOps.h"
#include "engine/LinkHandling.h"
#include "engine/LocalCopy.h"
#include "engine/RunFtp.h"
#include "engine/SourceScan.h"
#include "files/AesLib.h"
#include "files/FileAttributes.h"
#include "files/FileErrors.h"
#include "platform/DateTime.h"
#include "task/CompareSettings.h"
#include "task/ExtList.h"
#include "task/TaskData.h"

#include "CopyWorkerDoubles.h"
#include "EngineDoubles.h"
#include "RunFtpDouble.h"
#include "TestFiles.h"
#include "TestUtils.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

// What a transfer reports when the server closed its connection.
constexpr int ClosedByServer = int(faCopy) | FileResult(fsError, feFtpClosed);

std::string Str(const QString& s)
{
    return s.toStdString();
}

std::string Str(const QStringList& list)
{
    return list.join(u" | "_s).toStdString();
}

// The calls of Calls in the order given, other calls between them allowed.
bool InOrder(const QStringList& calls, const QStringList& wanted)
{
    qsizetype from = 0;
    for (const QString& w : wanted) {
        from = calls.indexOf(w, from);
        if (from < 0)
            return false;
        ++from;
    }
    return true;
}

class FtpDestinationTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        Src = QFileInfo(FDir.path()).canonicalFilePath() + u"/src"_s;
        ASSERT_TRUE(QDir().mkpath(Src));
        Task.BuFtp = State.BuFtp = true;
        Task.CreationTime = false;
        Ftp.Dirs << u"/bk"_s;
        Ftp.Current = u"/bk"_s;
        RootDir.Root = Src;
    }

    TFtpDestination& Dest()
    {
        if (!FDest)
            FDest = std::make_unique<TFtpDestination>(Task, State, Log, Progress, Clock, Supervisor,
                                                      Ftp, Run);
        return *FDest;
    }

    // A source file Rel with Bytes, last written Age seconds ago.
    TSelectedFile Source(const QString& rel, const QByteArray& bytes = "new data", int age = 600)
    {
        const QString path = Src + u'/' + rel;
        EXPECT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        test::WriteFile(path, bytes);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadWrite));
        EXPECT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-age),
                                  QFileDevice::FileModificationTime));
        f.close();
        return test::SelectedFile(Src, rel);
    }

    // A remote file whose time lies Offset seconds after the source's (none when NoTime).
    void Remote(const QString& path, const QByteArray& bytes, const TSelectedFile& source,
                int offset, bool noTime = false)
    {
        Ftp.Files[path] = bytes;
        if (!noTime)
            Ftp.Times[path] = source.SInfo.DateTime + double(offset) * 1000.0 / MSecsPerDay;
    }

    // The source root entered and listed, then the file.
    TEvalOutcome CopyAtRoot(const TSelectedFile& file)
    {
        EXPECT_TRUE(Dest().EnterDirectory(u"/bk"_s, QString(), RootDir));
        EXPECT_TRUE(Dest().ListDirectory(RootDir));
        return Dest().CopyFile(file, RootDir);
    }

    bool HasLine(int mode, const QString& text) const
    {
        for (const auto& e : Log.Entries)
            if (e.Mode == mode && e.Text == text)
                return true;
        return false;
    }
    bool HasLineStarting(int mode, const QString& start) const
    {
        for (const auto& e : Log.Entries)
            if (e.Mode == mode && e.Text.startsWith(start))
                return true;
        return false;
    }
    int Uploads(const QString& remote) const { return int(Ftp.Calls.count(u"upload "_s + remote)); }

    QTemporaryDir FDir;
    QString Src;
    TTaskData Task;
    TRunState State;
    test::TRecordingLog Log;
    test::TFakeProgress Progress;
    test::TFakeClock Clock;
    TCopySupervisor Supervisor {Task, State, Progress, Clock};
    test::TFakeRunFtp Ftp;
    TFtpDestinationRun Run;
    TScanCounters Counters;
    TMainWindowServices MainWindow;
    TScanDirContext RootDir {Counters, QString(), u"/dst"_s, QString(), true};
    std::unique_ptr<TFtpDestination> FDest;

    void TearDown() override { EXPECT_EQ(Supervisor.CopyThread(), nullptr); }
};

// The files of one remote folder.
class FtpFileTest : public FtpDestinationTest
{
};

// A new file arrives under its temporary name and is renamed to its own once it is complete.
TEST_F(FtpFileTest, NewFileGetsItsNameOnceCompleteAndTheSourceTime)
{
    const TSelectedFile f = Source(u"a.txt"_s, "fresh");
    EXPECT_EQ(CopyAtRoot(f), eoContinue);
    EXPECT_EQ(Ftp.Files.value(u"/bk/a.txt"_s), QByteArray("fresh"));
    EXPECT_FALSE(Ftp.Files.contains(u"/bk/a.txt.tmp"_s));
    ASSERT_EQ(Ftp.Uploads.size(), 1);
    EXPECT_EQ(Ftp.Uploads[0].RemoteDir, u"/bk"_s);
    EXPECT_EQ(Ftp.Uploads[0].RemoteName, u"a.txt.tmp"_s);
    EXPECT_EQ(Ftp.Uploads[0].LocalName, f.RName);
    EXPECT_TRUE(InOrder(
        Ftp.Calls,
        {u"upload /bk/a.txt.tmp"_s, u"rename a.txt.tmp -> a.txt"_s, u"settime a.txt check"_s}))
        << Str(Ftp.Calls);
    // Compare mode 0 without the archive bit: a time in the future is not kept.
    EXPECT_TRUE(Ftp.Calls.contains(u"settime a.txt check"_s)) << Str(Ftp.Calls);
    EXPECT_TRUE(Ftp.SetTimes.contains(u"/bk/a.txt"_s));
    EXPECT_EQ(Counters.FileCount, 1);
    EXPECT_EQ(Counters.CopyCount, 1);
    EXPECT_EQ(Counters.ErrorCount, 0);
    EXPECT_TRUE(HasLine(3, u"      File at FTP destination is being examined: \"/bk/a.txt\""_s));
    EXPECT_TRUE(Log.Contains(u"Copied: \"a.txt\""_s)) << Str(Log.Lines());
}

// Without security copies the old file is renamed aside, the new one renamed into place, and
// only then the old one deleted: there is always a whole file under the name.
TEST_F(FtpFileTest, ReplacedFileStepsAsideUntilTheNewOneStands)
{
    const TSelectedFile f = Source(u"a.txt"_s, "new data");
    Remote(u"/bk/a.txt"_s, "old data", f, -100);
    EXPECT_EQ(CopyAtRoot(f), eoContinue);
    EXPECT_EQ(Ftp.Files.value(u"/bk/a.txt"_s), QByteArray("new data"));
    EXPECT_FALSE(Ftp.Files.contains(u"/bk/a.txt.tmp"_s));
    EXPECT_FALSE(Ftp.Files.contains(u"/bk/a.txt.~tmp"_s));
    EXPECT_EQ(Uploads(u"/bk/a.txt.tmp"_s), 1);
    EXPECT_TRUE(
        InOrder(Ftp.Calls,
                {u"upload /bk/a.txt.tmp"_s, u"rename a.txt -> a.txt.~tmp"_s,
                 u"rename a.txt.tmp -> a.txt"_s, u"dele a.txt.~tmp"_s, u"settime a.txt check"_s}))
        << Str(Ftp.Calls);
    EXPECT_FALSE(Ftp.Calls.contains(u"dele a.txt"_s)) << Str(Ftp.Calls);
    EXPECT_EQ(Counters.CopyCount, 1);
    EXPECT_TRUE(HasLine(3, u"      File was renamed: \"a.txt.tmp\" to \"a.txt\""_s));
}

// Either rename failing leaves the old file under its name and the new data under the
// temporary one; the file is an error.
TEST_F(FtpFileTest, FailedRenameKeepsTheOldFile)
{
    struct TCase
    {
        const char* Name;
        QString Fails;
    };
    for (const TCase& c :
         {TCase {"into place", u"/bk/a.txt.tmp"_s}, TCase {"aside", u"/bk/a.txt"_s}}) {
        SCOPED_TRACE(c.Name);
        Ftp.Files.clear();
        Ftp.Times.clear();
        Ftp.Calls.clear();
        Ftp.FailRename = {c.Fails};
        Counters = {};
        const TSelectedFile f = Source(u"a.txt"_s, "new data");
        Remote(u"/bk/a.txt"_s, "old data", f, -100);
        EXPECT_EQ(CopyAtRoot(f), eoContinue);
        EXPECT_EQ(Ftp.Files.value(u"/bk/a.txt"_s), QByteArray("old data"));
        EXPECT_EQ(Ftp.Files.value(u"/bk/a.txt.tmp"_s), QByteArray("new data"));
        EXPECT_FALSE(Ftp.Files.contains(u"/bk/a.txt.~tmp"_s));
        EXPECT_EQ(Counters.ErrorCount, 1);
        EXPECT_EQ(Counters.CopyCount, 0);
        // No remote time is set on a file that did not change.
        EXPECT_TRUE(Ftp.SetTimes.isEmpty());
        EXPECT_TRUE(Log.Contains(u"Error renaming File: "_s)) << Str(Log.Lines());
    }
}

// A failed transfer or verification never touches the old file; what it left goes.
TEST_F(FtpFileTest, FailedUploadOrVerificationLeavesTheOldFile)
{
    struct TCase
    {
        const char* Name;
        int Upload;
        int Compare;
        bool Existed;
    };
    const TCase cases[] = {
        {"upload fails, file existed", FileResult(fsError, feFtpWrite), rcOK, true},
        {"upload fails, new file", FileResult(fsError, feFtpWrite), rcOK, false},
        {"verification differs, file existed", rcOK, rcDiffers, true},
        {"verification differs, new file", rcOK, rcDiffers, false},
    };
    Task.Verify = true;
    Ftp.FailedUploadsLeavePart = true;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Ftp.Files.clear();
        Ftp.Times.clear();
        Ftp.Calls.clear();
        Ftp.UploadResults = {c.Upload};
        Ftp.CompareResults = {c.Compare};
        Counters = {};
        Log.Entries.clear();
        const TSelectedFile f = Source(u"a.txt"_s, "new data");
        if (c.Existed)
            Remote(u"/bk/a.txt"_s, "old data", f, -100);
        EXPECT_EQ(CopyAtRoot(f), eoContinue);
        if (c.Existed)
            EXPECT_EQ(Ftp.Files.value(u"/bk/a.txt"_s), QByteArray("old data"));
        else
            EXPECT_FALSE(Ftp.Files.contains(u"/bk/a.txt"_s));
        EXPECT_FALSE(Ftp.Files.contains(u"/bk/a.txt.tmp"_s));
        EXPECT_EQ(Counters.ErrorCount, 1);
        EXPECT_EQ(Counters.CopyCount, 0);
        EXPECT_TRUE(Ftp.SetTimes.isEmpty());
        if (c.Upload == rcOK) {
            const QString tName = u"a.txt.tmp"_s;
            EXPECT_TRUE(HasLine(3, u"      Verifying: \""_s + tName + u'"')) << Str(Log.Lines());
            ASSERT_EQ(Ftp.Compares.size(), 1);
            EXPECT_EQ(Ftp.Compares.last().RemoteName, tName);
            EXPECT_EQ(Ftp.Compares.last().FileSize, qint64(8));
            Ftp.Compares.clear();
        }
    }
}

// An upload of a new file cut short, whose remains the server will not delete, never stands
// under the file's own name: a later run would take it as up to date.
TEST_F(FtpFileTest, NewFileCutShortNeverTakesItsName)
{
    Ftp.FailedUploadsLeavePart = true;
    Ftp.UploadResults = {FileResult(fsError, feFtpWrite)};
    Ftp.FailDelete = {u"/bk/a.txt"_s, u"/bk/a.txt.tmp"_s};
    const TSelectedFile f = Source(u"a.txt"_s, "new data");
    EXPECT_EQ(CopyAtRoot(f), eoContinue);
    EXPECT_FALSE(Ftp.Files.contains(u"/bk/a.txt"_s));
    EXPECT_EQ(Ftp.Files.value(u"/bk/a.txt.tmp"_s), QByteArray("new "));
    EXPECT_EQ(Counters.ErrorCount, 1);
    EXPECT_TRUE(Log.Contains(u"Error deleting file: \"a.txt.tmp\""_s)) << Str(Log.Lines());
    // The next run finds no file under the name, removes the remains and uploads it again.
    Ftp.FailDelete.clear();
    Counters = {};
    EXPECT_EQ(CopyAtRoot(f), eoContinue);
    EXPECT_EQ(Ftp.Files.value(u"/bk/a.txt"_s), QByteArray("new data"));
    EXPECT_FALSE(Ftp.Files.contains(u"/bk/a.txt.tmp"_s));
    EXPECT_EQ(Counters.CopyCount, 1);
}

// The comparison with the remote file by compare mode, tolerance 2 s.
TEST_F(FtpFileTest, CompareModesDecideTheUpload)
{
    struct TCase
    {
        const char* Name;
        int Mode;
        int Offset; // remote time minus source time, seconds
        bool NoTime;
        QByteArray RemoteBytes;
        bool Copied;
    };
    const QByteArray same = "new data";
    const QByteArray other = "other size";
    const TCase cases[] = {
        {"newer only: no remote time", cmNewer, 0, true, same, true},
        {"newer only: remote older by 3 s", cmNewer, -3, false, same, true},
        {"newer only: within 2 s", cmNewer, -1, false, other, false},
        {"newer only: remote newer", cmNewer, 100, false, same, false},
        {"times differ: remote newer", cmTime, 100, false, same, true},
        {"times differ: within", cmTime, 1, false, other, false},
        {"times or sizes: within, same size", cmTimeSize, 1, false, same, false},
        {"times or sizes: within, other size", cmTimeSize, 1, false, other, true},
        {"sizes: same size, other time", cmSize, 1000, false, same, false},
        {"sizes: other size, same time", cmSize, 0, false, other, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Task.CompareMode = c.Mode;
        Ftp.Files.clear();
        Ftp.Times.clear();
        Ftp.Calls.clear();
        Counters = {};
        const TSelectedFile f = Source(u"a.txt"_s, same);
        Remote(u"/bk/a.txt"_s, c.RemoteBytes, f, c.Offset, c.NoTime);
        EXPECT_EQ(CopyAtRoot(f), eoContinue);
        EXPECT_EQ(Uploads(u"/bk/a.txt.tmp"_s), c.Copied ? 1 : 0) << Str(Ftp.Calls);
        EXPECT_EQ(Ftp.Files.value(u"/bk/a.txt"_s), c.Copied ? same : c.RemoteBytes);
        EXPECT_EQ(Counters.FileCount, 1);
        EXPECT_EQ(Counters.CopyCount, c.Copied ? 1 : 0);
    }
}

// A server that reports no modification time: compare mode 0 uploads the file on every run
// (its time is set, but the server does not give it back).
TEST_F(FtpFileTest, NoRemoteTimeUploadsEveryRun)
{
    Ftp.SetTimeAnswer = false;
    const TSelectedFile f = Source(u"a.txt"_s);
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        EXPECT_EQ(CopyAtRoot(f), eoContinue);
        Ftp.Times.remove(u"/bk/a.txt"_s);
    }
    EXPECT_EQ(Uploads(u"/bk/a.txt.tmp"_s), 2);
    EXPECT_EQ(Counters.CopyCount, 2);
    // The time that could not be set is a warning line, not an error of the file.
    EXPECT_EQ(Counters.ErrorCount, 0);
    bool warned = false;
    for (const auto& e : Log.Entries)
        warned = warned
            || (e.Mode == 2 + LogWarningFlag
                && e.Text.contains(u"   => "_s
                                   + FileErrorText(int(faCopy) | rcTimeStampWarning, u"a.txt"_s)));
    EXPECT_TRUE(warned) << Str(Log.Lines());
}

// With compression the server holds gzip data whose size says nothing about the source: in
// compare mode 3 an existing remote file is never replaced, whatever its size.
TEST_F(FtpFileTest, SizeModeWithCompressionNeverReplaces)
{
    Task.CompareMode = cmSize;
    Task.Compress = true;
    const TSelectedFile f = Source(u"a.txt"_s, "new data");
    Remote(u"/bk/a.txt.gz"_s, "x", f, -5000);
    EXPECT_EQ(CopyAtRoot(f), eoContinue);
    EXPECT_TRUE(Ftp.Uploads.isEmpty()) << Str(Ftp.Calls);
    EXPECT_EQ(Ftp.Files.value(u"/bk/a.txt.gz"_s), QByteArray("x"));
    EXPECT_TRUE(Log.Contains(u"File at destination is up to date: \"a.txt\""_s))
        << Str(Log.Lines());
    // A new file is uploaded compressed under the method's name, replacing the plain form.
    Ftp.Files.clear();
    Ftp.Files[u"/bk/a.txt"_s] = "plain";
    EXPECT_EQ(CopyAtRoot(f), eoContinue);
    ASSERT_EQ(Ftp.Uploads.size(), 1);
    EXPECT_EQ(Ftp.Uploads[0].RemoteName, u"a.txt.gz.tmp"_s);
    EXPECT_TRUE(Ftp.Uploads[0].Compress);
    EXPECT_FALSE(Ftp.Files.contains(u"/bk/a.txt"_s));
}

// A remote form of the uploaded file that is the backup of another source file stays: a.txt.gz
// of the source file a.txt.gz beside a plain a.txt, and, compressed, a.txt's a.txt.gz when the
// source file a.txt.gz goes to a.txt.gz.gz.
TEST_F(FtpFileTest, FormOfAnotherSourceFileStays)
{
    const TSelectedFile plain = Source(u"a.txt"_s);
    const TSelectedFile gz = Source(u"a.txt.gz"_s, "gz data");
    Ftp.Files[u"/bk/a.txt.gz"_s] = "stored";
    EXPECT_EQ(CopyAtRoot(plain), eoContinue);
    ASSERT_EQ(Ftp.Uploads.size(), 1);
    EXPECT_EQ(Ftp.Files.value(u"/bk/a.txt.gz"_s), QByteArray("stored")) << Str(Ftp.Calls);
    Task.Compress = true;
    Ftp.Uploads.clear();
    EXPECT_EQ(CopyAtRoot(gz), eoContinue);
    ASSERT_EQ(Ftp.Uploads.size(), 1);
    EXPECT_EQ(Ftp.Uploads[0].RemoteName, u"a.txt.gz.gz.tmp"_s);
    EXPECT_EQ(Ftp.Files.value(u"/bk/a.txt.gz"_s), QByteArray("stored")) << Str(Ftp.Calls);
}

// The server closes the connection during the upload: after 2 s one reconnect, the cut-off
// temporary file deleted, the upload repeated once; a second drop makes the file an error with
// the code of the closed connection.
TEST_F(FtpFileTest, DroppedConnectionIsRetriedOnce)
{
    Ftp.FailedUploadsLeavePart = true;
    struct TCase
    {
        const char* Name;
        QList<int> Results;
        bool Copied;
    };
    for (const TCase& c : {TCase {"one drop", {ClosedByServer}, true},
                           TCase {"two drops", {ClosedByServer, ClosedByServer}, false}}) {
        SCOPED_TRACE(c.Name);
        Ftp.Files.clear();
        Ftp.Times.clear();
        Ftp.Calls.clear();
        Ftp.UploadResults = c.Results;
        Counters = {};
        Log.Entries.clear();
        Clock.Slept = 0;
        const TSelectedFile f = Source(u"a.txt"_s, "new data");
        Remote(u"/bk/a.txt"_s, "old data", f, -100);
        EXPECT_EQ(CopyAtRoot(f), eoContinue);
        EXPECT_EQ(Uploads(u"/bk/a.txt.tmp"_s), 2) << Str(Ftp.Calls);
        EXPECT_EQ(Clock.Slept, 2000);
        EXPECT_TRUE(InOrder(Ftp.Calls,
                            {u"upload /bk/a.txt.tmp"_s, u"reconnect /bk"_s, u"dele a.txt.tmp"_s,
                             u"upload /bk/a.txt.tmp"_s}))
            << Str(Ftp.Calls);
        EXPECT_TRUE(HasLineStarting(3, u"   => FTP connection broken - try to reconnect ("_s))
            << Str(Log.Lines());
        EXPECT_TRUE(HasLine(3, u"   => Current FTP directory: \"/bk\""_s)) << Str(Log.Lines());
        EXPECT_FALSE(Ftp.Files.contains(u"/bk/a.txt.tmp"_s));
        EXPECT_EQ(Ftp.Files.value(u"/bk/a.txt"_s),
                  c.Copied ? QByteArray("new data") : QByteArray("old data"));
        EXPECT_EQ(Counters.CopyCount, c.Copied ? 1 : 0);
        EXPECT_EQ(Counters.ErrorCount, c.Copied ? 0 : 1);
        if (!c.Copied) {
            EXPECT_TRUE(Log.Contains(u"FTP connection lost!"_s)) << Str(Log.Lines());
        }
    }
}

// Numbered versions on the server, MaxHist 3, with versions 1 and 3 there but not 2: version 3
// has no older one to move in and goes, version 1 becomes 2, the replaced file becomes 1.
TEST_F(FtpFileTest, NumberedVersionsWithAGap)
{
    Task.BakFiles = true;
    Task.BakSec.DirMode = sdNone;
    Task.BakSec.FileSuffix = u"#"_s;
    Task.BakSec.MaxHist = 3;
    const TSelectedFile f = Source(u"a.txt"_s, "new");
    Remote(u"/bk/a.txt"_s, "old", f, -100);
    Ftp.Files[u"/bk/a.1.txt"_s] = "v1";
    Ftp.Files[u"/bk/a.3.txt"_s] = "v3";
    EXPECT_EQ(CopyAtRoot(f), eoContinue);
    EXPECT_EQ(Ftp.Files.value(u"/bk/a.txt"_s), QByteArray("new"));
    EXPECT_EQ(Ftp.Files.value(u"/bk/a.1.txt"_s), QByteArray("old"));
    EXPECT_EQ(Ftp.Files.value(u"/bk/a.2.txt"_s), QByteArray("v1"));
    EXPECT_FALSE(Ftp.Files.contains(u"/bk/a.3.txt"_s));
    EXPECT_EQ(Counters.ErrorCount, 0) << Str(Log.Lines());
    EXPECT_TRUE(HasLine(3, u"      File was deleted: \"a.3.txt\""_s)) << Str(Log.Lines());
    EXPECT_TRUE(HasLine(3, u"      File was renamed: \"a.1.txt\" to \"a.2.txt\""_s));
    EXPECT_TRUE(HasLine(3, u"      File was renamed: \"a.txt\" to \"a.1.txt\""_s));
    EXPECT_TRUE(Ftp.Calls.contains(u"invalidate"_s));
}

// Every version moves up one; the oldest is replaced, one left from a larger history goes, and
// a version that moved up is not deleted afterwards for want of an older one.
TEST_F(FtpFileTest, NumberedVersionsMoveUp)
{
    Task.BakFiles = true;
    Task.BakSec.DirMode = sdNone;
    Task.BakSec.FileSuffix = u"#"_s;
    Task.BakSec.MaxHist = 3;
    struct TCase
    {
        const char* Name;
        QStringList Present; // versions there before, holding "v" + their number
        QMap<QString, QByteArray> After; // versions afterwards
    };
    const TCase cases[] = {
        {"full history and one more",
         {u"1"_s, u"2"_s, u"3"_s, u"4"_s},
         {{u"1"_s, "old"}, {u"2"_s, "v1"}, {u"3"_s, "v2"}}},
        {"first version missing", {u"2"_s, u"3"_s}, {{u"1"_s, "old"}, {u"3"_s, "v2"}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Ftp.Files.clear();
        Ftp.Times.clear();
        Log.Entries.clear();
        Counters = {};
        const TSelectedFile f = Source(u"a.txt"_s, "new");
        Remote(u"/bk/a.txt"_s, "old", f, -100);
        for (const QString& k : c.Present)
            Ftp.Files[u"/bk/a."_s + k + u".txt"_s] = "v" + k.toLatin1();
        EXPECT_EQ(CopyAtRoot(f), eoContinue);
        QMap<QString, QByteArray> after;
        for (auto it = Ftp.Files.cbegin(); it != Ftp.Files.cend(); ++it)
            if (it.key() != u"/bk/a.txt"_s)
                after[it.key().mid(6, it.key().size() - 10)] = it.value();
        EXPECT_EQ(after, c.After) << Str(Ftp.Files.keys());
        EXPECT_EQ(Ftp.Files.value(u"/bk/a.txt"_s), QByteArray("new"));
        EXPECT_EQ(Counters.ErrorCount, 0);
        for (const auto& e : Log.Entries)
            EXPECT_FALSE(e.IsError) << Str(e.Text);
    }
}

// Security copies in a folder mode go into a subfolder of the file's own remote folder; the
// client comes back to the file's folder for the rename into place.
TEST_F(FtpFileTest, SecurityFolderBesideTheFile)
{
    Task.BakFiles = true;
    Task.BakSec.DirMode = sdRootDir;
    Task.BakSec.DirPrefix = u"Bak"_s;
    Task.BakSec.DirSuffix = u"-old"_s;
    Task.Compress = true;
    ASSERT_TRUE(Dest().EnterDirectory(u"/bk"_s, QString(), RootDir));
    TScanDirContext sub {Counters, Src, u"/dst"_s, u"sub"_s, true};
    Ftp.Dirs << u"/bk/sub"_s;
    ASSERT_TRUE(Dest().EnterDirectory(u"/bk"_s, u"sub"_s, sub));
    const TSelectedFile f = Source(u"sub/a.txt"_s, "new");
    Remote(u"/bk/sub/a.txt.gz"_s, "old", f, -100);
    ASSERT_TRUE(Dest().ListDirectory(sub));
    EXPECT_EQ(Dest().CopyFile(f, sub), eoContinue);
    EXPECT_TRUE(Ftp.Dirs.contains(u"/bk/sub/Bak-old"_s)) << Str(Ftp.Dirs);
    EXPECT_EQ(Ftp.Files.value(u"/bk/sub/Bak-old/a.txt.gz"_s), QByteArray("old"));
    EXPECT_EQ(Ftp.Files.value(u"/bk/sub/a.txt.gz"_s), QByteArray("new"));
    EXPECT_EQ(Ftp.Current, u"/bk/sub"_s);
    EXPECT_TRUE(HasLine(3, u"      Creating subdirectory: \"Bak-old\""_s)) << Str(Log.Lines());
    EXPECT_TRUE(HasLine(3, u"      File was renamed: \"a.txt.gz\" to \"Bak-old/a.txt.gz\""_s))
        << Str(Log.Lines());
    Dest().LeaveDirectory(sub);
    EXPECT_EQ(Ftp.Current, u"/bk"_s);
    EXPECT_EQ(Counters.ErrorCount, 0);
}

// A security folder that cannot be made: the copy stays in the file's folder under its suffix.
TEST_F(FtpFileTest, SecurityFolderFailureKeepsTheCopyBeside)
{
    Task.BakFiles = true;
    Task.BakSec.DirMode = sdSubDir;
    Task.BakSec.DirPrefix = u"Bak"_s;
    Task.BakSec.FileSuffix = u"old"_s;
    Ftp.FailMakeDir = {u"/bk/Bak"_s};
    const TSelectedFile f = Source(u"a.txt"_s, "new");
    Remote(u"/bk/a.txt"_s, "old", f, -100);
    EXPECT_EQ(CopyAtRoot(f), eoContinue);
    EXPECT_EQ(Ftp.Files.value(u"/bk/a.old.txt"_s), QByteArray("old"));
    EXPECT_EQ(Ftp.Files.value(u"/bk/a.txt"_s), QByteArray("new"));
    EXPECT_TRUE(Log.Contains(u"Could not create directory: \"Bak\""_s)) << Str(Log.Lines());
    EXPECT_EQ(Ftp.Current, u"/bk"_s);
}

// The old file the task keeps cannot become a security copy: it stays where it is, and the new
// data wait under the temporary name instead of replacing it.
TEST_F(FtpFileTest, OldFileThatCannotBeKeptIsNotReplaced)
{
    Task.BakFiles = true;
    struct TCase
    {
        const char* Name;
        TSecDirMode Mode;
        QString Suffix;
        QStringList FailMakeDir;
        QStringList FailRename;
    };
    const TCase cases[] = {
        // Its copy would have the file's own name in the file's own folder.
        {"no folder, no suffix", sdSubDir, QString(), {u"/bk/Bak"_s}, {}},
        {"rename refused", sdNone, u"old"_s, {}, {u"/bk/a.txt"_s}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Task.BakSec.DirMode = c.Mode;
        Task.BakSec.DirPrefix = u"Bak"_s;
        Task.BakSec.FileSuffix = c.Suffix;
        Ftp.FailMakeDir = c.FailMakeDir;
        Ftp.FailRename = c.FailRename;
        Ftp.Files.clear();
        Ftp.Times.clear();
        Counters = {};
        const TSelectedFile f = Source(u"a.txt"_s, "new");
        Remote(u"/bk/a.txt"_s, "old", f, -100);
        EXPECT_EQ(CopyAtRoot(f), eoContinue);
        EXPECT_EQ(Ftp.Files.value(u"/bk/a.txt"_s), QByteArray("old"));
        EXPECT_EQ(Ftp.Files.value(u"/bk/a.txt.tmp"_s), QByteArray("new"));
        EXPECT_FALSE(Ftp.Calls.contains(u"rename a.txt.tmp -> a.txt"_s)) << Str(Ftp.Calls);
        EXPECT_EQ(Counters.ErrorCount, 1);
        EXPECT_EQ(Ftp.Current, u"/bk"_s);
    }
}

// The remote folders of the walk: created level by level, also through directories that were
// not selected and so never entered, and left for the folder the walk came from.
TEST_F(FtpDestinationTest, DirectoriesEnteredLevelByLevel)
{
    ASSERT_TRUE(Dest().EnterDirectory(u"/bk"_s, QString(), RootDir));
    EXPECT_EQ(Dest().FtpDir(), u"/bk"_s);
    TScanDirContext deep {Counters, Src, u"/dst"_s, u"skipped/deep"_s, true};
    ASSERT_TRUE(Dest().EnterDirectory(u"/bk"_s, u"skipped/deep"_s, deep));
    EXPECT_EQ(Ftp.Current, u"/bk/skipped/deep"_s);
    EXPECT_EQ(Dest().FtpDir(), u"/bk/skipped/deep"_s);
    EXPECT_TRUE(HasLine(3, u"      Creating subdirectory: \"skipped\""_s)) << Str(Log.Lines());
    EXPECT_TRUE(HasLine(3, u"      Creating subdirectory: \"deep\""_s));
    // Uploads name the folder they go to, for the reconnect of the worker.
    RootDir.Root = Src;
    const TSelectedFile f = Source(u"skipped/deep/a.txt"_s);
    ASSERT_TRUE(Dest().ListDirectory(deep));
    EXPECT_TRUE(HasLine(3, u"      Current FTP directory: \"/bk/skipped/deep\""_s));
    EXPECT_EQ(Dest().CopyFile(f, deep), eoContinue);
    ASSERT_EQ(Ftp.Uploads.size(), 1);
    EXPECT_EQ(Ftp.Uploads[0].RemoteDir, u"/bk/skipped/deep"_s);
    EXPECT_TRUE(Ftp.Files.contains(u"/bk/skipped/deep/a.txt"_s));
    Dest().LeaveDirectory(deep);
    EXPECT_EQ(Ftp.Current, u"/bk"_s);
    EXPECT_TRUE(HasLine(3, u"      <- Current FTP directory: \"/bk\""_s)) << Str(Log.Lines());
    EXPECT_FALSE(Progress.Stopped());
    EXPECT_EQ(Counters.ErrorCount, 0);
}

// A level that cannot be made: one error, the directory counts as not selected, and the client
// is back where it started, so that the next directory is entered from the right folder.
TEST_F(FtpDestinationTest, FailedEntryLeavesTheClientWhereItWas)
{
    Ftp.FailMakeDir = {u"/bk/a/b"_s};
    ASSERT_TRUE(Dest().EnterDirectory(u"/bk"_s, QString(), RootDir));
    TScanDirContext ab {Counters, Src, u"/dst"_s, u"a/b"_s, true};
    EXPECT_FALSE(Dest().EnterDirectory(u"/bk"_s, u"a/b"_s, ab));
    EXPECT_EQ(Counters.ErrorCount, 1);
    EXPECT_TRUE(Log.Contains(u"Error changing to subdirectory on FTP server: /bk/a/b"_s))
        << Str(Log.Lines());
    EXPECT_EQ(Ftp.Current, u"/bk"_s);
    EXPECT_FALSE(Progress.Stopped());
    TScanDirContext c {Counters, Src, u"/dst"_s, u"c"_s, true};
    ASSERT_TRUE(Dest().EnterDirectory(u"/bk"_s, u"c"_s, c));
    EXPECT_EQ(Ftp.Current, u"/bk/c"_s);
    EXPECT_EQ(Dest().FtpDir(), u"/bk/c"_s);
}

// A lost connection while entering, listing or leaving a directory stops the run as broken.
TEST_F(FtpDestinationTest, LostConnectionStopsTheRun)
{
    struct TCase
    {
        const char* Name;
        int Step; // 0 enter, 1 list, 2 leave
    };
    for (const TCase& c : {TCase {"enter", 0}, TCase {"list", 1}, TCase {"leave", 2}}) {
        SCOPED_TRACE(c.Name);
        FDest.reset();
        Log.Entries.clear();
        Progress.FStopped = false;
        State.BuStatus = bsOK;
        Counters = {};
        Ftp.Connected = true;
        Ftp.ReConnectAnswer = true;
        Ftp.Dirs = {u"/"_s, u"/bk"_s};
        Ftp.Current = u"/bk"_s;
        TScanDirContext sub {Counters, Src, u"/dst"_s, u"sub"_s, true};
        ASSERT_TRUE(Dest().EnterDirectory(u"/bk"_s, QString(), RootDir));
        bool ok = true;
        if (c.Step == 0) {
            Ftp.Connected = false;
            Ftp.ReConnectAnswer = false;
            ok = Dest().EnterDirectory(u"/bk"_s, u"sub"_s, sub);
            EXPECT_TRUE(HasLine(1, u"  *** FTP connection lost!"_s)) << Str(Log.Lines());
        } else if (c.Step == 1) {
            ASSERT_TRUE(Dest().EnterDirectory(u"/bk"_s, u"sub"_s, sub));
            Ftp.Connected = false;
            ok = Dest().ListDirectory(sub);
            EXPECT_TRUE(Log.Contains(u"FTP connection lost!"_s));
        } else {
            ASSERT_TRUE(Dest().EnterDirectory(u"/bk"_s, u"sub"_s, sub));
            Ftp.Dirs.removeAll(u"/bk"_s);
            Dest().LeaveDirectory(sub);
            ok = false;
            EXPECT_TRUE(Log.Contains(u"Error changing to subdirectory on FTP server: /bk"_s))
                << Str(Log.Lines());
        }
        EXPECT_FALSE(ok);
        EXPECT_TRUE(Progress.Stopped());
        EXPECT_EQ(State.BuStatus, bsBroken);
        EXPECT_EQ(Counters.ErrorCount, 1);
    }
}

// A source directory that cannot be listed takes the client back out of its remote folder.
TEST_F(FtpDestinationTest, UnlistedDirectoryGoesBackUp)
{
    ASSERT_TRUE(Dest().EnterDirectory(u"/bk"_s, QString(), RootDir));
    TScanDirContext deep {Counters, Src, u"/dst"_s, u"x/y"_s, true};
    ASSERT_TRUE(Dest().EnterDirectory(u"/bk"_s, u"x/y"_s, deep));
    Dest().ChangeOneDirUp(deep);
    EXPECT_EQ(Ftp.Current, u"/bk"_s);
}

// The lines of a file that is not copied, by log level.
TEST_F(FtpFileTest, UpToDateLines)
{
    const TSelectedFile f = Source(u"a.txt"_s, "same");
    Remote(u"/bk/a.txt"_s, "same", f, 0);
    const QString upToDate
        = u"File at destination is up to date: \"a.txt\" ("_s + SizeToStr(4, false) + u')';
    EXPECT_EQ(CopyAtRoot(f), eoContinue);
    EXPECT_TRUE(HasLine(3, u"      "_s + upToDate)) << Str(Log.Lines());
    EXPECT_TRUE(HasLine(3,
                        QString(11, u' ') + FileAttrToStr(f.SInfo.Attr) + u' '
                            + TimeStampToStr(f.SInfo.DateTime) + u" <-> "_s
                            + TimeStampToStr(f.SInfo.DateTime)))
        << Str(Log.Lines());
    Log.Entries.clear();
    Log.Level = 2 + LogWarningFlag;
    EXPECT_EQ(CopyAtRoot(f), eoContinue);
    EXPECT_TRUE(HasLine(2, u"      * "_s + upToDate)) << Str(Log.Lines());
    // Without the archive bit in an archive-bit backup the file is passed over.
    Log.Entries.clear();
    Log.Level = 3;
    Task.UseArch = true;
    TSelectedFile notArchived = f;
    notArchived.SInfo.Attr &= ~quint32(faArchive);
    EXPECT_EQ(CopyAtRoot(notArchived), eoContinue);
    EXPECT_TRUE(HasLine(3, u"      Skipped - archive bit not set at source: \"a.txt\""_s))
        << Str(Log.Lines());
    EXPECT_TRUE(Ftp.Uploads.isEmpty());
    EXPECT_EQ(Counters.FileCount, 3);
    EXPECT_EQ(Counters.CopyCount, 0);
}

// The verbose lines of a copy that starts.
TEST_F(FtpFileTest, CopyStartLines)
{
    const TSelectedFile f = Source(u"a.txt"_s, "new data");
    EXPECT_EQ(CopyAtRoot(f), eoContinue);
    EXPECT_TRUE(HasLineStarting(3,
                                QString(11, u' ') + FileAttrToStr(f.SInfo.Attr) + u' '
                                    + TimeStampToStr(f.SInfo.DateTime) + u" -> not present"_s))
        << Str(Log.Lines());
    Log.Entries.clear();
    Task.CompareMode = cmTimeSize;
    Remote(u"/bk/a.txt"_s, "other size", f, 0);
    EXPECT_EQ(CopyAtRoot(f), eoContinue);
    EXPECT_TRUE(HasLineStarting(3,
                                QString(10, u' ') + FileAttrToStr(f.SInfo.Attr) + u' '
                                    + TimeStampToStr(f.SInfo.DateTime) + u" -> ("_s))
        << Str(Log.Lines());
}

// Encrypted uploads and their verification borrow the run's encryption object under the
// method's name.
TEST_F(FtpFileTest, EncryptionIsLentToTheWorkers)
{
    TLentObject<TEncryption> lender(
        [] { return std::make_shared<TEncryption>(QByteArray("Secret pass"), 3, 65536); });
    Run.Encryption = &lender;
    Task.Verify = true;
    const TSelectedFile f = Source(u"a.txt"_s);
    Ftp.CompareResults = {rcOK};
    EXPECT_EQ(CopyAtRoot(f), eoContinue);
    ASSERT_EQ(Ftp.UploadEncryptions.size(), 1);
    EXPECT_EQ(Ftp.UploadEncryptions[0], lender.Current());
    ASSERT_EQ(Ftp.CompareEncryptions.size(), 1);
    EXPECT_EQ(Ftp.CompareEncryptions[0], lender.Current());
    ASSERT_EQ(Ftp.Uploads.size(), 1);
    EXPECT_EQ(Ftp.Uploads[0].RemoteName, u"a.txt.enc.tmp"_s);
    EXPECT_TRUE(Ftp.Files.contains(u"/bk/a.txt.enc"_s));
}

// ---- The archive uploads and the link files

TEST_F(FtpDestinationTest, ZipTransfers)
{
    TFtpZipTransfers zip(Ftp, Supervisor, Clock, 65536, QThread::LowPriority, 2);
    const QString local = Src + u"/archive.zip"_s;
    test::WriteFile(local, "zip bytes");
    Ftp.Dirs << u"/bk/arc"_s;
    QString errText;
    qint64 size = 0;
    EXPECT_EQ(zip.Upload(local, u"/bk/arc"_s, u"archive.tmp.zip"_s, errText, size), rcOK);
    EXPECT_EQ(size, qint64(9));
    EXPECT_EQ(Ftp.Files.value(u"/bk/arc/archive.tmp.zip"_s), QByteArray("zip bytes"));
    ASSERT_EQ(Ftp.Uploads.size(), 1);
    EXPECT_FALSE(Ftp.Uploads[0].Compress);
    EXPECT_FALSE(Ftp.Uploads[0].ZipCompress);
    EXPECT_EQ(Ftp.Uploads[0].Priority, QThread::LowPriority);
    EXPECT_EQ(Ftp.UploadEncryptions[0], nullptr);
    EXPECT_EQ(zip.VerifyUpload(local, u"/bk/arc"_s, u"archive.tmp.zip"_s, errText), rcOK);
    EXPECT_EQ(Ftp.Compares.last().FileSize, qint64(9));
    Ftp.Files[u"/bk/arc/archive.tmp.zip"_s] = "changed";
    EXPECT_EQ(zip.VerifyUpload(local, u"/bk/arc"_s, u"archive.tmp.zip"_s, errText), rcDiffers);
    EXPECT_TRUE(
        zip.RenameRemoteFile(u"/bk/arc"_s, u"archive.tmp.zip"_s, u"archive.zip"_s, errText));
    EXPECT_TRUE(Ftp.Files.contains(u"/bk/arc/archive.zip"_s));
    // Deleting what is not there succeeds at once.
    EXPECT_TRUE(zip.DeleteRemoteFile(u"/bk/arc"_s, u"none.zip"_s, errText));
    EXPECT_EQ(Clock.Slept, 0);
    EXPECT_TRUE(zip.DeleteRemoteFile(u"/bk/arc"_s, u"archive.zip"_s, errText));
    EXPECT_FALSE(Ftp.Files.contains(u"/bk/arc/archive.zip"_s));
}

// Deletions and renames the server refuses are tried five times, a fifth of MaxWaitTime
// apart; the server's text is handed back.
TEST_F(FtpDestinationTest, ZipTransferChangesAreRetried)
{
    TFtpZipTransfers zip(Ftp, Supervisor, Clock, 0, QThread::NormalPriority, 2);
    Ftp.Files[u"/bk/a.zip"_s] = "x";
    Ftp.FailDelete = {u"/bk/a.zip"_s};
    Ftp.FailRename = {u"/bk/a.zip"_s};
    Ftp.ErrorText = u"550 Permission denied"_s;
    QString errText;
    EXPECT_FALSE(zip.DeleteRemoteFile(u"/bk"_s, u"a.zip"_s, errText));
    EXPECT_EQ(Ftp.Calls.count(u"dele a.zip"_s), 5);
    EXPECT_EQ(Clock.Slept, 4 * 400);
    EXPECT_EQ(errText, u"550 Permission denied"_s);
    Clock.Slept = 0;
    EXPECT_FALSE(zip.RenameRemoteFile(u"/bk"_s, u"a.zip"_s, u"b.zip"_s, errText));
    EXPECT_EQ(Ftp.Calls.count(u"rename a.zip -> b.zip"_s), 5);
    EXPECT_EQ(Clock.Slept, 4 * 400);
    // No connection to the folder: nothing is sent.
    Ftp.ReConnectAnswer = false;
    qint64 size = 0;
    EXPECT_EQ(zip.Upload(Src + u"/none"_s, u"/bk"_s, u"x.zip"_s, errText, size),
              FileResult(fsError, feFtpConnect));
    EXPECT_TRUE(Ftp.Uploads.isEmpty());
}

// A finished archive goes to the server through these transfers: under its temporary name,
// verified, then renamed to its own name; a part that fails leaves nothing on the server.
TEST_F(FtpDestinationTest, ArchiveUploadedThroughTheRunsClient)
{
    const QString local = Src + u"/QvTemp.zip"_s;
    ASSERT_EQ(test::RunTool(test::Python,
                            {u"-c"_s,
                             u"import sys, zipfile\n"
                             "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                             "    z.writestr('a.txt', 'archived text')\n"_s,
                             local})
                  .trimmed(),
              QString());
    ASSERT_TRUE(QFile::exists(local));
    const QByteArray bytes = [&] {
        QFile f(local);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    Task.Verify = true;
    Ftp.Dirs << u"/bk/sub"_s;
    Ftp.Files[u"/bk/sub/backup.zip"_s] = "older archive";
    TFtpZipTransfers transfers(Ftp, Supervisor, Clock, 0, QThread::NormalPriority, 0);
    TDestOptions options;
    options.MaxWaitTime = 0;
    TDestFileOps ops(options, Log, Progress);
    test::TFakeCopyResultServices services;
    TCopyResult result(Task, State, Log, Progress, services);
    TZipRunValues values;
    values.ZipName = u"backup.zip"_s;
    TZipDestination zip(Task, values, State, Log, Progress, result, ops, Supervisor, &transfers);
    int parts = 0;
    qint64 size = 0;
    EXPECT_EQ(zip.CopyZipToFtp(local, u"/bk/sub"_s, u"backup.zip"_s, parts, size, false), 0);
    EXPECT_EQ(parts, 1);
    EXPECT_EQ(size, bytes.size());
    EXPECT_EQ(Ftp.Files.value(u"/bk/sub/backup.zip"_s), bytes);
    EXPECT_FALSE(Ftp.Files.contains(u"/bk/sub/backup.tmp.zip"_s));
    EXPECT_TRUE(InOrder(Ftp.Calls,
                        {u"upload /bk/sub/backup.tmp.zip"_s, u"compare /bk/sub/backup.tmp.zip"_s,
                         u"dele backup.zip"_s, u"rename backup.tmp.zip -> backup.zip"_s}))
        << Str(Ftp.Calls);
    EXPECT_TRUE(QFile::exists(local));

    Ftp.Calls.clear();
    Ftp.FailedUploadsLeavePart = true;
    Ftp.UploadResults = {FileResult(fsError, feFtpWrite)};
    Ftp.Files[u"/bk/sub/backup.zip"_s] = "older archive";
    EXPECT_EQ(zip.CopyZipToFtp(local, u"/bk/sub"_s, u"backup.zip"_s, parts, size, true),
              FileResult(fsError, feFtpWrite));
    EXPECT_EQ(Ftp.Files.value(u"/bk/sub/backup.zip"_s), QByteArray("older archive"));
    EXPECT_FALSE(Ftp.Files.contains(u"/bk/sub/backup.tmp.zip"_s));
    EXPECT_FALSE(QFile::exists(local));
}

TEST_F(FtpDestinationTest, LinkFileUploadedIntoTheCurrentFolder)
{
    TFtpLinkUpload links(Ftp);
    links.WriteFtpLinkFile(u"/dst/sub/Docs"_s, u"/data/docs"_s, lkJunction);
    EXPECT_EQ(Ftp.Files.value(u"/bk/Docs.qvlink"_s), LinkFileContent(u"/data/docs"_s, lkJunction));
    // A server that refuses it is passed over without a word.
    Ftp.FlushResult = FileResult(fsError, feFtpWrite);
    links.WriteFtpLinkFile(u"/dst/sub/Other"_s, u"/x"_s, lkSymbolicLink);
    EXPECT_FALSE(Ftp.Files.contains(u"/bk/Other.qvlink"_s));
    EXPECT_TRUE(Log.Entries.empty());
}

// ---- The whole walk

// The scan of a small tree with the FTP destination as its branch: every file arrives in its
// remote folder, the client ends where it started, and a second run finds everything up to
// date.
TEST_F(FtpDestinationTest, ScanBacksUpATree)
{
    Source(u"a.txt"_s, "A");
    Source(u"sub/b.txt"_s, "B");
    Source(u"sub/deep/c.txt"_s, "C");
    ASSERT_TRUE(QDir().mkpath(Src + u"/empty"_s));
    TQvSettings settings;
    TLocalCopyRun copyRun;
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        FDest.reset();
        TExtensionList entry(TTimePeriod {}, sdmNormal);
        TSelectionRun selection;
        selection.DestMode = Task.DestMode;
        const TSourceRun sourceRun {.Task = Task,
                                    .State = State,
                                    .Log = Log,
                                    .Progress = Progress,
                                    .MainWindow = MainWindow,
                                    .Clock = Clock,
                                    .Supervisor = Supervisor,
                                    .Settings = settings,
                                    .Selection = selection,
                                    .CopyRun = copyRun,
                                    .Decision = TDecisionRun(),
                                    .Archive = nullptr,
                                    .Ftp = &Dest(),
                                    .FtpLinks = nullptr};
        TSourceBackup backup(sourceRun);
        TScanCounters counters;
        backup.BackupSource(Src, u"/dst"_s, u"/bk"_s, false, counters, entry);
        EXPECT_EQ(counters.FileCount, 3);
        EXPECT_EQ(counters.CopyCount, run == 1 ? 3 : 0);
        EXPECT_EQ(counters.ErrorCount, 0) << Str(Log.Lines());
        EXPECT_EQ(Ftp.Current, u"/bk"_s);
    }
    EXPECT_EQ(Ftp.Files.value(u"/bk/a.txt"_s), QByteArray("A"));
    EXPECT_EQ(Ftp.Files.value(u"/bk/sub/b.txt"_s), QByteArray("B"));
    EXPECT_EQ(Ftp.Files.value(u"/bk/sub/deep/c.txt"_s), QByteArray("C"));
    EXPECT_TRUE(Ftp.Dirs.contains(u"/bk/empty"_s));
    EXPECT_EQ(Ftp.Uploads.size(), 3);
    EXPECT_FALSE(Progress.Stopped());
}

} // namespace
} // namespace qv
