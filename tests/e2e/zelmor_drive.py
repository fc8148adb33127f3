"""Drives the real zelmor program from outside, as a user would: a private X server (Xvfb), the
simulated panel with its SFU and bots, the PulseAudio null sink "zsink" (whose monitor the
microphone "zmic" hears), xdotool for the mouse and keyboard, and the program's own voice traces
on its output to know where it is. Shared by the end-to-end test and the benchmark.

Needs the test environment of scripts/with-test-env (audio server, session bus, private HOME).
"""

import ctypes
import datetime
import json
import math
import os
import queue
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

NODE = os.environ.get("ZELMOR_NODE") or "node"
RATE = 48000
CHUNK = 480  # 10 ms of mono s16 samples

# Where the sign-in page and the talk page put their controls in a 420 x 760 window at the screen's
# corner: the road gives the program's window that place and size once it shows (no window manager
# would move it).
SERVER_FIELD = (200, 187)
CONNECT_BUTTON = (350, 44)
# "Mark as read" of the announcements dialog the talk page opens over itself for due notices (the
# demo seed has one); off the dialog this point is empty page.
MARK_AS_READ = (210, 448)
SPEED_DIAL = (36, 175)


def now_ns():
    return time.monotonic_ns()


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_for(predicate, timeout, what, step=0.02):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    raise Failure(f"timed out after {timeout:.0f} s waiting for {what}")


class Xvfb:
    def __init__(self):
        read, write = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x900x24", "-nolisten", "tcp"],
            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise Failure("Xvfb did not start")
        self.display = f":{number}"

    def stop(self):
        self.process.terminate()
        self.process.wait(10)


class Panel:
    """The simulated panel with the demo seed, on free ports, in a folder of its own."""

    def __init__(self, root, run_dir, seed="demo"):
        self.root = root
        self.run_dir = run_dir
        fixture = os.path.join(root, "testing/panel/bin/fixture.mjs")
        # Trust material of its own: the fixture panel of other tests may be making its own at the same time.
        subprocess.run([NODE, fixture, "start", "--dir", run_dir, "--seed", seed, "--port", "0",
                        "--state-dir", os.path.join(run_dir, "state")],
                       check=True, stdout=subprocess.DEVNULL, timeout=60)
        with open(os.path.join(run_dir, "p0", "ready.json")) as f:
            self.info = json.load(f)
        self.control_url = self.info["control_url"].rstrip("/")
        self.token = self.info["control_token"]

    def stop(self):
        fixture = os.path.join(self.root, "testing/panel/bin/fixture.mjs")
        subprocess.run([NODE, fixture, "stop", "--dir", self.run_dir], stdout=subprocess.DEVNULL, timeout=30)

    def control(self, method, path, body=None):
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(self.control_url + path, data=data, method=method)
        request.add_header("Authorization", f"Bearer {self.token}")
        if data is not None:
            request.add_header("Content-Type", "application/json")
        with urllib.request.urlopen(request, timeout=10) as answer:
            return json.load(answer).get("data")

    def bots(self):
        return self.control("GET", "/bots")["bots"]

    def bot(self, bot_id):
        return self.control("GET", f"/bots/{bot_id}")

    def stream_of(self, ear_id, name):
        for stream in self.bot(ear_id).get("streams", []):
            if stream.get("name") == name and not stream.get("closed_at"):
                return stream
        return None

    def requests(self):
        return self.control("GET", "/requests")["requests"]

    def room(self, room):
        for entry in self.control("GET", "/rooms")["rooms"]:
            if entry["room"] == room:
                return entry
        return None


