// The file-date filter of a source folder.
#pragma once

#include "platform/DateTime.h"

namespace qv {

// The ordinals below are stored in task files: values are fixed.

// Kind of a file-date filter.
enum TTimeMode : int {
    tmAll = 0, // no date filter
    tmNewer = 1, // since Dat1
    tmOlder = 2, // before Dat2
    tmSpan = 3, // from Dat1 to Dat2
    tmToday = 4, // today from DayTime on
    tmLastDays = 5, // not older than Days days
    tmPrevDays = 6, // older than Days days
    tmUpdate = 7, // since the last backup
    tmOff = 8, // no filter chosen (a cancelled choice)
    tmError = 9, // an unreadable filter
    tmPrompt = 10, // asked for at run time
};

// Which date of a file the filter tests.
enum TTimeRef : int {
    trModify = 0,
    trCreate = 1,
    trBoth = 2,
};

// The file-date filter of a source folder.
struct TTimePeriod
{
    TTimeMode Mode = tmAll;
    TTimeRef TmRef = trModify;
    // For tmLastDays and tmPrevDays.
    int Days = 1;
    // Time of day for tmToday: whole minutes as a fraction of a day.
    TDateTime DayTime = 0;
    // Start date (tmNewer, tmSpan) and end date (tmOlder, tmSpan), without time.
    TDateTime Dat1 = 0;
    TDateTime Dat2 = 0;

    friend bool operator==(const TTimePeriod&, const TTimePeriod&) = default;
};

} // namespace qv
