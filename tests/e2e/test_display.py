#!/usr/bin/env python3
"""A laptop docked while a break is up: the screen changes size under the overlay."""
import os
import subprocess
import sys
import tempfile
import unittest

from tavrin_e2e import TAKE_A_BREAK, WINE, TavrinScenario, wait_for

MARGINS = (72, 98, 109, 97)  # the panel's, left, top, right, bottom


class DisplayChange(TavrinScenario):
    display_mode = os.environ.get("TAVRIN_DISPLAYMODE")

    def overlay_and_margins(self):
        overlay = self.overlay()
        if not overlay:
            return None
        panel = next(w for w in self.desktop.windows(overlay) if w.cls == "TavrinPanel")
        margins = (panel.left - overlay.left, panel.top - overlay.top,
                   overlay.right - panel.right, overlay.bottom - panel.bottom)
        return (overlay.left, overlay.top, overlay.right, overlay.bottom), margins

    def test_the_overlay_follows_a_change_of_the_screen(self):
        self.start()
        self.desktop.choose(self.pid, TAKE_A_BREAK)
        self.assertEqual(wait_for(self.overlay_and_margins, what="the overlay"),
                         ((0, 0, 1024, 700), MARGINS))

        with tempfile.TemporaryFile() as answer:
            changer = subprocess.Popen([WINE, self.display_mode, "800", "600"],
                                       stdin=subprocess.PIPE, stdout=answer,
                                       stderr=subprocess.DEVNULL)
            try:
                self.assertEqual(
                    wait_for(lambda: (lambda seen: seen if seen and seen[0] != (0, 0, 1024, 700)
                                      else None)(self.overlay_and_margins()),
                             what="the overlay at the new size"),
                    ((0, 0, 800, 600), MARGINS))
                self.desktop.screenshot("overlay-800x600.png")
            finally:
                changer.stdin.close()  # the changer goes back to the desktop's mode, and ends
                changer.wait(60)
            answer.seek(0)
            self.assertEqual(answer.read().split(), [b"0", b"0"])  # DISP_CHANGE_SUCCESSFUL

        self.assertEqual(
            wait_for(lambda: (lambda seen: seen if seen and seen[0] == (0, 0, 1024, 700)
                              else None)(self.overlay_and_margins()),
                     what="the overlay back at the desktop's size"),
            ((0, 0, 1024, 700), MARGINS))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
