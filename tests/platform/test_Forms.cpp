#include "TestSupport.h"

#include <atomic>
#include <cmath>
#include <objbase.h>
#include <set>
#include <thread>

namespace {
struct Overlay : TForm {
    explicit Overlay(TComponent* owner)
        : TForm(owner, {.ClientWidth = 200,
                        .ClientHeight = 100,
                        .BorderStyle = TFormBorderStyle::bsNone,
                        .AlphaBlend = true,
                        .AlphaBlendValue = 225}) {}
};
} // namespace

TEST(Forms, BorderlessAlphaBlendedAndWithoutATaskbarButton) {
    Overlay form(nullptr);
    const LONG style = GetWindowLongW(form.Handle(), GWL_STYLE);
    const LONG ex = GetWindowLongW(form.Handle(), GWL_EXSTYLE);
    EXPECT_TRUE(style & WS_POPUP);
    EXPECT_FALSE(style & WS_CAPTION);
    EXPECT_FALSE(style & WS_VISIBLE);
    EXPECT_FALSE(ex & WS_EX_APPWINDOW);
    // Owned by the application's hidden window: owned windows get no taskbar button.
    EXPECT_EQ(GetWindow(form.Handle(), GW_OWNER), Application->Handle());
    BYTE alpha = 0;
    DWORD flags = 0;
    ASSERT_TRUE(GetLayeredWindowAttributes(form.Handle(), nullptr, &alpha, &flags));
    EXPECT_EQ(alpha, 225);
    EXPECT_TRUE(flags & LWA_ALPHA);
    EXPECT_EQ(form.ClientWidth(), 200);
}

TEST(Forms, ShowRunsOnShowOnlyWhenBecomingVisible) {
    Overlay form(nullptr);
    int shows = 0;
    form.OnShow = [&](TObject*) {
        EXPECT_FALSE(form.Visible()); // before the window appears
        ++shows;
    };
    form.Show();
    form.Show();
    EXPECT_EQ(shows, 1);
    EXPECT_TRUE(form.Visible());
    form.Hide();
    form.Show();
    EXPECT_EQ(shows, 2);
}

TEST(Forms, CloseAsksOnCloseWhatToDo) {
    Overlay form(nullptr);
    TCloseAction next = caNone;
    form.OnClose = [&](TObject* sender, TCloseAction& action) {
        EXPECT_EQ(sender, &form);
        EXPECT_EQ(action, caHide); // the default offered
        action = next;
    };
    form.Show();
    form.Close();
    EXPECT_TRUE(form.Visible());
    next = caHide;
    SendMessageW(form.Handle(), WM_CLOSE, 0, 0); // the close box, Alt+F4
    EXPECT_FALSE(form.Visible());
    EXPECT_TRUE(IsWindow(form.Handle()));
}

