"""What the updater accepts, written once more in Python for the release tool.

The updater is the judge: every rule here reads the way the updater's platform-free core reads
(updater/manifest.cpp, updater/package_rules.cpp, common/http/url.cpp, common/core/path.cpp,
common/zip/zip_reader.cpp), so that the tool never signs what the updater then refuses.
tests/release/update_rules_cases.json holds the cases that both sides must decide alike.

Texts are handled as Python strings whose code points stand for the updater's UTF-8 bytes; member
names that are not UTF-8 keep their bytes through "surrogateescape". Every rule looks only at
ASCII characters, so both readings decide alike. Standard library only.
"""

import json
import struct
import zlib

PRODUCT = "Torvanel Development Tool"
MEMBER_LIMIT = 104_857_600
PACKAGE_LIMIT = 314_572_800
ROOT_FILES = ("app.ico", "logo.png", "LICENSE.txt", "Uninstall.exe", "update-package.json",
              "TorvanelDevelopmentTool.exe", "TorvanelDevelopmentToolUpdater.exe")
ALLOWED_PREFIXES = ("server/", "desktop/app/")
IDENTITY = "update-package.json"

# The updater's white space: ASCII blank, tab to carriage return, and Unicode's other spaces.
# Python's str.strip() also removes U+001C to U+001F, which the updater keeps.
WHITE_SPACE = frozenset(" \t\n\v\f\r\u0085\u00a0\u1680\u2028\u2029\u202f\u205f\u3000"
                        + "".join(chr(c) for c in range(0x2000, 0x200B)))


class Refused(Exception):
    """What the updater would refuse, with the reason in English for the release manager."""


def ascii_lower(text):
    return "".join(chr(ord(c) + 32) if "A" <= c <= "Z" else c for c in text)


def trim_space(text):
    start, end = 0, len(text)
    while start < end and text[start] in WHITE_SPACE:
        start += 1
    while end > start and text[end - 1] in WHITE_SPACE:
        end -= 1
    return text[start:end]


def has_control(text):
    return any(ord(c) < 0x20 or ord(c) == 0x7F for c in text)


# --- Member names -------------------------------------------------------------------------

def _separator(c):
    return c in "\\/"


def _drive_letter(c):
    return "A" <= c <= "Z" or "a" <= c <= "z"


def _volume_length(path):
    if len(path) >= 2 and path[1] == ":" and _drive_letter(path[0]):
        return 2
    if len(path) >= 3 and _separator(path[0]) and _separator(path[1]) and not _separator(path[2]):
        server_end = 2
        while server_end < len(path) and not _separator(path[server_end]):
            server_end += 1
        if server_end >= len(path):
            return server_end
        share_end = server_end + 1
        while share_end < len(path) and not _separator(path[share_end]):
            share_end += 1
        return server_end if share_end == server_end + 1 else share_end
    return 0


def clean_path(path):
    """Windows' lexical cleaning: "\\" separators, no "." steps, ".." removes the step before."""
    volume_length = _volume_length(path)
    volume = path[:volume_length].replace("/", "\\")
    rest = path[volume_length:]
    rooted = bool(rest) and _separator(rest[0])
    parts = []
    for part in rest.replace("/", "\\").split("\\"):
        if part in ("", "."):
            continue
        if part == "..":
            if parts and parts[-1] != "..":
                parts.pop()
            elif not rooted:
                parts.append(part)
            continue
        parts.append(part)
    out = volume + ("\\" if rooted else "")
    if volume_length == 0 and not rooted and parts and _volume_length(parts[0]) == 2:
        out = ".\\"
    out += "\\".join(parts)
    return out or "."


def _absolute(path):
    drive = len(path) >= 3 and path[1] == ":" and path[2] == "\\" and _drive_letter(path[0])
    return drive or path.startswith("\\\\")


def safe_rel(name):
    """The member path (backslashes) of an archive member name; "" for one that names nothing."""
    cleaned = name.replace("\\", "/")
    if cleaned.startswith("/"):
        cleaned = cleaned[1:]
    cleaned = clean_path(cleaned)
    if cleaned in (".", ".\\"):
        return ""
    if _absolute(cleaned) or cleaned == ".." or cleaned.startswith("..\\"):
        raise Refused(f"unsafe member name {name!r}: absolute or outside the install folder")
    return cleaned


def allowed_update_path(member_path):
    path = member_path.replace("\\", "/")
    return path in ROOT_FILES or path.startswith(ALLOWED_PREFIXES)


