#include "Forms.h"

#include "StartSteps.h"
#include "SysUtils.h"

#include <commctrl.h>
#include <objbase.h>
#include <utility>
#include <vector>

namespace {

constexpr UINT WM_RELEASE_FORM = WM_APP + 0x100;

ATOM FormClass() {
    static const ATOM atom = RegisterWindowClass(L"TavrinForm", TControl::ClassWndProc, CS_DBLCLKS,
                                                 LoadCursorW(nullptr, IDC_ARROW));
    return atom;
}

bool IsForm(HWND hwnd) {
    return hwnd && static_cast<ATOM>(GetClassLongW(hwnd, GCW_ATOM)) == FormClass();
}

DWORD FormStyle(TFormBorderStyle border) {
    switch (border) {
    case TFormBorderStyle::bsNone:
        return WS_POPUP | WS_CLIPCHILDREN;
    case TFormBorderStyle::bsDialog:
        return WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_CLIPCHILDREN;
    case TFormBorderStyle::bsSizeable:
        break;
    }
    return WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
}

DWORD FormExStyle(const TFormArgs& args) {
    DWORD ex = WS_EX_CONTROLPARENT;
    if (args.BorderStyle == TFormBorderStyle::bsDialog)
        ex |= WS_EX_DLGMODALFRAME;
    if (args.AlphaBlend)
        ex |= WS_EX_LAYERED;
    return ex;
}

TControlArgs FormControlArgs(const TFormArgs& args) {
    RECT r{0, 0, args.ClientWidth, args.ClientHeight};
    AdjustWindowRectEx(&r, FormStyle(args.BorderStyle), FALSE, FormExStyle(args));
    TControlArgs c;
    c.Name = args.Name;
    c.Caption = args.Caption;
    c.Left = CW_USEDEFAULT;
    c.Top = CW_USEDEFAULT;
    c.Width = r.right - r.left;
    c.Height = r.bottom - r.top;
    c.Font = args.Font;
    c.Color = args.Color;
    c.Visible = false;
    return c;
}

TForm* FormOf(HWND hwnd) {
    return IsForm(hwnd) ? dynamic_cast<TForm*>(
                              reinterpret_cast<TControl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)))
                        : nullptr;
}

// What a modal form or message box disables while it is up: our windows that are visible and
// enabled when it opens, but for forms that stay enabled under modal loops. One hidden then stays
// enabled, so that it works when it is shown meanwhile. Restored also when the loop is left by an
// exception.
class DisabledWindows {
public:
    DisabledWindows() {
        EnumThreadWindows(GetCurrentThreadId(), Disable, reinterpret_cast<LPARAM>(&FWindows));
    }
    ~DisabledWindows() {
        for (HWND hwnd : FWindows)
            if (IsWindow(hwnd))
                EnableWindow(hwnd, TRUE);
    }
    DisabledWindows(const DisabledWindows&) = delete;
    DisabledWindows& operator=(const DisabledWindows&) = delete;

private:
    static BOOL CALLBACK Disable(HWND hwnd, LPARAM data) {
        const TForm* form = FormOf(hwnd);
        if (IsWindowVisible(hwnd) && IsWindowEnabled(hwnd) &&
            !(form && form->EnabledUnderModal())) {
            EnableWindow(hwnd, FALSE);
            reinterpret_cast<std::vector<HWND>*>(data)->push_back(hwnd);
        }
        return TRUE;
    }
    std::vector<HWND> FWindows;
};

BOOL CALLBACK CollectForm(HWND hwnd, LPARAM data) {
    if (TForm* form = FormOf(hwnd))
        reinterpret_cast<std::vector<TForm*>*>(data)->push_back(form);
    return TRUE;
}

// Each modal loop disables the windows that were open before it, so the innermost one is the
// modal window still enabled.
BOOL CALLBACK FindModal(HWND hwnd, LPARAM data) {
    if (!IsWindowVisible(hwnd) || !IsWindowEnabled(hwnd))
        return TRUE;
    wchar_t name[8] = L"";
    GetClassNameW(hwnd, name, 8);
    const TForm* form = FormOf(hwnd);
    if ((form && form->Modal()) || lstrcmpW(name, L"#32770") == 0) { // a message box
        *reinterpret_cast<HWND*>(data) = hwnd;
        return FALSE;
    }
    return TRUE;
}

