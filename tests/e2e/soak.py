#!/usr/bin/env python3
"""A soak of the real zelmor program on the talk page against the simulated panel in its
adversarial mode (a random seed, printed): the talking bot talks on a cycle, the user presses
Space every few seconds, and every minute one fault comes from the panel's controls. A fault is
recovered once the listening bot hears the user and the user hears the talking bot again. At the
end it prints the recoveries, the time each took (median and longest) and the program's resident
memory, threads and open file descriptors at the start and the end.

    soak.py ROOT ZELMOR_BINARY [MINUTES]     (inside scripts/with-test-env; scripts/soak runs it;
                                               ZELMOR_SOAK_MINUTES when no MINUTES, else 30)
"""

import collections
import os
import random
import re
import statistics
import sys
import time

from zelmor_drive import Failure, Mouth, Ear, Road, wait_for

CHANNEL = "ch-dispatch"
ME = "Alice Archer"
LOGIN = "alice"
MOUTH_FREQ, BOT_FREQ = 1000, 660
# How long a fault may take to heal before it counts as a failed recovery.
RECOVERY_LIMIT_S = 90

# One fault a minute, in turn. A change of the machine's network cannot be made from outside the
# program here; the server's own disconnect stands in for what it does to the socket.
FAULTS = [
    ("socket cut", [("POST", "/signaling/drop", {"login": LOGIN, "mode": "close"})]),
    ("worker kill", [("POST", "/sfu/worker/kill", {})]),
    ("transport closed", [("POST", "/sfu/transports/close", {"login": LOGIN, "which": "send"})]),
    ("admission expired", [("POST", "/admission/expire", {"login": LOGIN, "channel_id": CHANNEL}),
                           ("POST", "/signaling/drop", {"login": LOGIN, "mode": "close"})]),
    ("socket kicked", [("POST", "/signaling/drop", {"login": LOGIN, "mode": "kick"})]),
]


TCP_STATES = {"01": "established", "02": "syn-sent", "06": "time-wait", "07": "close", "08": "close-wait", "0A": "listen"}


def socket_kinds(pid):
    """Socket inode → "tcp established", "udp", "unix" and the like, from the process's view of the network."""
    kinds = {}
    for table in ("tcp", "tcp6", "udp", "udp6"):
        try:
            with open(f"/proc/{pid}/net/{table}") as rows:
                next(rows)
                for row in rows:
                    fields = row.split()
                    state = TCP_STATES.get(fields[3], fields[3]) if table.startswith("tcp") else ""
                    kinds[fields[9]] = f"{table.rstrip('6')} {state}".strip()
        except OSError:
            pass
    try:
        with open(f"/proc/{pid}/net/unix") as rows:
            next(rows)
            for row in rows:
                kinds[row.split()[6]] = "unix"
    except OSError:
        pass
    return kinds


def fd_kinds(pid):
    """Open descriptors by what they point at (a kind of socket, "pipe", "anon_inode:[eventfd]", a folder of files)."""
    kinds = collections.Counter()
    sockets = socket_kinds(pid)
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            target = os.readlink(f"/proc/{pid}/fd/{fd}")
        except OSError:
            continue
        if target.startswith("socket:["):
            kind = "socket " + sockets.get(target[len("socket:["):-1], "other")
        elif target.startswith("pipe:"):
            kind = "pipe"
        else:
            kind = os.path.dirname(target) if target.startswith("/") else target
        kinds[kind] += 1
    return kinds


def thread_names(pid):
    """Threads by name, numbers made "N" (a new pipeline numbers its elements anew): a pool or an
    element that is left behind shows under its own name."""
    names = collections.Counter()
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/comm") as comm:
                names[re.sub(r"\d+", "N", comm.read().strip())] += 1
        except OSError:
            continue
    return names


def snapshot(program):
    pid = program.process.pid
    return {
        "rss_kb": program.rss_kb(),
        "threads": len(os.listdir(f"/proc/{pid}/task")),
        "fds": len(os.listdir(f"/proc/{pid}/fd")),
        "fd_kinds": fd_kinds(pid),
        "thread_names": thread_names(pid),
    }


