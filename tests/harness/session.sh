#!/usr/bin/env bash
# One test session: a private Wine prefix and an Xvfb display, made fresh for the run and
# torn down afterwards with every process they started.
#   session.sh start <dir>   prepares <dir>/prefix, starts Xvfb and a persistent wineserver,
#                            writes <dir>/env for wine-exec.sh
#   session.sh stop <dir>    ends wineserver and Xvfb and removes the prefix
set -euo pipefail
action=$1
dir=$2
mkdir -p "$dir"

stop_session() {
  if [ -f "$dir/env" ]; then
    # shellcheck disable=SC1091
    . "$dir/env"
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
  fi
  if [ -f "$dir/xvfb.pid" ]; then
    kill "$(cat "$dir/xvfb.pid")" >/dev/null 2>&1 || true
    rm -f "$dir/xvfb.pid"
  fi
  rm -rf "$dir/prefix" "$dir/env"
}

case "$action" in
  start)
    stop_session
    display=""
    for n in $(seq 91 199); do
      if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=$n; break; fi
    done
    [ -n "$display" ] || { echo "no free X display" >&2; exit 1; }
    setsid Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >"$dir/xvfb.log" 2>&1 </dev/null &
    echo $! >"$dir/xvfb.pid"
    for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.05; done
    [ -e "/tmp/.X11-unix/X$display" ] || { echo "Xvfb did not start" >&2; exit 1; }
    cat >"$dir/env" <<ENV
export DISPLAY=:$display
export WINEPREFIX="$dir/prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
ENV
    # shellcheck disable=SC1091
    . "$dir/env"
    # Without wine32 the 32-bit part of the boot fails; the 64-bit prefix is complete all the same.
    mkdir -p "$WINEPREFIX"
    wineserver -p >/dev/null 2>&1 </dev/null
    wineboot -i >"$dir/wineboot.log" 2>&1 || true
    [ -d "$WINEPREFIX/drive_c/windows/system32" ] || { cat "$dir/wineboot.log" >&2; exit 1; }
    # Wait until the prefix is ready to run programs.
    wine cmd /c exit >/dev/null 2>&1 || true
    echo "wine session ready: DISPLAY=$DISPLAY WINEPREFIX=$WINEPREFIX"
    ;;
  stop)
    stop_session
    echo "wine session ended"
    ;;
  *)
    echo "usage: session.sh start|stop <dir>" >&2
    exit 2
    ;;
esac
