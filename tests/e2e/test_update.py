#!/usr/bin/python3
"""The whole road of one update through the real program, installed with
`cmake --install` as a user installs it: it finds a newer version on a local
HTTPS update server, announces it to the page, installs it on the page's
request, restarts from the replaced folder and reopens the page the user was
on; a restart while the window is hidden keeps the frame from before the
close. Copies of the program that are not an installed application folder, and
signed packages that are not a whole application, never update anything.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import update_e2e  # noqa: E402
import velto_e2e  # noqa: E402
from update_e2e import MARKER_NAME, HELPER_NAME  # noqa: E402
from velto_e2e import wait_for  # noqa: E402
from test_hidden_window import HiddenWindowSteps  # noqa: E402
from test_window_placement import DEFAULT_FRAME, entry, layout  # noqa: E402

NEW_VERSION = "0.3.0"
MARKER = "UPDATED-MARKER"
RETURN_PATH = "/desk/a?b=1"
EXTRACT_PATH_LINE = "[updater] 확인 실패: Failed to determine updater package extract path."
INSTALL_PROBE = update_e2e.install_probe(RETURN_PATH)
INSTALL_GATE = "/__install-now"


class UpdateRoad(HiddenWindowSteps, velto_e2e.TestCase):
    def setUp(self):
        super().setUp()
        self.work = tempfile.mkdtemp(prefix="velto-update-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.stage = os.path.join(self.work, "installed")
        self.app_dir = update_e2e.install_copy(self.stage)
        self.executable = os.path.join(self.app_dir, "velto-desk")
        self.addCleanup(update_e2e.kill_processes_of, self.executable)
        self.server = update_e2e.UpdateServer(os.path.join(self.work, "server"))
        self.addCleanup(self.server.close)
        os.makedirs(os.path.join(self.work, "packages"))

    def publish(self, changes=None, version=NEW_VERSION):
        """Signs a package made from the installed folder and serves a manifest naming it."""
        changes = dict({MARKER: version.encode()}, **(changes or {}))
        package = update_e2e.make_package(self.app_dir, os.path.join(self.work, "packages"),
                                          version, changes)
        self.server.publish(package, version)

    def launch_here(self, env, program=None, args=()):
        """Starts the installed program through its bin/ link (or program)."""
        return update_e2e.launch(self.session, program or update_e2e.launcher(self.stage), env,
                                 args)

    def update_env(self, **extra):
        env = {"VELTO_DESK_UPDATE_URL": self.server.origin + "/desktop/latest.json",
               "VELTO_DESK_EVAL_JS": INSTALL_PROBE, "VELTO_DESK_EVAL_DELAY": "2"}
        env.update(extra)
        return env

    def record_path(self):
        return os.path.join(self.session.app_data_dir(), "resume-after-update.json")

    def test_install_restarts_into_the_new_folder_and_returns_to_the_page(self):
        self.publish()
        app = self.launch_here(self.update_env())
        offered = self.console.wait_report(
            "update-offered", lambda r: r.get("version") == NEW_VERSION, timeout=90)
        self.assertEqual(offered["version"], NEW_VERSION)
        # The new instance must not find the same release again.
        self.server.routes({"/desktop/latest.json": {"status": 204}})

        self.assertEqual(app.wait(90), 0, app.stderr())
        self.assertIn("[updater] %s 내려받음" % NEW_VERSION, app.stderr())
        with open(os.path.join(self.app_dir, MARKER)) as f:
            self.assertEqual(f.read().strip(), NEW_VERSION)
        with open(os.path.join(self.app_dir, MARKER_NAME)) as f:
            self.assertEqual(f.read(), NEW_VERSION + "\n")

        path, query = RETURN_PATH.split("?")
        wait_for(lambda: [r for r in self.console.requests(path, "GET")
                          if r.get("query") in (query, {"b": ["1"]}) or "b=1" in json.dumps(r)],
                 60, "the new instance to reopen " + RETURN_PATH)
        wait_for(lambda: not os.path.exists(self.record_path()), 30, "the record to be deleted")
        self.assertFalse(self.console.requests("/__velto-desktop/update-install"),
                         "the install request never reaches the console")

    def test_a_restart_while_the_window_is_hidden_keeps_its_frame_from_before_the_close(self):
        self.publish()
        app = self.launch_here(self.update_env(
            VELTO_DESK_EVAL_JS=update_e2e.install_probe(RETURN_PATH, INSTALL_GATE)))
        window = app.main_window(60)
        self.wait_frame(window, DEFAULT_FRAME)
        self.move_and_resize(window, 105, 65, 1100, 700)
        self.close_and_wait(app, window)
        self.console.wait_report("update-offered", lambda r: r.get("version") == NEW_VERSION, 90)
        self.server.routes({"/desktop/latest.json": {"status": 204}})
        try:
            self.console.get(INSTALL_GATE)
        except urllib.error.HTTPError:
            pass  # the console knows no such page; the request is what counts

        self.assertEqual(app.wait(90), 0, app.stderr())
        with open(os.path.join(self.app_dir, MARKER)) as f:
            self.assertEqual(f.read().strip(), NEW_VERSION)
        self.assertEqual(self.read_state(),
                         layout([("main", entry(1100, 700, 105, 65, *DEFAULT_FRAME[:2]))]))
        # The new instance shows the window where it was before the close.
        restarted = wait_for(lambda: update_e2e.processes_of(self.executable), 30,
                             "the new instance")
        new_app = update_e2e.AttachedApp(self.session, restarted[0])
        self.wait_frame(new_app.main_window(60), (105, 65, 1100, 700))

    def test_a_failed_install_keeps_the_update_waiting_and_the_record(self):
        # Signed and whole in its listing, so it is announced, but its link
        # out of the folder fails the unpacking.
        self.publish({"escape": ("link", "../../../etc")})
        app = self.launch_here(self.update_env())
        self.console.wait_report("update-offered", lambda r: r.get("version") == NEW_VERSION, 90)
        wait_for(lambda: "[updater] 설치 실패: " in app.stderr(), 60, "the install failure line")
        self.assertTrue(app.running())
        self.assertTrue(os.path.exists(self.record_path()))
        with open(self.record_path()) as f:
            self.assertEqual(json.load(f)["path"], RETURN_PATH)
        self.assertFalse(os.path.exists(os.path.join(self.app_dir, MARKER)))
        with open(os.path.join(self.app_dir, MARKER_NAME)) as f:
            self.assertEqual(f.read(), "0.2.0\n")
        # The page still learns about the waiting update after a reload.
        before = len(self.console.reports("update-offered"))
        app.keys(app.main_window(), "ctrl+r")
        wait_for(lambda: len(self.console.reports("update-offered")) > before, 30,
                 "the announcement after a reload")

    def test_the_restart_after_a_sign_in_launch_opens_the_recorded_path(self):
        self.publish()
        address = "veltodesk://auth?code=%s&state=%s" % ("c" * 32, "s" * 16)
        # Late enough that the exchange page has replaced the first one.
        app = self.launch_here(self.update_env(VELTO_DESK_EVAL_DELAY="6"), args=[address])
        # The exchange page is the server's plain answer, which reports
        # nothing: the package's download shows the update was found.
        wait_for(lambda: self.server.requests("/velto-desk.tar.gz"), 90, "the package download")
        self.server.routes({"/desktop/latest.json": {"status": 204}})
        self.assertEqual(app.wait(90), 0, app.stderr())

        path, query = RETURN_PATH.split("?")
        wait_for(lambda: [r for r in self.console.requests(path, "GET")
                          if r.get("query") in (query, {"b": ["1"]}) or "b=1" in json.dumps(r)],
                 60, "the new instance to reopen " + RETURN_PATH)
        time.sleep(2)
        self.assertEqual(len(self.console.requests("/api/auth/app/exchange")), 1)
        restarted = update_e2e.processes_of(self.executable)
        self.assertEqual(len(restarted), 1)
        with open("/proc/%d/cmdline" % restarted[0], "rb") as f:
            self.assertNotIn(b"veltodesk:", f.read())

    def test_a_new_program_that_cannot_start_fails_the_restart_loudly(self):
        # Whole in shape, but its program is no executable format.
        self.publish({"velto-desk": b"not a program\n"})
        app = self.launch_here(self.update_env())
        self.console.wait_report("update-offered", lambda r: r.get("version") == NEW_VERSION, 90)
        self.assertEqual(app.wait(90), 1, app.stderr())
        self.assertIn("[updater] 설치 실패: cannot start the new instance " + self.executable,
                      app.stderr())
        self.assertEqual(update_e2e.processes_of(self.executable), [])

    def test_copies_outside_an_installed_folder_never_ask_and_change_nothing(self):
        self.publish()
        copy_dir = os.path.join(self.work, "bin")
        os.makedirs(copy_dir)
        shutil.copy2(self.executable, os.path.join(copy_dir, "velto-desk"))
        with open(os.path.join(copy_dir, "other-tool"), "w") as f:
            f.write("#!/bin/sh\n")
        build_tree = os.path.dirname(os.path.realpath(velto_e2e.binary()))
        for program in (os.path.join(copy_dir, "velto-desk"), velto_e2e.binary()):
            folder = os.path.dirname(os.path.realpath(program))
            before = update_e2e.shallow_state(folder)
            app = self.launch_here(self.update_env(), program=program)
            wait_for(lambda: EXTRACT_PATH_LINE in app.stderr(), 60, "the extract-path line")
            time.sleep(1)
            self.assertEqual(app.stderr().count("[updater] 확인 실패: "), 1, app.stderr())
            app.stop()
            self.assertEqual(update_e2e.shallow_state(folder), before, program)
        self.assertEqual(self.server.requests(), [])
        self.assertFalse(os.path.exists(os.path.join(build_tree, MARKER_NAME)))

    def test_signed_packages_that_are_not_a_whole_application_are_never_announced(self):
        before = update_e2e.folder_state(self.app_dir)
        for missing, text in ((MARKER_NAME, "no marker file `%s`" % MARKER_NAME),
                              ("velto-desk", "no executable file `velto-desk`"),
                              (HELPER_NAME, "no executable file `%s`" % HELPER_NAME)):
            self.publish({missing: None})
            app = self.launch_here(self.update_env())
            line = ("[updater] 확인 실패: the package is not a whole application folder: " + text)
            wait_for(lambda: line in app.stderr(), 90, "the refusal of a package without " + missing)
            self.assertNotIn("내려받음", app.stderr())
            app.stop()
            self.assertEqual(self.console.reports("update-offered"), [])
            self.assertEqual(update_e2e.folder_state(self.app_dir), before, missing)

    def test_no_server_gives_exactly_one_failure_line(self):
        self.server.close()
        app = self.launch_here({"VELTO_DESK_UPDATE_URL": self.server.origin + "/desktop/latest.json"})
        wait_for(lambda: "[updater] 확인 실패: " in app.stderr(), 60, "the failure line")
        time.sleep(3)
        self.assertEqual(app.stderr().count("[updater] 확인 실패: "), 1, app.stderr())
        self.assertTrue(app.running())

    def test_http_update_url_is_refused_with_the_secure_protocol_text(self):
        app = self.launch_here({"VELTO_DESK_UPDATE_URL": "http://localhost:1/desktop/latest.json"})
        wait_for(lambda: "[updater] 확인 실패: " in app.stderr(), 60, "the failure line")
        self.assertIn("[updater] 확인 실패: The configured updater endpoint must use a secure "
                      "protocol like `https`.", app.stderr())
        self.assertFalse(self.server.requests())


if __name__ == "__main__":
    unittest.main(verbosity=2)
