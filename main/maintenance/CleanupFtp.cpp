#include "maintenance/CleanupFtp.h"

#include "maintenance/CleanupEngine.h"
#include "maintenance/CleanupRules.h"
#include "maintenance/CleanupRuns.h"
#include "restore/FileTransferList.h"
#include "restore/FtpPass.h"
#include "restore/FtpRun.h"
#include "restore/RestoreEngine.h"
#include "restore/RestoreSetup.h"

#include "base/DestUtils.h"
#include "base/ExitStatus.h"
#include "base/ExtSysUtils.h"
#include "base/PathUtils.h"
#include "base/Prompts.h"
#include "base/StringUtils.h"
#include "base/WinDevUtils.h"
#include "engine/EngineServices.h"
#include "files/ExtFileTools.h"
#include "files/FileUtils.h"
#include "platform/DateTime.h"
#include "platform/Gettext.h"
#include "platform/QvErrors.h"
#include "services/ExtFtp.h"
#include "services/FtpPaths.h"
#include "services/FtpSocket.h"
#include "task/FtpParams.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <exception>
#include <vector>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

const QString GroupCode = u"C"_s;
const QString Stars = u"  *** "_s;
const QString Arrow = u"   => "_s;
const QString Indent = u"      "_s;
// A server can list a folder that holds itself ("loop -> ."): the scan goes no deeper.
constexpr int MaxScanDepth = 256;

// The message of what escaped a part of the run.
QString ErrorText(const std::exception& e)
{
    const auto* qvError = dynamic_cast<const EQvError*>(&e);
    QString text = qvError ? qvError->Message() : QString::fromUtf8(e.what());
    return text.isEmpty() ? _("Unknown FTP errror") : text;
}

// Back in Parent after a level below it, also when the server's CDUP went elsewhere; false when
// the client stands elsewhere all the same.
bool ReturnTo(TExtFtp& ftp, const QString& parent)
{
    (void)ftp.ChangeOneDirUp();
    if (!parent.isEmpty() && ftp.CurrentDir() != parent)
        (void)ftp.ChangeToDir(parent);
    return parent.isEmpty() || ftp.CurrentDir() == parent;
}

// The walk of the remote tree into the selection list.
class TFtpCleanupScan
{
public:
    TFtpCleanupScan(TCleanupEngine& engine, const TCleanupRules& rules, TFileTransferList& list)
        : FEngine(engine)
        , FRules(rules)
        , FList(list)
        , FFtp(*engine.FTP)
    {
    }

    // The scan roots of the run: the remote directory with the synchronisation folder, or its
    // drive folders each with the volume it names. The number of roots scanned; 0 with
    // SyncMissing set when a folder the sources are looked up in cannot be read (nothing is
    // scanned then), with the folder in missing.
    int ScanRoots(QString& missing);
    // Scans the client's current remote directory, RemoteRel below the scan root (empty at the
    // top); the sources of its files lie in SyncBase/SyncRel.
    void ScanFtpDir(const QString& SyncBase, const QString& SyncRel, const QString& RemoteRel,
                    int Kind, int depth);

    // Selected files and root folders of all scan roots.
    int Count = 0;
    // What the scan left out and why, for the log once it is started.
    QStringList Notes;
    bool SyncMissing = false;

private:
    // The sources of files are looked up (and so must be there to be seen).
    bool LooksUpSources() const;
    void NoteUnsafe(const QString& name);

    TCleanupEngine& FEngine;
    const TCleanupRules& FRules;
    TFileTransferList& FList;
    TExtFtp& FFtp;
};

bool TFtpCleanupScan::LooksUpSources() const
{
    const TCleanupOptions& o = FEngine.Options();
    if (o.Sync == csNoSync || o.Subject == coDirs)
        return false;
    // Security copies judged by the dates in their names need no source.
    return !(o.Subject == coBakFiles && o.SecAge);
}

void TFtpCleanupScan::NoteUnsafe(const QString& name)
{
    Notes << Stars
            + SafeFormat(_("Unsafe file name, not deleted: \"%s\" in \"%s\""),
                         {EscapeControlChars(name), EscapeControlChars(FFtp.CurrentDir())});
}

