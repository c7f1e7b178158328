#include "maintenance/CleanupDelete.h"

#include "base/ExitStatus.h"
#include "base/PathUtils.h"
#include "base/StringUtils.h"
#include "base/WinShell.h"
#include "files/FileAttributes.h"
#include "files/FileUtils.h"
#include "files/OwnTree.h"
#include "maintenance/CleanupEngine.h"
#include "platform/Gettext.h"
#include "platform/MountRoot.h"
#include "platform/WinError.h"
#include "restore/FileTransferList.h"
#include "restore/RestoreSetup.h"

#include <QCoreApplication>
#include <QFile>
#include <QList>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

using namespace Qt::StringLiterals;

namespace qv {

void (*CleanupFolderListedHook)(const QByteArray& relative) = nullptr;

namespace {

const QString ErrorGroup = u"C"_s;
const QString Blanks6 = u"      "_s;

constexpr int WalkFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr unsigned WalkStatx = STATX_TYPE | STATX_MODE | STATX_INO;

bool SameDevice(const struct statx& a, const struct statx& b)
{
    return a.stx_dev_major == b.stx_dev_major && a.stx_dev_minor == b.stx_dev_minor;
}

QByteArray JoinRel(const QByteArray& rel, const QByteArray& name)
{
    return rel.isEmpty() ? name : rel + '/' + name;
}

// A folder the walk has open. A folder without its owner's write bit reads as read-only, and
// read-only never keeps a folder's entries from being deleted: the first deletion in it gives
// the owner the write bit, and a folder that stays gets its mode back.
class TWorkFolder
{
public:
    TWorkFolder() = default;
    TWorkFolder(const TWorkFolder&) = delete;
    TWorkFolder& operator=(const TWorkFolder&) = delete;
    ~TWorkFolder()
    {
        if (FMadeWritable && !FRemoved)
            (void)::fchmod(FFd.Get(), FStat.stx_mode & 07777);
    }

