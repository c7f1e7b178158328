// Document summary properties of files, kept in user xattrs.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace qv {

// Document summary properties of a file. On Linux they are the file's user xattrs ("user.*"),
// which is where desktop tools keep a document's title, author, tags and the like. The
// suite's own bookkeeping ("user.qv.*") stays with the file, except the stored attribute bits,
// which belong to the file's content and travel with it.

// One property: the xattr's full name and its value as stored.
struct TFileProperty
{
    QByteArray Name;
    QByteArray Value;
};

using TFilePropertyArray = QList<TFileProperty>;
// The properties in the order the file system lists them.
using TFileSummary = TFilePropertyArray;

// Results are COM result codes: 0, or a Windows error code in the Win32 facility
// (0x80070000 + code).

// Replaces Summary with the properties of the file. A file (or a file system) without any
// gives an empty summary and 0.
[[nodiscard]] int ReadFileSummary(const QString& fileName, TFileSummary& summary);
// Writes every property of Summary to the file; one that cannot be written is passed over and
// the first failure is the result.
[[nodiscard]] int WriteFileSummary(const QString& fileName, const TFileSummary& summary);
// ReadFileSummary of Source, then, when that returned 0, WriteFileSummary of Dest.
[[nodiscard]] int CopyFileSummary(const QString& source, const QString& dest);

} // namespace qv
