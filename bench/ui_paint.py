#!/usr/bin/env python3
"""How fast DravelUI's windows come on screen and how much memory it takes, side by side in one run
with a minimal GTK 3 + WebKitGTK host of our own (bench/ui_paint_host.cpp, DravelUI's web context
settings), with the ratios; then the bytes each window loads (bench/ui_pages.mjs).

  bench/ui_paint.py BUILD_DIR [ROUNDS [PROGRAMS_BUILD_DIR]]
    BUILD_DIR: a native build (Release for figures) with bench/ui_paint_host; the programs and
    pages measured are those of PROGRAMS_BUILD_DIR when given (another build of them: before and
    after a change), else of BUILD_DIR.

On an X display of its own (Xvfb, openbox, xcompmgr, as the tests use) and in a temporary home,
the engine program `dravel-next` runs with the real DravelUI; the tray and the keys are clicked and
typed through its standard input. A window counts as on screen once the screen's picture over it
(read from the X server by `ui_paint_host probe`) holds 8 colours or more: a blank window never
passes. Each round, in turn:
  - Preferences cold: DravelUI not running (killed), the tray's Preferences -> its content on screen;
    the minimal host started with a tiny page.
  - Preferences warm: DravelUI running, Preferences closed, the tray's Preferences -> on screen;
    the running minimal host opening a tiny page.
  - the toast: caps+1 on an empty window slot -> the toast on screen (DravelUI running).
Then PSS (the sum of /proc/PID/smaps_rollup Pss over the program and every process below it, its
WebKit processes) of DravelUI with Toast + HUD + Preferences open, and of the minimal host with
three tiny pages (as it is, and again with the GTK and WebKit options DravelUI sets in its
environment, velto/vl_host/webkitgtk/process_options.hpp: what of the ratio is the options') and
with the same three built pages (which, without DravelUI's bridge, load all
their files but show no content: Preferences waits for its settings). Each of the three is measured
while the other two are not running: a page of a library that two of them map counts half to each,
so measuring one while another runs would give it the smaller share. Beside the PSS, each process's
private memory (Private_Clean + Private_Dirty: what no other process shares, so what other programs
on the machine do not move) and its anonymous part. Medians of the rounds are printed, then where
DravelUI's memory differs from the minimal host's (per process and kind of mapping, and the
libraries that differ most); with UI_PAINT_SMAPS=FOLDER set, each process's /proc/PID/smaps is kept
in FOLDER.
"""
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

build = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else sys.exit(__doc__)
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(root, "dravel-next", "e2e"))
from checks import processes_of, start_xvfb, wait_for  # noqa: E402  (the end-to-end tests' helpers)
programs = os.path.abspath(sys.argv[3]) if len(sys.argv) > 3 else build
engine_binary = os.path.join(programs, "bin", "dravel-next")
ui_binary = os.path.join(programs, "bin", "DravelUI")
host_binary = os.path.join(build, "bench", "ui_paint_host")
dist = os.path.join(programs, "velto-frontend", "dist")
for path in (engine_binary, ui_binary, host_binary, dist):
    if not os.path.exists(path):
        sys.exit(f"ui_paint: {path} is missing (build the native suite with its benchmarks)")
LIMIT_MS = 60000
# Window sizes of the pages in DravelUI (Preferences, Toast, HUD), for the minimal host alike.
PREFS = ("Preferences", 1120, 660, "/preferences/general")
THREE = [("Toast", 200, 49, "/toast"), ("Hud", 480, 320, "/hud"), PREFS]

