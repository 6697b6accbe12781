#!/usr/bin/env python3
"""The UI program's session as the engine sees it: the engine program with the real DravelUI.

  ui_session_test.py DRAVEL_NEXT DRAVEL_UI WORK_DIR

Both programs are linked into an application folder of their own and run in a temporary home, on
an X display of their own (Xvfb with openbox and xcompmgr). First start shows the welcome through
the DravelUI the engine started. A second DravelUI started by hand with the first one's
environment takes the session over: the first one exits, and each Feedback request of the tray
shows one Feedback window. That DravelUI is killed: the next request (caps+1 on an empty window
slot, a toast) starts a new DravelUI at once, whose Toast page shows that toast. Its WebKit web
process is killed: the pages are reloaded and the next toast is shown. The tray's Quit ends both
programs.
"""
import os
import shutil
import signal
import subprocess
import sys
import threading
import time

from checks import check, failures, processes_of, start_xvfb, wait_for

engine_binary, ui_binary, work = map(os.path.abspath, sys.argv[1:4])

# -- the X display --------------------------------------------------------------------------
xvfb, x_env = start_xvfb()
helpers = [subprocess.Popen([program], env=x_env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL) for program in ("openbox", "xcompmgr")]


def windows(name):
    """The ids of the shown windows titled exactly `name`."""
    done = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{name}$"],
                          env=x_env, capture_output=True, timeout=20)
    return done.stdout.decode().split() if done.returncode == 0 else []


# -- the programs, in a temporary home ---------------------------------------------------------
shutil.rmtree(work, ignore_errors=True)
home, tmp, app = (os.path.join(work, name) for name in ("home", "tmp", "app"))
for folder in (home, tmp, app):
    os.makedirs(folder)
for binary, name in ((engine_binary, "dravel-next"), (ui_binary, "DravelUI")):
    try:
        os.link(binary, os.path.join(app, name))
    except OSError:
        shutil.copy2(binary, os.path.join(app, name))
env = dict(x_env, HOME=home, XDG_DATA_HOME=os.path.join(home, ".local", "share"), TMPDIR=tmp,
           LANG="en_US.UTF-8", GDK_BACKEND="x11", NO_AT_BRIDGE="1")
logs = os.path.join(home, ".local", "share", "rwn", "Dravel", "data", "logs")
backend_log = os.path.join(logs, "velto_backend.log")


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def ui_processes():
    """The pids of the running DravelUIs."""
    return processes_of(os.path.join(app, "DravelUI"))


def sessions():
    """How many sessions of the UI program the engine has registered so far."""
    return read(os.path.join(logs, "velto_engine.log")).count("insert (origin, session_id) -> "
                                                               "(velto_backend, ")


def web_processes(ui_pid):
    """The pids of the WebKit web processes under DravelUI `ui_pid` (at any depth)."""
    parents, names = {}, {}
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/stat", encoding="utf-8", errors="replace") as f:
                stat = f.read()
        except OSError:
            continue
        # pid (comm) state ppid ...: the name may hold spaces and brackets.
        names[int(pid)] = stat[stat.index("(") + 1:stat.rindex(")")]
        parents[int(pid)] = int(stat[stat.rindex(")") + 2:].split()[1])

    def under(pid):
        while pid > 1:
            pid = parents.get(pid, 0)
            if pid == ui_pid:
                return True
        return False
    return [pid for pid, name in names.items() if name.startswith("WebKitWebProces") and under(pid)]


def environment_of(pid):
    with open(f"/proc/{pid}/environ", "rb") as f:
        pairs = [entry.split(b"=", 1) for entry in f.read().split(b"\0") if b"=" in entry]
    return {k.decode(): v.decode(errors="replace") for k, v in pairs}


engine = subprocess.Popen([os.path.join(app, "dravel-next")], env=env, stdin=subprocess.PIPE,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, bufsize=1)
threading.Thread(target=lambda: [None for _ in engine.stdout], daemon=True).start()


def send(*lines):
    """Lines for the engine's simulated desktop: keys ("down caps") or a tray click."""
    for line in lines:
        engine.stdin.write(line + "\n")
    engine.stdin.flush()


def tray_until(title, done, limit=30):
    """Clicks the tray's entry until `done` (the menu is published after the engine's start)."""
    end = time.monotonic() + limit
    while time.monotonic() < end:
        send(f"tray {title}")
        found = wait_for(done, 1.5)
        if found:
            return found
    return done()


