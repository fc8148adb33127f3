#!/usr/bin/env python3
"""A call on the real zelmor program: the user is on the Dispatch channel when a call bot rings; the
call screen opens from the incoming-call watch and the ringtone plays; while it rings the user is in
the call's room yet hears and sends nothing; the slide answers, "One at a time" takes the call and
the channel is left; the bot's tone comes out of the program and the user's tone reaches the bot;
muting stops the user's packets; stepping out shows the ongoing-call bar, whose tap brings the one
call screen back; the bar's "Hang up" ends the call on the panel, the bar goes and the offered
channel's "Rejoin" joins it again and Space talks there; a second ring turned down with a reason tells the caller the
channel's name and plays the end sound, and it and a ring the caller ends leave the call's room; a group call's
screen follows the panel's join and leave controls. Between the two, the user calls Dave from his
profile, he answers, the channel is left, the sound goes both ways, End ends it and Rejoin rejoins.
Screenshots of each step land in
screenshots/call-road-*.
"""

import sys
import time

from zelmor_drive import check, drive, now_ns, Mouth, Ear, wait_for

ME = "Alice Archer"
CHANNEL = "ch-dispatch"
# Far from the ringtones and the end sound (the default ringtone reaches -22 dB at 660 Hz on the
# ear), so the ear tells the bot's tone from the call's own.
BOT_FREQ = 1750
# Where the default ringtone ("Two notes") and the end sound are loudest on the ear. The connected
# sound is the same two notes, so the ringtone's stop at the answer is left to the unit tests.
RINGTONE_FREQ, END_SOUND_FREQ = 740, 580
MOUTH_FREQ, MOUTH_VOLUME = 1000, 0.3
# On the 420 x 760 window: the slide's knob, and the active call's End and Mute buttons.
SLIDE_KNOB = (271, 598)
# With a channel to leave, the notice that says so pushes the controls down.
SLIDE_KNOB_ON_A_CHANNEL = (271, 634)
# The buttons' middle: they sit 16 px lower until the link's first reading brings the quality
# line, and this point hits them either way (the call's screen has no bar above it).
END = (113, 568)
MUTE = (210, 568)
# "Take the call" of the "One at a time" dialog; the ongoing-call bar and its "Hang up" at the top
# of the window; the "Rejoin" of the toast that offers the channel back.
TAKE_THE_CALL = (292, 440)
BAR = (120, 20)
BAR_HANG_UP = (370, 20)
REJOIN = (312, 44)
# "Decline and say why" with a channel to leave, and the sheet's first reason.
SAY_WHY = (210, 709)
FIRST_REASON = (210, 612)


def state_polls(panel, call_id):
    return [r for r in panel.requests() if r.get("path") == f"/api/customer/v1/calls/{call_id}/state"]


def in_channel(panel):
    room = panel.room(CHANNEL) or {}
    return any(p.get("login") == "alice" for p in room.get("peers", []))


def in_room(panel, room):
    """The user's peer in a room, or None."""
    return next((p for p in (panel.room(room) or {}).get("peers", []) if p.get("login") == "alice"), None)


def screens(program, since=0):
    return program.traced("call.screen_opened", since)


