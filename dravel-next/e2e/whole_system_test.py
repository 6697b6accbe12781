#!/usr/bin/env python3
"""The whole system as a user meets it: the engine program and the real DravelUI with its pages.

  whole_system_test.py DRAVEL_NEXT DRAVEL_UI WORK_DIR SCREENS_DIR SITE_PORT

Both programs are linked into an application folder of their own (the engine starts DravelUI
from beside its own file) and run in a temporary home, on an X display of their own (Xvfb with
openbox and xcompmgr); the engine runs on the simulated desktop, whose keys are typed and whose
tray is clicked through its standard input. First start shows the welcome; the tray's Preferences
and the side menu's Keymap show the overview of the default keymap; caps+1 on an empty window
slot shows its toast, which hides after its time; a keymap with a second layer and a key sequence
lets caps+t move the active-layer dot and caps+y show the heads-up display, none of them taking
the focus; a bad key name saved into keymap.jsonc brings the alert and the overview's cause; the
keymap editor mends it and saves it, and the overview is healthy again; the tray's Feedback opens
the feedback form, whose report reaches the product site (DRAVEL_NEXT is built to find it at
127.0.0.1:SITE_PORT, a server of this test) with the engine's log; the tray's update check asks
that site and opens the update window; the overview's Current App opens the application
information, and a key of a keymap that binds it the cheat sheet; the developer menu's request
console opens the Velto window; the beta channel's check its own update window; the tray's Quit
ends both programs. The text a window shows is read by
selecting it all and copying it to the X clipboard. A screenshot of each step is kept in
SCREENS_DIR.
"""
import email.parser
import email.policy
import http.server
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

from checks import check, failures, wait_for

engine_binary, ui_binary, work, screens = map(os.path.abspath, sys.argv[1:5])
site_port = int(sys.argv[5])
began = time.monotonic()


# -- the product site: every POST is kept as (path, [(part name, file name, bytes)]), every GET
# (an update check) as its path and answered with no newer version ---------------------------
class Site(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    posts = []
    gets = []

    def answer(self, body):
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        Site.gets.append(self.path)
        self.answer(b'{"resultCode": 0, "content": {"data": null}}')  # no newer version

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        message = email.parser.BytesParser(policy=email.policy.default).parsebytes(
            b"Content-Type: " + self.headers.get("Content-Type", "").encode() + b"\r\n\r\n" + body)
        parts = [(part.get_param("name", header="content-disposition"), part.get_filename(),
                  part.get_payload(decode=True))
                 for part in (message.iter_parts() if message.is_multipart() else [])]
        Site.posts.append((self.path, parts))
        self.answer(b'{"resultCode": 0}')

    def log_message(self, *args):
        pass


site = http.server.ThreadingHTTPServer(("127.0.0.1", site_port), Site)
threading.Thread(target=site.serve_forever, daemon=True).start()

# -- the X display: Xvfb writes its display number once it takes clients ---------------------
read_end, write_end = os.pipe()
xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                         "-nolisten", "tcp"], pass_fds=(write_end,), stderr=subprocess.DEVNULL)
os.close(write_end)
number = b""
while not number.endswith(b"\n"):
    chunk = os.read(read_end, 16)
    if not chunk:
        sys.exit("Xvfb gave no display")
    number += chunk
os.close(read_end)
display = ":" + number.decode().strip()
x_env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "DISPLAY": display}
helpers = [subprocess.Popen([program], env=x_env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL) for program in ("openbox", "xcompmgr")]


def x(*argv):
    """What an X client prints, or None when it fails or is still running after 20 s (as
    xdotool's --sync does while the window it waits for never comes)."""
    try:
        done = subprocess.run(argv, env=x_env, capture_output=True, timeout=20)
    except subprocess.TimeoutExpired:
        print(f"     {' '.join(argv)}: still running after 20 s", flush=True)
        return None
    return done.stdout.decode(errors="replace").strip() if done.returncode == 0 else None


