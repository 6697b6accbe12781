#!/usr/bin/env bash
# Typing as a user types, into a real program with a menu bar: Wine's notepad under Xvfb, keys
# typed with xdotool through the hook host, and the text notepad ends up with compared with what
# the keymap says. X's Caps Lock locks nothing here (e2e_caps_lock_locks_nothing), so each caps
# chord is pressed once, as on a keyboard.
#   notepad_e2e.sh HOST.exe NOTEPAD-TEXT.exe KEYMAP PREFIX-x11
# Every wait is on a condition with a time limit; every process started here is ended on exit.
set -euo pipefail
host=$(realpath "$1")
reader=$(realpath "$2")
keymap=$(realpath "$3")
prefix=$(realpath -m "$4")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=e2e_lib.sh
. "$here/e2e_lib.sh"

text_file=$e2e_work/text.txt
# notepad_text [--clear]: notepad's text (or nothing, after emptying it).
notepad_text() {
  rm -f "$text_file"
  "$e2e_wine_run" "$prefix" "$reader" "Z:$text_file" "$@" </dev/null >/dev/null 2>&1 || return 1
  cat "$text_file"
}
# The sentinel lands at the caret, which a case may have moved; no case types another "z".
has_sentinel() { [[ "$(notepad_text)" == *z* ]]; }

e2e_start_x -noreset
e2e_caps_lock_locks_nothing
e2e_spawn notepad "$e2e_wine_run" "$prefix" notepad.exe
e2e_wait_until "viewable notepad window" "$E2E_LIMIT" e2e_find_window 'Notepad$'
e2e_wait_until "focus given to the viewable notepad window" 60 e2e_focus_window 'Notepad$' || {
  e2e_window_state "$e2e_window"
  exit 1
}
timing=$e2e_work/timing.txt
e2e_start_host "$host" "$keymap" --timing "Z:$timing"

failures=0
# type_case NAME EXPECTED XDOTOOL-COMMANDS...: empties notepad, types the commands and a "z" as
# the sentinel, waits for it, and compares the text without it.
type_case() {
  local name=$1 expected=$2
  shift 2
  notepad_text --clear >/dev/null
  xdotool "$@" key z
  e2e_wait_until "sentinel in notepad ($name)" 20 has_sentinel || true
  local actual
  actual=$(notepad_text)
  actual=${actual/z/}
  if [ "$actual" != "$expected" ]; then
    echo "FAIL: $name: expected [$expected] got [$actual]" >&2
    failures=$((failures + 1))
  fi
}

# The session's first keys are layout keys: their map was built before the hook was installed.
type_case "the first punctuation keys type as they are" "/;a" key slash semicolon a
type_case "caps tapped alone toggles nothing" "ab" key a Caps_Lock b
type_case "rolled f j types in order" "fj" keydown f keydown j keyup f keyup j
type_case "rolled f shift j: f stays small, j is capital" "fJ" \
  keydown f keydown Shift_L keydown j keyup f keyup j keyup Shift_L
type_case "caps+alt+s moves the caret five left, no menu opens" "abcxdefgh" \
  key a b c d e f g h keydown Caps_Lock keydown Alt_L key s keyup Alt_L keyup Caps_Lock key x
type_case "shift, then caps, then h: the custom modifier with Shift selects" "ax" \
  key a b keydown Shift_L keydown Caps_Lock key h keyup Caps_Lock keyup Shift_L key x
e2e_stop_host

# The hook procedure's time for the first slash: building the layout map inside it took 115 ms
# and more under Wine; a key without that work takes well under a millisecond.
first_slash=$(awk '$3 == 191 && $4 ~ /key_down/ && $6 != "own" {print $1; exit}' "$timing")
if [ -z "$first_slash" ] || [ "$first_slash" -ge 50000000 ]; then
  echo "FAIL: the first slash took ${first_slash:-no} ns in the hook procedure" >&2
  failures=$((failures + 1))
fi

echo "the first slash took ${first_slash:-no} ns in the hook procedure"
[ $failures -eq 0 ] && echo "all notepad end-to-end cases passed"
exit $((failures > 0))
