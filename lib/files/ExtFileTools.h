// File streams with the suite's error codes, file times and file data records.
#pragma once

#include "base/ExtSysUtils.h"
#include "files/FileAttributes.h"
#include "files/FindFiles.h"
#include "platform/DateTime.h"
#include "platform/QvErrors.h"

#include <QIODevice>
#include <QString>

#include <initializer_list>
#include <memory>

namespace qv {

// ---- File streams ----

// Open modes: one access value and one share value added together; fmCreate creates or
// truncates (its low byte is the share mode, 0xFF meaning exclusive).
enum TFileMode : quint16 {
    fmOpenRead = 0x0000,
    fmOpenWrite = 0x0001,
    fmOpenReadWrite = 0x0002,
    fmShareCompat = 0x0000,
    fmShareExclusive = 0x0010,
    fmShareDenyWrite = 0x0020,
    fmShareDenyRead = 0x0030,
    fmShareDenyNone = 0x0040,
    // Added to a read mode: a link at the name is not followed, the open fails.
    fmNoFollow = 0x0080,
    fmCreate = 0xFF00,
};

// A failed open or create of a file stream (and the I/O errors of the small file helpers),
// with the Windows error code behind it.
class EExtFileStreamError : public EQvError
{
public:
    EExtFileStreamError(const QString& msg, int error)
        : EQvError(msg)
        , FErrorCode(error)
    {
    }
    // The message formatted from a pattern (the resource text).
    EExtFileStreamError(const QString& pattern, std::initializer_list<TFormatArg> args, int error)
        : EQvError(SafeFormat(pattern, args))
        , FErrorCode(error)
    {
    }
    int ErrorCode() const { return FErrorCode; }

private:
    int FErrorCode;
};

// The failure of the buffered file copy.
class ECopyError : public EExtFileStreamError
{
public:
    using EExtFileStreamError::EExtFileStreamError;
};

// "System error: " and the text of a Windows error code.
QString SysErrorText(quint32 code);

// SysErrorText of the calling thread's last system error (errno).
QString LastSysErrorText();

// A failed write to a file: carries the Windows error code (112 for a full disk).
class EWriteFileStreamError : public EQvError
{
public:
    explicit EWriteFileStreamError(quint32 eCode)
        : EQvError(SysErrorText(eCode))
        , FErrorCode(eCode)
    {
    }
    quint32 ErrorCode() const noexcept { return FErrorCode; }

private:
    quint32 FErrorCode;
};

// What a file is at one moment as far as its data go: whether they may have changed since
// (size, modification and change time), the storage they take and the file's mode.
struct TFileState
{
    qint64 Size = 0;
    qint64 Allocated = 0; // bytes of storage; a file with holes takes less than its size
    quint32 Mode = 0; // type and permission bits, 0 when unknown
    qint64 MTimeNs = 0;
    qint64 CTimeNs = 0;

    // A write, truncation or other change of the data moves at least one of the three; a change
    // of attributes alone moves the change time as well.
    bool SameData(const TFileState& other) const
    {
        return Size == other.Size && MTimeNs == other.MTimeNs && CTimeNs == other.CTimeNs;
    }
};

// The suite's file stream over a file descriptor: unbuffered (every read and write is one
// system call, callers bring large buffers), 64-bit sizes and positions, opened with close-on-
// exec. Share modes are accepted but not enforced: Linux has no mandatory share locks, and
// advisory locks would bind only programs that ask for them.
class TExtFileStream : public QIODevice
{
    Q_OBJECT
public:
    // Mode below 0xFF00 opens an existing file, fmCreate and above creates or truncates it;
    // Rights are the permission bits of a new file (0: 0666, less the umask). Raises
    // EExtFileStreamError with the Windows error code when that fails: 5 for an entry that is
    // no regular file (a folder, FIFO, socket or device) and for a link at a name to create.
    TExtFileStream(const QString& fileName, quint16 mode, quint32 rights = 0);
    ~TExtFileStream() override;

    const QString& FileName() const { return FFileName; }
    int Handle() const { return FHandle; }
    // The size the file had when this stream opened it (0 for a stream made of a descriptor).
    qint64 OpenedSize() const { return FOpened.Size; }
    // The file as this stream opened it (all 0 for a stream made of a descriptor).
    const TFileState& OpenedState() const { return FOpened; }
    // The file now; False when it cannot be asked.
    bool CurrentState(TFileState& state) const;

