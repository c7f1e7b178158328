/*
 * Reads the names of the shared libraries an ELF file asks for, without loading it. The path leads
 * from the file header to the program headers, from there to the dynamic segment, and through its
 * string table to the names. TElfReader does all the file access and hides the byte order, while
 * the 32-bit and 64-bit layouts are told apart by the caller. Init has to succeed before Value is
 * used, because it sets the byte order.
 */
#include "platform/ElfFile.h"

#include <QFile>

#include <elf.h>

namespace qv {

namespace {

// Reads the file in pieces at checked offsets: a damaged or hostile file gives False, never a
// read outside what it holds.
class TElfReader
{
public:
    explicit TElfReader(QFile& file)
        : FFile(file)
    {
    }

    bool Init()
    {
        const QByteArray id = Read(0, EI_NIDENT);
        if (id.size() != EI_NIDENT || memcmp(id.constData(), ELFMAG, SELFMAG) != 0)
            return false;
        if (id[EI_CLASS] != ELFCLASS32 && id[EI_CLASS] != ELFCLASS64)
            return false;
        if (id[EI_DATA] != ELFDATA2LSB && id[EI_DATA] != ELFDATA2MSB)
            return false;
        F64 = id[EI_CLASS] == ELFCLASS64;
        FBig = id[EI_DATA] == ELFDATA2MSB;
        return true;
    }

    bool Is64() const { return F64; }

    // An empty result means failure to the callers, and a read of size 0 gives the same. Offset is
    // compared with the file size before it is subtracted, so the unsigned difference cannot wrap.
    // The limit of 16 MiB keeps a size field in the file from causing a huge allocation.
    QByteArray Read(quint64 offset, quint64 size)
    {
        if (size > (16u << 20) || offset > quint64(FFile.size())
            || size > quint64(FFile.size()) - offset || !FFile.seek(qint64(offset)))
            return QByteArray();
        QByteArray data = FFile.read(qint64(size));
        return data.size() == qsizetype(size) ? data : QByteArray();
    }

    // An unsigned value of Size bytes at Pos of Data, in the file's byte order.
    quint64 Value(const QByteArray& data, qsizetype pos, int size) const
    {
        // Goes from the most significant byte down: the bytes 34 12 in a little-endian file are
        // taken as 12, then 34, and give 0x1234. Pos + Size must lie within Data; that is up to
        // the caller.
        quint64 v = 0;
        for (int i = 0; i < size; ++i) {
            const quint64 b = uchar(data[pos + (FBig ? i : size - 1 - i)]);
            v = v << 8 | b;
        }
        return v;
    }

private:
    QFile& FFile;
    bool F64 = false;
    bool FBig = false;
};

// The program header fields needed here, widened to 64 bits for both file classes.
struct TSegment
{
    quint64 Type;
    quint64 Offset;
    quint64 VAddr;
    quint64 FileSize;
};

} // namespace

// Needed keeps the order of the entries in the file. It is to be used only on True: names added
// before a bad entry stay in it on False. A file without a dynamic segment gives False, one with
// such a segment but no needed libraries gives True and an empty list.
bool ReadElfNeeded(const QString& fileName, QStringList& needed)
{
    needed.clear();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    TElfReader r(file);
    if (!r.Init())
        return false;
    const bool is64 = r.Is64();
    const QByteArray header = r.Read(0, is64 ? sizeof(Elf64_Ehdr) : sizeof(Elf32_Ehdr));
    if (header.isEmpty())
        return false;
    const int word = is64 ? 8 : 4;
    // e_phoff follows e_entry; e_phentsize and e_phnum sit after e_flags and e_ehsize.
    const quint64 phOff = r.Value(header, 24 + word, word);
    // Gives 54 for a 64-bit file and 42 for a 32-bit one.
    const qsizetype phSizePos = 24 + 3 * word + 4 + 2;
    const quint64 phEntSize = r.Value(header, phSizePos, 2);
    const quint64 phNum = r.Value(header, phSizePos + 2, 2);
    const quint64 minEntSize = is64 ? sizeof(Elf64_Phdr) : sizeof(Elf32_Phdr);
    // Larger entries are accepted, as the size is used as the stride; smaller ones would let the
    // field reads below run past the table.
    if (phNum == 0 || phEntSize < minEntSize)
        return false;
    // Both factors are 16-bit values, so the product cannot overflow.
    const QByteArray table = r.Read(phOff, phEntSize * phNum);
    if (table.isEmpty())
        return false;

    QList<TSegment> loads;
    TSegment dynamic {PT_NULL, 0, 0, 0};
    for (quint64 i = 0; i < phNum; ++i) {
        const qsizetype at = qsizetype(i * phEntSize);
        TSegment s;
        s.Type = r.Value(table, at, 4);
        // The 64-bit layout has the flags right after the type, the 32-bit one has them near the
        // end, so the offsets differ by more than the word size.
        if (is64) {
            s.Offset = r.Value(table, at + 8, 8);
            s.VAddr = r.Value(table, at + 16, 8);
            s.FileSize = r.Value(table, at + 32, 8);
        } else {
            s.Offset = r.Value(table, at + 4, 4);
            s.VAddr = r.Value(table, at + 8, 4);
            s.FileSize = r.Value(table, at + 16, 4);
        }
        if (s.Type == PT_LOAD)
            loads.append(s);
        else if (s.Type == PT_DYNAMIC)
            dynamic = s;
    }
    if (dynamic.Type != PT_DYNAMIC)
        return false;
    const QByteArray dyn = r.Read(dynamic.Offset, dynamic.FileSize);
    if (dyn.isEmpty())
        return false;

    // The entries name the string table by its address in memory and the libraries by offsets
    // into it.
    const int entSize = 2 * word;
    // Offsets are only collected here, because the string table's entry may come after the names.
    QList<quint64> names;
    quint64 strTab = 0;
    quint64 strSize = 0;
    bool haveStrTab = false;
    for (qsizetype at = 0; at + entSize <= dyn.size(); at += entSize) {
        const quint64 tag = r.Value(dyn, at, word);
        const quint64 val = r.Value(dyn, at + word, word);
        if (tag == DT_NULL)
            break;
        if (tag == DT_NEEDED)
            names.append(val);
        else if (tag == DT_STRTAB) {
            strTab = val;
            haveStrTab = true;
        } else if (tag == DT_STRSZ)
            strSize = val;
    }
    if (!haveStrTab || strSize == 0)
        return names.isEmpty();
    quint64 strOffset = 0;
    bool mapped = false;
    for (const TSegment& s : loads) {
        // The first test keeps the subtraction from wrapping. With VAddr 0x400000, Offset 0x1000
        // and a table at 0x400318, the strings start at 0x1318 in the file.
        if (strTab >= s.VAddr && strTab - s.VAddr < s.FileSize) {
            strOffset = s.Offset + (strTab - s.VAddr);
            // The table may not reach past the bytes this segment has in the file.
            strSize = qMin(strSize, s.FileSize - (strTab - s.VAddr));
            mapped = true;
            break;
        }
    }
    if (!mapped)
        return false;
    const QByteArray strings = r.Read(strOffset, strSize);
    if (strings.isEmpty())
        return false;
    for (quint64 off : names) {
        if (off >= quint64(strings.size()))
            return false;
        // A name has to end inside the table; one without its NUL fails the whole file.
        const qsizetype end = strings.indexOf('\0', qsizetype(off));
        if (end < 0)
            return false;
        needed.append(QString::fromUtf8(strings.mid(qsizetype(off), end - qsizetype(off))));
    }
    return true;
}

} // namespace qv
