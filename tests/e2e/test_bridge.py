"""The command bridge of the real application: which calls the console page,
the development console, a foreign page and a cross-origin frame inside a
console page may make; a web notification of the console reaching the
desktop's notification server; the badge count reaching the session bus."""

import http.server
import json
import os
import ssl
import subprocess
import sys
import threading
import time
import unittest

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import velto_e2e as e2e  # noqa: E402

NOTIFICATIONS = "org.freedesktop.Notifications"
NOTIFICATIONS_PATH = "/org/freedesktop/Notifications"
LAUNCHER_ENTRY = "com.canonical.Unity.LauncherEntry"

# Runs calls through the command entry point once the page has loaded and
# reports what each gave: {"ok": value} or {"error": message}.
PROBE = """
(async function () {
  if (document.readyState !== 'complete') {
    await new Promise(function (resolve) { addEventListener('load', resolve); });
  }
  var calls = %s;
  var results = [];
  for (var i = 0; i < calls.length; i++) {
    try {
      results.push({ok: await window.__veltoDesk.invoke(calls[i][0], calls[i][1])});
    } catch (error) {
      results.push({error: error.message});
    }
  }
  veltoDemo.report(%s, {results: results});
})();
"""

# The page a frame of another origin shows: it makes its calls and sends
# the results to its own server.
FRAME_PAGE = """<!doctype html><html><head><meta charset="utf-8"></head><body><script>
(async function () {
  var results = [];
  var bridge = window.__veltoDesk;
  for (const cmd of ['plugin:app|version', 'plugin:window|start_dragging',
                     'plugin:notification|notify']) {
    try { results.push({ok: await bridge.invoke(cmd, {title: 't'})}); }
    catch (error) { results.push({error: error.message}); }
  }
  var parentReachable = true;
  try { parent.__veltoDesk.invoke; } catch (error) { parentReachable = false; }
  fetch('/report', {method: 'POST', body: JSON.stringify(
      {results: results, hasEntryPoint: !!bridge, parentReachable: parentReachable})});
})();
</script></body></html>"""


def not_allowed(key):
    return {"error": "Command %s not allowed by ACL" % key}


