#!/usr/bin/python3
"""Stand-ins of the Adoptium API, the two Maven Central hosts and the update server for the tests.

    setup_servers.py start <harness dir>   starts the server (fixtures "setup-servers" and
                                           "update-server": one server for both)
    setup_servers.py stop <harness dir>    stops it and removes its files
    setup_servers.py serve <work dir>      the server itself; runs until SIGTERM

One HTTPS server on 127.0.0.1:443 with a certificate for localhost and 127.0.0.1 from the
throwaway CA of the fixture "https", which trusts it for the run. The test preset points
the Adoptium API and the primary Maven host at "localhost" and the secondary Maven host at
"127.0.0.1"; the server tells them apart by the Host header. Only one such server can run on the
machine: run ctest under `flock /tmp/torvanel-ports.lock`.

Scenario folder
---------------
Tests choose the behaviour per case by writing files into the scenario folder, whose Windows path
reaches them as TORVANEL_SETUP_SCENARIO_DIR (the Linux path is <harness dir>/setup-servers/
scenario). The server reads the files at every request; a missing file means the default. Tests
start each case by deleting every file in the folder. Tests that use the folder share it, so they
carry the CTest RESOURCE_LOCK "setup-scenario".

  requests.log   written by the server: one line per request, before it is answered:
                 "<host>\t<method>\t<path with query>\t<User-Agent>\n" (host without port,
                 empty User-Agent when the request had none)
  api-status     the Adoptium API's status code in decimal (default 200), or "close": the
                 connection is closed without an answer
  api-body       the Adoptium API's answer body, bytes as they are. Default: one asset whose link
                 is https://localhost/runtime.zip and whose checksum and size are those of
                 runtime.zip (checksum of no bytes when it is missing)
  runtime.zip    served at /runtime.zip on either host (404 when missing)
  runtime-options  how /runtime.zip is served, in the form of a query: see "Options" below
  maven-localhost, maven-127.0.0.1
                 how that Maven host answers the Rhino path
                 /maven2/org/mozilla/rhino/1.9.1/rhino-1.9.1.jar:
                   ok        the Rhino stand-in jar (default)
                   wrong     bytes of the same length with another digest
                   close     closes the connection without an answer (the host is unreachable)
                   truncate  announces the whole jar, sends half of it and closes
                   slow      the jar in 64 KiB pieces, 200 ms apart
                   <number>  that status code with a short body

Update server (the update host of the test preset is "localhost"; either host name answers):
  update.json    served at /update.json (404 when missing)
  update-options how /update.json is served (Options below)
  <name>         served at /packages/<name>, e.g. the package update.zip at
                 https://localhost/packages/update.zip (404 when missing; <name> is one plain
                 file name)
  package-options  how /packages/<name> is served (Options below)
The env.d file also exports the folder as TORVANEL_UPDATE_SCENARIO_DIR for the updater tests; they
share the folder with the setup tests, so they carry the RESOURCE_LOCK "setup-scenario" too.

Generic download: GET /download?<options> on either host serves <bytes> bytes of the pattern
byte(i) = i mod 251 (i counted from 0), shaped by the same options.

Options (a query: name=value joined by "&"):
  status=N       status code (default 200); 204 sends no body
  bytes=N        /download only: body size (default 0)
  length=0       no Content-Length: the body ends when the connection closes
  pauseMs=M      sleep M ms after every pauseEvery bytes (default pauseEvery=65536)
  pauseEvery=B
  truncate=B     announce the whole body, send only its first B bytes, then close

Rhino stand-in jar: 40,000 lines "rhino 1.9.1 stand-in, line %06d\n" (i from 0), 1,360,000 bytes;
its SHA-256, TORVANEL_RHINO_SHA256 of the test preset, is
1bb6c6669eb0ac807c7f1db869870dd1dc456c80fa69ef18e15228d45d05159c (`setup_servers.py digest`).
"""
import hashlib
import http.server
import json
import os
import re
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse

