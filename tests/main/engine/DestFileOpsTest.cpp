/*
 * Exercises the destination file operations (rename, delete, create folders, set attributes, clear
 * a tree) on a real temporary directory and checks result codes, log lines, call counts and
 * requested waits. In the first fixture TFaultyFs stands between TDestFileOps and the disk: a test
 * sets failure counts there, runs an operation, then reads back the counters, Sleeps and the log
 * entries. These records pile up within a test, so they are cleared before a check that counts
 * from zero. The second fixture gives the file system an own root and checks that links below it
 * are not followed.
 */
#include "engine/DestFileOps.h"

#include "base/ExtSysUtils.h"
#include "files/LongPaths.h"
#include "platform/WinError.h"

#include "EngineDoubles.h"
#include "TestFiles.h"
#include "TestUtils.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <climits>
#include <map>
#include <set>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

// The real calls, without the waits, with a number of failures injected per call.
class TFaultyFs : public TDestFileSystem
{
public:
    // Sleep appends here instead of waiting, so the order and length of the pauses can be compared
    // exactly, and a test that asks for a pause of 600000000 ms still ends at once.
    std::vector<qint64> Sleeps;
    // The failure counts run down by one per refused call; at zero the calls reach the real file
    // system. What an operation does not use up stays for the next call: SetAttrFailures = 10 with
    // a single attempt leaves 9.
    int RenameFailures = 0;
    int SetAttrFailures = 0;
    int CreateFailures = 0;
    // The default must be a code that the operations try again. ERROR_ACCESS_DENIED would not do
    // for the retry tests, since SetAttrLogged gives up on it after one call.
    int FailCode = ERROR_SHARING_VIOLATION;
    // The rename takes place, yet reports a failure (as some servers answer).
    bool RenameDoneButFails = false;
    // Files whose deletion fails with access denied.
    std::set<QString> Undeletable;
    // DirectoryExists answers false this often before it looks.
    int HiddenDirLooks = 0;
    // Counted on entry, before a failure is injected, so refused attempts are included:
    // RenameFailures = 2 followed by a success gives Renames = 3.
    int Renames = 0, SetAttrs = 0, Creates = 0;
    // Runs after a successful deletion, while the operation that asked for it is still under way.
    // That lets a test change state between two files.
    std::function<void()> OnDeleted;

    int Rename(const QString& oldName, const QString& newName) override
    {
        ++Renames;
        // Checked before the countdown, so RenameFailures has no effect in this mode. A genuine
        // error is passed on as it is; FailCode is returned just when the file has really moved.
        if (RenameDoneButFails) {
            const int rc = TDestFileSystem::Rename(oldName, newName);
            return rc != 0 ? rc : FailCode;
        }
        if (RenameFailures > 0) {
            --RenameFailures;
            return FailCode;
        }
        return TDestFileSystem::Rename(oldName, newName);
    }
    int SetAttr(const QString& path, quint32 attr, bool followLink) override
    {
        ++SetAttrs;
        if (SetAttrFailures > 0) {
            --SetAttrFailures;
            return FailCode;
        }
        return TDestFileSystem::SetAttr(path, attr, followLink);
    }
    // Lets a directory that exists look missing at first and be found by a later look, as with
    // HiddenDirLooks = 1: the first answer is false, the second is the real one.
    bool DirectoryExists(const QString& dir) override
    {
        if (HiddenDirLooks > 0) {
            --HiddenDirLooks;
            return false;
        }
        return TDestFileSystem::DirectoryExists(dir);
    }
    int CreateDirectories(const QString& dir) override
    {
        ++Creates;
        if (CreateFailures > 0) {
            --CreateFailures;
            return FailCode;
        }
        return TDestFileSystem::CreateDirectories(dir);
    }
    int RemoveFile(const QString& path, bool clearReadOnly) override
    {
        // Compares the bare file name, so one entry applies in whatever folder the file lies. The
        // return comes before the real call and before OnDeleted, so the file stays and the hook
        // does not run.
        if (Undeletable.count(QFileInfo(path).fileName()))
            return ERROR_ACCESS_DENIED;
        const int rc = TDestFileSystem::RemoveFile(path, clearReadOnly);
        if (rc == 0 && OnDeleted)
            OnDeleted();
        return rc;
    }
    void Sleep(qint64 msecs) override { Sleeps.push_back(msecs); }
    void ProcessEvents() override { }
};

// GoogleTest builds a new fixture object for each test, so the directory, the log, the options and
// the injected failures start fresh and nothing carries over from one test to the next.
class DestFileOpsTest : public ::testing::Test
{
protected:
    QTemporaryDir tmp;
    test::TRecordingLog log;
    test::TFakeProgress progress;
    TFaultyFs fs;
    TDestOptions options;

    QString P(const QString& name) const { return tmp.path() + u'/' + name; }
    // Builds a new object from the options as they are now, which is why tests call it again after
    // changing an option. Log, progress and file system are the fixture's own, so their records
    // run on across the objects.
    TDestFileOps Ops() { return TDestFileOps(options, log, progress, fs); }
    // A name ending in a slash becomes a directory; any other becomes a file, with its parent
    // folders, whose content is the name itself. "dir/a" thus holds the text "dir/a", which later
    // shows which file ended up under which name. It returns void because the ASSERT macros leave
    // the function without a value.
    void Make(std::initializer_list<QString> names) const
    {
        for (const QString& name : names) {
            const QString path = P(name);
            ASSERT_TRUE(QDir().mkpath(name.endsWith(u'/') ? path : QFileInfo(path).path()));
            if (!name.endsWith(u'/'))
                test::WriteFile(path, name.toUtf8());
        }
    }
    // Uses lstat, which does not follow a link in the last level, so a link counts as existing
    // even when its target is gone.
    static bool Exists(const QString& path)
    {
        struct stat st;
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
    }
    // Warnings are in this list as well: an attribute failure logged with LogWarningFlag has
    // IsError set and is counted by the tests below.
    QStringList Errors() const
    {
        QStringList all;
        for (const auto& e : log.Entries)
            if (e.IsError)
                all << e.Text;
        return all;
    }
};

