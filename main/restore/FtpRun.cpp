/*
 * Restores files from an FTP server in two phases: a scan lists the remote tree and decides what
 * is to be restored, then a second connection downloads the selected entries. RunFtpRestore drives
 * both and puts the confirmation, or an automatic choice of versions, between them; the connection
 * is closed meanwhile, and TFtpPeerPin makes sure that the second one meets the certificate of the
 * first. The scan works relative to the folder the client stands in, so code that steps into a
 * remote folder has to step out again before the next name is used. Entries refused during the
 * scan, unmounted volumes and missing link support are kept in members that are reset at the start
 * of a run and later shape its log, status and exit code.
 */
#include "restore/FtpRun.h"

#include "restore/AgeFilter.h"
#include "restore/ConfirmSelection.h"
#include "restore/FileTransferList.h"
#include "restore/FtpPass.h"
#include "restore/RestoreEngine.h"
#include "restore/RestoreScans.h"
#include "restore/RestoreSetup.h"
#include "restore/RestoreWorkers.h"

#include "base/DestUtils.h"
#include "base/ExitStatus.h"
#include "base/ExtSysUtils.h"
#include "base/PathUtils.h"
#include "base/Prompts.h"
#include "base/QvUtils.h"
#include "base/StringUtils.h"
#include "base/WinDevUtils.h"
#include "engine/EngineTypes.h"
#include "engine/LinkHandling.h"
#include "engine/RunProgress.h"
#include "engine/TaskLog.h"
#include "files/ExtFileTools.h"
#include "files/FileAttributes.h"
#include "files/LongPaths.h"
#include "platform/DateTime.h"
#include "platform/Gettext.h"
#include "platform/QvErrors.h"
#include "services/ExtFtp.h"
#include "services/FtpList.h"
#include "services/FtpPaths.h"
#include "task/FtpConnect.h"
#include "task/FtpParams.h"
#include "task/TaskData.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <climits>
#include <exception>
#include <limits>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

const QString GroupCode = u"R"_s;
const QString Stars = u"  *** "_s;
// A server can list a folder that holds itself ("loop -> ."): the scan goes no deeper.
constexpr int MaxScanDepth = 256;

// The name has to be longer than the extension: ".gz" alone does not match, since nothing would be
// left of it as a target name.
bool EndsWith(const QString& name, QStringView ext)
{
    return name.size() > ext.size() && name.endsWith(ext, Qt::CaseInsensitive);
}

// The file system a folder will be made on: that of its nearest existing folder.
QString ExistingFolder(const QString& path)
{
    // With only "/mnt" present, "/mnt/a/b" is cut to "/mnt/a" and then to "/mnt". A relative path
    // of which no part exists runs out of slashes and gives an empty string.
    QString dir = path;
    while (!dir.isEmpty() && !XlDirectoryExists(dir)) {
        const qsizetype slash = WithoutTrailingDelimiter(dir).lastIndexOf(u'/');
        if (slash < 0)
            return QString();
        // A slash at position 0 means that the parent is the root; left(0) would give an empty
        // string and end the search without a folder.
        dir = slash == 0 ? u"/"_s : dir.left(slash);
    }
    return dir;
}

// The client is lent to the engine for the run; the caller keeps it.
struct TFtpLoan
{
    TRestoreEngine& Engine;
    // May be null. The destructor puts it back on every way out of the run, exceptions included,
    // so the engine keeps no pointer to a client it was lent.
    TExtFtp* Before;
    ~TFtpLoan() { Engine.FTP = Before; }
};

// Of several entries that would be restored to one file only the newest stays selected (the
// later one of a tie): an unattended run restores one version per target.
void SelectOneVersionPerTarget(TFileTransferList& list)
{
    // Target path to the index of the entry that is selected for it so far.
    QHash<QString, int> chosen;
    for (int i = 0; i < list.Count(); ++i) {
        TFileTransferInfo& e = list.GetFileTransferInfo(i);
        if (!IsFileEntry(e.FType) || !e.IsSelected)
            continue;
        // A link is restored without its extension.
        const QString dest = e.FType == ftLink ? DelExt(e.FDest) : e.FDest;
        const auto it = chosen.constFind(dest);
        if (it == chosen.constEnd()) {
            chosen.insert(dest, i);
            continue;
        }
        TFileTransferInfo& other = list.GetFileTransferInfo(*it);
        // If a.txt (index 3) and a.txt.gz (index 7) both unpack to a.txt, index 3 is chosen first;
        // when index 7 is newer or equally old, 3 is deselected and 7 takes its place in the map,
        // ready to be compared with a third version.
        if (e.FTimeStamp >= other.FTimeStamp) {
            other.IsSelected = false;
            chosen.insert(dest, i);
        } else {
            e.IsSelected = false;
        }
    }
}

} // namespace

