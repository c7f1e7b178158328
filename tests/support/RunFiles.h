// What a whole run leaves, read the way the tests of runs compare it: the lines of a log file,
// the files of a tree, the file names in a zip archive as python's zipfile reads them.
// Header-only.
#pragma once

#include "TestFiles.h"
#include "TestUtils.h"

#include <QDir>
#include <QDirIterator>
#include <QString>
#include <QStringList>

namespace qv::test {

// The lines of a log file, without its byte-order mark and its empty lines.
inline QStringList Lines(const QString& file)
{
    QString text = QString::fromUtf8(ReadIfExists(file));
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text.split(u'\n', Qt::SkipEmptyParts);
}

// Every file below Dir by its path below Dir, sorted.
inline QStringList Tree(const QString& dir)
{
    QStringList files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(dir).relativeFilePath(it.next());
    files.sort();
    return files;
}

// The names (without folders) of the file entries of the archive Arc, sorted, once python's
// zipfile found every entry sound.
inline QStringList ZipFileNames(const QString& arc)
{
    const QByteArray out = RunTool(
        Python,
        {QStringLiteral("-c"),
         QStringLiteral("import sys, zipfile\n"
                        "z = zipfile.ZipFile(sys.argv[1])\n"
                        "assert z.testzip() is None\n"
                        "print(' '.join(sorted(n.rsplit('/', 1)[-1] for n in z.namelist() "
                        "if not n.endswith('/'))))"),
         arc});
    QStringList names = QString::fromUtf8(out).trimmed().split(u' ', Qt::SkipEmptyParts);
    names.sort();
    return names;
}

} // namespace qv::test
