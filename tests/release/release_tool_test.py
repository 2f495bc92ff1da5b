"""tools/release.py on real files: keys, packages and manifests, and what it refuses.

Run natively by CTest with Debian's /usr/bin/python3 -m pytest. That the updater installs what
the tool makes is checked by the updater's own tests under Wine.
"""
import base64
import hashlib
import importlib.util
import json
import os
import subprocess
import sys
import zipfile

import pytest
from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import ed25519

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "release.py")
REPO = os.path.realpath(os.path.join(os.path.dirname(TOOL), ".."))
HOST = "updates.torvanel.olvex.de"
MEMBER_LIMIT = 104_857_600
IDENTITY = b'{\n  "product": "Torvanel Development Tool",\n  "version": "%s"\n}\n'


def run(*args):
    return subprocess.run([sys.executable, TOOL, *map(str, args)], capture_output=True, text=True)


def settings(stdout):
    values = dict(line.split("=", 1) for line in stdout.splitlines() if "=" in line)
    return values["TORVANEL_UPDATE_PUBLIC_KEY"], values["TORVANEL_UPDATE_KEY_ID"]


def write_tree(root, files):
    for name, content in files.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(content)


RELEASE_TREE = {
    "logo.png": b"png",
    "VERSION": b"5.1.8\n",
    "update-package.json": IDENTITY % b"5.1.8",
    "Uninstall.exe": b"MZ uninstall",
    "app.ico": b"ico",
    "LICENSE.txt": b"MIT",
    "TorvanelDevelopmentTool.exe": b"MZ launcher",
    "TorvanelDevelopmentToolUpdater.exe": b"MZ updater",
    "server/termspawn.exe": b"MZ termspawn",
    "server/torvanel-runtime.jar": b"PK jar" * 1000,
    "desktop/app/index.html": b"<html>",
}


@pytest.fixture(scope="module")
def key(tmp_path_factory):
    path = tmp_path_factory.mktemp("key") / "update.pem"
    result = run("keygen", path)
    assert result.returncode == 0, result.stderr
    return path, *settings(result.stdout)


@pytest.fixture
def release(tmp_path):
    root = tmp_path / "release"
    write_tree(root, RELEASE_TREE)
    return root


def test_keygen_writes_a_private_pem_and_prints_the_build_settings(key, tmp_path):
    path, spki, key_id = key
    assert os.stat(path).st_mode & 0o777 == 0o600
    private = serialization.load_pem_private_key(path.read_bytes(), password=None)
    der = private.public_key().public_bytes(serialization.Encoding.DER,
                                            serialization.PublicFormat.SubjectPublicKeyInfo)
    assert len(spki) == 60 and base64.b64decode(spki) == der and len(der) == 44
    assert len(key_id) == 28 and key_id == base64.b64encode(hashlib.sha256(der).digest()[:21]).decode()
    again = run("public-key", path)
    assert again.returncode == 0 and settings(again.stdout) == (spki, key_id)

    raw = tmp_path / "seed.raw"
    raw.write_bytes(private.private_bytes(serialization.Encoding.Raw, serialization.PrivateFormat.Raw,
                                          serialization.NoEncryption()))
    assert settings(run("public-key", raw).stdout) == (spki, key_id)


@pytest.mark.parametrize("where", ["repo", "existing"])
def test_keygen_refuses_a_path_in_the_repository_or_an_existing_file(where, key):
    path = os.path.join(REPO, "build", "release-test-key.pem") if where == "repo" else key[0]
    before = open(path, "rb").read() if os.path.exists(path) else None
    result = run("keygen", path)
    assert result.returncode == 1 and "release:" in result.stderr
    after = open(path, "rb").read() if os.path.exists(path) else None
    assert after == before


def test_package_holds_the_allowed_members_and_a_fresh_identity(release, tmp_path):
    out = tmp_path / "update.zip"
    result = run("package", release, out)
    assert result.returncode == 0, result.stderr
    with zipfile.ZipFile(out) as archive:
        infos = archive.infolist()
        names = [i.filename for i in infos]
        assert names == ["app.ico", "logo.png", "LICENSE.txt", "Uninstall.exe", "update-package.json",
                         "TorvanelDevelopmentTool.exe", "TorvanelDevelopmentToolUpdater.exe",
                         "desktop/app/index.html", "server/termspawn.exe", "server/torvanel-runtime.jar"]
        assert all(i.compress_type == zipfile.ZIP_DEFLATED and i.date_time == (2026, 1, 1, 0, 0, 0) for i in infos)
        assert archive.read("update-package.json") == IDENTITY % b"5.1.8"
        for name in names:
            if name != "update-package.json":
                assert archive.read(name) == RELEASE_TREE[name]

    with_version = tmp_path / "other.zip"
    assert run("package", release, with_version, "--version", "5.2.0-rc1").returncode == 0
    with zipfile.ZipFile(with_version) as archive:
        assert archive.read("update-package.json") == IDENTITY % b"5.2.0-rc1"


