// The records of the zip format (local and central headers, zip64, AES and encrypted-name fields)
// as pure data with their readers and writers.
#pragma once

#include "files/FileErrors.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <QString>
#include <QStringView>

#include <optional>

namespace qv {

class TEncryption;

// The bytes of the suite's zip archives: the records of entries, central directory, end of
// directory and zip64, the AES and encrypted-name extra fields, entry names, and the readers
// that take an archive apart. All integers are little-endian. Builders return the bytes of one
// record; readers work on any QIODevice and check every length they are given against the
// bytes really there, so that a damaged or forged archive ends with an error code, never with
// a read past its data or an allocation it cannot fill.

// ---- Record constants ----

inline constexpr quint32 ZipLocalSignature = 0x04034B50;
inline constexpr quint32 ZipCentralSignature = 0x02014B50;
inline constexpr quint32 ZipEndSignature = 0x06054B50;
inline constexpr quint32 Zip64EndSignature = 0x06064B50;
inline constexpr quint32 Zip64LocatorSignature = 0x07064B50;
// First bytes of part 0 of an archive written with a maximum part size.
inline constexpr quint32 ZipSpanSignature = 0x08074B50;

inline constexpr int ZipLocalHeaderSize = 30;
inline constexpr int ZipCentralHeaderSize = 46;
inline constexpr int ZipEndRecordSize = 22;
inline constexpr int Zip64EndRecordSize = 56;
inline constexpr int Zip64LocatorSize = 20;
inline constexpr int ZipAesFieldSize = 11;

// Local header fields the writers fill in after the data.
inline constexpr int ZipLocalCrcOffset = 14;
inline constexpr int ZipLocalSizesOffset = 18; // compressed, then uncompressed size (4 bytes each)
// Data of the local zip64 field (uncompressed, then compressed size, 8 bytes each); the zip64
// field is always the first extra field.
inline constexpr qint64 ZipLocalZip64Offset(int nameLength)
{
    return ZipLocalHeaderSize + nameLength + 4;
}

// General-purpose flags.
enum : quint16 {
    zfEncrypted = 0x0001,
    zfDeflated = 0x0002, // set on every deflated entry
    zfDataDescriptor = 0x0008, // never written; sizes and CRC then come from the central entry
    zfSingleFile = 0x0080,
    zfEncryptedName = 0x0100,
    zfUtf8Name = 0x0800,
};

// Methods.
enum : quint16 { zmStored = 0, zmDeflated = 8, zmAes = 99 };

// Extra-field tags. The Unicode-path field is never written; other writers add it with the
// UTF-8 form of a name they stored in the OEM code page.
enum : quint16 {
    ztZip64 = 0x0001,
    ztUnicodePath = 0x7075,
    ztAes = 0x9901,
    ztEncryptedName = 0x9909
};

// The end record lies within this many bytes of the end: its own 22 and a comment of at most
// 65535.
inline constexpr qint64 ZipEndSearchSize = 22 + 0xFFFF;

// Sources above this size get a zip64 local field.
inline constexpr qint64 ZipZip64SizeLimit = 0xFF000000;
// Encrypted sources below this size are AE-2 (no CRC stored).
inline constexpr qint64 ZipAe2SizeLimit = 20;
inline constexpr quint32 ZipMax32 = 0xFFFFFFFF;
inline constexpr quint16 ZipMax16 = 0xFFFF;

// The record readers answer rcOK, rcRead when a record, name or extra field ends before its
// stated length, rcZipSignature for a wrong signature or a record whose lengths or values
// cannot be true, rcUnsupported for a method other than 0, 8 or 99, and rcZipFormat when the
// directory does not end where the end records begin.

// ---- Records ----

// The AES extra field, 11 bytes as written; the defaults are the writer's template.
struct TPKExtraEncField
{
    quint16 Tag = ztAes;
    quint16 ESize = 7;
    quint16 Version = 2; // 1 = AE-1, 2 = AE-2
    quint16 Vendor = 0x4541; // the bytes "A" "E"
    quint8 Mode = 1; // strength: 1 to 3 for AES-128, -192, -256
    quint16 Method = zmDeflated; // the method inside the encryption
};

// One entry as its local header and central entry describe it.
struct TZipEntryHeader
{
    quint16 Version = 20; // version needed, also written as version made by
    quint16 Flags = 0;
    quint16 Method = zmStored;
    quint32 TimeStamp = 0; // local DOS date-time
    quint32 Crc = 0;
    qint64 CSize = 0;
    qint64 USize = 0;
    QByteArray Name {}; // the stored bytes (OEM, UTF-8, or the number of an encrypted name)
    std::optional<TPKExtraEncField> Aes {};
    QByteArray NameRecord {}; // data of the encrypted-name field, empty without one
    // Local header only: sizes as 0xFFFFFFFF with the 16-byte zip64 field.
    bool Zip64 = false;
    // Central entry only.
    quint16 DiskStart = 0;
    quint32 ExternalAttr = 0;
    qint64 Offset = 0;
    // Filled by the reader.
    qint64 RecordLength = 0; // 46 + name + extra fields
    quint16 CommentLength = 0; // the entry comment after the extra fields
    quint16 MadeBy = 0; // version made by: the writer's host system in the high byte
    QByteArray UnicodePath {}; // the UTF-8 name of a Unicode-path field that fits Name
};

// What a local header tells.
struct TZipFileInfo
{
    QString Filename;
    quint16 Flag = 0;
    quint16 Method = 0;
    quint32 TimeStamp = 0;
    quint32 Crc = 0;
    qint64 CSize = 0;
    qint64 USize = 0;
    qint32 KeyMode = 0; // AES strength, 0 without AES field
    // The method inside the AES layer: other writers store what does not shrink.
    quint16 AesMethod = zmDeflated;
};

struct TZipEndRecord
{
    quint16 ThisDisk = 0;
    quint16 DirDisk = 0;
    quint16 DiskEntries = 0;
    quint16 TotalEntries = 0;
    quint32 DirSize = 0;
    quint32 DirOffset = 0;
    quint16 CommentLength = 0;
    qint64 Position = 0; // where the record begins; filled by the reader
};

struct TZip64EndRecord
{
    quint64 RecordSize = 44; // bytes after this field
    quint16 VersionMadeBy = 45;
    quint16 VersionNeeded = 45;
    quint32 ThisDisk = 0;
    quint32 DirDisk = 0;
    quint64 DiskEntries = 0;
    quint64 TotalEntries = 0;
    quint64 DirSize = 0;
    quint64 DirOffset = 0;
};

struct TZip64Locator
{
    quint32 Disk = 0; // the part holding the zip64 end record
    quint64 Offset = 0; // of the zip64 end record within that part
    quint32 TotalDisks = 1;
};

// Where the central directory lies. For writing: the facts after the directory was written,
// EndOffset being the position in the last part where the end records begin. For reading:
// what the end records say, EndOffset being where the directory must end (the zip64 end
// record or the end record).
struct TZipDirInfo
{
    int LastDisk = 0; // index of the last part = number of parts before it
    int DirDisk = 0; // the part holding the first central entry
    qint64 DiskEntries = 0; // central entries in the last part
    qint64 EntryCount = 0;
    qint64 DirSize = 0;
    qint64 DirOffset = 0; // within DirDisk
    qint64 EndOffset = 0;
    bool Zip64 = false;
};

// ---- Values by kind of entry ----

enum TZipEntryKind : int { zkFile, zkDirectory, zkStream };

// Sets version, method, zip64 use, the AES field and the flags of the kind (the name flags
// already in Flags stay) by the source's size at the start of the entry. aes is the archive's
// AES template when the archive is encrypted, else null; it is ignored for streams, which are
// never encrypted. A directory gets an AES field only when its name is encrypted, so set
// zfEncryptedName first. compress is forced on for encrypted files.
void SetZipEntryValues(TZipEntryHeader& entry, TZipEntryKind kind, qint64 size, bool compress,
                       const TPKExtraEncField* aes);

// False for AE-2 entries, whose CRC fields stay 0.
inline bool ZipStoresCrc(const TZipEntryHeader& entry)
{
    return !(entry.Aes && entry.Aes->Version == 2);
}

// ---- Builders ----
// Names and extra fields longer than 65535 bytes raise EQvError.

QByteArray BuildZipAesField(const TPKExtraEncField& field);
// 30 bytes, name, extra fields (zip64 with Zip64, AES, encrypted name). Without Zip64 the
// sizes are written as their low 32 bits.
QByteArray BuildZipLocalHeader(const TZipEntryHeader& entry);
// 46 bytes, name, extra fields: zip64 with the values of 0xFFFFFFFF and above only
// (uncompressed, compressed size, offset), the AES field, and the encrypted-name field when
// zfEncryptedName is set. CRC 0 for AE-2.
QByteArray BuildZipCentralHeader(const TZipEntryHeader& entry);
QByteArray BuildZipEndRecord(const TZipEndRecord& record);
QByteArray BuildZip64EndRecord(const TZip64EndRecord& record);
QByteArray BuildZip64Locator(const TZip64Locator& locator);
QByteArray BuildZipSpanSignature();

// Zip64 end records are needed: the last part ends past 0xFFFFFFFF after the directory, there
// are 65535 or more entries, or the directory's size or offset is 0xFFFFFFFF or more.
bool ZipNeedsZip64End(const TZipDirInfo& info);
// The zip64 end record and locator when needed, then the end record. A single-file archive
// keeps its disk numbers in the end record.
QByteArray BuildZipEndRecords(const TZipDirInfo& info, bool singleFile = false);

// ---- Readers ----

// Reads one central entry at the stream's position and leaves the stream after its entry
// comment, where the next entry begins. rcOK, rcRead, rcZipSignature or rcUnsupported.
[[nodiscard]] int ReadZipCentralHeader(QIODevice* stream, TZipEntryHeader& entry);

// Reads the local header at the stream's position and leaves the stream at the entry's data.
// False when it is not a local header or cannot be read whole.
bool ReadZipLocalHeader(QIODevice* stream, TZipFileInfo& info);

// The end record: the last one within the last ZipEndSearchSize bytes whose comment reaches
// exactly to the end of the stream (our archives have none, other writers' may). False when
// there is none.
bool ReadZipEndRecord(QIODevice* stream, TZipEndRecord& record);
// The end record shows zip64 values: offset or size 0xFFFFFFFF, or total count 0xFFFF.
bool ZipEndShowsZip64(const TZipEndRecord& record);
// The locator in the 20 bytes before the end record at endPosition; False without its
// signature.
bool ReadZip64Locator(QIODevice* stream, qint64 endPosition, TZip64Locator& locator);
// The zip64 end record at offset; False without its signature or when it does not fit
// before the locator of the end record at endPosition.
bool ReadZip64EndRecord(QIODevice* stream, quint64 offset, qint64 endPosition,
                        TZip64EndRecord& record);

// Locates the directory of the archive whose last part is stream: rcOK, rcZipSignature (an end
// record, locator or zip64 end record missing or impossible, more entries than the directory
// can hold, a start part after the last one), or rcZipFormat (a directory that starts in the
// last part but does not end where the end records begin).
[[nodiscard]] int ReadZipDirInfo(QIODevice* stream, TZipDirInfo& info);

// The entry count from the end records, −1 when they cannot be read; the stream is left at 0.
qint64 ZipEntryCount(QIODevice* stream);

// Reads the 4 bytes at the stream's position; without the spanning signature the position
// goes back. True when it was there.
bool SkipZipSpanSignature(QIODevice* stream);

// ---- Entry names ----

// The stored bytes of a file or directory name: OEM when every character has an OEM form
// (utf8 := false), else UTF-8 (utf8 := true, flag zfUtf8Name).
QByteArray EncodeZipName(QStringView name, bool& utf8);
// Stream names are always OEM.
QByteArray EncodeZipOemName(QStringView name);
// Stored bytes to text: UTF-8 with utf8, else OEM (DecodeOemName: every byte a character of
// its own); every "\" becomes "/".
QString DecodeZipName(QByteArrayView name, bool utf8);
// An entry's name as its writer meant it, "\" turned into "/": the Unicode-path field, else
// UTF-8 with the flag, else UTF-8 when the bytes are valid UTF-8 with a multi-byte sequence and
// the writer's host is not one whose writers store OEM names (DOS, OS/2, Windows: ours among
// them, whose OEM bytes can happen to form UTF-8), else OEM. Different stored names never
// decode to one text unless one of them comes from UTF-8.
QString DecodeZipName(const TZipEntryHeader& entry);
// The name of a listed entry: the decoded name without a leading drive ("C:/") or root. A ".."
// step stays, so that it is seen: the path an entry is restored to comes from ZipEntryTarget
// (ZipBase.h), which refuses it.
QString ZipListName(QByteArrayView name, bool utf8);
QString ZipListName(const TZipEntryHeader& entry);

// ---- Encrypted names ----

// The stored name of the entry with this number: 8 uppercase hexadecimal digits.
QByteArray ZipNumberName(quint32 number);
// The plain text of a name record: 16-bit length L, the L bytes, and below 32 bytes the filler
// up to 33 bytes in all (each filler byte 33 to 96, random).
QByteArray BuildZipNameRecord(QByteArrayView name);
// The name in a plain record; False when the stated length runs past the record.
bool ParseZipNameRecord(QByteArrayView plain, QByteArray& name);
// The data of the encrypted-name field: the record encrypted as one AES stream.
bool EncryptZipName(TEncryption& encryption, QByteArrayView name, QByteArray& buffer);
// False with a wrong password, a damaged field or a record that cannot be true.
bool DecryptZipName(TEncryption& encryption, const QByteArray& buffer, QByteArray& name);

} // namespace qv