    // One system read or write; Count receives the bytes moved (−1 on failure); the result is
    // 0 or the Windows error code.
    int Read(void* buffer, qint64 count, qint64& readCount);
    int Write(const void* buffer, qint64 count, qint64& writeCount);
    // Truncates or extends the file; 0 or the Windows error code.
    [[nodiscard]] int SetSize(qint64 newSize);
    // The Windows code of the last failed read, write or seek of the QIODevice interface.
    int LastError() const { return FLastError; }
    // The system moved the file position by Count bytes behind the stream's back (a copy inside
    // the kernel); the stream's position follows without a further system call.
    void PositionMoved(qint64 count) { QIODevice::seek(pos() + count); }

    bool isSequential() const override { return false; }
    qint64 size() const override;
    bool seek(qint64 pos) override;
    void close() override;

protected:
    // Takes over Handle, a descriptor its creator opened with the flags it needed (exclusive or
    // unique creation), in OpenMode.
    TExtFileStream(int handle, const QString& fileName, OpenMode openMode);

    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 maxSize) override;

private:
    QString FFileName;
    int FHandle = -1;
    int FLastError = 0;
    TFileState FOpened;
};

// Creates or truncates the file and writes the UTF-8 byte-order mark; 0 or the Windows error
// code of creating it. A failure while writing or closing raises EExtFileStreamError.
[[nodiscard]] int CreateUtf8TextFile(const QString& fileName);

// ---- Records ----

// Time stamps of an entry as UTC file times.
struct TFileTimestamps
{
    bool Valid = false;
    FILETIME CreationTime = 0;
    FILETIME LastAccessTime = 0;
    FILETIME LastWriteTime = 0;

    void Reset() { *this = TFileTimestamps(); }
    // Both values are local date-times; the last-access time gets MTime as well.
    void SetTimeStamps(TDateTime cTime, TDateTime mTime);
};

// One directory entry.
struct TFileInfo
{
    QString Name;
    TDateTime CreationTime = 0; // local
    TDateTime DateTime = 0; // local last-write time
    FILETIME FileTime = 0; // UTC last-write time
    qint64 Size = 0;
    quint32 Attr = 0;
    quint32 Res = 0; // reparse tag, meaningful with faReparsePoint
};

// A source stream handed to a copy worker instead of a file (device backups).
struct TFileStreamData
{
    std::shared_ptr<QIODevice> FileStream;
    quint32 BufferSize = 0;

    void Reset()
    {
        FileStream.reset();
        BufferSize = 0;
    }
};

// The source of a copy worker.
struct TFileData
{
    QString FileName;
    QString FullPath;
    TFileStreamData StreamData;
    qint64 FileSize = 0;
    quint32 FileAttr = faArchive;
    TFileTimestamps TimeStamps;

    void Reset();
};

// ---- Time conversions ----
// A file time converts when it lies between 1601-01-01 and 9999-12-31; "without zone shift"
// takes the value over unchanged, "local" uses the time-zone rules valid at that date.

bool TryFileTimeToDateTime(FILETIME fileTime, TDateTime& value); // failure: value := Now
TDateTime FileTimeToDateTime(FILETIME fileTime); // failure: Now
bool TryFileTimeToLocalDateTime(FILETIME fileTime, TDateTime& value);
TDateTime FileTimeToLocalDateTime(FILETIME fileTime); // failure: 1980-01-01
FILETIME DateTimeToFileTime(TDateTime value); // milliseconds kept
FILETIME LocalDateTimeToFileTime(TDateTime value);
// DOS date-time: date in the high 16 bits, time (2-second steps) in the low 16 bits; years
// 1980 to 2107.
TDateTime DosTimeToDateTime(qint32 dosTime); // failure: 1980-01-01
qint32 FileTimeToDosTime(FILETIME fileTime); // UTC to local; failure: −1
qint32 FileTimeToDosTimeNoZone(FILETIME fileTime); // failure: 0
qint64 DosTimeToUnixSeconds(qint32 dosTime); // local to UTC; failure: 0
qint64 DateTimeToUnixSeconds(TDateTime value); // rounded, halves to even
TDateTime UnixSecondsToDateTime(quint32 value);
qint64 FileTimeToUnixSeconds(FILETIME fileTime); // failure: the current Unix time
FILETIME UnixSecondsToFileTime(quint32 value);
inline FILETIME ZeroFileTime()
{
    return 0;
}
QString FileTimeToStr(FILETIME fileTime); // failure: "???"

