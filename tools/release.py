#!/usr/bin/python3
"""Release tool: update keys, update packages and signed update manifests, made on Linux.

    release.py keygen <private key file>
        A new Ed25519 key pair. The private key is written as PEM (PKCS#8, mode 0600) to a path
        outside this repository; a path inside it is refused, and so is an existing file.
        Prints the build settings that pair with it:
            TORVANEL_UPDATE_PUBLIC_KEY=<Base64 of the SubjectPublicKeyInfo, 60 characters>
            TORVANEL_UPDATE_KEY_ID=<key id, 28 characters>
    release.py public-key <private key file>
        Prints the same two lines for an existing key.
    release.py package <payload.zip | release build folder | its bin folder | folder tree> <out update.zip>
                       [--version V]
        An update package: every allow-listed member of the release build (VERSION, which an
        update never replaces, is left out) and a fresh update-package.json with the version
        (--version, else the source's update-package.json, else its VERSION). Members are
        deflated, in a fixed order, with a fixed time: the same input gives the same bytes.
    release.py manifest <update.zip> <package URL> <private key file> <out update.json>
                        [--min-version V] [--notes TEXT]... [--mandatory] [--host HOST]
        The signed manifest for the package at that URL (https on the update host, --host,
        default updates.torvanel.olvex.de). The private key is PEM or the raw 32-byte seed, read
        from outside the repository (or from a folder that git ignores, such as a build folder
        with its test key); the two build settings of the key are printed as by keygen.
    release.py update <release build ...> <package URL> <private key file> <out folder>
                      [--version V] [--min-version V] [--notes TEXT]... [--mandatory] [--host HOST]
        Both in one run: <out folder>/update.zip and <out folder>/update.json.
    release.py check-settings <public key> <key id> <update host>
        For the ship preset's configure: the public key must be the Base64 of an Ed25519
        SubjectPublicKeyInfo (44 bytes, 60 characters), the key id that key's id, and the update
        host a host name that is neither empty nor this machine's loopback.
    release.py test-key <folder>
        For test builds only: makes <folder>/update-test-key.pem and update-test-key.raw (the
        32-byte seed) when they are missing and prints "<public key>;<key id>" (a CMake list).

The key id is the standard Base64 of the first 21 bytes of the SHA-256 of the DER
SubjectPublicKeyInfo: 28 characters without padding, the same for the same key everywhere.

Refusals are the updater's own (tools/update_rules.py reads packages, URLs and manifests the way
the updater does): a member name that is unsafe or off the allow-list once cleaned the updater's
way, a member of 104,857,600 bytes or more, a package of 314,572,800 bytes or more, a member
that is encrypted, packed by another method than stored or deflated, or fails its CRC-32, an
update-package.json that does not name the product, a package URL that is not https on the
update host or holds a blank, a control character or a bad port, and a signed value with a
control character. Exit code 0 on success, 1 on a refusal (the reason on standard error), 2 on
a usage error. Needs python3-cryptography from Debian (call /usr/bin/python3).
"""

import argparse
import base64
import hashlib
import io
import json
import os
import subprocess
import sys
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import update_rules as rules  # noqa: E402
from update_rules import PRODUCT, ROOT_FILES, Refused  # noqa: E402

DEFAULT_HOST = "updates.torvanel.olvex.de"
MEMBER_LIMIT = rules.MEMBER_LIMIT
PACKAGE_LIMIT = rules.PACKAGE_LIMIT
# In a release build but never replaced by an update: the updater refuses it.
NOT_UPDATED = ("VERSION",)
PROGRAMS_0755 = ("Uninstall.exe", "TorvanelDevelopmentTool.exe", "TorvanelDevelopmentToolUpdater.exe")
MEMBER_TIME = (2026, 1, 1, 0, 0, 0)
CREATOR_UNIX = 3
REGULAR_FILE = 0o100000
CHUNK = 1024 * 1024
REPO = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))


# Imported on first use: packing a package needs no python3-cryptography.
def ed25519():
    from cryptography.hazmat.primitives.asymmetric import ed25519 as module
    return module


def serialization():
    from cryptography.hazmat.primitives import serialization as module
    return module


def inside_repo(path):
    real = os.path.realpath(path)
    return real == REPO or real.startswith(REPO + os.sep)


def public_settings(private_key):
    s = serialization()
    spki = private_key.public_key().public_bytes(s.Encoding.DER, s.PublicFormat.SubjectPublicKeyInfo)
    return base64.b64encode(spki).decode("ascii"), key_id_of(spki)


