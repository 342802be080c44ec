/*
 * Checks how a creation time is read from text, kept as seconds since 1970 and written out in
 * several forms. The tests use CCreationInfo objects of their own, so a time set in one does not
 * carry over to another.
 */
#include "run_data/CreationInfo.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

TEST(CreationInfo, ParsesBothDateFormsAndRefusesMalformedOnes)
{
    struct Case
    {
        const char* text;
        bool ok;
        double time;
    };
    const double june1 = 991353600; // 2001-06-01 00:00:00
    const Case cases[] = {
        {"Thu Jan 01 00:01:40 1970", true, 100},
        {"Thu Jan 01 00:01:40 1970\n", true, 100},
        {"Friday, June 01, 2001 2:05:09 PM", true, june1 + 14 * 3600 + 5 * 60 + 9},
        {"Friday, June 01, 2001 12:05:09 PM", true, june1 + 12 * 3600 + 5 * 60 + 9},
        {"Friday, June 01, 2001 10:05:09 AM", true, june1 + 10 * 3600 + 5 * 60 + 9},
        {"Thu Feb 29 00:00:00 2004", true, 1078012800},
        {"Unknown", false, 0},
        {"Thu Jan 01 00:01:40", false, 0},
        {"Thu Foo 01 00:01:40 1970", false, 0},
        {"Wed Dec 31 23:59:59 1969", false, 0},
        {"Thu Feb 30 00:00:00 2001", false, 0},
        {"Thu Jan 01 24:00:00 2001", false, 0},
        {"Thu Jan 01 00:60:00 2001", false, 0},
    };
    for (const auto& c : cases)
    {
        CCreationInfo info;
        // The preset 42 shows that a refused text leaves the earlier time as it was.
        info.Set(42);
        EXPECT_EQ(info.Parse(c.text), c.ok) << c.text;
        EXPECT_EQ(info.Get(), c.ok ? c.time : 42) << c.text;
    }
}

TEST(CreationInfo, FormatsTimeStampsStampsAndTheLongFormThatParsesBack)
{
    kivex_test::AppEnvironment env;
    CCreationInfo none;
    EXPECT_EQ(none.Format(1.5, 2), "1.500000");
    EXPECT_EQ(none.ToOleDate(3.0), 3.0);

    CCreationInfo info;
    info.Set(1000000000); // 2001-09-09 01:46:40
    EXPECT_EQ(info.Format(12.34567, 0), "12.345670");
    EXPECT_EQ(info.Format(12.34567, 1), "01:46:52.3457");
    // Days counted from 1899-12-30: 1000000000 / 86400 = 11574.0740740741, plus the 25569 days up
    // to 1970.
    EXPECT_EQ(info.Format(0, 2), "37143.0740740741");
    EXPECT_EQ(info.Format(0, 7), "");
    EXPECT_EQ(info.FileStamp(), "2001-09-09_01-46-40");
    EXPECT_EQ(info.FormatLong(), "Sunday, September 09, 2001 1:46:40 AM");

    CCreationInfo back;
    ASSERT_TRUE(back.Parse(info.FormatLong()));
    EXPECT_EQ(back, info);
}

TEST(CreationInfo, NowIsTheLocalWallClockInWholeSeconds)
{
    CCreationInfo info;
    {
        // POSIX reverses the sign, so "UTC-2" lies two hours east of UTC and the local clock runs
        // 7200 s ahead. The C library takes up the new zone at tzset.
        kivex_test::ScopedEnv tz("TZ", "UTC-2");
        tzset();
        info.SetNow();
    }
    // The scoped zone has ended, so the C library has to read TZ again before later tests use
    // local time.
    tzset();
    double utc = static_cast<double>(std::time(nullptr));
    EXPECT_EQ(info.Get(), std::floor(info.Get()));
    EXPECT_NEAR(info.Get() - utc, 7200, 2);
}
