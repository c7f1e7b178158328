/*
 * Checks how a pending local copy is brought to its final name while the old file is kept as a
 * security copy, replaced or left alone. Props describes the copy, Finish installs a worker that
 * writes the temporary file, and FinishLocalCopy waits for that worker through the host before it
 * deals with the names. The file operations work on a real temporary folder through a layer that
 * can refuse chosen steps. Most tests then compare the destination's complete contents, so a
 * leftover file fails them as surely as a missing one. Settings and the fixture's other members
 * carry over between runs in one test, so each step builds on the files left by the one before.
 */
#include "engine/LocalCopyFinish.h"

#include "files/ExtFileTools.h"
#include "files/FileAttributes.h"
#include "platform/DateTime.h"
#include "platform/WinError.h"

#include "EngineDoubles.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using test::ReadAll;
using test::WriteFile;

// The real calls without the pauses between attempts; renames of chosen names fail.
class TTestFs : public TDestFileSystem
{
public:
    // Holds full paths and is matched against the old name of a rename. Listing a temporary file
    // therefore blocks its last step, while the old copy can still be moved away.
    std::set<QString> FailingRenames;
    // Blocks deleting these paths and also replacing them by another file, since either would
    // destroy their contents.
    std::set<QString> Undeletable;
    bool SetAttrFails = false;

    int Rename(const QString& oldName, const QString& newName) override
    {
        // Refused before the disk is touched, so the files stay as they were.
        if (FailingRenames.count(oldName) != 0)
            return ERROR_ACCESS_DENIED;
        return Watched(TDestFileSystem::Rename(oldName, newName));
    }
    int RemoveFile(const QString& path, bool clearReadOnly) override
    {
        if (Undeletable.count(path) != 0)
            return ERROR_ACCESS_DENIED;
        return Watched(TDestFileSystem::RemoveFile(path, clearReadOnly));
    }
    int Replace(const QString& oldName, const QString& newName) override
    {
        // The new name is checked, unlike in Rename, because that is the file whose contents would
        // be lost.
        if (Undeletable.count(newName) != 0)
            return ERROR_ACCESS_DENIED;
        return Watched(TDestFileSystem::Replace(oldName, newName));
    }
    // A name that must never be missing after any step: the steps that left it missing.
    QString Watch;
    int MissingAfterSteps = 0;
    // The argument is evaluated first, so the real step is done by the time the watched name is
    // looked for. The step's own result is passed on unchanged, and with an empty Watch nothing is
    // counted.
    int Watched(int rc)
    {
        if (!Watch.isEmpty() && !QFile::exists(Watch))
            ++MissingAfterSteps;
        return rc;
    }
    int SetAttrCalls = 0;
    int SetAttr(const QString& path, quint32 attr, bool followLink) override
    {
        // Counted before the refusal, so a failed attempt counts as well.
        ++SetAttrCalls;
        if (SetAttrFails)
            return ERROR_ACCESS_DENIED;
        return TDestFileSystem::SetAttr(path, attr, followLink);
    }
    // Retries run through at once, which keeps the tests with lasting failures quick.
    void Sleep(qint64 /*msecs*/) override { }
};

// The pending worker as a function that writes the temporary file, and a fixed clock.
class TTestHost : public TFinishHost
{
public:
    // Reports success without writing a file. Finish and the failure tests put their own worker
    // here.
    std::function<int(QString&)> Worker = [](QString&) { return 0; };
    // One TiB, enough that free space plays no part unless a test lowers it.
    qint64 Free = qint64(1) << 40;
    // SetAge counts back from this time, so the age of a file does not depend on the day the tests
    // run.
    TDateTime Clock = DateTimeFromQDateTime(QDateTime(QDate(2026, 6, 15), QTime(12, 0)));

    int WaitForCopy(QString& errMsg, int& ratio) override
    {
        ratio = -1;
        return Worker(errMsg);
    }
    bool SourceChanged() override { return false; }
    void CopyAgain() override { }
    qint64 DiskFree(const QString& /*path*/) override { return Free; }
    TDateTime Now() override { return Clock; }
};

class LocalCopyFinishTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FTmp.isValid());
        Dest = FTmp.path() + u"/dest"_s;
        ASSERT_TRUE(QDir().mkpath(Dest));
        Settings.BakFiles = true;
        Settings.BakSec.DirMode = sdNone;
        // Prefix and suffix together make the folder name ~bak that the tests with security
        // folders expect.
        Settings.BakSec.DirPrefix = u"~"_s;
        Settings.BakSec.DirSuffix = u"bak"_s;
        // The # is where the version number goes: report.txt becomes report.bak-1.txt.
        Settings.BakSec.FileSuffix = u"bak-#"_s;
        Settings.BaseDir = Dest;
        Settings.DestRoot = Dest;
        Settings.SourceRoot = FTmp.path() + u"/src"_s;
        // Attributes are left out by default, so their handling cannot change the results of the
        // other tests. The attribute test switches them on.
        Settings.CopyNoAttributes = true;
        Source = Settings.SourceRoot + u"/report.txt"_s;
        ASSERT_NO_FATAL_FAILURE(WriteFile(Source, "new"));
    }

    // The pending copy of report.txt (with Ext the method's extension) into Dest.
    TCopyProps Props(const QString& ext = QString())
    {
        TCopyProps p;
        p.SName = Source;
        p.RName = Source;
        p.DDir = Dest;
        p.DName = Dest + u"/report.txt"_s;
        p.EName = p.DName + ext;
        // The names build on each other: with .gz the final name is report.txt.gz and the
        // temporary one report.txt.gz.qvtmp.
        p.TName = p.EName + u".qvtmp"_s;
        // Read from disk at this moment. Props must be called after the old file is written, and
        // again before each further run, or the finishing starts from a stale answer.
        p.DExist = QFile::exists(p.EName);
        p.Valid = true;
        return p;
    }

    // Runs the finishing with a worker that writes Data to the temporary name.
    int Finish(TCopyProps& props, const QByteArray& data = "new")
    {
        // The worker reads TName when it runs, so props is captured by reference and has to
        // outlive the finishing. The data are captured by value.
        Host.Worker = [&props, data](QString&) {
            QFile f(props.TName);
            // A short write counts as a failure too, so a full test disk cannot pass for a
            // finished copy.
            if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
                return int(rcWrite);
            return 0;
        };
        // Built for each run, after the test has made its changes to Settings.
        TLocalCopyFinish finish(Settings, Log, State, Ops, Counters, Host);
        return finish.FinishLocalCopy(props);
    }

    // The files of Dir (recursively, relative names) with their contents.
    std::map<QString, QByteArray> Files(const QString& dir) const
    {
        std::map<QString, QByteArray> files;
        QDir base(dir);
        // Names starting with a dot are not listed without QDir::Hidden. Temporary files end in
        // .qvtmp and do show up, so a forgotten one makes the comparison fail.
        const auto list = base.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QFileInfo& fi : list) {
            if (fi.isDir()) {
                // The contents of a subfolder are added under its name, as in ~bak/report.txt. An
                // empty folder leaves no entry.
                for (const auto& [name, bytes] : Files(fi.filePath()))
                    files[fi.fileName() + u"/"_s + name] = bytes;
            } else {
                files[fi.fileName()] = ReadAll(fi.filePath());
            }
        }
        return files;
    }

    // Sets the modification time to the given number of days before the host's clock. Qt needs the
    // file open for this, hence ReadWrite, which leaves the contents alone.
    void SetAge(const QString& path, double days)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTimeFromDateTime(Host.Clock - days),
                                  QFileDevice::FileModificationTime));
    }

    QTemporaryDir FTmp;
    QString Dest;
    QString Source;
    TFinishSettings Settings;
    test::TRecordingLog Log;
    test::TFakeProgress Progress;
    TRunState State;
    TScanCounters Counters;
    TTestFs Fs;
    // Must stay below Log, Progress and Fs: members are initialised in the order of their
    // declaration, and this one is built from those three.
    TDestFileOps Ops {TDestOptions(), Log, Progress, Fs};
    TTestHost Host;
};

struct TOldFile
{
    const char* Name;
    const char* Data;
    double AgeDays;
};

struct TRotationCase
{
    const char* What;
    int MaxHist;
    int MinHist;
    // The rows that do not go by age have 0 here.
    int AgeInWeeks;
    const char* Suffix;
    const char* Ext; // of the copy method
    std::vector<TOldFile> Before; // report.txt (plus Ext) itself included
    std::map<QString, QByteArray> After;
};

