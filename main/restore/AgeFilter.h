// The age filter of restore, verify and cleanup runs: the age setting as a text, a threshold and
// a test type, and the test the scans apply to every file; and the choice of the newest version
// among the entries of one folder's zip archives.
#pragma once

#include "platform/DateTime.h"

#include <QString>

namespace qv {

class TFileTransferList;

// Test types of the filter.
enum TAgeType : int { atAll = 0, atOlder = 1, atSince = 2, atDay = 3 };

struct TAgeFilter
{
    QString AgeText; // "Only files older than 3 days", "All files"
    quint32 Threshold = 0; // seconds since 1970-01-01 UTC
    int AgeType = atAll;
};

// The filter of an age mode (0 .. 11) with the count and chosen day of the window; Today is the
// local date the periods count back from (time of day ignored).
TAgeFilter GetAgeFilter(int AgeMode, int count, TDateTime date, TDateTime today);
// FileTime in seconds since 1970-01-01 UTC.
bool MatchesAge(int AgeType, quint32 FileTime, quint32 Threshold);
// The moment a local date-time stands for, in seconds since 1970-01-01 UTC, converted with the
// local time zone and the daylight-saving offset of that day, so that thresholds compare with
// the UTC times of files in every zone. Before 1970 gives 0, beyond the 32-bit range its top.
// For the age filters of restore, verify and cleanup alike.
quint32 LocalDateTimeToUnix(TDateTime localDateTime);

// Within each folder of a list of zip archives per directory, of the entries that carry the same
// file name (compared exactly: "A.txt" and "a.txt" are two files) only the one with the latest
// time stamp stays selected; the first one found wins a tie. Entries before the first folder
// keep their selection.
void SelectNewestVersions(TFileTransferList& list);

} // namespace qv