def checked_member_path(name):
    """The member path that the updater installs a file member under, or Refused."""
    path = safe_rel(name)
    if path and not allowed_update_path(path):
        raise Refused(f"member not allowed in an update package: {path}")
    return path


# --- One file per member ----------------------------------------------------------------------

def _elements(path):
    return path.replace("/", "\\").split("\\")


_DEVICE_NAMES = ("CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$")


def is_reserved_device_name(element):
    stem = element.split(".", 1)[0].rstrip(" ")
    if ascii_lower(stem) in (ascii_lower(n) for n in _DEVICE_NAMES):
        return True
    if len(stem.encode("utf-8", "surrogateescape")) < 4 or ascii_lower(stem[:3]) not in ("com", "lpt"):
        return False
    digit = stem[3:]
    return (len(digit) == 1 and "0" <= digit <= "9") or digit in ("\u00b9", "\u00b2", "\u00b3")


def has_stream_or_device_element(path):
    return any(":" in element or is_reserved_device_name(element) for element in _elements(path))


def _upper(c):
    """The updater's upper case of one UTF-16 unit: ASCII, Latin-1, Latin Extended-A, Greek, Cyrillic."""
    if "a" <= c <= "z":
        return chr(ord(c) - 0x20)
    code = ord(c)
    if code < 0x80:
        return c
    if 0xE0 <= code <= 0xFE and code != 0xF7:
        return chr(code - 0x20)
    if code == 0xFF:
        return "\u0178"
    if 0x100 <= code <= 0x17F:
        upper_even = (code <= 0x137 and code not in (0x130, 0x131)) or 0x14A <= code <= 0x177
        upper_odd = 0x139 <= code <= 0x148 or 0x179 <= code <= 0x17E
        if (upper_even and code & 1) or (upper_odd and not code & 1):
            return chr(code - 1)
        return c
    if 0x3B1 <= code <= 0x3C9 and code != 0x3C2:
        return chr(code - 0x20)
    if 0x430 <= code <= 0x44F:
        return chr(code - 0x20)
    if 0x450 <= code <= 0x45F:
        return chr(code - 0x50)
    return c


def windows_name_key(path):
    """The form under which Windows finds the file: trailing dots and blanks of each element
    dropped, letters upper-cased as the file system compares them."""
    keys = []
    for element in _elements(path):
        if element not in (".", ".."):
            element = element.rstrip(". ")
        # Bytes that are not UTF-8 each become U+FFFD on their way to a Windows name.
        element = "".join("\ufffd" if "\udc80" <= c <= "\udcff" else c for c in element)
        keys.append("".join(_upper(c) for c in element))
    return "\\".join(keys)


class PackageMembers:
    """The file members of one package: each must name a plain file that no earlier member
    names, also not under another spelling that Windows reads as the same name."""

    def __init__(self):
        self._stored = {}

    def admit(self, stored_name, member_path):
        if has_stream_or_device_element(member_path):
            raise Refused(f"member {stored_name!r} names a stream or a device, not a plain file")
        key = windows_name_key(member_path)
        if key in self._stored:
            raise Refused(f"members {self._stored[key]!r} and {stored_name!r} name the same file")
        self._stored[key] = stored_name


# --- URLs ---------------------------------------------------------------------------------

def parse_url(text):
    """(scheme, host, port) of an absolute http(s) URL, as the updater's URL parser reads it."""
    if any(ord(c) <= 0x20 or ord(c) == 0x7F for c in text):
        raise Refused(f"URL {text!r} holds a blank or a control character")
    scheme_end = text.find("://")
    if scheme_end <= 0:
        raise Refused(f"URL {text!r} has no scheme")
    scheme = ascii_lower(text[:scheme_end])
    if scheme not in ("http", "https"):
        raise Refused(f"URL {text!r}: scheme {text[:scheme_end]} is not http or https")
    port = 443 if scheme == "https" else 80
    rest = text[scheme_end + 3:].split("#", 1)[0]
    ends = [i for i in (rest.find("/"), rest.find("?")) if i >= 0]
    authority = rest[:min(ends)] if ends else rest
    authority = authority[authority.rfind("@") + 1:]
    port_text = ""
    if authority.startswith("["):
        close = authority.find("]")
        if close < 0:
            raise Refused(f"URL {text!r}: IPv6 address without its closing bracket")
        host, after = authority[1:close], authority[close + 1:]
        if after:
            if not after.startswith(":"):
                raise Refused(f"URL {text!r}: text after the IPv6 address")
            port_text = after[1:]
    else:
        host, _, port_text = authority.partition(":")
    if not host:
        raise Refused(f"URL {text!r} has no host")
    if port_text:
        if len(port_text) > 5 or not all("0" <= c <= "9" for c in port_text) or not 0 < int(port_text) <= 65535:
            raise Refused(f"URL {text!r}: port {port_text!r} is not a number from 1 to 65535")
        port = int(port_text)
    return scheme, host, port