int TFtpCleanupScan::ScanRoots(QString& missing)
{
    missing.clear();
    SyncMissing = false;
    const TCleanupOptions& o = FEngine.Options();
    if (o.Subject != coFiles || o.Sync != csOrigin) {
        // Only a chosen folder is a source to compare with here: with the source folders
        // chosen in another mode, a folder left in the field must not make files look gone.
        const QString syncDir = o.Sync == csSelect ? o.SyncDir : QString();
        if (o.Sync == csSelect && LooksUpSources() && !CanReadDirectory(syncDir)) {
            missing = syncDir;
            SyncMissing = true;
            return 0;
        }
        ScanFtpDir(syncDir, QString(), QString(), fkOrdinary, 0);
        return 1;
    }

    // Inside a drive folder: the first folder of the path that names a volume; the rest of
    // the path is the same below that volume. The folder itself counts as inside.
    const QStringList parts = IncludeTrailingSlash(IncludeLeadingSlash(o.FtpPar.Directory))
                                  .split(u'/', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString drive = DriveLetterFromId(parts[i], o.DriveIdent);
        if (drive.isEmpty())
            continue;
        const QString mount = FindDriveByName(drive);
        if (mount.isEmpty()) {
            missing = drive;
            SyncMissing = true;
            return 0;
        }
        const QStringList rest = parts.mid(i + 1);
        const QString base = rest.isEmpty() ? mount : AddPath(mount, rest.join(u'/'));
        if (!CanReadDirectory(base)) {
            missing = base;
            SyncMissing = true;
            return 0;
        }
        FList.AddItem(base + u" <=>"_s, ftTarget, QString(), QString(), 0, 0);
        ScanFtpDir(base, QString(), QString(), fkOrdinary, 0);
        return 1;
    }

    // The directory holds the drive folders: every volume they name must be there before any
    // of them is scanned.
    struct TDriveFolder
    {
        QString Dir;
        QString Mount;
    };
    std::vector<TDriveFolder> folders;
    TDirectoryList dirs;
    if (!FFtp.GetDirList(dirs))
        return 0;
    for (int i = 0; i < dirs.Count(); ++i) {
        const QString& d = dirs.Strings(i);
        if (IsUnsafeServerName(d))
            continue;
        const QString drive = DriveLetterFromId(d, o.DriveIdent);
        if (drive.isEmpty())
            continue;
        const QString mount = FindDriveByName(drive);
        if (mount.isEmpty()) {
            missing = drive;
            SyncMissing = true;
            return 0;
        }
        if (!CanReadDirectory(mount)) {
            missing = mount;
            SyncMissing = true;
            return 0;
        }
        folders.push_back({d, mount});
    }
    TRestoreStatusView& status = FEngine.Status();
    const QString here = FFtp.CurrentDir();
    int roots = 0;
    for (const TDriveFolder& f : folders) {
        if (status.Stopped())
            break;
        if (!FFtp.ChangeToDir(f.Dir))
            continue;
        FList.AddItem(f.Mount + u" <=>"_s, ftTarget, f.Dir, QString(), 0, 0);
        ScanFtpDir(f.Mount, QString(), QString(), fkOrdinary, 0);
        ++roots;
        if (!ReturnTo(FFtp, here)) {
            // From elsewhere the next folder's name would be another folder.
            Notes << Stars
                    + SafeFormat(_("Could not change to FTP directory: \"%s\""),
                                 {EscapeControlChars(here)});
            break;
        }
    }
    return roots;
}

