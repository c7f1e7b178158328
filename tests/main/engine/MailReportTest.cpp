// The mail report of a run over a mailer that records what it was asked to send: recipients by
// the run's result, the subject's placeholders, the preparation line, the sender, the log as
// text, zip and encrypted zip (read back with python's zipfile and 7-Zip), the outcome lines and
// the error box, the status window. Whole runs against a real SMTP server are in
// MailRunTest.cpp.

#include "engine/MailReport.h"

#include "base/BuConsts.h"
#include "base/QvUtils.h"
#include "platform/DateTime.h"
#include "platform/WinApiUtils.h"
#include "task/TaskData.h"

#include "EngineDoubles.h"
#include "ScriptedPrompts.h"
#include "TestFiles.h"
#include "TestUtils.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTime>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using test::Str;

// What one Send was given; the attached files are read while they exist.
struct TSentMail
{
    // One entry for each line of the body, so a test can compare the whole mail line by line.
    QStringList Body;
    QStringList Recipients; // addresses
    QString Subject;
    TMailAddress From;
    QStringList Attachments;
    // Name and value pairs in the order ExtraHeaders() gives them. The tests compare the list as a
    // whole, so a change of order counts as a difference.
    QList<std::pair<QString, QString>> Headers;
    QString Host, UserId, Password, HeloName, PinnedFingerprint, Logname;
    int Port = 0;
    TSecTransfer Secure = stNone;
    TMailPriority Priority = mpNormal;
    bool WriteLogFile = false;
    bool ContinueOnFailedRecipient = false;
    // An attachment that cannot be opened adds an empty array instead of being skipped, so the
    // index here matches the index in Attachments.
    QList<QByteArray> Files; // the content of each attachment, in order
};

// Stands in for the network: Send copies the mailer's settings, runs the progress callbacks with
// fixed numbers and then ends as the test has chosen. Result, Errors and Throw are independent, so
// a test can also build mixed outcomes such as true together with a filled error list.
class TRecordingMailer : public TmMailer
{
public:
    // Grows with each Send and is not emptied by the mailer itself. Tests that check for exactly
    // one mail clear it before each case.
    std::vector<TSentMail> Sent;
    bool Result = true;
    TSendErrors Errors;
    // Takes effect at the end of Send, so a mail whose send throws is still found in Sent and its
    // progress calls have already been made.
    bool Throw = false;
    // Called while sending, e.g. to look at the staging folder.
    std::function<void()> WhileSending;

    bool Send() override
    {
        // A copy is needed because the report resets part of the mailer after the send, for
        // example WriteLogFile and the callbacks. A test that looked at the mailer afterwards
        // would no longer see what was in force during the send.
        TSentMail m;
        m.Body = Body;
        for (const TMailAddress& a : Recipients)
            m.Recipients << a.Address;
        m.Subject = Subject;
        m.From = From;
        m.Attachments = Attachments;
        m.Headers = ExtraHeaders();
        m.Host = Host;
        m.Port = Port;
        m.UserId = UserId;
        m.Password = Password;
        m.HeloName = HeloName;
        m.PinnedFingerprint = PinnedFingerprint;
        m.Logname = Logname;
        m.WriteLogFile = WriteLogFile;
        m.Secure = SecureTransfer;
        m.Priority = Priority;
        m.ContinueOnFailedRecipient = ContinueOnFailedRecipient;
        for (const QString& a : Attachments) {
            // An attachment entry is the path, optionally followed by a bar and a type:
            // "/x/report.csv|text/csv" gives "/x/report.csv". Without a bar, section() returns the
            // whole entry.
            QFile f(a.section(u'|', 0, 0));
            m.Files << (f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray());
        }
        Sent.push_back(m);
        // Runs after the mail is recorded and before any progress or exception, while the report's
        // temporary archive still exists. Later it would be too late to inspect the zip.
        if (WhileSending)
            WhileSending();
        // The total of 400 is the base for the percentages: 100 gives 25, and 301 gives 75.25,
        // which is expected as 75. The value 301 shows that the fraction is cut or rounded to a
        // whole number.
        if (OnBeginSend)
            OnBeginSend(mwmWrite, 400);
        if (OnSending) {
            // Sent in the read direction, between the begin and the first write. If it were
            // counted, an extra progress value would appear before 25.
            OnSending(mwmRead, 10);
            OnSending(mwmWrite, 100);
            OnSending(mwmWrite, 301);
        }
        if (OnEndSend)
            OnEndSend(mwmWrite);
        if (Throw)
            throw std::runtime_error("connection reset in the test");
        // Handed over only when nothing is thrown. After an exception the report has to take its
        // text from the exception, since this call has added nothing to the list.
        FErrors = Errors;
        return Result;
    }
};

