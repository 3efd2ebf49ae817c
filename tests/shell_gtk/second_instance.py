#!/usr/bin/python3
"""A second launch of an application, the way the desktop starts it.

second_instance.py APP_ID launch [ADDRESS...]
    Starts as the desktop would with the addresses; a running primary takes
    them over and this process ends with status 0. Ends with 3 when it found
    no primary and would have started itself.
second_instance.py APP_ID probe
    Registers only and prints "remote" when another process owns the name,
    "primary" when this one got it.
"""
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio  # noqa: E402


def main():
    app_id, mode, addresses = sys.argv[1], sys.argv[2], sys.argv[3:]
    app = Gio.Application(application_id=app_id, flags=Gio.ApplicationFlags.HANDLES_OPEN)
    if mode == "probe":
        app.register(None)
        print("remote" if app.get_is_remote() else "primary")
        return 0
    started_here = []
    app.connect("activate", lambda _app: started_here.append(True))
    app.connect("open", lambda _app, _files, _hint: started_here.append(True))
    status = app.run([sys.argv[0]] + addresses)
    return 3 if started_here else status


if __name__ == "__main__":
    sys.exit(main())
