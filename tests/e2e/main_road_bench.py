#!/usr/bin/env python3
"""Push-to-talk figures of the real zelmor program on loopback, driven as in the end-to-end test,
printed as one table (median, p95, maximum, runs). Reported, never asserted. The table printer is
shared with the chat and call benches; scripts/bench prints their saved parts as one table, builds
side by side.

    main_road_bench.py ROOT ZELMOR_BINARY [RUNS]     (inside scripts/with-test-env)
    main_road_bench.py --table LABEL=FIGURES.json...

Clocks: the program's voice traces carry wall time (ms); the bots stamp packets and levels on
CLOCK_MONOTONIC, as this script does; traces are moved onto the monotonic clock by the offset
between the two clocks.
"""

import json
import math
import os
import re
import statistics
import sys
import time

from zelmor_drive import (Failure, Mouth, Ear, Road, CONNECT_BUTTON, clock_offset_ns, now_ns, thread_use,
                          thread_use_report, wait_for, wall_to_monotonic_ns)

CHANNEL = "ch-dispatch"
ME = "Alice Archer"
MOUTH_FREQ = 1000
BOT_FREQ = 660
LOUD_DB = -30.0
TICKS = os.sysconf("SC_CLK_TCK")
LAST_PROGRAM = []


def ms(ns):
    return ns / 1e6


# A row's goal as written beside it: "p95 <= 25 ms", "<= 300 ms" (the median), "<= 10 %".
GOAL = re.compile(r"^\s*(?:(median|p95|max)\s+)?<=\s*(-?[0-9]+(?:\.[0-9]+)?)")


def p95_of(ordered):
    # Nearest rank: of 20 runs, the 19th.
    return ordered[min(len(ordered) - 1, max(0, math.ceil(0.95 * len(ordered)) - 1))]


def goal_of(target):
    """(statistic, limit) of a row's goal, or None when the text names no limit."""
    match = GOAL.match(target)
    if not match:
        return None
    return match.group(1) or "median", float(match.group(2))


def ratio_to_goal(values, target):
    """The goal's statistic over its limit (1.0 is the goal exactly; above it, missed), or None."""
    goal = goal_of(target)
    if not values or not goal or goal[1] <= 0:
        return None
    ordered = sorted(values)
    figure = {"median": statistics.median(ordered), "p95": p95_of(ordered), "max": ordered[-1]}[goal[0]]
    return figure / goal[1]


class Figures:
    def __init__(self, title="push-to-talk"):
        self.title = title
        self.rows = []  # (name, unit, values, target)
        self.notes = []

    def add(self, name, unit, values, target):
        self.rows.append((name, unit, [v for v in values if v is not None], target))

    def add_growth(self, name, before_mb, after_mb):
        """Resident memory grown between two readings (none when either is missing); no growth is the goal."""
        grown = None if before_mb is None or after_mb is None else after_mb - before_mb
        self.add(name, "MB", [grown], "<= 2 MB")

    def as_section(self):
        return {"title": self.title, "rows": [list(row) for row in self.rows], "notes": list(self.notes)}

    def print(self):
        """Prints this part's table; with ZELMOR_BENCH_FIGURES set (scripts/bench), also appends it
        to that file, from which one table of every part and build is printed at the end."""
        saved = os.environ.get("ZELMOR_BENCH_FIGURES")
        if saved:
            save_section(saved, self.as_section())
        print_table([(None, [self.as_section()])], self.title)


def save_section(path, section):
    sections = []
    if os.path.exists(path):
        with open(path) as f:
            sections = json.load(f)["sections"]
    # A part measured again takes its earlier place.
    titles = [s["title"] for s in sections]
    if section["title"] in titles:
        sections[titles.index(section["title"])] = section
    else:
        sections.append(section)
    with open(path, "w") as f:
        json.dump({"sections": sections}, f)


def figure_cells(values):
    if not values:
        return ["-", "-", "-", "0"]
    ordered = sorted(values)
    return [f"{statistics.median(ordered):.1f}", f"{p95_of(ordered):.1f}", f"{ordered[-1]:.1f}", str(len(values))]


def verdict_of(values, target):
    ratio = ratio_to_goal(values, target)
    return "-" if ratio is None else f"{ratio:.2f} {'met' if ratio <= 1.0 else 'missed'}"


