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
ends both programs; a first start in zh-CN shows the welcome in Chinese, its glyphs drawn. The
text a window shows is read by selecting it all and copying it to the X clipboard. The screen is
read from Xvfb's framebuffer (what the compositor shows, on a desktop of one colour), a window's
page from the window's own picture; a screenshot of each step is kept in SCREENS_DIR.
"""
import ctypes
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

from checks import check, failures, start_xvfb, wait_for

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

# -- the X display --------------------------------------------------------------------------
# Its framebuffer, what the screen shows, is kept in a file (-fbdir) that the screenshots read.
framebuffer = work + "-screen"
shutil.rmtree(framebuffer, ignore_errors=True)
os.makedirs(framebuffer)
xvfb, x_env = start_xvfb("-fbdir", framebuffer)
display = x_env["DISPLAY"]


# Xlib, for what no X client program here does: the desktop's colour and a window's own picture.
xlib = ctypes.CDLL("libX11.so.6")
for name, result, arguments in (
        ("XOpenDisplay", ctypes.c_void_p, [ctypes.c_char_p]),
        ("XDefaultRootWindow", ctypes.c_ulong, [ctypes.c_void_p]),
        ("XCreatePixmap", ctypes.c_ulong, [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_uint] * 3),
        ("XCreateGC", ctypes.c_void_p, [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                        ctypes.c_void_p]),
        ("XSetForeground", ctypes.c_int, [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_ulong]),
        ("XFillRectangle", ctypes.c_int, [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p,
                                          ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                          ctypes.c_uint]),
        ("XFreeGC", ctypes.c_int, [ctypes.c_void_p, ctypes.c_void_p]),
        ("XInternAtom", ctypes.c_ulong, [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]),
        ("XChangeProperty", ctypes.c_int, [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                           ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                           ctypes.c_void_p, ctypes.c_int]),
        ("XSetWindowBackgroundPixmap", ctypes.c_int, [ctypes.c_void_p, ctypes.c_ulong,
                                                      ctypes.c_ulong]),
        ("XClearWindow", ctypes.c_int, [ctypes.c_void_p, ctypes.c_ulong]),
        ("XSetCloseDownMode", ctypes.c_int, [ctypes.c_void_p, ctypes.c_int]),
        ("XSync", ctypes.c_int, [ctypes.c_void_p, ctypes.c_int]),
        ("XGetImage", ctypes.c_void_p, [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                        ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                                        ctypes.c_ulong, ctypes.c_int]),
        ("XGetGeometry", ctypes.c_int, [ctypes.c_void_p, ctypes.c_ulong] +
         [ctypes.POINTER(ctypes.c_ulong)] + [ctypes.POINTER(ctypes.c_int)] * 2 +
         [ctypes.POINTER(ctypes.c_uint)] * 4),
        ("XDestroyImage", ctypes.c_int, [ctypes.c_void_p]),
        ("XSetErrorHandler", ctypes.c_void_p, [ctypes.c_void_p])):
    getattr(xlib, name).restype = result
    getattr(xlib, name).argtypes = arguments


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


# An X error (a window gone before its picture is read) is ignored: the read gives nothing.
X_ERRORS = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda *_: 0)
xlib.XSetErrorHandler(ctypes.cast(X_ERRORS, ctypes.c_void_p))
connection = xlib.XOpenDisplay(display.encode())
if not connection:
    sys.exit(f"cannot open {display}")


def colour_the_desktop(colour):
    """Gives the root window a background pixmap of one colour, named in _XROOTPMAP_ID as
    desktop setters do, so that the compositor paints it where no window covers the screen (its
    own default is grey); the pixmap outlives this connection."""
    root = xlib.XDefaultRootWindow(connection)
    pixmap = xlib.XCreatePixmap(connection, root, 8, 8, 24)
    gc = xlib.XCreateGC(connection, pixmap, 0, None)
    xlib.XSetForeground(connection, gc, colour[0] << 16 | colour[1] << 8 | colour[2])
    xlib.XFillRectangle(connection, pixmap, gc, 0, 0, 8, 8)
    xlib.XFreeGC(connection, gc)
    name = ctypes.c_ulong(pixmap)
    xlib.XChangeProperty(connection, root, xlib.XInternAtom(connection, b"_XROOTPMAP_ID", 0),
                         xlib.XInternAtom(connection, b"PIXMAP", 0), 32, 0, ctypes.byref(name), 1)
    xlib.XSetWindowBackgroundPixmap(connection, root, pixmap)
    xlib.XClearWindow(connection, root)
    xlib.XSync(connection, 0)


DESKTOP = (0x6A, 0x2C, 0x8E)  # the root's colour, which no page uses
colour_the_desktop(DESKTOP)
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


def xwd_rows(data):
    """An XWD picture (Xvfb's 24-bit screen: blue, green, red and padding from the lowest byte)
    as rows of (r, g, b) bytes, or None when it is not one."""
    if len(data) < 100:
        return None
    f = struct.unpack(">25I", data[:100])
    header, width, height, byte_order, bits, per_line, ncolors = (f[0], f[4], f[5], f[7], f[11],
                                                                  f[12], f[19])
    size = bits // 8
    start = header + 12 * ncolors
    if size < 3 or len(data) < start + per_line * height:
        return None
    order = (2, 1, 0) if byte_order == 0 else (size - 3, size - 2, size - 1)
    rows = []
    for y in range(height):
        row = data[start + y * per_line:start + y * per_line + size * width]
        rgb = bytearray(3 * width)
        for channel, offset in enumerate(order):
            rgb[channel::3] = row[offset::size]
        rows.append(bytes(rgb))
    return rows


def keep(step, rows):
    """Writes the rows as SCREENS_DIR/step.png."""
    raw = b"".join(b"\0" + row for row in rows)

    def png_chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body)))

    os.makedirs(screens, exist_ok=True)
    with open(os.path.join(screens, step + ".png"), "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" +
                  png_chunk(b"IHDR", struct.pack(">IIBBBBB", len(rows[0]) // 3, len(rows), 8, 2,
                                                 0, 0, 0)) +
                  png_chunk(b"IDAT", zlib.compress(raw, 6)) + png_chunk(b"IEND", b""))


def screenshot(step):
    """What the screen shows, as rows of (r, g, b) bytes, also kept as SCREENS_DIR/step.png: the
    framebuffer, where the compositor has drawn every window as it is seen (a see-through one
    over what lies beneath)."""
    with open(os.path.join(framebuffer, "Xvfb_screen0"), "rb") as f:
        rows = xwd_rows(f.read())
    if rows:
        keep(step, rows)
    return rows


def window_content(window, step):
    """What an opaque window holds itself, as rows of (r, g, b) bytes, also kept as
    SCREENS_DIR/step.png: read from the window (XGetImage), which the compositor has its
    picture drawn into off the screen, so no other window lying over it shows in it. None when
    it cannot be read."""
    root, at, size = ctypes.c_ulong(), [ctypes.c_int() for _ in range(2)], [
        ctypes.c_uint() for _ in range(4)]
    if not xlib.XGetGeometry(connection, int(window), ctypes.byref(root),
                             *map(ctypes.byref, at + size)):
        return None
    image = xlib.XGetImage(connection, int(window), 0, 0, size[0].value, size[1].value,
                           0xFFFFFFFF, 2)  # all planes, ZPixmap
    if not image:
        return None
    try:
        seen = XImage.from_address(image)
        if seen.bits_per_pixel != 32 or seen.width == 0:
            return None
        data = ctypes.string_at(seen.data, seen.bytes_per_line * seen.height)
        rows = []
        for y in range(seen.height):
            row = data[y * seen.bytes_per_line:y * seen.bytes_per_line + 4 * seen.width]
            rgb = bytearray(3 * seen.width)
            # Blue, green, red from the lowest byte (or from the highest).
            for channel, offset in enumerate((2, 1, 0) if seen.byte_order == 0 else (1, 2, 3)):
                rgb[channel::3] = row[offset::4]
            rows.append(bytes(rgb))
    finally:
        xlib.XDestroyImage(image)
    keep(step, rows)
    return rows


def crop(rows, box):
    """The part of a screenshot in `box` (left, top, width, height)."""
    if rows is None:
        return None
    left, top, width, height = box
    return [row[3 * left:3 * (left + width)] for row in rows[top:top + height]] or None


# What GTK shows in a window before its page has drawn: the theme's window background.
GTK_BLANK = (0xF6, 0xF5, 0xF4)


def marks_on(rows, plain=96):
    """The picture's commonest colour (a page's background) and how many pixels differ from it
    plainly (their channels' differences add up to more than `plain`): a page's text, dark on
    light or light on dark."""
    if not rows:
        return None, 0
    counts = {}
    for row in rows[::7]:
        for i in range(0, len(row), 21):
            counts[row[i:i + 3]] = counts.get(row[i:i + 3], 0) + 1
    background = max(counts, key=counts.get)
    blank_row = background * (len(rows[0]) // 3)
    marks = 0
    for row in rows:
        if row == blank_row:
            continue
        for i in range(0, len(row), 3):
            marks += (abs(row[i] - background[0]) + abs(row[i + 1] - background[1]) +
                      abs(row[i + 2] - background[2])) > plain
    return tuple(background), marks


def painted(rows, marks=300):
    """Whether a window's own picture shows its page: a background that is not GTK's blank one
    (nor the black of a window never drawn), with at least `marks` marks on it."""
    background, found = marks_on(rows)
    return background not in (None, GTK_BLANK, (0, 0, 0)) and found >= marks


def see_through(rows, box, plain=40):
    """Whether the see-through window in `box` shows the desktop's colour around its card: in
    its outer ring (3 pixels wide) at least half the pixels are the desktop's, and in its middle
    fewer than a tenth (the card is drawn there)."""
    if rows is None:
        return False
    left, top, width, height = box

    def desktop(px, py):
        if not (0 <= py < len(rows) and 0 <= px < len(rows[0]) // 3):
            return False
        p = rows[py][3 * px:3 * px + 3]
        return sum(abs(p[c] - DESKTOP[c]) for c in range(3)) <= plain

    ring = [(px, py) for py in range(top, top + height) for px in range(left, left + width)
            if min(px - left, py - top, left + width - 1 - px, top + height - 1 - py) < 3]
    middle = [(px, py) for py in range(top + height * 2 // 5, top + height * 3 // 5)
              for px in range(left + width * 2 // 5, left + width * 3 // 5)]
    return (sum(desktop(*p) for p in ring) * 2 >= len(ring) and
            sum(desktop(*p) for p in middle) * 10 < len(middle))


def self_check():
    """The picture checks fail where they must: on a blank window (GTK's background, white, or
    never drawn), a black overlay, a window covered by its card; and pass on a page."""
    def picture(background, width=200, height=100, text=None, box=None):
        rows = [bytearray(bytes(background) * width) for _ in range(height)]
        for y in range(40, 48) if text else ():
            for px in range(20, 180, 2):
                rows[y][3 * px:3 * px + 3] = bytes(text)
        if box:
            for y in range(box[1], box[1] + box[3]):
                rows[y][3 * box[0]:3 * (box[0] + box[2])] = bytes(box[4]) * box[2]
        return [bytes(row) for row in rows]

    card = (30, 20, 140, 60, (250, 250, 250))
    failed = [what for what, seen in (
        ("a blank GTK window is not painted", not painted(picture(GTK_BLANK))),
        ("a white window without text is not painted", not painted(picture((255, 255, 255)))),
        ("a window never drawn is not painted", not painted(picture((0, 0, 0), text=(9, 9, 9)))),
        ("dark text on white is painted", painted(picture((255, 255, 255), text=(40, 40, 40)))),
        ("light text on dark is painted", painted(picture((30, 32, 40), text=(230, 230, 230)))),
        ("a black overlay is not seen through",
         not see_through(picture((0, 0, 0), box=card), (0, 0, 200, 100))),
        ("an overlay all card is not seen through",
         not see_through(picture((250, 250, 250)), (0, 0, 200, 100))),
        ("a card on the desktop is seen through",
         see_through(picture(DESKTOP, box=card), (0, 0, 200, 100)))) if not seen]
    check(not failed, f"the picture checks fail on blank windows and black overlays ({failed})")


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


def page_shown(window, step, **marks):
    """Whether the window's own picture shows its page, once no toast lies over it."""
    return not windows("Toast") and painted(window_content(window, step), **marks)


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


def minimise(window):
    """Minimises `window` and gives the focus it leaves to the window manager: the manager gives
    it to another window (or none) after the window is unmapped, which `--sync` waits for, so the
    focus is read once it has left the window (5 s at most; what it is then is returned)."""
    x("xdotool", "windowminimize", "--sync", window)
    wait_for(lambda: active_window() != window, 5)
    return active_window()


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
    shutil.rmtree(framebuffer, ignore_errors=True)
    for pid in ui_processes():
        os.kill(int(pid), 9)


try:
    self_check()
    # 1. First start: the welcome window with its page.
    welcome = wait_for(lambda: windows("Modal"), 60)  # a first start on a busy machine
    check(bool(welcome), "first start: DravelUI shows the welcome window")
    if welcome:
        box = geometry(welcome[0])
        # The first page of a first start: WebKit's caches and the fonts' are made on a busy
        # machine first.
        check(wait_for(lambda: page_shown(welcome[0], "1-welcome"), 60),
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
        check(wait_for(lambda: page_shown(window, "2-preferences"), 15),
              f"Preferences: the window's page is painted at {box}")
        click(window, (66, 67))  # the side menu's Keymap
        loaded = wait_for(lambda: overview(screenshot("3-overview"), box, "loaded"), 15)
        check(loaded, f"the overview shows the default keymap loaded and its active layer "
                      f"({overview(screenshot('3-overview'), box, None)})")

        original = read(keymap)

        # A window slot with nothing bound in it: its toast, shown without taking the focus and
        # hidden after its time. The toast and the heads-up display are seen over the desktop,
        # with the Preferences window out of their way (minimised).
        focused = minimise(window)
        chord("1")
        toast = wait_for(lambda: windows("Toast"), 10)
        check(bool(toast), "caps+1 on an empty window slot shows the toast")
        if toast:
            toast_box = geometry(toast[0])
            # Drawn over the desktop as it is seen: its card, and around it the desktop's colour
            # (not a black rectangle).
            check(wait_for(lambda: see_through(screenshot("3a-toast"), toast_box), 5),
                  f"the toast's card is shown at {toast_box}, the desktop seen around it")
            now = active_window()
            check(now == focused and now != toast[0],
                  f"the toast leaves the focus where it was ({focused} -> {now}, the toast "
                  f"{toast[0]})")
            check(wait_for(lambda: not windows("Toast"), 15), "the toast hides after its time")
        x("xdotool", "windowactivate", "--sync", window)

        # A keymap with a second layer and a key sequence: caps+t moves the active-layer dot,
        # caps+y shows the heads-up display with its continuations. The overview is compared
        # with itself as it was before, once the window shown again has settled.
        default_overview = settled(box, "3b-default")
        reloads = read(engine_log).count(RELOADED)
        save_keymap(original.replace('"layers": [', '"layers": [ ' + NAV_LAYER, 1)
                    .replace('"dv-e": "up",', EXTRA_BINDINGS + '"dv-e": "up",', 1))
        # The page's text cannot be selected: the new layer's row shows as a change of the
        # overview after the reload, once the reload's toast is gone from above it.
        two_layers = wait_for(lambda: read(engine_log).count(RELOADED) > reloads and
                              not windows("Toast") and differs(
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

        focused = minimise(window)
        before = screenshot("3e-before-sequence")
        type_keys("down caps", "down y", "up y")
        hud = wait_for(lambda: windows("Hud"), 10)
        check(bool(hud), "caps+y shows the heads-up display")
        if hud:
            hud_box = geometry(hud[0])
            shown = wait_for(lambda: differs(before, screenshot("3f-hud"), hud_box) > 500, 10)
            check(shown and see_through(screenshot("3f-hud"), hud_box),
                  f"the heads-up display's card is shown at {hud_box}, the desktop seen around it")
            now = active_window()
            check(now == focused and now != hud[0],
                  f"the heads-up display leaves the focus where it was ({focused} -> {now}, the "
                  f"display {hud[0]})")
        typed_before = len(output)
        type_keys("down u", "up u", "up caps")
        check(wait_for(lambda: "down home" in output[typed_before:], 10),
              "caps+y then u sends the sequence's keys")
        check(wait_for(lambda: not windows("Hud"), 10), "the finished sequence hides the display")
        x("xdotool", "windowactivate", "--sync", window)
        save_keymap(original)
        check(wait_for(lambda: overview(screenshot("3g-default-again"), box, "loaded"), 15),
              "the default keymap is back")

        # A bad key name saved into the keymap: the alert, and the overview's cause.
        check('"dv-e": "up",' in original, "the default keymap binds dv-e")
        save_keymap(original.replace('"dv-e": "up",', '"dv-e": "upp",'))
        alert = wait_for(lambda: windows("Modal"), 15)
        check(bool(alert), "a broken keymap on disk brings the alert window")
        # Read from the window itself: the alert lies over it on the screen.
        own_box = (0, 0, box[2], box[3])
        check(wait_for(lambda: overview(window_content(window, "4-overview-broken"), own_box,
                                        "error"), 15),
              f"the overview turns to the error with its cause "
              f"({overview(window_content(window, '4-overview-broken'), own_box, None)})")
        if alert:
            alert_text = wait_for(lambda: (lambda t: "upp" in t and t)(shown_text(alert[0])), 15)
            check(bool(alert_text) and "binding:dv-e" in alert_text
                  and "Invalid key upp" in alert_text,
                  f"the alert names the bad key and where it is ({alert_text!r})")
            check(wait_for(lambda: page_shown(alert[0], "5-alert-window"), 15),
                  f"the alert's page is painted at {geometry(alert[0])}")
            screenshot("5-alert")
            # Its OK button holds the focus once its page has put it there: Return closes it, as
            # it would for a user (pressed again while the alert stays, as a user would on a
            # loaded machine, where the page may take the focus after the first press).
            def closed_by_return():
                if windows("Modal"):
                    x("xdotool", "windowactivate", "--sync", alert[0])
                    x("xdotool", "key", "--clearmodifiers", "Return")
                return wait_for(lambda: not windows("Modal"), 5)

            check(wait_for(closed_by_return, 30, step=0), "Return closes the alert")

        # Mended in the keymap editor (caps+shift+/ opens it): its text replaced, saved with Ctrl+S.
        type_keys("down caps", "down shift_left", "down /", "up /", "up shift_left", "up caps")
        # Shown once its page has drawn, by when the page has titled it with the keymap's path.
        editor = wait_for(lambda: windows("Edit Keymap") or windows(r".*keymap\.jsonc"), 15)
        check(bool(editor), "caps+shift+/ opens the keymap editor")
        if editor:
            editor_box = geometry(editor[0])
            check(wait_for(lambda: page_shown(editor[0], "6-editor"), 15),
                  f"the editor's page is painted at {editor_box}")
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
        check(wait_for(lambda: page_shown(feedback[0], "7-feedback"), 15),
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
                if not wait_for(lambda: differs(before, screenshot("7-feedback-typing"), field) >
                                150, 10):
                    continue
                # The page takes keys in order, and a click may overtake the last ones on a loaded
                # machine: once the line's selection (shift+Home) shows, every typed key has
                # reached the field; End takes the selection away again. A late letter or the
                # caret changes far fewer pixels than a selection.
                typed = screenshot("7-feedback-typing")
                x("xdotool", "key", "shift+Home")
                selected = wait_for(lambda: (lambda shot: shot if differs(typed, shot, field) > 400
                                             else None)(screenshot("7-feedback-typing")), 20)
                x("xdotool", "key", "End")
                if selected and wait_for(lambda: differs(selected, screenshot("7-feedback-typing"),
                                                         field) > 400, 20):
                    settled(field, "7-feedback-typing")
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
    # Its title is its page's own (the window is made without one), so its page runs.
    if updates:
        check(wait_for(lambda: page_shown(updates[0], "8-updates-window"), 15),
              f"the update window's page is painted at {geometry(updates[0])}")
    screenshot("8-updates")

    def opens(title, step, **marks):
        """The window's box once it has opened and its page is painted, else None."""
        opened = wait_for(lambda: windows(title), 45)
        check(bool(opened), f"the window \"{title}\" opens")
        if opened:
            opened_box = geometry(opened[0])
            if check(wait_for(lambda: page_shown(opened[0], step, **marks), 45),
                     f"its page is painted at {opened_box}"):
                return opened_box
        return None

    def still_seen(box, step, what, **marks):
        """The window in `box`, above the others there, is seen with its page on the screen."""
        check(wait_for(lambda: painted(crop(screenshot(step), box), **marks), 10),
              f"{what} is still seen painted on the screen at {box}")

    app_box = None
    if preferences:
        x("xdotool", "windowactivate", "--sync", preferences[0])
        click(preferences[0], (942, 82))  # the overview's Current App
        # Grey on white: "No focused window" on the simulated desktop.
        app_box = opens("Active App", "9-app-info", marks=100)
    reloads = read(engine_log).count(RELOADED)
    save_keymap(read(keymap).replace('"dv-e": "up",', CHEAT_SHEET_BINDING + '"dv-e": "up",', 1))
    check(wait_for(lambda: read(engine_log).count(RELOADED) > reloads, 45),
          "the keymap that binds the cheat sheet is reloaded")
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
        if app_box:  # the Velto window lies beside it
            still_seen(app_box, "10-velto-screen", "the Active App window", marks=100)

        # The beta channel's update window: the general page's Beta version, then Check Now.
        x("xdotool", "windowactivate", "--sync", preferences[0])
        shown(lambda: click(preferences[0], (67, 36)), "11-beta")  # General
        shown(lambda: click(preferences[0], (482, 154)), "11-beta")  # Beta version
        click(preferences[0], (510, 187))  # Check Now
        beta = wait_for(lambda: len(windows("Software Update")) == 2 and
                        any("edition=beta" in p for p in Site.gets) and
                        [w for w in windows("Software Update") if w not in updates], 15)
        check(bool(beta), f"the beta channel's check opens its own update window ({Site.gets})")
        if beta:
            check(wait_for(lambda: page_shown(beta[0], "11-beta-updates-window"), 15),
                  f"its page is painted at {geometry(beta[0])}")
        screenshot("11-beta-updates")
        if app_box:  # the beta channel's update window lies beside it
            still_seen(app_box, "11-beta-updates", "the Active App window", marks=100)

    # 3. The tray's Quit ends both programs.
    tray("Quit Dravel")
    try:
        code = engine.wait(15)
    except subprocess.TimeoutExpired:
        code = None
    check(code == 0, f"the tray's Quit ends the engine with 0 ({code})")
    check(wait_for(lambda: not ui_processes(), 10), "no DravelUI is left")

    # 4. A first start in Chinese (the system's language zh_CN, in a home of its own): the
    # welcome's text is Chinese and its title's glyphs are drawn (the CJK font scripts/setup
    # installs), where the title's first characters lie in its fixed layout.
    zh_home = os.path.join(work, "home-zh")
    os.makedirs(zh_home)
    engine = subprocess.Popen([os.path.join(app, "dravel-next")], stdin=subprocess.PIPE,
                              env=dict(env, HOME=zh_home, LANGUAGE="zh_CN",
                                       XDG_DATA_HOME=os.path.join(zh_home, ".local", "share")),
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              encoding="utf-8", errors="replace", bufsize=1)
    threading.Thread(target=lambda: output.extend(line.rstrip() for line in engine.stdout),
                     daemon=True).start()
    welcome = wait_for(lambda: windows("Modal"), 60)
    check(bool(welcome), "a first start in zh-CN shows the welcome window")
    if welcome:
        seen = []
        check(wait_for(lambda: "欢迎使用 Dravel" in (seen.append(shown_text(welcome[0])) or
                                                      seen[-1]), 30),
              f"the welcome's text is Chinese ({seen[-1][:40]!r})")
        click(welcome[0], (360, 390))  # on the page's blank: the selection's colour goes
        title = (16, 88, 64, 48)  # its first four characters
        check(wait_for(lambda: painted(crop(window_content(welcome[0], "12-welcome-zh"), title),
                                       marks=150), 15),
              f"the welcome's Chinese title is drawn at {title} "
              f"({marks_on(crop(window_content(welcome[0], '12-welcome-zh'), title))})")
    until = time.monotonic() + 30  # the tray's menu is published after the engine's start
    while engine.poll() is None and time.monotonic() < until:
        try:
            tray("退出 Dravel")  # the tray's menu in Chinese too
        except BrokenPipeError:  # it has just ended
            break
        wait_for(lambda: engine.poll() is not None, 3)
    check(engine.poll() == 0 and wait_for(lambda: not ui_processes(), 10),
          f"the tray's 退出 Dravel ends it ({engine.poll()})")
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
