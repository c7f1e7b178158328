// The selection of a free-space cleanup at 20,000 and at 200,000 small files: the local scan of
// a backup folder followed by the restriction to the oldest files that free half of its bytes,
// against find and sort of the same tree; and the restriction alone over a list of that many
// files in scan order whose times are shuffled, so that the files kept lie all over the list.
// The cost per file must stay flat: the files kept are looked up in a set, and the list is
// rebuilt once rather than shrunk entry by entry.
// Usage: qv_cleanup_bench <data folder> [--runs N] [--small N] [--large N]

#include "base/PathUtils.h"
#include "maintenance/CleanupEngine.h"
#include "maintenance/CleanupOptions.h"
#include "maintenance/CleanupRules.h"
#include "maintenance/CleanupScan.h"
#include "platform/DateTime.h"
#include "restore/FileTransferList.h"

#include "BenchCommon.h"

#include <QCoreApplication>

#include <cmath>

using namespace qv;
using namespace qv::bench;

namespace {

struct TSelection
{
    int Found = 0; // files the scan selected
    int Kept = 0; // files left after the restriction
};

int FileCount(const TFileTransferList& list)
{
    int n = 0;
    for (int i = 0; i < list.Count(); ++i)
        n += IsFileEntry(list.GetFileType(i)) ? 1 : 0;
    return n;
}

qint64 FileBytes(const TFileTransferList& list)
{
    qint64 n = 0;
    for (int i = 0; i < list.Count(); ++i)
        if (IsFileEntry(list.GetFileType(i)))
            n += list.GetFileTransferInfo(i).FSize;
    return n;
}

// The selection of a cleanup of every file of Tree without synchronisation, then the
// restriction to the oldest files that free half of the bytes found.
bool SelectForSpace(const QString& tree, TSelection& s)
{
    TCleanupOptions options;
    options.Dir = tree;
    options.AgeMode = 0;
    options.DelVol = true;
    TCleanupEngine engine(options);
    const TCleanupRules rules(options, false, std::floor(Now()));
    TFileTransferList list;
    TLocalCleanupScan scan(engine, rules, list);
    if (scan.ScanRoots(AddTrailingDelimiter(tree)) != 1)
        return false;
    s.Found = FileCount(list);
    RestrictToFreeSpace(list, FileBytes(list) / 2);
    s.Kept = FileCount(list);
    return s.Found > 0 && s.Kept > 0 && s.Kept < s.Found;
}

bool FindAndSort(const QString& tree)
{
    return RunTool(
        QStringLiteral("bash"),
        {QStringLiteral("-c"),
         QStringLiteral("find \"$1\" -type f -printf '%T@ %s %p\\n' | sort -n >/dev/null"),
         QStringLiteral("bash"), tree});
}

// A list as the scan makes it: a heading, and folders of 500 files whose times and sizes are
// random.
void FillSynthetic(TFileTransferList& list, int count)
{
    std::mt19937_64 rng(7);
    list.Clear();
    list.AddItem(QStringLiteral("/backup/"), ftRoot, QStringLiteral("/backup/"), TDateTime(0),
                 qint64(0), 0);
    QString folder;
    for (int i = 0; i < count; ++i) {
        if (i % 500 == 0) {
            folder = QStringLiteral("/backup/d%1").arg(i / 500, 3, 10, QChar(u'0'));
            list.AddAndSelectItem(QStringLiteral("./d%1").arg(i / 500), ftDir, folder, QString(), 0,
                                  0);
        }
        const QString name = QStringLiteral("f%1.dat").arg(i, 6, 10, QChar(u'0'));
        const TDateTime time = 45000.0 + double(rng() % 10000000) / 1000.0;
        const qint64 size = 200 + qint64(rng() % (8 * 1024 - 200));
        list.AddItem(name, ftFile, folder + u'/' + name, QString(), time, 0x20, 0, size, size,
                     false, false, false, true);
    }
}

// The best time of the restriction alone, in seconds; the list is built again before each run.
double RestrictOnly(int runs, int count, int& kept)
{
    double best = -1;
    TFileTransferList list;
    for (int r = 0; r < runs; ++r) {
        FillSynthetic(list, count);
        const qint64 half = FileBytes(list) / 2;
        const double s = Timed([&] {
            RestrictToFreeSpace(list, half);
            return true;
        });
        kept = FileCount(list);
        if (best < 0 || s < best)
            best = s;
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    PinLocalTimeZone();
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    args.removeFirst();
    if (args.isEmpty()) {
        std::fprintf(stderr,
                     "usage: qv_cleanup_bench <data folder> [--runs N] [--small N] [--large N]\n");
        return 2;
    }
    const QString data = args.takeFirst();
    int runs = 3;
    int sizes[2] = {20000, 200000};
    while (args.size() >= 2) {
        const QString opt = args.takeFirst();
        const int n = args.takeFirst().toInt();
        if (opt == QStringLiteral("--runs"))
            runs = n;
        else if (opt == QStringLiteral("--small"))
            sizes[0] = n;
        else if (opt == QStringLiteral("--large"))
            sizes[1] = n;
    }

    std::vector<TCaseResult> results;
    double scanPerFile[2] = {0, 0};
    double restrictPerFile[2] = {0, 0};
    bool good = true;
    static const char* names[2]
        = {"free-space cleanup, small tree", "free-space cleanup, large tree"};
    for (int k = 0; k < 2; ++k) {
        const QString root = data + QStringLiteral("/cleanup-%1").arg(sizes[k]);
        if (!PrepareTree(root, 0, sizes[k])) {
            std::fprintf(stderr, "cannot write the tree\n");
            return 1;
        }
        const QString tree = root + QStringLiteral("/small");
        TSelection s;
        const auto [ours, reference] = BestOf(
            runs, [&] { return SelectForSpace(tree, s); }, [&] { return FindAndSort(tree); });
        if (ours < 0 || reference < 0) {
            std::fprintf(stderr, "a run failed (%d found, %d kept)\n", s.Found, s.Kept);
            return 1;
        }
        int kept = 0;
        const double restrict = RestrictOnly(runs, sizes[k], kept);
        std::printf("%d files: %d selected, %d kept for the space; synthetic list: %d kept\n",
                    sizes[k], s.Found, s.Kept, kept);
        scanPerFile[k] = ours / sizes[k];
        restrictPerFile[k] = restrict / sizes[k];
        results.push_back({names[k], ours, reference, 3.0});
        good = good && s.Found == sizes[k];
    }
    Print(results);
    const double scanGrowth = scanPerFile[1] / scanPerFile[0];
    const double restrictGrowth = restrictPerFile[1] / restrictPerFile[0];
    std::printf("\nscan and restriction per file: %.0f ns (small), %.0f ns (large), growth %.2fx\n",
                scanPerFile[0] * 1e9, scanPerFile[1] * 1e9, scanGrowth);
    std::printf("restriction alone per file:    %.0f ns (small), %.0f ns (large), growth %.2fx\n",
                restrictPerFile[0] * 1e9, restrictPerFile[1] * 1e9, restrictGrowth);
    std::printf("(target: growth <= 1.5x)\n");
    return good && scanGrowth <= 1.5 && restrictGrowth <= 1.5 ? 0 : 1;
}
