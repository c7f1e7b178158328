// The restore pass: writes the selected entries of a transfer list to their targets, unpacking,
// decrypting and extracting them, recreates links, and gives the restored folders their
// permissions, attributes and times.
#pragma once

#include <QString>

#include <memory>

namespace qv {

class TCopyThread;
class TFileTransferList;
class TRestoreEngine;

class TRestorePass
{
public:
    explicit TRestorePass(TRestoreEngine& engine);

    // Needs the engine's progress display. The counters are only added to; a file that ends
    // with an error or a warning also counts as restored.
    void RestoreLocalFiles(TFileTransferList& AFileList, int& Restored, int& Errors,
                           int& Warnings);
    // The link that the description LinkFile describes, made at LinkPath; false with an error
    // line in the log.
    bool CreateLinkFromFile(const QString& LinkFile, const QString& LinkPath);
    // Runs the suspended worker with the options of the run (Engine.CopyThread while it runs)
    // and waits for it with the event loop going; its result code, ErrText its error text
    // (empty for 0). The worker is freed.
    [[nodiscard]] int WaitForCopyThread(std::unique_ptr<TCopyThread> worker, bool Compressed,
                                        QString& ErrText);

private:
    TRestoreEngine& FEngine;
};

} // namespace qv
