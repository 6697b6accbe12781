#!/usr/bin/env bash
# Tests of the pages: the pure modules under Vitest, then the built pages (of the Linux build
# scripts/test made, DRAVEL_PAGES_DIST; the native build's alone) in headless Chromium
# (playwright-core driving Debian's chromium). Each run is bounded in time.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
frontend=$root/velto-frontend
export DRAVEL_PAGES_DIST=${DRAVEL_PAGES_DIST:-$root/build/native/velto-frontend/dist}
if [ ! -s "$DRAVEL_PAGES_DIST/index.html" ]; then
  echo "pages: no built pages in $DRAVEL_PAGES_DIST (build the Linux suite first)" >&2
  exit 1
fi

echo "== pages: unit tests"
results=$(mktemp)
trap 'rm -f "$results"' EXIT
status=0
(cd "$frontend" && timeout 300 node node_modules/vitest/vitest.mjs run --reporter=default \
  --reporter=json --outputFile="$results") || status=$?
node -e 'const r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
  console.log(`unit: ${r.numPassedTests} passed, ${r.numFailedTests} failed`);' "$results" || true
[ "$status" -eq 0 ] || exit "$status"

echo "== pages: Chromium"
# A file's tests run in one Chromium one after another: the whole-window checks go through every
# window, so a file may take minutes on a loaded machine; each such test has a bound of its own.
(cd "$frontend" && timeout 1800 node --test --test-timeout=900000 --test-concurrency=1 tests/pages/)
