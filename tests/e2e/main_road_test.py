#!/usr/bin/env python3
"""The main road of the real zelmor program, driven from outside against the simulated panel, its
SFU and bots: sign in by address, the talk page opens, join the first channel, Space held for two
seconds while a tone plays into the microphone is heard by a listening bot at the tone's level, a
talking bot is heard on the program's output, an SOS is started and ended, help is asked for in the
channel's conversation (the position from a recorded NMEA track the program reads as its receiver,
then the voice note), and closing the window quits cleanly.

    main_road_test.py ROOT ZELMOR_BINARY     (inside scripts/with-test-env)
"""

import os
import re
import subprocess
import sys
import time

from zelmor_drive import check, drive, Failure, Mouth, Ear, SPEED_DIAL, wait_for

CHANNEL = "ch-dispatch"
ME = "Alice Archer"
MOUTH_FREQ, MOUTH_VOLUME = 1000, 0.3
BOT_FREQ = 660
# The SOS action in the opened speed dial, and the speak page's "End SOS".
SOS_ACTION = (87, 172)
END_SOS = (210, 714)
# The talk page's "This channel's messages"; the conversation header's "Ask for help"; the
# question's "Ask for help"; the voice note page's "Send it now".
CHANNEL_CHAT = (385, 272)
ASK_FOR_HELP = (330, 36)
# The close button of the topmost notice.
CLOSE_NOTICE = (374, 42)
ASK_FOR_HELP_YES = (342, 515)
SEND_IT_NOW = (210, 664)
# Points of those two filled buttons beside their words, to see that they show.
QUESTION_SHOWN = (300, 502)
NOTE_PAGE_SHOWN = (100, 664)
# A short walk in Utrecht as a receiver writes it; the first fix is where the user stands.
TRACK = ("$GPRMC,120000.00,A,5205.442,N,00507.284,E,0.0,0.0,150126,,,A*50\r\n"
         "$GPRMC,120001.00,A,5205.447,N,00507.284,E,0.0,0.0,150126,,,A*54\r\n")
SEND = "/api/customer/v1/chat/send"
SOS_VOICE = "/api/customer/v1/chat/sos/voice"


def in_error_colour(road, point):
    """Whether the window shows the dark theme's error colour (the filled "Ask for help" and "Send it
    now") at `point`."""
    shot = road.shot("main-road-probe")
    found = subprocess.run(["convert", shot, "-format", f"%[pixel:p{{{point[0]},{point[1]}}}]", "info:"],
                           capture_output=True, text=True).stdout
    rgb = [int(v) for v in re.findall(r"\d+", found)[:3]]
    return len(rgb) == 3 and rgb[0] > 200 and 120 < rgb[1] < 210 and 120 < rgb[2] < 200


def walk(road):
    panel = road.panel
    # The seeded beacon takes the floor on its own clock; this road wants a quiet channel.
    for bot in panel.bots():
        panel.control("DELETE", f"/bots/{bot['id']}")
    listener = panel.control("POST", "/bots", {"kind": "listening", "channel_id": CHANNEL, "name": "Ear"})
    talker = panel.control("POST", "/bots", {"kind": "talking", "channel_id": CHANNEL, "name": "Voice",
                                             "priority": 101, "tone": {"freq": BOT_FREQ, "volume": 0.3}})

    track = os.path.join(road.work, "walk.nmea")
    with open(track, "w", newline="") as f:
        f.write(TRACK)
    program = road.start_program(extra_env={"ZELMOR_NMEA_LOG": track})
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

    # Help asked for in the channel's conversation: the question, the position from the track,
    # the "sos" message on the panel, then the voice note sent early from its page.
    # The SOS's notices are closed first: they stand over the conversation's header.
    time.sleep(1.0)
    for _ in range(3):
        program.click(CLOSE_NOTICE)
        time.sleep(0.5)
    program.click(CHANNEL_CHAT)
    time.sleep(2.5)
    road.shot("main-road-channel-chat")
    # A tap while the page still settles can be lost: tapped again until the question shows.
    for attempt in range(3):
        program.click(ASK_FOR_HELP)
        try:
            wait_for(lambda: in_error_colour(road, QUESTION_SHOWN), 6, "the question", step=0.5)
            break
        except Failure:
            if attempt == 2:
                raise
    road.shot("main-road-ask-for-help")
    asked = time.monotonic()
    program.click(ASK_FOR_HELP_YES)
    sos = wait_for(lambda: [r for r in panel.requests() if r.get("path") == SEND and r.get("status")
                            and (r.get("body") or {}).get("kind") == "sos"], 20, "the call for help on the panel")[0]
    body = sos.get("body") or {}
    check(sos["status"] in (200, 201), f"the panel took the call for help: {sos}")
    check(body.get("position_source") == "live", f"a fix taken just now: {body}")
    check(abs(float(body.get("latitude", 0)) - (52 + 5.442 / 60)) < 1e-5, f"the track's position: {body}")
    print(f"help asked for from {body.get('latitude')}, {body.get('longitude')} "
          f"({time.monotonic() - asked:.1f} s from the answer to the panel)")
    wait_for(lambda: in_error_colour(road, NOTE_PAGE_SHOWN), 15, "the voice note's page", step=0.5)
    time.sleep(1.0)
    road.shot("main-road-voice-note")
    program.click(SEND_IT_NOW)
    note = wait_for(lambda: [r for r in panel.requests() if r.get("path") == SOS_VOICE and r.get("status")], 30,
                    "the voice note on the panel")[0]
    check(note["status"] == 200, f"the panel took the voice note: {note}")
    print("the voice note went on the call for help")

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