class Program:
    """The zelmor program on the private X server; its voice traces are collected as they come."""

    def __init__(self, binary, display, panel_info, state_dir, extra_env=None):
        env = dict(os.environ)
        # Settings of its own and no keyring: other tests of the run save accounts of other panels in
        # the shared test home and keyring, which would add rows to the sign-in page (without a
        # keyring the program keeps sign-in details in memory). The sound server's cookie stays where
        # the shared configuration keeps it, and the GStreamer registry cache stays shared.
        config_home = env.get("XDG_CONFIG_HOME", os.path.join(env.get("HOME", "/root"), ".config"))
        env.update({
            "DISPLAY": display, "QT_QPA_PLATFORM": "xcb",
            "ZELMOR_EXTRA_CA_FILE": panel_info["ca_file"], "ZELMOR_EXTRA_ROOT_KEYS": panel_info["root_keys"],
            "ZELMOR_ADMIN_ORIGIN": panel_info["origin"],
            "XDG_CONFIG_HOME": os.path.join(state_dir, "config"), "XDG_DATA_HOME": os.path.join(state_dir, "data"),
            "PULSE_COOKIE": os.path.join(config_home, "pulse", "cookie"),
        })
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        env.update(extra_env or {})
        self.display = display
        self.env = env
        self.lines = []
        self.stamps = []  # monotonic ns when each line was read
        self.traces = []  # (monotonic ns when read, trace object)
        self.lock = threading.Lock()
        self.started_ns = now_ns()
        wrapper = os.environ.get("ZELMOR_ROAD_WRAPPER", "").split()
        self.process = subprocess.Popen([*wrapper, binary], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                        text=True, bufsize=1)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stdout:
            seen = now_ns()
            with self.lock:
                self.lines.append(line.rstrip("\n"))
                self.stamps.append(seen)
                m = re.search(r"zelmor\.voice: (\{.*\})\s*$", line)
                if m:
                    try:
                        self.traces.append((seen, json.loads(m.group(1))))
                    except ValueError:
                        pass

    def stamped_lines(self):
        with self.lock:
            return list(zip(self.stamps, self.lines))

    def stamped_traces(self):
        """(monotonic ns when read, trace object) of every trace so far."""
        with self.lock:
            return list(self.traces)

    def traced(self, what, since=0):
        with self.lock:
            return [t for seen, t in self.traces if t.get("what") == what and seen >= since]

    def wait_traced(self, what, timeout, since=0):
        return wait_for(lambda: self.traced(what, since), timeout, f'the trace "{what}"')[0]

    def window(self):
        # The program is alone on its X server.
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "."],
                               env=self.env, capture_output=True, text=True)
        ids = found.stdout.split()
        return ids[0] if ids else None

    def xdo(self, *args):
        subprocess.run(["xdotool", *args], env=self.env, check=True, timeout=20)

    def click(self, point):
        self.xdo("mousemove", str(point[0]), str(point[1]), "click", "1")

    def type(self, text):
        self.xdo("type", "--delay", "15", text)

    def key(self, *keys):
        self.xdo("key", *keys)

    def rss_kb(self):
        with open(f"/proc/{self.process.pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0

    def cpu_ticks(self):
        with open(f"/proc/{self.process.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])  # utime + stime

    def close_window(self):
        """Asks the window to close as a window manager would (WM_DELETE_WINDOW)."""
        send_delete_window(self.display, int(self.window(), 0))

    def wait_exit(self, timeout):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(10)

    def output(self):
        with self.lock:
            return "\n".join(self.lines)


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("client", _ClientMessage), ("pad", ctypes.c_long * 24)]


def send_delete_window(display_name, window):
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(display_name.encode())
    if not display:
        raise Failure(f"cannot open the display {display_name}")
    event = _Event()
    event.client.type = 33  # ClientMessage
    event.client.window = window
    event.client.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.client.format = 32
    event.client.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    event.client.data[1] = 0  # CurrentTime
    x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)