# The programs start once the window manager has taken the screen and the compositor runs.
if not wait_for(lambda: "window id" in (x("xprop", "-root", "_NET_SUPPORTING_WM_CHECK") or "")
                and x("xdotool", "search", "--name", "^xcompmgr$"), 30):
    seen = x("xprop", "-root", "_NET_SUPPORTING_WM_CHECK"), x("xwininfo", "-root", "-children")
    for process in helpers + [xvfb]:
        process.kill()
    sys.exit(f"no window manager and compositor on {display} within 30 s: {seen}")


def windows(name):
    """The ids of the shown windows titled exactly `name`."""
    found = x("xdotool", "search", "--onlyvisible", "--name", f"^{name}$")
    return found.split() if found else []


def geometry(window):
    """Where the window's inside lies on the screen: (left, top, width, height), read once the
    window manager has placed it (its frame is set, or it places itself) and the window's own
    resizes are over (two reads in a row agree)."""
    def read_box():
        text = x("xwininfo", "-id", window) or ""
        values = dict(line.strip().split(":", 1) for line in text.splitlines() if ":" in line)
        placed = ("yes" in values.get("Override Redirect State", "") or
                  "=" in (x("xprop", "-id", window, "_NET_FRAME_EXTENTS") or ""))
        return placed, tuple(int(values.get(k, "0").strip() or 0) for k in
                             ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"))

    reads = [read_box()]

    def placed():
        reads.append(read_box())
        return reads[-1][0] and reads[-1] == reads[-2] and reads[-1][1][2] > 0

    wait_for(placed, 10, step=0.2)
    return reads[-1][1]


def screenshot(step, window=None):
    """The whole screen (or what `window` holds itself) as rows of (r, g, b) bytes, also kept as
    SCREENS_DIR/step.png."""
    which = ["-id", window] if window else ["-root"]
    data = subprocess.run(["xwd", *which, "-silent", "-display", display],
                          capture_output=True, timeout=20).stdout
    if len(data) < 100:
        return None
    f = struct.unpack(">25I", data[:100])
    header, width, height, byte_order, bits, per_line, ncolors = (f[0], f[4], f[5], f[7], f[11],
                                                                  f[12], f[19])
    size = bits // 8
    start = header + 12 * ncolors
    # Xvfb's 24-bit screen: blue, green, red (and padding) from the lowest byte.
    order = (2, 1, 0) if byte_order == 0 else (size - 3, size - 2, size - 1)
    rows = []
    for y in range(height):
        row = data[start + y * per_line:start + y * per_line + size * width]
        rgb = bytearray(3 * width)
        for channel, offset in enumerate(order):
            rgb[channel::3] = row[offset::size]
        rows.append(bytes(rgb))
    raw = b"".join(b"\0" + row for row in rows)

    def png_chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body)))

    os.makedirs(screens, exist_ok=True)
    with open(os.path.join(screens, step + ".png"), "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" +
                  png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                  png_chunk(b"IDAT", zlib.compress(raw, 6)) + png_chunk(b"IEND", b""))
    return rows


def painted(rows, box, marks=500, mark_below=240):
    """Whether the window in `box` shows a page: a light background with at least `marks` darker
    pixels on it (their r + g + b below `mark_below`)."""
    if rows is None:
        return False
    left, top, width, height = box
    light = dark = 0
    for y in range(max(top, 0), min(top + height, len(rows))):
        row = rows[y][3 * max(left, 0):3 * (left + width)]
        for i in range(0, len(row), 3):
            total = row[i] + row[i + 1] + row[i + 2]
            light += total > 690
            dark += total < mark_below
    return light > width * height // 2 and dark > marks


def overview(rows, box, state):
    """Whether the keymap overview in `box` shows `state`: "loaded" is the status in the kit's
    primary teal and no danger red; "error" is the status and its cause in red. Both keep the
    active layer's blue dot. With `state` None, the counts of those colours."""
    teal = red = dot = 0
    left, top, width, height = box
    for y in range(max(top, 0), min(top + height, len(rows or []))):
        row = rows[y][3 * max(left, 0):3 * (left + width)]
        for i in range(0, len(row), 3):
            r, g, b = row[i], row[i + 1], row[i + 2]
            teal += r < 90 and g > 100 and b > 80 and g - r > 80 and g >= b
            red += r > 200 and g < 150 and 80 < b < 200
            dot += (r, g, b) == (0x20, 0x9C, 0xEE)
    if state is None:
        return {"teal": teal, "red": red, "dot": dot}
    if dot < 5:
        return False
    return teal > 30 and red == 0 if state == "loaded" else red > 60 and teal < 30


