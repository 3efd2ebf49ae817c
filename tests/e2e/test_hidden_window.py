"""A hidden window "main" keeps the frame it had when it was last visible.

Closing the window only hides it, and GTK forgets where an unmapped window
was: it reports its own centred placement and "not maximized" for it. The
quit that follows (here through the application's D-Bus quit action), and a
show by a second launch, must still use the frame from before the close.
Under a window manager (openbox) the same holds for a maximized window and
its frame from before maximizing, which the next start puts back."""

import ctypes
import json
import os
import subprocess
import sys
import time
import unittest

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import velto_e2e as e2e  # noqa: E402
from test_window_placement import DEFAULT_FRAME, PlacementSteps, entry, layout  # noqa: E402

SUBSTRUCTURE_NOTIFY = 1 << 19
SUBSTRUCTURE_REDIRECT = 1 << 20


def quit_through_dbus(session):
    """What `gapplication action <id> quit` does: the application's own quit
    action, activated over the session bus."""
    identifier = e2e.app_identifier()
    connection = Gio.DBusConnection.new_for_address_sync(
        session.bus.address,
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
        Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
    try:
        connection.call_sync(identifier, "/" + identifier.replace(".", "/"), "org.gtk.Actions",
                             "Activate", GLib.Variant("(sava{sv})", ("quit", [], {})), None,
                             Gio.DBusCallFlags.NONE, 10000, None)
    finally:
        connection.close_sync(None)


def second_launch(session):
    """Launching again plays the part of the Dock icon: it shows the window."""
    result = subprocess.run([e2e.binary()], env=session.env({"VELTO_DESK_NO_UPDATE": "1"}),
                            stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    return result.returncode, result.stderr.decode(errors="replace")


def set_maximized(display_name, window, maximized):
    """What a window manager's maximize button does, asked for the way
    EWMH says: a _NET_WM_STATE message to the root window."""
    with e2e._x_display(display_name) as (lib, display):
        lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        lib.XDefaultRootWindow.restype = ctypes.c_ulong
        event = e2e._XEvent()
        event.xclient.type = e2e.CLIENT_MESSAGE
        event.xclient.window = window
        event.xclient.message_type = lib.XInternAtom(display, b"_NET_WM_STATE", False)
        event.xclient.format = 32
        event.xclient.data[0] = 1 if maximized else 0  # add or remove
        event.xclient.data[1] = lib.XInternAtom(display, b"_NET_WM_STATE_MAXIMIZED_VERT", False)
        event.xclient.data[2] = lib.XInternAtom(display, b"_NET_WM_STATE_MAXIMIZED_HORZ", False)
        event.xclient.data[3] = 1  # from an application
        lib.XSendEvent(display, lib.XDefaultRootWindow(display), False,
                       SUBSTRUCTURE_REDIRECT | SUBSTRUCTURE_NOTIFY, ctypes.byref(event))
        lib.XSync(display, False)


class HiddenWindowSteps(PlacementSteps):

    def close_and_wait(self, app, window):
        app.close_request(window)
        e2e.wait_for(lambda: not app.is_visible(window), 15, "the window to hide")
        self.assertTrue(app.running(), app.stderr())

    def show_again(self, app, window):
        code, stderr = second_launch(self.session)
        self.assertEqual(code, 0, stderr)
        e2e.wait_for(lambda: app.is_visible(window), 15, "the window to show again")

    def quit_hidden(self, app):
        quit_through_dbus(self.session)
        self.assertEqual(app.wait(30), 0, app.stderr())

    def saved(self):
        return json.loads(self.read_state())["main"]


class HiddenWindowTest(HiddenWindowSteps, e2e.TestCase):
    """Without a window manager windows go exactly where they are put."""

    def test_a_quit_while_hidden_writes_the_frame_from_before_the_close(self):
        app, window = self.start()
        self.wait_frame(window, DEFAULT_FRAME)
        self.move_and_resize(window, 105, 65, 1100, 700)
        self.close_and_wait(app, window)
        self.quit_hidden(app)
        self.assertEqual(self.read_state(),
                         layout([("main", entry(1100, 700, 105, 65, *DEFAULT_FRAME[:2]))]))

    def test_shown_again_the_window_is_back_at_its_frame_and_nothing_moved(self):
        app, window = self.start()
        self.wait_frame(window, DEFAULT_FRAME)
        self.move_and_resize(window, 105, 65, 1100, 700)
        self.close_and_wait(app, window)
        self.show_again(app, window)
        self.wait_frame(window, (105, 65, 1100, 700))
        self.close_and_wait(app, window)
        self.quit_hidden(app)
        # The show passed through no other frame: the position before the
        # last recorded move is still the default frame's.
        self.assertEqual(self.read_state(),
                         layout([("main", entry(1100, 700, 105, 65, *DEFAULT_FRAME[:2]))]))


class WindowManager:
    """openbox on the session's display, for maximizing."""

    def __init__(self, session):
        self.env = session.env()
        self.process = None
        for _ in range(8):
            self.process = subprocess.Popen(["openbox", "--sm-disable"], env=self.env,
                                            stdout=subprocess.DEVNULL,
                                            stderr=subprocess.DEVNULL)
            try:
                e2e.wait_for(self.managing, 15, "openbox to manage the screen")
                return
            except TimeoutError:
                e2e.stop(self.process)
        raise RuntimeError("openbox did not start")

    def managing(self):
        if self.process.poll() is not None:
            raise TimeoutError("openbox ended")
        result = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env,
                                capture_output=True, text=True, timeout=10)
        return "window id" in result.stdout

    def close(self):
        e2e.stop(self.process)


class MaximizedHiddenWindowTest(HiddenWindowSteps, e2e.TestCase):

    BEFORE_MAXIMIZING = (105, 65, 1100, 700)

    def setUp(self):
        super().setUp()
        self.window_manager = WindowManager(self.session)
        self.addCleanup(self.window_manager.close)

    def is_maximized(self, window):
        result = subprocess.run(["xprop", "-id", str(window), "_NET_WM_STATE"],
                                env=self.session.env(), capture_output=True, text=True,
                                timeout=10)
        return ("_NET_WM_STATE_MAXIMIZED_VERT" in result.stdout and
                "_NET_WM_STATE_MAXIMIZED_HORZ" in result.stdout)

    def wait_maximized(self, window):
        e2e.wait_for(lambda: self.is_maximized(window), 15, "the window to be maximized")

    def assert_saved_maximized_over_the_first_frame(self):
        saved = self.saved()
        x, y, width, height = self.BEFORE_MAXIMIZING
        self.assertIs(saved["maximized"], True, saved)
        self.assertEqual((saved["prev_x"], saved["prev_y"], saved["width"], saved["height"]),
                         (x, y, width, height), saved)

    def test_maximized_and_its_frame_before_maximizing_survive_hide_show_and_restart(self):
        x, y, width, height = self.BEFORE_MAXIMIZING
        self.write_state(layout([("main", entry(width, height, x, y, 0, 0))]))
        app = self.launch_and_wait_for_page()
        window = app.main_window()
        set_maximized(self.session.display.name, window, True)
        self.wait_maximized(window)

        self.close_and_wait(app, window)
        self.show_again(app, window)
        self.wait_maximized(window)
        self.close_and_wait(app, window)
        self.quit_hidden(app)
        self.assert_saved_maximized_over_the_first_frame()

        # The next start maximizes the window over that frame, so the file
        # written at its end still holds it.
        self.console.reset()
        app = self.launch_and_wait_for_page()
        window = app.main_window()
        self.wait_maximized(window)
        time.sleep(1.0)  # the window manager's configure reaches the window too
        quit_through_dbus(self.session)
        self.assertEqual(app.wait(30), 0, app.stderr())
        self.assert_saved_maximized_over_the_first_frame()


if __name__ == "__main__":
    unittest.main(verbosity=2)
