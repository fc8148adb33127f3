#!/usr/bin/env python3
"""A server that no longer knows the user's session, as after its restart: the real zelmor program,
joined to a channel, ends the sign-in once and shows the sign-in page, and closing the window still
quits with 0. A start whose session did not outlive the program (this road runs without a keyring,
so the tokens lived in memory while the signed-in flags were saved) ends the sign-in once and
opens on the sign-in page, never on the talk page.

    forgotten_session_test.py ROOT ZELMOR_BINARY     (inside scripts/with-test-env)
"""

import sys
import time

from zelmor_drive import check, drive, wait_for

SIGN_IN_PAGE = "/server_setup"
SIGNED_OUT = "Signed out: the stored sign-in may no longer enter"
GONE = "The stored session's secrets are gone"


def shown(program, since):
    """The paths the router showed from line `since` on."""
    out = []
    for _, line in program.stamped_lines()[since:]:
        if "zelmor.route: Showing " in line:
            out.append(line.rsplit("Showing ", 1)[1].strip())
    return out


def sign_outs(program, since):
    return sum(SIGNED_OUT in line for _, line in program.stamped_lines()[since:])


def quit_cleanly(program, when):
    program.close_window()
    code = program.wait_exit(20)
    output = program.output()
    check(code is not None, f"the program quits when its window is closed {when}")
    check(code == 0, f"the program exits with 0 {when}, not {code}:\n{output[-3000:]}")
    for fault in ("Segmentation fault", "AddressSanitizer", "terminate called", "stack overflow"):
        check(fault not in output, f"no {fault} {when}:\n{output[-3000:]}")


def signed_out_once(program, since, when):
    wait_for(lambda: SIGN_IN_PAGE in shown(program, since), 15, f"the sign-in page {when}", step=0.1)
    # Whatever was still under way (renewals, the socket's retries) has time to ask again.
    time.sleep(3.0)
    check(sign_outs(program, since) == 1, f"one sign-out {when}, not {sign_outs(program, since)}")
    paths = shown(program, since)
    check(paths[-1] == SIGN_IN_PAGE, f"the sign-in page stays {when}: {paths}")
    check(paths.count(SIGN_IN_PAGE) <= 2, f"the router settles {when}: {paths}")


def walk(road):
    panel = road.panel

    # Joined to a channel when the server forgets the session.
    program = road.start_program(state="joined")
    road.sign_in("alice", "alice-demo-1")
    time.sleep(1.0)
    road.connect()
    since = len(program.stamped_lines())
    panel.control("POST", "/sessions/forget", {"login": "alice"})
    signed_out_once(program, since, "while joined")
    quit_cleanly(program, "after the sign-out while joined")
    print("a session forgotten while joined ends on the sign-in page")

    # Signed in, closed, started again: the flags were saved, the tokens were not.
    program = road.start_program(state="restarted")
    # The sign-in waits for the talk page's channel request: the first run's must not count.
    panel.control("DELETE", "/requests")
    road.sign_in("alice", "alice-demo-1")
    time.sleep(1.0)
    quit_cleanly(program, "after signing in")
    program = road.start_program(state="restarted")
    signed_out_once(program, 0, "at a start without the session's secrets")
    check("/ptt" not in shown(program, 0), f"the talk page never opens without a token: {shown(program, 0)}")
    check(any(GONE in line for _, line in program.stamped_lines()), "the start says why it signed out")
    quit_cleanly(program, "after the sign-out at the start")
    print("a start without the session's secrets opens on the sign-in page")


def main():
    return drive(sys.argv[1], sys.argv[2], walk, "forgotten-session", "a forgotten session signs out once")


if __name__ == "__main__":
    sys.exit(main())