// ---- Queries ----
// Names are used unchanged and looked up exactly ("*" and "?" are name characters on Linux).
// Links are followed only where FollowLink says so.

// The attribute data of the entry, with FollowLink of a link's target; 0 or the error code.
[[nodiscard]] int GetFileAttributesData(const QString& fileName, TFileAttributeData& data,
                                        bool followLink);
FILETIME GetFileLastWriteTime(const QString& fileName); // zero on error
TDateTime GetFileDateTimeUtc(const QString& fileName); // 0 on error
qint64 GetFileSize64(const QString& fileName); // 0 on error
// The bytes a copy that keeps the holes of the file needs: its storage, at most its size (links
// followed); −1 on error.
qint64 GetFileDataSize(const QString& fileName);
bool GetFileInfo(const QString& path, TFileInfo& info, bool acceptDir);
// GetFileInfo of Path, looked up as the entry Name of the open folder DirFd that holds it.
bool GetFileInfoAt(int dirFd, const QString& path, TFileInfo& info, bool acceptDir);
// The details GetFileInfo gives an entry that is not there: now as its times, all attribute
// bits set.
void SetMissingFileInfo(TFileInfo& info);
bool GetFileInfoParts(const QString& path, qint64& size, FILETIME& fileTime, quint32& attr,
                      quint32& res, bool acceptDir);
void FileInfoFromSearchRec(TFileInfo& info, const TSearchRec& searchRec);
void FileTimestampsOf(TFileTimestamps& timestamps, const TFileAttributeData& data);
TFileTimestamps GetEntryTimestamps(const QString& path, bool isDir, bool followLink);
TFileTimestamps GetDirTimestamps(const QString& path, bool followLink);
bool TryGetDirectoryTime(const QString& path, TDateTime& value, bool followLink);
TDateTime GetDirectoryAge(const QString& path, bool followLink); // 0 on failure
qint32 GetDirectoryDosTime(const QString& path, bool followLink); // −1 on failure
bool FindFileData(const QString& fileName, TFileData& data);
// True only when the entry cannot be read because it or its folder is missing or its name is
// invalid (errors 2, 3, 123).
bool PathMissing(const QString& path);
bool IsDirectoryName(const QString& path);
// "r", "a", "h", "s" or "-" for each, then "L" for a reparse point.
QString FileAttrToStr(quint32 attr);
// The full path that a link finally leads to; False when Path is no link, its target is
// missing or the target's name is not UTF-8.
bool ResolveLinkTarget(const QString& path, QString& target);
QString GetLinkTarget(const QString& path);

// ---- Setters ----
// The creation time cannot be set on Linux: the times that include it set the others only.

// With CheckTime, times that do not convert or lie more than a day ahead become the current
// time; invalid time stamps set all times to the current time. AllTimes sets the access time
// too, else only the last-write time. A zero time is left unchanged. 0 or the error code (87
// for a time beyond the signed 64-bit range).
[[nodiscard]] int SetFileTimestamps(const QString& fileName, const TFileTimestamps& timestamps,
                                    bool checkTime, bool allTimes, bool followLink);
// Files only (links followed).
[[nodiscard]] int SetFileWriteTimeUtc(const QString& fileName, FILETIME fileTime, bool checkTime);
// Files and folders; the local file time is converted with the zone rules of its date.
[[nodiscard]] int SetFileWriteTimeLocal(const QString& fileName, FILETIME localFileTime,
                                        bool followLink);
[[nodiscard]] int SetFileDosTime(const QString& fileName, qint32 dosTime, bool followLink);
// 0 without any action for a root.
[[nodiscard]] int SetDirWriteTime(const QString& path, FILETIME localFileTime, bool followLink);
// Sets (or with Clear clears) the bits of Attr; 2 when the attributes cannot be read, 0 without
// writing when nothing changes.
[[nodiscard]] int ChangeFileAttr(const QString& fileName, quint32 attr, bool clear,
                                 bool followLink);

} // namespace qv
