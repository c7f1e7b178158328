#include "base/LogNames.h"

#include "base/BuConsts.h"
#include "base/DestUtils.h"
#include "base/IniFileUtils.h"
#include "base/PathUtils.h"
#include "base/Placeholders.h"
#include "base/QvUtils.h"
#include "base/StringUtils.h"
#include "base/WinDevUtils.h"
#include "platform/PlatformDefs.h"
#include "platform/WinApiUtils.h"

#include <QDateTime>
#include <QFileInfo>

namespace qv {

namespace {

constexpr QStringView DestToken = u"%dest%";
constexpr QStringView DriveToken = u"%drive%";
constexpr QStringView TaskNameToken = u"%taskname%";

bool StartsWithToken(const QString& text, QStringView token)
{
    return text.startsWith(token, Qt::CaseInsensitive);
}

QString Digits(int value, int width)
{
    return QStringLiteral("%1").arg(value, width, 10, QChar(u'0'));
}

// A value that stands for one name. It comes from outside the pattern (a volume label, a file
// name), so it must not add a folder level, climb out of the folder or turn a relative name
// into a volume-label path.
QString NameValue(const QString& value)
{
    QString s = value;
    s.replace(PathDelim, u'_');
    if (!s.isEmpty() && s.count(u'.') == s.size())
        s.fill(u'_');
    if (s.startsWith(u':'))
        s[0] = u'_';
    return s;
}

// Folder values carry no trailing delimiter, so the root becomes empty and "%dest%/x" still
// reads "/x".
QString FolderValue(const QString& dir)
{
    return TrimRightChar(dir, PathDelim);
}

QString VolumeValue(const QString& dest)
{
    QString path = dest;
    QString label;
    switch (ResolveVolumePath(path, label, false)) {
    case 1:
        return label;
    case 0:
        if (IsLocalDrivePath(dest) && GetDriveLabel(dest, label))
            return label;
        return QString();
    default:
        return QString();
    }
}

QString TokenValue(QStringView token, const QDateTime& now, const QString& dest)
{
    const QDate today = now.date();
    if (token == u"%date%")
        return today.toString(u"yyyy-MM-dd");
    if (token == u"%time%")
        return now.time().toString(u"HHmmss");
    if (token == u"%yaw%") {
        // The year the ISO week belongs to, so that the days around New Year share one name.
        int year = 0;
        const int week = today.weekNumber(&year);
        return Digits(year, 4) + u'-' + Digits(week, 2);
    }
    if (token == u"%yam%")
        return Digits(today.year(), 4) + u'-' + Digits(today.month(), 2);
    if (token == u"%year%")
        return Digits(today.year(), 4);
    if (token == u"%username%")
        return NameValue(GetCurrentUserName());
    if (token == u"%computername%")
        return NameValue(GetLocalComputerName());
    if (token == DestToken)
        return FolderValue(dest);
    if (token == DriveToken)
        return FolderValue(ExtractFileDrive(dest));
    if (token == u"%volume%")
        return NameValue(VolumeValue(dest));
    return QString();
}

QString TaskName(const QString& taskFile)
{
    return NameValue(DelExt(taskFile.mid(taskFile.lastIndexOf(PathDelim) + 1)));
}

// Task names are put in last, so that a task file's name is never read as a token.
QString WithTaskName(const QString& text, const QString& taskFile)
{
    QString s = text;
    return s.replace(TaskNameToken.toString(), TaskName(taskFile), Qt::CaseInsensitive);
}

// Whether Pattern names a full path by itself: it begins with one, or with the destination or
// its drive while Dest has a drive.
bool PatternIsFull(const QString& pattern, const QString& dest)
{
    if (ContainsFullPath(pattern))
        return true;
    if (StartsWithToken(pattern, DestToken))
        return ContainsFullPath(dest);
    if (StartsWithToken(pattern, DriveToken))
        return !ExtractFileDrive(dest).isEmpty();
    return false;
}

// The expansion of a relative pattern stays relative: an empty token at its start must not
// move the log to the root of the file system.
QString Anchored(const QString& name, bool full)
{
    if (full)
        return name;
    qsizetype i = 0;
    while (i < name.size() && name[i] == PathDelim)
        ++i;
    return name.mid(i);
}

// A task log name as the log will be opened: ProgramLogName when nothing is left of it, a
// full path or a name in the destination as it is, any other name in the log folder.
QString PlacedLogName(const QString& name, bool inDest)
{
    if (name.isEmpty())
        return ProgramLogName;
    if (inDest || ContainsFullPath(name))
        return name;
    return AddPath(GetLogDir(), name);
}

bool IsTaskFile(const QString& taskFile)
{
    return !taskFile.isEmpty() && QFileInfo(taskFile).isFile();
}

bool IsEnvNameChar(QChar c, bool first)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_'
        || (!first && c >= u'0' && c <= u'9');
}

bool IsEnvName(QStringView name)
{
    if (name.isEmpty() || !IsEnvNameChar(name[0], true))
        return false;
    for (QChar c : name.mid(1)) {
        if (!IsEnvNameChar(c, false))
            return false;
    }
    return true;
}

// The value of the variable Name; empty for a name the environment cannot hold.
QString EnvValue(const QString& name)
{
    if (name.isEmpty() || name.contains(u'=') || name.contains(QChar(0)))
        return QString();
    return qEnvironmentVariable(name.toUtf8().constData());
}

// The value of a token "%evar(NAME)%"; empty for any other token.
QString EvarValue(const QString& token)
{
    if (!StartsWithToken(token, u"%evar"))
        return QString();
    const qsizetype open = token.indexOf(u'(');
    const qsizetype close = open < 0 ? -1 : token.indexOf(u')', open + 1);
    return close < 0 ? QString() : EnvValue(token.mid(open + 1, close - open - 1));
}

} // namespace