def test_package_is_the_same_bytes_from_a_payload_zip_and_on_every_run(release, tmp_path):
    first, second, from_zip = tmp_path / "1.zip", tmp_path / "2.zip", tmp_path / "3.zip"
    assert run("package", release, first).returncode == 0
    for path in release.rglob("*"):
        os.utime(path, (1_000_000_000, 1_000_000_000))
    assert run("package", release, second).returncode == 0
    payload = tmp_path / "payload" / "payload.zip"
    payload.parent.mkdir()
    with zipfile.ZipFile(payload, "w", zipfile.ZIP_DEFLATED) as archive:
        for name in reversed(list(RELEASE_TREE)):
            info = zipfile.ZipInfo(name, (2020, 5, 6, 7, 8, 10))
            # The permission bits that the payload records are kept.
            info.external_attr = (0o100755 if name.endswith(".exe") and "/" not in name else 0o100644) << 16
            archive.writestr(info, RELEASE_TREE[name])
    # A build folder is found through its payload/payload.zip.
    assert run("package", tmp_path, from_zip).returncode == 0
    assert first.read_bytes() == second.read_bytes() == from_zip.read_bytes()


@pytest.mark.parametrize("name", ["Server/x.jar", "Update-package.json", "runtime/bin/java.exe",
                                  "lib/rhino-1.9.1.jar", "desktop/x.txt", "readme.txt"])
def test_package_refuses_a_member_off_the_allow_list(release, tmp_path, name):
    write_tree(release, {name: b"x"})
    out = tmp_path / "update.zip"
    result = run("package", release, out)
    assert result.returncode == 1 and name in result.stderr
    assert not out.exists() and not (tmp_path / "update.zip.part").exists()


@pytest.mark.parametrize("size, refused", [(MEMBER_LIMIT - 1, False), (MEMBER_LIMIT, True)])
def test_package_refuses_a_member_at_the_member_cap(release, tmp_path, size, refused):
    with open(release / "server" / "big.bin", "wb") as f:
        f.truncate(size)
    out = tmp_path / "update.zip"
    result = run("package", release, out)
    assert (result.returncode == 1) == refused, result.stderr
    assert out.exists() != refused
    if refused:
        assert "server/big.bin" in result.stderr


def load_tool():
    spec = importlib.util.spec_from_file_location("release_tool", TOOL)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def test_package_refuses_a_package_at_the_size_limit(release, tmp_path, monkeypatch):
    # A package of 300 MiB takes too long to make here: the limit is lowered to the size of
    # this package, whose bytes the tool makes the same on every run.
    reference = tmp_path / "reference.zip"
    assert run("package", release, reference).returncode == 0
    size = reference.stat().st_size
    tool = load_tool()
    for limit, refused in [(size + 1, False), (size, True)]:
        monkeypatch.setattr(tool, "PACKAGE_LIMIT", limit)
        out = tmp_path / f"limit-{limit}.zip"
        assert (tool.main(["package", str(release), str(out)]) == 1) == refused
        assert out.exists() != refused


def signed_text(document):
    return ("product=%s\nversion=%s\nminVersion=%s\nurl=%s\nsha256=%s\nmandatory=%s\n" % (
        document["product"], document["version"], document["minVersion"], document["url"],
        document["sha256"].lower(), "true" if document["mandatory"] else "false")).encode()


@pytest.fixture
def package(release, tmp_path):
    out = tmp_path / "update.zip"
    assert run("package", release, out).returncode == 0
    return out