// Used also on paths that already report a failure, where an exception from here would replace the
// result and skip the mail.
void DisconnectQuietly(TExtFtp& ftp)
{
    try {
        ftp.Disconnect();
    } catch (const std::exception&) {
        // Errors while disconnecting change nothing of the run.
    }
}

// Gives 0 for a missing entry. The UTC time is preferred, because the other one has to be
// converted with the local time zone.
quint32 ListedUnixTime(const TFtpFileInfo* info)
{
    if (!info)
        return 0;
    // A listing without a UTC time leaves it 0.
    if (info->FModifiedDateGMT >= 0.1)
        return quint32(std::clamp<qint64>(DateTimeToUnixSeconds(info->FModifiedDateGMT), 0,
                                          qint64(std::numeric_limits<quint32>::max())));
    // Reached for listings that give only a local time. No clamping is done here; the conversion
    // returns the 32-bit value itself.
    return LocalDateTimeToUnix(info->FModifiedDate);
}

// The counterpart of ListedUnixTime for the list. The UTC case goes through that function, so the
// time shown and the time compared come from the same clamped value in whole seconds.
TDateTime ListedLocalTime(const TFtpFileInfo* info)
{
    if (!info)
        return 0;
    if (info->FModifiedDateGMT >= 0.1)
        return FileTimeToLocalDateTime(UnixSecondsToFileTime(ListedUnixTime(info)));
    return info->FModifiedDate;
}

// Must be created while the first connection still stands, since that is the one whose certificate
// is taken. Without TLS nothing is changed and Pinned stays empty, which Holds and the restore
// pass read as "no pin".
TFtpPeerPin::TFtpPeerPin(TExtFtp& ftp, int secureMode)
    : FFtp(ftp)
    , FMode(ftp.VerifyPeerMode)
    , FFingerprint(ftp.PeerFingerprint)
    , FSecureMode(secureMode)
{
    if (!ftp.IsSecure())
        return;
    // From here on a reconnect is judged by this fingerprint instead of the check the client was
    // set to before.
    Pinned = ftp.Fingerprint();
    ftp.VerifyPeerMode = pvFingerprint;
    ftp.PeerFingerprint = Pinned;
    // Raises the mode for the reconnects in the same way as ConnectRestoreFtp does for the first
    // connection.
    if (secureMode == 1)
        ftp.SetSecureTransfer(2);
}

// Runs also when the constructor returned early; the settings written back are then the ones still
// in force. The secure mode is the value handed to the constructor, not one read from the client,
// so the caller has to pass the mode the client shall end up with.
TFtpPeerPin::~TFtpPeerPin()
{
    FFtp.VerifyPeerMode = FMode;
    FFtp.PeerFingerprint = FFingerprint;
    FFtp.SetSecureTransfer(FSecureMode);
}

// With a pin, a connection without TLS fails as well as one with another certificate. The
// comparison ignores case because a fingerprint is written in hexadecimal digits.
bool TFtpPeerPin::Holds() const
{
    return Pinned.isEmpty()
        || (FFtp.IsSecure() && FFtp.Fingerprint().compare(Pinned, Qt::CaseInsensitive) == 0);
}

TFtpRestoreRun::TFtpRestoreRun(TRestoreSetup& setup)
    : FSetup(setup)
{
}

bool TFtpRestoreRun::ConnectRestoreFtp(const TFtpParams& ftpPar, std::unique_ptr<TExtFtp>& ftp)
{
    // The mode is raised in a copy: the caller's parameters keep what the task says.
    TFtpParams p = ftpPar;
    if (p.SecureMode == 1)
        p.SecureMode = 2;
    return qv::ConnectFtp(p, ftp);
}

// The count in FRefused keeps the run from ending with the status OK, even if all other files are
// restored. Both texts come from the server and are escaped, so that a line break in a name cannot
// start a log line of its own.
void TFtpRestoreRun::ReportUnsafeName(const QString& name, const QString& where)
{
    ++FRefused;
    FSetup.Engine().Log().WriteErrorToLog(
        GroupCode,
        SafeFormat(_("Unsafe file name, not restored: \"%s\" in \"%s\""),
                   {EscapeControlChars(name), EscapeControlChars(where)}));
}

// Tells ScanFtpTree whether link descriptions below this target are listed. With the option off
// the answer is false without setting FLinksUnsupported, so the user gets no message about links
// that were not asked for.
bool TFtpRestoreRun::LinksFor(const QString& target)
{
    if (!FSetup.Options().Junctions)
        return false;
    // The target itself may not exist before the restore, so the file system is asked of the
    // nearest folder above it that does.
    const QString folder = ExistingFolder(target);
    const TFileSystem fs = folder.isEmpty() ? fsNotAvail : FSetup.FileSystem(folder);
    // Symbolic links live on the file systems that keep owners and xattrs, and on shares.
    const bool ok = KeepsXattrs(fs) || fs == fsRemote;
    FLinksUnsupported = !ok;
    return ok;
}

