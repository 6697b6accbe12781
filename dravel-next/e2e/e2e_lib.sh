# e2e_lib.sh -- sourced by the Wine runs of the hook host and the engine program: an X server, the
# probe window and the program under test, each started in a session of its own with a pid file
# (so CTest does not wait on them) and ended by that pid when the script exits. Needs: here (this
# folder) and prefix (a Wine prefix whose name ends in "-x11").

e2e_wine_run=$here/../../cmake/wine-run.sh
e2e_work=$(mktemp -d)
e2e_pid_files=()
# Long enough for a first run, which also makes the Wine prefix while other Wine tests start
# beside it (a fresh clone under load took over a minute).
E2E_LIMIT=${E2E_LIMIT:-180}

e2e_cleanup() {
  local file pid
  # Newest first: the host and the probe before the X server they draw on.
  for ((i = ${#e2e_pid_files[@]} - 1; i >= 0; i--)); do
    file=${e2e_pid_files[i]}
    pid=$(cat "$file" 2>/dev/null) || continue
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  done
  for file in "${e2e_pid_files[@]}"; do
    pid=$(cat "$file" 2>/dev/null) || continue
    e2e_wait_until "process $pid ended" 10 e2e_gone "$pid" || kill -9 "$pid" 2>/dev/null || true
  done
  # Wine's own services of the prefix end by themselves once our programs are gone.
  WINEPREFIX=$prefix timeout 30 /usr/lib/wine/wineserver -w 2>/dev/null || true
  rm -rf "$e2e_work"
}
trap e2e_cleanup EXIT
trap 'exit 130' INT TERM

# check WHAT COMMAND...: runs COMMAND, prints "ok" or "FAIL" with WHAT, and counts failures in
# `failures`.
failures=0
check() {
  local what=$1
  shift
  if "$@"; then
    echo "ok   $what"
  else
    echo "FAIL $what" >&2
    failures=$((failures + 1))
  fi
}

# e2e_app_folder ENGINE: a folder of its own, `app`, holding ENGINE as dravel-next.exe, so the
# processes of this run are told apart by their paths.
e2e_app_folder() {
  app=$e2e_work/app
  mkdir -p "$app"
  cp "$1" "$app/dravel-next.exe"
}

e2e_gone() { ! kill -0 "$1" 2>/dev/null; }

# e2e_wait_until WHAT SECONDS COMMAND...: polls COMMAND until it succeeds; false after SECONDS.
e2e_wait_until() {
  local what=$1 limit=$2
  shift 2
  local end=$((SECONDS + limit))
  until "$@"; do
    if [ $SECONDS -ge $end ]; then
      echo "e2e: no $what within ${limit} s" >&2
      return 1
    fi
    sleep 0.05
  done
}

# e2e_spawn NAME COMMAND...: runs COMMAND in a session of its own, its output in NAME.log.
e2e_spawn() {
  local name=$1
  shift
  local pid_file=$e2e_work/$name.pid
  e2e_pid_files+=("$pid_file")
  setsid -f bash -c 'echo $$ >"$0"; exec "$@"' "$pid_file" "$@" \
    </dev/null >"$e2e_work/$name.log" 2>&1
  e2e_wait_until "pid of $name" 10 test -s "$pid_file"
}

# e2e_start_x [XVFB-OPTIONS...]
e2e_start_x() {
  # Xvfb picks a free display and writes its number to descriptor 3; no TCP listener.
  local pid_file=$e2e_work/xvfb.pid
  e2e_pid_files+=("$pid_file")
  setsid -f bash -c 'echo $$ >"$0"; exec Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 "$@"' \
    "$pid_file" "$@" </dev/null >"$e2e_work/xvfb.log" 2>&1 3>"$e2e_work/display"
  e2e_wait_until "X display" 20 grep -q '^[0-9]' "$e2e_work/display"
  export DISPLAY=:$(head -n1 "$e2e_work/display")
  # A server of this prefix that lingers from an earlier run holds that run's desktop; its own
  # end is what to wait for (it lingers 10 s after its last program, longer under load); one that
  # outlives the limit is named, as this run's windows would then go to that run's display.
  WINEPREFIX=$prefix timeout "$E2E_LIMIT" /usr/lib/wine/wineserver -w 2>/dev/null ||
    echo "e2e: the prefix's server of an earlier run still runs after $E2E_LIMIT s" >&2
}

# Wine keeps its Caps Lock toggle in step with X's Lock modifier: at a key event whose X state
# differs from its toggle it presses Caps Lock once more by itself. X toggles its Lock on every
# Caps Lock press, whatever the hook makes of it, and has Lock in its state while Caps Lock is
# held. So the run starts with Caps Lock on in both (pressed while no hook is installed) and
# types Caps Lock presses in pairs, with no other key between the end of one pair's first press
# and its second: then the two agree at every other key.
e2e_caps_lock_on() {
  local before
  before=$(e2e_probe_lines)
  xdotool key Caps_Lock
  e2e_wait_until "Caps Lock in the probe" 20 e2e_ends_with "$before" "up 20"
}

# Caps Lock as a keyboard key that locks nothing in X: the X keymap's Caps Lock action becomes
# no action, so Wine never sees a Lock state to follow and caps chords are typed once, as a user
# types them. Needs an X server started with -noreset, which would otherwise reload its keymap
# when xkbcomp, its last client, disconnects.
e2e_caps_lock_locks_nothing() {
  local xkb=$e2e_work/keymap.xkb
  xkbcomp -xkb "$DISPLAY" "$xkb" 2>/dev/null
  awk '/interpret Caps_Lock/ {inside = 1}
       inside && /action *=/ {sub(/action *= *[A-Za-z]+\([^)]*\)/, "action= NoAction()")}
       inside && /};/ {inside = 0}
       {print}' "$xkb" >"$xkb.new"
  xkbcomp "$xkb.new" "$DISPLAY" 2>/dev/null
  xkbcomp -xkb "$DISPLAY" "$xkb.now" 2>/dev/null
  grep -A1 'interpret Caps_Lock' "$xkb.now" | grep -q 'NoAction' || {
    echo "e2e: Caps Lock still locks in the X keymap" >&2
    return 1
  }
}

e2e_probe_file=$e2e_work/probe.txt
# e2e_find_window NAME-REGEX: the first viewable window of that name (mapped, and its parents
# too) in e2e_window; a window that Wine destroys while xdotool reads its properties makes that
# one search fail with BadWindow, so callers search again until their deadline.
e2e_find_window() {
  e2e_window=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1) || true
  [ -n "$e2e_window" ]
}
e2e_viewable() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }
# e2e_focus_window NAME-REGEX: one try at giving that window the focus. X refuses the focus of a
# window that is not viewable (BadMatch), and Wine may unmap or replace a window between the
# search and the focus, so a refused try is tried again by the caller (e2e_wait_until); each try
# is bounded, as --sync waits for the focus to arrive.
e2e_focus_window() {
  e2e_find_window "$1" && e2e_viewable "$e2e_window" &&
    timeout 10 xdotool windowfocus --sync "$e2e_window" 2>>"$e2e_work/focus-errors.log"
}
# e2e_window_state WINDOW: what a wait that ran out saw of it, for its failure message.
e2e_window_state() {
  xwininfo -id "$1" 2>&1 | grep -E 'Map State|error' >&2 || echo "e2e: window $1 is gone" >&2
  tail -n 3 "$e2e_work/focus-errors.log" >&2 2>/dev/null || true
}

