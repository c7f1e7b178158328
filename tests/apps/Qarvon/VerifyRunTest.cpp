// The unattended verification as its users start it: "Qarvon /verify task.vfj" in a process with
// a private home and settings, offscreen and quiet, on a backup that "cp -a" made; the exit
// status, the log and the mail report.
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

// The program to start, fixed at build time by the QV_QARVON macro, which has to be a string
// literal.
const QString Qarvon = QStringLiteral(QV_QARVON);

// The result of one run: the exit status that the tests compare, and the output they print when a
// check fails.
struct TRun
{
    int Exit = -1;
    QByteArray Out;
};

// Each test gets its own fixture and so an untouched source and backup. Within a test, changes to
// either tree last until its end.
class VerifyRunTest : public testing::Test
{
protected:
    // The backup is copied after the whole source is written, so the two trees start out equal.
    // Being a real copy, it stays as it is when a test later rewrites a file below src.
    void SetUp() override
    {
        ASSERT_TRUE(Home.IsValid());
        ASSERT_TRUE(Dir.isValid());
        Write(u"src/alpha/notes.txt"_s, "notes of alpha\n");
        Write(u"src/alpha/sub/data.bin"_s, QByteArray(5000, 'x'));
        Write(u"src/alpha/sub/deeper/empty.txt"_s, QByteArray());
        // cp finds an existing folder and therefore creates backup/alpha, the counterpart of
        // src/alpha.
        QDir().mkpath(Path(u"backup"_s));
        Tool(u"cp"_s, {u"-a"_s, Path(u"src/alpha"_s), Path(u"backup"_s)});
    }

    QString Path(const QString& name) const { return Dir.path() + u'/' + name; }

    // Missing parent folders are created first, as opening a file does not do that. An existing
    // file is replaced whole, which a test case uses to alter the source after the backup was
    // made.
    void Write(const QString& name, const QByteArray& data) const
    {
        QDir().mkpath(QFileInfo(Path(name)).path());
        QFile f(Path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }

    // Failures are recorded without stopping the caller. The output is read only for the failure
    // message, and holds error output as well because the channels are merged.
    static void Tool(const QString& program, const QStringList& args)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, args);
        EXPECT_TRUE(p.waitForFinished(60000)) << Str(program);
        EXPECT_EQ(p.exitCode(), 0) << Str(program) << ' ' << p.readAll().toStdString();
    }

    // A verify task of backup/ against src/, logged long into verify.log; Keys adds or
    // replaces keys.
    QString WriteTask(const QString& name,
                      const std::function<void(TUnicodeIniFile&)>& keys = nullptr) const
    {
        const QString file = Path(name);
        const auto ini = TUnicodeIniFile::CreateForWrite(file, true);
        const QString v = u"Verify"_s;
        // These keys alone describe a verification that should succeed: Source and DestDir name
        // the folders that each hold alpha one level down.
        ini->WriteInteger(v, u"VerifyMode"_s, 0);
        ini->WriteString(v, u"Source"_s, Path(u"backup"_s));
        ini->WriteBool(v, u"Origin"_s, false);
        ini->WriteString(v, u"DestDir"_s, Path(u"src"_s));
        ini->WriteInteger(v, u"LogFile"_s, 2);
        ini->WriteString(v, u"LogName"_s, Path(u"verify.log"_s));
        ini->WriteBool(v, u"UnCompress"_s, true);
        // Cases without changes pass nullptr, and calling an empty std::function would throw
        // std::bad_function_call.
        if (keys)
            keys(*ini);
        // The file has to be complete before the program, a separate process, opens it.
        ini->Close();
        return file;
    }

    // The child gets the environment the test process has at this moment, plus the offscreen
    // platform, so no display is needed. On a timeout the expectation fails, and the child still
    // running is killed when p is destroyed.
    TRun Run(const QString& task) const
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        p.setProcessEnvironment(env);
        p.start(Qarvon,
                {u"/prompt:quiet"_s, u"/ini:"_s + Path(u"Qarvon.ini"_s), u"/verify"_s, task});
        EXPECT_TRUE(p.waitForStarted());
        EXPECT_TRUE(p.waitForFinished(240000)) << Str(task);
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        return {p.exitCode(), p.readAll()};
    }

    // An unreadable or absent log yields an empty string, which also suits the failure messages
    // that print it.
    QString Log() const
    {
        QFile f(Path(u"verify.log"_s));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    test::TPrivateHome Home;
    QTemporaryDir Dir;
};