// Lists one remote folder and then, by recursion, those below it. relPath is the folder below
// targetDir, remotePath the one below the start folder; both are empty in the outermost call, for
// which the client already stands in the start folder. The entries are added in the order in which
// RestoreFtpFiles replays them: a folder, its files, its subfolders and a step up. Both counters
// run on through the whole scan.
void TFtpRestoreRun::ScanFtpTree(const QString& targetDir, const QString& relPath,
                                 const QString& remotePath, int overwrite, int ageType,
                                 quint32 threshold, bool links, TFileTransferList& list,
                                 int& selCount, int& existCount)
{
    TRestoreEngine& engine = FSetup.Engine();
    TRestoreStatusView& status = engine.Status();
    if (status.Stopped())
        return;
    const TRestoreOptions& o = FSetup.Options();
    TExtFtp& ftp = *engine.FTP;
    const QString target = relPath.isEmpty() ? targetDir : AddPath(targetDir, relPath);
    // The last part of the path, as the client stands in the parent: "a/b" gives "b", and "a"
    // without a slash gives "a" itself.
    const QString dirName = remotePath.mid(remotePath.lastIndexOf(u'/') + 1);
    int dirIndex = -1;
    if (remotePath.isEmpty()) {
        // The ftRoot entry is a heading that the restore pass skips. The ftDir entry after it has
        // an empty source, which makes the pass change to its base folder.
        list.AddItem(o.FtpPar.Directory, ftRoot, QString(), target, 0, 0);
        dirIndex = list.AddAndSelectItem(u"./"_s, ftDir, QString(), target, 0, 0);
    } else {
        const bool entered = ftp.ChangeToDir(dirName);
        if (entered) {
            if (selCount == 0)
                list.AddItem(ShortenPath(remotePath, 50), ftSubRoot, remotePath, target, 0, 0);
            // The source is relative to the start folder, and the pass appends it to its base:
            // base "/backup/" and source "a/b" lead to "/backup/a/b".
            dirIndex = list.AddAndSelectItem(u"./"_s + relPath, ftDir, remotePath, target, 0, 0);
        }
        status.SetStatus(relPath);
        status.ProcessMessages();
        // A folder that cannot be entered is passed over.
        if (!entered)
            return;
    }
    // The way back up, also when a deeper call raised.
    struct TLeave
    {
        // Created only after the folder was entered, so a failed change is not followed by a step
        // up out of the parent. It holds references to dirName and target, which are declared
        // earlier and therefore still exist when it is destroyed.
        TExtFtp& Ftp;
        TFileTransferList& List;
        const QString& Name;
        const QString& Target;
        bool Deeper;
        ~TLeave()
        {
            // The start folder was not entered by this call, so it is not left here;
            // ScanDriveFolders does that itself for the drive folders it enters.
            if (!Deeper)
                return;
            (void)Ftp.ChangeOneDirUp();
            List.AddItem(QString(), ftDirUp, Name, Target, 0, 0);
        }
    } leave {ftp, list, dirName, target, !remotePath.isEmpty()};

    TFileList files;
    if (!ftp.GetFileList(files)) {
        // A folder that cannot be listed counts as an error of the run, but the scan goes on and
        // still asks for its subfolders.
        ++FRefused;
        engine.Log().WriteErrorToLog(1, GroupCode,
                                     SafeFormat(_("Could not list FTP directory: \"%s\""),
                                                {EscapeControlChars(ftp.CurrentDir())}),
                                     ftp.IndyError(), QString());
    }
    for (int i = 0; i < files.Count(); ++i) {
        const QString& remoteName = files.Strings(i);
        const TFtpFileInfo* info = files.Objects(i);
        if (!info)
            continue;
        // Server names stay names in the local folder: no step out of it, no other folder.
        if (IsUnsafeServerName(remoteName)) {
            ReportUnsafeName(remoteName, ftp.CurrentDir());
            continue;
        }
        const bool isLink = GetExt(remoteName).compare(LinkFileExt, Qt::CaseInsensitive) == 0;
        // Left out without a log line or a count: links were either not asked for or cannot be
        // made on this target.
        if (isLink && !links)
            continue;
        // The link is made under the name without its extension: "..qvlink" would be "..".
        if (isLink && IsUnsafeServerName(DelExt(remoteName))) {
            ReportUnsafeName(remoteName, ftp.CurrentDir());
            continue;
        }
        // The local time goes into the list; the Unix time t serves the age filter and the
        // decision about overwriting.
        const TDateTime local = ListedLocalTime(info);
        const quint32 t = ListedUnixTime(info);
        QString name = remoteName;
        bool comp = false, zip = false, enc = false;
        if (!isLink) {
            // One layer is taken off: "a.txt.gze" becomes a.txt, compressed and encrypted, while
            // "b.gz.enc" becomes b.gz, encrypted only, and stays packed after the download.
            // Without GzUnpack a ".gz" or ".gze" file keeps its name and is fetched as it is
            // stored, and so is a ".zip" file without ZipUnpack; ".enc" depends on no option.
            if (o.GzUnpack && (EndsWith(name, u".gz") || EndsWith(name, u".gze"))) {
                comp = true;
                enc = EndsWith(name, u".gze");
                name = DelExt(name);
            } else if (o.ZipUnpack && EndsWith(name, u".zip")) {
                comp = true;
                zip = true;
                name = DelExt(name);
            } else if (EndsWith(name, u".enc")) {
                enc = true;
                name = DelExt(name);
            }
            // "..gz" would become "..".
            if (IsUnsafeServerName(name)) {
                // The log names the file as the server lists it, not the shortened form that was
                // refused.
                ReportUnsafeName(remoteName, ftp.CurrentDir());
                continue;
            }
        }
        // The filter sees the name after the extension was taken off, so a.txt.gz is matched as
        // a.txt. A link description is still matched with its extension.
        if (!engine.RFilter.MatchesFilter(name) || !MatchesAge(ageType, t, threshold))
            continue;
        const QString dest = AddPath(target, name);
        // A link is looked up under the name without its extension, since the restore pass makes
        // it there. Files that are passed over because of what exists at the target are added up
        // in existCount for the message of the run.
        if (!FSetup.Engine().Scans().ShallRestore(isLink ? DelExt(dest) : dest, t, overwrite,
                                                  existCount))
            continue;
        ++selCount;
        // The listing gives one size, that of the stored file, so it is passed for both sizes even
        // if the file is packed. A link keeps its extension in dest; the restore pass and
        // SelectOneVersionPerTarget take it off themselves.
        list.AddItem(name, isLink ? ftLink : ftFile, remoteName, dest, local, 0, 0, info->FSize,
                     info->FSize, comp, zip, enc, true);
    }
    status.ProcessMessages();
    status.SetInfo(_("Found: ")
                   + CountText(_("No files"), _("1 file"), _("%u files"), selCount, true));
    // Nothing was added after the folder's own entry, so it has no file to restore, be it bare or
    // with all its files filtered out. This has to be tested before the subfolders are scanned, as
    // their entries would follow in the list. The restore pass makes such a folder only if
    // EmptyDirs is set.
    if (dirIndex >= 0 && dirIndex == list.Count() - 1)
        list.SetFileType(dirIndex, ftEmpty);

    TDirectoryList dirs;
    if (!ftp.GetDirList(dirs))
        return;
    // The start folder has depth 0, "a" has 1 and "a/b" has 2.
    const int depth = relPath.isEmpty() ? 0 : int(relPath.count(u'/')) + 1;
    // The names are read in full before the first descent. Each is relative to this folder, which
    // is why a deeper call has to step back up before the next one is tried.
    for (int i = 0; i < dirs.Count(); ++i) {
        const QString d = dirs.Strings(i);
        if (IsUnsafeServerName(d)) {
            ReportUnsafeName(d, ftp.CurrentDir());
            continue;
        }
        // The length is measured in encoded bytes, where a letter beyond ASCII can take several.
        // PATH_MAX includes the closing zero byte, so a path of exactly that size is already too
        // long.
        if (depth >= MaxScanDepth
            || QFile::encodeName(AddPath(target, d)).size() >= qsizetype(PATH_MAX)) {
            ++FRefused;
            engine.Log().WriteErrorToLog(
                GroupCode,
                SafeFormat(_("Folder nested too deeply, not restored: \"%s\" in \"%s\""),
                           {EscapeControlChars(d), EscapeControlChars(ftp.CurrentDir())}));
            continue;
        }
        ScanFtpTree(targetDir, relPath.isEmpty() ? d : relPath + u'/' + d,
                    remotePath.isEmpty() ? d : remotePath + u'/' + d, overwrite, ageType, threshold,
                    links, list, selCount, existCount);
        // After a cancel the calls return level by level, and each one still steps up and closes
        // its folder in the list.
        if (status.Stopped())
            return;
    }
}

