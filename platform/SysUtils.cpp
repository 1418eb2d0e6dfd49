#include "SysUtils.h"

#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cwchar>
#include <iterator>
#include <windows.h>

namespace {

// 1899-12-30 is day 0; 1970-01-01 is day 25569.
constexpr int UnixEpochDay = 25569;

std::function<TDateTime()>& Clock() {
    static std::function<TDateTime()> clock;
    return clock;
}

// The tick count goes on while the machine sleeps or hibernates, as the wall clock does, so a
// sleep never looks like a change of the clock: GetTickCount64's documentation counts the time
// since the system was started and sends whoever wants the working state alone to
// QueryUnbiasedInterruptTime, whose page, and "Interrupt Time" in the System Information
// documentation, say that count leaves out the time in sleep or hibernation. That one would make
// every sleep look like the clock jumping forward.
std::function<std::int64_t()>& Monotonic() {
    static std::function<std::int64_t()> clock = GetTickCount64;
    return clock;
}

// Empty for the system's: a pointer set before the program runs would be the executable's own
// stub of the import, not the export itself.
TTimeZoneQuery& ZoneQuery() {
    static TTimeZoneQuery query = nullptr;
    return query;
}

// The zone's rules as last asked for, and when, on the monotonic clock.
struct TZoneRules {
    TIME_ZONE_INFORMATION zone{};
    bool known = false;
    std::int64_t askedAt = 0;
};

TZoneRules& ZoneRules() {
    static TZoneRules rules;
    return rules;
}

// A zone chosen without a broadcast is followed within this time; a sleep longer than it always
// asks again on waking.
constexpr std::int64_t ZoneRulesLifeMilliSeconds = 60'000;

TDateTime SystemNow() {
    SYSTEMTIME utc;
    GetSystemTime(&utc);
    TZoneRules& rules = ZoneRules();
    const std::int64_t monotonic = MonotonicMilliSeconds();
    if (!rules.known || monotonic - rules.askedAt >= ZoneRulesLifeMilliSeconds ||
        monotonic < rules.askedAt) {
        rules.known = TimeZoneQuery()(&rules.zone) != TIME_ZONE_ID_INVALID;
        rules.askedAt = monotonic;
    }
    // The rules' daylight saving dates are those of the year read, as the system's own
    // conversion takes them.
    SYSTEMTIME st;
    if (!rules.known || !SystemTimeToTzSpecificLocalTime(&rules.zone, &utc, &st))
        GetLocalTime(&st);
    return EncodeDateTime(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond,
                          st.wMilliseconds);
}

SYSTEMTIME ToSystemTime(const TDateTimeParts& p) {
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(p.Year);
    st.wMonth = static_cast<WORD>(p.Month);
    st.wDay = static_cast<WORD>(p.Day);
    st.wHour = static_cast<WORD>(p.Hour);
    st.wMinute = static_cast<WORD>(p.Minute);
    st.wSecond = static_cast<WORD>(p.Second);
    st.wMilliseconds = static_cast<WORD>(p.MilliSecond);
    return st;
}

String LocaleText(int(WINAPI* format)(LCID, DWORD, const SYSTEMTIME*, LPCWSTR, LPWSTR, int),
                  DWORD flags, const SYSTEMTIME& st) {
    wchar_t buffer[128];
    int length = format(LOCALE_USER_DEFAULT, flags, &st, nullptr, buffer, 128);
    return length > 0 ? String(buffer, static_cast<size_t>(length - 1)) : String();
}

} // namespace

TDateTime Now() {
    return Clock() ? Clock()() : SystemNow();
}

void SetClock(std::function<TDateTime()> clock) {
    Clock() = std::move(clock);
}

void SetTimeZoneQuery(TTimeZoneQuery query) {
    ZoneQuery() = query;
    TimeZoneMayHaveChanged();
}

TTimeZoneQuery TimeZoneQuery() {
    return ZoneQuery() ? ZoneQuery() : &GetTimeZoneInformation;
}

void TimeZoneMayHaveChanged() {
    ZoneRules().known = false;
}

std::int64_t MonotonicMilliSeconds() {
    return Monotonic()();
}

void SetMonotonicClock(std::function<std::int64_t()> clock) {
    if (clock)
        Monotonic() = std::move(clock);
    else
        Monotonic() = GetTickCount64;
}

const std::function<std::int64_t()>& MonotonicClock() {
    return Monotonic();
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int milliSecond) {
    using namespace std::chrono;
    const auto date = sys_days{std::chrono::year{year} / month / day};
    const std::int64_t days = date.time_since_epoch().count() + UnixEpochDay;
    const std::int64_t ms = ((hour * 60LL + minute) * 60 + second) * 1000 + milliSecond;
    return MilliSecondsToDateTime(days * MSecsPerDay + ms);
}

