// The unattended restore as its users start it: "Qarvon /restore task.rsj" in a process with a
// private home and settings, offscreen, on backups that other tools made (copies, "gzip -N",
// "zip"); the restored trees compared with the originals by "diff -r", and the exit status.
#include "PrivateHome.h"
#include "SmtpServers.h"
#include "TestUtils.h"
#include "base/IniFileUtils.h"

#include <QDir>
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

// The path of the program under test is compiled in through QV_QARVON. The macro must expand to a
// string literal, since QStringLiteral takes nothing else.
const QString Qarvon = QStringLiteral(QV_QARVON);

// What one run of the program leaves for the checks. An exit status on Unix lies in 0 to 255, so
// the initial -1 cannot pass for one.
struct TRun
{
    int Exit = -1;
    QByteArray Out;
};

// How the test makes the backup of src/alpha.
enum TBackupKind { bkCopy, bkGzip, bkZip };

// gtest builds a new fixture for each TEST_F, so no files carry over from one test to the next.
// The cases looped over inside one test do share Home and Dir, which is why those loops delete
// leftovers before each run.
class RestoreRunTest : public testing::Test
{
protected:
    // A fatal failure in here, also one inside Write, keeps gtest from running the test body. The
    // tree covers a short text, a larger file one level down and an empty file two levels down.
    void SetUp() override
    {
        ASSERT_TRUE(Home.IsValid());
        ASSERT_TRUE(Dir.isValid());
        Write(u"src/alpha/notes.txt"_s, "notes of alpha\n");
        Write(u"src/alpha/sub/data.bin"_s, QByteArray(5000, 'x'));
        Write(u"src/alpha/sub/deeper/empty.txt"_s, QByteArray());
        // Times a restore must bring back, whole seconds as every format keeps them.
        for (const QString& f : {u"notes.txt"_s, u"sub/data.bin"_s, u"sub/deeper/empty.txt"_s})
            Tool(u"touch"_s, {u"-d"_s, u"2023-05-06 07:08:10"_s, Path(u"src/alpha/"_s + f)});
    }

    // The name is relative to the temporary directory. Settings, tasks, logs, backups and targets
    // are all placed through this method, so they go when Dir is destroyed.
    QString Path(const QString& name) const { return Dir.path() + u'/' + name; }

    // QFile::open does not create folders, so the parents are made first. An existing file is
    // truncated and replaced whole. A failed ASSERT_TRUE leaves only this method, and the caller
    // carries on with the failure recorded.
    void Write(const QString& name, const QByteArray& data) const
    {
        QDir().mkpath(QFileInfo(Path(name)).path());
        QFile f(Path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }

    // The program is started without a shell, so paths in args need no quoting. A timeout or a
    // status other than 0 is recorded as a non-fatal failure, and the caller still goes on.
    static int Tool(const QString& program, const QStringList& args, const QString& dir = {})
    {
        QProcess p;
        if (!dir.isEmpty())
            p.setWorkingDirectory(dir);
        // Error messages of the tool land in the same output and so show up in the failure text
        // below.
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, args);
        EXPECT_TRUE(p.waitForFinished(60000)) << Str(program);
        const QByteArray out = p.readAll();
        EXPECT_EQ(p.exitCode(), 0) << Str(program) << ' ' << out.toStdString();
        return p.exitCode();
    }

    // The backup of src/alpha below backup/, as the kind's tool writes it; the location a
    // restore task names.
    QString MakeBackup(TBackupKind kind) const
    {
        const QString bak = Path(u"backup"_s);
        // The folder must exist before cp runs: only then does the tree land in backup/alpha.
        // Otherwise backup itself would become the copy of alpha, one level short.
        QDir().mkpath(bak);
        switch (kind) {
        case bkCopy:
            Tool(u"cp"_s, {u"-a"_s, Path(u"src/alpha"_s), bak});
            return bak;
        case bkGzip:
            Tool(u"cp"_s, {u"-a"_s, Path(u"src/alpha"_s), bak});
            // gzip replaces each file in place, so notes.txt becomes notes.txt.gz, and -N stores
            // the original name and time in its header.
            Tool(u"gzip"_s, {u"-N"_s, u"-r"_s, bak + u"/alpha"_s});
            return bak;
        case bkZip:
            // zip is run from within src so that the entries are named alpha/notes.txt and so on.
            // With a full path as argument they would carry the temporary directory's folders too.
            // The location returned is the archive, not its folder.
            Tool(u"zip"_s, {u"-q"_s, u"-r"_s, bak + u"/alpha.zip"_s, u"alpha"_s}, Path(u"src"_s));
            return bak + u"/alpha.zip"_s;
        }
        return bak;
    }

