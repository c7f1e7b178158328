// The zip archive base: entry lists, the archive stream across split volumes, split-set helpers.
#pragma once

#include "base/ExtSysUtils.h"
#include "files/AesLib.h"
#include "files/CBFunctions.h"
#include "files/CopyThread.h"
#include "files/ExtFileTools.h"
#include "files/FileErrors.h"
#include "files/GzFormat.h"
#include "files/ZipFormat.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <initializer_list>
#include <memory>
#include <vector>

namespace qv {

// What the archive reader and writer share: the entry record, the zip exception, the archive
// stream, the base class with its encryption object, name encryption, part handling and stream
// copying, and the routines that treat an archive on disk with all its parts as a whole.
//
// A split archive consists of the parts "<name>.z01", "<name>.z02", … and the last part, which
// keeps the archive's own name. Part indexes count from 0; the last part's index is the number
// of parts before it.

using TByteBuffer = QByteArray;

// One entry of an archive.
struct TPkHeader
{
    // Zip64 and IsDir are computed from the offset and the sizes.
    TPkHeader(const QByteArray& Fn, const TByteBuffer& Eb, quint32 Ec, quint32 Al, quint32 Ts,
              quint32 Chk, quint16 AA, quint16 AV, quint16 AF, quint16 AM, quint16 EV, quint16 ED,
              quint16 EM, quint16 SM, qint64 Ofs, qint64 CSz, qint64 USz);
    // A copy of aPkHeader (the name record and the computed flags included) at offset Ofs.
    TPkHeader(const TPkHeader& aPkHeader, qint64 Ofs);
    // From a central entry as ReadZipCentralHeader reads it: error 0, no name record, the low
    // 16 bits of the external attributes, the AES values 0 without AES field.
    explicit TPkHeader(const TZipEntryHeader& central);

    // The central entry of this entry, for BuildZipCentralHeader: the AES field when EncMode
    // is not 0 (its version, strength and actual method), the name record with zfEncryptedName.
    TZipEntryHeader CentralEntry() const;

    QByteArray FName; // stored bytes: OEM, UTF-8, or the number of an encrypted name
    TByteBuffer EBuffer; // data of the encrypted-name field, empty without one
    quint32 ErrCode = 0;
    quint32 TimeStamp = 0; // local DOS date-time
    quint32 CRC = 0;
    quint16 PkVersion = 20; // version needed, also written as version made by
    quint16 GpFlag = 0;
    quint16 Attr = 0; // Windows attributes
    quint16 CompMethod = zmStored;
    quint16 Tag = 0; // free for the user of the list
    // 46 + name + extra fields of the central entry (filled by the reader). 32 bits: a name and
    // extra fields of 65535 bytes each do not fit 16.
    quint32 DirLength = 0;
    quint16 Segment = 0; // part that holds the local header
    quint16 EncMode = 0; // AES strength 1 to 3, 0 without AES field
    quint16 EncVers = 0; // 1 = AE-1, 2 = AE-2
    quint16 EncMeth = 0; // method inside the AES layer
    qint64 Offset = 0; // of the local header within its part
    qint64 CSize = 0; // with salt, verifier and authentication code for AES entries
    qint64 USize = 0;
    bool IsDir = false; // both sizes 0: directories, and empty files of unencrypted archives
    // Offset or a size needs the zip64 field: a value of 0xFFFFFFFF or more, since the 32-bit
    // field then reads as "see zip64".
    bool Zip64 = false;

private:
    void ComputeFlags();
};

// Every failure of the zip classes. ZipError is a file-operation result code with the zip
// action bits (0x4000); SysErrorMsg is the system text or exception message behind it.
class EZipError : public EQvError
{
public:
    EZipError(const QString& ErrString, int ErrCode, const QString& ASysErrMsg = QString());
    // The message formatted with SafeFormat.
    EZipError(const QString& pattern, std::initializer_list<TFormatArg> args, int ErrCode,
              const QString& ASysErrMsg = QString());