// Each row lists the destination before and after one finishing. Versions move up by one number,
// the old report.txt takes the lowest, and the new data take the final name. Numbers are written
// with as many digits as the maximum needs, so with twelve versions bak-1 moves to bak-02.
TEST_F(LocalCopyFinishTest, RotationTable)
{
    // Row one, maximum 3: v2 goes to 3, v1 to 2 and old to 1, while 4 and 05 are deleted. In the
    // rows by age with two weeks, the limit is 14 days and the minimum 2. There v1 still moves to
    // 2 at 20 days, but v2 would pass the minimum and is deleted. A v3 of one day moves to 4 even
    // so, which leaves a gap at 3.
    const std::vector<TRotationCase> cases = {
        {"three versions: each moves up, leftovers above the maximum go",
         3,
         1,
         0,
         "bak-#",
         "",
         {{"report.txt", "old", 1},
          {"report.bak-1.txt", "v1", 2},
          {"report.bak-2.txt", "v2", 3},
          {"report.bak-4.txt", "v4", 4},
          {"report.bak-05.txt", "v5", 5}},
         {{u"report.txt"_s, "new"},
          {u"report.bak-1.txt"_s, "old"},
          {u"report.bak-2.txt"_s, "v1"},
          {u"report.bak-3.txt"_s, "v2"}}},
        {"twelve versions: one-digit names of a smaller maximum get two digits",
         12,
         1,
         0,
         "bak-#",
         "",
         {{"report.txt", "old", 1},
          {"report.bak-1.txt", "v1", 2},
          {"report.bak-2.txt", "v2", 3},
          {"report.bak-3.txt", "v3", 4},
          {"report.bak-4.txt", "v4", 5}},
         {{u"report.txt"_s, "new"},
          {u"report.bak-01.txt"_s, "old"},
          {u"report.bak-02.txt"_s, "v1"},
          {u"report.bak-03.txt"_s, "v2"},
          {u"report.bak-04.txt"_s, "v3"},
          {u"report.bak-05.txt"_s, "v4"}}},
        {"twelve versions: ten and above keep their two digits",
         12,
         1,
         0,
         "bak-#",
         "",
         {{"report.txt", "old", 1},
          {"report.bak-01.txt", "v1", 2},
          {"report.bak-10.txt", "v10", 3},
          {"report.bak-11.txt", "v11", 3},
          {"report.bak-12.txt", "v12", 3},
          {"report.bak-13.txt", "v13", 3}},
         {{u"report.txt"_s, "new"},
          {u"report.bak-01.txt"_s, "old"},
          {u"report.bak-02.txt"_s, "v1"},
          {u"report.bak-11.txt"_s, "v10"},
          {u"report.bak-12.txt"_s, "v11"}}},
        {"by age: old versions above the minimum are deleted, not moved",
         5,
         2,
         2,
         "bak-#",
         "",
         {{"report.txt", "old", 30},
          {"report.bak-1.txt", "v1", 20},
          {"report.bak-2.txt", "v2", 20},
          {"report.bak-3.txt", "v3", 20},
          {"report.bak-4.txt", "v4", 20}},
         {{u"report.txt"_s, "new"}, {u"report.bak-1.txt"_s, "old"}, {u"report.bak-2.txt"_s, "v1"}}},
        {"by age: a recent version still moves up",
         5,
         2,
         2,
         "bak-#",
         "",
         {{"report.txt", "old", 30},
          {"report.bak-1.txt", "v1", 20},
          {"report.bak-2.txt", "v2", 20},
          {"report.bak-3.txt", "v3", 1},
          {"report.bak-4.txt", "v4", 20}},
         {{u"report.txt"_s, "new"},
          {u"report.bak-1.txt"_s, "old"},
          {u"report.bak-2.txt"_s, "v1"},
          {u"report.bak-4.txt"_s, "v3"}}},
        {"one copy: the previous copy is replaced",
         1,
         1,
         0,
         "bak",
         "",
         {{"report.txt", "old", 1}, {"report.bak.txt", "prev", 2}},
         {{u"report.txt"_s, "new"}, {u"report.bak.txt"_s, "old"}}},
        {"one copy by age: copies older than the limit go first",
         1,
         1,
         1,
         "bak",
         "",
         {{"report.txt", "old", 1}, {"report.bak.txt", "prev", 10}},
         {{u"report.txt"_s, "new"}, {u"report.bak.txt"_s, "old"}}},
        {"compressed copy: the suffix goes before the file's own extension",
         2,
         1,
         0,
         "bak-#",
         ".gz",
         {{"report.txt.gz", "old", 1}, {"report.bak-1.txt.gz", "v1", 2}},
         {{u"report.txt.gz"_s, "new"},
          {u"report.bak-1.txt.gz"_s, "old"},
          {u"report.bak-2.txt.gz"_s, "v1"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        // Versions left by the row before would be rotated along with those of this one.
        QDir(Dest).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(Dest));
        for (const auto& old : c.Before) {
            const QString path = Dest + u"/"_s + QString::fromUtf8(old.Name);
            ASSERT_NO_FATAL_FAILURE(WriteFile(path, old.Data));
            ASSERT_NO_FATAL_FAILURE(SetAge(path, old.AgeDays));
        }
        Settings.BakSec.MaxHist = c.MaxHist;
        Settings.BakSec.MinHist = c.MinHist;
        Settings.BakSec.AgeInWeeks = c.AgeInWeeks;
        Settings.BakSec.FileSuffix = QString::fromUtf8(c.Suffix);
        // Built once the old files are there, so that DExist is true, as the next line insists.
        TCopyProps props = Props(QString::fromUtf8(c.Ext));
        ASSERT_TRUE(props.DExist);
        EXPECT_EQ(Finish(props), coCopied);
        EXPECT_EQ(Files(Dest), c.After);
    }
}

// Shows where the ~bak part is put into the path of a destination folder. With base/C/Data as the
// destination root and docs/x below it, it goes at the end, right below the destination root,
// right below the base folder, or after the first folder below the base, which is C here.
TEST_F(LocalCopyFinishTest, SecurityFolders)
{
    Settings.BaseDir = FTmp.path() + u"/base"_s;
    Settings.DestRoot = Settings.BaseDir + u"/C/Data"_s;
    // A day and a month of one digit show that both are padded to two, giving 2026-03-04. One
    // minute before midnight, the date must still be that of the same day.
    Host.Clock = DateTimeFromQDateTime(QDateTime(QDate(2026, 3, 4), QTime(23, 59)));
    const QString dDir = Settings.DestRoot + u"/docs/x"_s;
    const QString b = Settings.BaseDir;
    const std::vector<std::pair<TSecDirMode, QString>> cases = {
        {sdNone, dDir},
        {sdSubDir, dDir + u"/~bak"_s},
        {sdSepDir, Settings.DestRoot + u"/~bak/docs/x"_s},
        {sdRootDir, b + u"/~bak/C/Data/docs/x"_s},
        {sdRootDrive, b + u"/C/~bak/Data/docs/x"_s},
        {sdRootDate, b + u"/C/~bak-2026-03-04/Data/docs/x"_s},
    };
    for (const auto& [mode, folder] : cases) {
        SCOPED_TRACE(int(mode));
        Settings.BakSec.DirMode = mode;
        TLocalCopyFinish finish(Settings, Log, State, Ops, Counters, Host);
        EXPECT_EQ(finish.SecurityFolder(dDir), folder);
    }
}

TEST_F(LocalCopyFinishTest, SubfolderCopyKeepsTheName)
{
    Settings.BakSec.DirMode = sdSubDir;
    // With no suffix the security copy keeps the name report.txt. That works because it lies in
    // another folder than the new file.
    Settings.BakSec.FileSuffix.clear();
    Settings.BakSec.MaxHist = 1;
    ASSERT_NO_FATAL_FAILURE(WriteFile(Dest + u"/report.txt"_s, "old"));
    TCopyProps props = Props();
    EXPECT_EQ(Finish(props), coCopied);
    const std::map<QString, QByteArray> after
        = {{u"report.txt"_s, "new"}, {u"~bak/report.txt"_s, "old"}};
    EXPECT_EQ(Files(Dest), after);
}

// Without its security folder the old file must not leave the destination: it stays, and the
// new data take the "-dup" name.
TEST_F(LocalCopyFinishTest, SecurityFolderThatCannotBeMadeKeepsTheOldFile)
{
    Settings.BakSec.DirMode = sdSubDir;
    Settings.BakSec.MaxHist = 3;
    ASSERT_NO_FATAL_FAILURE(WriteFile(Dest + u"/report.txt"_s, "old"));
    // A file where the folder must be.
    ASSERT_NO_FATAL_FAILURE(WriteFile(Dest + u"/~bak"_s, "in the way"));
    TCopyProps props = Props();
    EXPECT_EQ(Finish(props), coCopied);
    // The finishing changes EName to the name it really used, so the caller must read it
    // afterwards instead of relying on the one it passed in.
    EXPECT_EQ(props.EName, Dest + u"/report-dup.txt"_s);
    const std::map<QString, QByteArray> after
        = {{u"report.txt"_s, "old"}, {u"report-dup.txt"_s, "new"}, {u"~bak"_s, "in the way"}};
    EXPECT_EQ(Files(Dest), after);
    EXPECT_TRUE(Log.Contains(u"Copying to replacement file: "_s + props.EName));
    EXPECT_GE(Log.ErrorLines(), 2);
    // The run still returns coCopied because the new data are in place. The error count is what
    // shows that something went wrong.
    EXPECT_EQ(Counters.ErrorCount, 1) << "the security copy the task asks for is missing";
}

// A failed or interrupted copy leaves the old file as it was and no file under the final name.
TEST_F(LocalCopyFinishTest, FailedCopyKeepsTheOldFile)
{
    Settings.BakSec.MaxHist = 3;
    // With an old file it must survive; without one the destination must end up empty. In both
    // rounds the partial temporary file has to be gone.
    for (const bool existed : {true, false}) {
        SCOPED_TRACE(existed);
        QDir(Dest).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(Dest));
        if (existed) {
            ASSERT_NO_FATAL_FAILURE(WriteFile(Dest + u"/report.txt"_s, "old"));
        }
        TCopyProps props = Props();
        Host.Worker = [&props](QString& errMsg) {
            // Half the data, left read-only, then the write fails.
            test::WriteFile(props.TName, "ne", QFileDevice::ReadOwner);
            errMsg = u"No space left on device"_s;
            return int(rcWrite) | faCopy;
        };
        TLocalCopyFinish finish(Settings, Log, State, Ops, Counters, Host);
        // The worker's code comes back whole, with faCopy still combined into it.
        EXPECT_EQ(finish.FinishLocalCopy(props), int(rcWrite) | faCopy);
        std::map<QString, QByteArray> after;
        if (existed)
            after[u"report.txt"_s] = "old";
        EXPECT_EQ(Files(Dest), after);
    }
}

TEST_F(LocalCopyFinishTest, NewFileGetsItsNameOnlyWhenComplete)
{
    TCopyProps props = Props();
    ASSERT_FALSE(props.DExist);
    // Lets the data be written in full and refuses only the last step, the rename to the final
    // name.
    Fs.FailingRenames.insert(props.TName);
    EXPECT_EQ(Finish(props), rcRename);
    EXPECT_FALSE(QFile::exists(props.EName));
    // The complete data are kept under the temporary name, unlike the partial file of a failed
    // copy, which is deleted.
    EXPECT_EQ(ReadAll(props.TName), "new");

    Fs.FailingRenames.clear();
    // The destination must be empty again, as the next comparison lists every file in it.
    QFile::remove(props.TName);
    props = Props();
    EXPECT_EQ(Finish(props), coCopied);
    const std::map<QString, QByteArray> after = {{u"report.txt"_s, "new"}};
    EXPECT_EQ(Files(Dest), after);

    // A replaced file whose new data cannot take the final name: the old data are kept as
    // the security copy, the new ones under the temporary name.
    Settings.BakSec.MaxHist = 3;
    props = Props();
    ASSERT_TRUE(props.DExist);
    Fs.FailingRenames.insert(props.TName);
    // The old file is moved to bak-1 first, which is allowed, and then the temporary file cannot
    // follow. The final name is therefore free at the end, but both sets of data still exist.
    EXPECT_EQ(Finish(props, "newer"), rcRename);
    const std::map<QString, QByteArray> kept
        = {{u"report.bak-1.txt"_s, "new"}, {u"report.txt.qvtmp"_s, "newer"}};
    EXPECT_EQ(Files(Dest), kept);
}

TEST_F(LocalCopyFinishTest, WithoutSecurityCopiesTheOldFileIsReplaced)
{
    Settings.BakFiles = false;
    ASSERT_NO_FATAL_FAILURE(WriteFile(Dest + u"/report.txt"_s, "old"));
    TCopyProps props = Props();
    EXPECT_EQ(Finish(props), coCopied);
    std::map<QString, QByteArray> after = {{u"report.txt"_s, "new"}};
    EXPECT_EQ(Files(Dest), after);

    // An old file that cannot be deleted stays; the new data go under the "-dup" name.
    Fs.Undeletable.insert(Dest + u"/report.txt"_s);
    props = Props();
    // Returns the delete error although the new data are complete, whereas a security folder that
    // cannot be made gives coCopied for the same kind of result.
    EXPECT_EQ(Finish(props, "newer"), rcDelete);
    EXPECT_EQ(props.EName, Dest + u"/report-dup.txt"_s);
    after = {{u"report.txt"_s, "new"}, {u"report-dup.txt"_s, "newer"}};
    EXPECT_EQ(Files(Dest), after);
}

// A crash between any two steps of replacing an old copy without security copies must leave a
// file under its name: the old copy or the new one.
TEST_F(LocalCopyFinishTest, ReplacedCopyNeverLeavesTheNameEmpty)
{
    Settings.BakFiles = false;
    for (const QString& ext : {QString(), u".gz"_s}) {
        SCOPED_TRACE(test::Str(ext));
        ASSERT_NO_FATAL_FAILURE(WriteFile(Dest + u"/report.txt"_s + ext, "old"));
        TCopyProps props = Props(ext);
        ASSERT_TRUE(props.DExist);
        // Set once the old file exists. From here on a rename, delete or replace that leaves the
        // name missing is counted, even if a later step fills it again.
        Fs.Watch = props.EName;
        Fs.MissingAfterSteps = 0;
        EXPECT_EQ(Finish(props, "new copy"), coCopied);
        // Deleting the old file first and renaming afterwards would reach the same end state, but
        // would count at least one gap here.
        EXPECT_EQ(Fs.MissingAfterSteps, 0);
        EXPECT_EQ(ReadAll(props.EName), "new copy");
        EXPECT_FALSE(QFile::exists(props.TName));
    }
    // Switches the check off again, since an empty name is not looked for.
    Fs.Watch.clear();
}

TEST_F(LocalCopyFinishTest, NewFileGetsTheSourceTimes)
{
    TCopyProps props = Props();
    // A time far from the present, so the time at which the worker wrote the file cannot match by
    // chance.
    const TDateTime written = DateTimeFromQDateTime(QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6)));
    props.Timestamps.Valid = true;
    props.Timestamps.LastWriteTime = DateTimeToFileTime(written);
    props.Timestamps.CreationTime = props.Timestamps.LastWriteTime;
    props.Timestamps.LastAccessTime = props.Timestamps.LastWriteTime;
    EXPECT_EQ(Finish(props), coCopied);
    EXPECT_EQ(QFileInfo(props.EName).lastModified().toUTC(),
              QDateTimeFromDateTime(written).toUTC());
}