def set_minimised(display_name, window, minimised=True):
    """Marks the window iconic or normal as a window manager would (WM_STATE), so the program sees
    itself minimised on a server without one."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                    ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(display_name.encode())
    if not display:
        raise Failure(f"cannot open the display {display_name}")
    wm_state = x11.XInternAtom(display, b"WM_STATE", 0)
    data = (ctypes.c_long * 2)(3 if minimised else 1, 0)  # IconicState or NormalState, no icon window
    x11.XChangeProperty(display, window, wm_state, wm_state, 32, 0, data, 2)  # PropModeReplace
    x11.XFlush(display)
    x11.XCloseDisplay(display)


def goertzel_db(samples, freq):
    """Level of one frequency in s16 samples, in dB relative to a full-scale sine."""
    if not samples:
        return -200.0
    n = len(samples)
    coeff = 2 * math.cos(2 * math.pi * freq / RATE)
    s1 = s2 = 0.0
    # A Hann window keeps other tones (the test's own microphone tone) out of this one.
    for i, x in enumerate(samples):
        s0 = x / 32768.0 * (0.5 - 0.5 * math.cos(2 * math.pi * i / n)) + coeff * s1 - s2
        s2, s1 = s1, s0
    power = s1 * s1 + s2 * s2 - coeff * s1 * s2
    amplitude = 4 * math.sqrt(max(power, 0.0)) / n
    return 20 * math.log10(amplitude) if amplitude > 0 else -200.0


class Mouth:
    """Plays into the null sink in 10 ms steps: silence until told, then a sine. The microphone
    "zmic" hears it through the sink's monitor."""

    def __init__(self, freq, volume):
        self.freq = freq
        self.volume = volume
        self.on = False
        self.tone_started_ns = None
        self.stopped = False
        self.process = subprocess.Popen(
            ["pacat", "--playback", "--device=zsink", "--raw", "--format=s16le", f"--rate={RATE}", "--channels=1",
             "--latency-msec=10", "--client-name=zelmor-test-mouth"], stdin=subprocess.PIPE)
        self.thread = threading.Thread(target=self._play, daemon=True)
        self.thread.start()

    def _play(self):
        phase = 0
        silence = bytes(CHUNK * 2)
        # Paced in real time, at most 20 ms ahead: the pipe to pacat would otherwise queue most of
        # a second of silence in front of the tone.
        due = time.monotonic()
        try:
            while not self.stopped:
                due += CHUNK / RATE
                ahead = due - time.monotonic() - 0.02
                if ahead > 0:
                    time.sleep(ahead)
                if self.on:
                    if self.tone_started_ns is None:
                        # When this step is due to play, not when it is handed over.
                        self.tone_started_ns = int((due - CHUNK / RATE) * 1e9)
                    step = 2 * math.pi * self.freq / RATE
                    chunk = struct.pack(f"<{CHUNK}h", *(int(32767 * self.volume * math.sin(step * (phase + i)))
                                                         for i in range(CHUNK)))
                    phase += CHUNK
                else:
                    chunk = silence
                self.process.stdin.write(chunk)
                self.process.stdin.flush()
        except (BrokenPipeError, ValueError):
            pass

    def start_tone(self):
        self.tone_started_ns = None
        self.on = True
        wait_for(lambda: self.tone_started_ns is not None, 2, "the tone to start")
        return self.tone_started_ns

    def stop_tone(self):
        self.on = False

    def close(self):
        self.stopped = True
        self.thread.join(2)
        try:
            self.process.stdin.close()
        except OSError:
            pass
        self.process.terminate()
        self.process.wait(5)


def record_sink_monitor(latency_ms, client):
    """Records what the null sink plays (its monitor), mono s16 at RATE, on the process's stdout."""
    return subprocess.Popen(
        ["parec", "--device=zsink.monitor", "--raw", "--format=s16le", f"--rate={RATE}", "--channels=1",
         f"--latency-msec={latency_ms}", f"--client-name={client}"], stdout=subprocess.PIPE)


