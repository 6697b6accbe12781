#!/usr/bin/env bash
# What the engine program does with the Windows shell, under Wine with its X11 driver (Xvfb), in
# the engine's Wine prefix, whose user folders are the program's home (emptied first):
#   instance        two starts at once leave one running; the other ends with 0; once the first
#                   has quit, a new start runs
#   start_at_login  the setting turned on and off through the engine's local server writes and
#                   deletes the Run key's value, read with Wine's own reg.exe
#   tray            the menu's titles in en-US and zh-CN (from the engine's log: Wine cannot read
#                   another process's menu), and the icon added again after TaskbarCreated
#   engine_wine_shell_e2e.sh SCENARIO DRAVEL-NEXT.exe STAND-IN-UI.exe TRAY-PROBE.exe NODE
#                            FAKE-UI.js NODE-MODULES PREFIX-x11
# The stand-in UI program (DravelUI.exe beside the engine) hands the engine's port and token to
# this script, which connects in its place with the Node stand-in (fake_dravel_ui.js) to send its
# requests. Every wait is on a condition with a time limit; every process started is ended on exit.
set -euo pipefail
scenario=$1
engine=$(realpath "$2")
stand_in_ui=$(realpath "$3")
tray_probe=$(realpath "$4")
node=$5
fake_ui=$(realpath "$6")
node_modules=$(realpath "$7")
prefix=$(realpath -m "$8")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=e2e_lib.sh
. "$here/e2e_lib.sh"

e2e_app_folder "$engine"
cp "$stand_in_ui" "$app/DravelUI.exe"
cp "$tray_probe" "$e2e_work/tray-probe.exe"

e2e_start_x -noreset
"$e2e_wine_run" "$prefix" cmd /c exit 0 </dev/null >/dev/null 2>&1
user_home=$prefix/drive_c/users/$(id -un)
port_file=$user_home/Temp/velto_engine.socket_server_port.dv
log_file=$user_home/AppData/Local/rwn/Dravel/data/logs/velto_engine.log
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
wine_quiet() { "$e2e_wine_run" "$prefix" "$@" </dev/null 2>/dev/null; }
# A first start each time: no data, no keymap, no Run value of an earlier run.
fresh_home() {
  rm -rf "$user_home/AppData/Local/rwn" "$user_home/.config/dravel" "$port_file"
  wine_quiet reg delete "$run_key" /v Dravel /f >/dev/null || true
}
fresh_home
# An engine left running at the end (a check that failed, the last start of `instance`) is ended
# by Wine itself: the pid files hold the shells that wait for the engines, not Wine's processes.
end_engines() {
  wine_quiet taskkill /f /im dravel-next.exe >/dev/null 2>&1 || true
  e2e_cleanup
}
trap end_engines EXIT

ui_env=$e2e_work/ui.env
export DRAVEL_E2E_UI_ENV="Z:$ui_env"
# Wine takes the user's UI language from the C library's locale: a locale of our own, compiled
# once into the build folder, as the machine may have none but C.
locales=$(dirname "$prefix")/e2e-locales
make_locale() {  # NAME (zh_CN): $locales/NAME.UTF-8
  [ -d "$locales/$1.UTF-8" ] && return 0
  mkdir -p "$locales"
  localedef -i "$1" -f UTF-8 "$locales/$1.UTF-8.new" >/dev/null 2>&1 || [ -d "$locales/$1.UTF-8.new" ]
  mv -T "$locales/$1.UTF-8.new" "$locales/$1.UTF-8" 2>/dev/null || [ -d "$locales/$1.UTF-8" ]
}

# start_engine NAME [ENV=VALUE...]: dravel-next.exe in a session of its own; its exit code in
# NAME.rc once it ends (Wine's loader ends with the Windows process's code).
start_engine() {
  local name=$1
  shift
  e2e_spawn "$name" env "$@" bash -c '"$@"; echo $? >"$0"' "$e2e_work/$name.rc" \
    "$e2e_wine_run" "$prefix" "$app/dravel-next.exe"
}
ended() { test -s "$e2e_work/$1.rc"; }
running() { ! ended "$1" && ! e2e_gone "$(cat "$e2e_work/$1.pid")"; }
exit_code() { cat "$e2e_work/$1.rc" 2>/dev/null || echo none; }
log_has() { grep -aq -- "$1" "$log_file" 2>/dev/null; }

