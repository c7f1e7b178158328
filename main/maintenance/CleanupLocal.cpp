#include "maintenance/CleanupLocal.h"

#include "base/DestUtils.h"
#include "base/ExitStatus.h"
#include "base/ExtSysUtils.h"
#include "base/PathUtils.h"
#include "base/WinNet.h"
#include "engine/RunProgress.h"
#include "files/LongPaths.h"
#include "maintenance/CleanupDelete.h"
#include "maintenance/CleanupEngine.h"
#include "maintenance/CleanupRules.h"
#include "maintenance/CleanupRuns.h"
#include "maintenance/CleanupScan.h"
#include "maintenance/CleanupSettings.h"
#include "maintenance/VerifyRuns.h"
#include "platform/Gettext.h"
#include "platform/QvErrors.h"
#include "restore/FileTransferList.h"
#include "restore/RestoreEngine.h"
#include "restore/RestoreSetup.h"

#include <QFile>

#include <exception>
#include <functional>
#include <optional>

#include <cstdlib>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// The connection made for the cleaned folder goes at every end of the run.
class TNetConnectionScope
{
public:
    TNetConnectionScope() = default;
    ~TNetConnectionScope() { (void)CancelNetConnection(); }
    TNetConnectionScope(const TNetConnectionScope&) = delete;
    TNetConnectionScope& operator=(const TNetConnectionScope&) = delete;
};

// The text of what a step raised; nothing when it raised nothing.
std::optional<QString> Raised(const std::function<void()>& step)
{
    try {
        step();
    } catch (const EQvError& e) {
        return e.Message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QString();
    }
    return std::nullopt;
}

// A box the run shows itself: only an interactive run has someone to read it.
void ShowRunError(TRestoreHost& host, bool prompt, const QString& text)
{
    if (!prompt)
        return;
    TVerifyProgress display(host);
    display.Get().ShowError(text);
}

// Where the name of the cleaned folder leads, as far as that can be compared without holding
// the folder open while the user looks at the selection: the folder's real path and its file
// system. A link put in the folder's place (or in that of a folder above it), or another
// volume mounted there, changes it.
struct TFolderMark
{
    bool Known = false;
    QByteArray Path;
    dev_t Device = 0;
    bool operator==(const TFolderMark&) const = default;
};

TFolderMark MarkOf(const QString& dir)
{
    TFolderMark mark;
    const QByteArray name = QFile::encodeName(dir);
    char* real = ::realpath(name.constData(), nullptr);
    if (!real)
        return mark;
    mark.Path = real;
    ::free(real);
    struct stat st;
    if (::stat(mark.Path.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return TFolderMark();
    mark.Known = true;
    mark.Device = st.st_dev;
    return mark;
}

int SelectedFiles(const TFileTransferList& list)
{
    int n = 0;
    for (int i = 0; i < list.Count(); ++i) {
        const TFileTransferInfo& e = list.GetFileTransferInfo(i);
        if (e.IsSelected && e.FType == ftFile)
            ++n;
    }
    return n;
}

} // namespace

TBuResult CleanLocal(TCleanupEngine& engine, TRestoreHost& host, bool Prompt, bool Quiet, int wait,
                     QString& missing)
{
    missing.clear();
    TCleanupOptions& o = engine.Options();
    if (o.Dir.isEmpty())
        return brError;

    // --- the task's own values
    qint64 space = 0;
    if (o.Sync == csNoSync && o.DelVol) {
        if (!ParseCleanupSpace(o.VolSize, space)) {
            ShowRunError(host, Prompt, _("Invalid size value!"));
            host.SetExitCode(exInvalidTask);
            return brError;
        }
    } else {
        // Freeing space is a choice of its own: with synchronisation it is not made.
        o.DelVol = false;
    }
    const TCleanupRules rules(o, false, engine.Today());
    if (!rules.FilterError.isEmpty()) {
        // A filter that could not be read would select everything.
        ShowRunError(host, Prompt, rules.FilterError);
        host.SetExitCode(exInvalidTask);
        return brError;
    }

    // --- the cleaned folder and the folders it is compared with
    const TNetConnectionScope connection;
    QString d = AddTrailingDelimiter(o.Dir);
    if (!ConnectDestinationAs(_("Delete files"), o.UserAccount, o.UserPwd, d, Quiet)
        || !XlDirectoryExists(d)) {
        missing = o.Dir;
        return brError;
    }
    d = AddTrailingDelimiter(d);
    const TFolderMark scanned = MarkOf(d);
    if (!scanned.Known) {
        missing = o.Dir;
        return brError;
    }
    TFileTransferList list;
    TLocalCleanupScan scan(engine, rules, list);
    if (!scan.CheckSyncDirs(d, missing))
        return brError;

    // --- the scan
    TRestoreStatusView& status = engine.Status();
    if (!Quiet)
        status.Show(_("Scanning directories"));
    status.ProcessMessages();
    int roots = 0;
    const std::optional<QString> scanError = Raised([&] { roots = scan.ScanRoots(d); });
    status.ProcessMessages();
    const bool stopped = !Quiet && status.Stopped();
    status.Close();
    status.ProcessMessages();
    const QString syncText = CleanupSyncText(o);
    TCleanupRunFrame frame(engine, host, rules, Prompt, Quiet, wait);
    if (scanError) {
        // The run ends as failed under its own start, never as a cleanup of part of the tree.
        frame.BeginReport();
        frame.LogSelection(d, d, syncText);
        frame.Unexpected(*scanError);
        return frame.End();
    }
    if (stopped) {
        host.SetExitCode(exCancelled);
        return brError;
    }
    int count = scan.Count;
    // Only files free space: a selection of root folders holds none, and counted as files it
    // would look empty.
    if (o.DelVol && o.Subject != coDirs) {
        RestrictToFreeSpace(list, space);
        count = SelectedFiles(list);
    }

    // --- confirmation, report, deletion
    const bool go = frame.Decide(list, count, roots, o.Dir, syncText);
    frame.BeginReport();
    frame.LogSelection(d, d, syncText);
    if (!go) {
        frame.NotProceeding();
        return frame.End();
    }
    // The selection is that of the folder scanned: where the name leads elsewhere by now
    // (while the user looked at the selection, say), nothing is deleted in its place.
    if (MarkOf(d) != scanned) {
        const QString text = SafeFormat(_("Could not find directory: \"%s\""), {o.Dir});
        ShowRunError(host, Prompt, text);
        engine.Log().WriteToLog(1, u"  *** "_s + text);
        engine.Mail().AddToMail(u"  *** "_s + text);
        frame.Failed(text, exSourceNotFound);
        return frame.End();
    }
    frame.ShowProgress(d);
    const std::optional<QString> deleteError = Raised([&] {
        TCleanupCounters counters;
        TLocalCleanupDeletion deletion(engine, host, d);
        if (o.Subject == coDirs)
            deletion.DeleteSelectedDirs(list, o.Recycle, counters);
        else
            deletion.DeleteSelectedFiles(list, o.Recycle, counters);
        frame.FinishDeletion(counters);
    });
    if (deleteError)
        frame.Unexpected(*deleteError);
    return frame.End();
}

} // namespace qv
