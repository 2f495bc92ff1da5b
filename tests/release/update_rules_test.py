"""The release tool's reading of update rules against the table of cases that the updater's core
is tested with too (update_rules_cases.json; tests/native/update_rules_test.cpp runs the core).

Run natively by CTest with Debian's /usr/bin/python3 -m pytest.
"""
import importlib.util
import io
import json
import os
import struct
import zipfile
import zlib

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.join(HERE, "..", "..", "tools")


def load(name):
    spec = importlib.util.spec_from_file_location(name, os.path.join(TOOLS, name + ".py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


rules = load("update_rules")
with open(os.path.join(HERE, "update_rules_cases.json"), encoding="utf-8") as f:
    CASES = json.load(f)


def ids(items):
    return [json.dumps(item, ensure_ascii=True)[:90] for item in items]


def test_limits_are_the_updaters():
    assert (rules.MEMBER_LIMIT, rules.PACKAGE_LIMIT) == (CASES["limits"]["member"], CASES["limits"]["package"])


@pytest.mark.parametrize("case", CASES["memberNames"], ids=ids(CASES["memberNames"]))
def test_member_names(case):
    refused = case.get("refused")
    if refused == "unsafe":
        with pytest.raises(rules.Refused):
            rules.safe_rel(case["name"])
        return
    path = rules.safe_rel(case["name"])
    if refused == "notAllowed":
        assert not rules.allowed_update_path(path)
        with pytest.raises(rules.Refused):
            rules.checked_member_path(case["name"])
    else:
        assert path == case["path"]
        assert rules.checked_member_path(case["name"]) == case["path"]


@pytest.mark.parametrize("case", CASES["urls"], ids=ids(CASES["urls"]))
def test_urls(case):
    if case["accepted"]:
        rules.valid_update_url(case["url"], case["host"])
    else:
        with pytest.raises(rules.Refused):
            rules.valid_update_url(case["url"], case["host"])


@pytest.mark.parametrize("case", CASES["manifests"], ids=ids(CASES["manifests"]))
def test_manifest_signed_text(case):
    if case.get("refused"):
        with pytest.raises(rules.Refused):
            rules.signed_text(case["manifest"], CASES["manifestHost"])
    else:
        assert rules.signed_text(case["manifest"], CASES["manifestHost"]) == case["signedText"].encode("utf-8")


@pytest.mark.parametrize("case", CASES["packageIdentities"], ids=ids(CASES["packageIdentities"]))
def test_update_package_json(case):
    data = case["text"].encode("utf-8", "surrogatepass")
    if case.get("refused"):
        with pytest.raises(rules.Refused):
            rules.read_identity(data)
    else:
        assert rules.read_identity(data)[1] == case["version"]


@pytest.mark.parametrize("case", CASES["oneFilePerMember"], ids=ids(CASES["oneFilePerMember"]))
def test_one_file_per_member(case):
    members = rules.PackageMembers()
    admit = lambda: [members.admit(name, rules.checked_member_path(name)) for name in case["names"]]
    if case.get("refused"):
        with pytest.raises(rules.Refused):
            admit()
    else:
        admit()


def build_zip(members):
    """The archive that tests/native/zip_builder.h builds from the same member descriptions."""
    out, central = io.BytesIO(), io.BytesIO()
    for spec in members:
        name = spec["name"].encode("utf-8")
        local_name = spec.get("localName", spec["name"]).encode("utf-8")
        data = spec["data"].encode("utf-8")
        method = spec.get("method", 8)
        stored = data
        if method == 8:
            deflater = zlib.compressobj(6, zlib.DEFLATED, -15)
            stored = deflater.compress(data) + deflater.flush()
        crc = spec.get("crc", zlib.crc32(data))
        declared = spec.get("declaredSize", len(data))
        flags = spec.get("flags", 0)
        offset = out.tell()
        out.write(struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, flags, method, 0, 0x5C21, crc, len(stored), declared,
                              len(local_name), 0) + local_name + stored)
        central.write(struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, spec.get("versionMadeBy", 0x031E), 20, flags, method,
                                  0, 0x5C21, crc, len(stored), declared, len(name), 0, 0, 0, 0,
                                  spec.get("externalAttributes", 0o100644 << 16), offset) + name)
    start = out.tell()
    out.write(central.getvalue())
    out.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(members), len(members), len(central.getvalue()), start, 0))
    return out.getvalue()


@pytest.mark.parametrize("case", CASES["archives"], ids=ids(CASES["archives"]))
def test_archives(case, tmp_path):
    path = tmp_path / "update.zip"
    path.write_bytes(build_zip(case["members"]))
    with zipfile.ZipFile(path) as archive:
        if case.get("refused"):
            with pytest.raises(rules.Refused):
                rules.check_package(archive)
        else:
            assert rules.check_package(archive) == (case["version"], case["paths"])
