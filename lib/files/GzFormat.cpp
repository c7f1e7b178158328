/*
 * Builds and parses the headers and trailers around a single stored file; the compressed or
 * encrypted data itself is not touched here. To write, WriteGzHeader comes first at offset 0, then
 * the data, then WriteGzTrailer, which goes back to fill in the sizes the header left at 0. To
 * read, ReadHeader parses through THeaderReader and turns its exceptions into a result code;
 * ReadGzHeader, ReadGzSizes and GetGzFileInfo build on that. The stream position is the state
 * these calls share, so a successful header read ends where the data begins.
 */
#include "files/GzFormat.h"

#include "base/PathUtils.h"
#include "files/ExtFileTools.h"
#include "files/FileErrors.h"
#include "files/LongPaths.h"
#include "platform/CodePage.h"
#include "platform/DateTime.h"
#include "platform/WinError.h"

#include <QtEndian>

#include <cstring>
#include <exception>

namespace qv {

namespace {

constexpr quint16 GzSizesId = 0x0001; // bytes 01 00
// The low byte goes first in the file, so the value 0x564E is stored as 4E 56, which reads "NV".
constexpr quint16 GzKeyModeId = 'N' | ('V' << 8);
constexpr int GzSizesLength = 16;
constexpr int GzKeyModeLength = 2;
constexpr int EncSaltPlusCode = 12; // verifier and authentication code
// No file system allows a name this long; it bounds the memory a damaged header can claim.
constexpr qint64 MaxStoredName = 65536;

// ---- Writing ----

// rcDiskFull for a short write, rcWrite when the device names a cause other than a full disk.
int ShortWrite(QIODevice* dest, QString& sysErrorMsg)
{
    // The cast gives null for another kind of device, which has no error code to ask for; code 0
    // then counts as a full disk, in the text as in the result.
    const auto* file = qobject_cast<const TExtFileStream*>(dest);
    const int code = file ? file->LastError() : 0;
    sysErrorMsg = SysErrorText(quint32(code != 0 ? code : int(ERROR_DISK_FULL)));
    return code != 0 && code != ERROR_DISK_FULL ? rcWrite : rcDiskFull;
}

// A failed write returns −1 and a partial one a smaller count, so one comparison catches both.
// Exceptions from the device pass through, and the callers have to catch them.
int WriteBytes(QIODevice* dest, const QByteArray& bytes, QString& sysErrorMsg)
{
    if (dest->write(bytes) != bytes.size())
        return ShortWrite(dest, sysErrorMsg);
    return 0;
}

// The size of T is the width of the field in the file, so callers name the type: PutLe<qint64>(b,
// 0) appends eight bytes, while a bare 0 would be deduced as int and append four.
template<typename T> void PutLe(QByteArray& b, T v)
{
    char buf[sizeof(T)];
    qToLittleEndian(v, buf);
    b.append(buf, sizeof(T));
}

// ---- Reading ----

class EHeaderUnreadable : public std::exception
{
};

// Reads a header from a seekable stream, never beyond the bytes the stream holds.
class THeaderReader
{
public:
    explicit THeaderReader(QIODevice* stream)
        : FStream(stream)
        , FSize(stream->size())
    {
        // A sequential device has no fixed size and cannot seek, and the bounds checks below rest
        // on both.
        if (stream->isSequential() || !stream->isReadable())
            throw EHeaderUnreadable();
    }

    qint64 Size() const { return FSize; }
    qint64 Pos() const { return FStream->pos(); }
    qint64 Left() const { return FSize - FStream->pos(); }

    // The count is tested before the read, so a false length costs no memory. A read that still
    // comes up short throws too, so callers can index the result up to count without a test of
    // their own.
    QByteArray Take(qint64 count)
    {
        if (count < 0 || count > Left())
            throw EHeaderUnreadable();
        QByteArray bytes = FStream->read(count);
        if (bytes.size() != count)
            throw EHeaderUnreadable();
        return bytes;
    }

    void Skip(qint64 count) { Seek(Pos() + count); }

    void Seek(qint64 pos)
    {
        // The position just past the last byte is allowed. The upper bound is needed because a
        // file can be positioned beyond its end without an error, and a cut-short header would go
        // unnoticed.
        if (pos < 0 || pos > FSize || !FStream->seek(pos))
            throw EHeaderUnreadable();
    }

