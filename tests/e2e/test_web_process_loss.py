"""A page whose web process ends on every load: the window loads it again at
most three times in any minute, says on standard error when it puts a reload
off, and loads it again once the minute is over."""

import os
import signal
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import velto_e2e as e2e  # noqa: E402

MINUTE = 60.0
PUT_OFF = "keeps ending: its page was loaded again 3 times within a minute"


def web_processes(pid):
    """The web processes under pid (directly or through a sandbox helper):
    their command name is "WebKitWebProces", cut to 15 characters."""
    parents, names = {}, {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry, encoding="utf-8", errors="replace") as f:
                line = f.read()
        except OSError:
            continue
        name_end = line.rfind(")")
        names[int(entry)] = line[line.find("(") + 1:name_end]
        parents[int(entry)] = int(line[name_end + 2:].split()[1])
    found = []
    for process, name in names.items():
        if name != "WebKitWebProces":
            continue
        up = parents.get(process, 0)
        while up > 1:
            if up == pid:
                found.append(process)
                break
            up = parents.get(up, 0)
    return found


class WebProcessLossTest(e2e.TestCase):

    def test_a_page_that_ends_its_process_on_every_load_is_reloaded_three_times_a_minute(self):
        app = self.session.launch()

        def loads():
            return [r["received"] for r in self.console.reports("start")
                    if r["state"]["href"].startswith(e2e.PRODUCTION_ORIGIN + "/")]

        # Every load ends its web process as soon as the page has reported,
        # until the reload that comes after the minute.
        killed = 0
        deadline = time.monotonic() + 3 * MINUTE
        while time.monotonic() < deadline:
            seen = loads()
            if len(seen) >= 5:
                break
            if len(seen) > killed:
                processes = web_processes(app.pid)
                for process in processes:
                    os.kill(process, signal.SIGKILL)
                if processes:
                    killed = len(seen)
            time.sleep(0.1)
        seen = loads()
        self.assertGreaterEqual(len(seen), 5, "no reload after the minute was over")
        first = seen[0]
        in_first_minute = [t for t in seen if t < first + MINUTE]
        self.assertEqual(len(in_first_minute), 4,
                         "the first load and three reloads, then a pause: %r" %
                         [round(t - first, 1) for t in seen])

        # One line for the reload that was put off; the page stays up now.
        e2e.wait_for(lambda: PUT_OFF in app.stderr(), 10, "the line on standard error")
        self.assertEqual(app.stderr().count(PUT_OFF), 1, app.stderr())
        self.console.wait_report("paint", lambda r: r["received"] > seen[4], 30)
        self.assertTrue(app.running(), app.stderr())


if __name__ == "__main__":
    unittest.main(verbosity=2)
