#!/usr/bin/env python3
"""A private conversation on the real zelmor program in a wide window, driven from outside against
the simulated panel: joined on Dispatch at 1280 wide, the talk page's chats side panel lists Bob's
conversation with its unread pill; his next message changes the row within the list's poll; the
row opens the conversation beside the talk page, and a reply goes to him with its client key and
is drawn.

    private_chat_road_test.py ROOT ZELMOR_BINARY     (inside scripts/with-test-env)
"""

import sys
import time

from zelmor_drive import check, drive, pixels_changed, resize_window, wait_for

SEND = "/api/customer/v1/chat/send"
# At 1280 x 760: the first private row of the chats side panel (the newest conversation), and the
# side panel's composer once a conversation is open in it.
FIRST_PRIVATE_ROW = (1100, 395)
ROW_REGION = "300x70+960+360"
SIDE_COMPOSER = (1100, 728)


def last_seq(panel):
    requests = panel.requests()
    return requests[-1]["seq"] if requests else 0


def walk(road):
    panel = road.panel
    for bot in panel.bots():
        panel.control("DELETE", f"/bots/{bot['id']}")
    bob = next(a for a in panel.control("GET", "/state")["accounts"] if a["login"] == "bob")
    panel.control("POST", "/chat/messages", {"login": "bob", "scope": "private", "to": "alice",
                                             "body": "Can you send the gate photo?"})

    program = road.start_program()
    road.sign_in("alice", "alice-demo-1")
    time.sleep(1.0)
    road.connect()
    resize_window(program, 1280, 760)
    time.sleep(3.0)
    before = road.shot("private-road-side-panel", whole=True)
    print("the chats side panel shows beside the talk page")

    # Bob writes again: the conversations' poll changes his row (last words, unread pill).
    panel.control("POST", "/chat/messages", {"login": "bob", "scope": "private", "to": "alice", "body": "Still at the gate."})
    wait_for(lambda: pixels_changed(before, road.shot("private-road-his-row", whole=True), ROW_REGION) > 150, 15,
             "his row to show his new message")
    print("his new message changed his row")

    program.click(FIRST_PRIVATE_ROW)
    time.sleep(3.0)
    road.shot("private-road-opened", whole=True)
    mark = last_seq(panel)
    program.click(SIDE_COMPOSER)
    program.type("Sending it now")
    program.key("Return")
    sends = wait_for(lambda: [r for r in panel.requests() if r.get("path") == SEND and r.get("seq", 0) > mark
                              and r.get("status")], 10, "the reply")
    body = sends[0].get("body") or {}
    check(body.get("scope") == "private" and body.get("recipient_user_id") == bob["user_id"]
          and body.get("body") == "Sending it now" and body.get("client_key"), f"the reply went to bob: {body}")
    check(sends[0]["status"] in (200, 201), f"the panel stored the reply: {sends[0]}")
    time.sleep(2.0)
    road.shot("private-road-replied", whole=True)
    print("the reply went to bob with client key", body.get("client_key"))


if __name__ == "__main__":
    sys.exit(drive(sys.argv[1], sys.argv[2], walk, "private-road",
                   "a private conversation at 1280 wide: the side panel's row, his message, opened, a reply stored"))
