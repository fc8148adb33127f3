"""The real zelmor program on a private X server: where and how big its window opens, that it
ends with 0 when the window is closed and with 1 when its window cannot be made, and that a start
from another working folder reads nothing there.

usage: program_window_test.py ZELMOR ZELMOR_BROKEN_ROOT
"""

import ctypes
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import zelmor_drive as drive  # noqa: E402

failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)


class _SizeHints(ctypes.Structure):
    _fields_ = [("flags", ctypes.c_long), ("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("min_width", ctypes.c_int), ("min_height", ctypes.c_int),
                ("max_width", ctypes.c_int), ("max_height", ctypes.c_int), ("width_inc", ctypes.c_int),
                ("height_inc", ctypes.c_int), ("min_aspect", ctypes.c_int * 2), ("max_aspect", ctypes.c_int * 2),
                ("base_width", ctypes.c_int), ("base_height", ctypes.c_int), ("win_gravity", ctypes.c_int)]


def minimum_size(display_name, window):
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XGetWMNormalHints.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p, ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(display_name.encode())
    hints, supplied = _SizeHints(), ctypes.c_long()
    ok = x11.XGetWMNormalHints(display, window, ctypes.byref(hints), ctypes.byref(supplied))
    x11.XCloseDisplay(display)
    p_min_size = 1 << 4
    return (hints.min_width, hints.min_height) if ok and hints.flags & p_min_size else None


class Watch:
    """Every file opened or read below a folder (inotify), recursively."""

    IN_ACCESS, IN_OPEN = 0x1, 0x20

    def __init__(self, folder):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_NONBLOCK)
        self.paths = {}
        # Listed before watching: the walk itself opens every folder.
        for here in [here for here, _, _ in os.walk(folder)]:
            wd = self.libc.inotify_add_watch(self.fd, here.encode(), self.IN_ACCESS | self.IN_OPEN)
            self.paths[wd] = here

    def seen(self):
        names = []
        try:
            data = os.read(self.fd, 65536)
        except BlockingIOError:
            return names
        at = 0
        while at < len(data):
            wd, mask, _, length = struct.unpack_from("iIII", data, at)
            name = data[at + 16:at + 16 + length].rstrip(b"\0").decode()
            names.append(os.path.join(self.paths.get(wd, "?"), name))
            at += 16 + length
        return names


def xdotool(env, *args):
    return subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True).stdout.strip()


def windows(env):
    return xdotool(env, "search", "--onlyvisible", "--name", ".").split()


def main():
    program, broken = sys.argv[1], sys.argv[2]
    xvfb = drive.Xvfb()
    work = tempfile.mkdtemp(prefix="zelmor-program.")
    try:
        env = dict(os.environ, DISPLAY=xvfb.display, QT_QPA_PLATFORM="xcb",
                   XDG_CONFIG_HOME=os.path.join(work, "config"), XDG_DATA_HOME=os.path.join(work, "data-home"),
                   XDG_RUNTIME_DIR=os.path.join(work, "runtime"))
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)

        # A working folder that holds what a careless program would pick up: a data folder, a
        # qt.conf pointing nowhere, a QML module and a library shadowing Qt's.
        start_dir = os.path.join(work, "elsewhere")
        for sub in ("data", "data/assets", "QtQuick"):
            os.makedirs(os.path.join(start_dir, sub))
        for name, text in (("data/app.so", "not a library"), ("data/icudtl.dat", "x"),
                           ("data/assets/AssetManifest.json", "{"), ("qt.conf", "[Paths]\nPrefix=/nowhere\n"),
                           ("QtQuick/qmldir", "module QtQuick\n"), ("libQt6Core.so.6", "not a library")):
            with open(os.path.join(start_dir, name), "w") as f:
                f.write(text)
        watch = Watch(start_dir)

        started = time.monotonic()
        process = subprocess.Popen([program], env=dict(env, QT_LOGGING_RULES="qt.scenegraph.time.renderloop=true"),
                                   cwd=start_dir, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        lines = []

        def read():
            for line in process.stdout:
                lines.append(line)

        reader = threading.Thread(target=read, daemon=True)
        reader.start()
        window = drive.wait_for(lambda: (windows(env) or [None])[0], 90, "the program's window")
        check(True, f"the window shows ({time.monotonic() - started:.1f} s)")
        # Grabbed as soon as the window is mapped: the start-up view is there already, never an
        # empty (black) or white window.
        picture = os.path.join(os.environ.get("ZELMOR_SCREENSHOT_DIR") or work, "program_first_expose.png")
        subprocess.run(["import", "-window", window, picture], env=env, check=True, timeout=30)
        colours, mean = subprocess.run(["convert", picture, "-format", "%k %[fx:mean]", "info:"], capture_output=True,
                                       text=True, check=True).stdout.split()
        check(int(colours) > 50 and 0.05 < float(mean) < 0.97,
              f"the first picture of the window shows the start-up view ({colours} colours, mean {mean})")
        check(xdotool(env, "getwindowname", window) == "Zelmor", 'the window is titled "Zelmor"')
        geometry = xdotool(env, "getwindowgeometry", window)
        check("Position: 10,10" in geometry and "Geometry: 1280x820" in geometry,
              f"the window opens at (10, 10) with 1280 x 820: {geometry!r}")
        check(minimum_size(xvfb.display, int(window)) == (480, 560), "the window's minimum size is 480 x 560")
        # The start-up goes on to its first page once the start-up view is on screen.
        try:
            routed = drive.wait_for(lambda: any("zelmor.route: Showing" in line for line in list(lines)), 90,
                                    "the first page after start-up", step=0.05)
        except drive.Failure:
            routed = False
        check(routed, "the start-up runs on to its first page")
        drive.send_delete_window(xvfb.display, int(window))
        try:
            code = process.wait(60)
        except subprocess.TimeoutExpired:
            process.kill()
            code = None
        reader.join(10)
        output = "".join(lines)
        first = lambda pattern: next((i for i, line in enumerate(lines) if re.search(pattern, line)), None)  # noqa: E731
        frame, plugins = first(r"[Ff]rame (rendered|prepared)"), first(r"native plug-ins registered")
        check(frame is not None and plugins is not None and frame < plugins,
              f"the plug-ins are registered after the first frame (lines {frame} and {plugins})")
        check(code == 0, f"closing the window ends the program with 0, not {code}")
        opened = watch.seen()
        check(not opened, f"nothing in the working folder is read: {opened}")
        # Xvfb has no GPU: its OpenGL is Mesa's software rasteriser, so Qt Quick draws in software.
        check("- scene graph software" in output, "on a CPU-drawn OpenGL the scene graph is the software one")
        if failures:
            print(output[-4000:])

        # The build whose window cannot be made: exit 1, no window on the screen at any time.
        process = subprocess.Popen([broken], env=env, cwd=work, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                   text=True)
        seen = set()
        while process.poll() is None and time.monotonic() - started < 200:
            seen.update(windows(env))
            time.sleep(0.01)
        code = process.wait(60)
        output = process.stdout.read()
        before = len(failures)
        check(code == 1, f"a window that cannot be made ends the program with 1, not {code}")
        check(not seen and not windows(env), f"and no window is shown or left: {sorted(seen)}")
        check("NoSuchItem" in output, "the failing view is named in the output")
        if len(failures) > before:
            print(output[-4000:])
    finally:
        xvfb.stop()
        shutil.rmtree(work, ignore_errors=True)
    print(f"{'FAILED' if failures else 'passed'}: {len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