@pytest.mark.parametrize("key_form", ["pem", "raw"])
def test_manifest_verifies_against_the_printed_public_key(key, package, tmp_path, key_form):
    path, spki, key_id = key
    if key_form == "raw":
        private = serialization.load_pem_private_key(path.read_bytes(), password=None)
        path = tmp_path / "seed.raw"
        path.write_bytes(private.private_bytes(serialization.Encoding.Raw, serialization.PrivateFormat.Raw,
                                               serialization.NoEncryption()))
    url = "https://%s/5.1.8/update.zip" % HOST
    out = tmp_path / "update.json"
    result = run("manifest", package, url, path, out, "--min-version", "5.1", "--notes", "Fehler behoben",
                 "--notes", "Schneller")
    assert result.returncode == 0, result.stderr
    document = json.loads(out.read_text(encoding="utf-8"))
    assert document["product"] == "Torvanel Development Tool"
    assert document["version"] == "5.1.8" and document["minVersion"] == "5.1" and document["url"] == url
    assert document["sha256"] == hashlib.sha256(package.read_bytes()).hexdigest()
    assert document["size"] == package.stat().st_size
    assert document["mandatory"] is False and document["notes"] == ["Fehler behoben", "Schneller"]
    assert document["signatureAlgorithm"] == "Ed25519" and document["keyId"] == key_id
    signature = base64.b64decode(document["signature"], validate=True)
    assert len(signature) == 64 and document["signature"].endswith("=")

    public = serialization.load_der_public_key(base64.b64decode(spki))
    assert isinstance(public, ed25519.Ed25519PublicKey)
    public.verify(signature, signed_text(document))
    tampered = dict(document, version="5.1.9")
    with pytest.raises(Exception):
        public.verify(signature, signed_text(tampered))
    assert path.read_bytes() not in out.read_bytes()


@pytest.mark.parametrize("url, accepted", [
    ("https://%s/update.zip" % HOST, True),
    ("HTTPS://%s:8443/x/update.zip?v=1" % HOST.upper(), True),
    ("http://%s/update.zip" % HOST, False),
    ("https://example.org/update.zip", False),
    ("https://%s.example.org/update.zip" % HOST, False),
    ("https://example.org/%s/update.zip" % HOST, False),
    ("ftp://%s/update.zip" % HOST, False),
    # The updater's URL parser refuses what Python's urlsplit would quietly mend or accept.
    ("https://%s/a\tb.zip" % HOST, False),
    ("https://%s/a b.zip" % HOST, False),
    ("https://%s/u.zip\x1f" % HOST, False),
    ("https://%s:0/u.zip" % HOST, False),
    ("https://%s:99999/u.zip" % HOST, False),
    ("https://%s/u.zip\u00a0" % HOST, False),
])
def test_manifest_refuses_a_url_off_the_update_host(key, package, tmp_path, url, accepted):
    out = tmp_path / "update.json"
    result = run("manifest", package, url, key[0], out)
    assert (result.returncode == 0) == accepted, result.stderr
    assert out.exists() == accepted


def test_manifest_takes_the_update_host_of_the_build(key, package, tmp_path):
    out = tmp_path / "update.json"
    assert run("manifest", package, "https://localhost/packages/update.zip", key[0], out,
               "--host", "localhost").returncode == 0
    assert run("manifest", package, "https://%s/update.zip" % HOST, key[0], tmp_path / "other.json",
               "--host", "localhost").returncode == 1


@pytest.mark.parametrize("members", [
    {"update-package.json": IDENTITY % b"5.1.8", "VERSION": b"5.1.8\n"},
    {"update-package.json": IDENTITY % b"5.1.8", "server/../VERSION": b"5.1.8\n"},
    {"server/a.jar": b"a"},
    {"update-package.json": b'{"product": "Anderes Produkt", "version": "1.0"}'},
])
def test_manifest_refuses_a_package_the_updater_refuses(key, tmp_path, members):
    package = tmp_path / "update.zip"
    with zipfile.ZipFile(package, "w") as archive:
        for name, content in members.items():
            archive.writestr(name, content)
    out = tmp_path / "update.json"
    assert run("manifest", package, "https://%s/u.zip" % HOST, key[0], out).returncode == 1
    assert not out.exists()


def test_manifest_refuses_a_package_at_the_size_limit(key, tmp_path):
    package = tmp_path / "update.zip"
    with open(package, "wb") as f:
        f.truncate(314_572_800)
    result = run("manifest", package, "https://%s/u.zip" % HOST, key[0], tmp_path / "update.json")
    assert result.returncode == 1 and "314572800" in result.stderr


def test_update_makes_package_and_manifest_in_one_run(key, release, tmp_path):
    folder = tmp_path / "out"
    url = "https://localhost/packages/update.zip"
    result = run("update", release, url, key[0], folder, "--version", "5.1.9", "--host", "localhost")
    assert result.returncode == 0, result.stderr
    assert settings(result.stdout) == (key[1], key[2])
    document = json.loads((folder / "update.json").read_text(encoding="utf-8"))
    package = (folder / "update.zip").read_bytes()
    assert document["version"] == "5.1.9" and document["url"] == url
    assert document["sha256"] == hashlib.sha256(package).hexdigest()

    refused = tmp_path / "refused"
    assert run("update", release, "https://example.org/u.zip", key[0], refused).returncode == 1
    assert not refused.exists()