// The result is seconds times 200, in milliseconds: 2 gives 400, and zero or less gives 0. The
// large inputs guard the arithmetic: INT_MAX times 200 is 429496729400, and 3000000 seconds are
// already 3000000000 ms before the division by five, both beyond a 32-bit int.
TEST(DestRetryPause, AFifthOfTheWaitTimeIn64Bits)
{
    EXPECT_EQ(RetryPause(2), 400);
    EXPECT_EQ(RetryPause(0), 0);
    EXPECT_EQ(RetryPause(-3), 0);
    EXPECT_EQ(RetryPause(3000000), 600000000LL);
    EXPECT_EQ(RetryPause(INT_MAX), 429496729400LL);
}

TEST_F(DestFileOpsTest, AHugeWaitTimeIsPausedAsSet)
{
    options.MaxWaitTime = 3000000;
    Make({u"a"_s});
    fs.RenameFailures = 1;
    QString errText;
    EXPECT_EQ(Ops().RenameLogged(tmp.path(), P(u"a"_s), P(u"b"_s), errText, 2, -1), 0);
    // One failure costs two waits: 200 ms before looking whether the rename took place after all,
    // then the configured pause before the second attempt, which succeeds.
    EXPECT_EQ(fs.Sleeps, (std::vector<qint64> {200, 600000000LL}));
}

// Locks that clear within the attempts leave no trace in the log; a lock that outlasts them
// gives one error line with the number of attempts.
TEST_F(DestFileOpsTest, RetriesOfRenamesDirectoriesAndAttributes)
{
    // A rename gets five attempts. Four failures are therefore still made good by the fifth call,
    // while five use up the attempts and return the code, with "(5)" at the end of the detail.
    const struct
    {
        const char* what;
        int failures;
        int expected; // result code, 1 for true, 0 for false of CreateDirLogged
        int calls;
        const char16_t* count; // the detail's attempt count
    } renames[] = {
        {"rename: two failures", 2, 0, 3, nullptr},
        {"rename: four failures", 4, 0, 5, nullptr},
        {"rename: five failures", 5, ERROR_SHARING_VIOLATION, 5, u"(5)"},
    };
    for (const auto& c : renames) {
        SCOPED_TRACE(c.what);
        Make({u"a"_s});
        // An earlier row has renamed "a" to "b". A target left behind would make the rename fail
        // by itself and spoil the count of injected failures.
        QFile::remove(P(u"b"_s));
        log.Entries.clear();
        fs.Sleeps.clear();
        fs.Renames = 0;
        fs.RenameFailures = c.failures;
        // Starts with old text, so that the check for an empty string after a success proves that
        // RenameLogged clears it.
        QString errText = u"old"_s;
        EXPECT_EQ(Ops().RenameLogged(tmp.path(), P(u"a"_s), P(u"b"_s), errText, 2, -1), c.expected);
        EXPECT_EQ(fs.Renames, c.calls);
        if (c.count) {
            ASSERT_EQ(Errors().size(), 1);
            EXPECT_EQ(Errors()[0],
                      u"B: Error renaming File: \""_s + P(u"a"_s) + u"\" to \""_s + P(u"b"_s)
                          + u'"');
            EXPECT_EQ(log.Entries[0].Mode, 2);
            EXPECT_EQ(log.Entries[0].Details, QStringList {errText});
            EXPECT_TRUE(errText.startsWith(u"System error: "_s));
            EXPECT_TRUE(errText.endsWith(QString::fromUtf16(c.count))) << test::Str(errText);
            EXPECT_TRUE(Exists(P(u"a"_s)));
        } else {
            EXPECT_TRUE(Errors().isEmpty());
            EXPECT_TRUE(errText.isEmpty());
            ASSERT_EQ(log.Entries.size(), 1u);
            EXPECT_EQ(log.Entries[0].Mode, 3);
            EXPECT_EQ(log.Entries[0].Text, u"      File was renamed: \"a\" to \"b\""_s);
            EXPECT_TRUE(Exists(P(u"b"_s)));
        }
        // 200 ms to look again after each failure, the pause before each new attempt.
        std::vector<qint64> sleeps;
        // Two failures give 200, 400, 200, 400. Five give nine entries, since the last failure is
        // followed by a look but by no further attempt and so by no pause.
        for (int i = 0; i < std::min(c.failures, 5); ++i) {
            sleeps.push_back(200);
            if (i < 4)
                sleeps.push_back(400);
        }
        EXPECT_EQ(fs.Sleeps, sleeps);
    }

    // Directories get one attempt and up to five retries, six calls in all, against five for a
    // rename. There is no 200 ms look in between, just the 400 ms pause before each retry.
    const struct
    {
        const char* what;
        int failures;
        bool created;
        int calls;
    } dirs[] = {
        {"directory: two failures", 2, true, 3},
        {"directory: five failures", 5, true, 6},
        {"directory: six failures", 6, false, 6},
    };
    for (const auto& c : dirs) {
        SCOPED_TRACE(c.what);
        // A folder left by the row before would be found at once, and neither a call nor a log
        // line would follow.
        QDir(P(u"new"_s)).removeRecursively();
        log.Entries.clear();
        fs.Sleeps.clear();
        fs.Creates = 0;
        fs.CreateFailures = c.failures;
        EXPECT_EQ(Ops().CreateDirLogged(P(u"new/deep"_s), u"S"_s, false), c.created);
        EXPECT_EQ(fs.Creates, c.calls);
        // The parentheses matter: they make a vector of that many entries of 400, so two failures
        // expect {400, 400}. Braces would make a list of the two numbers instead.
        EXPECT_EQ(fs.Sleeps, std::vector<qint64>(std::min(c.failures, 5), 400));
        ASSERT_EQ(log.Entries.size(), 1u);
        if (c.created) {
            EXPECT_FALSE(log.Entries[0].IsError);
            EXPECT_EQ(log.Entries[0].Text, u"  Creating directory: \""_s + P(u"new/deep"_s) + u'"');
            EXPECT_EQ(log.Entries[0].Mode, 2);
        } else {
            EXPECT_EQ(log.Entries[0].Text,
                      u"S: Could not create directory: \""_s + P(u"new/deep"_s) + u'"');
            EXPECT_EQ(log.Entries[0].Mode, 1);
            EXPECT_EQ(log.Entries[0].Details,
                      QStringList {u"System error: "_s + SystemErrorText(ERROR_SHARING_VIOLATION)});
        }
    }

    // Attributes follow the scheme of the directories, with one call and five retries, but a final
    // failure is logged as a warning and its detail carries the attempt count (6).
    const struct
    {
        const char* what;
        int failures;
        int code;
        int calls;
    } attrs[] = {
        {"attributes: five failures", 5, 0, 6},
        {"attributes: six failures", 6, ERROR_SHARING_VIOLATION, 6},
    };
    Make({u"f"_s});
    for (const auto& c : attrs) {
        SCOPED_TRACE(c.what);
        // Sets a known state that differs from the one asked for below. SetAttrLogged makes no
        // call when the attributes are already right, and the first row leaves them that way.
        ASSERT_EQ(XlFileSetAttr(P(u"f"_s), faArchive, false), 0);
        log.Entries.clear();
        fs.Sleeps.clear();
        fs.SetAttrs = 0;
        fs.SetAttrFailures = c.failures;
        EXPECT_EQ(Ops().SetAttrLogged(P(u"f"_s), faArchive | faReadOnly, false, u"B"_s), c.code);
        EXPECT_EQ(fs.SetAttrs, c.calls);
        EXPECT_EQ(fs.Sleeps, std::vector<qint64>(std::min(c.failures, 5), 400));
        EXPECT_EQ(Errors().size(), c.code ? 1 : 0);
        if (c.code) {
            EXPECT_EQ(log.Entries[0].Mode, 2 | LogWarningFlag);
            EXPECT_TRUE(log.Entries[0].Text.contains(P(u"f"_s)));
            ASSERT_EQ(log.Entries[0].Details.size(), 1);
            EXPECT_TRUE(log.Entries[0].Details[0].endsWith(u" (6)"_s));
        }
    }
}

