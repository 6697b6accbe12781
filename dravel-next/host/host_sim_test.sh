#!/usr/bin/env bash
# The hook host on the simulated desktop: typed lines in, the key events that reached the system
# out, in both hook modes; the ready and timing files; refused command lines and keymaps.
#   host_sim_test.sh HOST KEYMAP
set -uo pipefail
host=$1
keymap=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# case: name | mode | typed lines (";"-separated) | expected system keys (";"-separated)
cases=(
  "plain keys pass|engine|down a;up a;tap b|down a;up a;down b;up b"
  "caps+h is the left arrow|engine|down caps;down h;up h;up caps|down left;up left"
  "caps alone taps escape|engine|down caps;up caps|down esc;up esc"
  "chord with its modifier|engine|down caps;down u;up u;up caps|down shift;down a;up a;up shift"
  "held shift applies to a plain remap|engine|down caps;down shift_left;down h;up h;up shift_left;up caps|down shift_left;down left;up left;up shift_left"
  "held modifier lifted around a chord, masked so it is never alone|engine|down ctrl_right;down u;up u;up ctrl_right|down ctrl_right;down vk232;up vk232;up ctrl_right;down shift;down a;up a;up shift;down ctrl_right;down vk232;up vk232;up ctrl_right"
  "ctrl chord|engine|down caps;tap c;up caps|down ctrl;down c;up c;up ctrl"
  "rolled f j types f first|engine|down f;down j;up f;up j|down f;up f;down j;up j"
  "rolled f shift j: f without shift, j with it|engine|down f;down shift_left;down j;up f;up j;up shift_left|down shift_left;down vk232;up vk232;up shift_left;down f;up f;down shift_left;down vk232;up vk232;down j;up j;up shift_left"
  "caps alt s: alt lifted and pressed again masked|engine|down caps;down alt_left;down s;up s;up alt_left;up caps|down alt;down vk232;up vk232;up alt;down left;up left;down left;up left;down left;up left;down left;up left;down left;up left;down alt;down vk232;up vk232;up alt"
  "pass-through passes caps+h|pass_through|down caps;down h;up h;up caps|down caps;down h;up h;up caps"
)

for entry in "${cases[@]}"; do
  IFS='|' read -r name mode typed expected <<<"$entry"
  flags=()
  [ "$mode" = pass_through ] && flags+=(--pass-through)
  ready=$work/ready
  timing=$work/timing
  rm -f "$ready" "$timing"
  actual=$(tr ';' '\n' <<<"$typed" | "$host" "${flags[@]}" --ready "$ready" --timing "$timing" \
    "$keymap" 2>"$work/stderr")
  status=$?
  want=$(tr ';' '\n' <<<"$expected")
  if [ $status -ne 0 ]; then
    fail "$name: exit status $status: $(cat "$work/stderr")"
    continue
  fi
  [ "$actual" = "$want" ] || fail "$name: expected [${want//$'\n'/; }] got [${actual//$'\n'/; }]"
  [ -s "$work/stderr" ] && fail "$name: unexpected standard error: $(cat "$work/stderr")"
  [ "$(cat "$ready" 2>/dev/null)" = ready ] || fail "$name: no ready file"
  # Every event that entered the hook is timed: each typed key and each of our own keys coming
  # back through it. Only the typed ones can be swallowed.
  typed_events=$(tr ';' '\n' <<<"$typed" | awk '$1 == "tap" {n += 2; next} {n++} END {print n}')
  own_events=$(grep -c ' own$' "$timing")
  physical=$(grep -vc ' own$' "$timing")
  [ "$physical" -eq "$typed_events" ] ||
    fail "$name: $physical timed typed events, expected $typed_events"
  if [ "$mode" = pass_through ]; then
    [ "$own_events" -eq 0 ] || fail "$name: a passing hook sent keys of its own"
    grep -q ' swallow' "$timing" && fail "$name: a passing hook swallowed a key"
  fi
  bad=$(grep -Evc '^[0-9]+ [0-9]+ [0-9]+ (key_down|key_up|sys_key_down|sys_key_up) (pass|swallow)( own)?$' \
    "$timing")
  [ "$bad" -eq 0 ] || fail "$name: $bad malformed timing lines"
  awk '$2 < last {bad = 1} {last = $2} END {exit bad}' "$timing" ||
    fail "$name: entry times go backwards"
  grep ' own$' "$timing" | grep -q swallow && fail "$name: one of our own keys was swallowed"
done

# Stopping: the line "quit" ends the host before the rest of its input is read.
out=$(printf 'tap a\nquit\ntap b\n' | "$host" "$keymap" 2>&1)
[ "$out" = $'down a\nup a' ] || fail "quit: got [$out]"

# Refusals: (arguments | exit status | start of the error line)
refusals=(
  "|2|dravel-hook-host: no keymap file"
  "--timing|2|dravel-hook-host: --timing needs a file"
  "--fast $keymap|2|dravel-hook-host: unknown option --fast"
  "$work/missing.jsonc|1|dravel-hook-host: "
)
for entry in "${refusals[@]}"; do
  IFS='|' read -r args want_status want_text <<<"$entry"
  # shellcheck disable=SC2086
  err=$("$host" $args </dev/null 2>&1 >/dev/null)
  status=$?
  [ $status -eq "$want_status" ] || fail "refusal [$args]: status $status, expected $want_status"
  [[ "$err" == "$want_text"* ]] || fail "refusal [$args]: got [$err]"
done

# A keymap the loader refuses stops the host before it installs a hook.
printf '{ "version": "1.0", "layers": [ \n' >"$work/broken.jsonc"
rm -f "$work/ready"
"$host" --ready "$work/ready" "$work/broken.jsonc" </dev/null >/dev/null 2>"$work/stderr"
[ $? -eq 1 ] || fail "broken keymap: not refused"
[ -e "$work/ready" ] && fail "broken keymap: ready file written"
grep -q 'broken.jsonc' "$work/stderr" || fail "broken keymap: message names no file: $(cat "$work/stderr")"

[ $failures -eq 0 ] && echo "all hook host cases passed"
exit $((failures > 0))
