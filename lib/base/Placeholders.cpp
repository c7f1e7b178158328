#include "base/Placeholders.h"

#include "base/BuConsts.h"
#include "base/InitProg.h"
#include "base/StringUtils.h"
#include "base/WinShell.h"
#include "platform/PlatformDefs.h"
#include "platform/WinApiUtils.h"

#include <QDir>
#include <QLocale>
#include <QStandardPaths>

#include <algorithm>
#include <array>
#include <span>

namespace qv {

namespace {

TPlaceholderClock& Clock()
{
    static TPlaceholderClock clock;
    return clock;
}

QString Digits(int value, int width)
{
    return QStringLiteral("%1").arg(value, width, 10, QChar(u'0'));
}

// Qt calls a missing XDG setting by its default name; the folder may not exist yet, and a
// placeholder names it all the same, so that a destination below it can be created.
QString UserFolder(QStandardPaths::StandardLocation location)
{
    const QString dir = QStandardPaths::writableLocation(location);
    return dir.isEmpty() ? dir : QDir::cleanPath(dir);
}

// Every folder value is used without trailing delimiter; the root becomes empty, so that
// "%profile%/x" still reads "/x".
QString FolderValue(const QString& dir)
{
    return TrimRightChar(dir, PathDelim);
}

// Weeks begin on Monday; the first week is the one that holds the first day of the month.
int WeekOfMonth(const QDate& date)
{
    const int offset = QDate(date.year(), date.month(), 1).dayOfWeek() - 1;
    return (date.day() - 1 + offset) / 7 + 1;
}

QString DateValue(QStringView placeholder, const QDate& date)
{
    if (placeholder == u"%date%")
        return date.toString(u"yyyy-MM-dd");
    if (placeholder == u"%yaw%") {
        // The year of the ISO week, so that the week around New Year keeps one folder.
        int year = 0;
        const int week = date.weekNumber(&year);
        return Digits(year, 4) + u'-' + Digits(week, 2);
    }
    if (placeholder == u"%dow%")
        return RemoveChar(GetShortDayName(date.dayOfWeek()), u'.');
    if (placeholder == u"%ldow%")
        return RemoveChar(GetLongDayName(date.dayOfWeek()), u'.');
    if (placeholder == u"%dnw%")
        return Digits(date.dayOfWeek(), 1);
    if (placeholder == u"%day%")
        return Digits(date.dayOfYear(), 3);
    if (placeholder == u"%week%")
        return Digits(date.weekNumber(), 2);
    if (placeholder == u"%dom%")
        return Digits(date.day(), 2);
    if (placeholder == u"%wom%")
        return Digits(WeekOfMonth(date), 1);
    if (placeholder == u"%month%")
        return Digits(date.month(), 2);
    if (placeholder == u"%lmonth%")
        // The nominative form: in many languages the month in a date is inflected.
        return RemoveChar(QLocale().standaloneMonthName(date.month(), QLocale::LongFormat), u'.');
    if (placeholder == u"%year%")
        return Digits(date.year(), 4);
    if (placeholder == u"%user%")
        return GetCurrentUserName();
    if (placeholder == u"%computer%")
        return GetLocalComputerName();
    return QString();
}

QString TimeValue(QStringView placeholder, const QTime& time)
{
    if (placeholder == u"%time%")
        return time.toString(u"HHmmss");
    if (placeholder == u"%hour%")
        return Digits(time.hour(), 2);
    if (placeholder == u"%minute%")
        return Digits(time.minute(), 2);
    if (placeholder == u"%username%")
        return GetCurrentUserName();
    if (placeholder == u"%computername%")
        return GetLocalComputerName();
    // The literal counter entries, "%volume%" and "%mode%".
    return QString();
}

// The value of a counter placeholder with the cycle text Cycle; empty unless Cycle is a
// positive whole number.
QString CounterValue(int position, const QString& cycle)
{
    bool ok = cycle.size() > 0;
    for (QChar c : cycle)
        ok = ok && c >= u'0' && c <= u'9';
    const int n = ok ? cycle.toInt(&ok) : 0;
    if (!ok || n <= 0)
        return QString();
    const int width = n < 10 ? 1 : n >= 100 ? 3 : 2;
    return Digits((position - 1) % n + 1, width);
}

QString PathValue(QStringView placeholder)
{
    if (placeholder == u"%perspath%")
        return GetDocumentsDir();
    if (placeholder == u"%apppath%" || placeholder == u"%appdata%")
        return GetAppDataDir();
    if (placeholder == u"%profile%" || placeholder == u"%userprofile%")
        return GetUserProfileDir();
    if (placeholder == u"%desktop%")
        return UserFolder(QStandardPaths::DesktopLocation);
    if (placeholder == u"%progfiles%")
        return GetProgramFilesFolder(0);
    if (placeholder == u"%progpath%")
        return PrgPath;
    if (placeholder == u"%username%")
        return GetCurrentUserName();
    if (placeholder == u"%computername%")
        return GetLocalComputerName();
    if (placeholder == u"%localappdata%")
        return UserFolder(QStandardPaths::GenericDataLocation);
    if (placeholder == u"%allusersprofile%" || placeholder == u"%programdata%")
        return GetAllUsersDir();
    if (placeholder == u"%public%")
        return GetPublicDir();
    if (placeholder == u"%programfiles%")
        return GetProgramFilesFolder(4);
    if (placeholder == u"%commonprogramfiles%")
        return GetProgramFilesFolder(5);
    if (placeholder == u"%programfiles(x86)%")
        return GetProgramFilesFolder(2);
    if (placeholder == u"%commonprogramfiles(x86)%")
        return GetProgramFilesFolder(3);
    // "%favorites%" (no such folder here), "%user%" and "%computer%" (empty in folder texts).
    return QString();
}

// The placeholders of the folder tables that stand for names, not folders.
constexpr std::array<QStringView, 4> NamePlaceholders
    = {u"%username%", u"%computername%", u"%user%", u"%computer%"};

bool Contains(const QString& text, QStringView placeholder)
{
    return text.contains(placeholder, Qt::CaseInsensitive);
}

void Replace(QString& text, QStringView placeholder, const QString& value)
{
    text.replace(placeholder.toString(), value, Qt::CaseInsensitive);
}

constexpr QStringView CounterKinds = u"dwmv";

} // namespace

void SetPlaceholderClock(TPlaceholderClock clock)
{
    Clock() = std::move(clock);
}

QDateTime PlaceholderNow()
{
    return Clock() ? Clock()() : QDateTime::currentDateTime();
}

QString ExpandDatePlaceholders(const QString& text, int counter)
{
    // One reading of the clock, so that date and time agree across midnight.
    const QDateTime now = PlaceholderNow();
    const QDate today = now.date();
    QString result = text;
    for (QStringView placeholder : DatePlaceholders) {
        if (Contains(result, placeholder))
            Replace(result, placeholder, DateValue(placeholder, today));
    }
    if (counter > 0) {
        const int positions[] = {today.dayOfYear(), today.weekNumber(), today.month(), counter};
        for (qsizetype k = 0; k < CounterKinds.size(); ++k) {
            const QString start = u'%' + CounterKinds[k] + u'#';
            const qsizetype from = result.indexOf(start, 0, Qt::CaseInsensitive);
            if (from < 0)
                continue;
            const qsizetype to = result.indexOf(u'%', from + start.size());
            if (to < 0)
                continue;
            const QString placeholder = result.mid(from, to - from + 1);
            const QString cycle
                = placeholder.mid(start.size(), placeholder.size() - start.size() - 1);
            Replace(result, placeholder, CounterValue(positions[k], cycle));
        }
    }
    for (QStringView placeholder : TimePlaceholders) {
        if (Contains(result, placeholder))
            Replace(result, placeholder, TimeValue(placeholder, now.time()));
    }
    return result;
}

QString ExpandPathPlaceholders(const QString& text)
{
    QString result = text;
    if (result.isEmpty())
        return result;
    for (std::span<const QStringView> table : {std::span<const QStringView>(PathPlaceholders),
                                               std::span<const QStringView>(SystemPlaceholders)}) {
        for (QStringView placeholder : table) {
            if (!Contains(result, placeholder))
                continue;
            const QString value = PathValue(placeholder);
            // A folder this system does not have ("%favorites%") stays as written: an empty
            // value would turn "%favorites%/Backup" into a folder at the root, and the
            // placeholder left in place lets the path checks report it.
            if (value.isEmpty()
                && std::ranges::find(NamePlaceholders, placeholder) == NamePlaceholders.end())
                continue;
            Replace(result, placeholder, FolderValue(value));
        }
    }
    return result;
}

QString PathBeforePlaceholder(const QString& path)
{
    if (!path.contains(u'%'))
        return path;
    QString result;
    for (QStringView component : QStringView(path).split(PathDelim)) {
        if (component.contains(u'%'))
            break;
        result += component;
        result += PathDelim;
    }
    return result;
}

bool HasDateTimePlaceholders(const QString& text)
{
    static constexpr QStringView others[] = {
        u"%time%", u"%hour%", u"%minute%", u"%username%", u"%computername%", u"%volume%", u"%mode%",
        u"%d#",    u"%w#",    u"%m#",      u"%v#",
    };
    for (QStringView placeholder : DatePlaceholders) {
        if (Contains(text, placeholder))
            return true;
    }
    for (QStringView placeholder : others) {
        if (Contains(text, placeholder))
            return true;
    }
    return false;
}

} // namespace qv
