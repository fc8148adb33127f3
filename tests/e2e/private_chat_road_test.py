#!/usr/bin/env python3
"""A private conversation on the real zelmor program in a wide window, driven from outside against
the simulated panel: joined on Dispatch at 1280 wide, the talk page's chats side panel lists Bob's
conversation with its unread pill; his next message changes the row within the list's poll; the
row opens the conversation beside the talk page, and a reply goes to him with its client key and
is drawn. A picture chosen in the desktop's file dialog goes as a multipart upload and shows in the
conversation. A send the panel leaves unanswered is held ("No connection..."); the program quits,
starts again still signed in (its keyring outlives it, as a desktop's does) and the held send goes
once.

    private_chat_road_test.py ROOT ZELMOR_BINARY     (inside scripts/with-test-env)
"""

import os
import subprocess
import sys
import time

from zelmor_drive import DesktopSession, check, drive, now_ns, pixels_changed, resize_window, wait_for

SEND = "/api/customer/v1/chat/send"
# At 1280 x 760: the first private row of the chats side panel (the newest conversation), and the
# side panel's composer once a conversation is open in it.
FIRST_PRIVATE_ROW = (1100, 395)
ROW_REGION = "300x70+960+360"
SIDE_COMPOSER = (1100, 728)
# The side composer's paper clip; the attachment sheet's "Open gallery" card; the photo options'
# caption field and "Send picture" (both sheets centred over the window).
ATTACH = (982, 720)
OPEN_GALLERY = (640, 350)
PHOTO_CAPTION = (640, 271)
SEND_PICTURE = (640, 552)
# The conversation in the side panel.
SIDE_THREAD = "320x620+952+130"
PICTURE_ORANGE = "rgb(255,165,0)"
# The talk page's "This channel's messages" and its Disconnect at 1280 wide, and the side panel's
# composer row, which only an open conversation has.
CHANNEL_CHAT = (909, 272)
SIDE_BACK = (987, 98)
DISCONNECT = (864, 44)
SIDE_COMPOSER_ROW = "310x60+956+690"
# Where toasts show at the top of the window.
TOASTS = "460x36+410+0"


def last_seq(panel):
    requests = panel.requests()
    return requests[-1]["seq"] if requests else 0


def walk(road):
    # The sign-in's secrets live in the road's own keyring, so a restart finds the user signed in.
    session = DesktopSession(os.path.join(road.work, "desktop"))
    try:
        talk_in_the_side_panel(road, session)
        a_picture_from_the_file_dialog_goes_and_shows(road)
        a_send_held_without_answers_goes_once_after_a_restart(road, session)
        leaving_the_channel_closes_its_open_chat(road)
    finally:
        session.stop()


def talk_in_the_side_panel(road, session):
    panel = road.panel
    for bot in panel.bots():
        panel.control("DELETE", f"/bots/{bot['id']}")
    bob = next(a for a in panel.control("GET", "/state")["accounts"] if a["login"] == "bob")
    panel.control("POST", "/chat/messages", {"login": "bob", "scope": "private", "to": "alice",
                                             "body": "Can you send the gate photo?"})

    program = road.start_program(session.program_env())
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


def private_sends(panel, words, mark=0):
    return [r for r in panel.requests() if r.get("path") == SEND and r.get("seq", 0) > mark
            and (r.get("body") or {}).get("body") == words]


def pixels_of_colour(shot, region, colour):
    """How many pixels of `region` of a screenshot are near `colour`."""
    counted = subprocess.run(["convert", shot, "-crop", region, "+repage", "-fuzz", "10%", "-fill", "black",
                              "+opaque", colour, "-fill", "white", "-opaque", colour, "-format", "%[fx:mean*w*h]", "info:"],
                             capture_output=True, text=True)
    try:
        return int(float(counted.stdout.strip()))
    except ValueError:
        return -1


def a_picture_from_the_file_dialog_goes_and_shows(road):
    panel = road.panel
    program = road.program
    # An orange picture with a navy square: the colours the conversation must then show.
    picture = os.path.join(road.work, "gate.png")
    subprocess.run(["convert", "-size", "640x480", f"xc:{PICTURE_ORANGE}", "-fill", "navy", "-draw",
                    "rectangle 200,150 440,330", picture], check=True)
    before = road.shot("private-road-before-picture", whole=True)
    check(pixels_of_colour(before, SIDE_THREAD, PICTURE_ORANGE) < 500, "no orange picture in the conversation yet")
    mark = last_seq(panel)
    program.click(ATTACH)
    time.sleep(2.0)
    program.click(OPEN_GALLERY)
    time.sleep(2.0)
    road.shot("private-road-file-dialog", whole=True)
    # The desktop's file dialog (Qt's own when no desktop offers one): Ctrl+L takes a typed path.
    program.key("ctrl+l")
    time.sleep(0.5)
    program.key("ctrl+a")
    program.type(picture)
    program.key("Return")
    time.sleep(2.0)
    road.shot("private-road-photo-options", whole=True)
    program.click(PHOTO_CAPTION)
    program.type("The gate")
    program.click(SEND_PICTURE)
    sends = wait_for(lambda: [r for r in panel.requests() if r.get("path") == SEND and r.get("seq", 0) > mark
                              and r.get("status")], 20, "the picture's upload")
    form = {part["name"]: part for part in (sends[0].get("body") or {}).get("form", [])}
    image = form.get("image") or {}
    check(sends[0]["status"] in (200, 201), f"the panel stored the picture: {sends[0]['status']}")
    check(image.get("size", 0) > 0 and image.get("content_type", "").startswith("image/"),
          f"the upload carries the picture: {form}")
    check(form.get("body", {}).get("value") == "The gate" and form.get("scope", {}).get("value") == "private",
          f"the caption goes with it to the private conversation: {form}")
    shown = wait_for(lambda: pixels_of_colour(road.shot("private-road-picture-sent", whole=True), SIDE_THREAD,
                                              PICTURE_ORANGE) > 3000 or None, 15, "the picture in the conversation", step=0.5)
    print("the picture went as a multipart upload of", image.get("size"), "bytes and shows:", shown)