TEST_F(DestFileOpsTest, NoWaitTimeRetriesAtOnce)
{
    options.MaxWaitTime = 0;
    Make({u"a"_s});
    fs.RenameFailures = 2;
    fs.CreateFailures = 2;
    QString errText;
    // Created after MaxWaitTime was set to 0. With that setting the retries still take place, but
    // without a pause between them.
    auto ops = Ops();
    EXPECT_EQ(ops.RetryPause(), 0);
    EXPECT_EQ(ops.RenameLogged(tmp.path(), P(u"a"_s), P(u"b"_s), errText, 2, -1), 0);
    EXPECT_TRUE(ops.CreateDestDir(P(u"d"_s), true));
    // The 200 entries are the looks after a failed rename, which do not depend on MaxWaitTime; the
    // zeros are the retry pauses, requested even though they are empty.
    for (qint64 ms : fs.Sleeps)
        EXPECT_TRUE(ms == 0 || ms == 200) << ms;
    EXPECT_EQ(log.Entries.back().Text, u"      Creating subdirectory: \""_s + P(u"d"_s) + u'"');
    EXPECT_EQ(log.Entries.back().Mode, 3);
}

// A rename never replaces: onto an existing name it fails on every attempt and both files
// stay as they were.
TEST_F(DestFileOpsTest, RenameOntoAnExistingFileKeepsBoth)
{
    // Each file holds its own name, so reading "old" and "taken" back shows that neither was
    // overwritten or moved. "emptydir" is there because a plain POSIX rename would replace an
    // empty directory without an error.
    Make({u"old"_s, u"taken"_s, u"dir/inner"_s, u"emptydir/"_s});
    QString errText;
    auto ops = Ops();
    EXPECT_EQ(ops.RenameLogged(tmp.path(), P(u"old"_s), P(u"taken"_s), errText, 2, -1),
              ERROR_ALREADY_EXISTS);
    EXPECT_EQ(fs.Renames, 5);
    EXPECT_EQ(test::ReadAll(P(u"old"_s)), "old");
    EXPECT_EQ(test::ReadAll(P(u"taken"_s)), "taken");
    EXPECT_EQ(Errors().size(), 1);
    EXPECT_TRUE(errText.endsWith(u" (5)"_s));
    // A directory is not put in place of another one, even an empty one.
    EXPECT_EQ(ops.RenameLogged(tmp.path(), P(u"dir"_s), P(u"emptydir"_s), errText, 2, -1),
              ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(Exists(P(u"dir/inner"_s)));
    // The security-copy rotation counts the failure as an error.
    int eCnt = 0, wCnt = 0;
    // FileRename reports through two counters: a rename that did not take place goes to eCnt,
    // while attributes that could not be set afterwards go to wCnt.
    EXPECT_EQ(ops.FileRename(tmp.path(), P(u"old"_s), P(u"taken"_s), eCnt, wCnt),
              ERROR_ALREADY_EXISTS);
    EXPECT_EQ(eCnt, 1);
    EXPECT_EQ(wCnt, 0);
    EXPECT_EQ(test::ReadAll(P(u"taken"_s)), "taken");
    // Asked to tell a taken name, one attempt is made, and nothing is logged or counted.
    const int renames = fs.Renames;
    // Both totals are kept from here, as the failed renames above have already raised them. The
    // loop makes two calls of one attempt each, hence renames + 2, and the number of errors must
    // not move.
    const qsizetype errors = Errors().size();
    for (bool beforeAttr : {true, false}) {
        bool taken = false;
        eCnt = 0;
        // With a pointer for the answer the caller can go on to another name, so a taken name is
        // an expected outcome here: the code is still returned, but eCnt stays 0.
        EXPECT_EQ(ops.FileRenameCopy(P(u"old"_s), P(u"taken"_s), beforeAttr, eCnt, wCnt, &taken),
                  ERROR_ALREADY_EXISTS);
        EXPECT_TRUE(taken);
        EXPECT_EQ(eCnt, 0);
    }
    EXPECT_EQ(fs.Renames, renames + 2);
    EXPECT_EQ(Errors().size(), errors);
    EXPECT_EQ(test::ReadAll(P(u"taken"_s)), "taken");
    // A free name is renamed to as before.
    bool taken = true;
    // The flag is true beforehand, so finding it false afterwards shows that a success writes it
    // too.
    EXPECT_EQ(ops.FileRenameCopy(P(u"old"_s), P(u"free"_s), true, eCnt, wCnt, &taken), 0);
    EXPECT_FALSE(taken);
    EXPECT_EQ(test::ReadAll(P(u"free"_s)), "old");
}

// The file system moves the file and then answers with a sharing violation. A second attempt would
// find no source, so the operation has to look at the disk first: one call, result 0 and no error
// line.
TEST_F(DestFileOpsTest, RenameThatHappenedDespiteItsErrorCountsAsDone)
{
    Make({u"a"_s});
    fs.RenameDoneButFails = true;
    QString errText;
    EXPECT_EQ(Ops().RenameLogged(tmp.path(), P(u"a"_s), P(u"b"_s), errText, 2, -1), 0);
    EXPECT_EQ(fs.Renames, 1);
    EXPECT_TRUE(Errors().isEmpty());
    EXPECT_TRUE(Exists(P(u"b"_s)));
}

TEST_F(DestFileOpsTest, AttributesAfterTheRename)
{
    Make({u"a"_s, u"c"_s, u"e"_s});
    QString errText;
    // The sign of the result tells the outcomes apart: 0 is done, a positive code means that the
    // file was not renamed, and a negative one that it was renamed but its attributes could not be
    // set. After a rename SetAttr is tried twice, not six times.
    auto ops = Ops();
    // One failure is made good by the second try.
    fs.SetAttrFailures = 1;
    EXPECT_EQ(ops.RenameLogged(tmp.path(), P(u"a"_s), P(u"b"_s), errText, 2,
                               qint32(faArchive | faReadOnly)),
              0);
    EXPECT_EQ(quint32(XlFileGetAttr(P(u"b"_s), false)) & SettableAttrMask, faArchive | faReadOnly);
    // Two failures: renamed, but a warning with the negated code.
    fs.SetAttrFailures = 2;
    EXPECT_EQ(ops.RenameLogged(tmp.path(), P(u"c"_s), P(u"d"_s), errText, 2, qint32(faHidden)),
              -ERROR_SHARING_VIOLATION);
    EXPECT_TRUE(Exists(P(u"d"_s)));
    ASSERT_EQ(Errors().size(), 1);
    EXPECT_EQ(log.Entries.back().Mode, 2 | LogWarningFlag);
    EXPECT_TRUE(log.Entries.back().Text.contains(u"Attributes could not be set"_s))
        << test::Str(log.Entries.back().Text);
    EXPECT_TRUE(errText.startsWith(u"System error: "_s + SystemErrorText(ERROR_SHARING_VIOLATION)));
    // The rotation counts it as a warning and takes the attributes of the file.
    int eCnt = 0, wCnt = 0;
    fs.SetAttrFailures = 2;
    EXPECT_LT(ops.FileRename(P(u"e"_s), P(u"f"_s), eCnt, wCnt), 0);
    EXPECT_EQ(eCnt, 0);
    EXPECT_EQ(wCnt, 1);
    // Without attributes there is nothing to set.
    options.CopyNoAttributes = true;
    fs.SetAttrs = 0;
    // The failures are armed so that any attempt to set attributes would also turn the result
    // negative; 0 and an unchanged count show that no attempt was made.
    fs.SetAttrFailures = 2;
    EXPECT_EQ(Ops().FileRename(P(u"f"_s), P(u"g"_s), eCnt, wCnt), 0);
    EXPECT_EQ(fs.SetAttrs, 0);
}

TEST_F(DestFileOpsTest, SetAttrLogged)
{
    Make({u"f"_s, u"dir/"_s});
    auto ops = Ops();
    EXPECT_EQ(ops.SetAttrLogged(P(u"missing"_s), faArchive, false, u"B"_s), ERROR_FILE_NOT_FOUND);
    // Unchanged: nothing set, nothing written.
    ASSERT_EQ(XlFileSetAttr(P(u"f"_s), faArchive | faHidden, false), 0);
    // faDirectory is not among the attributes that can be set, so it does not count as a
    // difference and the call ends without touching the file.
    EXPECT_EQ(ops.SetAttrLogged(P(u"f"_s), faArchive | faHidden | faDirectory, false, u"B"_s), 0);
    EXPECT_EQ(fs.SetAttrs, 0);
    // The log has not been cleared since the start, so this also shows that the missing file above
    // produced no line.
    EXPECT_TRUE(log.Entries.empty());
    // A read-only directory stays read-only.
    ASSERT_EQ(XlFileSetAttr(P(u"dir"_s), faReadOnly, false), 0);
    // Just faHidden is asked for, yet the result is read-only and hidden: on a directory the
    // read-only bit it already has is added to the request.
    EXPECT_EQ(ops.SetAttrLogged(P(u"dir"_s), faHidden, false, u"B"_s), 0);
    EXPECT_EQ(quint32(XlFileGetAttr(P(u"dir"_s), false)) & SettableAttrMask, faReadOnly | faHidden);
    // Changed: one line, at level 1 after the arrow in a verbose log.
    ASSERT_EQ(log.Entries.size(), 1u);
    EXPECT_EQ(log.Entries[0].Mode, 1);
    EXPECT_TRUE(log.Entries[0].Text.startsWith(u"     -> Attributes of \""_s + P(u"dir"_s)));
    // In a long log only when the attributes were not known.
    log.Level = 2;
    log.Entries.clear();
    // The third argument says whether the attributes were known. With true the change is made but
    // not logged at this level; the next call passes false, sets another bit and gets its line.
    EXPECT_EQ(ops.SetAttrLogged(P(u"f"_s), faArchive, true, u"B"_s), 0);
    EXPECT_TRUE(log.Entries.empty());
    EXPECT_EQ(ops.SetAttrLogged(P(u"f"_s), faArchive | faSysFile, false, u"B"_s), 0);
    ASSERT_EQ(log.Entries.size(), 1u);
    EXPECT_EQ(log.Entries[0].Mode, 2);
    EXPECT_TRUE(log.Entries[0].Text.startsWith(u"      Attributes of \""_s));
    // Access denied ends the attempts at once and reports the full count.
    fs.FailCode = ERROR_ACCESS_DENIED;
    // Ten is more than the six attempts, so the single call counted below comes from the error
    // code and not from the failures running out.
    fs.SetAttrFailures = 10;
    fs.SetAttrs = 0;
    fs.Sleeps.clear();
    EXPECT_EQ(ops.SetAttrLogged(P(u"f"_s), faReadOnly, false, u"S"_s), ERROR_ACCESS_DENIED);
    EXPECT_EQ(fs.SetAttrs, 1);
    EXPECT_TRUE(fs.Sleeps.empty());
    EXPECT_TRUE(log.Entries.back().Text.startsWith(u"S: "_s));
    EXPECT_TRUE(log.Entries.back().Details[0].endsWith(u" (6)"_s));
}

TEST_F(DestFileOpsTest, CreateDirLogged)
{
    Make({u"base/"_s});
    auto ops = Ops();
    // There already: no line.
    EXPECT_TRUE(ops.CreateDirLogged(P(u"base"_s), u"B"_s, false));
    EXPECT_TRUE(log.Entries.empty());
    // Every missing level.
    EXPECT_TRUE(ops.CreateDirLogged(P(u"base/a/b/c"_s), u"B"_s, true));
    EXPECT_TRUE(QFileInfo(P(u"base/a/b/c"_s)).isDir());
    // A file in the way.
    Make({u"base/file"_s});
    // "file" is a regular file, so no directory can be made below it; the error comes from the
    // real file system, not from an injected failure.
    EXPECT_FALSE(ops.CreateDirLogged(P(u"base/file/x"_s), u"B"_s, true));
    EXPECT_EQ(Errors().size(), 1);
    EXPECT_TRUE(log.Entries.back().Details[0].startsWith(u"System error: "_s));
    // The task's case goes to the levels that are made, never to the existing ones.
    options.FnMode = tcUpper;
    // Needs a new object for the changed option. "base" exists and keeps its spelling, while the
    // missing "new/sub" becomes "NEW/SUB", on disk and in the log line.
    EXPECT_TRUE(Ops().CreateDirLogged(P(u"base/new/sub"_s), u"B"_s, false));
    EXPECT_TRUE(QFileInfo(P(u"base/NEW/SUB"_s)).isDir());
    EXPECT_EQ(log.Entries.back().Text, u"  Creating directory: \""_s + P(u"base/NEW/SUB"_s) + u'"');
    // A network destination is looked at a second time before anything is made.
    options.FnMode = tcNone;
    options.TargetType = fsRemote;
    fs.HiddenDirLooks = 1;
    fs.Creates = 0;
    fs.Sleeps.clear();
    // The first look answers false, 100 ms are requested, and the second look finds the folder.
    // Without that second look, a folder that exists would be created again.
    EXPECT_TRUE(Ops().CreateDirLogged(P(u"base/a"_s), u"B"_s, false));
    EXPECT_EQ(fs.Creates, 0);
    EXPECT_EQ(fs.Sleeps, std::vector<qint64> {100});
}

TEST_F(DestFileOpsTest, FileDelete)
{
    Make({u"dir/a"_s});
    // Mode 0444 makes the file read-only. It must be deleted all the same, with no line other than
    // the one for the deletion.
    ASSERT_EQ(::chmod(QFile::encodeName(P(u"dir/a"_s)).constData(), 0444), 0);
    auto ops = Ops();
    EXPECT_TRUE(ops.FileDelete(P(u"dir"_s), P(u"dir/a"_s)));
    EXPECT_FALSE(Exists(P(u"dir/a"_s)));
    ASSERT_EQ(log.Entries.size(), 1u);
    EXPECT_EQ(log.Entries[0].Text, u"      File was deleted: \""_s + P(u"dir/a"_s) + u'"');
    EXPECT_EQ(log.Entries[0].Mode, 3);
    // A missing file counts as deleted, silently.
    log.Entries.clear();
    EXPECT_TRUE(ops.FileDelete(P(u"dir/a"_s)));
    EXPECT_TRUE(log.Entries.empty());
    // A failure names the file below Dir.
    Make({u"dir/locked"_s});
    fs.Undeletable = {u"locked"_s};
    // With the folder given separately, the error line shows the path relative to it, "locked",
    // whereas the line for a success above has the full path.
    EXPECT_FALSE(ops.FileDelete(P(u"dir"_s), P(u"dir/locked"_s)));
    ASSERT_EQ(Errors().size(), 1);
    EXPECT_EQ(Errors()[0], u"B: Error deleting file: \"locked\""_s);
    EXPECT_EQ(log.Entries[0].Mode, 2);
    EXPECT_EQ(log.Entries[0].Details,
              QStringList {u"System error: "_s + SystemErrorText(ERROR_ACCESS_DENIED)});
}

// As an ordinary user: a destination folder without write right refuses deletions, new folders
// and renames with access denied, and nothing in it is lost.
TEST(DestFileOpsPermissions, AFolderWithoutWriteRight)
{
    // Mode bits do not hold back root, and the checks below depend on them. Where the helper
    // answers true, the body is skipped here.
    if (test::RanAsNobody())
        return;
    QTemporaryDir tmp;
    const QString dir = tmp.path() + u"/locked"_s;
    ASSERT_TRUE(QDir().mkpath(dir + u"/sub"_s));
    test::WriteFile(dir + u"/f"_s, "keep");
    test::WriteFile(dir + u"/sub/g"_s, "keep");
    // The files have to be written before this. 0555 leaves reading and searching but no writing,
    // so the entries of the folder cannot be changed. Both modes go back to 0755 at the end so
    // that QTemporaryDir can empty the tree.
    ASSERT_EQ(::chmod(QFile::encodeName(dir + u"/sub"_s).constData(), 0555), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), 0555), 0);
    test::TRecordingLog log;
    test::TFakeProgress progress;
    TFaultyFs fs;
    TDestOptions options;
    TDestFileOps ops(options, log, progress, fs);

    EXPECT_FALSE(ops.FileDelete(dir, dir + u"/f"_s));
    EXPECT_EQ(log.Entries.back().Details,
              QStringList {u"System error: "_s + SystemErrorText(ERROR_ACCESS_DENIED)});
    EXPECT_FALSE(ops.CreateDirLogged(dir + u"/new"_s, u"B"_s, true));
    EXPECT_EQ(log.Entries.back().Details,
              QStringList {u"System error: "_s + SystemErrorText(ERROR_ACCESS_DENIED)});
    QString errText;
    EXPECT_EQ(ops.RenameLogged(dir, dir + u"/f"_s, dir + u"/h"_s, errText, 2, -1),
              ERROR_ACCESS_DENIED);
    int deleted = 0, errors = 0;
    EXPECT_FALSE(ops.DeleteDestinationFiles(dir, QString(), u"D"_s, true, true, true, 0, 0, deleted,
                                            errors));
    EXPECT_EQ(deleted, 0);
    // One failed file counts as one error, even though the folder above it gets a line too:
    // directories that stay as a result are logged but not counted.
    EXPECT_EQ(errors, 1);
    EXPECT_TRUE(log.Contains(u"D: Error deleting file: \""_s + dir + u"/sub/g\""_s));
    // The folder of the file stays without a line of its own; the one above reports it.
    EXPECT_FALSE(log.Contains(u"D: Error deleting directory: \""_s + dir + u"/sub\""_s));
    EXPECT_TRUE(log.Contains(u"D: Error deleting directory: \""_s + dir + u'"'));
    EXPECT_EQ(test::ReadAll(dir + u"/f"_s), "keep");
    EXPECT_EQ(test::ReadAll(dir + u"/sub/g"_s), "keep");
    ::chmod(QFile::encodeName(dir + u"/sub"_s).constData(), 0755);
    ::chmod(QFile::encodeName(dir).constData(), 0755);
}

