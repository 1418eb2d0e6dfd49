#include "f_main.h"

#include "f_About.h"
#include "f_Background.h"
#include "f_Options.h"
#include "u_IniUtils.h"

#include "StartSteps.h"

#include <cstdlib>

TfrmMain* frmMain = nullptr;

TfrmMain::TfrmMain(TComponent* AOwner)
    : TForm(AOwner, {.Name = L"frmMain",
                     .Caption = L"Ulmar Tavrin App",
                     .ClientWidth = 503,
                     .ClientHeight = 383,
                     .Font = {L"Tahoma", 11}}) {
    StartStep("frmMain: form object");
    popMenu = new TPopupMenu(this);
    popMenu->Name = L"popMenu";
    TMenuItem* const top = popMenu->Items();
    auto item = [this](TMenuItem* parent, const wchar_t* name, const wchar_t* caption, int tag = 0,
                       bool checked = false) {
        return new TMenuItem(
            this,
            {.Name = name, .Parent = parent, .Caption = caption, .Tag = tag, .Checked = checked});
    };
    mniTakeABreak = item(top, L"mniTakeABreak", L"Take a &Break");
    mniTurnOnScreenSaver = item(top, L"mniTurnOnScreenSaver", L"Turn on &Screen Saver");
    mniEnabled = item(top, L"mniEnabled", L"Enabled", 0, true);
    mniSleepFor = item(top, L"mniSleepFor", L"Pause for");
    mniSleepFor30minutes = item(mniSleepFor, L"mniSleepFor30minutes", L"30 minutes", 30);
    mniSleepFor1hour = item(mniSleepFor, L"mniSleepFor1hour", L"1 hour", 60);
    mniSleepFor2hours = item(mniSleepFor, L"mniSleepFor2hours", L"2 hours", 120);
    mniSleepFor3hours = item(mniSleepFor, L"mniSleepFor3hours", L"3 hours", 180);
    mniSleepFor4hour = item(mniSleepFor, L"mniSleepFor4hour", L"4 hours", 240);
    mniSeparator1 = item(top, L"mniSeparator1", L"-");
    mniConfigure = item(top, L"mniConfigure", L"&Configure...");
    mniSeparator2 = item(top, L"mniSeparator2", L"-");
    mniOntheWeb = item(top, L"mniOntheWeb", L"On the Web...");
    mniAbout = item(top, L"mniAbout", L"&About...");
    mniSeperator3 = item(top, L"mniSeperator3", L"-");
    mniExit = item(top, L"mniExit", L"E&xit");
    StartStep("frmMain: menu");

    tmrMain = new TTimer(this, 1000, false);
    tmrMain->Name = L"tmrMain";

    // The hidden window is never shown, yet what the system and other programs say to the
    // program's top-level windows (a close, a setting or display change) reaches it. It follows
    // the first wait for input: until then the application's window, a top-level window too,
    // hears what is said.
    HandleWhenIdle();

    // On the application's window, which hears what the shell says to top-level windows: one
    // hidden window less to make before the first wait.
    trayIcon =
        new TTrayIcon(this, TTrayIcon::SystemMessageFilter(), TTrayIcon::TWindowPlace::Application);
    trayIcon->Name = L"trayIcon";
    // The system's small-icon size at the scale of the notification area, whenever the icon goes
    // to the shell.
    trayIcon->SetIconSource([](int size) { return Application->Icon(size); });
    StartStep("frmMain: tray icon's window");
    trayIcon->SetHint(L"Next break at:");
    trayIcon->PopupMenu = popMenu;
    trayIcon->SetVisible(true);
    StartStep("frmMain: tray icon added");

    sysEvents = new TSystemEvents(this);
    sysEvents->Name = L"sysEvents";
    StartStep("frmMain: system events");

    mniTakeABreak->OnClick = [this](TObject* Sender) { mniTakeABreakClick(Sender); };
    mniTurnOnScreenSaver->OnClick = [this](TObject* Sender) { mniTurnOnScreenSaverClick(Sender); };
    mniEnabled->OnClick = [this](TObject* Sender) { mniEnabledClick(Sender); };
    for (TMenuItem* pause : mniSleepFor->Items())
        pause->OnClick = [this](TObject* Sender) { mniSleepForPauseClick(Sender); };
    mniConfigure->OnClick = [this](TObject* Sender) { mniConfigureClick(Sender); };
    mniOntheWeb->OnClick = [this](TObject* Sender) { mniOntheWebClick(Sender); };
    mniAbout->OnClick = [this](TObject* Sender) { mniAboutClick(Sender); };
    mniExit->OnClick = [this](TObject* Sender) { mniExitClick(Sender); };
    tmrMain->OnTimer = [this](TObject* Sender) { tmrMainTimer(Sender); };
    trayIcon->OnClick = [this](TObject* Sender) { trayIconClick(Sender); };
    sysEvents->OnSuspend = [this](TObject* Sender) { sysEventsSuspend(Sender); };
    sysEvents->OnResume = [this](TObject* Sender) { sysEventsResume(Sender); };
    sysEvents->OnSessionAway = [this](TObject* Sender) { sysEventsSessionAway(Sender); };
    sysEvents->OnSessionBack = [this](TObject* Sender) { sysEventsSessionBack(Sender); };
    sysEvents->OnDisplayChange = [this](TObject* Sender) { sysEventsDisplayChange(Sender); };
    OnAfterMonitorDpiChanged = [this](TObject* Sender) { FormAfterMonitorDpiChanged(Sender); };

    FormCreate(this);
}

