// The FTP transfer workers against pyftpdlib on 127.0.0.1, whose root is a local folder: what an
// upload stores is read from the disk and checked with gzip, python's zipfile and 7-Zip, then
// downloaded and compared by the reading and comparing workers.
#include "services/FtpThreads.h"

#include "files/GzFormat.h"

#include "lib/files/TestData.h"

#include "FtpServers.h"
#include "TestFiles.h"
#include "TestUtils.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>

#include <fcntl.h>
#include <zlib.h>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

using namespace qv;
using namespace qv::test;
using namespace Qt::StringLiterals;

namespace {

const QString Password = u"s3cret-Pw!"_s;
constexpr int Buf = 65536;
// 2020-05-01 12:34:56 UTC.
constexpr qint64 OldSeconds = 1588336496;

int ExitCode(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(120000);
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

void SetMTime(const QString& path, qint64 seconds)
{
    timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// What a worker reported: the phases announced (negative counts) and the running counts of
// each action, and the staging files that were there meanwhile (by the name before the
// random part).
struct TProgressLog
{
    std::vector<std::pair<TFileAction, qint64>> Phases;
    std::map<TFileAction, std::vector<qint64>> Counts;
    std::set<QString> Staged;
    // The actions reported with the speed-limit flag.
    std::set<TFileAction> Limited;
};

enum TForm { fPlain, fGzip, fGzipEnc, fEnc, fZip, fZipStored, fZipEnc };

struct TFormCase
{
    const char* Name;
    TForm Form;
    int UploadFlag;
    int DownloadFlag;
};

const TFormCase Forms[] = {
    {"plain", fPlain, faCopy, faCopy},
    {"gzip", fGzip, faGzip, faGunzip},
    {"gzip encrypted", fGzipEnc, faGzip, faGunzip},
    {"encrypted", fEnc, faEncrypt, faCopy},
    {"zip deflated", fZip, faZip, faZip},
    {"zip stored", fZipStored, faZip, faZip},
    {"zip encrypted", fZipEnc, faZip, faZip},
};

bool Compressed(TForm f)
{
    return f == fGzip || f == fGzipEnc;
}
bool Zipped(TForm f)
{
    return f == fZip || f == fZipStored || f == fZipEnc;
}
bool Encrypted(TForm f)
{
    return f == fGzipEnc || f == fEnc || f == fZipEnc;
}

TCopyOptions OptionsOf(TForm f, bool verify)
{
    TCopyOptions o;
    if (f == fGzip || f == fGzipEnc || f == fZip || f == fZipEnc)
        o.Bits |= 1u << coCompress;
    if (Zipped(f))
        o.Bits |= 1u << coZipCompress;
    if (verify)
        o.Bits |= 1u << coVerify;
    return o;
}

class FtpThreads : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!HavePython("pyftpdlib"))
            GTEST_SKIP() << "python3-pyftpdlib is not installed (tools/setup installs it)";
        ASSERT_TRUE(FTmp.isValid());
        FRoot = FTmp.filePath(u"root"_s);
        FLocal = FTmp.filePath(u"local"_s);
        FStage = FTmp.filePath(u"stage"_s);
        for (const QString& d : {FRoot, FLocal, FStage})
            QDir().mkpath(d);
        FCmdLog = FTmp.filePath(u"commands.log"_s);
    }

    void Start(const QString& fault = QString())
    {
        const QString script = FTmp.filePath(u"server.py"_s);
        WriteFile(script, PyFtpServerScript);
        QStringList args {script,  u"--root"_s,     FRoot,   u"--cmdlog"_s,
                          FCmdLog, u"--password"_s, Password};
        if (!fault.isEmpty())
            args << u"--fault"_s << fault;
        const int port = FServer.Start(Python, args);
        ASSERT_GT(port, 0);
        TFtpConnectParams p;
        p.Host = u"127.0.0.1"_s;
        p.Port = port;
        p.Username = u"tester"_s;
        p.Password = TSecretText(Password);
        p.ConnTimeout = 10000;
        p.ResponseTimeOut = 10000;
        FFtp = std::make_unique<TExtFtp>();
        FFtp->SetLogname(FTmp.filePath(u"QvFtp.log"_s));
        FFtp->SetParams(p);
        FFtp->SetTempDir(FStage);
        ASSERT_TRUE(FFtp->DoConnect(1, true)) << Str(FFtp->IndyError());
    }