// Each file that stays misses one condition: new.bak is too recent, old.txt does not match the
// mask, and dir.bak matches both but is a directory. Just old.bak, dated 2020 against a limit of
// 2021, is deleted.
TEST_F(DestFileOpsTest, DeleteOldFilesByMaskAndDate)
{
    Make({u"old.bak"_s, u"new.bak"_s, u"old.txt"_s, u"dir.bak/"_s});
    const QDateTime past(QDate(2020, 1, 1), QTime(12, 0));
    for (const char16_t* name : {u"old.bak", u"old.txt", u"dir.bak"}) {
        struct utimbuf times
        {
            past.toSecsSinceEpoch(), past.toSecsSinceEpoch()
        };
        ASSERT_EQ(::utime(QFile::encodeName(P(QString::fromUtf16(name))).constData(), &times), 0);
    }
    Ops().DeleteOldFiles(tmp.path(), u"*.bak"_s,
                         DateTimeFromQDateTime(QDateTime(QDate(2021, 1, 1), QTime(0, 0))));
    EXPECT_FALSE(Exists(P(u"old.bak"_s)));
    EXPECT_TRUE(Exists(P(u"new.bak"_s)));
    EXPECT_TRUE(Exists(P(u"old.txt"_s)));
    EXPECT_TRUE(Exists(P(u"dir.bak"_s)));
    ASSERT_EQ(log.Entries.size(), 1u);
    EXPECT_EQ(log.Entries[0].Text, u"      File was deleted: \""_s + P(u"old.bak"_s) + u'"');
}

