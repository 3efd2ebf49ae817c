#!/usr/bin/python3
"""Stands in for pkexec in test builds (VELTO_PKEXEC): CI runs without a
polkit daemon. It hands its arguments to the root broker that the running
end-to-end test listens with (VELTO_TEST_PKEXEC_SOCKET), which runs them as
root when they name the installed helper, and ends with the helper's status.
Without a broker it fails as a dismissed prompt does.

    pkexec_standin.py PROGRAM [ARGUMENT...]
"""

import json
import os
import socket
import sys

DISMISSED = 126


def main():
    path = os.environ.get("VELTO_TEST_PKEXEC_SOCKET")
    if not path or len(sys.argv) < 2:
        sys.stderr.write("pkexec stand-in: no broker\n")
        return DISMISSED
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as connection:
        try:
            connection.connect(path)
        except OSError as error:
            sys.stderr.write("pkexec stand-in: %s\n" % error)
            return DISMISSED
        connection.sendall(json.dumps({"argv": sys.argv[1:]}).encode() + b"\n")
        answer = b""
        while not answer.endswith(b"\n"):
            chunk = connection.recv(65536)
            if not chunk:
                return DISMISSED
            answer += chunk
    reply = json.loads(answer)
    sys.stderr.write(reply.get("stderr", ""))
    return reply["status"]


if __name__ == "__main__":
    sys.exit(main())
