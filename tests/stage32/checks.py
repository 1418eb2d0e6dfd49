#!/usr/bin/env python3
"""The shipped 32-bit Tavrin.exe on 32-bit Wine, as a user meets it first.

Runs in the guest of scripts/stage32, inside the Xvfb and win32 prefix that run.sh prepared,
with the scenarios' own helpers (tavrin_e2e) and two of the scenarios themselves. Each check's
name and outcome goes to standard output (the guest's console); details go to standard error.
"""
import datetime
import os
import re
import subprocess
import sys
import unittest

import tavrin_e2e
import test_about
import test_settings
import test_tray_menu
from tavrin_e2e import WINE
from test_settings import RUN_KEY, run_value

# Every Wine process starts several times slower on an emulated processor: the scenarios'
# waits are stretched by this factor.
SLOW = float(os.environ.get("TAVRIN_E2E_SLOW", "4"))
_wait_for = tavrin_e2e.wait_for


def wait_for(condition, timeout=20.0, step=0.25, what="condition"):
    return _wait_for(condition, timeout * SLOW, step, what)


for module in (tavrin_e2e, test_about, test_settings, test_tray_menu):
    module.wait_for = wait_for

CONFIGURE, EXIT = test_tray_menu.CONFIGURE, test_tray_menu.EXIT
HINT = re.compile(r"Next break at (\d{1,2})/(\d{1,2})/(\d{4})(?: (\d{1,2}):(\d{2}):(\d{2})(?: ([AP]M))?)?")


def next_break(hint):
    """The time a hint names, as the guest's local time (the en-US short date and long time)."""
    match = HINT.fullmatch(hint)
    if not match:
        raise AssertionError(f"the hint {hint!r} does not name a date and time")
    month, day, year, hour, minute, second, half = match.groups()
    hour = int(hour or 0)
    if half:
        hour = hour % 12 + (12 if half == "PM" else 0)
    return datetime.datetime(int(year), int(month), int(day), hour, int(minute or 0), int(second or 0))


class FirstUse(test_settings.Settings):
    def setUp(self):
        super().setUp()
        # A first start finds no settings file: the defaults, not the scenarios' quiet schedule.
        os.remove(os.path.join(self.folder, "Tavrin.ini"))

    def next_break_hint(self):
        return wait_for(lambda: (lambda h: h if h.startswith("Next break at ") else None)(self.hint()),
                        what="the hint of the first tick")

    def assert_next_break_within(self, minutes):
        due = next_break(self.next_break_hint())
        now = datetime.datetime.now()
        self.assertGreater(due, now - datetime.timedelta(seconds=5))
        self.assertLessEqual(due, now + datetime.timedelta(minutes=minutes, seconds=5))

    def test_starts_hidden_with_the_next_break_in_its_hint(self):
        self.start()
        # An hour from start-up, on the hour: the defaults.
        self.assert_next_break_within(60)
        self.assertEqual(self.desktop.visible(self.pid), [])
        self.assertIsNone(self.process.poll())

    def test_a_second_copy_says_so_and_ends_with_code_zero(self):
        self.start()
        second = subprocess.Popen([WINE, self.copy], cwd=self.folder,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: second.poll() is None and (second.kill(), second.wait(30)))
        box = wait_for(lambda: next((w for w in self.desktop.visible(cls="#32770") if w.pid != self.pid),
                                    None), what="the second copy's message")
        texts = {w.text: w for w in self.desktop.windows(box) if w.visible}
        self.assertIn("Tavrin application is already running; please check your system tray.", texts)
        self.desktop.click(*texts["OK"].center)
        self.assertEqual(second.wait(30 * SLOW), 0)
        self.assertIsNone(self.process.poll())
        self.assertIsNotNone(self.main_window())

    def test_options_ok_writes_the_file_and_the_run_value_and_a_new_copy_loads_them(self):
        self.addCleanup(subprocess.run, [WINE, "reg", "delete", RUN_KEY, "/v", "Tavrin", "/f"],
                        capture_output=True, timeout=60 * SLOW)
        self.start()
        self.desktop.choose(self.pid, CONFIGURE)
        (minutes, seconds, message), buttons = self.options_dialog()
        self.assertEqual((minutes.text, seconds.text, message.text), ("60", "60", "Take a break!!!"))
        self.retype(minutes, "25")
        self.desktop.click(*buttons["Run at startup:"].center)
        self.desktop.click(*buttons["Break on the hour:"].center)
        self.desktop.screenshot("stage32-options.png")
        self.desktop.click(*buttons["&OK"].center)
        wait_for(lambda: not self.desktop.visible(self.pid, "TavrinForm"), what="the dialog to close")

        with open(os.path.join(self.folder, "Tavrin.ini"), "rb") as f:
            saved = f.read()
        self.assertTrue(saved.startswith(b"\xff\xfe"), saved[:16])  # a new file is UTF-16
        lines = saved[2:].decode("utf-16-le").splitlines()
        for line in ["[Settings]", "spnBreakEveryMinutes=25", "chkRunAtStartup=1", "chkBreakOnTheHour=0",
                     "chkUseButton=1", "spnDisplayMessageSeconds=60", "edtMessage=Take a break!!!"]:
            self.assertIn(line, lines)
        exe = "Z:" + self.copy.replace("/", "\\")
        self.assertEqual((run_value() or "").lower(), f'"{exe}"'.lower())

        self.desktop.choose(self.pid, EXIT)
        self.assertEqual(self.process.wait(30 * SLOW), 0)
        self.start()
        # 25 minutes from now, not on the hour.
        self.assert_next_break_within(25)
        self.desktop.choose(self.pid, CONFIGURE)
        fields, _ = self.options_dialog()
        self.assertEqual([w.text for w in fields], ["25", "60", "Take a break!!!"])


class Progress(unittest.TextTestResult):
    """Names each check on standard output as it starts and ends."""

    def startTest(self, test):
        super().startTest(test)
        print(f"stage32: check {test.id().split('.', 1)[1]}", flush=True)

    def _outcome(self, test, word, err=None):
        print(f"stage32: check {test.id().split('.', 1)[1]}: {word}", flush=True)
        if err:
            # The reason on the console too; the whole traceback in checks.log.
            print(f"stage32:   {self._exc_info_to_string(err, test).strip().splitlines()[-1]}", flush=True)

    def addSuccess(self, test):
        super().addSuccess(test)
        self._outcome(test, "ok")

    def addFailure(self, test, err):
        super().addFailure(test, err)
        self._outcome(test, "FAILED", err)

    def addError(self, test, err):
        super().addError(test, err)
        self._outcome(test, "FAILED (error)", err)


def main():
    suite = unittest.TestSuite([
        FirstUse("test_starts_hidden_with_the_next_break_in_its_hint"),
        FirstUse("test_a_second_copy_says_so_and_ends_with_code_zero"),
        test_tray_menu.TrayMenu("test_take_a_break_then_back_then_exit"),
        FirstUse("test_options_ok_writes_the_file_and_the_run_value_and_a_new_copy_loads_them"),
        test_about.AboutBox("test_about_shows_the_product_and_the_facts_and_enter_closes_it"),
    ])
    runner = unittest.TextTestRunner(stream=sys.stderr, verbosity=2, resultclass=Progress)
    return 0 if runner.run(suite).wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
