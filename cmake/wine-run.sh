#!/usr/bin/env bash
# Runs a cross-built Windows program under Wine: wine-run.sh PREFIX PROGRAM [ARGS...]
# The prefix is private to the build folder, made once under a lock (safe with ctest -j), and uses
# Wine's null graphics driver so message loops, hooks and SendInput work without a display.
# A prefix whose name ends in "-x11" keeps the X11 driver for tests that run under Xvfb.
set -euo pipefail
prefix=$1
shift
export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="winedbg.exe=d;mscoree=d;mshtml=d"
wine=/usr/lib/wine/wine64
server=/usr/lib/wine/wineserver

if [ ! -f "$prefix/.dravel-ready" ]; then
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    if [ ! -f "$prefix/.dravel-ready" ]; then
      # fd 9 must not leak into Wine's daemons, or the lock outlives this block.
      "$wine" wineboot --init </dev/null >/dev/null 2>&1 9>&-
      case "$prefix" in
        *-x11) ;;
        *) "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f </dev/null >/dev/null 2>&1 9>&- ;;
      esac
      "$wine" winecfg /v win10 </dev/null >/dev/null 2>&1 9>&-
      "$server" -w 9>&-
      touch "$prefix/.dravel-ready"
    fi
  ) 9>"$prefix.lock"
fi
# A lingering server started with its stdio on /dev/null keeps CTest from waiting on Wine's
# background services; when one already runs this does nothing.
"$server" -p10 </dev/null >/dev/null 2>&1 || true
exec "$wine" "$@"
