"""Window "main" comes back where it was: the window-state file written at
quit, the saved frame restored at the next start, the default frame when the
file is unusable or the frame lies off the monitors, and a killed process
leaving the previous file whole, and all of it in physical pixels on a
monitor at scale 2.

Under Xvfb there is no window manager: windows are placed exactly where the
application asks, nothing can be maximized and the work area is the whole
monitor. Xvfb has one output, and GDK ignores RandR monitors without one,
so `xrandr --setmonitor` can only narrow that one monitor, not add another:
several monitors, maximizing and work areas smaller than the monitor are
covered by the unit tests over the test double."""

import json
import os
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import velto_e2e as e2e  # noqa: E402

STATE_FILE = "window-state-v2.json"
# On a 1920 x 1080 monitor at scale 1: 1280 x 820 (the desired size is below
# 85 % of the work area) centred at (320, 130).
DEFAULT_FRAME = (320, 130, 1280, 820)


def entry(width, height, x, y, prev_x, prev_y, maximized=False):
    return [("width", width), ("height", height), ("x", x), ("y", y), ("prev_x", prev_x),
            ("prev_y", prev_y), ("maximized", maximized), ("visible", True),
            ("decorated", True), ("fullscreen", False)]


def layout(entries):
    """The file's text as the plugin writes it, spelled out by hand."""
    if not entries:
        return "{}"
    blocks = []
    for label, members in entries:
        lines = ["    %s: %s" % (json.dumps(name), json.dumps(value)) for name, value in members]
        blocks.append("  %s: {\n%s\n  }" % (json.dumps(label), ",\n".join(lines)))
    return "{\n" + ",\n".join(blocks) + "\n}"


class PlacementSteps:
    """What every placement test does with the file and the window."""

    def state_path(self):
        return os.path.join(self.session.app_config_dir(), STATE_FILE)

    def write_state(self, text):
        os.makedirs(self.session.app_config_dir(), exist_ok=True)
        with open(self.state_path(), "wb") as f:
            f.write(text.encode())

    def read_state(self):
        with open(self.state_path(), "rb") as f:
            return f.read().decode()

    # Without a compositor GTK still draws its own decorations with invisible
    # resize margins: the X window is larger than the frame the application
    # sees (outer position, inner size) by the same margin on every side.
    # The margin is learnt from the first frame a window is found at and must
    # stay the same afterwards.
    MAX_MARGIN = 64

    def x_geometry(self, window):
        attributes = e2e.window_attributes(self.session.display.name, window)
        if attributes is None:
            return None
        return (attributes.x, attributes.y, attributes.width, attributes.height)

    def frame_with_margin(self, window, margin):
        x, y, width, height = self.x_geometry(window)
        return (x + margin, y + margin, width - 2 * margin, height - 2 * margin)

    @property
    def margins(self):
        if not hasattr(self, "_margins"):
            self._margins = {}
        return self._margins

    def matches(self, window, expected):
        geometry = self.x_geometry(window)
        if geometry is None:
            return False
        if window in self.margins:
            return self.frame_with_margin(window, self.margins[window]) == expected
        margin = (geometry[2] - expected[2]) // 2
        if 0 <= margin <= self.MAX_MARGIN and \
                self.frame_with_margin(window, margin) == expected:
            self.margins[window] = margin
            return True
        return False

    def wait_frame(self, window, expected, timeout=15):
        try:
            e2e.wait_for(lambda: self.matches(window, expected), timeout,
                         "the window at %r" % (expected,))
        except TimeoutError:
            margin = self.margins.get(window)
            self.fail("window frame %r (X window %r, margin %r), expected %r" % (
                self.frame_with_margin(window, margin or 0), self.x_geometry(window), margin,
                expected))

    def move_and_resize(self, window, x, y, width, height):
        """What the user does with the mouse; xdotool acts on the X window,
        margins included. The window must have been found at a frame first."""
        margin = self.margins[window]
        env = self.session.env()
        subprocess.run(["xdotool", "windowsize", "--sync", str(window), str(width + 2 * margin),
                        str(height + 2 * margin)], env=env, check=True, timeout=10)
        subprocess.run(["xdotool", "windowmove", "--sync", str(window), str(x - margin),
                        str(y - margin)], env=env, check=True, timeout=10)
        self.wait_frame(window, (x, y, width, height))

    def start(self):
        app = self.launch_and_wait_for_page()
        return app, app.main_window()

    def quit(self, app, window):
        app.keys(window, "ctrl+q")
        self.assertEqual(app.wait(30), 0, app.stderr())


