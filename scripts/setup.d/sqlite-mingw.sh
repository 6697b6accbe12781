#!/usr/bin/env bash
# Builds the SQLite amalgamation for the Windows cross build from Debian's sqlite3 source package
# (Debian ships no mingw SQLite). The result lives outside the repository and survives rebuilds;
# it is built once and skipped when present. The system's own apt state is never touched: the
# deb-src list, the package lists and the cache all live in a temporary folder.
#   DRAVEL_SQLITE_AMALGAMATION  where sqlite3.c and sqlite3.h go (default below)
set -euo pipefail

dest=${DRAVEL_SQLITE_AMALGAMATION:-/var/cache/dravel/sqlite-amalgamation}
if [ -s "$dest/sqlite3.c" ] && [ -s "$dest/sqlite3.h" ]; then
  exit 0
fi
echo "setup: building the SQLite amalgamation into $dest"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/etc/sources.list.d" "$work/lists/partial" "$work/cache/archives/partial" "$work/src"
: >"$work/etc/sources.list"

# The same URIs and suites as the system's binary sources, as deb-src entries.
for f in /etc/apt/sources.list.d/*.sources; do
  [ -e "$f" ] || continue
  sed -E 's/^Types:.*/Types: deb-src/' "$f" >"$work/etc/sources.list.d/$(basename "$f")"
done
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -e "$f" ] || continue
  sed -nE 's/^[[:space:]]*deb[[:space:]]+/deb-src /p' "$f" >>"$work/etc/sources.list"
done

apt_private=(
  -o "Dir::Etc::sourcelist=$work/etc/sources.list"
  -o "Dir::Etc::sourceparts=$work/etc/sources.list.d"
  -o "Dir::State::Lists=$work/lists"
  -o "Dir::Cache=$work/cache"
  -o "APT::Get::List-Cleanup=0"
  -o "APT::Sandbox::User=root"
)
apt-get "${apt_private[@]}" -qq update
(cd "$work/src" && apt-get "${apt_private[@]}" -qq source --download-only sqlite3)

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
