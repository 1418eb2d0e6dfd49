// A day at the desk: a long seeded run of what a user and Windows do to a running Tavrin, through
// the real message loop, menus, dialogs and timers on the fake clock, each step checked against a
// small model of the schedule written from its rules.
//
// The fixed seeds run with the suite. TAVRIN_DAY_SEEDS=N runs seeds 1 to N instead, and
// TAVRIN_DAY_SEEDS=A-B seeds A to B; TAVRIN_DAY_EVENTS sets the events of each (default 300).
// A failure names its seed and lists the events that led to it.
#include "ShellStandIn.h"
#include "TavrinFixture.h"
#include "f_About.h"

#include "Dpi.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>

namespace {

constexpr std::int64_t Sec = 1000, Min = 60 * Sec, Hour = 60 * Min, Day = 24 * Hour;

// Both timers tick this often, so that a day's thousands of ticks take seconds; what the
// program does on a tick depends on the clocks alone, which the test moves.
constexpr unsigned TickInterval = 10;

// The live settings, as the options dialog's fields hold them.
struct Settings {
    int minutes = 60;
    bool runAtStartup = false;
    int seconds = 60;
    bool onTheHour = true;
    bool useButton = true;
    String message = L"Take a break!!!";
};

// Local time as a count of milliseconds since 1899-12-30, as the system's calendar reads it.
SYSTEMTIME SystemTimeAt(std::int64_t ms) {
    constexpr std::int64_t DaysFrom1601 = 109'205; // 1601-01-01 to 1899-12-30
    ULARGE_INTEGER t{};
    t.QuadPart = static_cast<ULONGLONG>((ms + DaysFrom1601 * Day) * 10'000);
    const FILETIME file{t.LowPart, t.HighPart};
    SYSTEMTIME st{};
    FileTimeToSystemTime(&file, &st);
    return st;
}

std::int64_t MsAt(const SYSTEMTIME& st) {
    FILETIME file{};
    SystemTimeToFileTime(&st, &file);
    const ULARGE_INTEGER t{{file.dwLowDateTime, file.dwHighDateTime}};
    return static_cast<std::int64_t>(t.QuadPart / 10'000) - 109'205 * Day;
}

// The hint for a next break: the user's short date, a blank and their long time; the date alone
// at midnight exactly.
String HintAt(std::int64_t ms) {
    const SYSTEMTIME st = SystemTimeAt(ms);
    wchar_t date[128] = L"", time[128] = L"";
    GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, date, 128);
    String hint = L"Next break at " + String(date);
    if (ms % Day != 0) {
        GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &st, nullptr, time, 128);
        hint += L" " + String(time);
    }
    return hint;
}

std::string Stamp(std::int64_t ms) {
    const SYSTEMTIME st = SystemTimeAt(ms);
    char text[64];
    std::snprintf(text, sizeof(text), "%04u-%02u-%02u %02u:%02u:%02u.%03u", st.wYear, st.wMonth,
                  st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds);
    return text;
}

std::string Span(std::int64_t ms) {
    std::ostringstream out;
    if (ms < 0) {
        out << '-';
        ms = -ms;
    }
    if (ms >= Hour)
        out << ms / Hour << 'h';
    if (ms >= Min)
        out << ms % Hour / Min << 'm';
    out << ms % Min / Sec << '.' << ms % Sec / 100 << ms % 100 / 10 << ms % 10 << 's';
    return out.str();
}

std::string Narrow(const String& text) {
    std::string out;
    for (wchar_t c : text)
        out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

// What the program must do, from its rules: the next break counted from now, the one-second
// tick, pauses and switching off; a change of the clock moves the next break with it (time
// passing moves both clocks alike, a change of the clock the wall clock alone); time asleep,
// locked or switched away counts as a break; the overlay counts down and closes by itself.
struct Model {
    std::int64_t wall = 0, real = 0; // the wall clock, and real time since the day began
    Settings live;
    std::optional<Settings> saved; // by the last OK

    std::optional<std::int64_t> next; // the first tick computes it
    int minutes = 0;
    bool onTheHour = false;
    bool optionsChanged = true;
    bool enabled = true;
    bool ticked = false;
    std::int64_t lastWall = 0, lastReal = 0; // where the last look at the clocks found them

    bool suspended = false, locked = false, disconnected = false;
    bool upWhenLeft = false;

    bool up = false;
    bool autoClose = false;
    int count = 0;
    String message;
    bool labelVisible = false;
    String label = L"Auto close in...";
    bool breakEnded = false; // since the last look at the objects
    int breaks = 0;

    bool Away() const { return suspended || locked || disconnected; }

    std::int64_t CalcNextBreak() const {
        std::int64_t t = wall + minutes * Min;
        if (onTheHour)
            t = t - t % Hour + t % Sec; // seconds and minutes to 0, milliseconds kept
        if (wall > t)
            t += Hour;
        return t;
    }
    // Wall time that moved by more than real time moved: the clock was set.
    void FollowClock() {
        const std::int64_t jump = (wall - lastWall) - (real - lastReal);
        if (ticked && std::abs(jump) > TfrmMain::ClockJumpMilliSeconds)
            next = *next + jump;
        ticked = true;
        lastWall = wall;
        lastReal = real;
    }
    void TakeOptions() {
        if (!optionsChanged)
            return;
        minutes = live.minutes;
        onTheHour = live.onTheHour;
        next = CalcNextBreak();
        optionsChanged = false;
    }
    void Tick() {
        FollowClock();
        TakeOptions();
        if (Away())
            return;
        if (wall > *next) {
            ShowBreak();
            next = CalcNextBreak();
        }
    }
    void ShowBreak() {
        autoClose = !live.useButton;
        count = live.seconds;
        if (autoClose)
            label = Texts::Countdown(count);
        message = live.message;
        if (!up)
            labelVisible = autoClose;
        up = true;
        ++breaks;
    }
    void Hide() {
        breakEnded = breakEnded || up;
        up = false;
    }
    void OverlayTick() {
        if (!autoClose)
            return;
        --count;
        label = Texts::Countdown(count);
        if (count <= 0)
            Hide();
    }
    void Left() { upWhenLeft = upWhenLeft || up; }
    void CameBack() {
        if (Away())
            return;
        if (upWhenLeft && up)
            Hide();
        upWhenLeft = false;
        if (!enabled)
            return;
        FollowClock();
        TakeOptions();
        if (wall > *next)
            next = CalcNextBreak();
    }
    void Pause(int tag) { next = *next + tag * Min; }
};

// The GDI objects of this process by handle, with their kind, where the handle table can be
// walked (Wine; see CountGuiObjects): what a failed count names.
std::map<UINT_PTR, DWORD> GdiObjects() {
    std::map<UINT_PTR, DWORD> objects;
    for (UINT_PTR index = 1; index <= 0xFFFF; ++index)
        if (const DWORD kind = GetObjectType(reinterpret_cast<HGDIOBJ>(index)))
            objects[index] = kind;
    return objects;
}

std::string NewGdiObjects(const std::map<UINT_PTR, DWORD>& before) {
    static const char* kinds[] = {"?",
                                  "pen",
                                  "brush",
                                  "DC",
                                  "metafile DC",
                                  "palette",
                                  "font",
                                  "bitmap",
                                  "region",
                                  "metafile",
                                  "memory DC",
                                  "extended pen",
                                  "enhanced metafile DC",
                                  "enhanced metafile",
                                  "colour space"};
    std::ostringstream out;
    for (const auto& [handle, kind] : GdiObjects())
        if (kind != OBJ_REGION && kind != OBJ_DC &&
            (!before.count(handle) || before.at(handle) != kind)) {
            out << " new " << (kind < 15 ? kinds[kind] : "?") << " 0x" << std::hex << handle
                << std::dec;
            const auto object = reinterpret_cast<HGDIOBJ>(handle);
            if (kind == OBJ_DC) {
                const HWND of = WindowFromDC(static_cast<HDC>(object));
                out << " of "
                    << (of ? Narrow(ClassOf(of)) + " \"" + Narrow(TextOf(of)) + "\"" : "no window");
            } else if (kind == OBJ_BITMAP) {
                BITMAP b{};
                GetObjectW(object, sizeof(b), &b);
                out << " " << b.bmWidth << "x" << b.bmHeight << "x" << b.bmBitsPixel;
            } else if (kind == OBJ_BRUSH) {
                LOGBRUSH b{};
                GetObjectW(object, sizeof(b), &b);
                out << " colour " << std::hex << b.lbColor << std::dec;
            } else if (kind == OBJ_FONT) {
                LOGFONTW f{};
                GetObjectW(object, sizeof(f), &f);
                out << " " << Narrow(f.lfFaceName) << " " << f.lfHeight;
            }
            out << ";";
        }
    for (const auto& [handle, kind] : before)
        if (kind != OBJ_REGION && kind != OBJ_DC &&
            GetObjectType(reinterpret_cast<HGDIOBJ>(handle)) != kind)
            out << " gone " << (kind < 15 ? kinds[kind] : "?") << ";";
    return out.str();
}

// The objects a break may leave behind. Wine keeps the regions of its own window bookkeeping and
// its cache of window DCs among the process's GDI objects, more or fewer by which windows were
// shown at which size and how many were drawn at once; Windows keeps those in the kernel, and
// GetGuiResources does not count them. Tavrin makes no region and no window DC of its own (its
// DCs are memory DCs, which are counted), so the walk leaves both out.
GuiObjects ObjectsAfterABreak() {
    GuiObjects n = CountGuiObjects();
    if (GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS) == 0) {
        n.gdi = 0;
        for (const auto& [handle, kind] : GdiObjects())
            n.gdi += kind != OBJ_REGION && kind != OBJ_DC;
    }
    return n;
}

// Seeds: the fixed ones, or those the environment names.
std::vector<unsigned> DaySeeds() {
    const char* range = std::getenv("TAVRIN_DAY_SEEDS");
    std::vector<unsigned> seeds;
    if (!range || !*range) {
        for (unsigned seed = 1; seed <= 3; ++seed)
            seeds.push_back(seed);
        return seeds;
    }
    char* end = nullptr;
    unsigned long first = std::strtoul(range, &end, 10), last = first;
    if (*end == '-')
        last = std::strtoul(end + 1, nullptr, 10);
    else
        first = 1;
    for (unsigned long seed = first; seed <= last; ++seed)
        seeds.push_back(static_cast<unsigned>(seed));
    return seeds;
}

int DayEvents() {
    const char* events = std::getenv("TAVRIN_DAY_EVENTS");
    return events && *events ? std::atoi(events) : 300;
}

// The primary screen's mode as a display change leaves it; the desktop's own comes back at the
// end (Wine's virtual desktop keeps a mode after the process that set it).
class DisplayModes {
public:
    DisplayModes() = default;
    DisplayModes(const DisplayModes&) = delete;
    DisplayModes& operator=(const DisplayModes&) = delete;
    ~DisplayModes() {
        if (FChanged)
            ChangeDisplaySettingsExW(nullptr, nullptr, nullptr, 0, nullptr);
    }
    // A mode, or the desktop's own for {0, 0}; true when the system took it.
    bool Set(SIZE size) {
        FChanged = true;
        if (size.cx == 0)
            return ChangeDisplaySettingsExW(nullptr, nullptr, nullptr, 0, nullptr) ==
                   DISP_CHANGE_SUCCESSFUL;
        DEVMODEW mode{};
        mode.dmSize = sizeof(mode);
        mode.dmPelsWidth = static_cast<DWORD>(size.cx);
        mode.dmPelsHeight = static_cast<DWORD>(size.cy);
        mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
        return ChangeDisplaySettingsExW(nullptr, &mode, nullptr, 0, nullptr) ==
               DISP_CHANGE_SUCCESSFUL;
    }

private:
    bool FChanged = false;
};

struct ADay : TavrinFixture, testing::WithParamInterface<unsigned> {
    Model model;
    std::mt19937 random{GetParam()};
    std::vector<std::string> events;
    TShellStandIn shell;
    int primaryDpi = SystemDpi();
    std::optional<TIconInStandIn> inShell;
    DisplayModes modes;
    int mainTicks = 0, overlayTicks = 0;
    int screenSavers = 0, webPages = 0, exits = 0;
    int modelScreenSavers = 0, modelWebPages = 0, modelExits = 0;
    std::optional<GuiObjects> baseline;
    std::map<UINT_PTR, DWORD> baselineGdi;
    const std::filesystem::path ini{TfrmMain::SettingsFileName()};