// Writes show, progress and hide into a single list, so a test checks not only which calls came
// but also their order. Visible follows show and hide, which gives the report a consistent answer
// when it asks for StatusVisible.
class TRecordingStatus : public TMailStatusView
{
public:
    QStringList Calls;
    bool Visible = false;
    void ShowBusyStatus(const QString& caption, const QString& text) override
    {
        Calls << u"show "_s + caption + u" | "_s + text;
        Visible = true;
    }
    void HideBusyStatus() override
    {
        Calls << u"hide"_s;
        Visible = false;
    }
    bool StatusVisible() const override { return Visible; }
    void SetStatusProgress(int percent) override { Calls << QString::number(percent); }
};

// The result counts in days, so the tests add fractions to it: 1.0 / 24 is an hour and 65.0 /
// 86400 is 65 seconds.
TDateTime At(int y, int mo, int d, int h, int mi, int s)
{
    return DateTimeFromQDateTime(QDateTime(QDate(y, mo, d), QTime(h, mi, s)));
}

// The start of the runs (a function: the epoch it counts from is static too).
TDateTime StartTime()
{
    // The same moment is written into the file name of the log copy in SetUp. It lies late in the
    // evening, so an end a few hours later falls on the next day.
    return At(2026, 3, 7, 22, 15, 9);
}

// Each test gets a new fixture object and with it empty doubles and default mail data. Only
// ProgramSettings and ActiveTempDir are shared by the whole process, which is why they are saved
// in SetUp and put back in TearDown.
class MailReportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FOldSettings = ProgramSettings;
        FOldTempDir = ActiveTempDir;
        ProgramSettings.Directories.LogDir = FDir.path() + u"/logs"_s;
        // The closing slash matters for the later startsWith check: without it a neighbouring
        // folder such as "tmp2" would pass as the temporary folder.
        ActiveTempDir = FDir.path() + u"/tmp/"_s;
        ASSERT_TRUE(QDir().mkpath(ActiveTempDir));
        LogCopy = FDir.path() + u"/copy/Mail 26-03-07 22-15-09.log"_s;
        // The byte order mark and the CRLF line ends are there so that a conversion of the log on
        // its way into the mail would show up in the byte comparison. The text after the last hex
        // escape must not begin with a hex digit, or the compiler would read it as part of the
        // escape.
        ASSERT_NO_FATAL_FAILURE(test::WriteFile(LogCopy, "\xEF\xBB\xBFline one\r\nline two\r\n"));
        Log.MailCopy = LogCopy;
        Data.SMTP = u"127.0.0.1"_s;
        Data.Port = 2525;
        Data.Recipients = u"a@example.org"_s;
        Data.Sender = u"backup@example.org"_s;
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown also after a failed ASSERT in the test body, so the changed
        // globals do not reach the next test.
        ProgramSettings = FOldSettings;
        ActiveTempDir = FOldTempDir;
    }

    // Builds the report at the first use and then keeps returning the same one, so the state from
    // InitMail and AddToMail is still there for the following Send.
    TMailReport& Report()
    {
        if (!FReport) {
            FReport = std::make_unique<TMailReport>(Mailer, Log, ProgramSettings, &Status);
            // Fixed names make the expected subjects and recipients independent of the machine and
            // account the tests run under.
            FReport->UserName = u"jdoe"_s;
            FReport->ComputerName = u"HOST7"_s;
        }
        return *FReport;
    }
    // Calls SendMail with fixed texts, which the tests look for again: "Backup on " in the default
    // subject, "summary line" as the last line of the body and "  Status: done", with its leading
    // blanks, in place of %status%. Unless told otherwise the run is quiet and lasts one hour.
    void Send(TMailMode mode, bool error, TInteraction interAct = iaQuiet,
              TDateTime end = StartTime() + 1.0 / 24)
    {
        Report().SendMail(mode, Data, StartTime(), end, u"/tasks/Daily job.buj"_s, u"Backup on "_s,
                          u"summary line"_s, u"  Status: done"_s, error, interAct);
    }
    // Needs at least one recorded mail, since back() on an empty vector is undefined. Where a send
    // may not have happened, check the size of Sent first.
    const TSentMail& Last() const { return Mailer.Sent.back(); }
    QStringList LogLines() const { return Log.Lines(); }
    // The staging folders the report may leave in the temporary folder.
    QStringList TempEntries() const
    {
        // Without NoDotAndDotDot the list would hold "." and ".." even for an empty folder, and
        // the check for leftovers could not succeed.
        return QDir(ActiveTempDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    }

    // Declared first and so destroyed last: the folder and its content are removed after the
    // report and the doubles are gone.
    QTemporaryDir FDir;
    TQvSettings FOldSettings;
    QString FOldTempDir;
    QString LogCopy;
    test::TRecordingLog Log;
    TRecordingMailer Mailer;
    TRecordingStatus Status;
    TMailData Data;
    // Declared last so that it is destroyed first, before the mailer, the log and the status view
    // it was built with.
    std::unique_ptr<TMailReport> FReport;
};

