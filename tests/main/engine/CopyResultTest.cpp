/*
 * Checks how the result code of one file copy becomes counters, log lines, a status text and an
 * outcome that tells the caller to continue, stop or copy the file again. The fixture puts one
 * evaluator on top of recording doubles, so a test sets the task, state and file properties, calls
 * Eval and then reads what the doubles collected. The evaluator, the directory context and the
 * doubles share their state by reference, so the table-driven tests reset the parts they read
 * before each row. The source file really exists on disk, because resetting its archive attribute
 * and moving it to the trash act on the file system.
 */
#include "engine/CopyResult.h"

#include "base/ExtSysUtils.h"
#include "base/Prompts.h"
#include "engine/CopySupervisor.h"
#include "files/FileAttributes.h"
#include "files/FileErrors.h"
#include "task/TaskData.h"

#include "EngineDoubles.h"
#include "TestFiles.h"
#include "TestUtils.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

// Answers the medium question: mrYes continues, mrCancel (also when the script is used up)
// cancels.
class TMediumPrompts : public TPromptService
{
public:
    QStringList Asked;
    // Taken from the front, one per question, so the list order is the order in which the
    // questions come up.
    QList<int> Answers;

    int Message(const TMessageRequest& r) override
    {
        Asked << r.Msg;
        // Cancelling once the script is empty also bounds a caller that asks again after a
        // failure: a question too many ends in a stop instead of an endless loop.
        return Answers.isEmpty() ? int(mrCancel) : Answers.takeFirst();
    }
    int TimedMessage(const TTimedMessageRequest&) override { return mrCancel; }
    int Password(const TPasswordRequest&, QString&) override { return mrCancel; }
};

class CopyResultTest : public ::testing::Test
{
protected:
    // Below the private home, where the trash of its file system is.
    QTemporaryDir tmp {QDir::homePath() + u"/copyresult-XXXXXX"_s};
    // The evaluator below is built from references to these members, so they have to be declared
    // before it. A test can change them between two calls and the same evaluator sees the new
    // values.
    TTaskData task;
    TRunState state;
    test::TRecordingLog log;
    test::TFakeProgress progress;
    test::TFakeCopyResultServices services;
    test::TRecordingZipArchive zip;
    TMediumPrompts prompts;
    TScanCounters counters;
    // Holds on to the counters above rather than a copy: the tests reset them with an assignment
    // and read the new counts there after the next evaluation. The two root paths stay empty until
    // SetUp, which takes them from the temporary directory.
    TScanDirContext dir {counters, QString(), QString(), u"sub"_s, false};
    TCopyResult eval {task, state, log, progress, services};
    TCopyProps props;

    void SetUp() override
    {
        // The prompt service is registered globally, so TearDown has to take it out again before
        // this fixture's object is destroyed.
        SetPromptService(&prompts);
        log.Level = 2;
        dir.Root = tmp.path() + u"/src"_s;
        dir.DestRoot = tmp.path() + u"/dest"_s;
        props.SName = dir.Root + u"/sub/a.txt"_s;
        props.TName = dir.DestRoot + u"/sub/a.txt"_s;
        props.SInfo.Size = 1000;
        props.SInfo.Attr = faArchive;
        // As long as the size given in the file properties, so the 1000 bytes expected in the
        // counters also agree with the disk.
        test::WriteFile(props.SName, QByteArray(1000, 'x'));
    }
    void TearDown() override { SetPromptService(nullptr); }

    // Evaluates against the fixture's own directory. A test that needs a second directory calls
    // the evaluator directly with another context.
    TEvalOutcome Eval(int result) { return eval.EvaluateCopyResult(result, props, dir); }
    // The text lines of the log without the error details.
    QStringList Texts() const
    {
        // The text check compares the whole list, so a line too many or a wrong order fails as
        // well as a missing one.
        QStringList all;
        for (const auto& e : log.Entries)
            all << e.Text;
        return all;
    }
};

// ---- The table of per-file results