class WindowPlacementTest(PlacementSteps, e2e.TestCase):

    def test_quit_writes_the_frame_the_window_was_left_at(self):
        app, window = self.start()
        self.wait_frame(window, DEFAULT_FRAME)
        self.move_and_resize(window, 200, 150, 1100, 700)
        self.quit(app, window)
        # The previous position is the default frame's: the move was the
        # only one after the window was shown there.
        self.assertEqual(self.read_state(),
                         layout([("main", entry(1100, 700, 200, 150, 320, 130))]))

    def test_the_next_start_finds_the_window_at_its_saved_frame(self):
        self.write_state(layout([("main", entry(1000, 700, 250, 120, 240, 110))]))
        app, window = self.start()
        self.wait_frame(window, (250, 120, 1000, 700))
        self.quit(app, window)
        saved = json.loads(self.read_state())["main"]
        self.assertEqual((saved["x"], saved["y"], saved["width"], saved["height"]),
                         (250, 120, 1000, 700))
        self.assertIs(saved["maximized"], False)

    def test_a_round_trip_keeps_the_frame(self):
        app, window = self.start()
        self.wait_frame(window, DEFAULT_FRAME)
        self.move_and_resize(window, 400, 90, 1200, 900)
        self.quit(app, window)
        first = json.loads(self.read_state())["main"]

        app, window = self.start()
        self.wait_frame(window, (400, 90, 1200, 900))
        self.quit(app, window)
        second = json.loads(self.read_state())["main"]
        for name in ("x", "y", "width", "height", "maximized"):
            self.assertEqual(second[name], first[name], name)

    def test_a_frame_larger_than_the_monitor_is_fitted_into_it(self):
        self.write_state(layout([("main", entry(2500, 1500, 600, 300, 0, 0))]))
        app, window = self.start()
        self.wait_frame(window, (0, 0, 1920, 1080))
        app.stop()

    def test_an_unusable_file_gives_the_default_frame(self):
        for name, text in (("corrupt", '{"main": {"width": 1000, "height"'),
                           ("fraction", '{"main": {"width": 1000.0, "height": 700, '
                                        '"x": 250, "y": 120}}'),
                           ("off-screen", layout([("main",
                                                   entry(1000, 700, -3000, 120, 0, 0))]))):
            with self.subTest(file=name):
                self.console.reset()
                self.write_state(text)
                app, window = self.start()
                self.wait_frame(window, DEFAULT_FRAME)
                self.quit(app, window)
                # Rewritten whole at quit.
                saved = json.loads(self.read_state())
                self.assertEqual(list(saved), ["main"])
                self.assertEqual(len(saved["main"]), 10)

    def test_closing_the_window_does_not_write_the_file(self):
        app, window = self.start()
        app.close_request(window)
        e2e.wait_for(lambda: not app.is_visible(window), 15, "the window to hide")
        self.assertFalse(os.path.exists(self.state_path()))
        self.assertTrue(app.running())

    def test_a_killed_process_leaves_the_previous_file_whole(self):
        previous = layout([("main", entry(1000, 700, 250, 120, 240, 110)),
                           ("settings", entry(500, 400, 10, 20, 0, 0))])
        self.write_state(previous)
        app, window = self.start()
        self.wait_frame(window, (250, 120, 1000, 700))
        self.move_and_resize(window, 300, 200, 1100, 750)
        app.process.send_signal(signal.SIGKILL)
        self.assertEqual(app.wait(30), -signal.SIGKILL)
        self.assertEqual(self.read_state(), previous)
        self.assertEqual(os.listdir(self.session.app_config_dir()), [STATE_FILE])