TEST_F(DestFileOpsTest, DeleteDestinationFilesOfEmptyFolders)
{
    for (bool removeTop : {false, true}) {
        SCOPED_TRACE(removeTop ? "with the top" : "without the top");
        // Made anew in each round, because the first one removes all the subfolders and leaves
        // just "base".
        Make({u"base/a/b/"_s, u"base/a/c/"_s, u"base/d/"_s});
        int deleted = 0;
        EXPECT_TRUE(Ops().DeleteDestinationFiles(P(u"base"_s), QString(), u"D"_s, removeTop, false,
                                                 true, deleted));
        EXPECT_EQ(Exists(P(u"base"_s)), !removeTop);
        EXPECT_FALSE(Exists(P(u"base/a"_s)));
        EXPECT_FALSE(Exists(P(u"base/d"_s)));
        EXPECT_TRUE(Errors().isEmpty());
    }
    // Without deleting files, a directory with a file stays and so do the ones above it,
    // without an error; its empty neighbours go.
    Make({u"base/a/b/keep"_s, u"base/a/c/"_s, u"base/e/"_s});
    int deleted = 0;
    EXPECT_TRUE(
        Ops().DeleteDestinationFiles(P(u"base"_s), QString(), u"D"_s, true, false, true, deleted));
    EXPECT_TRUE(Exists(P(u"base/a/b/keep"_s)));
    EXPECT_FALSE(Exists(P(u"base/a/c"_s)));
    EXPECT_FALSE(Exists(P(u"base/e"_s)));
    // The counter is for files: "c" and "e" were removed in this call and still it stays at 0.
    EXPECT_EQ(deleted, 0);
    EXPECT_TRUE(Errors().isEmpty());
    // Nothing there: done.
    EXPECT_TRUE(
        Ops().DeleteDestinationFiles(P(u"none"_s), QString(), u"D"_s, true, true, true, deleted));
}