QString ExpandDestPlaceholders(const QString& text, const QString& dest)
{
    // One reading of the clock, so that date and time agree across midnight.
    const QDateTime now = PlaceholderNow();
    QString result = text;
    for (QStringView token : LogNamePlaceholders) {
        if (result.contains(token, Qt::CaseInsensitive))
            result.replace(token.toString(), TokenValue(token, now, dest), Qt::CaseInsensitive);
    }
    return result;
}

QString ExpandPlaceholders(const QString& text, const QString& volume, int counter)
{
    QString s = text;
    s.replace(QStringLiteral("%volume%"), NameValue(volume), Qt::CaseInsensitive);
    QString result;
    qsizetype pos = 0;
    while (true) {
        const qsizetype open = s.indexOf(u'%', pos);
        const qsizetype close = open < 0 ? -1 : s.indexOf(u'%', open + 1);
        if (close < 0)
            break;
        result += QStringView(s).mid(pos, open - pos);
        const QString token = s.mid(open, close - open + 1);
        const QString value = EvarValue(token);
        result += value.isEmpty() ? token : value;
        pos = close + 1;
    }
    result += QStringView(s).mid(pos);
    // The user and the computer stand for one folder name each, as in log names; the date
    // expansion would insert them as they are.
    const QString user = NameValue(GetCurrentUserName());
    const QString computer = NameValue(GetLocalComputerName());
    const std::pair<QStringView, const QString&> names[] = {{u"%user%", user},
                                                            {u"%username%", user},
                                                            {u"%computer%", computer},
                                                            {u"%computername%", computer}};
    for (const auto& [token, value] : names) {
        if (result.contains(token, Qt::CaseInsensitive))
            result.replace(token.toString(), value, Qt::CaseInsensitive);
    }
    return ExpandDatePlaceholders(result, counter);
}

