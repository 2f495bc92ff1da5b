#!/usr/bin/python3
"""The servers behind https_fixture.py; runs until SIGTERM.

    test_servers.py <work dir> <ports file>

Every server listens on 127.0.0.1 and serves the same paths:
    GET  /hello            200, "hello\n", the request's User-Agent in X-Echo-User-Agent
    GET  /redirect         302 to /hello
    POST /echo             200, the request body back; method and X-Test in X-Echo-* headers
    GET  /large?bytes=N    200 with N bytes
    GET  /trickle-body     200 announcing 100000 bytes, then one byte every 100 ms
    GET  /trickle-headers  a header line that grows by one byte every 100 ms and never ends
    GET  /silent           reads the request and never answers
"""
import http.server
import os
import signal
import socket
import ssl
import sys
import threading
import time
import urllib.parse


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        sys.stderr.write("%s %s\n" % (self.server.name, fmt % args))

    def reply(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)

    def trickle(self, first):
        self.wfile.write(first)
        self.wfile.flush()
        while True:
            time.sleep(0.1)
            self.wfile.write(b"a")
            self.wfile.flush()

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path == "/hello":
            self.reply(200, b"hello\n", [("Content-Type", "text/plain; charset=utf-8"),
                                          ("X-Echo-User-Agent", self.headers.get("User-Agent", "")),
                                          ("X-Server", self.server.name)])
        elif url.path == "/redirect":
            self.reply(302, b"", [("Location", "/hello")])
        elif url.path == "/large":
            size = int(urllib.parse.parse_qs(url.query).get("bytes", ["0"])[0])
            self.send_response(200)
            self.send_header("Content-Length", str(size))
            self.send_header("Connection", "close")
            self.end_headers()
            block = bytes(range(256)) * 256
            while size > 0:
                chunk = block[:min(size, len(block))]
                self.wfile.write(chunk)
                size -= len(chunk)
        elif url.path == "/trickle-body":
            self.trickle(b"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nConnection: close\r\n\r\n")
        elif url.path == "/trickle-headers":
            self.trickle(b"HTTP/1.1 200 OK\r\nX-Slow: ")
        elif url.path == "/silent":
            while True:
                time.sleep(3600)
        else:
            self.reply(404, b"not found\n")

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length) if length > 0 else b""
        if self.path == "/echo":
            self.reply(200, body, [("X-Echo-Method", self.command),
                                   ("X-Echo-Test", self.headers.get("X-Test", ""))])
        else:
            self.reply(404, b"not found\n")


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, name, tls=None):
        self.name = name
        self.tls = tls
        super().__init__(("127.0.0.1", 0), Handler)

    def finish_request(self, request, client_address):
        # The handshake runs on the connection's own thread, so a stalled client blocks no other.
        if self.tls is not None:
            request.settimeout(30)
            try:
                request = self.tls.wrap_socket(request, server_side=True)
            except (ssl.SSLError, OSError) as e:
                sys.stderr.write("%s handshake failed: %s\n" % (self.name, e))
                return
            request.settimeout(None)
        super().finish_request(request, client_address)

    def handle_error(self, request, client_address):
        sys.stderr.write("%s connection from %s ended: %s\n" % (self.name, client_address, sys.exc_info()[1]))


def tls_context(work, stem):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(work, stem + ".crt"), os.path.join(work, stem + ".key"))
    return context


def closed_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def main():
    work, ports_file = sys.argv[1], sys.argv[2]
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    servers = {
        "HTTP_PORT": Server("http"),
        "HTTPS_PORT": Server("https", tls_context(work, "localhost")),
        "HTTPS_UNTRUSTED_PORT": Server("https-untrusted", tls_context(work, "untrusted")),
        "HTTPS_WRONG_HOST_PORT": Server("https-wrong-host", tls_context(work, "wrong-host")),
    }
    for server in servers.values():
        threading.Thread(target=server.serve_forever, daemon=True).start()
    ports = {name: server.server_address[1] for name, server in servers.items()}
    ports["CLOSED_PORT"] = closed_port()
    tmp = ports_file + ".tmp"
    with open(tmp, "w") as f:
        f.write("".join("%s=%d\n" % item for item in ports.items()))
    os.rename(tmp, ports_file)
    while True:
        time.sleep(3600)


if __name__ == "__main__":
    main()
