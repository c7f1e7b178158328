/*
 * Takes paths apart, compares and rebuilds them as plain text, returning a new string and keeping
 * no state between calls. Three small building blocks carry most of the work: DrivePart decides
 * where the root of a path ends, AddTrailingDelimiter evens out directory names so that prefix and
 * equality tests stop at component borders, and ExtDot finds the extension within the last
 * component. The relative and canonical forms cut off the drive part, work on the list of
 * components and join it again. The disk is consulted just in the search for an existing parent
 * directory.
 */
#include "base/PathUtils.h"

#include "base/Masks.h"
#include "platform/PlatformDefs.h"

#include <QFileInfo>
#include <QStringList>

#include <algorithm>

namespace qv {

namespace {

const QString Ellipsis = QStringLiteral("...");

// Exactly two leading delimiters; three or more name the local root, as the system reads them.
bool IsNetworkPath(QStringView path)
{
    return path.size() > 2 && path[0] == PathDelim && path[1] == PathDelim && path[2] != PathDelim;
}

// "//server/share" of a network path (without the delimiter behind it), "/" of another full
// path, empty for a relative one.
QString DrivePart(const QString& path)
{
    if (IsNetworkPath(path)) {
        const qsizetype server = path.indexOf(PathDelim, 2);
        const qsizetype share = server < 0 ? -1 : path.indexOf(PathDelim, server + 1);
        QString drive = share < 0 ? path : path.left(share);
        // A missing or empty share leaves a delimiter at the end: "//server/" and "//server//x"
        // both give "//server".
        if (drive.endsWith(PathDelim))
            drive.chop(1);
        return drive;
    }
    if (path.startsWith(PathDelim))
        return PathDelimStr;
    return QString();
}

qsizetype LastComponentStart(const QString& fileName)
{
    return fileName.lastIndexOf(PathDelim) + 1;
}

// Index of the last "." of the last component, -1 when there is none.
qsizetype ExtDot(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // A dot in a folder name lies before the last component and does not count: "a.b/c" gives -1.
    // A leading dot does count, so ".profile" has the extension "profile" and an empty base name.
    return dot >= LastComponentStart(fileName) ? dot : -1;
}

QString WithoutLeadingDot(const QString& ext)
{
    return ext.startsWith(u'.') ? ext.mid(1) : ext;
}

bool IsInvalidFileNameChar(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 32)
        return true;
    switch (u) {
    case u'"':
    case u'*':
    case u'/':
    case u':':
    case u'<':
    case u'>':
    case u'?':
    case u'\\':
    case u'|':
        return true;
    default:
        return false;
    }
}

bool IsDirectory(const QString& path)
{
    return QFileInfo(path).isDir();
}

} // namespace

QString AddTrailingDelimiter(const QString& dir)
{
    if (dir.isEmpty() || dir.endsWith(PathDelim))
        return dir;
    return dir + PathDelim;
}

QString WithoutTrailingDelimiter(const QString& dir)
{
    QString d = dir;
    // The size test keeps one character, so "///" ends as "/" and not as an empty, relative name.
    while (d.size() > 1 && d.endsWith(PathDelim))
        d.chop(1);
    return d;
}

bool SameDirName(const QString& dir1, const QString& dir2)
{
    // An empty name gets no delimiter, so it stays different from the root.
    return AddTrailingDelimiter(dir1) == AddTrailingDelimiter(dir2);
}

QString GetExt(const QString& fileName)
{
    const qsizetype dot = ExtDot(fileName);
    return dot < 0 ? QString() : fileName.mid(dot + 1);
}

QString DelExt(const QString& fileName)
{
    const qsizetype dot = ExtDot(fileName);
    return dot < 0 ? fileName : fileName.left(dot);
}

QString NewExt(const QString& fileName, const QString& ext)
{
    // Without this test an empty name would turn into a bare ".ext".
    if (fileName.isEmpty())
        return QString();
    QString result = DelExt(fileName);
    if (!ext.isEmpty())
        result += u'.' + WithoutLeadingDot(ext);
    return result;
}

QString SetExt(const QString& fileName, const QString& ext, int mode)
{
    // An empty ext changes nothing in any mode, unlike in NewExt, where it removes the extension.
    if (fileName.isEmpty() || ext.isEmpty())
        return fileName;
    // With "a.tar" and "zip", mode 0 falls through to appending and gives "a.tar.zip", while mode
    // 1 gives "a.zip".
    if (mode == 0) {
        const QString current = GetExt(fileName);
        if (!current.isEmpty() && current.compare(ext, Qt::CaseInsensitive) == 0)
            return fileName;
    } else if (mode == 1) {
        return NewExt(fileName, ext);
    }
    QString result = fileName;
    if (result.endsWith(u'.'))
        result.chop(1);
    if (!ext.startsWith(u'.'))
        result += u'.';
    return result + ext;
}

QString AddPath(const QString& dir, const QString& name)
{
    if (name.isEmpty())
        return dir;
    if (dir.isEmpty())
        return name;
    return AddTrailingDelimiter(dir) + name;
}

