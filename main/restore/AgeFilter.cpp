#include "restore/AgeFilter.h"

#include "restore/FileTransferList.h"

#include "base/BuConsts.h"
#include "base/ExtSysUtils.h"
#include "base/StringUtils.h"
#include "platform/Gettext.h"
#include "shell/LogFiles.h"

#include <QHash>
#include <QLocale>

#include <cmath>
#include <limits>

namespace qv {

namespace {

constexpr quint32 SecondsPerDay = 86400;

QString ShortDateText(TDateTime day)
{
    return QLocale().toString(QDateTimeFromDateTime(day).date(), DispDateFormat);
}

} // namespace

TAgeFilter GetAgeFilter(int AgeMode, int count, TDateTime date, TDateTime today)
{
    TAgeFilter filter;
    filter.AgeType = atOlder;
    const QString only = _("Only files ");
    const TDateTime D = std::floor(date);
    const TDateTime T = std::floor(today);
    TDateTime threshold = D;
    switch (AgeMode) {
    case 1:
        filter.AgeText = only + SafeFormat(_("older than %s"), {ShortDateText(D)});
        break;
    case 2:
        filter.AgeText = only + SafeFormat(_("since %s"), {ShortDateText(D)});
        filter.AgeType = atSince;
        break;
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10: {
        const int unit = (AgeMode - 3) / 2;
        const bool newer = (AgeMode - 3) % 2 == 1;
        filter.AgeText = only
            + SafeFormat(newer ? _("not older than %s") : _("older than %s"),
                         {PeriodText(unit, count)});
        // RelativeDate counts in units 1 days, 2 weeks, 3 months, 4 years, month steps as
        // calendar months reduced at a month's end.
        threshold = RelativeDate(T, unit + 1, count);
        filter.AgeType = newer ? atSince : atOlder;
        break;
    }
    case 11:
        filter.AgeText = only + SafeFormat(_("only this date %s"), {ShortDateText(D)});
        filter.AgeType = atDay;
        break;
    default:
        filter.AgeText = _("All files");
        threshold = today + 1.0;
        filter.AgeType = atAll;
        break;
    }
    filter.Threshold = LocalDateTimeToUnix(threshold);
    return filter;
}

bool MatchesAge(int AgeType, quint32 FileTime, quint32 Threshold)
{
    switch (AgeType) {
    case atAll:
        return true;
    case atOlder:
        return FileTime < Threshold;
    case atSince:
        return FileTime >= Threshold;
    case atDay:
        // In 64 bits: a threshold in the last day of the range must not wrap.
        return FileTime >= Threshold && quint64(FileTime) < quint64(Threshold) + SecondsPerDay;
    default:
        return false;
    }
}

quint32 LocalDateTimeToUnix(TDateTime localDateTime)
{
    if (!std::isfinite(localDateTime))
        return 0;
    const QDateTime moment = QDateTimeFromDateTime(localDateTime);
    if (!moment.isValid())
        return 0;
    const qint64 seconds = moment.toSecsSinceEpoch();
    if (seconds <= 0)
        return 0;
    if (seconds >= qint64(std::numeric_limits<quint32>::max()))
        return std::numeric_limits<quint32>::max();
    return quint32(seconds);
}

void SelectNewestVersions(TFileTransferList& list)
{
    // Display name -> list index of the newest entry of that name met so far in the folder.
    // Names compare exactly: "A.txt" and "a.txt" are two files.
    QHash<QString, int> newest;
    bool inGroup = false;
    const auto finishGroup = [&] {
        for (const int index : std::as_const(newest))
            list.SetSelected(index, true);
        newest.clear();
    };
    for (int i = 0; i < list.Count(); ++i) {
        const TFileType type = list.GetFileType(i);
        if (IsDirEntry(type, false)) {
            finishGroup();
            inGroup = true;
            continue;
        }
        if (!inGroup || !IsFileEntry(type))
            continue;
        list.SetSelected(i, false);
        const QString name = list.Strings(i);
        const auto found = newest.constFind(name);
        if (found == newest.cend())
            newest.insert(name, i);
        else if (list.GetFileTransferInfo(i).FTimeStamp
                 > list.GetFileTransferInfo(*found).FTimeStamp)
            // Against the version chosen so far, not the first one met: of 1, 3, 2 the 3
            // stays.
            newest[name] = i;
    }
    finishGroup();
}

} // namespace qv
