#!/usr/bin/env python3
"""The local clock as Tavrin reads it: moved while Tavrin runs, as a time-zone change after a
flight west moves it, and in a zone that is not whole hours from UTC.

Debian's faketime, preloaded into the Wine loader of Tavrin alone, moves the local time Tavrin
reads and leaves the monotonic clocks alone (FAKETIME_DONT_FAKE_MONOTONIC); the offset is read
from a file on every call (FAKETIME_NO_CACHE), so rewriting the file moves the running clock.

Tavrin runs in a fixed zone without daylight saving (TZ, which Wine's clock follows), so a
number of hours of UTC is that many hours of the local hint whatever the date.
"""
import datetime
import os
import sys
import time
import unittest

from tavrin_e2e import TavrinScenario, clock_offset, faketime_env, local_now, next_break_at, wait_for

INTERVAL = datetime.timedelta(minutes=60)
# Not aligned to the hour, so that no break falls due while the scenario runs.
SETTINGS = "[Settings]\r\nspnBreakEveryMinutes=60\r\nchkBreakOnTheHour=0\r\n"
JUMP = datetime.timedelta(hours=-6)
ZONE = "UTC"
# Five and a half hours east of UTC all year: its hours begin at half past UTC's.
HALF_HOUR_ZONE = "Asia/Kolkata"
# Ninety minutes, aligned: the top of the next hour when started in its first half, of the hour
# after when in its second half; never less than half an hour away.
ALIGNED_90 = "[Settings]\r\nspnBreakEveryMinutes=90\r\nchkBreakOnTheHour=1\r\n"
SLACK = datetime.timedelta(seconds=2)


def aligned_break(now, minutes):
    """The next break of an aligned schedule started at now, as Tavrin counts it."""
    t = now + datetime.timedelta(minutes=minutes)
    t = t.replace(minute=0, second=0)
    return t + datetime.timedelta(hours=1) if now > t else t


class ClockChange(TavrinScenario):
    def set_offset(self, seconds):
        # Renamed into place: the library must never read a half-written file.
        partial = self.stamp + ".new"
        with open(partial, "w") as f:
            f.write(f"{round(seconds):+d}\n")
        os.replace(partial, self.stamp)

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
        base = clock_offset(zone=ZONE)
        self.set_offset(base)
        env = dict(faketime_env(os.environ, self.stamp), TZ=ZONE)
        # The desktop and its tray are up before Tavrin starts, so Tavrin alone runs on the
        # moved clock.
        self.desktop.windows()
        self.start(env)
        before = self.break_hint()

        self.set_offset(base + JUMP.total_seconds())
        after, deadline = before, time.monotonic() + 10
        while after == before and time.monotonic() < deadline:
            after = self.fresh_hint()
        # The new clock as Tavrin reads it: the zone it runs in, moved as the file says.
        new_now = local_now(ZONE) + datetime.timedelta(seconds=round(base)) + JUMP
        self.desktop.screenshot("clock-back-6-hours.png")

        # The time left stayed what it was: the next break moved with the clock, and it is at
        # most one interval away on the new clock.
        old, new = next_break_at(before), next_break_at(after)
        message = f"before {before!r}, after {after!r}, new clock {new_now:%c}"
        self.assertLessEqual(abs(new - old - JUMP), SLACK, message)
        self.assertTrue(new_now - SLACK < new <= new_now + INTERVAL + SLACK, message)
        self.assertTrue(self.process.poll() is None)

    def test_in_a_half_hour_zone_the_hint_and_the_top_of_the_hour_are_its_local_time(self):
        zone_file = os.path.join("/usr/share/zoneinfo", HALF_HOUR_ZONE)
        self.assertTrue(os.path.exists(zone_file), f"{zone_file} is missing: install Debian's tzdata")
        self.write_settings(ALIGNED_90)
        # On the real clock, or on TAVRIN_E2E_CLOCK_AT's in that zone: ninety minutes, aligned,
        # cannot fall due while the scenario runs.
        started = local_now(HALF_HOUR_ZONE)
        self.start(TZ=HALF_HOUR_ZONE)
        hint = self.break_hint()
        offset = datetime.timedelta(seconds=self.offset)
        earliest, latest = started + offset, local_now(HALF_HOUR_ZONE) + offset

        # The first tick came between the start and the reading: its break, in the zone's own
        # hours, at the top of one of them.
        due = next_break_at(hint)
        self.assertIn(due, {aligned_break(earliest, 90).replace(microsecond=0),
                            aligned_break(latest, 90).replace(microsecond=0)},
                      f"{hint!r}, started at {earliest:%H:%M:%S}, read at {latest:%H:%M:%S} in {HALF_HOUR_ZONE}")
        self.assertEqual((due.minute, due.second), (0, 0), hint)
        self.assertTrue(self.process.poll() is None)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