String Widen(const char* text) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    String out(static_cast<size_t>(size > 0 ? size - 1 : 0), L'\0');
    if (size > 1)
        MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), size);
    return out;
}

TApplication TheApplication;
TScreen TheScreen;

} // namespace

TApplication* Application = &TheApplication;
TScreen* Screen = &TheScreen;

// ---- TForm ---------------------------------------------------------------------------------

TForm::TForm(TComponent* AOwner, const TFormArgs& args)
    : TControl(AOwner, FormControlArgs(args)), FPosition(args.Position),
      FEnabledUnderModal(args.EnabledUnderModal), FFocusFirstControl(args.FocusFirstControl),
      FActivateOnShow(args.ActivateOnShow), FLayoutClientWidth(args.ClientWidth),
      FLayoutClientHeight(args.ClientHeight),
      FOnTaskBar(Application->MainFormOnTaskBar && !Application->MainForm() &&
                 AOwner == Application),
      FAlphaBlend(args.AlphaBlend), FAlphaBlendValue(args.AlphaBlendValue),
      FApplicationIcon(args.ApplicationIcon) {
    FormClass();
    CreateHandle(L"TavrinForm", FormStyle(args.BorderStyle), FormExStyle(args),
                 Application->Handle(), true);
}

void TForm::HandleCreated() {
    if (FOnTaskBar)
        SetWindowLongPtrW(FHandle, GWLP_HWNDPARENT, 0);
    if (FAlphaBlend)
        SetLayeredWindowAttributes(FHandle, 0, FAlphaBlendValue, LWA_ALPHA);
    // A hidden window's icons show nowhere (the main window's never): they follow on the loop's
    // first idle turn, or at the first show where that comes sooner.
    Application->WhenIdle(this, [](void* form) { static_cast<TForm*>(form)->SetIcons(); });
}

TForm::~TForm() {
    Application->CancelWhenIdle(this);
}

void TForm::HandleWhenIdle() {
    Application->WhenIdle(this, [](void* form) { static_cast<TForm*>(form)->HandleNeeded(); });
}

void TForm::SetIcons() {
    if (!FApplicationIcon || !FHandle)
        return;
    SendMessageW(FHandle, WM_SETICON, ICON_BIG,
                 reinterpret_cast<LPARAM>(Application->Icon(SystemMetricForDpi(SM_CXICON, FDpi))));
    SendMessageW(
        FHandle, WM_SETICON, ICON_SMALL,
        reinterpret_cast<LPARAM>(Application->Icon(SystemMetricForDpi(SM_CXSMICON, FDpi))));
}

void TForm::ScaleForMonitor() {
    ChangeDpi(DpiForWindow(Handle()));
}

void TForm::ChangeDpi(int dpi, const RECT* bounds) {
    HandleNeeded();
    if (FLaidOut && dpi == FDpi && !bounds)
        return;
    const bool changed = dpi != FDpi;
    std::vector<UniqueFont> retired; // freed once every window holds its new font
    FDpi = dpi;
    if (FOwnFont)
        if (UniqueFont old = FOwnFont->SetPixelsPerInch(dpi))
            retired.push_back(std::move(old));
    AttachFont();
    constexpr UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    if (bounds) {
        SetWindowPos(FHandle, nullptr, bounds->left, bounds->top, bounds->right - bounds->left,
                     bounds->bottom - bounds->top, flags);
    } else if (changed && !PlacedByProgram()) {
        const RECT r =
            WindowRectForClient(Scaled(FLayoutClientWidth), Scaled(FLayoutClientHeight),
                                static_cast<DWORD>(GetWindowLongW(FHandle, GWL_STYLE)),
                                static_cast<DWORD>(GetWindowLongW(FHandle, GWL_EXSTYLE)), dpi);
        SetWindowPos(FHandle, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
                     flags | SWP_NOMOVE);
    }
    FLaidOut = true; // the labels measure themselves now
    ScaleChildren(dpi, retired);
    if (changed)
        SetIcons();
}

