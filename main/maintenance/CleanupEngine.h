// The state a cleanup run shares between its parts: the options it reads, the rules derived
// from them, the counters, the services it reports to (the scan's status window, the
// run-progress display, task log, mail, main window), the texts of its counts and the progress
// after every deleted entry. The scans, the deletions and the runs are free functions or small
// classes over it (CleanupScan.h, CleanupDelete.h, CleanupFtp.h, CleanupRuns.h).
#pragma once

#include "engine/BackupRun.h"
#include "engine/EngineServices.h"
#include "maintenance/CleanupOptions.h"
#include "platform/DateTime.h"

#include <QString>

#include <memory>

namespace qv {

class TExtFtp;
class TRestoreStatusView;

// The counters of a run, passed to every deletion: files deleted, root folders handled,
// failures.
struct TCleanupCounters
{
    quint32 Files = 0;
    quint32 Dirs = 0;
    quint32 Errors = 0;
};

class TCleanupEngine
{
public:
    explicit TCleanupEngine(TCleanupOptions& options);
    ~TCleanupEngine();
    TCleanupEngine(const TCleanupEngine&) = delete;
    TCleanupEngine& operator=(const TCleanupEngine&) = delete;

    TCleanupOptions& Options() { return FOptions; }
    const TCleanupOptions& Options() const { return FOptions; }

    // --- services, not owned; null returns to the default, which shows and keeps nothing
    // The status window of the scan: its Stopped is the scan's cancel flag.
    void SetStatusView(TRestoreStatusView* view);
    TRestoreStatusView& Status() { return *FStatus; }
    // The run-progress display of the deletion: its Stopped is the deletion's cancel flag.
    void SetProgress(TRunProgressView* progress);
    TRunProgressView& Progress() { return *FProgress; }
    bool Stopped() const;
    void SetLog(TRunLog* log);
    TRunLog& Log() { return *FLog; }
    void SetMail(TRunMailReport* mail);
    TRunMailReport& Mail() { return *FMail; }
    void SetMainWindow(TMainWindowServices* main);
    TMainWindowServices& MainWindow() { return *FMain; }

    // The current local date at 0:00, from which ages are counted; tests set Today.
    TDateTime Today() const;
    TDateTime FixedToday = 0; // not 0: the day Today gives

    // After every handled entry of a deletion (Index of Total list entries): the status line
    // "%u files deleted" (DirMode: "%u directories deleted"), the bars, the main window's
    // progress text, the elapsed time.
    void ShowDeleteProgress(const TCleanupCounters& counters, bool dirMode, int index, int total);

    // --- the texts of the counts, with thousands separators
    static QString FilesDeletedText(quint32 n); // "No files deleted", "1 file deleted", …
    static QString DirsDeletedText(quint32 n); // "No directory deleted", …
    static QString ErrorsText(quint32 n); // "1 error", "%u errors"; empty for 0
    static QString FilesText(quint32 n); // "No files", "1 file", "%u files"

    // --- state of a run
    // Title of the run's prompts and boxes: the dialog's caption.
    QString Caption;
    // The cleanup task file (for the description, the main window's progress and the report);
    // empty for an unsaved task. LoadedTask: the dialog shows a task read from or saved to a
    // file.
    QString CJobName;
    bool LoadedTask = false;
    // The description of the name filter as the dialog shows it ("FilterText").
    QString FilterText;
    // The location as the FTP run shows it (edtFtp).
    QString FtpText;
    // The after-run action preset in the progress display.
    int CuAction = 0;
    // The FTP client of an FTP run, lent by the start; it stands in the task's remote
    // directory when the run begins.
    TExtFtp* FTP = nullptr;
    TDateTime StartTime = 0;

private:
    TCleanupOptions& FOptions;
    std::unique_ptr<TRestoreStatusView> FNoStatus;
    TRestoreStatusView* FStatus = nullptr;
    std::unique_ptr<TRunProgressView> FNoProgress;
    TRunProgressView* FProgress = nullptr;
    TNoRunLog FNoLog;
    TRunLog* FLog = &FNoLog;
    TRunMailReport FNoMail;
    TRunMailReport* FMail = &FNoMail;
    TMainWindowServices FNoMain;
    TMainWindowServices* FMain = &FNoMain;
};

} // namespace qv
