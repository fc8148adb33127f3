#!/usr/bin/env python3
"""Figures of a call on the real program: ring -> call screen, answer -> the user's first packet at
the calling bot, answer -> the bot's tone on the program's output (over CALLS calls), and the
program's CPU while talking on the call screen, by thread, with the frames drawn meanwhile. In one
call, mouth-to-ear both ways through a listening and a talking bot of the bench's own in the
call's room, and the CPU with nobody talking. Then calls placed from a profile: Call confirmed ->
ringing at the callee. Resident memory signed in, after the first calls and after them all.

In a sanitized build most of that CPU is AddressSanitizer walking each allocation's stack with the
slow unwinder (the build's default options); ASAN_OPTIONS=detect_leaks=0:fast_unwind_on_malloc=1
shows what is left.

    call_road_bench.py ROOT ZELMOR_BINARY [CALLS]     (inside scripts/with-test-env)
"""

import os
import random
import subprocess
import sys
import time
from datetime import datetime

from main_road_bench import Figures, first_loud_level_ns, ms
from zelmor_drive import (Failure, Mouth, Ear, Road, ScreenWatch, MARK_AS_READ, busiest_threads, clock_offset_ns,
                          thread_ticks, thread_use, thread_use_report, wait_for, wall_to_monotonic_ns)
from call_road_test import (ME, BOT_FREQ, MOUTH_FREQ, MOUTH_VOLUME, SLIDE_KNOB, END, USERS_TAB, BRANCH_LIST, DAVES_ROW,
                            PROFILE_CALL, CONFIRM_CALL, state_polls)

TICKS = os.sysconf("SC_CLK_TCK")
# The scene graph's line for each frame it draws, with the render loop's timing log on.
FRAME = "Frame rendered"
FRAME_LOG = {"QT_LOGGING_RULES": "qt.scenegraph.time.renderloop=true"}
# The bench's own talking bot in a call, away from the call bot's tone and the call's sounds.
VOICE_FREQ = 1210
LOUD_DB = -30.0
PLACE = "/api/customer/v1/calls/start"