void TForm::Show() {
    HandleNeeded();
    if (!Visible()) {
        if (Application->CancelWhenIdle(this))
            SetIcons();
        if (!FTabOrderApplied) {
            ApplyTabOrder();
            FTabOrderApplied = true;
        }
        ScaleForMonitor();
        if (OnShow)
            OnShow(this);
        if (FPosition == TPosition::poScreenCenter)
            CenterOnScreen();
        ShowWindow(FHandle, FActivateOnShow ? SW_SHOW : SW_SHOWNA);
        // Otherwise the focus comes with the foreground, when it is granted (WM_ACTIVATE).
        if (!FActivateOnShow || IsChild(FHandle, GetFocus()))
            return;
        if (HWND first = FFocusFirstControl ? GetNextDlgTabItem(FHandle, nullptr, FALSE) : FHandle)
            ::SetFocus(first);
    }
}

void TForm::Hide() {
    if (FHandle)
        ShowWindow(FHandle, SW_HIDE);
    FLastFocus = nullptr; // each show starts at the first tab stop
}

void TForm::Close() {
    if (FModal) {
        ModalResult = mrCancel;
        return;
    }
    TCloseAction action = caHide;
    if (OnClose)
        OnClose(this, action);
    if (action == caNone)
        return;
    if (Application->MainForm() == this) {
        Application->Terminate();
        return;
    }
    switch (action) {
    case caMinimize:
        ShowWindow(Handle(), SW_MINIMIZE);
        break;
    case caFree:
        Hide();
        PostMessageW(Handle(), WM_RELEASE_FORM, 0, 0);
        break;
    default:
        Hide();
        break;
    }
}

int TForm::ShowModal() {
    if (FModal || Visible())
        throw Exception(L"Cannot make a visible window modal");
    DisabledWindows disabled;
    ModalResult = mrNone;
    FModal = true;
    struct ModalScope {
        TForm& form;
        ~ModalScope() {
            form.Hide();
            form.FModal = false;
        }
    } scope{*this};
    Show();
    SetForeground();
    while (ModalResult == mrNone) {
        if (!Application->HandleMessage()) {
            PostQuitMessage(0); // leave it for the outer loop
            ModalResult = mrCancel;
            break;
        }
        if (ModalResult != mrNone) {
            TCloseAction action = caHide;
            if (OnClose)
                OnClose(this, action);
            if (action == caNone)
                ModalResult = mrNone;
        }
    }
    return ModalResult;
}

