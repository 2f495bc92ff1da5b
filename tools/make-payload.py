#!/usr/bin/env python3
"""Packs setup's payload archive (payload.zip) from the built programs and the product files.

Members are written in the order given on the command line, deflated, with a fixed time
(2026-01-01 00:00:00) and Unix permission bits, without directory members, data descriptors
or archive comment: the same inputs give the same bytes on every run and every machine with
the same zlib.

    /usr/bin/python3 tools/make-payload.py --output payload.zip --product NAME --version 5.1.7 \
        --member logo.png 0644 resources/logo.png --generated VERSION ...

--generated knows two members: VERSION ("<version>\\n") and update-package.json.
Standard library only.
"""

import argparse
import json
import os
import sys
import zipfile

MEMBER_TIME = (2026, 1, 1, 0, 0, 0)
CREATOR_UNIX = 3
REGULAR_FILE = 0o100000
CHUNK = 1024 * 1024


def generated_content(name, product, version):
    if name == "VERSION":
        return (version + "\n").encode("utf-8")
    if name == "update-package.json":
        # One key per line, product first: the updater and the tests compare these bytes.
        text = '{\n  "product": %s,\n  "version": %s\n}\n' % (json.dumps(product), json.dumps(version))
        return text.encode("utf-8")
    raise SystemExit(f"make-payload: no generated member named {name}")


def member_info(name, mode, size):
    if not name or name.endswith("/") or "\\" in name or name.startswith("/"):
        raise SystemExit(f"make-payload: bad member name {name!r}")
    info = zipfile.ZipInfo(name, MEMBER_TIME)
    info.compress_type = zipfile.ZIP_DEFLATED
    info.create_system = CREATOR_UNIX
    info.external_attr = (REGULAR_FILE | mode) << 16
    info.file_size = size
    return info


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0], fromfile_prefix_chars="@")
    parser.add_argument("--output", required=True)
    parser.add_argument("--product", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--member", dest="members", action="append", nargs=3, metavar=("NAME", "MODE", "PATH"),
                        help="a file member; MODE in octal (0644, 0755)")
    parser.add_argument("--generated", dest="members", action="append", nargs=1, metavar="NAME",
                        help="VERSION or update-package.json, made from --product and --version")
    args = parser.parse_args()

    names = [m[0] for m in args.members or []]
    duplicates = sorted({n for n in names if names.count(n) > 1})
    if duplicates:
        raise SystemExit(f"make-payload: members named twice: {', '.join(duplicates)}")

    partial = args.output + ".partial"
    os.makedirs(os.path.dirname(os.path.abspath(args.output)), exist_ok=True)
    # A regular (seekable) output file lets zipfile write the sizes into the local headers,
    # so no member needs a data descriptor.
    with zipfile.ZipFile(partial, "w", compression=zipfile.ZIP_DEFLATED, compresslevel=9) as archive:
        for member in args.members or []:
            if len(member) == 1:
                data = generated_content(member[0], args.product, args.version)
                archive.writestr(member_info(member[0], 0o644, len(data)), data)
                continue
            name, mode, path = member
            info = member_info(name, int(mode, 8), os.path.getsize(path))
            with open(path, "rb") as source, archive.open(info, "w") as target:
                while chunk := source.read(CHUNK):
                    target.write(chunk)
    os.replace(partial, args.output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
