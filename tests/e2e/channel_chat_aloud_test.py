#!/usr/bin/env python3
"""Reading aloud and the channel's open chat, on the real zelmor program driven from outside against
the simulated panel. Reading channel messages aloud is switched on in the settings; joined on
Dispatch with the channel's chat closed, another member's message is read aloud (heard on the null
sink's monitor); with the chat open, the next one shows on the page and nothing is read aloud,
though the program's watch read the channel after it.

    channel_chat_aloud_test.py ROOT ZELMOR_BINARY     (inside scripts/with-test-env)
"""

import os
import sys
import time

from zelmor_drive import SinkLoudness, check, drive, now_ns, wait_for

CHANNEL = "ch-dispatch"
HISTORY = "/api/customer/v1/chat/history"
# The talk page's "This channel's messages" at the road's 420 x 760.
CHANNEL_CHAT = (385, 272)
# The bottom bar's Me and Talk, the Me tab's "App Settings", the settings' "Text to Speech", its
# "Channel chat" switch, and the pages' back arrow.
ME_TAB = (378, 722)
TALK_TAB = (210, 690)
APP_SETTINGS = (210, 547)
TEXT_TO_SPEECH = (210, 487)
CHANNEL_CHAT_SWITCH = (348, 596)
BACK = (33, 30)
# A sentence of a few seconds; a notice's short sound alone stays under this.
SPOKEN_MS = 1000


def watch_reads_since(panel, since_seq):
    """The program's watch reads the channel without marking it read ("peek")."""
    return [r for r in panel.requests() if r.get("path") == HISTORY and r.get("seq", 0) > since_seq
            and (r.get("body") or {}).get("channel_id") == CHANNEL and (r.get("body") or {}).get("peek")]


def last_seq(panel):
    requests = panel.requests()
    return requests[-1]["seq"] if requests else 0


def post(panel, words):
    panel.control("POST", "/chat/messages", {"login": "bob", "scope": "channel", "channel_id": CHANNEL, "body": words})


def reading_channel_messages_aloud_is_switched_on(road):
    """Me, App Settings, Text to Speech, "Channel chat" on; back to the talk page."""
    program = road.program
    for point in (ME_TAB, APP_SETTINGS, TEXT_TO_SPEECH, CHANNEL_CHAT_SWITCH):
        program.click(point)
        time.sleep(2.0)
    road.shot("aloud-setting-on")
    with open(os.path.join(road.work, "program", "config", "zelmor", "zelmor", "preferences.ini")) as f:
        check("tts_autoplay_channel=b:true" in f.read(), "the setting to read channel messages aloud was saved")
    for point in (BACK, BACK, TALK_TAB):
        program.click(point)
        time.sleep(2.0)


def walk(road):
    panel = road.panel
    for bot in panel.bots():
        panel.control("DELETE", f"/bots/{bot['id']}")
    road.ear = loudness = SinkLoudness()

    program = road.start_program()
    road.sign_in("alice", "alice-demo-1")
    time.sleep(1.0)
    road.connect()
    time.sleep(1.0)
    reading_channel_messages_aloud_is_switched_on(road)
    # The watch's first read of the channel only takes note of what is there.
    mark = last_seq(panel)
    wait_for(lambda: watch_reads_since(panel, mark), 15, "the watch's first read of the channel", step=0.2)
    quiet_from = now_ns()
    time.sleep(3.0)
    check(loudness.heard_ms(quiet_from, now_ns()) >= 2500, "the sink's monitor is recorded")
    check(loudness.loud_ms(quiet_from, now_ns()) == 0, "nothing plays before the message")

    # With the chat closed, bob's message is read aloud: the recording hears speech.
    mark = last_seq(panel)
    post(panel, "The van is waiting at the north gate with the spare radios.")
    posted = now_ns()
    wait_for(lambda: watch_reads_since(panel, mark), 15, "the watch's read after bob's message", step=0.2)
    wait_for(lambda: loudness.loud_ms(posted, now_ns()) >= SPOKEN_MS, 15, "bob's message read aloud", step=0.2)
    time.sleep(6.0)  # the sentence ends
    print(f"with the chat closed bob's message was read aloud: {loudness.loud_ms(posted, now_ns())} ms of sound")

    # With the chat open, his next message shows there and nothing is read aloud.
    program.click(CHANNEL_CHAT)
    wait_for(lambda: [r for r in panel.requests() if r.get("path") == HISTORY and r.get("seq", 0) > mark
                      and (r.get("body") or {}).get("channel_id") == CHANNEL and not (r.get("body") or {}).get("peek")],
             10, "the channel's chat to open")
    time.sleep(2.0)
    road.shot("aloud-chat-open")
    mark = last_seq(panel)
    post(panel, "The van is waiting at the south gate with the spare batteries.")
    posted = now_ns()
    wait_for(lambda: watch_reads_since(panel, mark), 15, "the watch's read after bob's next message", step=0.2)
    # As long after the watch's read as the sentence took to start and end above.
    time.sleep(10.0)
    ended = now_ns()
    road.shot("aloud-chat-open-his-message")
    check(loudness.heard_ms(posted, ended) >= 0.9 * (ended - posted) / 1e6, "the sink's monitor was recorded throughout")
    # The message's cue may sound (a short one, as before the sentence above); no sentence follows.
    played = loudness.loud_ms(posted, ended)
    check(played < SPOKEN_MS, f"nothing is read aloud while the channel's chat is open: {played} ms of sound")
    print("with the chat open bob's next message was not read aloud")


if __name__ == "__main__":
    sys.exit(drive(sys.argv[1], sys.argv[2], walk, "aloud-road",
                   "a channel message is read aloud with its chat closed and not while it is open"))
