// Throughput of the file engine against the standard tools, on the same generated files.
// Usage: qv_bench <data folder> [--size-mib N] [--small-files N] [--case WORD]

#include "files/AesLib.h"
#include "files/CopyThread.h"
#include "files/ExtFileTools.h"
#include "files/WinCopyThread.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>

#include <cstdio>
#include <functional>
#include <random>
#include <vector>

using namespace qv;

namespace {

struct TBenchConfig
{
    QString DataDir;
    qint64 BigSize = qint64(1) << 30;
    int SmallFiles = 20000;
    QString Case; // only the cases whose name contains it
};

// Blocks of random bytes, repeated words and runs of one byte: about half of it compresses.
QByteArray MixedBlock(std::mt19937_64& rng, int size)
{
    static const char* const words[] = {"backup ", "archive ", "restore ", "folder ", "2026-12-15 ",
                                        "file ",   "version ", "copy ",    "task ",   "\r\n"};
    QByteArray block;
    block.reserve(size);
    switch (rng() % 3) {
    case 0:
        while (block.size() < size) {
            const quint64 r = rng();
            block.append(reinterpret_cast<const char*>(&r), sizeof r);
        }
        break;
    case 1:
        while (block.size() < size)
            block.append(words[rng() % std::size(words)]);
        break;
    default:
        block.fill(char(rng() % 256), size);
        break;
    }
    block.truncate(size);
    return block;
}

bool WriteMixedFile(const QString& name, qint64 size, quint64 seed)
{
    QFile f(name);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    std::mt19937_64 rng(seed);
    for (qint64 done = 0; done < size;) {
        const int n = int(std::min<qint64>(64 * 1024, size - done));
        if (f.write(MixedBlock(rng, n)) != n)
            return false;
        done += n;
    }
    return f.flush();
}

// The generated input, made once and kept between runs.
bool PrepareData(const TBenchConfig& config)
{
    const QString big = config.DataDir + QStringLiteral("/big.bin");
    if (QFileInfo(big).size() != config.BigSize) {
        std::printf("writing %lld MiB test file...\n", config.BigSize >> 20);
        if (!WriteMixedFile(big, config.BigSize, 1))
            return false;
    }
    const QString small = config.DataDir + QStringLiteral("/small");
    QDir dir(small);
    if (dir.entryList(QDir::Files).size() != config.SmallFiles) {
        std::printf("writing %d small files...\n", config.SmallFiles);
        dir.removeRecursively();
        QDir().mkpath(small);
        std::mt19937_64 rng(2);
        for (int i = 0; i < config.SmallFiles; ++i) {
            const qint64 size = qint64(rng() % (64 * 1024));
            if (!WriteMixedFile(small + QStringLiteral("/f%1.dat").arg(i, 5, 10, QChar(u'0')), size,
                                rng()))
                return false;
        }
    }
    return true;
}

// Seconds of one run; negative when it failed.
double Timed(const std::function<bool()>& run)
{
    QElapsedTimer timer;
    timer.start();
    return run() ? double(timer.nsecsElapsed()) / 1e9 : -1;
}

// The best of a few runs of ours and of the reference, in seconds (negative when a run failed).
// The two take turns, so that what the machine does meanwhile (write-back of earlier output,
// other jobs) weighs on both alike rather than on whichever runs first.
std::pair<double, double> BestOf(int runs, const std::function<bool()>& ours,
                                 const std::function<bool()>& reference)
{
    double best[2] = {-1, -1};
    for (int i = 0; i < runs; ++i) {
        for (int k = 0; k < 2; ++k) {
            const double s = Timed(k == 0 ? ours : reference);
            if (s < 0)
                return {-1, -1};
            if (best[k] < 0 || s < best[k])
                best[k] = s;
        }
    }
    return {best[0], best[1]};
}

bool RunTool(const QString& program, const QStringList& args, const QString& outFile = {})
{
    QProcess p;
    if (!outFile.isEmpty())
        p.setStandardOutputFile(outFile);
    p.start(program, args);
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

struct TCaseResult
{
    const char* Name;
    double Ours;
    double Reference;
    double Target;
};

void Print(const std::vector<TCaseResult>& results)
{
    std::printf("\n%-34s %10s %10s %8s %8s\n", "case", "ours (s)", "ref (s)", "ratio", "target");
    for (const auto& r : results) {
        const double ratio = r.Ours > 0 && r.Reference > 0 ? r.Ours / r.Reference : -1;
        std::printf("%-34s %10.3f %10.3f %8.2f %7.2fx %s\n", r.Name, r.Ours, r.Reference, ratio,
                    r.Target, ratio < 0 ? "FAILED" : (ratio <= r.Target ? "ok" : "slower"));
    }
}

// One file through the backup copy worker, as a backup run drives it: started, waited for,
// freed. Times and attributes are kept, as cp -p keeps them.
bool WorkerCopy(const QString& source, const QString& dest, bool compress = false)
{
    TCopyOptions options {coOverwrite, coAttributes, coTimeStamp};
    if (compress)
        options = TCopyOptions {coOverwrite, coAttributes, coTimeStamp, coCompress};
    TWinCopyThread worker(source, dest, nullptr, options, true, 4 << 20);
    worker.SetOnProgress([](TFileAction, qint64, bool) {});
    worker.Start();
    WaitUntilDone(worker);
    return worker.ErrorCode() == 0;
}

bool RemoveTree(const QString& path)
{
    QFileInfo info(path);
    if (info.isDir())
        return QDir(path).removeRecursively();
    return !info.exists() || QFile::remove(path);
}

TCaseResult BenchCopyBig(const TBenchConfig& config)
{
    const QString in = config.DataDir + QStringLiteral("/big.bin");
    const QString out = config.DataDir + QStringLiteral("/out.bin");
    const auto [ours, ref] = BestOf(
        2, [&] { return RemoveTree(out) && WorkerCopy(in, out); },
        [&] {
            return RemoveTree(out)
                && RunTool(QStringLiteral("cp"), {QStringLiteral("-p"), in, out});
        });
    RemoveTree(out);
    return {"plain copy, 1 large file", ours, ref, 1.1};
}

TCaseResult BenchCopySmall(const TBenchConfig& config)
{
    const QString in = config.DataDir + QStringLiteral("/small");
    const QString out = config.DataDir + QStringLiteral("/out-small");
    const QStringList names = QDir(in).entryList(QDir::Files, QDir::Name);
    const auto [ours, ref] = BestOf(
        2,
        [&] {
            if (!RemoveTree(out) || !QDir().mkpath(out))
                return false;
            for (const QString& name : names)
                if (!WorkerCopy(in + u'/' + name, out + u'/' + name))
                    return false;
            return true;
        },
        [&] {
            return RemoveTree(out)
                && RunTool(QStringLiteral("cp"), {QStringLiteral("-rp"), in, out});
        });
    RemoveTree(out);
    return {"plain copy, small files", ours, ref, 1.1};
}

TCaseResult BenchGzip(const TBenchConfig& config)
{
    const QString in = config.DataDir + QStringLiteral("/big.bin");
    const QString out = config.DataDir + QStringLiteral("/out.gz");
    const auto [ours, ref] = BestOf(
        2, [&] { return RemoveTree(out) && WorkerCopy(in, out, true); },
        [&] {
            return RunTool(QStringLiteral("gzip"), {QStringLiteral("-6"), QStringLiteral("-c"), in},
                           out);
        });
    RemoveTree(out);
    return {"gzip, 1 large file", ours, ref, 1.15};
}

// AES-256 with HMAC through our stream encryption against the bare counter mode of openssl.
TCaseResult BenchAes(const TBenchConfig& config)
{
    const QString in = config.DataDir + QStringLiteral("/big.bin");
    const QString out = config.DataDir + QStringLiteral("/out.enc");
    const auto [ours, ref] = BestOf(
        2,
        [&] {
            TEncryption crypt(PasswordBytes(QStringLiteral("bench password")), 3, 1 << 20);
            TExtFileStream source(in, fmOpenRead);
            TExtFileStream dest(out, fmCreate);
            return crypt.EncryptStreamEx(&source, &dest, false) == orOk;
        },
        [&] {
            return RunTool(QStringLiteral("openssl"),
                           {QStringLiteral("enc"), QStringLiteral("-aes-256-ctr"),
                            QStringLiteral("-K"), QString(64, u'1'), QStringLiteral("-iv"),
                            QString(32, u'0'), QStringLiteral("-in"), in, QStringLiteral("-out"),
                            out});
        });
    QFile::remove(out);
    return {"AES-256 encrypt 1 file", ours, ref, 1.5};
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr,
                     "usage: qv_bench <data folder> [--size-mib N] [--small-files N] "
                     "[--case WORD]\n");
        return 2;
    }
    TBenchConfig config;
    config.DataDir = QDir(args[1]).absolutePath();
    for (int i = 2; i + 1 < args.size(); i += 2) {
        if (args[i] == QStringLiteral("--size-mib"))
            config.BigSize = args[i + 1].toLongLong() << 20;
        else if (args[i] == QStringLiteral("--small-files"))
            config.SmallFiles = args[i + 1].toInt();
        else if (args[i] == QStringLiteral("--case"))
            config.Case = args[i + 1];
    }
    QDir().mkpath(config.DataDir);
    if (!PrepareData(config)) {
        std::fprintf(stderr, "cannot write the test data in %s\n", qPrintable(config.DataDir));
        return 1;
    }
    const std::pair<const char*, TCaseResult (*)(const TBenchConfig&)> cases[] = {
        {"plain copy, 1 large file", BenchCopyBig},
        {"plain copy, small files", BenchCopySmall},
        {"gzip, 1 large file", BenchGzip},
        {"AES-256 encrypt 1 file", BenchAes},
    };
    std::vector<TCaseResult> results;
    for (const auto& [name, bench] : cases)
        if (QString::fromLatin1(name).contains(config.Case))
            results.push_back(bench(config));
    Print(results);
    return 0;
}
