#!/usr/bin/env python3
"""The bench table's goals: which statistic each goal is read against, and the ratio printed."""

import contextlib
import io
import os
import sys
import tempfile
import unittest
from unittest import mock

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from main_road_bench import Figures, goal_of, print_saved, ratio_to_goal  # noqa: E402
from inprocess_bench import figures_of  # noqa: E402

# Twenty values 1..20: median 10.5, p95 19, max 20.
SPREAD = [float(v) for v in range(20, 0, -1)]


class Goals(unittest.TestCase):
    def test_goals_are_read_against_their_statistic(self):
        cases = [
            # target, values, ratio (None: no goal to compare with)
            ("p95 <= 10 ms", SPREAD, 1.9),  # the 19th of 20, not the maximum
            ("p95 <= 10 ms", [4.0, 8.0], 0.8),
            ("<= 21 ms", SPREAD, 0.5),
            ("median <= 21 ms", SPREAD, 0.5),
            ("max <= 40 ms", SPREAD, 0.5),
            ("<= 10 %", [12.5], 1.25),
            ("<= 2 MB", [-1.0], -0.5),
            ("<= 0.5 %", [0.25], 0.5),
            ("<= 3000 (poll)", [1500.0], 0.5),
            ("no growth", [3.0], None),
            ("(before the answer)", [3.0], None),
            ("", [3.0], None),
            ("<= 0 ms", [3.0], None),
            ("p95 <= 25 ms", [], None),
        ]
        for target, values, expected in cases:
            with self.subTest(target=target, values=values[:3]):
                ratio = ratio_to_goal(values, target)
                if expected is None:
                    self.assertIsNone(ratio)
                else:
                    self.assertAlmostEqual(ratio, expected)

    def test_a_bare_limit_is_a_median_goal(self):
        self.assertEqual(goal_of("<= 300 ms"), ("median", 300.0))
        self.assertEqual(goal_of("p95 <= 60 ms"), ("p95", 60.0))
        self.assertIsNone(goal_of("no growth"))

    def test_the_table_prints_goal_and_verdict_beside_each_figure(self):
        figures = Figures("test")
        figures.add("cold start: first frame", "ms", [450.0, 440.0, None], "<= 300 ms")
        figures.add("press -> first packet", "ms", SPREAD, "p95 <= 25 ms")
        figures.add("not measured", "ms", [], "<= 10 ms")
        figures.add("no goal", "MB", [5.0], "")
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            figures.print()
        rows = {line.split("  ")[0].strip(): line for line in out.getvalue().splitlines()}
        self.assertRegex(rows["cold start: first frame (ms)"], r"<= 300 ms\s+\|\s+445\.0\s.*\s2\s+1\.48 missed \|$")
        self.assertRegex(rows["press -> first packet (ms)"], r"p95 <= 25 ms.*\s20\s+0\.76 met \|$")
        self.assertRegex(rows["not measured"], r"<= 10 ms\s+\|\s+-\s+-\s+-\s+0\s+- \|$")
        self.assertRegex(rows["no goal (MB)"], r"\s1\s+- \|$")


class SavedParts(unittest.TestCase):
    """scripts/bench saves each part's figures per build and prints them as one table."""

    def saved(self, folder, name, parts):
        path = os.path.join(folder, name)
        with mock.patch.dict(os.environ, {"ZELMOR_BENCH_FIGURES": path}), contextlib.redirect_stdout(io.StringIO()):
            for part in parts:
                part.print()
        return path

    def test_builds_stand_side_by_side_with_each_part_under_its_title(self):
        talk, call = Figures("push-to-talk"), Figures("call")
        talk.add("join", "ms", [300.0, 500.0], "<= 400 ms")
        call.add("ring -> ringing", "ms", [50.0], "<= 100 ms")
        call.add("debug only", "MB", [1.0], "")
        again = Figures("push-to-talk")
        again.add("join", "ms", [100.0], "<= 400 ms")
        fast = Figures("call")
        fast.add("ring -> ringing", "ms", [20.0], "<= 100 ms")
        with tempfile.TemporaryDirectory() as folder:
            # A part measured again replaces its earlier figures in the file. Saved call first (a part run on its own): the table keeps the roads' order.
            debug = self.saved(folder, "debug.json", [call, talk, again])
            release = self.saved(folder, "release.json", [fast])
            out = io.StringIO()
            with contextlib.redirect_stdout(out):
                print_saved([f"Debug={debug}", f"Release={release}"])
        lines = out.getvalue().splitlines()
        self.assertRegex(next(line for line in lines if "Debug" in line), r"Debug.*\|.*Release")
        self.assertLess(lines.index("[push-to-talk]"), lines.index("[call]"))
        rows = {line.split("  ")[0].strip(): line for line in lines}
        self.assertRegex(rows["join (ms)"], r"\|\s+100\.0\s.*\s1\s+0\.25 met \|\s+-\s+-\s+-\s+0\s+- \|$")
        self.assertRegex(rows["ring -> ringing (ms)"], r"0\.50 met \|\s+20\.0\s.*0\.20 met \|$")
        self.assertRegex(rows["debug only (MB)"], r"\s1\s+- \|\s+-\s+-\s+-\s+0\s+- \|$")


class InProcessFigures(unittest.TestCase):
    def test_figure_lines_of_repeated_runs_are_read_together(self):
        output = "\n".join([
            '1669: [ bench    ] thread of 10 000 messages: first frame 91.0 ms',
            '1669: [ figure   ] {"name": "first frame", "unit": "ms", "goal": "<= 100 ms", "values": [91.000]}',
            '1669: [ figure   ] {"name": "scroll step -> frame", "unit": "ms", "goal": "p95 <= 16.7 ms", '
            '"values": [2.500, 3.250]}',
            '1669: [ figure   ] {"name": "first frame", "unit": "ms", "goal": "<= 100 ms", "values": [104.500]}',
            '1674: [ figure   ] {"name": "album card", "unit": "ms", "goal": "", "values": []}',
        ])
        self.assertEqual(figures_of(output), [
            ("first frame", "ms", "<= 100 ms", [91.0, 104.5]),
            ("scroll step -> frame", "ms", "p95 <= 16.7 ms", [2.5, 3.25]),
            ("album card", "ms", "", []),
        ])


if __name__ == "__main__":
    unittest.main()
