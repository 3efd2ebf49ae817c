"""End-to-end harness: the real velto-desk under Xvfb, with a private D-Bus
session, a temporary home and the demo console.

Tests use Session (one per test): it starts the display, the bus and the
console, launches the application with launch(), reads what the console
received, and stops everything it started when it ends. Every wait is
bounded. Run a test file directly or through CTest (label e2e).

    /usr/bin/python3 velto_e2e.py screenshot OUT.png   # one headless run
"""

import contextlib
import ctypes
import ctypes.util
import json
import os
import select
import shutil
import ssl
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEMO_CONSOLE = os.path.join(ROOT, "tools", "demo_console", "demo_console.py")
# The demo configuration compiles these in (scripts/configure-demo.sh).
PRODUCTION_PORT = int(os.environ.get("VELTO_DEMO_PRODUCTION_PORT", "47443"))
DEVELOPMENT_PORT = int(os.environ.get("VELTO_DEMO_DEVELOPMENT_PORT", "47444"))
PRODUCTION_ORIGIN = "https://localhost:%d" % PRODUCTION_PORT
DEVELOPMENT_ORIGIN = "https://localhost:%d" % DEVELOPMENT_PORT
# The same server under its address: an origin that is not the console's.
FOREIGN_ORIGIN = "https://127.0.0.1:%d" % PRODUCTION_PORT
USER_AGENT = ("Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 "
              "(KHTML, like Gecko) Version/18.0 Safari/605.1.15 VeltoDesk/0.2.0")


def binary():
    return os.environ.get("VELTO_DESK_BINARY") or os.path.join(ROOT, "build-demo", "src", "main",
                                                               "velto-desk")


def cert_dir():
    return os.environ.get("VELTO_DEMO_CERT_DIR") or os.path.join(
        os.path.dirname(os.path.dirname(os.path.dirname(binary()))), "demo-console")


def app_identifier():
    return os.environ.get("VELTO_APP_IDENTIFIER", "com.velto.desk")


def wait_for(condition, timeout=30.0, what="the condition", interval=0.1):
    """Polls condition until it gives a true value, which is returned."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError("gave up after %.0f s waiting for %s" % (timeout, what))
        time.sleep(interval)


def read_line(stream, timeout, what):
    """One line from a child's pipe, or TimeoutError."""
    ready, _, _ = select.select([stream], [], [], timeout)
    if not ready:
        raise TimeoutError("no answer from %s within %.0f s" % (what, timeout))
    return stream.readline().decode().strip()


def stop(process, timeout=10):
    """Ends a child this harness started: terminate, then kill."""
    if process is None:
        return
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(timeout)
    for stream in (process.stdin, process.stdout, process.stderr):
        if stream is not None:
            stream.close()


# --- X11 through Xlib: close requests and window state -----------------------

class _XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _XClientMessageEvent), ("pad", ctypes.c_long * 24)]


class _XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
                ("visual", ctypes.c_void_p), ("root", ctypes.c_ulong), ("class_", ctypes.c_int),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


CLIENT_MESSAGE = 33
IS_VIEWABLE = 2


def _xlib():
    lib = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
    lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    lib.XOpenDisplay.restype = ctypes.c_void_p
    lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    lib.XInternAtom.restype = ctypes.c_ulong
    lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(_XEvent)]
    lib.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                         ctypes.POINTER(_XWindowAttributes)]
    lib.XFlush.argtypes = [ctypes.c_void_p]
    lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    return lib


@contextlib.contextmanager
def _x_display(name):
    lib = _xlib()
    display = lib.XOpenDisplay(name.encode())
    if not display:
        raise RuntimeError("cannot open X display " + name)
    try:
        yield lib, display
    finally:
        lib.XCloseDisplay(display)