@pytest.mark.parametrize("folder, accepted", [("tools", False), ("build", True)])
def test_manifest_reads_a_key_in_the_working_tree_only_from_an_ignored_folder(key, package, tmp_path, folder, accepted):
    inside = os.path.join(REPO, folder, ".release-tool-test-key-%d.pem" % os.getpid())
    os.makedirs(os.path.dirname(inside), exist_ok=True)
    try:
        with open(inside, "wb") as f:
            f.write(key[0].read_bytes())
        out = tmp_path / "update.json"
        result = run("manifest", package, "https://%s/u.zip" % HOST, inside, out)
        assert (result.returncode == 0) == accepted, result.stderr
        assert out.exists() == accepted
    finally:
        os.remove(inside)


def write_package(path, members):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, content in members.items():
            archive.writestr(name, content)


def test_manifest_takes_member_names_the_way_the_updater_cleans_them(key, tmp_path):
    package = tmp_path / "update.zip"
    write_package(package, {"update-package.json": IDENTITY % b"5.1.8", "./server/a.jar": b"a",
                            "server\\b.jar": b"b", "/server/c.jar": b"c"})
    result = run("manifest", package, "https://%s/u.zip" % HOST, key[0], tmp_path / "update.json")
    assert result.returncode == 0, result.stderr


def test_manifest_reads_the_version_the_updater_reads(key, tmp_path):
    # The updater's JSON object sorts its keys, so "version" is read last whatever the order.
    package = tmp_path / "update.zip"
    write_package(package, {"update-package.json": b'{"product": "Torvanel Development Tool", '
                                                   b'"version": "5.1.8", "Version": "5.1.9"}'})
    out = tmp_path / "update.json"
    assert run("manifest", package, "https://%s/u.zip" % HOST, key[0], out).returncode == 0
    assert json.loads(out.read_text(encoding="utf-8"))["version"] == "5.1.8"


def test_manifest_refuses_a_member_whose_crc_does_not_match(key, tmp_path):
    package = tmp_path / "update.zip"
    write_package(package, {"update-package.json": IDENTITY % b"5.1.8", "server/a.jar": b"jar content"})
    data = bytearray(package.read_bytes())
    with zipfile.ZipFile(package) as archive:
        info = archive.getinfo("server/a.jar")
    local_crc = info.header_offset + 14
    data[local_crc:local_crc + 4] = (info.CRC ^ 1).to_bytes(4, "little")
    central = data.rindex(b"PK\x01\x02")  # the last member's directory entry
    data[central + 16:central + 20] = (info.CRC ^ 1).to_bytes(4, "little")
    package.write_bytes(bytes(data))
    result = run("manifest", package, "https://%s/u.zip" % HOST, key[0], tmp_path / "update.json")
    assert result.returncode == 1 and "CRC" in result.stderr


@pytest.mark.parametrize("version", ["5.1.8\x1f", "\x1c5.1.8", "5.1.8\nminVersion=", " "])
def test_update_refuses_a_version_without_a_clear_signed_text(key, release, tmp_path, version):
    folder = tmp_path / "out"
    result = run("update", release, "https://%s/u.zip" % HOST, key[0], folder, "--version", version)
    assert result.returncode == 1
    assert not (folder / "update.zip").exists() and not (folder / "update.json").exists()


def test_update_writes_no_package_when_the_manifest_cannot_be_signed(release, tmp_path):
    folder = tmp_path / "out"
    not_a_key = tmp_path / "key.pem"
    not_a_key.write_bytes(b"not a key")
    result = run("update", release, "https://%s/u.zip" % HOST, not_a_key, folder)
    assert result.returncode == 1
    assert not (folder / "update.zip").exists() and not (folder / "update.json").exists()


@pytest.mark.parametrize("names", [["server/a.jar", "server/A.jar"], ["server/a.jar", "server/a.jar."],
                                   ["server/nul.txt"], ["server/a:b.jar"]])
def test_package_refuses_members_that_are_no_plain_file_of_their_own(tmp_path, names):
    payload = tmp_path / "payload.zip"
    with zipfile.ZipFile(payload, "w") as archive:
        archive.writestr("update-package.json", IDENTITY % b"5.1.8")
        for name in names:
            archive.writestr(name, b"x")
    out = tmp_path / "update.zip"
    result = run("package", payload, out)
    assert result.returncode == 1 and "release:" in result.stderr
    assert not out.exists()
