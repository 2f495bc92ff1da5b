#!/usr/bin/env bash
# The main job: the product's whole life under Wine and Xvfb, against loopback stand-ins.
#   1. setup: the wizard, page by page (a screenshot of each), installs against stand-ins of the
#      Adoptium API and Maven Central, and its last page starts the product;
#   2. the installed launcher starts a new instance, then a second start joins it;
#   3. the release tool makes an update to 5.1.8, the loopback update host serves it, the
#      installed updater installs it through its worker copy and restarts the launcher;
#   4. the uninstaller, its questions answered on screen, removes files, data, entry and shortcuts;
#   5. the setup once more with the Adoptium API failing shows its failure page.
# Every step checks what it shows (pages, boxes and their texts), the files and the registry, and
# the job ends with one line naming the first step that did not do what it says.
# Ports 443 and 32191 are machine-wide: run it under flock /tmp/torvanel-ports.lock when other
# runs may use them.
set -Eeuo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
job_started=$(date +%s)
session="$root/build/main-job"
shots="$session/screenshots"
tests_bin="$root/build/test/tests"
wine_log="$session/wine.log"
# shellcheck source=tools/main-job/lib.sh
. tools/main-job/lib.sh
trap 'on_error "$LINENO" "$BASH_COMMAND"' ERR

bash tests/harness/session.sh stop "$session" >/dev/null 2>&1 || true
rm -rf "$session"
mkdir -p "$session" "$shots"
fail_note="$session/failed"

step "0. Packages and builds"
bash tools/install-deps.sh
build_log="$session/build.log"
echo "  release build (programs in build/release/bin; log $build_log)"
nice -n 5 cmake --workflow --preset release >>"$build_log" 2>&1 ||
  { tail -20 "$build_log"; fail "the release build failed (log $build_log)"; }
ls -l build/release/bin | sed 's/^/    /'
echo "  test build: the setup with the loopback hosts, the updater with the test key, the stand-in"
echo "  of the desktop application, its runtime archive, the wizard tour and the UI probe"
{ cmake --preset test && nice -n 5 cmake --build build/test --target setup wizard_tour setup_runtime_archives uiprobe; } \
  >>"$build_log" 2>&1 || { tail -20 "$build_log"; fail "the test build failed (log $build_log)"; }
ok "built in $(elapsed)"

cleanup() {
  /usr/bin/python3 "$root/tests/servers/setup_servers.py" stop "$session" >/dev/null 2>&1 || true
  /usr/bin/python3 "$root/tests/servers/https_fixture.py" stop "$session" >/dev/null 2>&1 || true
  bash "$root/tests/harness/session.sh" stop "$session" >/dev/null 2>&1 || true
}
trap cleanup EXIT
trap "exit 143" TERM INT
bash tests/harness/session.sh start "$session" >/dev/null || fail "no Wine session"
# shellcheck disable=SC1091
. "$session/env"
/usr/bin/python3 tests/servers/https_fixture.py start "$session" >/dev/null || fail "the HTTPS fixture did not start"
/usr/bin/python3 tests/servers/setup_servers.py start "$session" >/dev/null ||
  fail "the loopback stand-ins did not start on 127.0.0.1:443"
for f in "$session"/env.d/*.sh; do
  # shellcheck disable=SC1090
  . "$f"
done
# No window manager under Xvfb; classic controls; a face close to the wizard's in width.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>>"$wine_log"
wine reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\ThemeManager' /v ThemeActive /d 0 /f >/dev/null 2>>"$wine_log"
wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'Segoe UI' /d 'DejaVu Sans Condensed' /f >/dev/null 2>>"$wine_log"
ok "Wine session (display $DISPLAY, prefix $WINEPREFIX), HTTPS stand-ins on 127.0.0.1:443"

# shellcheck source=tools/main-job/setup.sh
. tools/main-job/setup.sh
# shellcheck source=tools/main-job/launcher.sh
. tools/main-job/launcher.sh
# shellcheck source=tools/main-job/update.sh
. tools/main-job/update.sh
# shellcheck source=tools/main-job/uninstall.sh
. tools/main-job/uninstall.sh
# shellcheck source=tools/main-job/failure.sh
. tools/main-job/failure.sh

step "Done"
echo "  The product's whole life passed: setup, launcher (new instance and join), update to 5.1.8,"
echo "  uninstall, and the setup's failure page."
echo "  Screenshots: $shots (the README shows copies from docs/screenshots)"
