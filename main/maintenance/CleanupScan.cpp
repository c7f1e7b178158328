#include "maintenance/CleanupScan.h"

#include "base/DestUtils.h"
#include "base/PathUtils.h"
#include "base/WinDevUtils.h"
#include "engine/LinkHandling.h"
#include "files/ExtFileTools.h"
#include "files/FileAttributes.h"
#include "files/FileUtils.h"
#include "files/FindFiles.h"
#include "maintenance/CleanupEngine.h"
#include "maintenance/CleanupRules.h"
#include "platform/Gettext.h"
#include "restore/FileTransferList.h"
#include "restore/RestoreEngine.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <limits>
#include <vector>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

const QString TargetMark = u" <=>"_s;

// The UTC seconds the rules compare, held in 32 bits as the age limits are.
quint32 RuleSeconds(FILETIME time)
{
    const qint64 t = FileTimeToUnixSeconds(time);
    if (t <= 0)
        return 0;
    return t >= qint64(std::numeric_limits<quint32>::max()) ? std::numeric_limits<quint32>::max()
                                                            : quint32(t);
}

// A folder the scan does not enter: a link, or a folder where a file system or a bind mount is
// mounted (another volume is no part of the backup, and a mount of a folder above it would make
// the walk endless). The tree and empty-folder deletions do not enter them either.
bool IsLinkedFolder(const QString& dir)
{
    return IsReparsePoint(WithoutTrailingDelimiter(dir)) || IsMountPointDir(dir)
        || MountLeadsToAncestor(dir);
}

bool IsPlainFolder(quint32 attr)
{
    return (attr & faDirectory) != 0 && (attr & faReparsePoint) == 0;
}

// The cleaned folder D lies inside a drive folder: the drive's name and the rest of D after the
// drive folder (with D's trailing delimiter). The first part of the path that names a drive
// counts; a deeper part of the same pattern is only a folder of that drive.
bool InsideDriveFolder(const QString& d, const QString& driveIdent, QString& name, QString& rest)
{
    const QStringList parts = d.split(u'/');
    // The last part is the empty one after the trailing delimiter.
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        name = DriveLetterFromId(parts[i], driveIdent);
        if (!name.isEmpty()) {
            rest = parts.mid(i + 1).join(u'/');
            return true;
        }
    }
    return false;
}

struct TDriveFolder
{
    QString Folder; // its name in D
    QString Drive; // the drive it names
};

// The drive folders D holds, by name; links are not taken.
std::vector<TDriveFolder> DriveFolders(const QString& d, const QString& driveIdent,
                                       const TRestoreStatusView& status)
{
    std::vector<TDriveFolder> result;
    const QFileInfoList folders = QDir(d).entryInfoList(
        QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& folder : folders) {
        if (status.Stopped())
            break;
        if (folder.isSymLink())
            continue;
        const QString drive = DriveLetterFromId(folder.fileName(), driveIdent);
        if (!drive.isEmpty())
            result.push_back({folder.fileName(), drive});
    }
    return result;
}

} // namespace

TLocalCleanupScan::TLocalCleanupScan(TCleanupEngine& engine, const TCleanupRules& rules,
                                     TFileTransferList& list)
    : FEngine(engine)
    , FRules(rules)
    , FList(list)
{
}

bool TLocalCleanupScan::CheckSyncDirs(const QString& d, QString& missing)
{
    missing.clear();
    const TCleanupOptions& o = FRules.Options();
    // Root folders are chosen by age and name alone, security copies judged by the dates in
    // their names without a source.
    if (o.Subject == coDirs || (o.Subject == coBakFiles && o.SecAge))
        return true;
    if (o.Sync == csSelect) {
        if (CanReadDirectory(o.SyncDir))
            return true;
        missing = o.SyncDir;
        return false;
    }
    if (o.Sync != csOrigin || o.Subject != coFiles)
        return true;
    // A volume that cannot be seen would make every file of its backup look deleted at the
    // source.
    QString name, rest;
    if (InsideDriveFolder(d, o.DriveIdent, name, rest)) {
        const QString root = FindDriveByName(name);
        if (root.isEmpty()) {
            missing = name;
            return false;
        }
        const QString sync = AddTrailingDelimiter(root) + rest;
        if (!CanReadDirectory(sync)) {
            missing = sync;
            return false;
        }
        return true;
    }
    for (const TDriveFolder& folder : DriveFolders(d, o.DriveIdent, TRestoreStatusView())) {
        const QString root = FindDriveByName(folder.Drive);
        if (root.isEmpty()) {
            missing = folder.Drive;
            return false;
        }
        if (!CanReadDirectory(root)) {
            missing = root;
            return false;
        }
    }
    return true;
}

