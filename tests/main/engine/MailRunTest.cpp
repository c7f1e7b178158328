// Whole backup runs with a mail report, sent by the program's mailer to a real SMTP server
// (aiosmtpd on 127.0.0.1): the report arrives with the run's log attached as text, as zip and as
// encrypted zip (read back with python's email package, zipfile and 7-Zip), and a server that
// drops the connection leaves the run's own result and exit status as they were.

#include "engine/BackupJob.h"

#include "base/BuConsts.h"
#include "base/ExitStatus.h"
#include "services/Mailer.h"
#include "task/Crypt.h"

#include "FakeMounts.h"
#include "RunFiles.h"
#include "RunFolders.h"
#include "ScriptedPrompts.h"
#include "SmtpServers.h"
#include "TaskFixture.h"
#include "TestFiles.h"
#include "TestUtils.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using test::Str;

// A main window that lets the program-wide exit status follow.
class TMailMainWindow : public TMainWindowServices
{
};

// Run leaves its result in Exit and Log, and the tests read both straight after it. A test may
// call Run several times, and each call replaces the two. The job inside Run works on pointers and
// references to members of this fixture, so it has to be gone before they are.
class MailRunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        Mounts = std::make_unique<test::TFakeMounts>();
        Mounts->AddStandardDisks();
        Base = FDir.path();
        TaskFile = Base + u"/tasks/Mail job.buj"_s;
        LogFile = Base + u"/logs/mailjob.log"_s;
        ASSERT_TRUE(QDir().mkpath(Base + u"/dest"_s));
        ASSERT_NO_FATAL_FAILURE(test::WriteFile(Base + u"/data/a.txt"_s, "alpha\n"));
        ASSERT_NO_FATAL_FAILURE(test::WriteFile(Base + u"/data/sub/b.txt"_s, "beta\n"));

        Folders = std::make_unique<test::TRunFolders>(Base);
        // The prefix comes back as the start of the attachment's name: the tests look for "Report
        // " followed by a name ending in .log or .zip.
        ProgramSettings.LogSettings.MailLogPrefix = u"Report"_s;
        Mailer.ContentType = ctUtf8;
        // Inputs holds just the address of the fixture's mailer, which outlives the job that Run
        // creates.
        Inputs.Mailer = &Mailer;
    }
    // A verbose task that copies data into dest and mails to the server at Port.
    QJsonObject Desc(int port, TZipMode zip, const QString& cryptKey = QString()) const
    {
        // One recipient starts with '#' so that a good run has an address to leave out. Sender and
        // ReplyTo together make up the From header that the first test expects. The key is stored
        // in its encrypted form, also when it is empty.
        return QJsonObject {
            {u"destination"_s, Base + u"/dest"_s},
            {u"layout"_s, 2},
            {u"log"_s, QJsonObject {{u"mode"_s, 3 | 0x100}, {u"name"_s, LogFile}}},
            {u"sources"_s, QJsonArray {test::SourceFixture(Base + u"/data"_s)}},
            {u"keys"_s, QJsonObject {{u"SendMail"_s, 1}}},
            {u"sections"_s,
             QJsonObject {{u"Mail"_s,
                           QJsonObject {
                               {u"SMTP"_s, u"127.0.0.1"_s},
                               {u"Port"_s, port},
                               {u"Sender"_s, u"Backup server"_s},
                               {u"ReplyTo"_s, u"backup@example.org"_s},
                               {u"Recipients"_s, u"ops@example.org,#oncall@example.org"_s},
                               {u"Subject"_s, u"%taskname%: %status%"_s},
                               {u"UseTLS"_s, 0},
                               {u"AttachLog"_s, 1},
                               {u"AsZip"_s, int(zip)},
                               {u"Encrypt"_s, EncryptStoredPassword(cryptKey)},
                           }}}},
        };
    }

    TBuResult Run(const QJsonObject& desc)
    {
        test::WriteTaskFixture(TaskFile, desc);
        // The exit status is a program-wide value and one test runs several jobs in a row, so each
        // run starts a new pass before its job exists.
        BeginExitPass();
        TBuResult result = brError;
        {
            // The job lives in a block of its own: it is destroyed before the exit status and the
            // log file are read below.
            TBackupJob job(Main, Inputs);
            result = job.RunTaskFile(0, iaQuiet, TaskFile);
        }
        Exit = LastExitStatus;
        Log = test::Lines(LogFile);
        return result;
    }
    // Log.contains compares whole lines. This joined text also finds parts of a line, and texts
    // that run over a line break.
    QString LogText() const { return Log.join(u'\n'); }
    // What the run may leave in the temporary folder: nothing.
    QStringList TempEntries() const
    {
        // Without "." and ".." an empty folder gives an empty list, which is what the tests
        // compare with.
        return QDir(ActiveTempDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    }

    QTemporaryDir FDir;
    std::unique_ptr<test::TFakeMounts> Mounts;
    QString Base, TaskFile, LogFile;
    TMailMainWindow Main;
    TJobInputs Inputs;
    TmMailer Mailer;
    test::TScriptedPromptService Prompts;
    // Holds -1 until the first Run, then the exit status of the latest one.
    int Exit = -1;
    QStringList Log;

private:
    // Declared last, so it is destroyed first, while the temporary folder and the mounts still
    // exist.
    std::unique_ptr<test::TRunFolders> Folders;
};