QString ExpandEnvVariables(const QString& text)
{
    QString result;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text[i];
        qsizetype end = -1; // behind the token
        QString name;
        if (c == u'%') {
            const qsizetype close = text.indexOf(u'%', i + 1);
            if (close >= 0) {
                name = text.mid(i + 1, close - i - 1);
                end = close + 1;
            }
        } else if (c == u'$' && i + 1 < n && text[i + 1] == u'{') {
            const qsizetype close = text.indexOf(u'}', i + 2);
            if (close >= 0 && IsEnvName(QStringView(text).mid(i + 2, close - i - 2))) {
                name = text.mid(i + 2, close - i - 2);
                end = close + 1;
            }
        } else if (c == u'$' && i + 1 < n && IsEnvNameChar(text[i + 1], true)) {
            end = i + 2;
            while (end < n && IsEnvNameChar(text[end], false))
                ++end;
            name = text.mid(i + 1, end - i - 1);
        }
        if (end < 0) {
            result += c;
            ++i;
            continue;
        }
        const QString value = EnvValue(name);
        result += value.isEmpty() ? QStringView(text).mid(i, end - i) : QStringView(value);
        i = end;
    }
    return result;
}

QString ExpandLogName(const QString& pattern, const QString& taskFile, const QString& dest,
                      bool withLogDir)
{
    if (pattern.isEmpty())
        return QString();
    if (taskFile.isEmpty() && pattern.contains(TaskNameToken, Qt::CaseInsensitive))
        return QString();
    QString d = dest;
    if (StartsWithToken(pattern, DestToken)) {
        if (!VolumePathAvailable(dest))
            return ProgramLogName;
        d = ResolvedVolumePath(dest, false);
    }
    QString result = ExpandDestPlaceholders(pattern, d);
    result = Anchored(WithTaskName(result, taskFile), PatternIsFull(pattern, d));
    if (withLogDir && !result.isEmpty() && !ContainsFullPath(result))
        result = GetLogDir() + result;
    return result;
}

QString ExpandLogNameOfTask(const QString& pattern, const QString& taskFile)
{
    return ExpandLogName(pattern, taskFile, QString(), false);
}

QString ExpandLogNameOfDest(const QString& pattern, const QString& taskFile, const QString& dest)
{
    return ExpandLogName(pattern, taskFile, dest, false);
}

QString ExpandLogNameInLogDir(const QString& pattern, const QString& taskFile, bool withLogDir)
{
    return ExpandLogName(pattern, taskFile, QString(), withLogDir);
}

QString GetTaskLogName(const QString& taskFile)
{
    if (!IsTaskFile(taskFile))
        return ProgramLogName;
    const auto ini = TUnicodeIniFile::CreateForRead(taskFile);
    const QString pattern
        = ini->ReadString(QStringLiteral("Global"), QStringLiteral("LogName"), QString());
    if (pattern.isEmpty())
        return ProgramLogName;
    QString dest
        = ini->ReadString(QStringLiteral("Global"), QStringLiteral("Destination"), QString());
    const bool inDest = StartsWithToken(pattern, DestToken);
    if (inDest) {
        if (!VolumePathAvailable(dest))
            return ProgramLogName;
        dest = ExpandPlaceholders(
            ResolvedVolumePath(dest, false),
            ini->ReadString(QStringLiteral("Dir000"), QStringLiteral("Volume"), QString()),
            ini->ReadInteger(QStringLiteral("Global"), QStringLiteral("BackupCount"), 1));
    }
    const QString name = WithTaskName(ExpandDestPlaceholders(pattern, dest), taskFile);
    return PlacedLogName(Anchored(name, PatternIsFull(pattern, dest)), inDest);
}

QString GetSectionLogName(const QString& section, const QString& taskFile)
{
    if (!IsTaskFile(taskFile))
        return ProgramLogName;
    const QString pattern = ReadIniString(taskFile, section, QStringLiteral("LogName"), QString());
    if (pattern.isEmpty())
        return ProgramLogName;
    const QString name = WithTaskName(ExpandDestPlaceholders(pattern, QString()), taskFile);
    return PlacedLogName(Anchored(name, PatternIsFull(pattern, QString())), false);
}

} // namespace qv
