/*
 * Holds the program-wide values with their starting contents and turns a locale into the small set
 * of date and time patterns used for texts and pickers. The locale's own patterns are stripped of
 * quoted text and searched for an AM/PM mark and for the first date letter, and the answers pick
 * among ready-made formats. Until InitLocaleFormats has run, the year-first, 24-hour defaults
 * below apply, so it belongs before the first text is formatted.
 */
#include "base/BuConsts.h"

#include "base/StringUtils.h"
#include "base/SystemInfo.h"
#include "platform/WinApiUtils.h"

#include <QCoreApplication>

namespace qv {

TQvSettings ProgramSettings;

QString SettingsDir;
QString ProgramDirIniName;
QString IniName;
QString DefaultTempDir;
QString ActiveTempDir;
QString DefaultSourceDir;
QString ActiveTaskDir;
QString ProgramLogName;
QString CurrentUserName;
int ErrorCount = 0;
int CallerIndex = 0;
int LastExitStatus = 0;

bool ScreenReaderActive = false;
bool SchedTasksAvailable = false;
// Filled by a call during static initialisation, so IsWin64Native must not rely on the application
// object or on globals of other source files.
bool Is64BitProgram = IsWin64Native();
bool OsWin2000OrLater = true;
bool OsVistaOrLater = true;
bool OsWin8OrLater = true;
bool OsWin10OrLater = true;

QString DispDateFormat = QStringLiteral("yyyy-MM-dd");
QString DispTimeFormat = QStringLiteral("HH:mm:ss");
QString DispShortTimeFormat = QStringLiteral("HH:mm");
QString PickerDateFormat = QStringLiteral("yyyy-MM-dd");
QString PickerTimeFormat = QStringLiteral("HH:mm");

namespace {

// The accessibility bus can be asked only once the application object exists.
void AskScreenReader()
{
    ScreenReaderActive = IsScreenReaderOn();
}

// Qt calls the function when the application object is constructed; until then ScreenReaderActive
// stays false.
Q_COREAPP_STARTUP_FUNCTION(AskScreenReader)

// The pattern letters of a QLocale format, without its quoted literal parts.
QString PatternLetters(const QString& format)
{
    // "d 'de' MMMM" yields "d", two blanks and "MMMM": the d of the literal must not pass for a
    // day. A doubled quote toggles twice and changes nothing.
    QString letters;
    bool quoted = false;
    for (QChar c : format) {
        if (c == u'\'')
            quoted = !quoted;
        else if (!quoted)
            letters += c;
    }
    return letters;
}

bool Uses12HourClock(const QLocale& locale)
{
    // An AM/PM mark is written with an a in either case, and the hour, minute and second letters
    // contain none.
    return PatternLetters(locale.timeFormat(QLocale::ShortFormat))
        .contains(u'a', Qt::CaseInsensitive);
}

// The order of a locale's short date: 0 month-day-year, 1 day-month-year, 2 year first.
int DateOrder(const QLocale& locale)
{
    const QString letters = PatternLetters(locale.dateFormat(QLocale::ShortFormat));
    for (qsizetype i = 0; i < letters.size(); ++i) {
        const QChar c = letters.at(i);
        if (c == u'd') {
            qsizetype run = 1;
            while (i + run < letters.size() && letters.at(i + run) == u'd')
                ++run;
            // "ddd" and "dddd" are weekday names, not the day of the month.
            if (run <= 2)
                return 1;
            // Stops on the last d of the weekday name, as the loop adds one more: "ddd, M/d/yyyy"
            // goes on to M and gives 0.
            i += run - 1;
        } else if (c == u'M') {
            return 0;
        } else if (c == u'y') {
            return 2;
        }
    }
    return 2;
}

} // namespace

void TSecSettings::SetBDateSeparator()
{
    const qsizetype p = TextPos(QStringLiteral("%bdate%"), FileSuffix);
    // The position counts from 1, so the character after the seven of "%bdate%" has index p + 6.
    // "_%bdate%-%btime%" gives p = 2 and index 8, the "-"; "%bdate%-" ends there and gives the
    // null character.
    BDateSeparator = p > 0 && p + 7 < FileSuffix.size() ? FileSuffix.at(p + 6) : QChar();
}

void InitLocaleFormats()
{
    InitLocaleFormats(QLocale());
}

void InitLocaleFormats(const QLocale& locale)
{
    if (Uses12HourClock(locale)) {
        // The AP mark also makes hh count 01 to 12; without it hh would run to 23.
        PickerTimeFormat = QStringLiteral("hh:mm AP");
        DispShortTimeFormat = QStringLiteral("hh:mm ap");
        DispTimeFormat = QStringLiteral("hh:mm:ss ap");
    } else {
        PickerTimeFormat = QStringLiteral("HH:mm");
        DispShortTimeFormat = QStringLiteral("HH:mm");
        DispTimeFormat = QStringLiteral("HH:mm:ss");
    }
    switch (DateOrder(locale)) {
    case 0:
        PickerDateFormat = QStringLiteral("MM/dd/yyyy");
        break;
    case 1:
        PickerDateFormat = QStringLiteral("dd.MM.yyyy");
        break;
    default:
        PickerDateFormat = QStringLiteral("yyyy-MM-dd");
        break;
    }
    DispDateFormat = PickerDateFormat;
}

// QLocale counts the days from Monday = 1, as the suite does.
QString GetLongDayName(int day, const QLocale& locale)
{
    return day >= 1 && day <= 7 ? locale.dayName(day, QLocale::LongFormat) : QString();
}

QString GetShortDayName(int day, const QLocale& locale)
{
    return day >= 1 && day <= 7 ? locale.dayName(day, QLocale::ShortFormat) : QString();
}

QString GetLongDayName(int day)
{
    return GetLongDayName(day, QLocale());
}

QString GetShortDayName(int day)
{
    return GetShortDayName(day, QLocale());
}

QString CallerShortCode(int callerIndex)
{
    // CallerIndex may be 5 while the table ends at 4, so the upper bound is needed in normal use.
    return callerIndex >= 0 && callerIndex < int(CallerShortCodes.size())
        ? CallerShortCodes[callerIndex].toString()
        : QString();
}

} // namespace qv
