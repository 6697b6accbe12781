"""What the process tests share: a named check that is counted when it fails, a bounded wait, and
an X display of their own."""
import os
import select
import subprocess
import sys
import time

failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


def wait_for(predicate, limit, step=0.05):
    """The predicate's first true value within `limit` seconds, else its last value."""
    end = time.monotonic() + limit
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return predicate()


def processes_of(program):
    """The pids of the running processes of the executable `program` (a zombie has no command
    line)."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                if f.read().startswith(program.encode()):
                    found.append(int(pid))
        except OSError:
            pass
    return found


def start_xvfb(*arguments):
    """Xvfb (with `arguments` added) on a display of its own: the process and the environment of
    its clients. Xvfb writes its display number once it takes clients."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                             *arguments, "-nolisten", "tcp"], pass_fds=(write_end,),
                            stderr=subprocess.DEVNULL)
    os.close(write_end)
    # On a loaded machine Xvfb may take many seconds to take clients.
    deadline = time.monotonic() + 90
    number = b""
    while not number.endswith(b"\n"):
        left = deadline - time.monotonic()
        chunk = os.read(read_end, 16) if left > 0 and select.select([read_end], [], [], left)[0] \
            else None
        if not chunk:
            xvfb.kill()
            sys.exit("Xvfb ended without giving a display" if chunk == b""
                     else "Xvfb gave no display within 90 s")
        number += chunk
    os.close(read_end)
    return xvfb, {"PATH": os.environ.get("PATH", "/usr/bin:/bin"),
                  "DISPLAY": ":" + number.decode().strip()}