TEST_F(MailReportTest, RecipientsFollowTheResultOfTheRun)
{
    struct TCase
    {
        const char* Name;
        QString Recipients;
        bool Error;
        QString Expected; // empty: nothing sent, the "no recipients" line
    };
    const TCase cases[] = {
        {"plain, '#' and '*' after a good run", u"a@x.org,#b@x.org,*c@x.org"_s, false,
         u"a@x.org"_s},
        {"plain, '#' and '*' after a run with errors", u"a@x.org,#b@x.org,*c@x.org"_s, true,
         u"a@x.org,b@x.org"_s},
        {"trailing comma and two in a row", u"a@x.org,,b@x.org,"_s, false, u"a@x.org,b@x.org"_s},
        {"blanks around the entries", u" a@x.org , #b@x.org"_s, true, u"a@x.org,b@x.org"_s},
        {"the user's name in any case", u"%UserName%@x.org,#ops-%username%@x.org"_s, true,
         u"jdoe@x.org,ops-jdoe@x.org"_s},
        {"only '#' after a good run", u"#b@x.org,#c@x.org"_s, false, QString()},
        {"only '*'", u"*b@x.org"_s, true, QString()},
        {"empty entries alone", u",,"_s, true, QString()},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Mailer.Sent.clear();
        Log.Entries.clear();
        Data.Recipients = c.Recipients;
        Send(mmAlways, c.Error);
        const QString none
            = u"  *** No recipients specified to receive a mail after backup without errors"_s;
        // When the filter leaves nobody, the mailer must not be called at all; the log line is the
        // only trace of the mail.
        if (c.Expected.isEmpty()) {
            EXPECT_TRUE(Mailer.Sent.empty());
            EXPECT_TRUE(LogLines().contains(none)) << Str(LogLines().join(u'\n'));
            continue;
        }
        ASSERT_EQ(Mailer.Sent.size(), 1u);
        EXPECT_EQ(Last().Recipients.join(u','), c.Expected);
        EXPECT_TRUE(LogLines().contains(u"  ==> Mail notifications were sent to: "_s + c.Expected))
            << Str(LogLines().join(u'\n'));
        EXPECT_FALSE(LogLines().contains(none));
    }
}

TEST_F(MailReportTest, SubjectPlaceholders)
{
    struct TCase
    {
        const char* Name;
        QString Subject;
        TDateTime End;
        QString Expected;
    };
    // From 22:15:09 it is 1:44:51 to midnight, and 1:02:03 more gives the expected duration of
    // 2:46:54. %start% and %end% show no seconds, while %duration% does.
    const TDateTime end = At(2026, 3, 8, 1, 2, 3);
    const TCase cases[] = {
        {"every placeholder",
         u"%taskname% %username% %computername% %start% %end% %duration% [%status%] %computer%"_s,
         end,
         u"Daily job jdoe HOST7 2026-03-07 22:15 2026-03-08 01:02 2:46:54 [  Status: done] HOST7"_s},
        {"any case, every occurrence", u"%TaskName%/%TASKNAME% on %Computer%"_s, end,
         u"Daily job/Daily job on HOST7"_s},
        {"a minute and five seconds", u"%duration%"_s, StartTime() + 65.0 / 86400, u"0:01:05"_s},
        {"25 hours are not cut at a day", u"%duration%"_s, StartTime() + 25.0 / 24, u"25:00:00"_s},
        {"no time at all", u"took %duration%"_s, StartTime(), u"took 0:00:00"_s},
        {"unknown words stay", u"%date% 100% %taskname"_s, end, u"%date% 100% %taskname"_s},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Mailer.Sent.clear();
        Data.Subject = c.Subject;
        Send(mmAlways, false, iaQuiet, c.End);
        ASSERT_EQ(Mailer.Sent.size(), 1u);
        EXPECT_EQ(Str(Last().Subject), Str(c.Expected));
    }
    // Without a subject of the task: the program, the caller's prefix and the start time.
    Data.Subject.clear();
    Send(mmAlways, false);
    EXPECT_EQ(Str(Last().Subject), Str(u"Quillon: Backup on "_s + TaskDateTimeText(StartTime())));
}