    ADay() {
        DeleteRunValue();
        inShell.emplace(*main->trayIcon, shell, &primaryDpi);
        main->SendMessageProc = [this](HWND, UINT msg, WPARAM wParam, LPARAM) {
            screenSavers += msg == WM_SYSCOMMAND && wParam == SC_SCREENSAVE;
            return LRESULT{0};
        };
        main->StartProgramProc = [](const String&, const String&) { return true; };
        main->ShellExecuteProc = [this](HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT) {
            ++webPages;
            return reinterpret_cast<HINSTANCE>(33);
        };
        main->OnClose = [this](TObject*, TCloseAction& action) {
            ++exits;
            action = caNone; // the day goes on; the exit itself is tested on its own
        };
        main->tmrMain->SetInterval(TickInterval);
        overlay->tmrBackground->SetInterval(TickInterval);
        main->tmrMain->OnTimer = [this](TObject* sender) {
            ++mainTicks;
            EXPECT_TRUE(model.enabled) << "a tick while switched off";
            model.Tick();
            main->tmrMainTimer(sender);
            CheckSchedule("the tick");
        };
        overlay->tmrBackground->OnTimer = [this](TObject* sender) {
            ++overlayTicks;
            model.OverlayTick();
            overlay->tmrBackgroundTimer(sender);
            CheckOverlay("the countdown");
        };
        // Menus open away from the pointer, which rests in a corner.
        SetCursorPos(Screen->Width() - 1, Screen->Height() - 1);
    }
    ~ADay() override {
        inShell.reset();
        std::error_code ignored;
        std::filesystem::remove_all(ini, ignored);
        DeleteRunValue();
    }

    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }
    std::int64_t Between(std::int64_t low, std::int64_t high) {
        return std::uniform_int_distribution<std::int64_t>(low, high)(random);
    }
    bool Chance(int percent) { return Pick(100) < percent; }
    void Log(const std::string& what) {
        events.push_back("#" + std::to_string(events.size() + 1) + " " + Stamp(model.wall) + " " +
                         what);
    }