// Finds the local targets for a restore to the origin and scans each of them. Either the start
// folder lies inside a drive folder, which gives one target, or the drive folders lie directly
// below it. Returns the number of drives scanned; 0 makes the caller report that the source is not
// known. On return, target holds the last one found, for display.
int TFtpRestoreRun::ScanDriveFolders(const QString& remoteBase, int overwrite, int ageType,
                                     quint32 threshold, TFileTransferList& list, int& selCount,
                                     int& existCount, QString& target)
{
    TRestoreEngine& engine = FSetup.Engine();
    const TRestoreOptions& o = FSetup.Options();
    TExtFtp& ftp = *engine.FTP;
    // A drive folder names a mounted volume; its mount point stands for the drive's root.
    const auto mountOf = [&o](const QString& part) {
        const QString name = DriveLetterFromId(part, o.DriveIdent);
        return name.isEmpty() ? QString() : FindDriveByName(name);
    };
    const QStringList parts = remoteBase.split(u'/');
    // Inside a drive folder: a part matching the identifier with something after it.
    bool inside = false;
    // If X is a drive folder, "/backup/X/docs" splits into "", "backup", "X" and "docs", and the
    // target becomes docs below the mount point of X. The last part is not tested, as nothing
    // follows it.
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        if (DriveLetterFromId(parts[i], o.DriveIdent).isEmpty())
            continue;
        inside = true;
        const QString mount = mountOf(parts[i]);
        if (mount.isEmpty()) {
            // Collected instead of logged at once, because the report of the run begins only after
            // the scan.
            FUnmounted << DriveLetterFromId(parts[i], o.DriveIdent);
            continue;
        }
        QStringList rest = parts.mid(i + 1);
        // A trailing or doubled slash leaves empty parts: for "/backup/X/" nothing remains, and
        // the target is the mount point itself.
        rest.removeAll(QString());
        // These parts of the configured path become a local path, so one like ".." would lead out
        // of the mounted volume. The scan then ends with no drive found.
        for (const QString& r : rest)
            if (IsUnsafeServerName(r))
                return 0;
        target = rest.isEmpty() ? mount : AddPath(mount, rest.join(u'/'));
        // The empty source tells the restore pass to use its root folder as the base: the client
        // already stands inside the drive folder.
        list.AddItem(u"=> "_s + target, ftTarget, QString(), QString(), 0, 0);
        ScanFtpTree(target, QString(), QString(), overwrite, ageType, threshold, LinksFor(target),
                    list, selCount, existCount);
        return 1;
    }
    // The start folder belongs to a volume that is not mounted. Folders below it that match the
    // identifier are data of that volume and must not be taken for drives.
    if (inside)
        return 0;
    TDirectoryList dirs;
    if (!ftp.GetDirList(dirs))
        return 0;
    int drives = 0;
    for (int i = 0; i < dirs.Count() && !engine.Status().Stopped(); ++i) {
        const QString d = dirs.Strings(i);
        if (IsUnsafeServerName(d))
            continue;
        const QString name = DriveLetterFromId(d, o.DriveIdent);
        if (name.isEmpty())
            continue;
        const QString mount = FindDriveByName(name);
        if (mount.isEmpty()) {
            FUnmounted << name;
            continue;
        }
        target = mount;
        // Here the source is the drive folder: with the root "/backup/" and d "X" the pass takes
        // "/backup/X/" as the base for the entries that follow.
        list.AddItem(u"=> "_s + mount, ftTarget, d, QString(), 0, 0);
        if (!ftp.ChangeToDir(d))
            continue;
        struct TUp
        {
            // Back to the start folder before the next drive name is used, also when the scan
            // raises. ScanFtpTree does not do this, since its outermost call does not enter a
            // folder.
            TExtFtp& Ftp;
            ~TUp() { (void)Ftp.ChangeOneDirUp(); }
        } up {ftp};
        ScanFtpTree(mount, QString(), QString(), overwrite, ageType, threshold, LinksFor(mount),
                    list, selCount, existCount);
        ++drives;
    }
    return drives;
}