# -- the X display ---------------------------------------------------------------------------
xvfb, x_env = start_xvfb()
helpers = [subprocess.Popen([p], env=x_env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
           for p in ("openbox", "xcompmgr")]

work = tempfile.mkdtemp(prefix="ui-paint-")
home, tmp, app = (os.path.join(work, n) for n in ("home", "tmp", "app"))
for folder in (home, tmp, app):
    os.makedirs(folder)
for binary, name in ((engine_binary, "dravel-next"), (ui_binary, "DravelUI")):
    shutil.copy2(binary, os.path.join(app, name))
env = dict(x_env, HOME=home, XDG_DATA_HOME=os.path.join(home, ".local", "share"), TMPDIR=tmp,
           LANG="en_US.UTF-8", GDK_BACKEND="x11", NO_AT_BRIDGE="1")
children = []


def probe(title, colours=8):
    """Starts watching the screen for `title`; .result() gives the time it was seen on screen
    (painted: `colours` colours or more in its picture)."""
    p = subprocess.Popen([host_binary, "probe", title, str(LIMIT_MS), str(colours)], env=x_env,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    class Seen:
        @staticmethod
        def result():
            out, err = p.communicate(timeout=LIMIT_MS / 1000 + 10)
            if p.returncode != 0:
                raise RuntimeError(err.strip())
            return float(out)
    time.sleep(0.05)  # it has looked once: no window of that title yet
    return Seen


def close(title):
    """Closes every window titled `title` and waits until none is left."""
    def left():
        done = subprocess.run([host_binary, "close", title], env=x_env, capture_output=True,
                              text=True, timeout=20)
        return done.stdout.strip() == "0"
    if not wait_for(left, 20, 0.2):
        raise RuntimeError(f"the {title} window does not close")


def processes():
    parents = {}
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/stat", encoding="utf-8", errors="replace") as f:
                stat = f.read()
            parents[int(pid)] = int(stat[stat.rindex(")") + 2:].split()[1])
        except (OSError, ValueError):
            pass
    return parents


def tree(top):
    parents = processes()
    found = [top]
    for pid in parents:
        p = pid
        while p > 1:
            p = parents.get(p, 0)
            if p == top:
                found.append(pid)
                break
    return found


MEMORY = ("Pss", "Private_Clean", "Private_Dirty", "Anonymous")


def memory_mib(top):
    """Per process of `top` and every process below it (by name): its smaps_rollup figures of
    MEMORY, in MiB."""
    parts = {}
    for pid in tree(top):
        try:
            with open(f"/proc/{pid}/comm") as f:
                name = f.read().strip()
            with open(f"/proc/{pid}/smaps_rollup") as f:
                figures = dict.fromkeys(MEMORY, 0.0)
                for line in f:
                    key = line.split(":")[0]
                    if key in figures:
                        figures[key] = int(line.split()[1]) / 1024
        except OSError:
            continue
        mine = parts.setdefault(name, dict.fromkeys(MEMORY, 0.0))
        for key, value in figures.items():
            mine[key] += value
    return parts


def kind_of(path, program):
    """The kind of a mapping of /proc/PID/smaps by its path: `program` is the process's own file."""
    if not path:
        return "anonymous"
    if path in ("[heap]", "[stack]"):
        return path.strip("[]")
    if path.startswith("["):
        return "kernel"  # [vdso], [vvar], [vsyscall]
    if path.split(" (deleted)")[0] == program:
        return "program"
    if ".so" in os.path.basename(path):
        return "libraries"
    if path.startswith(("/memfd:", "/dev/shm", "/SYSV")):
        return "shared memory"
    return "other files"  # fonts, caches, locale data


def placement_mib(top):
    """Per process of `top` and every process below it (by name), per kind of mapping: its Pss and
    private (Private_Clean + Private_Dirty) MiB; and per library, its Pss MiB over all of them."""
    kinds, libraries = {}, {}
    for pid in tree(top):
        try:
            with open(f"/proc/{pid}/comm") as f:
                name = f.read().strip()
            program = os.readlink(f"/proc/{pid}/exe").split(" (deleted)")[0]
            with open(f"/proc/{pid}/smaps") as f:
                lines = f.readlines()
            if os.environ.get("UI_PAINT_SMAPS"):  # a folder: every process's smaps kept there
                os.makedirs(os.environ["UI_PAINT_SMAPS"], exist_ok=True)
                with open(os.path.join(os.environ["UI_PAINT_SMAPS"], f"{top}-{name}-{pid}"),
                          "w") as f:
                    f.writelines(lines)
        except OSError:
            continue
        mine = kinds.setdefault(name, {})
        kind = path = None
        for line in lines:
            head = line.split(None, 1)[0]
            if "-" in head and not head.endswith(":"):  # a mapping's first line
                fields = line.split(None, 5)
                path = fields[5].strip() if len(fields) > 5 else ""
                kind = kind_of(path, program)
                mine.setdefault(kind, [0.0, 0.0])
            elif head in ("Pss:", "Private_Clean:", "Private_Dirty:"):
                mib = int(line.split()[1]) / 1024
                mine[kind][0 if head == "Pss:" else 1] += mib
                if head == "Pss:" and kind == "libraries":
                    library = os.path.basename(path)
                    libraries[library] = libraries.get(library, 0.0) + mib
    return kinds, libraries


def print_placement(ours, reference):
    """DravelUI against the minimal host, per process and kind of mapping (PSS / private MiB), and
    the libraries whose PSS differs most."""
    (ui_kinds, ui_libs), (ref_kinds, ref_libs) = ours, reference
    print("\nplacement, DravelUI - minimal host (tiny pages); PSS / private MiB, ours (minimal)")
    names = sorted(set(ui_kinds) | set(ref_kinds))
    # The host's own process is ui_paint_host; DravelUI's is DravelUI.
    pair = {n: n for n in names}
    pair["DravelUI"] = "ui_paint_host"
    for name in names:
        if name == "ui_paint_host":
            continue
        mine, theirs = ui_kinds.get(name, {}), ref_kinds.get(pair[name], {})
        cells = []
        for kind in sorted(set(mine) | set(theirs)):
            a, b = mine.get(kind, [0.0, 0.0]), theirs.get(kind, [0.0, 0.0])
            if max(a + b) >= 0.1:
                cells.append(f"{kind} {a[0] - b[0]:+.1f} / {a[1] - b[1]:+.1f} "
                             f"({a[0]:.1f}/{a[1]:.1f} vs {b[0]:.1f}/{b[1]:.1f})")
        print(f"  {name}: " + "; ".join(cells))
    differences = sorted(((ui_libs.get(k, 0.0) - ref_libs.get(k, 0.0), k)
                          for k in set(ui_libs) | set(ref_libs)), reverse=True)
    print("  libraries, PSS MiB over all processes: " + ", ".join(
        f"{k} {d:+.2f}" for d, k in differences if abs(d) >= 0.25))


def total(parts, *keys):
    return sum(p[k] for p in parts.values() for k in keys)


def ui_pids():
    return processes_of(os.path.join(app, "DravelUI"))


# -- the engine program with DravelUI --------------------------------------------------------
engine = subprocess.Popen([os.path.join(app, "dravel-next")], env=env, stdin=subprocess.PIPE,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, bufsize=1)
children.append(engine)
threading.Thread(target=lambda: [None for _ in engine.stdout], daemon=True).start()


def send(*lines):
    for line in lines:
        engine.stdin.write(line + "\n")
    engine.stdin.flush()


def tray_preferences():
    """The time the tray's Preferences was clicked and the time its window was on screen."""
    seen = probe("Preferences")
    asked = time.monotonic()
    send("tray Preferences...")
    return seen.result() - asked


def kill_ui():
    for pid in ui_pids():
        os.kill(pid, signal.SIGKILL)
    if not wait_for(lambda: not ui_pids(), 20):
        raise RuntimeError("DravelUI does not end")


def program_options():
    """The GTK and WebKit options DravelUI sets in its environment, by name."""
    with open(os.path.join(root, "velto", "vl_host", "webkitgtk", "process_options.hpp")) as f:
        options = dict(re.findall(r'\{"(\w+)", "([^"]*)"\}', f.read()))
    if not options:
        sys.exit("ui_paint: no options read from process_options.hpp")
    return options


class MinimalHost:
    def __init__(self, options=None):
        self.p = subprocess.Popen([host_binary, "host", dist], env=dict(env, **(options or {})),
                                  stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                  bufsize=1)
        children.append(self.p)

    def open(self, title, width, height, path):
        self.p.stdin.write(f"open {title} {width} {height} {path}\n")
        self.p.stdin.flush()

    def end(self):
        self.p.kill()
        self.p.wait()


def host_cold(page):
    """A minimal host started for one window of `page`: start -> on screen."""
    seen = probe("Cold")
    started = time.monotonic()
    host = MinimalHost()
    host.open("Cold", PREFS[1], PREFS[2], page)
    took = seen.result() - started
    host.end()
    return took


def host_warm(host, page, n):
    seen = probe(f"Warm{n}")
    asked = time.monotonic()
    host.open(f"Warm{n}", PREFS[1], PREFS[2], page)
    took = seen.result() - asked
    close(f"Warm{n}")
    return took


def toast():
    seen = probe("Toast")
    pushed = time.monotonic()
    send("down caps", "down 1", "up 1", "up caps")
    took = seen.result() - pushed
    return took


figures = {k: [] for k in ("cold", "cold_tiny", "warm", "warm_tiny", "toast")}
try:
    # First start: the welcome, through the DravelUI the engine starts.
    if not wait_for(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--name",
                                            "^Modal$"], env=x_env, capture_output=True).returncode
                    == 0, 120, 0.2):
        raise RuntimeError("no welcome window on the first start")
    close("Modal")
    time.sleep(2)
    reference = MinimalHost()
    reference.open("Base", 300, 200, "/tiny")  # its web process runs, as DravelUI's does
    probe("Base").result()
    n = 0
    for r in range(rounds):
        kill_ui()
        time.sleep(1)
        figures["cold"].append(tray_preferences())
        close("Preferences")
        figures["cold_tiny"].append(host_cold("/tiny"))
        time.sleep(1.5)  # the overlays' pages load after the first window
        figures["warm"].append(tray_preferences())
        close("Preferences")
        n += 1
        figures["warm_tiny"].append(host_warm(reference, "/tiny", n))
        time.sleep(0.5)
        figures["toast"].append(toast())
        if not wait_for(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--name",
                                                "^Toast$"], env=x_env,
                                               capture_output=True).returncode != 0, 30, 0.1):
            raise RuntimeError("the toast does not hide")
        print(f"round {r + 1}: " + ", ".join(f"{k} {v[-1]:.3f}" for k, v in figures.items()),
              flush=True)
    reference.end()

    # Memory: DravelUI with Toast + HUD + Preferences, the minimal host with three pages; each
    # while the others are not running.
    seen = probe("Preferences")
    send("tray Preferences...")
    seen.result()
    time.sleep(3)
    ui_parts = memory_mib(ui_pids()[0])
    ui_placement = placement_mib(ui_pids()[0])
    kill_ui()
    for options in (None, program_options()):
        tiny = MinimalHost(options)
        for i in range(3):
            tiny.open(f"Tiny{i}", 300, 200, "/tiny")
            probe(f"Tiny{i}").result()
        time.sleep(3)
        if options is None:
            tiny_parts = memory_mib(tiny.p.pid)
            tiny_placement = placement_mib(tiny.p.pid)
        else:
            tiny_options_parts = memory_mib(tiny.p.pid)
        tiny.end()
    same = MinimalHost()
    for title, w, h, page in THREE:
        same.open(f"Same{title}", w, h, page)
    for title, *_ in THREE:  # shown; Preferences stays blank while it waits for its settings
        probe(f"Same{title}", 1).result()
    time.sleep(3)
    same_parts = memory_mib(same.p.pid)
    same.end()