def shown_text(window):
    """What the window shows, selected all and copied to the X clipboard."""
    # xclip stays behind as the owner of what it put there, so its output is not waited for.
    subprocess.run(["xclip", "-selection", "clipboard", "-i"], env=x_env, input=b"",
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=20)
    x("xdotool", "windowactivate", "--sync", window)
    x("xdotool", "key", "--clearmodifiers", "ctrl+a", "ctrl+c")
    return wait_for(lambda: x("xclip", "-selection", "clipboard", "-o"), 10) or ""


def click(window, at):
    x("xdotool", "mousemove", "--window", window, str(at[0]), str(at[1]), "click", "1")


def differs(before, after, box):
    """How many pixels in `box` changed between two screenshots."""
    if before is None or after is None:
        return 0
    left, top, width, height = box
    changed = 0
    for y in range(max(top, 0), min(top + height, len(after))):
        a = before[y][3 * max(left, 0):3 * (left + width)]
        b = after[y][3 * max(left, 0):3 * (left + width)]
        changed += sum(1 for i in range(0, min(len(a), len(b)), 3) if a[i:i + 3] != b[i:i + 3])
    return changed


def settled(box, step, limit=10, still=50):
    """A screenshot once what `box` shows has stopped changing (two in a row differ in fewer than
    `still` pixels, which a blinking caret may), or the last one after `limit` seconds."""
    shots = [screenshot(step)]

    def unchanged():
        shots.append(screenshot(step))
        return differs(shots[-2], shots[-1], box) < still

    wait_for(unchanged, limit)
    return shots[-1]


def active_window():
    return x("xdotool", "getactivewindow")


def set_clipboard(text):
    """Puts `text` in the X clipboard; xclip stays behind as its owner."""
    subprocess.Popen(["xclip", "-selection", "clipboard", "-i"], env=x_env, stdin=subprocess.PIPE,
                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).communicate(
        text.encode(), timeout=20)


# -- the programs, in a temporary home ---------------------------------------------------------
shutil.rmtree(work, ignore_errors=True)
# The home's path is as long wherever the build folder is, so the pages that show it (the
# keymap's path in Preferences, which wraps or not with its length) lay out alike and the
# clicks land.
home_root = tempfile.mkdtemp(prefix="dravel-whole-system-", dir="/tmp")
home = os.path.join(home_root, "home")
tmp, app = (os.path.join(work, name) for name in ("tmp", "app"))
for folder in (home, tmp, app):
    os.makedirs(folder)
for binary, name in ((engine_binary, "dravel-next"), (ui_binary, "DravelUI")):
    try:
        os.link(binary, os.path.join(app, name))
    except OSError:
        shutil.copy2(binary, os.path.join(app, name))
env = dict(x_env, HOME=home, XDG_DATA_HOME=os.path.join(home, ".local", "share"), TMPDIR=tmp,
           LANG="en_US.UTF-8", GDK_BACKEND="x11", NO_AT_BRIDGE="1")
data_dir = os.path.join(home, ".local", "share", "rwn", "Dravel", "data", "logs")
engine_log = os.path.join(data_dir, "velto_engine.log")
ui_log = os.path.join(data_dir, "velto_backend.log")
keymap = os.path.join(home, ".config", "dravel", "keymap.jsonc")


RELOADED = "config reloaded — notified all channels"  # the engine's log line after a reload


def save_keymap(text):
    """Saved as editors do, in one move: a reload never reads it half written."""
    with open(keymap + ".saving", "w") as f:
        f.write(text)
    os.replace(keymap + ".saving", keymap)


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def ui_processes():
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                if f.read().startswith(os.path.join(app, "DravelUI").encode()):
                    found.append(pid)
        except OSError:
            pass
    return found


engine = subprocess.Popen([os.path.join(app, "dravel-next")], env=env, stdin=subprocess.PIPE,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, bufsize=1)
output = []  # the engine's console, with what the pages write to theirs (DravelUI inherits it)
threading.Thread(target=lambda: output.extend(line.rstrip() for line in engine.stdout),
                 daemon=True).start()