void TForm::BringToFront() {
    SetWindowPos(Handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

bool TForm::SetForeground() {
    return Application->RequestForeground(Handle());
}

void TForm::Activate() {
    if (!Enabled()) {
        if (HWND modal = Screen->ModalWindow()) {
            SetWindowPos(modal, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            Application->RequestForeground(modal);
        }
        return;
    }
    BringToFront();
    SetForeground();
    RestoreFocus();
}

void TForm::RaiseAboveOtherWindows() {
    constexpr UINT flags = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;
    SetWindowPos(Handle(), HWND_TOPMOST, 0, 0, 0, 0, flags);
    SetWindowPos(FHandle, HWND_NOTOPMOST, 0, 0, 0, 0, flags);
}

void TForm::RestoreFocus() {
    if (!FHandle || GetActiveWindow() != FHandle)
        return;
    HWND target = FLastFocus;
    if (!target || !IsChild(FHandle, target) || !IsWindowVisible(target) ||
        !IsWindowEnabled(target))
        target = FFocusFirstControl ? GetNextDlgTabItem(FHandle, nullptr, FALSE) : FHandle;
    if (target && !IsChild(FHandle, GetFocus()) && GetFocus() != target)
        ::SetFocus(target);
}

void TForm::CenterOnScreen() {
    const int w = Width(), h = Height();
    SetWindowPos(Handle(), nullptr, (Screen->Width() - w) / 2, (Screen->Height() - h) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT TForm::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_SYSCOMMAND:
        // The user's close: the close box, Alt+F4, the system menu.
        if ((wParam & 0xFFF0) == SC_CLOSE) {
            Close();
            return 0;
        }
        break;
    case WM_CLOSE:
        // From another program it comes to the window the user meant (UI Automation's close, a
        // voice command, a script, Task View's close button): the form closes as from its close
        // box. Closing the main form ends the application.
        Close();
        return 0;
    case WM_ENDSESSION:
        if (wParam)
            Application->CloseFromOutside();
        return 0;
    case WM_ACTIVATE:
        // The focus stays with the form's controls across a switch to another window and back,
        // as in a dialog box; the default would give it to the form's own window.
        if (LOWORD(wParam) == WA_INACTIVE) {
            if (HWND focus = GetFocus(); focus && IsChild(FHandle, focus))
                FLastFocus = focus;
        } else if (!HIWORD(wParam)) {
            RestoreFocus();
            if (IsChild(FHandle, GetFocus()))
                return 0;
        }
        break;
    case WM_LBUTTONDOWN:
        FMouseDown = true;
        break;
    case WM_LBUTTONUP:
        if (FMouseDown) {
            FMouseDown = false;
            Click();
        }
        return 0;
    case WM_COMMAND:
        // Enter and Esc from the dialog navigation arrive as IDOK and IDCANCEL.
        if (!ChildFromHandle(reinterpret_cast<HWND>(lParam))) {
            if (LOWORD(wParam) == IDOK) {
                auto* focused = dynamic_cast<TButton*>(DescendantFromHandle(GetFocus()));
                if (TButton* target = focused ? focused : DefaultButton)
                    target->Click();
                return 0;
            }
            if (LOWORD(wParam) == IDCANCEL) {
                if (CancelButton)
                    CancelButton->Click();
                else if (FModal)
                    Close();
                return 0;
            }
        }
        break;
    case WM_DPICHANGED:
        // Moved to a monitor of another DPI, or the scale changed: the new DPI and the
        // rectangle Windows suggests for it.
        ChangeDpi(HIWORD(wParam), reinterpret_cast<const RECT*>(lParam));
        if (OnAfterMonitorDpiChanged)
            OnAfterMonitorDpiChanged(this);
        return 0;
    case WM_RELEASE_FORM:
        delete this;
        return 0;
    case WM_TIMECHANGE: // broadcast by whoever set the time or the zone
        TimeZoneMayHaveChanged();
        break;
    case WM_SYSCOLORCHANGE:
    case WM_SETTINGCHANGE:
        ThemeChanged(msg, wParam, lParam);
        break;
    }
    return TControl::WndProc(msg, wParam, lParam);
}

namespace {
BOOL CALLBACK CollectChild(HWND hwnd, LPARAM data) {
    reinterpret_cast<std::vector<HWND>*>(data)->push_back(hwnd);
    return TRUE;
}
} // namespace

// New system colours, or another setting such as a contrast theme switched on or off. Only
// top-level windows hear of a colour change: WM_SYSCOLORCHANGE's documentation asks them to pass
// it on to the common controls in them, which keep colours of their own. Then the whole window
// is drawn again, since what it draws in depends on the theme.
void TForm::ThemeChanged(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_SYSCOLORCHANGE) {
        std::vector<HWND> children;
        EnumChildWindows(FHandle, CollectChild, reinterpret_cast<LPARAM>(&children));
        for (HWND child : children)
            SendMessageW(child, msg, wParam, lParam);
    }
    RedrawWindow(FHandle, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
}

// ---- TApplication --------------------------------------------------------------------------

TApplication::TApplication() : TComponent(nullptr) {
    FTitle = ChangeFileExt(ExtractFileName(ParamStr0()), L"");
    SetCallbackExceptionHandler([]() noexcept { Application->HandleException(); });
}

TApplication::~TApplication() {
    DestroyComponents(); // the forms go before the window that owns them
}

TTimerHub& TApplication::TimerHub() {
    if (!FTimerHub)
        FTimerHub = std::make_unique<TTimerHub>();
    return *FTimerHub;
}

void TApplication::Initialize() {
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_STANDARD_CLASSES | ICC_UPDOWN_CLASS};
    InitCommonControlsEx(&icc);
    Handle();
}

void TApplication::SetTitle(const String& title) {
    FTitle = title;
    if (FHandle)
        SetWindowTextW(FHandle.get(), FTitle.c_str());
}

HWND TApplication::Handle() {
    if (!FHandle) {
        static const ATOM atom = RegisterWindowClass(L"TavrinApplication", WindowProc);
        (void)atom;
        FHandle.reset(CreateWindowExW(WS_EX_TOOLWINDOW, L"TavrinApplication", FTitle.c_str(),
                                      WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                      GetModuleHandleW(nullptr), this));
    }
    return FHandle.get();
}

void TApplication::Listen(void* object, TListener listener) {
    Handle();
    FListeners.emplace_back(object, listener);
}

void TApplication::StopListening(const void* object) {
    std::erase_if(FListeners, [object](const auto& listener) { return listener.first == object; });
}

LRESULT CALLBACK TApplication::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE)
        SetWindowLongPtrW(
            hwnd, GWLP_USERDATA,
            reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    auto* self = reinterpret_cast<TApplication*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // A close that the default would carry out destroys every form with the window that owns
    // them, and leaves the program running without them.
    if (msg == WM_CLOSE) {
        try {
            if (self)
                self->CloseFromOutside();
        } catch (...) {
            HandleCallbackException();
        }
        return 0;
    }
    // Asked before the session ends, and by the Restart Manager before it closes the program
    // (ENDSESSION_CLOSEAPP): nothing here needs the user first, so the answer comes at once. A
    // program that does not end on the WM_ENDSESSION that follows is sent WM_CLOSE after a wait
    // ("Guidelines for Applications", Restart Manager).
    if (msg == WM_QUERYENDSESSION)
        return TRUE;
    if (msg == WM_ENDSESSION) {
        try {
            if (self && wParam)
                self->CloseFromOutside();
        } catch (...) {
            HandleCallbackException();
        }
        return 0;
    }
    if (msg == WM_NCDESTROY)
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    else if (self && !self->FListeners.empty()) {
        try {
            // Each hears it, by index: a handler may stop listening meanwhile.
            bool handled = false;
            LRESULT result = 0;
            for (size_t i = 0; i < self->FListeners.size(); ++i) {
                const auto [object, listener] = self->FListeners[i];
                LRESULT one = 0;
                if (listener(object, msg, wParam, lParam, one)) {
                    handled = true;
                    result = one;
                }
            }
            if (handled)
                return result;
        } catch (...) {
            HandleCallbackException();
            return 0;
        }
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

void TApplication::CloseFromOutside() {
    if (FMainForm)
        FMainForm->Close();
    else
        Terminate();
}

bool TApplication::RequestForeground(HWND window) {
    if (FMenuLoops > 0) {
        FForegroundAfterMenu = window;
        return false;
    }
    return SetForegroundWindowProc && SetForegroundWindowProc(window) != FALSE;
}

void TApplication::MenuLoop(bool entered) {
    if (entered) {
        ++FMenuLoops;
        return;
    }
    if (FMenuLoops > 0 && --FMenuLoops > 0)
        return;
    if (HWND window = std::exchange(FForegroundAfterMenu, nullptr);
        window && IsWindowVisible(window))
        RequestForeground(window);
}

HICON TApplication::Icon(int size) {
    // Not LR_SHARED: a shared icon may come back at the size first asked for.
    for (const auto& [made, icon] : FIcons)
        if (made == size)
            return icon.get();
    UniqueIcon icon(static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), L"MAINICON",
                                                  IMAGE_ICON, size, size, LR_DEFAULTCOLOR)));
    const HICON handle = icon.get();
    if (handle) // one that could not be made is asked for again next time
        FIcons.emplace_back(size, std::move(icon));
    return handle;
}

