# shellcheck shell=bash
# Step: the uninstaller, started as Windows starts it from the list of installed programs, both
# questions answered through the UI. Sourced by tools/run-main.sh after update.sh.

step "4. Uninstaller: two questions, the final box, everything gone"
# Some user data of the desktop application, which the second question may remove.
mkdir -p "$data/apps/demo"
printf 'app\n' >"$data/apps/demo/app.js"
# Windows runs the uninstall entry's UninstallString: the quoted path of Uninstall.exe.
uninstaller=${uninstall_string#\"}
uninstaller=${uninstaller%%\"*}
[ "$uninstaller" = "$target\\Uninstall.exe" ] || fail "UninstallString names \"$uninstall_string\", not the installed Uninstall.exe"
echo "  UninstallString: $uninstall_string"
wine "$uninstaller" 2>>"$wine_log" &
uninstaller_job=$!
expect_box "Torvanel Development Tool" "Torvanel Development Tool wirklich deinstallieren?" 6 Ja uninstall-confirm
expect_box "Benutzerdaten" \
  $'Sollen auch alle lokalen Entwicklungsdaten, Testuser und Persistenzdaten gelöscht werden?\r\n\r\nJa = Daten löschen\r\nNein = Daten behalten\r\nAbbrechen = Deinstallation abbrechen' \
  6 "Ja (Daten löschen)" uninstall-data
expect_box "Torvanel Development Tool" "Torvanel Development Tool wurde deinstalliert." 1 OK uninstall-done
wait "$uninstaller_job" || fail "the uninstaller ended with exit code $?"
ok "the uninstaller ended with exit code 0"

# The cleanup copy removes the folders once the uninstaller has ended.
gone() { [ ! -e "$1" ]; }
wait_until 60 gone "$installed" || fail "the install folder is still there 60 s after the final box: $(cd "$installed" && find . | head -5 | tr '\n' ' ')"
ok "install folder removed: $target"
wait_until 30 gone "$data" || fail "the user data folder is still there: $data"
ok "user data removed: $data"
[ -d "$(dirname "$data")" ] || fail "the folder olvex in LOCALAPPDATA was removed"
ok "the folder olvex in LOCALAPPDATA stays"
if wine reg query "$uninstall_key" /reg:64 >/dev/null 2>>"$wine_log"; then fail "the uninstall entry is still there"; fi
ok "uninstall entry removed"
[ ! -e "$start_menu_link" ] || fail "the Start-menu shortcut is still there"
[ ! -e "$desktop_link" ] || fail "the desktop shortcut is still there"
ok "both shortcuts removed"
[ "$(inspect status)" = none ] || fail "the desktop application still answers on 127.0.0.1:32191"
ok "the desktop application was stopped"