def tray(title):
    engine.stdin.write(f"tray {title}\n")
    engine.stdin.flush()


def type_keys(*lines):
    """Keys typed on the engine's simulated desktop ("down caps", "up t")."""
    for line in lines:
        engine.stdin.write(line + "\n")
    engine.stdin.flush()


def chord(key):
    type_keys("down caps", f"down {key}", f"up {key}", "up caps")


# A manual layer that caps+t toggles, and a key sequence (caps+y, then u or i) in the base layer.
NAV_LAYER = ('{ "id": "nav", "name": "Navigation", "activation": { "type": "manual" }, '
             '"on_miss": "continue", "bindings": { "dv-h": "left" } },')
CHEAT_SHEET_BINDING = '"dv-shift-c": { "action": "show_cheat_sheet" }, '
EXTRA_BINDINGS = ('"dv-t": { "action": "layer_toggle", "target": "nav" }, '
                  '"dv-y dv-u": { "action": "send_keys", "keys": "home", "label": "Line start" }, '
                  '"dv-y dv-i": "end", ')


def finish():
    site.shutdown()
    for process in [engine] + helpers + [xvfb]:
        if process.poll() is None:
            process.kill()
            process.wait()
    for pid in ui_processes():
        os.kill(int(pid), 9)


try:
    # 1. First start: the welcome window with its page.
    welcome = wait_for(lambda: windows("Modal"), 60)  # a first start on a busy machine
    check(bool(welcome), "first start: DravelUI shows the welcome window")
    if welcome:
        box = geometry(welcome[0])
        # The first page of a first start: WebKit's caches and the fonts' are made on a busy
        # machine first.
        check(wait_for(lambda: painted(screenshot("1-welcome"), box), 60),
              f"first start: the welcome's page is painted at {box}")
        seen = []
        check(wait_for(lambda: "Welcome to Dravel" in (seen.append(shown_text(welcome[0])) or
                                                      seen[-1]), 30),
              f"first start: the welcome's text ({seen[-1][:80]!r})")
        click(welcome[0], (box[2] - 187, box[3] - 38))  # its Skip button
        check(wait_for(lambda: not windows("Modal"), 10), "first start: Skip closes the welcome")

    # 2. Preferences, then the Keymap section: the overview of the default keymap.
    preferences = []
    # Clicked again while no window shows: the tray's menu is published after the engine's start.
    until = time.monotonic() + 60
    while not preferences and time.monotonic() < until:
        tray("Preferences...")
        preferences = wait_for(lambda: windows("Preferences"), 3)
    check(bool(preferences), "the tray's Preferences opens the Preferences window")
    if preferences:
        window = preferences[0]
        box = geometry(window)
        check(wait_for(lambda: painted(screenshot("2-preferences"), box), 15),
              f"Preferences: the window's page is painted at {box}")
        click(window, (66, 67))  # the side menu's Keymap
        loaded = wait_for(lambda: overview(screenshot("3-overview"), box, "loaded"), 15)
        check(loaded, f"the overview shows the default keymap loaded and its active layer "
                      f"({overview(screenshot('3-overview'), box, None)})")

        original = read(keymap)

        # A window slot with nothing bound in it: its toast, shown without taking the focus and
        # hidden after its time.
        focused = active_window()
        chord("1")
        toast = wait_for(lambda: windows("Toast"), 10)
        check(bool(toast), "caps+1 on an empty window slot shows the toast")
        if toast:
            screenshot("3a-toast")
            check(active_window() == focused, "the toast leaves the focus where it was")
            check(wait_for(lambda: not windows("Toast"), 15), "the toast hides after its time")

        # A keymap with a second layer and a key sequence: caps+t moves the active-layer dot,
        # caps+y shows the heads-up display with its continuations.
        save_keymap(original.replace('"layers": [', '"layers": [ ' + NAV_LAYER, 1)
                    .replace('"dv-e": "up",', EXTRA_BINDINGS + '"dv-e": "up",', 1))
        # The page's text cannot be selected: the new layer's row shows as a change of the
        # overview, once the reload's toast is gone from above it.
        default_overview = screenshot("3b-default")
        two_layers = wait_for(lambda: not windows("Toast") and differs(
            default_overview, screenshot("3b-two-layers"), box) > 1000, 15)
        one = overview(screenshot("3b-two-layers"), box, None)
        check(two_layers and one["dot"] > 5 and one["red"] == 0,
              f"the overview shows the keymap of two layers, one of them active ({one})")
        if two_layers:
            chord("t")
            two = wait_for(lambda: (lambda c: c["dot"] > 1.6 * one["dot"] and c)(
                overview(screenshot("3c-layer-on"), box, None)), 10)
            check(bool(two), f"caps+t lights the second layer's dot ({one} -> {two})")
            chord("t")
            back = wait_for(lambda: (lambda c: c["dot"] < 1.4 * one["dot"] and c)(
                overview(screenshot("3d-layer-off"), box, None)), 10)
            check(bool(back), f"caps+t again puts it out ({back})")
            check(wait_for(lambda: not windows("Toast"), 15), "the layer toasts hide")

        focused = active_window()
        before = screenshot("3e-before-sequence")
        type_keys("down caps", "down y", "up y")
        hud = wait_for(lambda: windows("Hud"), 10)
        check(bool(hud), "caps+y shows the heads-up display")
        if hud:
            hud_box = geometry(hud[0])
            shown = wait_for(lambda: differs(before, screenshot("3f-hud"), hud_box) > 500, 10)
            check(shown, f"the heads-up display is painted at {hud_box}")
            check(active_window() == focused, "the heads-up display leaves the focus where it was")
        typed_before = len(output)
        type_keys("down u", "up u", "up caps")
        check(wait_for(lambda: "down home" in output[typed_before:], 10),
              "caps+y then u sends the sequence's keys")
        check(wait_for(lambda: not windows("Hud"), 10), "the finished sequence hides the display")
        save_keymap(original)
        check(wait_for(lambda: overview(screenshot("3g-default-again"), box, "loaded"), 15),
              "the default keymap is back")

        # A bad key name saved into the keymap: the alert, and the overview's cause.
        check('"dv-e": "up",' in original, "the default keymap binds dv-e")
        save_keymap(original.replace('"dv-e": "up",', '"dv-e": "upp",'))
        alert = wait_for(lambda: windows("Modal"), 15)
        check(bool(alert), "a broken keymap on disk brings the alert window")
        check(wait_for(lambda: overview(screenshot("4-overview-broken"), box, "error"), 15),
              f"the overview turns to the error with its cause "
              f"({overview(screenshot('4-overview-broken'), box, None)})")
        if alert:
            alert_text = wait_for(lambda: (lambda t: "upp" in t and t)(shown_text(alert[0])), 15)
            check(bool(alert_text) and "binding:dv-e" in alert_text
                  and "Invalid key upp" in alert_text,
                  f"the alert names the bad key and where it is ({alert_text!r})")
            screenshot("5-alert")
            # Its OK button holds the focus: Return closes it, as it would for a user.
            x("xdotool", "windowactivate", "--sync", alert[0])
            x("xdotool", "key", "--clearmodifiers", "Return")
            check(wait_for(lambda: not windows("Modal"), 10), "Return closes the alert")

        # Mended in the keymap editor (caps+shift+/ opens it): its text replaced, saved with Ctrl+S.
        type_keys("down caps", "down shift_left", "down /", "up /", "up shift_left", "up caps")
        editor = wait_for(lambda: windows("Edit Keymap"), 15)
        check(bool(editor), "caps+shift+/ opens the keymap editor")
        if editor:
            editor_box = geometry(editor[0])
            middle = (editor_box[2] // 2, editor_box[3] // 2)

            def editor_text():
                x("xdotool", "windowactivate", "--sync", editor[0])
                click(editor[0], middle)  # into the text, once the editor is there
                return shown_text(editor[0])

            seen = wait_for(lambda: (lambda t: "upp" in t and t)(editor_text()), 15)
            check(bool(seen), "the editor shows the broken keymap's text")
            set_clipboard(original)
            click(editor[0], middle)
            x("xdotool", "key", "--clearmodifiers", "ctrl+a", "ctrl+v")

            # Ctrl+S again while the file is not the pasted text: a save that the page took
            # before the paste reached its document wrote the text as it was.
            def saved():
                x("xdotool", "key", "--clearmodifiers", "ctrl+s")
                return wait_for(lambda: read(keymap) == original, 2)

            check(wait_for(saved, 10),
                  "the editor's save writes the mended text to keymap.jsonc")
            screenshot("6-editor-saved")
            x("xdotool", "windowactivate", "--sync", window)  # Preferences in front again
        else:
            save_keymap(original)
        check(wait_for(lambda: overview(screenshot("6-overview-healthy"), box, "loaded"), 15),
              f"the mended keymap makes the overview healthy "
              f"({overview(screenshot('6-overview-healthy'), box, None)})")

    # The tray's Feedback opens the feedback form; its report reaches the site with the log.
    tray("Feedback...")
    feedback = wait_for(lambda: windows("Feedback"), 15)
    check(bool(feedback), "the tray's Feedback opens the feedback window")
    if feedback:
        feedback_box = geometry(feedback[0])
        x("xdotool", "windowactivate", "--sync", feedback[0])
        check(wait_for(lambda: painted(screenshot("7-feedback"), feedback_box), 15),
              f"the feedback window's page is painted at {feedback_box}")
        # The form's fixed layout in its 640-pixel window: the details field (where to click,
        # the rows its text shows in), the title field before it (a Shift+Tab away), then Send.
        # The web view takes keys only once a click's focus has reached the page (the window's
        # first click may only focus the view), so a field is typed into again until its text
        # shows. No blank in the texts: a blank typed while a button holds the focus presses it.
        def fill(focus, rows, text):
            field = (feedback_box[0] + 40, feedback_box[1] + rows[0], 560, rows[1] - rows[0])
            for attempt in range(3):
                x("xdotool", "windowfocus", "--sync", feedback[0])  # the keys go to this window
                unfocused = screenshot("7-feedback-typing")
                focus()
                # With the field's hover and focus: shown, then no longer changing.
                wait_for(lambda: differs(unfocused, screenshot("7-feedback-typing"), field) > 150,
                         5)
                if attempt:  # the try before may have typed, only slow to show: start from empty
                    x("xdotool", "key", "ctrl+a", "BackSpace")
                before = settled(field, "7-feedback-typing")
                x("xdotool", "type", "--delay", "30", text)
                if wait_for(lambda: differs(before, screenshot("7-feedback-typing"), field) > 150,
                            10):
                    settled(field, "7-feedback-typing")  # the last keys reach the page
                    return True
            return False

        check(fill(lambda: click(feedback[0], (320, 470)), (412, 532), "Typed-by-the-test.") and
              fill(lambda: x("xdotool", "key", "shift+Tab"), (366, 396), "Whole-system"),
              "the form's fields take text")
        screenshot("7-feedback-filled")
        click(feedback[0], (540, 753))
        posted = wait_for(lambda: Site.posts, 20)
        check(bool(posted), "Send posts the report to the product site")
        if posted:
            path, parts = posted[0]
            texts = {name: data for name, filename, data in parts if filename is None}
            check(path.startswith("/api/feedback?from=app"), f"to its feedback address ({path})")
            check(texts.get("title") == b"Whole-system" and
                  texts.get("description") == b"Typed-by-the-test.",
                  f"with what was typed ({texts.get('title')!r}, {texts.get('description')!r})")
            first_line = read(engine_log).split("\n", 1)[0].encode()
            logs = [(filename, data) for name, filename, data in parts if name == "debugLogFile"]
            check(any(filename.endswith("velto_engine.log") and data.startswith(first_line)
                      for filename, data in logs if filename),
                  f"and the engine's log attached ({[(f, len(d)) for f, d in logs]})")
        screenshot("7-feedback-sent")
        x("xdotool", "windowminimize", "--sync", feedback[0])  # out of the way of what follows

    # The other windows: the tray's update check, the overview's Current App (the application
    # information), and the cheat sheet opened by a key of a keymap that binds it.
    tray("Check for Updates...")
    updates = wait_for(lambda: windows("Software Update"), 15)
    check(bool(updates) and any(p.startswith("/api/check-update-v2?") for p in Site.gets),
          f"the tray's update check asks the site and opens the update window ({Site.gets})")
    # Its title is its page's own (the window is made without one), so its page runs; on this
    # screen the window is seen through, as the alert is (README).
    screenshot("8-updates")

    def opens(title, step, **marks):
        opened = wait_for(lambda: windows(title), 15)
        check(bool(opened), f"the window \"{title}\" opens")
        if opened:
            opened_box = geometry(opened[0])
            check(wait_for(lambda: painted(screenshot(step), opened_box, **marks), 15),
                  f"its page is painted at {opened_box}")

    if preferences:
        x("xdotool", "windowactivate", "--sync", preferences[0])
        click(preferences[0], (942, 82))  # the overview's Current App
        # Grey on white: "No focused window" on the simulated desktop.
        opens("Active App", "9-app-info", marks=100, mark_below=600)
    reloads = read(engine_log).count(RELOADED)
    save_keymap(read(keymap).replace('"dv-e": "up",', CHEAT_SHEET_BINDING + '"dv-e": "up",', 1))
    wait_for(lambda: read(engine_log).count(RELOADED) > reloads, 15)  # the reload
    type_keys("down caps", "down shift_left", "down c", "up c", "up shift_left", "up caps")
    opens("Cheat Sheet", "9-cheat-sheet")

    # The Velto window, which only a developer's request opens: five clicks on the version line
    # of the general page show the developer menu; its socket request console sends the UI
    # program PUT "/vlb/window/activate" for it.
    if preferences:
        x("xdotool", "windowactivate", "--sync", preferences[0])

        def shown(action, step="10-developer"):
            """Does `action` (a click, typed keys), then waits until the Preferences window shows
            a change and the change is over."""
            before = settled(box, step)
            action()
            wait_for(lambda: differs(before, screenshot(step), box) > 0, 10)
            settled(box, step)

        shown(lambda: click(preferences[0], (67, 36)))  # General
        x("xdotool", "mousemove", "--window", preferences[0], "310", "634")  # the version line
        shown(lambda: [x("xdotool", "click", "1") for _ in range(5)])
        shown(lambda: click(preferences[0], (67, 134)))  # the developer menu's socket request
        screenshot("10-socket-request")
        x("xdotool", "windowfocus", "--sync", preferences[0])
        for at, text in (((669, 203), '{"window":"Velto"}'), ((324, 38), None),
                         ((739, 38), "/vlb/window/activate")):
            shown(lambda: click(preferences[0], at))  # the data, PUT, the path
            if text:
                shown(lambda: x("xdotool", "type", "--delay", "30", text))
        x("xdotool", "key", "Return")  # sends the form
        opens("Velto", "10-velto")

        # The beta channel's update window: the general page's Beta version, then Check Now.
        x("xdotool", "windowactivate", "--sync", preferences[0])
        shown(lambda: click(preferences[0], (67, 36)), "11-beta")  # General
        shown(lambda: click(preferences[0], (482, 154)), "11-beta")  # Beta version
        click(preferences[0], (510, 187))  # Check Now
        check(wait_for(lambda: len(windows("Software Update")) == 2 and
                       any("edition=beta" in p for p in Site.gets), 15),
              f"the beta channel's check opens its own update window ({Site.gets})")
        screenshot("11-beta-updates")

    # 3. The tray's Quit ends both programs.
    tray("Quit Dravel")
    try:
        code = engine.wait(15)
    except subprocess.TimeoutExpired:
        code = None
    check(code == 0, f"the tray's Quit ends the engine with 0 ({code})")
    check(wait_for(lambda: not ui_processes(), 10), "no DravelUI is left")
finally:
    finish()

print(f"     run time {time.monotonic() - began:.1f} s", flush=True)
if failures:
    for name, path in (("engine", engine_log), ("DravelUI", ui_log)):
        print(f"---- {name} log (end)\n" + read(path)[-4000:])
    print("---- consoles (end)\n" + "\n".join(output[-60:]))
    print(f"{len(failures)} check(s) failed", flush=True)
    sys.exit(1)
shutil.rmtree(work, ignore_errors=True)
shutil.rmtree(home_root, ignore_errors=True)