class WideSessionTest(PlacementSteps, e2e.TestCase):
    SCREEN = (1920, 1080)

    def setUp(self):
        if not os.access(e2e.binary(), os.X_OK):
            self.fail("no velto-desk binary at " + e2e.binary())
        self.session = e2e.Session(*self.SCREEN)
        self.console = self.session.console
        self.addCleanup(self.session.close)
        self.addCleanup(self._keep_diagnostics)


class NarrowMonitorTest(WideSessionTest):
    """A 3840 x 1080 screen whose only monitor is its right half, so frames
    can lie on the screen but off every monitor."""

    SCREEN = (3840, 1080)

    def setUp(self):
        super().setUp()
        subprocess.run(["xrandr", "--setmonitor", "RIGHT", "1920/508x1080/286+1920+0", "screen"],
                       env=self.session.env(), check=True, timeout=10, capture_output=True)

    def test_frames_are_restored_only_on_the_monitor(self):
        cases = (
            ("on the monitor", entry(1000, 700, 2100, 200, 0, 0), (2100, 200, 1000, 700)),
            # Its left edge is on the left half of the screen, its centre on
            # the monitor: pulled onto it.
            ("straddling", entry(1000, 700, 1500, 200, 0, 0), (1920, 200, 1000, 700)),
            # On the screen but off the monitor: the default frame, centred on
            # the monitor.
            ("off the monitor", entry(1000, 700, 100, 200, 0, 0),
             (1920 + DEFAULT_FRAME[0],) + DEFAULT_FRAME[1:]),
        )
        for name, saved, expected in cases:
            with self.subTest(case=name):
                self.console.reset()
                self.write_state(layout([("main", saved)]))
                app, window = self.start()
                self.wait_frame(window, expected)
                app.stop()


class ScaledMonitorTest(WideSessionTest):
    """One 3840 x 2160 monitor at scale 2 (GDK_SCALE): the file holds
    physical pixels, the probe point lies 32 of them below the top edge and
    the default frame is scaled."""

    SCREEN = (3840, 2160)
    # 2560 x 1640 (1280 x 820 logical) centred on the monitor.
    DEFAULT = (640, 260, 2560, 1640)

    def start(self):
        app = self.session.launch({"GDK_SCALE": "2"})
        self.console.wait_report("paint", timeout=60)
        return app, app.main_window()

    def test_placement_works_in_physical_pixels(self):
        cases = (
            ("restored", entry(2000, 1400, 1000, 600, 0, 0), (1000, 600, 2000, 1400)),
            # The probe point at y 2 is on the monitor; the frame moves in.
            ("probe just on", entry(2000, 1400, 1000, -30, 0, 0), (1000, 0, 2000, 1400)),
            # At y -2 it is above: a depth of 16 would have missed either way.
            ("probe just off", entry(2000, 1400, 1000, -34, 0, 0), self.DEFAULT),
        )
        for name, saved, expected in cases:
            with self.subTest(case=name):
                self.console.reset()
                self.write_state(layout([("main", saved)]))
                app, window = self.start()
                self.wait_frame(window, expected)
                app.stop()

    def test_quit_writes_physical_pixels(self):
        app, window = self.start()
        self.wait_frame(window, self.DEFAULT)
        self.move_and_resize(window, 400, 300, 2200, 1500)
        self.quit(app, window)
        self.assertEqual(self.read_state(),
                         layout([("main", entry(2200, 1500, 400, 300, 640, 260))]))


if __name__ == "__main__":
    unittest.main(verbosity=2)
