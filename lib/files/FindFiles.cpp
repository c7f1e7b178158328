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

int FindEntry(const QString& path, quint32 attr, TSearchRec& f)
{
    f = TSearchRec();
    f.ExcludeAttr = ~attr & (faHidden | faSysFile | faDirectory);
    const QString name = path.mid(path.lastIndexOf(PathDelimChar) + 1);
    if (name.isEmpty())
        return ERROR_FILE_NOT_FOUND;
    TWin32FindData data;
    if (const int rc = ReadEntryData(path, false, data))
        return rc;
    if (data.FileAttributes & f.ExcludeAttr)
        return ERROR_FILE_NOT_FOUND;
    data.FileName = name;
    Take(f, std::move(data));
    return 0;
}

int FindFirst(const QString& path, quint32 attr, TSearchRec& f)
{
    const qsizetype slash = path.lastIndexOf(PathDelimChar);
    const QString dir = path.left(slash + 1);
    const QString pattern = path.mid(slash + 1);
    if (!pattern.contains(u'*') && !pattern.contains(u'?'))
        return FindEntry(path, attr, f);

    f = TSearchRec();
    f.ExcludeAttr = ~attr & (faHidden | faSysFile | faDirectory);
    auto handle = std::make_shared<TSearchRec::TFindHandle>();
    handle->DirPath = QFile::encodeName(dir);
    handle->Mask = SearchMask(pattern);
    const int fd = ::open(dir.isEmpty() ? "." : handle->DirPath.constData(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
        handle->Dir = ::fdopendir(fd);
    if (!handle->Dir) {
        const int err = errno;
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
