#!/usr/bin/env bash
# Benchmark figures (never fails a build): the launcher's whole run in join mode against a
# program that starts the same child (two process starts), both under Wine, and the launcher's
# run in pieces; the jar digest's throughput on a 300 MB file against the same hashing in memory,
# `openssl speed -evp sha256` and `openssl dgst -sha256`; extraction of a zipped JDK folder with
# extractZipFile against native `unzip -q` of the same archive; a full install; the wizard's
# start and size; and an update of 300 MB and 30 MB, step by step beside each step's floor under
# Wine and its native tool, then whole (tests/bench/update_bench.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash tools/install-deps.sh
cmake --preset test >/dev/null
cmake --build build/test --target launcher_bench zip_bench install_bench wizard_start_bench >/dev/null

session="$root/build/bench"
bash tests/harness/session.sh start "$session" >/dev/null
data=$(mktemp -d /tmp/torvanel-bench.XXXXXX)
trap 'bash "$root/tests/harness/session.sh" stop "$session" >/dev/null; rm -rf "$data"' EXIT
# shellcheck disable=SC1091
. "$session/env"

echo "== Launcher start"
# The test build keeps its symbols (10 MB, loaded at every start under Wine); measured stripped,
# as a release ships it. Port 32191 is taken for the run's length.
x86_64-w64-mingw32-strip -o "$data/TorvanelDevelopmentTool.exe" build/test/bin/TorvanelDevelopmentTool.exe
wine build/test/tests/launcher_bench.exe launch 20 "Z:${data//\//\\}\\TorvanelDevelopmentTool.exe"

echo
echo "== SHA-256 of a 300 MB file"
# Five passes, each of: openssl dgst of the file, openssl speed's 16 KiB rate, and one round of
# launcher_bench hash (the product's sha256File, the same hashing in memory, reading alone, ...);
# medians over the passes, so that every ratio compares figures taken side by side.
head -c $((300 * 1024 * 1024)) /dev/urandom >"$data/blob.bin"
bytes=$(stat -c %s "$data/blob.bin")
: >"$data/hash.txt"
for pass in 1 2 3 4 5; do
  start=$(date +%s%N)
  openssl dgst -sha256 "$data/blob.bin" >/dev/null
  echo "openssl dgst -sha256 of the file|$(( ($(date +%s%N) - start) / 1000 ))" >>"$data/hash.txt"
  # "sha256  1479028.36k": thousands of bytes per second, for 16384-byte blocks.
  rate=$(openssl speed -evp sha256 -bytes 16384 -seconds 1 2>/dev/null | awk '$1 == "sha256" { sub("k$", "", $2); print $2 }')
  [ -n "$rate" ] && echo "openssl speed -evp sha256 (16 KiB blocks)|$(awk -v r="$rate" -v b="$bytes" 'BEGIN { printf "%d", b / (r * 1000) * 1e6 }')" >>"$data/hash.txt"
  out=$(wine build/test/tests/launcher_bench.exe hash "Z:${data//\//\\}\\blob.bin" 1) || true
  if [ "$pass" = 1 ]; then echo "$out" | grep -E '^(libgcrypt|digest)' || true; fi
  # microseconds, as for the others
  echo "$out" | sed -n 's/^\(.*\): median \([0-9.]*\) ms.*/\1|\2/p' | awk -F'|' '{ printf "%s|%d\n", $1, $2 * 1000 }' >>"$data/hash.txt"
