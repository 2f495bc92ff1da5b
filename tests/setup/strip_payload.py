#!/usr/bin/python3
"""Copies a payload archive without some of its members, for setups whose payload lacks a file.

    strip_payload.py <payload.zip> <out.zip> <member>...
"""
import sys
import zipfile


def main():
    source, out, dropped = sys.argv[1], sys.argv[2], set(sys.argv[3:])
    with zipfile.ZipFile(source) as archive, zipfile.ZipFile(out, "w") as stripped:
        names = archive.namelist()
        missing = dropped - set(names)
        if missing:
            print("not in the payload: " + ", ".join(sorted(missing)), file=sys.stderr)
            return 1
        for info in archive.infolist():
            if info.filename not in dropped:
                stripped.writestr(info, archive.read(info.filename))
    return 0


if __name__ == "__main__":
    sys.exit(main())