TEST_F(CopyResultTest, ResultsBecomeCountersLogLinesStatusAndOutcome)
{
    const QString file = u"sub/a.txt"_s;
    struct Case
    {
        const char* name;
        int result;
        int level;
        // The stop flag as it stands before the evaluation. The cancelled row needs it set to end
        // in eoStop; with the flag clear, a cancel code gives eoContinue, as the archive test
        // further down shows.
        bool stoppedBefore;
        TScanCounters expected; // File, Copy, Error, Warning, CopiedBytes, ByteCount, FailedBytes
        QStringList lines; // text of every log entry
        int firstMode; // mode of the first entry, -1 without any
        QString status;
        TEvalOutcome outcome;
        bool archiveKept;
    };
    // A failed file moves its 1000 bytes to FailedBytes and counts one error, while a warning
    // still counts as a copy: {0, 1, 0, 1, 1000, 0, 0} is one copy, one warning and 1000 copied
    // bytes. Rows without log lines for an error or warning still expect the counters and the
    // status, since only the logging was done elsewhere.
    const Case cases[] = {
        {"unchanged", coUnchanged, 2, false, {}, {}, -1, {}, eoContinue, true},
        {"too large", coTooLarge, 2, false, {}, {}, -1, {}, eoContinue, true},
        {"attributes only", coAttributesOnly, 2, false, {}, {}, -1, {}, eoContinue, true},
        {"copied",
         coCopied,
         2,
         false,
         {0, 1, 0, 0, 1000, 0, 0},
         {u"      Copied: \"sub/a.txt\" "_s},
         2,
         u"1 file copied"_s,
         eoContinue,
         true},
        {"copied, verbose",
         coCopied,
         3,
         false,
         {0, 1, 0, 0, 1000, 0, 0},
         {u"     -> Copied: \"sub/a.txt\" "_s},
         2,
         u"1 file copied"_s,
         eoContinue,
         true},
        {"read error",
         int(faCopy) | rcRead,
         2,
         false,
         {0, 0, 1, 0, 0, 0, 1000},
         {u"B: "_s + CopyFileErrorText(file, u"T"_s, int(faCopy) | rcRead)},
         1,
         u"No files copied - 1 error"_s,
         eoContinue,
         true},
        {"error of the second file",
         int(faCopy) | rcRead2,
         1,
         false,
         {0, 0, 1, 0, 0, 0, 1000},
         {u"B: "_s + CopyFileErrorText(file, u"T"_s, int(faCopy) | rcRead2)},
         1,
         u"No files copied - 1 error"_s,
         eoContinue,
         true},
        {"read error, verbose: logged when the copy was finished",
         int(faCopy) | rcRead,
         3,
         false,
         {0, 0, 1, 0, 0, 0, 1000},
         {},
         -1,
         u"No files copied - 1 error"_s,
         eoContinue,
         true},
        {"warning",
         int(faCopy) | rcTimeStampWarning,
         2,
         false,
         {0, 1, 0, 1, 1000, 0, 0},
         {u"B: "_s + CopyFileErrorText(file, u"T"_s, int(faCopy) | rcTimeStampWarning),
          u"      Copied: \"sub/a.txt\" "_s},
         2 + LogWarningFlag,
         u"1 file copied - 1 warning"_s,
         eoContinue,
         true},
        {"bare warning, verbose",
         int(faCopy) | fsWarning,
         3,
         false,
         {0, 1, 0, 1, 1000, 0, 0},
         {u"     -> Copied: \"sub/a.txt\" "_s},
         3,
         u"1 file copied - 1 warning"_s,
         eoContinue,
         true},
        {"warning, verbose: logged when the copy was finished",
         int(faCopy) | rcTimeStampWarning,
         3,
         false,
         {0, 1, 0, 1, 1000, 0, 0},
         {},
         -1,
         u"1 file copied - 1 warning"_s,
         eoContinue,
         true},
        {"cancelled by the user",
         int(faCopy) | rcCancelled,
         2,
         true,
         {},
         {u"B: "_s + CopyFileErrorText(file, u"T"_s, int(faCopy) | rcCancelled)},
         2 + LogWarningFlag,
         {},
         eoStop,
         true},
        {"failed deletion, long level: logged when it happened",
         rcDelete,
         2,
         false,
         {0, 0, 1, 0, 0, 0, 1000},
         {},
         -1,
         u"No files copied - 1 error"_s,
         eoContinue,
         true},
        {"failed deletion, short level",
         rcDelete,
         1,
         false,
         {0, 0, 1, 0, 0, 0, 1000},
         {u"B: "_s + CopyFileErrorText(file, u"T"_s, rcDelete)},
         1,
         u"No files copied - 1 error"_s,
         eoContinue,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this reset the status texts would add up over the rows, and "1 file copied"
        // would hold only for the first copied one.
        counters = {};
        log.Entries.clear();
        log.Level = c.level;
        progress.Status[1].clear();
        progress.FStopped = c.stoppedBefore;
        // Each row expects the flag to be raised again, even for files that were not copied: the
        // source has the archive attribute and the task does not reset it.
        dir.ArchiveKept = false;
        // A short target name that the expected error texts repeat, so both sides build the
        // message from the same arguments.
        props.TName = u"T"_s;
        props.ErrMsg = u"System error: Input/output error"_s;
        EXPECT_EQ(Eval(c.result), c.outcome);
        EXPECT_EQ(counters.CopyCount, c.expected.CopyCount);
        EXPECT_EQ(counters.ErrorCount, c.expected.ErrorCount);
        EXPECT_EQ(counters.WarningCount, c.expected.WarningCount);
        EXPECT_EQ(counters.CopiedBytes, c.expected.CopiedBytes);
        EXPECT_EQ(counters.FailedBytes, c.expected.FailedBytes);
        EXPECT_EQ(Texts(), c.lines);
        // The check for an empty log keeps a row whose line is missing from reading past the end;
        // the text comparison above has reported it by then.
        if (c.firstMode >= 0 && !log.Entries.empty()) {
            EXPECT_EQ(log.Entries[0].Mode, c.firstMode);
        }
        // The error and warning entries carry the copy's system error.
        if (!log.Entries.empty() && log.Entries[0].IsError) {
            EXPECT_EQ(log.Entries[0].Details, QStringList {props.ErrMsg});
        }
        EXPECT_EQ(progress.Status[1], c.status);
        EXPECT_EQ(dir.ArchiveKept, c.archiveKept);
        // None of these results is a time-out, so the allowance stays at its initial 5 through all
        // the rows.
        EXPECT_EQ(state.TimeOutCount, 5);
    }
}

TEST_F(CopyResultTest, StatusLineNamesErrorsBeforeWarnings)
{
    // With both counts set, only the errors are named. The copy just evaluated is included, so
    // 12344 becomes "12,345", and once the errors are back at 0 the next copy gives "12,346" with
    // the 3 warnings.
    counters.ErrorCount = 2;
    counters.WarningCount = 3;
    counters.CopyCount = 12344;
    EXPECT_EQ(Eval(coCopied), eoContinue);
    EXPECT_EQ(progress.Status[1], u"12,345 files copied - 2 errors"_s);
    counters.ErrorCount = 0;
    EXPECT_EQ(Eval(coCopied), eoContinue);
    EXPECT_EQ(progress.Status[1], u"12,346 files copied - 3 warnings"_s);
}

// ---- Time-outs

TEST_F(CopyResultTest, UnattendedRunStopsAtTheTimeOutThatUsesUpTheAllowance)
{
    // Each time-out takes one off: four leave 1 and the run goes on, the fifth reaches 0 and stops
    // it.
    state.TimeOutCount = 5;
    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(Eval(int(faCopy) | WorkerTimeoutError), eoContinue) << i;
        EXPECT_FALSE(progress.FStopped);
    }
    EXPECT_EQ(counters.ErrorCount, 4);
    EXPECT_EQ(state.BuStatus, bsOK);
    // The allowance is the run's: an FTP time-out in another directory draws on it too.
    TScanCounters other;
    // Has counters of its own but goes through the same evaluator, and so through the same run
    // state, where the allowance is kept.
    TScanDirContext next {other, dir.Root, dir.DestRoot, u"other"_s, false};
    EXPECT_EQ(eval.EvaluateCopyResult(FtpWorkerTimeoutError, props, next), eoStop);
    EXPECT_TRUE(progress.FStopped);
    EXPECT_EQ(state.BuStatus, bsCanceled);
    EXPECT_EQ(state.TimeOutCount, 0);
    EXPECT_TRUE(progress.Questions.isEmpty());
}

