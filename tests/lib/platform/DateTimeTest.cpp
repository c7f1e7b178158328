/*
 * Checks the conversion between QDateTime and day counts in both directions, and that
 * PinLocalTimeZone fills in TZ only where it is unset. The zone test changes the environment of
 * the whole process and puts it back at its end.
 */
#include "platform/DateTime.h"

#include <gtest/gtest.h>

using namespace qv;

TEST(DateTime, DayCountsOfKnownDates)
{
    // Days count from 1899-12-30 and the fraction is the part of the day: 18:00 is 18/24, hence
    // 36526.75.
    const struct
    {
        QDateTime dt;
        double value;
    } cases[] = {
        {QDateTime(QDate(1899, 12, 30), QTime(0, 0)), 0.0},
        {QDateTime(QDate(1970, 1, 1), QTime(0, 0)), UnixDateDelta},
        {QDateTime(QDate(2000, 1, 1), QTime(18, 0)), 36526.75},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(DateTimeFromQDateTime(c.dt), c.value);
        EXPECT_EQ(QDateTimeFromDateTime(c.value), c.dt);
    }
}

TEST(DateTime, PinnedZoneIsTheSystemZoneAndKeepsAGivenOne)
{
    const QByteArray saved = qgetenv("TZ");
    // qgetenv gives an empty array both for an empty TZ and for none, so this flag decides how to
    // restore it.
    const bool wasSet = qEnvironmentVariableIsSet("TZ");
    const QDateTime moments[] = {QDateTime(QDate(2024, 1, 15), QTime(12, 0), Qt::UTC),
                                 QDateTime(QDate(2024, 7, 15), QTime(12, 0), Qt::UTC)};

    qunsetenv("TZ");
    // Converted while TZ is unset, as the reference for the pinned zone.
    QList<QDateTime> unpinned;
    for (const QDateTime& m : moments)
        unpinned << m.toLocalTime();
    PinLocalTimeZone();
    EXPECT_EQ(qgetenv("TZ"), QByteArray(":/etc/localtime"));
    // Summer and winter of the same zone: the file read once gives the offsets read each time.
    for (int i = 0; i < 2; ++i) {
        const QDateTime local = moments[i].toLocalTime();
        EXPECT_EQ(local.offsetFromUtc(), unpinned[i].offsetFromUtc());
        EXPECT_EQ(local.time(), unpinned[i].time());
    }

    qputenv("TZ", "UTC0");
    PinLocalTimeZone();
    EXPECT_EQ(qgetenv("TZ"), QByteArray("UTC0"));

    if (wasSet)
        qputenv("TZ", saved);
    else
        qunsetenv("TZ");
}
