#!/usr/bin/env python3
"""The tray menu as a user works it: right-click the icon, click an item."""
import datetime
import os
import shutil
import sys
import unittest

from tavrin_e2e import (BACK_CAPTION, DEFAULT_MESSAGE, DESKTOP_KEY, EXIT, PAUSE_FOR, SCREEN_SAVER,
                        TAKE_A_BREAK, TavrinScenario, next_break_at, reg_value, set_reg_value,
                        wait_for)

DESKTOP_POLICY_KEY = r"HKCU\Software\Policies\Microsoft\Windows\Control Panel\Desktop"


def read_text(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


class TrayMenu(TavrinScenario):
    def test_take_a_break_then_back_then_exit(self):
        self.start()
        hint = self.break_hint()
        next_break_at(hint)  # a date and a time of the user's locale
        icon_before = self.desktop.pixels(*self.desktop.tray_icon_point(), 1, 1)[0][0]

        self.desktop.choose(self.pid, TAKE_A_BREAK)
        overlay = wait_for(self.overlay, what="the break overlay")
        self.desktop.screenshot("overlay.png")
        left, top, width, height = self.desktop.geometry()
        self.assertEqual((overlay.left, overlay.top, *overlay.size), (0, 0, width, height))
        texts = {w.cls: w for w in self.desktop.windows(overlay) if w.visible}
        self.assertEqual(texts["TavrinPanel"].text, DEFAULT_MESSAGE)
        self.assertEqual(overlay.text, DEFAULT_MESSAGE)  # what a screen reader announces
        back = texts["Button"]
        self.assertEqual(back.text, BACK_CAPTION)

        self.desktop.click(*back.center)
        wait_for(lambda: self.overlay() is None, what="the overlay to go")
        self.assertEqual(self.hint(), hint)  # taking a break leaves the schedule alone

        self.desktop.choose(self.pid, EXIT)
        self.assertEqual(self.process.wait(30), 0)
        # No dead icon: the corner shows the bare taskbar again.
        wait_for(lambda: self.desktop.pixels(*self.desktop.tray_icon_point(), 1, 1)[0][0] != icon_before,
                 what="the tray icon to go")

    def test_menu_opens_at_the_click_and_shows_every_command(self):
        self.start()
        _, _, width, height = self.desktop.geometry()
        self.desktop.move(width // 2, height // 2)  # the pointer was elsewhere before
        menu = self.desktop.open_tray_menu(self.pid)
        x, y = self.desktop.tray_icon_point()
        # It opens up and to the left of the click, to stay on the screen. Wine also keeps it
        # out of the taskbar, which the icon sits on, so its bottom may stop just above the
        # click point.
        off_x = max(menu.left - x, 0, x - menu.right)
        off_y = max(menu.top - y, 0, y - menu.bottom)
        self.assertTrue(off_x == 0 and off_y <= 30, f"{(x, y)} is not at the menu {menu}")
        self.desktop.screenshot_without_tooltip("tray-menu.png")
        self.assertEqual(len(self.desktop.menu_rows(menu)), 8)
        self.desktop.click(*self.desktop.tray_icon_point())  # a click elsewhere closes it
        wait_for(lambda: not self.desktop.visible(self.pid, "#32768"), what="the menu to close")

    def test_pause_moves_the_hint_by_the_chosen_time(self):
        self.start()
        before = self.break_hint()
        self.desktop.choose(self.pid, PAUSE_FOR, 0)  # 30 minutes
        wait_for(lambda: self.hint() != before, what="the hint to change")
        after = self.hint()
        self.assertEqual(next_break_at(after) - next_break_at(before), datetime.timedelta(minutes=30),
                         (before, after))

    def test_screen_saver_starts_the_blank_one_from_the_system_folder(self):
        # Wine has no blank screen saver: a program of ours takes its place and its name, and
        # writes down how it was started.
        folder = os.path.join(os.environ["WINEPREFIX"], "drive_c", "windows", "system32")
        stand_in = os.path.join(folder, "scrnsave.scr")
        self.assertFalse(os.path.exists(stand_in), f"{stand_in} is there already")
        shutil.copy(os.environ["TAVRIN_COMMANDLINE"], stand_in)
        self.addCleanup(os.remove, stand_in)
        # No screen saver chosen, none forced, none turned off: as Windows 10 and 11 come.
        for key, name in [(DESKTOP_KEY, "SCRNSAVE.EXE"), (DESKTOP_POLICY_KEY, "SCRNSAVE.EXE"),
                          (DESKTOP_POLICY_KEY, "ScreenSaveActive")]:
            self.addCleanup(set_reg_value, key, name, reg_value(key, name))
            set_reg_value(key, name, None)
        record = os.path.join(self.folder, "command-line.txt")
        self.start(TAVRIN_E2E_COMMAND_LINE="Z:" + record.replace("/", "\\"))

        self.desktop.choose(self.pid, SCREEN_SAVER)
        line = wait_for(lambda: os.path.exists(record) and read_text(record),
                        what="the blank screen saver to start")
        # The quoted path, so that a blank in it cannot start another program, and "/s": show it.
        self.assertEqual(line.lower(), r'"c:\windows\system32\scrnsave.scr" /s', line)
        self.assertIsNone(self.process.poll())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
