#!/usr/bin/python3
"""The privileged update of a system-wide install: a root-owned application
folder installed with `cmake --install`, the program run by an unprivileged
user created here (with its own session bus, home and XDG folders), and
pkexec replaced by a stand-in that reaches root through a broker this test
runs. Afterwards the folder and everything in it belong to root again and
the user can change none of it; what the user hands the helper (a changed
package, an older signed release, a plain folder) changes nothing.
"""

import json
import os
import pwd
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import update_e2e  # noqa: E402
import velto_e2e  # noqa: E402
from update_e2e import MARKER_NAME, HELPER_NAME  # noqa: E402
from velto_e2e import wait_for  # noqa: E402

STANDIN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pkexec_standin.py")
NEW_VERSION = "0.3.0"
RETURN_PATH = "/desk/after"
INSTALL_PROBE = update_e2e.install_probe(RETURN_PATH)
MOVE_FAILED = "[updater] 설치 실패: Failed to move the new app into place"


class RootBroker:
    """Runs as root what the pkexec stand-in hands over, as polkit would for
    the helper's action: only the one helper, only for the one user."""

    def __init__(self, folder, helper, uid):
        self.helper = helper
        self.uid = uid
        self.calls = []
        self.before_run = None
        os.makedirs(folder, mode=0o755)
        self.path = os.path.join(folder, "broker.socket")
        self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.socket.bind(self.path)
        os.chmod(self.path, 0o666)
        self.socket.listen(4)
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        while True:
            try:
                connection, _ = self.socket.accept()
            except OSError:
                return
            with connection:
                self._handle(connection)

    def _handle(self, connection):
        credentials = connection.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED,
                                            struct.calcsize("3i"))
        _, uid, _ = struct.unpack("3i", credentials)
        data = b""
        while not data.endswith(b"\n"):
            chunk = connection.recv(65536)
            if not chunk:
                return
            data += chunk
        argv = json.loads(data)["argv"]
        call = {"argv": argv, "uid": uid}
        self.calls.append(call)
        if uid != self.uid or not argv or argv[0] != self.helper:
            reply = {"status": 127, "stderr": "not authorised\n"}
        else:
            if len(argv) > 2 and os.path.lexists(argv[2]):
                package, folder = os.lstat(argv[2]), os.lstat(os.path.dirname(argv[2]))
                call["package"] = (package.st_mode & 0o7777, package.st_uid)
                call["folder"] = (folder.st_mode & 0o7777, folder.st_uid)
            # A hook may act between the request and the helper's run, and
            # may answer in the helper's place.
            reply = self.before_run(argv) if self.before_run else None
            if reply is None:
                # pkexec's environment: a plain PATH and the asking user.
                result = subprocess.run(argv, env={"PATH": "/usr/sbin:/usr/bin:/sbin:/bin",
                                                   "PKEXEC_UID": str(uid)},
                                        capture_output=True, text=True, timeout=300)
                call["stderr"] = result.stderr
                reply = {"status": result.returncode, "stderr": result.stderr}
        connection.sendall(json.dumps(reply).encode() + b"\n")

    def close(self):
        self.socket.close()
        self.thread.join(10)


