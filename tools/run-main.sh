#!/usr/bin/env bash
# Builds the release programs, then shows the launcher at work under Wine: a test installation
# whose runtime is the desktop application's stand-in, started twice (new instance, then join).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash tools/install-deps.sh

cmake --workflow --preset release
echo
echo "== Release programs (build/release/bin)"
ls -l build/release/bin

# The stand-in comes from the test build.
cmake --preset test >/dev/null
cmake --build build/test --target desktop_standin >/dev/null

session="$root/build/demo"
bash tests/harness/session.sh start "$session" >/dev/null
trap 'bash "$root/tests/harness/session.sh" stop "$session" >/dev/null' EXIT
# shellcheck disable=SC1091
. "$session/env"

install="$session/Torvanel Development Tool"
rm -rf "$install"
mkdir -p "$install/server" "$install/lib" "$install/runtime/bin"
cp build/release/bin/TorvanelDevelopmentTool.exe "$install/"
cp build/release/generated/torvanel-runtime.jar "$install/server/"
printf 'rhino' >"$install/lib/rhino-1.9.1.jar"
cp build/test/tests/desktop-standin.exe "$install/runtime/bin/javaw.exe"
printf 'old notes' >"$install/README.md"

data=$(wine cmd /c echo %LOCALAPPDATA% 2>/dev/null | tr -d '\r')
log="$(winepath -u "$data" 2>/dev/null)/olvex/Torvanel Local DuzUzazoz/logs/desktop.log"

run_launcher() {
  local start end
  start=$(date +%s%N)
  wine "$install/TorvanelDevelopmentTool.exe"
  local code=$?
  end=$(date +%s%N)
  echo "launcher exit code $code after $(( (end - start) / 1000000 )) ms"
}

echo
echo "== First start: no local server answers, so a new instance starts with --base"
run_launcher
echo
echo "== Second start: the instance answers with version 5.1.7, so the window joins it with --connect"
run_launcher
sleep 1
echo
echo "== What the desktop application (stand-in) was started with"
cat "$install/runtime/bin/standin-runs.jsonl"
echo
echo "== desktop.log"
cat "$log"
echo
echo "== README.md of an earlier release removed: $([ -e "$install/README.md" ] && echo no || echo yes)"

# Ask the running instance to end, as setup and uninstaller do.
/usr/bin/python3 - <<'PY'
import http.client
c = http.client.HTTPConnection("127.0.0.1", 32191, timeout=2)
c.request("POST", "/api/shutdown")
print("== POST /api/shutdown:", c.getresponse().status)
PY
