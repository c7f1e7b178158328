// The restore of a plain backup (the scan of the backup tree, then the pass that copies the
// selected files) against cp -a of the same tree, at 20,000 and at 200,000 small files. The
// cost per file must stay flat: the scan looks up the target of every file it adds.
// Usage: qv_restore_bench <data folder> [--runs N] [--small N] [--large N]

#include "base/PathUtils.h"
#include "engine/EngineServices.h"
#include "platform/DateTime.h"
#include "restore/FileTransferList.h"
#include "restore/RestoreEngine.h"
#include "restore/RestoreOptions.h"
#include "restore/RestorePass.h"
#include "restore/RestoreScans.h"

#include "BenchCommon.h"

#include <QCoreApplication>
#include <QDir>

using namespace qv;
using namespace qv::bench;

namespace {

// The run-progress display of a run nobody watches.
class TBenchProgress : public TRunProgressView
{
public:
    // Nothing can cancel or pause the run: requests to stop are dropped and the state reads the
    // same throughout, so the timed work goes through without waiting.
    bool Stopped() const override { return false; }
    void SetStopped(bool) override { }
    bool Paused() const override { return false; }
    int LockStatus() const override { return 0; }
    void SetLockStatus(int) override { }
    void UpdatePrompt(TSourceSelection, const QString&, const QString&, qint64) override { }
    void UpdateTotalProgress(int) override { }
    void WriteStatus(int, const QString&) override { }
    // Questions are answered with no at once, since nobody is there to reply.
    bool Confirm(const QString&) override { return false; }
    void ShowError(const QString&) override { }
    // The password argument is left untouched, so no password is handed back.
    int GetPassword(const QString&, const QString&, bool, QByteArray&) override { return 2; }
    void Refresh() override { }
    void SetDestination(const QString&) override { }
    void SetPrompt(const QString&) override { }
    void SetActionHint(const QString&) override { }
    void SetAction(TFileAction) override { }
    void SetSourceType(TSourceSelection) override { }
    void SetSpeed(const QString&) override { }
    void SetElapsedTime(qint64) override { }
    // Stays normal whatever SetStepStyle() was given; no style is stored.
    TNewProgressBarStyle StepStyle() const override { return npsNormal; }
    void SetStepStyle(TNewProgressBarStyle) override { }
    void SetStepProgress(int) override { }
    void SetStepAmount(qint64) override { }
    void SetTotalProgress(int) override { }
    void SetTempTotalProgress(int) override { }
    void SetTotalAmount(const QString&) override { }
    void SetPauseEnabled(bool) override { }
};

// The outcome of one RestoreTree() call. It is reset at the start of each call, so after several
// runs it describes the last one.
struct TRestoreCounts
{
    // Comes from the scan, while the other two come from the pass; comparing them shows whether
    // the scanned files were all restored.
    int Found = 0;
    int Restored = 0;
    int Errors = 0;
};

// Scan and pass of Backup into a new Target, as a restore of separate files to a selected
// folder with every existing file overwritten.
bool RestoreTree(const QString& backup, const QString& target, TRestoreCounts& counts)
{
    // The old target goes first, so the restore meets no files from an earlier run. CopyTree()
    // does the same, which puts this work on both sides.
    QDir(target).removeRecursively();
    TRestoreOptions options;
    options.Overwrite = orAll;
    TRestoreEngine engine(options);
    TBenchProgress progress;
    engine.SetProgress(&progress);
    engine.ApplyFilter();
    TFileTransferList list;
    int selected = 0;
    int existing = 0;
    counts = {};
    // The scan fills the list that the pass below works through, so the order is fixed. The counts
    // of selected and existing files are required outputs that are not used here.
    engine.Scans().ScanBackupTree(backup, target, QString(), orAll, 0, 0, false, list, selected,
                                  counts.Found, existing);
    int warnings = 0;
    engine.Pass().RestoreLocalFiles(list, counts.Restored, counts.Errors, warnings);
    // An incomplete restore must not pass for a fast one: 20,000 found and 19,999 restored is a
    // failed run even without an error. Warnings do not count against it.
    return counts.Errors == 0 && counts.Restored == counts.Found;
}

// cp must find the target absent. If the folder existed, cp would create the copy one level
// deeper, inside it.
bool CopyTree(const QString& backup, const QString& target)
{
    QDir(target).removeRecursively();
    return RunTool(QStringLiteral("cp"), {QStringLiteral("-a"), backup, target});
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
                     "usage: qv_restore_bench <data folder> [--runs N] [--small N] "
                     "[--large N]\n");
        return 2;
    }
    const QString data = args.takeFirst();
    int runs = 3;
    // Index 0 is the small tree and 1 the large one, here as well as in perFile and names.
    int sizes[2] = {20000, 200000};
    // Options are taken off the list in pairs. A single leftover word is ignored, and an unknown
    // option is dropped with its value.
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
    double perFile[2] = {0, 0};
    bool good = true;
    static const char* names[2] = {"restore, small tree vs cp -a", "restore, large tree vs cp -a"};
    for (int k = 0; k < 2; ++k) {
        // The count is part of the name, so the trees of different sizes lie side by side, such as
        // restore-20000 and restore-200000.
        const QString backup = data + QStringLiteral("/restore-%1").arg(sizes[k]);
        if (!PrepareTree(backup, 0, sizes[k])) {
            std::fprintf(stderr, "cannot write the tree\n");
            return 1;
        }
        const QString target = data + QStringLiteral("/restored");
        // Lives outside the run function, so the messages below can show the counts of the last
        // restore.
        TRestoreCounts counts;
        // The two sides write to different folders, restored and restored-cp, so neither meets the
        // other's files.
        const auto [ours, reference] = BestOf(
            runs, [&] { return RestoreTree(backup, target, counts); },
            [&] { return CopyTree(backup, target + QStringLiteral("-cp")); });
        // Both copies go before the times are checked, so they are also removed when a run failed.
        QDir(target).removeRecursively();
        QDir(target + QStringLiteral("-cp")).removeRecursively();
        // A negative time marks a failed run. The program ends here, since a growth figure needs
        // valid times for both sizes.
        if (ours < 0 || reference < 0) {
            std::fprintf(stderr, "a run failed (%d found, %d restored, %d errors)\n", counts.Found,
                         counts.Restored, counts.Errors);
            return 1;
        }
        std::printf("%d files: %d found, %d restored\n", sizes[k], counts.Found, counts.Restored);
        // Seconds per file: 2 s for 20,000 files is 0.0001 s, printed below as 100 us.
        perFile[k] = ours / sizes[k];
        results.push_back({names[k], ours, reference, 3.0});
        // Once false it stays false. With cp at 1.0 s, 2.9 s of ours passes and 3.2 s does not.
        good = good && ours <= 3 * reference;
    }
    Print(results);
    // Compares our own cost at the two sizes and leaves cp out: 100 us growing to 140 us gives
    // 1.40 and passes, while 160 us gives 1.60 and fails.
    const double growth = perFile[1] / perFile[0];
    std::printf(
        "\ncost per file: %.1f us (small), %.1f us (large), growth %.2fx (target <= 1.5x)\n",
        perFile[0] * 1e6, perFile[1] * 1e6, growth);
    // The exit code is 0 when both trees met the limit against cp and the growth stayed within
    // 1.5, so a script can act on it.
    return good && growth <= 1.5 ? 0 : 1;
}
