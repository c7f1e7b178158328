// The editor's scan of a source folder (what the type page and the totals show) against find
// listing the sizes of the same files, on the bench tree of the whole-run benchmark: one large
// file and many small ones in subfolders. The scan runs as in the editor, with the busy window
// served between files; both take turns, and the counts must agree.
// Usage: qv_editorscan_bench <data folder> [--size-mib N] [--small-files N] [--runs N]

#include "base/PathUtils.h"
#include "editor/BackupEditor.h"
#include "editor/EditorScan.h"
#include "platform/DateTime.h"
#include "task/TaskData.h"

#include "BenchCommon.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <memory>

using namespace qv;
using namespace qv::bench;

namespace {


// The window of the editor without a window: the busy window's Cancel is never pressed, and
// what is pending is handled as the window does.
class TBenchEditorView : public TEditorView
{
public:
    bool IsEditorVisible() const override { return true; }
    void ShowBusyStatus(const QString&, const QString&, bool, int) override { }
    void HideBusyStatus() override { }
    void BusyStatusText(int, const QString&) override { }
    bool BusyStopped() const override { return false; }
    void ProcessMessages() override { QCoreApplication::processEvents(); }
    void EnableSave(bool) override { }
    void ShowTaskCaption(const QString&, const QString&) override { }
    void ShowMainPage(TEditorPage) override { }
    void ShowSelectionPage(TSelectionPage) override { }
    void ShowToolsPage(TToolsPage) override { }
    QPoint AnchorPos(TEditorAnchor) const override { return {}; }
};

// Files and bytes as find lists them.
bool FindSizes(const QString& root, int& files, qint64& bytes)
{
    QProcess p;
    p.start(QStringLiteral("find"),
            {root, QStringLiteral("-type"), QStringLiteral("f"), QStringLiteral("-printf"),
             QStringLiteral("%s\\n")});
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        return false;
    files = 0;
    bytes = 0;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
        if (!line.isEmpty()) {
            ++files;
            bytes += line.toLongLong();
        }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // As the program does at its start: local times without a look at the zone file each time.
    PinLocalTimeZone();
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    args.removeFirst();
    if (args.isEmpty()) {
        std::fprintf(stderr,
                     "usage: qv_editorscan_bench <data folder> [--size-mib N] "
                     "[--small-files N] [--runs N]\n");
        return 2;
    }
    const QString data = args.takeFirst();
    qint64 bigSize = qint64(512) << 20;
    int smallFiles = 20000;
    int runs = 5;
    while (args.size() >= 2) {
        const QString opt = args.takeFirst();
        const qint64 n = args.takeFirst().toLongLong();
        if (opt == QStringLiteral("--size-mib"))
            bigSize = n << 20;
        else if (opt == QStringLiteral("--small-files"))
            smallFiles = int(n);
        else if (opt == QStringLiteral("--runs"))
            runs = int(n);
    }
    const QString tree = data + QStringLiteral("/tree");
    if (!PrepareTree(tree, bigSize, smallFiles)) {
        std::fprintf(stderr, "cannot write the tree\n");
        return 1;
    }

    TTaskData task;
    TBenchEditorView view;
    TBackupEditor editor(task, view);
    auto owned = std::make_unique<TExtensionList>(task.DefaultPeriod(), sdmNormal);
    TExtensionList& entry = *owned;
    entry.VPath = entry.SPath = AddTrailingDelimiter(tree);
    entry.IsAvailable = true;
    task.SourceDirs.push_back(std::move(owned));

    int found = 0;
    qint64 foundBytes = 0;
    const auto [ours, reference] = BestOf(
        runs, [&] { return editor.Scan().ScanSourceDir(entry, true); },
        [&] { return FindSizes(tree, found, foundBytes); });
    if (ours < 0 || reference < 0) {
        std::fprintf(stderr, "a run failed\n");
        return 1;
    }
    std::printf("%d files, %lld bytes (find: %d files, %lld bytes)\n", entry.TCount,
                static_cast<long long>(entry.IBytes), found, static_cast<long long>(foundBytes));
    Print({{"editor scan vs find -printf %s", ours, reference, 2.0}});
    return entry.TCount == found && entry.IBytes == foundBytes && ours <= 2 * reference ? 0 : 1;
}
