#!/usr/bin/env python3
"""The channel's conversation on the real zelmor program, driven from outside against the simulated
panel: join Dispatch, open its chat from the talk page (the history is read, the unread answer
cleared), another member's message arrives within one 5 s poll, a sent message goes out with its
client key and is stored with its tick.

    chat_road_test.py ROOT ZELMOR_BINARY     (inside scripts/with-test-env)
"""

import sys
import time

from zelmor_drive import check, drive, wait_for

CHANNEL = "ch-dispatch"
HISTORY = "/api/customer/v1/chat/history"
SEND = "/api/customer/v1/chat/send"
# The talk page's "This channel's messages" at the road's 420 x 760, under the hand and reaction.
CHANNEL_CHAT = (385, 272)
# The composer's field at the bottom of the page.
COMPOSER = (180, 725)
POLL_S = 5.0


def channel_reads(panel, since=0):
    return [r for r in panel.requests() if r.get("path") == HISTORY and r.get("seq", 0) > since
            and (r.get("body") or {}).get("channel_id") == CHANNEL]


def last_seq(panel):
    requests = panel.requests()
    return requests[-1]["seq"] if requests else 0


def stored(panel):
    return panel.control("GET", "/chat/state")["conversations"].get(f"channel:{CHANNEL}", 0)


def walk(road):
    panel = road.panel
    for bot in panel.bots():
        panel.control("DELETE", f"/bots/{bot['id']}")
    alice = next(a for a in panel.control("GET", "/state")["accounts"] if a["login"] == "alice")
    panel.control("POST", "/chat/messages", {"login": "bob", "scope": "channel", "channel_id": CHANNEL,
                                             "body": "Gate 4 is open for the van."})
    panel.control("POST", "/chat/unread", {"login": "alice", "unread": {"channel": 2, "private": 0, "team": 0,
                                                                          "branch": 0, "group": 0}})

    program = road.start_program()
    road.sign_in("alice", "alice-demo-1")
    time.sleep(1.0)
    road.connect()
    time.sleep(1.5)

    # Open the channel's chat: its history is read and the unread answer goes.
    mark = last_seq(panel)
    program.click(CHANNEL_CHAT)
    wait_for(lambda: channel_reads(panel, mark), 10, "the channel's history read")
    wait_for(lambda: str(alice["user_id"]) not in panel.control("GET", "/chat/state")["unread"], 10,
             "the panel's unread count of the channel to drop")
    time.sleep(1.0)
    road.shot("chat-road-opened")
    print("opened the channel's chat; its history was read and the unread count dropped")

    # Another member writes: the next poll reads it.
    mark = last_seq(panel)
    panel.control("POST", "/chat/messages", {"login": "bob", "scope": "channel", "channel_id": CHANNEL,
                                             "body": "Copy, van through in five."})
    posted = time.monotonic()
    wait_for(lambda: channel_reads(panel, mark), POLL_S + 2, "a poll after the other member's message")
    check(time.monotonic() - posted <= POLL_S + 2, "the poll came within one period")
    time.sleep(0.8)
    road.shot("chat-road-their-message")
    print("another member's message was read within one poll")

    # Send: the request carries a client key and the panel stores the message.
    mark = last_seq(panel)
    before = stored(panel)
    program.click(COMPOSER)
    program.type("On my way to gate 4")
    program.key("Return")
    sends = wait_for(lambda: [r for r in panel.requests() if r.get("path") == SEND and r.get("seq", 0) > mark
                              and r.get("status")], 10, "the send")
    body = sends[0].get("body") or {}
    check(body.get("client_key"), f"the send carries a client key: {body}")
    check(sends[0]["status"] in (200, 201), f"the panel stored the send: {sends[0]}")
    wait_for(lambda: stored(panel) == before + 1, 5, "the message in the panel's conversation")
    time.sleep(1.5)
    road.shot("chat-road-sent")
    print("sent with client key", body.get("client_key"))


if __name__ == "__main__":
    sys.exit(drive(sys.argv[1], sys.argv[2], walk, "chat-road",
                   "the channel's chat on the real program: read, another's message within a poll, a send stored"))