def walk(road):
    panel = road.panel
    for bot in panel.bots():
        panel.control("DELETE", f"/bots/{bot['id']}")
    panel.control("POST", "/calls/bots", {"login": "bob", "tone": {"freq": BOT_FREQ, "volume": 0.3}})

    program = road.start_program()
    road.sign_in("alice", "alice-demo-1")
    print("signed in")
    time.sleep(1.0)
    road.connect()
    wait_for(lambda: in_channel(panel), 10, "the user in the channel's room")
    print("on the channel")

    road.ear = Ear(BOT_FREQ)
    ring_ear, end_ear = Ear(RINGTONE_FREQ), Ear(END_SOUND_FREQ)
    road.mouth = Mouth(MOUTH_FREQ, MOUTH_VOLUME)
    road.mouth.start_tone()
    rang = time.monotonic()
    since = now_ns()
    call = panel.control("POST", "/calls/ring", {"from": "bob", "to": "alice"})
    call_id, call_room = call["call_id"], call["room"]
    opened = wait_for(lambda: screens(program, since), 8, "the call screen for the ringing call", step=0.1)[0]
    check(opened.get("call_id") == call_id and opened.get("incoming") is True, f"the ringing call's screen: {opened}")
    wait_for(lambda: state_polls(panel, call_id), 4, "the screen's first poll", step=0.1)
    print(f"the call screen opened {time.monotonic() - rang:.1f} s after the ring")
    check(panel.control("GET", "/calls")["calls"][0]["status"] == "ringing", "the call still rings before the answer")

    # While it rings the user is in the call's room, beside the caller's tone, yet nothing is heard
    # or sent: no tone on the output, no packet at the SFU or at the caller's ear.
    peer = wait_for(lambda: in_room(panel, call_room), 10, "the user in the call's room while it rings", step=0.05)
    ringing_since = now_ns()
    time.sleep(2.0)
    check(road.ear.first_steady_after(ringing_since) is None, "the caller's tone is not heard while it rings")
    sent = panel.control("POST", "/sfu/received", {"socket_id": peer["socket_id"]})["peers"][0]
    check(sent["producer_packets"] == 0 and sent["transport_rtp_bytes"] == 0, f"nothing sent while it rings: {sent}")
    ringing_ear = next(b for b in next(c for c in panel.control("GET", "/calls")["calls"] if c["call_id"] == call_id)["bots"]
                       if b.get("kind") == "listening")
    check(not (panel.stream_of(ringing_ear["id"], ME) or {}).get("packets"), "the caller hears nothing while it rings")
    print("in the call's room while it rings: nothing heard, nothing sent")
    check(ring_ear.first_steady_after(since) is not None, f"the ringtone on the output (loudest {ring_ear.loudest_db:.1f} dB)")
    print(f"the ringtone played, loudest {ring_ear.loudest_db:.1f} dB")
    road.shot("call-road-incoming")

    # The slide, pushed all the way up, asks "One at a time"; the call is taken.
    x, y = SLIDE_KNOB_ON_A_CHANNEL
    program.xdo("mousemove", str(x), str(y), "mousedown", "1")
    for step in range(1, 9):
        program.xdo("mousemove", str(x), str(y - 20 * step))
        time.sleep(0.03)
    program.xdo("mouseup", "1")
    time.sleep(0.8)
    road.shot("call-road-one-at-a-time")
    check(in_channel(panel), "still on the channel while asked")
    program.click(TAKE_THE_CALL)
    answered_at = time.monotonic_ns()

    def described():
        return next((c for c in panel.control("GET", "/calls")["calls"] if c["call_id"] == call_id), {})

    def status():
        return described().get("status")

    wait_for(lambda: status() == "answered", 5, "the panel to see the call answered", step=0.05)
    wait_for(lambda: not in_channel(panel), 5, "the channel left for the call", step=0.05)
    print("answered by the slide; the channel was left")
    time.sleep(0.5)
    road.shot("call-road-left-the-channel")
    wait_for(lambda: len(road.ear.loud_steps_after(answered_at)) >= 50, 10, "the bot's tone on the program's output")
    print(f"the bot's tone was heard, loudest {road.ear.loudest_db:.1f} dB")
    ear_bot = next(b for b in described()["bots"] if b.get("kind") == "listening")
    wait_for(lambda: (panel.stream_of(ear_bot["id"], ME) or {}).get("packets", 0) >= 50, 10, "the user's packets at the bot")
    print("the bot hears the user")

    program.click(MUTE)
    time.sleep(1.0)
    before = (panel.stream_of(ear_bot["id"], ME) or {}).get("packets", 0)
    time.sleep(2.0)
    after = (panel.stream_of(ear_bot["id"], ME) or {}).get("packets", 0)
    check(after - before <= 5, f"muted, the bot gets no packets ({after - before} in 2 s)")
    print("muted: no packets")
    road.shot("call-road-muted")

    # Step out: the bar. Its tap brings the one call screen back, never a second.
    stepped = now_ns()
    program.key("Escape")
    program.wait_traced("call.screen_closed", 3, since=stepped)
    wait_for(lambda: [t for t in program.traced("call.bar") if t.get("shown")], 3, "the ongoing-call bar")
    check(status() == "answered", "the call goes on after the step out")
    # The toasts at the top have gone by now.
    time.sleep(4.0)
    road.shot("call-road-bar")
    tapped = now_ns()
    program.click(BAR)
    back = wait_for(lambda: screens(program, tapped), 3, "the call screen from the bar")[0]
    check(back.get("call_id") == call_id and back.get("incoming") is False, f"the bar's screen: {back}")
    time.sleep(0.8)
    program.click(BAR)
    time.sleep(1.0)
    check(len(screens(program, tapped)) == 1, "a tap where the bar stood opens no second call screen")
    road.shot("call-road-back-from-the-bar")
    stepped = now_ns()
    program.key("Escape")
    program.wait_traced("call.screen_closed", 3, since=stepped)

    # "Hang up" on the bar: over on the panel, the bar gone, the channel offered back.
    time.sleep(0.5)
    hung = now_ns()
    program.click(BAR_HANG_UP)
    wait_for(lambda: status() not in ("ringing", "answered"), 5, "the call to end on the panel", step=0.05)
    print("ended from the bar:", status())
    wait_for(lambda: [t for t in program.traced("call.bar", hung) if not t.get("shown")], 3, "the bar to go")
    time.sleep(1.5)
    road.shot("call-road-offered-back")
    check(not in_channel(panel), "not back on the channel before Rejoin")
    program.click(REJOIN)
    wait_for(lambda: in_channel(panel), 15, "Rejoin to join the channel again")
    print("rejoined", CHANNEL)
    time.sleep(1.0)
    road.shot("call-road-rejoined")
    place_a_call_from_the_profile(road)
    talk_on_the_channel_again(road)

    # A second ring, turned down with the first reason: the caller is told the channel's name.
    since = now_ns()
    second = panel.control("POST", "/calls/ring", {"from": "bob", "to": "alice"})["call_id"]
    wait_for(lambda: screens(program, since), 8, "the call screen for the second ring", step=0.1)
    time.sleep(1.0)
    program.click(SAY_WHY)
    time.sleep(1.0)
    road.shot("call-road-say-why")
    turned_down = now_ns()
    program.click(FIRST_REASON)
    declined = wait_for(lambda: next((c for c in panel.control("GET", "/calls")["calls"]
                                      if c["call_id"] == second and c["status"] == "declined"), None),
                        5, "the second call declined on the panel", step=0.05)
    check(declined.get("decline_reason") == "I am in Dispatch.", f"the reason the caller is told: {declined}")
    print("declined:", declined.get("decline_reason"))
    program.wait_traced("call.screen_closed", 5, since=since)
    check(in_channel(panel), "a declined call leaves the channel alone")
    wait_for(lambda: end_ear.first_steady_after(turned_down, steps=5), 3, "the end sound on the output")
    print(f"the end sound played, loudest {end_ear.loudest_db:.1f} dB")
    ring_ear.close()
    end_ear.close()
    wait_for(lambda: in_room(panel, declined["room"]) is None, 5, "the declined call's room left", step=0.05)

    # A third ring, ended by the caller while it rings: the screen closes and the room is left.
    since = now_ns()
    third = panel.control("POST", "/calls/ring", {"from": "bob", "to": "alice"})
    wait_for(lambda: in_room(panel, third["room"]), 10, "the user in the third call's room while it rings", step=0.05)
    closing = now_ns()
    panel.control("POST", f"/calls/{third['call_id']}/peer", {"login": "bob", "action": "end"})
    program.wait_traced("call.screen_closed", 5, since=closing)
    wait_for(lambda: in_room(panel, third["room"]) is None, 5, "the room of the call the caller ended left", step=0.05)
    print("a ring the caller ended: the screen closed and its room was left")

    # A group call rings: its list follows the panel's join and leave controls (the pictures show
    # the rows), and the caller's end closes the screen.
    since = now_ns()
    group = panel.control("POST", "/calls/ring", {"from": "bob", "to": ["alice", "dave"]})["call_id"]
    opened = wait_for(lambda: screens(program, since), 8, "the call screen for the group call", step=0.1)[0]
    check(opened.get("call_id") == group, f"the group call's screen: {opened}")
    for action, shot in (("join", "call-road-group-dave-joined"), ("leave", "call-road-group-dave-left")):
        mark = max((r["seq"] for r in panel.requests()), default=0)
        panel.control("POST", f"/calls/{group}/peer", {"login": "dave", "action": action})
        # Two polls of the screen after the change, and a moment to draw.
        wait_for(lambda: len([r for r in state_polls(panel, group) if r["seq"] > mark]) >= 2, 5,
                 f"the screen's polls after dave's {action}", step=0.1)
        time.sleep(0.5)
        road.shot(shot)
    closing = now_ns()
    panel.control("POST", f"/calls/{group}/peer", {"login": "bob", "action": "end"})
    program.wait_traced("call.screen_closed", 5, since=closing)
    print("the group call's screen followed the panel and closed at its end")