done
awk -F'|' -v b="$bytes" '
  { if (!($1 in n)) order[++count] = $1; v[$1, ++n[$1]] = $2 }
  function median(k,   i, j, t, m) {
    m = n[k]
    for (i = 1; i <= m; i++) a[i] = v[k, i]
    for (i = 2; i <= m; i++) { t = a[i]; for (j = i - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t }
    return m % 2 ? a[(m + 1) / 2] : (a[m / 2] + a[m / 2 + 1]) / 2
  }
  END {
    for (i = 1; i <= count; i++) {
      k = order[i]; med[k] = median(k)
      printf "  %-44s %8.1f ms  %6.0f MB/s  (median of %d)\n", k, med[k] / 1000, b / med[k], n[k]
    }
    f = med["sha256File (file, 1 MiB reads)"]; m = med["Sha256 over the bytes in memory"]
    s = med["openssl speed -evp sha256 (16 KiB blocks)"]; d = med["openssl dgst -sha256 of the file"]
    if (f && s) printf "rate sha256File/openssl speed: %.2f (target at least 0.90)\n", s / f
    if (f && m) printf "rate sha256File/in memory: %.2f (below 1: the reading)\n", m / f
    c = med["Sha256 over one 16 KiB block in the cache"]
    if (m && s) printf "rate in memory/openssl speed: %.2f (below 1: the hashing, with the memory traffic)\n", s / m
    if (c && s) printf "rate 16 KiB block in the cache/openssl speed: %.2f (below 1: libgcrypt against openssl)\n", s / c
    if (f && d) printf "rate sha256File/openssl dgst of the file: %.2f\n", d / f
  }' "$data/hash.txt"

echo
echo "== Extraction of a JDK folder zipped at level 6"
jdk=""
for dir in /usr/lib/jvm/*/; do
  dir=${dir%/}
  if [ ! -L "$dir" ] && [ -x "$dir/bin/java" ]; then
    jdk=$(basename "$dir")
    break
  fi
done
if [ -z "$jdk" ]; then
  echo "no JDK folder under /usr/lib/jvm: skipped"
else
  (cd /usr/lib/jvm && zip -6 -qr "$data/jdk.zip" "$jdk")
  echo "$jdk: $(( $(stat -c %s "$data/jdk.zip") / 1048576 )) MiB archive, $(unzip -Z1 "$data/jdk.zip" | wc -l) entries"
  best=""
  for _ in 1 2 3; do
    rm -rf "$data/unzipped"
    start=$(date +%s%N)
    unzip -q "$data/jdk.zip" -d "$data/unzipped"
    ms=$(( ($(date +%s%N) - start) / 1000000 ))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  rm -rf "$data/unzipped"
  echo "unzip -q: best ${best} ms of 3"
  out=$(wine build/test/tests/zip_bench.exe "Z:${data//\//\\}\\jdk.zip" "Z:${data//\//\\}\\extracted" 3) || true
  echo "$out"
  ours=$(echo "$out" | sed -n 's/^extractZipFile: best \([0-9.]*\) ms.*/\1/p')
  if [ -n "$ours" ]; then
    awk -v u="$best" -v o="$ours" 'BEGIN { printf "speed extractZipFile/unzip: %.2f (target at least 1.0)\n", u / o }'
  fi
fi

echo
echo "== Full install against the loopback stand-ins"
# The runtime archive has a JDK folder's size; its java.exe is the stand-in, so that the
# runtime check passes. Compared with fetching both files with curl and unpacking both
# archives with unzip, all in this run.
if [ -z "$jdk" ]; then
  echo "no JDK folder under /usr/lib/jvm: skipped"
else
  cmake --build build/test --target install_bench desktop_standin >/dev/null
  # 127.0.0.1:443 is machine-wide: held from the servers' start until the script ends.
  exec 9>/tmp/torvanel-ports.lock
  flock 9
  /usr/bin/python3 tests/servers/https_fixture.py start "$session" >/dev/null
  /usr/bin/python3 tests/servers/setup_servers.py start "$session" >/dev/null
  trap '/usr/bin/python3 "$root/tests/servers/setup_servers.py" stop "$session" >/dev/null;
        /usr/bin/python3 "$root/tests/servers/https_fixture.py" stop "$session" >/dev/null;
        bash "$root/tests/harness/session.sh" stop "$session" >/dev/null; rm -rf "$data"' EXIT
  scenario="$session/setup-servers/scenario"
  /usr/bin/python3 tests/setup/make_runtime_zip.py "$scenario/runtime.zip" build/test/tests/desktop-standin.exe \
    --tree "/usr/lib/jvm/$jdk"
  echo "runtime archive: $(( $(stat -c %s "$scenario/runtime.zip") / 1048576 )) MiB"
  rm -rf "$data/install"
  out=$(bash tests/harness/wine-exec.sh "$session" build/test/tests/install_bench.exe \
    "Z:${data//\//\\}\\install") || true
  echo "$out"
  ours=$(echo "$out" | sed -n 's/^install: \([0-9.]*\) ms.*/\1/p')
  start=$(date +%s%N)
  curl -sf --cacert "$session/https/ca.crt" -o "$data/runtime.zip" https://localhost/runtime.zip
  curl -sf --cacert "$session/https/ca.crt" -o "$data/rhino.jar" \
    https://127.0.0.1/maven2/org/mozilla/rhino/1.9.1/rhino-1.9.1.jar
  unzip -q build/test/payload/payload.zip -d "$data/native"
  unzip -q "$data/runtime.zip" -d "$data/native/runtime"
  native=$(( ($(date +%s%N) - start) / 1000000 ))
  echo "curl (both downloads) + unzip (both archives): ${native} ms"
  if [ -n "$ours" ]; then
    awk -v n="$native" -v o="$ours" 'BEGIN { printf "time install/(curl + unzip): %.2f (target at most 1.3)\n", o / n }'
  fi
fi

echo
echo "== Setup wizard start and size"
# The wizard wants no window manager's wait and the classic controls, as in the tests.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\ThemeManager' /v ThemeActive /d 0 /f >/dev/null 2>&1
wine build/test/tests/wizard_start_bench.exe 10
# The test build keeps its symbols; stripped as a release is, the program's own share is:
x86_64-w64-mingw32-strip -o "$data/setup-stripped.exe" build/test/bin/TorvanelDevelopmentTool-Setup-5.1.7.exe
exe=$(stat -c %s "$data/setup-stripped.exe")
payload=$(stat -c %s build/test/payload/payload.zip)
echo "stripped setup $exe bytes - payload.zip $payload bytes = $((exe - payload)) bytes (goal at most 2097152)"

echo
echo "== Update with packages of 300 MB and 30 MB against the loopback update server"
cmake --build build/test --target update_bench updater >/dev/null
bash tests/bench/update_bench.sh build/test "$session" "$data"
