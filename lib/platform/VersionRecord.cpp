#include "platform/VersionRecord.h"

#include "platform/RegularFile.h"

#include <QFile>
#include <QtEndian>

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
    explicit TElfReader(QFile& file)
        : FFile(file)
        , FSize(quint64(file.size()))
    {
    }

    bool Find(const QByteArray& name, QByteArray& content, qint64 maxSize);

private:
    struct TSection
    {
        quint32 Name = 0;
        quint32 Type = 0;
        quint64 Offset = 0;
        quint64 Size = 0;
        quint32 Link = 0;
    };

    static constexpr quint32 ShtNoBits = 8;
    static constexpr quint32 ShnXIndex = 0xFFFF;
    static constexpr quint64 MaxTable = 16 * 1024 * 1024;

    bool Read(quint64 offset, quint64 size, QByteArray& out) const
    {
        if (offset > FSize || size > FSize - offset || !FFile.seek(qint64(offset)))
            return false;
        out = FFile.read(qint64(size));
        return quint64(out.size()) == size;
    }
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
    quint64 FEntrySize = 0;
};

bool TElfReader::Find(const QByteArray& name, QByteArray& content, qint64 maxSize)
{
    QByteArray header;
    if (!Read(0, 52, header)
        || !header.startsWith("\x7F"
                              "ELF"))
        return false;
    const char cls = header.at(4), data = header.at(5);
    if ((cls != 1 && cls != 2) || (data != 1 && data != 2))
        return false;
    F64 = cls == 2;
    FBigEndian = data == 2;
    if (F64 && !Read(0, 64, header))
        return false;

    // e_shoff, e_shentsize, e_shnum and e_shstrndx of the two classes.
    const quint64 tableOffset = F64 ? Get(header, 0x28, 8) : Get(header, 0x20, 4);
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
        const qsizetype end = names.indexOf('\0', s.Name);
        if (end < 0 || names.mid(s.Name, end - s.Name) != name)
            continue;
        if (s.Type == ShtNoBits || s.Size > quint64(maxSize))
            return false;
        return Read(s.Offset, s.Size, content);
    }
    return false;
}

} // namespace

bool ReadElfSection(const QString& fileName, const QByteArray& sectionName, QByteArray& content,
                    qint64 maxSize)
{
    content.clear();
    // Only a regular file: a named pipe or a device in the place of the program must not hang
    // or feed the reader.
    quint32 code = 0;
    const int fd = OpenRegularFile(fileName, code);
    if (fd < 0)
        return false;
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    TElfReader reader(file);
    if (reader.Find(sectionName, content, maxSize))
        return true;
    content.clear();
    return false;
}

} // namespace qv
