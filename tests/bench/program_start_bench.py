"""Cold start of the zelmor program on a private X server: process start → window mapped → first
frame presented, ten runs, median and p95, with where the time goes. Reports, never asserts.

usage: program_start_bench.py ZELMOR [RUNS]
"""

import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import zelmor_drive as drive  # noqa: E402


def p95(values):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, round(0.95 * (len(ordered) - 1)))]


def one_run(program, env):
    lines = []
    started = time.monotonic_ns()
    process = subprocess.Popen([program], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                               bufsize=1)

    def read():
        for line in process.stdout:
            lines.append((time.monotonic_ns(), line.rstrip("\n")))

    reader = threading.Thread(target=read, daemon=True)
    reader.start()

    def first(pattern):
        for seen, line in list(lines):
            if re.search(pattern, line):
                return seen
        return None

    mapped = drive.wait_for(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "."], env=env,
                                                   capture_output=True, text=True).stdout.split() and time.monotonic_ns(),
                            60, "the window", step=0.002)
    frame = drive.wait_for(lambda: first(r"[Ff]rame (rendered|prepared)"), 30, "the first frame", step=0.002)
    entered = first(r'"what":"app\.started"')
    process.kill()
    process.wait(10)
    ms = lambda ns: (ns - started) / 1e6  # noqa: E731
    return {"entered": ms(entered) if entered else None, "mapped": ms(mapped), "frame": ms(frame)}


def main():
    program = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    xvfb = drive.Xvfb()
    work = tempfile.mkdtemp(prefix="zelmor-start-bench.")
    try:
        env = dict(os.environ, DISPLAY=xvfb.display, QT_QPA_PLATFORM="xcb",
                   QT_LOGGING_RULES="qt.scenegraph.time.renderloop=true",
                   XDG_CONFIG_HOME=os.path.join(work, "config"), XDG_DATA_HOME=os.path.join(work, "data"),
                   XDG_RUNTIME_DIR=os.path.join(work, "runtime"))
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        one_run(program, env)  # warms the page cache and the caches of fontconfig and GStreamer
        results = [one_run(program, env) for _ in range(runs)]
    finally:
        xvfb.stop()
        shutil.rmtree(work, ignore_errors=True)
    figures = {}
    for key, what, goal_ms in (("entered", "process start → application running (app.started)", None),
                               ("mapped", "process start → window mapped", None),
                               ("frame", "process start → first frame presented", 300.0)):
        values = [r[key] for r in results if r[key] is not None]
        figures[key] = {"median_ms": round(statistics.median(values), 1), "p95_ms": round(p95(values), 1)}
        line = f"{what}: median {figures[key]['median_ms']} ms, p95 {figures[key]['p95_ms']} ms over {len(values)} runs"
        if goal_ms:
            ratio = figures[key]["median_ms"] / goal_ms
            line += f"; goal median ≤ {goal_ms:.0f} ms, ratio {ratio:.2f} ({'met' if ratio <= 1 else 'missed'})"
        print(line)
    load = os.getloadavg()
    print(f"load average {load[0]:.2f} {load[1]:.2f} {load[2]:.2f} on {os.cpu_count()} cores")
    print(json.dumps(figures))
    return 0


if __name__ == "__main__":
    sys.exit(main())