def talk_on_the_channel_again(road):
    """Back on the channel after a call, Space talks there again: the floor is granted and a
    listening bot on the channel gets the user's tone."""
    panel, program = road.panel, road.program
    ear = panel.control("POST", "/bots", {"kind": "listening", "channel_id": CHANNEL, "name": "Ear"})
    wait_for(lambda: panel.stream_of(ear["id"], ME), 10, "the channel's listening bot to take the user's stream")
    # Held until the floor is granted (slow on a loaded machine), then two seconds more.
    pressed = now_ns()
    program.xdo("keydown", "space")
    try:
        answer = program.wait_traced("floor.press_answered", 10, since=pressed)
        check('"granted"' in str(answer.get("answer")), f"the floor granted to Space: {answer}")
        time.sleep(2.0)
    finally:
        program.xdo("keyup", "space")
    wait_for(lambda: (panel.room(CHANNEL) or {}).get("floor", {}).get("holder") is None, 5, "the floor to be released")
    stream = wait_for(lambda: (s := panel.stream_of(ear["id"], ME)) and s.get("packets", 0) >= 50 and s, 5,
                      "the user's packets at the channel's bot")
    print(f"Space talked on {CHANNEL} again: {stream['packets']} packets at its bot")
    panel.control("DELETE", f"/bots/{ear['id']}")