def send_close_request(display_name, window):
    """What a window manager sends when the user clicks the close button."""
    with _x_display(display_name) as (lib, display):
        event = _XEvent()
        event.xclient.type = CLIENT_MESSAGE
        event.xclient.window = window
        event.xclient.message_type = lib.XInternAtom(display, b"WM_PROTOCOLS", False)
        event.xclient.format = 32
        event.xclient.data[0] = lib.XInternAtom(display, b"WM_DELETE_WINDOW", False)
        event.xclient.data[1] = 0  # CurrentTime
        lib.XSendEvent(display, window, False, 0, ctypes.byref(event))
        lib.XSync(display, False)


def request_maximize(display_name, window):
    """What a window manager's maximize button asks for, as the EWMH client
    message to the root window."""
    with _x_display(display_name) as (lib, display):
        lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        lib.XDefaultRootWindow.restype = ctypes.c_ulong
        event = _XEvent()
        event.xclient.type = CLIENT_MESSAGE
        event.xclient.window = window
        event.xclient.message_type = lib.XInternAtom(display, b"_NET_WM_STATE", False)
        event.xclient.format = 32
        event.xclient.data[0] = 1  # add
        event.xclient.data[1] = lib.XInternAtom(display, b"_NET_WM_STATE_MAXIMIZED_VERT", False)
        event.xclient.data[2] = lib.XInternAtom(display, b"_NET_WM_STATE_MAXIMIZED_HORZ", False)
        event.xclient.data[3] = 1  # from an application
        substructure = (1 << 19) | (1 << 20)
        lib.XSendEvent(display, lib.XDefaultRootWindow(display), False, substructure,
                       ctypes.byref(event))
        lib.XSync(display, False)


def window_attributes(display_name, window):
    with _x_display(display_name) as (lib, display):
        attributes = _XWindowAttributes()
        if not lib.XGetWindowAttributes(display, window, ctypes.byref(attributes)):
            return None
        return attributes


# --- the pieces of a session ------------------------------------------------

class Display:
    """A private Xvfb server; it picks its own free display number."""

    def __init__(self, width=1920, height=1080):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "%dx%dx24" % (width, height),
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end, "rb") as stream:
            self.name = ":" + read_line(stream, 20, "Xvfb")

    def close(self):
        stop(self.process)


def window_property(display_name, window, name):
    """One property of an X window as xprop prints it (after "="), or None."""
    result = subprocess.run(["xprop", "-display", display_name, "-id", str(window), name],
                            capture_output=True, text=True, timeout=10)
    if result.returncode != 0 or "not found" in result.stdout or "no such" in result.stdout:
        return None
    return result.stdout.split("=", 1)[1].strip() if "=" in result.stdout else \
        result.stdout.split(":", 1)[1].strip()


class WindowManager:
    """openbox on a session's display, for what only a window manager does
    (maximizing, minimizing, frames)."""

    def __init__(self, session):
        self.session = session
        self.process = None
        # It is slow to come up on a busy machine, and now and then its
        # connection to the display fails at once: start it again.
        for _ in range(8):
            self.process = subprocess.Popen(
                ["openbox", "--sm-disable"], env=session.env(), stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL)
            try:
                wait_for(lambda: self.process.poll() is not None or self._present(), 30,
                         "openbox")
            except TimeoutError:
                pass
            if self.process.poll() is None and self._present():
                return
            stop(self.process)
            time.sleep(0.25)
        raise RuntimeError("openbox did not start")

    def _present(self):
        result = subprocess.run(["xprop", "-display", self.session.display.name, "-root",
                                 "_NET_SUPPORTING_WM_CHECK"], capture_output=True, text=True,
                                timeout=10)
        return "window id" in result.stdout

    def close(self):
        stop(self.process)


class SessionBus:
    """A private D-Bus session bus, so single-instance names stay in the test."""

    def __init__(self):
        self.process = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--print-address=1"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.address = read_line(self.process.stdout, 20, "dbus-daemon")

    def close(self):
        stop(self.process)


