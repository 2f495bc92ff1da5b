#!/usr/bin/env bash
# Benchmark figures (never fails a build): the launcher's whole run in join mode against a
# trivial Windows program, both under Wine; and the jar digest's throughput against
# `openssl dgst -sha256` on the same 300 MB file.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash tools/install-deps.sh
cmake --preset test >/dev/null
cmake --build build/test --target launcher_bench >/dev/null

session="$root/build/bench"
bash tests/harness/session.sh start "$session" >/dev/null
data=$(mktemp -d /tmp/torvanel-bench.XXXXXX)
trap 'bash "$root/tests/harness/session.sh" stop "$session" >/dev/null; rm -rf "$data"' EXIT
# shellcheck disable=SC1091
. "$session/env"

echo "== Launcher start"
wine build/test/tests/launcher_bench.exe launch 20

echo
echo "== SHA-256 of a 300 MB file"
head -c $((300 * 1024 * 1024)) /dev/urandom >"$data/blob.bin"
best=""
for _ in 1 2 3; do
  start=$(date +%s%N)
  openssl dgst -sha256 "$data/blob.bin" >/dev/null
  ms=$(( ($(date +%s%N) - start) / 1000000 ))
  if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
done
echo "openssl dgst -sha256: best ${best} ms of 3, $(( 300 * 1048576 / 1000 / best )) MB/s"
out=$(wine build/test/tests/launcher_bench.exe hash "Z:${data//\//\\}\\blob.bin" 3)
echo "$out"
ours=$(echo "$out" | sed -n 's/.*best \([0-9.]*\) ms.*/\1/p')
awk -v o="$best" -v l="$ours" 'BEGIN { printf "throughput launcher/openssl: %.2f (target at least 0.90)\n", o / l }'
