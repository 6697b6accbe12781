#!/usr/bin/env bash
# The engine program itself under Wine with its X11 driver (Xvfb): dravel-next.exe started in a
# Wine prefix of its own whose user folders hold no Dravel data. It writes its first keymap and
# database, remaps caps chords typed with xdotool into the probe window through the real
# low-level hook, shows its icon in Wine's system tray, and quits from the icon's menu: exit code
# 0, no process of it left, the icon gone. No UI program is installed beside it: once the
# stand-in UI program (a console program) is started, the probe window gets no more keys.
#   engine_wine_e2e.sh DRAVEL-NEXT.exe PROBE.exe PREFIX-x11
# Every wait is on a condition with a time limit; every process started here is ended on exit.
set -euo pipefail
engine=$(realpath "$1")
probe=$(realpath "$2")
prefix=$(realpath -m "$3")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=e2e_lib.sh
. "$here/e2e_lib.sh"

e2e_app_folder "$engine"

e2e_start_x -noreset
e2e_caps_lock_locks_nothing
# Makes the prefix on the first run; then its user folders are the program's home, emptied of
# what an earlier run left, so this start is a first start.
"$e2e_wine_run" "$prefix" cmd /c exit 0 </dev/null >/dev/null 2>&1
user_home=$prefix/drive_c/users/$(id -un)
keymap=$user_home/.config/dravel/keymap.jsonc
database=$user_home/AppData/Local/rwn/Dravel/data/db/velto_engine.sqlite3
# The server's port file is written once the keymap is loaded and the server listens.
port_file=$user_home/Temp/velto_engine.socket_server_port.dv
rm -rf "$user_home/AppData/Local/rwn" "$user_home/.config/dravel" "$port_file"

find_tray() {
  tray_window=$(xdotool search --onlyvisible --name '^Wine System Tray$' 2>/dev/null | head -n1) || true
  [ -n "$tray_window" ]
}
no_tray() { ! find_tray; }
check "no tray icon before the engine starts" no_tray

e2e_start_probe "$probe"
began=$SECONDS
# The exit code is the program's own: Wine's loader ends with the Windows process's code.
engine_rc=$e2e_work/engine.rc
e2e_spawn engine bash -c '"$@"; echo $? >"$0"' "$engine_rc" "$e2e_wine_run" "$prefix" \
  "$app/dravel-next.exe"
engine_pid=$(cat "$e2e_work/engine.pid")

check "the first keymap is written" e2e_wait_until "keymap.jsonc" "$E2E_LIMIT" test -s "$keymap"
check "the database is created" e2e_wait_until "database" 30 test -s "$database"
check "the server listens" e2e_wait_until "port file" 30 test -s "$port_file"
# Wine's explorer shows a tray window while an icon is in its tray, and this prefix has no other.
check "the tray icon is shown" e2e_wait_until "tray window" 30 find_tray

e2e_focus_probe
# case: name | xdotool commands | what the probe receives (";"-separated); virtual keys 16 Shift,
# 17 Ctrl, 37 Left, 65 A.
cases=(
  "plain keys pass|key a|down 65;char 97;up 65"
  "caps+s arrives as the left arrow|keydown Caps_Lock key s keyup Caps_Lock|down 37;up 37"
  "caps+h arrives as shift+ctrl+left|keydown Caps_Lock key h keyup Caps_Lock|down 16;down 17;down 37;up 37;up 17;up 16"
)
before=$failures
e2e_check_cases "${cases[@]}"
[ $failures -eq "$before" ] && echo "ok   plain keys pass, caps+s and caps+h are remapped"

# The icon's menu: a right click on the icon opens a popup window of the program; Quit Dravel is
# its last item.
menu_window() {
  local id
  for id in $(xdotool search --onlyvisible --class '^dravel-next.exe$' 2>/dev/null); do
    [ "$(xwininfo -id "$id" 2>/dev/null | awk '/Height:/ {print $2}')" -gt 60 ] || continue
    menu=$id
    return 0
  done
  return 1
}
menu=
# A click on a tray window that Wine has just replaced fails (BadWindow), and one that comes
# before the icon takes clicks opens nothing: clicked again, while no menu is shown.
open_menu() {
  menu_window && return 0
  find_tray && xdotool mousemove --window "$tray_window" 8 10 click 3 2>/dev/null &&
    e2e_wait_until "tray menu after a click" 5 menu_window 2>/dev/null
}
check "a right click on the icon opens its menu" e2e_wait_until "tray menu" 30 open_menu
ended() { e2e_gone "$engine_pid"; }
# Quit Dravel, clicked where the shown menu has it (its geometry read once it is viewable), and
# again while the menu is still shown: a click that comes before the menu takes clicks is lost.
click_quit() {
  local geometry mx my mh
  ended && return 0
  if menu_window && geometry=$(xwininfo -id "$menu" 2>/dev/null); then
    eval "$(awk '/Absolute upper-left X/ {print "mx=" $4}
      /Absolute upper-left Y/ {print "my=" $4} /Height:/ {print "mh=" $2}' <<<"$geometry")"
    xdotool mousemove $((mx + 20)) $((my + mh - 8)) click 1 2>/dev/null || true
  fi
  e2e_wait_until "end of the engine after a click" 5 ended 2>/dev/null
}
check "Quit Dravel ends the program" e2e_wait_until "end of the engine" 30 click_quit
code=$(cat "$engine_rc" 2>/dev/null || echo none)
exit_zero() { [ "$code" = 0 ]; }
check "its exit code is 0 ($code)" exit_zero
# Wine names the process by its Windows path, Z:\tmp\...\app\dravel-next.exe.
no_program_left() { ! pgrep -f "$(basename "$e2e_work").app.dravel-next" >/dev/null; }
check "no process of the engine is left" \
  e2e_wait_until "end of every program" 10 no_program_left
check "the tray icon is removed" e2e_wait_until "end of the tray window" 10 no_tray
: >"$e2e_work/engine.pid"

echo "start to quit: $((SECONDS - began)) s"
[ $failures -eq 0 ] || { tail -n 20 "$e2e_work/engine.log"; cat "$e2e_probe_file"; } >&2
exit $((failures > 0))