    QString Local(const QString& name, const QByteArray& data)
    {
        const QString path = FLocal + u'/' + name;
        WriteFile(path, data);
        SetMTime(path, OldSeconds);
        return path;
    }

    std::unique_ptr<TEncryption> Crypt(TForm f, const QString& password = Password, int mode = 3)
    {
        if (!Encrypted(f))
            return nullptr;
        return std::make_unique<TEncryption>(PasswordBytes(password), mode, Buf);
    }

    // Lists the staging folder at every report, so that the files that live only while the
    // worker runs are seen; the handler may also act on the report.
    template<class TWorker>
    void Observe(TWorker& w, TProgressLog& log,
                 std::function<void(TFileAction, qint64)> act = nullptr)
    {
        w.SetOnProgress([this, &log, act](TFileAction a, qint64 count, bool speedLimit) {
            if (speedLimit)
                log.Limited.insert(a);
            if (count < 0)
                log.Phases.emplace_back(a, count);
            else
                log.Counts[a].push_back(count);
            for (const QString& f : QDir(FStage).entryList(QDir::Files | QDir::Hidden))
                log.Staged.insert(f.section(u'-', 0, 0));
            if (act)
                act(a, count);
        });
    }

    template<class TWorker> int Run(TWorker& w)
    {
        w.Start();
        EXPECT_TRUE(WaitUntilDone(w));
        return w.ErrorCode();
    }

    int Upload(const QString& source, const QString& name, TForm f, bool verify,
               TProgressLog* log = nullptr, std::function<void(TFileAction, qint64)> act = nullptr,
               qint64* fileSize = nullptr)
    {
        const auto crypt = Crypt(f);
        TWriteFtpThread w(FFtp.get(), source, u"/"_s, name, crypt.get(), OptionsOf(f, verify), true,
                          Buf);
        TProgressLog own;
        Observe(w, log ? *log : own, std::move(act));
        const int rc = Run(w);
        EXPECT_TRUE(FFtp->OnWork) << "the route goes only with the worker";
        if (fileSize)
            *fileSize = w.FileSize();
        EXPECT_TRUE(QDir(FStage).isEmpty()) << "staging files left behind";
        return rc;
    }

    int Download(const QString& name, const QString& dest, TForm f, qint64 size,
                 quint32* modTime = nullptr, TProgressLog* log = nullptr,
                 const QString& password = Password)
    {
        const auto crypt = Crypt(f, password);
        TReadFtpThread r(FFtp.get(), name, dest, size, crypt.get(), Compressed(f), Zipped(f), true,
                         Buf);
        TProgressLog own;
        Observe(r, log ? *log : own);
        const int rc = Run(r);
        if (modTime)
            *modTime = r.ModTime();
        EXPECT_TRUE(QDir(FStage).isEmpty()) << "staging files left behind";
        return rc;
    }

    int Compare(const QString& name, const QString& local, TForm f, qint64 size,
                TProgressLog* log = nullptr)
    {
        const auto crypt = Crypt(f);
        TCompareFtpThread c(FFtp.get(), name, local, size, crypt.get(), Compressed(f), Zipped(f),
                            true, Buf);
        TProgressLog own;
        Observe(c, log ? *log : own);
        const int rc = Run(c);
        EXPECT_TRUE(QDir(FStage).isEmpty()) << "staging files left behind";
        return rc;
    }

