#!/usr/bin/env python3
"""The settings as a user meets them: a hand-edited file, the options dialog, OK, a break."""
import os
import subprocess
import sys
import unittest

from tavrin_e2e import (CONFIGURE, OPTIONS_CAPTION, RUN_KEY, WINE, TavrinScenario, reg_value, user_locale,
                        wait_for)

# Twelve hours, aligned: no break falls due before OK changes the schedule.
HOSTILE = (
    "[Other]\r\nkeep=me\r\n[Settings]\r\n"
    "spnBreakEveryMinutes=0x2D0\r\nchkRunAtStartup=2\r\nspnDisplayMessageSeconds=5000\r\n"
    "chkBreakOnTheHour=1\r\nchkUseButton=abc\r\nedtMessage=  Stand up  \r\nextra=stays\r\n"
)
SAVED = (
    "[Other]\r\nkeep=me\r\n[Settings]\r\n"
    "spnBreakEveryMinutes=1\r\nchkRunAtStartup=1\r\nspnDisplayMessageSeconds=3\r\n"
    "chkBreakOnTheHour=0\r\nchkUseButton=0\r\nedtMessage=Stand up\r\nextra=stays\r\n"
)


def run_value():
    return reg_value(RUN_KEY, "Tavrin")


class Settings(TavrinScenario):
    def key(self, *names):
        subprocess.run(["xdotool", "key", *names], check=True, timeout=30)

    def retype(self, field, text):
        self.desktop.click(*field.center)
        self.key("End", "BackSpace", "BackSpace", "BackSpace")
        subprocess.run(["xdotool", "type", text], check=True, timeout=30)

    def options_dialog(self):
        """The open options dialog's edit fields (minutes, seconds, message) and its buttons by
        caption."""
        dialog = wait_for(lambda: self.form(OPTIONS_CAPTION), what="the options dialog")
        children = [w for w in self.desktop.windows(dialog) if w.visible]
        fields = [w for w in children if w.cls.lower() == "edit"]
        buttons = {w.text: w for w in children if w.cls.lower() == "button"}
        return fields, buttons

    def test_hostile_file_dialog_ok_and_a_break_within_the_minute(self):
        self.addCleanup(subprocess.run, [WINE, "reg", "delete", RUN_KEY, "/v", "Tavrin", "/f"],
                        capture_output=True, timeout=60)
        ini = os.path.join(self.folder, "Tavrin.ini")
        self.write_settings(HOSTILE)
        self.start()
        self.desktop.choose(self.pid, CONFIGURE)
        (minutes, seconds, message), buttons = self.options_dialog()
        self.desktop.screenshot("options-loaded.png")
        self.assertEqual((minutes.text, seconds.text, message.text), ("720", "720", "Stand up"))

        self.retype(minutes, "1")
        self.desktop.click(*buttons["Break on the hour:"].center)
        self.desktop.click(*buttons["Wait for button click:"].center)
        # Both separators typed: the field takes the decimal separator of the user's locale alone.
        self.retype(seconds, ".,")
        (_, typed, _), _ = self.options_dialog()
        self.assertEqual(typed.text, user_locale().decimal)
        self.retype(seconds, "3")
        self.desktop.screenshot("options-changed.png")
        self.desktop.click(*buttons["&OK"].center)
        wait_for(lambda: not self.desktop.visible(self.pid, "TavrinForm"), what="the dialog to close")

        with open(ini, "rb") as f:
            self.assertEqual(f.read().decode("ascii"), SAVED)  # an existing file keeps its encoding
        copies = [n for n in os.listdir(self.folder) if n.startswith("Tavrin.ini.") and n.endswith(".tmp")]
        self.assertEqual(copies, [])  # the save's own copy took its place
        exe = "Z:" + self.copy.replace("/", "\\")
        self.assertEqual(run_value().lower(), f'"{exe}"'.lower())

        overlay = wait_for(self.overlay, timeout=75, what="a break within the minute")
        self.desktop.screenshot("break-after-options.png")
        texts = [w.text for w in self.desktop.windows(overlay)]
        self.assertIn("Stand up", texts)
        wait_for(lambda: self.overlay() is None, timeout=20, what="the break to close itself")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
