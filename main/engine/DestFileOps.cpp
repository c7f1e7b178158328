/*
 * Carries out the file operations a backup run makes at its destination, in two layers. The lower
 * one, TDestFileSystem, makes the real calls: a path below the own root is reached through an
 * opened folder and the name of its last level, any other path goes to the Xl path routines, and
 * both answer with Windows error codes. The upper one, TDestFileOps, adds repeated attempts,
 * pauses, log lines, counts and progress, and touches the destination only through the file system
 * object it was given. The own root is state of that object, so it has to be set, as by a
 * TOwnRootScope, before the operations that rely on it.
 */
#include "engine/DestFileOps.h"

#include "base/ExtSysUtils.h"
#include "base/Masks.h"
#include "base/PathUtils.h"
#include "files/ExtFileTools.h"
#include "files/FileErrors.h"
#include "files/FindFiles.h"
#include "files/LongPaths.h"
#include "platform/Gettext.h"
#include "platform/PlatformDefs.h"
#include "platform/WinError.h"
#include "task/TaskData.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

// Counts all tries, the first included. A rename that keeps failing makes 5 tries, 5 recheck
// pauses and 4 retry pauses.
constexpr int RenameAttempts = 5;
// Six tries have five pauses between them, and RetryPause is a fifth of the wait setting, so a
// lasting failure is given up after about the whole setting.
constexpr int ChangeAttempts = 6; // directory creation and attribute changes
// The pause after a failed rename before looking whether it happened after all, and before
// setting the attributes once more.
constexpr qint64 RecheckPause = 200;
// A network destination may show a directory it just made a moment later.
constexpr qint64 RemoteRecheckPause = 100;

const QString Blanks6 = u"      "_s;
const QString Arrow = u"     -> "_s;

// The sign is dropped because RenameLogged marks a failed attribute change by a negative code; -5
// and 5 give the same text.
QString SystemErrorDetail(int code)
{
    return SafeFormat(_("System error: %s"), {SystemErrorText(quint32(std::abs(code)))});
}

// Puts the number of tries in brackets behind the system text, so code 5 after five tries ends in
// " (5)".
QString AttemptsDetail(int code, int attempts)
{
    return SystemErrorDetail(code) + u" ("_s + QString::number(attempts) + u')';
}

// Both low bits must be set: modes 3 and 7 are verbose, 1, 2 and 4 are not.
bool IsVerbose(const TRunLog& log)
{
    return (log.CurrentLogMode() & 3) == 3;
}

} // namespace

// ---- The real calls

namespace {

// The folder holding the last level of Path in Tree, and the name of that level.
struct TOwnEntry
{
    TOwnFd Folder;
    QByteArray Name;
    int Error = 0; // errno when the folder could not be opened

