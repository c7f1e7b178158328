/*
 * Reads ELF files as plain bytes, without loading or running them, to fetch one section by name or
 * to list the libraries a program needs. Both public functions clear the output, open the file
 * through OpenProgramFile and hand it to a TElfReader, then clear the output again on failure so
 * that no partial result gets out. Inside the reader ReadIdent has to come first: it sets the
 * class and byte order with which Get decodes later numbers. Find then goes through the section
 * table, Needed through the program headers and the dynamic entries.
 */
#include "platform/VersionRecord.h"

#include "platform/RegularFile.h"

#include <QFile>
#include <QList>
#include <QtEndian>

#include <algorithm>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace {

// Every offset and count comes from the file and is checked against its size before use, so a
// damaged or hostile file can only make the lookup fail.
class TElfReader
{
public:
    // Keeps a reference, so the file must stay open and outlive the reader. The size is taken once
    // here, and Read measures its ranges against it.
    explicit TElfReader(QFile& file)
        : FFile(file)
        , FSize(quint64(file.size()))
    {
    }

    bool Find(const QByteArray& name, QByteArray& content, qint64 maxSize);
    bool Needed(QStringList& needed);

private:
    // One section header in a form common to both classes: the 32-bit class has narrower offsets
    // and sizes, which are widened here.
    struct TSection
    {
        quint32 Name = 0;
        quint32 Type = 0;
        quint64 Offset = 0;
        quint64 Size = 0;
        quint32 Link = 0;
    };

    // A section of this type takes no bytes in the file, so its offset and size describe nothing
    // that could be read.
    static constexpr quint32 ShtNoBits = 8;
    static constexpr quint32 ShnXIndex = 0xFFFF;
    // Upper limit for one table read into memory. With 64-byte entries it allows 16777216 / 64 =
    // 262144 sections. The content that Find returns is limited by maxSize instead.
    static constexpr quint64 MaxTable = 16 * 1024 * 1024;
    static constexpr quint32 PtLoad = 1;
    static constexpr quint32 PtDynamic = 2;
    static constexpr quint64 DtNull = 0;
    static constexpr quint64 DtNeeded = 1;
    static constexpr quint64 DtStrTab = 5;
    static constexpr quint64 DtStrSize = 10;

    // Reads 52 bytes first, the whole header of the 32-bit class, and for the 64-bit class reads
    // again to get its 64. The magic is written as two literals because the E of "ELF" would
    // otherwise be taken as another hex digit of \x7F.
    bool ReadIdent(QByteArray& header)
    {
        if (!Read(0, 52, header)
            || !header.startsWith("\x7F"
                                  "ELF"))
            return false;
        const char cls = header.at(4), data = header.at(5);
        if ((cls != 1 && cls != 2) || (data != 1 && data != 2))
            return false;
        F64 = cls == 2;
        FBigEndian = data == 2;
        return !F64 || Read(0, 64, header);
    }
    bool Read(quint64 offset, quint64 size, QByteArray& out) const
    {
        // The size is compared with what is left after the offset, since offset + size could wrap
        // around. With a file of 100 bytes, offset 90 and size 20 fail because 20 > 10.
        if (offset > FSize || size > FSize - offset || !FFile.seek(qint64(offset)))
            return false;
        out = FFile.read(qint64(size));
        // A short read counts as failure, but out then holds the bytes that did arrive.
        return quint64(out.size()) == size;
    }
    // Decodes an unsigned number in the file's byte order; a width other than 2 or 4 is read as 8
    // bytes. There is no range check here, so callers must have made sure that the buffer covers
    // offset + width.
    quint64 Get(const QByteArray& data, int offset, int width) const
    {
        const auto* p = reinterpret_cast<const uchar*>(data.constData()) + offset;
        switch (width) {
        case 2:
            return FBigEndian ? qFromBigEndian<quint16>(p) : qFromLittleEndian<quint16>(p);
        case 4:
            return FBigEndian ? qFromBigEndian<quint32>(p) : qFromLittleEndian<quint32>(p);
        default:
            return FBigEndian ? qFromBigEndian<quint64>(p) : qFromLittleEndian<quint64>(p);
        }
    }
    // Needs FEntrySize set and a table that holds the entry at index. In the 64-bit class the
    // offset is at 8 + 2 * 8 = 24, the size at 32 and the link at 40; in the 32-bit class they are
    // at 16, 20 and 24.
    TSection Section(const QByteArray& table, quint64 index) const
    {
        const int base = int(index * FEntrySize);
        const int word = F64 ? 8 : 4;
        TSection s;
        s.Name = quint32(Get(table, base, 4));
        s.Type = quint32(Get(table, base + 4, 4));
        // sh_flags and sh_addr lie between the type and the offset.
        const int offsetAt = base + 8 + 2 * word;
        s.Offset = Get(table, offsetAt, word);
        s.Size = Get(table, offsetAt + word, word);
        s.Link = quint32(Get(table, offsetAt + 2 * word, 4));
        return s;
    }