finally:
    send("tray Quit Dravel")
    try:
        engine.wait(15)
    except subprocess.TimeoutExpired:
        pass
    for pid in ui_pids():
        os.kill(pid, signal.SIGKILL)
    for p in children + helpers + [xvfb]:
        if p.poll() is None:
            p.kill()
            p.wait()
    shutil.rmtree(work, ignore_errors=True)

med = {k: statistics.median(v) for k, v in figures.items()}
print(f"\nmedians of {rounds} rounds (s); load: {os.getloadavg()[0]:.1f} {os.getloadavg()[1]:.1f}")
rows = [
    ("Preferences first paint, DravelUI not running", med["cold"], med["cold_tiny"], 1.3),
    ("Preferences first paint, DravelUI running", med["warm"], med["warm_tiny"], 2.0),
    ("toast, push to on screen (ref: a tiny window)", med["toast"], med["warm_tiny"], None),
]
print(f"{'what':48} {'DravelUI':>9} {'minimal':>9} {'ratio':>7}  target (minimal host: tiny page)")
for what, ours, ref, target in rows:
    ratio = ours / ref
    verdict = "" if target is None else f"<= {target}: {'met' if ratio <= target else 'NOT met'}"
    print(f"{what:48} {ours:9.3f} {ref:9.3f} {ratio:7.2f}  {verdict}")
