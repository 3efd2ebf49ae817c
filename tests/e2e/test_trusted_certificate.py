#!/usr/bin/python3
"""The extra trusted certificate of a test build is compiled in.

scripts/configure-demo.sh configures the demo build from a copy of the demo
console's certificate and deletes the copy at once. The installed program
still reaches the demo console, and its updater still reaches a local update
server that presents that certificate: nothing reads the file at run time.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import update_e2e  # noqa: E402
import velto_e2e  # noqa: E402
from velto_e2e import wait_for  # noqa: E402


def configured_path():
    return os.environ.get("VELTO_EXTRA_TRUSTED_CERT", "")


def build_dir():
    return os.environ.get("VELTO_BUILD_DIR") or update_e2e.build_dir()


def certificate_body():
    """The base64 lines of the demo console's certificate."""
    with open(os.path.join(velto_e2e.cert_dir(), "cert.pem")) as f:
        return [line.strip() for line in f if line.strip() and not line.startswith("-----")]


class EmbeddedCertificate(velto_e2e.TestCase):
    def setUp(self):
        super().setUp()
        # Run as a user does: the installed program, not the build tree's.
        self.prefix = tempfile.mkdtemp(prefix="velto-install-")
        self.addCleanup(shutil.rmtree, self.prefix, True)
        subprocess.run(["cmake", "--install", build_dir(), "--prefix", self.prefix], check=True,
                       stdout=subprocess.DEVNULL, timeout=120)
        self.installed = os.path.join(self.prefix, "lib", "velto-desk", "velto-desk")
        self.assertTrue(os.access(self.installed, os.X_OK), self.installed)

    def launch_installed(self, env=None, no_update=True):
        previous = os.environ.get("VELTO_DESK_BINARY")
        os.environ["VELTO_DESK_BINARY"] = self.installed
        try:
            return self.session.launch(env, no_update=no_update)
        finally:
            if previous is None:
                del os.environ["VELTO_DESK_BINARY"]
            else:
                os.environ["VELTO_DESK_BINARY"] = previous

    def test_the_certificate_is_in_the_program_and_the_file_is_gone(self):
        path = configured_path()
        self.assertTrue(path, "configure with scripts/configure-demo.sh")
        self.assertFalse(os.path.exists(path), "the configured copy should be gone: " + path)
        with open(self.installed, "rb") as f:
            program = f.read()
        self.assertNotIn(path.encode(), program)
        for line in certificate_body():
            self.assertIn(line.encode(), program)

    def test_the_program_reaches_the_demo_console(self):
        self.launch_installed()
        self.console.wait_report(
            "paint", lambda r: r["state"]["href"].startswith(velto_e2e.PRODUCTION_ORIGIN + "/"),
            timeout=60)

    def test_the_updater_reaches_an_update_server_with_that_certificate(self):
        work = tempfile.mkdtemp(prefix="velto-update-server-")
        self.addCleanup(shutil.rmtree, work, True)
        server = update_e2e.UpdateServer(os.path.join(work, "server"))
        self.addCleanup(server.close)
        server.routes({"/desktop/latest.json": {"status": 204}})

        app = self.launch_installed(
            {"VELTO_DESK_UPDATE_URL": server.origin + "/desktop/latest.json"}, no_update=False)
        # A request is recorded only after the TLS handshake the client accepted.
        request = wait_for(lambda: server.requests("/desktop/latest.json"), 60,
                           "the manifest request")[0]
        self.assertTrue(request["headers"]["user-agent"].startswith("velto-desk-updater/"))
        self.console.wait_report("paint", timeout=60)
        self.assertNotIn("[updater] 확인 실패", app.stderr())


if __name__ == "__main__":
    unittest.main()
