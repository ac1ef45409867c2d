// Time values and their fixed text forms, in the machine's local time zone. A time value counts
// seconds since 1970-01-01 00:00 UTC; 0 means no time at all and formats as empty text.
#pragma once

#include <cstdint>

using LDateTime = int64_t;

// Output buffers are 260-byte strings; every form is at most 19 characters.
// Date "YYYY-MM-DD" and time "HH:MM:SS"; both empty for time 0.
void FormatDateTime(LDateTime time, char* dateOut, char* timeOut);
void FormatDate(LDateTime time, char* out);
// "HH-MM-SS", a form that can stand in file names.
void FormatTimeDashed(LDateTime time, char* out);

// Years below 70 mean 2000 + year, from 70 to 1899 1900 + year; later years stand as written.
// Local time to a time value with the system deciding daylight saving time; *out is written
// only on success.
bool MakeTime(LDateTime* out, int year, int month, int day, int hour, int minute, int second);
// Reads "Y-M-D" and "h:m:s" (fields that cannot be read keep 2000-01-01 00:00:00); an empty
// date gives 0. *out is left unchanged when the local time does not exist.
bool ParseDateTime(LDateTime* out, const char* date, const char* time);

// 28 to 31; 0 for a month outside 1-12.
int DaysInMonth(int year, int month);
// The same local day (clamped to the target month's length) and time of day months later
// (earlier when negative); the time itself when the result cannot be represented.
LDateTime AddMonths(LDateTime time, int months);
inline LDateTime AddMonthsToTime(LDateTime time, int months) { return AddMonths(time, months); }
// Local midnight of the day this program was built; 0 when that cannot be worked out.
LDateTime GetBuildDate();