    // A restore task with the keys of section "Restore" given; logged long into restore.log.
    QString WriteTask(const QString& name, const std::function<void(TUnicodeIniFile&)>& keys) const
    {
        const QString file = Path(name);
        const auto ini = TUnicodeIniFile::CreateForWrite(file, true);
        const QString r = u"Restore"_s;
        ini->WriteInteger(r, u"Overwrite"_s, 0);
        ini->WriteInteger(r, u"LogFile"_s, 2);
        ini->WriteString(r, u"LogName"_s, Path(u"restore.log"_s));
        ini->WriteBool(r, u"CreationTime"_s, false);
        // The caller's keys come after the common ones, so a test can also replace one of those.
        // The reference is good only during this call.
        keys(*ini);
        // Closed before the path is handed out, because another process is going to read the file.
        ini->Close();
        return file;
    }

    // The settings file lies in the temporary directory and is the same for each run of a test, so
    // what one run stores there is seen by the next unless the test deletes it.
    TRun Run(const QStringList& tasks) const
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        p.setProcessEnvironment(env);
        p.start(Qarvon,
                QStringList {u"/prompt:quiet"_s, u"/ini:"_s + Path(u"Qarvon.ini"_s), u"/restore"_s}
                    + tasks);
        EXPECT_TRUE(p.waitForStarted());
        EXPECT_TRUE(p.waitForFinished(240000)) << Str(tasks.join(u' '));
        // After a crash the exit code means nothing, so a normal end is checked apart from the
        // status.
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        return {p.exitCode(), p.readAll()};
    }

    // A log that cannot be opened gives an empty string, so a search for a line in it fails as a
    // plain expectation.
    QString Log() const
    {
        QFile f(Path(u"restore.log"_s));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // "diff -r" of the original and the restored tree: empty when they are equal.
    QByteArray Diff(const QString& restored) const
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(u"diff"_s, {u"-r"_s, Path(u"src/alpha"_s), restored});
        p.waitForFinished(60000);
        const QByteArray out = p.readAll();
        // diff ends with 1 for differences and 2 for trouble. The added words keep the result
        // non-empty in both cases, even if diff printed nothing.
        return p.exitCode() == 0 ? QByteArray() : out + "(diff failed)";
    }

    test::TPrivateHome Home;
    QTemporaryDir Dir;
};

