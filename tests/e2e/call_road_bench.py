#!/usr/bin/env python3
"""Figures of a call on the real program: ring -> call screen, answer -> the user's first packet at
the calling bot, answer -> the bot's tone on the program's output (over CALLS calls), and the
program's CPU while talking on the call screen.

    call_road_bench.py ROOT ZELMOR_BINARY [CALLS]     (inside scripts/with-test-env)
"""

import os
import sys
import time

from main_road_bench import Figures, ms
from zelmor_drive import Failure, Mouth, Ear, Road, MARK_AS_READ, wait_for
from call_road_test import ME, BOT_FREQ, MOUTH_FREQ, MOUTH_VOLUME, SLIDE_KNOB, END, state_polls

TICKS = os.sysconf("SC_CLK_TCK")


def one_call(road, figures_lists, cpu):
    panel, program = road.panel, road.program
    ring_screen, to_packet, to_ear, to_join = figures_lists
    rang = time.monotonic_ns()
    call_id = panel.control("POST", "/calls/ring", {"from": "bob", "to": "alice"})["call_id"]
    wait_for(lambda: state_polls(panel, call_id), 8, "the call screen", step=0.05)
    ring_screen.append(ms(time.monotonic_ns() - rang))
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
        before = program.cpu_ticks()
        time.sleep(5.0)
        cpu.append(100.0 * (program.cpu_ticks() - before) / (5.0 * TICKS))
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
    ring_screen, to_packet, to_ear, to_join, cpu = [], [], [], [], []
    with Road(root, binary) as road:
        try:
            for bot in road.panel.bots():
                road.panel.control("DELETE", f"/bots/{bot['id']}")
            road.panel.control("POST", "/calls/bots", {"login": "bob", "tone": {"freq": BOT_FREQ, "volume": 0.3}})
            program = road.start_program()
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
                one_call(road, (ring_screen, to_packet, to_ear, to_join), cpu if n == calls // 2 else None)
        except Failure as failure:
            print(f"FAILED: {failure}; the screen: {road.shot('call-bench-failure')}", file=sys.stderr)
    figures.add("ring -> call screen polling", "ms", ring_screen, "<= 3000 (poll)")
    figures.add("answer -> first packet at the bot", "ms", to_packet, "p95 <= 300 ms")
    figures.add("answer -> bot's tone on the output", "ms", to_ear, "p95 <= 400 ms")
    figures.add("ring -> the call room joined (while it rings)", "ms", to_join, "(before the answer)")
    figures.add("CPU while talking on the call screen", "% core", cpu, "<= 10 %")
    figures.print()
    return 0 if to_packet else 1


if __name__ == "__main__":
    sys.exit(main())
