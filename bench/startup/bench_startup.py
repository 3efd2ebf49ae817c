#!/usr/bin/python3
"""Start-up cost of Velto Desk against surf, WebKitGTK's minimal browser.

Both open the demo console's home page in the same Xvfb session, one after
the other, each from a fresh home (cold caches). Measured per launch:
  time to paint  from starting the process to the page's report that its
                 first frame after load was painted (the page posts it to the
                 demo console, which notes the arrival time);
  memory         resident memory (VmRSS, and PSS) summed over the process and
                 every descendant (the UI process and WebKit's web and network
                 processes), a few seconds after the paint.
Medians over the rounds are compared: goals are time <= 1.05 x surf's and
memory <= surf's + 5 MiB. surf opens an 800 x 600 window; it is given the
size of window "main" as soon as it appears, so both draw the same area.

  bench_startup.py [--rounds N] [--binary PATH] [--cert-dir DIR]
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "tests", "e2e"))
import velto_e2e as e2e  # noqa: E402

PAGE = e2e.PRODUCTION_ORIGIN + "/"
SETTLE_SECONDS = 3.0
MIB = 1024 * 1024


def descendants(pid):
    """pid and every process below it."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(entry))
        except (OSError, IndexError):
            continue
    found, todo = [], [pid]
    while todo:
        current = todo.pop()
        found.append(current)
        todo.extend(children.get(current, []))
    return found


def memory(pid):
    """(RSS, PSS) in bytes over the process tree, and the processes' names."""
    rss = pss = 0
    names = []
    for process in descendants(pid):
        try:
            with open("/proc/%d/status" % process) as f:
                status = dict(line.split(":", 1) for line in f if ":" in line)
            with open("/proc/%d/smaps_rollup" % process) as f:
                rollup = dict(line.split(":", 1) for line in f if ":" in line)
        except OSError:
            continue
        names.append(status.get("Name", "?").strip())
        rss += int(status.get("VmRSS", "0 kB").split()[0]) * 1024
        pss += int(rollup.get("Pss", "0 kB").split()[0]) * 1024
    return rss, pss, names


def match_size(session, pid, size):
    """Resizes the first visible window of pid to size once it is mapped."""
    def visible():
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                               env=session.env(), capture_output=True, text=True).stdout.split()
        return found[0] if found else None
    window = e2e.wait_for(visible, 60, "the window of pid %d" % pid, interval=0.01)
    subprocess.run(["xdotool", "windowsize", window, str(size[0]), str(size[1])],
                   env=session.env(), check=True)


def window_size(session, pid):
    app = e2e.App.__new__(e2e.App)
    app.session, app.pid = session, pid
    attributes = e2e.window_attributes(session.display.name, app.main_window(60))
    return attributes.width, attributes.height


def launch_once(session, command, env, size=None):
    """One launch: (time to paint, RSS, PSS, process names, window size)."""
    session.console.reset()
    start = time.time()
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    try:
        if size:
            match_size(session, process.pid, size)
        report = session.console.wait_report(
            "paint", lambda r: r["state"]["href"] == PAGE, timeout=120)
        paint = report["received"] - start
        time.sleep(SETTLE_SECONDS)
        rss, pss, names = memory(process.pid)
        drawn = window_size(session, process.pid)
    finally:
        e2e.stop(process)
    return paint, rss, pss, names, drawn


def fresh_env(session, root):
    home = tempfile.mkdtemp(dir=root)
    for folder in (".local/share", ".config", ".cache"):
        os.makedirs(os.path.join(home, folder))
    return session.env({
        "HOME": home,
        "XDG_DATA_HOME": os.path.join(home, ".local/share"),
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "VELTO_DESK_NO_UPDATE": "1",
    })


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--binary", default=None)
    parser.add_argument("--cert-dir", default=None)
    args = parser.parse_args()
    if args.binary:
        os.environ["VELTO_DESK_BINARY"] = os.path.abspath(args.binary)
    if args.cert_dir:
        os.environ["VELTO_DEMO_CERT_DIR"] = os.path.abspath(args.cert_dir)

    contenders = {
        "velto-desk": lambda: [e2e.binary()],
        # -t: the demo console's certificate is not in the system store.
        "surf": lambda: ["surf", "-t", PAGE],
    }
    results = {name: [] for name in contenders}
    with e2e.Session() as session:
        root = tempfile.mkdtemp(dir=session.tmp)
        # The size velto-desk gives window "main" on this screen.
        main_size = launch_once(session, contenders["velto-desk"](), fresh_env(session, root))[4]
        for round_number in range(args.rounds):
            # Alternate who goes first, so neither always meets warmer caches.
            order = list(contenders) if round_number % 2 == 0 else list(reversed(contenders))
            for name in order:
                paint, rss, pss, names, drawn = launch_once(
                    session, contenders[name](), fresh_env(session, root),
                    main_size if name == "surf" else None)
                results[name].append((paint, rss, pss))
                print("round %d %-10s paint %6.3f s  rss %7.1f MiB  pss %7.1f MiB  %dx%d  (%s)"
                      % (round_number + 1, name, paint, rss / MIB, pss / MIB, drawn[0], drawn[1],
                         ", ".join(names)), flush=True)

    def median(name, index):
        return statistics.median(r[index] for r in results[name])

    ours, theirs = "velto-desk", "surf"
    paint_ratio = median(ours, 0) / median(theirs, 0)
    rss_delta = (median(ours, 1) - median(theirs, 1)) / MIB
    pss_delta = (median(ours, 2) - median(theirs, 2)) / MIB
    print()
    print("median time to paint: velto-desk %.3f s, surf %.3f s, ratio %.3f (goal <= 1.05)"
          % (median(ours, 0), median(theirs, 0), paint_ratio))
    print("median RSS: velto-desk %.1f MiB, surf %.1f MiB, difference %+.1f MiB, ratio %.3f"
          " (goal <= surf + 5 MiB)"
          % (median(ours, 1) / MIB, median(theirs, 1) / MIB, rss_delta,
             median(ours, 1) / median(theirs, 1)))
    print("median PSS: velto-desk %.1f MiB, surf %.1f MiB, difference %+.1f MiB"
          % (median(ours, 2) / MIB, median(theirs, 2) / MIB, pss_delta))
    met = paint_ratio <= 1.05 and rss_delta <= 5.0
    print("goals %s" % ("met" if met else "NOT met"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