TEST_F(MailReportTest, PreparationLineNamesModeServerAndAttachment)
{
    struct TCase
    {
        const char* Name;
        TMailMode Mode;
        bool Error;
        TMailMode LogMode;
        TZipMode Zip;
        TSecTransfer Secure;
        QString Expected; // empty: nothing sent and nothing logged
    };
    const QString p = u"  ==> Preparing mail delivery (Mode: "_s;
    // The number after "Mode" depends on the mode and on the result: mmAlways gives 1 after a good
    // run and 5 after errors, mmError gives 6 after errors. The log suffix needs a log mode that
    // fits the result, so the fourth case sets zmEncrypt and still has no suffix.
    const TCase cases[] = {
        {"always, good run", mmAlways, false, mmNone, zmNo, stNone,
         p + u"1 - SMTP: 127.0.0.1:2525 - Security: No)"_s},
        {"always, run with errors", mmAlways, true, mmAlways, zmNo, stExplicit,
         p + u"5 - SMTP: 127.0.0.1:2525 - Security: STARTTLS) with attached log"_s},
        {"on errors, run with errors", mmError, true, mmError, zmYes, stImplicit,
         p + u"6 - SMTP: 127.0.0.1:2525 - Security: SSL) with attached log (zip)"_s},
        {"log on errors only, good run", mmAlways, false, mmError, zmEncrypt, stRequired,
         p + u"1 - SMTP: 127.0.0.1:2525 - Security: TLS)"_s},
        {"on errors, good run", mmError, false, mmAlways, zmNo, stNone, QString()},
        {"never", mmNone, true, mmAlways, zmNo, stNone, QString()},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Mailer.Sent.clear();
        Log.Entries.clear();
        Data.LogMode = c.LogMode;
        Data.ZipMode = c.Zip;
        Data.SecureMode = c.Secure;
        Send(c.Mode, c.Error);
        if (c.Expected.isEmpty()) {
            EXPECT_TRUE(Mailer.Sent.empty());
            EXPECT_TRUE(LogLines().isEmpty()) << Str(LogLines().join(u'\n'));
            continue;
        }
        ASSERT_EQ(Mailer.Sent.size(), 1u);
        // The line has to be the first in the log, ahead of the outcome. For an empty log value(0)
        // returns an empty string, so the check fails with a message instead of reading past the
        // end.
        EXPECT_EQ(Str(LogLines().value(0)), Str(c.Expected));
        EXPECT_EQ(Last().Secure, c.Secure);
    }
    // Below the verbose level the line is not written.
    Log.Level = 2;
    Log.Entries.clear();
    Send(mmAlways, false);
    EXPECT_FALSE(LogLines().join(u'\n').contains(u"Preparing"_s));
}

