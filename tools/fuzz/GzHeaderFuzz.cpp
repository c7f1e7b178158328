// libFuzzer entry point for the single-file header readers, over memory.
#include "files/GzFormat.h"

#include <QBuffer>

#include <cstdint>
#include <cstdlib>

namespace {

void Require(bool condition)
{
    if (!condition)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    {
        // Each reader gets a buffer of its own, so both start at byte 0.
        QBuffer in;
        in.setData(bytes);
        in.open(QIODevice::ReadOnly);
        QString name;
        quint32 time = 0;
        int keyMode = 0;
        qint64 cSize = 0, uSize = 0;
        const int r = qv::ReadGzHeader(&in, name, time, keyMode, cSize, uSize);
        Require(r == 0 || r == 4 || r == 8);
        Require(in.pos() <= in.size());
        if (r == 0) {
            // A successful read leaves the data and the trailer inside the stream.
            Require(cSize >= 0 && uSize >= 0);
            // With the position at 20 in a stream of 100 bytes, cSize may be at most 80 less the
            // trailer.
            Require(in.pos() + cSize + qv::GzTrailerSize <= in.size());
            Require(!name.contains(u'/') && !name.contains(u'\\'));
            Require(name != u"." && name != u"..");
            // An empty name passes the checks above, yet SafeGzName must still return one that is
            // not empty.
            const QString safe = qv::SafeGzName(name, QStringLiteral("/d/fuzz.gz"));
            Require(!safe.isEmpty() && !safe.contains(u'/'));
            QString msg;
            // The bound checked above keeps this position from being negative.
            in.seek(in.size() - qv::GzTrailerSize);
            const int t = qv::CheckGzTrailer(&in, uSize, 0, uSize, msg);
            // Nothing is unpacked here, so the trailer may or may not agree with the values passed
            // in; both results are accepted and any other is a finding.
            Require(t == 0 || t == 265);
        }
    }
    {
        QBuffer in;
        in.setData(bytes);
        in.open(QIODevice::ReadOnly);
        quint8 keyMode = 0;
        qv::TEncFileHeader header;
        if (qv::ReadEncFileHeader(&in, keyMode, header))
            Require(keyMode <= 3 && in.pos() <= in.size());
    }
    return 0;
}