void TfrmMain::FormAfterMonitorDpiChanged(TObject*) {
    // The notification area is on the primary monitor, whichever one this window is on.
    trayIcon->Refresh();
}

String TfrmMain::SettingsFileName() {
    return ChangeFileExt(ParamStr0(), L".ini");
}

void TfrmMain::FormCreate(TObject*) {
    FfrmOptions = new TfrmOptions(this);
    StartStep("FormCreate: options object");
    LoadFormSettings(FfrmOptions, L"Settings", SettingsFileName());
    StartStep("FormCreate: settings loaded");
    FbOptionsChanged = true;
    tmrMain->SetEnabled(true);
    StartStep("FormCreate: timer on");
}

void TfrmMain::SetNextBreatAt(TDateTime aDateTime) {
    FNextBreakAt = aDateTime;
    trayIcon->SetHint(L"Next break at " + DateTimeToStr(aDateTime));
}

TDateTime TfrmMain::CalcNextBreak() {
    TDateTime result = IncMinute(Now(), FBreakMinutes);
    if (FBreakOnTheHour)
        result = RecodeMinute(RecodeSecond(result, 0), 0);
    if (Now() > result)
        result = IncMinute(result, 60);
    return result;
}

void TfrmMain::TakeOptions() {
    if (!FbOptionsChanged)
        return;
    FBreakMinutes = FfrmOptions->spnBreakEveryMinutes->Value();
    FBreakOnTheHour = FfrmOptions->chkBreakOnTheHour->Checked();
    SetNextBreatAt(CalcNextBreak());
    FbOptionsChanged = false;
}

void TfrmMain::tmrMainTimer(TObject*) {
    // One reading of the clock serves the whole tick.
    const TDateTime now = FollowClockJump();
    TakeOptions();
    // While the computer sleeps or the user is away, a break that falls due waits for their
    // return, which decides what becomes of it.
    if (UserAway())
        return;
    if (now > FNextBreakAt) {
        ShowBreakScreen();
        SetNextBreatAt(CalcNextBreak());
    }
}

void TfrmMain::sysEventsSuspend(TObject*) {
    UserLeft();
}

void TfrmMain::sysEventsResume(TObject*) {
    UserCameBack();
}

void TfrmMain::sysEventsSessionAway(TObject*) {
    UserLeft();
}

