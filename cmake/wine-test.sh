#!/usr/bin/env bash
# Runs one cross-built test executable under Wine with a watchdog: wine-test.sh PREFIX TEST.exe
# [ARGS...]. When the test has not ended within DRAVEL_WINE_TEST_LIMIT seconds (default 300), the
# stacks of all its threads are printed, with the frames of the test program resolved to functions
# and source lines, and the run fails with 124. A hang then says where it is, not only that the
# time ran out.
set -uo pipefail
prefix=$1
exe=$2
here=$(cd "$(dirname "$0")" && pwd)
limit=${DRAVEL_WINE_TEST_LIMIT:-300}

"$here/wine-run.sh" "$prefix" "$exe" "${@:3}" &
runner=$!
for ((waited = 0; waited < limit * 10; waited++)); do
  if ! kill -0 "$runner" 2>/dev/null; then
    wait "$runner"
    exit $?
  fi
  sleep 0.1
done

name=$(basename "$exe")
echo "wine-test: $name still running after $limit s; its threads:" >&2
export WINEPREFIX=$prefix WINEDEBUG=-all
wine=/usr/lib/wine/wine64
# The Windows process id of the test, from winedbg's process list ("0000012c 5 'name.exe'").
pid=$(timeout 60 "$wine" winedbg --command "info process" 2>/dev/null |
  awk -v n="'$name'" '$NF == n { print $1; exit }')
if [ -n "$pid" ]; then
  base=$(x86_64-w64-mingw32-objdump -p "$exe" | awk '$1 == "ImageBase" { print $2 }')
  stem=${name%.exe}
  printf 'attach 0x%s\nbt all\ndetach\nquit\n' "$pid" >"$prefix.dbg"
  mine=0
  timeout 120 "$wine" winedbg --file "$prefix.dbg" 2>/dev/null | tr -d '\r' |
    while IFS= read -r line; do
      if [[ $line =~ ^Backtracing.*in\ process\ ([0-9a-f]+) ]]; then
        mine=$(((0x${BASH_REMATCH[1]} == 0x$pid) ? 1 : 0))
        [ "$mine" = 1 ] && echo "$line"
        continue
      fi
      [ "$mine" = 1 ] || continue
      case "$line" in
        *" in $stem (+0x"*)
          offset=${line##*"in $stem (+"}
          offset=${offset%%)*}
          printf '  %s\n' "$(x86_64-w64-mingw32-addr2line -e "$exe" -f -C -p \
            "$(printf '0x%x' $((0x$base + offset)))" | cut -c1-220)"
          ;;
        *" 0x"*" in "*) printf '  %s\n' "$(sed -E 's/^ *=?>?[0-9]+ 0x[0-9a-f]+ //' <<<"$line" |
          cut -c1-120)" ;;
      esac
    done >&2
  rm -f "$prefix.dbg"
else
  echo "wine-test: $name not found in the prefix's process list" >&2
fi
[ -n "$pid" ] && timeout 30 "$wine" taskkill /f /pid "$((0x$pid))" >/dev/null 2>&1
kill -9 "$runner" 2>/dev/null
wait "$runner" 2>/dev/null
exit 124
