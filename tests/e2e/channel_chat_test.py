#!/usr/bin/env python3
"""Private chat over the channel socket in the real zelmor program: joined on Dispatch with a
listening bot, the participants page's chat button opens "Chat with Ear"; a typed message reaches
the panel as "ptt-private-message" naming the room, the user, the user's socket and the bot; the
bot's answer is drawn in the conversation; a prepared message goes without touching the field.
Screenshots of each step land in screenshots/channel-chat-*.

    channel_chat_test.py ROOT ZELMOR_BINARY     (inside scripts/with-test-env)
"""

import sys
import time

from zelmor_drive import check, drive, pixels_changed, wait_for

CHANNEL = "ch-dispatch"
ME = "Alice Archer"
# On the 420 x 760 window: the talk page's who-is-here button, which opens the People tab on its
# Channel tab, and there the way to everyone connected; on the participants page the first row's
# chat button (the bot joined first); the chat's field and its first prepared message.
WHO_IS_HERE = (385, 322)
EVERYONE_CONNECTED = (340, 125)
FIRST_ROW_CHAT = (371, 114)
FIELD = (180, 639)
FIRST_PREPARED = (69, 582)
# The others' side of the conversation, above the composer.
THEIR_SIDE = "200x480+0+80"


def sent_privately(panel):
    return [r for r in panel.requests()
            if r.get("transport") == "socket" and r.get("direction") == "in" and r.get("event") == "ptt-private-message"]


def walk(road):
    panel = road.panel
    for bot in panel.bots():
        panel.control("DELETE", f"/bots/{bot['id']}")
    ear = panel.control("POST", "/bots", {"kind": "listening", "channel_id": CHANNEL, "name": "Ear"})

    program = road.start_program()
    road.sign_in("alice", "alice-demo-1")
    time.sleep(1.0)
    road.connect()
    print("joined", CHANNEL)

    program.click(WHO_IS_HERE)
    time.sleep(1.5)
    road.shot("channel-chat-people")
    program.click(EVERYONE_CONNECTED)
    time.sleep(1.5)
    road.shot("channel-chat-participants")
    program.click(FIRST_ROW_CHAT)
    time.sleep(1.5)
    program.click(FIELD)
    program.type("hello from the road")
    program.key("Return")
    sent = wait_for(lambda: sent_privately(panel), 10, "the private message on the panel", step=0.2)
    body = sent[-1].get("body", {})
    check(body.get("message") == "hello from the road", f"the typed words went: {body}")
    check(body.get("room") == CHANNEL and body.get("name") == ME, f"named with the room and the user: {body}")
    check(body.get("receiver") == ear["socket_id"], f"addressed to the bot: {body}")
    me = sent[-1].get("socket_id")
    check(me and body.get("socket_id") == me, f"carrying the user's socket: {body} from {me}")
    time.sleep(0.5)
    before = road.shot("channel-chat-sent")
    print("the bot was sent", body)

    panel.control("POST", "/signaling/emit", {"socket_id": me, "event": "ptt-private-message", "data": {
        "room": CHANNEL, "name": "Ear", "socket_id": ear["socket_id"], "message": "copy, road", "receiver": me}})
    time.sleep(1.5)
    after = road.shot("channel-chat-answered")
    changed = pixels_changed(before, after, THEIR_SIDE)
    check(changed > 400, f"the bot's answer is drawn on the others' side ({changed} pixels changed)")
    print("the bot's answer is drawn")

    # The private pause is 5 s; then a prepared message goes as it is.
    time.sleep(5.5)
    count = len(sent_privately(panel))
    program.click(FIRST_PREPARED)
    wait_for(lambda: len(sent_privately(panel)) > count, 10, "the prepared message on the panel", step=0.2)
    prepared = sent_privately(panel)[-1].get("body", {})
    check(prepared.get("message", "").strip() and prepared.get("receiver") == ear["socket_id"],
          f"a prepared message went to the bot: {prepared}")
    road.shot("channel-chat-prepared")
    print("a prepared message went:", prepared.get("message"))


def main():
    return drive(sys.argv[1], sys.argv[2], walk, "channel-chat", "private chat over the channel socket holds")


if __name__ == "__main__":
    sys.exit(main())
