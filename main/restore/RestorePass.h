// The restore pass: writes the selected entries of a transfer list to their targets, unpacking,
// decrypting and extracting them, recreates links, and gives the restored folders their
// permissions, attributes and times.
#pragma once

#include <QSet>
#include <QString>

#include <memory>

namespace qv {

class TCopyThread;
class TFileTransferInfo;
class TFileTransferList;
class TRestoreEngine;

class TRestorePass
{
public:
    explicit TRestorePass(TRestoreEngine& engine);

    // Needs the engine's progress display. The counters are only added to; a file that ends
    // with an error or a warning also counts as restored. An archive that cannot be opened or
    // read, and an unexpected failure of an extraction, leave it as an exception, which the run
    // reports.
    void RestoreLocalFiles(TFileTransferList& AFileList, int& Restored, int& Errors, int& Warnings);
    // The link that the description LinkFile describes, made at LinkPath; false with an error
    // line in the log. An entry that exists at LinkPath stays as it is: the link is never made
    // in its place nor inside it.
    bool CreateLinkFromFile(const QString& LinkFile, const QString& LinkPath);
    // Runs the suspended worker with the options of the run (Engine.CopyThread while it runs)
    // and waits for it with the event loop going; its result code, ErrText its error text
    // (empty for 0). The worker is freed.
    [[nodiscard]] int WaitForCopyThread(std::unique_ptr<TCopyThread> worker, bool Compressed,
                                        QString& ErrText);

    // The restore task file of the run, whose name the tray hint shows; empty for none.
    QString RJobName;

private:
    // The outcome codes of one file beside the workers' results.
    enum : int { rrSkipped = 1 };

    // Restores one selected file entry; its result code (0, 1 skipped, or a file result).
    int RestoreFile(TFileTransferList& list, int index, QString& errText);
    // Runs the worker or the extraction of one file once; C of the password loop.
    int WriteFile(const TFileTransferInfo& e, QString& errText);
    // The two detail lines of the verbose log before a file is written.
    void LogFileDetails(const TFileTransferInfo& e);
    // Counts, logs and shows what became of the file; the hint for the progress display.
    QString FileOutcome(const TFileTransferInfo& e, int result, const QString& errText,
                        int& restored, int& errors, int& warnings);
    // Permissions, attributes and times of the restored folders, after the walk.
    void SetFolderProperties(TFileTransferList& list);

    // Whether Path, to be written or made, lies below a link this pass made, below a link of
    // the target tree that leads out of it, or names a ".." step: then Link is what it passes
    // through.
    bool LeadsThroughLink(const QString& path, QString& link) const;

    TRestoreEngine& FEngine;
    // The links this pass made, as the paths they were made at.
    QSet<QString> FMadeLinks;
    // The last folder LeadsThroughLink found free of such links.
    mutable QString FCheckedFolder;
    // Folder entries that were not made because of LeadsThroughLink.
    QSet<int> FRefusedDirs;
};

} // namespace qv
