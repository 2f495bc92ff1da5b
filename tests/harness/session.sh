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
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEARCH=win64
ENV
    # shellcheck disable=SC1091
    . "$dir/env"
    # Without wine32 the 32-bit part of the boot fails; the 64-bit prefix is complete all the same.
    # wineboot returns while the processes it started (services, the desktop, the menu builder)
    # are still setting the prefix up; a program started then may find it half made. So the boot
    # runs under a wineserver of its own, and the session begins only once that server has
    # ended, that is once every process of the boot is done and the registry is on disk.
    mkdir -p "$WINEPREFIX"
    wineboot -i >"$dir/wineboot.log" 2>&1 </dev/null || true
    wineserver -w >/dev/null 2>&1 </dev/null || true
    for f in system.reg user.reg drive_c/windows/system32/kernel32.dll drive_c/windows/system32/cmd.exe; do
      [ -s "$WINEPREFIX/$f" ] || { cat "$dir/wineboot.log" >&2; echo "Wine prefix incomplete: $f is missing" >&2; exit 1; }
    done
    wineserver -p >/dev/null 2>&1 </dev/null
    wine cmd /c exit >/dev/null 2>&1 </dev/null || { echo "Wine cannot start programs in $WINEPREFIX" >&2; exit 1; }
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
