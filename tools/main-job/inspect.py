#!/usr/bin/python3
"""What the main job reads back from the outside: the local server, the stand-in's records,
the install folder's files and the update package. Standard library only.

    inspect.py status                      the version the local server reports, or "none"
    inspect.py shutdown                    POST /api/shutdown; prints the status code or "none"
    inspect.py wait-gone <seconds>         waits until the local server no longer answers
    inspect.py wait-version <seconds> <v>  waits until it answers with version <v>
    inspect.py runs <runs.jsonl> <flag>    how many recorded starts carry the argument <flag>
    inspect.py last-run <runs.jsonl>       the arguments of the last recorded start, one line
    inspect.py snapshot <folder> <out>     SHA-256 and size of every file below <folder>
    inspect.py changes <before> <after>    the files that differ between two snapshots
    inspect.py package-installed <zip> <folder>
                                           checks that every member of the update package
                                           (but update-package.json) is in <folder> byte for byte
"""
import hashlib
import http.client
import json
import os
import sys
import time
import zipfile

HOST, PORT = "127.0.0.1", 32191


def request(method, path, timeout=2.0):
    try:
        connection = http.client.HTTPConnection(HOST, PORT, timeout=timeout)
        connection.request(method, path)
        response = connection.getresponse()
        body = response.read()
        connection.close()
        return response.status, body
    except OSError:
        return None, b""


def server_version():
    status, body = request("GET", "/api/status")
    if status != 200:
        return None
    try:
        answer = json.loads(body)
    except ValueError:
        return None
    return answer.get("appServerVersion") if isinstance(answer, dict) and answer.get("ok") is True else None


def read_runs(path):
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.strip()]


def snapshot(folder):
    files = {}
    for base, dirs, names in os.walk(folder):
        dirs.sort()
        for name in sorted(names):
            path = os.path.join(base, name)
            with open(path, "rb") as f:
                data = f.read()
            rel = os.path.relpath(path, folder).replace(os.sep, "\\")
            files[rel] = [hashlib.sha256(data).hexdigest(), len(data)]
    return files


def main(argv):
    verb = argv[1] if len(argv) > 1 else ""
    if verb == "status":
        print(server_version() or "none")
    elif verb == "shutdown":
        status, _ = request("POST", "/api/shutdown")
        print(status or "none")
    elif verb == "wait-gone":
        end = time.monotonic() + float(argv[2])
        while server_version() is not None:
            if time.monotonic() > end:
                return 1
            time.sleep(0.2)
    elif verb == "wait-version":
        end = time.monotonic() + float(argv[2])
        while server_version() != argv[3]:
            if time.monotonic() > end:
                return 1
            time.sleep(0.2)
    elif verb == "runs":
        print(sum(1 for run in read_runs(argv[2]) if argv[3] in run.get("args", [])))
    elif verb == "last-run":
        runs = read_runs(argv[2])
        print(" ".join(runs[-1].get("args", [])) if runs else "")
    elif verb == "snapshot":
        with open(argv[3], "w", encoding="utf-8") as f:
            json.dump(snapshot(argv[2]), f, indent=0, sort_keys=True)
    elif verb == "changes":
        with open(argv[2], encoding="utf-8") as f:
            before = json.load(f)
        with open(argv[3], encoding="utf-8") as f:
            after = json.load(f)
        for name in sorted(set(before) | set(after)):
            if name not in after:
                print("removed  %s" % name)
            elif name not in before:
                print("added    %s (%d bytes)" % (name, after[name][1]))
            elif before[name] != after[name]:
                print("replaced %s (%d -> %d bytes)" % (name, before[name][1], after[name][1]))
    elif verb == "package-installed":
        wrong = []
        with zipfile.ZipFile(argv[2]) as package:
            for info in package.infolist():
                if info.is_dir() or info.filename == "update-package.json":
                    continue
                path = os.path.join(argv[3], *info.filename.split("/"))
                try:
                    with open(path, "rb") as f:
                        same = f.read() == package.read(info)
                except OSError:
                    same = False
                if not same:
                    wrong.append(info.filename)
        if wrong:
            print("not installed as packed: " + ", ".join(wrong))
            return 1
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
