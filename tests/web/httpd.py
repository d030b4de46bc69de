#!/usr/bin/env python3
"""Local HTTP(S) server for the web tests, benchmarks and the demo.

Listens on 127.0.0.1 at a port the system picks and prints that port on its
first line of output. Routes:
  /body/N         200 with N bytes, byte i being i % 251
  /status/N       status N with the body "status N"
  /redirect/N     302 to /body/N
  /slow           a 1,000,000-byte body sent one byte every 0.1 s
  /echo           the request body sent back (any verb)
  /echoheaders    the request's header lines sent back
  anything else   a file below --root, when given
Options: --tls CERT KEY serves HTTPS; --root DIR serves files; --idle S
sets how long the server waits for a request before it exits by itself
(60 s unless given); its owner ends it by PID.
"""
import argparse
import http.server
import os
import ssl
import sys
import threading
import time

IDLE_SECONDS = 60
PATTERN = bytes(i % 251 for i in range(251 * 4096))
last_request = time.monotonic()


class Handler(http.server.BaseHTTPRequestHandler):
    root = None

    def log_message(self, *args):
        pass

    def reply(self, status, body, headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def send_body(self, size):
        self.send_response(200)
        self.send_header("Content-Length", str(size))
        self.end_headers()
        offset = 0
        while offset < size:
            start = offset % 251
            chunk = PATTERN[start:start + min(size - offset, len(PATTERN) - 251)]
            self.wfile.write(chunk)
            offset += len(chunk)

    def send_slow(self):
        self.send_response(200)
        self.send_header("Content-Length", "1000000")
        self.end_headers()
        for _ in range(600):
            self.wfile.write(b"s")
            self.wfile.flush()
            time.sleep(0.1)

    def send_file(self):
        if not self.root:
            return self.reply(404, b"no such file")
        path = os.path.realpath(os.path.join(self.root, self.path.split("?")[0].lstrip("/")))
        if not path.startswith(os.path.realpath(self.root) + os.sep) or not os.path.isfile(path):
            return self.reply(404, b"no such file")
        with open(path, "rb") as f:
            self.reply(200, f.read())

    def number(self, prefix):
        try:
            return int(self.path[len(prefix):].split("?")[0])
        except ValueError:
            return -1

    def handle_any(self):
        global last_request
        last_request = time.monotonic()
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        path = self.path.split("?")[0]
        try:
            if path.startswith("/body/") and self.number("/body/") >= 0:
                self.send_body(self.number("/body/"))
            elif path.startswith("/status/") and 100 <= self.number("/status/") <= 599:
                code = self.number("/status/")
                self.reply(code, b"status %d" % code)
            elif path.startswith("/redirect/"):
                self.reply(302, b"moved", [("Location", "/body/%d" % self.number("/redirect/"))])
            elif path == "/slow":
                self.send_slow()
            elif path == "/echo":
                self.reply(200, body)
            elif path == "/echoheaders":
                self.reply(200, str(self.headers).encode())
            else:
                self.send_file()
        except (BrokenPipeError, ConnectionResetError):
            pass

    do_GET = do_POST = do_PUT = handle_any


def exit_when_idle(idle_seconds):
    while time.monotonic() - last_request < idle_seconds:
        time.sleep(1)
    os._exit(0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    parser.add_argument("--root")
    parser.add_argument("--idle", type=float, default=IDLE_SECONDS)
    args = parser.parse_args()
    Handler.root = args.root
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if args.tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls[0], args.tls[1])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    threading.Thread(target=exit_when_idle, args=(args.idle,), daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