void TfrmMain::sysEventsSessionBack(TObject*) {
    UserCameBack();
}

bool TfrmMain::UserAway() const {
    return sysEvents->Suspended() || sysEvents->SessionAway();
}

void TfrmMain::UserLeft() {
    FbOverlayUpWhenLeft = FbOverlayUpWhenLeft || frmBackground->Visible();
}

// Back from a sleep, a lock or another session. A break that fell due meanwhile was taken away
// from the screen: the next one counts from now. Otherwise the schedule stays as it was.
void TfrmMain::UserCameBack() {
    if (UserAway())
        return; // still away in the other way
    if (FbOverlayUpWhenLeft && frmBackground->Visible())
        frmBackground->Close();
    FbOverlayUpWhenLeft = false;
    if (!tmrMain->Enabled())
        return; // switched off: nothing falls due
    // A flight across time zones may also have moved the clock meanwhile.
    FollowClockJump();
    TakeOptions();
    if (Now() > FNextBreakAt)
        SetNextBreatAt(CalcNextBreak());
}

void TfrmMain::sysEventsDisplayChange(TObject*) {
    if (frmBackground->Visible())
        FitBreakScreen();
}

// A new time, time zone or daylight saving moves the wall clock but not real time. The next break
// moves with the clock, so the time left stays what it was: a flight west must not silence the
// reminder for hours, nor a flight east bring a break at once. A sleep moves both clocks alike:
// it is no change of the clock. Gives the reading of the wall clock it took.
TDateTime TfrmMain::FollowClockJump() {
    const TDateTime now = Now();
    const std::int64_t monotonic = MonotonicMilliSeconds();
    const std::int64_t jump = (DateTimeToMilliSeconds(now) - DateTimeToMilliSeconds(FLastTickAt)) -
                              (monotonic - FLastTickMonotonic);
    const bool jumped = FbTicked && std::abs(jump) > ClockJumpMilliSeconds;
    // Stored first: should the tick be abandoned on an error, the next one does not move the
    // break a second time.
    FbTicked = true;
    FLastTickAt = now;
    FLastTickMonotonic = monotonic;
    if (jumped)
        SetNextBreatAt(IncMilliSecond(FNextBreakAt, jump));
    return now;
}

void TfrmMain::FitBreakScreen() {
    frmBackground->CoverPrimaryScreen();
}

void TfrmMain::ShowBreakScreen() {
    FitBreakScreen();
    frmBackground->AutoClose = !FfrmOptions->chkUseButton->Checked();
    frmBackground->CountDownSecs = FfrmOptions->spnDisplayMessageSeconds->Value();
    // The label shows the full count from the show on, never what the last break's count came
    // to while the overlay was hidden.
    if (frmBackground->AutoClose)
        frmBackground->ShowCount();
    frmBackground->pnlInfo->SetCaption(FfrmOptions->edtMessage->Text());
    frmBackground->SetCaption(frmBackground->pnlInfo->Caption()); // what a screen reader announces
    frmBackground->Show();
    // The first countdown step comes a full second after the show, so that a break that closes
    // by itself stays up its whole time.
    frmBackground->tmrBackground->Restart();
    frmBackground->BringToFront();
    frmBackground->SetForeground();
    // Windows refuses the foreground to a background program while the user works in another
    // one; the overlay must still not come up behind that program's window. The user's keys then
    // stay with their program until they choose the tray icon (trayIconClick).
    frmBackground->RaiseAboveOtherWindows();
}

// The icon chosen with the mouse, or from the keyboard (Win+B, the arrows, Enter or Space): the
// shell lets the program whose icon the user acts on take the foreground, which Windows refuses
// a break that comes while the user works in another program. The overlay takes the keyboard
// now, with no control focused, so that Tab then Enter reaches "I'm back". With no break up a
// click does nothing.
void TfrmMain::trayIconClick(TObject*) {
    if (!frmBackground->Visible())
        return;
    frmBackground->BringToFront();
    if (frmBackground->SetForeground())
        frmBackground->SetFocus();
    else
        frmBackground->RaiseAboveOtherWindows();
}

