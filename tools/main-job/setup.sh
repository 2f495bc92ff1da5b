# shellcheck shell=bash
# Step: the setup wizard, page by page, against the loopback stand-ins of the Adoptium API and
# Maven Central. Sourced by tools/run-main.sh; sets $target (Windows path of the install
# folder) and $installed (its Linux path).

step "1. Setup: the wizard installs the product"
echo "  The test build's setup: its Adoptium and Maven hosts are the loopback stand-ins (a release"
echo "  build asks the real hosts). The runtime archive holds the desktop application's stand-in."
scenario="$session/setup-servers/scenario"
runtime_zip=build/test/tests/setup/runtime-standin.zip
# The archive is made by the test build from the stand-in's program: it must be whole and carry
# that very program as java.exe and javaw.exe, or the setup's check of the runtime fails later.
/usr/bin/python3 - "$runtime_zip" "$tests_bin/desktop-standin.exe" <<'PY' || fail "the runtime archive $runtime_zip is not whole or not of this build"
import sys, zipfile
with open(sys.argv[2], "rb") as f:
    program = f.read()
with zipfile.ZipFile(sys.argv[1]) as archive:
    assert archive.testzip() is None
    for name in ("bin/java.exe", "bin/javaw.exe"):
        assert archive.read("jdk-21.0.5+11-jre/" + name) == program, name
PY
cp "$runtime_zip" "$scenario/runtime.zip"
# A slower runtime download leaves time for the screenshot of the progress page.
echo "pauseMs=400&pauseEvery=131072" >"$scenario/runtime-options"

program_files=$(winvar ProgramFiles)
target="$program_files\\Torvanel Development Tool"
installed=$(unixpath "$target")
[ -n "$installed" ] || fail "no Linux path for $target"
ack="$session/tour-ack"
rm -rf "$ack" && mkdir -p "$ack"

# The visible texts of the wizard, one control a line ("<class><tab><text>", the text's line
# breaks and backslashes escaped; printf %b reads them back).
wizard_texts() { probe texts --class olvexTorvanelDevelopmentToolSetup --timeout 10000 | tr -d '\r'; }

# check_page <name> <texts>: what each page must show.
check_page() {
  local name=$1 texts=$2 heading
  case $name in
    welcome) heading="Willkommen im Torvanel Development Tool" ;;
    settings) heading="Installation vorbereiten" ;;
    progress) heading="Entwicklungsumgebung wird eingerichtet" ;;
    finish) heading="Bereit zum Entwickeln" ;;
  esac
  if [ "$name" = finish ] && grep -qF $'\tInstallation fehlgeschlagen' <<<"$texts"; then
    fail "the setup's last page says the installation failed: $(oneline "$(printf '%b' "$(grep -F 'Die Installation konnte nicht' <<<"$texts" | cut -f2-)")")"
  fi
  grep -qxF "Static"$'\t'"$heading" <<<"$texts" || fail "the page \"$name\" does not show its heading \"$heading\""
  if [ "$name" = finish ]; then
    grep -qxF "Static"$'\t'"Torvanel Development Tool wurde erfolgreich installiert.\r\n\r\nKlicken Sie auf „Fertigstellen“, um den Setup-Assistenten zu schließen." <<<"$texts" ||
      fail "the finish page does not say that the installation succeeded"
    grep -qxF "Button"$'\t'"Torvanel Development Tool starten" <<<"$texts" || fail "the finish page offers no start of the product"
  fi
}

# wizard_tour names each page when it shows; the page is checked and photographed, then the
# tour goes on. Its last line is the setup's exit code. Its standard error goes to the Wine log:
# the programs that the setup starts inherit that descriptor, and the product it starts at the
# end outlives the tour.
tour_out="$session/tour.out"
: >"$tour_out"
while IFS= read -r line; do
  line=${line%$'\r'}
  echo "$line" >>"$tour_out"
  case $line in
    welcome|settings|progress|finish)
      texts=$(wizard_texts) || fail "the wizard window is gone at the page \"$line\""
      check_page "$line" "$texts"
      import -window root -crop 920x610+0+0 +repage "$shots/$line.png"
      if [ "$line" = finish ]; then
        # The desktop application stand-in that the finish page will start lives up to
        # 15 minutes (its default is one), long enough for the steps that follow.
        printf '{"lifetimeMs": 900000}\n' >"$installed/runtime/bin/standin.json"
      fi
      echo "  page \"$line\" shown and checked (screenshot $shots/$line.png)"
      touch "$ack/$line" ;;
    exit*) echo "  setup ended: $line" ;;
    *) echo "  wizard_tour: $line" ;;
  esac