TEST_F(MailReportTest, BodyHeaderAndSettingsOfTheMailer)
{
    // The program's mailer still holds what a test mail left.
    Mailer.CCList = {{QString(), u"cc@x.org"_s}};
    Mailer.BCCList = {{QString(), u"bcc@x.org"_s}};
    Mailer.Attachments = {u"/etc/hostname"_s};
    // InitMail comes first because it begins a new body; AddToMail then appends to it and SendMail
    // adds the summary. That order yields the four lines compared below.
    Report().InitMail(mmAlways, StartTime(), u"Data backup"_s, u"the header"_s);
    Report().AddToMail(u"  Source: /data"_s);
    Data.Username = u"mailuser"_s;
    Data.Password = u"secret 1"_s;
    Data.CertFingerprint = u"AB:CD"_s;
    Data.ReplyTo = u"admin@x.org"_s;
    // Set after Report() has already built the report, so the test passes only if the report sees
    // the current settings at the send and not the values from its construction.
    ProgramSettings.OtherSettings.SMTPLog = true;
    Send(mmAlways, true);
    ASSERT_EQ(Mailer.Sent.size(), 1u);
    const TSentMail& m = Last();
    EXPECT_EQ(m.Body,
              QStringList({ProgramTitleText(4) + u" - Data backup"_s,
                           u"  ==> Start: "_s + TaskDateTimeText(StartTime()) + u" - the header"_s,
                           u"  Source: /data"_s, u"summary line"_s}));
    // Looked up in the mailer itself, as the recorded mail holds no copy lists. Leftover addresses
    // here would receive a report that was not meant for them.
    EXPECT_TRUE(Mailer.CCList.isEmpty());
    EXPECT_TRUE(Mailer.BCCList.isEmpty());
    EXPECT_TRUE(m.Attachments.isEmpty()) << Str(m.Attachments.join(u','));
    EXPECT_EQ(m.Host, u"127.0.0.1"_s);
    EXPECT_EQ(m.Port, 2525);
    EXPECT_EQ(m.UserId, u"mailuser"_s);
    EXPECT_EQ(m.Password, u"secret 1"_s);
    EXPECT_EQ(m.PinnedFingerprint, u"AB:CD"_s);
    EXPECT_EQ(m.HeloName, u"Quillon"_s);
    EXPECT_EQ(m.Priority, mpHigh);
    EXPECT_TRUE(m.ContinueOnFailedRecipient);
    EXPECT_EQ(m.Logname, GetLogDir() + u"QvSmtp.log"_s);
    EXPECT_TRUE(m.WriteLogFile);
    // The sender is a bare address, so the program's name fills the display name. The extra
    // parentheses are needed because the macro would otherwise split its arguments at the comma
    // inside the braces.
    EXPECT_EQ(m.From, (TMailAddress {u"Quillon"_s, u"backup@example.org"_s}));
    const QList<std::pair<QString, QString>> headers = {
        {u"User-Agent"_s, ProgramTitleText(3)},
        {u"Sender"_s, u"backup@example.org"_s},
        {u"Reply-To"_s, u"admin@x.org"_s},
    };
    EXPECT_EQ(m.Headers, headers);
    // Afterwards the protocol log is off and the mailer calls nothing of the report.
    EXPECT_FALSE(Mailer.WriteLogFile);
    EXPECT_FALSE(Mailer.OnBeginSend || Mailer.OnSending || Mailer.OnEndSend);

    // A good run: normal priority, no protocol log without the setting; the body is not
    // cleared by the send (only InitMail does).
    ProgramSettings.OtherSettings.SMTPLog = false;
    Send(mmAlways, false);
    EXPECT_EQ(Last().Priority, mpNormal);
    EXPECT_FALSE(Last().WriteLogFile);
    // The four lines of the first mail are still there and the second send appends its summary
    // line, which makes five.
    EXPECT_EQ(Last().Body.size(), 5);

    // A report that is off collects nothing and keeps the body of the mailer.
    Report().InitMail(mmNone, StartTime(), u"Data backup"_s, u"h"_s);
    Report().AddToMail(u"x"_s);
    EXPECT_EQ(Mailer.Body.size(), 5);
}

// The names in a report come from disks and servers: each stays on its line of the mail, and
// no mail reader's terminal gets a command.
TEST_F(MailReportTest, NamesInTheBodyStayOnTheirLines)
{
    Report().InitMail(mmAlways, StartTime(), u"Data backup"_s, u"job\r\nBcc: x@y.org"_s);
    Report().AddToMail(u"  Source: /data/evil\n  *** forged\x1b[2J"_s);
    Send(mmAlways, true);
    ASSERT_EQ(Mailer.Sent.size(), 1u);
    // Still four entries, as with harmless names. The double backslashes in the expected text
    // stand for visible characters: the line break has become a backslash and an n, not an end of
    // line.
    EXPECT_EQ(Last().Body,
              QStringList({ProgramTitleText(4) + u" - Data backup"_s,
                           u"  ==> Start: "_s + TaskDateTimeText(StartTime())
                               + u" - job\\r\\nBcc: x@y.org"_s,
                           u"  Source: /data/evil\\n  *** forged\\x1b[2J"_s, u"summary line"_s}));
}

TEST_F(MailReportTest, SenderWithoutAddressIsTheDisplayName)
{
    struct TCase
    {
        QString Sender, ReplyTo;
        TMailAddress From;
        QString SenderHeader;
    };
    // A sender such as "Backup server" holds no address, so the reply address takes its place in
    // From and in the Sender header. A sender that is an address stays one and gets the program's
    // name for display.
    const TCase cases[] = {
        {u"Backup server"_s, u"ops@x.org"_s, {u"Backup server"_s, u"ops@x.org"_s}, u"ops@x.org"_s},
        {u"ops@x.org"_s, QString(), {u"Quillon"_s, u"ops@x.org"_s}, u"ops@x.org"_s},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(Str(c.Sender));
        Data.Sender = c.Sender;
        Data.ReplyTo = c.ReplyTo;
        Send(mmAlways, false);
        EXPECT_EQ(Last().From, c.From);
        // Both stay empty if the header is absent, so the second case, which has no reply address,
        // accepts a mail without a Reply-To header.
        QString senderHeader, replyHeader;
        for (const auto& [name, value] : Last().Headers) {
            if (name == u"Sender"_s)
                senderHeader = value;
            if (name == u"Reply-To"_s)
                replyHeader = value;
        }
        EXPECT_EQ(senderHeader, c.SenderHeader);
        EXPECT_EQ(replyHeader, c.ReplyTo);
    }
}

