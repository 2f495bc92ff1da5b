#!/usr/bin/env bash
# The updater's benchmark (tools/bench.sh calls it; never fails):
#   update_bench.sh <build dir> <harness session dir> <scratch dir>
# Packages of about 300 MB and 30 MB (three large members, many small ones), made by the
# release tool and signed with the build's test key, served by the update stand-in; the real
# updater installs each in worker mode under Wine. Beside it, in the same run: curl of the
# package, sha256sum, unzip and cp -r of the same files.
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

run_size() {
  local label=$1 large=$2 small=$3
  rm -rf "$data/src" "$data/install" "$data/tmp" "$data/native"
  mkdir -p "$data/src/server/small" "$data/install/server" "$data/tmp" "$data/native"
  for i in 1 2 3; do head -c "$large" /dev/urandom >"$data/src/server/large-$i.bin"; done
  for i in $(seq 1 "$small"); do head -c 32768 /dev/urandom >"$data/src/server/small/f$i.bin"; done
  /usr/bin/python3 "$root/tools/release.py" package --version 5.1.8 "$data/src" "$scenario/update.zip" >/dev/null
  /usr/bin/python3 "$root/tools/release.py" manifest --host localhost "$scenario/update.zip" \
    https://localhost/packages/update.zip "$build/test-update-key/update-test-key.pem" "$scenario/update.json" >/dev/null
  rm -f "$scenario/package-options" "$scenario/update-options"
  echo "$label package: $(( $(stat -c %s "$scenario/update.zip") / 1048576 )) MiB, $(( small + 4 )) members"
  echo '{"product": "Torvanel Development Tool", "version": "5.1.7"}' >"$data/install/update-package.json"
  # The updater flushes every file it writes; data left unwritten by the steps before would be
  # written out by its first flush and counted against it. Each timed part starts after a sync.
  sync
  out=$(bash "$root/tests/harness/wine-exec.sh" "$session" "$build/tests/update_bench.exe" \
    "$(win "$build/bin/TorvanelDevelopmentToolUpdater.exe")" "$(win "$data/install")" "$(win "$data/tmp")") || true
  echo "$out"
  ours=$(echo "$out" | sed -n 's/.*, \([0-9]*\) ms without the 900 ms pause.*/\1/p')
  sync
  start=$(date +%s%N)
  curl -sf --cacert "$session/https/ca.crt" -o "$data/update.zip" https://localhost/packages/update.zip
  sha256sum "$data/update.zip" >/dev/null
  unzip -q "$data/update.zip" -d "$data/native/staging"
  cp -r "$data/native/staging/." "$data/native/install"
  native=$(( ($(date +%s%N) - start) / 1000000 ))
  sync
  synced=$(( ($(date +%s%N) - start) / 1000000 ))
  echo "curl + sha256sum + unzip + cp -r: ${native} ms; ${synced} ms with a sync after them"
  if [ -n "$ours" ]; then
    awk -v n="$native" -v o="$ours" 'BEGIN { printf "time update/(curl + sha256sum + unzip + cp -r): %.2f (goal at most 1.3)\n", o / n }'
  fi
  rm -f "$data/update.zip"
}

run_size "300 MB" $((88 * 1048576)) 1000
run_size "30 MB" $((9 * 1048576)) 100
rm -rf "$data/src" "$data/install" "$data/tmp" "$data/native" "$scenario/update.zip" "$scenario/update.json"
kill "$keeper" 2>/dev/null
wait "$keeper" 2>/dev/null
if [ -n "$started" ]; then
  /usr/bin/python3 "$root/tests/servers/setup_servers.py" stop "$session" >/dev/null
  /usr/bin/python3 "$root/tests/servers/https_fixture.py" stop "$session" >/dev/null
fi
exit 0
