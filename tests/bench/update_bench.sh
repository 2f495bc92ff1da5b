#!/usr/bin/env bash
# The updater's benchmark (tools/bench.sh calls it; never fails):
#   update_bench.sh <build dir> <harness session dir> <scratch dir>
# Packages of about 300 MB and 30 MB (three large members, many small ones), made by the
# release tool and signed with the build's test key, served by the update stand-in, over an
# installation that holds every member already. Each is installed twice under Wine: step by step
# through the updater's functions, each step timed beside its floor (a bare WinHTTP read loop for
# the download, hashing in memory, a plain process start), and whole by the real updater in
# worker mode. In the same run, each step by its native tool: curl, sha256sum, unzip, cp, rm.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$1 session=$2 data=$3
win() { local p; p=$(readlink -f "$1"); echo "Z:${p//\//\\}"; }

# 127.0.0.1:443 and 32191 are machine-wide: held until the script ends. tools/bench.sh may hold
# the lock already on descriptor 9, which this script then shares.
if ! { true >&9; } 2>/dev/null; then exec 9>/tmp/torvanel-ports.lock; fi
flock 9

started=""
if [ ! -f "$session/env.d/setup-servers.sh" ]; then
  /usr/bin/python3 "$root/tests/servers/https_fixture.py" start "$session" >/dev/null
  /usr/bin/python3 "$root/tests/servers/setup_servers.py" start "$session" >/dev/null
  started=1
fi
scenario="$session/setup-servers/scenario"

# Windows keeps its system processes running. Wine ends them with its last program and starts
# them again with the next one, seconds that would be counted against the updater: an idle
# program keeps them running for the whole benchmark.
bash "$root/tests/harness/wine-exec.sh" "$session" ping -n 900 127.0.0.1 >/dev/null 2>&1 &
keeper=$!
sleep 5

ms_since() { echo $(( ($(date +%s%N) - $1) / 1000000 )); }
phase_of() { echo "$1" | sed -n "s/^$2  *\([0-9]*\) ms.*/\1/p"; }
ratio() {  # <label> <ours> <floor> <goal>
  [ -n "$2" ] && [ -n "$3" ] && awk -v l="$1" -v o="$2" -v f="$3" -v g="$4" \
    'BEGIN { printf "  %-44s %6.2f (goal at most %s)\n", l, (f > 0 ? o / f : 0), g }'
}

# The install folder as 5.1.7 left it: every member of the package already there, with other
# bytes of the same size, so that the apply backs each one up as in a real update.
seed_install() {
  rm -rf "$data/install"
  mkdir -p "$data/install"
  cp -r "$data/old/." "$data/install/"
  echo '{"product": "Torvanel Development Tool", "version": "5.1.7"}' >"$data/install/update-package.json"
  sync
}