    QString Commands() const { return QString::fromUtf8(ReadIfExists(FCmdLog)); }
    int CommandCount(const QString& command) const
    {
        int n = 0;
        for (const QString& line : Commands().split(u'\n'))
            if (line.section(u' ', 0, 0) == command)
                ++n;
        return n;
    }
    QString Remote(const QString& name) const { return FRoot + u'/' + name; }

    QTemporaryDir FTmp;
    QString FRoot, FLocal, FStage, FCmdLog;
    TServer FServer;
    std::unique_ptr<TExtFtp> FFtp;
};

// What an outside tool reads of the stored form on the server's disk.
void CheckStoredForm(TForm f, const QString& stored, const QByteArray& data)
{
    const QByteArray bytes = ReadAll(stored);
    switch (f) {
    case fPlain:
        EXPECT_TRUE(bytes == data);
        break;
    case fGzip:
        EXPECT_EQ(ExitCode(u"gzip"_s, {u"-t"_s, stored}), 0);
        EXPECT_TRUE(RunTool(u"gzip"_s, {u"-dc"_s, stored}) == data);
        EXPECT_EQ(
            qFromLittleEndian<quint32>(bytes.constData() + bytes.size() - 8),
            quint32(crc32(0, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size()))));
        break;
    case fGzipEnc:
        // The CRC of the plain text is not stored beside its cipher text.
        ASSERT_GE(bytes.size(), 18);
        EXPECT_EQ(quint8(bytes[0]), 0x1F);
        EXPECT_EQ(quint8(bytes[1]), 0x8B);
        EXPECT_EQ(qFromLittleEndian<quint32>(bytes.constData() + bytes.size() - 8), 0u);
        EXPECT_EQ(qFromLittleEndian<quint32>(bytes.constData() + bytes.size() - 4),
                  quint32(data.size()));
        break;
    case fEnc:
        ASSERT_GE(bytes.size(), 10);
        EXPECT_TRUE(bytes.startsWith("NVE"));
        EXPECT_EQ(quint8(bytes[3]), 0x43 + 8 * 3);
        EXPECT_EQ(qFromLittleEndian<quint32>(bytes.constData() + 4), quint32(OldSeconds));
        break;
    case fZip:
    case fZipStored: {
        EXPECT_EQ(ExitCode(u"unzip"_s, {u"-tq"_s, stored}), 0);
        const QByteArray out = RunTool(Python,
                                       {u"-c"_s,
                                        u"import sys,zipfile\n"
                                        "z=zipfile.ZipFile(sys.argv[1])\n"
                                        "i=z.infolist()\n"
                                        "assert len(i)==1\n"
                                        "sys.stdout.buffer.write(b'%d|' % i[0].compress_type)\n"
                                        "sys.stdout.buffer.write(z.read(i[0]))\n"_s,
                                        stored});
        EXPECT_TRUE(out == QByteArray(f == fZip ? "8|" : "0|") + data);
        break;
    }
    case fZipEnc:
        EXPECT_TRUE(RunTool(u"7zz"_s, {u"x"_s, u"-so"_s, u"-p"_s + Password, stored}) == data);
        break;
    }
}

