// Backups as the restore meets them, made by tools other than ours: files with chosen times,
// zip archives written by python's zipfile (names it would never write included, the
// single-file flag set afterwards with struct), gzip files with a header name of our choosing.
// Header-only.
#pragma once

#include "TestUtils.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace qv::test {

// The file's modification time, in seconds since 1970 UTC.
inline void SetUnixTime(const QString& path, qint64 seconds)
{
    const struct timespec times[2] = {{time_t(seconds), 0}, {time_t(seconds), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0)
        << path.toStdString();
}

inline qint64 UnixTimeOf(const QString& path)
{
    struct stat st;
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mtime;
}

// Writes the file (its folders made first); with Seconds ≥ 0 it gets that modification time.
inline QString WriteFixture(const QString& path, const QByteArray& data, qint64 seconds = -1)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(data);
    f.close();
    if (seconds >= 0)
        SetUnixTime(path, seconds);
    return path;
}

// One entry of a python-made archive: its name exactly as stored, its data, stored or
// deflated, and its DOS time (local) as year, month, day, hour, minute, second.
struct TPyZipEntry
{
    QString Name;
    QByteArray Data;
    bool Deflated = true;
    int Date[6] = {2024, 1, 2, 3, 4, 6};
};

// Writes the archive with python's zipfile. With SingleFile every entry carries the single-file
// flag (0x0080) in its local and central header, patched in with struct.
inline void PyZip(const QString& path, const std::vector<TPyZipEntry>& entries,
                  bool singleFile = false)
{
    QJsonArray list;
    for (const auto& e : entries) {
        QJsonArray date;
        for (int v : e.Date)
            date.append(v);
        list.append(QJsonObject {{QStringLiteral("name"), e.Name},
                                 {QStringLiteral("data"), QString::fromLatin1(e.Data.toHex())},
                                 {QStringLiteral("deflated"), e.Deflated},
                                 {QStringLiteral("date"), date}});
    }
    QDir().mkpath(QFileInfo(path).path());
    RunTool(Python,
            {QStringLiteral("-c"), QStringLiteral(R"(
import json, struct, sys, zipfile
path, entries, single = sys.argv[1], json.loads(sys.argv[2]), sys.argv[3] == '1'
with zipfile.ZipFile(path, 'w') as z:
    for e in entries:
        info = zipfile.ZipInfo(e['name'], tuple(e['date']))
        info.compress_type = zipfile.ZIP_DEFLATED if e['deflated'] else zipfile.ZIP_STORED
        z.writestr(info, bytes.fromhex(e['data']))
if single:
    b = bytearray(open(path, 'rb').read())
    def flag(at):
        struct.pack_into('<H', b, at, struct.unpack_from('<H', b, at)[0] | 0x80)
    at = 0
    while b[at:at + 4] == b'PK\x03\x04':
        flag(at + 6)
        c, = struct.unpack_from('<I', b, at + 18)
        n, x = struct.unpack_from('<HH', b, at + 26)
        at += 30 + n + x + c
    at = b.find(b'PK\x01\x02')
    while at >= 0:
        flag(at + 8)
        at = b.find(b'PK\x01\x02', at + 4)
    open(path, 'wb').write(b)
)"),
             path, QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)),
             singleFile ? QStringLiteral("1") : QStringLiteral("0")});
}

// A gzip file whose header carries exactly the name bytes given (python's gzip would store only
// a base name) and the time Seconds.
inline void RawGzip(const QString& path, const QByteArray& headerName, const QByteArray& data,
                    qint64 seconds)
{
    QDir().mkpath(QFileInfo(path).path());
    RunTool(Python,
            {QStringLiteral("-c"), QStringLiteral(R"(
import struct, sys, zlib
path, name, data, mtime = sys.argv[1], bytes.fromhex(sys.argv[2]), bytes.fromhex(sys.argv[3]), int(sys.argv[4])
c = zlib.compressobj(9, zlib.DEFLATED, -15)
body = c.compress(data) + c.flush()
head = b'\x1f\x8b\x08\x08' + struct.pack('<I', mtime) + b'\x00\x03' + name + b'\x00'
open(path, 'wb').write(head + body + struct.pack('<II', zlib.crc32(data), len(data)))
)"),
             path, QString::fromLatin1(headerName.toHex()), QString::fromLatin1(data.toHex()),
             QString::number(seconds)});
}

} // namespace qv::test
