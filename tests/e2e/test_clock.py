#!/usr/bin/env python3
"""The clock moved while Tavrin runs, as a time-zone change after a flight west moves it.

Debian's faketime, preloaded into the Wine loader of Tavrin alone, moves the local time Tavrin
reads and leaves the monotonic clocks alone (FAKETIME_DONT_FAKE_MONOTONIC); the offset is read
from a file on every call (FAKETIME_NO_CACHE), so rewriting the file moves the running clock.

Tavrin runs in a fixed zone without daylight saving (TZ, which Wine's clock follows), so six
hours of UTC are six hours of the local hint whatever the date.
"""
import datetime
import os
import re
import sys
import time
import unittest

from tavrin_e2e import TavrinScenario, clock_offset, faketime_env, wait_for

INTERVAL = datetime.timedelta(minutes=60)
# Not aligned to the hour, so that no break falls due while the scenario runs.
SETTINGS = "[Settings]\r\nspnBreakEveryMinutes=60\r\nchkBreakOnTheHour=0\r\n"
JUMP = datetime.timedelta(hours=-6)
ZONE = "UTC"


def readings(hint):
    """The hint's date and time, read in each order of day, month and year that makes a date
    (the order is the locale's), as {order: datetime}."""
    m = re.fullmatch(r"Next break at (\d+)\D(\d+)\D(\d+) (\d+):(\d\d):(\d\d)(?: ?([AP]M))?", hint)
    if not m:
        raise AssertionError(f"not a date and a time: {hint!r}")
    a, b, c, hour, minute, second = (int(v) for v in m.groups()[:6])
    if m.group(7):
        hour = hour % 12 + (12 if m.group(7) == "PM" else 0)
    found = {}
    for order, (year, month, day) in {"mdy": (c, a, b), "dmy": (c, b, a), "ymd": (a, b, c)}.items():
        try:
            found[order] = datetime.datetime(year, month, day, hour, minute, second)
        except ValueError:
            pass
    return found


class ClockChange(TavrinScenario):
    def set_offset(self, seconds):
        # Renamed into place: the library must never read a half-written file.
        partial = self.stamp + ".new"
        with open(partial, "w") as f:
            f.write(f"{round(seconds):+d}\n")
        os.replace(partial, self.stamp)

    def break_hint(self):
        hint = self.hint()
        return hint if hint.startswith("Next break at ") else None

    def fresh_hint(self):
        # The shell's tip goes by itself after a few seconds: away from the icon and back shows
        # it again, with the text of the moment.
        _, _, width, height = self.desktop.geometry()
        self.desktop.move(width // 2, height // 2)
        wait_for(lambda: not self.desktop.visible(cls="tooltips_class32"), what="the tip to go")
        return self.hint()

    def test_back_6_hours_the_next_break_moves_with_the_clock(self):
        self.write_settings(SETTINGS)
        self.stamp = os.path.join(self.folder, "faketime-offset")
        base = clock_offset()
        self.set_offset(base)
        env = dict(faketime_env(os.environ, self.stamp), TZ=ZONE)
        # The desktop and its tray are up before Tavrin starts, so Tavrin alone runs on the
        # moved clock.
        self.desktop.windows()
        self.start(env)
        before = wait_for(self.break_hint, what="the first tick's hint")

        self.set_offset(base + JUMP.total_seconds())
        after, deadline = before, time.monotonic() + 10
        while after == before and time.monotonic() < deadline:
            after = self.fresh_hint()
        # The new clock as Tavrin reads it: UTC, the zone it runs in, moved as the file says.
        new_now = (datetime.datetime.now(datetime.timezone.utc).replace(tzinfo=None)
                   + datetime.timedelta(seconds=round(base)) + JUMP)
        self.desktop.screenshot("clock-back-6-hours.png")

        # Some order of day, month and year reads both hints as a time left that stayed what it
        # was, at most one interval away on the new clock.
        old, new = readings(before), readings(after)
        slack = datetime.timedelta(seconds=2)
        sound = [
            order for order in old.keys() & new.keys()
            if abs(new[order] - old[order] - JUMP) <= slack
            and new_now - slack < new[order] <= new_now + INTERVAL + slack
        ]
        self.assertTrue(sound, f"before {before!r}, after {after!r}, new clock {new_now:%c}")
        self.assertTrue(self.process.poll() is None)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
