/*
 * Edits remote paths purely as text: the functions work on their arguments alone, contact no
 * server and keep no state.
 */
#include "services/FtpPaths.h"

namespace qv {

QString IncludeTrailingSlash(const QString& path)
{
    if (path.isEmpty() || path.endsWith(u'/'))
        return path;
    return path + u'/';
}

QString IncludeLeadingSlash(const QString& path)
{
    if (path.startsWith(u'/'))
        return path;
    return u'/' + path;
}

QString ExcludeTrailingSlash(const QString& path)
{
    return path.endsWith(u'/') ? path.left(path.size() - 1) : path;
}

bool IsAbsoluteFtpPath(const QString& path)
{
    return path.startsWith(u'/');
}

QString ExtractAfterLastDelimiter(const QString& delimiters, const QString& path)
{
    for (qsizetype i = path.size() - 1; i >= 0; --i)
        if (delimiters.contains(path.at(i)))
            return path.mid(i + 1);
    return path;
}

QString ExtractFtpParentDir(const QString& path)
{
    // The larger position is the last separator of either kind, and -1 means that neither occurs.
    // "/pub/a.txt" gives "/pub", while "/a.txt" and "a.txt" both give an empty string.
    const qsizetype pos = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return pos < 0 ? QString() : path.left(pos);
}

QString JoinFtpPath(const QString& dir, const QString& name)
{
    return dir.isEmpty() ? name : dir + u'/' + name;
}

QString ExtractFtpRelativePath(const QString& base, const QString& path)
{
    QString b = base;
    QString p = path;
    b.replace(u'\\', u'/');
    p.replace(u'\\', u'/');
    // Base "/pub/" and path "/Pub\a\b" leave "a/b": the rest keeps the case of path.
    if (p.startsWith(b, Qt::CaseInsensitive))
        return p.mid(b.size());
    return QString();
}

} // namespace qv