// Each backup kind restored into target/, the tree equal to the original with its times.
TEST_F(RestoreRunTest, BackupsOfEveryToolAreRestored)
{
    // The two numbers go unchanged into the task keys of the same name. For "zip" the task gets
    // Source backup/alpha.zip with RestoreMode 2 and UnCompress 2.
    const struct
    {
        const char* Name;
        TBackupKind Kind;
        int RestoreMode;
        int UnCompress;
    } cases[] = {
        {"copies", bkCopy, 0, 0},
        {"gzip -N", bkGzip, 0, 1},
        {"zip", bkZip, 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QDir(Path(u"backup"_s)).removeRecursively();
        // A tree left by the case before would satisfy Diff even if this run restored nothing.
        QDir(Path(u"target"_s)).removeRecursively();
        QFile::remove(Path(u"restore.log"_s));
        const QString location = MakeBackup(c.Kind);
        const QString task = WriteTask(u"r.rsj"_s, [&](TUnicodeIniFile& ini) {
            ini.WriteString(u"Restore"_s, u"Source"_s, location);
            ini.WriteString(u"Restore"_s, u"DestDir"_s, Path(u"target"_s));
            ini.WriteInteger(u"Restore"_s, u"RestoreMode"_s, c.RestoreMode);
            ini.WriteInteger(u"Restore"_s, u"UnCompress"_s, c.UnCompress);
        });
        const TRun r = Run({task});
        EXPECT_EQ(r.Exit, 0) << r.Out.toStdString() << Str(Log());
        EXPECT_EQ(Diff(Path(u"target/alpha"_s)), QByteArray());
        // diff does not look at times, so they are compared here. SetUp dated the originals to
        // 2023, so a restored file that kept its time of writing would fail.
        for (const QString& f : {u"notes.txt"_s, u"sub/data.bin"_s})
            EXPECT_EQ(QFileInfo(Path(u"target/alpha/"_s + f)).lastModified(),
                      QFileInfo(Path(u"src/alpha/"_s + f)).lastModified())
                << Str(f);
    }
}

// The exit statuses of the scheme, one task each.
TEST_F(RestoreRunTest, ExitStatusesOfFailedRestores)
{
    // One backup serves all cases. The lambdas below hold a reference to this string, so it has to
    // outlive the table.
    const QString location = MakeBackup(bkCopy);
    const struct
    {
        const char* Name;
        std::function<void(TUnicodeIniFile&)> Keys;
        int Exit;
        QString LogLine; // empty: none looked for
    } cases[] = {
        {"all well",
         [&](TUnicodeIniFile& ini) {
             ini.WriteString(u"Restore"_s, u"Source"_s, location);
             ini.WriteString(u"Restore"_s, u"DestDir"_s, Path(u"target"_s));
         },
         0, QString()},
        {"location missing",
         [&](TUnicodeIniFile& ini) {
             ini.WriteString(u"Restore"_s, u"Source"_s, Path(u"nowhere"_s));
             ini.WriteString(u"Restore"_s, u"DestDir"_s, Path(u"target"_s));
         },
         3, u"  *** Could not find directory: \""_s + Path(u"nowhere"_s) + u"\" (S)"_s},
        {"target missing",
         [&](TUnicodeIniFile& ini) {
             ini.WriteString(u"Restore"_s, u"Source"_s, location);
             ini.WriteString(u"Restore"_s, u"DestDir"_s, QString());
         },
         3, u"\" (D)"_s},
        {"invalid filter",
         [&](TUnicodeIniFile& ini) {
             ini.WriteString(u"Restore"_s, u"Source"_s, location);
             ini.WriteString(u"Restore"_s, u"DestDir"_s, Path(u"target"_s));
             ini.WriteBool(u"Restore"_s, u"Regular"_s, true);
             ini.WriteInteger(u"Restore"_s, u"FilterMode"_s, 1);
             // The parenthesis without its partner is no valid regular expression. Source and
             // DestDir are good here, so the filter alone accounts for status 6.
             ini.WriteString(u"Restore"_s, u"Filter"_s, u"(unclosed"_s);
         },
         6, u"  *** Invalid task configuration"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QDir(Path(u"target"_s)).removeRecursively();
        QFile::remove(Path(u"restore.log"_s));
        // A target of an earlier run in the settings' history would fill an empty one.
        QFile::remove(Path(u"Qarvon.ini"_s));
        const QString task = WriteTask(u"s.rsj"_s, c.Keys);
        const TRun r = Run({task});
        EXPECT_EQ(r.Exit, c.Exit) << r.Out.toStdString() << Str(Log());
        if (!c.LogLine.isEmpty()) {
            EXPECT_TRUE(Log().contains(c.LogLine)) << Str(Log());
        }
        if (c.Exit == 0) {
            EXPECT_EQ(Diff(Path(u"target/alpha"_s)), QByteArray());
        } else {
            EXPECT_FALSE(QFileInfo::exists(Path(u"target/alpha/notes.txt"_s)));
        }
    }

    // A task file that does not exist.
    const TRun missing = Run({Path(u"missing.rsj"_s)});
    EXPECT_EQ(missing.Exit, 1) << missing.Out.toStdString();
}

// A restore that could not start is logged and mailed: the report names the missing location.
TEST_F(RestoreRunTest, AMissingLocationIsMailed)
{
    test::TSmtpServer smtp;
    // The server starts before the task is written, because its port goes into the Mail section.
    const int port = smtp.Start();
    if (port == 0)
        return;
    const QString task = WriteTask(u"m.rsj"_s, [&](TUnicodeIniFile& ini) {
        ini.WriteString(u"Restore"_s, u"Source"_s, Path(u"nowhere"_s));
        ini.WriteString(u"Restore"_s, u"DestDir"_s, Path(u"target"_s));
        ini.WriteInteger(u"Restore"_s, u"SendMail"_s, 1);
        ini.WriteString(u"Mail"_s, u"SMTP"_s, u"127.0.0.1"_s);
        ini.WriteInteger(u"Mail"_s, u"Port"_s, port);
        ini.WriteInteger(u"Mail"_s, u"UseTLS"_s, 0);
        ini.WriteInteger(u"Mail"_s, u"AttachLog"_s, 0);
        ini.WriteString(u"Mail"_s, u"Sender"_s, u"qarvon@example.org"_s);
        ini.WriteString(u"Mail"_s, u"Recipients"_s, u"admin@example.org"_s);
    });
    const TRun r = Run({task});
    EXPECT_EQ(r.Exit, 3) << r.Out.toStdString() << Str(Log());
    // Fatal, since the checks below read the one message that must have arrived.
    ASSERT_EQ(smtp.MessageFiles().size(), 1) << r.Out.toStdString() << Str(Log());
    const test::TReceivedMail mail = smtp.Mail();
    EXPECT_TRUE(mail.Header(u"Subject"_s).contains(u"Restore on "_s))
        << Str(mail.Header(u"Subject"_s));
    // A mail may come in several parts, so the plain text ones are joined before the search.
    QString text;
    for (const test::TMailPart& part : mail.Parts)
        if (part.Type == u"text/plain"_s)
            text += part.Text;
    const QString missing = u"Could not find directory: \""_s + Path(u"nowhere"_s) + u"\" (S)"_s;
    EXPECT_TRUE(text.contains(u"  *** "_s + missing)) << Str(text);
}

} // namespace
} // namespace qv