class Ear:
    """Records the null sink's monitor (what the program plays) and notes when a frequency rises
    above a level, 10 ms at a time."""

    def __init__(self, freq, threshold_db=-30.0):
        self.freq = freq
        self.threshold_db = threshold_db
        self.heard = []  # (monotonic ns, dB) of loud 10 ms steps
        self.loudest_db = -200.0
        self.stopped = False
        self.process = record_sink_monitor(10, "zelmor-test-ear")
        self.thread = threading.Thread(target=self._listen, daemon=True)
        self.thread.start()

    def _listen(self):
        window = []
        while not self.stopped:
            data = self.process.stdout.read(CHUNK * 2)
            if not data:
                break
            seen = now_ns()
            samples = struct.unpack(f"<{len(data) // 2}h", data)
            # A 20 ms window (two steps) resolves the tone from its neighbours well enough.
            window = (window + list(samples))[-2 * CHUNK:]
            db = goertzel_db(window, self.freq)
            self.loudest_db = max(self.loudest_db, db)
            if db > self.threshold_db:
                self.heard.append((seen, db))

    def first_heard_after(self, since_ns):
        for seen, _ in list(self.heard):
            if seen >= since_ns:
                return seen
        return None

    def first_steady_after(self, since_ns, steps=10):
        """When the tone began to hold: the first of `steps` loud steps in a row (at most 15 ms apart),
        so the last ms of another sound near the frequency do not count."""
        run = []
        for seen, _ in list(self.heard):
            if seen < since_ns:
                continue
            run = run + [seen] if run and seen - run[-1] <= 15_000_000 else [seen]
            if len(run) >= steps:
                return run[0]
        return None

    def loud_steps_after(self, since_ns):
        return [db for seen, db in list(self.heard) if seen >= since_ns]

    def close(self):
        self.stopped = True
        self.process.terminate()
        self.process.wait(5)


def wall_to_monotonic_ns(wall_iso, offset_ns):
    """A trace's wall time (ISO, ms) on this process's monotonic clock, given wall - monotonic."""
    stamp = datetime.datetime.fromisoformat(wall_iso.replace("Z", "+00:00")).timestamp()
    return int(stamp * 1e9) - offset_ns


def clock_offset_ns():
    return time.time_ns() - time.monotonic_ns()


class Road:
    """Everything one run needs, started and stopped together."""

    def __init__(self, root, binary):
        self.root = root
        self.binary = binary
        self.work = tempfile.mkdtemp(prefix="zelmor-road.")
        self.xvfb = None
        self.panel = None
        self.program = None
        self.mouth = None
        self.ear = None

    def __enter__(self):
        self.xvfb = Xvfb()
        self.panel = Panel(self.root, os.path.join(self.work, "panel"))
        return self

    def start_program(self, extra_env=None, state="program"):
        """Starts the program; runs with the same `state` share its settings, as restarts do."""
        self.program = Program(self.binary, self.xvfb.display, self.panel.info, os.path.join(self.work, state), extra_env)
        # A sanitized build on a loaded machine can take a while to show its first window.
        window = wait_for(self.program.window, 90, "the program's window")
        self.program.xdo("windowmove", window, "0", "0")
        resize_window(self.program, 420, 760)
        return self.program

    def __exit__(self, *exc):
        for part in (self.mouth, self.ear):
            if part:
                part.close()
        if self.program:
            self.program.kill()
        if self.panel:
            self.panel.stop()
        if self.xvfb:
            self.xvfb.stop()
        shutil.rmtree(self.work, ignore_errors=True)

    def shot(self, name, whole=False):
        """Saves what the program's window shows, or the whole screen, as screenshots/NAME.png beside
        the UI tests' pictures."""
        path = os.path.join(os.getcwd(), "screenshots", f"{name}.png")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        crop = [] if whole else ["-crop", "420x760+0+0"]
        subprocess.run(["import", "-display", self.xvfb.display, "-window", "root", *crop, path], check=False)
        return path

    def sign_in(self, login, password, timeout=30):
        """Types the panel's address and the account on the sign-in page; the talk page is open
        once the channel list was fetched."""
        program = self.program
        domain = self.panel.info["customer_domain"]
        # The page takes keys once it has settled; a first attempt that lands too early is typed again.
        for attempt in range(3):
            program.click(SERVER_FIELD)
            program.key("ctrl+a")
            program.type(domain)
            program.key("Tab", "ctrl+a")
            program.type(login)
            program.key("Tab", "ctrl+a")
            program.type(password)
            program.key("Return")
            try:
                wait_for(lambda: any(r.get("path") == "/api/customer/v1/auth/login" for r in self.panel.requests()),
                         8, "the sign-in request", step=0.2)
                break
            except Failure:
                if attempt == 2:
                    raise
        wait_for(lambda: any(r.get("path") == "/api/customer/v1/channels/sync" for r in self.panel.requests()),
                 timeout, "the talk page's channel list", step=0.1)

    def connect(self, timeout=20):
        """Reads any announcement shown over the talk page, as a user would, then taps Connect; returns
        the "join.completed" trace."""
        program = self.program
        for attempt in range(3):
            tapped = now_ns()
            program.click(MARK_AS_READ)
            time.sleep(0.5)
            program.click(CONNECT_BUTTON)
            try:
                wait_for(lambda: program.traced("signaling.connected", tapped), 5, "the channel socket", step=0.05)
                break
            except Failure:
                # An announcement that came up after the first look took the tap.
                if attempt == 2:
                    raise
        return program.wait_traced("join.completed", timeout, since=tapped)


