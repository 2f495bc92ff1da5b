#!/usr/bin/env bash
# Builds the sources twice with the release preset, signed with a throwaway certificate
# authority, in two different folders at two different times (and time zones), and checks:
#   - the programs, payload.zip, the setup and the update package of both builds are
#     byte-identical (where they differ, cmp shows the first differing bytes);
#   - every program verifies against that authority with osslsigncode;
#   - payload.zip holds the signed programs byte for byte, the setup carries that payload.zip,
#     and the update package holds the same signed programs.
# Expensive: two full builds without ccache (several minutes each on two cores).
#
#   tools/check-reproducible.sh [work folder]
#     (default: a new folder under /tmp, removed again when both builds compare equal)
#
# The sources are the files git tracks or would track in this checkout (committed or not);
# the signing time is the commit's time (SOURCE_DATE_EPOCH).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
own_work=""
[ $# -eq 0 ] && own_work=1
work=${1:-$(mktemp -d /tmp/torvanel-reproducible.XXXXXX)}
mkdir -p "$work"
work=$(cd "$work" && pwd)
python=/usr/bin/python3

# Honest builds: no compiler cache hands the second build the first one's objects.
unset CMAKE_C_COMPILER_LAUNCHER CMAKE_CXX_COMPILER_LAUNCHER
export CCACHE_DISABLE=1
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$repo" log -1 --format=%ct)}

copy_sources() {
  mkdir -p "$1"
  (cd "$repo" && git ls-files -z --cached --others --exclude-standard) |
    (cd "$repo" && tar --null -T - -cf - 2>/dev/null) | tar -xf - -C "$1"
}

echo "== throwaway code-signing certificate"
mkdir -p "$work/ca"
eval "$("$python" "$repo/tests/release/throwaway_ca.py" "$work/ca" | sed 's/^/ca_/')"
sign=(-DTORVANEL_SIGN_CERT="$ca_p12" -DTORVANEL_SIGN_PASSWORD_FILE="$ca_password")

# Build A: the build folder inside the sources, as the preset puts it.
src_a="$work/a/torvanel"
build_a="$src_a/build/release"
# Build B: other source path and length, the build folder outside the sources.
src_b="$work/b/elsewhere/a-longer-folder-name/torvanel-sources"
build_b="$work/b/out"
rm -rf "$work/a" "$work/b"
copy_sources "$src_a"
copy_sources "$src_b"

build() {  # <source> <build> <time zone> <log>
  local start=$SECONDS
  TZ=$3 cmake -S "$1" -B "$2" --preset release "${sign[@]}" > "$4" 2>&1
  TZ=$3 nice -n 10 cmake --build "$2" >> "$4" 2>&1 || { tail -30 "$4"; return 1; }
  echo "   $(( SECONDS - start )) s, log $4"
}
echo "== build A in $build_a"
build "$src_a" "$build_a" UTC "$work/a.log"
sleep 2
echo "== build B in $build_b"
build "$src_b" "$build_b" Pacific/Chatham "$work/b.log"

for build_dir in "$build_a" "$build_b"; do
  "$python" "$repo/tools/release.py" package "$build_dir" "$build_dir/update.zip" --version 5.1.8 > /dev/null
done

failed=0
compare() {  # <path relative to a build folder>
  if cmp -s "$build_a/$1" "$build_b/$1"; then
    echo "   same: $1"
  else
    failed=1
    echo "   DIFFERENT: $1"
    cmp -l "$build_a/$1" "$build_b/$1" 2>&1 | head -5 | sed 's/^/      /'
  fi
}
echo "== comparing the two builds"
programs=()
for program in "$build_a"/bin/*.exe; do
  programs+=("bin/$(basename "$program")")
done
for file in "${programs[@]}" payload/payload.zip update.zip; do
  compare "$file"
done

echo "== signatures (build A)"
for file in "${programs[@]}"; do
  if osslsigncode verify -CAfile "$ca_ca" -in "$build_a/$file" > "$work/verify.log" 2>&1; then
    echo "   verified: $file"
  else
    failed=1
    echo "   NOT VERIFIED: $file"
    tail -5 "$work/verify.log" | sed 's/^/      /'
  fi
done

echo "== payload, setup and update package carry the signed programs"
"$python" - "$build_a" <<'PY' || failed=1
import os, sys, zipfile
build = sys.argv[1]
bin_dir = os.path.join(build, "bin")
members = {"Uninstall.exe": "Uninstall.exe", "TorvanelDevelopmentTool.exe": "TorvanelDevelopmentTool.exe",
           "TorvanelDevelopmentToolUpdater.exe": "TorvanelDevelopmentToolUpdater.exe",
           "server/termspawn.exe": "termspawn.exe", "server/ftpseal.exe": "ftpseal.exe",
           "server/TorvanelDevelopmentToolUpdater-next.exe": "TorvanelDevelopmentToolUpdater-next.exe"}
bad = 0
payload_path = os.path.join(build, "payload", "payload.zip")
for archive_path in (payload_path, os.path.join(build, "update.zip")):
    with zipfile.ZipFile(archive_path) as archive:
        for member, program in members.items():
            with open(os.path.join(bin_dir, program), "rb") as f:
                same = archive.read(member) == f.read()
            bad += not same
            print("   %s: %s in %s" % ("same" if same else "DIFFERENT", member, os.path.basename(archive_path)))
setup = [n for n in os.listdir(bin_dir) if n.startswith("TorvanelDevelopmentTool-Setup-")][0]
with open(payload_path, "rb") as f, open(os.path.join(bin_dir, setup), "rb") as g:
    inside = f.read() in g.read()
bad += not inside
print("   %s: payload.zip inside %s" % ("same" if inside else "MISSING", setup))
sys.exit(1 if bad else 0)
PY

if [ "$failed" -ne 0 ]; then
  echo "NOT REPRODUCIBLE or not signed as expected (work folder $work)"
  exit 1
fi
if [ -n "$own_work" ]; then
  rm -rf "$work"
  echo "Reproducible and signed: both builds are byte-identical"
else
  echo "Reproducible and signed: both builds are byte-identical (work folder $work)"
fi