// Every stored form goes up with verification, is read by an outside tool, comes down over an
// existing local file and compares equal; a local file one byte off does not.
TEST_F(FtpThreads, EveryFormRoundTrips)
{
    Start();
    const std::pair<const char*, QByteArray> payloads[] = {
        {"small", Compressible(3000)},
        // Above the thresholds of compressed downloads and of verifications.
        {"above 1 MiB", RandomBytes(1048576 + 1, 4711)},
    };
    for (const auto& form : Forms) {
        for (const auto& [label, data] : payloads) {
            SCOPED_TRACE(std::string(form.Name) + ", " + label);
            const QString source = Local(u"source.bin"_s, data);
            const QString name = u"up-%1.dat"_s.arg(int(form.Form));
            qint64 uploaded = -1;
            const int retrieved = CommandCount(u"RETR"_s);
            ASSERT_EQ(Upload(source, name, form.Form, true, nullptr, nullptr, &uploaded), 0)
                << Str(FFtp->IndyError());
            // The zip form is not read back.
            EXPECT_EQ(CommandCount(u"RETR"_s) - retrieved, Zipped(form.Form) ? 0 : 1);
            CheckStoredForm(form.Form, Remote(name), data);
            const qint64 storedSize = QFileInfo(Remote(name)).size();
            EXPECT_EQ(uploaded, Zipped(form.Form) ? data.size() : storedSize);

            const QString dest = FLocal + u"/restored.bin"_s;
            WriteFile(dest, "what was there before");
            quint32 modTime = 1;
            ASSERT_EQ(Download(name, dest, form.Form, storedSize, &modTime), 0);
            EXPECT_TRUE(ReadAll(dest) == data);
            EXPECT_TRUE(QDir(FLocal)
                            .entryList({u".restored.bin*"_s}, QDir::Files | QDir::Hidden)
                            .isEmpty());
            if (form.Form == fPlain)
                EXPECT_EQ(modTime, 0u);
            else if (Zipped(form.Form))
                EXPECT_LE(std::abs(qint64(modTime) - OldSeconds), 2);
            else
                EXPECT_EQ(modTime, quint32(OldSeconds));

            EXPECT_EQ(Compare(name, source, form.Form, storedSize), 0);
            QByteArray changed = data;
            changed[changed.size() / 2] = char(changed[changed.size() / 2] ^ 0x20);
            const QString other = Local(u"changed.bin"_s, changed);
            EXPECT_EQ(Compare(name, other, form.Form, storedSize), form.DownloadFlag | rcDiffers);
            const QString shorter = Local(u"shorter.bin"_s, data.left(data.size() - 1));
            EXPECT_EQ(Compare(name, shorter, form.Form, storedSize),
                      form.DownloadFlag | rcSizeDiffers);
        }
    }
}

// Progress: each phase is announced with its total, the transfers count up to what they moved,
// and the client's work events stay routed only while a worker lives.
TEST_F(FtpThreads, ProgressCountsGrow)
{
    Start();
    // More than two blocks of a transfer.
    const QByteArray data = RandomBytes(2 * 524288 + 100, 4711);
    const QString source = Local(u"p.bin"_s, data);
    TProgressLog up;
    ASSERT_EQ(Upload(source, u"p.bin"_s, fPlain, true, &up), 0);
    const std::vector<std::pair<TFileAction, qint64>> phases {{acFtpWrite, -data.size()},
                                                              {acVerify, -data.size()},
                                                              {acFtpRead, -data.size()},
                                                              {acVerify, -data.size()}};
    EXPECT_EQ(up.Phases, phases);
    for (TFileAction a : {acFtpWrite, acFtpRead}) {
        const auto& counts = up.Counts[a];
        ASSERT_GE(counts.size(), 2u) << a;
        EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
        EXPECT_EQ(std::adjacent_find(counts.begin(), counts.end()), counts.end());
        EXPECT_EQ(counts.back(), data.size());
        EXPECT_EQ(up.Limited.count(a), 1u) << "transfers are held to the speed limit";
    }

    TProgressLog down;
    ASSERT_EQ(Download(u"p.bin"_s, FLocal + u"/d.bin"_s, fPlain, data.size(), nullptr, &down), 0);
    EXPECT_EQ(down.Phases,
              (std::vector<std::pair<TFileAction, qint64>> {{acFtpRead, -data.size()}}));
    EXPECT_EQ(down.Counts[acFtpRead].back(), data.size());
    EXPECT_TRUE(down.Counts[acFtpWrite].empty());

    // A worker that goes takes its route with it, but not the route of the worker after it.
    {
        auto first = std::make_unique<TReadFtpThread>(FFtp.get(), u"p.bin"_s, FLocal + u"/x"_s, 0,
                                                      nullptr, false, false, true, Buf);
        TReadFtpThread second(FFtp.get(), u"p.bin"_s, FLocal + u"/y"_s, 0, nullptr, false, false,
                              true, Buf);
        first.reset();
        EXPECT_TRUE(FFtp->OnWork);
    }
    EXPECT_FALSE(FFtp->OnWork);
}

