#!/usr/bin/env python3
"""Chat figures of the real zelmor program on loopback, driven as in the chat road: send -> the
echo drawn -> the stored tick drawn on Dispatch's chat; a send the panel never answers, held, then
sent again once the line is back; tapping a conversation in the chats tab until its page stands
still (first opening and again); resident memory before and after 100 openings. Reported, never
asserted; printed with the shared table (scripts/bench prints every part as one table).

What is drawn is read straight from the X server (a few ms a look), and the keys and taps go
through XTest from this process, so the moment of a key and the frame it brought share one clock.

    chat_road_bench.py ROOT ZELMOR_BINARY [SENDS]     (inside scripts/with-test-env)
"""

import os
import signal
import subprocess
import sys
import time

from main_road_bench import Figures, ms
from zelmor_drive import Failure, Road, ScreenWatch, MARK_AS_READ, clock_offset_ns, wait_for, wall_to_monotonic_ns
from chat_road_test import BACK, CHANNEL, CHANNEL_CHAT, COMPOSER, HISTORY, SEND

# The message list of a conversation page at the road's 420 x 760, between its bar and the
# prepared messages over the composer.
LIST = (0, 80, 420, 560)
PIXEL = 4  # bytes a pixel in the screen's 24-bit depth
# The composer's field, where a typed letter shows.
COMPOSER_FIELD = (40, 710, 280, 34)
# The rows of the chats tab (BACK from a conversation lands there): the channel, the group, the
# team, the branch and the two private conversations of the demo seed.
ROWS = [(200, 94), (200, 167), (200, 240), (200, 312), (200, 387), (200, 462)]
OPENINGS = int(os.environ.get("ZELMOR_BENCH_OPENINGS", "100"))
# The program gives a text send this long before it holds it.
SEND_LIMIT_S = 20.0
# The channel's chat lets one message go every few seconds.
SEND_PAUSE_S = 3.5


