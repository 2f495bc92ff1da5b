#!/usr/bin/env python3
"""Checks the built payload.zip against the archive format and repacks it twice from the same
inputs, which must give the same bytes.

    /usr/bin/python3 payload_check.py <payload.args> <payload.zip> <make-payload.py>
"""

import os
import subprocess
import sys
import tempfile
import zipfile

TABLE_ORDER = [
    "logo.png",
    "VERSION",
    "update-package.json",
    "Uninstall.exe",
    "app.ico",
    "LICENSE.txt",
    "TorvanelDevelopmentTool.exe",
    "TorvanelDevelopmentToolUpdater.exe",
    "server/termspawn.exe",
    "server/TorvanelDevelopmentToolUpdater-next.exe",
    "server/torvanel-runtime.jar",
    "server/ftpseal.exe",
]
EXECUTABLE = {"Uninstall.exe", "TorvanelDevelopmentTool.exe", "TorvanelDevelopmentToolUpdater.exe"}
UPDATE_PACKAGE = b'{\n  "product": "Torvanel Development Tool",\n  "version": "5.1.7"\n}\n'

failures = []


def check(condition, text):
    if not condition:
        failures.append(text)


def read_args(path):
    with open(path, encoding="utf-8") as f:
        return f.read().splitlines()


def sources(args):
    found = {}
    for i, arg in enumerate(args):
        if arg == "--member":
            found[args[i + 1]] = args[i + 3]
    return found


def check_archive(path, member_sources):
    with zipfile.ZipFile(path) as archive:
        infos = archive.infolist()
        names = [info.filename for info in infos]
        check(names == [n for n in TABLE_ORDER if n in names], f"members out of order or unknown: {names}")
        missing = [n for n in TABLE_ORDER if n not in names]
        check(not missing, f"members missing: {missing}")
        check(archive.comment == b"", "archive has a comment")
        check(archive.testzip() is None, "a member fails its CRC check")
        for info in infos:
            mode = 0o100755 if info.filename in EXECUTABLE else 0o100644
            check(info.compress_type == zipfile.ZIP_DEFLATED, f"{info.filename}: not deflated")
            check(info.create_system == 3, f"{info.filename}: creator system {info.create_system}, not Unix")
            check(info.external_attr == mode << 16, f"{info.filename}: attributes {info.external_attr:#x}")
            check(info.flag_bits & 0x08 == 0, f"{info.filename}: has a data descriptor")
            check(not info.is_dir(), f"{info.filename}: directory member")
            check(info.date_time == (2026, 1, 1, 0, 0, 0), f"{info.filename}: time {info.date_time}")
            check(info.extra == b"", f"{info.filename}: extra field")
        check(archive.read("VERSION") == b"5.1.7\n", "VERSION content")
        check(archive.read("update-package.json") == UPDATE_PACKAGE, "update-package.json content")
        licence = archive.read("LICENSE.txt").decode("utf-8")
        check(licence.startswith("MIT License") and "olvex" in licence, "LICENSE.txt is not the MIT licence of olvex")
        for name, source in member_sources.items():
            with open(source, "rb") as f:
                check(archive.read(name) == f.read(), f"{name}: differs from {source}")


def repack(args, output, script):
    swapped = list(args)
    swapped[swapped.index("--output") + 1] = output
    subprocess.run(["/usr/bin/python3", script, *swapped], check=True)
    with open(output, "rb") as f:
        return f.read()


def main():
    args_file, payload, script = sys.argv[1:4]
    args = read_args(args_file)
    check_archive(payload, sources(args))
    with open(payload, "rb") as f:
        built = f.read()
    with tempfile.TemporaryDirectory() as temp:
        first = repack(args, os.path.join(temp, "first.zip"), script)
        second = repack(args, os.path.join(temp, "second.zip"), script)
    check(first == second, "two runs of the archiver differ")
    check(first == built, "a repacked payload differs from the built one")
    for failure in failures:
        print("FAIL:", failure)
    print(f"payload.zip: {len(built)} bytes")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
