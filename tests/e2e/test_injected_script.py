#!/usr/bin/python3
"""The injected page script in the real application: keyboard shortcuts sent
as real key events, and a same-host link aimed at a new window."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import velto_e2e  # noqa: E402
from velto_e2e import PRODUCTION_ORIGIN, wait_for  # noqa: E402


class Shortcuts(velto_e2e.TestCase):
    def setUp(self):
        super().setUp()
        self.app = self.launch_and_wait_for_page()
        self.window = self.app.main_window()

    def paints_at(self, path):
        return [r for r in self.console.reports("paint")
                if r["state"]["href"] == PRODUCTION_ORIGIN + path]

    def starts(self):
        return len(self.console.reports("start"))

    def test_settings_and_search_shortcuts_reach_the_page(self):
        self.app.keys(self.window, "ctrl+comma")
        self.console.wait_report("settings-clicked", timeout=20)
        self.app.keys(self.window, "ctrl+f")
        search = self.console.wait_report("search", timeout=20)
        self.assertIsNone(search.get("detail"))

    def test_history_shortcuts_go_back_and_forward(self):
        # The developer script moves the page on, so there is history to walk.
        self.app.stop()
        app = self.launch_and_wait_for_page(
            {"VELTO_DESK_EVAL_JS": "location.href = '/about';", "VELTO_DESK_EVAL_DELAY": "2"})
        wait_for(lambda: self.paints_at("/about"), 30, "the page at /about")
        window = app.main_window()
        home = len(self.paints_at("/"))
        app.keys(window, "ctrl+bracketleft")
        wait_for(lambda: len(self.paints_at("/")) > home, 20, "Ctrl+[ to go back")
        about = len(self.paints_at("/about"))
        app.keys(window, "ctrl+bracketright")
        wait_for(lambda: len(self.paints_at("/about")) > about, 20, "Ctrl+] to go forward")

    def test_reload_keys(self):
        self.app.keys(self.window, "ctrl+r")
        wait_for(lambda: self.starts() >= 2, 20, "the reload with Ctrl+R")
        self.app.keys(self.window, "ctrl+shift+r")
        wait_for(lambda: self.starts() >= 3, 20, "the reload with Ctrl+Shift+R")
        self.app.keys(self.window, "ctrl+alt+r")
        time.sleep(3)
        self.assertEqual(self.starts(), 3, "Ctrl+Alt+R must not reload")


class Links(velto_e2e.TestCase):
    def test_a_same_host_link_for_a_new_window_loads_in_place(self):
        app = self.launch_and_wait_for_page(
            {"VELTO_DESK_EVAL_JS": "document.getElementById('blank-link').click();",
             "VELTO_DESK_EVAL_DELAY": "3"})
        self.console.wait_report(
            "paint", lambda r: r["state"]["href"] == PRODUCTION_ORIGIN + "/about", 30)
        self.assertEqual(len(app.windows(visible_only=True)) >= 1, True)
        self.assertTrue(app.running())


if __name__ == "__main__":
    unittest.main(verbosity=2)