// The new file gets the source's attributes; one that has them as its worker made it is left
// alone. The data are in place either way: a property that could not be carried over makes the
// file a warning.
TEST_F(LocalCopyFinishTest, AttributesAreSetWhereTheNewFileLacksThem)
{
    // The fixture turns attributes off; with that setting the calls counted below would not be a
    // test of them.
    Settings.CopyNoAttributes = false;
    const struct
    {
        quint32 Attr;
        bool Set;
    } cases[] = {
        {faArchive, false},
        {faArchive | faReadOnly, true},
        // Not hidden by its name: the bit is stored.
        {faArchive | faHidden, true},
    };
    for (const auto& c : cases)
        for (const bool fails : {false, true}) {
            // The trace names the attribute value and the failing round, as six combinations run
            // through the same checks.
            SCOPED_TRACE(testing::Message() << c.Attr << (fails ? " failing" : ""));
            Fs.SetAttrFails = fails;
            Fs.SetAttrCalls = 0;
            TCopyProps props = Props();
            props.SInfo.Attr = c.Attr;
            // A refused SetAttr matters only where it is called. With faArchive alone the new file
            // already has what it needs, so the failing round still gives coCopied.
            EXPECT_EQ(Finish(props), fails && c.Set ? rcMetadataWarning : coCopied);
            EXPECT_EQ(Fs.SetAttrCalls, c.Set ? 1 : 0);
            EXPECT_EQ(ReadAll(props.EName), "new");
            // After a refused call the file keeps the attributes its worker gave it, so there is
            // nothing to compare.
            if (!fails) {
                EXPECT_EQ(FileGetAttr(props.EName, false), int(c.Attr));
            }
            ASSERT_TRUE(QFile::setPermissions(props.EName,
                                              QFile::ReadOwner | QFile::WriteOwner));
            // The next round must start without the file. Otherwise Props would report an old
            // copy, and the round would test a replacement instead of a new file.
            ASSERT_TRUE(QFile::remove(props.EName));
        }
}