# The stand-in DravelUI.exe started by the engine (its first start shows the welcome window)
# leaves the port and token; the Node stand-in connects with them and sends what is appended to
# its command file, recording the answers.
ui_record=$e2e_work/ui-record.jsonl
ui_commands=$e2e_work/ui-commands.jsonl
connect_ui() {
  e2e_wait_until "the engine starting DravelUI.exe" "$E2E_LIMIT" test -s "$ui_env" || return
  local port token
  port=$(sed -n 's/^SOCKET_PORT=//p' "$ui_env" | tr -d '\r')
  token=$(sed -n 's/^SOCKET_TOKEN=//p' "$ui_env" | tr -d '\r')
  rm -f "$ui_record" "$ui_commands" "$ui_env"
  e2e_spawn ui env SOCKET_PORT="$port" SOCKET_TOKEN="$token" NODE_PATH="$node_modules" \
    DRAVEL_FAKE_UI_RECORD="$ui_record" DRAVEL_FAKE_UI_COMMANDS="$ui_commands" "$node" "$fake_ui"
  e2e_wait_until "the stand-in UI's first answer" 30 grep -qs '"answer"' "$ui_record"
}
request_id=100
# ui_send METHOD PATH DATA: has the stand-in send it, as request `request_id`.
ui_send() {
  request_id=$((request_id + 1))
  printf '{"path":"%s","method":"%s","data":%s,"headers":{"request_id":%d}}\n' \
    "$2" "$1" "$3" "$request_id" >>"$ui_commands"
}
# ui_request METHOD PATH DATA: sends it and waits for its answer, which `answer` then holds.
ui_request() {
  ui_send "$@"
  e2e_wait_until "answer to $1 $2" 30 got_answer "$request_id"
}
got_answer() {
  answer=$(grep -sF "\"request_id\":$1}" "$ui_record" | grep '"answer"' | head -n1) || true
  [ -n "$answer" ]
}
answered_ok() { grep -q '"kind":"Ok"' <<<"$answer"; }
# Quit through the local server, as the UI program's updater does; the exit code is checked.
# The engine tells the UI program to exit before it answers, and the stand-in ends on that, so
# the answer may never be read: either shows the quit was taken.
quit_engine() {
  ui_send PUT /vle/updater/quit '{}'
  e2e_wait_until "answer to PUT /vle/updater/quit, or the UI program told to exit" 30 \
    quit_taken "$request_id" || return
  e2e_wait_until "end of $1 after its quit" 30 ended "$1"
}
quit_taken() { got_answer "$1" || grep -qsF '"path":"/vlb/exit"' "$ui_record"; }

instance() {
  # Both at once: neither waits for the other.
  start_engine first
  start_engine second
  one_ended() { ended first || ended second; }
  check "one of two engines started together ends" e2e_wait_until "end of one" "$E2E_LIMIT" one_ended
  local stays=first gone=second
  ended first && stays=second gone=first
  # Its line "Another instance of this app is already running." goes nowhere: it comes before the
  # logger is set up, which only the running instance does.
  check "it ends with 0 ($(exit_code $gone))" test "$(exit_code $gone)" = 0
  check "the other has its server up" e2e_wait_until "port file" "$E2E_LIMIT" test -s "$port_file"
  check "a third start meanwhile ends with 0 too" eval \
    'start_engine third; e2e_wait_until "end of the third" 60 ended third && test "$(exit_code third)" = 0'
  check "and exactly one engine still runs" running "$stays"
  check "the UI program's stand-in connects" connect_ui
  check "the first engine quits with 0" quit_engine "$stays"
  check "its exit code is 0 ($(exit_code "$stays"))" test "$(exit_code "$stays")" = 0
  : >"$e2e_work/$stays.pid"
  rm -f "$port_file"
  start_engine again
  check "once it has ended, a new start runs: its server is up" \
    e2e_wait_until "port file of the new start" "$E2E_LIMIT" test -s "$port_file"
  check "and it keeps running" running again
}

run_value() {  # the Run key's Dravel value as reg.exe shows it; fails when there is none
  local out
  out=$(wine_quiet reg query "$run_key" /v Dravel) || return 1
  run_data=$(tr -d '\r' <<<"$out" | sed -n 's/^ *Dravel *REG_SZ *//p')
  [ -n "$run_data" ]
}
no_run_value() { ! run_value; }
run_value_is() { run_value && [ "$run_data" = "$1" ]; }

start_at_login() {
  check "no Run value before" no_run_value
  start_engine engine
  check "the UI program's stand-in connects" connect_ui
  local exe
  exe=$(wine_quiet winepath -w "$app/dravel-next.exe" | tr -d '\r')
  check "turning start at login on is accepted" \
    ui_request PUT /vle/user-settings/general/is-start-at-login '{"is_start_at_login":true}'
  check "  with Ok ($answer)" answered_ok
  check "reg query shows the Run value holding the engine's quoted path (\"$exe\")" \
    e2e_wait_until "Run value" 30 run_value_is "\"$exe\""
  [ "${run_data:-}" = "\"$exe\"" ] || echo "  Run value: ${run_data:-none}" >&2
  check "turning it off is accepted" \
    ui_request PUT /vle/user-settings/general/is-start-at-login '{"is_start_at_login":false}'
  check "  with Ok ($answer)" answered_ok
  check "reg query finds no Run value afterwards" e2e_wait_until "Run value gone" 30 no_run_value
  check "the engine quits with 0" quit_engine engine
}

