#!/usr/bin/env python3
"""A call on the real zelmor program: a call bot rings the signed-in user, the call screen opens
from the incoming-call watch, the slide answers it, the bot's tone comes out of the program and the
user's tone reaches the bot, muting stops the user's packets, and End finishes the call on the panel.

    call_road_test.py ROOT ZELMOR_BINARY     (inside scripts/with-test-env)
"""

import sys
import time

from zelmor_drive import check, drive, Mouth, Ear, MARK_AS_READ, wait_for

ME = "Alice Archer"
BOT_FREQ = 660
MOUTH_FREQ, MOUTH_VOLUME = 1000, 0.3
# On the 420 x 760 window: the slide's knob, and the active call's End and Mute buttons.
SLIDE_KNOB = (271, 598)
END = (113, 575)
MUTE = (210, 575)


def state_polls(panel, call_id):
    return [r for r in panel.requests() if r.get("path") == f"/api/customer/v1/calls/{call_id}/state"]


def walk(road):
    panel = road.panel
    for bot in panel.bots():
        panel.control("DELETE", f"/bots/{bot['id']}")
    panel.control("POST", "/calls/bots", {"login": "bob", "tone": {"freq": BOT_FREQ, "volume": 0.3}})

    program = road.start_program()
    road.sign_in("alice", "alice-demo-1")
    print("signed in")
    # The talk page's announcement is read first, as a user would.
    time.sleep(1.0)
    program.click(MARK_AS_READ)
    time.sleep(0.5)

    rang = time.monotonic()
    call = panel.control("POST", "/calls/ring", {"from": "bob", "to": "alice"})
    call_id = call["call_id"]
    # The screen polls its call's state as soon as it is open.
    wait_for(lambda: state_polls(panel, call_id), 8, "the call screen for the ringing call", step=0.1)
    print(f"the call screen opened {time.monotonic() - rang:.1f} s after the ring")
    check(panel.control("GET", "/calls")["calls"][0]["status"] == "ringing", "the call still rings before the answer")

    # The slide, pushed all the way up.
    time.sleep(0.8)
    road.ear = Ear(BOT_FREQ)
    road.mouth = Mouth(MOUTH_FREQ, MOUTH_VOLUME)
    road.mouth.start_tone()
    x, y = SLIDE_KNOB
    program.xdo("mousemove", str(x), str(y), "mousedown", "1")
    for step in range(1, 9):
        program.xdo("mousemove", str(x), str(y - 20 * step))
        time.sleep(0.03)
    program.xdo("mouseup", "1")
    answered_at = time.monotonic_ns()

    def status():
        return next((c["status"] for c in panel.control("GET", "/calls")["calls"] if c["call_id"] == call_id), None)

    wait_for(lambda: status() == "answered", 5, "the panel to see the call answered", step=0.05)
    print("answered by the slide")
    wait_for(lambda: len(road.ear.loud_steps_after(answered_at)) >= 50, 10, "the bot's tone on the program's output")
    print(f"the bot's tone was heard, loudest {road.ear.loudest_db:.1f} dB")
    bots = next(c for c in panel.control("GET", "/calls")["calls"] if c["call_id"] == call_id)["bots"]
    ear_bot = next(b for b in bots if b.get("kind") == "listening")
    wait_for(lambda: (panel.stream_of(ear_bot["id"], ME) or {}).get("packets", 0) >= 50, 10, "the user's packets at the bot")
    print("the bot hears the user")

    program.click(MUTE)
    time.sleep(1.0)
    before = (panel.stream_of(ear_bot["id"], ME) or {}).get("packets", 0)
    time.sleep(2.0)
    after = (panel.stream_of(ear_bot["id"], ME) or {}).get("packets", 0)
    check(after - before <= 5, f"muted, the bot gets no packets ({after - before} in 2 s)")
    print("muted: no packets")

    program.click(END)
    wait_for(lambda: status() not in ("ringing", "answered"), 5, "the call to end on the panel", step=0.05)
    print("ended:", status())


def main():
    return drive(sys.argv[1], sys.argv[2], walk, "call-road", "the call road holds")


if __name__ == "__main__":
    sys.exit(main())
