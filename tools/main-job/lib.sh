# shellcheck shell=bash
# Shared by the steps of the main job (sourced by tools/run-main.sh): naming the step, failing
# with one line, the session's Windows paths, screenshots and message boxes.
# Expects: $session (the session folder), $shots (screenshot folder), $tests_bin (the test
# build's helper programs), $wine_log (where Wine's own chatter goes).

step_name="preparation"
fail_note=""

step() {
  step_name=$1
  echo
  echo "=== $1 (at $(elapsed))"
}

# Ends the main job with one line naming the step and the reason. In a subshell (a pipeline,
# a command substitution) the line is left for the main shell, which reports it once.
fail() {
  local reason="MAIN JOB FAILED in step \"$step_name\": $*"
  if [ "${BASH_SUBSHELL:-0}" -gt 0 ]; then
    [ -n "$fail_note" ] && printf '%s\n' "$reason" >"$fail_note"
    exit 1
  fi
  echo >&2
  printf '%s\n' "$reason" >&2
  exit 1
}

# ERR trap: a command failed that no check of ours names.
on_error() {
  [ "${BASH_SUBSHELL:-0}" -gt 0 ] && exit 1
  if [ -n "$fail_note" ] && [ -s "$fail_note" ]; then
    echo >&2
    cat "$fail_note" >&2
    exit 1
  fi
  fail "command failed (line $1): $2"
}

ok() { echo "  ok: $*"; }

# A text on one line: line breaks shown as " / ", carriage returns dropped.
oneline() {
  local text=${1//$'\r'/}
  printf '%s' "${text//$'\n'/ / }"
}

winvar() { wine cmd /c echo "%$1%" 2>>"$wine_log" | tr -d '\r'; }
unixpath() { winepath -u "$1" 2>>"$wine_log"; }
winpath() { winepath -w "$1" 2>>"$wine_log"; }

probe() { wine "$tests_bin/uiprobe.exe" "$@" 2>>"$wine_log"; }

# Seconds since the main job began, for the step lines.
elapsed() { echo "$(( $(date +%s) - job_started )) s"; }

# The message boxes on screen, as "caption: text" lines (for a reason when the expected box
# did not come).
boxes_on_screen() {
  local caption
  probe list | tr -d '\r' | awk -F '\t' '$1 == "#32770" && $4 == "visible" { print $2 }' | sort -u |
    while IFS= read -r caption; do
      printf '"%s": %s; ' "$caption" "$(oneline "$(probe wait --caption "$caption" --timeout 2000 || true)")"
    done
}

# shot_box <caption> <name>: a screenshot of just that message box.
shot_box() {
  local rect x y w h
  rect=$(probe rect --caption "$1" --timeout 5000 | tr -d '\r') || return 1
  read -r x y w h <<<"$rect"
  # The box paints once it is shown; give it a moment.
  sleep 0.7
  import -window root -crop "${w}x${h}+${x}+${y}" +repage "$shots/$2.png"
}

# expect_box <caption> <expected text> <button id> <button name> [<screenshot name>] [<timeout s>]
# Waits for the message box, checks its text (line breaks as in the program), takes its
# screenshot when named, and answers it.
expect_box() {
  local caption=$1 expected=$2 button=$3 label=$4 shot=${5:-} timeout=${6:-120} text
  if ! text=$(probe wait --caption "$caption" --timeout "$((timeout * 1000))"); then
    fail "no message box \"$caption\" within $timeout s (on screen: $(boxes_on_screen))"
  fi
  text=${text//$'\r'/}
  expected=${expected//$'\r'/}
  if [ "$text" != "$expected" ]; then
    fail "the box \"$caption\" says \"$(oneline "$text")\", expected \"$(oneline "$expected")\""
  fi
  if [ -n "$shot" ]; then
    shot_box "$caption" "$shot" || fail "no screenshot of the box \"$caption\""
  fi
  probe wait --caption "$caption" --timeout 5000 --press "$button" >/dev/null ||
    fail "the box \"$caption\" could not be answered"
  echo "  box \"$caption\": \"$(oneline "$text")\" -> $label${shot:+ (screenshot $shots/$shot.png)}"
}

# wait_until <seconds> <command...>: polls the command every 0.2 s.
wait_until() {
  local end=$(( $(date +%s) + $1 ))
  shift
  until "$@"; do
    [ "$(date +%s)" -lt "$end" ] || return 1
    sleep 0.2
  done
}
