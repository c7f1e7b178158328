/*
 * Gives a cleanup run one place to read its options, reach its services and turn its counters into
 * texts and progress. The service pointers fall back to silent objects the engine owns, so that
 * scans and deletions call through them without a null check. A deletion loop calls
 * ShowDeleteProgress after an entry it handled and asks Stopped before the next one. StartTime has
 * to be set before that, since the elapsed time is counted from it.
 */
#include "maintenance/CleanupEngine.h"

#include "base/ExtSysUtils.h"
#include "base/PathUtils.h"
#include "base/StringUtils.h"
#include "platform/Gettext.h"
#include "restore/RestoreEngine.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace qv {

TCleanupEngine::TCleanupEngine(TCleanupOptions& options)
    : FOptions(options)
    , FNoStatus(std::make_unique<TRestoreStatusView>())
    , FNoProgress(NewSilentRunProgress())
{
    FStatus = FNoStatus.get();
    FProgress = FNoProgress.get();
}

// Defined here, where TRestoreStatusView is complete: the header only declares it, and unique_ptr
// needs the full type to delete it.
TCleanupEngine::~TCleanupEngine() = default;

void TCleanupEngine::SetStatusView(TRestoreStatusView* view)
{
    FStatus = view ? view : FNoStatus.get();
}

void TCleanupEngine::SetProgress(TRunProgressView* progress)
{
    FProgress = progress ? progress : FNoProgress.get();
}

bool TCleanupEngine::Stopped() const
{
    return FProgress->Stopped();
}

void TCleanupEngine::SetLog(TRunLog* log)
{
    FLog = log ? log : &FNoLog;
}

void TCleanupEngine::SetMail(TRunMailReport* mail)
{
    FMail = mail ? mail : &FNoMail;
}

void TCleanupEngine::SetMainWindow(TMainWindowServices* main)
{
    FMain = main ? main : &FNoMain;
}

TDateTime TCleanupEngine::Today() const
{
    if (FixedToday != 0)
        return std::floor(FixedToday);
    // The whole part is the day: 45000.75 becomes 45000, the same date at 0:00.
    return std::floor(Now());
}

void TCleanupEngine::ShowDeleteProgress(const TCleanupCounters& counters, bool dirMode, int index,
                                        int total)
{
    FProgress->WriteStatus(1, dirMode
                                  ? SafeFormat(_("%u directories deleted"), {counters.Dirs})
                                  : SafeFormat(_("%u files deleted"), {counters.Files}));
    FProgress->SetStepProgress(0);
    // Index 3 of 8 gives 12.5 * 3 = 37.5, rounded to 38. An empty list gives 0 instead of dividing
    // by zero.
    const int percent
        = total > 0 ? std::min(100, int(std::lround(100.0 / double(total) * double(index)))) : 0;
    FProgress->SetTotalProgress(percent);
    FMain->SetProgressInfo(_("Cleanup") + (CJobName.isEmpty()
                                               ? QString()
                                               : u": "_s + DelExt(QFileInfo(CJobName).fileName())),
                           percent);
    // The difference is in days: half a day gives 43200000 ms.
    FProgress->SetElapsedTime(qint64(std::llround((Now() - StartTime) * MSecsPerDay)));
    // Waiting events are handled inside the deletion loop, so that a stop requested meanwhile can
    // show in the next Stopped.
    QCoreApplication::processEvents();
}

QString TCleanupEngine::FilesDeletedText(quint32 n)
{
    return CountText(_("No files deleted"), _("1 file deleted"), _("%u files deleted"), int(n),
                     true);
}

QString TCleanupEngine::DirsDeletedText(quint32 n)
{
    return CountText(_("No directory deleted"), _("1 directory deleted"),
                     _("%u directories deleted"), int(n), true);
}

QString TCleanupEngine::ErrorsText(quint32 n)
{
    return CountText(QString(), _("1 error"), _("%u errors"), int(n), true);
}

QString TCleanupEngine::FilesText(quint32 n)
{
    return CountText(_("No files"), _("1 file"), _("%u files"), int(n), true);
}

} // namespace qv