TEST_F(DestFileOpsTest, DeleteDestinationFilesOfATree)
{
    Make({u"base/x1"_s, u"base/sub/x2"_s, u"base/sub/deep/.x3"_s});
    // The link points to a folder of the same tree. If it were followed, x2 and .x3 would be
    // reached by two paths, and the count below would not come out.
    ASSERT_TRUE(QFile::link(P(u"base/sub"_s), P(u"base/link"_s)));
    ASSERT_EQ(::chmod(QFile::encodeName(P(u"base/x1"_s)).constData(), 0444), 0);
    int deleted = 0, errors = 0;
    // The last two numbers feed the progress display: 10 files expected in this step and 10000
    // deleted before it. Four deletions give 4 of 10, or 40 percent, and a status of 10,004.
    EXPECT_TRUE(Ops().DeleteDestinationFiles(P(u"base"_s), QString(), u"D"_s, false, true, true, 10,
                                             10000, deleted, errors));
    // Hidden files go too; the link goes as itself, nothing behind it twice.
    EXPECT_EQ(deleted, 4);
    EXPECT_EQ(errors, 0);
    EXPECT_TRUE(Exists(P(u"base"_s)));
    EXPECT_TRUE(
        QDir(P(u"base"_s))
            .isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System));
    EXPECT_EQ(progress.Status[2], u"10,004 files deleted"_s);
    EXPECT_EQ(progress.StepPercent, 40);
    EXPECT_TRUE(log.Contains(u"     -> File was deleted: \"sub/deep/.x3\""_s));
    EXPECT_TRUE(log.Contains(u"     -> Empty directory was deleted: \"sub/deep\""_s));
    EXPECT_TRUE(log.Contains(u"     -> Empty directory was deleted: \"sub\""_s));
    EXPECT_TRUE(Errors().isEmpty());
}