// The client reports its own transfers, buffer by buffer.
TEST_F(FtpThreads, ClientWorkEvents)
{
    Start();
    // More than two blocks of a transfer.
    const QByteArray data = RandomBytes(2 * 524288 + 1, 4711);
    std::vector<std::pair<TFtpWorkMode, qint64>> events;
    FFtp->OnWork = [&events](TFtpWorkMode mode, qint64 count) { events.emplace_back(mode, count); };
    QBuffer source;
    source.setData(data);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    ASSERT_EQ(FFtp->Flush(source, u"w.bin"_s, false), 0);
    QBuffer dest;
    ASSERT_TRUE(dest.open(QIODevice::ReadWrite));
    ASSERT_EQ(FFtp->Fill(u"w.bin"_s, dest), 0);
    FFtp->OnWork = nullptr;
    for (TFtpWorkMode mode : {wmWrite, wmRead}) {
        SCOPED_TRACE(int(mode));
        std::vector<qint64> counts;
        for (const auto& [m, c] : events)
            if (m == mode)
                counts.push_back(c);
        ASSERT_GE(counts.size(), 2u);
        EXPECT_GT(counts.front(), 0);
        EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
        EXPECT_EQ(counts.back(), data.size());
    }
    // All writes come before all reads.
    EXPECT_EQ(events.front().first, wmWrite);
    EXPECT_EQ(events.back().first, wmRead);
}

// A verification that reads back something else than it sent fails with the code and the
// action of the form: the file is changed on the server's disk before it is downloaded again.
TEST_F(FtpThreads, VerificationFindsTheChangedFile)
{
    Start();
    const QByteArray data = Compressible(200000);
    struct TCase
    {
        const char* Name;
        TForm Form;
        bool Append;
        int Expected;
    };
    const TCase cases[] = {
        {"plain, one byte changed", fPlain, false, int(faCopy) | rcDiffers},
        {"gzip, one byte changed", fGzip, false, int(faGzip) | rcDiffers},
        {"encrypted, one byte changed", fEnc, false, int(faEncrypt) | rcDiffers},
        {"gzip encrypted, one byte more", fGzipEnc, true, int(faGzip) | rcSizeDiffers},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString source = Local(u"v.bin"_s, data);
        const QString stored = Remote(u"v.bin"_s);
        bool changed = false;
        const auto change = [&](TFileAction a, qint64 count) {
            if (a != acVerify || count >= 0 || changed)
                return;
            changed = true;
            QByteArray bytes = ReadAll(stored);
            if (c.Append)
                bytes += 'x';
            else
                bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 1);
            WriteFile(stored, bytes);
        };
        EXPECT_EQ(Upload(source, u"v.bin"_s, c.Form, true, nullptr, change), c.Expected);
    }
}

// A source that grows while it is compressed is not uploaded: its header and size were made for
// the size it was listed with.
TEST_F(FtpThreads, GrowingSourceIsNotUploaded)
{
    Start();
    for (TForm f : {fGzip, fGzipEnc}) {
        SCOPED_TRACE(int(f));
        const QString source = Local(u"grows.log"_s, RandomBytes(1048576, 4711));
        bool grown = false;
        const auto grow = [&](TFileAction a, qint64 count) {
            if (a != acCompress || count <= 0 || grown)
                return;
            QFile file(source);
            ASSERT_TRUE(file.open(QIODevice::Append));
            file.write(RandomBytes(100000, 9));
            grown = true;
        };
        EXPECT_EQ(Upload(source, u"grows.log.gz"_s, f, false, nullptr, grow), int(faGzip) | rcRead);
        EXPECT_TRUE(grown);
        EXPECT_FALSE(QFile::exists(Remote(u"grows.log.gz"_s)));
        EXPECT_EQ(CommandCount(u"STOR"_s), 0);
    }
}