def valid_update_url(url, host):
    scheme, url_host, _ = parse_url(url)
    if scheme != "https" or ascii_lower(url_host) != ascii_lower(host):
        raise Refused(f"URL {url} is not under https://{host}/")


def is_loopback_host(host):
    name = ascii_lower(host)
    if name in ("localhost", "::1"):
        return True
    return name.startswith("127.") and all(c == "." or "0" <= c <= "9" for c in name)


# --- The manifest's signed text --------------------------------------------------------------

def signed_text(manifest, host):
    """The bytes that the updater rebuilds from a manifest and checks the signature over, after
    the checks that the updater makes before it looks at the signature (the minimum version,
    which depends on the installed version, aside). `manifest` holds the manifest's values under
    their JSON keys; a missing key stands for an empty value."""
    value = {key: manifest.get(key) or "" for key in ("product", "version", "minVersion", "url", "download", "sha256")}
    url = value["url"] or value["download"]
    if value["product"] and value["product"] != PRODUCT:
        raise Refused(f"the manifest names another product: {value['product']!r}")
    if not value["version"] or not url or len(trim_space(value["sha256"])) != 64:
        raise Refused("the manifest is incomplete: it needs a version, a package URL and a SHA-256 of 64 digits")
    signed = {
        "product": trim_space(value["product"]) or PRODUCT,
        "version": trim_space(value["version"]),
        "minVersion": trim_space(value["minVersion"]),
        "url": trim_space(url),
        "sha256": ascii_lower(trim_space(value["sha256"])),
    }
    for key, text in signed.items():
        if has_control(text):
            raise Refused(f"the manifest's {key} holds a control character; its signed text would be ambiguous")
    valid_update_url(url, host)
    signed["mandatory"] = "true" if manifest.get("mandatory") else "false"
    return "".join(f"{key}={text}\n" for key, text in signed.items()).encode("utf-8")


# --- update-package.json ---------------------------------------------------------------------

def _no_constant(name):
    raise ValueError(f"{name} is not JSON")


def _check_utf8(value):
    if isinstance(value, str):
        value.encode("utf-8")
    elif isinstance(value, list):
        for item in value:
            _check_utf8(item)
    elif isinstance(value, dict):
        for key, item in value.items():
            _check_utf8(key)
            _check_utf8(item)


def read_identity(data):
    """(product, version) of update-package.json as the updater reads it: one JSON object, keys
    matched without regard to ASCII letter case, string values. The updater's JSON object keeps
    its keys sorted (a repeated key keeps its last value) and the last key that matches wins, so
    of "Version" and "version" it is "version" whatever their order in the file."""
    try:
        text = data.decode("utf-8")
        if text.startswith("\ufeff"):
            text = text[1:]
        document = json.loads(text, parse_constant=_no_constant)
        _check_utf8(document)
    except (UnicodeError, ValueError, RecursionError) as e:
        raise Refused(f"{IDENTITY} is not valid JSON: {e}") from None
    if not isinstance(document, dict):
        raise Refused(f"{IDENTITY} is not a JSON object")
    fields = {"product": "", "version": ""}
    for key in sorted(document, key=lambda k: k.encode("utf-8")):
        field = ascii_lower(key)
        if field not in fields or document[key] is None:
            continue
        if not isinstance(document[key], str):
            raise Refused(f"{IDENTITY}: {key} is not a string")
        fields[field] = document[key]
    if fields["product"] != PRODUCT:
        raise Refused(f"{IDENTITY} names another product: {fields['product']!r}")
    return fields["product"], fields["version"]


# --- The package archive ---------------------------------------------------------------------

METHOD_STORED = 0
METHOD_DEFLATED = 8
FLAG_ENCRYPTED = 0x0001
FLAG_UTF8 = 0x0800
CHUNK = 1024 * 1024


