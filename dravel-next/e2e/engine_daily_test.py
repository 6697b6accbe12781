#!/usr/bin/env python3
"""The engine program in daily use, as a process on the simulated desktop with the stand-in UI.

  engine_daily_test.py SCENARIO DRAVEL_NEXT FAKE_UI_SCRIPT NODE_MODULES WORK_DIR

Each scenario runs in a temporary home of its own:
  keymap_mended    a keymap broken at start is used once it is mended
  keymap_folder    a folder in the keymap file's place: a clear error, the engine stays up, and
                   the file written in its place is used
  held_keys        a held key runs its action once; a held key output keeps repeating
  lone_modifier    no Shift or Ctrl press and release with nothing between from the engine
  sequence_expiry  a key sequence whose time runs out ends without a further key
  window_queue     window requests made while DravelUI starts, or after it died, all arrive
  quit             the tray's Quit tells the UI program before the process ends
  action_queue     a toast waiting for a UI program that never connects holds up no action; a
                   burst of 100 actions arrives whole and in order
  failed_start     a start that fails says so, keeps a Quit titled in the system's language, and
                   frees the next start
"""
import os
import queue
import shutil
import signal
import subprocess
import sys
import threading
import time

from checks import check, failures, wait_for
from stand_in_home import StandInHome

scenario = sys.argv[1]
engine_binary, fake_ui, node_modules, work = map(os.path.abspath, sys.argv[2:6])

stand_in = StandInHome(work, engine_binary, fake_ui, node_modules)
engine_path = stand_in.engine
home = stand_in.home
record = stand_in.record
env = stand_in.env
data_dir = stand_in.data_dir
log_file = stand_in.log_file
config_dir = stand_in.config_dir
keymap = stand_in.keymap
port_file = stand_in.port_file
records = stand_in.records
got = stand_in.got


def write_keymap(bindings, layers="", extra=""):
    os.makedirs(config_dir, exist_ok=True)
    with open(keymap + ".new", "w") as f:
        f.write('{ "version": "1.0", ' + extra +
                '"custom_modifiers": { "caps": { "alias": "dv", "tap": "esc" } }, '
                '"layers": [ { "id": "base", "on_miss": "pass_to_os", "bindings": { ' +
                bindings + ' } }' + layers + ' ] }\n')
    os.replace(keymap + ".new", keymap)


def windows_opened():
    return [g["data"]["window"] for g in got("/vlb/window/activate")]


