# shellcheck shell=bash
# Step: the setup once more, with the Adoptium API answering 500: the error box and the failure
# page, and nothing installed. Sourced by tools/run-main.sh after uninstall.sh.

step "5. Setup once more, the Adoptium API answering 500: the failure page"
echo 500 >"$scenario/api-status"
rm -rf "$ack" && mkdir -p "$ack"
: >"$tour_out"
while IFS= read -r line; do
  line=${line%$'\r'}
  echo "$line" >>"$tour_out"
  case $line in
    failure)
      texts=$(wizard_texts) || fail "the wizard window is gone at its failure page"
      grep -qxF "Static"$'\t'"Installation fehlgeschlagen" <<<"$texts" || fail "the failure page does not show its heading"
      grep -qF $'\tDie Installation konnte nicht abgeschlossen werden.\\r\\n\\r\\nJava-21-Runtime konnte nicht ermittelt werden: Adoptium API: HTTP 500\\r\\n\\r\\nProtokoll:\\r\\n' <<<"$texts" ||
        fail "the failure page does not say why: $(oneline "$(printf '%b' "$(grep -F 'Die Installation' <<<"$texts" | cut -f2-)")")"
      import -window root -crop 920x610+0+0 +repage "$shots/failure.png"
      echo "  page \"failure\" shown and checked (screenshot $shots/failure.png)"
      touch "$ack/failure" ;;
    "error box: "*) echo "  $line" ;;
    exit*) echo "  setup ended: $line" ;;
    *) echo "  wizard_tour: $line" ;;
  esac
done < <(wine "$tests_bin/wizard_tour.exe" fail "$target" "$(winpath "$ack")" 2>>"$wine_log")
rm -f "$scenario/api-status"
grep -q '^error box: Installation fehlgeschlagen\. /  / Java-21-Runtime konnte nicht ermittelt werden: Adoptium API: HTTP 500 /  / Protokoll: / ' "$tour_out" ||
  fail "no error box that says why the installation failed ($(tr '\n' ' ' <"$tour_out"))"
grep -qx 'failure' "$tour_out" || fail "the wizard showed no failure page ($(tr '\n' ' ' <"$tour_out"))"
grep -qx 'exit 0' "$tour_out" || fail "the setup did not end after \"Fertigstellen\" ($(tr '\n' ' ' <"$tour_out"))"
[ ! -e "$installed" ] || fail "the failed setup left an install folder"
if wine reg query "$uninstall_key" /reg:64 >/dev/null 2>>"$wine_log"; then fail "the failed setup wrote an uninstall entry"; fi
ok "nothing installed, no uninstall entry"
