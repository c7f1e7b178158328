#include "files/FindFiles.h"

#include "base/Masks.h"
#include "files/ExtFileTools.h"
#include "platform/PlatformDefs.h"
#include "platform/WinError.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace qv {

struct TSearchRec::TFindHandle
{
    DIR* Dir = nullptr;
    QString Mask;
    QByteArray DirPath; // encoded, with trailing delimiter (empty for the current folder)
    bool DirsOnly = false; // entries that are known to be no folder and no link are skipped

    ~TFindHandle()
    {
        if (Dir)
            ::closedir(Dir);
    }
};

namespace {

void Take(TSearchRec& f, TWin32FindData&& data)
{
    f.Name = data.FileName;
    f.Attr = data.FileAttributes;
    f.Size = data.FileSize;
    f.TimeStamp = FileTimeToLocalDateTime(data.LastWriteTime);
    f.FindData = std::move(data);
}

// The mask matcher knows sets in brackets; a search knows only "*" and "?".
QString SearchMask(QString pattern)
{
    return pattern.replace(u'[', QStringLiteral("[[]"));
}

} // namespace

namespace {

bool HasWildcards(const QString& pattern)
{
    return pattern.contains(u'*') || pattern.contains(u'?');
}

// The entry Name, read by ReadData, as the only result of a search.
template<typename TRead>
int TakeEntry(const QString& name, quint32 attr, TSearchRec& f, TRead&& readData)
{
    f = TSearchRec();
    f.ExcludeAttr = ~attr & (faHidden | faSysFile | faDirectory);
    if (name.isEmpty())
        return ERROR_FILE_NOT_FOUND;
    TWin32FindData data;
    if (const int rc = readData(data))
        return rc;
    if (data.FileAttributes & f.ExcludeAttr)
        return ERROR_FILE_NOT_FOUND;
    data.FileName = name;
    Take(f, std::move(data));
    return 0;
}

// Lists the folder open as Fd, which it takes over (−1: the open failed, as errno says); Dir is
// its name as given.
int StartSearch(int fd, const QString& dir, const QString& pattern, quint32 attr, TSearchRec& f,
                bool dirsOnly = false)
{
    const int openError = errno;
    f = TSearchRec();
    f.ExcludeAttr = ~attr & (faHidden | faSysFile | faDirectory);
    auto handle = std::make_shared<TSearchRec::TFindHandle>();
    handle->DirPath = QFile::encodeName(dir);
    handle->Mask = SearchMask(pattern);
    handle->DirsOnly = dirsOnly;
    if (fd >= 0)
        handle->Dir = ::fdopendir(fd);
    if (!handle->Dir) {
        const int err = fd < 0 ? openError : errno;
        if (fd >= 0)
            ::close(fd);
        return err == ENOENT ? int(ERROR_PATH_NOT_FOUND) : int(WinErrorFromErrno(err, dir));
    }
    f.FindHandle = std::move(handle);
    const int rc = FindNext(f);
    if (rc == ERROR_NO_MORE_FILES) {
        FindClose(f);
        return ERROR_FILE_NOT_FOUND;
    }
    return rc;
}

} // namespace

int FindEntry(const QString& path, quint32 attr, TSearchRec& f)
{
    return TakeEntry(path.mid(path.lastIndexOf(PathDelimChar) + 1), attr, f,
                     [&](TWin32FindData& data) { return ReadEntryData(path, false, data); });
}

namespace {

int FindFirstOf(const QString& path, quint32 attr, TSearchRec& f, bool dirsOnly)
{
    const qsizetype slash = path.lastIndexOf(PathDelimChar);
    const QString dir = path.left(slash + 1);
    const QString pattern = path.mid(slash + 1);
    if (!HasWildcards(pattern))
        return FindEntry(path, attr, f);
    const int fd = ::open(dir.isEmpty() ? "." : QFile::encodeName(dir).constData(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return StartSearch(fd, dir, pattern, attr, f, dirsOnly);
}

// The listing's type says the entry is a file or a device: no folder, and no link to one.
bool KnownNoFolder(unsigned char type)
{
    return type != DT_DIR && type != DT_LNK && type != DT_UNKNOWN;
}

} // namespace

int FindFirst(const QString& path, quint32 attr, TSearchRec& f)
{
    return FindFirstOf(path, attr, f, false);
}

int FindFirstDirs(const QString& path, quint32 attr, TSearchRec& f)
{
    return FindFirstOf(path, attr, f, true);
}

int FindFirstAt(int dirFd, const QString& dir, const QString& mask, quint32 attr, TSearchRec& f)
{
    const QString folder = dir.isEmpty() || dir.endsWith(PathDelimChar) ? dir : dir + PathDelimChar;
    if (!HasWildcards(mask)) {
        const QByteArray name = QFile::encodeName(mask);
        return TakeEntry(mask, attr, f, [&](TWin32FindData& data) {
            return ReadEntryDataAt(dirFd, name, QFile::encodeName(folder) + name, data);
        });
    }
    // The search reads through a duplicate, from the start; the caller's descriptor stays open.
    const int fd = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    if (fd >= 0)
        ::lseek(fd, 0, SEEK_SET);
    return StartSearch(fd, folder, mask, attr, f);
}

int FindNext(TSearchRec& f)
{
    TSearchRec::TFindHandle* h = f.FindHandle.get();
    if (!h || !h->Dir)
        return ERROR_NO_MORE_FILES;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(h->Dir);
        if (!entry)
            return errno ? int(WinErrorFromErrno(errno)) : int(ERROR_NO_MORE_FILES);
        if (h->DirsOnly && KnownNoFolder(entry->d_type))
            continue;
        const QByteArray raw(entry->d_name);
        const QString name = QFile::decodeName(raw);
        if (!MatchesMask(name, h->Mask))
            continue;
        TWin32FindData data;
        // An entry removed since the folder was read is no longer there to report.
        if (ReadEntryDataAt(::dirfd(h->Dir), raw, h->DirPath + raw, data) != 0)
            continue;
        if (data.FileAttributes & f.ExcludeAttr)
            continue;
        if (QFile::encodeName(name) != raw) {
            f.InvalidEntries.append({raw, data.FileAttributes});
            continue;
        }
        data.FileName = name;
        Take(f, std::move(data));
        return 0;
    }
}

void FindClose(TSearchRec& f)
{
    f.FindHandle.reset();
}

} // namespace qv