def log():
    try:
        with open(log_file, encoding="utf-8", errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def pid_alive(pid):
    try:
        os.kill(pid, 0)
        return True
    except OSError:
        return False


class Engine:
    """The program with its stdin as the keyboard and tray, and its stdout and stderr read."""

    def __init__(self, extra_env=None):
        for stale in (port_file, record):
            if os.path.exists(stale):
                os.remove(stale)
        self.process = subprocess.Popen([engine_path], env={**env, **(extra_env or {})},
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True, bufsize=1)
        self.lines = queue.Queue()
        self.errors = []
        threading.Thread(target=self._read, args=(self.process.stdout, self.lines.put),
                         daemon=True).start()
        threading.Thread(target=self._read, args=(self.process.stderr, self.errors.append),
                         daemon=True).start()

    @staticmethod
    def _read(stream, put):
        for line in stream:
            put(line.strip())

    def ready(self, limit=20):
        return wait_for(lambda: os.path.exists(port_file), limit)

    def send(self, *lines):
        self.process.stdin.write("".join(line + "\n" for line in lines))
        self.process.stdin.flush()

    def typed(self, *lines, limit=10):
        """What reached the system for the lines, up to the marker key typed after them."""
        self.send(*lines, "tap f12")
        seen = []
        end = time.monotonic() + limit
        while time.monotonic() < end:
            try:
                line = self.lines.get(timeout=0.1)
            except queue.Empty:
                continue
            if line == "up f12":
                return seen[:-1] if seen and seen[-1] == "down f12" else seen
            seen.append(line)
        return seen + ["<no marker within the limit>"]

    def collect(self, predicate, limit):
        """Lines that reach the system (a marker typed now and then brings out what actions sent
        meanwhile), until `predicate` holds for them or the limit passes."""
        seen = []
        end = time.monotonic() + limit
        while time.monotonic() < end and not predicate(seen):
            seen += [line for line in self.typed(limit=2) if line != "<no marker within the limit>"]
        return seen

    def clicks(self, *titles):
        """Clicks the tray's entries at once; False when the menu did not have them (yet)."""
        before = len(self.errors)
        self.typed(*[f"tray {title}" for title in titles])
        refused = wait_for(lambda: any("no tray entry" in e for e in self.errors[before:]), 0.3)
        return not refused

    def tray(self, title, until, limit=20):
        """Clicks the tray's entry until `until` holds (the menu comes after the engine's start)."""
        end = time.monotonic() + limit
        while time.monotonic() < end:
            self.send(f"tray {title}")
            if wait_for(until, 1.5):
                return True
        return False

    def ends_within(self, limit):
        try:
            return self.process.wait(limit)
        except subprocess.TimeoutExpired:
            return None

    def quit(self, title="Quit Dravel"):
        for _ in range(20):
            self.send(f"tray {title}")
            code = self.ends_within(1)
            if code is not None:
                return code
        self.kill()
        return None

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def chord(key):
    return ["down caps", f"down {key}", f"up {key}", "up caps"]


def left_for_caps_h(engine):
    return engine.typed(*chord("h"))


def shows_left(keys):
    return "down left" in keys and "up left" in keys and "down h" not in keys


def keymap_mended():
    # A keymap with an error at start: the keys pass unchanged; saved mended, it is used.
    os.makedirs(config_dir)
    with open(keymap, "w") as f:
        f.write('{ "version": "1.0", "layers": [ \n')
    engine = Engine()
    check(engine.ready(), "broken keymap: the engine starts")
    keys = left_for_caps_h(engine)
    check("down h" in keys, f"broken keymap: caps+h passes unchanged ({keys})")
    write_keymap('"dv-h": "left"')
    check(wait_for(lambda: "hot_reload: reloaded config" in log(), 10),
          "broken keymap: the mended file is reloaded")
    keys = wait_for(lambda: (lambda k: k if shows_left(k) else None)(left_for_caps_h(engine)), 5)
    check(bool(keys), "broken keymap: once mended, caps+h reaches the system as left")
    check(engine.quit() == 0, "broken keymap: the tray's Quit ends the engine with 0")


def keymap_folder():
    # A folder named keymap.jsonc, as a sync tool or a mistaken copy leaves it.
    os.makedirs(os.path.join(keymap, "inside"))
    engine = Engine()
    check(engine.ready(), "keymap folder: the engine starts")
    said = f"failed to read keymap file {keymap}: it is a folder, not a file"
    check(wait_for(lambda: said in log(), 10), f"keymap folder: the log says so ({said})")
    keys = left_for_caps_h(engine)
    check("down h" in keys, f"keymap folder: caps+h passes unchanged ({keys})")
    shutil.rmtree(keymap)
    write_keymap('"dv-h": "left"')
    check(wait_for(lambda: "hot_reload: reloaded config" in log(), 10),
          "keymap folder: the file written in its place is reloaded")
    keys = wait_for(lambda: (lambda k: k if shows_left(k) else None)(left_for_caps_h(engine)), 5)
    check(bool(keys), "keymap folder: then caps+h reaches the system as left")
    check(engine.quit() == 0, "keymap folder: the tray's Quit ends the engine with 0")


def held_keys():
    write_keymap('"dv-h": "left", "dv-j": { "action": "toggle_caps_lock" }, '
                 '"dv-t": { "action": "layer_toggle", "target": "second" }, '
                 '"dv-k": { "action": "action_sequence", "actions": '
                 '[ { "action": "send_keys", "keys": "f11" } ] }',
                 layers=', { "id": "second", "activation": { "type": "manual" }, '
                        '"on_miss": "continue", "bindings": { "h": "f9" } }')
    engine = Engine()
    check(engine.ready(), "held keys: the engine starts")
    # The key is held: three auto-repeats follow its key-down.
    keys = engine.typed("down caps", *["down j"] * 4, "up j", *["down h"] * 3, "up h", "up caps")
    check(keys.count("down left") == 3 and keys.count("up left") == 3,
          f"held keys: caps+h held sends left with each auto-repeat ({keys})")
    # caps+k runs after every Caps Lock toggle in the action queue: its F11 marks their end.
    engine.send(*chord("k"))
    ran = keys + engine.collect(lambda seen: "up f11" in seen, 10)
    toggles = ran[:ran.index("down f11")].count("down caps") if "down f11" in ran else None
    check(toggles == 1, f"held keys: caps+j held toggles Caps Lock once ({toggles}: {ran})")
    engine.typed("down caps", *["down t"] * 4, "up t", "up caps")
    keys = engine.typed("down h", "up h")
    check(keys == ["down f9", "up f9"],
          f"held keys: caps+t held toggles its layer once, so h is f9 there ({keys})")
    check(engine.quit() == 0, "held keys: the tray's Quit ends the engine with 0")


def lone_taps(keys, family):
    """Presses of the family's keys released with nothing between."""
    names = {family, f"{family}_left", f"{family}_right"}
    found = []
    for before, after in zip(keys, keys[1:]):
        if (before.startswith("down ") and after.startswith("up ") and
                before[5:] in names and after[3:] in names):
            found.append((before, after))
    return found


def lone_modifier():
    write_keymap('"dv-shift-h": "left", "dv-shift-j": "ctrl-left", "ctrl-u": "shift-a"')
    engine = Engine()
    check(engine.ready(), "lone modifier: the engine starts")
    keys = engine.typed("down caps", "down shift_left", "down h", "up h", "up shift_left",
                        "up caps")
    check(keys == ["down shift_left", "down left", "up left", "up shift_left"],
          f"lone modifier: caps+h with Shift held selects with left, nothing else ({keys})")
    cases = [
        ("Shift held, caps+j sends ctrl-left without it", "shift",
         ["down caps", "down shift_left", "down j", "up j", "up shift_left", "up caps"],
         "down left"),
        ("Ctrl held, u sends shift-a without it", "ctrl",
         ["down ctrl_left", "down u", "up u", "up ctrl_left"], "down a"),
    ]
    for what, family, lines, sent in cases:
        keys = engine.typed(*lines)
        check(sent in keys and not lone_taps(keys, family),
              f"lone modifier: {what}, and no {family} press and release alone ({keys})")
    check(engine.quit() == 0, "lone modifier: the tray's Quit ends the engine with 0")


def sequence_expiry():
    write_keymap('"dv-y u": "ctrl-v"', extra='"key_sequence_timeout_ms": 500, ')
    engine = Engine()
    check(engine.ready(), "sequence expiry: the engine starts")
    check(engine.tray("Preferences...", lambda: got("/vlb/window/activate")),
          "sequence expiry: the tray's Preferences connects the UI program")
    engine.send(*chord("y"))  # and no further key: not even the marker of `typed`
    check(wait_for(lambda: got("/vlf/key-sequence/progress"), 5),
          "sequence expiry: caps+y starts the sequence")
    check(wait_for(lambda: any(g["data"]["outcome"] != "InFlight"
                               for g in got("/vlf/key-sequence/progress")), 5),
          "sequence expiry: with no further key, the UI program hears that the sequence ended")
    ended = [g["data"]["outcome"] for g in got("/vlf/key-sequence/progress")]
    check({"Aborted": {"reason": "Expired"}} in ended,
          f"sequence expiry: the outcome is Aborted with the reason Expired ({ended})")
    check(engine.quit() == 0, "sequence expiry: the tray's Quit ends the engine with 0")


def window_queue():
    write_keymap('"dv-h": "left"')
    engine = Engine({"DRAVEL_FAKE_UI_CONNECT_DELAY_MS": "1500"})
    check(engine.ready(), "window queue: the engine starts")
    # Both clicks within 200 ms, once the tray has its menu (it comes after the engine's start).
    check(wait_for(lambda: engine.clicks("Preferences...", "Feedback..."), 20),
          "window queue: Preferences and Feedback clicked together")
    opened = wait_for(lambda: windows_opened() if len(windows_opened()) >= 2 else None, 15)
    check(windows_opened()[:2] == ["Preferences", "Feedback"],
          f"window queue: clicked while DravelUI starts, both open in order ({windows_opened()})")
    check(windows_opened().count("Preferences") == 1 and windows_opened().count("Feedback") == 1,
          f"window queue: each window is asked for once ({opened})")

    first = next(r["pid"] for r in records() if "env" in r)
    os.kill(first, signal.SIGKILL)
    wait_for(lambda: not pid_alive(first), 5)
    engine.send("tray Preferences...")
    started_again = wait_for(lambda: [r for r in records() if "got" in r and r["pid"] != first
                                      and r["got"]["path"] == "/vlb/window/activate"], 25)
    check(bool(started_again) and started_again[0]["got"]["data"]["window"] == "Preferences",
          "window queue: clicked just after DravelUI died, Preferences opens in a new DravelUI")
    check(engine.quit() == 0, "window queue: the tray's Quit ends the engine with 0")


def quit_scenario():
    write_keymap('"dv-h": "left"')
    engine = Engine()
    check(engine.ready(), "quit: the engine starts")
    check(engine.tray("Preferences...", lambda: got("/vlb/window/activate")),
          "quit: the tray's Preferences connects the UI program")
    ui = next(r["pid"] for r in records() if "env" in r)
    engine.send("tray Quit Dravel")
    code = engine.ends_within(5)
    check(code == 0, f"quit: the tray's Quit ends the engine with 0 ({code})")
    check(bool(got("/vlb/exit")), "quit: the UI program was told to exit before the engine ended")
    check(wait_for(lambda: not pid_alive(ui), 5), "quit: the UI program has ended")


def action_queue():
    write_keymap('"dv-w": { "action": "activate_window", "slot": "1" }, '
                 '"dv-1": { "action": "action_sequence", "actions": '
                 '[ { "action": "send_keys", "keys": "f1" } ] }, '
                 '"dv-2": { "action": "action_sequence", "actions": '
                 '[ { "action": "send_keys", "keys": "f2" } ] }')
    engine = Engine({"DRAVEL_FAKE_UI_SILENT": "1"})
    check(engine.ready(), "action queue: the engine starts")
    check(wait_for(lambda: "App is ready" in log() or "velto engine is ready" in log() or
                   "socket_server START" in log(), 10), "action queue: the engine is up")
    # caps+w: the window slot is empty, so a toast says so; the UI program never connects.
    engine.typed(*chord("w"))
    check(wait_for(records, 15), "action queue: the toast starts DravelUI (which never connects)")
    burst = []
    for _ in range(50):
        burst += chord("1") + chord("2")
    engine.send(*burst)
    sent = engine.collect(lambda seen: "down f1" in seen, 30)
    # The toast's wait for the UI program ends with this line after 5 seconds.
    check("down f1" in sent and "session connected FAIL" not in log(),
          "action queue: the burst runs while the toast still waits for the UI program")
    sent += engine.collect(lambda seen: [k for k in sent + seen if k[5:] in ("f1", "f2")
                                         and k.startswith("down")][99:], 30)
    taps = [k[5:] for k in sent if k in ("down f1", "down f2")]
    check(taps == ["f1", "f2"] * 50,
          f"action queue: 100 actions arrive whole and in order ({len(taps)}: {taps[:12]}...)")
    check("lagged" not in log() and "dropped" not in log(),
          "action queue: nothing of the burst is lost on the way")
    check(engine.quit() == 0, "action queue: the tray's Quit ends the engine with 0")


def failed_start():
    # The Quit that is left is titled in the system's language, though the start failed before
    # the engine read its settings.
    causes = [
        ("the log folder is a file", os.path.join(data_dir, "logs"), "en_US.UTF-8", "Quit Dravel"),
        ("the database folder is a file", os.path.join(data_dir, "db"), "en_US.UTF-8",
         "Quit Dravel"),
        ("zh-CN, the log folder is a file", os.path.join(data_dir, "logs"), "zh_CN.UTF-8",
         "退出 Dravel"),
    ]
    for what, blocker, language, quit_title in causes:
        os.makedirs(os.path.dirname(blocker), exist_ok=True)
        shutil.rmtree(blocker, ignore_errors=True)
        with open(blocker, "w") as f:
            f.write("in the way\n")
        engine = Engine({"LANG": language})
        said = wait_for(lambda: [e for e in engine.errors if "did not start" in e], 20)
        check(bool(said), f"failed start, {what}: standard error says so ({engine.errors})")
        check(engine.process.poll() is None, f"failed start, {what}: the process waits for Quit")
        code = engine.quit(quit_title)
        check(code == 0, f"failed start, {what}: the tray's Quit ends the process with 0 ({code})")
        os.remove(blocker)
        again = Engine()
        check(again.ready(), f"failed start, {what}: mended, the next start runs")
        check(again.quit() == 0, f"failed start, {what}: and its Quit ends it with 0")


scenarios = {
    "keymap_mended": keymap_mended,
    "keymap_folder": keymap_folder,
    "held_keys": held_keys,
    "lone_modifier": lone_modifier,
    "sequence_expiry": sequence_expiry,
    "window_queue": window_queue,
    "quit": quit_scenario,
    "action_queue": action_queue,
    "failed_start": failed_start,
}
try:
    scenarios[scenario]()
finally:
    for pid in {r["pid"] for r in records() if "pid" in r}:
        if pid_alive(pid):
            os.kill(pid, signal.SIGKILL)

if failures:
    print(f"{len(failures)} check(s) failed", flush=True)
    sys.exit(1)
shutil.rmtree(work, ignore_errors=True)
