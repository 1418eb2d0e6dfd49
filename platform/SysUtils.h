// Text, numbers, and local date-time as the classic day count.
#pragma once

#include "Classes.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <windows.h>

// Days since 1899-12-30 local time; the fraction is the time of day. Arithmetic goes through
// whole milliseconds so that adding minutes to a reading stays exact.
using TDateTime = double;

constexpr std::int64_t MSecsPerDay = 86'400'000;

struct TDateTimeParts {
    int Year = 1899, Month = 12, Day = 30;
    int Hour = 0, Minute = 0, Second = 0, MilliSecond = 0;
};

// The one source of the local time. Tests install a fake clock; an empty function restores the
// system clock.
TDateTime Now();
void SetClock(std::function<TDateTime()> clock);

// The local time is the UTC clock read through the time zone's rules, which are asked for again
// once a minute and whenever a top-level window hears WM_TIMECHANGE: under Wine every one of the
// system's conversions runs the C library's zone code, which looks at the zone file each time,
// and a tray program reads the clock every second. Daylight saving starts and ends by the rules,
// to the millisecond. The rules come from GetTimeZoneInformation unless a test installs a query
// of its own; nullptr restores it.
using TTimeZoneQuery = DWORD(WINAPI*)(LPTIME_ZONE_INFORMATION);
void SetTimeZoneQuery(TTimeZoneQuery query);
TTimeZoneQuery TimeZoneQuery();
void TimeZoneMayHaveChanged();

// Milliseconds of real time since the system started, untouched by setting the clock, the time
// zone or daylight saving; it tells a change of the clock from time passing. Tests install a fake
// one; an empty function restores the system's.
std::int64_t MonotonicMilliSeconds();
void SetMonotonicClock(std::function<std::int64_t()> clock);
// The clock in use: by default the system's tick count (GetTickCount64), which counts sleep too.
const std::function<std::int64_t()>& MonotonicClock();

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int milliSecond);
TDateTimeParts DecodeDateTime(TDateTime value);

std::int64_t DateTimeToMilliSeconds(TDateTime value);
TDateTime MilliSecondsToDateTime(std::int64_t ms);
TDateTime IncMilliSecond(TDateTime value, std::int64_t count);
TDateTime IncSecond(TDateTime value, std::int64_t count);
TDateTime IncMinute(TDateTime value, std::int64_t count);
TDateTime RecodeSecond(TDateTime value, int second);
TDateTime RecodeMinute(TDateTime value, int minute);

// The user's short date, a blank and the long time; only the date at exactly midnight.
String DateTimeToStr(TDateTime value);

// Decimal with leading blanks and a sign, or hexadecimal after "$"; nothing else may follow.
std::optional<std::int32_t> TryStrToInt(const String& text);
std::int32_t StrToIntDef(const String& text, std::int32_t fallback);
String IntToStr(std::int64_t value);

// printf-style formatting into a String.
String Format(const wchar_t* format, ...);

String ExtractFileName(const String& path);
String ChangeFileExt(const String& path, const String& ext);
String ParamStr0(); // the running executable's full path
