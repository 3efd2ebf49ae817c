#!/usr/bin/python3
"""The whole road of one update through the real binary: the application is
copied into its own folder, finds a newer version on a local HTTPS update
server, announces it to the page, installs it on the page's request,
restarts from the replaced folder and reopens the page the user was on.
"""

import base64
import json
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import velto_e2e  # noqa: E402
from velto_e2e import PRODUCTION_ORIGIN, wait_for  # noqa: E402

UPDATE_SERVER = os.path.join(velto_e2e.ROOT, "tests", "update_component", "update_server.py")
NEW_VERSION = "0.3.0"
MARKER = "UPDATED-MARKER"
RETURN_PATH = "/desk/a?b=1"
# Evaluated in the first page: asks for the install as soon as the
# announcement arrives, with the page path to come back to.
INSTALL_PROBE = (
    "setInterval(function () {"
    " if (window.__veltoDesktopUpdate && !window.__askedForInstall) {"
    "  window.__askedForInstall = true;"
    "  location.href = '/__velto-desktop/update-install?return=' +"
    "   encodeURIComponent('" + RETURN_PATH + "'); } }, 200);")


def key_dir():
    return os.path.join(os.path.dirname(velto_e2e.cert_dir()), "update-keys")


def sign(path, trusted_comment):
    signature = path + ".minisig"
    subprocess.run(["minisign", "-S", "-s", os.path.join(key_dir(), "update.key"), "-m", path,
                    "-x", signature, "-t", trusted_comment], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
    with open(signature, "rb") as f:
        return base64.b64encode(f.read()).decode()


class UpdateServer:
    """tests/update_component/update_server.py on a free port, with the demo certificate."""

    def __init__(self, root):
        self.root = root
        os.makedirs(os.path.join(root, "files"), exist_ok=True)
        port_file = os.path.join(root, "port")
        self.routes({})
        self.process = subprocess.Popen(
            ["/usr/bin/python3", UPDATE_SERVER, root,
             os.path.join(velto_e2e.cert_dir(), "cert.pem"),
             os.path.join(velto_e2e.cert_dir(), "key.pem"), port_file],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.port = int(wait_for(lambda: self._read(port_file), 20, "the update server's port"))
        self.origin = "https://localhost:%d" % self.port

    @staticmethod
    def _read(path):
        try:
            with open(path) as f:
                return f.read().strip()
        except FileNotFoundError:
            return None

    def routes(self, routes):
        with open(os.path.join(self.root, "routes.json.tmp"), "w") as f:
            json.dump(routes, f)
        os.replace(os.path.join(self.root, "routes.json.tmp"), os.path.join(self.root, "routes.json"))

    def requests(self, path=None):
        try:
            with open(os.path.join(self.root, "requests.jsonl")) as f:
                entries = [json.loads(line) for line in f if line.strip()]
        except FileNotFoundError:
            return []
        return [e for e in entries if path is None or e["path"].split("?")[0] == path]

    def close(self):
        velto_e2e.stop(self.process)


class UpdateRoad(velto_e2e.TestCase):
    def setUp(self):
        super().setUp()
        self.work = tempfile.mkdtemp(prefix="velto-update-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.app_dir = os.path.join(self.work, "app")
        os.makedirs(self.app_dir)
        self.executable = os.path.join(self.app_dir, "velto-desk")
        shutil.copy2(velto_e2e.binary(), self.executable)
        self.addCleanup(self.kill_strays)
        self.server = UpdateServer(os.path.join(self.work, "server"))
        self.addCleanup(self.server.close)

    def kill_strays(self):
        # The restarted instance is the old one's child, not the harness's.
        subprocess.run(["pkill", "-KILL", "-f", self.executable], check=False)

    def publish(self, package_bytes=None, version=NEW_VERSION):
        """Signs a package and serves a manifest naming it once."""
        files = os.path.join(self.server.root, "files")
        package = os.path.join(files, "velto-desk.tar.gz")
        if package_bytes is None:
            stage = os.path.join(self.work, "stage", "velto-desk")
            os.makedirs(stage)
            shutil.copy2(velto_e2e.binary(), os.path.join(stage, "velto-desk"))
            with open(os.path.join(stage, MARKER), "w") as f:
                f.write(version + "\n")
            with tarfile.open(package, "w:gz") as archive:
                archive.add(stage, arcname="velto-desk")
        else:
            with open(package, "wb") as f:
                f.write(package_bytes)
        manifest = {
            "version": "v" + version,
            "notes": "test release",
            "pub_date": "2026-12-01T10:00:00Z",
            "platforms": {"linux-x86_64-app": {
                "url": self.server.origin + "/velto-desk.tar.gz",
                "signature": sign(package, "timestamp:1\tfile:velto-desk.tar.gz")}},
        }
        with open(os.path.join(files, "latest.json"), "w") as f:
            json.dump(manifest, f)
        self.server.routes({"/desktop/latest.json": {"file": "latest.json"},
                            "/velto-desk.tar.gz": {"file": "velto-desk.tar.gz"}})

    def launch_here(self, env):
        previous = os.environ.get("VELTO_DESK_BINARY")
        os.environ["VELTO_DESK_BINARY"] = self.executable
        try:
            return self.session.launch(env, no_update=False)
        finally:
            if previous is None:
                del os.environ["VELTO_DESK_BINARY"]
            else:
                os.environ["VELTO_DESK_BINARY"] = previous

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

        path, query = RETURN_PATH.split("?")
        wait_for(lambda: [r for r in self.console.requests(path, "GET")
                          if r.get("query") in (query, {"b": ["1"]}) or "b=1" in json.dumps(r)],
                 60, "the new instance to reopen " + RETURN_PATH)
        wait_for(lambda: not os.path.exists(self.record_path()), 30, "the record to be deleted")
        self.assertFalse(self.console.requests("/__velto-desktop/update-install"),
                         "the install request never reaches the console")

    def test_a_failed_install_keeps_the_update_waiting_and_the_record(self):
        # Signed, so it passes both checks, but it is no archive.
        self.publish(package_bytes=b"not a gzip archive at all")
        app = self.launch_here(self.update_env())
        self.console.wait_report("update-offered", lambda r: r.get("version") == NEW_VERSION, 90)
        wait_for(lambda: "[updater] 설치 실패: " in app.stderr(), 60, "the install failure line")
        self.assertTrue(app.running())
        self.assertTrue(os.path.exists(self.record_path()))
        with open(self.record_path()) as f:
            self.assertEqual(json.load(f)["path"], RETURN_PATH)
        self.assertFalse(os.path.exists(os.path.join(self.app_dir, MARKER)))
        # The page still learns about the waiting update after a reload.
        before = len(self.console.reports("update-offered"))
        app.keys(app.main_window(), "ctrl+r")
        wait_for(lambda: len(self.console.reports("update-offered")) > before, 30,
                 "the announcement after a reload")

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