    // ---- the clocks -------------------------------------------------------------------------
    void Pass(std::int64_t ms) {
        clock.AdvanceMs(ms);
        model.wall += ms;
        model.real += ms;
    }
    void Jump(std::int64_t ms) {
        clock.Jump(ms);
        model.wall += ms;
    }

    // ---- what is checked ----------------------------------------------------------------------
    void CheckSchedule(const char* where) {
        EXPECT_EQ(DateTimeToMilliSeconds(clock.Get()), model.wall) << where;
        const String hint = model.next ? HintAt(*model.next) : Texts::NoBreakYet;
        if (model.next) {
            EXPECT_EQ(DateTimeToMilliSeconds(main->NextBreakAt()), *model.next)
                << where << ": " << Stamp(DateTimeToMilliSeconds(main->NextBreakAt()))
                << " instead of " << Stamp(*model.next);
        }
        EXPECT_EQ(Hint(), hint) << where;
        const TShellStandIn::TIcon* shown = shell.Find(main->trayIcon->Handle());
        EXPECT_TRUE(shown) << where << ": the shell holds no icon";
        if (shown) {
            EXPECT_EQ(shown->ShownHint(), hint) << where << ": as the user sees it";
        }
        EXPECT_EQ(main->mniEnabled->Checked(), model.enabled) << where;
        EXPECT_EQ(main->tmrMain->Enabled(), model.enabled) << where;
        CheckOverlay(where);
    }
    void CheckOverlay(const char* where) {
        EXPECT_EQ(overlay->Visible(), model.up) << where;
        EXPECT_EQ(overlay->AutoClose, model.autoClose) << where;
        EXPECT_EQ(overlay->CountDownSecs, model.count) << where;
        EXPECT_EQ(overlay->lblClose->Caption(), model.label) << where;
        if (!model.up || !overlay->Visible())
            return;
        EXPECT_EQ(overlay->pnlInfo->Caption(), model.message) << where;
        EXPECT_EQ(overlay->Caption(), model.message) << where;
        EXPECT_EQ(overlay->lblClose->Visible(), model.labelVisible) << where;
        RECT r{};
        GetWindowRect(overlay->Handle(), &r);
        EXPECT_EQ(std::make_tuple(r.left, r.top, r.right, r.bottom),
                  std::make_tuple(0L, 0L, static_cast<LONG>(Screen->Width()),
                                  static_cast<LONG>(Screen->Height())))
            << where << ": the overlay covers the primary screen";
        // A break is never held under a modal window.
        EXPECT_TRUE(IsWindowEnabled(overlay->Handle())) << where;
    }
    // Between events: no modal loop runs, so no window of ours is disabled or left open.
    void CheckAtRest(const char* where) {
        CheckSchedule(where);
        EXPECT_EQ(Screen->ModalWindow(), nullptr) << where;
        // The windows of the program's own classes (the system keeps its input method's disabled).
        for (HWND window : TopLevelWindows(GetCurrentProcessId(), false)) {
            if (reinterpret_cast<HMODULE>(GetClassLongPtrW(window, GCLP_HMODULE)) !=
                GetModuleHandleW(nullptr))
                continue;
            EXPECT_TRUE(IsWindowEnabled(window))
                << where << ": " << Narrow(ClassOf(window)) << " \"" << Narrow(TextOf(window))
                << "\" is disabled";
        }
        EXPECT_TRUE(OurVisibleWindows(L"#32768").empty()) << where << ": a menu is open";
        EXPECT_TRUE(OurVisibleWindows(L"#32770").empty()) << where << ": a box is open";
        EXPECT_FALSE(Options().Visible()) << where;
        EXPECT_EQ(VisibleForm<TfrmAbout>(), nullptr) << where;
        EXPECT_EQ(screenSavers, modelScreenSavers) << where;
        EXPECT_EQ(webPages, modelWebPages) << where;
        EXPECT_EQ(exits, modelExits) << where;
        CheckSaved(where);
        if (baseline && model.breakEnded) {
            const GuiObjects now = ObjectsAfterABreak();
            EXPECT_EQ(now.user, baseline->user) << where << ": USER objects after a break";
            EXPECT_EQ(now.gdi, baseline->gdi)
                << where << ": GDI objects after a break:" << NewGdiObjects(baselineGdi);
            model.breakEnded = false;
        }
    }
    // The settings file holds what the last OK saved, read back by the system's own calls; the
    // run-at-startup value follows the same OK.
    void CheckSaved(const char* where) {
        if (!model.saved) {
            EXPECT_FALSE(std::filesystem::exists(ini)) << where << ": saved without an OK";
            EXPECT_FALSE(StoredRunValue()) << where;
            return;
        }
        const Settings& s = *model.saved;
        const auto stored = [&](const wchar_t* key) {
            wchar_t text[4096] = L"";
            GetPrivateProfileStringW(L"Settings", key, L"(none)", text, 4096, ini.c_str());
            return String(text);
        };
        EXPECT_EQ(stored(L"spnBreakEveryMinutes"), IntToStr(s.minutes)) << where;
        EXPECT_EQ(stored(L"chkRunAtStartup"), s.runAtStartup ? L"1" : L"0") << where;
        EXPECT_EQ(stored(L"spnDisplayMessageSeconds"), IntToStr(s.seconds)) << where;
        EXPECT_EQ(stored(L"chkBreakOnTheHour"), s.onTheHour ? L"1" : L"0") << where;
        EXPECT_EQ(stored(L"chkUseButton"), s.useButton ? L"1" : L"0") << where;
        EXPECT_EQ(stored(L"edtMessage"), s.message) << where;
        if (s.runAtStartup)
            EXPECT_EQ(StoredRunValue(), L"\"" + ParamStr0() + L"\"") << where;
        else
            EXPECT_FALSE(StoredRunValue()) << where;
    }