TEST_F(LocalCopyFinishTest, LongLogNamesTheSecurityCopy)
{
    Log.Level = 2;
    Settings.BakSec.MaxHist = 3;
    ASSERT_NO_FATAL_FAILURE(WriteFile(Dest + u"/report.txt"_s, "old"));
    TCopyProps props = Props();
    EXPECT_EQ(Finish(props), coCopied);
    // A security copy in the same folder is logged as a rename, with bare file names. One that
    // goes to a security folder is logged below as moved, with its path relative to the
    // destination.
    EXPECT_TRUE(Log.Contains(u"File was renamed: \"report.txt\" to \"report.bak-1.txt\""_s))
        << test::Str(Log.Lines().join(u'\n'));

    Settings.BakSec.DirMode = sdSubDir;
    Settings.BakSec.FileSuffix.clear();
    Settings.BakSec.MaxHist = 1;
    // The first run has left report.txt with its new data, and that is now the old file to be
    // moved. DExist has to be read again.
    props = Props();
    EXPECT_EQ(Finish(props, "newer"), coCopied);
    EXPECT_TRUE(Log.Contains(u"File \"report.txt\" was moved to: \"~bak/report.txt\""_s))
        << test::Str(Log.Lines().join(u'\n'));
}

// The worker reports a full disk each time, and the free space decides what becomes of it: rcWrite
// concerns this file alone, coDestFull the destination as a whole.
TEST_F(LocalCopyFinishTest, DiskFull)
{
    Settings.TaskBufferSize = 256 * 1024;
    struct TCase
    {
        // Free and Size are in bytes. With 10 million free, a file of 20 million gives coDestFull,
        // while with 30 million free the same file gives rcWrite. For the file of 3 bytes, 1000
        // free still counts as full, so comparing with the file size alone is not enough.
        qint64 Free;
        qint64 Size;
        int Expected;
    };
    // A full disk with space left (a quota) fails only this file. The worker's partial copy may
    // be gone already, its space free again: a file larger than what is free still filled the
    // drive.
    for (const TCase c : {TCase {100 * 1000 * 1000, 3, int(rcWrite)},
                          TCase {1000, 3, int(coDestFull)},
                          TCase {10 * 1000 * 1000, 20 * 1000 * 1000, int(coDestFull)},
                          TCase {30 * 1000 * 1000, 20 * 1000 * 1000, int(rcWrite)}}) {
        SCOPED_TRACE(c.Free);
        TCopyProps props = Props();
        props.SInfo.Size = c.Size;
        Host.Free = c.Free;
        Host.Worker = [&props](QString&) {
            test::WriteFile(props.TName, "partial");
            // The faCopy bit is not part of the expected results: this error is turned into a
            // plain code, whereas the write error in the failed copy test is passed on as it is.
            return int(rcDiskFull) | faCopy;
        };
        TLocalCopyFinish finish(Settings, Log, State, Ops, Counters, Host);
        EXPECT_EQ(finish.FinishLocalCopy(props), c.Expected);
        // Whichever code is returned, neither the final name nor the partial file may be left, so
        // the space is given back.
        EXPECT_FALSE(QFile::exists(props.EName));
        EXPECT_FALSE(QFile::exists(props.TName));
    }
}

} // namespace
} // namespace qv