    int ZipError() const { return FZipError; }
    int SysError() const { return 0; }
    const QString& SysErrorMsg() const { return FSysErrorMsg; }

private:
    int FZipError;
    QString FSysErrorMsg;
};

// The archive file. Write is one system call: the count written is returned (a short write
// included), a refused write raises EWriteFileStreamError with the Windows code.
class TZipStream : public TExtFileStream
{
    Q_OBJECT
public:
    using TExtFileStream::TExtFileStream;
    qint64 Write(const void* Buffer, qint64 Count);
    using TExtFileStream::Write;
};

// The entries of an archive in their order, each under its list name (the Unicode name), with
// the header it owns. Indexes count from 0.
class TZipEntryList
{
public:
    int Count() const { return int(FItems.size()); }
    bool IsEmpty() const { return FItems.empty(); }
    const QString& Name(int index) const { return FItems[size_t(index)].Name; }
    TPkHeader& Header(int index) { return *FItems[size_t(index)].Header; }
    const TPkHeader& Header(int index) const { return *FItems[size_t(index)].Header; }
    // The first entry of exactly this name (names are case-sensitive); −1 when none.
    int IndexOf(const QString& name) const;
    void Add(const QString& name, std::unique_ptr<TPkHeader> header);
    void Delete(int index);
    void Clear() { FItems.clear(); }

private:
    struct TItem
    {
        QString Name;
        std::unique_ptr<TPkHeader> Header;
    };
    std::vector<TItem> FItems;
};

// A reading position in the parts of an archive: a part index and the stream of that part,
// which is the archive stream for the archive's own file and otherwise a part file opened for
// reading and owned here.
class TZipSegment
{
public:
    quint16 Index() const { return FIndex; }
    QIODevice* Stream() const { return FStream; }
    // True when the stream is a part file of this object (not the archive stream).
    bool OwnsStream() const { return FOwned != nullptr; }
    // Frees an opened part file; the object then holds no stream.
    void Close();

private:
    friend class TZip;
    quint16 FIndex = 0;
    QIODevice* FStream = nullptr;
    std::unique_ptr<TExtFileStream> FOwned;
};

// The base of the archive reader and writer; never created by itself. Used by the thread that
// created it. Every lengthy step runs in a worker while this thread waits and keeps its event
// loop going.
class TZip
{
public:
    virtual ~TZip();
    TZip(const TZip&) = delete;
    TZip& operator=(const TZip&) = delete;

    // Replaces the encryption object: with a non-empty password a new one (the key mode
    // resolved by it goes into the AES field template), with an empty one none. Name
    // encryption ends with the password.
    void InitEncryption(const QByteArray& Password, int AKeyMode);
    TEncryption* Encryption() const { return FEncryption.get(); }

    const TFileProgressEvent& OnProgress() const { return FOnProgress; }
    // Also the progress handler of the encryption object.
    void SetOnProgress(const TFileProgressEvent& handler);
    const TTimeOutEvent& OnTimeout() const { return FOnTimeout; }
    void SetOnTimeout(const TTimeOutEvent& handler) { FOnTimeout = handler; }
    // A temporary archive: its workers run without speed limit.
    bool IsTemp() const { return FIsTemp; }
    void SetIsTemp(bool value) { FIsTemp = value; }
    // Set by a failed operation after which the archive cannot be finished.
    bool ErrorFlag() const { return FErrorFlag; }
    void SetErrorFlag(bool value) { FErrorFlag = value; }
    TThreadPriority ThreadPriority() const { return FPriority; }
    void SetThreadPriority(TThreadPriority value) { FPriority = value; }
    // Reader: the parts before the last one; writer: the index of the part it writes, once it
    // started a new one. 1 after construction.
    int NumberOfSegments() const { return FNumSeg; }
    bool IsEmpty() const { return FileList.IsEmpty(); }
    // The position of the archive stream; −1 (and no seek) while the writer has no open part.
    qint64 FilePosition() const;
    void SetFilePosition(qint64 position);
    const QString& ZipName() const { return ZName; }
    const TZipEntryList& Entries() const { return FileList; }

