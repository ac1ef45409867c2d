/*
 * Converts between second counts and local calendar fields through localtime_r and mktime, so
 * results follow the machine's time zone. The formatters empty their output first, so a zero time
 * or a failed breakdown leaves empty text. Parsing, month arithmetic and the build date go the
 * other way and meet in MakeTime, which applies the short-year rule to whatever year it receives.
 */
#include "base/strings/LDateTime.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/strings/LFormat.h"

namespace {

bool BreakDown(LDateTime value, struct tm& parts) {
  const time_t t = static_cast<time_t>(value);
  return localtime_r(&t, &parts) != nullptr;
}

int ApplyYearRule(int year) {
  if (year < 70) return 2000 + year;
  if (year < 1900) return 1900 + year;
  return year;
}

// Reads integers separated by one separator character, as sscanf's "%d<sep>%d<sep>%d" does;
// returns how many were read. Values beyond int are clamped rather than left undefined.
int ScanSeparated(const char* text, char separator, int* values, int count) {
  int read = 0;
  const char* p = text;
  // A null text reads nothing, so the caller's defaults stay; a wrong separator or missing number
  // ends the scan but keeps the fields already read.
  while (p != nullptr && read < count) {
    if (read > 0) {
      if (*p != separator) break;
      ++p;
    }
    char* end = nullptr;
    const long value = strtol(p, &end, 10);
    if (end == p) break;
    values[read++] = value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : int(value);
    p = end;
  }
  return read;
}

}  // namespace

void FormatDateTime(LDateTime time, char* dateOut, char* timeOut) {
  FormatDate(time, dateOut);
  if (timeOut == nullptr) return;
  timeOut[0] = 0;
  struct tm parts;
  if (time == 0 || !BreakDown(time, parts)) return;
  FormatShortString(timeOut, "%.2d:%.2d:%.2d", parts.tm_hour, parts.tm_min, parts.tm_sec);
}

void FormatDate(LDateTime time, char* out) {
  if (out == nullptr) return;
  out[0] = 0;
  struct tm parts;
  if (time == 0 || !BreakDown(time, parts)) return;
  FormatShortString(out, "%.4d-%.2d-%.2d", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday);
}

void FormatTimeDashed(LDateTime time, char* out) {
  if (out == nullptr) return;
  out[0] = 0;
  struct tm parts;
  if (time == 0 || !BreakDown(time, parts)) return;
  FormatShortString(out, "%.2d-%.2d-%.2d", parts.tm_hour, parts.tm_min, parts.tm_sec);
}

bool MakeTime(LDateTime* out, int year, int month, int day, int hour, int minute, int second) {
  struct tm parts = {};
  const long long fullYear = ApplyYearRule(year);
  if (fullYear - 1900 > INT_MAX || fullYear - 1900 < INT_MIN) return false;
  parts.tm_year = int(fullYear - 1900);
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  // A negative value makes mktime work out daylight saving time for that date. It also normalises
  // out-of-range fields, so 30 February becomes a day in early March.
  parts.tm_isdst = -1;
  const time_t value = mktime(&parts);
  if (value == static_cast<time_t>(-1)) return false;
  if (out != nullptr) *out = static_cast<LDateTime>(value);
  return true;
}

bool ParseDateTime(LDateTime* out, const char* date, const char* time) {
  if (date == nullptr || *date == 0) {
    if (out != nullptr) *out = 0;
    return true;
  }
  // Year 0 passes through the year rule as 2000, and "24-3" gives 1 March 2024.
  int ymd[3] = {0, 1, 1};
  int hms[3] = {0, 0, 0};
  ScanSeparated(date, '-', ymd, 3);
  ScanSeparated(time, ':', hms, 3);
  return MakeTime(out, ymd[0], ymd[1], ymd[2], hms[0], hms[1], hms[2]);
}

int DaysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
  return kDays[month - 1];
}

LDateTime AddMonths(LDateTime time, int months) {
  struct tm parts;
  if (!BreakDown(time, parts)) return time;
  const long long total = (long long)parts.tm_mon + months;
  long long yearCarry = total / 12;
  long long month = total % 12;
  // Division truncates toward zero, so a negative remainder borrows a year: January with months -1
  // gives total -1, carry 0 and month -1, which become month 11 and carry -1, December of the
  // previous year.
  if (month < 0) {
    month += 12;
    --yearCarry;
  }
  const long long year = parts.tm_year + 1900LL + yearCarry;
  // MakeTime would take a year below 1900 for a short one, turning 1899 into 3799, so such results
  // are refused here.
  if (year > INT_MAX || year < 1900) return time;
  const int days = DaysInMonth(int(year), int(month) + 1);
  // 31 January plus one month becomes 28 or 29 February; unclamped, mktime would roll it into
  // March.
  const int day = parts.tm_mday < days ? parts.tm_mday : days;
  LDateTime result = time;
  if (!MakeTime(&result, int(year), int(month) + 1, day, parts.tm_hour, parts.tm_min,
                parts.tm_sec)) {
    return time;
  }
  return result;
}

LDateTime GetBuildDate() {
  // The compiler's date text: "Mmm dd yyyy" (a day below 10 has a leading blank).
  static const char kBuilt[] = __DATE__;
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int month = 0;
  for (int i = 0; i < 12; ++i) {
    if (strncmp(kBuilt, kMonths[i], 3) == 0) month = i + 1;
  }
  if (month == 0) return 0;
  char* end = nullptr;
  // strtol skips the blank before a one-digit day and leaves end just ahead of the year.
  const long day = strtol(kBuilt + 3, &end, 10);
  const long year = strtol(end, nullptr, 10);
  LDateTime result = 0;
  if (!MakeTime(&result, int(year), month, int(day), 0, 0, 0)) return 0;
  return result;
}
