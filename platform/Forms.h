// Forms, the application object and the screen.
#pragma once

#include "StdCtrls.h"
#include "Handles.h"
#include "UtilityWindow.h"

#include <functional>
#include <memory>
#include <vector>

enum class TFormBorderStyle { bsNone, bsSizeable, bsDialog };
enum class TPosition { poDesigned, poScreenCenter };
enum TCloseAction { caNone, caHide, caFree, caMinimize };

using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;

struct TFormArgs {
    String Name;
    String Caption;
    int ClientWidth = 0, ClientHeight = 0;
    TFormBorderStyle BorderStyle = TFormBorderStyle::bsSizeable;
    TPosition Position = TPosition::poDesigned;
    TFontSpec Font;
    TColor Color = clBtnFace;
    bool AlphaBlend = false;
    BYTE AlphaBlendValue = 255;
    bool ApplicationIcon = true;
    // Other forms' and message boxes' modal loops leave it enabled, so that it works while they
    // are open.
    bool EnabledUnderModal = false;
    // When shown, the first tab stop takes the focus; otherwise the form itself takes the
    // keyboard and no control has it until the user presses Tab.
    bool FocusFirstControl = true;
    // When off, the form is shown without being activated: the program asks for the foreground
    // itself (SetForeground), which Windows refuses a program in the background, and the form
    // takes the keyboard only when it is granted.
    bool ActivateOnShow = true;
};

// A top-level window. Forms are owned by the application's hidden window, so none of them has a
// taskbar button of its own.
class TForm : public TControl {
public:
    TForm(TComponent* AOwner, const TFormArgs& args);
    ~TForm() override;

    void Show();
    void Hide();
    // Asks OnClose what to do (hide by default); closing the main form ends the application.
    void Close();
    int ShowModal();
    bool Modal() const noexcept { return FModal; }
    // First among the program's windows, without taking the foreground.
    void BringToFront();
    // Asks for the foreground, which the system may refuse; true when the form has it.
    bool SetForeground();
    // Brings it to the front as the foreground window, with the focus where it was last. Behind
    // another modal window it takes no input: that window comes to the front instead.
    void Activate();
    // Through the topmost band and out again: first among the windows that are not topmost,
    // even when the system refuses this program the foreground.
    void RaiseAboveOtherWindows();
    void CenterOnScreen();
    void SetModalResult(int value) override { ModalResult = value; }
    bool EnabledUnderModal() const noexcept { return FEnabledUnderModal; }
    // Lays the form out for the DPI of the monitor it is on, as its first show does; nothing
    // when it is laid out for that DPI already.
    void ScaleForMonitor();
    // Lays the form out for another DPI, in the rectangle given or in its layout's client size
    // at that DPI (a form the program placed keeps its bounds).
    void ChangeDpi(int dpi, const RECT* bounds = nullptr);
    bool LaidOut() const override { return FLaidOut; }
    // Makes the window on the loop's first idle turn, or sooner where something asks for it.
    void HandleWhenIdle();

    int ModalResult = mrNone;
    TButton* DefaultButton = nullptr; // Enter
    TButton* CancelButton = nullptr;  // Esc

    TNotifyEvent OnShow;
    TCloseEvent OnClose;
    // After WM_DPICHANGED has laid the form out anew.
    TNotifyEvent OnAfterMonitorDpiChanged;

protected:
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void HandleCreated() override;

private:
    void RestoreFocus();
    void SetIcons();
    void ThemeChanged(UINT msg, WPARAM wParam, LPARAM lParam);

    TPosition FPosition;
    bool FEnabledUnderModal;
    bool FFocusFirstControl;
    bool FActivateOnShow;
    int FLayoutClientWidth, FLayoutClientHeight; // at 96 dpi
    bool FOnTaskBar;
    bool FAlphaBlend;
    BYTE FAlphaBlendValue;
    bool FApplicationIcon;
    bool FLaidOut = false;
    HWND FLastFocus = nullptr; // the control that had the focus when the form was deactivated
    bool FTabOrderApplied = false;
    bool FModal = false;
    bool FMouseDown = false;
};

class TApplication : public TComponent {
public:
    TApplication();
    ~TApplication() override;

    void Initialize();
    bool MainFormOnTaskBar = false;
    bool ShowMainForm = true;
    String Title() const { return FTitle; }
    void SetTitle(const String& title);

    // Creates a form owned by the application; the first one becomes the main form.
    template <class T> void CreateForm(T*& reference) {
        reference = new T(this);
        if (!FMainForm)
            FMainForm = reference;
    }
    TForm* MainForm() const noexcept { return FMainForm; }