def drive(root, binary, walk, name, holds):
    """Runs one road's walk on a fresh road and says how it ended; on a failure, the program's last
    output and what the screen showed (screenshots/NAME-failure.png, beside the UI tests' pictures).
    Returns the exit code of the road's script."""
    with Road(root, binary) as road:
        try:
            walk(road)
        except Failure as failure:
            if road.program:
                print("The program's last output:\n" + "\n".join(road.program.output().splitlines()[-80:]), file=sys.stderr)
                shot = os.path.join(os.getcwd(), "screenshots", f"{name}-failure.png")
                os.makedirs(os.path.dirname(shot), exist_ok=True)
                subprocess.run(["import", "-display", road.xvfb.display, "-window", "root", shot], check=False)
                print("The screen: " + shot, file=sys.stderr)
            print(f"FAILED: {failure}", file=sys.stderr)
            return 1
    print(holds)
    return 0


def thread_ticks(pid):
    """CPU ticks (user + system) so far of each thread of a process, by thread id: (name, ticks)."""
    found = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/stat") as f:
                text = f.read()
        except OSError:
            continue
        name = text[text.index("(") + 1:text.rindex(")")]
        fields = text.rsplit(")", 1)[1].split()
        found[tid] = (name, int(fields[11]) + int(fields[12]))
    return found


def busiest_threads(before, after, seconds, top=6):
    """The threads that used the most CPU between two thread_ticks readings, as '% of a core' by
    thread name (threads of one name summed), busiest first."""
    ticks = os.sysconf("SC_CLK_TCK")
    by_name = {}
    for tid, (name, now) in after.items():
        used = now - before.get(tid, (name, 0))[1]
        by_name[name] = by_name.get(name, 0) + used
    shares = sorted(((100.0 * used / (seconds * ticks), name) for name, used in by_name.items() if used > 0), reverse=True)
    return ", ".join(f"{name} {share:.1f} %" for share, name in shares[:top])


def thread_use(pid):
    """Run time (ns) and times scheduled so far of each thread of a process, by thread id:
    (name, ns, runs). Finer than the ticks: an idle program's threads use fractions of a tick."""
    found = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/comm") as f:
                name = f.read().strip()
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                ran, _, runs = f.read().split()
        except (OSError, ValueError):
            continue
        found[tid] = (name, int(ran), int(runs))
    return found


