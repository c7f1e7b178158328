#include "platform/DateTime.h"

#include <gtest/gtest.h>

using namespace qv;

TEST(DateTime, DayCountsOfKnownDates)
{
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