def raw_name(info):
    """The member name's bytes as stored, read as UTF-8 (other bytes kept by surrogateescape)."""
    encoded = info.orig_filename.encode("utf-8" if info.flag_bits & FLAG_UTF8 else "cp437")
    return encoded.decode("utf-8", "surrogateescape")


def is_directory(info, name):
    if name.endswith("/"):
        return True
    system = info.create_system
    if system in (0, 11, 14):
        return bool(info.external_attr & 0x10)
    if system in (3, 19):
        return (info.external_attr >> 16) & 0xF000 == 0x4000
    return False


def _stored_name(info):
    return info.orig_filename.encode("utf-8" if info.flag_bits & FLAG_UTF8 else "cp437")


def _data_offset(archive_file, info, label):
    """Where the member's data starts; the local header must repeat the directory's method and name."""
    archive_file.seek(info.header_offset)
    header = archive_file.read(30)
    if len(header) != 30 or header[:4] != b"PK\x03\x04":
        raise Refused(f"member {label}: no local header where the directory says")
    method, name_size, extra_size = struct.unpack("<8xH16xHH", header)
    if method != info.compress_type or archive_file.read(name_size) != _stored_name(info):
        raise Refused(f"member {label}: the local header does not match the central directory")
    return info.header_offset + 30 + name_size + extra_size


def _member_content(archive, info, label, keep):
    """Reads the member the way the updater does, checking encryption, method, size and CRC-32;
    returns its bytes when `keep`, else b""."""
    if info.flag_bits & FLAG_ENCRYPTED:
        raise Refused(f"member {label} is encrypted")
    if info.compress_type not in (METHOD_STORED, METHOD_DEFLATED):
        raise Refused(f"member {label} uses compression method {info.compress_type}; only 0 and 8 are read")
    if info.compress_type == METHOD_STORED and info.compress_size != info.file_size:
        raise Refused(f"member {label} is stored with two different sizes")
    source = archive.fp
    source.seek(_data_offset(source, info, label))
    remaining = info.compress_size
    inflater = zlib.decompressobj(-15) if info.compress_type == METHOD_DEFLATED else None
    kept, crc, size = [], 0, 0
    while True:
        if inflater is not None and inflater.eof:
            break
        pending = inflater.unconsumed_tail if inflater is not None else b""
        if not pending:
            if remaining == 0:
                if inflater is not None:
                    raise Refused(f"member {label}: its deflate data ends early")
                break
            pending = source.read(min(CHUNK, remaining))
            if not pending:
                raise Refused(f"member {label}: its data ends early")
            remaining -= len(pending)
        piece = pending
        if inflater is not None:
            try:
                piece = inflater.decompress(pending, CHUNK)
            except zlib.error as e:
                raise Refused(f"member {label}: invalid deflate data ({e})") from None
        size += len(piece)
        if size >= MEMBER_LIMIT:
            raise Refused(f"member {label} has {MEMBER_LIMIT} bytes or more; "
                          f"an update package member must stay below {MEMBER_LIMIT}")
        if size > info.file_size:
            raise Refused(f"member {label}: more data than the directory says ({info.file_size} bytes)")
        crc = zlib.crc32(piece, crc)
        if keep:
            kept.append(piece)
    if size != info.file_size:
        raise Refused(f"member {label}: {size} bytes where the directory says {info.file_size}")
    if crc != info.CRC:
        raise Refused(f"member {label}: CRC-32 mismatch")
    return b"".join(kept)


def check_package(archive):
    """Reads an opened zipfile.ZipFile as the updater's extraction does and returns (version,
    member paths in archive order). Only update-package.json is kept in memory."""
    paths, identity, admitted = [], None, PackageMembers()
    for info in archive.infolist():
        name = raw_name(info)
        if "\0" in name:
            raise Refused(f"member name {name!r} holds a NUL byte")
        path = safe_rel(name)
        if not path or is_directory(info, name):
            continue
        if not allowed_update_path(path):
            raise Refused(f"member not allowed in an update package: {path}")
        admitted.admit(name, path)
        if info.file_size >= MEMBER_LIMIT:
            raise Refused(f"member {path} declares {info.file_size} bytes; an update package member must stay below {MEMBER_LIMIT}")
        content = _member_content(archive, info, path, keep=path == IDENTITY)
        if path == IDENTITY:
            identity = content
        paths.append(path)
    if identity is None:
        raise Refused(f"the package has no {IDENTITY}")
    _, version = read_identity(identity)
    return version, paths
