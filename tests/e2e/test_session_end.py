"""How the application ends on a Linux desktop, with the real binary: the
system's quit signals, a logout through the session manager and the end of
the X server all keep the window's frame; the desktop entry's Quit action
ends a hidden instance and starts nothing when none runs; the window class
is the entry's whatever the executable is called; Ctrl+W and Ctrl+M act on
window "main"; a second launch with a web address shows the hidden window."""

import configparser
import json
import os
import shlex
import shutil
import signal
import subprocess
import sys
import time
import unittest

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import velto_e2e as e2e  # noqa: E402
import test_window_placement as placement  # noqa: E402

SESSION_MANAGER = "org.gnome.SessionManager"
SESSION_MANAGER_PATH = "/org/gnome/SessionManager"
CLIENT_PATH = "/org/gnome/SessionManager/Client1"
CLIENT_INTERFACE = "org.gnome.SessionManager.ClientPrivate"
MOCK_INTERFACE = "org.freedesktop.DBus.Mock"


def build_dir():
    # <build>/src/main/velto-desk
    return os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(e2e.binary()))))


class EndSteps(placement.PlacementSteps):
    """Moving the window to a frame of the test's own and reading it back."""

    def start_at(self, frame):
        """Starts at the default frame (no saved one) and moves to frame."""
        self.console.reset()
        if os.path.exists(self.state_path()):
            os.remove(self.state_path())
        app, window = self.start()
        self.wait_frame(window, placement.DEFAULT_FRAME)
        self.move_and_resize(window, *frame)
        return app, window

    def saved_frame(self):
        saved = json.loads(self.read_state())["main"]
        return (saved["x"], saved["y"], saved["width"], saved["height"])

    def bus(self):
        connection = Gio.DBusConnection.new_for_address_sync(
            self.session.bus.address,
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
            | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        self.addCleanup(connection.close_sync, None)
        return connection

    def name_has_owner(self, connection, name):
        reply = connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus", "NameHasOwner",
                                     GLib.Variant("(s)", (name,)), None, Gio.DBusCallFlags.NONE,
                                     5000, None)
        return reply.unpack()[0]


