#!/usr/bin/env python3
"""The shipped 32-bit Tavrin.exe on 32-bit Wine, as a user meets it first.

Runs in the guest of scripts/stage32, inside the Xvfb and win32 prefix that run.sh prepared,
with the scenarios' own helpers (tavrin_e2e) and two of the scenarios themselves. Each check's
name and outcome goes to standard output (the guest's console); details go to standard error.
"""
import datetime
import os
import subprocess
import sys
import unittest

import tavrin_e2e
import test_about
import test_settings
import test_tray_menu
from tavrin_e2e import (ALREADY_RUNNING, CONFIGURE, DEFAULT_MESSAGE, EXIT, RUN_KEY, WINE, next_break_at,
                        reg_value)

# Every Wine process starts several times slower on an emulated processor: the scenarios'
# waits are stretched by this factor.
SLOW = float(os.environ.get("TAVRIN_E2E_SLOW", "4"))
_wait_for = tavrin_e2e.wait_for


def wait_for(condition, timeout=20.0, step=0.25, what="condition"):
    return _wait_for(condition, timeout * SLOW, step, what)


for module in (tavrin_e2e, test_about, test_settings, test_tray_menu):
    module.wait_for = wait_for

# The default interval, not aligned to the hour: no break falls due while a check runs, whatever
# the hour it starts at.
FIRST_SCHEDULE = "[Settings]\r\nspnBreakEveryMinutes=60\r\nchkBreakOnTheHour=0\r\n"


class FirstUse(test_settings.Settings):
    def setUp(self):
        super().setUp()
        # A first start: the defaults but for a schedule of its own.
        self.write_settings(FIRST_SCHEDULE)

    def assert_next_break_within(self, minutes):
        due = next_break_at(self.break_hint())
        now = datetime.datetime.now()
        self.assertGreater(due, now - datetime.timedelta(seconds=5))
        self.assertLessEqual(due, now + datetime.timedelta(minutes=minutes, seconds=5))

    def test_starts_hidden_with_the_next_break_in_its_hint(self):
        self.start()
        # An hour from start-up: the default interval.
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
        self.assertIn(ALREADY_RUNNING, texts)
        self.desktop.click(*texts["OK"].center)
        self.assertEqual(second.wait(30 * SLOW), 0)
        self.assertIsNone(self.process.poll())
        self.assertIsNotNone(self.main_window())

    def test_options_ok_writes_the_file_and_the_run_value_and_a_new_copy_loads_them(self):
        self.addCleanup(subprocess.run, [WINE, "reg", "delete", RUN_KEY, "/v", "Tavrin", "/f"],
                        capture_output=True, timeout=60 * SLOW)
        self.start()
        self.break_hint()
        # Loaded: gone from here on, so that OK makes a new file, as at a first start.
        os.remove(os.path.join(self.folder, "Tavrin.ini"))
        self.desktop.choose(self.pid, CONFIGURE)
        (minutes, seconds, message), buttons = self.options_dialog()
        self.assertEqual((minutes.text, seconds.text, message.text), ("60", "60", DEFAULT_MESSAGE))
        self.retype(minutes, "25")
        self.desktop.click(*buttons["Run at startup:"].center)
        self.desktop.screenshot("stage32-options.png")
        self.desktop.click(*buttons["&OK"].center)
        wait_for(lambda: not self.desktop.visible(self.pid, "TavrinForm"), what="the dialog to close")

        with open(os.path.join(self.folder, "Tavrin.ini"), "rb") as f:
            saved = f.read()
        self.assertTrue(saved.startswith(b"\xff\xfe"), saved[:16])  # a new file is UTF-16
        lines = saved[2:].decode("utf-16-le").splitlines()
        for line in ["[Settings]", "spnBreakEveryMinutes=25", "chkRunAtStartup=1", "chkBreakOnTheHour=0",
                     "chkUseButton=1", "spnDisplayMessageSeconds=60", "edtMessage=" + DEFAULT_MESSAGE]:
            self.assertIn(line, lines)
        exe = "Z:" + self.copy.replace("/", "\\")
        self.assertEqual((reg_value(RUN_KEY, "Tavrin") or "").lower(), f'"{exe}"'.lower())

        self.desktop.choose(self.pid, EXIT)
        self.assertEqual(self.process.wait(30 * SLOW), 0)
        self.start()
        # 25 minutes from now, not on the hour.
        self.assert_next_break_within(25)
        self.desktop.choose(self.pid, CONFIGURE)
        fields, _ = self.options_dialog()
        self.assertEqual([w.text for w in fields], ["25", "60", DEFAULT_MESSAGE])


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
