#!/usr/bin/env bash
# Unpacks the Brotli decoder's sources for the Windows cross build from Debian's brotli source
# package (Debian ships no mingw Brotli); the cross build compiles them. Kept outside the
# repository; skipped when present.
#   DRAVEL_BROTLI_SOURCE  where the decoder's sources go (default below)
set -euo pipefail
. "$(dirname "$0")/debian-source.bash"

dest=${DRAVEL_BROTLI_SOURCE:-/var/cache/dravel/brotli-decoder}
if [ -s "$dest/c/include/brotli/decode.h" ]; then
  exit 0
fi
echo "setup: unpacking the Brotli decoder into $dest"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The version of the native library that scripts/setup installed, from the main archive.
debian_source_download "brotli=$(dpkg-query -W -f='${source:Version}' libbrotli-dev)" "$work"
dsc=$(ls "$work"/src/brotli_*.dsc | head -n1)
dpkg-source --no-check -x "$dsc" "$work/src/brotli" >/dev/null

mkdir -p "$(dirname "$dest")"
staged=$(mktemp -d "$(dirname "$dest")/.brotli-decoder.XXXXXX")
mkdir -p "$staged/c"
cp -r "$work/src/brotli/c/common" "$work/src/brotli/c/dec" "$work/src/brotli/c/include" "$staged/c/"
cp "$work/src/brotli/LICENSE" "$staged/"
chmod -R a+rX "$staged"
rm -rf "$dest"
mv "$staged" "$dest"
echo "setup: Brotli decoder sources ready"