    void Run();
    void Terminate();
    // Another program asked the program's hidden window to close, or the session ends, or the
    // Restart Manager closes the program (WM_ENDSESSION, ENDSESSION_CLOSEAPP): the main form
    // closes, as the program's own exit does, asking nothing.
    void CloseFromOutside();
    bool Terminated() const noexcept { return FTerminated; }
    // Dispatches one message; false when the queue held WM_QUIT (which is put back). A turn
    // that finds the queue empty first runs the calls waiting for it.
    bool HandleMessage();
    // Dispatches what is queued, then runs the calls waiting for an empty queue.
    void ProcessMessages();
    // Runs `call` once, on the first turn of a message loop that finds the queue empty: for
    // work that nothing a user can do needs before the program first waits for input. Not a
    // posted message, which would keep the loop from waiting.
    // A plain function and the object it is for (also its key), not a std::function: what every
    // such call needs would otherwise be instantiated into the executable for each kind of call.
    void WhenIdle(void* object, void (*call)(void* object));
    // True when a call of that key was waiting.
    bool CancelWhenIdle(const void* key);

    // The one way the program asks for the foreground; true when the window has it. Windows
    // grants it only to the program the user works in or was let by the shell; tests put a
    // stand-in for that rule here.
    bool RequestForeground(HWND window);
    // A plain function: a std::function would bring its type-erasure code and type information
    // into the program for this one call.
    BOOL(WINAPI* SetForegroundWindowProc)(HWND window) = ::SetForegroundWindow;
    // Around a popup menu's own loop. Windows refuses the foreground while a menu is active
    // (SetForegroundWindow's remarks: "No menus are active"), and after the menu the keyboard
    // stays with the window that owned it: a window that asks meanwhile is answered no, and
    // asks again as soon as the menu has closed.
    void MenuLoop(bool entered);

    // Call from inside a catch block: shows the exception's message in the error box.
    void HandleException() noexcept;

    // The one way the program shows a message box; tests replace it.
    int MessageBox(const String& text, const String& caption, UINT flags);
    std::function<int(const String& text, const String& caption, UINT flags)> OnMessageBox;

    HWND Handle(); // the hidden window that owns every form
    // What the system says to the program's top-level windows (sleep, the session, the
    // display) reaches these handlers on that window, so that they need no window of their
    // own. A handler returns true where it handled the message, with its result.
    using TListener = bool (*)(void* object, UINT msg, WPARAM wParam, LPARAM lParam,
                               LRESULT& result);
    void Listen(void* object, TListener listener);
    void StopListening(const void* object);
    TTimerHub& TimerHub(); // where every TTimer of the program ticks
    HICON Icon(int size);  // the application icon at a pixel size, kept, not to be freed

private:
    void RunIdleCalls();
    void Dispatch(MSG& msg);
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

    String FTitle;
    TForm* FMainForm = nullptr;
    std::vector<std::pair<void*, void (*)(void*)>> FIdleCalls; // in the order given
    std::vector<std::pair<void*, TListener>> FListeners;
    UniqueWindow FHandle;
    bool FTerminated = false;
    int FMenuLoops = 0;
    HWND FForegroundAfterMenu = nullptr;
    std::unique_ptr<TTimerHub> FTimerHub; // outlives the forms and their timers
    // By size, a few: they outlive the windows that show them.
    std::vector<std::pair<int, UniqueIcon>> FIcons;
};

class TScreen {
public:
    int Width() const { return GetSystemMetrics(SM_CXSCREEN); }
    int Height() const { return GetSystemMetrics(SM_CYSCREEN); }
    // Every form of the program that has a window, in the system's z-order.
    std::vector<TForm*> Forms() const;
    // The window that takes input now while modal loops are open: the innermost modal form or
    // message box. nullptr when none is open.
    HWND ModalWindow() const;
};

// COM on the calling thread, as a single-threaded apartment, for the life of the object: the
// shell hands some of its work (ShellExecute's URL handlers) to extensions that need one.
// ole32 is no library that Windows always loads from its own folder, so it is loaded from the
// system folder when needed; where it is missing the thread goes without.
class TComApartment {
public:
    TComApartment();
    ~TComApartment();
    TComApartment(const TComApartment&) = delete;
    TComApartment& operator=(const TComApartment&) = delete;
    bool Initialized() const noexcept { return FUninitialize != nullptr; }

private:
    UniqueModule FOle32; // outlives the apartment
    void(WINAPI* FUninitialize)() = nullptr;
};

extern TApplication* Application;
extern TScreen* Screen;

// A plain modal message box with the text and OK, centred on the screen.
void ShowMessage(const String& text);
