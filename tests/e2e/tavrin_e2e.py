"""Driving a real Tavrin.exe under Wine as a user would: mouse clicks through xdotool, windows
read back through WinInfo.exe, screenshots through ImageMagick.

The scenario runs inside the Xvfb and Wine prefix that scripts/test prepared (DISPLAY, WINE and
WINEPREFIX in the environment); the prefix shows every program in one virtual desktop window
whose notification area is at its bottom right.

Each scenario starts Tavrin with a schedule of its own that cannot fall due while it runs (a
settings file written before the start), unless the scenario is about the schedule. With
TAVRIN_E2E_CLOCK_AT=MM:SS in the environment, every Tavrin started runs on a clock that begins at
that minute and second of its local hour (Debian's faketime), to prove exactly that.

Tavrin writes dates, times and numbers in the user's locale, which Wine takes from LC_ALL (or
LC_MESSAGES, or LANG); the hint is read in the format of that locale (LOCALES).
"""
import atexit
import datetime
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest
import zoneinfo

WINE = os.environ.get("WINE", "wine")

# Twelve hours from the start, not aligned to the hour: no break while a scenario runs.
QUIET_SCHEDULE = "[Settings]\r\nspnBreakEveryMinutes=720\r\nchkBreakOnTheHour=0\r\n"

# The program's own texts, as the user sees them.
MAIN_CAPTION = "Ulmar Tavrin App"
HINT_PREFIX = "Next break at "
DEFAULT_MESSAGE = "Take a break!!!"
BACK_CAPTION = "I'm back"
OPTIONS_CAPTION = "Tavrin Options"
ABOUT_CAPTION = "About..."
ALREADY_RUNNING = "Tavrin application is already running; please check your system tray."
# Text rows of the tray menu, separators not counted.
TAKE_A_BREAK, SCREEN_SAVER, ENABLED, PAUSE_FOR, CONFIGURE, ON_THE_WEB, ABOUT, EXIT = range(8)

DESKTOP_KEY = r"HKCU\Control Panel\Desktop"
RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"


class Locale:
    """How a locale writes what Tavrin shows, as Wine 8's data has it: the short date (en-US
    M/d/yyyy, de-DE d.M.yyyy), the long time (h:mm:ss tt, HH:mm:ss) and the decimal separator."""

    def __init__(self, date, time, decimal):
        self.date, self.time, self.decimal = date, time, decimal


# The locales the scenarios run in; scripts/test pins one for each pass.
LOCALES = {
    "en-US": Locale(r"(?P<month>[1-9]\d?)/(?P<day>[1-9]\d?)/(?P<year>\d{4})",
                    r"(?P<hour>[1-9]\d?):(?P<minute>\d\d):(?P<second>\d\d) (?P<half>AM|PM)", "."),
    "de-DE": Locale(r"(?P<day>[1-9]\d?)\.(?P<month>[1-9]\d?)\.(?P<year>\d{4})",
                    r"(?P<hour>\d\d):(?P<minute>\d\d):(?P<second>\d\d)", ","),
}


def user_locale():
    """The locale of the Wine programs started from here, as Wine names it from the environment:
    the language and country of LC_ALL, else LC_MESSAGES, else LANG; the C locale is en-US."""
    name = next((os.environ[v] for v in ("LC_ALL", "LC_MESSAGES", "LANG") if os.environ.get(v)), "C")
    name = re.split(r"[.@]", name)[0]
    name = "en-US" if name in ("C", "POSIX") else name.replace("_", "-")
    if name not in LOCALES:
        raise AssertionError(f"no hint format known for the locale {name!r}: run under one of {sorted(LOCALES)}")
    return LOCALES[name]


def next_break_at(hint):
    """The date and time a tray hint names, read in the user's locale: "Next break at ", the
    short date and, unless it is exactly midnight, a blank and the long time."""
    locale = user_locale()
    m = re.fullmatch(re.escape(HINT_PREFIX) + locale.date + f"(?: {locale.time})?", hint)
    if not m:
        raise AssertionError(f"the hint {hint!r} is not a date and time of the user's locale")
    v = m.groupdict()
    hour = int(v["hour"] or 0)
    if v.get("half"):
        if hour > 12:
            raise AssertionError(f"no such hour in {hint!r}")
        hour = hour % 12 + (12 if v["half"] == "PM" else 0)
    try:
        return datetime.datetime(int(v["year"]), int(v["month"]), int(v["day"]), hour,
                                 int(v["minute"] or 0), int(v["second"] or 0))
    except ValueError:
        raise AssertionError(f"no such date or time in {hint!r}") from None