run_size() {
  local label=$1 large=$2 small=$3
  rm -rf "$data/src" "$data/old" "$data/install" "$data/tmp" "$data/native"
  mkdir -p "$data/src/server/small" "$data/old/server/small" "$data/tmp" "$data/native"
  for i in 1 2 3; do
    head -c "$large" /dev/urandom >"$data/src/server/large-$i.bin"
    head -c "$large" /dev/urandom >"$data/old/server/large-$i.bin"
  done
  for i in $(seq 1 "$small"); do
    head -c 32768 /dev/urandom >"$data/src/server/small/f$i.bin"
    head -c 32768 /dev/urandom >"$data/old/server/small/f$i.bin"
  done
  /usr/bin/python3 "$root/tools/release.py" package --version 5.1.8 "$data/src" "$scenario/update.zip" >/dev/null
  /usr/bin/python3 "$root/tools/release.py" manifest --host localhost "$scenario/update.zip" \
    https://localhost/packages/update.zip "$build/test-update-key/update-test-key.pem" "$scenario/update.json" >/dev/null
  rm -f "$scenario/package-options" "$scenario/update-options"
  echo "$label package: $(( $(stat -c %s "$scenario/update.zip") / 1048576 )) MiB, $(( small + 4 )) members"

  # Step by step through the updater's own functions, with the floors under Wine. The updater
  # flushes every file it writes; data left unwritten by the steps before would be written out by
  # its first flush and counted against it: each timed part starts after a sync.
  seed_install
  phases=$(bash "$root/tests/harness/wine-exec.sh" "$session" "$build/tests/update_bench.exe" phases \
    "$(win "$data/install")" "$(win "$build/tests/bench_trivial.exe")") || true
  echo "$phases" | sed 's/^/  /'

  # The native tools on the same files, one per step.
  sync
  local t manifest download hash extraction apply cleanup
  t=$(date +%s%N)
  curl -sf --cacert "$session/https/ca.crt" -o "$data/native/update.json" https://localhost/update.json
  manifest=$(ms_since "$t")
  t=$(date +%s%N)
  curl -sf --cacert "$session/https/ca.crt" -o "$data/native/update.zip" https://localhost/packages/update.zip
  sync "$data/native/update.zip"
  download=$(ms_since "$t")
  t=$(date +%s%N)
  sha256sum "$data/native/update.zip" >/dev/null
  hash=$(ms_since "$t")
  t=$(date +%s%N)
  unzip -q "$data/native/update.zip" -d "$data/native/staging"
  extraction=$(ms_since "$t")
  seed_install
  t=$(date +%s%N)
  # What the apply does: each replaced file backed up, the new one copied over it, all written
  # out to the disk, the backup removed.
  cp -r "$data/install/server" "$data/native/backup"
  cp -r "$data/native/staging/server/." "$data/install/server/"
  sync
  rm -rf "$data/native/backup"
  apply=$(ms_since "$t")
  t=$(date +%s%N)
  rm -rf "$data/native/staging" "$data/native/update.zip"
  cleanup=$(ms_since "$t")
  echo "  native: curl manifest ${manifest} ms, curl + sync ${download} ms, sha256sum ${hash} ms, unzip ${extraction} ms,"
  echo "          cp backup + cp + sync + rm backup ${apply} ms, rm -rf ${cleanup} ms"
  echo "  ratios:"
  ratio "download / bare WinHTTP loop into a file" "$(phase_of "$phases" "median download")" \
    "$(phase_of "$phases" "floor bare-winhttp-file")" 1.1
  ratio "bare WinHTTP loop into a file / curl + sync" "$(phase_of "$phases" "floor bare-winhttp-file")" "$download" "-"
  ratio "hash / sha256sum" "$(phase_of "$phases" "phase hash")" "$hash" 1.3
  ratio "hash / same hashing in memory" "$(phase_of "$phases" "phase hash")" \
    "$(phase_of "$phases" "floor sha256-in-memory")" 1.3
  ratio "extraction / unzip" "$(phase_of "$phases" "phase extraction")" "$extraction" 1.3
  ratio "apply / cp backup + cp + sync + rm backup" "$(phase_of "$phases" "phase apply")" "$apply" 1.3
  ratio "apply / bare CopyFileW and flush loop" "$(phase_of "$phases" "phase apply")" \
    "$(phase_of "$phases" "floor bare-apply")" 1.3
  ratio "clean-up / rm -rf" "$(phase_of "$phases" "phase clean-up")" "$cleanup" 1.3
  ratio "clean-up / bare DeleteFileW loop" "$(phase_of "$phases" "phase clean-up")" \
    "$(phase_of "$phases" "floor bare-remove")" 1.3
  ratio "process start / CreateProcess and wait" "$(phase_of "$phases" "phase process start")" \
    "$(phase_of "$phases" "floor createprocess-and-wait")" 1.3

  # The whole update by the real program, as a user's machine runs it.
  seed_install
  cp "$build/tests/bench_trivial.exe" "$data/install/TorvanelDevelopmentTool.exe"
  out=$(bash "$root/tests/harness/wine-exec.sh" "$session" "$build/tests/update_bench.exe" whole \
    "$(win "$build/bin/TorvanelDevelopmentToolUpdater.exe")" "$(win "$data/install")" "$(win "$data/tmp")") || true
  echo "  $out"
  ours=$(echo "$out" | sed -n 's/.*, \([0-9]*\) ms without the 900 ms pause.*/\1/p')
  native=$(( manifest + download + hash + extraction + apply + cleanup ))
  if [ -n "$ours" ]; then
    awk -v n="$native" -v o="$ours" \
      'BEGIN { printf "  whole update / native steps together (%d ms): %.2f\n", n, o / n }'
  fi
  echo
}

run_size "300 MB" $((88 * 1048576)) 1000
run_size "30 MB" $((9 * 1048576)) 100
rm -rf "$data/src" "$data/old" "$data/install" "$data/tmp" "$data/native" "$scenario/update.zip" "$scenario/update.json"
kill "$keeper" 2>/dev/null
wait "$keeper" 2>/dev/null
if [ -n "$started" ]; then
  /usr/bin/python3 "$root/tests/servers/setup_servers.py" stop "$session" >/dev/null
  /usr/bin/python3 "$root/tests/servers/https_fixture.py" stop "$session" >/dev/null
fi
exit 0
