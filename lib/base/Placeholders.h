// Date, time, counter, user and folder placeholders ("%date%", "%taskname%", …) in destinations,
// names and command lines.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <array>
#include <functional>

namespace qv {

// A placeholder is a word between two percent signs, found and replaced without regard to case.
// Every table lists its placeholders in the order of replacement. In the counter entries "?"
// stands for the cycle length that the user writes in its place ("%d#7%").

inline constexpr std::array<QStringView, 14> DatePlaceholders = {
    u"%date%", u"%yaw%", u"%dow%",   u"%ldow%",   u"%dnw%",  u"%day%",  u"%week%",
    u"%dom%",  u"%wom%", u"%month%", u"%lmonth%", u"%year%", u"%user%", u"%computer%",
};

inline constexpr std::array<QStringView, 11> TimePlaceholders = {
    u"%time%", u"%hour%",     u"%minute%",       u"%d#?%",    u"%w#?%",  u"%m#?%",
    u"%v#?%",  u"%username%", u"%computername%", u"%volume%", u"%mode%",
};

inline constexpr std::array<QStringView, 11> PathPlaceholders = {
    u"%perspath%", u"%apppath%",  u"%profile%",      u"%desktop%", u"%favorites%", u"%progfiles%",
    u"%progpath%", u"%username%", u"%computername%", u"%user%",    u"%computer%",
};

inline constexpr std::array<QStringView, 10> SystemPlaceholders = {
    u"%appdata%",           u"%localappdata%",
    u"%allusersprofile%",   u"%public%",
    u"%programfiles%",      u"%commonprogramfiles%",
    u"%programfiles(x86)%", u"%commonprogramfiles(x86)%",
    u"%programdata%",       u"%userprofile%",
};

// Expanded by the mail report.
inline constexpr std::array<QStringView, 8> MailPlaceholders = {
    u"%taskname%", u"%username%", u"%computername%", u"%start%",
    u"%end%",      u"%duration%", u"%status%",       u"%computer%",
};

// Destinations of the device backups: the device name, then the date placeholders up to
// "%year%".
inline constexpr std::array<QStringView, 13> PortablePlaceholders = {
    u"%device%", u"%date%", u"%yaw%", u"%dow%",   u"%ldow%",   u"%dnw%",  u"%day%",
    u"%week%",   u"%dom%",  u"%wom%", u"%month%", u"%lmonth%", u"%year%",
};

// Where "today" and "now" of the date and time placeholders come from; the local time unless a
// test sets its own. An empty clock restores the local time.
using TPlaceholderClock = std::function<QDateTime()>;
void SetPlaceholderClock(TPlaceholderClock clock);
// The moment the placeholders use.
QDateTime PlaceholderNow();

// The date, time, user and computer placeholders replaced, the counter placeholders only when
// Counter > 0 (%v#n% cycles through Counter, %d#n%, %w#n% and %m#n% through the day of the
// year, the week and the month); "%volume%" and "%mode%", which the callers that know them
// replace first, are removed.
QString ExpandDatePlaceholders(const QString& text, int counter);
// The folder placeholders replaced by paths without trailing delimiter; an empty Text stays
// empty.
QString ExpandPathPlaceholders(const QString& text);
// Path when it holds no "%"; else its leading components up to the first one that holds a "%",
// with trailing delimiter (empty when the first component holds one).
QString PathBeforePlaceholder(const QString& path);
// True when Text holds a date, time, counter, user, computer, volume or mode placeholder.
bool HasDateTimePlaceholders(const QString& text);

} // namespace qv