done < <(wine "$tests_bin/wizard_tour.exe" install "$target" "$(winpath "$ack")" 2>>"$wine_log")
rm -f "$scenario/runtime-options"
# What wizard_tour said went wrong, for the reason line.
tour_errors() { grep -a '^wizard_tour:' "$wine_log" | tr -d '\r' | tr '\n' ' ' || true; }
grep -qx 'finish' "$tour_out" || fail "the wizard did not reach its last page ($(tr '\n' ' ' <"$tour_out")$(tour_errors))"
grep -qx 'exit 0' "$tour_out" || fail "the setup did not end after \"Fertigstellen\" ($(tr '\n' ' ' <"$tour_out"))"

echo
echo "  Installed files:"
(cd "$installed" && find . -type f ! -name 'standin*' | sort | sed 's/^/    /')
for f in TorvanelDevelopmentTool.exe TorvanelDevelopmentToolUpdater.exe Uninstall.exe VERSION update-package.json \
         server/torvanel-runtime.jar server/termspawn.exe server/ftpseal.exe runtime/bin/javaw.exe \
         runtime/bin/java.exe lib/rhino-1.9.1.jar; do
  [ -s "$installed/$f" ] || fail "the installation lacks $f"
done
[ "$(cat "$installed/VERSION")" = 5.1.7 ] || fail "VERSION says \"$(cat "$installed/VERSION")\", not 5.1.7"
ok "program files, runtime and Rhino in $target"

uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\TorvanelDevelopmentTool'
echo
echo "  Uninstall entry:"
entry=$(wine reg query "$uninstall_key" /reg:64 2>>"$wine_log" | tr -d '\r') || fail "no uninstall entry $uninstall_key"
sed -n 's/^ \{4\}/    /p' <<<"$entry"
entry_value() { awk -v name="$1" '$1 == name { sub(/^ *[^ ]+ +[^ ]+ +/, ""); print; exit }' <<<"$entry"; }
[ "$(entry_value DisplayVersion)" = 5.1.7 ] || fail "the uninstall entry's DisplayVersion is not 5.1.7"
[ "$(entry_value InstallLocation)" = "$target" ] || fail "the uninstall entry's InstallLocation is \"$(entry_value InstallLocation)\", not \"$target\""
uninstall_string=$(entry_value UninstallString)
[ -n "$uninstall_string" ] || fail "the uninstall entry has no UninstallString"
ok "uninstall entry (64-bit view)"

program_data=$(unixpath "$(winvar ProgramData)")
public=$(unixpath "$(winvar PUBLIC)")
start_menu_link="$program_data/Microsoft/Windows/Start Menu/Programs/Torvanel Development Tool.lnk"
desktop_link="$public/Desktop/Torvanel Development Tool.lnk"
[ -s "$start_menu_link" ] || fail "no Start-menu shortcut $start_menu_link"
[ -s "$desktop_link" ] || fail "no desktop shortcut $desktop_link"
ok "shortcuts: $start_menu_link, $desktop_link"

echo
echo "  Setup log:"
setup_log="$(unixpath "$(winvar TEMP)")/TorvanelDevelopmentTool-Setup-5.1.7.log"
sed 's/^/    /' "$setup_log"

# The finish page started the product: the launcher, and through it the desktop application.
runs="$installed/runtime/bin/standin-runs.jsonl"
/usr/bin/python3 tools/main-job/inspect.py wait-version 60 5.1.7 ||
  fail "the product that the finish page started does not answer on 127.0.0.1:32191"
ok "the finish page started the product: $(/usr/bin/python3 tools/main-job/inspect.py last-run "$runs")"
