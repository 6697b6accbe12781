#!/usr/bin/env bash
# Fuzzes the keymap loader for about 20 seconds, seeded with the loader's fixture keymaps (the
# hostile ones among them: reference chains, doubling references, multiplying aliases, groups sent
# once); fails on any finding (crash, sanitizer report, broken round trip, leak, time-out), or
# when the coverage differs between processes.
#   DRAVEL_FUZZ_SECONDS=N   run that long instead
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
dir=$root/build/fuzz
seconds=${DRAVEL_FUZZ_SECONDS:-20}

echo "== fuzz: configure and build"
cmake -S "$root/fuzz" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDRAVEL_SANITIZE=ON \
  -DDRAVEL_BENCH=OFF -DCMAKE_CXX_FLAGS=-O1 >/dev/null
cmake --build "$dir" --target keymap_load_fuzz ${DRAVEL_JOBS:+-j "$DRAVEL_JOBS"}

corpus=$(mktemp -d)
findings=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
cp "$root"/velto-engine/tests/fixtures/keymaps/load_*.jsonc "$corpus"/
# A chain of 400 variables (13 KB): resolution has to stay linear in the references.
{
  printf '{"version": "1.0", "vars": {'
  for ((i = 0; i < 400; i++)); do printf '"v%d": {"$ref": "/vars/v%d"}, ' "$i" $((i + 1)); done
  printf '"v400": "ctrl-c"}, "layers": [{"id": "l", "on_miss": "pass_to_os", '
  printf '"bindings": {"a": {"$ref": "/vars/v0"}}}]}\n'
} >"$corpus/chain_400.jsonc"

# Coverage must not depend on where the executable was loaded: two processes (each at its own
# random address) running the same seeds must report the same features, or fork mode, which
# merges what its child processes found, finds nothing.
features=$(mktemp -d)
trap 'rm -rf "$corpus" "$features"' EXIT
for run in 1 2; do
  mkdir -p "$features/$run" "$features/corpus$run"
  cp "$corpus"/* "$features/corpus$run"/
  ASAN_OPTIONS=detect_leaks=0 "$dir/keymap_load_fuzz" "$features/corpus$run" -runs=0 \
    -max_len=16384 -features_dir="$features/$run" >/dev/null 2>&1
done
if [ -z "$(ls -A "$features/1")" ] || ! diff -rq "$features/1" "$features/2" >/dev/null; then
  echo "fuzz: coverage differs between two processes on the same seeds" >&2
  exit 1
fi
echo "fuzz: coverage is the same in every process"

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