// Interactive allows dialogs and the confirmation window; Quiet suppresses the scan display and
// any waiting at the end. The exit code set at the host tells how the run went. brError is
// returned when there is no client or no acceptable connection, when the scan was cancelled and
// when the destination cannot be made; errors of single files do not lead to it.
TBuResult TFtpRestoreRun::RunFtpRestore(bool Interactive, bool Quiet, int Wait)
{
    TRestoreEngine& engine = FSetup.Engine();
    TRestoreHost& host = FSetup.Host();
    const TRestoreOptions& o = FSetup.Options();
    TRunLog& log = engine.Log();
    // Null if the engine writes to another kind of log; the head and the error summary are then
    // left out.
    TTaskLog* taskLog = dynamic_cast<TTaskLog*>(&log);
    TRunMailReport& mail = engine.Mail();
    TExtFtp* ftp = engine.FTP ? engine.FTP : FSetup.FTP.get();
    if (!ftp)
        return brError;
    // Has to be built before the next line, as it records the pointer that the line replaces.
    TFtpLoan loan {engine, engine.FTP};
    engine.FTP = ftp;
    const auto both = [&log, &mail](int mode, const QString& line) {
        log.WriteToLog(mode, line);
        mail.AddToMail(line);
    };

    // The object can run more than once; counts left from an earlier scan would turn a good run
    // into a failed one.
    FRefused = 0;
    FLinksUnsupported = false;
    FUnmounted.clear();
    // The window has shown a filter it refused already; the run takes what it can.
    (void)engine.ApplyFilter();
    const TDateTime today = DateTimeFromQDateTime(QDateTime(QDate::currentDate(), QTime(0, 0)));
    TAgeFilter age = GetAgeFilter(o.AgeMode, o.TimeCount, o.Date, today);
    QString modeText;
    if (o.Overwrite == orOlder)
        modeText = _("overwrite older files");
    else if (o.Overwrite == orNone)
        modeText = _("overwrite no files");
    else
        modeText = _("overwrite all files");
    int selCount = 0, existCount = 0;
    QString statusText;
    // Starts as true and is cleared just where the status becomes OK, so an early exit cannot send
    // a mail that reports success.
    bool errorFlag = true;
    const QString remoteBase = IncludeLeadingSlash(o.FtpPar.Directory);
    const TInteraction interAct = Interactive ? iaPrompt : iaQuiet;
    const QString jobFile = QFileInfo(FSetup.RJobName).fileName();
    const QString desc = FSetup.LoadedTask && !FSetup.RJobName.isEmpty()
        ? _("Restore task") + u": "_s + jobFile
        : _("Restoring");
    // Called after the scan and the confirmation, or as soon as the TLS check fails, so the
    // reported start time leaves out the time the user took to decide.
    const auto beginReport = [&] {
        engine.StartTime = Now();
        if (taskLog)
            taskLog->BeginLog(engine.StartTime, desc);
        mail.InitMail(o.MailMode, engine.StartTime, _("Restore files from backup"), desc);
    };
    // statusText and errorFlag are captured by reference and read when the mail is sent: both have
    // to be set before the call.
    const auto sendMail = [&](const QString& summary) {
        try {
            mail.SendMail(o.MailMode, o.MailData, engine.StartTime, Now(), FSetup.RJobName,
                          _("Restore on "), summary, u"  "_s + _("Status: ") + statusText,
                          errorFlag, interAct);
        } catch (const std::exception& e) {
            // The mail report never changes the run's result.
            log.WriteToLog(
                1, Stars + _("Sending mail") + u" ("_s + QString::fromUtf8(e.what()) + u')');
        }
    };

    // TLS asked for: the connection the run was given must have it, or nothing is read over it.
    TFtpPeerPin pin(*ftp, o.FtpPar.SecureMode);
    if (o.FtpPar.SecureMode > 0 && !ftp->IsSecure()) {
        DisconnectQuietly(*ftp);
        beginReport();
        const QString text
            = _("Requested secure connection is not available%son connection with \"%s\"!");
        // One message in two layouts: the first placeholder becomes a blank in the log and a line
        // break in the mail.
        log.WriteToLog(1, Stars + SafeFormat(text, {u" "_s, ftp->Host}));
        mail.AddToMail(Stars + SafeFormat(text, {u"\r\n"_s, ftp->Host}));
        statusText = _("Connection to FTP server failed");
        log.WriteToLog(1, Stars + statusText);
        host.SetExitCode(exSourceNotFound);
        sendMail(QString());
        return brError;
    }

    // --- the scan
    TRestoreStatusView& scanStatus = engine.Status();
    if (!Quiet)
        scanStatus.Show(_("Scanning directories"));
    auto list = std::make_unique<TFileTransferList>();
    int drives = 0;
    QString target;
    // An exception of the scan is held back until the status display is closed and the server
    // disconnected, and is then thrown on to the caller.
    std::exception_ptr scanError;
    try {
        if (o.Origin) {
            drives = ScanDriveFolders(remoteBase, o.Overwrite, age.AgeType, age.Threshold, *list,
                                      selCount, existCount, target);
        } else {
            target = o.Dest;
            // A fixed destination counts as one drive, so that 0 is left to mean a restore to the
            // origin without a known target.
            drives = 1;
            ScanFtpTree(target, QString(), QString(), o.Overwrite, age.AgeType, age.Threshold,
                        LinksFor(target), *list, selCount, existCount);
        }
    } catch (...) {
        scanError = std::current_exception();
    }
    scanStatus.ProcessMessages();
    const bool cancelled = scanStatus.Stopped();
    scanStatus.Close();
    if (cancelled && !Quiet)
        host.SetExitCode(exCancelled);
    // The confirmation may take long: the server does not wait for it.
    DisconnectQuietly(*ftp);
    if (scanError)
        std::rethrow_exception(scanError);
    // No report has begun at this point, so a cancelled scan leaves no log head and sends no mail.
    if (cancelled)
        return brError;

    if (drives > 0 && o.Junctions && FLinksUnsupported) {
        const QString text
            = SafeFormat(_("The file system at the %s does not support creating of symbolic "
                           "links!"),
                         {_("destination")});
        if (Interactive)
            InfoDialog(text);
        log.WriteToLog(2, Stars + text);
    }
    const QString targetText = o.Origin
        ? _("to source directory") + u" ("_s + ShortenPath(target, 80) + u')'
        : _("to: ") + ShortenPath(o.Dest, 80);

    // --- the decision
    QString message;
    if (drives == 0) {
        message = _("No information found to which source the files are to be restored!");
        if (Interactive)
            InfoDialog(message);
    } else if (selCount == 0) {
        message = _("No matching files for Restore found!");
        if (existCount > 0)
            message += u"\r\n"_s
                + CountText(QString(), _("1 file is "), _("%u files are "), existCount, true)
                + (o.Overwrite == orOlder ? _("up to date!") : _("already existing!"));
        if (Interactive)
            InfoDialog(message);
    } else if (Interactive) {
        const TRestoreDisplay display = FSetup.Display();
        TConfirmRequest request;
        request.CMode = cmRestore;
        request.ContextMode = cmNone;
        request.Taskname = jobFile;
        request.Source = display.FtpUrl;
        request.sDest = targetText;
        request.sAlter = SafeFormat(_("Mode: %s"), {modeText});
        request.sTypen = SafeFormat(_("Age: %s"), {age.AgeText});
        request.sFilter = SafeFormat(_("Filter: %s"), {display.FilterText});
        request.ShowEmpty = o.EmptyDirs;
        request.Anzahl = selCount;
        if (!ConfirmFileSelection(request, *list))
            message = _("Canceled by user");
    } else {
        // Everything has to be selected first, because SelectOneVersionPerTarget looks at selected
        // entries only and then drops the older ones of each target.
        for (int i = 0; i < list->Count(); ++i)
            list->SetSelected(i, true);
        SelectOneVersionPerTarget(*list);
    }

    // --- log and mail head
    beginReport();
    for (const QString& name : std::as_const(FUnmounted))
        log.WriteToLog(
            1,
            Stars + SafeFormat(_("The volume \"%s\" is not mounted"), {EscapeControlChars(name)}));
    if (o.FtpPar.SecureMode > 0)
        log.WriteToLog(2, u"      => "_s + _("Using secure connection (TLS)"));
    both(
        1,
        u"  "_s + _("From: ") + FtpUrlWithPath(o.FtpPar, remoteBase) + u' '
            + (o.Origin ? _("to source directory") + u" ("_s + target + u')' : _("to: ") + o.Dest));
    if (o.FilterMode != fmOff)
        age.AgeText += u" ["_s + FSetup.Display().FilterText + u']';
    log.WriteToLog(1, u"  "_s + _("Selection: ") + age.AgeText);

    // A message means that no download follows: no target was found, no file matched or the user
    // declined. The last two count as OK unless the scan refused something.
    if (!message.isEmpty()) {
        both(1, u"  ==> "_s + message);
        if (drives == 0) {
            // Nothing could be restored where something was asked for: no success.
            statusText = message;
            host.SetExitCode(exSourceNotFound);
        } else if (FRefused > 0) {
            statusText = SafeFormat(_("%u error(s) during restore"), {unsigned(FRefused)});
            host.SetExitCode(exRunErrors);
        } else {
            statusText = _("OK");
            errorFlag = false;
        }
        sendMail(QString());
        // The exit status tells a failure; brError would mean that no connection was made.
        return StatusResultToBuResult(srNoAction);
    }

    // --- the restore phase
    if (!o.Origin && !XlDirectoryExists(o.Dest) && !XlForceDirectories(o.Dest)) {
        if (Interactive)
            ErrorDialog(SafeFormat(_("Could not create directory:\r\n\"%s\""), {o.Dest}));
        statusText = SafeFormat(_("Could not create directory: \"%s\""), {o.Dest});
        log.WriteToLog(1, Stars + statusText);
        host.SetExitCode(exDestNotAvailable);
        sendMail(QString());
        return brError;
    }

    std::unique_ptr<TRunProgress> ownProgress;
    TRunProgress* progress = host.Progress();
    // Quiet never waits for a click: 0 would.
    int wait = Quiet ? (Wait > 0 ? -Wait : -1) : (Interactive ? 0 : Wait);
    // At this point a quiet run with Wait 5 has -5 and one with Wait 0 has -1; an interactive run
    // has 0, and any other has Wait unchanged.
    if (!progress) {
        // No display: the run still restores and reports, and nobody waits for it.
        ownProgress = std::make_unique<TRunProgress>(engine.MainWindow());
        progress = ownProgress.get();
        wait = -1;
    }
    // RestoreFtpFiles takes the display from the engine and throws if there is none, so the scope
    // has to last until the pass is over. ownProgress is declared before it and so outlives it.
    const TRunProgressScope progressScope(engine, *progress);
    progress->ShowProgress(nullptr, desc, _("Destination"),
                           o.Origin ? _("to source directory") : o.Dest, poPause | poAction,
                           engine.RsAction, wait, false);
    QCoreApplication::processEvents();

    int restored = 0, errors = 0, warnings = 0;
    // The task's folder as the scan's connection entered it, from the login folder and as the
    // task spells it; the restore makes nothing on the server.
    const bool connected = ftp->DoConnect(std::max(1, o.FtpPar.ConnAttempts), false) && pin.Holds()
        && ftp->ChangeToDir(o.FtpPar.Directory);
    // The certificate is checked before the folder is changed, so a server that does not match the
    // pin gets no further command of the restore. The folder change matters to the pass, which
    // takes the folder the client stands in as its root.
    if (!connected) {
        statusText = _("Connection to FTP server failed");
        log.WriteErrorToLog(1, GroupCode, statusText, ftp->IndyError(), QString());
        host.SetExitCode(exSourceNotFound);
        (void)progress->Terminate();
        DisconnectQuietly(*ftp);
        sendMail(QString());
        return brError;
    }

    TFtpRestorePass pass(engine);
    // Lets the pass tell a changed certificate from a plain loss of the connection when it
    // reconnects after a file.
    pass.PinnedFingerprint = pin.Pinned;
    pass.RJobName = FSetup.RJobName;
    try {
        pass.RestoreFtpFiles(*list, restored, errors, warnings);
    } catch (const EQvError& e) {
        // The pass only adds to the counter, so a negative value can stand for an exception that
        // ended it.
        errors = -1;
        statusText = e.Message().isEmpty() ? _("Unknown FTP errror") : e.Message();
    } catch (const std::exception& e) {
        errors = -1;
        const QString text = QString::fromUtf8(e.what());
        statusText = text.isEmpty() ? _("Unknown FTP errror") : text;
    }
    progress->SetSpeed(QString());
    // Refused names and folders that could not be entered are errors without a restored file, so
    // they are kept apart from the errors that are taken off the restored count.
    const int refused = FRefused + pass.UnenteredFolders();

    // Reads the counter at the time of the call: the branches below subtract the errors first.
    const auto restoredText = [&] {
        return CountText(_("No files restored"), _("1 file restored"), _("%u files restored"),
                         std::max(restored, 0), true);
    };
    // The order of the branches decides which outcome is reported. A changed certificate also
    // leaves an error in the counter, so it is tested before the errors; a run that had errors and
    // was then cancelled is reported with its errors.
    int code;
    if (errors < 0) {
        log.WriteToLog(1, Stars + statusText);
        code = progress->ShowStatus(psError, QString(),
                                    statusText + u" - "_s
                                        + SafeFormat(_("%u files restored"), {unsigned(restored)}),
                                    QString(), StatusRed, wait);
        host.SetExitCode(exRunErrors);
    } else if (pass.PeerChanged()) {
        statusText = _("Connection to FTP server failed");
        log.WriteToLog(1, Stars + statusText);
        restored -= errors;
        code = progress->ShowStatus(psError, QString(), statusText + u" - "_s + restoredText(),
                                    QString(), StatusRed, wait);
        host.SetExitCode(exSourceNotFound);
    } else if (errors + refused > 0) {
        // The pass counts a failed file as restored too. With restored 10, errors 2 and refused 1,
        // the text gives 8 files restored and 3 errors.
        restored -= errors;
        const int all = errors + refused;
        code = progress->ShowStatus(
            psError, QString(),
            restoredText() + u" - "_s
                + CountText(QString(), _("1 error"), _("%u errors"), all, true),
            QString(), StatusRed, wait);
        statusText = SafeFormat(_("%u error(s) during restore"), {unsigned(all)});
        host.SetExitCode(exRunErrors);
    } else if (progress->Stopped()) {
        code = progress->ShowStatus(psCancel, QString(),
                                    _("Canceled by user") + u" - "_s + restoredText(), QString(),
                                    StatusRed, wait);
        statusText = _("Canceled by user");
        host.SetExitCode(exCancelled);
    } else if (warnings > 0) {
        code = progress->ShowStatus(
            psWarning, QString(),
            restoredText() + u" - "_s
                + CountText(QString(), _("1 warning"), _("%u warnings"), warnings, true),
            QString(), StatusRed, wait);
        statusText = SafeFormat(_("%u warning(s) during restore"), {unsigned(warnings)});
        // Warnings share the exit code of errors, but the files are in place, so nothing is taken
        // off the restored count.
        host.SetExitCode(exRunErrors);
    } else {
        progress->SetTotalProgress(100);
        code = progress->ShowStatus(psOK, QString(), restoredText(), QString(), StatusBlue, wait);
        statusText = _("OK");
        errorFlag = false;
    }

    if (taskLog)
        taskLog->WriteErrorSummary();
    mail.AddToMail(u"  ==> "_s + _("End") + u": "_s + TaskDateTimeText(Now()));
    log.WriteToLog(1, u"  ==> "_s + _("End") + u": "_s + TaskDateTimeText(Now()));
    const QString statusLine = u"  "_s + _("Status: ") + statusText + u" ("_s
        + SafeFormat(_("%u files restored"), {unsigned(std::max(restored, 0))}) + u')';
    log.WriteToLog(1, statusLine);
    // The result holds flags from the closing display. The log is flushed before it is shown, so
    // that the file includes the status line just written.
    if (code & srShowLog) {
        log.FlushLogFile(1);
        host.ShowLog(log.LastLogFile());
    }
    DisconnectQuietly(*ftp);
    sendMail(statusLine);
    // Errors are in the exit status; brError stays the failed connection's.
    return pass.PeerChanged() ? brError : StatusResultToBuResult(code);
}

} // namespace qv