// The entries of a zip archive and the text of its one entry, as python's zipfile reads them
// (Password for an encrypted archive: 7-Zip, since zipfile reads no AES).
QString ZipListing(const QString& arc)
{
    // Prints each entry as name and lowest flag bit, which in the zip format marks encryption, for
    // example "a.log:1". The directory can be read without a password, so this works for the
    // encrypted archive too. With "-c" the archive's path is argv[1], and trimmed() removes the
    // newline that print adds.
    return QString::fromUtf8(
               test::RunTool(test::Python,
                             {u"-c"_s,
                              u"import sys, zipfile\n"
                              "z = zipfile.ZipFile(sys.argv[1])\n"
                              "print(','.join(i.filename + ':' + str(i.flag_bits & 1) "
                              "for i in z.infolist()))\n"_s,
                              arc}))
        .trimmed();
}

TEST_F(MailReportTest, LogAttachedPlainZippedAndEncrypted)
{
    // Must stay equal to what SetUp writes into the log copy.
    const QByteArray logBytes = "\xEF\xBB\xBFline one\r\nline two\r\n";
    struct TCase
    {
        const char* Name;
        TZipMode Zip;
        QString CryptKey;
        bool SendFails;
    };
    // The second case sets a key although the mode is plain zip; its entry must still come out
    // unencrypted, with flag 0. The failing cases exist for the cleanup, which must not depend on
    // success.
    const TCase cases[] = {
        {"plain", zmNo, QString(), false},
        {"zip", zmYes, u"unused key"_s, false},
        {"encrypted zip", zmEncrypt, u"zip key 9"_s, false},
        {"zip, the send fails", zmYes, QString(), true},
        {"encrypted zip, the send fails", zmEncrypt, u"zip key 9"_s, true},
    };
    Data.LogMode = mmAlways;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Mailer.Sent.clear();
        Log.Entries.clear();
        Mailer.Result = !c.SendFails;
        Mailer.Errors = c.SendFails ? TSendErrors {{seSmtp, u"451 try later"_s}} : TSendErrors();
        Data.ZipMode = c.Zip;
        Data.CryptKey = c.CryptKey;
        QString zipPath;
        QString listing;
        QByteArray plain;
        // Captures the locals of this pass by reference, so it is valid only until the pass ends.
        // Each pass installs a new one before it sends.
        Mailer.WhileSending = [&] {
            const QString a = Mailer.Attachments.value(0);
            zipPath = a.section(u'|', 0, 0);
            if (c.Zip == zmNo)
                return;
            // QFile::copy does not overwrite an existing file. That is why the copy is removed at
            // the end of the lambda; otherwise the next case would examine the archive of the one
            // before.
            QFile::copy(zipPath, FDir.path() + u"/seen.zip"_s);
            listing = ZipListing(FDir.path() + u"/seen.zip"_s);
            plain = c.Zip == zmEncrypt
                ? test::RunTool(
                    u"7zz"_s,
                    {u"e"_s, u"-so"_s, u"-p"_s + c.CryptKey, FDir.path() + u"/seen.zip"_s})
                : test::RunTool(test::Python,
                                {u"-c"_s,
                                 u"import sys, zipfile\n"
                                 "z = zipfile.ZipFile(sys.argv[1])\n"
                                 "sys.stdout.buffer.write(z.read(z.namelist()[0]))\n"_s,
                                 FDir.path() + u"/seen.zip"_s});
            QFile::remove(FDir.path() + u"/seen.zip"_s);
        };
        Send(mmAlways, false);
        ASSERT_EQ(Mailer.Sent.size(), 1u);
        ASSERT_EQ(Last().Attachments.size(), 1);
        if (c.Zip == zmNo) {
            EXPECT_EQ(Last().Attachments[0], LogCopy + u"|text/plain; charset=utf-8"_s);
            EXPECT_EQ(Last().Files[0], logBytes);
            EXPECT_TRUE(QFileInfo::exists(LogCopy)) << "the copy is the log's, not the report's";
            continue;
        }
        EXPECT_TRUE(Last().Attachments[0].endsWith(u"|zip"_s));
        EXPECT_EQ(QFileInfo(zipPath).fileName(), u"Mail 26-03-07 22-15-09.zip"_s);
        EXPECT_TRUE(zipPath.startsWith(ActiveTempDir)) << Str(zipPath);
        // The exact match also proves that the archive has a single entry, since a second one
        // would add a comma and its name.
        EXPECT_EQ(Str(listing),
                  Str(u"Mail 26-03-07 22-15-09.log:"_s + (c.Zip == zmEncrypt ? u"1"_s : u"0"_s)));
        EXPECT_EQ(plain, logBytes);
        // Nothing of the archive is left, whether the mail went out or not.
        EXPECT_FALSE(QFileInfo::exists(zipPath));
        // Checks the whole temporary folder and not just the zip, so a staging folder left behind
        // empty is noticed as well.
        EXPECT_TRUE(TempEntries().isEmpty()) << Str(TempEntries().join(u','));
        EXPECT_EQ(LogLines().contains(u"  *** Error during mail delivery (SMTP: 127.0.0.1:2525)"_s),
                  c.SendFails);
    }
}

