#!/usr/bin/env python3
"""The main road of the real zelmor program, driven from outside against the simulated panel, its
SFU and bots: sign in by address, the talk page opens, join the first channel, Space held for two
seconds while a tone plays into the microphone is heard by a listening bot at the tone's level, a
talking bot is heard on the program's output, an SOS is started and ended, and closing the window
quits cleanly.

    main_road_test.py ROOT ZELMOR_BINARY     (inside scripts/with-test-env)
"""

import sys
import time

from zelmor_drive import check, drive, Mouth, Ear, SPEED_DIAL, wait_for

CHANNEL = "ch-dispatch"
ME = "Alice Archer"
MOUTH_FREQ, MOUTH_VOLUME = 1000, 0.3
BOT_FREQ = 660
# The SOS action in the opened speed dial, and the speak page's "End SOS".
SOS_ACTION = (87, 172)
END_SOS = (210, 714)


def walk(road):
    panel = road.panel
    # The seeded beacon takes the floor on its own clock; this road wants a quiet channel.
    for bot in panel.bots():
        panel.control("DELETE", f"/bots/{bot['id']}")
    listener = panel.control("POST", "/bots", {"kind": "listening", "channel_id": CHANNEL, "name": "Ear"})
    talker = panel.control("POST", "/bots", {"kind": "talking", "channel_id": CHANNEL, "name": "Voice",
                                             "priority": 101, "tone": {"freq": BOT_FREQ, "volume": 0.3}})

    program = road.start_program()
    road.sign_in("alice", "alice-demo-1")
    print("signed in; the talk page fetched its channels")

    # The first channel is chosen on the talk page; Connect joins it.
    time.sleep(1.0)
    road.connect()
    wait_for(lambda: panel.stream_of(listener["id"], ME), 10, "the listening bot to consume the user")
    room = panel.room(CHANNEL)
    mine = [p for p in room["peers"] if p.get("login") == "alice"]
    check(mine and mine[0]["producer"] and mine[0]["consumers"], f"joined with media both ways: {room}")
    print("joined", CHANNEL)

    # Space held for two seconds with a tone in the microphone.
    road.mouth = Mouth(MOUTH_FREQ, MOUTH_VOLUME)
    panel.control("POST", f"/bots/{listener['id']}/clear")
    program.xdo("keydown", "space")
    road.mouth.start_tone()
    time.sleep(2.0)
    program.xdo("keyup", "space")
    road.mouth.stop_tone()
    granted = program.traced("floor.press_answered")
    check(granted, "Space held on the talk page pressed the talk button")
    wait_for(lambda: panel.room(CHANNEL)["floor"]["holder"] is None, 5, "the floor to be released")
    stream = panel.stream_of(listener["id"], ME)
    # A sine of amplitude 0.3 is -13.5 dBFS RMS; the capture path may shape it a little.
    check(stream and stream["packets"] >= 50, f"the listening bot got the user's packets: {stream}")
    check(stream["loudest_db"] is not None and -22 <= stream["loudest_db"] <= -6,
          f"the listening bot decoded the tone at its level: {stream['loudest_db']} dBFS")
    print(f"the listening bot heard {stream['packets']} packets, loudest {stream['loudest_db']} dBFS")

    # The talking bot speaks: its tone comes out of the program.
    road.ear = Ear(BOT_FREQ)
    # Long enough for what the press and release left sounding to end, also in a slow (sanitized) build.
    time.sleep(2.0)
    quiet_from = time.monotonic_ns() - 400_000_000
    check(not road.ear.loud_steps_after(quiet_from), "the output is quiet before the bot talks")
    started = time.monotonic_ns()
    answer = panel.control("POST", f"/bots/{talker['id']}/talk", {"on": True, "hold_floor": True})
    check(answer.get("talking"), f"the talking bot got the floor: {answer}")
    wait_for(lambda: len(road.ear.loud_steps_after(started)) >= 50, 8, "the bot's tone on the program's output")
    panel.control("POST", f"/bots/{talker['id']}/talk", {"on": False})
    time.sleep(0.8)
    quiet_from = time.monotonic_ns() - 300_000_000
    check(not road.ear.loud_steps_after(quiet_from), "the output falls quiet once the bot stops")
    print(f"the bot's tone was heard on the output, loudest {road.ear.loudest_db:.1f} dB")

    # SOS from the talk page's speed dial: the countdown, then the live SOS, then its end.
    time.sleep(0.5)
    program.click(SPEED_DIAL)
    time.sleep(0.6)
    program.click(SOS_ACTION)
    wait_for(lambda: panel.room(CHANNEL)["sos"], 20, "the SOS to start on the panel")
    print("SOS started")
    time.sleep(1.5)
    program.click(END_SOS)
    wait_for(lambda: not panel.room(CHANNEL)["sos"], 10, "the SOS to end on the panel")
    print("SOS ended")

    # Quit: the window closed as a window manager closes it.
    time.sleep(0.5)
    program.close_window()
    code = program.wait_exit(15)
    output = program.output()
    check(code is not None, "the program quits after its window is closed")
    check(code == 0, f"the program exits with 0, not {code}:\n{output[-3000:]}")
    for fault in ("Segmentation fault", "ASSERT", "AddressSanitizer", "LeakSanitizer", "terminate called"):
        check(fault not in output, f"no {fault} in the program's output:\n{output[-3000:]}")
    print("quit with exit code 0")


def main():
    return drive(sys.argv[1], sys.argv[2], walk, "main-road", "the main road holds")


if __name__ == "__main__":
    sys.exit(main())
