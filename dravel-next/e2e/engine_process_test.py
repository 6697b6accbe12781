#!/usr/bin/env python3
"""The engine program as a process on the simulated desktop, in a temporary home.

  engine_process_test.py DRAVEL_NEXT FAKE_UI_SCRIPT NODE_MODULES MIGRATION_FIXTURE WORK_DIR

The program is linked into an application folder of its own with the stand-in UI program as
DravelUI beside it. First start: database, default keymap and presets, a remapped key, the
welcome window through the started UI program (SOCKET_PORT and SOCKET_TOKEN from its environment
only), the keymap status, a reload push after an edit, and the quit request. Second start: no
welcome, a second instance ends with 0, the tray's Quit ends it. Third start: 2.x schemes stored
in the settings become the keymap. The log never holds the machine identifier.
"""
import json
import os
import shutil
import sqlite3
import subprocess
import sys
import time

from checks import check, failures, wait_for
from stand_in_home import StandInHome

engine_binary, fake_ui, node_modules, migration_fixture, work = map(os.path.abspath, sys.argv[1:6])

stand_in = StandInHome(work, engine_binary, fake_ui, node_modules)
engine = stand_in.engine
home = stand_in.home
app = stand_in.app
record = stand_in.record
commands = stand_in.commands
env = stand_in.env
log_file = stand_in.log_file
config_dir = stand_in.config_dir
keymap = stand_in.keymap
port_file = stand_in.port_file
database = stand_in.database
records = stand_in.records
got = stand_in.got


def answer(request_id):
    for r in records():
        if "answer" in r and r["answer"]["headers"].get("request_id") == request_id:
            return r["answer"]
    return None


def ui_request(request_id, path, method="GET", data=None):
    with open(commands, "a") as f:
        f.write(json.dumps({"path": path, "method": method, "data": data or {},
                            "headers": {"request_id": request_id}}) + "\n")


def start():
    for stale in (port_file, record, commands):
        if os.path.exists(stale):
            os.remove(stale)
    began = time.monotonic()
    process = subprocess.Popen([engine], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True, bufsize=1)
    ready = wait_for(lambda: os.path.exists(port_file), 20)
    return process, (time.monotonic() - began if ready else None)


def ends_within(process, limit):
    try:
        return process.wait(limit)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        return None


def quit_from_tray(process):
    """Clicks the tray's Quit once its menu is there (the engine publishes it after its start)."""
    for _ in range(20):
        process.stdin.write("tray Quit Dravel\n")
        process.stdin.flush()
        try:
            return process.wait(1)
        except subprocess.TimeoutExpired:
            pass
    return ends_within(process, 1)


# -- first start ---------------------------------------------------------------------------
process, ready_after = start()
check(ready_after is not None, "first start: the server's port file appears")
if ready_after is not None:
    print(f"     start to port file: {ready_after * 1000:.0f} ms", flush=True)
check(os.path.exists(database), "first start: the database is created")
check(wait_for(lambda: os.path.exists(keymap), 5), "first start: keymap.jsonc is written")
check(os.path.isdir(os.path.join(config_dir, "keymap-presets")) and
      len(os.listdir(os.path.join(config_dir, "keymap-presets"))) >= 2,
      "first start: the built-in presets are written")

process.stdin.write("down caps\ndown h\nup h\nup caps\n")
process.stdin.flush()
typed = []
end = time.monotonic() + 5
while time.monotonic() < end and "up left" not in typed:
    typed.append(process.stdout.readline().strip())
check("down left" in typed and "up left" in typed and "down h" not in typed,
      f"first start: caps+h reaches the system as left ({typed})")

welcome = wait_for(lambda: got("/vlb/window/activate"), 15)
entry = next((r["env"] for r in records() if "env" in r), None)
check(entry is not None and entry["has_token"] and entry["locale"] == "en-US"
      and entry["version"] == "3.1.1" and entry["port"] == open(port_file).read().strip(),
      f"first start: DravelUI started with its environment ({entry})")
check(bool(welcome) and welcome[0]["data"]["window"] == "AlertWelcome"
      and "ref=app-welcome" in welcome[0]["data"]["data"]["tutorial_url"],
      "first start: the welcome window is asked for with the tutorial link")

ui_request(1, "/vle/config/status")
status = wait_for(lambda: answer(1), 5)
check(status is not None and status["code"] == 0, f"first start: keymap status answered ({status})")

with open(keymap, "a") as f:
    f.write("\n// edited by the test\n")
check(bool(wait_for(lambda: got("/vlf/config/reloaded"), 10)),
      "first start: a saved keymap is reloaded and pushed to the UI program")

ui_request(2, "/vle/updater/quit", "PUT")
code = ends_within(process, 10)
check(code == 0, f"first start: the quit request ends the engine with 0 ({code})")
check(bool(got("/vlb/exit")), "first start: the UI program is told to exit")


def ui_processes():
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                if os.path.join(app, "DravelUI").encode() in f.read():
                    found.append(pid)
        except OSError:
            pass
    return found


check(wait_for(lambda: not ui_processes(), 5), "first start: no process is left behind")

# -- second start ----------------------------------------------------------------------------
process, ready_after = start()
check(ready_after is not None, "second start: the server's port file appears")
second = subprocess.run([engine], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL, timeout=10)
check(second.returncode == 0, "second start: another instance ends with 0")
time.sleep(4)
with open(f"/proc/{process.pid}/status") as f:
    rss = next((line.split()[1] for line in f if line.startswith("VmRSS:")), "?")
print(f"     idle resident memory: {rss} kB", flush=True)
check(not records(), "second start: no welcome, so no UI program is started")
code = quit_from_tray(process)
check(code == 0, f"second start: the tray's Quit ends the engine with 0 ({code})")

with sqlite3.connect(database) as db:
    (meta,) = db.execute("SELECT value FROM kv_storage WHERE key = '_meta_settings'").fetchone()
check(json.loads(meta)["launched_times"] == 2, "second start: the launch is recorded")

# -- third start: 2.x schemes in the settings, no keymap --------------------------------------
with sqlite3.connect(database) as db:
    (text,) = db.execute("SELECT value FROM kv_storage WHERE key = '_hotkey_settings'").fetchone()
    hotkey = json.loads(text)
    with open(migration_fixture) as f:
        hotkey["custom_key_schemes"] = json.load(f)
    hotkey["active_key_scheme_names"] = ["Work (Terminal)"]
    db.execute("UPDATE kv_storage SET value = ? WHERE key = '_hotkey_settings'",
               (json.dumps(hotkey),))
os.remove(keymap)
process, ready_after = start()
check(ready_after is not None, "third start: the server's port file appears")
migrated = wait_for(lambda: os.path.exists(keymap) and open(keymap).read(), 5)
check(bool(migrated) and "Work" in migrated, "third start: the 2.x schemes become keymap.jsonc")
check(quit_from_tray(process) == 0, "third start: the tray's Quit ends the engine with 0")

with open(log_file, encoding="utf-8", errors="replace") as f:
    log = f.read()
check("post-settings migrations: 1 ran, 0 skipped" in log, "third start: the migration ran")
machine_id = open("/etc/machine-id").read().strip() if os.path.exists("/etc/machine-id") else ""
check('device_info -> DeviceInfo { uid: "<hidden>"' in log and
      (machine_id == "" or machine_id[:8] not in log),
      "the log never holds the machine identifier")

if failures:
    print(f"{len(failures)} check(s) failed", flush=True)
    sys.exit(1)
shutil.rmtree(work, ignore_errors=True)
