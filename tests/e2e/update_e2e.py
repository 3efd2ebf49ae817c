"""What the update end-to-end tests share: an installed copy of the program
(`cmake --install` of the demo build into a staging folder, as a user or an
administrator installs it), the local HTTPS update server, signed packages
made from an installed application folder, and the processes that run a
given executable.
"""

import base64
import json
import os
import shutil
import signal
import subprocess
import tarfile
import time

import velto_e2e
from velto_e2e import wait_for

UPDATE_SERVER = os.path.join(velto_e2e.ROOT, "tests", "update_component", "update_server.py")
MARKER_NAME = ".velto-desk-application"
HELPER_NAME = "velto-desk-update-exchange"
PREFIX = "/opt/velto-desk"


def build_dir():
    """The build the e2e binary comes from (BUILD/src/main/velto-desk)."""
    return os.path.dirname(os.path.dirname(os.path.dirname(velto_e2e.binary())))


def install_copy(stage):
    """Installs the build under stage (DESTDIR) with the prefix PREFIX; the
    application folder's path."""
    env = dict(os.environ, DESTDIR=stage)
    subprocess.run(["cmake", "--install", build_dir(), "--prefix", PREFIX], env=env, check=True,
                   stdout=subprocess.DEVNULL, timeout=180)
    return os.path.join(stage, PREFIX.lstrip("/"), "lib", "velto-desk")


def launcher(stage):
    """bin/velto-desk of an installed copy: the link a user starts."""
    return os.path.join(stage, PREFIX.lstrip("/"), "bin", "velto-desk")


def folder_state(folder):
    """Every path below folder with its kind, mode, owner and contents, to show
    that nothing changed."""
    state = {}
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(root, name)
            st = os.lstat(path)
            entry = (st.st_mode, st.st_uid, st.st_gid)
            if os.path.islink(path):
                entry += (os.readlink(path),)
            elif os.path.isfile(path):
                with open(path, "rb") as f:
                    entry += (f.read(),)
            state[os.path.relpath(path, folder)] = entry
    return state


def key_dir():
    return os.path.join(build_dir(), "update-keys")


def sign(path, trusted_comment):
    signature = path + ".minisig"
    subprocess.run(["minisign", "-S", "-s", os.path.join(key_dir(), "update.key"), "-m", path,
                    "-x", signature, "-t", trusted_comment], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
    with open(signature, "rb") as f:
        return base64.b64encode(f.read()).decode()


def make_package(app_dir, work, version, changes=None):
    """A package of a copy of app_dir whose marker names version; changes maps
    a name in the folder to new bytes, ("link", target) for a symbolic link,
    or None to leave it out."""
    stage = os.path.join(work, "package-" + version + "-" + str(len(os.listdir(work))))
    top = os.path.join(stage, "velto-desk")
    shutil.copytree(app_dir, top, symlinks=True)
    with open(os.path.join(top, MARKER_NAME), "w") as f:
        f.write(version + "\n")
    for name, data in (changes or {}).items():
        path = os.path.join(top, name)
        if os.path.lexists(path):
            os.remove(path)
        if isinstance(data, tuple):
            os.symlink(data[1], path)
        elif data is not None:
            with open(path, "wb") as f:
                f.write(data)
            os.chmod(path, 0o755)
    package = os.path.join(stage, "velto-desk.tar.gz")
    with tarfile.open(package, "w:gz") as archive:
        archive.add(top, arcname="velto-desk")
    return package


def install_probe(return_path, gate=None):
    """A script for the first page: asks for the install as soon as the
    announcement arrives, with return_path as the page to come back to.
    With a gate (a path), it waits as well until the test has requested that
    path from the console."""
    ask = ("window.__askedForInstall = true;"
           " location.href = '/__velto-desktop/update-install?return=' +"
           " encodeURIComponent(" + json.dumps(return_path) + ");")
    if gate is None:
        return ("setInterval(function () {"
                " if (window.__veltoDesktopUpdate && !window.__askedForInstall) { " + ask +
                " } }, 200);")
    return ("setInterval(function () {"
            " if (!window.__veltoDesktopUpdate || window.__askedForInstall) return;"
            " fetch('/__requests').then(function (r) { return r.json(); })"
            "  .then(function (seen) {"
            "   if (window.__askedForInstall) return;"
            "   if (seen.some(function (r) { return r.path === " + json.dumps(gate) + "; })) { " +
            ask + " } }); }, 500);")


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

    def publish(self, package, version, trusted_comment=None):
        """Serves package and a manifest that announces it as version."""
        files = os.path.join(self.root, "files")
        shutil.copyfile(package, os.path.join(files, "velto-desk.tar.gz"))
        comment = trusted_comment or "timestamp:1\tfile:velto-desk.tar.gz\tversion:" + version
        manifest = {
            "version": "v" + version,
            "notes": "test release",
            "pub_date": "2026-12-01T10:00:00Z",
            "platforms": {"linux-x86_64-app": {
                "url": self.origin + "/velto-desk.tar.gz",
                "signature": sign(os.path.join(files, "velto-desk.tar.gz"), comment)}},
        }
        with open(os.path.join(files, "latest.json"), "w") as f:
            json.dump(manifest, f)
        self.routes({"/desktop/latest.json": {"file": "latest.json"},
                     "/velto-desk.tar.gz": {"file": "velto-desk.tar.gz"}})

    def close(self):
        velto_e2e.stop(self.process)


def processes_of(executable):
    """Ids of the processes whose program is executable (by /proc/PID/exe)."""
    target = os.path.realpath(executable)
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.readlink("/proc/%s/exe" % entry) == target:
                found.append(int(entry))
        except OSError:
            continue
    return found


def kill_processes_of(executable):
    """The restarted instance is the old one's child, not the harness's."""
    for pid in processes_of(executable):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


class LaunchedApp(velto_e2e.App):
    """velto_e2e.App for a given program with arguments, as the desktop
    starts it with an address."""

    def __init__(self, session, env, name, program, args, user=None):
        self.session = session
        self.started = time.time()
        self.stdout_path = os.path.join(session.tmp, name + ".stdout")
        self.stderr_path = os.path.join(session.tmp, name + ".stderr")
        identity = {} if user is None else {"user": user.pw_uid, "group": user.pw_gid,
                                            "extra_groups": []}
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.process = subprocess.Popen([program] + list(args), env=env, stdout=out,
                                            stderr=err, stdin=subprocess.DEVNULL, **identity)
        self.pid = self.process.pid


class AttachedApp(velto_e2e.App):
    """A velto-desk process the harness did not start, such as the instance
    an update restart started: its windows, found by its process id."""

    def __init__(self, session, pid):
        self.session = session
        self.pid = pid


def launch(session, program, env, args=(), user=None):
    """Starts program (as user, a pwd entry, when given); the session stops it
    at its end. env is added to the session's environment as it is."""
    app = LaunchedApp(session, session.env(env), "app%d" % len(session.apps), program, args, user)
    session.apps.append(app)
    return app


def shallow_state(folder):
    """The entries directly in folder with their kind, mode, size and time."""
    state = {}
    for name in os.listdir(folder):
        st = os.lstat(os.path.join(folder, name))
        state[name] = (st.st_mode, st.st_size, st.st_mtime_ns)
    return state
