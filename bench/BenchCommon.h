// What the benchmark programs share: the generated input, timing with alternating runs, the
// standard tools as processes, and the table of results.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>
#include <random>
#include <utility>
#include <vector>

namespace qv::bench {

// Blocks of random bytes, repeated words and runs of one byte: about half of it compresses.
inline QByteArray MixedBlock(std::mt19937_64& rng, int size)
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

inline bool WriteMixedFile(const QString& name, qint64 size, quint64 seed)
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

// Count small files of 200 B to 8 KiB in Dir, a quarter of them random, the rest mixed: flat
// ("f00000.dat", …) or, with PerFolder, in subfolders of that many files ("d000/f000000.dat").
inline bool WriteSmallFiles(const QString& dir, int count, int perFolder = 0)
{
    std::mt19937_64 rng(3);
    const int width = count >= 100000 ? 6 : 5;
    for (int i = 0; i < count; ++i) {
        const qint64 size = 200 + qint64(rng() % (8 * 1024 - 200));
        QString folder = dir;
        if (perFolder > 0) {
            folder += QStringLiteral("/d%1").arg(i / perFolder, 3, 10, QChar(u'0'));
            if (i % perFolder == 0 && !QDir().mkpath(folder))
                return false;
        }
        QFile f(folder + QStringLiteral("/f%1.dat").arg(i, width, 10, QChar(u'0')));
        if (!f.open(QIODevice::WriteOnly))
            return false;
        QByteArray data;
        if (i % 4 == 0) {
            data.resize(size);
            for (auto& c : data)
                c = char(rng());
        } else {
            data = MixedBlock(rng, int(size));
        }
        if (f.write(data) != size)
            return false;
    }
    return true;
}

// The tree of the benchmarks: the big file (none for BigSize 0) and Count small files in
// subfolders of 500, made once and reused by every benchmark (a stamp file beside it tells).
inline bool PrepareTree(const QString& root, qint64 bigSize, int count)
{
    const QString stamp = root + QStringLiteral(".made");
    const QByteArray want = QByteArray::number(bigSize) + ',' + QByteArray::number(count);
    QFile s(stamp);
    if (s.open(QIODevice::ReadOnly) && s.readAll() == want)
        return true;
    s.close();
    std::printf("writing %s (%d small files%s)...\n", qPrintable(root), count,
                bigSize > 0 ? " and the large file" : "");
    std::fflush(stdout);
    QDir(root).removeRecursively();
    QDir().mkpath(root + QStringLiteral("/small"));
    if (bigSize > 0 && !WriteMixedFile(root + QStringLiteral("/big.bin"), bigSize, 1))
        return false;
    if (!WriteSmallFiles(root + QStringLiteral("/small"), count, 500))
        return false;
    return s.open(QIODevice::WriteOnly) && s.write(want) == want.size();
}

// Seconds of one run; negative when it failed.
inline double Timed(const std::function<bool()>& run)
{
    QElapsedTimer timer;
    timer.start();
    return run() ? double(timer.nsecsElapsed()) / 1e9 : -1;
}

// The best of a few runs of ours and of the reference, in seconds (negative when a run failed).
// The two take turns, so that what the machine does meanwhile (write-back of earlier output,
// other jobs) weighs on both alike rather than on whichever runs first.
inline std::pair<double, double> BestOf(int runs, const std::function<bool()>& ours,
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

// The best of a few runs of one command, in seconds (negative when a run failed).
inline double BestOfOne(int runs, const std::function<bool()>& run)
{
    double best = -1;
    for (int i = 0; i < runs; ++i) {
        const double s = Timed(run);
        if (s < 0)
            return -1;
        if (best < 0 || s < best)
            best = s;
    }
    return best;
}

inline bool RunTool(const QString& program, const QStringList& args, const QString& outFile = {})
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
    // A run of ours with nothing to do (start delay, connection, listing, saving the task), when
    // measured: the fixed part of every run.
    double Fixed = -1;
};

inline void Print(const std::vector<TCaseResult>& results)
{
    std::printf("\n%-34s %10s %10s %8s %8s\n", "case", "ours (s)", "ref (s)", "ratio", "target");
    for (const auto& r : results) {
        const double ratio = r.Ours > 0 && r.Reference > 0 ? r.Ours / r.Reference : -1;
        std::printf("%-34s %10.3f %10.3f %8.2f %7.2fx %s\n", r.Name, r.Ours, r.Reference, ratio,
                    r.Target, ratio < 0 ? "FAILED" : (ratio <= r.Target ? "ok" : "slower"));
        if (r.Fixed >= 0 && r.Reference > 0)
            std::printf("    a run with nothing to copy takes %.3f s; without it: %.2f\n", r.Fixed,
                        (r.Ours - r.Fixed) / r.Reference);
    }
}

} // namespace qv::bench
