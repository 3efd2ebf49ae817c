#!/usr/bin/python3
"""A stand-in for the Velto web console, for running and testing Velto Desk locally.

Serves two HTTPS origins from one process:
  https://localhost:47443  the production console
  https://localhost:47444  the development console
and https://127.0.0.1:<port> as a second, foreign origin of the same pages
(for frames that must not count as the console).

It plays the console's side of the desktop contracts: the title-area
attributes, the settings button, links, web notifications, the update offer,
the native Google sign-in start and its code exchange. Every request is
recorded; tests read the record from GET /__requests and clear it with
/__reset. Pages and probes send their state to POST /__report.

Usage: demo_console.py --cert-dir DIR [--make-cert]
The certificate (cert.pem, key.pem) is made in DIR with openssl at first use.
"""

import argparse
import http.server
import json
import os
import secrets
import socket
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse

PRODUCTION_PORT = 47443
DEVELOPMENT_PORT = 47444
PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pages")
CONTENT_TYPES = {".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8",
                 ".css": "text/css; charset=utf-8"}
# Paths that control the server; they are not recorded.
CONTROL_PATHS = {"/__requests", "/__reset", "/__signin-outcome"}


def ensure_certificate(cert_dir):
    """Makes a self-signed certificate for localhost and 127.0.0.1 unless one exists."""
    cert = os.path.join(cert_dir, "cert.pem")
    key = os.path.join(cert_dir, "key.pem")
    if os.path.exists(cert) and os.path.exists(key):
        return cert, key
    os.makedirs(cert_dir, exist_ok=True)
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
         "-nodes", "-days", "3650", "-subj", "/CN=localhost",
         "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1",
         "-addext", "basicConstraints=critical,CA:FALSE",
         "-addext", "keyUsage=critical,digitalSignature",
         "-addext", "extendedKeyUsage=serverAuth",
         "-keyout", key + ".tmp", "-out", cert + ".tmp"],
        check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.replace(key + ".tmp", key)
    os.replace(cert + ".tmp", cert)
    return cert, key