def held_texts(road):
    """What the program keeps of its held sends in its preferences ("" when none)."""
    try:
        with open(os.path.join(road.work, "program", "config", "zelmor", "zelmor", "preferences.ini")) as f:
            return "".join(line for line in f if "chat_held_texts" in line and "clientKey" in line)
    except OSError:
        return ""


def a_send_held_without_answers_goes_once_after_a_restart(road, session):
    panel = road.panel
    program = road.program
    words = "Photo after the restart"
    stored_before = sum(panel.control("GET", "/chat/state")["conversations"].values())
    # Sends stall unanswered until the program gives up on them, the first and every retry.
    panel.control("POST", "/next", {"match": {"method": "POST", "path": SEND}, "stall": True, "times": 50})
    program.click(SIDE_COMPOSER)
    program.type(words)
    program.key("Return")
    wait_for(lambda: private_sends(panel, words), 10, "the send to reach the panel")
    waiting = road.shot("private-road-waiting", whole=True)
    held = wait_for(lambda: held_texts(road), 40, "the send to be held for later", step=0.5)
    check(words in held, f"the held send keeps its words: {held}")
    # "No connection. This will be sent when there is one." over the top of the window.
    wait_for(lambda: pixels_changed(waiting, road.shot("private-road-held", whole=True), TOASTS) > 300, 5,
             "the toast that the send waits for a line", step=0.1)
    print("the stalled send is held:", held)

    program.close_window()
    code = program.wait_exit(30)
    check(code == 0, f"the program quit cleanly with the send held: {code}")
    panel.control("DELETE", "/next")
    check(not any(r.get("status") in (200, 201) for r in private_sends(panel, words)), "nothing was stored while stalled")

    mark = last_seq(panel)
    program = road.start_program(session.program_env())
    resize_window(program, 1280, 760)
    # Signed in still: the talk page asks for its channels without a sign-in.
    wait_for(lambda: any(r.get("path") == "/api/customer/v1/channels/sync" and r.get("seq", 0) > mark
                         for r in panel.requests()), 60, "the talk page after the restart", step=0.2)
    check(not any(r.get("path") == "/api/customer/v1/auth/login" and r.get("seq", 0) > mark for r in panel.requests()),
          "no sign-in was needed after the restart")
    time.sleep(3.0)
    program.click(FIRST_PRIVATE_ROW)
    wait_for(lambda: [r for r in private_sends(panel, words, mark) if r.get("status") in (200, 201)], 30,
             "the held send to go after the restart", step=0.2)
    # One more poll or two: it must not go again.
    time.sleep(12.0)
    answered = [r for r in private_sends(panel, words, mark) if r.get("status")]
    check(len(answered) == 1, f"the held send went once: {[(r['seq'], r['status']) for r in answered]}")
    stored_after = sum(panel.control("GET", "/chat/state")["conversations"].values())
    check(stored_after == stored_before + 1, f"the panel holds it once: {stored_before} -> {stored_after}")
    road.shot("private-road-held-gone", whole=True)
    print("after the restart the held send went once:", answered[0]["body"].get("client_key"))


def leaving_the_channel_closes_its_open_chat(road):
    program = road.program
    program.wait_traced("join.completed", 30)
    # Back to the side panel's list, then the channel's chat from the talk page.
    program.click(SIDE_BACK)
    time.sleep(1.5)
    listed = road.shot("private-road-list-again", whole=True)
    program.click(CHANNEL_CHAT)
    opened = wait_for(lambda: (lambda shot: shot if pixels_changed(listed, shot, SIDE_COMPOSER_ROW) > 500 else None)(
        road.shot("private-road-channel-chat", whole=True)), 10, "the channel's chat beside the talk page", step=0.3)
    tapped = now_ns()
    program.click(DISCONNECT)

    def closed():
        shot = road.shot("private-road-channel-left", whole=True)
        # Once the picture is taken: the page was gone by then.
        taken = now_ns()
        return taken if pixels_changed(opened, shot, SIDE_COMPOSER_ROW) > 500 else None
    seen = wait_for(closed, 10, "the channel's chat to close after leaving", step=0.05)
    left = [at for at, trace in program.stamped_traces() if at >= tapped and trace.get("what") == "lifecycle.phase"
            and trace.get("owner") == "leaveChannel" and trace.get("to") == "idle"]
    check(left, "the program left the channel")
    # The page checks every 2 s whether the channel is still the user's; a frame and the capture come on top.
    took = (seen - left[0]) / 1e9
    check(took <= 2.6, f"the channel's chat closed within about 2 s of leaving: {took:.2f} s")
    print(f"the channel's chat closed {took:.2f} s after the program left the channel "
          f"({(seen - tapped) / 1e9:.2f} s after the tap, at the latest)")


if __name__ == "__main__":
    sys.exit(drive(sys.argv[1], sys.argv[2], walk, "private-road",
                   "a private conversation at 1280 wide: the side panel's row, his message, opened, a reply stored"))