TDateTimeParts DecodeDateTime(TDateTime value) {
    using namespace std::chrono;
    const std::int64_t total = DateTimeToMilliSeconds(value);
    std::int64_t days = total / MSecsPerDay;
    std::int64_t ms = total % MSecsPerDay;
    if (ms < 0) {
        ms += MSecsPerDay;
        --days;
    }
    const year_month_day ymd{sys_days{std::chrono::days{days - UnixEpochDay}}};
    TDateTimeParts p;
    p.Year = static_cast<int>(ymd.year());
    p.Month = static_cast<int>(static_cast<unsigned>(ymd.month()));
    p.Day = static_cast<int>(static_cast<unsigned>(ymd.day()));
    p.Hour = static_cast<int>(ms / 3'600'000);
    p.Minute = static_cast<int>(ms / 60'000 % 60);
    p.Second = static_cast<int>(ms / 1000 % 60);
    p.MilliSecond = static_cast<int>(ms % 1000);
    return p;
}

std::int64_t DateTimeToMilliSeconds(TDateTime value) {
    return std::llround(value * static_cast<double>(MSecsPerDay));
}

TDateTime MilliSecondsToDateTime(std::int64_t ms) {
    return static_cast<double>(ms) / static_cast<double>(MSecsPerDay);
}

TDateTime IncMilliSecond(TDateTime value, std::int64_t count) {
    return MilliSecondsToDateTime(DateTimeToMilliSeconds(value) + count);
}

TDateTime IncSecond(TDateTime value, std::int64_t count) {
    return IncMilliSecond(value, count * 1000);
}

TDateTime IncMinute(TDateTime value, std::int64_t count) {
    return IncMilliSecond(value, count * 60'000);
}

TDateTime RecodeSecond(TDateTime value, int second) {
    TDateTimeParts p = DecodeDateTime(value);
    return EncodeDateTime(p.Year, p.Month, p.Day, p.Hour, p.Minute, second, p.MilliSecond);
}

TDateTime RecodeMinute(TDateTime value, int minute) {
    TDateTimeParts p = DecodeDateTime(value);
    return EncodeDateTime(p.Year, p.Month, p.Day, p.Hour, minute, p.Second, p.MilliSecond);
}

String DateTimeToStr(TDateTime value) {
    const TDateTimeParts p = DecodeDateTime(value);
    const SYSTEMTIME st = ToSystemTime(p);
    String text = LocaleText(GetDateFormatW, DATE_SHORTDATE, st);
    if (p.Hour != 0 || p.Minute != 0 || p.Second != 0 || p.MilliSecond != 0)
        text += L' ' + LocaleText(GetTimeFormatW, 0, st);
    return text;
}

std::optional<std::int32_t> TryStrToInt(const String& text) {
    size_t i = 0;
    while (i < text.size() && text[i] == L' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'-' || text[i] == L'+'))
        negative = text[i++] == L'-';
    int base = 10;
    if (i < text.size() && text[i] == L'$') {
        base = 16;
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const wchar_t c = text[i];
        int digit;
        // ASCII alone: the wide character tests also take other scripts' digits and letters
        // (a full-width one), which would load a damaged value as some number.
        if (c >= L'0' && c <= L'9')
            digit = c - L'0';
        else if (base == 16 && c >= L'a' && c <= L'f')
            digit = c - L'a' + 10;
        else if (base == 16 && c >= L'A' && c <= L'F')
            digit = c - L'A' + 10;
        else
            return std::nullopt;
        value = value * base + digit;
        if (value > 0x1'0000'0000LL)
            return std::nullopt;
    }
    if (base == 16) // hexadecimal spells the 32-bit pattern, as in $FFFFFFFF for -1
        return value > 0xFFFF'FFFFLL ? std::nullopt
                                     : std::optional(static_cast<std::int32_t>(
                                           negative ? -static_cast<std::uint32_t>(value)
                                                    : static_cast<std::uint32_t>(value)));
    if (negative)
        value = -value;
    if (value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::int32_t StrToIntDef(const String& text, std::int32_t fallback) {
    return TryStrToInt(text).value_or(fallback);
}

String IntToStr(std::int64_t value) {
    // Digit by digit from the last. std::to_wstring formats through the C runtime's wide printf,
    // which brings its floating-point conversions into the executable (26 KiB). The magnitude is
    // unsigned, so that the least value has one too.
    wchar_t digits[20];
    wchar_t* first = std::end(digits);
    std::uint64_t magnitude = static_cast<std::uint64_t>(value);
    if (value < 0)
        magnitude = 0 - magnitude;
    do {
        *--first = static_cast<wchar_t>(L'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
        *--first = L'-';
    return String(first, std::end(digits));
}

String Format(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int length = _vscwprintf(format, copy);
    va_end(copy);
    String out(static_cast<size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0)
        _vsnwprintf(out.data(), out.size(), format, args);
    va_end(args);
    return out;
}

String ExtractFileName(const String& path) {
    const size_t slash = path.find_last_of(L"\\/:");
    return slash == String::npos ? path : path.substr(slash + 1);
}

String ChangeFileExt(const String& path, const String& ext) {
    const size_t slash = path.find_last_of(L"\\/:");
    const size_t dot = path.find_last_of(L'.');
    if (dot == String::npos || (slash != String::npos && dot < slash))
        return path + ext;
    return path.substr(0, dot) + ext;
}

String ParamStr0() {
    String path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}
