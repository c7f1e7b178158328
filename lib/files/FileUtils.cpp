#include "files/FileUtils.h"

#include "base/PathUtils.h"
#include "files/ExtFileTools.h"
#include "files/FindFiles.h"
#include "platform/PlatformDefs.h"
#include "platform/WinError.h"

#include <QDir>
#include <QFile>
#include <QList>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qv {

namespace {

const QString AllEntries = QStringLiteral("*.*");

QString WithoutTrailingDelimiter(QString path)
{
    while (path.size() > 1 && path.endsWith(PathDelim))
        path.chop(1);
    return path;
}

bool DirectoryExists(const QString& dir)
{
    struct stat st;
    return ::stat(QFile::encodeName(dir).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates Path with every missing parent; 0 or the errno of the step that failed.
int MakeDirs(const QByteArray& path)
{
    struct stat st;
    if (::stat(path.constData(), &st) == 0)
        return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    const qsizetype slash = path.lastIndexOf('/');
    if (slash > 0)
        if (const int err = MakeDirs(path.left(slash)))
            return err;
    if (::mkdir(path.constData(), 0777) != 0 && errno != EEXIST)
        return errno;
    return 0;
}

bool IsLink(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Calls Visit for every entry of Dir but "." and ".."; False when the folder cannot be listed.
// Entries without a valid name come as InvalidEntries of the search record.
template<typename TVisit>
bool ListEntries(const QString& dir, const QString& mask, quint32 attr, TVisit&& visit,
                 QList<TInvalidEntry>* invalid = nullptr)
{
    TSearchRec sr;
    int rc = FindFirst(AddTrailingDelimiter(dir) + mask, attr, sr);
    const bool listed = rc == 0 || rc == ERROR_FILE_NOT_FOUND;
    for (; rc == 0; rc = FindNext(sr))
        if (NotDotDir(sr.Name) && !visit(sr))
            break;
    if (invalid)
        *invalid = sr.InvalidEntries;
    FindClose(sr);
    return listed;
}

bool IsSubFolder(const TSearchRec& sr)
{
    return (sr.Attr & faDirectory) && !(sr.Attr & faReparsePoint);
}

int CountFiles(const QString& dir, bool recursive, const QString& mask)
{
    int count = 0;
    if (recursive)
        ListEntries(dir, AllEntries, faAnyFile, [&](const TSearchRec& sr) {
            if (IsSubFolder(sr))
                count += CountFiles(AddTrailingDelimiter(dir) + sr.Name, true, mask);
            return true;
        });
    QList<TInvalidEntry> invalid;
    ListEntries(
        dir, mask, faAnyFile & ~faDirectory,
        [&](const TSearchRec&) {
            ++count;
            return true;
        },
        &invalid);
    return count + int(invalid.size());
}

struct TDeleteCounters
{
    int Deleted = 0;
    int Failed = 0;
    int Removed = 0;
};

void DeleteTree(const QString& dir, bool removeDir, TDeleteCounters& counters)
{
    const QByteArray path = QFile::encodeName(dir);
    struct stat st;
    // A folder without the owner's write bit reads as read-only, which never keeps its
    // entries from being deleted.
    if (::stat(path.constData(), &st) == 0 && !(st.st_mode & S_IWUSR))
        ::chmod(path.constData(), (st.st_mode & 07777) | S_IWUSR);

    QStringList folders, files;
    QList<TInvalidEntry> invalid;
    ListEntries(
        dir, AllEntries, faAnyFile,
        [&](const TSearchRec& sr) {
            (IsSubFolder(sr) ? folders : files).append(AddTrailingDelimiter(dir) + sr.Name);
            return true;
        },
        &invalid);
    for (const QString& folder : folders)
        DeleteTree(folder, true, counters);

    // An entry that cannot be named is left, and counts as a failure.
    bool allDeleted = invalid.isEmpty();
    counters.Failed += int(invalid.size());
    for (const QString& file : files) {
        if (::unlink(QFile::encodeName(file).constData()) == 0) {
            ++counters.Deleted;
        } else {
            ++counters.Failed;
            allDeleted = false;
        }
    }
    if (allDeleted && removeDir) {
        if (::rmdir(path.constData()) == 0)
            ++counters.Removed;
        else
            ++counters.Failed;
    }
}

} // namespace

int GetReparseKind(const QString& path)
{
    qint64 size;
    FILETIME fileTime;
    quint32 attr, res;
    if (!GetFileInfoParts(path, size, fileTime, attr, res, true) || !(attr & faReparsePoint))
        return lkNone;
    return res == IO_REPARSE_TAG_MOUNT_POINT ? lkJunction
        : res == IO_REPARSE_TAG_SYMLINK      ? lkSymbolicLink
                                             : lkNone;
}

bool GetReparseInfo(const QString& path, int attr, QString& target, quint8& linkType)
{
    target.clear();
    linkType = lkNone;
    if (attr == -1 || !(attr & faReparsePoint))
        return false;
    const QString link = WithoutTrailingDelimiter(path);
    linkType = quint8(GetReparseKind(link));
    target = GetLinkTarget(link);
    return linkType != lkNone;
}

bool GetReparseTarget(const QString& path, int attr, QString& target)
{
    quint8 linkType;
    return GetReparseInfo(path, attr, target, linkType);
}

bool IsReparsePoint(const QString& path)
{
    const int attr = FileGetAttr(path, false);
    return attr != -1 && (attr & faReparsePoint);
}

int CreateJunction(const QString& linkDir, const QString& targetDir)
{
    const QString link = WithoutTrailingDelimiter(linkDir);
    const bool linkIsDir = DirectoryExists(link);
    if (linkIsDir && !IsEmptyDirectory(link))
        return ERROR_DIR_NOT_EMPTY;

    QString target;
    if (targetDir.startsWith(QStringLiteral("\\??\\"), Qt::CaseInsensitive)) {
        target = targetDir.mid(4);
    } else {
        if (targetDir.isEmpty())
            return ERROR_INVALID_PARAMETER;
        target = WithoutTrailingDelimiter(MakeCanonicalPath(QDir::currentPath(), targetDir));
        struct stat st;
        if (::stat(QFile::encodeName(target).constData(), &st) == 0 && !S_ISDIR(st.st_mode))
            return ERROR_DIRECTORY;
    }

    const QByteArray linkPath = QFile::encodeName(link);
    if (linkIsDir) {
        // The empty folder (or link to an empty folder) gives way to the link.
        const int rc
            = IsLink(link) ? ::unlink(linkPath.constData()) : ::rmdir(linkPath.constData());
        if (rc != 0)
            return int(LastWinError(link, true));
    } else {
        struct stat st;
        if (::lstat(linkPath.constData(), &st) == 0)
            return ERROR_ALREADY_EXISTS;
        const qsizetype slash = link.lastIndexOf(PathDelim);
        const QString parent = slash > 0 ? link.left(slash) : QString();
        if (const int err = parent.isEmpty() ? 0 : MakeDirs(QFile::encodeName(parent)))
            return int(WinErrorFromErrno(err, parent, true));
    }
    if (::symlink(QFile::encodeName(target).constData(), linkPath.constData()) != 0)
        return int(LastWinError(link, true));
    return 0;
}

bool IsEmptyDirectory(const QString& dir)
{
    bool empty = true;
    QList<TInvalidEntry> invalid;
    ListEntries(
        dir, AllEntries, faAnyFile,
        [&](const TSearchRec&) {
            empty = false;
            return false;
        },
        &invalid);
    return empty && invalid.isEmpty();
}

bool HasNoSubDirs(const QString& dir)
{
    bool none = true;
    QList<TInvalidEntry> invalid;
    ListEntries(
        dir, AllEntries, faAnyFile,
        [&](const TSearchRec& sr) {
            none = !(sr.Attr & faDirectory);
            return none;
        },
        &invalid);
    for (const TInvalidEntry& entry : invalid)
        none = none && !(entry.Attr & faDirectory);
    return none;
}

int CountFilesInDir(const QString& dir, bool recursive, const QString& ext)
{
    const QString mask = ext.isEmpty()
        ? AllEntries
        : QStringLiteral("*.") + (ext.startsWith(u'.') ? ext.mid(1) : ext);
    return CountFiles(dir, recursive, mask);
}

bool DeleteDirTree(const QString& dir, bool deleteRoot)
{
    const QString root = WithoutTrailingDelimiter(dir);
    if (!DirectoryExists(root))
        return true;
    TDeleteCounters counters;
    if (IsLink(root) && deleteRoot) {
        if (::unlink(QFile::encodeName(root).constData()) != 0)
            ++counters.Failed;
    } else {
        DeleteTree(root, deleteRoot, counters);
    }
    return counters.Failed == 0;
}

bool TryReadDirectory(const QString& dir, int& errorCode)
{
    if (!DirectoryExists(dir)) {
        errorCode = ERROR_PATH_NOT_FOUND;
        return false;
    }
    TSearchRec sr;
    errorCode = FindFirst(AddTrailingDelimiter(dir) + AllEntries, faAnyFile, sr);
    FindClose(sr);
    return errorCode == 0;
}

bool CanReadDirectory(const QString& dir)
{
    int errorCode;
    return TryReadDirectory(dir, errorCode);
}

} // namespace qv
