/*
 * Holds a restore run together: the engine builds its workers, scans and pass over itself, and
 * they reach shared state and services through it. A null status view, log or main window selects
 * a built-in default, so those pointers are never null.
 */
#include "restore/RestoreEngine.h"

#include "files/AesLib.h"
#include "files/ZipRead.h"
#include "restore/RestorePass.h"
#include "restore/RestoreScans.h"
#include "restore/RestoreWorkers.h"
#include "restore/ToolRunReports.h"

#include <QCoreApplication>

namespace qv {

void TRestoreStatusView::ProcessMessages()
{
    QCoreApplication::processEvents();
}

// The parts are declared last, so the state they refer to is constructed before them and destroyed
// after them.
TRestoreEngine::TRestoreEngine(TRestoreOptions& options)
    : FOptions(options)
    , FWorkers(std::make_unique<TRestoreWorkers>(*this))
    , FScans(std::make_unique<TRestoreScans>(*this))
    , FPass(std::make_unique<TRestorePass>(*this))
{
}

TRestoreEngine::~TRestoreEngine() = default;

void TRestoreEngine::SetStatusView(TRestoreStatusView* view)
{
    FStatus = view ? view : &FNoStatus;
}

void TRestoreEngine::SetLog(TRunLog* log)
{
    FLog = log ? log : &FNoLog;
}

void TRestoreEngine::SetMainWindow(TMainWindowServices* main)
{
    FMain = main ? main : &FNoMain;
}

QString TRestoreEngine::ApplyFilter()
{
    return ApplyTaskFilter(RFilter, FOptions.FilterRegular, FOptions.FilterMode, FOptions.Filter);
}

} // namespace qv
