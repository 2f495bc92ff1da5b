#!/usr/bin/python3
"""Builds the Java runtime archives that the setup tests serve in place of Temurin's.

    make_runtime_zip.py <out.zip> <desktop-standin.exe> [--without-javaw] [--failing-version]
                        [--tree <folder>]

One top folder, as Adoptium's archives have; the desktop application stand-in is bin/java.exe
(it answers -version like a Java 21 runtime) and bin/javaw.exe. With --failing-version the
stand-in's settings beside it make -version end with exit code 1, so the runtime check fails. With --tree, every file of that
folder goes below the top folder too (deflated at level 6), for archives of a real runtime's size.
"""
import os
import sys
import zipfile

TOP = "jdk-21.0.5+11-jre/"


def main():
    out, standin = sys.argv[1], sys.argv[2]
    without_javaw = "--without-javaw" in sys.argv[3:]
    with open(standin, "rb") as f:
        program = f.read()
    members = [(TOP, None), (TOP + "bin/", None), (TOP + "bin/java.exe", program)]
    if not without_javaw:
        members.append((TOP + "bin/javaw.exe", program))
    if "--failing-version" in sys.argv[3:]:
        members.append((TOP + "bin/standin.json", b'{"versionExitCode": 1}\n'))
    members.append((TOP + "release", b'JAVA_VERSION="21.0.5"\n'))
    if "--tree" in sys.argv:
        tree = sys.argv[sys.argv.index("--tree") + 1]
        for folder, dirs, files in os.walk(tree):
            dirs.sort()
            for name in sorted(files):
                path = os.path.join(folder, name)
                if os.path.islink(path) or not os.path.isfile(path):
                    continue
                rel = os.path.relpath(path, tree).replace(os.sep, "/")
                if rel in ("bin/java.exe", "bin/javaw.exe", "release"):
                    continue
                with open(path, "rb") as f:
                    members.append((TOP + rel, f.read()))
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as archive:
        for name, data in members:
            info = zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0))
            info.create_system = 3
            if data is None:
                info.external_attr = (0o40755 << 16) | 0x10
                archive.writestr(info, b"")
            else:
                info.external_attr = 0o100755 << 16
                info.compress_type = zipfile.ZIP_DEFLATED
                archive.writestr(info, data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
