// A small reader of zip archives held in memory (the icon sets).
#pragma once

#include "files/ZipFormat.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace qv {

// A read-only zip archive held in memory: stored and deflated entries of a single-part archive,
// without encryption. Names are looked up exactly as stored ("\" read as "/").
class TMemZipReader
{
public:
    // Entries larger than this are refused, whatever the archive claims.
    static constexpr qint64 DefaultMaxEntrySize = 64 * 1024 * 1024;

    // Reads the directory of the archive in Data, which the reader shares. False, with no
    // entries, when Data is no readable archive.
    bool Open(const QByteArray& data);
    void Close();
    bool IsOpen() const { return FOpen; }

    int Count() const { return int(FEntries.size()); }
    QString Name(int index) const;
    // -1 when there is no entry of that name.
    int IndexOf(const QString& name) const;

    // The uncompressed bytes of an entry. False for an encrypted entry, another method, data
    // that are damaged, end early or do not match their CRC, or an entry above MaxSize.
    bool Read(int index, QByteArray& bytes, qint64 maxSize = DefaultMaxEntrySize) const;
    bool Read(const QString& name, QByteArray& bytes, qint64 maxSize = DefaultMaxEntrySize) const;

private:
    struct TEntry
    {
        QString Name;
        TZipEntryHeader Header;
    };

    QByteArray FData;
    QList<TEntry> FEntries;
    bool FOpen = false;
};

} // namespace qv