// A cancel ends the upload with rcCancelled: one that comes before the transfer sends nothing
// (the client starts each transfer with its abort flag cleared),
// one that comes during it lets the current command end and neither reconnects nor retries
// (the server here refuses every upload, which would otherwise be tried three times).
TEST_F(FtpThreads, CancelDuringUpload)
{
    Start(u"failwrite"_s);
    struct TCase
    {
        const char* Name;
        TForm Form;
        bool Announcement;
        int Stores;
    };
    const TCase cases[] = {
        {"before sending", fGzip, true, 0},
        {"while sending", fPlain, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QFile::remove(FCmdLog);
        const QString source = Local(u"c.bin"_s, RandomBytes(4 * 1048576, 4711));
        const auto crypt = Crypt(c.Form);
        TWriteFtpThread w(FFtp.get(), source, u"/"_s, u"c.bin"_s, crypt.get(),
                          OptionsOf(c.Form, true), true, Buf);
        TProgressLog log;
        bool cancelled = false;
        Observe(w, log, [&](TFileAction a, qint64 count) {
            if (a == acFtpWrite && (count < 0) == c.Announcement && !cancelled) {
                cancelled = true;
                w.CancelThread();
            }
        });
        EXPECT_EQ(Run(w), w.ErrorType() | rcCancelled);
        EXPECT_TRUE(cancelled);
        EXPECT_EQ(CommandCount(u"STOR"_s), c.Stores) << Str(Commands());
        EXPECT_EQ(CommandCount(u"USER"_s), 0) << "no reconnect: " << Str(Commands());
        EXPECT_TRUE(QDir(FStage).isEmpty());
    }
}

// A download that fails keeps the local file that was there and leaves nothing beside it.
TEST_F(FtpThreads, FailedDownloadKeepsTheLocalFile)
{
    Start(u"die"_s);
    const QByteArray data = Compressible(300000);
    const QString source = Local(u"s.txt"_s, data);
    ASSERT_EQ(Upload(source, u"s.gz"_s, fGzip, false), 0);
    ASSERT_EQ(Upload(source, u"s.gze"_s, fGzipEnc, false), 0);
    ASSERT_EQ(Upload(source, u"s.enc"_s, fEnc, false), 0);
    ASSERT_EQ(Upload(source, u"s.zip"_s, fZipEnc, false), 0);
    // A gzip file whose trailer does not match its data.
    QByteArray bad = ReadAll(Remote(u"s.gz"_s));
    bad[bad.size() - 8] = char(bad[bad.size() - 8] ^ 1);
    WriteFile(Remote(u"bad.gz"_s), bad);
    WriteFile(Remote(u"big.bin"_s), RandomBytes(3 * 1048576, 4711));
    QFile::remove(source);

    struct TCase
    {
        const char* Name;
        QString Remote;
        TForm Form;
        QString Password;
        int Expected;
    };
    const TCase cases[] = {
        {"remote file missing", u"none.bin"_s, fPlain, Password, int(faCopy) | rcFtpRead},
        {"gzip trailer differs", u"bad.gz"_s, fGzip, Password, int(faGunzip) | rcCorrupt},
        {"gzip, wrong password", u"s.gze"_s, fGzipEnc, u"other"_s, int(faGunzip) | rcDecrypt},
        {"encrypted, wrong password", u"s.enc"_s, fEnc, u"other"_s, int(faCopy) | feDecrypt},
        {"zip, wrong password", u"s.zip"_s, fZipEnc, u"other"_s, int(faZip) | rcDecrypt},
        // Last: the server ends after the first MiB it sends.
        {"server gone during the transfer", u"big.bin"_s, fPlain, Password,
         int(faCopy) | rcFtpConnect},
    };
    const QString dest = FLocal + u"/kept.txt"_s;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteFile(dest, "the file that was there");
        EXPECT_EQ(Download(c.Remote, dest, c.Form, 1000, nullptr, nullptr, c.Password), c.Expected);
        EXPECT_EQ(ReadAll(dest), QByteArray("the file that was there"));
        EXPECT_EQ(QDir(FLocal).entryList(QDir::Files | QDir::Hidden | QDir::System),
                  QStringList {u"kept.txt"_s});
    }
}