    QFile& FFile;
    quint64 FSize;
    bool F64 = false;
    bool FBigEndian = false;
    // Set by Find from the header before it calls Section; Needed works with an entry size of its
    // own.
    quint64 FEntrySize = 0;
};

bool TElfReader::Find(const QByteArray& name, QByteArray& content, qint64 maxSize)
{
    QByteArray header;
    if (!ReadIdent(header))
        return false;

    // e_shoff, e_shentsize, e_shnum and e_shstrndx of the two classes.
    const quint64 tableOffset = F64 ? Get(header, 0x28, 8) : Get(header, 0x20, 4);
    // The file's own entry size is used as the step, so larger entries work too. One smaller than
    // the known fields is refused below, as Section would read past the end of the last entry.
    FEntrySize = Get(header, F64 ? 0x3A : 0x2E, 2);
    quint64 count = Get(header, F64 ? 0x3C : 0x30, 2);
    quint64 strIndex = Get(header, F64 ? 0x3E : 0x32, 2);
    if (tableOffset == 0 || FEntrySize < quint64(F64 ? 64 : 40))
        return false;

    // With many sections the real count and string-table index live in section 0.
    QByteArray table;
    if (count == 0 || strIndex == ShnXIndex) {
        if (!Read(tableOffset, FEntrySize, table))
            return false;
        const TSection first = Section(table, 0);
        if (count == 0)
            count = first.Size;
        if (strIndex == ShnXIndex)
            strIndex = first.Link;
    }
    // The division comes before the product is formed, so count * FEntrySize stays within MaxTable
    // and an index fits an int in Section.
    if (count == 0 || count > MaxTable / FEntrySize || strIndex >= count
        || !Read(tableOffset, count * FEntrySize, table))
        return false;

    const TSection strings = Section(table, strIndex);
    QByteArray names;
    if (strings.Type == ShtNoBits || strings.Size > MaxTable
        || !Read(strings.Offset, strings.Size, names))
        return false;

    for (quint64 i = 0; i < count; ++i) {
        const TSection s = Section(table, i);
        if (s.Name >= quint64(names.size()))
            continue;
        // Names are NUL-terminated strings inside one block. A name without its end is skipped,
        // and the comparison takes the whole name, so ".qvversion2" does not match ".qvversion".
        const qsizetype end = names.indexOf('\0', s.Name);
        if (end < 0 || names.mid(s.Name, end - s.Name) != name)
            continue;
        // The first section with the name decides: if it has no bytes in the file or is too large,
        // the search ends there instead of trying a later one of the same name.
        if (s.Type == ShtNoBits || s.Size > quint64(maxSize))
            return false;
        return Read(s.Offset, s.Size, content);
    }
    return false;
}