by_hand = None


def finish():
    for process in [engine] + ([by_hand] if by_hand else []) + helpers + [xvfb]:
        if process.poll() is None:
            process.kill()
            process.wait()
    for pid in ui_processes():
        os.kill(pid, signal.SIGKILL)


try:
    # 1. First start: the engine starts DravelUI for the welcome.
    first = wait_for(ui_processes, 90)
    check(len(first) == 1, f"first start: one DravelUI runs ({first})")
    # The second DravelUI comes once the first has its session: one started before would be the
    # one taken over.
    check(wait_for(lambda: sessions() == 1, 90), f"the first DravelUI connects ({sessions()})")

    # 2. A second DravelUI with the same environment takes the session over.
    if first:
        by_hand = subprocess.Popen([os.path.join(app, "DravelUI")], env=environment_of(first[0]),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        check(wait_for(lambda: sessions() == 2, 90), f"the second DravelUI connects ({sessions()})")
        check(wait_for(lambda: first[0] not in ui_processes(), 20),
              "the DravelUI whose session was taken over exits")
        check(by_hand.poll() is None, "the DravelUI that took the session over runs on")
        feedback = tray_until("Feedback...", lambda: windows("Feedback"))
        check(len(feedback) == 1, f"the tray's Feedback shows one Feedback window ({feedback})")
        send("tray Feedback...")
        # The second request goes to the same window; a second program would open its own.
        check(wait_for(lambda: len(windows("Feedback")) > 1, 5) is False and
              ui_processes() == [by_hand.pid],
              f"a second Feedback request shows the same one window ({windows('Feedback')}, "
              f"DravelUIs {ui_processes()})")

        # 3. The DravelUI is killed; the next request starts a new one at once.
        before = ui_processes()
        by_hand.kill()
        by_hand.wait()
        killed_at = time.monotonic()
        send("down caps", "down 1", "up 1", "up caps")
        started = wait_for(lambda: [pid for pid in ui_processes() if pid not in before], 30)
        after = time.monotonic() - killed_at
        # At once: the session left the registry as its connection ended, not at the watchdog's
        # check 3 to 6 s later, after the request's tries on the dead session.
        check(bool(started) and after < 2.5,
              f"the first request after the kill starts a new DravelUI ({after:.1f} s)")
        print(f"     kill to the new DravelUI: {after:.1f} s", flush=True)
        # The toast comes right after the new DravelUI connects, while its pages still load; the
        # Toast page shows its window itself, once it has the toast.
        check(bool(wait_for(lambda: windows("Toast"), 60)),
              "the new DravelUI shows the toast that started it")

        # 4. Its web process dies: the pages come back, and the next toast is shown.
        if started:
            check(bool(wait_for(lambda: not windows("Toast"), 30)), "the toast hides after its time")
            web = web_processes(started[0])
            check(len(web) >= 1, f"DravelUI runs a web process ({web})")
            for pid in web:
                os.kill(pid, signal.SIGKILL)
            reloaded = "; reloading their pages"
            check(bool(wait_for(lambda: reloaded in read(backend_log), 30)),
                  "DravelUI reloads its pages when their web process ends")
            send("down caps", "down 1", "up 1", "up caps")
            check(bool(wait_for(lambda: windows("Toast"), 60)),
                  "the toast after the web process ended is shown")
            lines = [line for line in read(backend_log).splitlines() if reloaded in line]
            check(len(lines) == 1, f"the end of the web process is logged once ({lines})")

    # 5. The tray's Quit ends both programs.
    send("tray Quit Dravel")
    try:
        code = engine.wait(15)
    except subprocess.TimeoutExpired:
        code = None
    check(code == 0, f"the tray's Quit ends the engine with 0 ({code})")
    check(wait_for(lambda: not ui_processes(), 15), "the tray's Quit ends DravelUI")
finally:
    finish()

if failures:
    print("\n-- velto_engine.log (end) --\n" + read(os.path.join(logs, "velto_engine.log"))[-6000:])
    print("\n-- velto_backend.log (end) --\n" + read(backend_log)[-6000:])
    print(f"{len(failures)} check(s) failed", flush=True)
    sys.exit(1)
shutil.rmtree(work, ignore_errors=True)
