"""Start-up of the real application: the console page in window "main", its
user agent and injected script, close and reopen, quitting, the developer
script hook and the resume record."""

import json
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import velto_e2e as e2e  # noqa: E402


class StartupTest(e2e.TestCase):

    def test_console_receives_the_fixed_user_agent(self):
        self.launch_and_wait_for_page()
        pages = self.console.requests("/", "GET")
        self.assertTrue(pages)
        self.assertEqual(pages[0]["console"], "production")
        self.assertEqual(pages[0]["headers"].get("User-Agent"), e2e.USER_AGENT)
        # The page's scripts and its subresource requests see the same text.
        for request in self.console.requests("/static/console.js"):
            self.assertEqual(request["headers"].get("User-Agent"), e2e.USER_AGENT)
        start = self.console.wait_report("start")
        self.assertEqual(start["state"]["userAgent"], e2e.USER_AGENT)

    def test_injected_script_runs_in_the_top_frame_only(self):
        self.session.launch({"VELTO_DESK_URL": e2e.PRODUCTION_ORIGIN + "/frames"})
        top = self.console.wait_report(
            "paint", lambda r: r["state"]["href"] == e2e.PRODUCTION_ORIGIN + "/frames")
        frame = self.console.wait_report(
            "paint", lambda r: r["state"]["href"].startswith(e2e.FOREIGN_ORIGIN + "/frame"))
        self.assertTrue(top["state"]["isTop"])
        self.assertFalse(frame["state"]["isTop"])
        # Set before the page's own first script ran.
        top_start = self.console.wait_report("start", lambda r: r["state"]["isTop"])
        self.assertEqual(top_start["state"]["nativeGoogleLogin"], 2)
        self.assertIn("velto-desktop", top["state"]["htmlClasses"].split())
        frame_start = self.console.wait_report("start", lambda r: not r["state"]["isTop"])
        self.assertIsNone(frame_start["state"]["nativeGoogleLogin"])
        self.assertNotIn("velto-desktop", frame["state"]["htmlClasses"].split())

    def test_close_hides_the_window_without_quitting(self):
        app = self.launch_and_wait_for_page()
        window = app.main_window()
        app.close_request(window)
        e2e.wait_for(lambda: not app.is_visible(window), 15, "the window to hide")
        time.sleep(1.0)
        self.assertTrue(app.running(), app.stderr())
        self.assertFalse(app.is_visible(window))

    def test_a_second_launch_shows_the_hidden_window_with_its_page(self):
        app = self.launch_and_wait_for_page()
        window = app.main_window()
        app.close_request(window)
        e2e.wait_for(lambda: not app.is_visible(window), 15, "the window to hide")

        second = self.session.launch()
        self.assertEqual(second.wait(30), 0, second.stderr())
        e2e.wait_for(lambda: app.is_visible(window), 15, "the window to show again")
        self.assertTrue(app.running())
        # The page stayed: it was not loaded again.
        self.assertEqual(len(self.console.requests("/", "GET")), 1)

    def test_ctrl_q_quits_with_status_zero(self):
        app = self.launch_and_wait_for_page()
        window = app.main_window()
        app.keys(window, "ctrl+q")
        self.assertEqual(app.wait(30), 0, app.stderr())
        state_file = os.path.join(self.session.app_config_dir(), "window-state-v2.json")
        with open(state_file, encoding="utf-8") as f:
            self.assertIn("main", json.load(f))

    def test_developer_script_runs_after_its_delay(self):
        probe = ("fetch('/__report', {method: 'POST', body: JSON.stringify("
                 "{kind: 'probe', href: location.href, top: window.top === window})})")
        for delay, expected in (("+3", 3), ("three", 8)):
            with self.subTest(delay=delay):
                self.console.reset()
                app = self.session.launch({"VELTO_DESK_EVAL_JS": probe,
                                           "VELTO_DESK_EVAL_DELAY": delay})
                report = self.console.wait_report("probe", timeout=60)
                self.assertGreaterEqual(report["received"] - app.started, expected)
                self.assertEqual(report["href"], e2e.PRODUCTION_ORIGIN + "/")
                self.assertTrue(report["top"])
                self.assertEqual(len(self.console.reports("probe")), 1)
                app.stop()

    def write_resume_record(self, age, path):
        os.makedirs(self.session.app_data_dir(), exist_ok=True)
        record = os.path.join(self.session.app_data_dir(), "resume-after-update.json")
        with open(record, "w", encoding="utf-8") as f:
            json.dump({"at": int(time.time()) - age, "path": path}, f, separators=(",", ":"))
        return record

    def test_a_fresh_resume_record_reopens_its_path_and_is_deleted(self):
        record = self.write_resume_record(5, "/about?from=update")
        self.launch_and_wait_for_page(path="/about?from=update")
        first = self.console.requests(method="GET")[0]
        self.assertEqual((first["path"], first["query"]), ("/about", "from=update"))
        self.assertFalse(os.path.exists(record))

    def test_a_stale_resume_record_is_ignored_and_deleted(self):
        record = self.write_resume_record(1000, "/about")
        self.launch_and_wait_for_page()
        first = self.console.requests(method="GET")[0]
        self.assertEqual(first["path"], "/")
        self.assertFalse(os.path.exists(record))


if __name__ == "__main__":
    unittest.main(verbosity=2)