TEST_F(MailReportTest, AttachmentsAndLogOnlyWhenTheyExistAndAreAsked)
{
    const QString extra = FDir.path() + u"/report.csv"_s;
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(extra, "a;b\n"));
    // As the settings dialog stores them: an entry with blanks in double quotes.
    const QString spaced = FDir.path() + u"/my notes.txt"_s;
    ASSERT_NO_FATAL_FAILURE(test::WriteFile(spaced, "notes\n"));
    const QString spacedEntry = spaced + u"|text/plain; charset=utf-8"_s;
    // Four entries: a file with a type, a path that does not exist, a folder and a quoted file
    // name with a blank. Only the first and the last may reach the mail, the last without its
    // quotes.
    Data.Attachments = extra + u"|text/csv,"_s + FDir.path() + u"/missing.txt,"_s + FDir.path()
        + u",\""_s + spacedEntry + u'"';
    struct TCase
    {
        const char* Name;
        TMailMode LogMode;
        bool Error;
        bool LogAttached;
    };
    const TCase cases[] = {
        {"log always", mmAlways, false, true},
        {"log on errors, good run", mmError, false, false},
        {"log on errors, run with errors", mmError, true, true},
        {"no log", mmNone, true, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Data.LogMode = c.LogMode;
        Send(mmAlways, c.Error);
        QStringList expected;
        // The log comes before the task's own attachments, and the comparison below depends on
        // that order.
        if (c.LogAttached)
            expected << LogCopy + u"|text/plain; charset=utf-8"_s;
        expected << extra + u"|text/csv"_s << spacedEntry;
        EXPECT_EQ(Last().Attachments, expected);
    }
    // A run without a copy of its log sends the mail without it.
    Log.MailCopy.clear();
    Data.LogMode = mmAlways;
    Send(mmAlways, false);
    EXPECT_EQ(Last().Attachments, (QStringList {extra + u"|text/csv"_s, spacedEntry}));
}

TEST_F(MailReportTest, CopyOfTheLogIsClosedWhateverTheMode)
{
    // With a good run only mmAlways sends a mail. The copy has to be closed exactly once in the
    // other two modes as well, where SendMail has nothing to deliver.
    for (TMailMode mode : {mmNone, mmError, mmAlways}) {
        Log.MailCopyCloses = 0;
        Send(mode, false);
        EXPECT_EQ(Log.MailCopyCloses, 1) << int(mode);
    }
}