// A download whose connection drops is fetched again from its start: the local file is whole,
// also where the first attempt wrote into the destination itself.
TEST_F(FtpThreads, DroppedDownloadIsRetried)
{
    const QByteArray data = RandomBytes(3 * 1048576, 4711);
    const QString source = Local(u"r.bin"_s, data);
    for (TForm f : {fPlain, fGzip}) {
        SCOPED_TRACE(int(f));
        // Only the first download of a server is dropped.
        FServer.Stop();
        QFile::remove(FCmdLog);
        Start(u"drop"_s);
        ASSERT_EQ(Upload(source, u"r.bin"_s, f, false), 0);
        const QString dest = FLocal + u"/r.out"_s;
        WriteFile(dest, "old");
        const qint64 size = QFileInfo(Remote(u"r.bin"_s)).size();
        ASSERT_EQ(Download(u"r.bin"_s, dest, f, size), 0);
        EXPECT_TRUE(ReadAll(dest) == data);
        EXPECT_EQ(CommandCount(u"RETR"_s), 2);
    }
}

// A staged form that finds the server gone cannot reconnect before its upload; a plain upload
// meets the same in the client's own transfer.
TEST_F(FtpThreads, ServerGoneBeforeUpload)
{
    Start();
    const QString source = Local(u"g.txt"_s, Compressible(10000));
    FServer.Stop();
    EXPECT_EQ(Upload(source, u"g.gz"_s, fGzip, true), int(faGzip) | feFtpConnect);
    EXPECT_EQ(Upload(source, u"g.enc"_s, fEnc, true), int(faEncrypt) | feFtpConnect);
    EXPECT_EQ(Upload(source, u"g.txt"_s, fPlain, true), int(faCopy) | rcFtpConnect);
}

// An encrypted download without the header is decrypted from its first byte.
TEST_F(FtpThreads, EncryptedFileWithoutHeader)
{
    Start();
    const QByteArray data = Compressible(50000);
    TEncryption crypt(PasswordBytes(Password), 3, Buf);
    QBuffer plain;
    plain.setData(data);
    ASSERT_TRUE(plain.open(QIODevice::ReadOnly));
    QBuffer cipher;
    ASSERT_TRUE(cipher.open(QIODevice::ReadWrite));
    ASSERT_EQ(crypt.EncryptStreamEx(&plain, &cipher, false), orOk);
    WriteFile(Remote(u"bare.enc"_s), cipher.data());
    const QString dest = FLocal + u"/bare.txt"_s;
    quint32 modTime = 1;
    ASSERT_EQ(Download(u"bare.enc"_s, dest, fEnc, cipher.size(), &modTime), 0);
    EXPECT_TRUE(ReadAll(dest) == data);
    EXPECT_EQ(modTime, 0u);
    EXPECT_EQ(Compare(u"bare.enc"_s, Local(u"ref.txt"_s, data), fEnc, cipher.size()), 0);
}

// The comparison needs its local file.
TEST_F(FtpThreads, MissingLocalPlaces)
{
    Start();
    const QString source = Local(u"l.txt"_s, "local");
    ASSERT_EQ(Upload(source, u"l.txt"_s, fPlain, false), 0);
    EXPECT_EQ(Compare(u"l.txt"_s, FLocal + u"/missing.txt"_s, fPlain, 5), int(faCopy) | rcNotFound);
    EXPECT_EQ(Compare(u"l.txt"_s, FLocal, fPlain, 5), int(faCopy) | rcOpen);
    // Nor does a download get far without a place for its file.
    EXPECT_EQ(Download(u"l.txt"_s, FLocal + u"/no/such/folder/l.txt"_s, fGzip, 5),
              int(faGunzip) | rcCreate);
    EXPECT_EQ(Download(u"l.txt"_s, QString(), fPlain, 5), int(faCopy) | rcCreate);
    EXPECT_EQ(CommandCount(u"RETR"_s), 0);
}

