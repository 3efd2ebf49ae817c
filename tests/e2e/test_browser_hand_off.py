"""The sign-in start handed to the system browser never holds up the window.

On desktops that "xdg-open" does not recognise it runs the browser in the
foreground and returns only when the browser exits. A stand-in that stays
for 20 seconds plays that part: while it runs, the page's bridge calls are
answered and a second launch with the return address completes the code
exchange; when it ends it is reaped."""

import os
import subprocess
import sys
import unittest
import urllib.error
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import velto_e2e as e2e  # noqa: E402

BROWSER_SECONDS = 20

# Records when it started and with what, stays as a foreground browser
# would, then records when it ended.
FOREGROUND_OPENER = """#!/bin/sh
printf '%%s %%s\\n' "$(date +%%s.%%N)" "$1" >> '%(started)s'
sleep %(seconds)d
date +%%s.%%N >> '%(ended)s'
"""

# Once the page has loaded: a bridge call every 250 ms, each reported with
# its answer; after the second one the page starts the sign-in.
PROBE = """
(function run() {
  if (!window.veltoDemo || document.readyState !== 'complete') return setTimeout(run, 100);
  var n = 0;
  async function tick() {
    var result;
    try {
      result = {ok: await window.__veltoDesk.invoke('plugin:app|version', {})};
    } catch (error) {
      result = {error: error.message};
    }
    veltoDemo.report('bridge-probe', {n: n, result: result});
    n++;
    if (n === 2) location.href = '/api/auth/google/app/start';
    if (n < 400) setTimeout(tick, 250);
  }
  tick();
})();
"""


class _NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args, **kwargs):
        return None


def zombie_children(pid):
    """Children of pid that have ended and were never waited for."""
    zombies = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name, encoding="utf-8", errors="replace") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except (OSError, IndexError):
            continue
        if fields[0] == "Z" and int(fields[1]) == pid:
            zombies.append(int(name))
    return zombies


class BrowserHandOffTest(e2e.TestCase):

    def setUp(self):
        super().setUp()
        dev = e2e.app_identifier().endswith(".dev")
        self.origin = e2e.DEVELOPMENT_ORIGIN if dev else e2e.PRODUCTION_ORIGIN
        self.start_address = self.origin + "/api/auth/google/app/start" + (
            "?app=dev" if dev else "")
        bin_dir = os.path.join(self.session.tmp, "bin")
        os.makedirs(bin_dir)
        self.started_record = os.path.join(self.session.tmp, "opener-started")
        self.ended_record = os.path.join(self.session.tmp, "opener-ended")
        stand_in = os.path.join(bin_dir, "xdg-open")
        with open(stand_in, "w", encoding="utf-8") as f:
            f.write(FOREGROUND_OPENER % {"started": self.started_record,
                                         "ended": self.ended_record,
                                         "seconds": BROWSER_SECONDS})
        os.chmod(stand_in, 0o755)
        self.env = {"PATH": bin_dir + ":" + os.environ.get("PATH", "/usr/bin:/bin")}

    def records(self, path):
        if not os.path.exists(path):
            return []
        with open(path, encoding="utf-8") as f:
            return [line.split(" ", 1) for line in f.read().splitlines() if line]

    def return_address(self):
        """What the browser would end at: the console redirects to the scheme."""
        opener = urllib.request.build_opener(
            _NoRedirect, urllib.request.HTTPSHandler(context=self.console.tls))
        try:
            opener.open(self.start_address, timeout=10)
        except urllib.error.HTTPError as redirect:
            self.assertEqual(redirect.code, 302)
            return redirect.headers["Location"]
        self.fail("the sign-in start did not redirect")

    def answered_probes(self, after):
        return [r for r in self.console.reports("bridge-probe")
                if r["received"] > after and r["result"] == {"ok": "0.2.0"}]

    def test_the_window_goes_on_while_the_browser_runs_and_the_browser_is_reaped(self):
        app = self.session.launch(dict(self.env, VELTO_DESK_URL=self.origin + "/",
                                       VELTO_DESK_EVAL_JS=PROBE, VELTO_DESK_EVAL_DELAY="2"))
        started = e2e.wait_for(lambda: self.records(self.started_record), 60,
                               "the sign-in start in the stand-in browser")
        self.assertEqual([address for _, address in started], [self.start_address])
        opened_at = float(started[0][0])

        # The page keeps getting answers while the browser runs.
        e2e.wait_for(lambda: len(self.answered_probes(opened_at)) >= 5, 60,
                     "bridge answers after the sign-in start")
        self.assertEqual(self.records(self.ended_record), [],
                         "the bridge answered only after the browser had ended")

        # The return address handed over by a second launch reaches the
        # exchange while the browser still runs.
        address = self.return_address()
        result = subprocess.run([e2e.binary(), address], env=self.session.env(self.env),
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        exchange = e2e.wait_for(
            lambda: [r for r in self.console.requests("/api/auth/app/exchange")
                     if r["headers"].get("User-Agent") == e2e.USER_AGENT], 60,
            "the code exchange")
        ended = self.records(self.ended_record)
        if ended:
            self.assertLess(exchange[0]["time"], float(ended[0][0]))

        # The browser ends; the application has reaped it.
        e2e.wait_for(lambda: self.records(self.ended_record), BROWSER_SECONDS + 30,
                     "the stand-in browser to end")
        try:
            e2e.wait_for(lambda: not zombie_children(app.pid), 10, "no zombie children")
        except TimeoutError:
            self.fail("unreaped children of velto-desk: %r" % zombie_children(app.pid))
        self.assertTrue(app.running(), app.stderr())


if __name__ == "__main__":
    unittest.main(verbosity=2)
