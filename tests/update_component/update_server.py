#!/usr/bin/python3
"""A small HTTPS update server for the updater tests.

usage: update_server.py ROOT CERT KEY PORT_FILE

Serves files below ROOT/files. ROOT/routes.json (read on every request)
maps a request path, with or without its query, to an answer:
  {"status": 204}                          status only
  {"status": 302, "location": "/next"}     redirect
  {"file": "pkg.tar.gz"}                   a file below ROOT/files
  {"body": "text", "status": 200}          literal body
  {"stall": 5}                             headers, then silence
  {"trickle": 100}                         headers, then one byte a second
  {"delay": 1, ...}                        waits that many seconds, then answers
Every request is appended to ROOT/requests.jsonl with its path and headers.
"""
import http.server
import json
import os
import ssl
import sys
import threading
import time


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def record(self):
        entry = {"path": self.path, "headers": {k.lower(): v for k, v in self.headers.items()}}
        with open(os.path.join(ROOT, "requests.jsonl"), "a") as log:
            log.write(json.dumps(entry) + "\n")

    def routes(self):
        try:
            with open(os.path.join(ROOT, "routes.json")) as f:
                return json.load(f)
        except FileNotFoundError:
            return {}

    def send_body(self, status, body, extra=None):
        self.send_response(status)
        for name, value in (extra or {}).items():
            self.send_header(name, value)
        if status not in (204, 304):
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if status not in (204, 304):
            self.wfile.write(body)

    def do_GET(self):
        self.record()
        routes = self.routes()
        path_only = self.path.split("?", 1)[0]
        route = routes.get(self.path, routes.get(path_only))
        if route is None:
            route = {"file": path_only.lstrip("/")}
        time.sleep(route.get("delay", 0))
        if "trickle" in route:
            self.send_response(200)
            self.send_header("Content-Length", str(route["trickle"]))
            self.end_headers()
            try:
                for _ in range(route["trickle"]):
                    self.wfile.write(b" ")
                    self.wfile.flush()
                    time.sleep(1)
            except OSError:
                pass  # the client gave up
            return
        if "stall" in route:
            self.send_response(200)
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.write(b"{")
            self.wfile.flush()
            time.sleep(route["stall"])
            return
        status = route.get("status", 200)
        headers = {}
        if "location" in route:
            headers["Location"] = route["location"]
        body = b""
        if "body" in route:
            body = route["body"].encode()
        elif "file" in route:
            name = os.path.join(ROOT, "files", route["file"])
            if not os.path.isfile(name):
                self.send_body(404, b"not found")
                return
            with open(name, "rb") as f:
                body = f.read()
        self.send_body(status, body, headers)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True


def main():
    global ROOT
    ROOT, cert, key, port_file = sys.argv[1:5]
    server = Server(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    with open(port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(port_file + ".tmp", port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