    // The folder is opened once and later calls work relative to it. Error keeps errno at once,
    // since the next system call may overwrite it; check it before using Folder.
    TOwnEntry(const TOwnTree& tree, const QString& path, int flags = O_PATH)
    {
        Folder.Reset(tree.OpenParent(path, Name, flags));
        if (!Folder.IsOpen())
            Error = errno;
    }
    // A path made from the open descriptor and the name, for routines that accept only a path. It
    // is good only as long as this entry holds the descriptor open.
    QString Held() const { return QFile::decodeName(HeldName(Folder.Get(), Name)); }
    // The last level is not followed: a link is reported as a link, and one whose target is
    // missing still counts as present.
    bool Stat(struct stat& st) const
    {
        return ::fstatat(Folder.Get(), Name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    }
};

// The code of the first of the two entries of a move whose folder could not be opened, else 0.
int OwnMoveError(const TOwnEntry& from, const QString& oldName, const TOwnEntry& to,
                 const QString& newName)
{
    if (from.Error)
        return OwnTreeError(from.Error, oldName);
    return to.Error ? OwnTreeError(to.Error, newName) : 0;
}

// Moves an entry within the own tree without ever replacing one that has the new name. Returns 0
// or a positive Windows error code.
int OwnRename(const TOwnTree& tree, const QString& oldName, const QString& newName)
{
    const TOwnEntry from(tree, oldName);
    const TOwnEntry to(tree, newName);
    if (const int rc = OwnMoveError(from, oldName, to, newName))
        return rc;
    // ENOENT can mean either side of the move. If the old entry is still there, the folder of the
    // new name must be missing (path not found), otherwise the old entry is gone (file not found).
    // The error comes in as an argument because Stat may change errno.
    const auto failed = [&](int err) {
        struct stat st;
        if (err == ENOENT)
            return int(from.Stat(st) ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND);
        return OwnTreeError(err, oldName, true);
    };
    const int f = from.Folder.Get();
    const int t = to.Folder.Get();
    // With RENAME_NOREPLACE the kernel checks the new name and moves in one step; a taken name
    // fails with EEXIST.
    if (::renameat2(f, from.Name.constData(), t, to.Name.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    // EINVAL comes from a file system that does not support the flag, ENOSYS from a kernel without
    // the call. Any other error is a real answer and ends the move.
    if (errno != EINVAL && errno != ENOSYS)
        return failed(errno);
    // Where the file system cannot refuse to replace, as the path routines do: a file moves as
    // a new hard link, a folder only to a free name.
    struct stat st;
    if (!from.Stat(st))
        return failed(errno);
    if (S_ISDIR(st.st_mode)) {
        // A plain renameat would silently replace an empty folder of the new name, so a taken name
        // is refused first.
        if (to.Stat(st))
            return ERROR_ALREADY_EXISTS;
        return ::renameat(f, from.Name.constData(), t, to.Name.constData()) == 0 ? 0
                                                                                 : failed(errno);
    }
    // linkat fails when the new name exists, which gives files the same no-replace rule. Until the
    // old name is removed the file has both names.
    if (::linkat(f, from.Name.constData(), t, to.Name.constData(), 0) != 0)
        return failed(errno);
    // If the old name cannot be removed, the new one is taken back, so that a reported failure
    // does not leave the file under two names. The first error is kept, because the second
    // unlinkat may overwrite errno.
    if (::unlinkat(f, from.Name.constData(), 0) != 0) {
        const int err = errno;
        ::unlinkat(t, to.Name.constData(), 0);
        return failed(err);
    }
    return 0;
}

// Dir with every missing level below the root, each made in the folder above it; the root
// itself is made by its name when it is missing.
int OwnCreateDirectories(const TOwnTree& tree, const QString& dir)
{
    const QByteArray rootName = QFile::encodeName(tree.Root());
    TOwnFd fd(::open(rootName.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd.IsOpen()) {
        // A failure that left errno at 0 is reported as ENOENT, so that it cannot be turned into a
        // success code.
        if (!XlForceDirectories(tree.Root()))
            return int(WinErrorFromErrno(errno ? errno : ENOENT, tree.Root(), true));
        fd.Reset(::open(rootName.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!fd.IsOpen())
            return int(LastWinError(tree.Root(), true));
    }
    // Dir must lie below the root, which the caller checks with Own. With root "/b" and dir
    // "/b/x/y" the rest is "/x/y", split into "", "x" and "y".
    const QByteArray relative = QFile::encodeName(dir.mid(tree.Root().size()));
    for (const QByteArray& level : relative.split('/')) {
        // Empty levels come from the leading, a doubled or a trailing delimiter.
        if (level.isEmpty() || level == ".")
            continue;
        int next = OpenFolderBelow(fd.Get(), level, O_PATH);
        if (next < 0 && errno == ENOENT) {
            // EEXIST is no failure: another process may have made the level since the open above.
            // The open that follows decides whether it can be used as a folder.
            if (::mkdirat(fd.Get(), level.constData(), 0777) != 0 && errno != EEXIST)
                return OwnTreeError(errno, dir, true);
            next = OpenFolderBelow(fd.Get(), level, O_PATH);
        }
        if (next < 0)
            return OwnTreeError(errno, dir, true);
        // The level just opened becomes the folder in which the next one is looked up or made.
        fd.Reset(next);
    }
    return 0;
}

// Reads the folder through dirFd when that is 0 or more, else by its path. On an error code,
// entries may hold the part read before the failure.
int ListFolder(int dirFd, const QString& dir, std::vector<TWin32FindData>& entries)
{
    entries.clear();
    TSearchRec sr;
    int rc = dirFd >= 0 ? FindFirstAt(dirFd, dir, u"*"_s, faAnyFile, sr)
                        : XlFindFirst(AddPath(dir, u"*"_s), faAnyFile, sr);
    while (rc == 0) {
        if (sr.Name != u"."_s && sr.Name != u".."_s) {
            entries.push_back(sr.FindData);
            entries.back().FileName = sr.Name;
        }
        rc = FindNext(sr);
    }
    FindClose(sr);
    // In the order of their names, so that a walk that stops at a failure stops at the same
    // place every time.
    std::sort(entries.begin(), entries.end(), [](const TWin32FindData& a, const TWin32FindData& b) {
        // Plain comparison by character code, independent of the language settings; "B" comes
        // before "a".
        return a.FileName < b.FileName;
    });
    // An empty folder answers "nothing matches".
    return rc == ERROR_NO_MORE_FILES || rc == ERROR_FILE_NOT_FOUND ? 0 : rc;
}

} // namespace

// True only for paths strictly below the own root. With root "/b", the path "/b/" is trimmed to
// "/b" and gives false: the root's parent folder is outside the tree, so the root itself is
// handled by the path routines.
bool TDestFileSystem::Own(const QString& path) const
{
    if (!FTree.Holds(path))
        return false;
    QString p = path;
    while (p.size() > 1 && p.endsWith(PathDelim))
        p.chop(1);
    return p != FTree.Root();
}

// Both names must be in the own tree; a move with one end outside goes by path.
int TDestFileSystem::Rename(const QString& oldName, const QString& newName)
{
    if (Own(oldName) && Own(newName))
        return OwnRename(FTree, oldName, newName);
    return XlRenameFile(oldName, newName);
}

// Puts the finished copy oldName in the place of newName, replacing a file that is there; Rename,
// by contrast, refuses a taken name.
int TDestFileSystem::Replace(const QString& oldName, const QString& newName)
{
    // The finished copy reaches its medium before it takes the old copy's name, so that a crash
    // leaves one of the two under the name.
    const auto synced = [](int fd) {
        // Takes over the descriptor and closes it in either case. errno is restored afterwards,
        // because the callers read the fsync error from it and close may change it.
        const bool ok = ::fsync(fd) == 0;
        const int error = errno;
        ::close(fd);
        errno = error;
        return ok;
    };
    if (!(Own(oldName) && Own(newName))) {
        // O_NOFOLLOW refuses a link as the finished copy, and O_NONBLOCK keeps the open from
        // waiting if the name turns out to be a pipe. Read access is enough for fsync.
        const int fd = ::open(QFile::encodeName(oldName).constData(),
                              O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            return int(LastWinError(oldName));
        if (!synced(fd))
            return int(WinErrorFromErrno(errno, oldName));
        return XlReplaceFile(oldName, newName);
    }
    const TOwnEntry from(FTree, oldName);
    const TOwnEntry to(FTree, newName);
    if (const int rc = OwnMoveError(from, oldName, to, newName))
        return rc;
    // A link in the old copy's place is left alone, not replaced.
    struct stat st;
    // A missing old copy is fine: Stat then fails and the rename simply takes the free name.
    if (to.Stat(st) && S_ISLNK(st.st_mode))
        return ERROR_STOPPED_ON_SYMLINK;
    const int fd = ::openat(from.Folder.Get(), from.Name.constData(),
                            O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return OwnTreeError(errno, oldName);
    if (!synced(fd))
        return OwnTreeError(errno, oldName);
    // renameat exchanges the name in one step, so there is no moment at which newName is missing.
    return ::renameat(from.Folder.Get(), from.Name.constData(), to.Folder.Get(),
                      to.Name.constData())
            == 0
        ? 0
        : OwnTreeError(errno, newName);
}

// Answers -1 for any failure, a missing entry included, so callers cannot tell the reasons apart.
// In the own tree followLink has no effect.
int TDestFileSystem::GetAttr(const QString& path, bool followLink)
{
    if (!Own(path))
        return XlFileGetAttr(path, followLink);
    // Nothing in the own tree is followed, the last level neither.
    const TOwnEntry e(FTree, path);
    TWin32FindData data;
    return !e.Error
            && ReadEntryDataAt(e.Folder.Get(), e.Name, HeldName(e.Folder.Get(), e.Name), data) == 0
        ? int(data.FileAttributes)
        : -1;
}

int TDestFileSystem::SetAttr(const QString& path, quint32 attr, bool followLink)
{
    if (!Own(path))
        return XlFileSetAttr(path, attr, followLink);
    const TOwnEntry e(FTree, path);
    // The path routine gets the name built from the open folder, not the path itself, and is told
    // not to follow a link whatever followLink says.
    return e.Error ? OwnTreeError(e.Error, path) : XlFileSetAttr(e.Held(), attr, false);
}

int TDestFileSystem::ChangeAttr(const QString& path, quint32 attr, bool clear)
{
    if (!Own(path))
        return XlChangeFileAttr(path, attr, clear, false);
    const TOwnEntry e(FTree, path);
    return e.Error ? OwnTreeError(e.Error, path) : XlChangeFileAttr(e.Held(), attr, clear, false);
}

// In the own tree a folder that cannot be opened also gives false, so false does not prove that
// the entry is missing.
bool TDestFileSystem::Exists(const QString& path)
{
    if (!Own(path))
        return !XlPathMissing(path);
    const TOwnEntry e(FTree, path);
    struct stat st;
    return !e.Error && e.Stat(st);
}

// In the own tree the test is whether the folder can be opened, so an unreachable folder counts as
// not there.
bool TDestFileSystem::DirectoryExists(const QString& dir)
{
    if (!Own(dir))
        return XlDirectoryExists(dir, true);
    const TOwnFd fd(FTree.OpenFolder(dir, O_PATH));
    return fd.IsOpen();
}

int TDestFileSystem::CreateDirectories(const QString& dir)
{
    if (Own(dir))
        return OwnCreateDirectories(FTree, dir);
    // Cleared first so that an error left by an earlier call is not reported for this one. If the
    // routine fails without setting errno, "path not found" stands in.
    errno = 0;
    if (XlForceDirectories(dir))
        return 0;
    const int err = errno;
    return err != 0 ? int(WinErrorFromErrno(err, dir, true)) : int(ERROR_PATH_NOT_FOUND);
}

// A link is removed itself, not its target, and in the own tree a folder is refused, since
// unlinkat gets no AT_REMOVEDIR.
int TDestFileSystem::RemoveFile(const QString& path, bool clearReadOnly)
{
    if (!Own(path))
        return XlRemoveFile(path, clearReadOnly);
    const TOwnEntry e(FTree, path);
    if (e.Error)
        return OwnTreeError(e.Error, path);
    struct stat st;
    // A read-only file goes as any other: only the folder's write right counts.
    if (clearReadOnly && !e.Stat(st))
        return ERROR_FILE_NOT_FOUND;
    return ::unlinkat(e.Folder.Get(), e.Name.constData(), 0) == 0 ? 0 : OwnTreeError(errno, path);
}

int TDestFileSystem::RemoveDir(const QString& dir)
{
    if (!Own(dir))
        return XlRemoveDir(dir);
    const TOwnEntry e(FTree, dir);
    if (e.Error)
        return OwnTreeError(e.Error, dir, true);
    struct stat st;
    // Named separately, as the removal would otherwise only say that the link is not a directory.
    if (e.Stat(st) && S_ISLNK(st.st_mode))
        return ERROR_STOPPED_ON_SYMLINK;
    // Removes an empty folder only; one that still has entries fails and stays.
    return ::unlinkat(e.Folder.Get(), e.Name.constData(), AT_REMOVEDIR) == 0
        ? 0
        : OwnTreeError(errno, dir, true);
}

int TDestFileSystem::ListDirectory(const QString& dir, std::vector<TWin32FindData>& entries)
{
    if (!Own(dir))
        return ListFolder(-1, dir, entries);
    // Opened for reading, as a descriptor made with O_PATH cannot be listed.
    const TOwnFd fd(FTree.OpenFolder(dir, O_RDONLY));
    if (!fd.IsOpen()) {
        entries.clear();
        return OwnTreeError(errno, dir, true);
    }
    return ListFolder(fd.Get(), dir, entries);
}

// On success the caller owns fd and must close it; on failure fd is negative and the error code is
// returned.
int TDestFileSystem::OpenFolder(const QString& dir, int& fd)
{
    fd = Own(dir) ? FTree.OpenFolder(dir, O_PATH)
                  : ::open(QFile::encodeName(dir).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return fd >= 0 ? 0 : OwnTreeError(errno, dir, true);
}

void TDestFileSystem::Sleep(qint64 msecs)
{
    // Zero or less returns at once, so a wait setting of 0 makes the retries follow without the
    // retry pause.
    if (msecs > 0)
        QThread::msleep(quint64(msecs));
}

void TDestFileSystem::ProcessEvents()
{
    QCoreApplication::processEvents();
}

// One object for the whole process, made at the first call. An own root set on it therefore
// applies to everyone who uses it.
TDestFileSystem& SystemDestFileSystem()
{
    static TDestFileSystem fs;
    return fs;
}

// The previous root is saved before the new one is set; the destructor brings it back, so nested
// scopes must end in reverse order, as local variables do.
TOwnRootScope::TOwnRootScope(TDestFileSystem& fs, const QString& root)
    : FFs(fs)
    , FBefore(fs.OwnRoot().Root())
{
    FFs.SetOwnRoot(root);
}

TOwnRootScope::~TOwnRootScope()
{
    FFs.SetOwnRoot(FBefore);
}

// ---- Options

TDestOptions DestOptionsOf(const TTaskData& task, const TQvSettings& settings)
{
    TDestOptions options;
    options.CopyNoAttributes = task.CopyNoAttributes;
    options.FnMode = task.FnMode;
    options.TargetType = task.TargetType;
    options.MaxWaitTime = settings.OtherSettings.MaxWaitTime;
    return options;
}

// A fifth of the setting, which is in seconds, as milliseconds: 10 gives 2000, and 0 or a negative
// value gives no pause.
qint64 RetryPause(int maxWaitTime)
{
    // In 64 bits: a setting of some hours would overflow 32-bit milliseconds.
    return maxWaitTime > 0 ? qint64(maxWaitTime) * 1000 / 5 : 0;
}

// ---- Operations

TDestFileOps::TDestFileOps(const TDestOptions& options, TRunLog& log, TRunProgressView& progress,
                           TDestFileSystem& fs)
    : FOptions(options)
    , FLog(log)
    , FProgress(progress)
    , FFs(fs)
    , FRetryPause(qv::RetryPause(options.MaxWaitTime))
{
}

// Returns 0 when all went well, a positive code when the rename failed, and a negative one when
// the file was renamed but its attributes could not be set. An attr of -1 leaves the attributes
// alone. With taken given, a name already in use is handed back to the caller without retry or log
// line.
int TDestFileOps::RenameLogged(const QString& baseDir, const QString& oldName,
                               const QString& newName, QString& errText, int mode, qint32 attr,
                               bool* taken)
{
    int rc = 0;
    int attempts = 0;
    bool renamed = false;
    if (taken)
        *taken = false;
    while (true) {
        ++attempts;
        rc = FFs.Rename(oldName, newName);
        if (rc == 0) {
            renamed = true;
            break;
        }
        // Asked at the first try only: later, the new name may exist because of an earlier try
        // that reported a failure.
        if (taken && attempts == 1 && (rc == ERROR_FILE_EXISTS || rc == ERROR_ALREADY_EXISTS)) {
            *taken = true;
            errText.clear();
            return rc;
        }
        FFs.Sleep(RecheckPause);
        // A server may report a failure for a rename it made.
        if (!FFs.Exists(oldName) && FFs.Exists(newName)) {
            rc = 0;
            renamed = true;
            break;
        }
        if (attempts >= RenameAttempts)
            break;
        FFs.Sleep(FRetryPause);
    }
    if (renamed && attr != -1) {
        // Attributes are set on the new name after the move, with one more try after 200 ms. A
        // lasting failure 5 is turned into -5, so that callers see a warning and not a failed
        // rename.
        if (int arc = FFs.SetAttr(newName, quint32(attr), true)) {
            FFs.Sleep(RecheckPause);
            arc = FFs.SetAttr(newName, quint32(attr), true);
            rc = arc != 0 ? -arc : 0;
        }
    }
    if (rc == 0) {
        errText.clear();
        if (FLog.Takes(3))
            FLog.WriteToLog(3,
                            Blanks6
                                + SafeFormat(_("%s was renamed: \"%s\" to \"%s\""),
                                             {_("File"), MakeRelativePath(baseDir, oldName),
                                              MakeRelativePath(baseDir, newName)}));
        return 0;
    }
    errText = AttemptsDetail(rc, attempts);
    // A failed rename is logged as an error, failed attributes with the warning flag, since the
    // file does have its new name.
    if (rc > 0)
        FLog.WriteErrorToLog(
            mode, u"B"_s,
            SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""), {_("File"), oldName, newName}),
            errText, QString());
    else
        FLog.WriteErrorToLog(
            mode | LogWarningFlag, u"B"_s,
            FileErrorText(rcAttributesWarning, newName, FileAttrToStr(quint32(attr))), errText,
            QString());
    return rc;
}

// Gives the finished copy u the name s by Replace, with the same tries and recheck as
// RenameLogged. It sets no attributes and raises no counters; the caller has to act on the
// returned code.
int TDestFileOps::FileReplaceCopy(const QString& u, const QString& s)
{
    int rc = 0;
    int attempts = 0;
    for (;;) {
        ++attempts;
        rc = FFs.Replace(u, s);
        if (rc == 0)
            break;
        FFs.Sleep(RecheckPause);
        // A server may report a failure for a rename it made.
        if (!FFs.Exists(u) && FFs.Exists(s)) {
            rc = 0;
            break;
        }
        if (attempts >= RenameAttempts)
            break;
        FFs.Sleep(FRetryPause);
    }
    if (rc != 0) {
        FLog.WriteErrorToLog(
            2, u"B"_s, SafeFormat(_("Error renaming %s: \"%s\" to \"%s\""), {_("File"), u, s}),
            AttemptsDetail(rc, attempts), QString());
        return rc;
    }
    if (FLog.Takes(3))
        FLog.WriteToLog(
            3, Blanks6 + SafeFormat(_("%s was renamed: \"%s\" to \"%s\""), {_("File"), u, s}));
    return 0;
}

// Must be read before the rename, while u still exists. The value is -1 both when the task copies
// no attributes and when they cannot be read; either way RenameLogged sets none.
qint32 TDestFileOps::CarriedAttr(const QString& u)
{
    return FOptions.CopyNoAttributes ? -1 : FFs.GetAttr(u, false);
}

int TDestFileOps::FileRename(const QString& dir, const QString& u, const QString& s, int& eCnt,
                             int& wCnt)
{
    return RenameCounted(dir, u, s, CarriedAttr(u), eCnt, wCnt);
}

// With beforeAttr the rename sets no attributes; otherwise those of u are read first and set again
// under the new name.
int TDestFileOps::FileRenameCopy(const QString& u, const QString& s, bool beforeAttr, int& eCnt,
                                 int& wCnt, bool* taken)
{
    return RenameCounted(QString(), u, s, beforeAttr ? -1 : CarriedAttr(u), eCnt, wCnt, taken);
}

// Raises at most one of the two counters by one: eCnt for a positive code, wCnt for a negative
// one. A taken name is no error here and leaves both as they were.
int TDestFileOps::RenameCounted(const QString& dir, const QString& u, const QString& s, qint32 attr,
                                int& eCnt, int& wCnt, bool* taken)
{
    QString errText;
    const int rc = RenameLogged(dir, u, s, errText, 2, attr, taken);
    if (taken && *taken)
        return rc;
    if (rc > 0)
        ++eCnt;
    else if (rc < 0)
        ++wCnt;
    return rc;
}

int TDestFileOps::FileRename(const QString& u, const QString& s, int& eCnt, int& wCnt)
{
    return FileRename(QString(), u, s, eCnt, wCnt);
}

QString TDestFileOps::CasedNewLevels(const QString& dir)
{
    if (FOptions.FnMode == tcNone)
        return dir;
    // Only the levels that are made get the task's case: Linux names are case-sensitive, so
    // changing the case of an existing parent would name another folder.
    QString existing = dir;
    while (existing.size() > 1 && existing.endsWith(PathDelim))
        existing.chop(1);
    // Climbs to the deepest folder that exists. If "/b/Docs" exists, "/b/Docs/New" is cut to 7
    // characters, and a lower-case mode gives "/b/Docs/new". If no level exists the text becomes
    // empty and the whole path is changed.
    while (!existing.isEmpty() && !FFs.DirectoryExists(existing)) {
        const qsizetype cut = existing.lastIndexOf(PathDelim);
        existing = cut <= 0 ? QString() : existing.left(cut);
    }
    const qsizetype keep = existing.isEmpty() ? 0 : existing.size();
    return dir.left(keep) + ChangeTextCase(dir.mid(keep), FOptions.FnMode);
}

// True when the directory exists or was made. Only a directory that had to be made is logged as
// created, and the error is logged once, after the last try.
bool TDestFileOps::CreateDirLogged(const QString& dir, const QString& gMsg, bool subDir)
{
    if (FFs.DirectoryExists(dir))
        return true;
    if (FOptions.TargetType == fsRemote) {
        FFs.Sleep(RemoteRecheckPause);
        if (FFs.DirectoryExists(dir))
            return true;
    }
    const QString target = CasedNewLevels(dir);
    int rc = 0;
    for (int attempt = 1; attempt <= ChangeAttempts; ++attempt) {
        rc = FFs.CreateDirectories(target);
        if (rc == 0)
            break;
        // No pause after the last try, as nothing follows it. With a setting of 10 the five pauses
        // of 2 seconds add up to the 10.
        if (attempt < ChangeAttempts)
            FFs.Sleep(FRetryPause);
    }
    if (rc == 0) {
        if (subDir)
            FLog.WriteToLog(3, Blanks6 + SafeFormat(_("Creating subdirectory: \"%s\""), {target}));
        else
            FLog.WriteToLog(2, u"  "_s + SafeFormat(_("Creating directory: \"%s\""), {target}));
        return true;
    }
    FLog.WriteErrorToLog(1, gMsg, SafeFormat(_("Could not create directory: \"%s\""), {dir}), rc);
    return false;
}

bool TDestFileOps::CreateDestDir(const QString& dir, bool subDir)
{
    return CreateDirLogged(dir, u"B"_s, subDir);
}

// With known false the current attributes are read first, and nothing is done when they already
// match; with known true they are set without looking. Returns 0 or the error code, logged as a
// warning unless the path was simply not found.
int TDestFileOps::SetAttrLogged(const QString& path, quint32 attr, bool known, const QString& gMsg)
{
    if (!known) {
        const int current = FFs.GetAttr(path, false);
        if (current == -1)
            return ERROR_FILE_NOT_FOUND;
        const quint32 cur = quint32(current);
        // A read-only directory keeps that attribute even if the caller did not ask for it.
        if ((cur & faDirectory) && (cur & faReadOnly))
            attr |= faReadOnly;
        // Only the bits that can be set are compared; others, such as the directory bit, could
        // differ for good and cause a needless change each time.
        if ((cur & SettableAttrMask) == (attr & SettableAttrMask))
            return 0;
    }
    int rc = 0;
    int attempts = 0;
    while (true) {
        ++attempts;
        rc = FFs.SetAttr(path, attr & SettableAttrMask, false);
        if (rc == 0)
            break;
        if (rc == ERROR_ACCESS_DENIED) {
            // Access denied will not pass: no retries, reported as the full count.
            attempts = ChangeAttempts;
            break;
        }
        if (attempts >= ChangeAttempts)
            break;
        FFs.Sleep(FRetryPause);
    }
    if (rc != 0) {
        FLog.WriteErrorToLog(2 | LogWarningFlag, gMsg,
                             FileErrorText(rcAttributesWarning, path, FileAttrToStr(attr)),
                             AttemptsDetail(rc, attempts), QString());
        return rc;
    }
    const QString text
        = SafeFormat(_("Attributes of \"%s\" were changed to %s"), {path, FileAttrToStr(attr)});
    // Verbose logs show each change; otherwise only a change found by comparing is logged, and one
    // with known true stays silent.
    if (IsVerbose(FLog))
        FLog.WriteToLog(1, Arrow + text);
    else if (!known)
        FLog.WriteToLog(2, Blanks6 + text);
    return 0;
}

// A file that is already gone counts as deleted, but without a log line.
bool TDestFileOps::FileDelete(const QString& dir, const QString& filename)
{
    const int rc = FFs.RemoveFile(filename, true);
    if (rc == ERROR_FILE_NOT_FOUND)
        return true;
    if (rc == 0) {
        FLog.WriteToLog(3, Blanks6 + SafeFormat(_("File was deleted: \"%s\""), {filename}));
        return true;
    }
    FLog.WriteErrorToLog(
        2, u"B"_s, SafeFormat(_("Error deleting file: \"%s\""), {MakeRelativePath(dir, filename)}),
        rc);
    return false;
}

// Each path is reported once in the life of this object. The result is true only for that first
// report, so a caller can count a link once.
bool TDestFileOps::ReportLink(const QString& path, const QString& gMsg)
{
    if (FLinksReported.contains(path))
        return false;
    FLinksReported.insert(path);
    FLog.WriteErrorToLog(
        gMsg, SafeFormat(_("Symbolic link at the destination was left alone: \"%s\""), {path}),
        int(ERROR_STOPPED_ON_SYMLINK));
    return true;
}

bool TDestFileOps::FileDelete(const QString& filename)
{
    return FileDelete(QString(), filename);
}

// Looks only at the folder itself, not below it. An empty mask takes every file.
void TDestFileOps::DeleteOldFiles(const QString& aPath, const QString& aMask, TDateTime aDate)
{
    std::vector<TWin32FindData> entries;
    if (const int rc = FFs.ListDirectory(aPath, entries)) {
        // A folder that is not there holds no old files; one that cannot be read (or a link in
        // its place) keeps them, and says so.
        if (rc != ERROR_FILE_NOT_FOUND && rc != ERROR_PATH_NOT_FOUND)
            FLog.WriteErrorToLog(
                2, u"B"_s, SafeFormat(_("Error deleting file: \"%s\""), {AddPath(aPath, aMask)}),
                rc);
        return;
    }
    for (const auto& e : entries) {
        if (e.FileAttributes & faDirectory)
            continue;
        if (!aMask.isEmpty() && !MatchesMask(e.FileName, aMask))
            continue;
        TDateTime written = 0;
        // A file written exactly at aDate stays, and so does one whose time cannot be converted:
        // without a known age it is not deleted.
        if (!TryFileTimeToLocalDateTime(e.LastWriteTime, written) || written >= aDate)
            continue;
        const QString path = AddPath(aPath, e.FileName);
        if (const int rc = FFs.RemoveFile(path, true); rc == 0)
            FLog.WriteToLog(3, Blanks6 + SafeFormat(_("File was deleted: \"%s\""), {path}));
        else
            FLog.WriteErrorToLog(2, u"B"_s, SafeFormat(_("Error deleting file: \"%s\""), {path}),
                                 rc);
    }
}

// The text shows count, which includes the caller's offset, while the bar uses deleted alone: 50
// of 200 gives 25. The product is made in 64 bits, as 32 would overflow above some 21 million
// files.
void TDestFileOps::ShowDeleted(int count, int total, int deleted)
{
    FProgress.WriteStatus(
        2,
        CountText(_("No files deleted"), _("1 file deleted"), _("%u files deleted"), count, true));
    if (total > 0)
        FProgress.SetStepProgress(int(qint64(deleted) * 100 / total));
}

// Works depth first, calling itself for each subdirectory; deleted and errors add up over all
// levels. A stop returns the result so far, which may be true, so the caller has to ask Stopped as
// well to know that everything was handled.
bool TDestFileOps::DeleteDestinationFiles(const QString& baseDir, const QString& subDir,
                                          const QString& gMsg, bool removeTop, bool deleteFiles,
                                          bool log, int total, int offset, int& deleted,
                                          int& errors)
{
    const QString d = subDir.isEmpty() ? baseDir : AddPath(baseDir, subDir);
    if (!FFs.DirectoryExists(d))
        return true;
    std::vector<TWin32FindData> entries;
    if (const int rc = FFs.ListDirectory(d, entries)) {
        if (log)
            FLog.WriteErrorToLog(1, gMsg, SafeFormat(_("Error deleting directory: \"%s\""), {d}),
                                 rc);
        return false;
    }
    bool result = true;
    bool listedAll = true;
    bool keptDirs = false;
    // Subdirectories first; a link to a directory is no subdirectory here, it goes as a file.
    for (const auto& e : entries) {
        if (!(e.FileAttributes & faDirectory) || (e.FileAttributes & faReparsePoint))
            continue;
        if (FProgress.Stopped())
            return result;
        // removeTop is false further down, but there subDir is not empty, so an emptied
        // subdirectory is removed all the same.
        result = DeleteDestinationFiles(baseDir, AddPath(subDir, e.FileName), gMsg, false,
                                        deleteFiles, log, total, offset, deleted, errors);
        // A failed subdirectory ends the work on this level and its files are left. A failed file,
        // below, only sets the result, and the loop goes on.
        if (!result) {
            listedAll = false;
            break;
        }
        // Without deleting files a directory that keeps some stays, and so does its parent.
        if (!deleteFiles && FFs.DirectoryExists(AddPath(d, e.FileName)))
            keptDirs = true;
    }
    bool allDeleted = !keptDirs;
    if (listedAll) {
        for (const auto& e : entries) {
            if ((e.FileAttributes & faDirectory) && !(e.FileAttributes & faReparsePoint))
                continue;
            const QString path = AddPath(d, e.FileName);
            if (!deleteFiles) {
                // When files are kept, a single one is enough to keep this folder; only empty
                // folders are removed in that mode.
                allDeleted = false;
                continue;
            }
            if (const int rc = FFs.RemoveFile(path, true); rc == 0) {
                ++deleted;
                ShowDeleted(offset + deleted, total, deleted);
                if (log)
                    FLog.WriteToLog(3,
                                    Arrow
                                        + SafeFormat(_("File was deleted: \"%s\""),
                                                     {MakeRelativePath(baseDir, path)}));
            } else {
                ++errors;
                allDeleted = false;
                if (log)
                    FLog.WriteErrorToLog(1, gMsg,
                                         SafeFormat(_("Error deleting file: \"%s\""), {path}), rc);
                result = false;
            }
            // Returns before the removal below, so a folder is not removed after a stop.
            if (FProgress.Stopped())
                return result;
            // Lets waiting events run between two files. A stop that arrives here is noticed after
            // the next file has been handled.
            FFs.ProcessEvents();
        }
    }
    // The top folder, where subDir is empty, goes only with removeTop. The read-only attribute is
    // cleared first, as it could hinder the removal.
    if (allDeleted && (removeTop || !subDir.isEmpty())) {
        (void)FFs.ChangeAttr(d, faReadOnly, true); // a failure shows in the removal
        if (const int rc = FFs.RemoveDir(d)) {
            if (log)
                FLog.WriteErrorToLog(1, gMsg,
                                     SafeFormat(_("Error deleting directory: \"%s\""), {d}), rc);
            result = false;
        } else if (log) {
            FLog.WriteToLog(3,
                            Arrow
                                + SafeFormat(_("Empty directory was deleted: \"%s\""),
                                             {MakeRelativePath(baseDir, d)}));
        }
    }
    return result;
}

// For callers that show no step progress: a total of 0 leaves the bar alone, and the error count
// is dropped, so only the result tells of a failure.
bool TDestFileOps::DeleteDestinationFiles(const QString& baseDir, const QString& subDir,
                                          const QString& gMsg, bool removeTop, bool deleteFiles,
                                          bool log, int& deleted)
{
    int errors = 0;
    return DeleteDestinationFiles(baseDir, subDir, gMsg, removeTop, deleteFiles, log, 0, 0, deleted,
                                  errors);
}

} // namespace qv