    // Copies SLength bytes from this archive's stream position to AZip's; the stream copy's
    // result (0, 4 read, 5 write, 7 short write).
    [[nodiscard]] int CopyToZip(TZip& AZip, qint64 SLength);

protected:
    // Opens (reader: fmOpenRead | fmShareExclusive) or creates (writer: fmCreate) the archive
    // file. Raises EExtFileStreamError, which the descendant turns into its EZipError. A
    // BufSize below 1 gives 524288.
    TZip(const QString& ZipName, const QByteArray& Password, int AKeyMode, int ABufSize,
         quint16 AMode);

    // Reports (AAction, ACount, no speed limit) and processes pending events.
    void NotifyProgress(TFileAction AAction, qint64 ACount);
    // The encrypted-name field of Name; False for an empty name, without encryption object or
    // when the encryption fails.
    bool EncryptName(const QByteArray& Name, TByteBuffer& Buffer);
    // Name (the stored name on entry) becomes the decrypted name; False and Name unchanged for
    // an empty Name, without encryption object, or with a wrong password or damaged record.
    bool DecryptName(const TByteBuffer& Buffer, QByteArray& Name);

    // Part holds the archive stream at the last part (its position unchanged).
    TZipSegment ArchiveSegment();
    // part receives part Seg: the archive stream for the last part (position unchanged), else the
    // part file opened for reading at 0 (a part file held before is freed). 0 or feNextSegment.
    [[nodiscard]] int OpenSegment(quint16 Seg, TZipSegment& part);
    // The part after the one that part holds, at position 0; feNextSegment after the last part or
    // when the part is missing or cannot be opened.
    [[nodiscard]] int OpenNextSegment(TZipSegment& part);

    // Copies ALength bytes between the streams' positions in a TCopyStreamThread while this
    // thread keeps its events going (no time-out); the streams are not touched meanwhile. The
    // low byte of the worker's code (4 read, 5 write, 7 short write); AMsg its system text.
    [[nodiscard]] int CopyStream(QIODevice* ASource, QIODevice* ADest, qint64 ALength,
                                 bool ASpeedLimit, QString& AMsg);