// A file that cannot be deleted keeps its directory; those above it stay too, each with its
// line, and the subdirectories after it are not visited.
TEST_F(DestFileOpsTest, DeleteDestinationFilesStopsAtAFailure)
{
    Make({u"base/up/a/locked"_s, u"base/up/a/other"_s, u"base/up/b/x"_s, u"base/up/z"_s,
          u"base/y/x"_s, u"base/top"_s});
    fs.Undeletable = {u"locked"_s};
    int deleted = 0, errors = 0;
    // Subfolders come before the files of a folder. In "up/a" the failure on "locked" does not
    // keep "other" from being deleted, but then "up" stops: "b" is not entered and "z" not tried,
    // and "base" does the same with "y" and "top".
    EXPECT_FALSE(Ops().DeleteDestinationFiles(P(u"base"_s), QString(), u"D"_s, true, true, true, 0,
                                              0, deleted, errors));
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(deleted, 1); // "other" beside it
    EXPECT_TRUE(Exists(P(u"base/up/a/locked"_s)));
    EXPECT_FALSE(Exists(P(u"base/up/a/other"_s)));
    EXPECT_TRUE(Exists(P(u"base/up/b/x"_s)));
    EXPECT_TRUE(Exists(P(u"base/up/z"_s)));
    EXPECT_TRUE(Exists(P(u"base/y/x"_s)));
    EXPECT_TRUE(Exists(P(u"base/top"_s)));
    EXPECT_EQ(Errors(),
              (QStringList {u"D: Error deleting file: \""_s + P(u"base/up/a/locked"_s) + u'"',
                            u"D: Error deleting directory: \""_s + P(u"base/up"_s) + u'"',
                            u"D: Error deleting directory: \""_s + P(u"base"_s) + u'"'}));
    // Without the log switch: the same result, no lines.
    log.Entries.clear();
    deleted = errors = 0;
    // Runs on what the first call left, where "locked" still blocks the same path.
    EXPECT_FALSE(Ops().DeleteDestinationFiles(P(u"base"_s), QString(), u"D"_s, true, true, false, 0,
                                              0, deleted, errors));
    EXPECT_EQ(errors, 1);
    EXPECT_TRUE(log.Entries.empty());
}

TEST_F(DestFileOpsTest, DeleteDestinationFilesEndsAtACancel)
{
    Make({u"base/a"_s, u"base/b"_s, u"base/c"_s});
    // Sets the stop flag as soon as the first file is gone, so the operation meets it before the
    // second one.
    fs.OnDeleted = [this] { progress.FStopped = true; };
    int deleted = 0, errors = 0;
    // A cancel is not a failure, so the result is true although files remain. The top folder was
    // to be removed as well, but it stays with them.
    EXPECT_TRUE(Ops().DeleteDestinationFiles(P(u"base"_s), QString(), u"D"_s, true, true, true, 0,
                                             0, deleted, errors));
    EXPECT_EQ(deleted, 1);
    EXPECT_TRUE(Exists(P(u"base/b"_s)));
    EXPECT_TRUE(Exists(P(u"base"_s)));
}

} // namespace
} // namespace qv

namespace qv {
namespace {

// ---- The destination as the run's own tree

// A destination whose folder "alpha" was replaced by a link to a folder outside it (by anyone
// who can write the destination), and whose root is a link the user made to another disk.
class DestOwnTreeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        Disk = tmp.path() + u"/disk"_s;
        Root = tmp.path() + u"/backup"_s;
        Outside = tmp.path() + u"/outside"_s;
        ASSERT_TRUE(QDir().mkpath(Disk + u"/plain/sub"_s));
        ASSERT_TRUE(QDir().mkpath(Outside + u"/sub"_s));
        // QFile::link takes the target first and then the name of the link. "backup" thus leads to
        // "disk", and "alpha", made through it, really lies in "disk" and leads to "outside".
        ASSERT_TRUE(QFile::link(Disk, Root));
        ASSERT_TRUE(QFile::link(Outside, Root + u"/alpha"_s));
        test::WriteFile(Outside + u"/report.txt"_s, "outside");
        test::WriteFile(Outside + u"/report.txt.gz"_s, "outside gz");
        test::WriteFile(Disk + u"/plain/report.txt"_s, "own");
        // The root is given by its link path. That link is accepted as the user's choice; the rule
        // against links applies to the levels below it.
        fs.SetOwnRoot(Root);
    }

