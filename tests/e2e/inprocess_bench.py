#!/usr/bin/env python3
"""The chat figures measured inside a test process (the `bench` tests that print figure lines):
a 10 000-message conversation's first frame and scrolling, the chats tab's first frame from the
cache and its scrolling, a picture batch of ten until its album card shows. Runs them through
ctest in a build, REPEATS times each, and prints their figures with the shared table (scripts/bench
prints every part as one table).

    inprocess_bench.py BUILD_DIR [REPEATS]     (inside scripts/with-test-env)
"""

import json
import os
import re
import subprocess
import sys

from main_road_bench import Figures

TESTS = ("^(ThreadBench.FirstFrameScrollingAndMemory|ChatsTabBench.FiveHundredConversations"
         "|PictureBatchBench.TenLargePicturesFromPickToArrived)$")
# ctest -V puts the test's number before each line of its output.
FIGURE = re.compile(r"\[ figure   \] (\{.*\})\s*$")


def figures_of(output):
    """The figure lines of a test output, in the order first seen: [(name, unit, goal, values)],
    the values of a figure printed more than once (repeated runs) together."""
    found = {}
    for line in output.splitlines():
        match = FIGURE.search(line)
        if not match:
            continue
        figure = json.loads(match.group(1))
        name = figure["name"]
        if name not in found:
            found[name] = (name, figure["unit"], figure["goal"], [])
        found[name][3].extend(figure["values"])
    return list(found.values())


def main():
    build = sys.argv[1]
    repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    command = ["ctest", "--test-dir", build, "-R", TESTS, "-V", "--timeout", "600", "--repeat", f"until-fail:{repeats}"]
    # The simulated panels the tests share out, as scripts/run-ctest gives them.
    resources = os.path.join(build, "test-resources.json")
    if os.path.exists(resources):
        command += ["--resource-spec-file", resources]
    run = subprocess.run(command, capture_output=True, text=True)
    figures = Figures("chat, in the test process")
    for name, unit, goal, values in figures_of(run.stdout):
        figures.add(name, unit, values, goal)
    if run.returncode != 0:
        figures.notes.append(f"ctest ended with {run.returncode}: some tests did not run to the end")
        print(run.stdout[-3000:], file=sys.stderr)
    figures.notes.append("offscreen, without the program's start; a figure line per run of each test")
    figures.print()
    return 0 if figures.rows else 1


if __name__ == "__main__":
    sys.exit(main())