int TLocalCleanupScan::ScanRoots(const QString& d)
{
    const TCleanupOptions& o = FRules.Options();
    if (o.Subject == coFiles && o.Sync == csOrigin) {
        QString name, rest;
        if (InsideDriveFolder(d, o.DriveIdent, name, rest)) {
            const QString root = FindDriveByName(name);
            if (root.isEmpty())
                return 0;
            const QString sync = AddTrailingDelimiter(root) + rest;
            FList.AddItem(sync + TargetMark, ftTarget, QString(), TDateTime(0), qint64(0), 0);
            ScanLocalDir(d, sync, QString(), fkOrdinary);
            return 1;
        }
        int roots = 0;
        for (const TDriveFolder& folder : DriveFolders(d, o.DriveIdent, FEngine.Status())) {
            if (FEngine.Status().Stopped())
                break;
            const QString root = FindDriveByName(folder.Drive);
            if (root.isEmpty())
                continue;
            const QString sync = AddTrailingDelimiter(root);
            FList.AddItem(sync + TargetMark, ftTarget, QString(), TDateTime(0), qint64(0), 0);
            ScanLocalDir(AddTrailingDelimiter(d + folder.Folder), sync, QString(), fkOrdinary);
            ++roots;
        }
        return roots;
    }
    // The folder SyncDir names is compared only when it is the one chosen: a synchronisation
    // with the source folders of other modes has no folder to look in, and a folder left in the
    // task from an earlier choice would make every file look deleted at its source.
    ScanLocalDir(d, o.Sync == csSelect ? o.SyncDir : QString(), QString(), fkOrdinary);
    return 1;
}

void TLocalCleanupScan::ScanLocalDir(const QString& Root, const QString& SyncDir,
                                     const QString& RelDir, int Kind)
{
    TRestoreStatusView& status = FEngine.Status();
    if (status.Stopped())
        return;
    const TCleanupOptions& o = FRules.Options();

    if (o.Subject == coDirs) {
        // The root folders directly inside Root; nothing below them is looked at.
        TSearchRec f;
        for (int rc = FindFirst(AddPath(Root, u"*"_s), faAnyFile, f); rc == 0; rc = FindNext(f)) {
            if (status.Stopped())
                break;
            if (f.Name == u"."_s || f.Name == u".."_s || !IsPlainFolder(f.Attr))
                continue;
            if (FRules.RootDirSelected(f.Name, RuleSeconds(f.FindData.LastWriteTime))) {
                ++Count;
                FList.AddItem(f.Name, ftDir, AddPath(Root, f.Name), QString(), f.TimeStamp,
                              int(f.Attr), 0, 0, 0, false, false, false, true);
            }
            status.ProcessMessages();
        }
        FindClose(f);
        return;
    }

    const QString current = RelDir.isEmpty() ? Root : AddTrailingDelimiter(AddPath(Root, RelDir));
    // The cleaned folder itself may be reached through a link; nothing below it is.
    if (!RelDir.isEmpty() && IsLinkedFolder(current))
        return;

    int dirEntry;
    if (RelDir.isEmpty()) {
        FList.AddItem(ShortenPath(Root, 50), ftRoot, Root, TDateTime(0), qint64(0), 0);
        dirEntry
            = FList.AddAndSelectItem(WithoutTrailingDelimiter(Root), ftDir, Root, QString(), 0, 0);
    } else {
        dirEntry = FList.AddAndSelectItem(u"./"_s + RelDir, ftDir,
                                          WithoutTrailingDelimiter(current), QString(), 0, 0);
    }
    status.SetStatus(current);
    status.ProcessMessages();

    // The files.
    int taken = 0;
    {
        TSearchRec f;
        for (int rc = FindFirst(current + u'*', faAnyFile, f); rc == 0; rc = FindNext(f)) {
            if (status.Stopped())
                break;
            // Folders come with the second listing; links are neither listed nor followed.
            if ((f.Attr & (faDirectory | faReparsePoint)) != 0)
                continue;
            const QString path = current + f.Name;
            const TCleanupName shown = FRules.LocalDisplayName(path, f.Name);
            if (FRules.LocalFileSelected(Kind, f.Name, shown.Name,
                                         RuleSeconds(f.FindData.LastWriteTime), SyncDir, RelDir)) {
                ++Count;
                ++taken;
                FList.AddItem(shown.Name, ftFile, path, QString(), f.TimeStamp, int(f.Attr), 0,
                              f.Size, f.Size, shown.Compressed, shown.ZipCompressed, false, true);
            }
            status.ProcessMessages();
        }
        FindClose(f);
    }
    // A folder without a file taken keeps no entry (at the top only the header stays).
    if (taken == 0 && FList.Count() > 0 && dirEntry == FList.Count() - 1)
        FList.RemoveEntry(dirEntry);
    status.SetInfo(_("Found: ") + TCleanupEngine::FilesText(quint32(Count)));

    // The folders.
    std::vector<QString> folders;
    {
        TSearchRec f;
        for (int rc = FindFirstDirs(current + u'*', faAnyFile, f); rc == 0; rc = FindNext(f)) {
            if (f.Name != u"."_s && f.Name != u".."_s && IsPlainFolder(f.Attr))
                folders.push_back(f.Name);
        }
        FindClose(f);
    }
    for (const QString& name : folders) {
        if (status.Stopped())
            return;
        const TCleanupRules::TDescent descent = FRules.Descend(Kind, name, false);
        if (descent.Scan)
            ScanLocalDir(Root, SyncDir, AddPath(RelDir, name), descent.Kind);
    }
}

} // namespace qv
