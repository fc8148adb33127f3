#!/usr/bin/env python3
"""Figures of a call on the real program: ring -> call screen, answer -> the user's first packet at
the calling bot, answer -> the bot's tone on the program's output (over CALLS calls), and the
program's CPU while talking on the call screen, by thread, with the frames drawn meanwhile.

In a sanitized build most of that CPU is AddressSanitizer walking each allocation's stack with the
slow unwinder (the build's default options); ASAN_OPTIONS=detect_leaks=0:fast_unwind_on_malloc=1
shows what is left.

    call_road_bench.py ROOT ZELMOR_BINARY [CALLS]     (inside scripts/with-test-env)
"""

import os
import random
import sys
import time
from datetime import datetime

from main_road_bench import Figures, ms
from zelmor_drive import Failure, Mouth, Ear, Road, MARK_AS_READ, busiest_threads, thread_ticks, wait_for
from call_road_test import ME, BOT_FREQ, MOUTH_FREQ, MOUTH_VOLUME, SLIDE_KNOB, END, state_polls

TICKS = os.sysconf("SC_CLK_TCK")
# The scene graph's line for each frame it draws, with the render loop's timing log on.
FRAME = "Frame rendered"
FRAME_LOG = {"QT_LOGGING_RULES": "qt.scenegraph.time.renderloop=true"}


def one_call(road, figures_lists, cpu, frames):
    panel, program = road.panel, road.program
    ring_screen, ring_opened, ring_asked, asked_opened, to_packet, to_ear, to_join = figures_lists
    # Calls of the same length would ring at the same point of the watch's 3 s poll every time.
    time.sleep(random.uniform(0.0, 3.0))
    rang, rang_wall = time.monotonic_ns(), time.time()
    call_id = panel.control("POST", "/calls/ring", {"from": "bob", "to": "alice"})["call_id"]
    opened = wait_for(lambda: [seen for seen, t in program.stamped_traces() if seen >= rang
                               and t.get("what") == "call.screen_opened" and t.get("call_id") == call_id], 8,
                      "the call screen opened", step=0.02)[0]
    ring_opened.append(ms(opened - rang))
    wait_for(lambda: state_polls(panel, call_id), 8, "the call screen", step=0.05)
    ring_screen.append(ms(time.monotonic_ns() - rang))
    # Where the ring's wait goes: the watch's next ask after the ring, then the screen.
    asked = [datetime.fromisoformat(r["at"].replace("Z", "+00:00")).timestamp() for r in panel.requests()
             if str(r.get("path", "")).endswith("/calls/incoming") and r.get("at")]
    asked = [a for a in asked if a >= rang_wall]
    if asked:
        ring_asked.append(1000.0 * (min(asked) - rang_wall))
        asked_opened.append(ring_opened[-1] - ring_asked[-1])
    time.sleep(0.8)

    def described():
        return next((c for c in panel.control("GET", "/calls")["calls"] if c["call_id"] == call_id), {})

    # On a loaded machine the first frame of the screen may come after the first slide: once more then.
    for attempt in range(2):
        x, y = SLIDE_KNOB
        program.xdo("mousemove", str(x), str(y), "mousedown", "1")
        # Up to just below the top in small moves, as a hand would; the last move answers.
        for step in range(1, 6):
            program.xdo("mousemove", str(x), str(y - 20 * step))
            time.sleep(0.03)
        tapped = time.monotonic_ns()
        program.xdo("mousemove", str(x), str(y - 160))
        program.xdo("mouseup", "1")
        try:
            wait_for(lambda: described().get("status") == "answered", 3, "the answer", step=0.05)
            break
        except Failure:
            if attempt == 1:
                raise
    ear_bot = wait_for(lambda: next((b for b in described().get("bots", []) if b.get("kind") == "listening"), None), 5,
                       "the bot's ear")
    stream = wait_for(lambda: (s := panel.stream_of(ear_bot["id"], ME)) and s.get("first_packet_ns") and s, 10,
                      "the user's first packet at the bot")
    to_packet.append(ms(int(stream["first_packet_ns"]) - tapped))
    heard = wait_for(lambda: road.ear.first_steady_after(tapped), 10, "the bot's tone on the output")
    to_ear.append(ms(heard - tapped))
    # The call room is joined while it rings: how long after the ring, and whether before the answer.
    joined = wait_for(lambda: [seen for seen, t in program.stamped_traces() if seen >= rang
                               and t.get("what") == "join.completed" and str(t.get("room", "")).startswith("call-")],
                      10, "the call room's join")[0]
    to_join.append(ms(joined - rang))
    if joined > tapped:
        print(f"the call room was joined {ms(joined - tapped):.0f} ms after the answer", file=sys.stderr)
    if cpu is not None:
        before, threads, mark = program.cpu_ticks(), thread_ticks(program.process.pid), time.monotonic_ns()
        time.sleep(5.0)
        cpu.append(100.0 * (program.cpu_ticks() - before) / (5.0 * TICKS))
        print(f"CPU while talking by thread: {busiest_threads(threads, thread_ticks(program.process.pid), 5.0)}")
        frames.append(len([line for seen, line in program.stamped_lines() if seen >= mark and FRAME in line]) / 5.0)
    ending = time.monotonic_ns()
    # End stays disabled until the answer's own request has come back, which may be after the
    # tone is heard: pressed too soon, it is pressed again, as a hand would.
    program.click(END)
    try:
        try:
            wait_for(lambda: described().get("status") not in ("ringing", "answered"), 1.5, "the end", step=0.05)
        except Failure:
            program.click(END)
            wait_for(lambda: described().get("status") not in ("ringing", "answered"), 5, "the end", step=0.05)
    except Failure:
        # What the panel heard of this call, and what the program said since the answer.
        asked = [(r.get("seq"), r.get("path")) for r in panel.requests() if call_id in str(r.get("path", ""))
                 and not str(r.get("path", "")).endswith("/state")]
        said = [(ms(seen - ending), t.get("what")) for seen, t in program.stamped_traces() if seen >= tapped
                and str(t.get("what", "")).startswith(("call.", "transmit.", "join.completed"))]
        print(f"the call's requests: {asked}; the program since the answer (ms from the End click): {said}", file=sys.stderr)
        raise
    time.sleep(1.2)


