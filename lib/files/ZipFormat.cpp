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

constexpr quint64 kMaxInt64 = quint64(std::numeric_limits<qint64>::max());

// Appends little-endian values.
class TLeWriter
{
public:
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
    template<typename T> void Put(T v) { FOut.append(reinterpret_cast<const char*>(&v), sizeof v); }
    QByteArray& FOut;
};

// Takes little-endian values from a buffer; reading past its end yields 0.
class TLeReader
{
public:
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
    while (done < count) {
        const qint64 n = stream->read(out.data() + done, count - done);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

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

QByteArray Header(quint32 signature)
{
    QByteArray out;
    TLeWriter(out).U32(signature);
    return out;
}

// The values an entry's extra fields give. Sizes and offset hold their 32-bit values on entry.
struct TExtraValues
{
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
    if (value != ZipMax32 || r.Remaining() == 0)
        return true;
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
        if (size > extra.size() - pos)
            return false;
        const QByteArrayView data = extra.sliced(pos, size);
        pos += size;
        switch (tag) {
        case ztZip64: {
            TLeReader z(data);
            if (!TakeZip64(z, values.USize) || !TakeZip64(z, values.CSize)
                || (central && !TakeZip64(z, values.Offset)))
                return false;
            break;
        }
        case ztAes: {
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

void SetZipEntryValues(TZipEntryHeader& Entry, TZipEntryKind Kind, qint64 Size, bool Compress,
                       const TPKExtraEncField* Aes)
{
    const bool deflate = Compress && Size >= 1;
    Entry.Zip64 = false;
    Entry.Aes.reset();
    Entry.Flags &= quint16(~(zfEncrypted | zfDeflated));
    switch (Kind) {
    case zkFile:
        Entry.Zip64 = Size > ZipZip64SizeLimit;
        if (Aes) {
            TPKExtraEncField f = *Aes;
            f.Version = Size < ZipAe2SizeLimit ? 2 : 1;
            f.Method = Size >= 1 ? zmDeflated : zmStored;
            Entry.Aes = f;
            Entry.Version = 51;
            Entry.Flags |= zfEncrypted;
            Entry.Method = zmAes;
        } else {
            Entry.Version = Entry.Zip64 ? 45 : 20;
            Entry.Method = deflate ? zmDeflated : zmStored;
            if (deflate)
                Entry.Flags |= zfDeflated;
        }
        break;
    case zkDirectory:
        Entry.Version = Aes ? 51 : 20;
        Entry.Method = zmStored;
        if (Aes && (Entry.Flags & zfEncryptedName)) {
            TPKExtraEncField f = *Aes;
            f.Version = 2;
            f.Method = zmStored;
            Entry.Aes = f;
        }
        break;
    case zkStream:
        Entry.Version = 20;
        Entry.Method = deflate ? zmDeflated : zmStored;
        if (deflate)
            Entry.Flags |= zfDeflated;
        break;
    }
}

// ---- Builders ----

QByteArray BuildZipAesField(const TPKExtraEncField& Field)
{
    QByteArray out;
    TLeWriter w(out);
    w.U16(Field.Tag);
    w.U16(Field.ESize);
    w.U16(Field.Version);
    w.U16(Field.Vendor);
    w.U8(Field.Mode);
    w.U16(Field.Method);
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

QByteArray BuildZipLocalHeader(const TZipEntryHeader& Entry)
{
    QByteArray extra;
    if (Entry.Zip64) {
        QByteArray sizes;
        TLeWriter z(sizes);
        z.U64(quint64(Entry.USize));
        z.U64(quint64(Entry.CSize));
        AppendField(extra, ztZip64, sizes);
    }
    AppendCryptFields(extra, Entry);
    CheckLength(Entry.Name.size());
    CheckLength(extra.size());

    QByteArray out = Header(ZipLocalSignature);
    TLeWriter w(out);
    w.U16(Entry.Version);
    w.U16(Entry.Flags);
    w.U16(Entry.Method);
    w.U32(Entry.TimeStamp);
    w.U32(ZipStoresCrc(Entry) ? Entry.Crc : 0);
    w.U32(Entry.Zip64 ? ZipMax32 : quint32(Entry.CSize));
    w.U32(Entry.Zip64 ? ZipMax32 : quint32(Entry.USize));
    w.U16(quint16(Entry.Name.size()));
    w.U16(quint16(extra.size()));
    w.Bytes(Entry.Name);
    w.Bytes(extra);
    return out;
}

QByteArray BuildZipCentralHeader(const TZipEntryHeader& Entry)
{
    // A value of exactly 0xFFFFFFFF goes into the zip64 field as well: readers take that value
    // as "see zip64", and would otherwise read the next value in its place.
    const bool bigU = quint64(Entry.USize) >= ZipMax32;
    const bool bigC = quint64(Entry.CSize) >= ZipMax32;
    const bool bigO = quint64(Entry.Offset) >= ZipMax32;
    QByteArray extra;
    if (bigU || bigC || bigO) {
        QByteArray values;
        TLeWriter z(values);
        if (bigU)
            z.U64(quint64(Entry.USize));
        if (bigC)
            z.U64(quint64(Entry.CSize));
        if (bigO)
            z.U64(quint64(Entry.Offset));
        AppendField(extra, ztZip64, values);
    }
    AppendCryptFields(extra, Entry);
    CheckLength(Entry.Name.size());
    CheckLength(extra.size());

    QByteArray out = Header(ZipCentralSignature);
    TLeWriter w(out);
    w.U16(Entry.Version); // made by: host 0
    w.U16(Entry.Version);
    w.U16(Entry.Flags);
    w.U16(Entry.Method);
    w.U32(Entry.TimeStamp);
    w.U32(ZipStoresCrc(Entry) ? Entry.Crc : 0);
    w.U32(bigC ? ZipMax32 : quint32(Entry.CSize));
    w.U32(bigU ? ZipMax32 : quint32(Entry.USize));
    w.U16(quint16(Entry.Name.size()));
    w.U16(quint16(extra.size()));
    w.U16(0); // comment length
    w.U16(Entry.DiskStart);
    w.U16(0); // internal attributes
    w.U32(Entry.ExternalAttr);
    w.U32(bigO ? ZipMax32 : quint32(Entry.Offset));
    w.Bytes(Entry.Name);
    w.Bytes(extra);
    return out;
}

QByteArray BuildZipEndRecord(const TZipEndRecord& Record)
{
    QByteArray out = Header(ZipEndSignature);
    TLeWriter w(out);
    w.U16(Record.ThisDisk);
    w.U16(Record.DirDisk);
    w.U16(Record.DiskEntries);
    w.U16(Record.TotalEntries);
    w.U32(Record.DirSize);
    w.U32(Record.DirOffset);
    w.U16(Record.CommentLength);
    return out;
}

QByteArray BuildZip64EndRecord(const TZip64EndRecord& Record)
{
    QByteArray out = Header(Zip64EndSignature);
    TLeWriter w(out);
    w.U64(Record.RecordSize);
    w.U16(Record.VersionMadeBy);
    w.U16(Record.VersionNeeded);
    w.U32(Record.ThisDisk);
    w.U32(Record.DirDisk);
    w.U64(Record.DiskEntries);
    w.U64(Record.TotalEntries);
    w.U64(Record.DirSize);
    w.U64(Record.DirOffset);
    return out;
}

QByteArray BuildZip64Locator(const TZip64Locator& Locator)
{
    QByteArray out = Header(Zip64LocatorSignature);
    TLeWriter w(out);
    w.U32(Locator.Disk);
    w.U64(Locator.Offset);
    w.U32(Locator.TotalDisks);
    return out;
}

QByteArray BuildZipSpanSignature()
{
    return Header(ZipSpanSignature);
}

bool ZipNeedsZip64End(const TZipDirInfo& Info)
{
    // A directory offset or size of exactly 0xFFFFFFFF would read as "see zip64", and a
    // directory that starts beyond 4 GiB in an earlier part would not fit the end record.
    return Info.EndOffset > qint64(ZipMax32) || Info.EntryCount >= ZipMax16
        || Info.DirSize >= qint64(ZipMax32) || Info.DirOffset >= qint64(ZipMax32);
}

QByteArray BuildZipEndRecords(const TZipDirInfo& Info, bool SingleFile)
{
    QByteArray out;
    const bool zip64 = ZipNeedsZip64End(Info);
    if (zip64) {
        TZip64EndRecord z;
        z.ThisDisk = quint32(Info.LastDisk);
        z.DirDisk = quint32(Info.DirDisk);
        z.DiskEntries = quint64(Info.DiskEntries);
        z.TotalEntries = quint64(Info.EntryCount);
        z.DirSize = quint64(Info.DirSize);
        z.DirOffset = quint64(Info.DirOffset);
        out += BuildZip64EndRecord(z);
        TZip64Locator l;
        l.Disk = quint32(Info.LastDisk);
        l.Offset = quint64(Info.EndOffset);
        l.TotalDisks = quint32(Info.LastDisk + 1);
        out += BuildZip64Locator(l);
    }
    const bool diskMarks = zip64 && !SingleFile;
    const bool manyEntries = Info.EntryCount > ZipMax16;
    TZipEndRecord e;
    e.ThisDisk = diskMarks ? ZipMax16 : quint16(Info.LastDisk);
    e.DirDisk = diskMarks ? ZipMax16 : quint16(Info.DirDisk);
    e.DiskEntries = manyEntries ? ZipMax16 : quint16(Info.DiskEntries);
    e.TotalEntries = manyEntries ? ZipMax16 : quint16(Info.EntryCount);
    e.DirSize = Info.DirSize > qint64(ZipMax32) ? ZipMax32 : quint32(Info.DirSize);
    e.DirOffset = zip64 ? ZipMax32 : quint32(Info.DirOffset);
    out += BuildZipEndRecord(e);
    return out;
}

// ---- Readers ----

int ReadZipCentralHeader(QIODevice* Stream, TZipEntryHeader& Entry)
{
    Entry = TZipEntryHeader();
    try {
        QByteArray fixed;
        if (!ReadExact(Stream, ZipCentralHeaderSize, fixed))
            return rcRead;
        TLeReader r(fixed);
        if (r.U32() != ZipCentralSignature)
            return rcZipSignature;
        Entry.MadeBy = r.U16();
        Entry.Version = r.U16();
        Entry.Flags = r.U16();
        Entry.Method = r.U16();
        Entry.TimeStamp = r.U32();
        Entry.Crc = r.U32();
        TExtraValues v;
        v.CSize = r.U32();
        v.USize = r.U32();
        const quint16 nameLength = r.U16();
        const quint16 extraLength = r.U16();
        Entry.CommentLength = r.U16();
        Entry.DiskStart = r.U16();
        r.U16(); // internal attributes
        Entry.ExternalAttr = r.U32();
        v.Offset = r.U32();
        if (Entry.Method != zmStored && Entry.Method != zmDeflated && Entry.Method != zmAes)
            return rcUnsupported;
        QByteArray extra;
        QByteArray comment; // read past, not kept: the next entry follows it
        if (!ReadExact(Stream, nameLength, Entry.Name) || !ReadExact(Stream, extraLength, extra)
            || !ReadExact(Stream, Entry.CommentLength, comment))
            return rcRead;
        if (!ParseExtraFields(extra, Entry.Name, v, true))
            return rcZipSignature;
        Entry.USize = v.USize;
        Entry.CSize = v.CSize;
        Entry.Offset = v.Offset;
        Entry.Aes = v.Aes;
        Entry.NameRecord = v.NameRecord;
        Entry.UnicodePath = v.UnicodePath;
        Entry.RecordLength = ZipCentralHeaderSize + nameLength + extraLength;
        return rcOK;
    } catch (const std::exception&) {
        return rcRead;
    }
}

bool ReadZipLocalHeader(QIODevice* Stream, TZipFileInfo& Info)
{
    try {
        QByteArray fixed;
        if (!ReadExact(Stream, ZipLocalHeaderSize, fixed))
            return false;
        TLeReader r(fixed);
        if (r.U32() != ZipLocalSignature)
            return false;
        r.U16(); // version needed
        TZipFileInfo info;
        info.Flag = r.U16();
        info.Method = r.U16();
        info.TimeStamp = r.U32();
        info.Crc = r.U32();
        TExtraValues v;
        v.CSize = r.U32();
        v.USize = r.U32();
        const quint16 nameLength = r.U16();
        const quint16 extraLength = r.U16();
        QByteArray name;
        QByteArray extra;
        if (!ReadExact(Stream, nameLength, name) || !ReadExact(Stream, extraLength, extra)
            || !ParseExtraFields(extra, name, v, false))
            return false;
        // A local header does not tell the writer's host; our single-file archives store OEM.
        info.Filename = DecodeName(name, info.Flag, !(info.Flag & zfSingleFile), v.UnicodePath);
        info.CSize = v.CSize;
        info.USize = v.USize;
        info.KeyMode = v.Aes ? v.Aes->Mode : 0;
        if (v.Aes)
            info.AesMethod = v.Aes->Method;
        Info = info;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool ReadZipEndRecord(QIODevice* Stream, TZipEndRecord& Record)
{
    const qint64 size = Stream->size();
    if (size < ZipEndRecordSize)
        return false;
    const qint64 tailStart = std::max<qint64>(0, size - ZipEndSearchSize);
    QByteArray tail;
    if (!Stream->seek(tailStart) || !ReadExact(Stream, size - tailStart, tail))
        return false;
    // From the end backwards, so that an archive without comment is found at once and a
    // signature inside a comment does not count unless its own comment length fits.
    qsizetype pos = tail.size() - ZipEndRecordSize;
    for (; pos >= 0; --pos) {
        const char* p = tail.constData() + pos;
        if (qFromLittleEndian<quint32>(p) == ZipEndSignature
            && pos + ZipEndRecordSize + qFromLittleEndian<quint16>(p + 20) == tail.size())
            break;
    }
    if (pos < 0)
        return false;
    TLeReader r(QByteArrayView(tail).sliced(pos + 4));
    Record.Position = tailStart + pos;
    Record.ThisDisk = r.U16();
    Record.DirDisk = r.U16();
    Record.DiskEntries = r.U16();
    Record.TotalEntries = r.U16();
    Record.DirSize = r.U32();
    Record.DirOffset = r.U32();
    Record.CommentLength = r.U16();
    return true;
}

bool ZipEndShowsZip64(const TZipEndRecord& Record)
{
    return Record.DirOffset == ZipMax32 || Record.DirSize == ZipMax32
        || Record.TotalEntries == ZipMax16;
}

namespace {

qint64 LocatorPosition(qint64 endPosition)
{
    return endPosition - Zip64LocatorSize;
}

} // namespace

bool ReadZip64Locator(QIODevice* Stream, qint64 EndPosition, TZip64Locator& Locator)
{
    const qint64 pos = LocatorPosition(EndPosition);
    QByteArray b;
    if (pos < 0 || !Stream->seek(pos) || !ReadExact(Stream, Zip64LocatorSize, b))
        return false;
    TLeReader r(b);
    if (r.U32() != Zip64LocatorSignature)
        return false;
    Locator.Disk = r.U32();
    Locator.Offset = r.U64();
    Locator.TotalDisks = r.U32();
    return true;
}

bool ReadZip64EndRecord(QIODevice* Stream, quint64 Offset, qint64 EndPosition,
                        TZip64EndRecord& Record)
{
    const qint64 limit = LocatorPosition(EndPosition);
    QByteArray b;
    if (limit < Zip64EndRecordSize || Offset > quint64(limit - Zip64EndRecordSize)
        || !Stream->seek(qint64(Offset)) || !ReadExact(Stream, Zip64EndRecordSize, b))
        return false;
    TLeReader r(b);
    if (r.U32() != Zip64EndSignature)
        return false;
    Record.RecordSize = r.U64();
    // The record, with any data it claims beyond its fixed fields, lies before the locator.
    if (Record.RecordSize < Zip64EndRecordSize - 12
        || Record.RecordSize > quint64(limit) - Offset - 12)
        return false;
    Record.VersionMadeBy = r.U16();
    Record.VersionNeeded = r.U16();
    Record.ThisDisk = r.U32();
    Record.DirDisk = r.U32();
    Record.DiskEntries = r.U64();
    Record.TotalEntries = r.U64();
    Record.DirSize = r.U64();
    Record.DirOffset = r.U64();
    return true;
}

int ReadZipDirInfo(QIODevice* Stream, TZipDirInfo& Info)
{
    TZipEndRecord end;
    if (!ReadZipEndRecord(Stream, end))
        return rcZipSignature;
    TZipDirInfo info;
    if (ZipEndShowsZip64(end)) {
        TZip64Locator locator;
        TZip64EndRecord z;
        if (!ReadZip64Locator(Stream, end.Position, locator)
            || !ReadZip64EndRecord(Stream, locator.Offset, end.Position, z) || z.ThisDisk > ZipMax16
            || z.DirSize > kMaxInt64 || z.DirOffset > kMaxInt64
            || z.TotalEntries > z.DirSize / ZipCentralHeaderSize)
            return rcZipSignature;
        info.Zip64 = true;
        info.LastDisk = int(z.ThisDisk);
        info.DirDisk = quint16(z.DirDisk);
        info.DiskEntries = qint64(z.DiskEntries);
        info.EntryCount = quint32(z.TotalEntries);
        info.DirSize = qint64(z.DirSize);
        info.DirOffset = qint64(z.DirOffset);
        info.EndOffset = qint64(locator.Offset);
    } else {
        info.LastDisk = end.ThisDisk;
        info.DirDisk = end.DirDisk;
        info.DiskEntries = end.DiskEntries;
        info.EntryCount = end.TotalEntries;
        info.DirSize = end.DirSize;
        info.DirOffset = end.DirOffset;
        info.EndOffset = end.Position;
        if (info.EntryCount > info.DirSize / ZipCentralHeaderSize)
            return rcZipSignature;
    }
    if (info.DirDisk > info.LastDisk)
        return rcZipSignature;
    // A directory that starts in an earlier part cannot be measured here; its entries are
    // bounded by the parts they are read from.
    if (info.DirDisk == info.LastDisk) {
        const bool fits
            = info.DirOffset <= info.EndOffset && info.DirSize <= info.EndOffset - info.DirOffset;
        if (!fits || (!info.Zip64 && info.DirOffset + info.DirSize != info.EndOffset))
            return rcZipFormat;
    }
    Info = info;
    return rcOK;
}

qint64 ZipEntryCount(QIODevice* Stream)
{
    qint64 result = -1;
    TZipEndRecord end;
    if (ReadZipEndRecord(Stream, end)) {
        TZip64Locator locator;
        TZip64EndRecord z;
        if (!ZipEndShowsZip64(end))
            result = end.TotalEntries;
        else if (ReadZip64Locator(Stream, end.Position, locator)
                 && ReadZip64EndRecord(Stream, locator.Offset, end.Position, z)
                 && z.TotalEntries <= kMaxInt64)
            result = qint64(z.TotalEntries);
    }
    Stream->seek(0);
    return result;
}

bool SkipZipSpanSignature(QIODevice* Stream)
{
    const qint64 start = Stream->pos();
    QByteArray b;
    if (ReadExact(Stream, 4, b) && qFromLittleEndian<quint32>(b.constData()) == ZipSpanSignature)
        return true;
    Stream->seek(start);
    return false;
}

// ---- Entry names ----

QByteArray EncodeZipName(QStringView Name, bool& Utf8)
{
    Utf8 = !IsOemName(Name);
    return Utf8 ? Name.toUtf8() : AnsiToOemName(EncodeCp1252(Name));
}

QByteArray EncodeZipOemName(QStringView Name)
{
    return AnsiToOemName(EncodeCp1252(Name));
}

QString DecodeZipName(QByteArrayView Name, bool Utf8)
{
    QString name = Utf8 ? QString::fromUtf8(Name) : DecodeOemName(Name);
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return name;
}

QString DecodeZipName(const TZipEntryHeader& Entry)
{
    return DecodeName(Entry.Name, Entry.Flags, !ZipHostStoresOem(Entry.MadeBy >> 8),
                      Entry.UnicodePath);
}

QString ZipListName(QByteArrayView Name, bool Utf8)
{
    return ListName(DecodeZipName(Name, Utf8));
}

QString ZipListName(const TZipEntryHeader& Entry)
{
    return ListName(DecodeZipName(Entry));
}

// ---- Encrypted names ----

QByteArray ZipNumberName(quint32 Number)
{
    return QByteArray::number(Number, 16).toUpper().rightJustified(8, '0');
}

QByteArray BuildZipNameRecord(QByteArrayView Name)
{
    CheckLength(Name.size());
    QByteArray out;
    TLeWriter w(out);
    w.U16(quint16(Name.size()));
    w.Bytes(Name);
    // Short names are padded so that the record does not tell the name's length.
    for (qsizetype i = Name.size(); i < 31; ++i)
        w.U8(quint8(33 + QRandomGenerator::global()->bounded(64)));
    return out;
}

bool ParseZipNameRecord(QByteArrayView Plain, QByteArray& Name)
{
    if (Plain.size() < 2)
        return false;
    const quint16 length = qFromLittleEndian<quint16>(Plain.data());
    if (length > Plain.size() - 2)
        return false;
    Name = Plain.sliced(2, length).toByteArray();
    return true;
}

bool EncryptZipName(TEncryption& Encryption, QByteArrayView Name, QByteArray& Buffer)
{
    QByteArray plain = BuildZipNameRecord(Name);
    QBuffer source(&plain);
    QBuffer dest;
    if (!source.open(QIODevice::ReadOnly) || !dest.open(QIODevice::WriteOnly)
        || !Encryption.EncryptStream(&source, &dest, false))
        return false;
    Buffer = dest.data();
    return true;
}

bool DecryptZipName(TEncryption& Encryption, const QByteArray& Buffer, QByteArray& Name)
{
    QBuffer source;
    source.setData(Buffer);
    QBuffer dest;
    if (!source.open(QIODevice::ReadOnly) || !dest.open(QIODevice::WriteOnly)
        || !Encryption.DecryptStream(&source, &dest, Buffer.size(), false))
        return false;
    return ParseZipNameRecord(dest.data(), Name);
}

} // namespace qv