// Staged data stay in memory up to the thresholds and go to unique staging files in the
// client's temporary folder above them.
TEST_F(FtpThreads, StagingThresholds)
{
    Start();
    struct TCase
    {
        const char* Name;
        qint64 Size;
        bool Staged;
    };
    // The verification of an upload by the size sent.
    for (const TCase& c :
         {TCase {"1 MiB verified", 1048576, false}, TCase {"1 MiB + 1 verified", 1048577, true}}) {
        SCOPED_TRACE(c.Name);
        TProgressLog log;
        ASSERT_EQ(
            Upload(Local(u"t.bin"_s, RandomBytes(c.Size, 4711)), u"t.bin"_s, fPlain, true, &log),
            0);
        EXPECT_EQ(log.Staged.count(u"compare"_s), c.Staged ? 1u : 0u);
    }
    // A compressed download by the size the caller gives.
    ASSERT_EQ(Upload(Local(u"z.txt"_s, Compressible(5000)), u"z.gz"_s, fGzip, false), 0);
    for (const TCase& c : {TCase {"gzip download of 1 MiB", 1048576, false},
                           TCase {"gzip download of 1 MiB + 1", 1048577, true}}) {
        SCOPED_TRACE(c.Name);
        TProgressLog log;
        ASSERT_EQ(Download(u"z.gz"_s, FLocal + u"/z.out"_s, fGzip, c.Size, nullptr, &log), 0);
        EXPECT_EQ(log.Staged.count(u"gzip"_s), c.Staged ? 1u : 0u);
        EXPECT_EQ(log.Staged.size(), c.Staged ? 1u : 0u);
    }
    // Encrypted downloads and plain comparisons by the size the caller gives.
    const QString ref = Local(u"e.txt"_s, Compressible(5000));
    ASSERT_EQ(Upload(ref, u"e.enc"_s, fEnc, false), 0);
    ASSERT_EQ(Upload(ref, u"e.txt"_s, fPlain, false), 0);
    using TNames = std::set<QString>;
    for (const TCase& c :
         {TCase {"50 MiB", 52428800, false}, TCase {"50 MiB + 1", 52428801, true}}) {
        SCOPED_TRACE(c.Name);
        TProgressLog down, compare, compareEnc;
        ASSERT_EQ(Download(u"e.enc"_s, FLocal + u"/e.out"_s, fEnc, c.Size, nullptr, &down), 0);
        EXPECT_EQ(down.Staged, c.Staged ? TNames {u"encrypt"_s} : TNames {});
        ASSERT_EQ(Compare(u"e.txt"_s, ref, fPlain, c.Size, &compare), 0);
        EXPECT_EQ(compare.Staged, c.Staged ? TNames {u"compare"_s} : TNames {});
        ASSERT_EQ(Compare(u"e.enc"_s, ref, fEnc, c.Size, &compareEnc), 0);
        const TNames both {u"compare"_s, u"encrypt"_s};
        EXPECT_EQ(compareEnc.Staged, c.Staged ? both : TNames {});
    }
    // A gzip upload by the size of its source.
    for (const TCase& c : {TCase {"gzip upload of 50 MiB", 52428800, false},
                           TCase {"gzip upload of 50 MiB + 1", 52428801, true}}) {
        SCOPED_TRACE(c.Name);
        TProgressLog log;
        ASSERT_EQ(
            Upload(Local(u"big.bin"_s, QByteArray(c.Size, '\0')), u"big.gz"_s, fGzip, false, &log),
            0);
        EXPECT_EQ(log.Staged.count(u"gzip"_s), c.Staged ? 1u : 0u);
        EXPECT_TRUE(RunTool(u"gzip"_s, {u"-l"_s, Remote(u"big.gz"_s)})
                        .contains(QByteArray::number(c.Size)));
    }
}

} // namespace
