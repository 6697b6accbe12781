#!/usr/bin/env bash
# Fuzzes the keymap loader for about 20 seconds, seeded with the loader's fixture keymaps; fails
# on any finding (crash, sanitizer report, broken round trip, leak, time-out).
#   DRAVEL_FUZZ_SECONDS=N   run that long instead
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
dir=$root/build/fuzz
seconds=${DRAVEL_FUZZ_SECONDS:-20}

echo "== fuzz: configure and build"
cmake -S "$root/fuzz" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDRAVEL_SANITIZE=ON \
  -DDRAVEL_BENCH=OFF -DCMAKE_CXX_FLAGS=-O1 >/dev/null
cmake --build "$dir" --target keymap_load_fuzz

corpus=$(mktemp -d)
findings=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
cp "$root"/velto-engine/tests/fixtures/keymaps/load_*.jsonc "$corpus"/

echo "== fuzz: keymap_load_fuzz for ${seconds}s"
status=0
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  "$dir/keymap_load_fuzz" "$corpus" -max_total_time="$seconds" -max_len=16384 -timeout=10 \
  -rss_limit_mb=2048 -artifact_prefix="$findings/" -print_final_stats=1 || status=$?
if [ "$status" -ne 0 ] || [ -n "$(ls -A "$findings")" ]; then
  echo "fuzz: finding(s) kept in $findings" >&2
  exit 1
fi
rm -rf "$findings"
echo "fuzz: no findings"