def local_now(zone=None):
    """The wall clock of a zone (a tz database name; else this process's own zone, which TZ
    sets), without the zone."""
    now = datetime.datetime.now(zoneinfo.ZoneInfo(zone.lstrip(":"))) if zone else datetime.datetime.now().astimezone()
    return now.replace(tzinfo=None)


def reg_value(key, name):
    """A registry value's data as `reg query` writes it, or None where there is none."""
    out = subprocess.run([WINE, "reg", "query", key, "/v", name], capture_output=True, timeout=60)
    for line in out.stdout.decode("utf-8", "replace").splitlines():
        fields = line.split(None, 2)
        if len(fields) >= 2 and fields[0] == name and fields[1].startswith("REG_"):
            return fields[2].strip() if len(fields) > 2 else ""
    return None


def set_reg_value(key, name, data, kind="REG_SZ"):
    """Sets a registry value, or deletes it for None."""
    if data is None:
        subprocess.run([WINE, "reg", "delete", key, "/v", name, "/f"], capture_output=True, timeout=60)
    else:
        subprocess.run([WINE, "reg", "add", key, "/v", name, "/t", kind, "/d", str(data), "/f"],
                       capture_output=True, check=True, timeout=60)


def faketime_library():
    """The library that moves the wall clock of the Wine loader in use: Debian's libfaketime for
    64-bit Wine; for 32-bit Wine our own clockshift.c, built here for it."""
    if WINE.endswith("64"):
        library = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1"
        if not os.path.exists(library):
            raise AssertionError(f"{library} is missing: install Debian's libfaketime")
        return library
    # 32-bit Wine built on glibc 2.34 and later reads the clock through the calls of the 64-bit
    # time_t (__clock_gettime64), which Debian's 32-bit libfaketime leaves alone.
    return clockshift_library()


_clockshift = None


def clockshift_library():
    global _clockshift
    if _clockshift is None:
        folder = tempfile.mkdtemp(prefix="tavrin-clockshift-")
        atexit.register(shutil.rmtree, folder, ignore_errors=True)
        library = os.path.join(folder, "clockshift32.so")
        source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "clockshift.c")
        built = subprocess.run(["gcc", "-m32", "-shared", "-fPIC", "-O2", "-o", library, source, "-ldl"],
                               capture_output=True, text=True)
        if built.returncode != 0:
            raise AssertionError("the 32-bit clock library could not be built (gcc -m32 needs "
                                 f"Debian's gcc-multilib):\n{built.stderr}")
        _clockshift = library
    return _clockshift


def clock_offset(at=None, zone=None):
    """Seconds to add to the real clock so that the local clock of zone (this process's own
    without one) reads at, "MM:SS" of the hour, now; at is TAVRIN_E2E_CLOCK_AT without one, and
    without either the offset is 0. Zones are not all whole hours from UTC."""
    at = at or os.environ.get("TAVRIN_E2E_CLOCK_AT")
    if not at:
        return 0.0
    minute, second = (int(v) for v in at.split(":"))
    now = local_now(zone)
    into_hour = now.minute * 60 + now.second + now.microsecond / 1e6
    return (minute * 60 + second - into_hour) % 3600


def faketime_env(env, offset_file=None, offset=None):
    """env with faketime preloaded: the wall clock moved by offset (clock_offset() in env's zone
    without one), or by what offset_file holds (read on every call); the monotonic clocks left
    alone."""
    env = dict(env, LD_PRELOAD=faketime_library(), FAKETIME_DONT_FAKE_MONOTONIC="1")
    if offset_file:
        env.update(FAKETIME_TIMESTAMP_FILE=offset_file, FAKETIME_NO_CACHE="1")
    else:
        if offset is None:
            offset = clock_offset(zone=env.get("TZ"))
        env.update(FAKETIME=f"{round(offset):+d}")
    return env