TEST_F(CopyResultTest, InteractiveTimeOutAsksAndAnFtpRunReconnects)
{
    struct Case
    {
        const char* name;
        bool ftp;
        // The question is whether to cancel, so true ends the backup and false goes on.
        bool cancelAnswer;
        // What the fake answers if a reconnect is tried. The rows that expect no call set it to
        // true, so their outcome cannot come from a failed reconnect.
        bool reconnects;
        TEvalOutcome outcome;
        int reconnectCalls;
    };
    const Case cases[] = {
        {"folder, go on", false, false, true, eoContinue, 0},
        {"folder, cancel", false, true, true, eoStop, 0},
        {"ftp, go on and reconnected", true, false, true, eoContinue, 1},
        {"ftp, go on but the reconnect fails", true, false, false, eoStop, 1},
        {"ftp, cancel: no reconnect", true, true, true, eoStop, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir.AskUser = true;
        state.BuFtp = c.ftp;
        state.BuStatus = bsOK;
        // One time-out brings this to 0, which would stop an unattended run. The rows that go on
        // show that the user's answer decides instead.
        state.TimeOutCount = 1;
        progress.FStopped = false;
        progress.Questions.clear();
        progress.ConfirmAnswers = {c.cancelAnswer};
        services.ReConnects = 0;
        services.ReConnectAnswer = c.reconnects;
        const int code = c.ftp ? FtpWorkerTimeoutError : int(faCopy) | WorkerTimeoutError;
        EXPECT_EQ(Eval(code), c.outcome);
        EXPECT_EQ(progress.Questions,
                  QStringList {u"Time out while copying files!\r\nCancel backup?"_s});
        EXPECT_EQ(services.ReConnects, c.reconnectCalls);
        EXPECT_EQ(state.BuStatus, c.outcome == eoStop ? bsCanceled : bsOK);
        // Asking replaces the allowance: the count may go below zero.
        EXPECT_EQ(state.TimeOutCount, 0);
    }
    // A cancel of all tasks the user chose before stays.
    state.BuStatus = bsCancelAll;
    // The user cancels again, which would normally set bsCanceled. The wider status must not be
    // replaced by the narrower one.
    progress.ConfirmAnswers = {true};
    EXPECT_EQ(Eval(int(faCopy) | WorkerTimeoutError), eoStop);
    EXPECT_EQ(state.BuStatus, bsCancelAll);
}

// ---- Destination full

TEST_F(CopyResultTest, FullFolderDestinationAsksForANewMedium)
{
    const QString question
        = u"The destination volume is full!\r\nInsert new media and continue backup?\r\nNext File: sub/a.txt"_s;
    const QString stopLine = u"  *** Canceled because of full destination volume"_s;
    struct Case
    {
        const char* name;
        bool askUser;
        QList<int> answers;
        // Scripted results for creating the destination folders, root first and then the
        // subfolder. In the last row the first medium takes true and false, so its subfolder fails
        // and the question comes again; the second medium takes true and true.
        std::deque<bool> creates;
        TEvalOutcome outcome;
        int questions;
        QString line;
    };
    const Case cases[] = {
        {"unattended", false, {}, {}, eoStop, 0, stopLine},
        {"cancelled", true, {mrCancel}, {}, eoStop, 1, stopLine},
        {"new medium",
         true,
         {mrYes},
         {},
         eoCopyAgain,
         1,
         u"      Storage medium changed at: sub/a.txt"_s},
        {"the medium cannot take the folders, then a second one can",
         true,
         {mrYes, mrYes},
         {true, false, true, true},
         eoCopyAgain,
         2,
         u"      Storage medium changed at: sub/a.txt"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir.AskUser = c.askUser;
        prompts.Asked.clear();
        prompts.Answers = c.answers;
        services.CreateAnswers = c.creates;
        services.CreatedDirs.clear();
        log.Entries.clear();
        progress.FStopped = false;
        state.BuStatus = bsOK;
        dir.ArchiveKept = false;
        EXPECT_EQ(Eval(coDestFull), c.outcome);
        EXPECT_EQ(prompts.Asked.size(), c.questions);
        for (const QString& asked : prompts.Asked)
            EXPECT_EQ(asked, question);
        // One line per file, even when two media were tried: a medium that could not take the
        // folders leaves no line of its own.
        EXPECT_EQ(Texts(), QStringList {c.line});
        EXPECT_EQ(log.Entries[0].Mode, 1);
        EXPECT_EQ(progress.FStopped, c.outcome == eoStop);
        EXPECT_EQ(state.BuStatus, c.outcome == eoStop ? bsFull : bsOK);
        // The lock count has to be balanced on the stop and on the copy-again path alike.
        EXPECT_EQ(progress.FLockStatus, 0);
        EXPECT_EQ(counters.ErrorCount, 0);
        // Unlike the results in the table above, a full destination does not raise the flag,
        // although the source has the archive attribute.
        EXPECT_FALSE(dir.ArchiveKept);
        if (c.outcome == eoCopyAgain) {
            // A failed attempt on an earlier medium may stand before these, so only the last two
            // entries are compared. The order matters, as the subfolder needs its root.
            EXPECT_EQ(services.CreatedDirs.mid(services.CreatedDirs.size() - 2),
                      (QStringList {dir.DestRoot, dir.DestRoot + u"/sub"_s}));
            EXPECT_TRUE(QFileInfo(dir.DestRoot + u"/sub"_s).isDir());
        }
    }
}

// An archive cannot go on to another medium, so no medium question is expected in these four
// modes; the run ends in each of them.
TEST_F(CopyResultTest, FullArchiveDestinationEndsTheArchive)
{
    state.ZipArchive = &zip;
    for (int mode : {4, 5, 6, 7}) {
        SCOPED_TRACE(mode);
        task.DestMode = mode;
        zip.Calls.clear();
        progress.Errors.clear();
        progress.FStopped = false;
        // Only the first mode runs attended, so only there a message is expected. The other three
        // have to end without one.
        dir.AskUser = mode == 4;
        EXPECT_EQ(Eval(coDestFull), eoStop);
        // Modes 4 and 5 report an error to the archive, modes 6 and 7 discard it.
        EXPECT_EQ(zip.Calls, QStringList {mode <= 5 ? u"error"_s : u"discard"_s});
        EXPECT_EQ(
            progress.Errors,
            mode == 4
                ? QStringList {u"The destination volume is full!\r\nZip backup will be terminated!"_s}
                : QStringList());
        EXPECT_TRUE(progress.FStopped);
        EXPECT_EQ(state.BuStatus, bsFull);
        EXPECT_TRUE(prompts.Asked.isEmpty());
    }

    // A cancel or a stop drops the directory's archive; low disk space stops an archive run.
    task.DestMode = 6;
    zip.Calls.clear();
    // The loop leaves the stop flag set, and it has to be clear here to show that the cancel code
    // alone does not give eoStop.
    progress.FStopped = false;
    EXPECT_EQ(Eval(int(faZip) | rcCancelled), eoContinue);
    EXPECT_EQ(zip.Calls, QStringList {u"discard"_s});
    task.DestMode = 4;
    EXPECT_EQ(Eval(int(faZip) | rcDiskFull), eoStop);
    // Back in a folder layout, low disk space is a failure of this one file and the run continues.
    task.DestMode = 0;
    progress.FStopped = false;
    EXPECT_EQ(Eval(int(faCopy) | rcDiskFull), eoContinue);
}

// ---- What a copied file gets

TEST_F(CopyResultTest, DetailTextOfACompressedUpdateWithTheArchiveBitReset)
{
    // The format settings are global. They are put back right after the evaluation, because the
    // table below expects "100.0%" with a point.
    TFormatSettings german = FormatSettings();
    const TFormatSettings saved = german;
    german.DecimalSeparator = u',';
    SetFormatSettings(german);
    task.ArchBit = true;
    task.Compress = true;
    props.DExist = true;
    // Counted in tenths of a percent: 453 is shown as 45,3% here and 1000 as 100.0% below.
    props.CRatio = 453;
    // Makes sure the new file has the archive attribute, as its absence after the evaluation would
    // otherwise prove nothing.
    ASSERT_NE(FileGetAttr(props.SName, true) & int(faArchive), 0);
    EXPECT_EQ(Eval(coCopied), eoContinue);
    SetFormatSettings(saved);
    EXPECT_EQ(Texts(), QStringList {u"      Copied: \"sub/a.txt\" (A,U - 45,3%)"_s});
    EXPECT_EQ(FileGetAttr(props.SName, true) & int(faArchive), 0);
    EXPECT_FALSE(dir.ArchiveKept);

    struct Case
    {
        bool archBit, exists, compress, verify;
        int mode, ratio;
        QString line;
    };
    // A ratio of -1 means there is none to show. The row with 453 but no compression expects no
    // percentage either, so both conditions count, and the last row shows that verification is not
    // mentioned in mode 4. Without details the line keeps its trailing space.
    const Case cases[] = {
        {false, false, false, false, 0, -1, u"      Copied: \"sub/a.txt\" "_s},
        {false, true, false, false, 0, -1, u"      Copied: \"sub/a.txt\" (U)"_s},
        {true, false, false, false, 0, -1, u"      Copied: \"sub/a.txt\" (A)"_s},
        {false, false, true, false, 0, 1000, u"      Copied: \"sub/a.txt\" (100.0%)"_s},
        {false, false, false, false, 0, 453, u"      Copied: \"sub/a.txt\" "_s},
        {false, false, false, true, 0, -1, u"      Copied and verified: \"sub/a.txt\" "_s},
        {false, false, false, true, 4, -1, u"      Copied: \"sub/a.txt\" "_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        log.Entries.clear();
        task.ArchBit = c.archBit;
        task.Compress = c.compress;
        task.Verify = c.verify;
        task.DestMode = c.mode;
        props.DExist = c.exists;
        props.CRatio = c.ratio;
        EXPECT_EQ(Eval(coCopied), eoContinue);
        EXPECT_EQ(Texts(), QStringList {c.line});
    }
}

TEST_F(CopyResultTest, FailedArchiveResetCountsAnErrorAndTheFileStaysCopied)
{
    task.ArchBit = true;
    // With the file gone, its attributes cannot be set, which makes the reset fail after a
    // successful copy.
    QFile::remove(props.SName);
    EXPECT_EQ(Eval(coCopied), eoContinue);
    EXPECT_EQ(counters.CopyCount, 1);
    EXPECT_EQ(counters.ErrorCount, 1);
    // Stops the test here if the entry is missing, since the next checks index into the log.
    ASSERT_EQ(log.ErrorLines(), 1);
    EXPECT_EQ(log.Entries[0].Text,
              u"B: Error setting attributes of \""_s + props.SName + u"\" ("_s
                  + FileAttrToStr(faArchive) + u')');
    EXPECT_EQ(log.Entries[0].Details.size(), 1);
    EXPECT_EQ(progress.Status[1], u"1 file copied - 1 error"_s);
    // The attribute could not be reset, so the directory is marked as for a file that kept it.
    EXPECT_TRUE(dir.ArchiveKept);
    // A file without the archive attribute never raises the flag.
    props.SInfo.Attr = 0;
    dir.ArchiveKept = false;
    EXPECT_EQ(Eval(int(faCopy) | rcRead), eoContinue);
    EXPECT_FALSE(dir.ArchiveKept);
}

TEST_F(CopyResultTest, SourceIsMovedToTheTrashAfterTheBackup)
{
    task.DeleteFile = true;
    log.Level = 3;
    EXPECT_EQ(Eval(coCopied), eoContinue);
    EXPECT_FALSE(QFile::exists(props.SName));
    EXPECT_TRUE(log.Contains(u"      File was moved to Recycle Bin: \""_s + props.SName + u'"'));
    // Two spaces come before the dash: the first ends the copied line that has no details, the
    // second belongs to the appended text.
    EXPECT_TRUE(log.Contains(u"Copied: \"sub/a.txt\"  - Source deleted"_s));
    const QString trashed = QDir::homePath() + u"/.local/share/Trash/files/a.txt"_s;
    EXPECT_TRUE(QFile::exists(trashed));
    // Frees the name in the trash. A later file of the same name would otherwise be stored under a
    // different one, and the path checked above would not show it.
    QFile::remove(trashed);

    // One that cannot be moved counts as copied, with one error.
    log.Entries.clear();
    counters = {};
    // The source is already in the trash, so the same evaluation now fails at the deletion, after
    // the copy was counted.
    EXPECT_EQ(Eval(coCopied), eoContinue);
    EXPECT_EQ(counters.CopyCount, 1);
    EXPECT_EQ(counters.ErrorCount, 1);
    EXPECT_TRUE(log.Contains(u"B: Could not delete source file: "_s + props.SName));
    EXPECT_FALSE(log.Contains(u"Source deleted"_s));
}

// In the archive layouts a source is safe only once its archive is in place: the evaluation
// queues it, and the zip destinations delete the queue then, or keep the sources.
TEST_F(CopyResultTest, ArchiveLayoutsQueueTheSourcesToDelete)
{
    task.DeleteFile = true;
    log.Level = 3;
    // One source file serves all four modes, which works only because queueing leaves it in place.
    for (const int mode : {4, 5, 6, 7}) {
        SCOPED_TRACE(mode);
        task.DestMode = mode;
        state.ArchivedSources.clear();
        EXPECT_EQ(Eval(coCopied), eoContinue);
        EXPECT_TRUE(QFile::exists(props.SName));
        EXPECT_EQ(state.ArchivedSources, QStringList {props.SName});
        EXPECT_FALSE(log.Contains(u"Source deleted"_s));
    }
    // Empties the queue without touching the files, for an archive that did not get into place.
    eval.KeepArchivedSources();
    EXPECT_TRUE(state.ArchivedSources.isEmpty());
    EXPECT_TRUE(QFile::exists(props.SName));

    // Deleted later as a folder destination's source is at once; one that cannot go is an
    // error of the directory.
    const QString missing = dir.Root + u"/sub/gone.txt"_s;
    // The second path was never created, so one deletion succeeds and one fails. The queue must be
    // empty afterwards in spite of the failure.
    state.ArchivedSources = {props.SName, missing};
    // The evaluations above counted into the same object, and the single error expected below has
    // to come from the deletion alone.
    counters = {};
    eval.DeleteArchivedSources(counters, false);
    EXPECT_TRUE(state.ArchivedSources.isEmpty());
    EXPECT_FALSE(QFile::exists(props.SName));
    EXPECT_TRUE(log.Contains(u"      File was moved to Recycle Bin: \""_s + props.SName + u'"'));
    EXPECT_TRUE(log.Contains(u"B: Could not delete source file: "_s + missing));
    EXPECT_EQ(counters.ErrorCount, 1);
    QFile::remove(QDir::homePath() + u"/.local/share/Trash/files/a.txt"_s);
}

} // namespace
} // namespace qv
