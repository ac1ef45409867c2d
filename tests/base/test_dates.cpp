/*
 * Checks making, formatting, parsing and shifting of local times, partly against the system's date
 * tool and partly against fixed texts. The fixture switches the whole process to one time zone
 * before each of its tests and removes the setting afterwards. Its helpers turn calendar fields
 * into a time value and a time value back into one line of text, so most checks go through both
 * directions. The days-in-month test needs no zone and stands outside the fixture.
 */
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "base/strings/LDateTime.h"
#include "tests/support/TestSupport.h"

namespace {

// Runs every test in a zone with daylight saving time, so that local conversions matter.
class Dates : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access("/usr/share/zoneinfo/Europe/Berlin", R_OK) != 0) {
      GTEST_SKIP() << "time zone data is not installed";
    }
    // The C library takes up a changed TZ at tzset, so the two calls belong together.
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
  }
  void TearDown() override {
    unsetenv("TZ");
    tzset();
  }

  static LDateTime Make(int y, int mo, int d, int h, int mi, int s) {
    // Starting from -1 makes a call that does not write its result stand out.
    LDateTime value = -1;
    EXPECT_TRUE(MakeTime(&value, y, mo, d, h, mi, s));
    return value;
  }
  static std::string Text(LDateTime value) {
    char date[260], time[260];
    FormatDateTime(value, date, time);
    return std::string(date) + " " + time;
  }
};

TEST_F(Dates, FormatsLikeTheSystemDateTool) {
  QV_REQUIRE_TOOL(dateTool, "date");
  // The values cover winter time (16:10:00 in Berlin), summer time (13:59:59), a moment 400 days
  // before 1970, and one second before 2100 in UTC, which is already 2100-01-01 00:59:59 in Berlin
  // and does not fit a signed 32-bit number.
  for (LDateTime value : {LDateTime(1709651400), LDateTime(1719835199), LDateTime(-86400 * 400),
                          LDateTime(4102444799)}) {
    const qvtest::ToolResult want =
        qvtest::RunTool({dateTool, "-d", "@" + std::to_string(value), "+%Y-%m-%d %H:%M:%S"});
    ASSERT_EQ(want.exitCode, 0) << want.errorOutput;
    EXPECT_EQ(Text(value) + "\n", want.output);
  }
  const qvtest::ToolResult midnight =
      qvtest::RunTool({dateTool, "-d", "2024-03-05 00:00:00", "+%s"});
  EXPECT_EQ(std::to_string(Make(2024, 3, 5, 0, 0, 0)) + "\n", midnight.output);
  const qvtest::ToolResult summer = qvtest::RunTool({dateTool, "-d", "2024-07-01 15:04:05", "+%s"});
  // The year is given as 24 here and must be taken as 2024.
  EXPECT_EQ(std::to_string(Make(24, 7, 1, 15, 4, 5)) + "\n", summer.output);
}

TEST_F(Dates, FormatsEachForm) {
  char date[260] = "x", time[260] = "y";
  // Zero stands for no time and gives empty texts, not the first second of 1970; the buffers start
  // filled so that this shows.
  FormatDateTime(0, date, time);
  EXPECT_STREQ(date, "");
  EXPECT_STREQ(time, "");
  const LDateTime afternoon = Make(2024, 7, 1, 15, 4, 5);
  EXPECT_EQ(Text(afternoon), "2024-07-01 15:04:05");
  FormatDate(afternoon, date);
  EXPECT_STREQ(date, "2024-07-01");
  FormatTimeDashed(afternoon, time);
  EXPECT_STREQ(time, "15-04-05");
  FormatTimeDashed(0, time);
  EXPECT_STREQ(time, "");
}

TEST_F(Dates, ParsesWithTheYearRule) {
  struct Case {
    const char* date;
    const char* time;
    const char* want;
  };
  // Short years are moved up by 1900 or 2000: 24 becomes 2024, 99 becomes 1999 and 1850 becomes
  // 3750. Missing or unreadable parts fall back to month 1, day 1 and zero for the time, and "x"
  // counts as year 0, hence 2000.
  const Case cases[] = {
      {"2024-03-05", "", "2024-03-05 00:00:00"},     {"24-03-05", nullptr, "2024-03-05 00:00:00"},
      {"99-3-5", "23:59:58", "1999-03-05 23:59:58"}, {"1850-1-2", "", "3750-01-02 00:00:00"},
      {"2024-03", "7", "2024-03-01 07:00:00"},       {"x", "12:30", "2000-01-01 12:30:00"},
  };
  for (const Case& c : cases) {
    LDateTime value = -1;
    EXPECT_TRUE(ParseDateTime(&value, c.date, c.time)) << c.date;
    EXPECT_EQ(Text(value), c.want) << c.date;
  }
  LDateTime value = 123;
  EXPECT_TRUE(ParseDateTime(&value, "", "10:00:00"));
  // An empty date gives zero even with a time present, and the call still reports success.
  EXPECT_EQ(value, 0);
  EXPECT_TRUE(ParseDateTime(&value, "99999999999999-1-1", ""));  // clamped, not undefined
}

TEST_F(Dates, AddsMonthsKeepingTheTimeOfDay) {
  struct Case {
    LDateTime start;
    int months;
    const char* want;
  };
  // A day the target month lacks becomes its last day, so 31 March less one month is 29 February
  // 2024. Month counts carry over years in both directions: 13 back from January 2024 is December
  // 2022.
  const Case cases[] = {
      {Make(2024, 3, 31, 10, 20, 30), -1, "2024-02-29 10:20:30"},
      {Make(2023, 1, 31, 8, 0, 0), 1, "2023-02-28 08:00:00"},
      {Make(2024, 3, 15, 12, 0, 0), 1, "2024-04-15 12:00:00"},  // across the change to summer time
      {Make(2024, 1, 10, 1, 2, 3), -1, "2023-12-10 01:02:03"},
      {Make(2024, 1, 10, 1, 2, 3), -12, "2023-01-10 01:02:03"},
      {Make(2024, 1, 10, 1, 2, 3), -13, "2022-12-10 01:02:03"},
      {Make(2024, 1, 10, 1, 2, 3), 12, "2025-01-10 01:02:03"},
      {Make(2024, 12, 31, 23, 59, 59), 2, "2025-02-28 23:59:59"},
  };
  for (const Case& c : cases) EXPECT_EQ(Text(AddMonthsToTime(c.start, c.months)), c.want);
}

TEST(DateCalendar, DaysInMonth) {
  struct Case {
    int year, month, days;
  };
  // 1900 is divisible by 100 but not by 400 and so is no leap year, while 2000 is one. Months
  // outside 1 to 12 give 0.
  const Case cases[] = {{1900, 2, 28}, {2000, 2, 29},  {2024, 2, 29}, {2023, 2, 28},
                        {2024, 4, 30}, {2024, 12, 31}, {2024, 13, 0}, {2024, 0, 0}};
  for (const Case& c : cases) EXPECT_EQ(DaysInMonth(c.year, c.month), c.days);
}

TEST_F(Dates, BuildDateIsAPastMidnight) {
  const LDateTime built = GetBuildDate();
  // This has to stop the test: the text for zero is a single blank, and substr(10) on it would
  // throw.
  ASSERT_NE(built, 0);
  EXPECT_LE(built, static_cast<LDateTime>(::time(nullptr)));
  EXPECT_EQ(Text(built).substr(10), " 00:00:00");
  // Comparing as text works because the year comes first with four digits.
  EXPECT_GE(Text(built), "2024-");
}

}  // namespace