void TFtpCleanupScan::ScanFtpDir(const QString& SyncBase, const QString& SyncRel,
                                 const QString& RemoteRel, int Kind, int depth)
{
    TRestoreStatusView& status = FEngine.Status();
    if (status.Stopped())
        return;
    const TCleanupOptions& o = FEngine.Options();

    if (o.Subject == coDirs) {
        TDirectoryList dirs;
        if (!FFtp.GetDirList(dirs))
            return;
        for (int i = 0; i < dirs.Count(); ++i) {
            const QString& name = dirs.Strings(i);
            const TFtpFileInfo* info = dirs.Objects(i);
            if (IsUnsafeServerName(name)) {
                NoteUnsafe(name);
                continue;
            }
            if (FRules.RootDirSelected(name, ListedUnixTime(info))) {
                ++Count;
                FList.AddItem(name, ftDir, name, QString(), ListedLocalTime(info), 0, 0, 0, 0,
                              false, false, false, true);
            }
            status.ProcessMessages();
        }
        return;
    }

    const QString parent = FFtp.CurrentDir();
    const QString dirName = ExtractAfterLastDelimiter(u"/"_s, RemoteRel);
    int dirIndex = -1;
    if (RemoteRel.isEmpty()) {
        FList.AddItem(FFtp.CurrentDir(), ftRoot, QString(), QString(), 0, 0);
        FList.AddAndSelectItem(u"./"_s, ftDir, QString(), QString(), 0, 0);
    } else {
        const bool entered = FFtp.ChangeToDir(dirName);
        if (entered)
            dirIndex
                = FList.AddAndSelectItem(u"./"_s + RemoteRel, ftDir, RemoteRel, QString(), 0, 0);
        status.SetStatus(RemoteRel);
        // A folder that cannot be entered is passed over with all below it.
        if (!entered)
            return;
    }
    // The way back up, also when a deeper level raised.
    struct TLeave
    {
        TFtpCleanupScan& Scan;
        const QString& Parent;
        const QString& Name;
        const bool Below;
        ~TLeave()
        {
            if (!Below)
                return;
            if (!ReturnTo(Scan.FFtp, Parent))
                Scan.Notes << Stars
                        + SafeFormat(_("Could not change to FTP directory: \"%s\""),
                                     {EscapeControlChars(Parent)});
            Scan.FList.AddItem(QString(), ftDirUp, Name, QString(), 0, 0);
        }
    };
    const TLeave leave {*this, parent, dirName, !RemoteRel.isEmpty()};

    TFileList files;
    if (FFtp.GetFileList(files)) {
        const QString syncDir = SyncRel.isEmpty() ? SyncBase : AddPath(SyncBase, SyncRel);
        for (int i = 0; i < files.Count(); ++i) {
            const QString& name = files.Strings(i);
            const TFtpFileInfo* info = files.Objects(i);
            if (!info)
                continue;
            // The name is deleted in this folder and looked up below the sync folder: it must
            // not lead out of either.
            if (IsUnsafeServerName(name)) {
                NoteUnsafe(name);
                continue;
            }
            const TCleanupRules::TFtpFile file
                = FRules.FtpFileSelected(Kind, name, ListedUnixTime(info), syncDir);
            if (!file.Selected)
                continue;
            ++Count;
            FList.AddItem(file.Name, ftFile, JoinFtpPath(RemoteRel, name), QString(),
                          ListedLocalTime(info), 0, 0, info->FSize, info->FSize, file.Compressed,
                          false, false, true);
        }
    }
    status.ProcessMessages();
    status.SetInfo(_("Found: ") + TCleanupEngine::FilesText(quint32(std::max(Count, 0))));
    if (dirIndex >= 0 && dirIndex == FList.Count() - 1)
        FList.SetFileType(dirIndex, ftEmpty);

    TDirectoryList dirs;
    if (!FFtp.GetDirList(dirs))
        return;
    for (int i = 0; i < dirs.Count() && !status.Stopped(); ++i) {
        const QString d = dirs.Strings(i);
        if (IsUnsafeServerName(d)) {
            NoteUnsafe(d);
            continue;
        }
        if (depth >= MaxScanDepth) {
            Notes << Stars
                    + SafeFormat(_("Folder nested too deeply, not deleted: \"%s\" in \"%s\""),
                                 {EscapeControlChars(d), EscapeControlChars(FFtp.CurrentDir())});
            continue;
        }
        const TCleanupRules::TDescent descent = FRules.Descend(Kind, d, true);
        const QString here = FFtp.CurrentDir();
        ScanFtpDir(SyncBase, SyncRel.isEmpty() ? d : AddPath(SyncRel, d), JoinFtpPath(RemoteRel, d),
                   descent.Kind, depth + 1);
        // Not back here: the next names would be listed from another folder.
        if (FFtp.CurrentDir() != here)
            break;
    }
}

