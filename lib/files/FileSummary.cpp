/*
 * Reads a file's travelling user xattrs into a list and writes such a list to a file; copying
 * chains the two. Helpers filter the names and turn errno values into COM results.
 */
#include "files/FileSummary.h"

#include "platform/XAttrs.h"
#include "platform/WinError.h"

#include <QFile>

#include <cerrno>

namespace qv {

namespace {

int ComResult(int err, const QString& path)
{
    // A Windows code of 5 gives 0x80070005, which is negative as an int, so test results against
    // 0, not for being positive.
    return err == 0 ? 0 : int(0x80070000u | WinErrorFromErrno(err, path));
}

bool TravelsWithFile(const QByteArray& name)
{
    if (!name.startsWith("user."))
        return false;
    return !name.startsWith(XAttrOwnPrefix) || name == XAttrStoredAttr;
}

} // namespace

int ReadFileSummary(const QString& fileName, TFileSummary& summary)
{
    summary.clear();
    const QByteArray path = QFile::encodeName(fileName);
    QList<QByteArray> names;
    // EPERM is reported even if IsXAttrUnsupported accepts it.
    if (const int err = ListXAttrs(path, true, names))
        return IsXAttrUnsupported(err) && err != EPERM ? 0 : ComResult(err, fileName);
    for (const QByteArray& name : names) {
        if (!TravelsWithFile(name))
            continue;
        TFileProperty property {name, QByteArray()};
        const int err = GetXAttr(path, name.constData(), true, property.Value);
        // A property removed since the list was read is simply gone.
        if (err == ENODATA)
            continue;
        if (err) {
            // Drops what was already gathered, so a failed read never leaves a partial summary.
            summary.clear();
            return ComResult(err, fileName);
        }
        summary.append(property);
    }
    return 0;
}

// Only sets values: properties the file has under other names stay, so a copy merges into the
// target.
int WriteFileSummary(const QString& fileName, const TFileSummary& summary)
{
    const QByteArray path = QFile::encodeName(fileName);
    int result = 0;
    // A property that cannot be written does not keep the others from the file.
    for (const TFileProperty& property : summary)
        if (const int err = SetXAttr(path, property.Name.constData(), property.Value, true);
            err && result == 0)
            result = ComResult(err, fileName);
    return result;
}

int CopyFileSummary(const QString& source, const QString& dest)
{
    TFileSummary summary;
    const int rc = ReadFileSummary(source, summary);
    return rc != 0 ? rc : WriteFileSummary(dest, summary);
}

} // namespace qv
