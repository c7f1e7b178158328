#include "platform/DateTime.h"

#include <QtGlobal>

#include <cmath>

namespace qv {

namespace {
// The wall-clock reading of a local time taken as if it were UTC, so the day count carries the
// local date and time of day without any zone offset.
const QDateTime Epoch(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
} // namespace

TDateTime DateTimeFromQDateTime(const QDateTime& dt)
{
    const QDateTime local = dt.toLocalTime();
    const QDateTime wall(local.date(), local.time(), Qt::UTC);
    return double(Epoch.msecsTo(wall)) / MSecsPerDay;
}

QDateTime QDateTimeFromDateTime(TDateTime value)
{
    const QDateTime wall = Epoch.addMSecs(qint64(std::llround(value * MSecsPerDay)));
    return QDateTime(wall.date(), wall.time(), Qt::LocalTime);
}

TDateTime Now()
{
    return DateTimeFromQDateTime(QDateTime::currentDateTime());
}

void PinLocalTimeZone()
{
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", ":/etc/localtime");
}

} // namespace qv