// The entries of a zip archive given as bytes, with the text of each: python's zipfile, or
// 7-Zip with Password for an encrypted one.
QString ZipContent(const QString& dir, const QByteArray& bytes, const QString& password)
{
    // Both tools read an archive by its path, so the bytes of the attachment have to become a file
    // first.
    const QString arc = dir + u"/attached.zip"_s;
    test::WriteFile(arc, bytes);
    // The password chooses the tool and with it the first line of the result, by which the caller
    // tells the two apart: "encrypted=..." from 7-Zip, "entries=... flag=..." from python.
    if (!password.isEmpty()) {
        // The technical listing (-slt) prints one property a line, among them "Encrypted = +" for
        // an encrypted entry.
        const QByteArray names
            = test::RunTool(u"7zz"_s, {u"l"_s, u"-slt"_s, u"-p"_s + password, arc});
        // With -so the content goes to standard output, so no extracted file is left in dir.
        const QByteArray data
            = test::RunTool(u"7zz"_s, {u"e"_s, u"-so"_s, u"-p"_s + password, arc});
        QString encrypted;
        // "Encrypted = " has 12 characters, so mid(12) of "Encrypted = +" is "+". With several
        // such lines the last one counts.
        for (const QByteArray& line : names.split('\n'))
            if (line.startsWith("Encrypted = "))
                encrypted = QString::fromLatin1(line.mid(12).trimmed());
        return u"encrypted="_s + encrypted + u'\n' + QString::fromUtf8(data);
    }
    // Bit 0 of an entry's flags marks it as encrypted, so a plain archive with one file gives
    // "entries=1 flag=0". Decoding as utf-8-sig drops a byte-order mark at the start of the log.
    return QString::fromUtf8(test::RunTool(test::Python,
                                           {u"-c"_s,
                                            u"import sys, zipfile\n"
                                            "z = zipfile.ZipFile(sys.argv[1])\n"
                                            "i = z.infolist()[0]\n"
                                            "print('entries=%d flag=%d' % (len(z.infolist()), "
                                            "i.flag_bits & 1))\n"
                                            "sys.stdout.write(z.read(i).decode('utf-8-sig'))\n"_s,
                                            arc}));
}