class Console:
    """What both origins share: the request record and the sign-in codes."""

    def __init__(self):
        self.lock = threading.Lock()
        self.requests = []
        self.codes = {}  # code -> state
        self.signin_outcome = "success"

    def record(self, entry):
        with self.lock:
            self.requests.append(entry)

    def snapshot(self):
        with self.lock:
            return list(self.requests)

    def reset(self):
        with self.lock:
            self.requests.clear()
            self.codes.clear()
            self.signin_outcome = "success"


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "VeltoDemoConsole/1"

    # --- plumbing ---

    def log_message(self, format, *args):  # the record is the log
        pass

    @property
    def console(self):
        return self.server.console

    def send(self, status, body=b"", content_type="text/plain; charset=utf-8", headers=()):
        if isinstance(body, str):
            body = body.encode()
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def redirect(self, location, headers=()):
        self.send(302, "", headers=[("Location", location), *headers])

    def send_page(self, name):
        path = os.path.join(PAGES, name)
        with open(path, "rb") as f:
            body = f.read()
        self.send(200, body, CONTENT_TYPES.get(os.path.splitext(name)[1], "application/octet-stream"))

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    # --- requests ---

    def do_GET(self):
        self.handle_any(b"")

    def do_HEAD(self):
        self.handle_any(b"")

    def do_POST(self):
        self.handle_any(self.read_body())

    def do_OPTIONS(self):
        self.send(204, headers=[("Access-Control-Allow-Origin", "*"),
                                ("Access-Control-Allow-Methods", "GET, POST"),
                                ("Access-Control-Allow-Headers", "Content-Type")])

    def handle_any(self, body):
        url = urllib.parse.urlsplit(self.path)
        path, query = url.path, urllib.parse.parse_qs(url.query, keep_blank_values=True)
        if path not in CONTROL_PATHS:
            entry = {
                "time": time.time(),
                "console": self.server.role,
                "port": self.server.server_address[1],
                "method": self.command,
                "path": path,
                "query": url.query,
                "headers": {name: value for name, value in self.headers.items()},
                "body": body.decode("utf-8", "replace"),
            }
            if path == "/__report":
                try:
                    entry["report"] = json.loads(body)
                except ValueError:
                    entry["report"] = None
            self.console.record(entry)
        self.route(path, query)

    def route(self, path, query):
        if path == "/__requests":
            return self.send(200, json.dumps(self.console.snapshot(), ensure_ascii=False),
                             "application/json; charset=utf-8")
        if path == "/__reset":
            self.console.reset()
            return self.send(204)
        if path == "/__signin-outcome":
            self.console.signin_outcome = query.get("value", ["success"])[0]
            return self.send(204)
        if path == "/__report":
            return self.send(204, headers=[("Access-Control-Allow-Origin", "*")])
        if path == "/api/auth/google/app/start":
            return self.signin_start(query)
        if path == "/api/auth/app/exchange":
            return self.exchange(query)
        pages = {"/": "home.html", "/index.html": "home.html", "/login": "login.html",
                 "/about": "about.html", "/frames": "frames.html", "/frame": "frame.html",
                 "/static/console.js": "console.js", "/static/console.css": "console.css"}
        if path in pages:
            return self.send_page(pages[path])
        if path == "/__velto-desktop/update-install":
            # Only reached when the application did not intercept the request.
            return self.send(404, "설치 요청이 앱에 전달되지 않았어요\n")
        self.send(404, "찾을 수 없어요\n")

    # --- sign-in ---

    def signin_start(self, query):
        """Stands in for the browser's Google sign-in: ends at the app's return address."""
        scheme = "veltodesk-dev" if query.get("app", [""])[0] == "dev" else "veltodesk"
        if self.console.signin_outcome == "error":
            return self.redirect(scheme + "://auth?error=access_denied")
        code = secrets.token_urlsafe(32)   # 43 characters of A-Z a-z 0-9 - _
        state = secrets.token_urlsafe(16)  # 22 characters
        with self.console.lock:
            self.console.codes[code] = state
        self.redirect(scheme + "://auth?" + urllib.parse.urlencode({"code": code, "state": state}))

    def exchange(self, query):
        code = query.get("code", [""])[0]
        state = query.get("state", [""])[0]
        with self.console.lock:
            valid = self.console.codes.pop(code, None) == state and state != ""
        if not valid:
            return self.send(400, "잘못된 로그인 코드예요\n")
        session = secrets.token_urlsafe(16)
        self.redirect("/?signed_in=1",
                      headers=[("Set-Cookie", "velto_session=%s; Path=/; Secure; HttpOnly" % session)])


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, port, role, console, context):
        self.role = role
        self.console = console
        self.context = context
        self.address_family = socket.AF_INET6 if socket.has_ipv6 else socket.AF_INET
        try:
            super().__init__(("::" if self.address_family == socket.AF_INET6 else "127.0.0.1", port),
                             Handler)
        except OSError:
            self.address_family = socket.AF_INET
            super().__init__(("127.0.0.1", port), Handler)

    def server_bind(self):
        self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        if self.address_family == socket.AF_INET6:
            # One socket for both 127.0.0.1 and ::1, whichever localhost is.
            self.socket.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
        super().server_bind()

    def get_request(self):
        sock, address = super().get_request()
        return self.context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False), address

    def handle_error(self, request, client_address):
        pass  # a client that drops its connection is not the console's problem


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cert-dir", required=True, help="folder of cert.pem and key.pem")
    parser.add_argument("--make-cert", action="store_true", help="make the certificate and exit")
    parser.add_argument("--production-port", type=int, default=PRODUCTION_PORT)
    parser.add_argument("--development-port", type=int, default=DEVELOPMENT_PORT)
    args = parser.parse_args()

    cert, key = ensure_certificate(args.cert_dir)
    if args.make_cert:
        print(cert)
        return
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    console = Console()
    servers = [Server(args.production_port, "production", console, context),
               Server(args.development_port, "development", console, context)]
    for server in servers:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print("demo console ready: https://localhost:%d/ https://localhost:%d/"
          % (args.production_port, args.development_port), flush=True)
    try:
        threading.Event().wait()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
