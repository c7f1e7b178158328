#include "restore/RestoreWorkers.h"

#include "restore/RestoreEngine.h"

#include "files/CopyThread.h"
#include "services/FtpThreads.h"

namespace qv {

TRestoreWorkers::TRestoreWorkers(TRestoreEngine& engine)
    : FEngine(engine)
{
}

TRestoreWorkers::~TRestoreWorkers() = default;

void TRestoreWorkers::CopyProgress(TFileAction /*AAction*/, qint64 /*ACount*/, bool /*ASpeedLimit*/)
{
}

void TRestoreWorkers::WatchdogTimer() { }

void TRestoreWorkers::StartWatchdog() { }

void TRestoreWorkers::StopWatchdog() { }

void TRestoreWorkers::WaitForFtpThread(std::unique_ptr<TReadFtpThread> /*worker*/, int& Code,
                                       QString& /*ErrText*/, quint32& /*ModTime*/)
{
    Code = 0;
}

void TRestoreWorkers::PauseResume(bool /*pause*/) { }

void TRestoreWorkers::CancelRun() { }

void TRestoreWorkers::ShowZipEntryName(int /*Index*/, const QString& Name)
{
    FEngine.Status().SetInfo(Name);
}

} // namespace qv
