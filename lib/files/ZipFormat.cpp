/*
 * Turns entry headers, end records and names of zip archives into their stored bytes and back. The
 * builders collect little-endian fields through TLeWriter and return a byte array that the caller
 * writes; the readers fetch a fixed block with ReadExact, pick it apart with TLeReader and then
 * read the parts of variable length. Reading an archive starts from its end: ReadZipDirInfo finds
 * the end record, follows the zip64 locator where a field asks for it and checks the directory's
 * bounds, after which ReadZipCentralHeader is called entry by entry. There is no shared state;
 * everything hangs on the stream's position and on both directions using the same field order.
 */
#include "files/ZipFormat.h"

#include "files/AesLib.h"
#include "files/OemNames.h"
#include "platform/CodePage.h"
#include "platform/Gettext.h"
#include "platform/QvErrors.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QtEndian>

#include <algorithm>
#include <limits>
#include <zlib.h>

namespace qv {

namespace {

// Upper bound for 64-bit values from an archive: offsets and sizes are kept signed, so a larger
// value would turn negative.
constexpr quint64 kMaxInt64 = quint64(std::numeric_limits<qint64>::max());

// Appends little-endian values.
class TLeWriter
{
public:
    // Keeps a reference, so the array must outlive the writer; whatever the array already holds
    // stays in front.
    explicit TLeWriter(QByteArray& out)
        : FOut(out)
    {
    }
    void U8(quint8 v) { FOut.append(char(v)); }
    void U16(quint16 v) { Put(qToLittleEndian(v)); }
    void U32(quint32 v) { Put(qToLittleEndian(v)); }
    void U64(quint64 v) { Put(qToLittleEndian(v)); }
    void Bytes(QByteArrayView b) { FOut.append(b.data(), b.size()); }

private:
    // Copies the value's bytes as they lie in memory, which is why U16, U32 and U64 convert to
    // little-endian first.
    template<typename T> void Put(T v) { FOut.append(reinterpret_cast<const char*>(&v), sizeof v); }
    QByteArray& FOut;
};

// Takes little-endian values from a buffer; reading past its end yields 0.
class TLeReader
{
public:
    // Holds only a view, so the buffer must stay alive and unchanged while values are taken.
    explicit TLeReader(QByteArrayView data)
        : FData(data)
    {
    }
    quint8 U8() { return Take<quint8>(); }
    quint16 U16() { return Take<quint16>(); }
    quint32 U32() { return Take<quint32>(); }
    quint64 U64() { return Take<quint64>(); }
    qsizetype Remaining() const { return FData.size() - FPos; }

private:
    template<typename T> T Take()
    {
        // A value that does not fit also uses up the rest, so that later calls yield 0 too and do
        // not pick up stray bytes. As 0 is also a valid value, callers check the length
        // beforehand.
        if (Remaining() < qsizetype(sizeof(T))) {
            FPos = FData.size();
            return 0;
        }
        T v = qFromLittleEndian<T>(FData.data() + FPos);
        FPos += sizeof(T);
        return v;
    }
    QByteArrayView FData;
    qsizetype FPos = 0;
};

// Exactly Count bytes from the stream's position; False when fewer are there.
bool ReadExact(QIODevice* stream, qint64 count, QByteArray& out)
{
    out.resize(count);
    qint64 done = 0;
    // A device may deliver less than was asked for, so reading goes on until the count is reached;
    // 0 or a negative result ends it. On failure the stream has moved on and out holds a partly
    // filled buffer. A count of 0 succeeds without reading.
    while (done < count) {
        const qint64 n = stream->read(out.data() + done, count - done);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Name and extra lengths are stored in 16 bits: 65535 still fits, while 65536 would be written as
// 0 and every reader would lose its place. Raises EQvError, so the builders can throw before they
// return any bytes.
void CheckLength(qsizetype length)
{
    if (length > ZipMax16)
        throw EQvError(_("Zip entry name or extra field too long"));
}

void AppendField(QByteArray& extra, quint16 tag, QByteArrayView data)
{
    CheckLength(data.size());
    TLeWriter w(extra);
    w.U16(tag);
    w.U16(quint16(data.size()));
    w.Bytes(data);
}

// Starts a record with its signature; the builders then append the remaining fields to the
// returned array.
QByteArray Header(quint32 signature)
{
    QByteArray out;
    TLeWriter(out).U32(signature);
    return out;
}

// The values an entry's extra fields give. Sizes and offset hold their 32-bit values on entry.
struct TExtraValues
{
    // ReadZipCentralHeader and ReadZipLocalHeader fill these from the fixed part before
    // ParseExtraFields runs, because a value of 0xFFFFFFFF there decides whether the zip64 field
    // is consulted.
    qint64 USize = 0;
    qint64 CSize = 0;
    qint64 Offset = 0;
    std::optional<TPKExtraEncField> Aes;
    QByteArray NameRecord;
    QByteArray UnicodePath;
};

// The UTF-8 name of a Unicode-path field (version 1, the CRC of the stored name, the name);
// empty when the field belongs to another name (the stored one was changed after the field
// was written) or holds no valid UTF-8.
QByteArray UnicodePathOf(QByteArrayView data, QByteArrayView storedName)
{
    // One version byte and four CRC bytes come before the name, so 6 bytes are the least that
    // leave a name of one byte.
    if (data.size() < 6 || data[0] != 1)
        return QByteArray();
    const quint32 crc = qFromLittleEndian<quint32>(data.data() + 1);
    const QByteArrayView utf8 = data.sliced(5);
    const auto* raw = reinterpret_cast<const Bytef*>(storedName.data());
    if (crc != quint32(crc32(0, raw, uInt(storedName.size()))) || !IsValidUtf8(utf8))
        return QByteArray();
    return utf8.toByteArray();
}

// A zip64 value replaces a 32-bit field that holds 0xFFFFFFFF when 8 bytes are left for it;
// no bytes left keep the field, a part of a value is a damaged field.
bool TakeZip64(TLeReader& r, qint64& value)
{
    // Example: with USize 0xFFFFFFFF and CSize 100, the first call takes 8 bytes and the second
    // takes none, so an offset that follows is still found in its place.
    if (value != ZipMax32 || r.Remaining() == 0)
        return true;
    // Without this check U64 would answer a truncated value with 0, and the damage would pass as a
    // size or offset of 0.
    if (r.Remaining() < 8)
        return false;
    const quint64 v = r.U64();
    if (v > kMaxInt64)
        return false;
    value = qint64(v);
    return true;
}

// Walks the extra fields by their sizes; False when one runs past the end or cannot be true.
// Fewer than 4 bytes left at the end are padding.
bool ParseExtraFields(QByteArrayView extra, QByteArrayView name, TExtraValues& values, bool central)
{
    qsizetype pos = 0;
    while (extra.size() - pos >= 4) {
        const quint16 tag = qFromLittleEndian<quint16>(extra.data() + pos);
        const quint16 size = qFromLittleEndian<quint16>(extra.data() + pos + 2);
        pos += 4;
        // Compares with what is left after the 4 bytes of tag and size; sliced below requires that
        // the range lies within the buffer.
        if (size > extra.size() - pos)
            return false;
        const QByteArrayView data = extra.sliced(pos, size);
        pos += size;
        switch (tag) {
        case ztZip64: {
            TLeReader z(data);
            // The field carries no labels, so the order is fixed: uncompressed size, compressed
            // size, offset. This is not the order of the fixed part, where the compressed size
            // comes first. A local header has no offset, hence the central test.
            if (!TakeZip64(z, values.USize) || !TakeZip64(z, values.CSize)
                || (central && !TakeZip64(z, values.Offset)))
                return false;
            break;
        }
        case ztAes: {
            // The five reads below need 2 + 2 + 1 + 2 = 7 bytes. A longer field is accepted and
            // its extra bytes are ignored. If the field occurs twice, the later one counts.
            if (size < 7)
                return false;
            TLeReader a(data);
            TPKExtraEncField f;
            f.ESize = size;
            f.Version = a.U16();
            f.Vendor = a.U16();
            f.Mode = a.U8();
            f.Method = a.U16();
            values.Aes = f;
            break;
        }
        // The name record is taken from the central directory only; in a local header the field is
        // passed over.
        case ztEncryptedName:
            if (central)
                values.NameRecord = data.toByteArray();
            break;
        case ztUnicodePath:
            values.UnicodePath = UnicodePathOf(data, name);
            break;
        default:
            break;
        }
    }
    return true;
}

// Host systems whose writers store names without the UTF-8 flag in the OEM code page: DOS
// (FAT), OS/2 (HPFS), Windows (NTFS, both numbers in use, and VFAT).
bool ZipHostStoresOem(int host)
{
    return host == 0 || host == 6 || host == 10 || host == 11 || host == 14;
}

// True when the bytes hold a character of more than one byte: plain ASCII is the same in both
// readings, and OEM bytes rarely happen to form valid UTF-8.
bool HasMultiByteUtf8(QByteArrayView name)
{
    return std::any_of(name.begin(), name.end(), [](char c) { return uchar(c) >= 0x80; })
        && IsValidUtf8(name);
}

// The first source that applies wins: a matching Unicode-path field, then UTF-8 when the flag says
// so or when guessing is allowed and the bytes support it, then the OEM code page. Backslashes
// become slashes last, on the decoded text, so that a byte of a multi-byte character is not
// mistaken for a separator.
QString DecodeName(QByteArrayView name, quint16 flags, bool mayBeUtf8,
                   const QByteArray& unicodePath)
{
    QString text;
    if (!unicodePath.isEmpty())
        text = QString::fromUtf8(unicodePath);
    else if ((flags & zfUtf8Name) || (mayBeUtf8 && HasMultiByteUtf8(name)))
        text = QString::fromUtf8(name);
    else
        text = DecodeOemName(name);
    text.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return text;
}

// Makes a name relative: "C:/docs/a.txt" becomes "docs/a.txt" and "//host/a" becomes "host/a",
// while "C:a" stays as it is. Only "/" is recognized, so the name must have been through
// DecodeZipName. Components of ".." are kept, and the result can be empty.
QString ListName(QString name)
{
    if (name.size() >= 3 && name[0].isLetter() && name[0].unicode() < 0x80
        && name[1] == QLatin1Char(':') && name[2] == QLatin1Char('/'))
        name.remove(0, 3);
    qsizetype root = 0;
    while (root < name.size() && name[root] == QLatin1Char('/'))
        ++root;
    name.remove(0, root);
    return name;
}

} // namespace

// ---- Values by kind of entry ----

void SetZipEntryValues(TZipEntryHeader& entry, TZipEntryKind kind, qint64 size, bool compress,
                       const TPKExtraEncField* aes)
{
    // Data of size 0 is stored even when compression is asked for.
    const bool deflate = compress && size >= 1;
    // Results of an earlier call are cleared first, so an entry can be set again as another kind.
    // Other flags stay, among them zfEncryptedName, which the caller must have set before the call
    // for a directory to receive its AES field.
    entry.Zip64 = false;
    entry.Aes.reset();
    entry.Flags &= quint16(~(zfEncrypted | zfDeflated));
    switch (kind) {
    case zkFile:
        entry.Zip64 = size > ZipZip64SizeLimit;
        // With AES the entry's own method becomes zmAes and the real one moves into the field.
        // That inner method follows from the size alone; compress has no say here, and zfDeflated
        // stays clear.
        if (aes) {
            TPKExtraEncField f = *aes;
            f.Version = size < ZipAe2SizeLimit ? 2 : 1;
            f.Method = size >= 1 ? zmDeflated : zmStored;
            entry.Aes = f;
            entry.Version = 51;
            entry.Flags |= zfEncrypted;
            entry.Method = zmAes;
        } else {
            entry.Version = entry.Zip64 ? 45 : 20;
            entry.Method = deflate ? zmDeflated : zmStored;
            if (deflate)
                entry.Flags |= zfDeflated;
        }
        break;
    case zkDirectory:
        entry.Version = aes ? 51 : 20;
        entry.Method = zmStored;
        // A directory has no data to encrypt, so it carries the AES field only for the sake of an
        // encrypted name. The method stays zmStored and zfEncrypted stays clear.
        if (aes && (entry.Flags & zfEncryptedName)) {
            TPKExtraEncField f = *aes;
            f.Version = 2;
            f.Method = zmStored;
            entry.Aes = f;
        }
        break;
    // A stream entry takes neither the AES values nor the zip64 flag, whatever is passed for aes
    // and size.
    case zkStream:
        entry.Version = 20;
        entry.Method = deflate ? zmDeflated : zmStored;
        if (deflate)
            entry.Flags |= zfDeflated;
        break;
    }
}

// ---- Builders ----

QByteArray BuildZipAesField(const TPKExtraEncField& field)
{
    // The size is written as field.ESize gives it and not counted here, so it must be 7, the bytes
    // that follow it. The whole field then takes 11 bytes.
    QByteArray out;
    TLeWriter w(out);
    w.U16(field.Tag);
    w.U16(field.ESize);
    w.U16(field.Version);
    w.U16(field.Vendor);
    w.U8(field.Mode);
    w.U16(field.Method);
    return out;
}

namespace {

// The AES and encrypted-name fields, which local and central headers share.
void AppendCryptFields(QByteArray& extra, const TZipEntryHeader& e)
{
    if (e.Aes)
        extra += BuildZipAesField(*e.Aes);
    if (e.Flags & zfEncryptedName)
        AppendField(extra, ztEncryptedName, e.NameRecord);
}

} // namespace

// The zip64 flag alone decides the form: with it both sizes go into the extra field, whatever
// their values, and both 32-bit fields hold 0xFFFFFFFF. A header built again with other sizes
// therefore keeps its length and can overwrite the first one. Without the flag the sizes are cut
// to 32 bits, so it must be set beforehand for larger ones.
QByteArray BuildZipLocalHeader(const TZipEntryHeader& entry)
{
    QByteArray extra;
    if (entry.Zip64) {
        QByteArray sizes;
        TLeWriter z(sizes);
        z.U64(quint64(entry.USize));
        z.U64(quint64(entry.CSize));
        AppendField(extra, ztZip64, sizes);
    }
    AppendCryptFields(extra, entry);
    CheckLength(entry.Name.size());
    // Each field was checked when it was appended, but several that fit can still add up to more
    // than 65535 bytes.
    CheckLength(extra.size());

    QByteArray out = Header(ZipLocalSignature);
    TLeWriter w(out);
    w.U16(entry.Version);
    w.U16(entry.Flags);
    w.U16(entry.Method);
    w.U32(entry.TimeStamp);
    w.U32(ZipStoresCrc(entry) ? entry.Crc : 0);
    w.U32(entry.Zip64 ? ZipMax32 : quint32(entry.CSize));
    w.U32(entry.Zip64 ? ZipMax32 : quint32(entry.USize));
    w.U16(quint16(entry.Name.size()));
    w.U16(quint16(extra.size()));
    w.Bytes(entry.Name);
    w.Bytes(extra);
    return out;
}

QByteArray BuildZipCentralHeader(const TZipEntryHeader& entry)
{
    // A value of exactly 0xFFFFFFFF goes into the zip64 field as well: readers take that value
    // as "see zip64", and would otherwise read the next value in its place.
    const bool bigU = quint64(entry.USize) >= ZipMax32;
    // Unlike the local header, each value is judged by itself. With a USize of 5 GiB, a CSize of 3
    // GiB and an offset of 6 GiB, the zip64 field holds USize and offset, 16 bytes, and CSize
    // stays in its 32-bit field. The order must match the one ParseExtraFields expects.
    const bool bigC = quint64(entry.CSize) >= ZipMax32;
    const bool bigO = quint64(entry.Offset) >= ZipMax32;
    QByteArray extra;
    if (bigU || bigC || bigO) {
        QByteArray values;
        TLeWriter z(values);
        if (bigU)
            z.U64(quint64(entry.USize));
        if (bigC)
            z.U64(quint64(entry.CSize));
        if (bigO)
            z.U64(quint64(entry.Offset));
        AppendField(extra, ztZip64, values);
    }
    AppendCryptFields(extra, entry);
    CheckLength(entry.Name.size());
    CheckLength(extra.size());

    QByteArray out = Header(ZipCentralSignature);
    TLeWriter w(out);
    // A version such as 20 or 51 leaves the high byte 0, so DecodeZipName later reads a name
    // without UTF-8 flag or Unicode-path field as OEM.
    w.U16(entry.Version); // made by: host 0
    w.U16(entry.Version);
    w.U16(entry.Flags);
    w.U16(entry.Method);
    w.U32(entry.TimeStamp);
    w.U32(ZipStoresCrc(entry) ? entry.Crc : 0);
    w.U32(bigC ? ZipMax32 : quint32(entry.CSize));
    w.U32(bigU ? ZipMax32 : quint32(entry.USize));
    w.U16(quint16(entry.Name.size()));
    w.U16(quint16(extra.size()));
    w.U16(0); // comment length
    w.U16(entry.DiskStart);
    w.U16(0); // internal attributes
    w.U32(entry.ExternalAttr);
    w.U32(bigO ? ZipMax32 : quint32(entry.Offset));
    w.Bytes(entry.Name);
    w.Bytes(extra);
    return out;
}

QByteArray BuildZipEndRecord(const TZipEndRecord& record)
{
    QByteArray out = Header(ZipEndSignature);
    TLeWriter w(out);
    w.U16(record.ThisDisk);
    w.U16(record.DirDisk);
    w.U16(record.DiskEntries);
    w.U16(record.TotalEntries);
    w.U32(record.DirSize);
    w.U32(record.DirOffset);
    w.U16(record.CommentLength);
    return out;
}

QByteArray BuildZip64EndRecord(const TZip64EndRecord& record)
{
    QByteArray out = Header(Zip64EndSignature);
    TLeWriter w(out);
    // The record's size does not count the signature and this field itself, 12 bytes together. The
    // 56 bytes built here thus correspond to a value of 44, the least that ReadZip64EndRecord
    // accepts.
    w.U64(record.RecordSize);
    w.U16(record.VersionMadeBy);
    w.U16(record.VersionNeeded);
    w.U32(record.ThisDisk);
    w.U32(record.DirDisk);
    w.U64(record.DiskEntries);
    w.U64(record.TotalEntries);
    w.U64(record.DirSize);
    w.U64(record.DirOffset);
    return out;
}

QByteArray BuildZip64Locator(const TZip64Locator& locator)
{
    QByteArray out = Header(Zip64LocatorSignature);
    TLeWriter w(out);
    w.U32(locator.Disk);
    w.U64(locator.Offset);
    w.U32(locator.TotalDisks);
    return out;
}

QByteArray BuildZipSpanSignature()
{
    return Header(ZipSpanSignature);
}

// 65535 entries already count, since ZipEndShowsZip64 takes that number in the end record as a
// reference to the zip64 record.
bool ZipNeedsZip64End(const TZipDirInfo& info)
{
    // A directory offset or size of exactly 0xFFFFFFFF would read as "see zip64", and a
    // directory that starts beyond 4 GiB in an earlier part would not fit the end record.
    return info.EndOffset > qint64(ZipMax32) || info.EntryCount >= ZipMax16
        || info.DirSize >= qint64(ZipMax32) || info.DirOffset >= qint64(ZipMax32);
}

// The result must be written at info.EndOffset, because the locator points there for the zip64
// record. The order is fixed as well: ReadZip64Locator looks for the locator directly before the
// end record.
QByteArray BuildZipEndRecords(const TZipDirInfo& info, bool singleFile)
{
    QByteArray out;
    const bool zip64 = ZipNeedsZip64End(info);
    if (zip64) {
        TZip64EndRecord z;
        z.ThisDisk = quint32(info.LastDisk);
        z.DirDisk = quint32(info.DirDisk);
        z.DiskEntries = quint64(info.DiskEntries);
        z.TotalEntries = quint64(info.EntryCount);
        z.DirSize = quint64(info.DirSize);
        z.DirOffset = quint64(info.DirOffset);
        out += BuildZip64EndRecord(z);
        TZip64Locator l;
        l.Disk = quint32(info.LastDisk);
        l.Offset = quint64(info.EndOffset);
        // Disks are numbered from 0, so the total is one more than the last index.
        l.TotalDisks = quint32(info.LastDisk + 1);
        out += BuildZip64Locator(l);
    }
    // The zip64 record holds the real disk numbers, and ReadZipDirInfo takes them from there. A
    // single-file archive keeps the real numbers in the end record too.
    const bool diskMarks = zip64 && !singleFile;
    // At exactly 65535 the plain conversion gives 0xFFFF as well, so the mark is the same either
    // way.
    const bool manyEntries = info.EntryCount > ZipMax16;
    TZipEndRecord e;
    e.ThisDisk = diskMarks ? ZipMax16 : quint16(info.LastDisk);
    e.DirDisk = diskMarks ? ZipMax16 : quint16(info.DirDisk);
    e.DiskEntries = manyEntries ? ZipMax16 : quint16(info.DiskEntries);
    e.TotalEntries = manyEntries ? ZipMax16 : quint16(info.EntryCount);
    e.DirSize = info.DirSize > qint64(ZipMax32) ? ZipMax32 : quint32(info.DirSize);
    // Marked whenever there is a zip64 record, even if the offset would fit. Example: a directory
    // at 4294967000 with 460 bytes ends at 4294967460, beyond 32 bits, though offset and size both
    // fit; without this mark ZipEndShowsZip64 would not notice the zip64 record.
    e.DirOffset = zip64 ? ZipMax32 : quint32(info.DirOffset);
    out += BuildZipEndRecord(e);
    return out;
}

// ---- Readers ----

int ReadZipCentralHeader(QIODevice* stream, TZipEntryHeader& entry)
{
    // The entry is reset first and filled on the way, so after any result but rcOK its contents
    // must not be used. On success the stream stands at the next entry, which lets callers read
    // the directory in a loop.
    entry = TZipEntryHeader();
    try {
        QByteArray fixed;
        if (!ReadExact(stream, ZipCentralHeaderSize, fixed))
            return rcRead;
        TLeReader r(fixed);
        if (r.U32() != ZipCentralSignature)
            return rcZipSignature;
        entry.MadeBy = r.U16();
        entry.Version = r.U16();
        entry.Flags = r.U16();
        entry.Method = r.U16();
        entry.TimeStamp = r.U32();
        entry.Crc = r.U32();
        TExtraValues v;
        v.CSize = r.U32();
        v.USize = r.U32();
        const quint16 nameLength = r.U16();
        const quint16 extraLength = r.U16();
        entry.CommentLength = r.U16();
        entry.DiskStart = r.U16();
        r.U16(); // internal attributes
        entry.ExternalAttr = r.U32();
        v.Offset = r.U32();
        // Refused before name and extra fields are read, so the stream then stands within the
        // entry and not at the next one.
        if (entry.Method != zmStored && entry.Method != zmDeflated && entry.Method != zmAes)
            return rcUnsupported;
        QByteArray extra;
        QByteArray comment; // read past, not kept: the next entry follows it
        if (!ReadExact(stream, nameLength, entry.Name) || !ReadExact(stream, extraLength, extra)
            || !ReadExact(stream, entry.CommentLength, comment))
            return rcRead;
        if (!ParseExtraFields(extra, entry.Name, v, true))
            return rcZipSignature;
        entry.USize = v.USize;
        entry.CSize = v.CSize;
        entry.Offset = v.Offset;
        entry.Aes = v.Aes;
        entry.NameRecord = v.NameRecord;
        entry.UnicodePath = v.UnicodePath;
        // Leaves out the comment, whose length is kept separately. A name of 8 bytes with 11 bytes
        // of extra fields gives 46 + 8 + 11 = 65.
        entry.RecordLength = ZipCentralHeaderSize + nameLength + extraLength;
        return rcOK;
    } catch (const std::exception&) {
        // Covers exceptions such as a failed allocation for the buffers; callers get a result code
        // instead.
        return rcRead;
    }
}

// On success the stream stands behind the extra fields, where the entry's data begins. Everything
// is collected in a local copy, so info is unchanged after a failure.
bool ReadZipLocalHeader(QIODevice* stream, TZipFileInfo& info)
{
    try {
        QByteArray fixed;
        if (!ReadExact(stream, ZipLocalHeaderSize, fixed))
            return false;
        TLeReader r(fixed);
        if (r.U32() != ZipLocalSignature)
            return false;
        r.U16(); // version needed
        TZipFileInfo parsed;
        parsed.Flag = r.U16();
        parsed.Method = r.U16();
        parsed.TimeStamp = r.U32();
        parsed.Crc = r.U32();
        TExtraValues v;
        v.CSize = r.U32();
        v.USize = r.U32();
        const quint16 nameLength = r.U16();
        const quint16 extraLength = r.U16();
        QByteArray name;
        QByteArray extra;
        if (!ReadExact(stream, nameLength, name) || !ReadExact(stream, extraLength, extra)
            || !ParseExtraFields(extra, name, v, false))
            return false;
        // A local header does not tell the writer's host; our single-file archives store OEM.
        parsed.Filename
            = DecodeName(name, parsed.Flag, !(parsed.Flag & zfSingleFile), v.UnicodePath);
        parsed.CSize = v.CSize;
        parsed.USize = v.USize;
        // 0 tells the caller that there is no AES field; AesMethod then keeps its initial value.
        parsed.KeyMode = v.Aes ? v.Aes->Mode : 0;
        if (v.Aes)
            parsed.AesMethod = v.Aes->Method;
        info = parsed;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool ReadZipEndRecord(QIODevice* stream, TZipEndRecord& record)
{
    const qint64 size = stream->size();
    if (size < ZipEndRecordSize)
        return false;
    // The comment after the record has a 16-bit length, so only a limited tail needs to be
    // searched; a shorter file is read whole.
    const qint64 tailStart = std::max<qint64>(0, size - ZipEndSearchSize);
    QByteArray tail;
    if (!stream->seek(tailStart) || !ReadExact(stream, size - tailStart, tail))
        return false;
    // From the end backwards, so that an archive without comment is found at once and a
    // signature inside a comment does not count unless its own comment length fits.
    qsizetype pos = tail.size() - ZipEndRecordSize;
    // Example: with a comment of 3 bytes the record is met on the fourth try, at tail.size() - 25,
    // where 22 + 3 reaches exactly to the end. The comment length lies 20 bytes into the record.
    for (; pos >= 0; --pos) {
        const char* p = tail.constData() + pos;
        if (qFromLittleEndian<quint32>(p) == ZipEndSignature
            && pos + ZipEndRecordSize + qFromLittleEndian<quint16>(p + 20) == tail.size())
            break;
    }
    if (pos < 0)
        return false;
    TLeReader r(QByteArrayView(tail).sliced(pos + 4));
    record.Position = tailStart + pos;
    record.ThisDisk = r.U16();
    record.DirDisk = r.U16();
    record.DiskEntries = r.U16();
    record.TotalEntries = r.U16();
    record.DirSize = r.U32();
    record.DirOffset = r.U32();
    record.CommentLength = r.U16();
    return true;
}

// One mark is enough. Disk numbers and the count for this disk are not consulted;
// BuildZipEndRecords marks the directory offset whenever it writes a zip64 record.
bool ZipEndShowsZip64(const TZipEndRecord& record)
{
    return record.DirOffset == ZipMax32 || record.DirSize == ZipMax32
        || record.TotalEntries == ZipMax16;
}

namespace {

qint64 LocatorPosition(qint64 endPosition)
{
    return endPosition - Zip64LocatorSize;
}

} // namespace

bool ReadZip64Locator(QIODevice* stream, qint64 endPosition, TZip64Locator& locator)
{
    const qint64 pos = LocatorPosition(endPosition);
    QByteArray b;
    if (pos < 0 || !stream->seek(pos) || !ReadExact(stream, Zip64LocatorSize, b))
        return false;
    TLeReader r(b);
    if (r.U32() != Zip64LocatorSignature)
        return false;
    locator.Disk = r.U32();
    locator.Offset = r.U64();
    locator.TotalDisks = r.U32();
    return true;
}

bool ReadZip64EndRecord(QIODevice* stream, quint64 offset, qint64 endPosition,
                        TZip64EndRecord& record)
{
    const qint64 limit = LocatorPosition(endPosition);
    QByteArray b;
    // The order of these tests matters: the first keeps the subtraction from going negative before
    // it is converted to unsigned, and the second bounds the offset so that its conversion for
    // seek keeps the value.
    if (limit < Zip64EndRecordSize || offset > quint64(limit - Zip64EndRecordSize)
        || !stream->seek(qint64(offset)) || !ReadExact(stream, Zip64EndRecordSize, b))
        return false;
    TLeReader r(b);
    if (r.U32() != Zip64EndSignature)
        return false;
    record.RecordSize = r.U64();
    // The record, with any data it claims beyond its fixed fields, lies before the locator.
    if (record.RecordSize < Zip64EndRecordSize - 12
        || record.RecordSize > quint64(limit) - offset - 12)
        return false;
    record.VersionMadeBy = r.U16();
    record.VersionNeeded = r.U16();
    record.ThisDisk = r.U32();
    record.DirDisk = r.U32();
    record.DiskEntries = r.U64();
    record.TotalEntries = r.U64();
    record.DirSize = r.U64();
    record.DirOffset = r.U64();
    return true;
}

// rcZipSignature stands for end records that are missing or contradict themselves, rcZipFormat for
// a directory that does not fit in front of them. info is written only on success.
int ReadZipDirInfo(QIODevice* stream, TZipDirInfo& info)
{
    TZipEndRecord end;
    if (!ReadZipEndRecord(stream, end))
        return rcZipSignature;
    TZipDirInfo parsed;
    if (ZipEndShowsZip64(end)) {
        TZip64Locator locator;
        TZip64EndRecord z;
        // Every directory entry takes at least 46 bytes, which bounds the count: a directory of
        // 1000 bytes can hold no more than 21 entries. A count beyond that is refused before a
        // caller relies on it.
        if (!ReadZip64Locator(stream, end.Position, locator)
            || !ReadZip64EndRecord(stream, locator.Offset, end.Position, z) || z.ThisDisk > ZipMax16
            || z.DirSize > kMaxInt64 || z.DirOffset > kMaxInt64
            || z.TotalEntries > z.DirSize / ZipCentralHeaderSize)
            return rcZipSignature;
        parsed.Zip64 = true;
        parsed.LastDisk = int(z.ThisDisk);
        parsed.DirDisk = quint16(z.DirDisk);
        parsed.DiskEntries = qint64(z.DiskEntries);
        parsed.EntryCount = quint32(z.TotalEntries);
        parsed.DirSize = qint64(z.DirSize);
        parsed.DirOffset = qint64(z.DirOffset);
        parsed.EndOffset = qint64(locator.Offset);
    } else {
        parsed.LastDisk = end.ThisDisk;
        parsed.DirDisk = end.DirDisk;
        parsed.DiskEntries = end.DiskEntries;
        parsed.EntryCount = end.TotalEntries;
        parsed.DirSize = end.DirSize;
        parsed.DirOffset = end.DirOffset;
        parsed.EndOffset = end.Position;
        if (parsed.EntryCount > parsed.DirSize / ZipCentralHeaderSize)
            return rcZipSignature;
    }
    if (parsed.DirDisk > parsed.LastDisk)
        return rcZipSignature;
    // A directory that starts in an earlier part cannot be measured here; its entries are
    // bounded by the parts they are read from.
    if (parsed.DirDisk == parsed.LastDisk) {
        // The size is compared with the remaining distance instead of adding it to the offset,
        // since two large 64-bit values could overflow. The sum in the next test is evaluated only
        // once this has held.
        const bool fits = parsed.DirOffset <= parsed.EndOffset
            && parsed.DirSize <= parsed.EndOffset - parsed.DirOffset;
        // Without zip64 the directory must end exactly at the end record: offset 1000 and size 460
        // require the record at 1460. With zip64 a gap before the zip64 record is accepted.
        if (!fits || (!parsed.Zip64 && parsed.DirOffset + parsed.DirSize != parsed.EndOffset))
            return rcZipFormat;
    }
    info = parsed;
    return rcOK;
}

// Gives the count as the end records state it, without the plausibility checks of ReadZipDirInfo;
// −1 when they cannot be read. The stream is back at its start afterwards, whatever the result.
qint64 ZipEntryCount(QIODevice* stream)
{
    qint64 result = -1;
    TZipEndRecord end;
    if (ReadZipEndRecord(stream, end)) {
        TZip64Locator locator;
        TZip64EndRecord z;
        if (!ZipEndShowsZip64(end))
            result = end.TotalEntries;
        else if (ReadZip64Locator(stream, end.Position, locator)
                 && ReadZip64EndRecord(stream, locator.Offset, end.Position, z)
                 && z.TotalEntries <= kMaxInt64)
            result = qint64(z.TotalEntries);
    }
    stream->seek(0);
    return result;
}

// On a match the stream stays behind the 4 bytes, at the first local header; otherwise, also when
// fewer than 4 bytes are left, it returns to where it was.
bool SkipZipSpanSignature(QIODevice* stream)
{
    const qint64 start = stream->pos();
    QByteArray b;
    if (ReadExact(stream, 4, b) && qFromLittleEndian<quint32>(b.constData()) == ZipSpanSignature)
        return true;
    stream->seek(start);
    return false;
}

// ---- Entry names ----

QByteArray EncodeZipName(QStringView name, bool& utf8)
{
    utf8 = !IsOemName(name);
    return utf8 ? name.toUtf8() : AnsiToOemName(EncodeCp1252(name));
}

QByteArray EncodeZipOemName(QStringView name)
{
    return AnsiToOemName(EncodeCp1252(name));
}

// Relies on the caller's flag alone; the overload for a whole entry also considers the
// Unicode-path field and guesses UTF-8 by the host.
QString DecodeZipName(QByteArrayView name, bool utf8)
{
    QString text = utf8 ? QString::fromUtf8(name) : DecodeOemName(name);
    text.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return text;
}

QString DecodeZipName(const TZipEntryHeader& entry)
{
    // The host is the high byte of the version made by: 0x0314 gives 3, where unflagged names may
    // be recognized as UTF-8, while 0x0014 gives 0, where they are read as OEM.
    return DecodeName(entry.Name, entry.Flags, !ZipHostStoresOem(entry.MadeBy >> 8),
                      entry.UnicodePath);
}

QString ZipListName(QByteArrayView name, bool utf8)
{
    return ListName(DecodeZipName(name, utf8));
}

QString ZipListName(const TZipEntryHeader& entry)
{
    return ListName(DecodeZipName(entry));
}

// ---- Encrypted names ----

QByteArray ZipNumberName(quint32 number)
{
    return QByteArray::number(number, 16).toUpper().rightJustified(8, '0');
}

// The length in front lets ParseZipNameRecord cut the padding off again. Names of up to 31 bytes
// all give a record of 33 bytes, and one of 40 bytes gives 42.
QByteArray BuildZipNameRecord(QByteArrayView name)
{
    CheckLength(name.size());
    QByteArray out;
    TLeWriter w(out);
    w.U16(quint16(name.size()));
    w.Bytes(name);
    // Short names are padded so that the record does not tell the name's length.
    for (qsizetype i = name.size(); i < 31; ++i)
        w.U8(quint8(33 + QRandomGenerator::global()->bounded(64)));
    return out;
}

bool ParseZipNameRecord(QByteArrayView plain, QByteArray& name)
{
    if (plain.size() < 2)
        return false;
    const quint16 length = qFromLittleEndian<quint16>(plain.data());
    // After decryption with a wrong key the length can be arbitrary, so it is checked against the
    // bytes present. name is not touched on failure.
    if (length > plain.size() - 2)
        return false;
    name = plain.sliced(2, length).toByteArray();
    return true;
}

// Raises EQvError for a name above 65535 bytes, through BuildZipNameRecord; other failures give
// False and leave buffer as it was.
bool EncryptZipName(TEncryption& encryption, QByteArrayView name, QByteArray& buffer)
{
    QByteArray plain = BuildZipNameRecord(name);
    QBuffer source(&plain);
    QBuffer dest;
    if (!source.open(QIODevice::ReadOnly) || !dest.open(QIODevice::WriteOnly)
        || !encryption.EncryptStream(&source, &dest, false))
        return false;
    buffer = dest.data();
    return true;
}

// Reverses EncryptZipName. name changes only when both the decryption and the parsing of the
// record succeed, so a caller can keep the stored name as a fallback.
bool DecryptZipName(TEncryption& encryption, const QByteArray& buffer, QByteArray& name)
{
    QBuffer source;
    source.setData(buffer);
    QBuffer dest;
    if (!source.open(QIODevice::ReadOnly) || !dest.open(QIODevice::WriteOnly)
        || !encryption.DecryptStream(&source, &dest, buffer.size(), false))
        return false;
    return ParseZipNameRecord(dest.data(), name);
}

} // namespace qv