# The Users tab, its "Branch hq" list with Dave's row, his profile's "Call" and the launcher's
# "Call" (the question stands over the list once the profile has closed).
USERS_TAB = (123, 720)
BRANCH_LIST = (222, 92)
DAVES_ROW = (150, 158)
PROFILE_CALL = (309, 284)
CONFIRM_CALL = (358, 438)
TALK_TAB = (210, 690)


def place_a_call_from_the_profile(road):
    """The user calls Dave from his profile: the call rings at the panel, the bot answers, the
    channel is left for the call, the sound goes both ways; End ends it on the panel and Rejoin
    puts the user back on the channel."""
    panel, program = road.panel, road.program
    panel.control("POST", "/calls/bots", {"login": "dave", "answer": "manual", "tone": {"freq": BOT_FREQ, "volume": 0.3}})
    check(in_channel(panel), "on the channel before calling")
    # The toasts at the top have gone by now.
    time.sleep(2.0)
    for point in (USERS_TAB, BRANCH_LIST, DAVES_ROW):
        program.click(point)
        time.sleep(1.5)
    road.shot("call-road-daves-profile")
    program.click(PROFILE_CALL)
    time.sleep(1.5)
    road.shot("call-road-call-dave")
    since = now_ns()
    known = {c["call_id"] for c in panel.control("GET", "/calls")["calls"]}
    program.click(CONFIRM_CALL)
    wait_for(lambda: [line for seen, line in program.stamped_lines() if seen >= since and "Showing /call" in line], 10,
             "the call screen for the placed call", step=0.1)
    placed = wait_for(lambda: next((c for c in panel.control("GET", "/calls")["calls"] if c["call_id"] not in known),
                                   None), 5, "the placed call on the panel")
    check(placed["status"] == "ringing", f"the placed call rings: {placed}")
    # A sanitized build on a loaded machine takes a while to draw the new screen.
    time.sleep(2.5)
    road.shot("call-road-calling-dave")
    check(in_channel(panel), "still on the channel while it rings")
    print("placed a call to Dave from his profile; it rings")

    def status():
        return next(c for c in panel.control("GET", "/calls")["calls"] if c["call_id"] == placed["call_id"])

    answered = now_ns()
    panel.control("POST", f"/calls/{placed['call_id']}/peer", {"login": "dave", "action": "answer"})
    wait_for(lambda: not in_channel(panel), 10, "the channel left for the answered call", step=0.05)
    time.sleep(0.3)
    road.shot("call-road-dave-answered")
    wait_for(lambda: len(road.ear.loud_steps_after(answered)) >= 50, 10, "Dave's tone on the program's output")
    ear_bot = next(b for b in status()["bots"] if b.get("kind") == "listening")
    wait_for(lambda: (panel.stream_of(ear_bot["id"], ME) or {}).get("packets", 0) >= 50, 10, "the user's packets at Dave's bot")
    print("Dave answered: the channel was left and the sound goes both ways")

    # "Left Dispatch to take this call" goes first, so that the offer to go back comes at the top.
    time.sleep(max(0.0, 5.0 - (now_ns() - answered) / 1e9))
    program.click(END)
    wait_for(lambda: status()["status"] not in ("ringing", "answered"), 8, "the placed call to end on the panel", step=0.05)
    time.sleep(1.5)
    road.shot("call-road-placed-call-over")
    program.click(REJOIN)
    wait_for(lambda: in_channel(panel), 15, "Rejoin after the placed call")
    print("ended with End; Rejoin joined", CHANNEL, "again")
    # Back to the talk page.
    program.click(TALK_TAB)
    time.sleep(1.0)


def main():
    return drive(sys.argv[1], sys.argv[2], walk, "call-road", "the call road holds")


if __name__ == "__main__":
    sys.exit(main())
