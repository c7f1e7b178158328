// The state a verify run shares between its parts, and the rules they share: the options it
// reads, the password and key mode of the run, the filters, the worker or zip reader running
// now, the counters, the services it reports to (run-progress display, task log, mail, main
// window); the age test, the password protocol, the outcome of one compared file with its log
// lines and counters, the progress after each file, and the wait for one comparison worker.
// The comparisons of separate files, of zip archives and on FTP servers are free functions over
// it (VerifyFiles.h, VerifyZip.h, VerifyFtp.h).
#pragma once

#include "base/TextFilter.h"
#include "engine/BackupRun.h"
#include "engine/EngineServices.h"
#include "files/CBFunctions.h"
#include "maintenance/VerifyOptions.h"
#include "platform/DateTime.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace qv {

class TCopyThread;
class TEncryption;
class TExtFtp;
class TReadFtpThread;
class TZipRead;

// The counters of a run, passed to every comparison. File count: files that passed the age test
// and the filters; missing count: references that do not exist and files skipped at the
// password prompt; error count: failed comparisons and reference folders that do not exist.
struct TVerifyCounters
{
    quint32 FileCount = 0;
    quint32 MissingCount = 0;
    quint32 ErrorCount = 0;
};

// What the password protocol decided for one encrypted file.
enum TPasswordAnswer : int {
    pwCompare, // a password is known (CryptPwd; empty: the user confirmed none): compare
    pwSkip, // skipped: the file counts as missing
    pwCancel // cancelled: the run is stopped; the file is skipped without counting
};

// The kind of file an outcome speaks of: it decides the code of the error lines.
enum TVerifyFileKind : int { vkPlain, vkCompressed, vkEncrypted, vkZipEntry };

class TVerifyEngine
{
public:
    explicit TVerifyEngine(TVerifyOptions& options);
    ~TVerifyEngine();
    TVerifyEngine(const TVerifyEngine&) = delete;
    TVerifyEngine& operator=(const TVerifyEngine&) = delete;

    TVerifyOptions& Options() { return FOptions; }
    const TVerifyOptions& Options() const { return FOptions; }

    // --- services, not owned; null returns to the default, which shows and keeps nothing
    // The run-progress display: its Stopped is the run's cancel flag. The default is never
    // stopped and shows nothing.
    void SetProgress(TRunProgressView* progress);
    TRunProgressView& Progress() { return *FProgress; }
    bool Stopped() const { return FProgress->Stopped(); }
    void SetLog(TRunLog* log);
    TRunLog& Log() { return *FLog; }
    void SetMail(TRunMailReport* mail);
    TRunMailReport& Mail() { return *FMail; }
    void SetMainWindow(TMainWindowServices* main);
    TMainWindowServices& MainWindow() { return *FMain; }

    // Takes the filter of the options into RFilter; the filter's error text when it refuses the
    // filter text (RFilter then matches everything), else empty.
    QString ApplyFilter();

    // --- the rules the comparisons share
    // Kind 0 every file, 1 FileTime < Limit, 2 FileTime >= Limit, 3 Limit <= FileTime <
    // Limit + 86400; all unsigned.
    static bool MatchesAge(int Kind, quint32 FileTime, quint32 Limit);
    // The password for the encrypted file File: CryptPwd when set, else the fixed password,
    // else the display's prompt (Prompt formatted with File shortened to 50 characters, with a
    // skip button). Cancel stops the run. The caller makes its decryption from CryptPwd.
    TPasswordAnswer FilePassword(const QString& prompt, const QString& file);
    // Decryption made from CryptPwd with KeyMode (KeyModeOfPassword(CryptPwd) when negative)
    // and the program's buffer size; released when CryptPwd is empty.
    void MakeDecryption(int keyMode = -1);

