// The hidden main window: tray icon and menu, and the break schedule.
#pragma once

#include "ExtCtrls.h"
#include "Forms.h"
#include "Menus.h"
#include "SysUtils.h"
#include "SystemEvents.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <shellapi.h>

class TfrmOptions;

class TfrmMain : public TForm {
public:
    explicit TfrmMain(TComponent* AOwner);

    TPopupMenu* popMenu;
    TMenuItem* mniTakeABreak;
    TMenuItem* mniTurnOnScreenSaver;
    TMenuItem* mniEnabled;
    TMenuItem* mniSleepFor;
    TMenuItem* mniSleepFor30minutes;
    TMenuItem* mniSleepFor1hour;
    TMenuItem* mniSleepFor2hours;
    TMenuItem* mniSleepFor3hours;
    TMenuItem* mniSleepFor4hour;
    TMenuItem* mniSeparator1;
    TMenuItem* mniConfigure;
    TMenuItem* mniSeparator2;
    TMenuItem* mniOntheWeb;
    TMenuItem* mniAbout;
    TMenuItem* mniSeperator3;
    TMenuItem* mniExit;
    TTimer* tmrMain;
    TTrayIcon* trayIcon;
    TSystemEvents* sysEvents;

    TDateTime NextBreakAt() const noexcept { return FNextBreakAt; }
    void SetNextBreatAt(TDateTime aDateTime);
    TDateTime CalcNextBreak();
    TfrmOptions* Options() const noexcept { return FfrmOptions; }

    void FormCreate(TObject* Sender);
    void FormAfterMonitorDpiChanged(TObject* Sender);
    void tmrMainTimer(TObject* Sender);
    void trayIconClick(TObject* Sender);
    void ShowBreakScreen();
    // Sizes the overlay to the whole primary screen.
    void FitBreakScreen();

    // Time asleep, locked or switched away counts as a break.
    void sysEventsSuspend(TObject* Sender);
    void sysEventsResume(TObject* Sender);
    void sysEventsSessionAway(TObject* Sender);
    void sysEventsSessionBack(TObject* Sender);
    void sysEventsDisplayChange(TObject* Sender);

    void mniTakeABreakClick(TObject* Sender);
    void mniTurnOnScreenSaverClick(TObject* Sender);
    void mniEnabledClick(TObject* Sender);
    void mniSleepForPauseClick(TObject* Sender);
    void mniConfigureClick(TObject* Sender);
    void mniOntheWebClick(TObject* Sender);
    void mniAboutClick(TObject* Sender);
    void mniExitClick(TObject* Sender);

    // The two calls that leave the program, replaceable so that tests see what would be sent.
    std::function<HINSTANCE(HWND, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory,
                            INT show)>
        ShellExecuteProc = ShellExecuteW;
    std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)> SendMessageProc = SendMessageW;
    // Starts the program at a full path (no search) with parameters; false when it did not
    // start. Replaceable so that tests see what would be started.
    std::function<bool(const String& path, const String& parameters)> StartProgramProc =
        StartProgram;
    static bool StartProgram(const String& path, const String& parameters);

    // The settings file: the executable's path with the extension ".ini", derived afresh.
    static String SettingsFileName();

    static constexpr const wchar_t* WebPage = L"http://tavrin.example.org/tavrin";

    // Between two ticks the wall clock and real time move alike unless the clock was set; a
    // difference below this is reading jitter or a small correction, not a change of time, time
    // zone or daylight saving.
    static constexpr std::int64_t ClockJumpMilliSeconds = 5000;

private:
    TDateTime FollowClockJump();
    void TakeOptions();
    // Asleep, locked or switched away.
    bool UserAway() const;
    void UserLeft();
    void UserCameBack();

    bool FbOptionsChanged = false;
    TDateTime FNextBreakAt = 0;
    std::int32_t FBreakMinutes = 0;
    bool FBreakOnTheHour = false;
    TfrmOptions* FfrmOptions = nullptr;
    // The thread's apartment for the shell, from the first web page on; released with the form.
    std::optional<TComApartment> FComApartment;
    // The last tick's readings of both clocks; kept while "Enabled" is off, so that a change of
    // the clock meanwhile is seen by the first tick after it is on again.
    bool FbTicked = false;
    TDateTime FLastTickAt = 0;
    std::int64_t FLastTickMonotonic = 0;
    // An overlay was up when the user left; it goes when they come back.
    bool FbOverlayUpWhenLeft = false;
};

extern TfrmMain* frmMain;