    int FBufferSize;
    bool FIsTemp = false;
    bool FEncrypt = false;
    bool FEncNames = false;
    bool FErrorFlag = false;
    std::unique_ptr<TEncryption> FEncryption;
    // The AES field template; its strength follows the encryption object.
    TPKExtraEncField PkExtraCrypt;
    TFileProgressEvent FOnProgress;
    TTimeOutEvent FOnTimeout;
    // The open archive file (of a split archive the last part); null while the writer has
    // none open.
    std::unique_ptr<TZipStream> FStream;
    TThreadPriority FPriority = QThread::NormalPriority;
    QString fZipTmpDir; // for staging files; the user's temporary folder at creation
    QString FBaseDir; // base of the writer's entry names
    QString ZName;
    int FNumSeg = 1;
    int FCurSeg = 0; // index of the part FStream holds
    TZipEntryList FileList;
};

// ---- Archives on disk as a whole ----
// Names are used through their extended-length forms. "Exists" follows links.

// 2 when the archive does not exist, has no entries or its first local header (at position 0)
// cannot be read; 0 when it has exactly one entry flagged as a single-file archive; 1 otherwise.
// Unless 2: Filename (the stored name as decoded, "/" separating; a caller that builds a path
// from it checks it with ZipEntryTarget), UnixTime, Count, Encrypted, CSize, USize, EncMode
// (the AES strength, −1 for an entry that is not encrypted) and Attr (of the archive file,
// links not followed). Only single-part archives are understood. Raises EExtFileStreamError
// when the file exists but cannot be opened.
[[nodiscard]] int GetZipFileInfo(const QString& FileName, TGzFileInfo& Info);
// Name + ".zip" is a single-file archive (GetZipFileInfo gives 0).
bool IsFlaggedSingleZip(const QString& Name);
// The first entry (in part 0 of a split archive, after the spanning signature) has an
// encrypted name; KeyMode its AES strength, 0 without AES field, −1 when the header cannot be
// read. Raises as GetZipFileInfo.
bool ZipHasEncryptedNames(const QString& ZipName, int& KeyMode);
// Bytes of all parts and the archive file; 0 when the archive does not exist.
qint64 GetZipTotalSize(const QString& ZipName);
// The number of parts before the archive file from its end records; 0 for an unsplit archive,
// a missing file and end records that cannot be read or cannot be true. Raises as
// GetZipFileInfo.
int GetZipSegmentCount(const QString& ZipName);
// Part Index (from 0): the extension replaced by "z" and Index + 1 with at least two digits.
QString ZipSegmentName(const QString& ZipName, int Index);
// Deletes parts 0 to Count − 1 (Count < 0: GetZipSegmentCount; missing parts count as deleted)
// and then the archive file, stopping at the first failure; 0 or that Windows code. A
// read-only file is not deleted (ERROR_ACCESS_DENIED). Nothing is touched when the archive
// does not exist.
[[nodiscard]] int DeleteSplitZip(const QString& ZipName, int Count);
// Copies every part and then the archive file with their attributes; 0, 2 when the source does
// not exist, else the code of the first copy that failed (the rest is not copied).
[[nodiscard]] int CopySplitZip(const QString& SourceZip, const QString& DestZip);
// Renames every part and then the archive file (never replacing a file), stopping at the first
// failure; 0, 2 when the archive does not exist, else the code of the failed rename. With a
// Timeout (seconds) a failed rename is tried again after Timeout × 40 ms, as long as this call
// has made at most 25 attempts in all.
[[nodiscard]] int RenameSplitZip(const QString& OldZip, const QString& NewZip, int Timeout);

// Puts the finished archive NewZip with its parts in the place of the archive OldZip. The old
// archive stays whole until the new one is complete: the old parts that the new parts' names
// would meet are first moved aside (to "<part>.old"), then the new parts take their names, and
// the archive file replaces the old one in one replacing rename. Only then do the parts moved
// aside and the old parts the new archive does not have go (what cannot be deleted stays).
// A failure before puts every name back: the old archive as it was, the new one under NewZip.
// Without an OldZip this is RenameSplitZip. 0; 2 when NewZip does not exist; else the code of
// the failed step. OldBlocked (when given) tells that the old archive could not be moved out
// of the way: it could not be read, a part of it is read-only (ERROR_ACCESS_DENIED: the
// attribute protects it as it would where it is the file system's own), or a part could not
// be moved aside. Timeout as RenameSplitZip.
[[nodiscard]] int ReplaceSplitZip(const QString& NewZip, const QString& OldZip, int Timeout,
                                  bool* OldBlocked = nullptr);
// For tests: called by ReplaceSplitZip once the new parts have their names, just before the
// archive file replaces the old one.
extern void (*ReplaceSplitZipHook)();

// The free bytes for us on the file system that holds the archive's folder; −1 when unknown.
qint64 ZipDiskFree(const QString& zipName);

// ---- Extraction targets ----

// The path an entry is extracted to inside folder. "\" and "/" both separate the entry name's
// components; leading separators, empty components and "." are dropped. False (target empty)
// when a component is "..", the name holds a NUL character or nothing is left of it, or folder
// is empty. Every caller that turns an entry name into a path goes through this check.
bool ZipEntryTarget(const QString& folder, const QString& entryName, QString& target);

} // namespace qv