class Window:
    def __init__(self, fields):
        self.hwnd, pid, self.cls, rect, visible, depth = fields[:6]
        self.text = fields[6] if len(fields) > 6 else ""
        self.pid = int(pid)
        self.left, self.top, self.right, self.bottom = (int(v) for v in rect.split())
        self.visible = visible == "1"
        self.depth = int(depth)

    @property
    def center(self):
        return (self.left + self.right) // 2, (self.top + self.bottom) // 2

    @property
    def size(self):
        return self.right - self.left, self.bottom - self.top

    def __repr__(self):
        return f"<{self.cls} {self.text!r} {self.left},{self.top} {self.size} visible={self.visible}>"


def wait_for(condition, timeout=20.0, step=0.25, what="condition"):
    deadline = time.monotonic() + timeout
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(step)


class Desktop:
    """The Wine virtual desktop and what is on it."""

    def __init__(self, wininfo, screens_dir):
        self.wininfo = wininfo
        self.screens_dir = screens_dir
        os.makedirs(screens_dir, exist_ok=True)

    def windows(self, parent=None):
        args = [WINE, self.wininfo] + ([parent.hwnd] if parent else [])
        # Through a file, not a pipe: a Wine service that this call happens to start would hold
        # a pipe open long after WinInfo has ended.
        with tempfile.TemporaryFile() as out_file:
            subprocess.run(args, stdout=out_file, stderr=subprocess.DEVNULL, check=True, timeout=60)
            out_file.seek(0)
            out = out_file.read()
        return [Window(line.split("\t")) for line in out.decode("utf-8", "replace").splitlines() if line]

    def visible(self, pid=None, cls=None):
        return [
            w
            for w in self.windows()
            if w.visible and (pid is None or w.pid == pid) and (cls is None or w.cls == cls)
        ]

    def geometry(self):
        out = subprocess.run(
            ["xdotool", "search", "--name", "Wine desktop", "getwindowgeometry", "--shell"],
            capture_output=True, text=True, check=True, timeout=30,
        ).stdout
        values = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def tray_icon_point(self):
        # The only icon in the notification area: the bottom-right corner of the taskbar.
        _, _, width, height = self.geometry()
        return width - 10, height - 10

    def to_screen(self, x, y):
        left, top, _, _ = self.geometry()
        return left + x, top + y

    def move(self, x, y):
        sx, sy = self.to_screen(x, y)
        subprocess.run(["xdotool", "mousemove", str(sx), str(sy)], check=True, timeout=30)

    def click(self, x, y, button=1):
        self.move(x, y)
        time.sleep(0.2)
        subprocess.run(["xdotool", "click", str(button)], check=True, timeout=30)

    def screenshot(self, name):
        """The Wine desktop as the user sees it, saved under the build tree."""
        path = os.path.join(self.screens_dir, name)
        left, top, width, height = self.geometry()
        subprocess.run(["import", "-window", "root", "-crop", f"{width}x{height}+{left}+{top}", "+repage", path],
                       check=True, timeout=60)
        return path

    def screenshot_without_tooltip(self, name):
        """A screenshot with the pointer moved off the tray icon and no tooltip up: the icon's hint
        pops up left of where the pointer rests and would cover what is pictured."""
        self.move(1, 1)
        wait_for(lambda: not self.visible(cls="tooltips_class32"), what="the tooltips to close")
        return self.screenshot(name)

    def pixels(self, left, top, width, height):
        """Rows of (r, g, b) of a desktop rectangle."""
        sx, sy = self.to_screen(left, top)
        raw = subprocess.run(
            ["import", "-window", "root", "-crop", f"{width}x{height}+{sx}+{sy}", "-depth", "8", "rgb:-"],
            capture_output=True, check=True, timeout=60,
        ).stdout
        return [
            [tuple(raw[(y * width + x) * 3 : (y * width + x) * 3 + 3]) for x in range(width)]
            for y in range(height)
        ]

    # ---- the tray menu -----------------------------------------------------------------------

    def open_tray_menu(self, pid):
        self.click(*self.tray_icon_point(), button=3)
        return wait_for(lambda: next(iter(self.visible(pid, "#32768")), None), what="the tray menu")

    def menu_rows(self, menu):
        """The text rows of an open menu, top to bottom, as (top, bottom) in desktop pixels.

        Wine places the menu a little differently each time, so rows are found in the picture:
        a row is a band of lines holding dark text pixels; separators hold none."""
        width, height = menu.size
        rows, start = [], None
        picture = self.pixels(menu.left, menu.top, width, height)
        for y, line in enumerate(picture):
            dark = sum(1 for r, g, b in line[12:-12] if r + g + b < 200)
            if dark and start is None:
                start = y
            elif not dark and start is not None:
                if y - start >= 4:  # a frame line is not a row
                    rows.append((menu.top + start, menu.top + y))
                start = None
        return rows

    def choose(self, pid, index, submenu_index=None):
        """Opens the tray menu and clicks its index-th text row (separators not counted)."""
        menu = self.open_tray_menu(pid)
        rows = self.menu_rows(menu)
        top, bottom = rows[index]
        x = menu.left + 30
        if submenu_index is None:
            self.click(x, (top + bottom) // 2)
            return
        self.move(x, (top + bottom) // 2)
        sub = wait_for(
            lambda: next((w for w in self.visible(pid, "#32768") if w.hwnd != menu.hwnd), None),
            what="the submenu",
        )
        sub_rows = self.menu_rows(sub)
        sub_top, sub_bottom = sub_rows[submenu_index]
        # Along the row first, so that the submenu stays open.
        self.move(sub.left + 10, (top + bottom) // 2)
        self.click(sub.left + 30, (sub_top + sub_bottom) // 2)


class TavrinScenario(unittest.TestCase):
    """A Tavrin.exe copied into a folder of its own (so its settings file is its own)."""

    exe = os.environ.get("TAVRIN_EXE")
    wininfo = os.environ.get("TAVRIN_WININFO")
    screens = os.environ.get("TAVRIN_SCREENS", "e2e-screens")

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="tavrin-e2e-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.copy = os.path.join(self.folder, "Tavrin.exe")
        shutil.copy(self.exe, self.copy)
        self.desktop = Desktop(self.wininfo, self.screens)
        self.process = None
        self.write_settings(QUIET_SCHEDULE)

    def write_settings(self, text):
        with open(os.path.join(self.folder, "Tavrin.ini"), "wb") as f:
            f.write(text.encode("ascii"))

    def tearDown(self):
        if self.process and self.process.poll() is None:
            self.process.kill()  # our own process only
            self.process.wait(30)

    def start(self, env=None, **variables):
        """Starts the copy in env with variables added (TZ among them, say), and waits for its
        main window. Without env: in this environment, on TAVRIN_E2E_CLOCK_AT's clock in Tavrin's
        zone where that is set."""
        self.offset = 0  # seconds Tavrin's clock runs ahead of the real one, where start moved it
        if env is None:
            env = dict(os.environ, **variables)
            if os.environ.get("TAVRIN_E2E_CLOCK_AT"):
                # The desktop and its tray are up before Tavrin starts, so Tavrin alone runs on
                # the moved clock.
                self.desktop.windows()
                self.offset = round(clock_offset(zone=env.get("TZ")))
                env = faketime_env(env, offset=self.offset)
        self.process = subprocess.Popen([WINE, self.copy], cwd=self.folder, env=dict(env, **variables),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        main = wait_for(lambda: self.main_window(), what="Tavrin's main window")
        self.pid = main.pid
        return main

    def main_window(self):
        return next((w for w in self.desktop.windows() if w.text == MAIN_CAPTION), None)

    def overlay(self):
        """The break overlay: the form named after the message its panel shows."""
        for form in self.desktop.visible(self.pid, "TavrinForm"):
            if form.text and any(w.cls == "TavrinPanel" and w.text == form.text
                                 for w in self.desktop.windows(form)):
                return form
        return None

    def form(self, caption):
        """Tavrin's visible form of that caption, or None."""
        return next((w for w in self.desktop.visible(self.pid, "TavrinForm") if w.text == caption), None)

    def hint(self):
        """The tray hint as the shell shows it while the mouse rests on the icon."""
        self.desktop.move(*self.desktop.tray_icon_point())
        tip = wait_for(
            lambda: next((w for w in self.desktop.visible(cls="tooltips_class32") if w.text), None),
            what="the tray hint",
        )
        return tip.text

    def break_hint(self):
        """The hint once the first tick has named the next break."""
        return wait_for(lambda: (lambda h: h if h.startswith(HINT_PREFIX) else None)(self.hint()),
                        what="the first tick's hint")
