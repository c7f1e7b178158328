// The unattended cleanup as its users start it: "Qarvon /clean task.cuj" in a process with a
// private home and settings, offscreen and quiet, on a backup folder with files of two ages;
// the exit status, the log, what is left of the folder and the mail report.
#include "PrivateHome.h"
#include "SmtpServers.h"
#include "TestUtils.h"
#include "base/IniFileUtils.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

namespace qv {
namespace {

using namespace Qt::StringLiterals;
using test::Str;

// Runs the real program as a child process on a small backup tree in a temporary directory and
// judges it by what it leaves behind. The fixture supplies the steps in the order a test needs
// them: build the tree, write a task file with a few keys changed, run the program to its end,
// then read the log and the surviving files back from disk. Tree, log and settings file keep their
// paths from run to run, so whatever must not carry over has to be rebuilt or removed before the
// next one.
const QString Qarvon = QStringLiteral(QV_QARVON);

struct TRun
{
    int Exit = -1;
    // Standard output and standard error in one stream, as Run merges the channels.
    QByteArray Out;
};

class CleanupRunTest : public testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, so no run starts without its private
    // folders.
    void SetUp() override
    {
        ASSERT_TRUE(Home.IsValid());
        ASSERT_TRUE(Dir.isValid());
    }

    QString Path(const QString& name) const { return Dir.path() + u'/' + name; }

    // A file DaysOld days old, its time set with touch.
    void Write(const QString& name, int daysOld) const
    {
        QDir().mkpath(QFileInfo(Path(name)).path());
        {
            // The inner block closes the file before touch runs; a buffered write flushed later
            // would set the time back to now.
            QFile f(Path(name));
            // ASSERT leaves Write alone, not the calling test: MakeTree goes on with the next
            // file, and the test is marked as failed.
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("contents of " + name.toUtf8());
        }
        QProcess touch;
        touch.start(u"touch"_s, {u"-d"_s, QString::number(daysOld) + u" days ago"_s, Path(name)});
        ASSERT_TRUE(touch.waitForFinished(30000));
        ASSERT_EQ(touch.exitCode(), 0);
    }

    // Starts from an empty folder, as an earlier run may have deleted files. The ages lie on both
    // sides of the 30 days in WriteTask: 60 is over the limit, 0 is under it, once in the root and
    // once in the subfolder.
    void MakeTree() const
    {
        QDir(Path(u"backup"_s)).removeRecursively();
        Write(u"backup/old.txt"_s, 60);
        Write(u"backup/new.txt"_s, 0);
        Write(u"backup/sub/old.txt"_s, 60);
        Write(u"backup/sub/new.txt"_s, 0);
    }

    // Paths relative to backup/, so <Dir>/backup/sub/new.txt becomes "sub/new.txt". Sorted because
    // the iterator promises no order, which lets the tests compare whole lists. Directories are
    // not listed; a missing folder gives an empty list.
    QStringList Left() const
    {
        QStringList left;
        QDirIterator it(Path(u"backup"_s), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            left << it.next().mid(Path(u"backup/"_s).size());
        left.sort();
        return left;
    }

    // A cleanup task that deletes the files of backup/ older than 30 days, logged long into
    // cleanup.log; Keys adds or replaces keys.
    QString WriteTask(const QString& name,
                      const std::function<void(TUnicodeIniFile&)>& keys = nullptr) const
    {
        const QString file = Path(name);
        const auto ini = TUnicodeIniFile::CreateForWrite(file, true);
        const QString c = u"Cleanup"_s;
        ini->WriteString(c, u"Directory"_s, Path(u"backup"_s));
        ini->WriteInteger(c, u"Mode"_s, 1);
        ini->WriteInteger(c, u"TimeCount"_s, 30);
        ini->WriteInteger(c, u"Subject"_s, 0);
        ini->WriteInteger(c, u"LogFile"_s, 2);
        ini->WriteString(c, u"LogName"_s, Path(u"cleanup.log"_s));
        // Runs after the defaults are written, so a key set here replaces the default of the same
        // name.
        if (keys)
            keys(*ini);
        ini->Close();
        return file;
    }

    // Blocks until the program ends, at most four minutes. The checks are EXPECT because ASSERT
    // cannot be used in a function that returns a value; after a failed one the result is still
    // returned.
    TRun Run(const QString& task) const
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        // The child inherits the environment of the test process; just the Qt platform is
        // replaced, so that no display is needed.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        p.setProcessEnvironment(env);
        p.start(Qarvon,
                {u"/prompt:quiet"_s, u"/ini:"_s + Path(u"Qarvon.ini"_s), u"/clean"_s, task});
        EXPECT_TRUE(p.waitForStarted());
        EXPECT_TRUE(p.waitForFinished(240000)) << Str(task);
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        return {p.exitCode(), p.readAll()};
    }

