"""The update paths of tests/servers/setup_servers.py, served on a free loopback port.

The fixture itself listens on 127.0.0.1:443; here the same server class runs in-process on a port
of its own, so this check needs neither the port lock nor Wine.
"""
import os
import ssl
import sys
import threading
import urllib.error
import urllib.request

import pytest

SERVERS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "servers")
sys.path.insert(0, SERVERS)
import https_fixture  # noqa: E402
import setup_servers  # noqa: E402


@pytest.fixture(scope="module")
def server(tmp_path_factory):
    work = tmp_path_factory.mktemp("update-server")
    ca_key, ca_cert = https_fixture.make_ca("update server test CA")
    key, cert = https_fixture.make_server_cert(ca_key, ca_cert, ["localhost"], ["127.0.0.1"])
    https_fixture.write_key(str(work / "server.key"), key)
    https_fixture.write_cert(str(work / "server.crt"), cert)
    https_fixture.write_cert(str(work / "ca.crt"), ca_cert)
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(str(work / "server.crt"), str(work / "server.key"))
    scenario = work / "scenario"
    scenario.mkdir()
    setup_servers.PORT = 0
    instance = setup_servers.Server(tls, setup_servers.Scenario(str(scenario)))
    threading.Thread(target=instance.serve_forever, daemon=True).start()
    client = ssl.create_default_context(cafile=str(work / "ca.crt"))
    yield scenario, instance.server_address[1], client
    instance.shutdown()


def get(server, path):
    _, port, client = server
    try:
        with urllib.request.urlopen("https://localhost:%d%s" % (port, path), context=client, timeout=10) as reply:
            return reply.status, reply.read()
    except urllib.error.HTTPError as e:
        return e.code, b""


@pytest.fixture
def scenario(server):
    folder = server[0]
    for name in os.listdir(folder):
        os.remove(folder / name)
    return folder


def test_serves_the_manifest_and_packages_from_the_scenario_folder_and_logs_requests(server, scenario):
    assert get(server, "/update.json")[0] == 404
    (scenario / "update.json").write_bytes(b'{"version": "5.1.8"}')
    (scenario / "update.zip").write_bytes(bytes(range(256)) * 1000)
    assert get(server, "/update.json") == (200, b'{"version": "5.1.8"}')
    assert get(server, "/packages/update.zip") == (200, bytes(range(256)) * 1000)
    for path in ("/packages/missing.zip", "/packages/..%2Fupdate.json", "/packages/", "/update.zip"):
        assert get(server, path)[0] == 404, path
    log = (scenario / "requests.log").read_text(encoding="utf-8").splitlines()
    assert [line.split("\t")[:3] for line in log[:3]] == [
        ["localhost", "GET", "/update.json"], ["localhost", "GET", "/update.json"],
        ["localhost", "GET", "/packages/update.zip"]]


@pytest.mark.parametrize("options_file, options, path, expected_status, expected_length", [
    ("package-options", "status=206", "/packages/update.zip", 206, 4000),
    ("package-options", "status=204", "/packages/update.zip", 204, 0),
    ("update-options", "status=503", "/update.json", 503, 0),
    ("update-options", "length=0", "/update.json", 200, 20),
])
def test_options_shape_the_answers(server, scenario, options_file, options, path, expected_status, expected_length):
    (scenario / "update.json").write_bytes(b'{"version": "5.1.8"}')
    (scenario / "update.zip").write_bytes(b"z" * 4000)
    (scenario / options_file).write_text(options)
    status, body = get(server, path)
    assert (status, len(body)) == (expected_status, expected_length)