def thread_use_report(before, after, seconds, top=8):
    """The threads that used the most CPU between two thread_use readings, as '% of a core' and
    wake-ups a second by thread name (threads of one name summed), busiest first."""
    by_name = {}
    for tid, (name, ran, runs) in after.items():
        _, ran0, runs0 = before.get(tid, (name, 0, 0))
        used, woke = by_name.get(name, (0, 0))
        by_name[name] = (used + ran - ran0, woke + runs - runs0)
    shares = sorted(((100.0 * used / (seconds * 1e9), woke / seconds, name) for name, (used, woke) in by_name.items()
                     if used > 0), reverse=True)
    total = sum(share for share, _, _ in shares)
    return f"{total:.2f} % in all: " + ", ".join(f"{name} {share:.2f} % ({woke:.0f}/s)" for share, woke, name in shares[:top])


def pixels_changed(before, after, region):
    """How many pixels of `region` ("WxH+X+Y") differ between two screenshots; -1 when they cannot
    be compared."""
    result = subprocess.run(["compare", "-metric", "AE", "-fuzz", "8%",
                             f"{before}[{region}]", f"{after}[{region}]", "null:"],
                            capture_output=True, text=True)
    try:
        return int(float(result.stderr.split()[0]))
    except (IndexError, ValueError):
        return -1


def resize_window(program, width, height):
    """Gives the program's window another size at the screen's corner, as a user's dragging would."""
    window = program.window()
    program.xdo("windowsize", window, str(width), str(height))
    wait_for(lambda: f"Geometry: {width}x{height}" in subprocess.run(
        ["xdotool", "getwindowgeometry", window], env=program.env, capture_output=True, text=True).stdout,
        10, f"the window at {width} x {height}")


class DesktopSession:
    """A session bus and an unlocked keyring of the road's own, kept across the program's restarts
    as a desktop keeps them. The shared test keyring holds other tests' accounts, whose rows would
    show on the sign-in page."""

    def __init__(self, folder):
        for part in ("home", "data", "run"):
            os.makedirs(os.path.join(folder, part), mode=0o700, exist_ok=True)
        env = dict(os.environ, HOME=os.path.join(folder, "home"), XDG_DATA_HOME=os.path.join(folder, "data"),
                   XDG_RUNTIME_DIR=os.path.join(folder, "run"))
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        read, write = os.pipe()
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile", f"--print-address={write}"],
                                    pass_fds=(write,), env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as pipe:
            self.address = pipe.readline().strip()
        if not self.address:
            raise Failure("the road's session bus did not start")
        env["DBUS_SESSION_BUS_ADDRESS"] = self.address
        self.env = env
        # The password only guards this throw-away keyring; it is read from stdin up to its end.
        self.keyring = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                                        env=env, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        self.keyring.stdin.write(b"zelmor-test")
        self.keyring.stdin.close()
        wait_for(self._secrets_answer, 15, "the road's keyring on its bus", step=0.1)

    def _secrets_answer(self):
        asked = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/",
                                "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"],
                               env=self.env, capture_output=True, text=True, timeout=5)
        return "boolean true" in asked.stdout

    def program_env(self):
        return {"DBUS_SESSION_BUS_ADDRESS": self.address}

    def stop(self):
        for process in (self.keyring, self.bus):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait(5)


class SinkLoudness:
    """Records the null sink's monitor (all the program plays) as broadband loudness, 20 ms at a
    time, to tell speech from silence."""

    STEP = 960  # 20 ms of mono s16 samples

    def __init__(self):
        self.steps = []  # (monotonic ns, dBFS) of every 20 ms step
        self.lock = threading.Lock()
        self.stopped = False
        self.process = record_sink_monitor(20, "zelmor-test-loudness")
        self.thread = threading.Thread(target=self._listen, daemon=True)
        self.thread.start()

    def _listen(self):
        while not self.stopped:
            data = self.process.stdout.read(self.STEP * 2)
            if not data:
                break
            samples = struct.unpack(f"<{len(data) // 2}h", data)
            power = sum(s * s for s in samples) / len(samples)
            db = 10 * math.log10(power / (32768.0 * 32768.0)) if power > 0 else -200.0
            with self.lock:
                self.steps.append((now_ns(), db))

    def loud_ms(self, since_ns, until_ns, threshold_db=-50.0):
        """How long the sink played above the threshold between two moments."""
        with self.lock:
            return 20 * sum(1 for seen, db in self.steps if since_ns <= seen < until_ns and db > threshold_db)

    def heard_ms(self, since_ns, until_ns):
        """How long the recording ran between two moments (a stalled recorder hears nothing)."""
        with self.lock:
            return 20 * sum(1 for seen, _ in self.steps if since_ns <= seen < until_ns)

    def close(self):
        self.stopped = True
        self.process.terminate()
        self.process.wait(5)


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int), ("format", ctypes.c_int),
                ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong),
                ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong), ("obdata", ctypes.c_void_p),
                ("create_image", ctypes.c_void_p), ("destroy_image", ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p))]


