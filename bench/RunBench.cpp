// Whole backup runs of the main program against the tools people use instead, on one tree of a
// large file and many small ones: a plain copy (first run, unchanged re-run, a few files
// touched) against rsync -a and cp -a, one zip archive against zip -r -6, the same archive with
// AES-256 against ours without and against 7zz, and how the cost and the memory of a plain run
// grow from 20,000 to 200,000 small files. Each run of ours is an unattended run of Qarvon from
// the command line; the tools run as processes; ours and theirs take turns.
// Usage: qv_run_bench <data folder> <Qarvon executable> [--size-mib N] [--small-files N]
//                     [--large-files N] [--case WORD] [--runs N]

#include "task/Crypt.h"

#include "BenchCommon.h"
#include "QarvonTask.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>

#include <string_view>

#include <unistd.h>
#include <utime.h>

using namespace qv;
using namespace qv::bench;

namespace {

// Times complete processes, from start to exit, and compares them row by row. Bench() prepares the
// tree, writes the task files through TOurTask, and has Alternate() or BestOf() run the
// contenders; main() prints the rows it returns. The time of a task with nothing to copy is
// measured first and stored with the rows at the end. The cases share folders on disk and their
// order matters: the re-run cases need the full copies that the first-run case leaves behind, so
// those are cleaned up after them.
struct TRunBenchConfig
{
    QString DataDir;
    // Made absolute by main(), so a bare name means a file in the current folder and is not looked
    // up in PATH.
    QString Qarvon;
    // 512 MiB by default.
    qint64 BigSize = qint64(512) << 20;
    int SmallFiles = 20000;
    // With 0 the second tree of the growth case is left out, and with it the comparison line.
    int LargeFiles = 200000;
    // At least 1, which main() enforces; with no rounds Alternate() would report every contender
    // as failed.
    int Runs = 3;
    QString Case;
};

// Shared by both sides: our task file gets it in its stored form, and 7zz gets it as it is.
const QString ZipPassword = QStringLiteral("bench-password-2026");

// Empties a destination and then flushes pending writes, so that data left from one run is not
// still being written during the next timed one. A missing path does no harm.
void Clean(const QString& path)
{
    QFileInfo info(path);
    if (info.isDir())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
    ::sync();
}

// Runs a tool in a given folder so that archives store relative names. It is false if the tool did
// not start, crashed or returned a nonzero code.
bool RunIn(const QString& dir, const QString& program, const QStringList& args)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    // Nothing here reads the output, and QProcess would otherwise collect it in memory.
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(program, args);
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// One task of ours with its own settings, task folder and log.
class TOurTask
{
public:
    TOurTask(const QString& work, const QString& name, const QString& json)
        : FWork(work)
        , FTask(work + QStringLiteral("/tasks/") + name + QStringLiteral(".buj"))
    {
        // The folder must exist before the task writer creates a file in it.
        QDir().mkpath(work + QStringLiteral("/tasks"));
        // A failure is remembered instead of reported to the caller; Run() then returns false, and
        // the measurement counts as failed.
        FOk = WriteTaskFile(json, FTask);
    }

    // Can be called repeatedly on the one task file, so writing the task stays out of the timing.
    // A prefix runs the program through another one, as PeakMemory() does.
    bool Run(const QString& qarvon, const QStringList& prefix = {}) const
    {
        return FOk && RunQarvon(qarvon, FWork, FTask, prefix);
    }

private:
    QString FWork;
    // Built from the task's name, so a second task of the same name in the same work folder
    // replaces the file of the first.
    QString FTask;
    bool FOk = false;
};

// Extra is inserted as it stands after the list of sources, so it must be empty or start with a
// comma and hold valid JSON members.
QString TaskJson(const QString& source, const QString& dest, const QString& log,
                 const QString& extra = {})
{
    // One arg() call with all four values fills the places in a single pass, so a "%1" inside a
    // path is not taken for a place to fill.
    return QStringLiteral(R"({"destination": %1, "method": "update",
"log": {"mode": 1, "name": %2}, "sources": [{"path": %3}]%4})")
        .arg(JsonQuoted(dest), JsonQuoted(log), JsonQuoted(source), extra);
}