PORT = 443
ENV_FILE = "setup-servers.sh"
RHINO_PATH = "/maven2/org/mozilla/rhino/1.9.1/rhino-1.9.1.jar"
API_PREFIX = "/v3/assets/"
PIECE = 64 * 1024
PACKAGE_PREFIX = "/packages/"
SCENARIO_NAME = re.compile(r"[A-Za-z0-9_][A-Za-z0-9_.-]*")


def rhino_jar():
    return b"".join(b"rhino 1.9.1 stand-in, line %06d\n" % i for i in range(40000))


def pattern(size):
    block = bytes(i % 251 for i in range(251 * 261))  # 65,511 bytes: a whole number of periods
    whole, rest = divmod(size, len(block))
    return block * whole + block[:rest]


class Scenario:
    def __init__(self, folder):
        self.folder = folder
        self.lock = threading.Lock()

    def path(self, name):
        return os.path.join(self.folder, name)

    def read(self, name):
        try:
            with open(self.path(name), "rb") as f:
                return f.read()
        except FileNotFoundError:
            return None

    def text(self, name, default):
        data = self.read(name)
        return default if data is None else data.decode("utf-8").strip()

    def record(self, host, method, path, user_agent):
        line = "%s\t%s\t%s\t%s\n" % (host, method, path, user_agent)
        with self.lock:
            os.makedirs(self.folder, exist_ok=True)
            with open(self.path("requests.log"), "a", encoding="utf-8") as f:
                f.write(line)

    def default_api_body(self):
        digest, size = hashlib.sha256(), 0
        try:
            with open(self.path("runtime.zip"), "rb") as f:
                for piece in iter(lambda: f.read(1 << 20), b""):
                    digest.update(piece)
                    size += len(piece)
        except FileNotFoundError:
            pass
        return json.dumps([{
            "binary": {"package": {
                "checksum": digest.hexdigest(),
                "link": "https://localhost/runtime.zip",
                "name": "OpenJDK21U-jre_x64_windows_hotspot_21.0.5_11.zip",
                "size": size}},
            "release_name": "jdk-21.0.5+11"}]).encode()


