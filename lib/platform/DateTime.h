// The suite's day-number time (days since 1899-12-30 with the time as a fraction) and its
// conversion to QDateTime.
#pragma once

#include <QDateTime>

namespace qv {

// The suite's date-time value: days since 1899-12-30 with the time of day as fraction, in local
// wall-clock time unless a routine says otherwise.
using TDateTime = double;

// Days between 1899-12-30 and 1970-01-01.
inline constexpr TDateTime UnixDateDelta = 25569.0;
inline constexpr double MSecsPerDay = 86400000.0;

// Local wall-clock time of a moment as TDateTime, and back.
TDateTime DateTimeFromQDateTime(const QDateTime& dt);
QDateTime QDateTimeFromDateTime(TDateTime value);

// The current local time.
TDateTime Now();

// Lets the C library read the system's time zone once rather than at every local-time
// conversion: without TZ it looks at /etc/localtime again on each localtime and mktime call,
// which a run makes several times for every file. TZ=":/etc/localtime" names the same zone,
// read once; a zone changed while the process runs is then seen only by the next process. A TZ
// that is set already stays as it is. For the start of a program, before any thread runs.
void PinLocalTimeZone();

} // namespace qv