TEST_F(MailRunTest, ReportArrivesWithTheLogAsTextZipOrEncryptedZip)
{
    struct TCase
    {
        const char* Name;
        TZipMode Zip;
        QString Key;
    };
    // The key is empty except in the encrypted case, and the same value later picks the tool that
    // opens the attachment.
    const TCase cases[] = {
        {"plain", zmNo, QString()},
        {"zip", zmYes, QString()},
        {"encrypted zip", zmEncrypt, u"mail key 7"_s},
    };
    // Counts the mails from 1, as server.Mail expects. All cases send to the same server, so the
    // second case reads mail 2.
    int n = 0;
    test::TSmtpServer server;
    const int port = server.Start();
    // Port 0 means there is no server to send to, so no case is run.
    if (port == 0)
        return;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ++n;
        EXPECT_EQ(Run(Desc(port, c.Zip, c.Key)), brOK) << Str(LogText());
        EXPECT_EQ(Exit, exOK);
        // The whole line has to match: it ends after the first address, so the '#' recipient is
        // not reported as served either.
        EXPECT_TRUE(Log.contains(u"  ==> Mail notifications were sent to: ops@example.org"_s))
            << Str(LogText());
        // Both archive cases are logged with " (zip)"; the line makes no difference between plain
        // and encrypted.
        EXPECT_TRUE(LogText().contains(
            u"  ==> Preparing mail delivery (Mode: 1 - SMTP: 127.0.0.1:"_s + QString::number(port)
            + u" - Security: No) with attached log"_s + (c.Zip == zmNo ? QString() : u" (zip)"_s)))
            << Str(LogText());

        const test::TReceivedMail mail = server.Mail(n);
        EXPECT_TRUE(mail.Defects.isEmpty()) << Str(mail.Defects.join(u", "_s));
        // A good run: the '#' address is left out.
        EXPECT_EQ(mail.EnvelopeTo, QStringList {u"ops@example.org"_s});
        // The From header takes its display name from Sender and its address from ReplyTo.
        EXPECT_EQ(mail.Addresses(u"From"_s),
                  (QList<test::TMailbox> {{u"Backup server"_s, u"backup@example.org"_s}}));
        EXPECT_EQ(mail.Header(u"Reply-To"_s), u"backup@example.org"_s);
        // The task's name and the status line (runs of blanks are the mailer's to fold).
        EXPECT_TRUE(mail.Header(u"Subject"_s).simplified().startsWith(u"Mail job: Status: OK"_s))
            << Str(mail.Header(u"Subject"_s));
        // In the plain case the attached log is text/plain as well, so the disposition has to tell
        // the body from the attachment.
        QString body;
        for (const test::TMailPart& p : mail.Parts)
            if (p.Type == u"text/plain"_s && p.Disposition != u"attachment"_s)
                body = p.Text;
        // The text spans a line break, so the heading must be followed directly by the start line.
        EXPECT_TRUE(body.contains(u" - Data backup\n  ==> Start: "_s)) << Str(body);
        EXPECT_TRUE(body.contains(u"  ==> End: "_s)) << Str(body);
        EXPECT_TRUE(body.contains(u"  Status: OK"_s)) << Str(body);

        const QList<test::TMailPart> attachments = mail.Attachments();
        // An assertion, not an expectation, because attachments[0] below needs an entry.
        ASSERT_EQ(attachments.size(), 1) << Str(mail.Structure);
        const test::TMailPart& a = attachments[0];
        QString logText;
        if (c.Zip == zmNo) {
            EXPECT_EQ(a.Type, u"text/plain"_s);
            EXPECT_TRUE(a.FileName.startsWith(u"Report "_s) && a.FileName.endsWith(u".log"_s))
                << Str(a.FileName);
            logText = QString::fromUtf8(a.Data);
        } else {
            EXPECT_EQ(a.Type, u"application/zip"_s);
            EXPECT_TRUE(a.FileName.startsWith(u"Report "_s) && a.FileName.endsWith(u".zip"_s))
                << Str(a.FileName);
            const QString content = ZipContent(server.ScratchDir(), a.Data, c.Key);
            EXPECT_TRUE(
                content.startsWith(c.Zip == zmEncrypt ? u"encrypted=+"_s : u"entries=1 flag=0"_s))
                << Str(content);
            // The first line added by ZipContent stays in front; the checks below look for parts
            // of the text and are not disturbed by it.
            logText = content;
        }
        // The run's own log lines, up to the end of the run.
        EXPECT_TRUE(logText.contains(u" - Data backup"_s)) << Str(logText);
        // The status line in the attachment shows that the log was copied after the run's result
        // had been written to it.
        EXPECT_TRUE(logText.contains(u"  Status: OK"_s)) << Str(logText);
        // The archive was staged in a private folder that is gone, with the copy of the log.
        EXPECT_TRUE(TempEntries().isEmpty()) << Str(TempEntries().join(u','));
    }
}

