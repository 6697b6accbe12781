#!/usr/bin/env bash
# The hook procedure's time per typed key under Wine, the engine's hook against a hook that passes
# everything: each host in turn times its hook while xdotool types the same stream into the probe
# window. Prints the medians, their ratio and what the engine adds; then the same for the time from
# a typed key entering the hook to the first key message or character it gives the probe (typed
# keys that give none, such as a swallowed Caps Lock, are left out). A measuring aid, not a test.
#   hook_latency_wine.sh HOST.exe PROBE.exe KEYMAP PREFIX-x11 [ROUNDS]
set -euo pipefail
host=$(realpath "$1")
probe=$(realpath "$2")
keymap=$(realpath "$3")
prefix=$(realpath -m "$4")
rounds=${5:-40}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=e2e_lib.sh
. "$here/e2e_lib.sh"

# a, b; caps+h; caps+u; Ctrl + u; caps alone twice: 20 typed events a round, Caps Lock presses
# in pairs (see e2e_caps_lock_on).
round="key a b keydown Caps_Lock key h keyup Caps_Lock keydown Caps_Lock key u keyup Caps_Lock"
round+=" keydown Control_L key u keyup Control_L key Caps_Lock Caps_Lock"
stream=()
for ((i = 0; i < rounds; i++)); do
  # shellcheck disable=SC2206
  stream+=($round)
done

e2e_start_x
probe_times=$e2e_work/probe-times.txt
e2e_start_probe "$probe" "$probe_times"
e2e_focus_probe
e2e_caps_lock_on

# median FILE: of the typed events (our own synthetic keys coming back are left out).
median() {
  grep -v ' own$' "$1" | cut -d' ' -f1 | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'
}
count() { grep -vc ' own$' "$1"; }
# reach_median TIMING: from each typed key's entry into the hook to the probe's next message.
reach_median() {
  {
    grep -v ' own$' "$1" | awk '{print $2, "hook"}'
    grep -v ' focus$' "$probe_times" | awk '{print $1, "probe"}'
  } | sort -n | awk '
    $2 == "hook" {entered = $1; next}
    entered != "" {print $1 - entered; entered = ""}' |
    sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'
}

declare -A medians reach
for mode in pass_through engine; do
  flags=()
  [ "$mode" = pass_through ] && flags+=(--pass-through)
  timing=$e2e_work/timing-$mode.txt
  e2e_start_host "$host" "$keymap" "${flags[@]}" --timing "Z:$timing"
  e2e_focus_probe
  e2e_type_and_collect "${stream[@]}" >/dev/null
  e2e_stop_host
  e2e_wait_until "timing file" 20 test -s "$timing"
  medians[$mode]=$(median "$timing")
  reach[$mode]=$(reach_median "$timing")
  echo "$mode: $(count "$timing") typed key events, median ${medians[$mode]} ns in the hook" \
    "procedure, ${reach[$mode]} ns to the probe"
  [ -n "${E2E_KEEP_TIMINGS:-}" ] && cp "$timing" "$E2E_KEEP_TIMINGS.$mode"
done
compare() {
  awk -v what="$1" -v e="$2" -v p="$3" 'BEGIN {
    printf "%s: ratio engine/passing %.1f; the engine adds %d ns per key\n", what, e / p, e - p}'
}
compare "in the hook procedure" "${medians[engine]}" "${medians[pass_through]}"
compare "to the probe" "${reach[engine]}" "${reach[pass_through]}"
