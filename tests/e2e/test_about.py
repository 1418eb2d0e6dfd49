#!/usr/bin/env python3
"""The About box as a user opens and closes it: tray menu, "About...", Enter."""
import subprocess
import sys
import unittest

from tavrin_e2e import ABOUT, ABOUT_CAPTION, TavrinScenario, wait_for


class AboutBox(TavrinScenario):
    def about_box(self):
        return self.form(ABOUT_CAPTION)

    def test_about_shows_the_product_and_the_facts_and_enter_closes_it(self):
        self.start()
        self.desktop.choose(self.pid, ABOUT)
        box = wait_for(self.about_box, what="the About box")
        self.desktop.screenshot("about.png")
        left, top, width, height = self.desktop.geometry()
        self.assertLessEqual(abs((box.left + box.right) // 2 - width // 2), 1)
        texts = [w.text for w in self.desktop.windows(box) if w.visible]
        for text in ["Tavrin", " version:", "1.0.0.86", "Take a break...  And tavrin from your PC...",
                     "User Name:", "Windows Version:", "CPU:", "Windows NT", "Total Memory:",
                     "Debug Mode", "OFF", "&OK"]:
            self.assertIn(text, texts)
        self.assertTrue(any(t.endswith(" Kb") for t in texts), texts)

        subprocess.run(["xdotool", "key", "Return"], check=True, timeout=30)
        wait_for(lambda: self.about_box() is None, what="the About box to close")
        # Freed, not just hidden.
        self.assertFalse(any(w.text == ABOUT_CAPTION for w in self.desktop.windows() if w.pid == self.pid))

        # A second opening is a fresh box; Esc closes it too.
        self.desktop.choose(self.pid, ABOUT)
        wait_for(self.about_box, what="the About box again")
        subprocess.run(["xdotool", "key", "Escape"], check=True, timeout=30)
        wait_for(lambda: self.about_box() is None, what="the About box to close on Esc")
        self.assertTrue(self.process.poll() is None)  # the program runs on


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
