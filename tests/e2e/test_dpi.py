#!/usr/bin/env python3
"""Tavrin at 150 %: the tray menu and the options dialog as a user sees them at 144 dpi.

Wine gives a program the DPI of HKCU\\Control Panel\\Desktop LogPixels as it stands when the
program starts; the scenario sets it before Tavrin starts and puts it back after.
"""
import subprocess
import sys
import unittest

from tavrin_e2e import (CONFIGURE, DEFAULT_MESSAGE, DESKTOP_KEY, EXIT, OPTIONS_CAPTION, TavrinScenario,
                        reg_value, set_reg_value, wait_for)

DPI = 144


def scaled(value):
    """A length of the 96-dpi layout at 144 dpi, rounded as Windows' MulDiv rounds."""
    return (value * DPI + 48) // 96


def log_pixels():
    value = reg_value(DESKTOP_KEY, "LogPixels")
    return None if value is None else int(value, 16)


def set_log_pixels(value):
    set_reg_value(DESKTOP_KEY, "LogPixels", value, "REG_DWORD")


class HighDpi(TavrinScenario):
    def setUp(self):
        super().setUp()
        self.addCleanup(set_log_pixels, log_pixels())
        set_log_pixels(DPI)

    def test_tray_menu_and_options_dialog_at_144_dpi(self):
        self.start()
        menu = self.desktop.open_tray_menu(self.pid)
        self.assertEqual(len(self.desktop.menu_rows(menu)), 8)
        self.desktop.screenshot_without_tooltip("tray-menu-144.png")
        self.desktop.click(*self.desktop.tray_icon_point())  # a click elsewhere closes it
        wait_for(lambda: not self.desktop.visible(self.pid, "#32768"), what="the menu to close")

        self.desktop.choose(self.pid, CONFIGURE)
        dialog = wait_for(lambda: self.form(OPTIONS_CAPTION), what="the options dialog")
        children = [w for w in self.desktop.windows(dialog) if w.visible]
        ok = next(w for w in children if w.text == "&OK")
        message = next(w for w in children if w.cls.lower() == "edit" and w.text == DEFAULT_MESSAGE)
        # The layout at 144 dpi: every length half as long again as at 96.
        self.assertEqual(ok.size, (scaled(75), scaled(25)))
        self.assertEqual(message.size, (scaled(185), scaled(21)))
        self.assertEqual((ok.left - message.left, ok.top - message.top),
                         (scaled(178) - scaled(68), scaled(157) - scaled(130)))
        self.assertGreaterEqual(dialog.size[0], scaled(266))
        self.assertGreaterEqual(dialog.size[1], scaled(192))
        self.desktop.screenshot("options-144.png")
        subprocess.run(["xdotool", "key", "Escape"], check=True, timeout=30)
        wait_for(lambda: not self.desktop.visible(self.pid, "TavrinForm"), what="the dialog to close")

        self.desktop.choose(self.pid, EXIT)
        self.assertEqual(self.process.wait(30), 0)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