    // The bytes up to the next 0 byte, which is consumed; Keep false only skips them.
    QByteArray TakeToNul(bool keep)
    {
        constexpr qint64 chunkSize = 4096;
        QByteArray text;
        for (;;) {
            const qint64 start = Pos();
            // Near the end the request shrinks to what is left, since Take would throw for a full
            // chunk; an empty chunk then means that no 0 byte came.
            const QByteArray chunk = Take(qMin(chunkSize, Left()));
            if (chunk.isEmpty())
                throw EHeaderUnreadable(); // the file ends before the 0 byte
            const qsizetype nul = chunk.indexOf('\0');
            const qsizetype used = nul < 0 ? chunk.size() : nul;
            if (keep) {
                if (text.size() + used > MaxStoredName)
                    throw EHeaderUnreadable();
                text.append(chunk.constData(), used);
            }
            if (nul >= 0) {
                // The chunk can reach past the 0 byte into the data, so the position is set again.
                // In a plain file named "a.txt" the name starts at 10 + 2 + 20 = 32, its 0 byte is
                // at index 5, and reading goes on at 38.
                Seek(start + nul + 1);
                return text;
            }
        }
    }

private:
    QIODevice* FStream;
    // Taken once at construction; the bounds hold only while the stream keeps this length.
    qint64 FSize;
};

// The outcome of ReadHeader, which may leave it half filled when it fails: the fields count only
// after a result of 0.
struct TGzHeader
{
    quint32 UnixTime = 0;
    int KeyMode = -1;
    qint64 CSize = 0;
    qint64 USize = 0;
    bool SizesStored = false;
    QString Name;
};

// Reads the subfields of the extra field; the known ones count only in their own length, so a
// foreign subfield with the same identifier is skipped like any other.
void ParseExtraField(const QByteArray& extra, TGzHeader& header, int& keyModeValue)
{
    const auto* p = reinterpret_cast<const uchar*>(extra.constData());
    const qsizetype size = extra.size();
    qsizetype at = 0;
    // One or two bytes left over are ignored; three are too few for an identifier and a length and
    // make the header unreadable. The 26 bytes of an encrypted header take two rounds: 4 + 16
    // leads to 20, then 4 + 2 to 26. Of a known subfield that comes twice, the later values stand.
    while (size - at > 2) {
        if (size - at < 4)
            throw EHeaderUnreadable();
        const quint16 id = qFromLittleEndian<quint16>(p + at);
        const quint16 length = qFromLittleEndian<quint16>(p + at + 2);
        at += 4;
        if (length > size - at)
            throw EHeaderUnreadable();
        if (id == GzSizesId && length == GzSizesLength) {
            header.CSize = qFromLittleEndian<qint64>(p + at);
            header.USize = qFromLittleEndian<qint64>(p + at + 8);
            header.SizesStored = true;
        } else if (id == GzKeyModeId && length == GzKeyModeLength) {
            keyModeValue = qFromLittleEndian<quint16>(p + at);
        }
        at += length;
    }
}

int ReadHeader(QIODevice* stream, TGzHeader& header)
{
    try {
        THeaderReader in(stream);
        const QByteArray fixed = in.Take(10);
        // Deflate is the only method gzip defines: other data would inflate as garbage.
        if (uchar(fixed[0]) != 0x1F || uchar(fixed[1]) != 0x8B
            || uchar(fixed[2]) != GzMethodDeflate)
            return feHeader;
        const uchar flags = uchar(fixed[3]);
        const uchar os = uchar(fixed[9]);
        header.UnixTime = qFromLittleEndian<quint32>(fixed.constData() + 4);
        header.CSize = 0;
        header.USize = 0;
        header.SizesStored = false;
        int keyModeValue = 0;
        // The optional parts have no offsets of their own: each starts where the one before it
        // ends, so even those not wanted must be consumed, and in this order.
        if (flags & GzFlagExtra) {
            const quint16 xlen = qFromLittleEndian<quint16>(in.Take(2).constData());
            ParseExtraField(in.Take(xlen), header, keyModeValue);
        }
        QByteArray name;
        if (flags & GzFlagName)
            name = in.TakeToNul(true);
        if (flags & GzFlagComment)
            in.TakeToNul(false);
        if (flags & GzFlagHeaderCrc)
            in.Skip(2);
        // The flag decides, not the subfield: a key mode that comes without the flag is ignored.
        header.KeyMode = flags & GzFlagEncrypted ? keyModeValue : -1;
        header.Name
            = GzNameComponent(os == GzOsAnsi ? DecodeCp1252(name) : QString::fromUtf8(name));

        const qint64 dataStart = in.Pos();
        // In a file of 138 bytes whose data starts at 38, at most 138 − 38 − 8 = 92 bytes can be
        // data, and a stored size above that is refused.
        const qint64 dataSize = in.Left() - GzTrailerSize;
        if (dataSize < 0 || header.CSize < 0 || header.CSize > dataSize || header.USize < 0)
            return feRead;
        // Covers a header without the sizes subfield as well as one whose fields were never
        // patched by WriteGzTrailer.
        if (header.CSize == 0)
            header.CSize = dataSize;
        if (header.USize == 0) {
            // A size field left at 0 says nothing: the trailer is all there is.
            header.SizesStored = false;
            // ISIZE is read from the last four bytes of the stream, which takes the file to end
            // with this member's trailer. The position must go back afterwards, because callers
            // expect to read the data next.
            in.Seek(in.Size() - 4);
            header.USize = qFromLittleEndian<quint32>(in.Take(4).constData());
            in.Seek(dataStart);
        }
        return 0;
    } catch (const std::exception&) {
        return feRead;
    }
}

// Gives 8, 12 and 16 bytes for the key modes 1, 2 and 3.
qint64 EncSaltLength(int keyMode)
{
    return 4 + 4 * keyMode;
}

} // namespace

// ---- Writers ----

int WriteGzHeader(QIODevice* Dest, const QString& Name, quint32 UnixTime, int KeyMode,
                  QString& sysErrorMsg)
{
    const bool encrypted = KeyMode >= 0;
    // Windows-1252 only where it keeps every character; the C1 controls it lacks go as UTF-8.
    const bool ansi = IsAnsiName(Name) && FitsCp1252(Name);
    const QByteArray name = ansi ? EncodeCp1252(Name) : Name.toUtf8();

    QByteArray header;
    header.append("\x1F\x8B\x08", 3);
    header.append(
        char(GzFlagExtra | (name.isEmpty() ? 0 : GzFlagName) | (encrypted ? GzFlagEncrypted : 0)));
    PutLe<quint32>(header, UnixTime);
    header.append('\0');
    // The reader picks the decoding by this byte alone, so it must come from the same flag that
    // chose the encoding of the name.
    header.append(char(ansi ? GzOsAnsi : GzOsUtf8));
    // XLEN counts the subfields with their heads: 4 + 16 = 20, and 4 + 2 more with the key mode.
    // The sizes subfield has to stay first, since its first value then lies at 10 + 2 + 4 = 16,
    // which is GzSizesOffset.
    PutLe<quint16>(header, encrypted ? 26 : 20);
    PutLe<quint16>(header, GzSizesId);
    PutLe<quint16>(header, GzSizesLength);
    PutLe<qint64>(header, 0);
    PutLe<qint64>(header, 0);
    if (encrypted) {
        PutLe<quint16>(header, GzKeyModeId);
        PutLe<quint16>(header, GzKeyModeLength);
        PutLe<quint16>(header, quint16(KeyMode));
    }
    if (!name.isEmpty())
        header.append(name).append('\0');
    try {
        return WriteBytes(Dest, header, sysErrorMsg);
    } catch (const EWriteFileStreamError& e) {
        sysErrorMsg = e.Message();
        return e.ErrorCode() == ERROR_DISK_FULL ? rcDiskFull : rcWrite;
    }
}

// The trailer goes first, because it belongs at the current position and the seek gives that up.
// The seek is absolute, so the header must have begun at offset 0. For a source of 5 GiB the
// trailer holds 5368709120 modulo 2^32 = 1073741824, while the patched field keeps the full
// number.
int WriteGzTrailer(QIODevice* Dest, quint32 Crc, qint64 cTotal, qint64 uTotal, QString& sysErrorMsg)
{
    try {
        QByteArray trailer;
        PutLe<quint32>(trailer, Crc);
        PutLe<quint32>(trailer, quint32(uTotal));
        if (const int r = WriteBytes(Dest, trailer, sysErrorMsg))
            return r;
        if (!Dest->seek(GzSizesOffset)) {
            sysErrorMsg = Dest->errorString();
            return rcWrite;
        }
        QByteArray sizes;
        PutLe<qint64>(sizes, cTotal);
        PutLe<qint64>(sizes, uTotal);
        return WriteBytes(Dest, sizes, sysErrorMsg);
    } catch (const EQvError& e) {
        sysErrorMsg = e.Message();
        return rcWrite;
    } catch (const std::exception& e) {
        sysErrorMsg = QString::fromLocal8Bit(e.what());
        return rcWrite;
    }
}

QByteArray EncFileHeader(int keyMode, quint32 unixTime, quint16 attr)
{
    QByteArray header("NVE");
    // Key mode 2 gives 0x43 + 16 = 0x53, and ReadEncFileHeader gets it back as (0x53 >> 3) & 3 =
    // 2. The added 1 is the bit that announces the time and attributes.
    header.append(char(0x42 + 1 + 8 * (keyMode & 3)));
    PutLe<quint32>(header, unixTime);
    PutLe<quint16>(header, attr);
    return header;
}

// ---- Readers ----

int ReadGzHeader(QIODevice* Stream, QString& Name, quint32& UnixTime, int& KeyMode, qint64& CSize,
                 qint64& USize, bool* sizesStored)
{
    TGzHeader header;
    const int result = ReadHeader(Stream, header);
    // Copied only on success, so after a failure the caller's variables are as they were.
    if (result == 0) {
        Name = header.Name;
        UnixTime = header.UnixTime;
        KeyMode = header.KeyMode;
        CSize = header.CSize;
        USize = header.USize;
        if (sizesStored)
            *sizesStored = header.SizesStored;
    }
    return result;
}

// The name and time are read and dropped; the stream still moves to the first data byte, as with
// ReadGzHeader.
int ReadGzSizes(QIODevice* Stream, int& KeyMode, qint64& CSize, qint64& USize, bool* sizesStored)
{
    QString name;
    quint32 time;
    return ReadGzHeader(Stream, name, time, KeyMode, CSize, USize, sizesStored);
}

// ISIZE alone cannot tell 1 GiB from 5 GiB, since both leave 1073741824; a USize from the header
// is therefore compared in full as well.
int CheckGzTrailer(QIODevice* Stream, qint64 USize, quint32 crc, qint64 uTotal,
                   QString& sysErrorMsg)
{
    uchar trailer[GzTrailerSize];
    const qint64 n = Stream->read(reinterpret_cast<char*>(trailer), GzTrailerSize);
    if (n != GzTrailerSize) {
        sysErrorMsg = n < 0 ? Stream->errorString() : SysErrorText(ERROR_HANDLE_EOF);
        return rcRead;
    }
    const quint32 storedCrc = qFromLittleEndian<quint32>(trailer);
    const quint32 isize = qFromLittleEndian<quint32>(trailer + 4);
    if (storedCrc != crc || isize != quint32(uTotal))
        return rcCorrupt;
    // Without the sizes subfield the trailer holds all there is: the size modulo 2^32.
    if (USize >= 0 && (isize != quint32(USize) || USize != uTotal))
        return rcCorrupt;
    return 0;
}

bool ReadEncFileHeader(QIODevice* Stream, quint8& KeyMode, TEncFileHeader& Header)
{
    Header = TEncFileHeader();
    if (Stream->isSequential())
        return false;
    const qint64 start = Stream->pos();
    uchar bytes[EncHeaderSize] = {};
    // The first four bytes are read alone because the mode byte tells whether six more belong to
    // the header.
    const qint64 n = Stream->read(reinterpret_cast<char*>(bytes), 4);
    if (n < 0)
        return false;
    // After a short read this works on the zeroes of the buffer, and the test below resets it. The
    // mask 0xE6 in that test leaves out bit 0 and the two key-mode bits, so 0x4B, 0x53 and 0x5B
    // all come out as 0x42.
    KeyMode = quint8((bytes[3] >> 3) & 3);
    // Too short for the magic: a file without header, which the decryption will refuse.
    if (n < 4 || memcmp(bytes, "NVE", 3) != 0 || (bytes[3] & 0xE6) != 0x42) {
        KeyMode = 0;
        return Stream->seek(start);
    }
    Header.Magic = qFromLittleEndian<quint32>(bytes);
    if (!(bytes[3] & 1))
        return true;
    if (Stream->read(reinterpret_cast<char*>(bytes) + 4, EncHeaderSize - 4) != EncHeaderSize - 4)
        return false;
    Header.UnixTime = qFromLittleEndian<quint32>(bytes + 4);
    Header.Attr = qFromLittleEndian<quint16>(bytes + 8);
    return true;
}

bool GetGzFileInfo(const QString& FileName, TGzFileInfo& Info)
{
    // Opened before Info is touched, so a failed open leaves it unchanged.
    TExtFileStream stream(ExtendedPath(FileName), fmOpenRead | fmShareDenyNone);
    Info.Count = 1;
    Info.Attr = 0xFFFF;
    // Now in UTC seconds, as the header's time would be.
    Info.UnixTime = quint32(QDateTime::currentSecsSinceEpoch());
    TGzHeader header;
    if (ReadHeader(&stream, header) != 0)
        return false;
    Info.Filename = SafeGzName(header.Name, FileName);
    Info.UnixTime = header.UnixTime;
    Info.EncMode = header.KeyMode;
    Info.CSize = header.CSize;
    Info.USize = header.USize;
    Info.Encrypted = header.KeyMode >= 0;
    // A result of −1 narrows to 0xFFFF, the value that stands for no attributes.
    Info.Attr = quint16(XlFileGetAttr(FileName, false));
    return true;
}

// With key mode 3 and the long header the overhead is 10 + 16 + 12 = 38 bytes, so a file of 138
// bytes holds 100 of the source. ReadEncFileHeader also succeeds without the magic; the key mode 0
// it then gives is what rejects such a file here.
bool GetEncFileInfo(const QString& FileName, TGzFileInfo& Info)
{
    TExtFileStream stream(ExtendedPath(FileName), fmOpenRead | fmShareDenyNone);
    quint8 keyMode = 0;
    TEncFileHeader header;
    if (!ReadEncFileHeader(&stream, keyMode, header) || keyMode < 1 || keyMode > 3)
        return false;
    // The plain size follows from the header actually read (10 bytes, or 4 for the magic alone).
    const qint64 size = stream.size() - stream.pos() - EncSaltLength(keyMode) - EncSaltPlusCode;
    if (size < 0)
        return false;
    Info.UnixTime = header.UnixTime;
    Info.Attr = header.Attr;
    Info.USize = size;
    return true;
}

// ---- Names ----

QString GzNameComponent(const QString& storedName)
{
    qsizetype end = storedName.size();
    while (end > 0) {
        qsizetype start = end;
        while (start > 0 && storedName[start - 1] != u'/' && storedName[start - 1] != u'\\')
            --start;
        const QStringView part = QStringView(storedName).sliced(start, end - start);
        if (!part.isEmpty() && part != u"." && part != u"..")
            return part.toString();
        // Steps over the separator to the component before: "a/b/.." drops ".." and returns "b".
        // When the component began at 0, end becomes −1 and the loop stops.
        end = start - 1;
    }
    return QString();
}

QString SafeGzName(const QString& storedName, const QString& gzFileName)
{
    const QString stored = GzNameComponent(storedName);
    if (!stored.isEmpty())
        return stored;
    // Only "/" splits here, because this is a local path, where a backslash can be part of a name.
    const QString own = gzFileName.mid(gzFileName.lastIndexOf(u'/') + 1);
    const QString bare = DelExt(own);
    return bare.isEmpty() || bare == u"." || bare == u".." ? own : bare;
}

bool IsAnsiName(const QString& Name)
{
    // Characters beyond U+FFFF are held as surrogates, whose units are above 0xFF, so they fail
    // too; an empty name passes.
    for (const QChar c : Name)
        if (c.unicode() > 0xFF)
            return false;
    return true;
}

namespace {

// Only the file's extension is lowered, so ext must be given in lower case, and without the dot.
bool HasExt(const QString& fileName, QStringView ext)
{
    return GetExt(fileName).toLower() == ext;
}

} // namespace

bool IsGzFile(const QString& FileName)
{
    return HasExt(FileName, u"gz");
}

bool IsGzeFile(const QString& FileName)
{
    return HasExt(FileName, u"gze");
}

bool IsEncFile(const QString& FileName)
{
    return HasExt(FileName, u"enc");
}

bool IsZipFile(const QString& FileName)
{
    return HasExt(FileName, u"zip");
}

} // namespace qv
