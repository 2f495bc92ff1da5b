# shellcheck shell=bash
# Step: the installed launcher starts the product as a new instance, then joins it. Sourced by
# tools/run-main.sh after setup.sh.

step "2. Launcher: a new instance, then joining it"
inspect() { /usr/bin/python3 tools/main-job/inspect.py "$@"; }
launcher="$installed/TorvanelDevelopmentTool.exe"
data="$(unixpath "$(winvar LOCALAPPDATA)")/olvex/Torvanel Local DuzUzazoz"
desktop_log="$data/logs/desktop.log"

# The instance that the finish page started is asked to end, as setup and uninstaller ask it.
echo "  POST /api/shutdown to the instance that the finish page started: $(inspect shutdown)"
inspect wait-gone 30 || fail "the running instance did not end after POST /api/shutdown"

# runs_reach <flag> <count>: the stand-in records its start itself, a moment after the launcher
# that started it may have ended.
runs_at_least() { [ "$(inspect runs "$runs" "$1")" -ge "$2" ]; }
runs_reach() { wait_until 30 runs_at_least "$1" "$2"; }

run_launcher() {
  local start end
  start=$(date +%s%N)
  wine "$launcher" 2>>"$wine_log" || fail "the launcher ended with exit code $?"
  end=$(date +%s%N)
  echo "  launcher ended with exit code 0 after $(( (end - start) / 1000000 )) ms"
}

headers_before=$(grep -c '^--- Torvanel Development Tool 5.1.7 ---$' "$desktop_log" || true)
base_before=$(inspect runs "$runs" --base)
echo
echo "  First start: nothing answers on 127.0.0.1:32191, so a new instance starts with --base"
run_launcher
runs_reach --base $((base_before + 1)) || fail "the launcher started no new instance with --base"
inspect wait-version 30 5.1.7 || fail "the new instance does not answer with version 5.1.7"
ok "started: $(inspect last-run "$runs")"
ok "the instance answers GET /api/status with version $(inspect status)"

connect_before=$(inspect runs "$runs" --connect)
echo
echo "  Second start: the instance answers with 5.1.7, so the window joins it with --connect"
run_launcher
runs_reach --connect $((connect_before + 1)) || fail "the second launcher did not join the instance with --connect"
ok "started: $(inspect last-run "$runs")"
[ "$(inspect runs "$runs" --base)" -eq $((base_before + 1)) ] || fail "the second launcher started another instance"
headers=$(grep -c '^--- Torvanel Development Tool 5.1.7 ---$' "$desktop_log" || true)
[ "$headers" -eq $((headers_before + 2)) ] || fail "desktop.log has $headers header blocks, expected $((headers_before + 2))"
echo
echo "  desktop.log (the last two starts):"
awk '/^--- Torvanel Development Tool/ { n++ } { lines[NR] = $0; block[NR] = n }
     END { for (i = 1; i <= NR; i++) if (block[i] >= n - 1) print "    " lines[i] }' "$desktop_log"
