/*
 * Reads and writes desktop entry files and converts their command lines to and from argument
 * lists. Two layers of escaping are kept apart: the Exec quoting of single arguments, and the
 * backslash escapes of any value in the file. To store a command, DesktopExecFromArgs builds the
 * text and WriteDesktopFile escapes it; to run one, ReadDesktopFile undoes the escapes,
 * DesktopExecToArgs splits the text and ExpandDesktopFieldCodes replaces the percent codes. The
 * order matters, as an argument a\b becomes "a\\b" in the command and "a\\\\b" in the file.
 */
#include "base/DesktopEntry.h"

#include "platform/RegularFile.h"

#include "platform/CodePage.h"
#include "platform/ReplacingFile.h"
#include "platform/WinError.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace qv {

namespace {

bool NeedsExecQuotes(const QString& arg)
{
    // Without quotes an empty argument would leave no trace between the blanks and be lost when
    // the command is split.
    if (arg.isEmpty())
        return true;
    for (QChar c : arg) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F
            || QStringView(u" \"'\\><~|&;$*?#()`").contains(c))
            return true;
    }
    return false;
}

// Characters of values written as a backslash and a letter ("\\s" is handled apart: only blanks at
// either end need it).
constexpr std::pair<char16_t, char16_t> Escapes[]
    = {{u'\\', u'\\'}, {u'\n', u'n'}, {u'\t', u't'}, {u'\r', u'r'}};

bool IsFileFieldCode(QChar c)
{
    return QStringView(u"fFuUdDnNvm").contains(c);
}

// Desktop entries are small; anything larger is no entry of ours and is not read into memory.
constexpr qint64 MaxEntrySize = 1024 * 1024;

// Appends to data and measures the limit against its whole size, so the caller passes it empty.
// After an error it is empty again, so no partial content gets out.
quint32 ReadWholeFile(const QString& fileName, QByteArray& data)
{
    struct stat st;
    quint32 code = ERROR_SUCCESS;
    const int fd = OpenRegularFile(fileName, code, &st);
    if (fd < 0)
        return code;
    // Refuses a large file before reading anything; exactly MaxEntrySize bytes still pass.
    if (st.st_size > MaxEntrySize)
        code = ERROR_FILE_TOO_LARGE;
    char buf[16384];
    while (code == ERROR_SUCCESS) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno != EINTR)
                code = LastWinError(fileName);
            // After an interrupted read the code is still ERROR_SUCCESS and the loop tries again;
            // after any other error its condition ends it, and the descriptor is closed below.
            continue;
        }
        // The file may grow while it is read.
        if (data.size() + n > MaxEntrySize)
            code = ERROR_FILE_TOO_LARGE;
        else
            data.append(buf, n);
    }
    ::close(fd);
    if (code != ERROR_SUCCESS)
        data.clear();
    return code;
}

// Only blanks and tabs surround keys and values: every other space is part of the value, as
// the writer keeps it.
QStringView TrimBlanks(QStringView s)
{
    while (!s.isEmpty() && (s.front() == u' ' || s.front() == u'\t'))
        s = s.mid(1);
    while (!s.isEmpty() && (s.back() == u' ' || s.back() == u'\t'))
        s.chop(1);
    return s;
}

} // namespace

QString DesktopExecFromArgs(const QStringList& args)
{
    QString exec;
    for (const QString& arg : args) {
        // Even an empty first argument has added its two quotes by now, so the separator is not
        // missed.
        if (!exec.isEmpty())
            exec += u' ';
        const bool quote = NeedsExecQuotes(arg);
        if (quote)
            exec += u'"';
        for (QChar c : arg) {
            // A percent sign is doubled inside and outside quotes, because it would otherwise
            // start a field code; it does not itself call for quotes. "50%" becomes 50%%, and a$b
            // becomes "a\$b".
            if (c == u'%')
                exec += u'%';
            else if (quote && QStringView(u"\"`$\\").contains(c))
                exec += u'\\';
            exec += c;
        }
        if (quote)
            exec += u'"';
    }
    return exec;
}

// Percent signs pass through unchanged, so "%%" is still doubled in the result. On false, args may
// already hold the arguments before the faulty one.
bool DesktopExecToArgs(const QString& exec, QStringList& args)
{
    args.clear();
    QString cur;
    bool inArg = false;
    const qsizetype n = exec.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = exec[i];
        if (c == u' ' || c == u'\t' || c == u'\n') {
            if (inArg)
                args += cur;
            cur.clear();
            inArg = false;
            continue;
        }
        // Set before the quotes are looked at, so that "" counts as an argument although cur stays
        // empty. Quoted and bare pieces without a blank between them join: a"b c"d is the one
        // argument ab cd.
        inArg = true;
        if (c == u'"') {
            for (++i;; ++i) {
                if (i >= n)
                    return false;
                if (exec[i] == u'"')
                    break;
                // Inside double quotes a backslash is dropped only before one of these four
                // characters; before others it stays as text.
                if (exec[i] == u'\\' && i + 1 < n && QStringView(u"\"`$\\").contains(exec[i + 1]))
                    ++i;
                cur += exec[i];
            }
        } else if (c == u'\'') {
            // Single quotes have no escapes: everything up to the next one is taken as it stands.
            const qsizetype end = exec.indexOf(u'\'', i + 1);
            if (end < 0)
                return false;
            cur += QStringView(exec).mid(i + 1, end - i - 1);
            i = end;
        } else if (c == u'\\') {
            if (++i >= n)
                return false;
            cur += exec[i];
        } else {
            cur += c;
        }
    }
    if (inArg)
        args += cur;
    return true;
}