    // Takes over Fd; 0 or the errno.
    int Take(int fd)
    {
        const int err = errno;
        FFd.Reset(fd);
        if (fd < 0)
            return err;
        return ::statx(fd, "", AT_EMPTY_PATH, WalkStatx, &FStat) == 0 ? 0 : errno;
    }
    int Fd() const { return FFd.Get(); }
    const struct statx& Stat() const { return FStat; }
    void MakeWritable()
    {
        const mode_t mode = FStat.stx_mode & 07777;
        if (!FMadeWritable && !(mode & S_IWUSR))
            FMadeWritable = ::fchmod(FFd.Get(), mode | S_IWUSR) == 0;
    }
    void SetRemoved() { FRemoved = true; }

private:
    TOwnFd FFd;
    struct statx FStat = {};
    bool FMadeWritable = false;
    bool FRemoved = false;
};

// How a folder's entry opened as a folder of the walk.
enum TSubFolder {
    sfOpen, // a folder of the tree, open
    sfGone, // nothing there any more
    sfKept, // a link, a mount or no folder (any more): neither entered nor removed
    sfFailed // a folder that cannot be read
};

// Opens the entry Name of the open folder Parent as a folder, never through a link and never
// into another mounted file system; Err: the errno for sfKept and sfFailed.
TSubFolder OpenSubFolder(const TWorkFolder& parent, const QByteArray& name, TWorkFolder& sub,
                         int& err)
{
    err = sub.Take(::openat(parent.Fd(), name.constData(), WalkFlags));
    if (err == 0) {
        const struct statx& s = sub.Stat();
        if (!SameDevice(parent.Stat(), s) || IsMountRoot(s)) {
            err = EXDEV;
            return sfKept;
        }
        return sfOpen;
    }
    if (err == ENOENT)
        return sfGone;
    struct stat st;
    if ((err == ELOOP || err == ENOTDIR)
        && ::fstatat(parent.Fd(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        err = S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR;
        return sfKept;
    }
    return sfFailed;
}

// The cleaned folder, opened once as its name leads when a deletion starts. Every level below
// it is reached from that descriptor (through its name in /proc/self/fd), so that a cleaned
// folder renamed, or replaced by a link, while the deletion works does not lead the rest of the
// deletion into another folder.
class THeldRoot
{
public:
    explicit THeldRoot(const QString& root)
        : FTree(root)
        , FFd(::open(QFile::encodeName(FTree.Root()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC))
        , FError(FFd.IsOpen() ? 0 : errno)
        , FHeld(FFd.IsOpen() ? QFile::decodeName(HeldName(FFd.Get(), QByteArray())) : QString())
    {
    }
    int Fd() const { return FFd.Get(); }
    // 0, or the errno of the cleaned folder that could not be opened.
    int Error() const { return FError; }
    // As TOwnTree::OpenParent for Path below the cleaned folder.
    int OpenParent(const QString& path, QByteArray& name, int flags) const
    {
        if (!FTree.Holds(path)) {
            errno = EXDEV;
            return -1;
        }
        if (FError != 0) {
            errno = FError;
            return -1;
        }
        QString below = path.mid(FTree.Root().size());
        if (!below.startsWith(u'/'))
            below.prepend(u'/');
        return FHeld.OpenParent(FHeld.Root() + below, name, flags);
    }

private:
    TOwnTree FTree;
    TOwnFd FFd;
    int FError;
    TOwnTree FHeld;
};

// The folder that holds Path's last level (its name in Name), reached from the held cleaned
// folder; open for reading where it can be, so that it can be made writable. 0 or the errno.
int OpenParentFolder(const THeldRoot& tree, const QString& path, QByteArray& name,
                     TWorkFolder& parent)
{
    int err = parent.Take(tree.OpenParent(path, name, O_RDONLY));
    // A folder that may be passed but not read still lets its entries go.
    if (err == EACCES)
        err = parent.Take(tree.OpenParent(path, name, O_PATH));
    return err;
}

// The entries of a folder by kind. Kept: links to folders, which are neither followed nor
// deleted; a link to a file, or one that leads nowhere, is a file and goes as itself.
struct TListing
{
    QList<QByteArray> Folders;
    QList<QByteArray> Files;
    QList<QByteArray> Kept;
    int Error = 0; // the errno of a listing that did not end
};

TListing ListFolder(int fd)
{
    TListing listing;
    // The listing reads through a duplicate, so that Fd stays for the deletions.
    const int listFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir) {
        listing.Error = errno;
        if (listFd >= 0)
            ::close(listFd);
        return listing;
    }
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            listing.Error = errno;
            break;
        }
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        struct stat st;
        if (::fstatat(fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // An entry deleted since the folder was read is gone already.
            if (errno != ENOENT)
                listing.Files << name;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            listing.Folders << name;
        } else if (S_ISLNK(st.st_mode)) {
            TWin32FindData data;
            const bool folderLink = ReadEntryDataAt(fd, name, HeldName(fd, name), data) == 0
                && (data.FileAttributes & faDirectory);
            (folderLink ? listing.Kept : listing.Files) << name;
        } else {
            listing.Files << name;
        }
    }
    ::closedir(dir);
    return listing;
}

// The deletions of one call over the cleaned folder, with the run's counters.
class TDeletionWalk
{
public:
    TDeletionWalk(TCleanupEngine& engine, const QString& rootDir, TCleanupCounters& counters)
        : FEngine(engine)
        , FRootDir(rootDir)
        , FCounters(counters)
    {
    }

    // The tree of the open folder Folder (Rel: its path below the cleaned folder); with
    // RemoveThis the folder itself too, the entry Name of Parent. False when anything could
    // not be deleted.
    bool DeleteTree(TWorkFolder& folder, TWorkFolder& parent, const QByteArray& name,
                    const QByteArray& rel, bool removeThis, bool top);
    // The folders of the open folder Folder that hold nothing, bottom-up, and with RemoveThis
    // the folder itself when nothing stays in it (Parent: null where it may not be made
    // writable). True when nothing stays (also when it was not removed); False when the run
    // was stopped.
    bool RemoveEmpty(TWorkFolder& folder, int parentFd, TWorkFolder* parent, const QByteArray& name,
                     const QByteArray& rel, bool removeThis);

    // The full name of the folder Rel below the cleaned folder.
    QString FullPath(const QByteArray& rel) const
    {
        if (rel.isEmpty())
            return FRootDir;
        return (FRootDir.endsWith(u'/') ? FRootDir : FRootDir + u'/') + QFile::decodeName(rel);
    }
    // The error line of a folder that could not be read or removed; it counts one error.
    void FolderError(const QString& path, int err)
    {
        ++FCounters.Errors;
        FEngine.Log().WriteErrorToLog(1, ErrorGroup,
                                      SafeFormat(_("Error deleting directory: \"%s\""), {path}),
                                      OwnTreeError(err, path, true));
    }

private:
    bool Stopped() const { return FEngine.Stopped(); }
    void Listed(const QByteArray& rel)
    {
        if (CleanupFolderListedHook)
            CleanupFolderListedHook(rel);
    }

    TCleanupEngine& FEngine;
    QString FRootDir;
    TCleanupCounters& FCounters;
};

bool TDeletionWalk::DeleteTree(TWorkFolder& folder, TWorkFolder& parent, const QByteArray& name,
                               const QByteArray& rel, bool removeThis, bool top)
{
    TRunLog& log = FEngine.Log();
    const QString relText = QFile::decodeName(rel);
    bool result = true;
    const TListing listing = ListFolder(folder.Fd());
    if (listing.Error != 0) {
        FolderError(relText, listing.Error);
        result = false;
    }
    Listed(rel);

    for (const QByteArray& subName : listing.Folders) {
        if (Stopped())
            break;
        const QByteArray subRel = JoinRel(rel, subName);
        TWorkFolder sub;
        int err = 0;
        switch (OpenSubFolder(folder, subName, sub, err)) {
        case sfOpen:
            if (!DeleteTree(sub, folder, subName, subRel, true, false))
                result = false;
            break;
        case sfFailed:
            FolderError(QFile::decodeName(subRel), err);
            result = false;
            break;
        case sfGone:
        case sfKept:
            break;
        }
    }
    if (Stopped())
        return result;

    FEngine.Progress().SetPrompt(relText);
    FEngine.Progress().Refresh();
    for (const QByteArray& fileName : listing.Files) {
        const QString fileRel = QFile::decodeName(JoinRel(rel, fileName));
        folder.MakeWritable();
        if (::unlinkat(folder.Fd(), fileName.constData(), 0) == 0) {
            ++FCounters.Files;
            log.WriteToLog(3, Blanks6 + SafeFormat(_("File was deleted: \"%s\""), {fileRel}));
        } else {
            const int code = int(WinErrorFromErrno(errno, FullPath(JoinRel(rel, fileName))));
            ++FCounters.Errors;
            log.WriteErrorToLog(1, ErrorGroup,
                                SafeFormat(_("Error deleting file: \"%s\""), {fileRel}), code);
            result = false;
        }
        if (Stopped())
            return result;
        QCoreApplication::processEvents();
    }

    if (removeThis) {
        parent.MakeWritable();
        if (::unlinkat(parent.Fd(), name.constData(), AT_REMOVEDIR) == 0) {
            folder.SetRemoved();
            if (!top)
                log.WriteToLog(
                    3, Blanks6 + SafeFormat(_("Empty directory was deleted: \"%s\""), {relText}));
        } else {
            const int err = errno;
            if (WinErrorFromErrno(err, FullPath(rel), true) == ERROR_DIR_NOT_EMPTY) {
                // What stays (a link to a folder, an entry made meanwhile) keeps the folder; the
                // folder gets its mode back when it goes.
                log.WriteToLog(
                    3, Blanks6 + SafeFormat(_("Directory is not empty: \"%s\""), {relText}));
            } else {
                FolderError(relText, err);
                result = false;
            }
        }
    }
    return result;
}

bool TDeletionWalk::RemoveEmpty(TWorkFolder& folder, int parentFd, TWorkFolder* parent,
                                const QByteArray& name, const QByteArray& rel, bool removeThis)
{
    const QString path = FullPath(rel);
    const TListing listing = ListFolder(folder.Fd());
    // Whatever could not be listed may hold files.
    int stays = int(listing.Files.size() + listing.Kept.size()) + (listing.Error != 0 ? 1 : 0);
    if (listing.Error != 0)
        FolderError(path, listing.Error);
    Listed(rel);

    for (const QByteArray& subName : listing.Folders) {
        if (Stopped())
            return false;
        const QByteArray subRel = JoinRel(rel, subName);
        TWorkFolder sub;
        int err = 0;
        switch (OpenSubFolder(folder, subName, sub, err)) {
        case sfOpen:
            if (!RemoveEmpty(sub, folder.Fd(), &folder, subName, subRel, true))
                ++stays;
            break;
        case sfFailed:
            FolderError(FullPath(subRel), err);
            ++stays;
            break;
        case sfKept:
            ++stays;
            break;
        case sfGone:
            break;
        }
    }
    if (Stopped())
        return false;

    if (stays > 0 || !removeThis) {
        FEngine.Log().WriteToLog(3,
                                 Blanks6
                                     + SafeFormat(_("Directory is not empty: \"%s\" (%s)"),
                                                  {path, TCleanupEngine::FilesText(stays)}));
        return stays == 0;
    }
    if (parent)
        parent->MakeWritable();
    if (::unlinkat(parentFd, name.constData(), AT_REMOVEDIR) == 0) {
        folder.SetRemoved();
        FEngine.Log().WriteToLog(
            3, Blanks6 + SafeFormat(_("Empty directory was deleted: \"%s\""), {path}));
    } else {
        FolderError(path, errno);
    }
    return true;
}

} // namespace

TLocalCleanupDeletion::TLocalCleanupDeletion(TCleanupEngine& engine, TRestoreHost& host,
                                             const QString& Root)
    : FEngine(engine)
    , FHost(host)
    , FRoot(Root)
{
}

void TLocalCleanupDeletion::DeleteSelectedFiles(TFileTransferList& List, bool UseRecycleBin,
                                                TCleanupCounters& counters)
{
    TRunLog& log = FEngine.Log();
    // Every file is reached through its folders below the cleaned folder, opened one level at
    // a time without following a link, and goes by its name in the folder found.
    const THeldRoot tree(FRoot);
    const QString base = AddTrailingDelimiter(FRoot);
    for (int i = 0; i < List.Count(); ++i) {
        if (FEngine.Stopped())
            continue;
        const TFileTransferInfo& e = List.GetFileTransferInfo(i);
        if (e.FType != ftFile || !e.IsSelected)
            continue;
        const QString rel = ExtractRelativePath(base, e.FSource);
        FEngine.Progress().UpdatePrompt(ssFile, _("is being deleted"), rel, 0);
        QCoreApplication::processEvents();

        int rc = 0;
        QByteArray name;
        TWorkFolder parent;
        if (const int err = OpenParentFolder(tree, e.FSource, name, parent)) {
            rc = OwnTreeError(err, e.FSource);
        } else {
            // A read-only file needs no clearing: only its folder's write right counts.
            parent.MakeWritable();
            struct stat st;
            if (!UseRecycleBin)
                rc = ::unlinkat(parent.Fd(), name.constData(), 0) == 0
                    ? 0
                    : int(LastWinError(e.FSource));
            else if (::fstatat(parent.Fd(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                rc = int(LastWinError(e.FSource));
            else if (S_ISDIR(st.st_mode)) // a folder put in the file's place is no file to go
                rc = ERROR_ACCESS_DENIED;
            else
                rc = ShellTrashEntryAt(parent.Fd(), name, e.FSource);
        }
        if (rc == 0) {
            ++counters.Files;
            log.WriteToLog(2,
                           Blanks6
                               + SafeFormat(UseRecycleBin
                                                ? _("File was moved to Recycle Bin: \"%s\"")
                                                : _("File was deleted: \"%s\""),
                                            {rel}));
        } else {
            ++counters.Errors;
            log.WriteErrorToLog(1, ErrorGroup, SafeFormat(_("Error deleting file: \"%s\""), {rel}),
                                rc);
        }
        FEngine.ShowDeleteProgress(counters, false, i + 1, List.Count());
    }

    if (FEngine.Options().EmptyDirs)
        return;
    log.WriteToLog(2, u"   => "_s + _("Delete empty directories"));

    const QString rootDir = WithoutTrailingDelimiter(FRoot);
    TDeletionWalk walk(FEngine, rootDir, counters);
    // The cleaned folder the files went from.
    const QByteArray rootName = QFile::encodeName(rootDir);
    TWorkFolder root;
    if (const int err = tree.Error() != 0
            ? tree.Error()
            : root.Take(::openat(tree.Fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC))) {
        if (err != ENOENT)
            walk.FolderError(rootDir, err);
        return;
    }
    // It is removed by its name in the folder above, and only while that name is the very
    // folder walked: never a link, nor the top of a mounted file system.
    bool removeRoot = !FEngine.Options().EmptyRoot;
    const qsizetype slash = rootName.lastIndexOf('/');
    const QByteArray name = rootName.mid(slash + 1);
    const TOwnFd above(slash < 0 ? ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC)
                                 : ::open(slash == 0 ? "/" : rootName.left(slash).constData(),
                                          O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct statx self, there, aboveStat;
    removeRoot = removeRoot && !name.isEmpty() && above.IsOpen()
        && ::statx(above.Get(), "", AT_EMPTY_PATH, WalkStatx, &aboveStat) == 0
        && ::statx(above.Get(), name.constData(), AT_SYMLINK_NOFOLLOW, WalkStatx, &there) == 0
        && ::statx(root.Fd(), "", AT_EMPTY_PATH, WalkStatx, &self) == 0 && S_ISDIR(there.stx_mode)
        && there.stx_ino == self.stx_ino && SameDevice(there, self) && SameDevice(aboveStat, self)
        && !IsMountRoot(self);
    walk.RemoveEmpty(root, above.Get(), nullptr, name, QByteArray(), removeRoot);
}

void TLocalCleanupDeletion::DeleteSelectedDirs(TFileTransferList& List, bool UseRecycleBin,
                                               TCleanupCounters& counters)
{
    TRunLog& log = FEngine.Log();
    const THeldRoot tree(FRoot);
    const QString base = AddTrailingDelimiter(FRoot);
    TDeletionWalk walk(FEngine, WithoutTrailingDelimiter(FRoot), counters);
    counters.Dirs = 0;
    for (int i = 0; i < List.Count(); ++i) {
        const TFileTransferInfo& e = List.GetFileTransferInfo(i);
        if (FEngine.Stopped() || !e.IsSelected || e.FType != ftDir)
            continue;
        const QString rel = ExtractRelativePath(base, e.FSource);
        FEngine.Progress().UpdatePrompt(ssDir, _("is being deleted"), rel, 0);
        QCoreApplication::processEvents();
        log.WriteToLog(3, u"   => "_s + _("Subdirectory") + u": "_s + rel);
        ++counters.Dirs;

        bool ok = true;
        // The system error of a root folder that could not be reached as a folder of the tree.
        int reachError = 0;
        quint32 n = 0;
        QString msg;
        QByteArray name;
        TWorkFolder parent;
        TWorkFolder folder;
        // The root folder is reached as a folder of the tree: never a link, nor a mount.
        TSubFolder reached = sfFailed;
        if (const int err = OpenParentFolder(tree, e.FSource, name, parent)) {
            reachError = OwnTreeError(err, e.FSource, true);
        } else {
            int subErr = 0;
            reached = OpenSubFolder(parent, name, folder, subErr);
            if (reached == sfKept || reached == sfFailed)
                reachError = OwnTreeError(subErr, e.FSource, true);
        }
        if (UseRecycleBin) {
            msg = _("Directory was moved to Recycle Bin: \"%s\"");
            if (reached == sfGone)
                reachError = ERROR_PATH_NOT_FOUND;
            if (reachError == 0) {
                // Counted before the tree goes, and counted also when it cannot go.
                n = quint32(CountFilesInDir(QFile::decodeName(HeldName(folder.Fd(), QByteArray())),
                                            true, QString()));
                counters.Files += n;
                // Moving a folder to another parent rewrites its own entry "..".
                parent.MakeWritable();
                folder.MakeWritable();
                reachError = ShellTrashEntryAt(parent.Fd(), name, e.FSource);
            }
        } else {
            msg = _("Directory was deleted: \"%s\"");
            const quint32 before = counters.Files;
            if (reached == sfOpen)
                ok = walk.DeleteTree(folder, parent, name, QFile::encodeName(rel),
                                     !FEngine.Options().EmptyRoot, true);
            n = counters.Files - before;
        }
        if (reachError != 0) {
            ++counters.Errors;
            ok = false;
        }

        if (!ok) {
            FHost.SetExitCode(exRunErrors);
            log.WriteErrorToLog(1, ErrorGroup,
                                SafeFormat(_("Error deleting directory: \"%s\""), {rel}),
                                reachError);
        } else if (FEngine.Stopped() && !UseRecycleBin) {
            // Cancelled inside the tree: the folder went only in part, and the run ends as
            // cancelled.
        } else {
            log.WriteToLog(2,
                           Blanks6 + SafeFormat(msg, {rel}) + u" ("_s + TCleanupEngine::FilesText(n)
                               + u")"_s);
        }
        FEngine.ShowDeleteProgress(counters, true, i + 1, List.Count());
    }
}

} // namespace qv