    // Runs the loop until both timers have ticked again (the main one only while it is on).
    void Settle() {
        const int ticked = mainTicks, counted = overlayTicks;
        EXPECT_TRUE(PumpUntil([&] {
            return overlayTicks > counted && (!model.enabled || mainTicks > ticked);
        })) << "no tick came";
    }

    // ---- what a user does ---------------------------------------------------------------------
    // A command of the tray menu, by its letters, in the menu's own loop.
    void Menu(const wchar_t* keys) { ChooseFromTrayMenu(keys, MenuAnchor()); }
    static POINT MenuAnchor() { return {Screen->Width() / 8, Screen->Height() / 8}; }

    // "Pause for" and the row of the submenu, which the arrows reach from its first row: the
    // rows 30 minutes and 3 hours share their first letter.
    void PauseByRow(int row) {
        static const int tags[] = {30, 60, 120, 180, 240};
        const auto pauses = OpenPauseSubmenu;
        const auto highlighted = [&] {
            const HMENU menu = pauses();
            for (int i = 0; menu && i < GetMenuItemCount(menu); ++i)
                if (GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_HILITE)
                    return i;
            return -1;
        };
        const HWND tray = main->trayIcon->Handle();
        Script script;
        script.steps = {
            [&] { return highlighted() == 0; },
            [&] {
                for (int i = 0; i < row; ++i)
                    PressKey(tray, VK_DOWN);
                return true;
            },
            [&] { return highlighted() == row; },
            [&] {
                PressKey(tray, VK_RETURN);
                return true;
            },
        };
        Menu(L"p");
        EXPECT_TRUE(script.Done()) << "the pause of row " << row << " was not chosen";
        if (script.Done())
            model.Pause(tags[row]);
    }