// The deletions over the second connection, which stands in the task's remote directory.
class TFtpCleanupDeletion
{
public:
    TFtpCleanupDeletion(TCleanupEngine& engine, TRestoreHost& host)
        : FEngine(engine)
        , FHost(host)
        , FFtp(*engine.FTP)
    {
    }

    // Every selected file in the folder its entry names, then, unless "Retain empty
    // directories", the folders left empty (the remote directory too unless "Retain empty
    // root directories").
    void DeleteFtpFiles(TFileTransferList& List, TCleanupCounters& counters);
    // Every selected root folder as a whole tree (kept, emptied, with "Retain empty root
    // directories"); counters.Dirs starts at 0.
    void DeleteFtpDirs(TFileTransferList& List, TCleanupCounters& counters);

private:
    void DeleteEmptyFolders(const QString& root);

    TCleanupEngine& FEngine;
    TRestoreHost& FHost;
    TExtFtp& FFtp;
};

void TFtpCleanupDeletion::DeleteFtpFiles(TFileTransferList& List, TCleanupCounters& counters)
{
    const TCleanupOptions& o = FEngine.Options();
    TRunLog& log = FEngine.Log();
    TRunProgressView& progress = FEngine.Progress();
    QString root = FFtp.GetCurrentDir();
    if (root.isEmpty())
        root = FFtp.CurrentDir();
    // Files are deleted by name where the client stands: only while it stands in the folder
    // their entries belong to.
    bool inPlace = !root.isEmpty();
    QString placeError = inPlace ? QString() : FFtp.IndyError();
    root = IncludeTrailingSlash(root);
    QString current = root;
    log.WriteToLog(3, Arrow + SafeFormat(_("FTP root directory: \"%s\""), {root}));
    const bool namesOnly = (o.ProtMode & 3) == 3;
    const auto enter = [&](const QString& path, int level) {
        inPlace = FFtp.ChangeToDir(path);
        placeError = inPlace ? QString() : FFtp.IndyError();
        log.WriteToLog(level, Arrow + SafeFormat(_("Current FTP directory: \"%s\""), {path}));
    };

    const int total = List.Count();
    for (int i = 0; i < total; ++i) {
        if (FEngine.Stopped())
            continue;
        const TFileTransferInfo& e = List.GetFileTransferInfo(i);
        switch (e.FType) {
        case ftTarget:
            current = root + e.FSource;
            enter(current, 2);
            continue;
        case ftDir:
            enter(IncludeTrailingSlash(current) + e.FSource, 3);
            continue;
        case ftFile:
            break;
        default:
            continue;
        }
        if (!e.IsSelected)
            continue;
        if (FEngine.Stopped())
            return;
        progress.UpdatePrompt(ssFile, _("is being deleted"), e.FSource, 0);
        QCoreApplication::processEvents();
        const QString name = ExtractAfterLastDelimiter(u"/"_s, e.FSource);
        const QString logName = namesOnly ? name : e.FSource;
        if (inPlace && FFtp.DeleteFile(name, true)) {
            ++counters.Files;
            log.WriteToLog(2, Indent + SafeFormat(_("File was deleted: \"%s\""), {logName}));
        } else {
            ++counters.Errors;
            log.WriteErrorToLog(1, GroupCode,
                                SafeFormat(_("Error deleting file: \"%s\""), {logName}),
                                inPlace ? FFtp.IndyError() : placeError, QString());
        }
        FEngine.ShowDeleteProgress(counters, false, i + 1, total);
    }
    if (FEngine.Stopped())
        return;

    // Climbing back the levels the connection made climbs from the remote directory.
    (void)FFtp.ChangeToDir(root);
    (void)FFtp.ForceDirUp();
    if (!o.EmptyDirs)
        DeleteEmptyFolders(root);
}