def differing_rows(before, after, width):
    line = width * PIXEL
    return [y for y in range(len(after) // line) if before[y * line:(y + 1) * line] != after[y * line:(y + 1) * line]]


def mark_box(before, after, width):
    """Where a new own message's mark (sending, then the tick) is: the bottom right corner of what
    changed, as (x0, y0, x1, y1) in the region; None when nothing did."""
    rows = differing_rows(before, after, width)
    if not rows:
        return None
    bottom = rows[-1]
    line = width * PIXEL
    right = 0
    for y in range(max(0, bottom - 30), bottom + 1):
        a, b = before[y * line:(y + 1) * line], after[y * line:(y + 1) * line]
        for x in range(width - 1, right, -1):
            if a[x * PIXEL:(x + 1) * PIXEL] != b[x * PIXEL:(x + 1) * PIXEL]:
                right = x
                break
    return max(0, right - 40), max(0, bottom - 26), right + 1, bottom + 1


def crop(pixels, width, box):
    x0, y0, x1, y1 = box
    line = width * PIXEL
    return b"".join(pixels[y * line + x0 * PIXEL:y * line + x1 * PIXEL] for y in range(y0, y1))


def sends_of(panel, since_seq=0):
    return [r for r in panel.requests() if r.get("path") == SEND and r.get("seq", 0) > since_seq]


def last_seq(panel):
    requests = panel.requests()
    return requests[-1]["seq"] if requests else 0


def one_send(road, watch, text, offset, echo, stored, at_panel, letter):
    program, panel = road.program, road.panel
    # The control: the text's first key until its letter is drawn in the composer.
    before = watch.grab(COMPOSER_FIELD)
    pressed = watch.press(text[0])
    drawn = watch.changes(COMPOSER_FIELD, before, 0.2, 3)
    if drawn:
        letter.append(ms(drawn[0] - pressed))
    program.type(text[1:])
    time.sleep(0.4)
    mark = last_seq(panel)
    before = watch.grab(LIST)
    pressed = watch.press("Return")
    frames = watch.frames(LIST, before, 1.0, 8)
    if not frames:
        raise Failure(f'nothing drawn after sending "{text}"')
    sent = wait_for(lambda: [r for r in sends_of(panel, mark) if r.get("status")], 10, "the send at the panel")[0]
    echo.append(ms(frames[0][0] - pressed))
    at_panel.append(ms(wall_to_monotonic_ns(sent["at"], offset) - pressed))
    final = frames[-1][1]
    box = mark_box(before, final, LIST[2])
    done = crop(final, LIST[2], box)
    # The first frame whose mark looks as it does at the end: the tick.
    ticked = next(at for at, pixels in frames if crop(pixels, LIST[2], box) == done)
    stored.append(ms(ticked - pressed))


def held_send(road, text, offset, line_back_to_sent, held_to_sent):
    """A send the panel takes and never answers: the program holds it once its limit passes and
    sends it again after the next history read; answers when it went again."""
    program, panel = road.program, road.panel
    panel.control("POST", "/next", {"match": {"method": "POST", "path": SEND}, "stall": True, "times": 1})
    program.type(text)
    time.sleep(0.4)
    mark = last_seq(panel)
    program.key("Return")
    stalled = wait_for(lambda: sends_of(panel, mark), 10, "the stalled send at the panel")[0]
    key = (stalled.get("body") or {}).get("client_key")
    stalled_at = wall_to_monotonic_ns(stalled["at"], offset)
    again = wait_for(lambda: [r for r in sends_of(panel, stalled["seq"]) if (r.get("body") or {}).get("client_key") == key
                              and r.get("status")], SEND_LIMIT_S + 15, "the held send to go again", step=0.1)[0]
    again_at = wall_to_monotonic_ns(again["at"], offset)
    # The line is back for the program at its first history read after it gave the send up.
    reads = [wall_to_monotonic_ns(r["at"], offset) for r in panel.requests() if r.get("path") == HISTORY
             and r.get("status") == 200 and (r.get("body") or {}).get("channel_id") == CHANNEL]
    back = [at for at in reads if stalled_at + SEND_LIMIT_S * 1e9 <= at <= again_at]
    if back:
        line_back_to_sent.append(ms(again_at - back[0]))
    held_to_sent.append(ms(again_at - stalled_at) - SEND_LIMIT_S * 1000)


def open_and_back(road, watch, row, first_frame, still):
    program = road.program
    before = watch.grab(LIST)
    tapped = watch.click(row)
    changed = watch.changes(LIST, before, 0.5, 8)
    if changed:
        first_frame.append(ms(changed[0] - tapped))
        still.append(ms(changed[-1] - tapped))
    program.click(BACK)
    time.sleep(0.8)


def run(root, binary, sends):
    figures = Figures("chat")
    echo, stored, at_panel, line_back, held_extra, letter = [], [], [], [], [], []
    first_open, again_open, first_frame, again_frame = [], [], [], []
    rss, trend = {}, []
    with Road(root, binary) as road:
        try:
            panel = road.panel
            for bot in panel.bots():
                panel.control("DELETE", f"/bots/{bot['id']}")
            program = road.start_program()
            offset = clock_offset_ns()
            road.sign_in("alice", "alice-demo-1")
            wait_for(lambda: any(r.get("path", "").endswith("/get_notices") for r in panel.requests()), 20,
                     "the announcements to be fetched", step=0.1)
            time.sleep(2.0)
            program.click(MARK_AS_READ)
            time.sleep(3.0)
            rss["signed in"] = program.rss_kb() / 1024
            road.connect()
            time.sleep(1.5)
            watch = ScreenWatch(road.xvfb.display)
            program.click(CHANNEL_CHAT)
            time.sleep(3.0)
            program.click(COMPOSER)
            # ZELMOR_BENCH_PERF=FILE records where the sends' time goes (perf report -i FILE).
            profile = os.environ.get("ZELMOR_BENCH_PERF")
            perf = subprocess.Popen(["perf", "record", "-q", "-g", "-o", profile, "-p", str(program.process.pid)],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) if profile else None
            for n in range(sends):
                one_send(road, watch, f"bench message {n + 1}", offset, echo, stored, at_panel, letter)
                time.sleep(SEND_PAUSE_S)
            if perf:
                perf.send_signal(signal.SIGINT)
                perf.wait(30)
            for n in range(int(os.environ.get("ZELMOR_BENCH_HELD", "3"))):
                held_send(road, f"Held message {n + 1}", offset, line_back, held_extra)
                time.sleep(SEND_PAUSE_S)
            program.click(BACK)
            time.sleep(2.0)
            for n in range(OPENINGS):
                first = n < len(ROWS)
                open_and_back(road, watch, ROWS[n % len(ROWS)], first_frame if first else again_frame,
                              first_open if first else again_open)
                if n + 1 == 2 * len(ROWS):
                    rss["after two rounds"] = program.rss_kb() / 1024
                if (n + 1) % (2 * len(ROWS)) == 0:
                    trend.append(f"{n + 1}: {program.rss_kb() / 1024:.1f}")
            time.sleep(3.0)
            rss["after the openings"] = program.rss_kb() / 1024
            watch.close()
        except Failure as failure:
            print(f"FAILED: {failure}; the screen: {road.shot('chat-bench-failure')}", file=sys.stderr)
            if road.program:
                print("\n".join(road.program.output().splitlines()[-40:]), file=sys.stderr)
    figures.add("key -> letter drawn in the composer (control)", "ms", letter, "")
    figures.add("send -> echo drawn", "ms", echo, "<= 16 ms")
    figures.add("send -> at the panel", "ms", at_panel, "")
    figures.add("send -> stored tick drawn", "ms", stored, "<= 150 ms")
    figures.add("held send: line back -> sent again", "ms", line_back, "")
    figures.add("held send: given up -> sent again", "ms", held_extra, "")
    figures.add("tap a conversation -> first frame, first", "ms", first_frame, "")
    figures.add("tap a conversation -> first frame, again", "ms", again_frame, "")
    figures.add("tap a conversation -> page still, first", "ms", first_open, "<= 100 ms")
    figures.add("tap a conversation -> page still, again", "ms", again_open, "<= 100 ms")
    figures.add("resident memory, signed in (chat)", "MB", [rss.get("signed in")], "")
    figures.add(f"resident memory after {OPENINGS} openings", "MB", [rss.get("after the openings")], "")
    figures.add_growth(f"memory grown over openings {2 * len(ROWS) + 1}-{OPENINGS}", rss.get("after two rounds"),
                       rss.get("after the openings"))
    figures.notes.append("resident MB by openings: " + ", ".join(trend))
    figures.notes.append(f"the openings cycle through the demo's {len(ROWS)} conversations; a page stands still "
                         "after 0.5 s without a change, so its 300 ms slide counts")
    figures.print()
    return 0 if echo else 1


def main():
    root, binary = sys.argv[1], sys.argv[2]
    sends = int(sys.argv[3]) if len(sys.argv) > 3 else 20
    return run(root, binary, sends)


if __name__ == "__main__":
    sys.exit(main())