PART_ORDER = ["push-to-talk", "chat", "chat, in the test process", "call"]


def print_table(builds, title):
    """One table of every part (its rows under its title) with each build's median, p95, maximum,
    runs and ratio side by side: builds are (label or None, [section, ...]), the first build's rows
    in their order; a row another build lacks shows dashes there."""
    load = os.getloadavg()
    print()
    print(f"Zelmor {title} benchmark (loopback; load average {load[0]:.2f} {load[1]:.2f} {load[2]:.2f}; "
          f"{os.cpu_count()} cores)")
    width = 58
    columns = "".join(f" {'median':>9} {'p95':>9} {'max':>9} {'runs':>5} {'ratio':>12} |" for _ in builds)
    if any(label for label, _ in builds):
        labels = "".join(f" {label or '':^48} |" for label, _ in builds)
        print(f"{'':<{width}} {'':<16} |{labels}")
    header = f"{'figure':<{width}} {'goal':<16} |{columns}"
    print(header)
    print("-" * len(header))
    found = [{(s["title"], row[0]): row for s in sections for row in s["rows"]} for _, sections in builds]
    titles = []
    for _, sections in builds:
        titles += [s["title"] for s in sections if s["title"] not in titles]
    # The roads in their usual order, whichever part was measured first.
    titles.sort(key=lambda t: PART_ORDER.index(t) if t in PART_ORDER else len(PART_ORDER))
    for section_title in titles:
        names = []
        for _, sections in builds:
            for s in sections:
                if s["title"] == section_title:
                    names += [row[0] for row in s["rows"] if row[0] not in names]
        if len(titles) > 1:
            print(f"[{section_title}]")
        for name in names:
            rows = [by.get((section_title, name)) for by in found]
            first = next(row for row in rows if row)
            unit, target = first[1], first[3]
            label = name + (f" ({unit})" if any(row and row[2] for row in rows) else "")
            line = f"{label:<{width}} {target:<16} |"
            for row in rows:
                values = row[2] if row else []
                cells = figure_cells(values)
                line += f" {cells[0]:>9} {cells[1]:>9} {cells[2]:>9} {cells[3]:>5} {verdict_of(values, target):>12} |"
            print(line)
    print("ratio: the goal's statistic (the median unless the goal names p95 or max) over the goal's limit")
    for label, sections in builds:
        for s in sections:
            for note in s.get("notes", []):
                print(f"note{f' ({label})' if label else ''}: {note}")


def trace_ns(trace, offset):
    return wall_to_monotonic_ns(trace["wall"], offset)


def first_loud_level_ns(panel, ear_id, name, since_ns):
    stream = panel.stream_of(ear_id, name)
    if not stream:
        return None
    for level in stream.get("levels", []):
        if int(level["at_ns"]) >= since_ns and level["db"] > LOUD_DB:
            return int(level["at_ns"])
    return None


def cpu_percent(program, seconds, what=None):
    """The program's CPU over `seconds`, in % of a core; with `what`, also printed by thread."""
    threads = thread_use(program.process.pid) if what else None
    start_ticks, start = program.cpu_ticks(), time.monotonic()
    time.sleep(seconds)
    elapsed = time.monotonic() - start
    if what:
        print(f"CPU {what}, by thread: {thread_use_report(threads, thread_use(program.process.pid), elapsed)}")
    return 100.0 * (program.cpu_ticks() - start_ticks) / TICKS / elapsed


def leave(road):
    program = road.program
    program.click(CONNECT_BUTTON)
    wait_for(lambda: not [p for p in (road.panel.room(CHANNEL) or {}).get("peers", []) if p.get("login") == "alice"],
             10, "the panel to see the user gone", step=0.01)
    # The talk page shows Connect again a moment after the panel saw the leave.
    time.sleep(0.3)


def join(road, offset):
    """Taps Connect; answers tap → "joined" with media flowing (ms)."""
    program = road.program
    tapped = now_ns()
    program.click(CONNECT_BUTTON)
    completed = program.wait_traced("join.completed", 20, since=tapped)
    return ms(trace_ns(completed, offset) - tapped)


