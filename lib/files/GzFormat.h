// The gzip single-file format with its key-mode subfield, and the ".enc" header.
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

namespace qv {

// The single-file forms of a backup: ".gz" (standard gzip with two private subfields in the
// extra field), ".gze" (the same header around the AES stream of the deflate data) and ".enc"
// (a 10-byte header before the AES stream of the file data). All numbers are little-endian.
//
// Gzip header: 1F 8B, CM 8, FLG (always 0x04, 0x08 with a name, 0x20 when encrypted), MTIME,
// XFL 0, OS (0: name in Windows-1252, 11: UTF-8), XLEN (20 or 26), the sizes subfield
// 01 00 with LEN 16 (compressed size, source size: 8 bytes each), for encrypted files the
// key-mode subfield "NV" with LEN 2 (key mode 1 to 3), then the name and its 0 byte. The
// trailer holds the CRC-32 of the source (0 for ".gze") and the source size modulo 2^32.
//
// ".enc" header: "NVE", then 0x43 + 8 * key mode (0x4B, 0x53, 0x5B), the last-write time as
// Unix seconds, the low 16 bits of the attributes.

// What the information functions report about a stored single file.
struct TGzFileInfo
{
    QString Filename; // gzip only: the stored name, reduced to a safe file name
    quint32 UnixTime = 0; // last-write time of the source, seconds since 1970 UTC
    quint16 Attr = 0xFFFF; // 0xFFFF when none are stored
    qint64 Count = 0; // files inside (1 for a single file)
    qint64 CSize = 0; // stored (compressed and/or encrypted) bytes
    qint64 USize = 0; // bytes of the source
    bool Encrypted = false;
    int EncMode = -1; // AES key mode 1 to 3, −1 when not encrypted
};

inline constexpr quint8 GzFlagHeaderCrc = 0x02;
inline constexpr quint8 GzFlagExtra = 0x04;
inline constexpr quint8 GzFlagName = 0x08;
inline constexpr quint8 GzFlagComment = 0x10;
inline constexpr quint8 GzFlagEncrypted = 0x20;
inline constexpr quint8 GzMethodDeflate = 8;
inline constexpr quint8 GzOsAnsi = 0;
inline constexpr quint8 GzOsUtf8 = 11;
// Offset of the compressed-size field that the trailer writer patches.
inline constexpr qint64 GzSizesOffset = 16;
inline constexpr int GzTrailerSize = 8;
inline constexpr int EncHeaderSize = 10;

// ---- Writers ----
// Results are file-operation codes: 0, rcDiskFull (a short write or a full disk), rcWrite (any
// other write failure); sysErrorMsg receives the system text of a failure.

// Writes the header from the stream's position up to and including the name; KeyMode 0 or
// more gives the encrypted form, −1 the plain one. Both size fields stay 0 until
// WriteGzTrailer. An empty Name is not stored.
[[nodiscard]] int WriteGzHeader(QIODevice* Dest, const QString& Name, quint32 UnixTime, int KeyMode,
                                QString& sysErrorMsg);
// Writes Crc and the low 32 bits of uTotal at the current position, then patches the size
// fields at offset 16 with cTotal and uTotal; the stream is left after them. A write that
// raises gives 261.
[[nodiscard]] int WriteGzTrailer(QIODevice* Dest, quint32 Crc, qint64 cTotal, qint64 uTotal,
                                 QString& sysErrorMsg);
// The 10-byte ".enc" header, written before the AES stream in one write.
QByteArray EncFileHeader(int keyMode, quint32 unixTime, quint16 attr);

// ---- Readers ----
// The stream must be seekable. Every length a header gives is checked against the bytes the
// stream holds: a header cut short, a subfield running past XLEN, a size subfield claiming
// more data than there is, a name or comment without its 0 byte, or a file too short for the
// trailer ends with 4, never with a read past the data.

// Reads a gzip header from the current position and leaves the stream at the first data byte.
// 0; 8 when the stream does not start with 1F 8B and the deflate method; 4 when the header
// cannot be read. KeyMode is −1 for a plain file, else the stored key mode (0 when the
// encrypted flag comes without the key-mode subfield). Sizes missing from the header come from
// the stream length and ISIZE.
// Name is only the last component of the stored name ("/" and "\" both separate, "." and
// ".." are dropped) and may be empty: a caller that builds a path from it must take
// SafeGzName(Name, the gzip file's name), as TGzFileInfo.Filename already is. sizesStored, when
// given, tells whether the sizes came from the sizes subfield.
[[nodiscard]] int ReadGzHeader(QIODevice* Stream, QString& Name, quint32& UnixTime, int& KeyMode,
                               qint64& CSize, qint64& USize, bool* sizesStored = nullptr);
[[nodiscard]] int ReadGzSizes(QIODevice* Stream, int& KeyMode, qint64& CSize, qint64& USize,
                              bool* sizesStored = nullptr);

// The trailer check after inflating one plain gzip member, with the stream right after its
// deflate data: 0 when the stored CRC equals crc (computed over the inflated data), ISIZE equals
// the low 32 bits of uTotal (the bytes inflated) and, with a USize of 0 or more (the source size
// of the sizes subfield), USize equals uTotal; rcCorrupt (corrupt file) otherwise; rcRead when the
// trailer cannot be read. A negative USize stands for a header without sizes, whose ISIZE is all
// there is to compare: files of 4 GiB and more are then checked modulo 2^32.
[[nodiscard]] int CheckGzTrailer(QIODevice* Stream, qint64 USize, quint32 crc, qint64 uTotal,
                                 QString& sysErrorMsg);

struct TEncFileHeader
{
    quint32 Magic = 0; // the first four bytes, 0 for a file without header
    quint32 UnixTime = 0;
    quint16 Attr = 0xFFFF;
};

// Reads the ".enc" header at the stream's position (the start of the file) and leaves the
// stream at the AES stream: after 10 bytes, after 4 bytes for the short header of the magic
// alone (bit 0 of the mode byte clear), or back at the start for a file without the magic, whose
// KeyMode is 0 (the encryption object keeps its own). False when the stream cannot be read or
// the header is cut short.
bool ReadEncFileHeader(QIODevice* Stream, quint8& KeyMode, TEncFileHeader& Header);

// Both open the file for reading (an open failure raises EExtFileStreamError). GetGzFileInfo
// presets Count 1, Attr 0xFFFF and the time, and on a valid header fills every field (Attr from
// the file itself, links not followed). GetEncFileInfo fills UnixTime, Attr and USize when the
// header carries a key mode from 1 to 3 and the file holds its AES stream, and else changes
// nothing.
bool GetGzFileInfo(const QString& FileName, TGzFileInfo& Info);
bool GetEncFileInfo(const QString& FileName, TGzFileInfo& Info);

// ---- Names ----

// The last component of a stored name, "/" and "\" both taken as separators and "." and ".."
// dropped; empty when nothing is left.
QString GzNameComponent(const QString& storedName);
// The name a stored file may be restored under: GzNameComponent of the stored name, else the
// gzip file's own name without its extension.
QString SafeGzName(const QString& storedName, const QString& gzFileName);

// True when no character is above U+00FF.
bool IsAnsiName(const QString& Name);

// The extension, ignoring case, is ".gz", ".gze", ".enc" or ".zip".
bool IsGzFile(const QString& FileName);
bool IsGzeFile(const QString& FileName);
bool IsEncFile(const QString& FileName);
bool IsZipFile(const QString& FileName);

} // namespace qv
