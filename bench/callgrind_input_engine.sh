#!/usr/bin/env bash
# Instructions per event of the input engine under callgrind (repeatable where wall time is not):
# the benchmark stream over the benchmark keymap, the same over a 5,000-binding keymap, and one
# idle tick.
#   bench/callgrind_input_engine.sh [BUILD_DIR (default build/release)] [EVENTS (default 100000)]
set -euo pipefail
build=${1:-build/release}
events=${2:-100000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file="$work/cg" \
  "$build/bench/input_engine_bench" --callgrind="$events" >"$work/log" 2>"$work/valgrind"
cat "$work/log"
for dump in "$work"/cg.*; do
  phase=$(sed -n 's/^desc: Trigger: Client Request: //p' "$dump")
  total=$(sed -n 's/^totals: *\([0-9]*\).*/\1/p' "$dump")
  [ -n "$phase" ] || continue
  count=$(sed -n "s/^phase $phase: \([0-9]*\) .*/\1/p" "$work/log")
  awk -v p="$phase" -v t="$total" -v n="$count" \
    'BEGIN { printf "%-12s %14d instructions  %9.1f per %s\n", p, t, t / n, (p == "idle_ticks" ? "tick" : "event") }'
done
