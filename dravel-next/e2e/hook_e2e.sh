#!/usr/bin/env bash
# The hook host under Wine against real input: an X server of its own (Xvfb), Wine's X11 driver,
# keys typed with xdotool into the probe window, and what the probe received compared with what
# the keymap says.
#   hook_e2e.sh HOST.exe PROBE.exe KEYMAP PREFIX-x11
# Every wait is on a condition with a time limit; every process started here is ended on exit.
set -euo pipefail
host=$(realpath "$1")
probe=$(realpath "$2")
keymap=$(realpath "$3")
prefix=$(realpath -m "$4")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=e2e_lib.sh
. "$here/e2e_lib.sh"

e2e_start_x
e2e_start_probe "$probe"
e2e_focus_probe
e2e_caps_lock_on
e2e_start_host "$host" "$keymap"

failures=0
# case: name | xdotool commands | what the probe receives (";"-separated)
# Virtual keys: 16 Shift, 17 Ctrl, 27 Esc, 37 Left, 65 A, 66 B; characters: 27 Esc, 65 "A",
# 66 "B", 97 "a". Caps Lock stays on (see e2e_caps_lock_on): letters arrive as capitals, shifted
# ones as small letters, and Caps Lock presses come in pairs.
cases=(
  "plain keys pass|key a b|down 65;char 65;up 65;down 66;char 66;up 66"
  "caps+h arrives as the left arrow|keydown Caps_Lock key h keyup Caps_Lock keydown Caps_Lock key h keyup Caps_Lock|down 37;up 37;down 37;up 37"
  "a remapped chord arrives with its modifier|keydown Caps_Lock key u keyup Caps_Lock keydown Caps_Lock key u keyup Caps_Lock|down 16;down 65;char 97;up 65;up 16;down 16;down 65;char 97;up 65;up 16"
  "caps alone keeps its tap action|key Caps_Lock Caps_Lock|down 27;char 27;up 27;down 27;char 27;up 27"
  "a held modifier is lifted around the chord|keydown Control_L key u keyup Control_L|down 17;down 232;up 232;up 17;down 16;down 65;char 97;up 65;up 16;down 17;down 232;up 232;up 17"
)
e2e_check_cases "${cases[@]}"

e2e_stop_host
[ $failures -eq 0 ] && echo "all hook end-to-end cases passed"
exit $((failures > 0))
