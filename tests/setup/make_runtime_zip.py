#!/usr/bin/python3
"""Builds the Java runtime archives that the setup tests serve in place of Temurin's.

    make_runtime_zip.py <out.zip> <desktop-standin.exe> [--without-javaw]

One top folder, as Adoptium's archives have; the desktop application stand-in is bin/java.exe
(it answers -version like a Java 21 runtime) and bin/javaw.exe.
"""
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
    members.append((TOP + "release", b'JAVA_VERSION="21.0.5"\n'))
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as archive:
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
