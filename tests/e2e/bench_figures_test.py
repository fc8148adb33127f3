#!/usr/bin/env python3
"""The bench table's goals: which statistic each goal is read against, and the ratio printed."""

import contextlib
import io
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from main_road_bench import Figures, goal_of, ratio_to_goal  # noqa: E402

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
        self.assertRegex(rows["cold start: first frame (ms)"], r"\s445\.0\s.*<= 300 ms\s+1\.48 missed$")
        self.assertRegex(rows["press -> first packet (ms)"], r"p95 <= 25 ms\s+0\.76 met$")
        self.assertRegex(rows["not measured"], r"<= 10 ms\s+-$")
        self.assertRegex(rows["no goal (MB)"], r"\s-$")


if __name__ == "__main__":
    unittest.main()