TEST_F(MailReportTest, FailureLinesAndErrorBox)
{
    test::TScriptedPromptService prompts;
    Mailer.Result = false;
    // The two kinds are worded differently in the log: for a failed recipient the text is just the
    // address and is put into a sentence, while the SMTP text is taken over as it is.
    Mailer.Errors = {{seFailedRecipient, u"gone@x.org"_s}, {seSmtp, u"554 refused"_s}};
    const QString failed = u"  *** Error during mail delivery (SMTP: 127.0.0.1:2525)"_s;
    struct TCase
    {
        TInteraction Mode;
        bool Box;
    };
    for (const TCase& c : {TCase {iaPrompt, true}, TCase {iaErrorPrompt, true},
                           TCase {iaQuiet, false}, TCase {iaQuietError, false}}) {
        SCOPED_TRACE(int(c.Mode));
        Log.Entries.clear();
        prompts.Messages.clear();
        Send(mmAlways, false, c.Mode);
        const QStringList lines = LogLines();
        // indexOf returns -1 if the line is missing; the ASSERT stops there, because mid(at + 1)
        // would then compare the whole log. The comparison up to the end also shows that nothing
        // is logged after the two details.
        const qsizetype at = lines.indexOf(failed);
        ASSERT_GE(at, 0) << Str(lines.join(u'\n'));
        EXPECT_EQ(lines.mid(at + 1),
                  QStringList({u"      - Could not deliver mail to gone@x.org!"_s,
                               u"      - 554 refused"_s}));
        EXPECT_FALSE(lines.join(u'\n').contains(u"were sent"_s));
        ASSERT_EQ(prompts.Messages.size(), c.Box ? 1u : 0u);
        if (c.Box) {
            EXPECT_EQ(prompts.Messages[0].Type, mdtError);
            EXPECT_EQ(prompts.Messages[0].Delay, 0);
            EXPECT_TRUE(prompts.Messages[0].Msg.contains(u"Error during mail delivery"_s));
            EXPECT_TRUE(prompts.Messages[0].Msg.contains(u"gone@x.org"_s));
        }
    }

    // True from the mailer with errors in its list is no success either.
    Mailer.Result = true;
    Mailer.Errors = {{seFailedRecipient, u"gone@x.org"_s}};
    Log.Entries.clear();
    Send(mmAlways, false);
    EXPECT_TRUE(LogLines().contains(failed)) << Str(LogLines().join(u'\n'));

    // An exception of the mailer is a failure with its text, not the end of the run.
    Mailer.Throw = true;
    Log.Entries.clear();
    Send(mmAlways, false);
    EXPECT_TRUE(LogLines().contains(failed));
    EXPECT_TRUE(LogLines().contains(u"      - connection reset in the test"_s))
        << Str(LogLines().join(u'\n'));
    // Below the verbose level only the failure line.
    Log.Level = 1;
    Log.Entries.clear();
    Send(mmAlways, false);
    EXPECT_EQ(LogLines(), QStringList {failed});
}

TEST_F(MailReportTest, StatusWindowShowsTheUploadUnlessQuiet)
{
    Send(mmAlways, false, iaPrompt);
    EXPECT_EQ(Status.Calls,
              QStringList({u"show "_s + MakeCaption(u"Backup task"_s, u"/tasks/Daily job.buj"_s)
                               + u" | Sending mail"_s,
                           // 100 and 301 of 400 bytes written; the read direction counts not.
                           u"25"_s, u"75"_s, u"100"_s, u"hide"_s}));
    // Closed also when the mailer raises.
    Status.Calls.clear();
    Mailer.Throw = true;
    Send(mmAlways, false, iaErrorPrompt);
    // For an empty list the index is -1 and value() returns an empty string, so a window that was
    // never opened fails the check instead of crashing the test.
    EXPECT_EQ(Status.Calls.value(Status.Calls.size() - 1), u"hide"_s);
    EXPECT_FALSE(Status.Visible);
    // Quiet: no window, no progress.
    Status.Calls.clear();
    // Throw is still set, so this covers a failed send in a quiet mode: even then the window is
    // not touched.
    Send(mmAlways, false, iaQuietError);
    EXPECT_TRUE(Status.Calls.isEmpty()) << Str(Status.Calls.join(u','));
}

TEST(MailRecipientsTest, PromptFormSendsLikeTheInteractionModes)
{
    // The Boolean form is the prompt or the quiet mode.
    test::TRecordingLog log;
    TRecordingMailer mailer;
    TRecordingStatus status;
    // Built without the fixture, so the doubles are declared before the report and outlive it.
    TMailReport report(mailer, log, ProgramSettings, &status);
    TMailData data;
    data.SMTP = u"127.0.0.1"_s;
    data.Recipients = u"a@x.org"_s;
    // The last argument is a bool and so selects the other form of SendMail; the false before it
    // is the error flag of the run.
    report.SendMail(mmAlways, data, StartTime(), StartTime(), u"t.buj"_s, u"B "_s, QString(),
                    QString(), false, true);
    EXPECT_FALSE(status.Calls.isEmpty());
    status.Calls.clear();
    report.SendMail(mmAlways, data, StartTime(), StartTime(), u"t.buj"_s, u"B "_s, QString(),
                    QString(), false, false);
    EXPECT_TRUE(status.Calls.isEmpty());
    // Both sends reached the mailer: the flag changes only the status window, not the delivery.
    EXPECT_EQ(mailer.Sent.size(), 2u);
}

} // namespace
} // namespace qv