class DemoConsole:
    """The demo console, and what it has received."""

    def __init__(self, certificates=None):
        self.cert_dir = certificates or cert_dir()
        self.log = tempfile.TemporaryFile()
        self.process = subprocess.Popen(
            ["/usr/bin/python3", DEMO_CONSOLE, "--cert-dir", self.cert_dir,
             "--production-port", str(PRODUCTION_PORT),
             "--development-port", str(DEVELOPMENT_PORT)],
            stdout=subprocess.PIPE, stderr=self.log)
        try:
            line = read_line(self.process.stdout, 30, "the demo console")
        except TimeoutError:
            line = ""
        if "ready" not in line:
            stop(self.process)
            self.log.seek(0)
            raise RuntimeError("demo console did not start: " +
                               self.log.read().decode(errors="replace"))
        self.tls = ssl.create_default_context(cafile=os.path.join(self.cert_dir, "cert.pem"))

    def get(self, path, origin=PRODUCTION_ORIGIN):
        with urllib.request.urlopen(origin + path, context=self.tls, timeout=10) as response:
            body = response.read()
        return json.loads(body) if body else None

    def requests(self, path=None, method=None):
        """Every recorded request, oldest first, optionally of one path and method."""
        return [r for r in self.get("/__requests")
                if (path is None or r["path"] == path) and (method is None or r["method"] == method)]

    def reports(self, kind=None):
        """What pages and probes sent to /__report, each with the time it arrived."""
        result = []
        for request in self.requests("/__report", "POST"):
            report = request.get("report")
            if isinstance(report, dict) and (kind is None or report.get("kind") == kind):
                result.append(dict(report, received=request["time"], console=request["console"],
                                   host=request["headers"].get("Host", "")))
        return result

    def wait_report(self, kind, predicate=lambda r: True, timeout=30.0):
        return wait_for(lambda: next((r for r in self.reports(kind) if predicate(r)), None),
                        timeout, "a %r report" % kind)

    def reset(self):
        self.get("/__reset")

    def close(self):
        stop(self.process)
        self.log.close()


class App:
    """One velto-desk process."""

    def __init__(self, session, env, name, args=(), executable=None):
        self.session = session
        self.started = time.time()
        self.stdout_path = os.path.join(session.tmp, name + ".stdout")
        self.stderr_path = os.path.join(session.tmp, name + ".stderr")
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.process = subprocess.Popen([executable or binary()] + list(args), env=env,
                                            stdout=out, stderr=err, stdin=subprocess.DEVNULL)
        self.pid = self.process.pid

    def running(self):
        return self.process.poll() is None

    def wait(self, timeout=30):
        return self.process.wait(timeout)

    def stderr(self):
        with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def windows(self, visible_only=False):
        """X windows of this process (by _NET_WM_PID), as xdotool finds them."""
        command = ["xdotool", "search"] + (["--onlyvisible"] if visible_only else []) + \
                  ["--pid", str(self.pid)]
        result = subprocess.run(command, env=self.session.env(), capture_output=True, text=True,
                                timeout=10)
        return [int(w) for w in result.stdout.split()]

    def main_window(self, timeout=30):
        """The visible top-level window: the largest visible window of the process."""
        def largest():
            best, best_area = None, 0
            for window in self.windows(visible_only=True):
                attributes = window_attributes(self.session.display.name, window)
                if attributes and attributes.width * attributes.height > best_area:
                    best, best_area = window, attributes.width * attributes.height
            return best
        return wait_for(largest, timeout, "a visible window of velto-desk")

    def is_visible(self, window):
        attributes = window_attributes(self.session.display.name, window)
        return attributes is not None and attributes.map_state == IS_VIEWABLE

    def close_request(self, window):
        send_close_request(self.session.display.name, window)

    def keys(self, window, keys):
        env = self.session.env()
        subprocess.run(["xdotool", "windowfocus", "--sync", str(window)], env=env, check=True,
                       timeout=10)
        subprocess.run(["xdotool", "key", "--clearmodifiers", keys], env=env, check=True,
                       timeout=10)

    def stop(self):
        stop(self.process)


