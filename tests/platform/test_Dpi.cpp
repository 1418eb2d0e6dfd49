#include "TestSupport.h"

#include "Dpi.h"

namespace {

// A plain top-level window of this thread, created in whatever DPI context the thread is in.
UniqueWindow NewWindow() {
    return UniqueWindow(CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_CAPTION, 10, 10, 322, 246,
                                        nullptr, nullptr, GetModuleHandleW(nullptr), nullptr));
}

} // namespace

TEST(Dpi, LayoutLengthsAreRoundedAsWindowsRounds) {
    struct Case {
        int value, dpi, scaled;
    } cases[] = {{11, 96, 11},    {11, 120, 14},  {11, 144, 17},   {11, 192, 22}, {13, 120, 16},
                 {109, 144, 164}, {97, 120, 121}, {-11, 144, -17}, {0, 192, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(ScaleForDpi(c.value, c.dpi), c.scaled) << c.value << " at " << c.dpi;
}

TEST(Dpi, TheSystemAndAWindowOfThisProcessAreAtTheScreensDpi) {
    HDC screen = GetDC(nullptr);
    const int logPixels = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    EXPECT_EQ(SystemDpi(), logPixels);
    const UniqueWindow window = NewWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(DpiForWindow(window.get()), logPixels);
    EXPECT_EQ(DpiForMonitor(MonitorFromWindow(window.get(), MONITOR_DEFAULTTOPRIMARY)), logPixels);
    // The manifest makes the program per-monitor aware.
    EXPECT_EQ(WindowDpiAwareness(window.get()), TDpiAwareness::PerMonitor);
}

TEST(Dpi, SystemMetricsAndFramesAreThoseOfTheDpiAskedFor) {
    struct Case {
        int dpi, smallIcon, icon;
    } cases[] = {{96, 16, 32}, {120, 20, 40}, {144, 24, 48}, {192, 32, 64}};
    for (const Case& c : cases) {
        EXPECT_EQ(SystemMetricForDpi(SM_CXSMICON, c.dpi), c.smallIcon) << c.dpi;
        EXPECT_EQ(SystemMetricForDpi(SM_CXICON, c.dpi), c.icon) << c.dpi;
    }
    constexpr DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    const RECT at96 = WindowRectForClient(266, 192, style, WS_EX_DLGMODALFRAME, 96);
    const RECT at192 = WindowRectForClient(266, 192, style, WS_EX_DLGMODALFRAME, 192);
    // The caption grows with the DPI; the client area is what was asked for.
    EXPECT_GT((at192.bottom - at192.top) - 192, (at96.bottom - at96.top) - 192);
    EXPECT_GT(at96.bottom - at96.top, 192);
    EXPECT_EQ(at96.right - at96.left - 266, -2 * at96.left);
}

TEST(Dpi, AWindowCreatedInAnUnawareScopeStaysUnawareAndTheThreadComesBack) {
    UniqueWindow unaware;
    {
        const TDpiAwarenessScope scope(TDpiAwareness::Unaware);
        ASSERT_TRUE(scope.Active());
        unaware = NewWindow();
    }
    const UniqueWindow aware = NewWindow();
    ASSERT_TRUE(unaware && aware);
    EXPECT_EQ(WindowDpiAwareness(unaware.get()), TDpiAwareness::Unaware);
    EXPECT_EQ(DpiForWindow(unaware.get()), 96);
    EXPECT_EQ(WindowDpiAwareness(aware.get()), TDpiAwareness::PerMonitor);
    EXPECT_EQ(DpiForWindow(aware.get()), SystemDpi());
}