void TFtpCleanupDeletion::DeleteEmptyFolders(const QString& root)
{
    const TCleanupOptions& o = FEngine.Options();
    TRunLog& log = FEngine.Log();
    log.WriteToLog(2, u"   => Delete empty directories"_s);
    int count = 0;
    bool ok = false;
    try {
        const QString dir = ExcludeTrailingSlash(root);
        if (dir.isEmpty()) {
            // The server's root stays whatever is asked: the walk starts in it.
            ok = FFtp.ChangeToDir(u"/"_s) && FFtp.DeleteEmptyDirs(QString(), false, count, nullptr);
        } else {
            ok = FFtp.DeleteEmptyDirs(dir, !o.EmptyRoot, count, nullptr);
        }
    } catch (const EFtpError& e) {
        // What stays here is no failure of the cleanup.
        FFtp.SetIndyError(e.Message);
    }
    if (!ok)
        log.WriteToLog(3, Indent + FFtp.IndyError());
    log.WriteToLog(3, Indent + TCleanupEngine::DirsDeletedText(quint32(count)));
}

void TFtpCleanupDeletion::DeleteFtpDirs(TFileTransferList& List, TCleanupCounters& counters)
{
    const TCleanupOptions& o = FEngine.Options();
    TRunLog& log = FEngine.Log();
    TRunProgressView& progress = FEngine.Progress();
    counters.Dirs = 0;
    QString root = FFtp.GetCurrentDir();
    if (root.isEmpty())
        root = FFtp.CurrentDir();
    const int total = List.Count();
    for (int i = 0; i < total; ++i) {
        const TFileTransferInfo& e = List.GetFileTransferInfo(i);
        if (!e.IsSelected)
            continue;
        if (FEngine.Stopped())
            break;
        progress.UpdatePrompt(ssDir, _("is being deleted"), e.FSource, 0);
        QCoreApplication::processEvents();
        log.WriteToLog(3, u"   => Subdirectory: "_s + e.FSource);
        ++counters.Dirs;
        int files = 0;
        bool ok = false;
        // Each tree is taken from the remote directory, also after a walk that ended elsewhere.
        if (!root.isEmpty() && (FFtp.CurrentDir() == root || FFtp.ChangeToDir(root))) {
            try {
                ok = FFtp.DeleteTree(e.FSource, !o.EmptyRoot, files);
            } catch (const EFtpError& error) {
                FFtp.SetIndyError(error.Message);
            }
        }
        counters.Files += quint32(std::max(files, 0));
        if (ok) {
            log.WriteToLog(2, Indent + SafeFormat(_("Directory was deleted: \"%s\""), {e.FSource}));
        } else {
            ++counters.Errors;
            log.WriteErrorToLog(1, GroupCode,
                                SafeFormat(_("Error deleting directory: \"%s\""), {e.FSource}),
                                FFtp.IndyError(), QString());
            FHost.SetExitCode(exRunErrors);
        }
        FEngine.ShowDeleteProgress(counters, true, i + 1, total);
    }
}

// The lent client is disconnected at the end, also after an exception.
struct TFtpDisconnect
{
    TExtFtp& Ftp;
    ~TFtpDisconnect() { DisconnectQuietly(Ftp); }
};

} // namespace