e2e_find_probe_window() {
  e2e_find_window '^Dravel e2e probe$' && e2e_probe_window=$e2e_window
}
# The probe's window is viewable, or the probe has ended (its window never to come).
e2e_probe_shown_or_ended() {
  e2e_probe_window=
  e2e_find_probe_window || e2e_gone "$(cat "$e2e_work/probe.pid")"
}
# e2e_start_probe PROBE [TIMES]
# Wine can fail to make a new prefix's first window while its desktop starts beside other Wine
# programs (the probe then ends with "CreateWindowExW failed (0)"; seen once in a fresh clone's
# run): a probe that ends before its window shows is started again, within the one deadline.
e2e_start_probe() {
  local times=() end=$((SECONDS + E2E_LIMIT))
  [ $# -gt 1 ] && times=("Z:$2")
  while :; do
    e2e_spawn probe "$e2e_wine_run" "$prefix" "$1" "Z:$e2e_probe_file" "${times[@]}"
    if e2e_wait_until "viewable probe window" $((end > SECONDS ? end - SECONDS : 0)) \
      e2e_probe_shown_or_ended; then
      [ -n "$e2e_probe_window" ] && return 0
      echo "e2e: the probe ended before its window showed:" >&2
    fi
    cat "$e2e_work/probe.log" >&2
    [ $SECONDS -lt "$end" ] || return 1
  done
}

# e2e_start_host HOST KEYMAP [OPTIONS...]: the host reads its commands from a pipe held open here.
# One host at a time; e2e_stop_host ends it.
e2e_start_host() {
  local host=$1 keymap=$2
  shift 2
  rm -f "$e2e_work/host.in" "$e2e_work/host.ready"
  mkfifo "$e2e_work/host.in"
  exec 7<>"$e2e_work/host.in"
  e2e_pid_files+=("$e2e_work/host.pid")
  E2E_IN=$e2e_work/host.in setsid -f bash -c 'echo $$ >"$0"; exec "$@" <"$E2E_IN" 7>&-' \
    "$e2e_work/host.pid" "$e2e_wine_run" "$prefix" "$host" "$@" \
    --ready "Z:$e2e_work/host.ready" "Z:$keymap" </dev/null >"$e2e_work/host.log" 2>&1
  e2e_wait_until "ready host" "$E2E_LIMIT" test -e "$e2e_work/host.ready" || {
    cat "$e2e_work/host.log" >&2
    return 1
  }
}

e2e_stop_host() {
  echo quit >&7
  exec 7>&-
  local pid
  pid=$(cat "$e2e_work/host.pid")
  e2e_wait_until "end of the host" 20 e2e_gone "$pid"
  # Gone: its number may be reused, so the clean-up must not signal it.
  : >"$e2e_work/host.pid"
}

e2e_focus_probe() {
  e2e_wait_until "focus given to the viewable probe window" 60 \
    e2e_focus_window '^Dravel e2e probe$' || {
    e2e_window_state "$e2e_probe_window"
    return 1
  }
  e2e_probe_window=$e2e_window
  e2e_wait_until "focus in the probe" 20 grep -qx focus "$e2e_probe_file"
}

e2e_probe_lines() { wc -l <"$e2e_probe_file"; }
# e2e_ends_with COUNT LINE: the probe has more than COUNT lines and the last is LINE.
e2e_ends_with() {
  [ "$(e2e_probe_lines)" -gt "$1" ] && [ "$(tail -n1 "$e2e_probe_file")" = "$2" ]
}

# e2e_type_and_collect XDOTOOL-COMMANDS...: types them, then "z" as a sentinel, and prints what
# the probe received for them: every line before the sentinel's own three.
e2e_type_and_collect() {
  local before
  before=$(e2e_probe_lines)
  xdotool "$@" key z
  e2e_wait_until "sentinel key in the probe" 20 e2e_ends_with "$before" "up 90" || true
  local lines
  lines=$(tail -n +"$((before + 1))" "$e2e_probe_file")
  case "$(tail -n3 <<<"$lines" | tr '\n' ';')" in
    "down 90;char 90;up 90;" | "down 90;char 122;up 90;") head -n -3 <<<"$lines" ;;
    *) echo "$lines" ;;
  esac
}

# e2e_check_cases CASE...: each "name|xdotool commands|what the probe receives" (lines separated
# by ";"); types each case, prints a FAIL line for each that differs, and adds the number of
# those to the caller's `failures`.
e2e_check_cases() {
  local entry name keys expected actual want
  for entry in "$@"; do
    IFS='|' read -r name keys expected <<<"$entry"
    # shellcheck disable=SC2086
    actual=$(e2e_type_and_collect $keys)
    want=$(tr ';' '\n' <<<"$expected")
    if [ "$actual" != "$want" ]; then
      echo "FAIL: $name: expected [${want//$'\n'/; }] got [${actual//$'\n'/; }]" >&2
      failures=$((failures + 1))
    fi
  done
}