void TApplication::Run() {
    if (ShowMainForm && FMainForm)
        FMainForm->Show();
    while (HandleMessage()) {
    }
    FTerminated = true;
    DestroyComponents();
}

void TApplication::Terminate() {
    FTerminated = true;
    PostQuitMessage(0);
}

void TApplication::WhenIdle(void* object, void (*call)(void* object)) {
    FIdleCalls.emplace_back(object, call);
}

bool TApplication::CancelWhenIdle(const void* key) {
    return std::erase_if(FIdleCalls, [key](const auto& waiting) { return waiting.first == key; }) >
           0;
}

void TApplication::RunIdleCalls() {
    if (FIdleCalls.empty())
        return;
    StartStep("loop: queue empty, idle calls");
    // A call may add or cancel others: each is taken off before it runs.
    while (!FIdleCalls.empty()) {
        const auto [object, call] = FIdleCalls.front();
        FIdleCalls.erase(FIdleCalls.begin());
        try {
            call(object);
        } catch (...) {
            HandleException();
        }
    }
    StartStep("loop: idle calls done");
}

// The keys of a form move through its controls as in a dialog box (Tab, the arrows, Enter, Esc,
// mnemonics). Only the keyboard's messages are looked at for that: asking for the active window
// is a call to the window server under Wine, and the loop would make it for every timer tick.
void TApplication::Dispatch(MSG& msg) {
    if (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST) {
        HWND active = GetActiveWindow();
        if (IsForm(active) && IsDialogMessageW(active, &msg))
            return;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
}

bool TApplication::HandleMessage() {
    MSG msg;
    StartStep("loop: asks for a message");
    if (!FIdleCalls.empty()) {
        if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // Nothing queued: the loop waits for input, for no time, which is the wait the
            // system counts as the program being ready for input (WaitForInputIdle). The idle
            // calls follow unless input came meanwhile.
            if (MsgWaitForMultipleObjectsEx(0, nullptr, 0, QS_ALLINPUT, MWMO_INPUTAVAILABLE) ==
                WAIT_TIMEOUT)
                RunIdleCalls();
            return true;
        }
        if (msg.message == WM_QUIT)
            return false;
    } else if (GetMessageW(&msg, nullptr, 0, 0) <= 0) {
        return false;
    }
    StartStepMessageTaken(msg.message);
    Dispatch(msg);
    return true;
}

