// The editor's scans of source directories: the files and bytes a backup would take from each
// source, split by file type into the entry's two type lists, counted with the run's own
// selection rules (tags, links and mount points, type lists, name, attribute, size and date
// filters); the totals text and the labels that show it.
#pragma once

#include "platform/DateTime.h"
#include "task/ExtList.h"

#include <QString>

namespace qv {

class TBackupEditor;
struct TWalkedFolder;

// The labels of the editor that show totals, and the three update buttons.
class TTotalsView
{
public:
    virtual ~TTotalsView() = default;
    // The sum over the ticked sources (lblSum); LastBuTime follows the label.
    virtual void ShowSumTotals(const QString& text) = 0;
    // The selected source: what it backs up (IncludeSumme, lblDirTotal, lblFilesTotal) and
    // what it leaves out for its type (ExcludeSumme).
    virtual void ShowEntryTotals(const QString& included, const QString& excluded) = 0;
    // btnUpdate, btnFilesUpdate and btnTypesUpdate.
    virtual void EnableUpdateButtons(bool enabled) = 0;
};

// More files than this in the selected source stop the rescans after every change.
inline constexpr int AutoUpdateFileLimit = 5000;

// "No files", "1 file totaling 12 kB", "12,345 files totaling 3.1 GB".
QString TotalsText(int count, qint64 bytes);

class TEditorScan
{
public:
    explicit TEditorScan(TBackupEditor& editor);
    ~TEditorScan();
    TEditorScan(const TEditorScan&) = delete;
    TEditorScan& operator=(const TEditorScan&) = delete;

    // Not owned; null shows nothing.
    void SetTotalsView(TTotalsView* view) { FTotals = view; }

    // Counts one source anew; false when its folder is missing or the user cancelled, and the
    // entry is then as it was before.
    bool ScanSourceDir(TExtensionList& dir, bool showStatus);
    // The entries due for a rescan (DoUpdate), with All every ticked one, in list order; stops
    // at the first that fails.
    void RescanSourceDirs(bool all, bool showStatus);
    void ShowFileTotals();

    // The date the last scan started on; its date filters count from it.
    TDateTime Heute() const { return FHeute; }
    // Cleared after every scan.
    bool ExDirChanged = false;

private:
    struct TWalk;
    bool ScanDirTree(TWalk& walk, const QString& root, const QString& subDir,
                     const QString& lastLink, bool parentIncluded, quint32 dirAttr,
                     const TWalkedFolder* way);
    bool ScanFiles(TWalk& walk, const QString& dir);
    void CountFile(TWalk& walk, const QString& name, qint64 size, bool sel);
    void PassMessages(bool force = false);

    TBackupEditor& FEditor;
    TTotalsView* FTotals = nullptr;
    TDateTime FHeute = 0;
    qint64 FLastPass = -1;
    bool FScanning = false;
};

} // namespace qv
