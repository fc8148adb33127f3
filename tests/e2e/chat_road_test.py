#!/usr/bin/env python3
"""The channel's conversation on the real zelmor program, driven from outside against the simulated
panel: join Dispatch, open its chat from the talk page (the history is read, the unread answer
cleared), another member's message arrives within one 5 s poll, a sent message goes out with its
client key and is stored with its tick. Then the writing: the same words again get the toast and
nothing goes; a draft survives leaving and reopening the conversation; a reply names its message
and shows its quote; an emoji from the panel goes in the words; an own message is edited; a 429
naming 7 s counts down before the words may go again; a prepared message goes with one tap.

    chat_road_test.py ROOT ZELMOR_BINARY     (inside scripts/with-test-env)
"""

import sys
import time

from zelmor_drive import check, drive, pixels_changed, wait_for

CHANNEL = "ch-dispatch"
HISTORY = "/api/customer/v1/chat/history"
SEND = "/api/customer/v1/chat/send"
# The talk page's "This channel's messages" at the road's 420 x 760, under the hand and reaction.
CHANNEL_CHAT = (385, 272)
# The composer's field at the bottom of the page.
COMPOSER = (180, 725)
POLL_S = 5.0
EDIT = "/api/customer/v1/chat/edit"
# The page's back arrow, and the channel's row at the top of the chats tab it goes back to.
BACK = (36, 38)
CHANNEL_ROW = (140, 96)
# The composer's emoji key; with the panel open, the same key (now a keyboard) higher up, the
# smileys' tab and that tab's first face.
EMOJI_KEY = (340, 728)
KEYBOARD_KEY = (342, 448)
SMILEYS_TAB = (69, 502)
FIRST_FACE = (24, 550)
# The first prepared message over the composer's field.
FIRST_PREPARED = (60, 682)
# Alice's seeded message, and the Edit row of its menu; bob's second message, and the Reply row
# of its menu.
MY_FIRST = (330, 228)
MENU_EDIT = (239, 497)
THEIR_SECOND = (150, 268)
MENU_REPLY = (120, 373)
# The composer's row, where the countdown ring and the error line show, and the toasts' band at the top.
COMPOSER_ROW = "420x110+0+640"
TOASTS = "420x200+0+0"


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
    # An own message the panel lets alice edit.
    mine = panel.control("POST", "/chat/messages", {"login": "alice", "scope": "channel", "channel_id": CHANNEL,
                                                    "body": "Meet at gate 4", "rights": {"edit": True}})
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
    copy = panel.control("POST", "/chat/messages", {"login": "bob", "scope": "channel", "channel_id": CHANNEL,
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

    the_same_words_again_get_the_toast(road, "On my way to gate 4")
    a_draft_survives_reopening(road)
    a_reply_names_its_message_and_shows_its_quote(road, copy["id"])
    an_own_message_is_edited(road, mine["id"])
    an_emoji_from_the_panel_goes_in_the_words(road)
    a_prepared_message_goes_with_one_tap(road)
    a_429_counts_down_before_the_words_go(road)


def sends_since(panel, mark):
    return [r for r in panel.requests() if r.get("path") == SEND and r.get("seq", 0) > mark and r.get("status")]


def send_words(road, words):
    """Types into the composer and presses Return; returns the mark to look for the send after."""
    mark = last_seq(road.panel)
    road.program.click(COMPOSER)
    road.program.type(words)
    road.program.key("Return")
    return mark


def the_next_send(panel, mark, what):
    return wait_for(lambda: sends_since(panel, mark), 10, what)[0]


def the_same_words_again_get_the_toast(road, words):
    # The pause after a send is 3 s; then the same words are refused on the spot.
    time.sleep(3.5)
    before = road.shot("chat-road-before-repeat")
    mark = send_words(road, words)
    time.sleep(2.0)
    check(not sends_since(road.panel, mark), "the same words again were not sent")
    after = road.shot("chat-road-repeat")
    changed = pixels_changed(before, after, TOASTS)
    check(changed > 300, f"the toast is drawn ({changed} pixels changed)")
    road.program.key("ctrl+a", "BackSpace")
    print("the same words again got the toast and did not go")


def pages_opened(program):
    return sum(1 for _, line in program.stamped_lines() if line.endswith("Showing /group_chat"))


def a_draft_survives_reopening(road):
    program = road.program
    panel = road.panel
    before = road.shot("chat-road-before-draft")
    program.click(COMPOSER)
    program.type("half a reply")
    wait_for(lambda: pixels_changed(before, road.shot("chat-road-draft"), COMPOSER_ROW) > 200, 10, "the typed words drawn")
    # Escape leaves the page, as its back arrow does (toasts may lie over the arrow).
    opened = pages_opened(program)
    program.key("Escape")
    time.sleep(2.0)
    road.shot("chat-road-left")
    mark = last_seq(panel)
    program.click(CHANNEL_ROW)
    wait_for(lambda: pages_opened(program) > opened, 10, "the channel's page opened again from the chats tab")
    wait_for(lambda: channel_reads(panel, mark), 10, "the channel's history read again")
    time.sleep(1.5)
    road.shot("chat-road-reopened")
    program.click(COMPOSER)
    program.key("End", "Return")
    sent = the_next_send(panel, mark, "the draft sent from the reopened page")
    check((sent.get("body") or {}).get("body") == "half a reply", f"the reopened composer held the draft: {sent}")
    print("the draft came back after reopening and went")


def a_reply_names_its_message_and_shows_its_quote(road, theirs):
    time.sleep(3.5)
    road.shot("chat-road-before-reply")
    road.program.click(THEIR_SECOND)
    time.sleep(1.5)
    road.shot("chat-road-their-menu")
    road.program.click(MENU_REPLY)
    time.sleep(1.0)
    road.shot("chat-road-replying")
    mark = send_words(road, "Copy that")
    sent = the_next_send(road.panel, mark, "the reply")
    body = sent.get("body") or {}
    check(body.get("reply_to") == theirs, f"the reply names bob's message {theirs}: {body}")
    time.sleep(1.5)
    road.shot("chat-road-replied")
    print("the reply named message", body.get("reply_to"))


def an_emoji_from_the_panel_goes_in_the_words(road):
    time.sleep(3.5)
    program = road.program
    program.click(COMPOSER)
    program.type("Thanks ")
    program.click(EMOJI_KEY)
    time.sleep(1.5)
    program.click(SMILEYS_TAB)
    time.sleep(1.0)
    road.shot("chat-road-emoji-panel")
    program.click(FIRST_FACE)
    time.sleep(0.5)
    program.click(KEYBOARD_KEY)
    time.sleep(1.0)
    mark = last_seq(road.panel)
    program.click(COMPOSER)
    program.key("End", "Return")
    sent = the_next_send(road.panel, mark, "the words with the emoji")
    words = (sent.get("body") or {}).get("body", "")
    check(words.startswith("Thanks ") and len(words) > len("Thanks ") and not words[7:].isascii(),
          f"an emoji went in the words: {words!r}")
    time.sleep(1.0)
    road.shot("chat-road-emoji-sent")
    print("an emoji went:", words)


def an_own_message_is_edited(road, mine):
    program = road.program
    time.sleep(3.5)
    program.click(MY_FIRST)
    time.sleep(1.5)
    road.shot("chat-road-my-menu")
    program.click(MENU_EDIT)
    time.sleep(1.0)
    road.shot("chat-road-editing")
    mark = last_seq(road.panel)
    program.key("ctrl+a")
    program.type("Meet at gate 5")
    program.key("Return")
    edits = wait_for(lambda: [r for r in road.panel.requests() if r.get("path") == EDIT and r.get("seq", 0) > mark
                              and r.get("status")], 10, "the edit")
    body = edits[0].get("body") or {}
    check(body.get("body") == "Meet at gate 5" and edits[0]["status"] == 200, f"the edit of message {mine} was saved: {edits[0]}")
    time.sleep(2.0)
    road.shot("chat-road-edited")
    print("edited message", mine)


def a_prepared_message_goes_with_one_tap(road):
    # The panel's operator texts for alice: "On my way" first. It goes through the composer, and
    # the words being typed stay there once it went.
    time.sleep(3.5)
    program = road.program
    program.click(COMPOSER)
    program.type("still typing")
    mark = last_seq(road.panel)
    road.shot("chat-road-prepared-bar")
    program.click(FIRST_PREPARED)
    sent = the_next_send(road.panel, mark, "the prepared message")
    check((sent.get("body") or {}).get("body") == "On my way", f"the prepared text went as it is: {sent}")
    time.sleep(3.5)
    mark = last_seq(road.panel)
    program.click(COMPOSER)
    program.key("Return")
    kept = the_next_send(road.panel, mark, "the words typed before the prepared message")
    check((kept.get("body") or {}).get("body") == "still typing", f"the typed words stayed in the composer: {kept}")
    road.shot("chat-road-prepared-sent")
    print("a prepared message went with one tap")


def a_429_counts_down_before_the_words_go(road):
    program = road.program
    panel = road.panel
    time.sleep(3.5)
    panel.control("POST", "/next", {"match": {"method": "POST", "path": SEND}, "status": 429,
                                    "error": {"code": "rate_limited", "retry_after": 7}})
    before = road.shot("chat-road-before-429")
    mark = send_words(road, "Anyone at gate 5?")
    refused = the_next_send(panel, mark, "the refused send")
    check(refused["status"] == 429, f"the panel asked to wait: {refused}")
    asked = time.monotonic()
    time.sleep(1.0)
    counting = road.shot("chat-road-429")
    changed = pixels_changed(before, counting, COMPOSER_ROW)
    check(changed > 300, f"the countdown, the error line and the words given back are drawn ({changed} pixels changed)")
    # Within the 7 s nothing goes; the words were given back to the composer.
    mark = last_seq(panel)
    program.key("Return")
    time.sleep(2.0)
    check(not sends_since(panel, mark), "nothing is sent while the countdown runs")
    time.sleep(max(0.0, asked + 7.0 - time.monotonic()))
    road.shot("chat-road-429-over")

    # The ring ends a moment after the panel's answer (it counts from when the program read it):
    # Return again until the words go; once they went the field is empty.
    def goes():
        program.key("Return")
        time.sleep(0.5)
        return sends_since(panel, mark)
    sent = wait_for(goes, 8, "the words once the countdown ended", step=0.5)[0]
    check(time.monotonic() - asked >= 7.0, "not before the 7 s")
    check((sent.get("body") or {}).get("body") == "Anyone at gate 5?" and sent["status"] in (200, 201),
          f"the words went after the countdown: {sent}")
    print("a 429 naming 7 s counted down; the words went after it")


if __name__ == "__main__":
    sys.exit(drive(sys.argv[1], sys.argv[2], walk, "chat-road",
                   "the channel's chat on the real program: read, another's message within a poll, a send stored, "
                   "the repeat refused, a draft kept, a reply, an edit, an emoji, a prepared message, a 429's countdown"))
