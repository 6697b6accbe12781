# Sourced by the setup steps that build a library for the cross build from Debian's source
# package (Debian ships no mingw build of it). The system's own apt state is never touched: the
# deb-src list, the package lists and the cache all live in the given folder.
#   debian_source_download <source package> <work folder>   leaves the .dsc and its files in
#   <work folder>/src

debian_source_download() {
  local package=$1 work=$2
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

  local apt_private=(
    -o "Dir::Etc::sourcelist=$work/etc/sources.list"
    -o "Dir::Etc::sourceparts=$work/etc/sources.list.d"
    -o "Dir::State::Lists=$work/lists"
    -o "Dir::Cache=$work/cache"
    -o "APT::Get::List-Cleanup=0"
    -o "APT::Sandbox::User=root"
  )
  apt-get "${apt_private[@]}" -qq update
  (cd "$work/src" && apt-get "${apt_private[@]}" -qq source --download-only "$package")
}
