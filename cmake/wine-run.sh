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

# make_prefix DIR: a new prefix as Wine itself sets one up, with the X11 driver.
make_prefix() {
  # fd 9 must not leak into Wine's daemons, or the lock outlives the block that holds it.
  WINEPREFIX=$1 "$wine" wineboot --init </dev/null >/dev/null 2>&1 9>&-
  WINEPREFIX=$1 "$wine" winecfg /v win10 </dev/null >/dev/null 2>&1 9>&-
  WINEPREFIX=$1 "$server" -w 9>&-
  touch "$1/.dravel-ready"
}

# Every prefix of a build folder is a copy of one made once there (a new prefix costs Wine about
# 16 CPU-seconds, a copy about one), then given its graphics driver. Wine's program files (685 of
# a prefix's 695 MB), which only Wine's update of a prefix writes, are hard links to the
# template's; its registry, settings and the rest are copies of their own.
share='.*\.\(dll\|exe\|drv\|ocx\|acm\|tlb\|ds\|nls\|msstyles\|cpl\|sys\|ax\)'
copy_prefix() {  # template, new prefix
  cp -al "$1" "$2"
  find "$2" -type f ! -iregex "$share" -exec sh -c \
    'for f do cp -p -- "$f" "$f.copy" && mv -f -- "$f.copy" "$f"; done' sh {} +
}
if [ ! -f "$prefix/.dravel-ready" ]; then
  mkdir -p "$(dirname "$prefix")"
  template=$(dirname "$prefix")/wineprefix-template
  (
    flock 9
    [ -f "$template/.dravel-ready" ] || { rm -rf "$template" && make_prefix "$template"; }
  ) 9>"$template.lock"
  (
    flock 9
    if [ ! -f "$prefix/.dravel-ready" ]; then
      rm -rf "$prefix"
      copy_prefix "$template" "$prefix.new"
      rm -f "$prefix.new/.dravel-ready"
      # The key as `reg add` would store it, written while no Wine program runs in the copy.
      case "$prefix" in
        *-x11) ;;
        *) printf '\n[Software\\\\Wine\\\\Drivers] %s\n"Graphics"="null"\n' "$(date +%s)" \
             >>"$prefix.new/user.reg" ;;
      esac
      mv "$prefix.new" "$prefix"
      touch "$prefix/.dravel-ready"
    fi
  ) 9>"$prefix.lock"
fi
# A lingering server started with its stdio on /dev/null keeps CTest from waiting on Wine's
# background services; when one already runs this does nothing.
"$server" -p10 </dev/null >/dev/null 2>&1 || true
exec "$wine" "$@"
