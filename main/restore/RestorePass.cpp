#include "restore/RestorePass.h"

#include "restore/FileTransferList.h"
#include "restore/RestoreEngine.h"

#include "files/CopyThread.h"

namespace qv {

TRestorePass::TRestorePass(TRestoreEngine& engine)
    : FEngine(engine)
{
}

void TRestorePass::RestoreLocalFiles(TFileTransferList& /*AFileList*/, int& /*Restored*/,
                                     int& /*Errors*/, int& /*Warnings*/)
{
}

bool TRestorePass::CreateLinkFromFile(const QString& /*LinkFile*/, const QString& /*LinkPath*/)
{
    return false;
}

} // namespace qv

namespace qv {

int TRestorePass::WaitForCopyThread(std::unique_ptr<TCopyThread> /*worker*/, bool /*Compressed*/,
                                    QString& /*ErrText*/)
{
    return 0;
}

} // namespace qv