class ForeignFrameServer:
    """A page of another origin (127.0.0.1 on a port of its own, under the
    demo certificate) and the reports it sends back."""

    def __init__(self, cert_dir):
        self.reports = []
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                body = FRAME_PAGE.encode()
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0"))
                server.reports.append(json.loads(self.rfile.read(length)))
                self.send_response(204)
                self.end_headers()

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(cert_dir, "cert.pem"),
                                os.path.join(cert_dir, "key.pem"))
        self.httpd.socket = context.wrap_socket(self.httpd.socket, server_side=True)
        self.origin = "https://127.0.0.1:%d" % self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class BridgeTest(e2e.TestCase):

    def setUp(self):
        super().setUp()
        self.bus = Gio.DBusConnection.new_for_address_sync(
            self.session.bus.address,
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
            | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        self.addCleanup(self.bus.close_sync, None)

    # --- helpers ---

    def probe(self, calls, url=None, kind="bridge-probe"):
        """Launches the application on url (the production console by
        default), runs calls in its page and returns their results."""
        env = {"VELTO_DESK_EVAL_JS": PROBE % (json.dumps(calls), json.dumps(kind)),
               "VELTO_DESK_EVAL_DELAY": "2"}
        if url is not None:
            env["VELTO_DESK_URL"] = url
        app = self.session.launch(env)
        report = self.console.wait_report(kind, timeout=90)
        return app, report

    def start_notification_server(self):
        env = dict(self.session.env(), DBUS_SESSION_BUS_ADDRESS=self.session.bus.address)
        server = subprocess.Popen(
            ["/usr/bin/python3", "-m", "dbusmock", "--template", "notification_daemon"],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(e2e.stop, server)

        def owned():
            reply = self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus", "NameHasOwner",
                                       GLib.Variant("(s)", (NOTIFICATIONS,)), None,
                                       Gio.DBusCallFlags.NONE, 5000, None)
            return reply.unpack()[0]
        e2e.wait_for(owned, 30, "the mock notification server")

    def notify_calls(self):
        reply = self.bus.call_sync(NOTIFICATIONS, NOTIFICATIONS_PATH, "org.freedesktop.DBus.Mock",
                                   "GetMethodCalls", GLib.Variant("(s)", ("Notify",)), None,
                                   Gio.DBusCallFlags.NONE, 5000, None)
        return [args for _, args in reply.unpack()[0]]

    def watch_launcher_entries(self):
        seen = []

        def on_signal(connection, sender, path, interface, signal, parameters):
            seen.append((path, parameters.unpack()))
        subscription = self.bus.signal_subscribe(None, LAUNCHER_ENTRY, "Update", None, None,
                                                 Gio.DBusSignalFlags.NONE, on_signal)
        self.addCleanup(self.bus.signal_unsubscribe, subscription)
        return seen

    def spin_until(self, condition, timeout, what):
        context = GLib.MainContext.default()

        def step():
            while context.iteration(False):
                pass
            return condition()
        return e2e.wait_for(step, timeout, what, interval=0.02)

    # --- tests ---

    def test_the_console_page_gets_exactly_its_granted_commands(self):
        calls = [
            ["plugin:app|version", {}],
            ["plugin:notification|is_permission_granted", {}],
            ["plugin:notification|get_pending", {}],
            ["plugin:window|toggle_maximize", {}],
            ["plugin:webview|set_webview_zoom", {"value": 2}],
            ["plugin:opener|open_path", {"path": "/etc/hostname"}],
            ["plugin:opener|reveal_item_in_dir", {"path": "/etc/hostname"}],
            ["plugin:window|close", {}],
            ["plugin:App|version", {}],
            ["plugin:app| version", {}],
            ["version", {}],
            ["plugin:x|</script><script>window.pwned=1</script>", {}],
        ]
        app, report = self.probe(calls)
        self.assertEqual(report["results"], [
            {"ok": "0.2.0"},
            {"ok": True},
            {"ok": []},
            {"ok": None},
            not_allowed("plugin:webview|set_webview_zoom"),
            not_allowed("plugin:opener|open_path"),
            not_allowed("plugin:opener|reveal_item_in_dir"),
            not_allowed("plugin:window|close"),
            not_allowed("plugin:App|version"),
            not_allowed("plugin:app| version"),
            not_allowed("version"),
            not_allowed("plugin:x|</script><script>window.pwned=1</script>"),
        ])
        self.assertTrue(app.running(), app.stderr())

    def test_the_development_console_is_granted_and_a_foreign_page_is_not(self):
        app, report = self.probe([["plugin:app|version", {}]], e2e.DEVELOPMENT_ORIGIN + "/",
                                 "dev-probe")
        self.assertEqual(report["results"], [{"ok": "0.2.0"}])
        self.assertEqual(report["console"], "development")
        app.stop()
        # The same pages under another host name: another origin.
        app, report = self.probe([["plugin:app|version", {}],
                                  ["plugin:window|start_dragging", {}]],
                                 e2e.FOREIGN_ORIGIN + "/", "foreign-probe")
        self.assertTrue(report["state"]["href"].startswith(e2e.FOREIGN_ORIGIN))
        self.assertEqual(report["results"], [not_allowed("plugin:app|version"),
                                             not_allowed("plugin:window|start_dragging")])

    def test_the_local_content_is_granted(self):
        # The local page has no report helper: the results go to the console
        # directly (its report path allows any origin).
        script = ("(async function () {"
                  "  var results = [];"
                  "  for (const cmd of ['plugin:app|version', 'plugin:webview|set_webview_zoom',"
                  "                     'version']) {"
                  "    try { results.push({ok: await window.__veltoDesk.invoke(cmd, {})}); }"
                  "    catch (error) { results.push({error: error.message}); }"
                  "  }"
                  "  fetch(%s, {method: 'POST', body: JSON.stringify("
                  "      {kind: 'local-probe', href: location.href, origin: location.origin,"
                  "       title: document.title, results: results})});"
                  "})();" % json.dumps(e2e.PRODUCTION_ORIGIN + "/__report"))
        self.session.launch({"VELTO_DESK_URL": "velto-local://localhost/",
                             "VELTO_DESK_EVAL_JS": script, "VELTO_DESK_EVAL_DELAY": "3"})
        report = self.console.wait_report("local-probe", timeout=90)
        self.assertEqual(report["title"], "Velto Desk")
        self.assertEqual(report["results"], [{"ok": "0.2.0"},
                                             not_allowed("plugin:webview|set_webview_zoom"),
                                             {"error": "Command version not found"}])

    def test_a_frame_of_another_origin_in_a_console_page_is_refused(self):
        frame_server = ForeignFrameServer(self.console.cert_dir)
        self.addCleanup(frame_server.close)
        script = ("var frame = document.createElement('iframe');"
                  "frame.src = %s;"
                  "document.body.appendChild(frame);"
                  "window.__veltoDesk.invoke('plugin:app|version').then("
                  "  function (v) { veltoDemo.report('top-probe', {ok: v}); });"
                  % json.dumps(frame_server.origin + "/frame"))
        self.session.launch({"VELTO_DESK_EVAL_JS": script, "VELTO_DESK_EVAL_DELAY": "3"})
        top = self.console.wait_report("top-probe", timeout=90)
        self.assertEqual(top["ok"], "0.2.0")
        e2e.wait_for(lambda: frame_server.reports, 60, "the frame's report")
        frame = frame_server.reports[0]
        # The shell's scripts run in the frame, and its calls carry its own
        # origin, which the table does not grant.
        self.assertTrue(frame["hasEntryPoint"])
        self.assertFalse(frame["parentReachable"])
        self.assertEqual(frame["results"], [not_allowed("plugin:app|version"),
                                            not_allowed("plugin:window|start_dragging"),
                                            not_allowed("plugin:notification|notify")])

    def test_a_web_notification_of_the_console_reaches_the_desktop(self):
        self.start_notification_server()
        script = ("(function wait() {"
                  "  if (document.readyState !== 'complete') return setTimeout(wait, 100);"
                  "  document.getElementById('notify-button').click();"
                  "})();")
        self.session.launch({"VELTO_DESK_EVAL_JS": script, "VELTO_DESK_EVAL_DELAY": "2"})
        self.console.wait_report("notification-shown", timeout=90)
        calls = e2e.wait_for(self.notify_calls, 30, "a Notify call")
        self.assertEqual(len(calls), 1)
        app_name, _, _, title, body = calls[0][:5]
        self.assertEqual((app_name, title, body), ("Velto Desk", "Velto", "새 메시지가 도착했어요"))
        self.assertEqual(self.console.reports("notification-failed"), [])

    def test_the_badge_count_reaches_the_session_bus(self):
        seen = self.watch_launcher_entries()
        _, report = self.probe([["plugin:window|set_badge_count", {"count": 7}],
                                ["plugin:window|set_badge_count", {}]])
        self.assertEqual(report["results"], [{"ok": None}, {"ok": None}])
        self.spin_until(lambda: len(seen) >= 2, 15, "two launcher-entry signals")
        uri = "application://%s.desktop" % e2e.app_identifier()
        (path, first), (_, second) = seen[:2]
        self.assertTrue(path.endswith("/launcher"), path)
        self.assertEqual(first, (uri, {"count": 7, "count-visible": True}))
        self.assertEqual(second, (uri, {"count": 0, "count-visible": False}))


if __name__ == "__main__":
    unittest.main(verbosity=2)