void TApplication::ProcessMessages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        Dispatch(msg);
    }
    RunIdleCalls();
}

void TApplication::HandleException() noexcept {
    String text;
    try {
        throw;
    } catch (const Exception& e) {
        text = e.Message();
    } catch (const std::exception& e) {
        text = Widen(e.what());
    } catch (...) {
        text = L"An unexpected error occurred.";
    }
    try {
        MessageBox(text, FTitle, MB_OK | MB_ICONERROR);
    } catch (...) {
    }
}

int TApplication::MessageBox(const String& text, const String& caption, UINT flags) {
    if (OnMessageBox)
        return OnMessageBox(text, caption, flags);
    // No owner: centred on the screen. Not task-modal, which would also disable the hidden
    // overlay, so that a break that falls due meanwhile could not be dismissed: the box disables
    // what a modal form does.
    DisabledWindows disabled;
    return ::MessageBoxW(nullptr, text.c_str(), caption.c_str(), flags | MB_SETFOREGROUND);
}

// ---- TComApartment ------------------------------------------------------------------------

TComApartment::TComApartment() : FOle32(LoadSystemLibrary(L"ole32.dll")) {
    using Initialize = HRESULT(WINAPI*)(void*, DWORD);
    const auto initialize = ProcAddress<Initialize>(FOle32.get(), "CoInitializeEx");
    const auto uninitialize = ProcAddress<void(WINAPI*)()>(FOle32.get(), "CoUninitialize");
    if (!initialize || !uninitialize)
        return;
    // What the shell asks of a thread that calls ShellExecute. S_FALSE (already so) also counts
    // and is undone; a thread that is another apartment already keeps it.
    if (SUCCEEDED(initialize(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)))
        FUninitialize = uninitialize;
}

TComApartment::~TComApartment() {
    if (FUninitialize)
        FUninitialize();
}

std::vector<TForm*> TScreen::Forms() const {
    std::vector<TForm*> forms;
    EnumThreadWindows(GetCurrentThreadId(), CollectForm, reinterpret_cast<LPARAM>(&forms));
    return forms;
}

HWND TScreen::ModalWindow() const {
    HWND modal = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), FindModal, reinterpret_cast<LPARAM>(&modal));
    return modal;
}

void ShowMessage(const String& text) {
    Application->MessageBox(text, Application->Title(), MB_OK);
}
