#!/usr/bin/env bash
# Builds the release programs, then shows the launcher at work under Wine: a test installation
# whose runtime is the desktop application's stand-in, started twice (new instance, then join).
# Then the setup wizard installs the product against loopback stand-ins of the Adoptium API and
# Maven Central, its finish page starts the product, and a screenshot of each page is taken.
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

echo
echo "== Setup: the wizard under Wine against loopback stand-ins of the Adoptium API and Maven Central"
# The test build's setup asks localhost and 127.0.0.1 in place of the real hosts; its runtime
# archive holds the desktop application stand-in as javaw.exe and java.exe.
cmake --build build/test --target setup wizard_tour setup_runtime_archives >/dev/null
/usr/bin/python3 tests/servers/https_fixture.py start "$session" >/dev/null
/usr/bin/python3 tests/servers/setup_servers.py start "$session" >/dev/null
trap '/usr/bin/python3 "$root/tests/servers/setup_servers.py" stop "$session" >/dev/null 2>&1 || true
      /usr/bin/python3 "$root/tests/servers/https_fixture.py" stop "$session" >/dev/null 2>&1 || true
      bash "$root/tests/harness/session.sh" stop "$session" >/dev/null' EXIT
for f in "$session"/env.d/*.sh; do
  # shellcheck disable=SC1090
  . "$f"
done
scenario="$session/setup-servers/scenario"
cp build/test/tests/setup/runtime-standin.zip "$scenario/runtime.zip"
# No window manager under Xvfb; classic controls; a face close to the wizard's in width.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\ThemeManager' /v ThemeActive /d 0 /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'Segoe UI' /d 'DejaVu Sans Condensed' /f >/dev/null 2>&1

shots="$session/screenshots"
ack="$session/tour-ack"
rm -rf "$shots" "$ack" && mkdir -p "$shots" "$ack"
program_files=$(wine cmd /c echo %ProgramFiles% 2>/dev/null | tr -d '\r')
target="$program_files\\Torvanel Development Tool"
# wizard_tour names each page when it shows; the screenshot is taken, then the tour goes on.
tour() {
  wine build/test/tests/wizard_tour.exe "$1" "$target" "$(winepath -w "$ack")" | while IFS= read -r line; do
    line=${line%$'\r'}
    case $line in
      exit*|error*) echo "$line" ;;
      *) import -window root -crop 920x610+0+0 +repage "$shots/$line.png"
         echo "page shown: $line ($shots/$line.png)"
         touch "$ack/$line" ;;
    esac
  done
}
# A slower runtime download leaves time for the screenshot of the progress page.
echo "pauseMs=400&pauseEvery=131072" >"$scenario/runtime-options"
tour install
rm -f "$scenario/runtime-options"
installed=$(winepath -u "$target")
sleep 3
echo
echo "== Installed files"
(cd "$installed" && find . -type f | sort | head -40)
echo
echo "== Uninstall entry"
wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\TorvanelDevelopmentTool' /reg:64 2>/dev/null | tr -d '\r'
echo "== Shortcuts"
program_data=$(winepath -u "$(wine cmd /c echo %ProgramData% 2>/dev/null | tr -d '\r')")
public=$(winepath -u "$(wine cmd /c echo %PUBLIC% 2>/dev/null | tr -d '\r')")
ls -l "$program_data/Microsoft/Windows/Start Menu/Programs/"*.lnk "$public/Desktop/"*.lnk
echo
echo "== Setup log"
cat "$(winepath -u "$(wine cmd /c echo %TEMP% 2>/dev/null | tr -d '\r')")/TorvanelDevelopmentTool-Setup-5.1.7.log"
echo
echo "== What the finish page started (the desktop application stand-in's records)"
cat "$installed/runtime/bin/standin-runs.jsonl"

echo
echo "== Setup once more, with the Adoptium API answering 500: the failure page"
echo 500 >"$scenario/api-status"
tour fail
echo
echo "Screenshots of the pages: $shots (the README shows copies from docs/screenshots)"