bool TElfReader::Needed(QStringList& needed)
{
    QByteArray header;
    if (!ReadIdent(header))
        return false;
    // e_phoff, e_phentsize and e_phnum of the two classes.
    const quint64 tableOffset = F64 ? Get(header, 0x20, 8) : Get(header, 0x1C, 4);
    const quint64 entrySize = Get(header, F64 ? 0x36 : 0x2A, 2);
    const quint64 count = Get(header, F64 ? 0x38 : 0x2C, 2);
    QByteArray table;
    if (count == 0 || entrySize < quint64(F64 ? 56 : 32) || count > MaxTable / entrySize
        || !Read(tableOffset, count * entrySize, table))
        return false;

    struct TSegment
    {
        quint64 Offset = 0;
        quint64 Address = 0;
        quint64 Size = 0;
    };
    // The loadable segments are kept because they are what turns an address in memory into a
    // position in the file.
    QList<TSegment> loads;
    std::optional<TSegment> dynamic;
    for (quint64 i = 0; i < count; ++i) {
        const int base = int(i * entrySize);
        const quint32 type = quint32(Get(table, base, 4));
        // p_offset, p_vaddr and p_filesz; the 64-bit class keeps p_flags before the offset.
        TSegment seg;
        seg.Offset = F64 ? Get(table, base + 8, 8) : Get(table, base + 4, 4);
        seg.Address = F64 ? Get(table, base + 16, 8) : Get(table, base + 8, 4);
        seg.Size = F64 ? Get(table, base + 32, 8) : Get(table, base + 16, 4);
        if (type == PtLoad)
            loads.append(seg);
        else if (type == PtDynamic)
            dynamic = seg;
    }
    if (!dynamic)
        return true; // a static program
    QByteArray entries;
    if (dynamic->Size > MaxTable || !Read(dynamic->Offset, dynamic->Size, entries))
        return false;

    // The entries give the string table by its address in memory and the libraries as offsets
    // into it.
    const int word = F64 ? 8 : 4;
    // The string table's address may come after the entries that refer to it, so the offsets are
    // collected here and resolved once the loop is done.
    QList<quint64> names;
    std::optional<quint64> strAddress;
    quint64 strSize = 0;
    for (int at = 0; at + 2 * word <= entries.size(); at += 2 * word) {
        const quint64 tag = Get(entries, at, word);
        const quint64 value = Get(entries, at + word, word);
        if (tag == DtNull)
            break;
        if (tag == DtNeeded)
            names.append(value);
        else if (tag == DtStrTab)
            strAddress = value;
        else if (tag == DtStrSize)
            strSize = value;
    }
    if (names.isEmpty())
        return true;
    if (!strAddress)
        return false;
    QByteArray strings;
    // Finds the segment whose bytes in the file cover the address. With a segment at address
    // 0x1000 and file offset 0x200, a string table at 0x1080 is read from 0x280.
    const auto seg = std::find_if(loads.begin(), loads.end(), [&](const TSegment& l) {
        return *strAddress >= l.Address && *strAddress - l.Address < l.Size;
    });
    if (seg == loads.end()
        || !Read(seg->Offset + (*strAddress - seg->Address),
                 qMin(qMin(strSize, seg->Size - (*strAddress - seg->Address)), MaxTable), strings))
        return false;
    for (quint64 offset : names) {
        // One bad offset fails the whole call, even with names already appended; ReadElfNeeded
        // clears those.
        const qsizetype end = offset < quint64(strings.size()) ? strings.indexOf('\0', offset) : -1;
        if (end < 0)
            return false;
        needed.append(QString::fromUtf8(strings.mid(qsizetype(offset), end - qsizetype(offset))));
    }
    return true;
}

// Opens FileName for a reader when it is a regular file: a named pipe or a device in the place
// of the program must not hang or feed the reader.
bool OpenProgramFile(const QString& fileName, QFile& file)
{
    quint32 code = 0;
    const int fd = OpenRegularFile(fileName, code);
    if (fd < 0)
        return false;
    // With AutoCloseHandle the QFile owns the descriptor once open succeeds; until then it is
    // still ours to close.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

} // namespace

bool ReadElfNeeded(const QString& fileName, QStringList& needed)
{
    needed.clear();
    QFile file;
    if (!OpenProgramFile(fileName, file))
        return false;
    TElfReader reader(file);
    if (reader.Needed(needed))
        return true;
    needed.clear();
    return false;
}

bool ReadElfSection(const QString& fileName, const QByteArray& sectionName, QByteArray& content,
                    qint64 maxSize)
{
    content.clear();
    QFile file;
    if (!OpenProgramFile(fileName, file))
        return false;
    TElfReader reader(file);
    if (reader.Find(sectionName, content, maxSize))
        return true;
    content.clear();
    return false;
}

} // namespace qv
