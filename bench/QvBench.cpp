// Throughput of the file engine against the standard tools, on the same generated files.
// Usage: qv_bench <data folder> [--size-mib N] [--small-files N] [--case WORD]

#include "files/AesLib.h"
#include "files/CopyThread.h"
#include "files/ExtFileTools.h"
#include "files/WinCopyThread.h"
#include "files/ZipRead.h"
#include "files/ZipWrite.h"

#include "BenchCommon.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>

#include <cstdio>
#include <functional>
#include <random>
#include <vector>

using namespace qv;
using namespace qv::bench;

namespace {

// Times our copy, gzip, encryption and zip code against command line tools and gathers the times
// for one table. main() fills the configuration, PrepareData() makes the input, and the case
// functions then run one after another, each returning its finished rows. They share the data
// folder: the input stays there between runs, while a case writes its output beside it and removes
// it when done. The cases rely on big.bin and small/ being in place, so PrepareData() has to
// succeed first.
struct TBenchConfig
{
    // Absolute, as main() makes it. Tools started with this folder as their working directory also
    // get output paths built from it, which a relative path would break.
    QString DataDir;
    // 1 GiB by default. The operand is widened to 64 bits before the shift, so sizes past 2 GiB
    // fit as well.
    qint64 BigSize = qint64(1) << 30;
    int SmallFiles = 20000;
    QString Case; // only the cases whose name contains it
};

// The generated input, made once and kept between runs.
bool PrepareData(const TBenchConfig& config)
{
    const QString big = config.DataDir + QStringLiteral("/big.bin");
    // The length alone decides whether the file is reused. A missing file reports size 0 and so is
    // written too, for a wanted size above 0.
    if (QFileInfo(big).size() != config.BigSize) {
        std::printf("writing %lld MiB test file...\n", config.BigSize >> 20);
        if (!WriteMixedFile(big, config.BigSize, 1))
            return false;
    }
    const QString small = config.DataDir + QStringLiteral("/small");
    QDir dir(small);
    // The number of files is the test for reuse. A missing folder lists no files and is filled in
    // the same way as one with another count.
    if (dir.entryList(QDir::Files).size() != config.SmallFiles) {
        std::printf("writing %d small files...\n", config.SmallFiles);
        // The old files go first; otherwise a change from 20,000 to 100 files would leave 19,900
        // of them behind.
        dir.removeRecursively();
        QDir().mkpath(small);
        // The fixed seed gives the same sizes and contents whenever the folder is rebuilt, so
        // results stay comparable. Two numbers are drawn per file, the size first and then the
        // content seed; changing that order changes the data.
        std::mt19937_64 rng(2);
        for (int i = 0; i < config.SmallFiles; ++i) {
            // Sizes run from 0 to 65,535 bytes, so empty files can occur. The average is near 32
            // KiB, which makes about 625 MiB for 20,000 files.
            const qint64 size = qint64(rng() % (64 * 1024));
            // The number is padded to five digits: file 7 is f00007.dat.
            if (!WriteMixedFile(small + QStringLiteral("/f%1.dat").arg(i, 5, 10, QChar(u'0')), size,
                                rng()))
                return false;
        }
    }
    return true;
}

// One file through the backup copy worker, as a backup run drives it: started, waited for,
// freed. Times and attributes are kept, as cp -p keeps them.
bool WorkerCopy(const QString& source, const QString& dest, bool compress = false)
{
    TCopyOptions options {coOverwrite, coAttributes, coTimeStamp};
    if (compress)
        options = TCopyOptions {coOverwrite, coAttributes, coTimeStamp, coCompress};
    TWinCopyThread worker(source, dest, nullptr, options, true, 4 << 20);
    // Progress reports are dropped, so no printing is added to the measured copy.
    worker.SetOnProgress([](TFileAction, qint64, bool) {});
    // The error code is read after the wait, when the result is final. The worker is a local
    // object, so the wait also has to come before the function returns.
    worker.Start();
    WaitUntilDone(worker);
    return worker.ErrorCode() == 0;
}

// Removes a file or a whole folder. A path that does not exist counts as success, so the first run
// of a case passes; a failed removal makes the run that called it fail.
bool RemoveTree(const QString& path)
{
    QFileInfo info(path);
    if (info.isDir())
        return QDir(path).removeRecursively();
    return !info.exists() || QFile::remove(path);
}

// Both sides remove the old output inside the function handed to BestOf(), so they carry the same
// extra work. A run counts as good when the removal and the copy both succeed.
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

// Our side starts one worker per file, while cp handles the whole folder in one process, so the
// cost of starting and waiting for workers shows here.
TCaseResult BenchCopySmall(const TBenchConfig& config)
{
    const QString in = config.DataDir + QStringLiteral("/small");
    const QString out = config.DataDir + QStringLiteral("/out-small");
    // Listed once, ahead of the runs, so our side copies from a ready list.
    const QStringList names = QDir(in).entryList(QDir::Files, QDir::Name);
    const auto [ours, ref] = BestOf(
        2,
        [&] {
            // The folder is made anew because the workers get plain file targets inside it. cp
            // makes it itself and must find it absent, or it would copy into out-small/small.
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

// The third argument of WorkerCopy() adds coCompress to the copy options. gzip -c writes to
// standard output, so RunTool() gets the output file as an argument of its own.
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
            // The encryption object is built inside the run, so its setup counts towards our time.
            TEncryption crypt(PasswordBytes(QStringLiteral("bench password")), 3, 1 << 20);
            TExtFileStream source(in, fmOpenRead);
            TExtFileStream dest(out, fmCreate);
            return crypt.EncryptStreamEx(&source, &dest, false) == orOk;
        },
        [&] {
            // -K takes the key itself as 64 hex digits, which is 256 bits, and -iv takes 32
            // digits, the 16 bytes of an AES block. With a raw key openssl has no password to
            // derive one from.
            return RunTool(QStringLiteral("openssl"),
                           {QStringLiteral("enc"), QStringLiteral("-aes-256-ctr"),
                            QStringLiteral("-K"), QString(64, u'1'), QStringLiteral("-iv"),
                            QString(32, u'0'), QStringLiteral("-in"), in, QStringLiteral("-out"),
                            out});
        });
    QFile::remove(out);
    return {"AES-256 encrypt 1 file", ours, ref, 1.5};
}

// The bench tree (the large file and the small ones) as the zip tool packs it, made once and
// kept; the name carries the tree's shape so that another shape gets its own archive.
QString PrepareTreeZip(const TBenchConfig& config)
{
    // With the default sizes this is tree-1024-20000.zip.
    const QString name = config.DataDir
        + QStringLiteral("/tree-%1-%2.zip").arg(config.BigSize >> 20).arg(config.SmallFiles);
    if (QFileInfo::exists(name))
        return name;
    std::printf("zipping the bench tree...\n");
    // Packed under another name and renamed after zip has succeeded, so an interrupted run leaves
    // nothing that the check above would accept as a finished archive.
    const QString partial = config.DataDir + QStringLiteral("/tree-partial.zip");
    // zip adds to an archive that already exists, so a leftover has to go first.
    QFile::remove(partial);
    QProcess p;
    p.setWorkingDirectory(config.DataDir);
    p.start(QStringLiteral("zip"),
            {QStringLiteral("-qr6"), partial, QStringLiteral("big.bin"), QStringLiteral("small")});
    // An empty name reports the failure; BenchZipReadBack() then skips both sides.
    if (!p.waitForFinished(-1) || p.exitCode() != 0 || !QFile::rename(partial, name))
        return QString();
    return name;
}

// List and extract every entry as the restore does: each name through the target check,
// folders made, one worker per file.
bool ReadBackZip(const QString& zipName, const QString& out)
{
    try {
        TZipRead zip(zipName);
        zip.SetOnProgress([](TFileAction, qint64, bool) {});
        zip.ReadDirectory();
        // The folder made last. Neighbouring entries of one folder share a single mkpath() call
        // instead of making one per file.
        QString made;
        for (int i = 0; i < zip.Directory().Count(); ++i) {
            const QString name = zip.Filename(i);
            QString target;
            // The check also fills in the target path, so it comes before any folder is made. One
            // refused name fails the whole read-back.
            if (!ZipEntryTarget(out, name, target))
                return false;
            // A name ending in a slash is a folder entry and its target is the folder itself; for
            // small/f00007.dat it is the parent of the target. An archive that starts with big.bin
            // thus creates the output folder first.
            const QString folder = name.endsWith(u'/') ? target : QFileInfo(target).path();
            if (folder != made && !QDir().mkpath(folder))
                return false;
            made = folder;
            if (!name.endsWith(u'/'))
                zip.ExtractToFile(i, target, false);
        }
    } catch (const EQvError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
        return false;
    }
    return true;
}

TCaseResult BenchZipReadBack(const TBenchConfig& config)
{
    const QString zipName = PrepareTreeZip(config);
    const QString out = config.DataDir + QStringLiteral("/out-unzip");
    // The archive is prepared before this point, so packing it is not timed. Without one both
    // times become -1 and nothing is run.
    const double ours = zipName.isEmpty()
        ? -1
        : BestOfOne(2, [&] { return RemoveTree(out) && ReadBackZip(zipName, out); });
    // -o lets unzip overwrite without asking, so it cannot stop at a prompt.
    const double ref = zipName.isEmpty() ? -1 : BestOfOne(2, [&] {
        return RemoveTree(out)
            && RunTool(QStringLiteral("unzip"),
                       {QStringLiteral("-qq"), QStringLiteral("-o"), zipName, QStringLiteral("-d"),
                        out});
    });
    RemoveTree(out);
    return {"zip read-back (list + extract)", ours, ref, 1.2};
}

// ---- Zip writer

// The bench tree: the large file and the small files, relative to the data folder.
QStringList BenchTree(const TBenchConfig& config)
{
    // The large file comes first, as in the tools' arguments. The small ones follow in the order
    // the folder yields them, unsorted.
    QStringList files {QStringLiteral("big.bin")};
    QDirIterator it(config.DataDir + QStringLiteral("/small"), QDir::Files);
    while (it.hasNext())
        files << QStringLiteral("small/") + it.nextFileInfo().fileName();
    return files;
}

// An exception from the writer is printed and turned into a failed run, so the other contenders
// still get their turn.
bool WriterZip(const TBenchConfig& config, const QStringList& files, const QString& out,
               const QByteArray& password)
{
    try {
        TZipWrite zip(out, config.DataDir, password, 3, 4 << 20);
        zip.SetOnProgress([](TFileAction, qint64, bool) {});
        for (const QString& f : files)
            zip.AddFile(config.DataDir + u'/' + f, true);
        // A zip archive ends with the directory of its entries, so this follows the last
        // AddFile().
        zip.WriteDirectory();
    } catch (const EQvError& e) {
        std::fprintf(stderr, "zip writer: %s\n", qPrintable(e.Message()));
        return false;
    }
    return true;
}

// The working directory lets the tools store names relative to the data folder. The result is
// false if the program did not start, crashed or returned a nonzero code.
bool ToolIn(const QString& dir, const QString& program, const QStringList& args)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(program, args);
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Deflate and AES-256 archives of the tree against zip -r -6 and 7-Zip's zip at level 5 (which
// compresses several files at once on its threads).
std::vector<TCaseResult> BenchZipWriter(const TBenchConfig& config)
{
    const QStringList files = BenchTree(config);
    const QString out = config.DataDir + QStringLiteral("/out.zip");
    const auto ours = [&](const QByteArray& password) {
        return BestOfOne(
            2, [&] { return RemoveTree(out) && WriterZip(config, files, out, password); });
    };
    // The removal matters for correctness here: both zip and 7zz add to an existing archive, so a
    // second run would otherwise update the first one's output.
    const auto tool = [&](const QString& program, const QStringList& args) {
        return BestOfOne(2,
                         [&] { return RemoveTree(out) && ToolIn(config.DataDir, program, args); });
    };
    const QStringList tree {QStringLiteral("big.bin"), QStringLiteral("small")};
    const double plain = ours({});
    const double aes = ours("bench password");
    const double zip = tool(
        QStringLiteral("zip"),
        QStringList {QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("-6"), out} + tree);
    const double sevenZip = tool(QStringLiteral("7zz"),
                                 QStringList {QStringLiteral("a"), QStringLiteral("-bd"),
                                              QStringLiteral("-tzip"), QStringLiteral("-mx=5"), out}
                                     + tree);
    // -mem=AES256 is needed because 7-Zip uses the older ZipCrypto for zip archives by default.
    // The password is the same as on our side.
    const double sevenZipAes
        = tool(QStringLiteral("7zz"),
               QStringList {QStringLiteral("a"), QStringLiteral("-bd"), QStringLiteral("-tzip"),
                            QStringLiteral("-mx=5"), QStringLiteral("-mem=AES256"),
                            QStringLiteral("-pbench password"), out}
                   + tree);
    RemoveTree(out);
    // Five measurements give three rows: our plain time is used twice, against zip and against
    // 7zz.
    return {{"zip writer deflate vs zip -r -6", plain, zip, 1.15},
            {"zip writer deflate vs 7zz -mx=5", plain, sevenZip, 2.0},
            {"zip writer AES-256 vs 7zz AES-256", aes, sevenZipAes, 2.0}};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr,
                     "usage: qv_bench <data folder> [--size-mib N] [--small-files N] "
                     "[--case WORD]\n");
        return 2;
    }
    TBenchConfig config;
    config.DataDir = QDir(args[1]).absolutePath();
    // Options are read as pairs of name and value. A last option without a value is ignored, and
    // an unknown one is skipped together with its value.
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
    // The names here are what --case is matched against, before anything runs; the printed names
    // come from the results.
    const std::pair<const char*, TCaseResult (*)(const TBenchConfig&)> cases[] = {
        {"plain copy, 1 large file", BenchCopyBig},
        {"plain copy, small files", BenchCopySmall},
        {"gzip, 1 large file", BenchGzip},
        {"AES-256 encrypt 1 file", BenchAes},
    };
    std::vector<TCaseResult> results;
    // The match is case-sensitive and finds the word anywhere: "plain" selects both copy cases,
    // and "zip" selects gzip along with the two zip groups below. Without --case all of them run.
    for (const auto& [name, bench] : cases)
        if (QString::fromLatin1(name).contains(config.Case))
            results.push_back(bench(config));
    // This group is chosen by its short name, not by its three row names.
    if (QStringLiteral("zip writer").contains(config.Case))
        for (const TCaseResult& r : BenchZipWriter(config))
            results.push_back(r);
    if (QStringLiteral("zip read-back").contains(config.Case))
        results.push_back(BenchZipReadBack(config));
    Print(results);
    return 0;
}