    // A break under a modal window: real time passes beyond the next break while it is open, and
    // the loop shows the break.
    bool BreakUnder(const char* window) {
        if (!model.next)
            return true;
        const std::int64_t due = *model.next - model.wall;
        Pass(std::max<std::int64_t>(due, 0) + Between(1, 3000));
        Log(std::string("  real time passes beyond the next break under ") + window);
        return true;
    }

    void Configure() {
        const bool ok = Chance(60);
        Settings target = model.live;
        if (ok || Chance(50)) { // edits, kept in the fields by a Cancel too
            const int shapes[] = {1, 2, 3, 5, 15, 30, 45, 60, 90, 120, 720};
            target.minutes = Chance(50) ? shapes[Pick(11)] : static_cast<int>(Between(1, 720));
            target.runAtStartup = Chance(30);
            target.onTheHour = Chance(60);
            target.useButton = Chance(40);
            target.seconds =
                Chance(80) ? static_cast<int>(Between(1, 6)) : static_cast<int>(Between(1, 720));
            // In the face's own characters: for a text in another script the edit control keeps
            // a fallback font while it holds that text (Wine's Uniscribe), which would move the
            // object counts with the text rather than with what a break leaves.
            static const wchar_t* messages[] = {
                L"Take a break!!!",
                L"Stretch & breathe",
                L"Walk && talk",
                L" Look away ",
                L"\"Stand up\"",
                L"Pausa \u2014 caf\u00e9",
                L"",
                L"Time to take a break... now",
            };
            target.message = messages[Pick(8)];
        }
        const bool under = model.enabled && Chance(15); // a break falls due while it is open
        enum {
            OkButton,
            EnterKey,
            CloseBox,
            EscKey
        } close = ok ? (Chance(70) ? OkButton : EnterKey) : (Chance(50) ? CloseBox : EscKey);
        static const char* closeNames[] = {"OK", "Enter", "the close box", "Esc"};
        std::ostringstream what;
        what << "Configure: " << target.minutes << " min"
             << (target.onTheHour ? " on the hour" : "") << ", "
             << (target.useButton ? "button" : "closes after ")
             << (target.useButton ? "" : std::to_string(target.seconds) + " s") << ", \""
             << Narrow(target.message) << "\"" << (target.runAtStartup ? ", at startup" : "")
             << (under ? ", a break under it" : "") << ", closed with " << closeNames[close];
        Log(what.str());
        TfrmOptions& o = Options();
        const auto type = [](TControl* field, const String& text) {
            PostMessageW(field->Handle(), EM_SETSEL, 0, -1);
            if (text.empty())
                PostMessageW(field->Handle(), WM_CHAR, VK_BACK, 0);
            for (wchar_t c : text)
                PostMessageW(field->Handle(), WM_CHAR, c, 0);
        };
        const auto click = [](TControl* box) { PostMessageW(box->Handle(), BM_CLICK, 0, 0); };
        const int breaksBefore = model.breaks;
        Script script;
        script.steps = {
            [&] {
                if (!o.Visible() || Screen->ModalWindow() != o.Handle())
                    return false;
                if (o.chkRunAtStartup->Checked() != target.runAtStartup)
                    click(o.chkRunAtStartup);
                if (o.chkBreakOnTheHour->Checked() != target.onTheHour)
                    click(o.chkBreakOnTheHour);
                if (o.chkUseButton->Checked() != target.useButton)
                    click(o.chkUseButton);
                return true;
            },
            [&] {
                if (o.chkRunAtStartup->Checked() != target.runAtStartup ||
                    o.chkBreakOnTheHour->Checked() != target.onTheHour ||
                    o.chkUseButton->Checked() != target.useButton)
                    return false;
                // A user types into the seconds only while it is enabled.
                EXPECT_EQ(IsWindowEnabled(o.spnDisplayMessageSeconds->Handle()) != FALSE,
                          !target.useButton);
                if (target.useButton)
                    target.seconds = model.live.seconds;
                type(o.spnBreakEveryMinutes, IntToStr(target.minutes));
                type(o.spnDisplayMessageSeconds, IntToStr(target.seconds));
                type(o.edtMessage, target.message);
                return true;
            },
            [&] {
                if (o.spnBreakEveryMinutes->Text() != IntToStr(target.minutes) ||
                    o.spnDisplayMessageSeconds->Text() != IntToStr(target.seconds) ||
                    o.edtMessage->Text() != target.message)
                    return false;
                model.live = target; // what the fields hold from here on
                return !under || BreakUnder("the options dialog");
            },
            [&] { return !under || model.breaks > breaksBefore; },
            [&] {
                // A key goes where the keyboard is: under a break that took it, the user first
                // clicks the dialog.
                if ((close == EnterKey || close == EscKey) && !IsChild(o.Handle(), GetFocus())) {
                    if (GetForegroundWindow() != o.Handle())
                        SetForegroundWindow(o.Handle());
                    return false;
                }
                return true;
            },
            [&] {
                if (under && overlay->Visible())
                    CheckOverlay("a break under the options dialog");
                switch (close) {
                case OkButton:
                    click(o.btnOK);
                    break;
                case EnterKey:
                    PressKey(GetFocus(), VK_RETURN);
                    break;
                case CloseBox:
                    PostMessageW(o.Handle(), WM_CLOSE, 0, 0);
                    break;
                case EscKey:
                    PressKey(GetFocus(), VK_ESCAPE);
                    break;
                }
                return true;
            },
        };
        Menu(L"c");
        EXPECT_TRUE(script.Done()) << "the options dialog, stuck at step " << script.next;
        if (!script.Done())
            return;
        if (ok) {
            model.saved = model.live;
            model.optionsChanged = true;
        }
    }