class ScreenWatch:
    """Reads a region of the private X server's screen straight from the server, a few ms a look,
    and sends keys through XTest from this process: a key's moment and the frame it brought are
    then on one clock, without xdotool's start-up in between (benchmarks only)."""

    def __init__(self, display_name):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        x11 = self.x11
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XGetImage.restype = ctypes.POINTER(_XImage)
        x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                  ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x11.XStringToKeysym.restype = ctypes.c_ulong
        x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                                   ctypes.c_ulong]
        self.display = x11.XOpenDisplay(display_name.encode())
        if not self.display:
            raise Failure(f"cannot open the display {display_name}")
        self.root = x11.XDefaultRootWindow(self.display)

    def grab(self, region):
        """The pixels of (x, y, width, height) as bytes."""
        x, y, w, h = region
        image = self.x11.XGetImage(self.display, self.root, x, y, w, h, 0xFFFFFFFF, 2)  # AllPlanes, ZPixmap
        if not image:
            raise Failure(f"cannot read the screen at {region}")
        data = ctypes.string_at(image.contents.data, image.contents.bytes_per_line * h)
        image.contents.destroy_image(image)
        return data

    def press(self, key):
        """Sends one key (an X key name: "Return") and answers the monotonic ns it was sent at."""
        code = self.x11.XKeysymToKeycode(self.display, self.x11.XStringToKeysym(key.encode()))
        sent = now_ns()
        self.xtst.XTestFakeKeyEvent(self.display, code, 1, 0)
        self.xtst.XTestFakeKeyEvent(self.display, code, 0, 0)
        self.x11.XSync(self.display, 0)
        return sent

    def click(self, point):
        """Moves the pointer to a point, then clicks; answers the monotonic ns the press was sent at."""
        self.xtst.XTestFakeMotionEvent(self.display, -1, point[0], point[1], 0)
        self.x11.XSync(self.display, 0)
        time.sleep(0.05)
        sent = now_ns()
        self.xtst.XTestFakeButtonEvent(self.display, 1, 1, 0)
        self.xtst.XTestFakeButtonEvent(self.display, 1, 0, 0)
        self.x11.XSync(self.display, 0)
        return sent

    def frames(self, region, since_pixels, until_quiet_s, timeout_s, step=0.002):
        """Looks at a region until it has stood still for `until_quiet_s` after a change (or for the
        whole timeout without one); answers (monotonic ns, pixels) of every look that found it changed."""
        seen, last = [], since_pixels
        deadline = time.monotonic() + timeout_s
        while time.monotonic() < deadline:
            pixels = self.grab(region)
            at = now_ns()
            if pixels != last:
                seen.append((at, pixels))
                last = pixels
            elif seen and (at - seen[-1][0]) / 1e9 >= until_quiet_s:
                break
            time.sleep(step)
        return seen

    def changes(self, region, since_pixels, until_quiet_s, timeout_s, step=0.002):
        """The monotonic ns of every change `frames` finds."""
        return [at for at, _ in self.frames(region, since_pixels, until_quiet_s, timeout_s, step)]

    def close(self):
        self.x11.XCloseDisplay(self.display)