TBuResult CleanFtp(TCleanupEngine& engine, TRestoreHost& host, bool Prompt, bool Quiet, int wait)
{
    TExtFtp* ftp = engine.FTP;
    if (!ftp)
        return brError;
    const TCleanupOptions& o = engine.Options();
    TRunLog& log = engine.Log();
    TRunMailReport& mail = engine.Mail();
    const TCleanupRules rules(o, true, engine.Today());
    const TFtpDisconnect disconnect {*ftp};
    if (!rules.FilterError.isEmpty()) {
        // A refused filter would select everything: the task is invalid.
        host.SetExitCode(exInvalidTask);
        return brError;
    }
    // Every later connection of the run must show the certificate this one showed.
    const TFtpPeerPin pin(*ftp, o.FtpPar.SecureMode);
    TCleanupRunFrame frame(engine, host, rules, Prompt, Quiet, wait);
    const QString url = FtpUrl(o.FtpPar);
    const QString syncText = CleanupSyncText(o);
    const QString tlsMissing
        = _("Requested secure connection is not available%son connection with \"%s\"!");
    const QString connectFailed = _("Connection to FTP server failed");

    if (o.FtpPar.SecureMode > 0 && !ftp->IsSecure()) {
        // Nothing is read over a connection in the clear that should have been secured.
        DisconnectQuietly(*ftp);
        frame.BeginReport();
        log.WriteToLog(1, Stars + SafeFormat(tlsMissing, {u" "_s, o.FtpPar.Host}));
        mail.AddToMail(Stars + SafeFormat(tlsMissing, {u"\r\n"_s, o.FtpPar.Host}));
        log.WriteToLog(1, Stars + connectFailed);
        frame.Failed(connectFailed, exSourceNotFound);
        (void)frame.End();
        return brError;
    }

    // --- the scan
    TRestoreStatusView& status = engine.Status();
    if (!Quiet)
        status.Show(_("Scanning directories"));
    status.ProcessMessages();
    TFileTransferList list;
    TFtpCleanupScan scan(engine, rules, list);
    QString missing;
    int roots = 0;
    QString scanError;
    try {
        roots = scan.ScanRoots(missing);
    } catch (const std::exception& e) {
        scanError = ErrorText(e);
    } catch (...) {
        scanError = _("Unknown FTP errror");
    }
    status.ProcessMessages();
    const bool cancelled = status.Stopped();
    status.Close();
    // The confirmation may take long: the server does not wait for it.
    DisconnectQuietly(*ftp);
    if (cancelled && scanError.isEmpty()) {
        host.SetExitCode(exCancelled);
        return brOK;
    }

    // --- the decision
    bool proceed = false;
    if (scanError.isEmpty() && !scan.SyncMissing)
        proceed = frame.Decide(list, scan.Count, roots, engine.FtpText, syncText);

    // --- the report
    frame.BeginReport();
    if (o.FtpPar.SecureMode > 0)
        log.WriteToLog(2, u"      => "_s + _("Using secure connection (TLS)"));
    frame.LogSelection(url, url, syncText);
    for (const QString& note : std::as_const(scan.Notes))
        log.WriteToLog(1, note);

    if (!scanError.isEmpty()) {
        frame.Unexpected(scanError);
        return frame.End();
    }
    if (scan.SyncMissing) {
        // Sources that cannot be seen would all look gone.
        const QString text = SafeFormat(_("Could not find directory: \"%s\""), {missing});
        log.WriteToLog(1, Stars + text);
        mail.AddToMail(Stars + text);
        if (Prompt)
            ErrorDialog(text);
        frame.Failed(text, exSourceNotFound);
        return frame.End();
    }
    if (!proceed) {
        frame.NotProceeding();
        return frame.End();
    }

    // --- the deletion over a second connection, which must show the first one's certificate
    frame.ShowProgress(engine.FtpText);
    const bool connected = ftp->DoConnect(std::max(1, o.FtpPar.ConnAttempts), false) && pin.Holds()
        && ftp->ForceDir(o.FtpPar.Directory);
    if (!connected) {
        log.WriteErrorToLog(1, GroupCode, connectFailed, ftp->IndyError(), QString());
        DisconnectQuietly(*ftp);
        frame.Failed(connectFailed, exSourceNotFound);
        return frame.End();
    }
    TCleanupCounters counters;
    bool finished = false;
    try {
        TFtpCleanupDeletion deletion(engine, host);
        if (o.Subject == coDirs)
            deletion.DeleteFtpDirs(list, counters);
        else
            deletion.DeleteFtpFiles(list, counters);
        finished = true;
    } catch (const std::exception& e) {
        frame.Unexpected(ErrorText(e));
    } catch (...) {
        frame.Unexpected(_("Unknown FTP errror"));
    }
    DisconnectQuietly(*ftp);
    if (finished)
        frame.FinishDeletion(counters);
    return frame.End();
}

} // namespace qv