class SystemQuitTest(EndSteps, e2e.TestCase):

    def test_quit_signals_keep_the_frame_and_end_with_status_zero(self):
        frames = {signal.SIGTERM: (105, 65, 1100, 700), signal.SIGINT: (240, 80, 1000, 720),
                  signal.SIGHUP: (60, 110, 1200, 760)}
        for number, frame in frames.items():
            with self.subTest(signal=number.name):
                app, _ = self.start_at(frame)
                os.kill(app.pid, number)
                self.assertEqual(app.wait(30), 0, app.stderr())
                self.assertEqual(self.saved_frame(), frame)

    def test_a_signal_while_the_window_is_hidden_still_ends_normally(self):
        frame = (150, 90, 1050, 690)
        app, window = self.start_at(frame)
        app.close_request(window)
        e2e.wait_for(lambda: not app.is_visible(window), 15, "the window to hide")
        os.kill(app.pid, signal.SIGTERM)
        self.assertEqual(app.wait(30), 0, app.stderr())
        # The frame it had when it was last visible, not the window system's
        # guess for a hidden window.
        self.assertEqual(self.saved_frame(), frame)

    def test_ending_the_x_server_keeps_the_frame(self):
        frame = (130, 70, 1150, 710)
        app, _ = self.start_at(frame)
        self.session.display.process.terminate()
        status = app.wait(30)
        # Not a request to quit: the process could not go on. But it ended by
        # itself, not by a signal, and the frame is there.
        self.assertEqual(status, 1, app.stderr())
        self.assertEqual(self.saved_frame(), frame)

    def test_a_logout_through_the_session_manager_ends_it_normally(self):
        manager = self.start_session_manager()
        frame = (175, 95, 1120, 730)
        app, _ = self.start_at(frame)
        registered = e2e.wait_for(lambda: self.mock_calls(manager, SESSION_MANAGER_PATH,
                                                          "RegisterClient"),
                                  30, "the application to register with the session")
        self.assertEqual(registered[0][0], e2e.app_identifier())
        # What a logout sends: may the session end, then the end itself.
        self.emit_client_signal(manager, "QueryEndSession", "u", [0])
        e2e.wait_for(lambda: self.mock_calls(manager, CLIENT_PATH, "EndSessionResponse"), 30,
                     "the answer to the logout query")
        self.emit_client_signal(manager, "EndSession", "u", [0])
        self.assertEqual(app.wait(30), 0, app.stderr())
        self.assertEqual(self.saved_frame(), frame)
        answers = self.mock_calls(manager, CLIENT_PATH, "EndSessionResponse")
        self.assertTrue(all(answer[0] is True for answer in answers), answers)

    # --- a stand-in session manager ---

    def start_session_manager(self):
        connection = self.bus()
        server = subprocess.Popen(
            ["/usr/bin/python3", "-m", "dbusmock", SESSION_MANAGER, SESSION_MANAGER_PATH,
             SESSION_MANAGER],
            env=self.session.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(e2e.stop, server)
        e2e.wait_for(lambda: self.name_has_owner(connection, SESSION_MANAGER), 30,
                     "the stand-in session manager")
        self.mock(connection, SESSION_MANAGER_PATH, "AddMethods", "(sa(ssss))", (
            SESSION_MANAGER, [
                ("RegisterClient", "ss", "o", "ret = dbus.ObjectPath('%s')" % CLIENT_PATH),
                ("UnregisterClient", "o", "", ""),
            ]))
        self.mock(connection, SESSION_MANAGER_PATH, "AddObject", "(ssa{sv}a(ssss))", (
            CLIENT_PATH, CLIENT_INTERFACE, {}, [("EndSessionResponse", "bs", "", "")]))
        return connection

    def mock(self, connection, path, method, signature, args):
        return connection.call_sync(SESSION_MANAGER, path, MOCK_INTERFACE, method,
                                    GLib.Variant(signature, args), None, Gio.DBusCallFlags.NONE,
                                    10000, None)

    def mock_calls(self, connection, path, method):
        reply = self.mock(connection, path, "GetMethodCalls", "(s)", (method,))
        return [args for _, args in reply.unpack()[0]]

    def emit_client_signal(self, connection, name, signature, args):
        variants = [GLib.Variant(code, value) for code, value in zip(signature, args)]
        self.mock(connection, CLIENT_PATH, "EmitSignal", "(sssav)",
                  (CLIENT_INTERFACE, name, signature, variants))


class SystemQuitUnderAWindowManagerTest(EndSteps, e2e.TestCase):

    def setUp(self):
        super().setUp()
        manager = e2e.WindowManager(self.session)
        self.addCleanup(manager.close)

    def maximized(self, window):
        state = e2e.window_property(self.session.display.name, window, "_NET_WM_STATE") or ""
        return "_NET_WM_STATE_MAXIMIZED_VERT" in state and "_NET_WM_STATE_MAXIMIZED_HORZ" in state

    def test_sigterm_keeps_the_maximized_state_and_the_next_start_restores_it(self):
        app = self.launch_and_wait_for_page()
        window = app.main_window()
        e2e.request_maximize(self.session.display.name, window)
        e2e.wait_for(lambda: self.maximized(window), 15, "the window to maximize")
        os.kill(app.pid, signal.SIGTERM)
        self.assertEqual(app.wait(30), 0, app.stderr())
        self.assertIs(json.loads(self.read_state())["main"]["maximized"], True)

        self.console.reset()
        app = self.launch_and_wait_for_page()
        window = app.main_window()
        e2e.wait_for(lambda: self.maximized(window), 15, "the window to come back maximized")
        os.kill(app.pid, signal.SIGTERM)
        self.assertEqual(app.wait(30), 0, app.stderr())


class DesktopEntryTest(EndSteps, e2e.TestCase):
    """The installed program and its installed desktop entry."""

    def setUp(self):
        super().setUp()
        stage = os.path.join(self.session.tmp, "stage")
        result = subprocess.run(["cmake", "--install", build_dir()],
                                env=dict(os.environ, DESTDIR=stage), capture_output=True,
                                text=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        prefix = None
        for root, _, files in os.walk(stage):
            if os.path.basename(root) == "applications" and \
                    e2e.app_identifier() + ".desktop" in files:
                prefix = os.path.dirname(os.path.dirname(root))
        self.assertIsNotNone(prefix, "no desktop entry installed")
        self.installed = os.path.join(prefix, "bin", "velto-desk")
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(os.path.join(prefix, "share", "applications",
                                e2e.app_identifier() + ".desktop"))
        self.entry = entry

    def quit_action(self):
        self.assertIn("Quit", self.entry["Desktop Entry"]["Actions"].split(";"))
        return shlex.split(self.entry["Desktop Action Quit"]["Exec"])

    def run_quit_action(self):
        return subprocess.run(self.quit_action(), env=self.session.env(), capture_output=True,
                              text=True, timeout=60)

    def start(self):
        app = self.session.launch(executable=self.installed)
        self.console.wait_report(
            "paint", lambda r: r["state"]["href"].startswith(e2e.PRODUCTION_ORIGIN + "/"), 60)
        return app, app.main_window()

    def test_the_quit_action_ends_a_hidden_instance_with_its_state_written(self):
        frame = (115, 75, 1090, 705)
        app, window = self.start_at(frame)
        app.close_request(window)
        e2e.wait_for(lambda: not app.is_visible(window), 15, "the window to hide")
        result = self.run_quit_action()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(app.wait(30), 0, app.stderr())
        self.assertEqual(self.saved_frame(), frame)

    def test_the_quit_action_starts_nothing_when_nothing_runs(self):
        connection = self.bus()
        self.run_quit_action()
        time.sleep(2.0)  # time for anything it might have started to show up
        self.assertFalse(self.name_has_owner(connection, e2e.app_identifier()))
        self.assertEqual(self.processes_of(os.path.realpath(self.installed)), [])
        self.assertFalse(os.path.exists(self.session.app_config_dir()))
        self.assertEqual(self.console.requests("/", "GET"), [])

    def test_the_window_class_is_the_entry_s_whatever_the_file_is_called(self):
        wm_class = self.entry["Desktop Entry"]["StartupWMClass"]
        program = os.path.realpath(self.installed)
        linked = os.path.join(self.session.tmp, "linked-under-another-name")
        os.symlink(program, linked)
        copied = os.path.join(os.path.dirname(program), "copied-desk")
        shutil.copy2(program, copied)
        for executable in (self.installed, linked, copied):
            with self.subTest(executable=os.path.basename(executable)):
                self.console.reset()
                app = self.session.launch(executable=executable)
                window = app.main_window(60)
                self.assertEqual(e2e.window_property(self.session.display.name, window,
                                                     "WM_CLASS"),
                                 '"%s", "%s"' % (wm_class, wm_class))
                os.kill(app.pid, signal.SIGTERM)
                self.assertEqual(app.wait(30), 0, app.stderr())

    def processes_of(self, executable):
        found = []
        for pid in os.listdir("/proc"):
            if pid.isdigit():
                try:
                    if os.path.realpath("/proc/%s/exe" % pid) == executable:
                        found.append(int(pid))
                except OSError:
                    pass
        return found


class WindowKeysTest(e2e.TestCase):
    """Under openbox: what a window manager makes of the keys."""

    def setUp(self):
        super().setUp()
        manager = e2e.WindowManager(self.session)
        self.addCleanup(manager.close)

    def start(self):
        app = self.launch_and_wait_for_page()
        window = app.main_window()
        return app, window

    def wm_state(self, window):
        return e2e.window_property(self.session.display.name, window, "WM_STATE") or ""

    def test_ctrl_w_hides_main_and_a_second_launch_shows_it(self):
        app, window = self.start()
        app.keys(window, "ctrl+w")
        e2e.wait_for(lambda: not app.is_visible(window), 15, "the window to hide")
        self.assertTrue(app.running(), app.stderr())
        second = self.session.launch()
        self.assertEqual(second.wait(30), 0, second.stderr())
        e2e.wait_for(lambda: app.is_visible(window), 15, "the window to show again")

    def test_ctrl_m_minimizes_main(self):
        app, window = self.start()
        app.keys(window, "ctrl+m")
        e2e.wait_for(lambda: "Iconic" in self.wm_state(window), 15, "the window to minimize")
        self.assertTrue(app.running(), app.stderr())

    def test_ctrl_q_still_quits(self):
        app, window = self.start()
        app.keys(window, "ctrl+q")
        self.assertEqual(app.wait(30), 0, app.stderr())


class SecondLaunchTest(e2e.TestCase):

    def test_a_second_launch_with_a_web_address_shows_the_hidden_window(self):
        app = self.launch_and_wait_for_page()
        window = app.main_window()
        app.close_request(window)
        e2e.wait_for(lambda: not app.is_visible(window), 15, "the window to hide")
        second = self.session.launch(args=["https://example.com"])
        self.assertEqual(second.wait(30), 0, second.stderr())
        e2e.wait_for(lambda: app.is_visible(window), 15, "the window to show again")
        # The page stayed as it was.
        self.assertEqual(len(self.console.requests("/", "GET")), 1)


if __name__ == "__main__":
    unittest.main()