    // Empty when there is no log, so a search for a line then fails with nothing to show.
    QString Log() const
    {
        QFile f(Path(u"cleanup.log"_s));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // Both members are made anew for each test; the temporary directory is deleted with the
    // fixture.
    test::TPrivateHome Home;
    QTemporaryDir Dir;
};

TEST_F(CleanupRunTest, ExitStatusesOfCleanups)
{
    // In the sorted order of Left, since the lists are compared element by element.
    const QStringList all {u"new.txt"_s, u"old.txt"_s, u"sub/new.txt"_s, u"sub/old.txt"_s};
    const struct
    {
        const char* Name;
        std::function<void(TUnicodeIniFile&)> Keys;
        int Exit;
        QString LogLine; // empty: none looked for
        QStringList Left;
    } cases[] = {
        {"older files deleted", nullptr, 0, u"  Status: OK"_s, {u"new.txt"_s, u"sub/new.txt"_s}},
        {"root directories older than 30 days: none",
         [](TUnicodeIniFile& ini) { ini.WriteInteger(u"Cleanup"_s, u"Subject"_s, 1); }, 0,
         QString(), all},
        {"backup folder missing",
         [this](TUnicodeIniFile& ini) {
             // This folder is never created. The tree in backup/ still exists, and its 60-day-old
             // files must survive the failed run.
             ini.WriteString(u"Cleanup"_s, u"Directory"_s, Path(u"nowhere"_s));
         },
         3, u"  *** Could not find directory: \""_s + Path(u"nowhere"_s) + u'"', all},
        {"no backup folder",
         [](TUnicodeIniFile& ini) { ini.WriteString(u"Cleanup"_s, u"Directory"_s, QString()); }, 3,
         u"  *** Could not find directory: \"\""_s, all},
        {"synchronisation folder missing",
         [this](TUnicodeIniFile& ini) {
             // The backup folder exists in this case; the missing second folder alone has to end
             // the run with 3 before anything is deleted.
             ini.WriteInteger(u"Cleanup"_s, u"Sync"_s, 2);
             ini.WriteString(u"Cleanup"_s, u"SyncDir"_s, Path(u"source-gone"_s));
         },
         3, u"  *** Could not find directory: \""_s + Path(u"source-gone"_s), all},
        {"refused filter",
         [](TUnicodeIniFile& ini) {
             ini.WriteBool(u"Cleanup"_s, u"Regular"_s, true);
             ini.WriteInteger(u"Cleanup"_s, u"FilterMode"_s, 1);
             // The parenthesis stays open, so this is no valid regular expression. The run must
             // refuse the task, not clean up without the filter.
             ini.WriteString(u"Cleanup"_s, u"Filter"_s, u"(unclosed"_s);
         },
         6, u"  *** Invalid task configuration"_s, all},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        MakeTree();
        // Without this, a line logged by an earlier case could satisfy the search of this one.
        QFile::remove(Path(u"cleanup.log"_s));
        QFile::remove(Path(u"Qarvon.ini"_s));
        const TRun r = Run(WriteTask(u"c.cuj"_s, c.Keys));
        EXPECT_EQ(r.Exit, c.Exit) << r.Out.toStdString() << Str(Log());
        if (!c.LogLine.isEmpty()) {
            EXPECT_TRUE(Log().contains(c.LogLine)) << Str(Log());
        }
        // Checked after failed runs too: an error status must go with an untouched tree.
        EXPECT_EQ(Left(), c.Left);
    }

    // A task file that does not exist.
    const TRun missing = Run(Path(u"missing.cuj"_s));
    // 1 stands for a task file that is not there, apart from the 3 of a task whose folder is
    // missing.
    EXPECT_EQ(missing.Exit, 1) << missing.Out.toStdString();
}

// The mail report of a cleanup that could not start and of one that went well.
TEST_F(CleanupRunTest, RunsAreMailed)
{
    test::TSmtpServer smtp;
    const int port = smtp.Start();
    if (port == 0)
        return;
    // Has the signature WriteTask expects, so it serves directly as the keys of the second task
    // and is called from within those of the first.
    const auto mail = [port](TUnicodeIniFile& ini) {
        ini.WriteInteger(u"Cleanup"_s, u"SendMail"_s, 1);
        ini.WriteString(u"Mail"_s, u"SMTP"_s, u"127.0.0.1"_s);
        ini.WriteInteger(u"Mail"_s, u"Port"_s, port);
        ini.WriteInteger(u"Mail"_s, u"UseTLS"_s, 0);
        ini.WriteInteger(u"Mail"_s, u"AttachLog"_s, 0);
        ini.WriteString(u"Mail"_s, u"Sender"_s, u"qarvon@example.org"_s);
        ini.WriteString(u"Mail"_s, u"Recipients"_s, u"admin@example.org"_s);
    };
    // Joins the plain text parts and skips the others, so the checks do not depend on how the
    // message is split.
    const auto text = [](const test::TReceivedMail& m) {
        QString t;
        for (const test::TMailPart& part : m.Parts)
            if (part.Type == u"text/plain"_s)
                t += part.Text;
        return t;
    };
    // Once is enough for both runs: the first one fails and must leave the old files for the
    // second to delete.
    MakeTree();

    const TRun failed = Run(WriteTask(u"m.cuj"_s, [&](TUnicodeIniFile& ini) {
        ini.WriteString(u"Cleanup"_s, u"Directory"_s, Path(u"nowhere"_s));
        mail(ini);
    }));
    EXPECT_EQ(failed.Exit, 3) << failed.Out.toStdString() << Str(Log());
    // Fatal, because the next line reads this message.
    ASSERT_EQ(smtp.MessageFiles().size(), 1) << failed.Out.toStdString() << Str(Log());
    const test::TReceivedMail first = smtp.Mail();
    EXPECT_TRUE(first.Header(u"Subject"_s).contains(u"Cleanup on "_s))
        << Str(first.Header(u"Subject"_s));
    const QString missing = u"Could not find directory: \""_s + Path(u"nowhere"_s) + u'"';
    EXPECT_TRUE(text(first).contains(u"  *** "_s + missing)) << Str(text(first));

    const TRun ok = Run(WriteTask(u"ok.cuj"_s, mail));
    EXPECT_EQ(ok.Exit, 0) << ok.Out.toStdString() << Str(Log());
    // The server keeps the first message, so the count is 1 + 1 = 2 and the new report is number
    // 2.
    ASSERT_EQ(smtp.MessageFiles().size(), 2) << ok.Out.toStdString() << Str(Log());
    const test::TReceivedMail second = smtp.Mail(2);
    EXPECT_TRUE(second.Header(u"Subject"_s).contains(u"Cleanup on "_s));
    EXPECT_TRUE(text(second).contains(u"  Status: OK ("_s)) << Str(text(second));
    // Shows that the reported success was a real cleanup: both 60-day-old files are gone, both new
    // ones remain.
    EXPECT_EQ(Left(), (QStringList {u"new.txt"_s, u"sub/new.txt"_s}));
}

} // namespace
} // namespace qv