TEST(Forms, AClickOnTheFormItselfRaisesOnClick) {
    Overlay form(nullptr);
    int clicks = 0;
    form.OnClick = [&](TObject*) { ++clicks; };
    SendMessageW(form.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    SendMessageW(form.Handle(), WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    SendMessageW(form.Handle(), WM_LBUTTONUP, 0, MAKELPARAM(5, 5)); // no press before it
    EXPECT_EQ(clicks, 1);
}

TEST(Forms, ShowModalRunsItsOwnLoopUntilAModalResult) {
    TForm other(nullptr, {.ClientWidth = 50, .ClientHeight = 50});
    other.Show();
    TForm dialog(nullptr, {.Caption = L"Dialog",
                           .ClientWidth = 200,
                           .ClientHeight = 100,
                           .BorderStyle = TFormBorderStyle::bsDialog,
                           .Position = TPosition::poScreenCenter});
    auto* ok = new TButton(&dialog, {.Width = 75, .Height = 25, .Caption = L"&OK", .TabOrder = 0});
    ok->ModalResult = mrOk;
    bool otherWasDisabled = false;
    ok->OnClick = [&](TObject*) { otherWasDisabled = !IsWindowEnabled(other.Handle()); };
    PostMessageW(ok->Handle(), BM_CLICK, 0, 0);
    EXPECT_EQ(dialog.ShowModal(), mrOk);
    EXPECT_TRUE(otherWasDisabled);
    EXPECT_TRUE(IsWindowEnabled(other.Handle()));
    EXPECT_FALSE(dialog.Visible());

    PostMessageW(dialog.Handle(), WM_CLOSE, 0, 0); // the close box
    EXPECT_EQ(dialog.ShowModal(), mrCancel);
    // Centred on the screen.
    EXPECT_NEAR(dialog.Left() + dialog.Width() / 2, Screen->Width() / 2, 1);
}

// The program asks for the foreground through one seam, which is the system's own call unless a
// test puts a stand-in there.
TEST(Forms, TheForegroundIsTheSystemsOwnCallByDefault) {
    EXPECT_EQ(Application->SetForegroundWindowProc, &::SetForegroundWindow);
    TForm first(nullptr, {.ClientWidth = 100, .ClientHeight = 100});
    TForm second(nullptr, {.ClientWidth = 100, .ClientHeight = 100});
    first.Show();
    second.Show();
    ASSERT_TRUE(first.SetForeground());
    EXPECT_EQ(GetForegroundWindow(), first.Handle());
    EXPECT_TRUE(Application->RequestForeground(second.Handle()));
    EXPECT_EQ(GetForegroundWindow(), second.Handle());
}

// Shown without activation, a form leaves the foreground and the keyboard where they were; it
// takes both when the foreground is granted, the focus on the form itself where no control is to
// take it first.
TEST(Forms, AFormShownWithoutActivationTakesTheKeyboardOnlyWithTheForeground) {
    TForm user(nullptr, {.ClientWidth = 100, .ClientHeight = 100});
    user.Show();
    ASSERT_TRUE(user.SetForeground());
    TForm form(nullptr, {.ClientWidth = 200,
                         .ClientHeight = 100,
                         .BorderStyle = TFormBorderStyle::bsNone,
                         .FocusFirstControl = false,
                         .ActivateOnShow = false});
    auto* button =
        new TButton(&form, {.Width = 75, .Height = 25, .Caption = L"&OK", .TabOrder = 0});
    form.Show();
    form.BringToFront();
    EXPECT_TRUE(form.Visible());
    EXPECT_EQ(GetForegroundWindow(), user.Handle());
    EXPECT_EQ(GetActiveWindow(), user.Handle());
    EXPECT_FALSE(button->Focused());
    ASSERT_TRUE(form.SetForeground());
    EXPECT_EQ(GetForegroundWindow(), form.Handle());
    EXPECT_EQ(GetFocus(), form.Handle());
}

// The icons of a window made hidden show nowhere, and come on the loop's first idle turn; a form
// shown before that has them as it appears.
TEST(Forms, AHiddenWindowHasItsIconsAfterTheFirstIdleTurnAndAShownOneAtOnce) {
    auto icon = [](const TForm& form, WPARAM which) {
        return reinterpret_cast<HICON>(SendMessageW(form.Handle(), WM_GETICON, which, 0));
    };
    Overlay hidden(nullptr);
    hidden.Handle();
    Overlay shown(nullptr);
    shown.Show();
    EXPECT_TRUE(icon(shown, ICON_BIG));
    EXPECT_TRUE(icon(shown, ICON_SMALL));
    Pump();
    EXPECT_FALSE(hidden.Visible());
    EXPECT_TRUE(icon(hidden, ICON_BIG));
    EXPECT_TRUE(icon(hidden, ICON_SMALL));
}

// A window asked for on the first idle turn: none before that turn, and after it one, hidden, with
// its icons.
TEST(Forms, AWindowAskedForWhenIdleComesOnTheFirstIdleTurn) {
    Overlay form(nullptr);
    form.HandleWhenIdle();
    EXPECT_FALSE(form.HandleAllocated());
    Pump();
    ASSERT_TRUE(form.HandleAllocated());
    EXPECT_FALSE(form.Visible());
    EXPECT_TRUE(SendMessageW(form.Handle(), WM_GETICON, ICON_SMALL, 0));
}

// The program's icon at each size asked for, at that size, made once: the same one after.
TEST(Forms, TheApplicationIconIsMadeOncePerSizeAtThatSize) {
    const int sizes[] = {16, 18, 20, 24, 32, 40, 48, 64, 256};
    std::vector<HICON> made;
    for (int size : sizes) {
        const HICON icon = Application->Icon(size);
        ASSERT_NE(icon, nullptr) << size;
        const SIZE drawn = IconSize(icon);
        EXPECT_EQ(drawn.cx, size);
        EXPECT_EQ(drawn.cy, size);
        made.push_back(icon);
    }
    for (size_t i = 0; i < made.size(); ++i)
        EXPECT_EQ(Application->Icon(sizes[i]), made[i]) << sizes[i];
    EXPECT_EQ(std::set<HICON>(made.begin(), made.end()).size(), made.size());
}

// Work that waits for an idle loop runs once, on the first turn that finds the queue empty: after
// every message queued before it, in the order given, and not again. A cancelled call never
// runs; one that throws goes to the error box and the loop goes on. Nothing is posted for it, so
// the loop is left free to wait.
TEST(Forms, IdleCallsRunOnceWhenTheQueueIsFirstEmpty) {
    constexpr UINT Queued = WM_APP + 7;
    int handled = 0;
    TUtilityWindow window(true, [&](UINT msg, WPARAM, LPARAM, LRESULT& result) {
        if (msg != Queued)
            return false;
        ++handled;
        result = 0;
        return true;
    });
    for (int i = 0; i < 3; ++i)
        PostMessageW(window.Handle(), Queued, 0, 0);
    std::vector<String> boxes;
    const auto savedBox = Application->OnMessageBox;
    Application->OnMessageBox = [&](const String& text, const String&, UINT) {
        boxes.push_back(text);
        return IDOK;
    };
    std::vector<int> ran; // the messages handled when each call ran, times its scale
    struct TWaiting {
        const int& handled;
        std::vector<int>& ran;
        int scale;
        bool fails;
        static void Run(void* self) {
            TWaiting& w = *static_cast<TWaiting*>(self);
            w.ran.push_back(w.handled * w.scale);
            if (w.fails)
                throw Exception(L"Idle work failed");
        }
    };
    TWaiting first{handled, ran, 1, true}, second{handled, ran, 100, false},
        third{handled, ran, 10, false};
    Application->WhenIdle(&first, TWaiting::Run);
    Application->WhenIdle(&second, TWaiting::Run);
    Application->WhenIdle(&third, TWaiting::Run);
    Application->CancelWhenIdle(&second);
    // Three messages, then the idle turn. A turn would wait once nothing waits for idle.
    for (int turn = 0; turn < 20 && ran.size() < 2; ++turn)
        ASSERT_TRUE(Application->HandleMessage());
    EXPECT_EQ(ran, (std::vector<int>{3, 30}));
    EXPECT_EQ(boxes, std::vector<String>{L"Idle work failed"});
    EXPECT_EQ(HIWORD(GetQueueStatus(QS_POSTMESSAGE)), 0u);
    Application->ProcessMessages();
    EXPECT_EQ(ran.size(), 2u);
    Application->OnMessageBox = savedBox;
}

namespace {

// Zone rules a fixed number of minutes west of UTC (the system's sign), with no daylight saving.
LONG& TestZoneBias() {
    static LONG bias = 0;
    return bias;
}

DWORD WINAPI TestZone(LPTIME_ZONE_INFORMATION zone) {
    *zone = {};
    zone->Bias = TestZoneBias();
    return TIME_ZONE_ID_UNKNOWN;
}

// How many minutes the local time reads ahead of the UTC clock.
long LocalMinutesAheadOfUtc() {
    SYSTEMTIME utc;
    GetSystemTime(&utc);
    const std::int64_t ahead =
        DateTimeToMilliSeconds(Now()) -
        DateTimeToMilliSeconds(EncodeDateTime(utc.wYear, utc.wMonth, utc.wDay, utc.wHour,
                                              utc.wMinute, utc.wSecond, utc.wMilliseconds));
    return std::lround(static_cast<double>(ahead) / 60'000.0);
}

} // namespace

// The zone's rules are kept between readings of the clock. Whoever changes the zone or the time
// broadcasts WM_TIMECHANGE to the top-level windows, sent from its own thread; a zone chosen
// without it is followed within a minute.
TEST(Forms, TheLocalTimeFollowsAZoneChangeAtItsBroadcastOrWithinAMinute) {
    std::int64_t monotonic = 5'000'000;
    SetMonotonicClock([&] { return monotonic; });
    TestZoneBias() = -60;
    SetTimeZoneQuery(TestZone);
    const TForm form(nullptr, {});
    EXPECT_EQ(LocalMinutesAheadOfUtc(), 60);
    TestZoneBias() = -330;
    monotonic += 59'999;
    EXPECT_EQ(LocalMinutesAheadOfUtc(), 60); // kept
    std::atomic<bool> delivered = false;
    std::thread other([&] {
        SendMessageTimeoutW(form.Handle(), WM_TIMECHANGE, 0, 0, SMTO_BLOCK, 5000, nullptr);
        delivered = true;
    });
    EXPECT_TRUE(PumpUntil([&] { return delivered.load(); }));
    other.join();
    EXPECT_EQ(LocalMinutesAheadOfUtc(), 330);
    TestZoneBias() = 120;
    monotonic += 59'999;
    EXPECT_EQ(LocalMinutesAheadOfUtc(), 330);
    monotonic += 1;
    EXPECT_EQ(LocalMinutesAheadOfUtc(), -120);
    SetTimeZoneQuery(nullptr);
    SetMonotonicClock(nullptr);
}

// A thread that calls the shell is a single-threaded apartment while the object lives, and no
// apartment after: a second initialisation of another kind is refused while it holds (the
// documented RPC_E_CHANGED_MODE) and accepted once it is released.
TEST(ComApartment, MakesTheThreadASingleThreadedApartmentUntilItGoes) {
    HRESULT whileHeld = S_OK, afterwards = E_FAIL;
    bool initialized = false;
    std::thread thread([&] { // a thread on which COM was never initialised
        {
            const TComApartment apartment;
            initialized = apartment.Initialized();
            whileHeld = TryMultithreadedApartment();
        }
        afterwards = TryMultithreadedApartment();
    });
    thread.join();
    EXPECT_TRUE(initialized);
    EXPECT_EQ(whileHeld, RPC_E_CHANGED_MODE);
    EXPECT_EQ(afterwards, S_OK);
}