@unittest.skipUnless(os.geteuid() == 0, "needs root to create a user and a root-owned install")
class PrivilegedUpdate(velto_e2e.TestCase):
    def setUp(self):
        super().setUp()
        self.work = tempfile.mkdtemp(prefix="velto-update-root-")
        os.chmod(self.work, 0o755)
        self.addCleanup(shutil.rmtree, self.work, True)
        self.user = self.create_user()
        self.stage = os.path.join(self.work, "system")
        self.app_dir = update_e2e.install_copy(self.stage)
        self.executable = os.path.join(self.app_dir, "velto-desk")
        self.addCleanup(update_e2e.kill_processes_of, self.executable)
        self.helper = os.path.join(self.app_dir, HELPER_NAME)
        self.server = update_e2e.UpdateServer(os.path.join(self.work, "server"))
        self.addCleanup(self.server.close)
        self.packages = os.path.join(self.work, "packages")
        os.makedirs(self.packages)
        os.chmod(self.packages, 0o755)
        self.broker = RootBroker(os.path.join(self.work, "broker"), self.helper, self.user.pw_uid)
        self.addCleanup(self.broker.close)
        self.user_env = self.make_user_session()

    def create_user(self):
        name = "velto-e2e-%d" % os.getpid()
        subprocess.run(["useradd", "--no-create-home", "--home-dir", "/nonexistent",
                        "--shell", "/usr/sbin/nologin", "--user-group", name], check=True,
                       timeout=60)
        user = pwd.getpwnam(name)
        self.addCleanup(self.remove_user, user)
        return user

    def remove_user(self, user):
        """Ends what still runs as the test's user (web processes outlive the
        program by a moment), then removes the user."""
        for app in self.session.apps:
            app.stop()

        def running():
            pids = []
            for entry in os.listdir("/proc"):
                try:
                    if not entry.isdigit() or os.stat("/proc/" + entry).st_uid != user.pw_uid:
                        continue
                    with open("/proc/%s/stat" % entry) as f:
                        if f.read().rsplit(")", 1)[1].split()[0] != "Z":
                            pids.append(int(entry))
                except OSError:
                    pass
            return pids
        for pid in running():
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        wait_for(lambda: not running(), 30, "the test user's processes to end")
        subprocess.run(["userdel", user.pw_name], timeout=60, check=False)

    def as_user(self, argv, **kwargs):
        return subprocess.run(argv, user=self.user.pw_uid, group=self.user.pw_gid,
                              extra_groups=[], capture_output=True, text=True, timeout=300,
                              **kwargs)

    def make_user_session(self):
        """The user's own home, XDG folders and session bus."""
        home = os.path.join(self.work, "home")
        folders = {"HOME": home, "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
                   "XDG_CONFIG_HOME": os.path.join(home, ".config"),
                   "XDG_CACHE_HOME": os.path.join(home, ".cache"),
                   "XDG_RUNTIME_DIR": os.path.join(home, "runtime"),
                   "TMPDIR": os.path.join(home, "tmp")}
        for path in folders.values():
            os.makedirs(path, mode=0o700, exist_ok=True)
        for root, dirs, _ in os.walk(home):
            os.chown(root, self.user.pw_uid, self.user.pw_gid)
            for name in dirs:
                os.chown(os.path.join(root, name), self.user.pw_uid, self.user.pw_gid)
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               user=self.user.pw_uid, group=self.user.pw_gid, extra_groups=[])
        self.addCleanup(velto_e2e.stop, bus)
        address = velto_e2e.read_line(bus.stdout, 20, "the user's dbus-daemon")
        folders.update({"DBUS_SESSION_BUS_ADDRESS": address,
                        "VELTO_TEST_PKEXEC_SOCKET": self.broker.path})
        return folders

    def record_path(self):
        return os.path.join(self.user_env["XDG_DATA_HOME"], velto_e2e.app_identifier(),
                            "resume-after-update.json")

    def publish(self, version=NEW_VERSION):
        package = update_e2e.make_package(self.app_dir, self.packages, version,
                                          {"UPDATED": version.encode()})
        self.server.publish(package, version)
        return package

    def launch_as_user(self):
        env = dict(self.user_env)
        env.update({"VELTO_DESK_UPDATE_URL": self.server.origin + "/desktop/latest.json",
                    "VELTO_DESK_EVAL_JS": INSTALL_PROBE, "VELTO_DESK_EVAL_DELAY": "2"})
        return update_e2e.launch(self.session, update_e2e.launcher(self.stage), env,
                                 user=self.user)

    def assert_root_owned_and_closed_to_the_user(self):
        for root, dirs, files in os.walk(self.app_dir):
            for path in [root] + [os.path.join(root, n) for n in dirs + files]:
                st = os.lstat(path)
                self.assertEqual((st.st_uid, st.st_gid), (0, 0), path)
                if not os.path.islink(path):
                    self.assertEqual(st.st_mode & 0o022, 0, path)
        probe = self.as_user(["/bin/sh", "-c", 'echo x > "$1"/planted', "sh", self.app_dir])
        self.assertNotEqual(probe.returncode, 0)
        self.assertFalse(os.path.exists(os.path.join(self.app_dir, "planted")))

    def test_the_helper_installs_as_root_and_the_folder_stays_root_owned(self):
        self.assert_root_owned_and_closed_to_the_user()
        self.publish()
        app = self.launch_as_user()
        self.console.wait_report("update-offered", lambda r: r.get("version") == NEW_VERSION, 90)
        self.server.routes({"/desktop/latest.json": {"status": 204}})
        self.assertEqual(app.wait(120), 0, app.stderr())

        self.assertEqual(len(self.broker.calls), 1, self.broker.calls)
        call = self.broker.calls[0]
        self.assertEqual(call["argv"][0], self.helper)
        self.assertEqual(call["argv"][1], "install")
        self.assertEqual(call["argv"][3:], [self.app_dir, NEW_VERSION])
        self.assertEqual(call["package"], (0o600, self.user.pw_uid))
        self.assertEqual(call["folder"], (0o700, self.user.pw_uid))
        self.assertFalse(os.path.exists(os.path.dirname(call["argv"][2])),
                         "the private package folder is removed")

        with open(os.path.join(self.app_dir, MARKER_NAME)) as f:
            self.assertEqual(f.read(), NEW_VERSION + "\n")
        with open(os.path.join(self.app_dir, "UPDATED")) as f:
            self.assertEqual(f.read(), NEW_VERSION)
        self.assert_root_owned_and_closed_to_the_user()
        self.assertEqual(sorted(os.listdir(os.path.dirname(self.app_dir))), ["velto-desk"])
        wait_for(lambda: self.console.requests(RETURN_PATH, "GET"), 60,
                 "the restarted instance to reopen " + RETURN_PATH)
        restarted = update_e2e.processes_of(self.executable)
        self.assertEqual([os.stat("/proc/%d" % pid).st_uid for pid in restarted],
                         [self.user.pw_uid])

    def test_a_package_the_user_changes_before_the_helper_reads_it_is_refused(self):
        before = update_e2e.folder_state(self.app_dir)
        self.publish()
        # Between the user's verification and the helper's read, the user
        # (who owns the private copy) puts other bytes there.
        other = update_e2e.make_package(self.app_dir, self.packages, NEW_VERSION,
                                        {"velto-desk": b"#!/bin/sh\necho planted\n"})
        os.chmod(other, 0o644)

        def replace_as_user(argv):
            result = self.as_user(["/bin/cp", other, argv[2]])
            self.assertEqual(result.returncode, 0, result.stderr)
        self.broker.before_run = replace_as_user
        app = self.launch_as_user()
        wait_for(lambda: MOVE_FAILED in app.stderr(), 120, "the install failure line")
        self.assertTrue(app.running())
        self.assertEqual(len(self.broker.calls), 1)
        self.assertIn("The signature verification failed", self.broker.calls[0]["stderr"])
        self.assertEqual(update_e2e.folder_state(self.app_dir), before)
        self.assertEqual(sorted(os.listdir(os.path.dirname(self.app_dir))), ["velto-desk"])

    def test_an_install_killed_half_way_is_cleared_by_the_next_one(self):
        self.publish()
        temp = self.user_env["TMPDIR"]
        first = None

        def kill_the_program(argv):
            os.kill(first.pid, signal.SIGKILL)
            first.wait(30)
            return {"status": 126, "stderr": ""}
        self.broker.before_run = kill_the_program
        first = self.launch_as_user()
        wait_for(lambda: first.process.poll() is not None, 120, "the install to be killed")
        left = os.listdir(temp)
        self.assertEqual(len(left), 1, left)
        self.assertTrue(left[0].startswith("velto-desk-update-%d-package-" % first.pid), left)
        self.assertTrue(os.path.exists(os.path.join(temp, left[0], "package.tar.gz")))

        self.broker.before_run = None
        second = self.launch_as_user()
        wait_for(lambda: len(self.broker.calls) == 2, 120, "the second install's helper")
        self.server.routes({"/desktop/latest.json": {"status": 204}})
        self.assertEqual(second.wait(120), 0, second.stderr())
        self.assertEqual(os.listdir(temp), [])
        with open(os.path.join(self.app_dir, MARKER_NAME)) as f:
            self.assertEqual(f.read(), NEW_VERSION + "\n")
        self.assertEqual(sorted(os.listdir(os.path.dirname(self.app_dir))), ["velto-desk"])

    def test_what_the_user_hands_the_helper_directly_changes_nothing(self):
        before = update_e2e.folder_state(self.app_dir)
        older = update_e2e.make_package(self.app_dir, self.packages, "0.1.0")
        signature = update_e2e.sign(older, "timestamp:1\tversion:0.1.0")
        # The user's own copies, as the program would write them.
        private = os.path.join(self.work, "private")
        os.makedirs(private, mode=0o700)
        shutil.copyfile(older, os.path.join(private, "package.tar.gz"))
        with open(os.path.join(private, "package.tar.gz.sig"), "w") as f:
            f.write(signature)
        for path in (private, os.path.join(private, "package.tar.gz"),
                     os.path.join(private, "package.tar.gz.sig")):
            os.chown(path, self.user.pw_uid, self.user.pw_gid)
        plain = os.path.join(self.work, "plain")
        os.makedirs(plain)
        with open(os.path.join(plain, "file"), "w") as f:
            f.write("keep me")
        plain_before = update_e2e.folder_state(plain)

        env = {"PATH": "/usr/bin:/bin", "VELTO_TEST_PKEXEC_SOCKET": self.broker.path}
        package = os.path.join(private, "package.tar.gz")
        for target, version, why in ((self.app_dir, "0.1.0", "is not newer than the installed"),
                                     (plain, "0.1.0", "not an application folder")):
            result = self.as_user([STANDIN, self.helper, "install", package, target, version],
                                  env=env)
            self.assertNotEqual(result.returncode, 0, result.stderr)
            self.assertIn(why, result.stderr)
        self.assertEqual(update_e2e.folder_state(self.app_dir), before)
        self.assertEqual(update_e2e.folder_state(plain), plain_before)
        # Another program than the helper is not what the action allows.
        result = self.as_user([STANDIN, "/bin/sh", "-c", "id"], env=env)
        self.assertEqual(result.returncode, 127)


if __name__ == "__main__":
    unittest.main(verbosity=2)
