#include "restore/RestoreScans.h"

#include "restore/FileTransferList.h"
#include "restore/RestoreEngine.h"

namespace qv {

TRestoreScans::TRestoreScans(TRestoreEngine& engine)
    : FEngine(engine)
{
}

int TRestoreScans::CheckZipArchive(const QString& /*Dir*/, const QString& /*ZipName*/)
{
    return 3;
}

void TRestoreScans::ScanZipArchive(const QString&, const QString&, const QString&, int, int,
                                   quint32, TFileTransferList&, int&, int&, int&)
{
}

void TRestoreScans::ScanZipFolders(const QString&, const QString&, const QString&, const QString&,
                                   int, int, quint32, TFileTransferList&, int&, int&, int&)
{
}

void TRestoreScans::ScanBackupTree(const QString&, const QString&, const QString&, int, int,
                                   quint32, bool, TFileTransferList&, int&, int&, int&)
{
}

void TRestoreScans::ScanSyncOrphans(const QString&, const QString&, const QString&,
                                    TFileTransferList&, int&)
{
}

} // namespace qv