TEST_F(MailRunTest, DroppedConnectionLeavesTheRunsResult)
{
    struct TCase
    {
        const char* Drop;
    };
    // Each case has a server of its own that breaks off at another point: at the sender command,
    // at the DATA command or at the message itself.
    for (const TCase& c : {TCase {"MAIL"}, TCase {"DATA"}, TCase {"MESSAGE"}}) {
        SCOPED_TRACE(c.Drop);
        test::TSmtpServer server;
        test::TSmtpServerOptions options;
        options.Drop = QString::fromLatin1(c.Drop);
        const int port = server.Start(options);
        if (port == 0)
            return;
        // The log is sent as zip here, so the check of the temporary folder below also covers an
        // archive whose delivery failed.
        EXPECT_EQ(Run(Desc(port, zmYes)), brOK) << Str(LogText());
        EXPECT_EQ(Exit, exOK);
        const QString failed = u"  *** Error during mail delivery (SMTP: 127.0.0.1:"_s
            + QString::number(port) + u')';
        const qsizetype at = Log.indexOf(failed);
        // indexOf gives -1 for a missing line, and Log[at + 1] would then quietly check the first
        // line of the log.
        ASSERT_GE(at, 0) << Str(LogText());
        // The verbose log names what went wrong.
        ASSERT_GT(Log.size(), at + 1);
        EXPECT_TRUE(Log[at + 1].startsWith(u"      - "_s)) << Str(LogText());
        EXPECT_FALSE(LogText().contains(u"were sent to"_s));
        EXPECT_TRUE(Log.join(u'\n').contains(u"  Status: OK"_s));
        EXPECT_TRUE(TempEntries().isEmpty()) << Str(TempEntries().join(u','));
        // A message file may exist only where the connection broke at the message; in the two
        // earlier cases no text had been received.
        EXPECT_TRUE(server.MessageFiles().isEmpty() || QString::fromLatin1(c.Drop) == u"MESSAGE"_s);
    }
}

TEST_F(MailRunTest, RefusedRecipientIsNamedAndTheOthersGetTheReport)
{
    test::TSmtpServer server;
    test::TSmtpServerOptions options;
    // The server turns down the first of the two recipients but still takes the mail for the
    // second.
    options.Refuse = {u"ops@example.org"_s};
    const int port = server.Start(options);
    if (port == 0)
        return;
    QJsonObject desc = Desc(port, zmNo);
    // toObject returns a copy, so the changed mail section has to be put back step by step: into
    // sections, then into desc.
    QJsonObject sections = desc[u"sections"_s].toObject();
    QJsonObject mail = sections[u"Mail"_s].toObject();
    // Neither address has a '#', so both are tried after a good run.
    mail[u"Recipients"_s] = u"ops@example.org,team@example.org"_s;
    sections[u"Mail"_s] = mail;
    desc[u"sections"_s] = sections;
    EXPECT_EQ(Run(desc), brOK);
    EXPECT_EQ(Exit, exOK);
    ASSERT_EQ(server.MessageFiles().size(), 1);
    EXPECT_EQ(server.Mail(1).EnvelopeTo, QStringList {u"team@example.org"_s});
    const QString failed
        = u"  *** Error during mail delivery (SMTP: 127.0.0.1:"_s + QString::number(port) + u')';
    const qsizetype at = Log.indexOf(failed);
    ASSERT_GE(at, 0) << Str(LogText());
    // value() gives an empty string past the end of the list, so a missing line fails the
    // comparison and does not read out of range.
    EXPECT_EQ(Log.value(at + 1), u"      - Could not deliver mail to ops@example.org!"_s)
        << Str(LogText());
}

TEST_F(MailRunTest, ServerThatIsNotThereIsLoggedAndTheRunGoesOn)
{
    // Nothing listens at this port, so the connection itself fails. The encrypted archive is asked
    // for so that the last check covers its staging too.
    EXPECT_EQ(Run(Desc(test::ClosedPort(), zmEncrypt, u"k"_s)), brOK) << Str(LogText());
    EXPECT_EQ(Exit, exOK);
    EXPECT_TRUE(LogText().contains(u"  *** Error during mail delivery (SMTP: 127.0.0.1:"_s))
        << Str(LogText());
    EXPECT_TRUE(TempEntries().isEmpty()) << Str(TempEntries().join(u','));
}

} // namespace
} // namespace qv
