#!/usr/bin/env python3
"""The tray menu as a user works it: right-click the icon, click an item."""
import re
import sys
import unittest

from tavrin_e2e import TavrinScenario, wait_for

# Text rows of the tray menu, separators not counted.
TAKE_A_BREAK, SCREEN_SAVER, ENABLED, PAUSE_FOR, CONFIGURE, ON_THE_WEB, ABOUT, EXIT = range(8)


def seconds_of_day(hint):
    """The time in a hint, in seconds after midnight, and the text before it (the date): the
    locale's long time, with or without a day-half marker after it."""
    m = re.fullmatch(r"Next break at (.+) (\d{1,2})[:.](\d\d)[:.](\d\d)(?: ?([AaPp])\.? ?[Mm]\.?)?", hint)
    if not m:
        raise AssertionError(f"no time in the hint {hint!r}")
    hour, minute, second = (int(v) for v in m.groups()[1:4])
    if m.group(5):
        hour = hour % 12 + (12 if m.group(5) in "Pp" else 0)
    return m.group(1), (hour * 60 + minute) * 60 + second


class TrayMenu(TavrinScenario):
    def test_take_a_break_then_back_then_exit(self):
        self.start()
        wait_for(lambda: self.hint().startswith("Next break at "), what="the first tick's hint")
        hint = self.hint()
        self.assertRegex(hint, r"^Next break at \S+ \S+")
        icon_before = self.desktop.pixels(*self.desktop.tray_icon_point(), 1, 1)[0][0]

        self.desktop.choose(self.pid, TAKE_A_BREAK)
        overlay = wait_for(self.overlay, what="the break overlay")
        self.desktop.screenshot("overlay.png")
        left, top, width, height = self.desktop.geometry()
        self.assertEqual((overlay.left, overlay.top, *overlay.size), (0, 0, width, height))
        texts = {w.cls: w for w in self.desktop.windows(overlay) if w.visible}
        self.assertEqual(texts["TavrinPanel"].text, "Take a break!!!")
        self.assertEqual(overlay.text, "Take a break!!!")  # what a screen reader announces
        back = texts["Button"]
        self.assertEqual(back.text, "I'm back")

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
        wait_for(lambda: self.hint().startswith("Next break at "), what="the first tick's hint")
        before = self.hint()
        self.desktop.choose(self.pid, PAUSE_FOR, 0)  # 30 minutes
        wait_for(lambda: self.hint() != before, what="the hint to change")
        date_before, time_before = seconds_of_day(before)
        date_after, time_after = seconds_of_day(self.hint())
        self.assertEqual((time_after - time_before) % 86400, 30 * 60, (before, self.hint()))
        if time_after > time_before:  # not past midnight: the same day
            self.assertEqual(date_after, date_before)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