def run(root, binary, runs):
    figures = Figures()
    with Road(root, binary) as road:
        panel = road.panel
        for bot in panel.bots():
            panel.control("DELETE", f"/bots/{bot['id']}")
        listener = panel.control("POST", "/bots", {"kind": "listening", "channel_id": CHANNEL, "name": "Ear",
                                                   "level_interval_ms": 10})
        talker = panel.control("POST", "/bots", {"kind": "talking", "channel_id": CHANNEL, "name": "Voice",
                                                 "priority": 101, "tone": {"freq": BOT_FREQ, "volume": 0.3}})

        # Cold start: program started → window mapped; → first frame swapped (the scene graph's log).
        cold_mapped, cold_frame = [], []
        for _ in range(5):
            road.start_program({"QT_LOGGING_RULES": "qt.scenegraph.time.renderloop=true"})
            program = road.program
            cold_mapped.append(ms(wait_for(lambda: program.window() and now_ns(), 30, "the window") - program.started_ns))
            frame = wait_for(lambda: next((seen for seen, line in program.stamped_lines() if "Frame rendered" in line
                                           or "frame rendered" in line or "Frame prepared" in line), None), 10,
                             "the first frame", step=0.005)
            cold_frame.append(ms(frame - program.started_ns))
            program.kill()
        figures.add("cold start: window mapped", "ms", cold_mapped, "")
        figures.add("cold start: first frame", "ms", cold_frame, "<= 300 ms")

        program = road.start_program()
        LAST_PROGRAM.append(program)
        offset = clock_offset_ns()
        road.sign_in("alice", "alice-demo-1")
        time.sleep(3.0)
        rss_signed_in = program.rss_kb() / 1024
        cpu_signed_in = cpu_percent(program, 5, "signed in, not joined")

        # The first join reads the demo's announcement on the way; its time is not a join's.
        road.connect()
        leave(road)
        joins = [join(road, offset)]
        wait_for(lambda: panel.stream_of(listener["id"], ME), 10, "the listening bot to consume the user")
        time.sleep(1.0)
        cpu_idle = cpu_percent(program, 10, "joined and idle")
        rss_joined = program.rss_kb() / 1024

        # Press → granted and press → first packet at the SFU (the listening bot's first packet).
        road.mouth = Mouth(MOUTH_FREQ, 0.3)
        granted, first_packet, mouth_to_bot = [], [], []
        for _ in range(runs):
            panel.control("POST", f"/bots/{listener['id']}/clear")
            since = now_ns()
            program.xdo("keydown", "space")
            pressed = program.wait_traced("floor.pressed", 5, since=since)
            answered = program.wait_traced("floor.press_answered", 5, since=since)
            granted.append(ms(trace_ns(answered, offset) - trace_ns(pressed, offset)))
            stream = wait_for(lambda: (s := panel.stream_of(listener["id"], ME)) and s.get("first_packet_ns") and s,
                              5, "the first packet at the SFU")
            first_packet.append(ms(int(stream["first_packet_ns"]) - trace_ns(pressed, offset)))
            # Mouth to ear: the tone starts while talking; the listening bot decodes it.
            time.sleep(0.3)
            tone = road.mouth.start_tone()
            heard = wait_for(lambda: first_loud_level_ns(panel, listener["id"], ME, tone), 5, "the tone at the bot",
                             step=0.05)
            mouth_to_bot.append(ms(heard - tone))
            road.mouth.stop_tone()
            time.sleep(0.2)
            program.xdo("keyup", "space")
            wait_for(lambda: panel.room(CHANNEL)["floor"]["holder"] is None, 5, "the release")
            time.sleep(0.3)
        figures.add("press -> floor granted (in the program)", "ms", granted, "p95 <= 10 ms")
        figures.add("press -> first packet at the SFU", "ms", first_packet, "p95 <= 25 ms")
        figures.add("mouth-to-ear: microphone -> decoded at a bot", "ms", mouth_to_bot, "p95 <= 60 ms")

        # The talking bot: its first packet through the SFU → its tone on the program's output.
        road.ear = Ear(BOT_FREQ, LOUD_DB)
        time.sleep(0.5)
        bot_to_ear = []
        for _ in range(runs):
            panel.control("POST", f"/bots/{listener['id']}/clear")
            since = now_ns()
            panel.control("POST", f"/bots/{talker['id']}/talk", {"on": True, "hold_floor": True})
            heard = wait_for(lambda: road.ear.first_heard_after(since), 5, "the bot's tone on the output", step=0.01)
            stream = panel.stream_of(listener["id"], "Voice")
            if stream and stream.get("first_packet_ns"):
                bot_to_ear.append(ms(heard - int(stream["first_packet_ns"])))
            panel.control("POST", f"/bots/{talker['id']}/talk", {"on": False})
            time.sleep(0.6)
        figures.add("mouth-to-ear: bot packet at SFU -> output", "ms", bot_to_ear, "p95 <= 60 ms")

        # CPU with one duplex stream: talking with a tone while the bot talks too.
        program.xdo("keydown", "space")
        road.mouth.start_tone()
        panel.control("POST", f"/bots/{talker['id']}/talk", {"on": True, "hold_floor": False})
        time.sleep(1.0)
        cpu_duplex = cpu_percent(program, 10, "one duplex stream")
        panel.control("POST", f"/bots/{talker['id']}/talk", {"on": False})
        road.mouth.stop_tone()
        program.xdo("keyup", "space")
        time.sleep(1.0)

        # Joins and leaves: tap → joined, and memory after them.
        rss_after = None
        heard_at_join = []
        try:
            leave(road)
            for _ in range(99):
                joins.append(join(road, offset))
                leave(road)
            time.sleep(3.0)
            rss_after = program.rss_kb() / 1024
            # Joining while the bot talks: tap → the bot's tone on the output.
            panel.control("POST", f"/bots/{talker['id']}/talk", {"on": True, "hold_floor": True})
            time.sleep(0.5)
            for _ in range(runs):
                tapped = now_ns()
                program.click(CONNECT_BUTTON)
                heard = wait_for(lambda: road.ear.first_heard_after(tapped), 10, "the talking bot after the tap",
                                 step=0.005)
                heard_at_join.append(ms(heard - tapped))
                program.wait_traced("join.completed", 20, since=tapped)
                leave(road)
            panel.control("POST", f"/bots/{talker['id']}/talk", {"on": False})
        except Failure as failure:
            if program.process.poll() is None:
                raise
            print(f"The program ended with status {program.process.poll()} after {len(joins)} joins: {failure}",
                  file=sys.stderr)
        figures.add("join: tap -> ready to talk (joined with media)", "ms", joins, "<= 400 ms")
        figures.add("join: tap -> the channel heard (a bot talking)", "ms", heard_at_join, "<= 150 ms")
        figures.add("CPU, one duplex stream", "% core", [cpu_duplex], "<= 10 %")
        figures.add("CPU, joined and idle", "% core", [cpu_idle], "<= 0.5 %")
        figures.add("CPU, signed in, not joined", "% core", [cpu_signed_in], "")
        figures.add("resident memory, signed in (talk page)", "MB", [rss_signed_in], "<= 120 MB")
        figures.add("resident memory, joined", "MB", [rss_joined], "")
        figures.add(f"resident memory after {len(joins)} joins and leaves", "MB", [rss_after], "")
        figures.add_growth("resident memory grown over the joins and leaves", rss_joined, rss_after)
        if rss_after is None:
            figures.notes.append(f"the program ended (status {program.process.poll()}) after {len(joins)} joins")
        figures.print()


def print_saved(pairs):
    """Prints one table of the figures scripts/bench saved: pairs of "LABEL=FILE", side by side."""
    builds = []
    for pair in pairs:
        label, path = pair.split("=", 1)
        with open(path) as f:
            builds.append((label, json.load(f)["sections"]))
    print_table(builds, "talk, chat and call")


def main():
    if sys.argv[1] == "--table":
        print_saved(sys.argv[2:])
        return 0
    root, binary = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 20
    try:
        run(root, binary, runs)
    except Failure as failure:
        if LAST_PROGRAM:
            program = LAST_PROGRAM[0]
            print(f"The program's exit status: {program.process.poll()}; its last output:", file=sys.stderr)
            print("\n".join(program.output().splitlines()[-60:]), file=sys.stderr)
        print(f"FAILED: {failure}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