class Session:
    """Display, bus, demo console and a temporary home for one test."""

    def __init__(self, width=1920, height=1080):
        self.tmp = tempfile.mkdtemp(prefix="velto-e2e-")
        self.home = os.path.join(self.tmp, "home")
        self.data_home = os.path.join(self.home, ".local", "share")
        self.config_home = os.path.join(self.home, ".config")
        self.runtime_dir = os.path.join(self.tmp, "runtime")
        for folder in (self.data_home, self.config_home, os.path.join(self.home, ".cache")):
            os.makedirs(folder)
        os.makedirs(self.runtime_dir, mode=0o700)
        self.apps = []
        self.display = self.bus = self.console = None
        try:
            self.display = Display(width, height)
            self.bus = SessionBus()
            self.console = DemoConsole()
        except BaseException:
            self.close()
            raise

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def env(self, extra=None):
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "XDG_DATA_HOME": self.data_home,
            "XDG_CONFIG_HOME": self.config_home,
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_RUNTIME_DIR": self.runtime_dir,
            "DISPLAY": self.display.name,
            "DBUS_SESSION_BUS_ADDRESS": self.bus.address,
            "GDK_BACKEND": "x11",
            "NO_AT_BRIDGE": "1",
            "LANG": "C.UTF-8",
        }
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if name in os.environ:
                env[name] = os.environ[name]
        env.update(extra or {})
        return {k: v for k, v in env.items() if v is not None}

    def launch(self, env=None, no_update=True, args=(), executable=None):
        """Starts velto-desk (or executable) with args. env adds variables
        (None removes one); the updater stays off unless no_update is False."""
        extra = {"VELTO_DESK_NO_UPDATE": "1"} if no_update else {}
        extra.update(env or {})
        app = App(self, self.env(extra), "app%d" % len(self.apps), args, executable)
        self.apps.append(app)
        return app

    def app_data_dir(self):
        return os.path.join(self.data_home, app_identifier())

    def app_config_dir(self):
        return os.path.join(self.config_home, app_identifier())

    def screenshot(self, path):
        subprocess.run(["import", "-display", self.display.name, "-window", "root", path],
                       check=True, timeout=30, env=self.env())
        return path

    def close(self):
        for app in self.apps:
            app.stop()
        for part in (self.console, self.bus, self.display):
            if part is not None:
                part.close()
        shutil.rmtree(self.tmp, ignore_errors=True)


class TestCase(unittest.TestCase):
    """A test with its own session (self.session, self.console)."""

    def setUp(self):
        if not os.access(binary(), os.X_OK):
            self.fail("no velto-desk binary at " + binary())
        self.session = Session()
        self.console = self.session.console
        self.addCleanup(self.session.close)
        self.addCleanup(self._keep_diagnostics)

    def _keep_diagnostics(self):
        # On failure, what the application printed helps more than the assertion.
        outcome = getattr(self, "_outcome", None)
        failed = outcome is not None and not getattr(outcome, "success", True)
        if failed:
            for app in self.session.apps:
                sys.stderr.write("--- velto-desk pid %d stderr ---\n%s\n" % (app.pid, app.stderr()))

    def launch_and_wait_for_page(self, env=None, path="/", timeout=60):
        """Launches the application and waits until the console's page has painted."""
        app = self.session.launch(env)
        self.console.wait_report(
            "paint", lambda r: r["state"]["href"].startswith(PRODUCTION_ORIGIN + path), timeout)
        return app


def main_screenshot(out):
    """Starts the application headless against the demo console, waits for the
    page, saves a screenshot of the screen."""
    with Session() as session:
        session.launch()
        session.console.wait_report("paint", timeout=90)
        time.sleep(1.0)  # let the compositor settle on the last frame
        session.screenshot(out)
    print(out)


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "screenshot":
        main_screenshot(os.path.abspath(sys.argv[2]))
    else:
        sys.exit(__doc__)
