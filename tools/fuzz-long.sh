#!/usr/bin/env bash
# Runs every fuzz target for a given number of inputs (default 10 million each) under
# AddressSanitizer and UndefinedBehaviorSanitizer, starting from the kept seed corpus
# (tools/fuzz/corpus/<target>/), and prints runs, time and findings per target.
#
#   tools/fuzz-long.sh [runs] [target...]      e.g. tools/fuzz-long.sh 1000000 url zip
#
# Builds the fuzz preset into build/fuzz-long when needed, with the code under test optimised
# (-O1, asserts kept) for two to three times the inputs per second of the preset's own -O0
# build. What a run finds stays in build/fuzz-long/runs/<target>/: the inputs that reached new
# code (corpus/), any crashing or hanging input (artifacts/) and libFuzzer's log (log). Exit
# code 1 when a target found something. The seed corpus is never written to; add a useful input
# by copying it there.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-10000000}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(core_text_path status base64 url zip manifest version)
fi
build="$repo/build/fuzz-long"

if [ ! -f "$build/build.ninja" ]; then
  (cd "$repo" && cmake --preset fuzz -B "$build" -DCMAKE_C_FLAGS_DEBUG="-g -O1" -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" > /dev/null)
fi
nice -n 10 cmake --build "$build" --target $(printf 'fuzz_%s ' "${targets[@]}") zip_fuzz_seeds > /dev/null
"$build/tools/fuzz/zip_fuzz_seeds" "$build/tools/fuzz/zip_corpus" > /dev/null

found=0
printf '%-16s %12s %9s %7s %9s %5s  %s\n' target runs seconds corpus findings slow log
for target in "${targets[@]}"; do
  out="$build/runs/$target"
  mkdir -p "$out/corpus" "$out/artifacts"
  corpora=("$out/corpus" "$repo/tools/fuzz/corpus/$target")
  [ "$target" = zip ] && corpora+=("$build/tools/fuzz/zip_corpus")
  start=$SECONDS
  status=0
  nice -n 10 "$build/tools/fuzz/fuzz_$target" -runs="$runs" -max_len=4096 -timeout=30 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$out/artifacts/" "${corpora[@]}" > "$out/log" 2>&1 || status=$?
  seconds=$(( SECONDS - start ))
  done_runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/log" | tail -1)
  # A slow unit is an input that once took more than ten seconds of wall time: on a busy machine
  # that is mostly the scheduler, so it is reported beside the findings, not as one.
  findings=$(find "$out/artifacts" -type f ! -name 'slow-unit-*' | wc -l)
  slow=$(find "$out/artifacts" -type f -name 'slow-unit-*' | wc -l)
  if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ]; then
    found=1
  fi
  printf '%-16s %12s %9s %7s %9s %5s  %s\n' "$target" "${done_runs:-?}" "$seconds" "$(find "$out/corpus" -type f | wc -l)" \
    "$findings$([ "$status" -ne 0 ] && echo " (exit $status)")" "$slow" "$out/log"
done
exit "$found"
