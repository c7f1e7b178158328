/*
 * Reads zip archives from a byte array without touching the disk. Open finds the end record, walks
 * the central directory and keeps the headers together with the shared archive bytes; Read then
 * uses a kept header to find, unpack and check one entry. Sizes, method and checksum are taken
 * from the central directory, and the local header serves to reach the data. Open must succeed
 * before Read can return anything, and a failed Open leaves the reader closed.
 */
#include "controls/MemZipReader.h"

#include "files/ZStreams.h"

#include <QBuffer>
#include <QtEndian>

#include <zlib.h>

namespace qv {

namespace {

// Where the end record begins: the last signature whose comment length reaches exactly to the
// end of the data. -1 without one.
qsizetype FindEndRecord(const QByteArray& data)
{
    // The comment length is a 16-bit field, so the record starts at most 65535 bytes before the
    // last possible place. For data shorter than the record, last is negative and first is 0, so
    // the loop does not run.
    const qsizetype last = data.size() - ZipEndRecordSize;
    const qsizetype first = qMax<qsizetype>(0, last - 0xFFFF);
    for (qsizetype pos = last; pos >= first; --pos) {
        const auto* p = reinterpret_cast<const uchar*>(data.constData()) + pos;
        if (qFromLittleEndian<quint32>(p) == ZipEndSignature
            && pos + ZipEndRecordSize + qFromLittleEndian<quint16>(p + 20) == data.size())
            return pos;
    }
    return -1;
}

} // namespace

bool TMemZipReader::Open(const QByteArray& data)
{
    // The old archive is dropped first, so every failure below leaves an empty reader.
    Close();
    const qsizetype endPos = FindEndRecord(data);
    if (endPos < 0)
        return false;
    // The record readers expect the end record last and without comment: a commented archive
    // is read from a copy that leaves the comment out.
    QByteArray archive = QByteArray::fromRawData(data.constData(), endPos + ZipEndRecordSize);
    // Up to here archive only points at the caller's bytes. The shortened copy owns its bytes, so
    // clearing the comment length in it leaves Data unchanged.
    if (archive.size() != data.size()) {
        archive = data.left(endPos + ZipEndRecordSize);
        archive[endPos + 20] = 0;
        archive[endPos + 21] = 0;
    }
    QBuffer buffer(&archive);
    buffer.open(QIODevice::ReadOnly);
    TZipDirInfo info;
    // Any disk number other than 0 means an archive split into parts, which is refused.
    if (ReadZipDirInfo(&buffer, info) != rcOK || info.LastDisk != 0 || info.DirDisk != 0
        || !buffer.seek(info.DirOffset))
        return false;

    QList<TEntry> entries;
    for (qint64 i = 0; i < info.EntryCount; ++i) {
        const qint64 start = buffer.pos();
        TZipEntryHeader header;
        if (ReadZipCentralHeader(&buffer, header) != rcOK)
            return false;
        // The entry comment is not part of the record the reader reads.
        const auto* fixed = reinterpret_cast<const uchar*>(archive.constData()) + start;
        // The comment length stands at offset 32 of a central header; without skipping the comment
        // the next header would be read from the wrong place.
        const quint16 commentLength = qFromLittleEndian<quint16>(fixed + 32);
        if (!buffer.seek(start + header.RecordLength + commentLength))
            return false;
        entries.append({DecodeZipName(header.Name, header.Flags & zfUtf8Name), header});
    }
    // Set only after the whole directory was read. The offsets in the headers also fit the
    // original data, since the copy differs only from the end record on.
    FData = data;
    FEntries = entries;
    FOpen = true;
    return true;
}

void TMemZipReader::Close()
{
    FData.clear();
    FEntries.clear();
    FOpen = false;
}

QString TMemZipReader::Name(int index) const
{
    return index >= 0 && index < Count() ? FEntries[index].Name : QString();
}

int TMemZipReader::IndexOf(const QString& name) const
{
    // With duplicate names the first entry wins.
    for (int i = 0; i < Count(); ++i) {
        if (FEntries[i].Name == name)
            return i;
    }
    return -1;
}

bool TMemZipReader::Read(int index, QByteArray& bytes, qint64 maxSize) const
{
    bytes.clear();
    // Also catches the -1 that the overload by name passes on for an unknown name.
    if (index < 0 || index >= Count())
        return false;
    const TZipEntryHeader& entry = FEntries[index].Header;
    // The stated size is checked before memory is reserved for it.
    if ((entry.Flags & zfEncrypted) || entry.USize > maxSize || entry.CSize < 0
        || (entry.Method != zmStored && entry.Method != zmDeflated))
        return false;

    QBuffer buffer;
    buffer.setData(FData);
    buffer.open(QIODevice::ReadOnly);
    TZipFileInfo local;
    if (!buffer.seek(entry.Offset) || !ReadZipLocalHeader(&buffer, local)
        || entry.CSize > buffer.size() - buffer.pos())
        return false;

    QByteArray out;
    if (entry.Method == zmStored) {
        if (entry.CSize != entry.USize)
            return false;
        out = buffer.read(entry.CSize);
    } else {
        try {
            // Negative window bits mean raw deflate data without a zlib header, as zip entries
            // hold it.
            TZDecompressionStream inflater(&buffer, entry.CSize, -15);
            // One byte more than stated shows an entry longer than its directory says.
            out.resize(entry.USize + 1);
            qint64 done = 0;
            // A read may deliver less than asked for. For a stated size of 100 the buffer holds
            // 101 bytes; ending with 99 or 101 both fail the size test below.
            while (done < out.size()) {
                const qint64 n = inflater.Read(out.data() + done, out.size() - done);
                if (n <= 0)
                    break;
                done += n;
            }
            out.truncate(done);
        } catch (const EZLibError&) {
            return false;
        }
    }
    if (out.size() != entry.USize)
        return false;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(out.constData()), uInt(out.size()));
    if (crc != entry.Crc)
        return false;
    // The result is handed over after the size and CRC tests, so a failed call leaves Bytes empty.
    bytes = out;
    return true;
}

bool TMemZipReader::Read(const QString& name, QByteArray& bytes, qint64 maxSize) const
{
    return Read(IndexOf(name), bytes, maxSize);
}

} // namespace qv