class InCall:
    """Figures taken inside one answered call."""

    def __init__(self):
        self.mouth_to_bot, self.bot_to_ear, self.cpu_idle = [], [], []
        # The measuring's own share: the test's sound loop from the mouth straight to the ear (no
        # program between); each direction above holds part of it.
        self.sound_loop = []

    def measure(self, road, call, runs):
        """Mouth-to-ear both ways through the bench's own bots in the call's room, then the CPU with
        nobody talking; the call bot's tone and the user's tone are off meanwhile."""
        panel, program = road.panel, road.program
        call_bots = [b for b in call.get("bots", []) if b.get("kind") == "talking"]
        for bot in call_bots:
            panel.control("POST", f"/bots/{bot['id']}/talk", {"on": False})
        # A fresh mouth: after 25 calls on a loaded machine the long-lived one's own loop to the
        # ear was seen at 258 ms median (about 50 ms fresh).
        road.mouth.close()
        road.mouth = Mouth(MOUTH_FREQ, MOUTH_VOLUME)
        ear = panel.control("POST", "/bots", {"kind": "listening", "channel_id": call["room"], "name": "Bench ear",
                                              "level_interval_ms": 10})
        voice = panel.control("POST", "/bots", {"kind": "talking", "channel_id": call["room"], "name": "Bench voice",
                                                "tone": {"freq": VOICE_FREQ, "volume": 0.3}})
        heard_voice = Ear(VOICE_FREQ, LOUD_DB)
        heard_mouth = Ear(MOUTH_FREQ, LOUD_DB)
        try:
            wait_for(lambda: panel.stream_of(ear["id"], ME), 10, "the bench's ear to take the user's stream")
            time.sleep(0.5)
            for _ in range(runs):
                panel.control("POST", f"/bots/{ear['id']}/clear")
                tone = road.mouth.start_tone()
                heard = wait_for(lambda: first_loud_level_ns(panel, ear["id"], ME, tone), 5, "the tone at the bench's ear",
                                 step=0.05)
                self.mouth_to_bot.append(ms(heard - tone))
                looped = heard_mouth.first_heard_after(tone)
                if looped:
                    self.sound_loop.append(ms(looped - tone))
                road.mouth.stop_tone()
                time.sleep(0.4)
            for _ in range(runs):
                panel.control("POST", f"/bots/{ear['id']}/clear")
                since = time.monotonic_ns()
                panel.control("POST", f"/bots/{voice['id']}/talk", {"on": True, "hold_floor": False})
                heard = wait_for(lambda: heard_voice.first_heard_after(since), 5, "the bench's voice on the output",
                                 step=0.01)
                stream = panel.stream_of(ear["id"], "Bench voice")
                if stream and stream.get("first_packet_ns"):
                    self.bot_to_ear.append(ms(heard - int(stream["first_packet_ns"])))
                panel.control("POST", f"/bots/{voice['id']}/talk", {"on": False})
                time.sleep(0.6)
            time.sleep(1.0)
            before, threads = program.cpu_ticks(), thread_use(program.process.pid)
            # ZELMOR_BENCH_PERF=FILE records where the idle call's CPU goes (perf report -i FILE).
            profile = os.environ.get("ZELMOR_BENCH_PERF")
            if profile:
                subprocess.run(["perf", "record", "-q", "-g", "-o", profile, "-p", str(program.process.pid), "--",
                                "sleep", "10"], check=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            else:
                time.sleep(10.0)
            self.cpu_idle.append(100.0 * (program.cpu_ticks() - before) / (10.0 * TICKS))
            print(f"CPU in a call, nobody talking, by thread: "
                  f"{thread_use_report(threads, thread_use(program.process.pid), 10.0)}")
        finally:
            heard_voice.close()
            heard_mouth.close()
            for bot in (ear, voice):
                panel.control("DELETE", f"/bots/{bot['id']}")
            for bot in call_bots:
                panel.control("POST", f"/bots/{bot['id']}/talk", {"on": True, "hold_floor": False})
            road.mouth.start_tone()


def place_calls(road, count, offset, confirmed_to_ringing):
    """Calls Dave from his profile `count` times; he declines each once it rings. Call confirmed ->
    the panel rings him (his call made at the panel)."""
    panel, program = road.panel, road.program
    panel.control("POST", "/calls/bots", {"login": "dave", "answer": "manual", "tone": {"freq": BOT_FREQ, "volume": 0.3}})
    watch = ScreenWatch(road.xvfb.display)
    try:
        for n in range(count):
            for point in ((USERS_TAB, BRANCH_LIST, DAVES_ROW) if n == 0 else (DAVES_ROW,)):
                program.click(point)
                time.sleep(1.5)
            program.click(PROFILE_CALL)
            time.sleep(1.5)
            seen = panel.requests()
            mark = seen[-1]["seq"] if seen else 0
            confirmed = watch.click(CONFIRM_CALL)
            placed = wait_for(lambda: [r for r in panel.requests() if r.get("path") == PLACE and r.get("seq", 0) > mark
                                       and r.get("status")], 10, "the placed call at the panel")[0]
            if placed["status"] not in (200, 201):
                raise Failure(f"the panel refused the placed call: {placed['status']}")
            confirmed_to_ringing.append(ms(wall_to_monotonic_ns(placed["at"], offset) - confirmed))
            call = wait_for(lambda: next((c for c in panel.control("GET", "/calls")["calls"]
                                          if c["status"] == "ringing"), None), 5, "the placed call ringing")
            time.sleep(1.0)
            panel.control("POST", f"/calls/{call['call_id']}/peer", {"login": "dave", "action": "decline"})
            wait_for(lambda: all(c["status"] != "ringing" for c in panel.control("GET", "/calls")["calls"]), 5,
                     "the placed call declined")
            time.sleep(3.0)
    finally:
        watch.close()


def one_call(road, figures_lists, cpu, frames, in_call=None):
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
    if in_call is not None:
        in_call.measure(road, described(), int(os.environ.get("ZELMOR_BENCH_CALL_TURNS", "10")))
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
    calls = int(sys.argv[3]) if len(sys.argv) > 3 else int(os.environ.get("ZELMOR_BENCH_CALLS", "50"))
    placed = int(os.environ.get("ZELMOR_BENCH_PLACED", "10"))
    figures = Figures("call")
    ring_screen, ring_opened, ring_asked, asked_opened, to_packet, to_ear, to_join = [], [], [], [], [], [], []
    cpu, frames = [], []
    in_call, confirmed_to_ringing, rss = InCall(), [], {}
    with Road(root, binary) as road:
        try:
            for bot in road.panel.bots():
                road.panel.control("DELETE", f"/bots/{bot['id']}")
            road.panel.control("POST", "/calls/bots", {"login": "bob", "tone": {"freq": BOT_FREQ, "volume": 0.3}})
            program = road.start_program(extra_env=FRAME_LOG)
            offset = clock_offset_ns()
            road.sign_in("alice", "alice-demo-1")
            # The announcements come up over whatever shows once they are fetched: read them first.
            wait_for(lambda: any(r.get("path", "").endswith("/get_notices") for r in road.panel.requests()), 20,
                     "the announcements to be fetched", step=0.1)
            time.sleep(2.0)
            program.click(MARK_AS_READ)
            time.sleep(1.0)
            program.click(MARK_AS_READ)
            time.sleep(2.0)
            rss["signed in"] = program.rss_kb() / 1024
            road.ear = Ear(BOT_FREQ)
            road.mouth = Mouth(MOUTH_FREQ, MOUTH_VOLUME)
            road.mouth.start_tone()
            for n in range(calls):
                one_call(road, (ring_screen, ring_opened, ring_asked, asked_opened, to_packet, to_ear, to_join),
                         cpu if n == calls // 2 else None, frames, in_call if n == calls // 2 + 1 else None)
                # The first calls fill what a call keeps for good (caches, the sounds, the engine's pools).
                if n + 1 == min(5, calls):
                    time.sleep(2.0)
                    rss["after the first calls"] = program.rss_kb() / 1024
            time.sleep(2.0)
            rss["after the calls"] = program.rss_kb() / 1024
            road.mouth.stop_tone()
            place_calls(road, placed, offset, confirmed_to_ringing)
        except Failure as failure:
            print(f"FAILED: {failure}; the screen: {road.shot('call-bench-failure')}", file=sys.stderr)
    figures.add("ring -> the watch's next ask", "ms", ring_asked, "<= 3000 (poll)")
    figures.add("ring -> call screen opened", "ms", ring_opened, "")
    figures.add("the watch's ask -> call screen opened", "ms", asked_opened, "")
    figures.add("ring -> call screen's first poll", "ms", ring_screen, "")
    figures.add("answer -> first packet at the bot", "ms", to_packet, "p95 <= 300 ms")
    figures.add("answer -> bot's tone on the output", "ms", to_ear, "p95 <= 400 ms")
    figures.add("ring -> the call room joined (while it rings)", "ms", to_join, "(before the answer)")
    figures.add("Call confirmed -> ringing at the callee", "ms", confirmed_to_ringing, "")
    figures.add("mouth-to-ear in a call: microphone -> bot", "ms", in_call.mouth_to_bot, "p95 <= 60 ms")
    figures.add("mouth-to-ear in a call: bot packet -> output", "ms", in_call.bot_to_ear, "p95 <= 60 ms")
    figures.add("  the test's sound loop: mouth -> ear, alone", "ms", in_call.sound_loop, "")
    figures.add("CPU while talking on the call screen", "% core", cpu, "<= 10 %")
    figures.add("CPU in a call, nobody talking", "% core", in_call.cpu_idle, "<= 3 %")
    figures.add("frames drawn while talking", "per s", frames, "<= 30")
    figures.add("resident memory, signed in (calls)", "MB", [rss.get("signed in")], "")
    figures.add(f"resident memory after {calls} calls", "MB", [rss.get("after the calls")], "")
    figures.add_growth(f"memory grown over calls {min(5, calls) + 1}-{calls}", rss.get("after the first calls"),
                       rss.get("after the calls"))
    figures.print()
    return 0 if to_packet else 1


if __name__ == "__main__":
    sys.exit(main())
