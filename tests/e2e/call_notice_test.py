#!/usr/bin/env python3
"""A call while the real zelmor program is minimised: the ring goes to the desktop's notification
server (notification-daemon on the road's X server), and the notice's "Answer" button answers the
call through the call screen; the call is heard both ways, and when the caller ends it the screen
closes with the end sound.

    call_notice_test.py ROOT ZELMOR_BINARY     (inside scripts/with-test-env)
"""

import os
import re
import subprocess
import sys
import time

from zelmor_drive import check, drive, now_ns, set_minimised, wait_for, Ear, Failure, Mouth
from call_road_test import BOT_FREQ, END_SOUND_FREQ, ME, MOUTH_FREQ, MOUTH_VOLUME

DAEMON = "/usr/lib/notification-daemon/notification-daemon"


def walk(road):
    panel = road.panel
    for bot in panel.bots():
        panel.control("DELETE", f"/bots/{bot['id']}")
    panel.control("POST", "/calls/bots", {"login": "bob", "tone": {"freq": BOT_FREQ, "volume": 0.3}})
    # A bus of this road's own, with only the notification server on it: the program runs without
    # the test session's bus (and its keyring) otherwise.
    # The desktop's session bus without its services started on demand: asking for a keyring
    # fails at once instead of after a time-out.
    with open("/usr/share/dbus-1/session.conf") as stock:
        conf = re.sub(r"<standard_session_servicedirs\s*/>|<servicedir>[^<]*</servicedir>|<include[^>]*>[^<]*</include>", "",
                      stock.read())
    config = os.path.join(road.work, "bus.conf")
    with open(config, "w") as out:
        out.write(conf)
    bus = subprocess.Popen(["dbus-daemon", f"--config-file={config}", "--nofork", "--print-address"],
                           stdout=subprocess.PIPE, text=True)
    address = bus.stdout.readline().strip()
    env = dict(os.environ, DISPLAY=road.xvfb.display, DBUS_SESSION_BUS_ADDRESS=address)
    daemon = subprocess.Popen([DAEMON, "--replace"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        program = road.start_program(extra_env={"DBUS_SESSION_BUS_ADDRESS": address})
        # Without a keyring on this bus the program asks for one and waits for its answer first.
        wait_for(lambda: "No keyring on this desktop" in program.output(), 90, "the keyring's absence to be settled", step=0.2)
        time.sleep(1.0)
        road.sign_in("alice", "alice-demo-1")
        time.sleep(1.0)
        set_minimised(road.xvfb.display, int(program.window()))
        time.sleep(1.0)

        since = now_ns()
        call_id = panel.control("POST", "/calls/ring", {"from": "bob", "to": "alice"})["call_id"]
        wait_for(lambda: program.traced("call.screen_opened", since), 8, "the call screen behind the notice", step=0.1)
        # The notice's window: the only one besides the program's.
        notice = wait_for(lambda: [w for w in visible_windows(env) if w != program.window()], 5, "the desktop's notice")[0]
        time.sleep(0.5)
        road.shot("call-notice-on-the-desktop", whole=True)
        x, y, width, height = geometry(env, notice)
        print(f"the notice at {x},{y} {width}x{height}")
        check(panel.control("GET", "/calls")["calls"][0]["status"] == "ringing", "the call rings until the notice is pressed")
        # "Answer" is the first of the buttons at the notice's lower right.
        subprocess.run(["xdotool", "mousemove", str(x + width - ANSWER[0]), str(y + height - ANSWER[1]), "click", "1"],
                       env=env, check=True)

        def status():
            return next((c["status"] for c in panel.control("GET", "/calls")["calls"] if c["call_id"] == call_id), None)

        wait_for(lambda: status() == "answered", 8, "the notice's Answer to answer the call", step=0.05)
        print("answered from the desktop's notice")
        wait_for(lambda: notice not in visible_windows(env), 5, "the notice to go once answered")
        talk_until_the_caller_ends(road, call_id)
    finally:
        for process in (daemon, bus):
            process.terminate()
            process.wait(timeout=5)


def talk_until_the_caller_ends(road, call_id):
    """The answered call carries sound both ways; the caller's end closes the screen with the end
    sound."""
    panel, program = road.panel, road.program
    since = now_ns()
    road.ear = Ear(BOT_FREQ)
    road.mouth = Mouth(MOUTH_FREQ, MOUTH_VOLUME)
    road.mouth.start_tone()
    wait_for(lambda: len(road.ear.loud_steps_after(since)) >= 50, 10, "the bot's tone on the program's output")
    call = next(c for c in panel.control("GET", "/calls")["calls"] if c["call_id"] == call_id)
    ear_bot = next(b for b in call["bots"] if b.get("kind") == "listening")
    wait_for(lambda: (panel.stream_of(ear_bot["id"], ME) or {}).get("packets", 0) >= 50, 10, "the user's packets at the bot")
    print(f"talking: the bot's tone heard (loudest {road.ear.loudest_db:.1f} dB) and the user's tone at the bot")
    end_ear = Ear(END_SOUND_FREQ)
    try:
        ended = now_ns()
        panel.control("POST", f"/calls/{call_id}/peer", {"login": "bob", "action": "end"})
        program.wait_traced("call.screen_closed", 5, since=ended)
        wait_for(lambda: end_ear.first_steady_after(ended, steps=5), 5, "the end sound on the output")
        print(f"the caller ended: the screen closed with the end sound, loudest {end_ear.loudest_db:.1f} dB")
    finally:
        end_ear.close()


# The "Answer" button from the notice's right edge and bottom.
ANSWER = (150, 39)


def visible_windows(env):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "."], env=env, capture_output=True, text=True)
    return found.stdout.split()


def geometry(env, window):
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], env=env, capture_output=True,
                         text=True).stdout
    values = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def main():
    if not os.access(DAEMON, os.X_OK):
        print(f"no notification server here ({DAEMON}); scripts/setup installs it")
        return 77
    return drive(sys.argv[1], sys.argv[2], walk, "call-notice", "the desktop's notice answers the call")


if __name__ == "__main__":
    sys.exit(main())
