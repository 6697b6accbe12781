#!/usr/bin/env bash
# Builds the SQLite amalgamation for the Windows cross build from Debian's sqlite3 source package
# (Debian ships no mingw SQLite). The result lives outside the repository and survives rebuilds;
# it is built once and skipped when present.
#   DRAVEL_SQLITE_AMALGAMATION  where sqlite3.c and sqlite3.h go (default below)
set -euo pipefail
. "$(dirname "$0")/debian-source.bash"

dest=${DRAVEL_SQLITE_AMALGAMATION:-/var/cache/dravel/sqlite-amalgamation}
if [ -s "$dest/sqlite3.c" ] && [ -s "$dest/sqlite3.h" ]; then
  exit 0
fi
echo "setup: building the SQLite amalgamation into $dest"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
debian_source_download sqlite3 "$work"
dsc=$(ls "$work"/src/sqlite3_*.dsc | head -n1)
# apt checked the downloaded files against the signed Sources index already; dpkg-source has no
# keyring for the uploader's signature here.
dpkg-source --no-check -x "$dsc" "$work/src/sqlite3" >/dev/null
(cd "$work/src/sqlite3" && ./configure >/dev/null && make -s sqlite3.c >/dev/null)

# Moved into place whole, so an interrupted build never leaves a half-written cache behind.
mkdir -p "$(dirname "$dest")"
staged=$(mktemp -d "$(dirname "$dest")/.sqlite-amalgamation.XXXXXX")
cp "$work/src/sqlite3/sqlite3.c" "$work/src/sqlite3/sqlite3.h" "$staged/"
[ -e "$work/src/sqlite3/sqlite3ext.h" ] && cp "$work/src/sqlite3/sqlite3ext.h" "$staged/"
chmod 755 "$staged"
rm -rf "$dest"
mv "$staged" "$dest"
echo "setup: SQLite amalgamation $(sed -nE 's/^#define SQLITE_VERSION +"(.*)"/\1/p' "$dest/sqlite3.h") ready"