// Works on arguments already split, so a name or location with blanks stays within one argument.
QStringList ExpandDesktopFieldCodes(const QStringList& args, const QString& name,
                                    const QString& icon, const QString& location)
{
    QStringList out;
    for (const QString& arg : args) {
        // No files are handed over, so an argument that is just a file code disappears instead of
        // becoming an empty one. A lone "%i" becomes two arguments, or none without an icon.
        if (arg.size() == 2 && arg[0] == u'%' && (IsFileFieldCode(arg[1]) || arg[1] == u'i')) {
            if (arg[1] == u'i' && !icon.isEmpty())
                out << QStringLiteral("--icon") << icon;
            continue;
        }
        QString expanded;
        for (qsizetype i = 0; i < arg.size(); ++i) {
            if (arg[i] != u'%') {
                expanded += arg[i];
                continue;
            }
            // A single percent sign at the end is dropped.
            if (++i >= arg.size())
                break;
            switch (arg[i].unicode()) {
            case u'%':
                expanded += u'%';
                break;
            case u'c':
                expanded += name;
                break;
            case u'k':
                expanded += location;
                break;
            default: // file codes, "%i" inside a word and unknown codes expand to nothing
                break;
            }
        }
        out += expanded;
    }
    return out;
}

QString EscapeDesktopValue(const QString& value)
{
    // Blanks before first and from last on are the outer ones, which the reader would trim: a
    // value " a b " is written as \sa b\s. In a value of blanks only, first reaches the end and
    // each blank is escaped.
    qsizetype first = 0;
    while (first < value.size() && value[first] == u' ')
        ++first;
    qsizetype last = value.size();
    while (last > first && value[last - 1] == u' ')
        --last;
    QString r;
    r.reserve(value.size() + 8);
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        const auto* e = std::find_if(std::begin(Escapes), std::end(Escapes),
                                     [c](const auto& p) { return p.first == c; });
        if (e != std::end(Escapes)) {
            r += u'\\';
            r += QChar(e->second);
        } else if (c == u' ' && (i < first || i >= last)) {
            r += u"\\s"_s;
        } else {
            r += c;
        }
    }
    return r;
}

QString UnescapeDesktopValue(const QString& value)
{
    QString r;
    r.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept.
        if (value[i] != u'\\' || i + 1 >= value.size()) {
            r += value[i];
            continue;
        }
        // Taking both characters in one step keeps pairs apart: two backslashes and an n give a
        // backslash and an n, not a line break.
        const QChar c = value[++i];
        const auto* e = std::find_if(std::begin(Escapes), std::end(Escapes),
                                     [c](const auto& p) { return p.second == c; });
        if (e != std::end(Escapes)) {
            r += QChar(e->first);
        } else if (c == u's') {
            r += u' ';
        } else {
            // Unknown escapes keep their backslash, so no character of the value is lost.
            r += u'\\';
            r += c;
        }
    }
    return r;
}

quint32 WriteDesktopFile(const QString& fileName, const QString& group, const TDesktopKeys& keys)
{
    QString text = u'[' + group + u"]\n"_s;
    // Group and keys are written unescaped, so they must hold no line break, and a key no "=", at
    // which the reader splits.
    for (const auto& [key, value] : keys)
        text += key + u'=' + EscapeDesktopValue(value) + u'\n';
    const QByteArray data = text.toUtf8();

    // Created as 0777 under the umask: readable entries become executable, private ones stay
    // private.
    TReplacingFile file(fileName);
    if (const quint32 code = file.Open(0777))
        return code;
    if (const quint32 code = file.Write(data.constData(), data.size()))
        return code;
    return file.Commit();
}

quint32 ReadDesktopFile(const QString& fileName, const QString& group, QMap<QString, QString>& keys)
{
    keys.clear();
    QByteArray data;
    if (const quint32 code = ReadWholeFile(fileName, data))
        return code;
    // Checked first because fromUtf8 would silently put replacement characters in place of bad
    // bytes.
    if (!IsValidUtf8(data))
        return ERROR_INVALID_DATA;
    bool found = false;
    bool inGroup = false;
    const QString text = QString::fromUtf8(data);
    for (QStringView line : QStringView(text).split(u'\n')) {
        // Removes the rest of a CR LF line end; a carriage return belonging to a value is written
        // as an escape and is not touched.
        if (line.endsWith(u'\r'))
            line.chop(1);
        const QStringView trimmed = TrimBlanks(line);
        if (trimmed.isEmpty() || trimmed.startsWith(u'#'))
            continue;
        if (trimmed.startsWith(u'[') && trimmed.endsWith(u']')) {
            // Only the first group of that name counts; a repeated one is not merged into it.
            inGroup = !found && trimmed.mid(1, trimmed.size() - 2) == group;
            found = found || inGroup;
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (!inGroup || eq < 0)
            continue;
        const QString key = TrimBlanks(line.left(eq)).toString();
        // The first of several equal keys wins. Trimming comes before unescaping, or the outer
        // blanks kept as \s would be lost.
        if (!key.isEmpty() && !keys.contains(key))
            keys.insert(key, UnescapeDesktopValue(TrimBlanks(line.mid(eq + 1)).toString()));
    }
    // A group that is present but has no keys is a success with an empty map.
    return found ? ERROR_SUCCESS : ERROR_INVALID_DATA;
}

} // namespace qv