class Soak:
    def __init__(self, road, minutes):
        self.road = road
        self.panel = road.panel
        self.minutes = minutes
        self.listener = None
        self.talker = None
        self.recoveries = []  # (fault, seconds or None)

    def packets(self):
        stream = self.panel.stream_of(self.listener["id"], ME)
        return stream["packets"] if stream else 0

    def heard_press(self):
        """Space for a second with a tone in the microphone; True once the listening bot got more of it."""
        program = self.road.program
        before = self.packets()
        program.xdo("keydown", "space")
        self.road.mouth.start_tone()
        time.sleep(1.0)
        program.xdo("keyup", "space")
        self.road.mouth.stop_tone()
        try:
            wait_for(lambda: self.packets() > before + 10, 3, "the user's packets", step=0.2)
            return True
        except Failure:
            return False

    def heard_bot(self):
        """The talking bot talks for two seconds; True once its tone came out of the program."""
        started = time.monotonic_ns()
        answer = self.panel.control("POST", f"/bots/{self.talker['id']}/talk", {"on": True, "hold_floor": True})
        try:
            if not answer.get("talking"):
                return False
            wait_for(lambda: len(self.road.ear.loud_steps_after(started)) >= 20, 3, "the bot's tone", step=0.1)
            return True
        except Failure:
            return False
        finally:
            self.panel.control("POST", f"/bots/{self.talker['id']}/talk", {"on": False})
            time.sleep(0.5)

    def run(self):
        panel, road = self.panel, self.road
        seed = int(os.environ.get("ZELMOR_SOAK_SEED") or random.SystemRandom().randrange(1, 2**31))
        print(f"soak: {self.minutes} min, adversarial panel seed {seed} (ZELMOR_SOAK_SEED repeats it)", flush=True)
        for bot in panel.bots():
            panel.control("DELETE", f"/bots/{bot['id']}")
        self.listener = panel.control("POST", "/bots", {"kind": "listening", "channel_id": CHANNEL, "name": "Ear"})
        self.talker = panel.control("POST", "/bots", {"kind": "talking", "channel_id": CHANNEL, "name": "Voice",
                                                      "priority": 101, "tone": {"freq": BOT_FREQ, "volume": 0.3}})
        program = road.start_program()
        road.sign_in(LOGIN, "alice-demo-1")
        time.sleep(1.0)
        road.connect()
        panel.control("POST", "/signaling/adversary", {"seed": seed})
        road.mouth = Mouth(MOUTH_FREQ, 0.3)
        road.ear = Ear(BOT_FREQ)
        wait_for(lambda: self.heard_press(), 30, "a first press heard")
        start = snapshot(program)
        print(f"soak: start {start}", flush=True)

        ends = time.monotonic() + self.minutes * 60
        next_fault = time.monotonic() + 60
        turn = 0
        pending = None  # (fault name, monotonic time it was made)
        while time.monotonic() < ends:
            if program.process.poll() is not None:
                raise Failure(f"the program ended with {program.process.returncode}")
            hears = self.heard_bot()
            heard = self.heard_press()
            now = time.monotonic()
            if pending and hears and heard:
                self.recoveries.append((pending[0], now - pending[1]))
                print(f"soak: recovered from {pending[0]} in {now - pending[1]:.1f} s", flush=True)
                pending = None
            elif pending and now - pending[1] > RECOVERY_LIMIT_S:
                self.recoveries.append((pending[0], None))
                print(f"soak: no recovery from {pending[0]} within {RECOVERY_LIMIT_S} s", flush=True)
                pending = None
            if not pending and now >= next_fault:
                name, calls = FAULTS[turn % len(FAULTS)]
                turn += 1
                for method, path, body in calls:
                    panel.control(method, path, body)
                pending = (name, time.monotonic())
                next_fault = pending[1] + 60
                print(f"soak: {name}", flush=True)
            time.sleep(random.uniform(1.0, 3.0))
        end = snapshot(program)
        adversary = panel.control("GET", "/signaling/adversary")["adversary"]
        return start, end, adversary

    def report(self, start, end, adversary):
        done = [s for _, s in self.recoveries if s is not None]
        failed = [name for name, s in self.recoveries if s is None]
        print(f"soak: adversarial panel {adversary}")
        print(f"soak: recoveries {len(done)}/{len(self.recoveries)}" + (f", failed: {', '.join(failed)}" if failed else ""))
        if done:
            print(f"soak: time to recover median {statistics.median(done):.1f} s, longest {max(done):.1f} s")
        for key in ("rss_kb", "threads", "fds"):
            print(f"soak: {key} {start[key]} at the start, {end[key]} at the end")
        for key, what in (("fd_kinds", "descriptors"), ("thread_names", "threads")):
            grown = {kind: end[key][kind] - start[key][kind] for kind in start[key] | end[key]
                     if end[key][kind] != start[key][kind]}
            if grown:
                print(f"soak: {what} that changed: {grown}")
        return not failed and bool(self.recoveries)


def main():
    root, binary = sys.argv[1], sys.argv[2]
    minutes = float(sys.argv[3] if len(sys.argv) > 3 else os.environ.get("ZELMOR_SOAK_MINUTES") or 30)
    with Road(root, binary) as road:
        soak = Soak(road, minutes)
        try:
            start, end, adversary = soak.run()
        except Failure as failure:
            print(f"FAILED: {failure}", file=sys.stderr)
            if road.program:
                print("The program's last output:\n" + "\n".join(road.program.output().splitlines()[-60:]), file=sys.stderr)
            return 1
        return 0 if soak.report(start, end, adversary) else 1


if __name__ == "__main__":
    sys.exit(main())