QString ExpandToPath(const QString& dir, const QString& name, const QString& defExt)
{
    const QString ext = WithoutLeadingDot(defExt);
    QString result = name;
    // The extension is settled before dir is joined, so a dot in dir has no influence.
    if (!result.contains(u'.') && !ext.isEmpty())
        result += u'.' + ext;
    if (ContainsFullPath(result) || dir.isEmpty())
        return result;
    return AddTrailingDelimiter(dir) + result;
}

QString InsertSuffixExt(const QString& fileName, const QString& suffix, const QString& ext)
{
    QString result = DelExt(fileName) + suffix;
    if (!ext.isEmpty() && !ext.startsWith(u'.'))
        result += u'.';
    return result + ext;
}

QString InsertSuffix(const QString& fileName, const QString& suffix)
{
    // GetExt returns the extension without its dot and InsertSuffixExt puts it back: "a.txt" with
    // "_1" gives "a_1.txt".
    return InsertSuffixExt(fileName, suffix, GetExt(fileName));
}

bool FileMatchesMask(const QString& mask, const QString& fileName)
{
    return !mask.isEmpty() && MatchesMask(fileName, mask);
}

QString ShortenPath(const QString& path, int maxLen)
{
    const qsizetype len = path.size();
    // The fallback needs room for the three dots and at least one character, so a smaller maxLen
    // returns the path whole. A path of exactly maxLen characters is already shortened.
    if (maxLen <= 3 || len < maxLen)
        return path;
    const QString tail = Ellipsis + path.right(maxLen - 3);
    // A delimiter in the last position belongs to the kept last component.
    const qsizetype last = path.lastIndexOf(PathDelim, len - 2);
    if (last < 0)
        return tail;
    // Walks left from the last component, dropping one more folder each turn, so the first fit
    // keeps the most. The test cut > 0 matters because a start position of -1 would search from
    // the end again.
    for (qsizetype cut = last; cut > 0;) {
        cut = path.lastIndexOf(PathDelim, cut - 1);
        if (cut < 0)
            break;
        // The sum is the length of the result: cut + 1 characters in front, three dots, and len -
        // last behind. For "/home/user/docs/a.txt" (21 characters, last = 15) and maxLen 18, cut =
        // 10 needs 20 and fails, cut = 5 needs 15 and gives "/home/.../a.txt".
        if (len - last + cut + 4 <= maxLen)
            return path.left(cut + 1) + Ellipsis + path.mid(last);
    }
    return tail;
}

QString GetParentDir(const QString& dir)
{
    QString path = dir;
    // The root keeps its delimiter here, so it is found at index 0 below and the root is returned
    // as its own parent.
    if (path.size() > 1 && path.endsWith(PathDelim))
        path.chop(1);
    const qsizetype delim = path.lastIndexOf(PathDelim);
    if (delim > 0)
        return path.left(delim);
    // The parent of "/a" is the root, as a drive's first folder has the drive above it.
    if (delim == 0)
        return PathDelimStr;
    return path;
}

QString ExtractLastDir(const QString& dir)
{
    QString path = dir;
    if (path.endsWith(PathDelim))
        path.chop(1);
    return path.mid(path.lastIndexOf(PathDelim) + 1);
}

bool IsSubPath(const QString& dir, const QString& path)
{
    if (dir.isEmpty())
        return false;
    // The delimiter on both sides makes the prefix end at a component border: "/ab" is not below
    // "/a", while "/a" counts as below itself.
    return AddTrailingDelimiter(path).startsWith(AddTrailingDelimiter(dir));
}

bool IsRootDir(const QString& path)
{
    if (path.isEmpty())
        return true;
    const QString drive = DrivePart(path);
    return !drive.isEmpty() && (path == drive || path == drive + PathDelim);
}

bool SamePath(const QString& dir1, const QString& dir2)
{
    return !dir1.isEmpty() && SameDirName(dir1, dir2);
}

bool ContainsFullPath(const QString& path)
{
    if (path.startsWith(PathDelim))
        return true;
    // A volume-label path ":label:/rest" names a volume, so it is full as well.
    if (!path.startsWith(u':'))
        return false;
    // The second colon must end the text or be followed by a delimiter: ":v:" and ":v:/x" are
    // full, ":v:x" is relative.
    const qsizetype close = path.indexOf(u':', 1);
    return close > 0 && (close + 1 == path.size() || path[close + 1] == PathDelim);
}

QString MakeRelativePath(const QString& baseDir, const QString& path)
{
    if (SameDirName(baseDir, path))
        return QString();
    if (IsSubPath(baseDir, path))
        return path.mid(AddTrailingDelimiter(baseDir).size());
    return path;
}