def parse_options(text):
    options = {}
    for name, value in urllib.parse.parse_qsl(text or ""):
        options[name] = int(value)
    return options


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        sys.stderr.write("setup-servers %s\n" % (fmt % args))

    @property
    def scenario(self):
        return self.server.scenario

    def close_now(self):
        self.close_connection = True
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def head(self, status, length, content_type="application/octet-stream"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        if length is not None and status != 204:
            self.send_header("Content-Length", str(length))
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True

    def send_pieces(self, pieces, options):
        """Sends an iterable of byte pieces under the pause and truncate options."""
        pause = options.get("pauseMs", 0) / 1000.0
        every = options.get("pauseEvery", PIECE)
        limit = options.get("truncate")
        sent, since_pause = 0, 0
        for piece in pieces:
            while piece:
                take = len(piece)
                if pause > 0:
                    take = min(take, every - since_pause)
                if limit is not None:
                    take = min(take, limit - sent)
                if take <= 0:
                    break
                self.wfile.write(piece[:take])
                piece = piece[take:]
                sent += take
                since_pause += take
                if pause > 0 and since_pause >= every:
                    self.wfile.flush()
                    time.sleep(pause)
                    since_pause = 0
            if limit is not None and sent >= limit:
                self.wfile.flush()
                self.close_now()
                return

    def serve_body(self, size, pieces, options):
        status = options.get("status", 200)
        announce = None if options.get("length", 1) == 0 else size
        self.head(status, announce)
        if status != 204:
            self.send_pieces(pieces, options)

    def file_pieces(self, path):
        with open(path, "rb") as f:
            for piece in iter(lambda: f.read(PIECE), b""):
                yield piece

    def do_GET(self):
        host = re.sub(r":\d+$", "", self.headers.get("Host") or "").lower()
        self.scenario.record(host, self.command, self.path, self.headers.get("User-Agent", ""))
        url = urllib.parse.urlsplit(self.path)
        if url.path.startswith(API_PREFIX) and host == "localhost":
            self.adoptium_api()
        elif url.path == RHINO_PATH and host in ("localhost", "127.0.0.1"):
            self.maven(host)
        elif url.path == "/runtime.zip":
            self.scenario_file("runtime.zip", "runtime-options")
        elif url.path == "/update.json":
            self.scenario_file("update.json", "update-options")
        elif url.path.startswith(PACKAGE_PREFIX) and SCENARIO_NAME.fullmatch(url.path[len(PACKAGE_PREFIX):]):
            self.scenario_file(url.path[len(PACKAGE_PREFIX):], "package-options")
        elif url.path == "/download":
            options = parse_options(url.query)
            size = options.get("bytes", 0)
            self.serve_body(size, [pattern(size)], options)
        else:
            self.head(404, 10, "text/plain")
            self.wfile.write(b"not found\n")

    def scenario_file(self, name, options_name):
        path = self.scenario.path(name)
        if not os.path.isfile(path):
            self.head(404, 10, "text/plain")
            self.wfile.write(b"not found\n")
            return
        options = parse_options(self.scenario.text(options_name, ""))
        self.serve_body(os.path.getsize(path), self.file_pieces(path), options)

    def adoptium_api(self):
        status = self.scenario.text("api-status", "200")
        if status == "close":
            self.close_now()
            return
        body = self.scenario.read("api-body")
        if body is None:
            body = self.scenario.default_api_body()
        self.head(int(status), len(body), "application/json")
        if int(status) != 204:
            self.wfile.write(body)

    def maven(self, host):
        mode = self.scenario.text("maven-" + host, "ok")
        jar = self.server.rhino
        if mode == "close":
            self.close_now()
        elif mode == "ok":
            self.serve_body(len(jar), [jar], {})
        elif mode == "wrong":
            self.serve_body(len(jar), [jar[:-1] + b"?"], {})
        elif mode == "truncate":
            self.serve_body(len(jar), [jar], {"truncate": len(jar) // 2})
        elif mode == "slow":
            self.serve_body(len(jar), [jar], {"pauseMs": 200})
        elif re.fullmatch(r"\d{3}", mode):
            body = b"maven stand-in: %s\n" % mode.encode()
            self.head(int(mode), len(body), "text/plain")
            if int(mode) != 204:
                self.wfile.write(body)
        else:
            body = b"unknown mode in maven-%s: %s\n" % (host.encode(), mode.encode())
            self.head(500, len(body), "text/plain")
            self.wfile.write(body)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, tls, scenario):
        self.tls = tls
        self.scenario = scenario
        self.rhino = rhino_jar()
        super().__init__(("127.0.0.1", PORT), Handler)

    def finish_request(self, request, client_address):
        # The handshake runs on the connection's own thread, so a stalled client blocks no other.
        request.settimeout(30)
        try:
            request = self.tls.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError) as e:
            sys.stderr.write("setup-servers handshake failed: %s\n" % e)
            return
        request.settimeout(None)
        super().finish_request(request, client_address)

    def handle_error(self, request, client_address):
        sys.stderr.write("setup-servers connection from %s ended: %s\n" % (client_address, sys.exc_info()[1]))


def make_certificate(tls_dir, work):
    """A server certificate from the run's trusted CA for both host names. Wine's check of a
    host that is an IP address compares it with the DNS names only, so 127.0.0.1 is there both
    as an IP address (what Windows reads) and as a DNS name (what Wine reads)."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    from cryptography import x509
    from cryptography.hazmat.primitives import serialization
    import https_fixture
    with open(os.path.join(tls_dir, "ca.key"), "rb") as f:
        ca_key = serialization.load_pem_private_key(f.read(), password=None)
    with open(os.path.join(tls_dir, "ca.crt"), "rb") as f:
        ca_cert = x509.load_pem_x509_certificate(f.read())
    key, cert = https_fixture.make_server_cert(ca_key, ca_cert, ["localhost", "127.0.0.1"], ["127.0.0.1"])
    https_fixture.write_key(os.path.join(work, "server.key"), key)
    https_fixture.write_cert(os.path.join(work, "server.crt"), cert)


def serve(work):
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(work, "server.crt"), os.path.join(work, "server.key"))
    scenario = Scenario(os.path.join(work, "scenario"))
    try:
        server = Server(context, scenario)
    except OSError as e:
        sys.stderr.write("cannot listen on 127.0.0.1:%d: %s\n" % (PORT, e))
        return 1
    with open(os.path.join(work, "ready"), "w") as f:
        f.write("ready\n")
    server.serve_forever()
    return 0


def tls_dir_of(harness):
    """The folder with localhost.crt/.key that the fixture "https" made for this run."""
    env = os.path.join(harness, "env.d", "http-servers.sh")
    if os.path.exists(env):
        with open(env) as f:
            for line in f:
                m = re.match(r"export TORVANEL_TEST_TLS_DIR=(.*)$", line.strip())
                if m:
                    return m.group(1).strip("'\"")
    return None


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def stop(harness):
    work = os.path.join(harness, "setup-servers")
    env_file = os.path.join(harness, "env.d", ENV_FILE)
    if os.path.exists(env_file):
        os.remove(env_file)
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import https_fixture
    https_fixture.stop_servers(work, "server.pid")
    shutil.rmtree(work, ignore_errors=True)


def start(harness):
    stop(harness)
    tls_dir = tls_dir_of(harness)
    if tls_dir is None or not os.path.exists(os.path.join(tls_dir, "localhost.crt")):
        sys.stderr.write("the fixture https has not run: no TORVANEL_TEST_TLS_DIR in %s/env.d\n" % harness)
        return 1
    work = os.path.join(harness, "setup-servers")
    os.makedirs(os.path.join(work, "scenario"))
    make_certificate(tls_dir, work)
    log = open(os.path.join(work, "server.log"), "wb")
    server = subprocess.Popen([sys.executable, os.path.abspath(__file__), "serve", work],
                              stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True,
                              close_fds=True)
    log.close()
    with open(os.path.join(work, "server.pid"), "w") as f:
        f.write(str(server.pid))
    for _ in range(100):
        if os.path.exists(os.path.join(work, "ready")) or server.poll() is not None:
            break
        time.sleep(0.1)
    if not os.path.exists(os.path.join(work, "ready")):
        with open(os.path.join(work, "server.log")) as f:
            sys.stderr.write(f.read())
        sys.stderr.write("setup servers did not start (is another test run holding 127.0.0.1:443? "
                         "run ctest under flock /tmp/torvanel-ports.lock)\n")
        stop(harness)
        return 1
    os.makedirs(os.path.join(harness, "env.d"), exist_ok=True)
    with open(os.path.join(harness, "env.d", ENV_FILE), "w") as f:
        f.write("export TORVANEL_SETUP_SCENARIO_DIR='%s'\n" % windows_path(os.path.join(work, "scenario")))
        f.write("export TORVANEL_UPDATE_SCENARIO_DIR='%s'\n" % windows_path(os.path.join(work, "scenario")))
    print("setup servers ready on 127.0.0.1:%d, scenario folder %s" % (PORT, os.path.join(work, "scenario")))
    return 0


def main():
    if len(sys.argv) == 2 and sys.argv[1] == "digest":
        print(hashlib.sha256(rhino_jar()).hexdigest())
        return 0
    if len(sys.argv) != 3 or sys.argv[1] not in ("start", "stop", "serve"):
        sys.stderr.write("usage: setup_servers.py start|stop <harness dir> | serve <work dir> | digest\n")
        return 2
    if sys.argv[1] == "serve":
        return serve(os.path.abspath(sys.argv[2]))
    harness = os.path.abspath(sys.argv[2])
    if sys.argv[1] == "start":
        return start(harness)
    stop(harness)
    print("setup servers stopped")
    return 0


if __name__ == "__main__":
    sys.exit(main())