def main():
    root, binary = sys.argv[1], sys.argv[2]
    calls = int(sys.argv[3]) if len(sys.argv) > 3 else int(os.environ.get("ZELMOR_BENCH_CALLS", "30"))
    figures = Figures("call")
    ring_screen, ring_opened, ring_asked, asked_opened, to_packet, to_ear, to_join = [], [], [], [], [], [], []
    cpu, frames = [], []
    with Road(root, binary) as road:
        try:
            for bot in road.panel.bots():
                road.panel.control("DELETE", f"/bots/{bot['id']}")
            road.panel.control("POST", "/calls/bots", {"login": "bob", "tone": {"freq": BOT_FREQ, "volume": 0.3}})
            program = road.start_program(extra_env=FRAME_LOG)
            road.sign_in("alice", "alice-demo-1")
            # The announcements come up over whatever shows once they are fetched: read them first.
            wait_for(lambda: any(r.get("path", "").endswith("/get_notices") for r in road.panel.requests()), 20,
                     "the announcements to be fetched", step=0.1)
            time.sleep(2.0)
            program.click(MARK_AS_READ)
            time.sleep(1.0)
            program.click(MARK_AS_READ)
            time.sleep(0.5)
            road.ear = Ear(BOT_FREQ)
            road.mouth = Mouth(MOUTH_FREQ, MOUTH_VOLUME)
            road.mouth.start_tone()
            for n in range(calls):
                one_call(road, (ring_screen, ring_opened, ring_asked, asked_opened, to_packet, to_ear, to_join), cpu if n == calls // 2 else None, frames)
        except Failure as failure:
            print(f"FAILED: {failure}; the screen: {road.shot('call-bench-failure')}", file=sys.stderr)
    figures.add("ring -> the watch's next ask", "ms", ring_asked, "<= 3000 (poll)")
    figures.add("ring -> call screen opened", "ms", ring_opened, "")
    figures.add("the watch's ask -> call screen opened", "ms", asked_opened, "")
    figures.add("ring -> call screen's first poll", "ms", ring_screen, "")
    figures.add("answer -> first packet at the bot", "ms", to_packet, "p95 <= 300 ms")
    figures.add("answer -> bot's tone on the output", "ms", to_ear, "p95 <= 400 ms")
    figures.add("ring -> the call room joined (while it rings)", "ms", to_join, "(before the answer)")
    figures.add("CPU while talking on the call screen", "% core", cpu, "<= 10 %")
    figures.add("frames drawn while talking", "per s", frames, "<= 30")
    figures.print()
    return 0 if to_packet else 1


if __name__ == "__main__":
    sys.exit(main())
