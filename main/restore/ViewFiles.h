// Viewing and comparing files of a backup from the confirmation viewer: the backup copy of an
// entry made viewable (unpacked or decrypted by the file workers and the zip reader into a
// private folder of the program's temporary folder, removed when the run ends), the external
// viewer and comparison programs started with it from argument lists, and their three keys in
// the program's settings file.
#pragma once

#include "restore/ConfirmModel.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace qv {

class TCopyThread;
class TEncryption;
class TFileTransferInfo;
class TFileTransferList;

// The section of the three settings, and their keys.
inline const QString UtilitiesSection = QStringLiteral("Utilities");
inline const QString ViewerKey = QStringLiteral("Viewer");
inline const QString CompareProgKey = QStringLiteral("CompareProg");
inline const QString CompareOptionsKey = QStringLiteral("CompareOptions");

// The options that make the known file-comparison program show two files side by side.
inline const QString WinMergeOptions = QStringLiteral("/e /x /s /u /wl /wr");

// The folders of viewing copies in the temporary folder are named this plus six random
// characters.
inline constexpr char ViewFolderPrefix[] = "qv-view-";

// The settings dialog: true on OK, the three values then changed.
using TSelectProgramsFunc
    = std::function<bool(QString& viewProg, QString& compProg, QString& compOpt)>;

// One program start: never through a shell, each argument as it stands.
struct TProgramCall
{
    QString Program;
    QStringList Arguments;
    QString WorkingDir;
};

// The viewer with the one file; the folder of the file as working folder.
TProgramCall ViewCommand(const QString& viewProg, const QString& fileName);
// The comparison program with the current file, the backup copy, then the stored options split
// into arguments as a command line is (quotes group, blanks separate).
TProgramCall CompareCommand(const QString& compProg, const QString& compOpt,
                            const QString& origName, const QString& fileName);

// The name of the viewing copy of an entry (no folder): an archive entry's own file name; for an
// encrypted or compressed single file the file name of the backup copy without its last
// extension. A name that would not stay in the folder ("", ".", "..") gives "file".
QString ViewCopyName(const TFileTransferInfo& entry);

// Removes the folders of viewing copies that earlier runs left in Dir (a crash, a kill): every
// folder of ours with the prefix that no running viewer holds. Links are never followed.
void RemoveStaleViewFolders(const QString& dir);
// The folder the viewing copies' folders are made in: the program's temporary folder.
QString ViewFoldersDir();

// The confirmation viewer's "Show file", "Compare file" and their settings.
class TViewFiles : public TConfirmFileActions
{
public:
    explicit TViewFiles(TSelectProgramsFunc select = {});
    ~TViewFiles() override;
    TViewFiles(const TViewFiles&) = delete;
    TViewFiles& operator=(const TViewFiles&) = delete;

    // TConfirmFileActions
    void Init(const QString& AIniName) override;
    void SaveSettings() override;
    void StartRun(const QByteArray& cryptPwd, int keyMode, const QString& title) override;
    bool CanView() const override;
    bool CanCompare() const override;
    bool Busy() const override { return FBusy; }
    void ViewFile(const TFileTransferList& list, int index) override;
    void CompareFile(const TFileTransferList& list, int index) override;
    bool EditSettings() override;
    void EndRun() override;

    // Makes entry Index of List viewable: OrigName its target, FileName the file to hand to the
    // program (the backup file itself when it is plain, else a new copy). False when nothing can
    // be shown; a reason the user has to know was shown in an error box.
    [[nodiscard]] bool PrepareViewFile(const TFileTransferList& list, int index, QString& FileName,
                                       QString& OrigName);
    // Runs Worker to its end with the event loop going; its result code.
    [[nodiscard]] int RunCopyThread(std::unique_ptr<TCopyThread> worker);

    // The folder of this run's copies, with a trailing delimiter; empty before the first copy.
    const QString& CopyFolder() const { return FCopyFolder; }

    QString ViewProg;
    QString CompProg;
    QString CompOpt;
    // The password of the run (the caller's, or the one entered), and the archive's key mode.
    QByteArray CryptPwd;
    int KeyMode = 0;
    // Made from CryptPwd for encrypted single files; goes when CryptPwd changes (never while a
    // worker uses it).
    std::unique_ptr<TEncryption> Decryption;
    // The worker while one runs.
    TCopyThread* CopyThread = nullptr;
    // The copies made during the run, each once.
    QStringList TempFileList;
    // The viewer window's title, for the password prompt.
    QString Title;

private:
    void SetCryptPwd(const QByteArray& pwd);
    bool AskPassword(const TFileTransferInfo& entry);
    void WrongPassword(const TFileTransferInfo& entry);
    // The full name of the entry's copy in the run's folder (made on first use); empty after
    // the error box when no folder could be made.
    QString CopyName(const TFileTransferInfo& entry);
    bool ExtractEntry(const TFileTransferInfo& entry, const QString& archive,
                      const QString& tempName);
    bool UnpackFile(const TFileTransferInfo& entry, const QString& tempName);
    void RemoveCopyFolder();
    // The copies, the folder and the password go.
    void FinishRun();
    // True when the run this copy is made for ended meanwhile (the window was closed while
    // the copy was unpacked or the password asked for): nothing is shown then, and an end that
    // waited for the worker is done now.
    bool RunGone();

    TSelectProgramsFunc FSelect;
    QString FIniName;
    bool FInitDone = false;
    bool FBusy = false;
    // Counts the starts and ends of runs: a copy whose run is over is handed to no program.
    quint64 FRunId = 0;
    quint64 FPrepareRun = 0;
    // The run ended while a worker still used the folder and the decryption object.
    bool FEndPending = false;
    QString FCopyFolder;
    // Held open with a lock while the folder lives, so that another instance of the program
    // never takes it for a stale one.
    int FCopyFolderFd = -1;
};

} // namespace qv
