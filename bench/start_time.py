#!/usr/bin/env python3
"""Start time and idle memory of the engine program beside the start floor (bench/start_floor.cpp),
each in a home of its own: the time from the process's start until its port file appears, and its
resident memory 2 seconds after that. The first start of a home makes its database and keymap;
the later starts are the daily case.

    bench/start_time.py ENGINE_BINARY FLOOR_BINARY [RUNS] [WORK_DIR]
"""
import os
import shutil
import statistics
import subprocess
import sys
import time

IDLE_AFTER = 2.0


def home_env(work):
    shutil.rmtree(work, ignore_errors=True)
    home = os.path.join(work, "home")
    tmp = os.path.join(work, "tmp")
    for folder in (home, tmp):
        os.makedirs(folder)
    env = {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "HOME": home,
        "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
        "TMPDIR": tmp,
        "LANG": "en_US.UTF-8",
    }
    return env, os.path.join(tmp, "velto_engine.socket_server_port.dv")


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return None


def one_start(binary, env, port_file):
    if os.path.exists(port_file):
        os.remove(port_file)
    began = time.monotonic()
    process = subprocess.Popen([binary], env=env, stdin=subprocess.PIPE,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = began + 20
    while not (os.path.exists(port_file) and os.path.getsize(port_file) > 0):
        if time.monotonic() > deadline or process.poll() is not None:
            process.kill()
            process.wait()
            raise SystemExit(f"{binary}: no port file within 20 s (exit {process.returncode})")
        time.sleep(0.0005)
    started = time.monotonic() - began
    time.sleep(IDLE_AFTER)
    rss = rss_kib(process.pid)
    process.stdin.close()
    process.terminate()
    try:
        process.wait(5)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
    return started * 1000, rss


def measure(name, binary, runs, work):
    env, port_file = home_env(os.path.join(work, name))
    first_ms, first_rss = one_start(binary, env, port_file)
    later = [one_start(binary, env, port_file) for _ in range(runs)]
    ms = statistics.median(m for m, _ in later)
    rss = statistics.median(r for _, r in later)
    print(f"{name:8} first start {first_ms:7.1f} ms {first_rss / 1024:6.1f} MiB | "
          f"later starts median {ms:7.1f} ms (min {min(m for m, _ in later):.1f}, "
          f"max {max(m for m, _ in later):.1f}) idle RSS {rss / 1024:6.1f} MiB", flush=True)
    return first_ms, ms, rss


def main():
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    engine, floor = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    work = sys.argv[4] if len(sys.argv) > 4 else "/tmp/dravel-start-time"
    print(f"load average {os.getloadavg()[0]:.2f} {os.getloadavg()[1]:.2f}", flush=True)
    floor_first, floor_ms, floor_rss = measure("floor", floor, runs, work)
    engine_first, engine_ms, engine_rss = measure("engine", engine, runs, work)
    print(f"ratio    first start {engine_first / floor_first:.2f} | later starts "
          f"{engine_ms / floor_ms:.2f} | idle RSS {engine_rss / floor_rss:.2f}")


main()