titles_en='"Preferences...","Check for Updates...","Feedback...","Community","Documentation","Tutorial","Quit Dravel"'
titles_zh='"偏好设置…","检查更新…","意见反馈…","交流分享","使用文档","入门教程","退出 Dravel"'
# The titles of the engine's menu as it logs them when it publishes the menu, in order.
menu_titles() {
  grep -a 'status_bar_menu_handle -> ' "$log_file" 2>/dev/null | tail -n1 |
    grep -o '"title":"[^"]*"' | sed 's/^"title"://' | paste -sd, -
}
menu_titles_are() { [ "$(menu_titles)" = "$1" ]; }
tray_window=
find_tray() {
  tray_window=$(xdotool search --onlyvisible --name '^Wine System Tray$' 2>/dev/null | head -n1) || true
  [ -n "$tray_window" ]
}
no_tray() { ! find_tray; }
probe() { wine_quiet "$e2e_work/tray-probe.exe" "$@" | tr -d '\r'; }
has_icon() { probe has-icon "$engine_window" 1 >/dev/null; }
no_icon() { ! has_icon; }

tray_in() {  # NAME LOCALE LANGUAGE TITLES
  local name=$1 locale=$2 language=$3 titles=$4
  fresh_home
  make_locale "$locale" || { check "a $locale locale for Wine" false; return; }
  local environment=(LOCPATH="$locales" LANG="$locale.UTF-8" LC_ALL="$locale.UTF-8")
  check "$locale: Wine gives $language as the first UI language" eval \
    '[ "$(env "${environment[@]}" "$e2e_wine_run" "$prefix" "$e2e_work/tray-probe.exe" languages \
       </dev/null 2>/dev/null | tr -d "\r" | head -n1)" = "$language" ]'
  start_engine "$name" "${environment[@]}"
  check "$locale: the engine takes the locale $language" \
    e2e_wait_until "the engine's locale" "$E2E_LIMIT" log_has "locale -> $language"
  check "$locale: the menu's titles" e2e_wait_until "menu titles" 30 menu_titles_are "$titles"
  menu_titles_are "$titles" || echo "  logged: $(menu_titles)" >&2
  check "$locale: the tray's menu took every entry" eval \
    'e2e_wait_until "native menu entries" 30 log_has "menu_items: 9" && ! log_has "Failed to append items"'
  check "$locale: the tray icon is shown" e2e_wait_until "tray window" 30 find_tray
}

tray() {
  tray_in english en_US en-US "$titles_en"
  engine_window=$(probe window) || engine_window=
  check "the engine's tray window is found" test -n "$engine_window"
  check "the shell holds its icon" e2e_wait_until "the icon in the shell" 30 has_icon
  # The shell restarts: it has lost the icon, then tells every top-level window it is back.
  check "the shell forgets the icon" eval 'probe drop-icon "$engine_window" 1 >/dev/null'
  check "  and shows no tray" e2e_wait_until "end of the tray window" 30 no_tray
  check "  nor holds it" no_icon
  check "TaskbarCreated is broadcast" eval 'probe taskbar-created >/dev/null'
  check "the engine adds its icon again" e2e_wait_until "the icon added again" 30 has_icon
  check "  and the tray shows it" e2e_wait_until "tray window again" 30 find_tray
  check "the UI program's stand-in connects" connect_ui
  check "the English engine quits with 0" quit_engine english
  : >"$e2e_work/english.pid"
  check "its icon is gone" e2e_wait_until "end of the tray window" 30 no_tray
  tray_in chinese zh_CN zh-CN "$titles_zh"
  check "the UI program's stand-in connects to the Chinese engine" connect_ui
  check "the Chinese engine quits with 0" quit_engine chinese
}

case "$scenario" in
  instance | start_at_login | tray) "$scenario" ;;
  *)
    echo "unknown scenario $scenario" >&2
    exit 2
    ;;
esac
if [ $failures -gt 0 ]; then
  for log in "$e2e_work"/*.log; do
    echo "== $(basename "$log")" >&2
    tail -n 5 "$log" >&2
  done
  echo "== engine log" >&2
  tail -n 30 "$log_file" >&2 2>/dev/null || true
fi
exit $((failures > 0))
