// libFuzzer target for the zip record readers. Each input is taken as the last part of an
// archive (end records, directory with entry comments, the local headers the entries point
// to), and from its first byte as one central entry, one local header and one encrypted-name
// record.
//
// Built and run by tools/fuzz/run; by hand, from the repository root:
//   clang++ -std=c++20 -g -O1 -fPIC -fsanitize=fuzzer,address,undefined -Ilib \
//     $(pkg-config --cflags Qt6Core) tools/fuzz/ZipRecordFuzz.cpp lib/files/ZipFormat.cpp \
//     lib/files/OemNames.cpp lib/files/AesLib.cpp lib/platform/CodePage.cpp \
//     lib/platform/Gettext.cpp $(pkg-config --libs Qt6Core) -lcrypto -o build/ZipRecordFuzz
//   mkdir -p build/zip-corpus && build/ZipRecordFuzz -max_total_time=60 build/zip-corpus
// A few small archives (zip, python's zipfile) in the corpus folder make a good start.

#include "files/ZipFormat.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>

using namespace qv;

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

void ReadArchive(QBuffer& b)
{
    TZipDirInfo dir;
    if (ReadZipDirInfo(&b, dir) != rcOK)
        return;
    Check(dir.EntryCount <= dir.DirSize / ZipCentralHeaderSize);
    Check(dir.DirDisk != dir.LastDisk || dir.DirOffset + dir.DirSize <= b.size());
    if (!b.seek(dir.DirOffset))
        return;
    for (qint64 i = 0; i < dir.EntryCount; ++i) {
        const qint64 start = b.pos();
        TZipEntryHeader e;
        if (ReadZipCentralHeader(&b, e) != rcOK)
            return;
        const qint64 length = e.RecordLength + e.CommentLength;
        Check(b.pos() - start == length && e.CSize >= 0 && e.USize >= 0 && e.Offset >= 0);
        ZipListName(e.Name, e.Flags & zfUtf8Name);
        ZipListName(e);
        TZipFileInfo info;
        if (b.seek(e.Offset) && ReadZipLocalHeader(&b, info))
            Check(info.CSize >= 0 && info.USize >= 0);
        b.seek(start + length);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes
        = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer b;
    b.setData(bytes);
    b.open(QIODevice::ReadOnly);

    ReadArchive(b);
    Check(ZipEntryCount(&b) >= -1 && b.pos() == 0);

    TZipEntryHeader e;
    (void)ReadZipCentralHeader(&b, e);
    b.seek(0);
    SkipZipSpanSignature(&b);
    TZipFileInfo info;
    ReadZipLocalHeader(&b, info);

    QByteArray name;
    if (ParseZipNameRecord(bytes, name))
        Check(name.size() + 2 <= bytes.size());
    ZipListName(bytes, size & 1);
    return 0;
}
