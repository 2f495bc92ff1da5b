# shellcheck shell=bash
# Step: an update to 5.1.8, made by the release tool and installed by the installed updater as
# the desktop application starts it. Sourced by tools/run-main.sh after launcher.sh.

step "3. Update to 5.1.8: release tool, update host, updater, worker, restart"
echo "  The update host and its key are build settings: the release build has no key, so the"
echo "  updater that runs is the test build's (installed by the test build's setup), which asks"
echo "  https://localhost/update.json and trusts this build folder's test key. The package is made"
echo "  from the release build's payload: after the update the release build's programs are installed."
release_out="$session/release-5.1.8"
rm -rf "$release_out"
/usr/bin/python3 tools/release.py update build/release https://localhost/packages/update.zip \
  build/test/test-update-key/update-test-key.pem "$release_out" --version 5.1.8 --host localhost \
  --notes "Fehlerbehebungen" 2>&1 | sed 's/^/  release.py: /' || fail "the release tool made no update"
[ -s "$release_out/update.zip" ] && [ -s "$release_out/update.json" ] || fail "the release tool left no update.zip and update.json"
ok "update.zip ($(stat -c %s "$release_out/update.zip") bytes) and the signed update.json: $(tr -d '\n' <"$release_out/update.json" | cut -c1-160)…"
cp "$release_out/update.json" "$scenario/update.json"
cp "$release_out/update.zip" "$scenario/update.zip"
: >"$scenario/requests.log"

inspect snapshot "$installed" "$session/before-update.json"
base_before=$(inspect runs "$runs" --base)
echo
echo "  The desktop application starts the installed updater: TorvanelDevelopmentToolUpdater.exe --restart"
wine "$installed/TorvanelDevelopmentToolUpdater.exe" --restart 2>>"$wine_log" ||
  fail "the updater ended with exit code $?"
ok "the updater started its worker copy and ended"
expect_box "Torvanel Development Tool Update" \
  $'Update wurde erfolgreich installiert.\r\n\r\nTorvanel Development Tool wird neu gestartet.' 1 OK update-success 300

grep -q $'\tGET\t/update.json\tTorvanelDevelopmentToolUpdater/5.1.7 (olvex)$' "$scenario/requests.log" ||
  fail "the update host saw no GET /update.json from the updater"
grep -q $'\tGET\t/packages/update.zip\tTorvanelDevelopmentToolUpdater/5.1.7 (olvex)$' "$scenario/requests.log" ||
  fail "the update host saw no GET /packages/update.zip from the updater"
ok "the update host served update.json and the package to the updater"

inspect snapshot "$installed" "$session/after-update.json"
echo
echo "  Files the update changed:"
inspect changes "$session/before-update.json" "$session/after-update.json" | grep -v 'standin-' | sed 's/^/    /'
inspect package-installed "$release_out/update.zip" "$installed" || fail "the install folder does not hold the package's files"
ok "every file of the package is installed byte for byte"
grep -q '"version": "5.1.7"' "$installed/update-package.json" || fail "update-package.json of the installation was changed"
[ "$(cat "$installed/VERSION")" = 5.1.7 ] || fail "VERSION of the installation was changed"
ok "update-package.json and VERSION stay as setup wrote them"

# The worker restarted the launcher, which started a new instance.
runs_reach --base $((base_before + 1)) || fail "the launcher was not restarted after the update"
inspect wait-version 60 5.1.7 || fail "the restarted product does not answer on 127.0.0.1:32191"
ok "the launcher was restarted: $(inspect last-run "$runs")"