    // What the outside folder holds, with each file's content and mode.
    QStringList OutsideState() const
    {
        QStringList r;
        QDirIterator it(Outside,
                        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        QStringList names;
        while (it.hasNext())
            names << QDir(Outside).relativeFilePath(it.next());
        names.sort();
        for (const QString& rel : std::as_const(names)) {
            struct stat st;
            ::lstat(QFile::encodeName(Outside + u'/' + rel).constData(), &st);
            r << rel + u' ' + QString::fromUtf8(test::ReadIfExists(Outside + u'/' + rel)) + u' '
                    + QString::number(st.st_mode, 8);
        }
        return r;
    }

    QTemporaryDir tmp;
    QString Disk, Root, Outside;
    test::TRecordingLog log;
    test::TFakeProgress progress;
    TFaultyFs fs;
    TDestOptions options;
};

TEST_F(DestOwnTreeTest, NoCallGoesThroughALinkBelowTheRoot)
{
    if (test::RanAsNobody())
        return;
    const QStringList before = OutsideState();
    const QString alpha = Root + u"/alpha"_s;
    const QString plain = Root + u"/plain"_s;
    struct TCase
    {
        const char* Name;
        std::function<int()> Call; // the call's code
    };
    // Stays empty through the refused listing, which is checked after the loop, and is filled
    // later by the listing of a real folder.
    std::vector<TWin32FindData> entries;
    // Covers the link as a middle level, as the source or target folder of a rename, and as the
    // last level of a folder call. The lambdas run in the loop, so the outside folder is compared
    // after each one and a change can be laid to a single call.
    const TCase cases[] = {
        {"rename in the linked folder",
         [&] { return fs.Rename(alpha + u"/report.txt"_s, alpha + u"/report.bak-1.txt"_s); }},
        {"rename into it",
         [&] { return fs.Rename(plain + u"/report.txt"_s, alpha + u"/new.txt"_s); }},
        {"rename out of it",
         [&] { return fs.Rename(alpha + u"/report.txt"_s, plain + u"/taken.txt"_s); }},
        {"deletion", [&] { return fs.RemoveFile(alpha + u"/report.txt.gz"_s, true); }},
        {"deletion of a folder in it", [&] { return fs.RemoveDir(alpha + u"/sub"_s); }},
        {"the link as a folder to remove", [&] { return fs.RemoveDir(alpha); }},
        {"new folders in it", [&] { return fs.CreateDirectories(alpha + u"/new/deeper"_s); }},
        {"attributes", [&] { return fs.SetAttr(alpha + u"/report.txt"_s, faReadOnly, true); }},
        {"attribute change",
         [&] { return fs.ChangeAttr(alpha + u"/report.txt"_s, faReadOnly, false); }},
        {"listing", [&] { return fs.ListDirectory(alpha, entries); }},
        {"open folder",
         [&] {
             int fd = -1;
             const int rc = fs.OpenFolder(alpha + u"/sub"_s, fd);
             EXPECT_EQ(fd, -1);
             return rc;
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(c.Call(), ERROR_STOPPED_ON_SYMLINK);
        EXPECT_EQ(OutsideState(), before);
    }
    EXPECT_TRUE(entries.empty());
    EXPECT_TRUE(QFileInfo(alpha).isSymLink()) << "the link itself is left alone";
    EXPECT_EQ(test::ReadAll(plain + u"/report.txt"_s), "own");
    // Looks find nothing there.
    EXPECT_FALSE(fs.Exists(alpha + u"/report.txt"_s));
    EXPECT_FALSE(fs.DirectoryExists(alpha));
    EXPECT_FALSE(fs.DirectoryExists(alpha + u"/sub"_s));
    EXPECT_EQ(fs.GetAttr(alpha + u"/report.txt"_s, true), -1);

    // The root the user linked, and the folders really below it, work as before.
    EXPECT_EQ(fs.Rename(plain + u"/report.txt"_s, plain + u"/sub/moved.txt"_s), 0);
    EXPECT_EQ(fs.Rename(plain + u"/sub/moved.txt"_s, Root + u"/top.txt"_s), 0);
    EXPECT_EQ(fs.Rename(Root + u"/top.txt"_s, plain + u"/report.txt"_s), 0);
    EXPECT_EQ(fs.CreateDirectories(plain + u"/a/b"_s), 0);
    EXPECT_TRUE(QFileInfo(Disk + u"/plain/a/b"_s).isDir());
    EXPECT_TRUE(fs.DirectoryExists(plain + u"/a/b"_s));
    EXPECT_EQ(fs.ListDirectory(plain, entries), 0);
    // The entries are "a", "report.txt" and "sub", in order of name; the entries for the folder
    // itself and its parent are not among them.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1].FileName, u"report.txt"_s);
    EXPECT_EQ(fs.SetAttr(plain + u"/report.txt"_s, faReadOnly, false), 0);
    EXPECT_NE(fs.GetAttr(plain + u"/report.txt"_s, false) & faReadOnly, 0);
    // The file was made read-only two steps earlier; passing true for clearReadOnly lets it be
    // deleted regardless.
    EXPECT_EQ(fs.RemoveFile(plain + u"/report.txt"_s, true), 0);
    EXPECT_EQ(fs.RemoveDir(plain + u"/a/b"_s), 0);
    EXPECT_FALSE(fs.Exists(plain + u"/report.txt"_s));
    // A file missing from a real folder keeps its ordinary code, so callers can tell it from a
    // path that was stopped at a link.
    EXPECT_EQ(fs.RemoveFile(plain + u"/missing"_s, true), ERROR_FILE_NOT_FOUND);
    // A link that is the last level is an entry of its own: renamed and deleted as itself.
    ASSERT_TRUE(QFile::link(Outside + u"/report.txt"_s, plain + u"/link.txt"_s));
    EXPECT_EQ(fs.Rename(plain + u"/link.txt"_s, plain + u"/link.bak-1.txt"_s), 0);
    EXPECT_EQ(fs.RemoveFile(plain + u"/link.bak-1.txt"_s, true), 0);
    EXPECT_EQ(OutsideState(), before);

    // Without an own root every path is taken as it leads.
    fs.SetOwnRoot(QString());
    EXPECT_TRUE(fs.DirectoryExists(alpha));
}

TEST_F(DestOwnTreeTest, OperationsReportTheLinkAndLeaveIt)
{
    if (test::RanAsNobody())
        return;
    const QStringList before = OutsideState();
    const QString alpha = Root + u"/alpha"_s;
    TDestFileOps ops(options, log, progress, fs);
    const QString detail = u"System error: "_s + SystemErrorText(ERROR_STOPPED_ON_SYMLINK);

    // "alpha" leads to a folder that exists, but DirectoryExists answers false for it, so the
    // operation goes on to create it and there meets the link error that it logs.
    EXPECT_FALSE(ops.CreateDestDir(alpha, true));
    EXPECT_TRUE(log.Contains(u"B: Could not create directory: \""_s + alpha + u'"'));
    EXPECT_EQ(log.Entries.back().Details, QStringList {detail});
    EXPECT_FALSE(ops.CreateDestDir(alpha + u"/~bak"_s, true));
    EXPECT_FALSE(ops.FileDelete(alpha + u"/report.txt"_s));
    EXPECT_EQ(log.Entries.back().Details, QStringList {detail});
    int errors = 0, warnings = 0;
    // A positive code: the file was not renamed, so this goes to the errors and not to the
    // warnings.
    EXPECT_GT(
        ops.FileRename(alpha + u"/report.txt"_s, alpha + u"/report.bak-1.txt"_s, errors, warnings),
        0);
    EXPECT_EQ(errors, 1);
    // Aged copies behind a link stay, and the log says why.
    log.Entries.clear();
    // With a limit later than now every file is old enough and "report*" matches both outside
    // files, so the link is the one thing that keeps them.
    ops.DeleteOldFiles(alpha, u"report*"_s, Now() + 1);
    ASSERT_EQ(log.Entries.size(), 1u);
    EXPECT_TRUE(log.Entries[0].IsError);
    EXPECT_EQ(log.Entries[0].Details, QStringList {detail});
    // A folder that is not there holds no aged copies: nothing to say.
    log.Entries.clear();
    ops.DeleteOldFiles(Root + u"/plain/none"_s, u"*"_s, Now() + 1);
    EXPECT_TRUE(log.Entries.empty());
    EXPECT_EQ(OutsideState(), before);
}

} // namespace
} // namespace qv
