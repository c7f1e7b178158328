/*
 * Builds test input in memory: seeded random bytes, text that shrinks well, and from these raw
 * deflate, encrypted and gzip-framed data. The builders run the library's own compressor, cipher
 * and header writers, so reading their output back shows that both sides agree, not that another
 * program could read it. MakeGz stacks the others: it deflates first, encrypts only when a key
 * mode is given, and then adds the trailer.
 */
#pragma once

#include "files/AesLib.h"
#include "files/GzFormat.h"
#include "files/ZStreams.h"

#include <QBuffer>
#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

namespace qv::test {

// Reproducible incompressible bytes.
inline QByteArray RandomBytes(qsizetype size, unsigned seed)
{
    std::mt19937 gen(seed);
    QByteArray b(size, Qt::Uninitialized);
    for (auto& c : b)
        c = char(gen());
    return b;
}

// Reproducible text that deflates well.
inline QByteArray Compressible(qsizetype size)
{
    QByteArray b;
    b.reserve(size);
    // The last line added may run past size, which is why the result is cut afterwards.
    for (int i = 0; b.size() < size; ++i)
        b += QByteArray::number(i % 977) + " lines of backup text\n";
    b.truncate(size);
    return b;
}

// Raw deflate of the data.
inline QByteArray RawDeflate(const QByteArray& data)
{
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    {
        // In zlib, -15 selects raw deflate, without header or checksum; the scope closes the
        // stream before the buffer is read.
        TZCompressionStream z(&out, zcDefault, -15);
        z.Write(data.constData(), data.size());
        z.Finish();
    }
    return out.data();
}

inline QByteArray Encrypt(const QByteArray& data, const QString& password, int mode = 3)
{
    TEncryption crypt(PasswordBytes(password), mode, 65536);
    QBuffer in;
    in.setData(data);
    in.open(QIODevice::ReadOnly);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    EXPECT_EQ(crypt.EncryptStreamEx(&in, &out, false), orOk);
    return out.data();
}

// ".gz" (KeyMode −1) or ".gze" as the backup writes them.
inline QByteArray MakeGz(const QByteArray& data, int keyMode = -1, const QString& password = {})
{
    QBuffer out;
    out.open(QIODevice::ReadWrite);
    QString msg;
    EXPECT_EQ(WriteGzHeader(&out, QStringLiteral("data.bin"), 1588336496, keyMode, msg), 0);
    const qint64 start = out.pos();
    const QByteArray deflated = RawDeflate(data);
    out.write(keyMode < 0 ? deflated : Encrypt(deflated, password, keyMode));
    const quint32 crc = keyMode < 0
        ? quint32(crc32(0, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size())))
        : 0;
    EXPECT_EQ(WriteGzTrailer(&out, crc, out.pos() - start, data.size(), msg), 0);
    return out.data();
}

} // namespace qv::test