QString ExtractRelativePath(const QString& baseDir, const QString& fileName)
{
    const QString drive = DrivePart(fileName);
    if (drive.isEmpty() || drive != DrivePart(baseDir))
        return fileName;
    const auto components = [&drive](const QString& path) {
        return QStringView(path).mid(drive.size()).toString().split(PathDelim, Qt::SkipEmptyParts);
    };
    const QStringList base = components(baseDir);
    const QStringList target = components(fileName);
    // The last component is the file itself: only the folders above it can be shared.
    qsizetype common = 0;
    // Base "/a/b" and file "/a/c/f.txt" share one component, which leaves one ".." and gives
    // "../c/f.txt". The + 1 holds back the last component, so a file path equal to the base "/a/b"
    // gives "../b" and not an empty text.
    while (common < base.size() && common + 1 < target.size() && base[common] == target[common])
        ++common;
    QStringList steps;
    for (qsizetype i = common; i < base.size(); ++i)
        steps.append(QStringLiteral(".."));
    steps.append(target.mid(common));
    return steps.join(PathDelim);
}

QString MakeAbsolutePath(const QString& baseDir, const QString& path)
{
    if (ContainsFullPath(path))
        return path;
    return AddTrailingDelimiter(baseDir) + path;
}

QString MakeCanonicalPath(const QString& baseDir, const QString& path)
{
    if (ContainsFullPath(path))
        return path;
    const QString joined
        = (baseDir.isEmpty() ? PathDelimStr : AddTrailingDelimiter(baseDir)) + path;

    // ".." stops at the root and at the share of a network path; in a relative BaseDir the
    // ".." that reach above its start are kept, so the result still names the same place.
    const QString root = DrivePart(joined);
    const QStringList parts
        = QStringView(joined).mid(root.size()).toString().split(PathDelim, Qt::SkipEmptyParts);
    QStringList kept;
    for (const QString& part : parts) {
        if (part == u".")
            continue;
        if (part == u"..") {
            // A ".." removes the folder before it, but never an earlier ".." that was kept: "a"
            // with "../../c" gives "../c". Under a root with nothing left to remove it is dropped.
            if (!kept.isEmpty() && kept.last() != u"..")
                kept.removeLast();
            else if (root.isEmpty())
                kept.append(part);
            continue;
        }
        kept.append(part);
    }

    QString result = root;
    if (!kept.isEmpty()) {
        // The root "/" already ends with a delimiter, "//server/share" does not.
        if (!result.isEmpty() && !result.endsWith(PathDelim))
            result += PathDelim;
        result += kept.join(PathDelim);
    }
    // A relative base that cancels out completely, such as "a" with "..", still has to name the
    // current folder.
    if (result.isEmpty())
        return QStringLiteral(".");
    if (joined.endsWith(PathDelim))
        result = AddTrailingDelimiter(result);
    return result;
}

QString GetCommonPath(const QString& path1, const QString& path2)
{
    const QString a = AddTrailingDelimiter(path1);
    const QString b = AddTrailingDelimiter(path2);
    qsizetype common = 0;
    while (true) {
        const qsizetype delim = a.indexOf(PathDelim, common);
        // Both texts must have a delimiter at the same index before the components are compared.
        // "/a/b" and "/a/bc" part at index 4, where the second has "c", so the result is "/a/".
        // The size test comes first to keep the index within b.
        if (delim < 0 || delim >= b.size() || b[delim] != PathDelim)
            break;
        if (QStringView(a).mid(common, delim - common)
            != QStringView(b).mid(common, delim - common))
            break;
        common = delim + 1;
    }
    // common may count the delimiter added to a; left() then returns path1 whole, as for "/a" and
    // "/a/b".
    return path1.left(common);
}

QString GetExistingParentDir(const QString& dir, const QString& defaultDir)
{
    // A network path is reached through the share layer; tested here it would name a local
    // folder "/server/share".
    if (!ContainsFullPath(dir) || IsNetworkPath(dir))
        return defaultDir;
    if (IsDirectory(dir))
        return dir;
    QString current = dir;
    while (true) {
        const QString parent = GetParentDir(current);
        // Ends the climb for a volume-label path: ":v:/a" leads to ":v:", which holds no delimiter
        // and is its own parent.
        if (parent == current)
            return defaultDir;
        current = parent;
        if (IsDirectory(current))
            return current;
        if (current == DrivePart(current))
            return defaultDir;
    }
}

QString SetDriveLetter(const QString& path, const QString& drive)
{
    Q_UNUSED(drive);
    return path;
}

QString StripDrive(const QString& path)
{
    const QString drive = DrivePart(path);
    return drive.isEmpty() ? path : MakeRelativePath(drive, path);
}

bool IsValidFileName(const QString& name)
{
    // An empty name passes, as do "." and "..", which NotDotDir tells apart.
    return std::none_of(name.cbegin(), name.cend(), IsInvalidFileNameChar);
}

QString ReplaceInvalidChars(const QString& name, QChar ch)
{
    QString result = name;
    // Replaces one character for one, so the length stays. ch is not checked itself: the result
    // passes IsValidFileName only if ch does or nothing was replaced.
    std::replace_if(result.begin(), result.end(), IsInvalidFileNameChar, ch);
    return result;
}

bool NotDotDir(const QString& name)
{
    return name != u"." && name != u"..";
}

bool NotDotDir(const QString& name, QStringView chars)
{
    // The empty test must come before front(), which needs at least one character; an empty name
    // gives true.
    return NotDotDir(name) && (name.isEmpty() || !chars.contains(name.front()));
}

} // namespace qv