    // Runs one comparison worker (CompThread while it runs) and waits for it with the event
    // loop going, so that pause and cancel of the display reach it. The worker's result code;
    // ErrText its system error text when the code is not 0. The worker is freed.
    int RunCompareThread(std::unique_ptr<TCopyThread> worker, QString& ErrText);
    // The same for an FTP comparison worker; ErrText is always the client's last error text
    // (which reading clears).
    int RunFtpCompareThread(std::unique_ptr<TReadFtpThread> worker, QString& ErrText);
    // The progress handler of every comparison worker.
    void CompareProgress(TFileAction Action, qint64 Count, bool SpeedLimit);
    // Pause (true) or resume the running worker; cancel it and a running zip reader.
    void PauseResume(bool pause);
    void CancelRun();

    // --- outcomes: log lines, counters, progress
    // Verified: "      Verified: " RelName (Size) at level 2, the reference at level 3.
    void LogVerified(const QString& relName, qint64 size, const QString& refFile);
    // Skipped at the prompt; counted as missing unless the run was cancelled.
    void LogSkipped(TVerifyCounters& counters, const QString& relName, bool counted);
    // The reference does not exist: one missing, the "V" error line at Level with the code of
    // Kind and the detail "N", "      => Reference file not found: " at level 2.
    void LogReferenceMissing(TVerifyCounters& counters, TVerifyFileKind kind, int level,
                             const QString& relName, const QString& refFile);
    // The comparison failed: one error, the "V" error line at Level with the text of Code for
    // RelName and Detail ("D", or empty), then DetailLine at level 2 when not empty.
    void LogFailed(TVerifyCounters& counters, int level, qint32 code, const QString& relName,
                   const QString& detail, const QString& detailLine);
    // The code of the error lines of Kind: verify failed (Missing false) or reference missing.
    static qint32 OutcomeCode(TVerifyFileKind kind, bool missing);
    // After every file examined: the prompt with the outcome's hint (empty: none), the status
    // lines with the counters, the bars and the main window's progress.
    void ShowFileProgress(const TVerifyCounters& counters, const QString& hint,
                          const QString& prompt, qint64 size);
    // "1 file not found - 2 errors"; empty when both are 0.
    static QString MissingAndErrorsText(quint32 MissingCount, quint32 ErrorCount);
    // "No files verified", "1 file verified", "%u files verified".
    static QString FilesVerifiedText(quint32 fileCount);

    // --- state of a run
    // Title of the run's prompts: the dialog's caption.
    QString Caption;
    // The verify task file (for the main window's progress and the report); empty for an
    // unsaved task. LoadedTask: the dialog shows a task read from or saved to a file.
    QString VJobName;
    bool LoadedTask = false;
    // The description of RFilter as the dialog shows it (the FTP run's selection line).
    QString FilterText;
    // The password of the run (UTF-8): cleared at every start and after it proved wrong.
    QByteArray CryptPwd;
    // Key mode of the last zip archive examined (-1: it has no AES encryption).
    int KeyMode = 0;
    // The user's file filter, tested on the name of the reference file.
    TTextFilter RFilter {true, true};
    // Names of security copies left out (built by the local run); off until then.
    TTextFilter FFilter {false, true};
    // Masks of security-copy folders that are not entered; empty matches nothing.
    QString BakDirMask;
    QString SyncDirMask;
    std::unique_ptr<TEncryption> Decryption;
    // The worker comparing one file, while it runs (owned by RunCompareThread).
    TCopyThread* CompThread = nullptr;
    // The zip reader of a single-archive comparison or of a counting pass while it exists.
    TZipRead* RZip = nullptr;
    // The FTP client of an FTP run, lent by the start.
    TExtFtp* FTP = nullptr;
    // A single-file zip archive on the FTP server proved encrypted: later ones are compared
    // with the password first.
    bool ZipEnc = false;
    // Size of the current item as the worker announced it.
    qint64 FSize = 0;
    TDateTime StartTime = 0;
    // Result of the counting pass: the divisor of the total progress.
    int TotalFiles = 0;
    // The subsequent action preset in the progress display.
    int VfAction = 0;

private:
    // Runs Worker (CompThread meanwhile) with the event loop going; its result code.
    int RunWorker(TCopyThread& worker);

    TVerifyOptions& FOptions;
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
