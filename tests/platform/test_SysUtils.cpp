#include "TestSupport.h"

TEST(SysUtils, EncodeDecodeRoundTripsToTheMillisecond) {
    struct Case {
        int y, m, d, h, n, s, ms;
    } cases[] = {{1899, 12, 30, 0, 0, 0, 0},
                 {2026, 12, 15, 10, 20, 15, 123},
                 {2024, 2, 29, 23, 59, 59, 999},
                 {2000, 1, 1, 0, 0, 0, 1},
                 {2099, 12, 31, 12, 0, 0, 500}};
    for (const Case& c : cases) {
        const TDateTimeParts p = DecodeDateTime(EncodeDateTime(c.y, c.m, c.d, c.h, c.n, c.s, c.ms));
        EXPECT_EQ(std::tie(p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second, p.MilliSecond),
                  std::tie(c.y, c.m, c.d, c.h, c.n, c.s, c.ms));
    }
    EXPECT_DOUBLE_EQ(EncodeDateTime(1899, 12, 31, 12, 0, 0, 0), 1.5); // the classic day count
}

TEST(SysUtils, IncrementsAreExactAcrossDaysAndManySteps) {
    TDateTime t = At(23, 40, 0);
    EXPECT_EQ(IncMinute(t, 20), EncodeDateTime(2026, 12, 16, 0, 0, 0, 0));
    // A week of one-second steps lands exactly where a week later is.
    for (int i = 0; i < 7 * 86400; ++i)
        t = IncSecond(t, 1);
    EXPECT_EQ(DateTimeToMilliSeconds(t), DateTimeToMilliSeconds(At(23, 40, 0, 0, 22)));
}

TEST(SysUtils, RecodeKeepsTheOtherFields) {
    const TDateTime t = At(10, 50, 15, 123);
    EXPECT_EQ(RecodeMinute(RecodeSecond(t, 0), 0), At(10, 0, 0, 123));
}

TEST(SysUtils, DateTimeToStrLeavesTheTimeOutAtMidnight) {
    SYSTEMTIME st{2026, 12, 2, 15, 9, 5, 7, 0};
    wchar_t date[64], time[64];
    GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, date, 64);
    GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &st, nullptr, time, 64);
    EXPECT_EQ(DateTimeToStr(At(9, 5, 7)), String(date) + L" " + time);
    EXPECT_EQ(DateTimeToStr(At(0, 0, 0)), String(date));
    EXPECT_NE(DateTimeToStr(At(0, 0, 0, 1)), String(date)); // a millisecond past is not midnight
}

TEST(SysUtils, TryStrToIntAcceptsDecimalAndDollarHex) {
    struct Case {
        const wchar_t* text;
        std::optional<std::int32_t> value;
    } cases[] = {
        {L"60", 60},
        {L"  -5", -5},
        {L"+7", 7},
        {L"$1E", 30},
        {L"$ff", 255},
        {L"$FFFFFFFF", -1},
        {L"2147483647", 2147483647},
        {L"-2147483648", INT32_MIN},
        {L"2147483648", std::nullopt},
        {L"", std::nullopt},
        {L"abc", std::nullopt},
        {L"12 ", std::nullopt},
        {L"1.5", std::nullopt},
        {L"0x1E", std::nullopt}, // the INI reader handles 0x itself
        {L"$", std::nullopt},
        {L"-", std::nullopt},
        // Only ASCII digits and letters count: other scripts' look alike but are no number here.
        {L"\uFF16\uFF10", std::nullopt},  // full-width 60
        {L"\u0666\u0660", std::nullopt},  // Arabic-Indic 60
        {L"6\u0969", std::nullopt},       // a Devanagari digit after an ASCII one
        {L"$\uFF11\uFF25", std::nullopt}, // full-width 1E
        {L"$1\uFF25", std::nullopt},
        {L"$\uFF41", std::nullopt}, // full-width a
        {L"$1e\u0661", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TryStrToInt(c.text), c.value) << std::string(c.text, c.text + wcslen(c.text));
    EXPECT_EQ(StrToIntDef(L"abc", 60), 60);
}

TEST(SysUtils, IntToStrWritesPlainDecimal) {
    const struct Case {
        std::int64_t value;
        const wchar_t* text;
    } cases[] = {
        {0, L"0"},
        {7, L"7"},
        {-7, L"-7"},
        {10, L"10"},
        {-100, L"-100"},
        {1234567890, L"1234567890"},
        {INT32_MIN, L"-2147483648"},
        {4294967296, L"4294967296"},
        {INT64_MAX, L"9223372036854775807"},
        {INT64_MIN, L"-9223372036854775808"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IntToStr(c.value), c.text) << c.value;
}

TEST(SysUtils, FileNameHelpers) {
    EXPECT_EQ(ChangeFileExt(L"C:\\Apps\\Tavrin.exe", L".ini"), L"C:\\Apps\\Tavrin.ini");
    EXPECT_EQ(ChangeFileExt(L"C:\\My.Apps\\Tavrin", L".ini"), L"C:\\My.Apps\\Tavrin.ini");
    EXPECT_EQ(ChangeFileExt(L"C:\\Apps\\Tavrin.old.exe", L".ini"), L"C:\\Apps\\Tavrin.old.ini");
    EXPECT_EQ(ExtractFileName(L"C:\\Apps\\Tavrin.exe"), L"Tavrin.exe");
    EXPECT_EQ(Format(L"%d.%d (%d.%s)", 5, 1, 600, L"SP3"), L"5.1 (600.SP3)");
}
