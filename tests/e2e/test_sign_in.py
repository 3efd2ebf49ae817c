"""Sign-in through the system browser and the deep-link return, with the real
application: the sign-in start leaves the window for a stand-in "xdg-open",
a second launch with the return address completes the code exchange, and
cancelled, repeated and foreign addresses are handled as they should be.
Also: the update-install request and window.open never leave the window,
and links meant for the system browser reach the stand-in."""

import json
import os
import subprocess
import sys
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import velto_e2e as e2e  # noqa: E402

# Appends one JSON line per call: the list of its arguments.
STAND_IN_OPENER = """#!/usr/bin/python3
import json, sys
with open(%r, "a", encoding="utf-8") as f:
    f.write(json.dumps(sys.argv[1:]) + "\\n")
"""


def when_loaded(body):
    """A developer script that runs body once the console page has loaded,
    however long the first start of the web view takes."""
    return ("(function run() {"
            "  if (!window.veltoDemo || document.readyState !== 'complete') {"
            "    return setTimeout(run, 100);"
            "  }"
            + body +
            "})();")


class _NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args, **kwargs):
        return None


class SignInTest(e2e.TestCase):

    def setUp(self):
        super().setUp()
        self.dev = e2e.app_identifier().endswith(".dev")
        self.origin = e2e.DEVELOPMENT_ORIGIN if self.dev else e2e.PRODUCTION_ORIGIN
        self.scheme = "veltodesk-dev" if self.dev else "veltodesk"
        self.other_scheme = "veltodesk" if self.dev else "veltodesk-dev"
        bin_dir = os.path.join(self.session.tmp, "bin")
        os.makedirs(bin_dir)
        self.opened_record = os.path.join(self.session.tmp, "opened.jsonl")
        stand_in = os.path.join(bin_dir, "xdg-open")
        with open(stand_in, "w", encoding="utf-8") as f:
            f.write(STAND_IN_OPENER % self.opened_record)
        os.chmod(stand_in, 0o755)
        self.path = bin_dir + ":" + os.environ.get("PATH", "/usr/bin:/bin")

    # --- helpers ---

    def env(self, extra=None):
        env = {"PATH": self.path}
        env.update(extra or {})
        return env

    def launch(self, path, extra=None, wait=True):
        app = self.session.launch(self.env(dict({"VELTO_DESK_URL": self.origin + path},
                                                **(extra or {}))))
        if wait:
            self.wait_for_page(self.origin + path)
        return app

    def wait_for_page(self, href, count=1, timeout=60):
        """Waits until the page at href has painted count times."""
        def painted():
            reports = [r for r in self.console.reports("paint") if r["state"]["href"] == href]
            return len(reports) >= count
        e2e.wait_for(painted, timeout, "the page %s" % href)

    def opened(self):
        """What reached the stand-in, one argument list per call."""
        if not os.path.exists(self.opened_record):
            return []
        with open(self.opened_record, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]

    def hand_over(self, address):
        """A second launch with one address: it hands the address to the
        running instance and ends."""
        result = subprocess.run([e2e.binary(), address], env=self.session.env(self.env()),
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))

    def follow_in_browser(self, address):
        """What the system browser would do with the sign-in start: the demo
        console answers with a redirect to the application's scheme."""
        opener = urllib.request.build_opener(
            _NoRedirect, urllib.request.HTTPSHandler(context=self.console.tls))
        try:
            opener.open(address, timeout=10)
        except urllib.error.HTTPError as redirect:
            self.assertEqual(redirect.code, 302)
            return redirect.headers["Location"]
        self.fail("the sign-in start did not redirect")

    def app_requests(self, path):
        """Requests the application's web view made to path (not the test's own)."""
        return [r for r in self.console.requests(path)
                if r["headers"].get("User-Agent") == e2e.USER_AGENT]

    def cancelled_logins(self):
        return [r for r in self.app_requests("/login") if r["query"] == "app_login=cancel"]

    # --- tests ---

    def test_sign_in_round_trip(self):
        # The page starts the sign-in while it is still loading.
        self.launch("/login?auto=1", wait=False)
        start = self.origin + "/api/auth/google/app/start" + ("?app=dev" if self.dev else "")
        e2e.wait_for(self.opened, 30, "the sign-in start in the system browser")
        self.assertEqual(self.opened(), [[start]])
        self.assertEqual(self.app_requests("/api/auth/google/app/start"), [])

        address = self.follow_in_browser(start)
        self.assertTrue(address.startswith(self.scheme + "://auth?code="), address)
        self.hand_over(address)
        self.wait_for_page(self.origin + "/?signed_in=1")
        exchanges = self.app_requests("/api/auth/app/exchange")
        self.assertEqual(len(exchanges), 1)
        sent = urllib.parse.parse_qs(urllib.parse.urlsplit(address).query)
        self.assertEqual(urllib.parse.parse_qs(exchanges[0]["query"]), sent)
        self.assertEqual(exchanges[0]["console"], "development" if self.dev else "production")

        # The same address again is ignored; the cancel address that follows
        # it shows it has been handled.
        self.hand_over(address)
        self.hand_over(self.scheme + "://auth?error=access_denied")
        self.wait_for_page(self.origin + "/login?app_login=cancel")
        self.assertEqual(len(self.app_requests("/api/auth/app/exchange")), 1)

        # Foreign schemes and hosts lead nowhere.
        query = urllib.parse.urlsplit(address).query
        for foreign in (self.other_scheme + "://auth?" + query,
                        self.scheme + "://evil?" + query,
                        self.scheme + "://AUTH?" + query,
                        e2e.PRODUCTION_ORIGIN + "/api/auth/app/exchange?" + query):
            self.hand_over(foreign)
        self.hand_over(self.scheme + "://auth?error=after_foreign")
        self.wait_for_page(self.origin + "/login?app_login=cancel", count=2)
        self.assertEqual(len(self.app_requests("/api/auth/app/exchange")), 1)
        self.assertEqual(len(self.cancelled_logins()), 2)
        self.assertEqual(len(self.opened()), 1)

    def test_a_launch_by_the_return_address_completes_the_sign_in(self):
        start = self.origin + "/api/auth/google/app/start" + ("?app=dev" if self.dev else "")
        address = self.follow_in_browser(start)
        env = self.session.env(self.env({"VELTO_DESK_URL": self.origin + "/",
                                         "VELTO_DESK_NO_UPDATE": "1"}))
        out_path = os.path.join(self.session.tmp, "launched.stderr")
        with open(out_path, "wb") as err:
            process = subprocess.Popen([e2e.binary(), address], env=env, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=err)
        try:
            self.wait_for_page(self.origin + "/?signed_in=1")
            self.assertEqual(len(self.app_requests("/api/auth/app/exchange")), 1)
        finally:
            e2e.stop(process)

    def test_install_request_and_new_windows_stay_in_the_window(self):
        script = when_loaded(
            "window.open('/about?via=open');"
            "window.open('" + e2e.FOREIGN_ORIGIN + "/about?via=open', '_blank');"
            "veltoDemo.report('probe', {step: 'opened'}).then(function () {"
            "  veltoDemo.installUpdate();"
            "  setTimeout(function () { veltoDemo.report('probe-after'); }, 1500);"
            "});")
        app = self.launch("/", {"VELTO_DESK_EVAL_JS": script, "VELTO_DESK_EVAL_DELAY": "2"})
        after = self.console.wait_report("probe-after", timeout=60)
        # The page that asked is still the one in the window.
        self.assertEqual(after["state"]["href"], self.origin + "/")
        self.assertEqual(self.console.requests("/__velto-desktop/update-install"), [])
        self.assertEqual([r for r in self.console.requests("/about")], [])
        self.assertEqual(self.opened(), [])
        self.assertEqual(len(app.windows(visible_only=True)), 1)
        self.assertTrue(app.running(), app.stderr())

    def test_links_for_the_system_browser_reach_it(self):
        # Synthetic clicks go through the same handlers as the user's.
        script = when_loaded(
            "function click(id, init) {"
            "  var event = new MouseEvent('click', Object.assign("
            "      {bubbles: true, cancelable: true, button: 0}, init || {}));"
            "  document.getElementById(id).dispatchEvent(event);"
            "}"
            "click('about-link', {ctrlKey: true});"
            "click('external-link');"
            "click('mail-link');"
            "setTimeout(function () { veltoDemo.report('probe-after'); }, 2000);")
        self.launch("/", {"VELTO_DESK_EVAL_JS": script, "VELTO_DESK_EVAL_DELAY": "2"})
        self.console.wait_report("probe-after", timeout=60)
        e2e.wait_for(lambda: len(self.opened()) >= 3, 15, "three addresses in the browser")
        time.sleep(0.5)
        self.assertCountEqual(self.opened(), [[self.origin + "/about"],
                                              ["https://example.com/docs"],
                                              ["mailto:support@example.com"]])
        self.assertEqual(self.app_requests("/about"), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