void TfrmMain::mniTakeABreakClick(TObject*) {
    ShowBreakScreen();
}

namespace {

constexpr const wchar_t* DesktopKey = L"Control Panel\\Desktop";
// Where the group policies "Force specific screen saver" and "Enable screen saver" live.
constexpr const wchar_t* DesktopPolicyKey =
    L"Software\\Policies\\Microsoft\\Windows\\Control Panel\\Desktop";

// A text value of the current user's; empty when it is absent or no text.
String UserText(const wchar_t* key, const wchar_t* name) {
    DWORD size = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
            ERROR_SUCCESS ||
        size < sizeof(wchar_t))
        return {};
    String text(size / sizeof(wchar_t), L'\0');
    if (RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_SZ, nullptr, text.data(), &size) !=
        ERROR_SUCCESS)
        return {};
    while (!text.empty() && text.back() == L'\0')
        text.pop_back();
    return text;
}

} // namespace

bool TfrmMain::StartProgram(const String& path, const String& parameters) {
    String commandLine = L"\"" + path + L"\" " + parameters;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &started))
        return false;
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return true;
}

void TfrmMain::mniTurnOnScreenSaverClick(TObject*) {
    SendMessageProc(GetDesktopWindow(), WM_SYSCOMMAND, SC_SCREENSAVE, 0);
    // The command starts the screen saver chosen by a policy or by the user, and does nothing
    // where none is chosen, which is how Windows 10 and 11 come. There Windows' own blank one
    // darkens the screen, from the system folder only: a file of that name found anywhere else
    // could be anybody's. Not where a policy turns screen savers off.
    if (UserText(DesktopPolicyKey, L"ScreenSaveActive") == L"0" ||
        !UserText(DesktopPolicyKey, L"SCRNSAVE.EXE").empty() ||
        !UserText(DesktopKey, L"SCRNSAVE.EXE").empty())
        return;
    const String folder = SystemFolderPath();
    if (!folder.empty())
        StartProgramProc(folder + L"\\scrnsave.scr", L"/s"); // a failure is not reported
}

void TfrmMain::mniEnabledClick(TObject*) {
    mniEnabled->SetChecked(!mniEnabled->Checked());
    tmrMain->SetEnabled(mniEnabled->Checked());
}

void TfrmMain::mniSleepForPauseClick(TObject* Sender) {
    if (auto* item = dynamic_cast<TMenuItem*>(Sender))
        SetNextBreatAt(IncMinute(FNextBreakAt, item->Tag));
}

void TfrmMain::mniConfigureClick(TObject*) {
    if (FfrmOptions->Visible()) { // already open, perhaps behind other windows
        FfrmOptions->Activate();
        return;
    }
    if (FfrmOptions->ShowModal() != mrOk)
        return; // the fields keep the edits; nothing is saved and the schedule stays
    SaveFormSettings(FfrmOptions, L"Settings", SettingsFileName());
    SetRunAtStartup(ParamStr0(), L"Tavrin", FfrmOptions->chkRunAtStartup->Checked());
    FbOptionsChanged = true;
}

void TfrmMain::mniAboutClick(TObject*) {
    ShowAboutBox(L"Tavrin", L"1.0.0.86", L"Take a break...  And tavrin from your PC...");
}

void TfrmMain::mniOntheWebClick(TObject*) {
    // The shell asks for a single-threaded apartment on a thread that calls it. Made at the first
    // call, not at start: COM's libraries cost the idle program the better part of a megabyte.
    if (!FComApartment)
        FComApartment.emplace();
    ShellExecuteProc(nullptr, L"OPEN", WebPage, nullptr, nullptr, SW_SHOWNORMAL);
}

void TfrmMain::mniExitClick(TObject*) {
    Close();
}
