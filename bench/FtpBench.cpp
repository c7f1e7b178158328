// FTP backups by the main program against the standard clients, on vsftpd on loopback, plain and
// with explicit TLS: one large file against curl -T, a tree of small files against lftp's
// mirror -R. Each run of ours is a whole unattended run of Qarvon from the command line into an
// empty remote folder; the reference uploads the same data into a folder of its own.
// Usage: qv_ftp_bench <data folder> <Qarvon executable> [--size-mib N] [--small-files N]
//                     [--case WORD] [--runs N]

#include "task/Crypt.h"

#include "BenchCommon.h"
#include "QarvonTask.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

using namespace qv;
using namespace qv::bench;

namespace {

// Times whole uploads by the Qarvon executable against curl and lftp through a vsftpd on loopback,
// first plain, then with TLS. The settings from the command line go to PrepareFtpData for the
// input and to BenchServer, which starts a TBenchServer, writes one task per case through
// TQarvonRun and has Compare time both sides in turn. Both sides read the same source data but
// upload into folders of their own below "up", each emptied before its timed run. The server has
// to be up before a TQarvonRun is constructed, because its port and certificate fingerprint are
// written into the task file.
struct TFtpBenchConfig
{
    QString DataDir;
    QString Qarvon;
    qint64 BigSize = qint64(512) << 20;
    int SmallFiles = 5000;
    int Runs = 3;
    // Part of a case name, matched with regard to upper and lower case; left empty it matches
    // every case. "curl" picks the large-file case in both modes, "FTPS" both cases of the TLS
    // mode.
    QString Case;
};

// The large file and the small ones (200 B to 8 KiB, a quarter of them random), made once.
bool PrepareFtpData(const TFtpBenchConfig& config)
{
    // The large file gets a folder to itself because the task's source is a folder: the backup
    // must find big.bin and nothing else there.
    const QString bigDir = config.DataDir + QStringLiteral("/big");
    const QString big = bigDir + QStringLiteral("/big.bin");
    QDir().mkpath(bigDir);
    // A missing file has size 0 here, so it is written like one of the wrong size. A file of the
    // right size is reused without a look at its content.
    if (QFileInfo(big).size() != config.BigSize) {
        std::printf("writing %lld MiB test file...\n", config.BigSize >> 20);
        if (!WriteMixedFile(big, config.BigSize, 1))
            return false;
    }
    const QString small = config.DataDir + QStringLiteral("/small");
    QDir dir(small);
    // Only the number of files decides. On a difference the whole folder goes first, so that files
    // of an earlier, larger count do not stay among the new ones.
    if (dir.entryList(QDir::Files).size() != config.SmallFiles) {
        std::printf("writing %d small files...\n", config.SmallFiles);
        dir.removeRecursively();
        QDir().mkpath(small);
        if (!WriteSmallFiles(small, config.SmallFiles))
            return false;
    }
    return true;
}

int FreePort()
{
    // Port 0 lets the system choose an unused port. The listener closes when probe goes out of
    // scope, which leaves the number for vsftpd to bind.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

QString ToolOutput(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(-1);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// vsftpd in the foreground, anonymous, on its own root with a writable folder "up"; with Tls
// explicit TLS with session reuse required on data connections.
class TBenchServer
{
public:
    // The server runs as a child in the foreground, so killing that process ends it; the wait
    // collects it before FProcess itself is destroyed.
    ~TBenchServer()
    {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.kill();
            FProcess.waitForFinished(10000);
        }
    }

    // Works in a fixed order: folders, certificate, configuration, process, then a test
    // connection. Port and Fingerprint are meant for use only after it returned true.
    bool Start(const QString& dir, bool tls)
    {
        // vsftpd refuses an anonymous root that the login user can write to, hence 0555 for the
        // root and a separate "up" with 0777 for the uploads. The explicit chmod makes these modes
        // independent of the umask.
        Root = dir + QStringLiteral("/root");
        QDir().mkpath(Root + QStringLiteral("/up"));
        QDir().mkpath(dir + QStringLiteral("/empty"));
        ::chmod(QFile::encodeName(Root).constData(), 0555);
        ::chmod(QFile::encodeName(Root + QStringLiteral("/up")).constData(), 0777);
        const QString cert = dir + QStringLiteral("/vs.pem");
        const QString key = dir + QStringLiteral("/vs.key");
        if (tls) {
            // A self-signed certificate is enough, since curl and lftp are told not to verify it.
            // The key has no passphrase (-nodes), as nobody is there to type one when vsftpd loads
            // it.
            if (!RunTool(QStringLiteral("openssl"),
                         {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                          QStringLiteral("rsa:2048"), QStringLiteral("-nodes"),
                          QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                          QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-keyout"), key,
                          QStringLiteral("-out"), cert}))
                return false;
            const QString out = ToolOutput(QStringLiteral("openssl"),
                                           {QStringLiteral("x509"), QStringLiteral("-noout"),
                                            QStringLiteral("-fingerprint"), QStringLiteral("-md5"),
                                            QStringLiteral("-in"), cert});
            // openssl prints a label, "=" and the digest; what follows the first "=" is kept in
            // lower case with its colons: "MD5 Fingerprint=0A:1B" becomes "0a:1b".
            Fingerprint = out.section(u'=', 1).trimmed().toLower();
        }
        Port = FreePort();
        // The port is filled in first and the two paths then in a single call, so a "%3" that
        // happens to be in the root's path is not taken for a placeholder.
        QString conf = QStringLiteral("listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\n"
                                      "listen_port=%1\nbackground=NO\nanonymous_enable=YES\n"
                                      "local_enable=NO\nno_anon_password=YES\nanon_root=%2\n"
                                      "write_enable=YES\nanon_upload_enable=YES\n"
                                      "anon_mkdir_write_enable=YES\nanon_other_write_enable=YES\n"
                                      "anon_world_readable_only=NO\nanon_umask=022\n"
                                      "ftp_username=ftp\nsecure_chroot_dir=%3\n"
                                      "seccomp_sandbox=NO\npasv_enable=YES\n")
                           .arg(Port)
                           .arg(Root, dir + QStringLiteral("/empty"));
        // The force options make the server refuse clear-text logins and transfers: a client that
        // fell back to plain FTP would fail rather than be timed as TLS.
        if (tls)
            conf += QStringLiteral("ssl_enable=YES\nallow_anon_ssl=YES\nforce_anon_logins_ssl=YES\n"
                                   "force_anon_data_ssl=YES\nrequire_ssl_reuse=YES\n"
                                   "ssl_tlsv1=YES\nssl_ciphers=HIGH\nrsa_cert_file=%1\n"
                                   "rsa_private_key_file=%2\n")
                        .arg(cert, key);
        const QString confFile = dir + QStringLiteral("/vsftpd.conf");
        QFile f(confFile);
        if (!f.open(QIODevice::WriteOnly) || f.write(conf.toUtf8()) < 0)
            return false;
        // Closing writes out the buffered text before vsftpd reads the file.
        f.close();
        // The two folders given are searched instead of PATH, which often lacks the sbin folders.
        const QString vsftpd = QStandardPaths::findExecutable(
            QStringLiteral("vsftpd"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
        if (vsftpd.isEmpty())
            return false;
        FProcess.setProcessChannelMode(QProcess::MergedChannels);
        FProcess.start(vsftpd, {confFile});
        if (!FProcess.waitForStarted())
            return false;
        // A started process does not listen yet, so connections are tried until one succeeds. A
        // refused one fails at once, which makes 100 rounds of 50 ms about 5 s; if each attempt
        // used its full 200 ms it would be 25 s.
        for (int i = 0; i < 100; ++i) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, quint16(Port));
            if (probe.waitForConnected(200))
                return true;
            // A server that has already ended, for example over its configuration, will never
            // answer; its output is printed below.
            if (FProcess.state() != QProcess::Running)
                break;
            QThread::msleep(50);
        }
        std::fprintf(stderr, "vsftpd did not start: %s\n", FProcess.readAll().constData());
        return false;
    }

    QString Root;
    // Stays empty for the plain server, and goes into the task as it is.
    QString Fingerprint;
    int Port = 0;

private:
    QProcess FProcess;
};

// A task that backs Source up into the remote folder Remote of the server, and runs it.
class TQarvonRun
{
public:
    // Writes the task file once; each Run then starts the program on that same file. The method is
    // "update", so an emptied remote folder means a full upload and an untouched one a run with
    // nothing to copy.
    TQarvonRun(const TFtpBenchConfig& config, const QString& work, const QString& name,
               const QString& source, const QString& remote, const TBenchServer& server, bool tls)
        : FQarvon(config.Qarvon)
        , FWork(work)
    {
        FTask = work + QStringLiteral("/tasks/") + name + QStringLiteral(".buj");
        QDir().mkpath(work + QStringLiteral("/tasks"));
        QDir().mkpath(work + QStringLiteral("/logs"));
        // The placeholders without quotes around them take values from JsonQuoted, which brings
        // its own; the others are plain numbers or the fingerprint. One arg call fills all eight,
        // so a percent sign in a path is not replaced again.
        const QString json
            = QStringLiteral(R"({"ftp": true, "destination": "", "method": "update",
"log": {"mode": 1, "name": %1},
"sources": [{"path": %2}],
"sections": {"Ftp": {"Host": "127.0.0.1", "Port": "%3", "Username": "anonymous",
  "Password": %4, "SubDir": %5, "UseFTPS": "%6", "PeerVerify": "%7",
  "PeerFingerprint": "%8", "Passive": "1", "ChangeNames": "0"}}})")
                  .arg(JsonQuoted(work + QStringLiteral("/logs/") + name + QStringLiteral(".log")),
                       JsonQuoted(source), QString::number(server.Port),
                       JsonQuoted(EncryptStoredPassword(QStringLiteral("bench@example.invalid"))),
                       JsonQuoted(remote), tls ? QStringLiteral("2") : QStringLiteral("0"),
                       tls ? QStringLiteral("2") : QStringLiteral("0"), server.Fingerprint);
        FOk = WriteTaskFile(json, FTask);
    }

    // A task that could not be written makes the run fail without starting the program, and
    // Compare then reports that side as failed.
    bool Run() const { return FOk && RunQarvon(FQarvon, FWork, FTask); }

private:
    QString FQarvon;
    QString FWork;
    QString FTask;
    bool FOk = false;
};

// The path comes without a leading slash, since one is added here; an empty path gives the
// server's root.
QString Url(const TBenchServer& server, const QString& path)
{
    return QStringLiteral("ftp://127.0.0.1:%1/%2").arg(server.Port).arg(path);
}

// Ours and the reference each upload into an empty folder; what the previous run left is
// removed outside the timing.
std::pair<double, double> Compare(const TFtpBenchConfig& config, const TBenchServer& server,
                                  const QString& oursDir, const QString& refDir,
                                  const std::function<bool()>& ours,
                                  const std::function<bool()>& reference)
{
    auto clean = [&](const QString& dir) {
        // Deleted directly on the server's disk, not over FTP. The sync afterwards writes out what
        // earlier runs left in the cache, so that it does not slow the next timed run.
        QDir(server.Root + QStringLiteral("/up/") + dir).removeRecursively();
        ::sync();
    };
    // Taking turns as BestOf does; a failed run of one side still leaves the other's figure.
    double best[2] = {-1, -1};
    bool failed[2] = {false, false};
    for (int i = 0; i < config.Runs; ++i)
        for (int k = 0; k < 2; ++k) {
            // A side that failed once is not run again and returns -1 even if an earlier run
            // succeeded: 2.0 s followed by a failure gives -1, while the other side still gets all
            // its runs.
            if (failed[k])
                continue;
            // Cleaning comes before a run and never after it, so the last upload of each side
            // remains when Compare returns; the large-file case relies on that.
            clean(k == 0 ? oursDir : refDir);
            const double s = Timed(k == 0 ? ours : reference);
            if (s < 0)
                failed[k] = true;
            else if (best[k] < 0 || s < best[k])
                best[k] = s;
        }
    return {failed[0] ? -1 : best[0], failed[1] ? -1 : best[1]};
}

std::vector<TCaseResult> BenchServer(const TFtpBenchConfig& config, bool tls)
{
    std::vector<TCaseResult> results;
    const QString work = config.DataDir + (tls ? QStringLiteral("/tls") : QStringLiteral("/plain"));
    // Starts each mode afresh, without the certificate, tasks, logs and uploads of an earlier
    // benchmark.
    QDir(work).removeRecursively();
    QDir().mkpath(work);
    // Declared before the runs that use it; its destructor stops vsftpd on every way out of the
    // function.
    TBenchServer server;
    if (!server.Start(work + QStringLiteral("/server"), tls)) {
        std::fprintf(stderr, "vsftpd could not be started (it needs root and tools/setup)\n");
        // An empty result lets main go on with the other mode.
        return results;
    }
    const char* bigName = tls ? "FTPS 1 large file vs curl -T" : "FTP 1 large file vs curl -T";
    const char* smallName
        = tls ? "FTPS small files vs lftp mirror" : "FTP small files vs lftp mirror";
    // --ssl-reqd makes curl fail instead of falling back to an unencrypted transfer; --insecure
    // accepts the self-signed certificate.
    const QStringList curlTls = tls
        ? QStringList {QStringLiteral("--ssl-reqd"), QStringLiteral("--insecure")}
        : QStringList();
    if (QString::fromLatin1(bigName).contains(config.Case)) {
        TQarvonRun ours(config, work, QStringLiteral("big"),
                        config.DataDir + QStringLiteral("/big"), QStringLiteral("/up/big-ours"),
                        server, tls);
        const auto [o, r] = Compare(
            config, server, QStringLiteral("big-ours"), QStringLiteral("big-ref"),
            [&] { return ours.Run(); },
            [&] {
                // The reference folder was just removed, so curl has to create it. The slash at
                // the end of the URL makes curl keep the name big.bin.
                return RunTool(QStringLiteral("curl"),
                               QStringList {QStringLiteral("-sS"),
                                            QStringLiteral("--ftp-create-dirs"),
                                            QStringLiteral("-T"),
                                            config.DataDir + QStringLiteral("/big/big.bin"),
                                            Url(server, QStringLiteral("up/big-ref/"))}
                                   + curlTls);
            });
        // The last upload of ours is still there: the same run again copies nothing.
        results.push_back({bigName, o, r, 1.1, Timed([&] { return ours.Run(); })});
    }
    if (QString::fromLatin1(smallName).contains(config.Case)) {
        TQarvonRun ours(config, work, QStringLiteral("small"),
                        config.DataDir + QStringLiteral("/small"), QStringLiteral("/up/small-ours"),
                        server, tls);
        // With TLS the data connections are encrypted too, as the server demands; without it lftp
        // must not try TLS on its own.
        const QString settings = tls ? QStringLiteral("set ftp:ssl-force true; "
                                                      "set ftp:ssl-protect-data true; "
                                                      "set ssl:verify-certificate no; ")
                                     : QStringLiteral("set ftp:ssl-allow no; ");
        const auto [o, r] = Compare(
            config, server, QStringLiteral("small-ours"), QStringLiteral("small-ref"),
            [&] { return ours.Run(); },
            [&] {
                // lftp takes the settings and the mirror command as one script; the closing quit
                // ends the process, which RunTool waits for without a time limit.
                return RunTool(QStringLiteral("lftp"),
                               {QStringLiteral("-u"), QStringLiteral("anonymous,bench"),
                                QStringLiteral("-e"),
                                settings + QStringLiteral("mirror -R ") + config.DataDir
                                    + QStringLiteral("/small up/small-ref; quit"),
                                Url(server, QString())});
            });
        // No run with nothing to copy is measured here, so Fixed keeps its -1 and Print leaves out
        // that line.
        results.push_back({smallName, o, r, 1.0});
    }
    return results;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr,
                     "usage: qv_ftp_bench <data folder> <Qarvon executable> [--size-mib N] "
                     "[--small-files N] [--case WORD] [--runs N]\n");
        return 2;
    }
    // Checked before any data is written, as the input can be large.
    if (::geteuid() != 0) {
        std::fprintf(stderr, "vsftpd serves anonymous logins only when started as root\n");
        return 2;
    }
    TFtpBenchConfig config;
    // Both paths are made absolute because they end up in the server's configuration, the task
    // files and the command lines of other processes.
    config.DataDir = QDir(args[1]).absolutePath();
    config.Qarvon = QFileInfo(args[2]).absoluteFilePath();
    // Switches are read in pairs: an unknown one is skipped with its value, and a last one without
    // a value is ignored. Text that is no number reads as 0, which --runs raises to 1.
    for (int i = 3; i + 1 < args.size(); i += 2) {
        if (args[i] == QStringLiteral("--size-mib"))
            config.BigSize = args[i + 1].toLongLong() << 20;
        else if (args[i] == QStringLiteral("--small-files"))
            config.SmallFiles = args[i + 1].toInt();
        else if (args[i] == QStringLiteral("--case"))
            config.Case = args[i + 1];
        else if (args[i] == QStringLiteral("--runs"))
            config.Runs = std::max(1, args[i + 1].toInt());
    }
    QDir().mkpath(config.DataDir);
    // The server runs as the user "ftp" and must read the data as the program does.
    ::chmod(QFile::encodeName(config.DataDir).constData(), 0755);
    if (!PrepareFtpData(config)) {
        std::fprintf(stderr, "cannot write the test data in %s\n", qPrintable(config.DataDir));
        return 1;
    }
    std::vector<TCaseResult> results;
    for (const bool tls : {false, true})
        for (const TCaseResult& r : BenchServer(config, tls))
            results.push_back(r);
    Print(results);
    // The status says only that the benchmark went through; slower or failed cases show in the
    // table.
    return 0;
}