// Peak resident memory in KiB of one run of ours, from /usr/bin/time -v; -1 when unknown.
qint64 PeakMemory(const TOurTask& task, const QString& qarvon, const QString& report)
{
    // -o sends the report to a file, which keeps it apart from whatever the program itself prints.
    if (!task.Run(qarvon, {QStringLiteral("/usr/bin/time"), QStringLiteral("-v"),
                           QStringLiteral("-o"), report}))
        return -1;
    QFile f(report);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    static const QRegularExpression re(QStringLiteral("Maximum resident set size \\(kbytes\\): (\\d+)"));
    const auto m = re.match(QString::fromUtf8(f.readAll()));
    // For a report line ending in "(kbytes): 51200" the result is 51200; a report without that
    // line gives -1.
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

// Alternating runs: each contender's destination is emptied before its run, outside the
// timing. Best seconds per contender, negative when one failed.
std::vector<double> Alternate(int runs, const std::vector<std::function<bool()>>& contenders,
                              const std::vector<std::function<void()>>& before)
{
    // -1 means that there is no time yet. Failures are kept in a list of their own because a
    // contender can fail after a good run.
    std::vector<double> best(contenders.size(), -1);
    std::vector<bool> failed(contenders.size(), false);
    // The rounds are the outer loop, so three contenders run as A B C, A B C. A slow change in the
    // machine's load then touches all of them, not one.
    for (int i = 0; i < runs; ++i)
        for (size_t k = 0; k < contenders.size(); ++k) {
            // A failed contender is left out of later rounds while the others go on.
            if (failed[k])
                continue;
            // Indexed like contenders, so both lists need the same length; an empty function means
            // that nothing is prepared.
            if (before[k])
                before[k]();
            const double s = Timed(contenders[k]);
            // The smallest time is kept: 5.2, 4.8 and 5.0 s give 4.8.
            if (s < 0)
                failed[k] = true;
            else if (best[k] < 0 || s < best[k])
                best[k] = s;
        }
    // One failure outweighs earlier good times: 5.2 s followed by a failed run ends as -1.
    for (size_t k = 0; k < best.size(); ++k)
        if (failed[k])
            best[k] = -1;
    return best;
}

// Gives every hundredth small file a modification time of its own for round Round.
void TouchOnePercent(const QString& small, int round)
{
    // A day back plus 10 s per round, so a later round always sets a newer time than the one
    // before and the files count as changed again.
    const qint64 base = QDateTime::currentSecsSinceEpoch() - 86400 + round * 10;
    int i = 0;
    QDirIterator it(small, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Takes the files numbered 0, 100, 200 and so on in listing order, which is 200 out of
        // 20,000.
        if (i++ % 100 != 0)
            continue;
        // Sets the access and modification times alone. Content and size stay the same, so the
        // time is the one sign of a change.
        struct utimbuf t {time_t(base), time_t(base)};
        ::utime(QFile::encodeName(path).constData(), &t);
    }
}

// True when the word from --case occurs in the row name, in upper or lower case. Without --case
// all rows are wanted.
bool Wanted(const TRunBenchConfig& config, const char* name)
{
    return QString::fromLatin1(name).contains(config.Case, Qt::CaseInsensitive);
}

std::vector<TCaseResult> Bench(const TRunBenchConfig& config)
{
    std::vector<TCaseResult> results;
    const QString& q = config.Qarvon;
    const QString tree = config.DataDir + QStringLiteral("/tree");
    const QString out = config.DataDir + QStringLiteral("/out");
    const QString work = config.DataDir + QStringLiteral("/work");
    // Settings, tasks and the log of an earlier benchmark go, so they cannot influence this one.
    QDir(work).removeRecursively();
    QDir().mkpath(out);
    QDir().mkpath(work);
    const QString log = work + QStringLiteral("/run.log");
    if (!PrepareTree(tree, config.BigSize, config.SmallFiles)) {
        std::fprintf(stderr, "cannot write the tree\n");
        return results;
    }

    // The fixed part of every run of ours: a task whose source folder is empty.
    const QString emptySource = config.DataDir + QStringLiteral("/empty");
    QDir().mkpath(emptySource);
    const QString emptyDest = out + QStringLiteral("/empty");
    const TOurTask empty(work, QStringLiteral("empty"), TaskJson(emptySource, emptyDest, log));
    // Measured in all cases, whatever --case selects, because the loop at the end needs it.
    const double fixed = BestOfOne(config.Runs, [&] { return empty.Run(config.Qarvon); });
    Clean(emptyDest);

    const QString oursDir = out + QStringLiteral("/ours");
    const QString rsyncDir = out + QStringLiteral("/rsync");
    const QString cpDir = out + QStringLiteral("/cp");
    const TOurTask plain(work, QStringLiteral("plain"), TaskJson(tree, oursDir, log));
    auto ours = [&] { return plain.Run(q); };
    // The slash after the source makes rsync copy the contents of the tree, not the folder itself.
    auto rsync = [&] {
        return RunTool(QStringLiteral("rsync"), {QStringLiteral("-a"), tree + u'/', rsyncDir + u'/'});
    };
    // Relies on cpDir being absent, so that it becomes the copy itself; the Clean() before each
    // run sees to that.
    auto cp = [&] { return RunTool(QStringLiteral("cp"), {QStringLiteral("-a"), tree, cpDir}); };

    const char* first1 = "plain first run vs rsync -a";
    const char* first2 = "plain first run vs cp -a";
    // Three contenders are timed once and give two rows, so wanting one of them produces both.
    if (Wanted(config, first1) || Wanted(config, first2)) {
        const auto t = Alternate(config.Runs, {ours, rsync, cp},
                                 {[&] { Clean(oursDir); }, [&] { Clean(rsyncDir); },
                                  [&] { Clean(cpDir); }});
        results.push_back({first1, t[0], t[1], 1.0});
        results.push_back({first2, t[0], t[2], 1.3});
        // Our copy and that of rsync are kept, because the re-run cases start from them.
        Clean(cpDir);
    }

    const char* again = "unchanged re-run vs rsync -a";
    const char* touched = "1% touched vs rsync -a";
    if (Wanted(config, again) || Wanted(config, touched)) {
        // Both destinations hold the tree before the timed runs.
        if (!QFileInfo::exists(oursDir))
            (void)ours();
        // A destination is missing when --case left out the first-run case; this filling run is
        // not timed.
        if (!QFileInfo::exists(rsyncDir))
            (void)rsync();
        if (Wanted(config, again)) {
            // Nothing is cleaned between these runs, since the point is that the destinations are
            // already complete.
            const auto [o, r] = BestOf(config.Runs, ours, rsync);
            results.push_back({again, o, r, 1.5});
        }
        if (Wanted(config, touched)) {
            int round = 0;
            // The files are touched once per round, before our run. rsync comes second and has no
            // step of its own, so it meets the same changed files.
            const auto t = Alternate(config.Runs, {ours, rsync},
                                     {[&] { TouchOnePercent(tree + QStringLiteral("/small"), ++round); },
                                      {}});
            results.push_back({touched, t[0], t[1], 1.5});
        }
    }
    Clean(oursDir);
    Clean(rsyncDir);

    const QString zipOurs = out + QStringLiteral("/zip-ours");
    const QString zipAes = out + QStringLiteral("/zip-aes");
    const QString zipRef = out + QStringLiteral("/ref.zip");
    const QString zipRef7 = out + QStringLiteral("/ref7.zip");
    // Starts with a comma because TaskJson() appends it to the object; the AES task extends it
    // further.
    const QString zipExtra
        = QStringLiteral(R"(, "layout": 4, "form": "zip", "zip_name": "bench")");
    const TOurTask zip(work, QStringLiteral("zip"), TaskJson(tree, zipOurs, log, zipExtra));
    // arg() applies to the second literal alone. It inserts the stored form of the password,
    // quoted for JSON.
    const TOurTask aes(work, QStringLiteral("aes"),
                       TaskJson(tree, zipAes, log,
                                zipExtra + QStringLiteral(R"(, "encrypt": 3, "password": %1)")
                                               .arg(JsonQuoted(EncryptStoredPassword(ZipPassword)))));
    // The tools run in the parent folder and get the bare folder name, so the entries start with
    // tree/ and not with an absolute path.
    const QString parent = QFileInfo(tree).absolutePath();
    const QString base = QFileInfo(tree).fileName();
    const char* zipName = "zip archive vs zip -r -6";
    if (Wanted(config, zipName)) {
        // The archives are removed before each run because zip would otherwise update the old one
        // instead of packing from scratch.
        const auto t = Alternate(
            config.Runs,
            {[&] { return zip.Run(q); },
             [&] {
                 return RunIn(parent, QStringLiteral("zip"),
                              {QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("-6"),
                               zipRef, base});
             }},
            {[&] { Clean(zipOurs); }, [&] { Clean(zipRef); }});
        results.push_back({zipName, t[0], t[1], 1.1});
    }
    const char* aesOurs = "AES zip vs our plain zip";
    const char* aes7 = "AES zip vs 7zz -mem=AES256";
    // Our plain zip is timed again here, so that both sides of the first row come from the same
    // alternating rounds and the case works without the one above.
    if (Wanted(config, aesOurs) || Wanted(config, aes7)) {
        const auto t = Alternate(
            config.Runs,
            {[&] { return aes.Run(q); }, [&] { return zip.Run(q); },
             [&] {
                 return RunIn(parent, QStringLiteral("7zz"),
                              {QStringLiteral("a"), QStringLiteral("-tzip"),
                               QStringLiteral("-mem=AES256"), QStringLiteral("-p") + ZipPassword,
                               QStringLiteral("-bso0"), QStringLiteral("-bsp0"), zipRef7, base});
             }},
            {[&] { Clean(zipAes); }, [&] { Clean(zipOurs); }, [&] { Clean(zipRef7); }});
        results.push_back({aesOurs, t[0], t[1], 1.2});
        results.push_back({aes7, t[0], t[2], 1.0});
    }
    Clean(zipOurs);
    Clean(zipAes);
    Clean(zipRef);
    Clean(zipRef7);

    // The growth: small files only, the bench tree's and ten times as many.
    const char* small1 = "small files only vs rsync -a";
    const char* large1 = "many small files vs rsync -a";
    if (Wanted(config, small1) || Wanted(config, large1)) {
        struct TGrowth
        {
            const char* Name;
            QString Source;
            int Count;
        };
        // The small folder itself is the source, so the large file stays out of the cost per file.
        std::vector<TGrowth> trees {{small1, tree + QStringLiteral("/small"), config.SmallFiles}};
        if (config.LargeFiles > 0) {
            const QString many = config.DataDir + QStringLiteral("/many");
            if (!PrepareTree(many, 0, config.LargeFiles)) {
                std::fprintf(stderr, "cannot write the large tree\n");
                return results;
            }
            trees.push_back({large1, many + QStringLiteral("/small"), config.LargeFiles});
        }
        // Seconds per file and peak memory in KiB, in the same order as trees.
        std::vector<std::pair<double, qint64>> perFile;
        for (const TGrowth& g : trees) {
            // Both trees use the same task name, so the second pass writes the task file anew with
            // its own source.
            const TOurTask task(work, QStringLiteral("growth"), TaskJson(g.Source, oursDir, log));
            const auto t = Alternate(config.Runs, {[&] { return task.Run(q); },
                                                   [&] {
                                                       return RunTool(QStringLiteral("rsync"),
                                                                      {QStringLiteral("-a"),
                                                                       g.Source + u'/',
                                                                       rsyncDir + u'/'});
                                                   }},
                                     {[&] { Clean(oursDir); }, [&] { Clean(rsyncDir); }});
            results.push_back({g.Name, t[0], t[1], 1.0});
            Clean(oursDir);
            // Memory is taken in a run of its own, so /usr/bin/time is not part of the timed ones.
            // The destination was emptied just before, which makes this a first run too.
            const qint64 peak = PeakMemory(task, q, work + QStringLiteral("/time.txt"));
            perFile.push_back({t[0] / g.Count, peak});
            Clean(oursDir);
            Clean(rsyncDir);
        }
        std::printf("\n%-34s %12s %14s\n", "growth (ours, plain first run)", "us per file",
                    "peak RSS (KiB)");
        for (size_t i = 0; i < perFile.size(); ++i)
            std::printf("%-34s %12.1f %14lld\n",
                        QStringLiteral("%1 small files").arg(trees[i].Count).toUtf8().constData(),
                        perFile[i].first * 1e6, perFile[i].second);
        // The comparison needs both trees and a valid time and memory figure for the small one;
        // failures show up as negative values.
        if (perFile.size() == 2 && perFile[0].first > 0 && perFile[0].second > 0) {
            std::printf("per-file cost %.2fx (target 1.0x +-20%%); memory %.0f bytes more per "
                        "file (target < 1024)\n",
                        perFile[1].first / perFile[0].first,
                        double(perFile[1].second - perFile[0].second) * 1024.0
                            / double(trees[1].Count - trees[0].Count));
        }
    }
    for (TCaseResult& r : results)
        // Ours against ours has the fixed part on both sides.
        if (std::string_view(r.Name) != aesOurs)
            r.Fixed = fixed;
    return results;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: qv_run_bench <data folder> <Qarvon executable> [--size-mib N] "
                             "[--small-files N] [--large-files N] [--case WORD] [--runs N]\n");
        return 2;
    }
    TRunBenchConfig config;
    // Absolute because tools are started in other folders and the task files hold paths built from
    // this one.
    config.DataDir = QDir(args[1]).absolutePath();
    config.Qarvon = QFileInfo(args[2]).absoluteFilePath();
    // Options are read in pairs after the two required arguments. An unknown one is skipped with
    // its value, and a last one without a value is ignored.
    for (int i = 3; i + 1 < args.size(); i += 2) {
        if (args[i] == QStringLiteral("--size-mib"))
            config.BigSize = args[i + 1].toLongLong() << 20;
        else if (args[i] == QStringLiteral("--small-files"))
            config.SmallFiles = args[i + 1].toInt();
        else if (args[i] == QStringLiteral("--large-files"))
            config.LargeFiles = args[i + 1].toInt();
        else if (args[i] == QStringLiteral("--case"))
            config.Case = args[i + 1];
        else if (args[i] == QStringLiteral("--runs"))
            config.Runs = std::max(1, args[i + 1].toInt());
    }
    QDir().mkpath(config.DataDir);
    Print(Bench(config));
    return 0;
}