def check_key_location(path):
    """A signing key inside the working tree could be committed by accident; a build folder's
    test key lives in a folder that git ignores."""
    if not inside_repo(path):
        return
    ignored = subprocess.run(["git", "-C", REPO, "check-ignore", "-q", os.path.realpath(path)],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if ignored.returncode != 0:
        raise Refused(f"{path} is inside the repository {REPO}: keep the private key outside it")


def load_private_key(path):
    with open(path, "rb") as f:
        data = f.read()
    if data.lstrip().startswith(b"-----BEGIN"):
        key = serialization().load_pem_private_key(data, password=None)
        if not isinstance(key, ed25519().Ed25519PrivateKey):
            raise Refused(f"{path}: not an Ed25519 private key")
        return key
    if len(data) == 32:
        return ed25519().Ed25519PrivateKey.from_private_bytes(data)
    raise Refused(f"{path}: neither a PEM private key nor a raw 32-byte Ed25519 key")


def pem_bytes(key):
    s = serialization()
    return key.private_bytes(s.Encoding.PEM, s.PrivateFormat.PKCS8, s.NoEncryption())


def write_secret(path, data):
    """Creates the file with mode 0600 from the start, so the key is never readable by others."""
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    with os.fdopen(fd, "wb") as f:
        f.write(data)


def print_settings(key):
    spki, key_id = public_settings(key)
    print(f"TORVANEL_UPDATE_PUBLIC_KEY={spki}")
    print(f"TORVANEL_UPDATE_KEY_ID={key_id}")


def keygen(args):
    path = os.path.abspath(args.key)
    if inside_repo(os.path.dirname(path)) or inside_repo(path):
        raise Refused(f"{path} is inside the repository {REPO}: keep the private key outside it")
    if os.path.lexists(path):
        raise Refused(f"{path} exists already; choose a new file")
    key = ed25519().Ed25519PrivateKey.generate()
    write_secret(path, pem_bytes(key))
    print(f"private key written to {path}", file=sys.stderr)
    print_settings(key)


def public_key(args):
    print_settings(load_private_key(args.key))


SPKI_ED25519_HEADER = bytes.fromhex("302a300506032b6570032100")
HOST_NAME_CHARACTERS = frozenset("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-")


def key_id_of(spki):
    return base64.b64encode(hashlib.sha256(spki).digest()[:21]).decode("ascii")


def check_settings(args):
    """Reasons are printed one a line, named by the build setting, so configure can show them."""
    problems = []
    try:
        spki = base64.b64decode(args.public_key, validate=True)
    except ValueError:
        spki = b""
    key_form = "the 60-character Base64 SubjectPublicKeyInfo of an Ed25519 key, as `tools/release.py public-key` prints it"
    if len(spki) != 44 or not spki.startswith(SPKI_ED25519_HEADER) or base64.b64encode(spki).decode("ascii") != args.public_key:
        problems.append(f"TORVANEL_UPDATE_PUBLIC_KEY must be {key_form}")
    if len(args.key_id) != 28:
        problems.append("TORVANEL_UPDATE_KEY_ID must have 28 characters, as `tools/release.py public-key` prints it")
    elif not problems and args.key_id != key_id_of(spki):
        problems.append(f"TORVANEL_UPDATE_KEY_ID {args.key_id} does not belong to TORVANEL_UPDATE_PUBLIC_KEY, "
                        f"whose key id is {key_id_of(spki)}")
    host = args.host
    if not host or not set(host) <= HOST_NAME_CHARACTERS or host.startswith((".", "-")) or ".." in host:
        problems.append(f"TORVANEL_UPDATE_HOST {host!r} must be the update server's host name")
    elif rules.is_loopback_host(host.rstrip(".")) or rules.ascii_lower(host.rstrip(".")).endswith(".localhost"):
        problems.append(f"TORVANEL_UPDATE_HOST {host} is this machine's loopback; a build to ship names the update server")
    if problems:
        raise Refused("\n".join(problems))


def test_key(args):
    os.makedirs(args.folder, exist_ok=True)
    pem = os.path.join(args.folder, "update-test-key.pem")
    raw = os.path.join(args.folder, "update-test-key.raw")
    if not (os.path.exists(pem) and os.path.exists(raw)):
        for path in (pem, raw):
            if os.path.lexists(path):
                os.remove(path)
        key = ed25519().Ed25519PrivateKey.generate()
        s = serialization()
        write_secret(pem, pem_bytes(key))
        write_secret(raw, key.private_bytes(s.Encoding.Raw, s.PrivateFormat.Raw, s.NoEncryption()))
    spki, key_id = public_settings(load_private_key(pem))
    print(f"{spki};{key_id}")


class Source:
    """The members of a release build: name -> (mode, opener, size)."""

    def __init__(self):
        self.members = {}
        self.files = rules.PackageMembers()

    def add(self, name, mode, opener, size):
        """`name` as the source holds it; the member goes in under the path that the updater
        makes of it ("/" separators). Two names of one Windows file are refused."""
        path = rules.safe_rel(name)
        if not path:
            return
        self.files.admit(name, path)
        self.members[path.replace("\\", "/")] = (mode, opener, size)

    def data(self, name):
        with self.members[name][1]() as f:
            return f.read()


def zip_source(path):
    source = Source()
    archive = zipfile.ZipFile(path)
    for info in archive.infolist():
        name = rules.raw_name(info)
        if rules.is_directory(info, name):
            continue
        mode = (info.external_attr >> 16) & 0o777 or (0o755 if name in PROGRAMS_0755 else 0o644)
        source.add(name, mode, lambda info=info: archive.open(info), info.file_size)
    return source


def tree_source(folder):
    source = Source()
    for root, dirs, files in os.walk(folder):
        dirs.sort()
        for file in sorted(files):
            full = os.path.join(root, file)
            name = os.path.relpath(full, folder).replace(os.sep, "/")
            mode = 0o755 if name in PROGRAMS_0755 else 0o644
            source.add(name, mode, lambda full=full: open(full, "rb"), os.path.getsize(full))
    return source


def open_source(path):
    if os.path.isfile(path):
        return zip_source(path)
    for candidate in (os.path.join(path, "payload", "payload.zip"), os.path.join(path, "..", "payload", "payload.zip")):
        if os.path.isfile(candidate):
            return zip_source(candidate)
    if os.path.isdir(path):
        return tree_source(path)
    raise Refused(f"{path}: no payload.zip, release build folder or folder tree")


def package_identity(version):
    return ('{\n  "product": %s,\n  "version": %s\n}\n' % (json.dumps(PRODUCT), json.dumps(version))).encode("utf-8")


def package_version(source, given):
    if given:
        version = given
    elif "update-package.json" in source.members:
        _, version = rules.read_identity(source.data("update-package.json"))
    elif "VERSION" in source.members:
        version = rules.trim_space(source.data("VERSION").decode("utf-8"))
    else:
        raise Refused("no version: give --version (the release build has neither update-package.json nor VERSION)")
    if not rules.trim_space(version) or rules.has_control(rules.trim_space(version)):
        raise Refused(f"version {version!r}: empty or with a control character, no manifest could be signed for it")
    return version


def member_order(names):
    """Root files in the order of the allow-list, then the folders' members sorted by name."""
    roots = [n for n in ROOT_FILES if n in names]
    return roots + sorted(n for n in names if n not in ROOT_FILES)


def check_members(names_and_sizes):
    for name, size in names_and_sizes:
        if not rules.allowed_update_path(name):
            raise Refused(f"member not allowed in an update package: {name}")
        if size >= MEMBER_LIMIT:
            raise Refused(f"member {name} has {size} bytes; an update package member must stay below {MEMBER_LIMIT}")


def package(args):
    source = open_source(args.source)
    version = package_version(source, args.version)
    members = {n: m for n, m in source.members.items() if n not in NOT_UPDATED and n != "update-package.json"}
    check_members((n, m[2]) for n, m in members.items())
    identity = package_identity(version)
    members["update-package.json"] = (0o644, lambda: io.BytesIO(identity), len(identity))

    partial = args.out + ".part"
    try:
        with zipfile.ZipFile(partial, "w") as archive:
            for name in member_order(members):
                mode, opener, size = members[name]
                info = zipfile.ZipInfo(name, MEMBER_TIME)
                info.compress_type = zipfile.ZIP_DEFLATED
                info.create_system = CREATOR_UNIX
                info.external_attr = (REGULAR_FILE | mode) << 16
                info.file_size = size
                with opener() as src, archive.open(info, "w") as dst:
                    for piece in iter(lambda: src.read(CHUNK), b""):
                        dst.write(piece)
        size = os.path.getsize(partial)
        if size >= PACKAGE_LIMIT:
            raise Refused(f"the update package has {size} bytes; it must stay below {PACKAGE_LIMIT}")
        # The package as the updater will read it, before it takes the place of an older one.
        with zipfile.ZipFile(partial) as written:
            rules.check_package(written)
        os.replace(partial, args.out)
    finally:
        if os.path.exists(partial):
            os.remove(partial)
    print(f"{args.out}: version {version}, {len(members)} members, {os.path.getsize(args.out)} bytes")


def read_package(path):
    """Checks the package as the updater will and returns (version, sha256, size)."""
    size = os.path.getsize(path)
    if size >= PACKAGE_LIMIT:
        raise Refused(f"{path} has {size} bytes; an update package must stay below {PACKAGE_LIMIT}")
    with zipfile.ZipFile(path) as archive:
        version, _ = rules.check_package(archive)
    if not version:
        raise Refused(f"{path}: update-package.json has no version")
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for piece in iter(lambda: f.read(CHUNK), b""):
            digest.update(piece)
    return version, digest.hexdigest(), size


def check_url(url, host):
    rules.valid_update_url(url, host)
    # The updater fetches the URL as it stands but signs it trimmed of Unicode white space.
    if url != rules.trim_space(url):
        raise Refused(f"the package URL {url!r} has white space around it")


def signed_manifest(package_path, url, key, host, min_version, notes, mandatory):
    """The manifest document (text) for the package, after every check the updater makes."""
    version, digest, size = read_package(package_path)
    _, key_id = public_settings(key)
    document = {
        "product": PRODUCT,
        "version": version,
        "minVersion": min_version or "",
        "url": url,
        "sha256": digest,
        "size": size,
        "mandatory": mandatory,
        "notes": notes or [],
        "signatureAlgorithm": "Ed25519",
        "keyId": key_id,
    }
    document["signature"] = base64.b64encode(key.sign(rules.signed_text(document, host))).decode("ascii")
    summary = f"version {version}, {size} bytes, SHA-256 {digest}"
    return json.dumps(document, ensure_ascii=False, indent=2) + "\n", summary


def write_text(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def manifest(args):
    check_url(args.url, args.host)
    check_key_location(args.key)
    key = load_private_key(args.key)
    text, summary = signed_manifest(args.package, args.url, key, args.host, args.min_version, args.notes, args.mandatory)
    write_text(args.out, text)
    print(f"{args.out}: {summary}")
    print_settings(key)


def update(args):
    """Package and manifest are checked whole before either lands in the out folder, so a
    refusal never leaves a new package beside an old manifest."""
    check_url(args.url, args.host)
    check_key_location(args.key)
    key = load_private_key(args.key)
    os.makedirs(args.folder, exist_ok=True)
    package_path = os.path.join(args.folder, "update.zip")
    manifest_path = os.path.join(args.folder, "update.json")
    staged_package, staged_manifest = package_path + ".new", manifest_path + ".new"
    try:
        package(argparse.Namespace(source=args.source, out=staged_package, version=args.version))
        text, summary = signed_manifest(staged_package, args.url, key, args.host, args.min_version, args.notes,
                                        args.mandatory)
        write_text(staged_manifest, text)
        os.replace(staged_package, package_path)
        os.replace(staged_manifest, manifest_path)
    finally:
        for path in (staged_package, staged_manifest):
            if os.path.exists(path):
                os.remove(path)
    print(f"{manifest_path}: {summary}")
    print_settings(key)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    commands = parser.add_subparsers(dest="command", required=True)
    p = commands.add_parser("keygen")
    p.add_argument("key")
    p.set_defaults(run=keygen)
    p = commands.add_parser("public-key")
    p.add_argument("key")
    p.set_defaults(run=public_key)
    p = commands.add_parser("check-settings")
    p.add_argument("public_key")
    p.add_argument("key_id")
    p.add_argument("host")
    p.set_defaults(run=check_settings)
    p = commands.add_parser("test-key")
    p.add_argument("folder")
    p.set_defaults(run=test_key)
    p = commands.add_parser("package")
    p.add_argument("source")
    p.add_argument("out")
    p.add_argument("--version")
    p.set_defaults(run=package)
    for name, run, first, last in (("manifest", manifest, "package", "out"), ("update", update, "source", "folder")):
        p = commands.add_parser(name)
        p.add_argument(first)
        p.add_argument("url")
        p.add_argument("key")
        p.add_argument(last)
        if name == "update":
            p.add_argument("--version")
        p.add_argument("--min-version")
        p.add_argument("--notes", action="append")
        p.add_argument("--mandatory", action="store_true")
        p.add_argument("--host", default=DEFAULT_HOST)
        p.set_defaults(run=run)
    args = parser.parse_args(argv)
    try:
        args.run(args)
    except (Refused, OSError, zipfile.BadZipFile, ValueError) as e:
        print(f"release: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