TEST_F(VerifyRunTest, ExitStatusesOfVerifications)
{
    const QString notFound = u"  *** Could not find directory: \""_s;
    // Order matters. The second case rewrites data.bin as 4999 times x and one y, again 5000
    // bytes, so only the content tells it from the backup. Nothing undoes that change, so a case
    // that expects status 0 has to stand before it.
    const struct
    {
        const char* Name;
        std::function<void()> Before;
        std::function<void(TUnicodeIniFile&)> Keys;
        int Exit;
        QString LogLine; // empty: none looked for
    } cases[] = {
        {"equal", nullptr, nullptr, 0, QString()},
        {"one source byte changed",
         [this] { Write(u"src/alpha/sub/data.bin"_s, QByteArray(4999, 'x') + 'y'); }, nullptr, 4,
         QString()},
        {"backup folder missing", nullptr,
         [this](TUnicodeIniFile& ini) {
             ini.WriteString(u"Verify"_s, u"Source"_s, Path(u"nowhere"_s));
         },
         3, notFound + Path(u"nowhere"_s) + u"\" (S)"_s},
        {"reference folder missing", nullptr,
         [this](TUnicodeIniFile& ini) {
             ini.WriteString(u"Verify"_s, u"DestDir"_s, Path(u"gone"_s));
         },
         3, notFound + Path(u"gone"_s) + u"\" (D)"_s},
        {"no backup location", nullptr,
         [](TUnicodeIniFile& ini) { ini.WriteString(u"Verify"_s, u"Source"_s, QString()); }, 6,
         u"  *** Please specify the directory to be verified!"_s},
        {"refused filter", nullptr,
         [](TUnicodeIniFile& ini) {
             ini.WriteBool(u"Verify"_s, u"Regular"_s, true);
             ini.WriteInteger(u"Verify"_s, u"FilterMode"_s, 2);
             // Not a valid regular expression, as the parenthesis is never closed. The folders
             // keep their good defaults, so the status 6 comes from the filter.
             ini.WriteString(u"Verify"_s, u"Filter"_s, u"(unclosed"_s);
         },
         6, u"  *** Invalid task configuration"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Otherwise a line logged by an earlier case could satisfy the search in this one.
        QFile::remove(Path(u"verify.log"_s));
        // A reference of an earlier run in the settings' history would fill an empty one.
        QFile::remove(Path(u"Qarvon.ini"_s));
        if (c.Before)
            c.Before();
        const TRun r = Run(WriteTask(u"v.vfj"_s, c.Keys));
        EXPECT_EQ(r.Exit, c.Exit) << r.Out.toStdString() << Str(Log());
        if (!c.LogLine.isEmpty()) {
            EXPECT_TRUE(Log().contains(c.LogLine)) << Str(Log());
        }
    }

    // A task file that does not exist.
    const TRun missing = Run(Path(u"missing.vfj"_s));
    // Status 1 sets a task that cannot be found apart from the 3 of a missing folder and the 6 of
    // a refused configuration.
    EXPECT_EQ(missing.Exit, 1) << missing.Out.toStdString();
}

// The mail report of a verification that could not start and of one that went well.
TEST_F(VerifyRunTest, RunsAreMailed)
{
    test::TSmtpServer smtp;
    const int port = smtp.Start();
    if (port == 0)
        return;
    // Sets only the mail keys, so it serves as the whole key function of the good run and as an
    // addition to the failing one. The port is captured by value.
    const auto mail = [port](TUnicodeIniFile& ini) {
        ini.WriteInteger(u"Verify"_s, u"SendMail"_s, 1);
        ini.WriteString(u"Mail"_s, u"SMTP"_s, u"127.0.0.1"_s);
        ini.WriteInteger(u"Mail"_s, u"Port"_s, port);
        ini.WriteInteger(u"Mail"_s, u"UseTLS"_s, 0);
        ini.WriteInteger(u"Mail"_s, u"AttachLog"_s, 0);
        ini.WriteString(u"Mail"_s, u"Sender"_s, u"qarvon@example.org"_s);
        ini.WriteString(u"Mail"_s, u"Recipients"_s, u"admin@example.org"_s);
    };
    // Joins the plain text parts, as a mail may have more than one part.
    const auto text = [](const test::TReceivedMail& m) {
        QString t;
        for (const test::TMailPart& part : m.Parts)
            if (part.Type == u"text/plain"_s)
                t += part.Text;
        return t;
    };

    const TRun failed = Run(WriteTask(u"m.vfj"_s, [&](TUnicodeIniFile& ini) {
        ini.WriteString(u"Verify"_s, u"Source"_s, Path(u"nowhere"_s));
        mail(ini);
    }));
    EXPECT_EQ(failed.Exit, 3) << failed.Out.toStdString() << Str(Log());
    // Fatal, because the message is read next. The server keeps running through both runs, so the
    // count grows to 2 after the second.
    ASSERT_EQ(smtp.MessageFiles().size(), 1) << failed.Out.toStdString() << Str(Log());
    const test::TReceivedMail first = smtp.Mail();
    EXPECT_TRUE(first.Header(u"Subject"_s).contains(u"Verified on "_s))
        << Str(first.Header(u"Subject"_s));
    const QString missing = u"Could not find directory: \""_s + Path(u"nowhere"_s) + u"\" (S)"_s;
    EXPECT_TRUE(text(first).contains(u"  *** "_s + missing)) << Str(text(first));

    // The fixture's trees are still equal here, so the default task with mail added must end with
    // 0.
    const TRun ok = Run(WriteTask(u"ok.vfj"_s, mail));
    EXPECT_EQ(ok.Exit, 0) << ok.Out.toStdString() << Str(Log());
    ASSERT_EQ(smtp.MessageFiles().size(), 2) << ok.Out.toStdString() << Str(Log());
    const test::TReceivedMail second = smtp.Mail(2);
    EXPECT_TRUE(second.Header(u"Subject"_s).contains(u"Verified on "_s));
    // Only the start of the status line is compared, up to the parenthesis; what follows it is
    // left open.
    EXPECT_TRUE(text(second).contains(u"  Status: OK ("_s)) << Str(text(second));
}

} // namespace
} // namespace qv