    void About(bool breakMayCome = true) {
        const bool under = breakMayCome && model.enabled && Chance(20);
        const int how = Pick(3);
        static const char* closes[] = {"its OK", "Esc", "the close box"};
        Log(std::string("About, ") + (under ? "a break under it, " : "") + "closed with " +
            closes[how]);
        const int breaksBefore = model.breaks;
        TfrmAbout* box = nullptr;
        Script script;
        script.steps = {
            [&] {
                box = VisibleForm<TfrmAbout>();
                return box && Screen->ModalWindow() == box->Handle() &&
                       (!under || BreakUnder("the About box"));
            },
            [&] { return !under || model.breaks > breaksBefore; },
            [&] {
                if (under)
                    CheckOverlay("a break under the About box");
                if (how == 0)
                    PostMessageW(box->btnOK->Handle(), BM_CLICK, 0, 0);
                else if (how == 1)
                    PostMessageW(box->Handle(), WM_COMMAND, IDCANCEL, 0);
                else
                    PostMessageW(box->Handle(), WM_CLOSE, 0, 0);
                return true;
            },
        };
        Menu(L"a");
        EXPECT_TRUE(script.Done()) << "the About box, stuck at step " << script.next;
    }

    void EndBreak() {
        switch (Pick(model.autoClose && model.count <= 8 ? 4 : 3)) {
        case 0:
            Log("I'm back");
            SendMessageW(overlay->btnImBack->Handle(), BM_CLICK, 0, 0);
            model.Hide();
            break;
        case 1:
            Log("a click on the overlay's margin");
            SendMessageW(overlay->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
            SendMessageW(overlay->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
            model.Hide();
            break;
        case 2:
            Log("Alt+F4 on the overlay");
            SendMessageW(overlay->Handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
            model.Hide();
            break;
        default:
            Log("the countdown runs out");
            EXPECT_TRUE(PumpUntil([&] { return !model.up; })) << "the countdown did not end";
            break;
        }
    }

    // ---- what the system does -----------------------------------------------------------------
    void Suspend() {
        Log("the computer goes to sleep");
        Power(PBT_APMSUSPEND);
        if (!model.suspended) {
            model.suspended = true;
            model.Left();
        }
    }
    void Wake() {
        std::int64_t zone = 0;
        if (Chance(25))
            zone = (Pick(2) ? 1 : -1) * Between(1, 24) * 30 * Min; // woke in another time zone
        const bool critical = Chance(20);
        Log("it wakes" + (zone ? " " + Span(zone) + " away" : std::string()) +
            (critical ? ", by the critical resume" : ""));
        Jump(zone);
        model.suspended = false;
        if (critical) {
            Power(PBT_APMRESUMECRITICAL);
            model.CameBack();
        } else {
            Power(PBT_APMRESUMEAUTOMATIC);
            model.CameBack();
            if (Chance(80))
                Power(PBT_APMRESUMESUSPEND); // once per wake: no second return
        }
    }
    // A sleep the system forced and did not announce: the critical resume alone.
    void ForcedSleep() {
        const std::int64_t slept = Between(Min, 10 * Hour);
        Log("a forced sleep of " + Span(slept));
        Pass(slept);
        Power(PBT_APMRESUMECRITICAL);
        model.CameBack();
    }
    void SessionNews(WPARAM change, bool& flag, bool value, const char* what) {
        Log(what);
        Session(change);
        if (flag == value)
            return;
        flag = value;
        if (value)
            model.Left();
        else
            model.CameBack();
    }
    void ClockChange() {
        std::int64_t by = 0;
        switch (Pick(4)) {
        case 0: // a time zone, or daylight saving
            by = (Pick(2) ? 1 : -1) * Between(1, 26) * 30 * Min;
            break;
        case 1: // a new time
            by = (Pick(2) ? 1 : -1) * Between(2 * TfrmMain::ClockJumpMilliSeconds, 30 * Hour);
            break;
        case 2: // a small correction is no change of the clock
            by = (Pick(2) ? 1 : -1) * Between(0, TfrmMain::ClockJumpMilliSeconds / 2);
            break;
        default: // into the next break's neighbourhood
            if (model.next)
                by = *model.next - model.wall + Between(-3 * Hour, 3 * Hour);
            break;
        }
        Log("the clock is set " + Span(by));
        Jump(by);
    }
    // One of the modes, or a random one.
    void DisplayChange(int which = -1) {
        static const SIZE sizes[] = {{800, 600}, {640, 480}, {0, 0}};
        const SIZE size = sizes[which < 0 ? Pick(3) : which];
        Log(size.cx ? "the screen's mode becomes " + std::to_string(size.cx) + "x" +
                          std::to_string(size.cy)
                    : std::string("the screen's mode goes back to the desktop's"));
        EXPECT_TRUE(modes.Set(size)) << "the mode was refused";
        // The system tells every top-level window; the overlay follows.
        EXPECT_TRUE(PumpUntil([&] {
            RECT r{};
            GetWindowRect(overlay->Handle(), &r);
            return !model.up ||
                   (r.right == Screen->Width() && r.bottom == Screen->Height() && r.left == 0);
        })) << "the overlay did not follow the display";
    }
    // To a scale, or a random one.
    void ScaleChange(int to = 0) {
        static const int scales[] = {96, 120, 144, 192};
        if (!to)
            to = scales[Pick(4)];
        Log("the primary monitor's scale becomes " + std::to_string(to) + " dpi");
        primaryDpi = to;
        // What Windows sends a shown window: its rectangle scaled to the new DPI.
        if (overlay->Visible())
            SendDpiChanged(*overlay, to);
        SendToOurTopLevelWindows(WM_DISPLAYCHANGE, 32,
                                 MAKELPARAM(Screen->Width(), Screen->Height()));
    }
    void CheckIconScale() {
        const TShellStandIn::TIcon* shown = shell.Find(main->trayIcon->Handle());
        if (shown) {
            EXPECT_EQ(shown->icon, Application->Icon(SystemMetricForDpi(SM_CXSMICON, primaryDpi)))
                << "the tray icon at " << primaryDpi << " dpi";
        }
    }

    // ---- the day --------------------------------------------------------------------------------
    // A tick of a random length of real time.
    void Time() {
        std::int64_t ms = 0;
        const int kind = Pick(100);
        if (kind < 30)
            ms = Between(1, 1500);
        else if (kind < 55)
            ms = Between(Sec, 10 * Min);
        else if (kind < 70 && model.next)
            ms = std::max<std::int64_t>(*model.next - model.wall - Between(0, 2000), 0);
        else if (kind < 88 && model.next)
            ms = std::max<std::int64_t>(*model.next - model.wall + Between(1, 2000), 0);
        else
            ms = Between(10 * Min, 6 * Hour);
        Log("real time passes " + Span(ms));
        Pass(ms);
    }

    // One event that fits the state the day is in.
    void Event() {
        if (model.suspended) { // asleep: only time and the machine's own news
            const int kind = Pick(10);
            if (kind < 4) {
                Time();
            } else if (kind < 5) {
                ClockChange();
            } else if (kind < 6) {
                Log("the shell says it restarted");
                shell.Restart(Chance(50));
            } else {
                Wake();
            }
            return;
        }
        if (model.locked || model.disconnected) { // away: time, the system, and the return
            const int kind = Pick(20);
            if (kind < 7) {
                Time();
            } else if (kind < 9) {
                ClockChange();
            } else if (kind < 10) {
                Suspend();
            } else if (kind < 11) {
                DisplayChange();
            } else if (kind < 12) {
                ScaleChange();
            } else if (kind < 13) {
                Log("the shell restarts");
                shell.Restart(Chance(50));
            } else if (model.disconnected) {
                SessionNews(Chance(50) ? WTS_CONSOLE_CONNECT : WTS_REMOTE_CONNECT,
                            model.disconnected, false, "the session is connected again");
            } else {
                SessionNews(WTS_SESSION_UNLOCK, model.locked, false, "unlocked");
            }
            return;
        }
        if (model.up && Chance(25)) {
            EndBreak();
            return;
        }
        const int kind = Pick(100);
        if (kind < 30) {
            Time();
        } else if (kind < 34) {
            Log("Take a Break");
            Menu(L"b");
            model.ShowBreak();
        } else if (kind < 36) {
            Log("Turn on Screen Saver");
            Menu(L"s");
            ++modelScreenSavers;
        } else if (kind < 40) {
            Log(model.enabled ? "Enabled: off" : "Enabled: on");
            Menu(L"e");
            model.enabled = !model.enabled;
        } else if (kind < 46) {
            // The rows with a letter of their own by that letter, the others by the arrows.
            const int row = Pick(5);
            static const wchar_t* keys[] = {nullptr, L"p1", L"p2", nullptr, L"p4"};
            static const char* names[] = {"30 minutes", "1 hour", "2 hours", "3 hours", "4 hours"};
            Log(std::string("Pause for ") + names[row]);
            if (keys[row]) {
                Menu(keys[row]);
                model.Pause(row == 1 ? 60 : row == 2 ? 120 : 240);
            } else {
                PauseByRow(row);
            }
        } else if (kind < 54) {
            Configure();
        } else if (kind < 56) {
            Log("On the Web...");
            Menu(L"o");
            ++modelWebPages;
        } else if (kind < 58) {
            About();
        } else if (kind < 59) {
            Log("Exit");
            Menu(L"x");
            ++modelExits;
        } else if (kind < 61) {
            Log("the menu opened and left with Esc");
            PressKey(main->trayIcon->Handle(), VK_ESCAPE);
            RightClickTrayIcon(false, MenuAnchor());
        } else if (kind < 63) {
            Log("the tray icon chosen");
            shell.Send(main->trayIcon->Handle(), NIN_SELECT, MenuAnchor());
        } else if (kind < 69) {
            ClockChange();
        } else if (kind < 73) {
            Suspend();
        } else if (kind < 75) {
            ForcedSleep();
        } else if (kind < 80) {
            SessionNews(WTS_SESSION_LOCK, model.locked, true, "locked");
        } else if (kind < 82) {
            SessionNews(WTS_SESSION_LOCK, model.locked, true, "switched to another user: locked");
            SessionNews(WTS_CONSOLE_DISCONNECT, model.disconnected, true, "  and disconnected");
        } else if (kind < 83) {
            SessionNews(WTS_REMOTE_DISCONNECT, model.disconnected, true,
                        "the remote session is cut off");
        } else if (kind < 84) {
            Log("another session is locked");
            Session(WTS_SESSION_LOCK, ThisSession() + 1);
        } else if (kind < 88) {
            DisplayChange();
        } else if (kind < 92) {
            ScaleChange();
        } else if (kind < 96) {
            Log("the shell broadcasts that it restarted, keeping the icon");
            shell.Restart(true);
        } else {
            Log("the shell restarts");
            shell.Restart(false);
        }
    }

    // Whether a window and every window in it has drawn what it shows.
    static bool Painted(HWND window) {
        if (GetUpdateRect(window, nullptr, FALSE))
            return false;
        for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
            if (!Painted(child))
                return false;
        return true;
    }

    // Each kind of window, scale and mode once, so that what the system keeps from a first use
    // (icons at a size, the dialog's window, COM) is there before the objects are counted.
    void WarmUp() {
        Log("Take a Break");
        Menu(L"b");
        model.ShowBreak();
        EXPECT_TRUE(PumpUntil([&] { return Painted(overlay->Handle()); }));
        for (int to : {96, 120, 144, 192, SystemDpi()})
            ScaleChange(to);
        for (int which : {0, 1, 2})
            DisplayChange(which);
        Log("I'm back");
        SendMessageW(overlay->btnImBack->Handle(), BM_CLICK, 0, 0);
        model.Hide();
        Log("On the Web...");
        Menu(L"o");
        ++modelWebPages;
        About(false); // the overlay stays hidden: its countdown is drawn below
        // Both states of the seconds field drawn, then Esc: the fields keep the edits, and the
        // next break closes by itself, its countdown drawn.
        static const String WarmUpMessage = L"Pausa \u2014 caf\u00e9 & \"x\"";
        Log("Configure: closes after 3 s, \"" + Narrow(WarmUpMessage) + "\", closed with Esc");
        TfrmOptions& o = Options();
        Script script;
        script.steps = {
            [&] {
                if (!o.Visible() || !Painted(o.Handle()))
                    return false;
                PostMessageW(o.chkUseButton->Handle(), BM_CLICK, 0, 0);
                return true;
            },
            [&] {
                if (!IsWindowEnabled(o.spnDisplayMessageSeconds->Handle()) || !Painted(o.Handle()))
                    return false;
                PostMessageW(o.spnDisplayMessageSeconds->Handle(), EM_SETSEL, 0, -1);
                PostMessageW(o.spnDisplayMessageSeconds->Handle(), WM_CHAR, L'3', 0);
                PostMessageW(o.edtMessage->Handle(), EM_SETSEL, 0, -1);
                for (wchar_t c : WarmUpMessage)
                    PostMessageW(o.edtMessage->Handle(), WM_CHAR, c, 0);
                return true;
            },
            [&] {
                if (o.spnDisplayMessageSeconds->Text() != L"3" ||
                    o.edtMessage->Text() != WarmUpMessage || !Painted(o.Handle()))
                    return false;
                PressKey(o.edtMessage->Handle(), VK_ESCAPE);
                return true;
            },
        };
        Menu(L"c");
        EXPECT_TRUE(script.Done());
        model.live.useButton = false;
        model.live.seconds = 3;
        model.live.message = WarmUpMessage;
        Log("Take a Break");
        Menu(L"b");
        model.ShowBreak();
        EXPECT_TRUE(PumpUntil([&] { return Painted(overlay->Handle()); }));
        Log("the countdown runs out");
        EXPECT_TRUE(PumpUntil([&] { return !model.up; }));
        Log("the menu opened and left with Esc");
        PressKey(main->trayIcon->Handle(), VK_ESCAPE);
        RightClickTrayIcon(false, MenuAnchor());
        Settle();
    }

    void Report() {
        std::ostringstream out;
        out << "seed " << GetParam() << " failed after " << events.size()
            << " events (TAVRIN_DAY_SEEDS=" << GetParam() << "-" << GetParam()
            << " runs it alone):\n";
        for (const std::string& e : events)
            out << "  " << e << "\n";
        ADD_FAILURE() << out.str();
    }
};

} // namespace

TEST_P(ADay, OfRandomEventsKeepsTheScheduleAndLeavesNothingBehind) {
    // A random moment of a random day to begin.
    SYSTEMTIME start{};
    start.wYear = static_cast<WORD>(2026 + Pick(5));
    start.wMonth = static_cast<WORD>(1 + Pick(12));
    start.wDay = static_cast<WORD>(1 + Pick(28));
    start.wHour = static_cast<WORD>(Pick(24));
    start.wMinute = static_cast<WORD>(Pick(60));
    start.wSecond = static_cast<WORD>(Pick(60));
    start.wMilliseconds = static_cast<WORD>(Pick(1000));
    model.wall = MsAt(start);
    clock.Set(MilliSecondsToDateTime(model.wall));
    Log("Tavrin starts");
    CheckSchedule("start-up");
    Settle();
    CheckAtRest("the first tick");
    ASSERT_TRUE(model.next);
    WarmUp();
    CheckAtRest("the warm-up");
    if (HasFailure())
        return Report();
    baseline = ObjectsAfterABreak();
    baselineGdi = GdiObjects();
    const int count = DayEvents();
    for (int i = 0; i < count; ++i) {
        Event();
        Settle();
        CheckAtRest(events.empty() ? "" : events.back().c_str());
        CheckIconScale();
        if (HasFailure())
            return Report();
    }
    // Every break ended: the objects are counted once more.
    if (model.up) {
        SendMessageW(overlay->btnImBack->Handle(), BM_CLICK, 0, 0);
        model.Hide();
    }
    Log("the last break ends");
    CheckAtRest("the end of the day");
    if (HasFailure())
        return Report();
}

INSTANTIATE_TEST_SUITE_P(Seeds, ADay, testing::ValuesIn(DaySeeds()),
                         [](const testing::TestParamInfo<unsigned>& seed) {
                             return "seed" + std::to_string(seed.param);
                         });