ui_pss, tiny_pss, same_pss = (total(p, "Pss") for p in (ui_parts, tiny_parts, same_parts))
ratio = ui_pss / tiny_pss
print(f"{'PSS MiB, Toast + HUD + Preferences':48} {ui_pss:9.1f} {tiny_pss:9.1f} {ratio:7.2f}  "
      f"<= 1.15: {'met' if ratio <= 1.15 else 'NOT met'}")
print(f"{'  (minimal host, the same three built pages)':48} {'':9} {same_pss:9.1f} "
      f"{ui_pss / same_pss:7.2f}")
options_pss = total(tiny_options_parts, "Pss")
print(f"{'  (minimal host with its options, tiny pages)':48} {'':9} {options_pss:9.1f} "
      f"{ui_pss / options_pss:7.2f}")
ui_own, tiny_own = (total(p, "Private_Clean", "Private_Dirty") for p in (ui_parts, tiny_parts))
print(f"{'  private MiB (no process shares it)':48} {ui_own:9.1f} {tiny_own:9.1f} "
      f"{ui_own / tiny_own:7.2f}")
for what, parts in (("DravelUI", ui_parts), ("minimal host, tiny pages", tiny_parts)):
    print(f"  by process, {what} (PSS / private / anonymous MiB): " + ", ".join(
        f"{k} {v['Pss']:.1f} / {v['Private_Clean'] + v['Private_Dirty']:.1f} / "
        f"{v['Anonymous']:.1f}" for k, v in sorted(parts.items())))
print_placement(ui_placement, tiny_placement)
sys.stdout.flush()

print("\nbytes each window loads (headless Chromium over the built pages):", flush=True)
subprocess.run(["node", os.path.join(root, "bench", "ui_pages.mjs")],
               env=dict(os.environ, DRAVEL_PAGES_DIST=dist))
