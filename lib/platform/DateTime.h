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

} // namespace qv
