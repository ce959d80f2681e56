#!/usr/bin/env python3
"""The globals check itself: on small trees, what it reports and what it lets through."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_globals import check  # noqa: E402

CASES = [
    # (name, file text, allow-list of lib/a.cpp, the problems expected: substrings, one per problem)
    ("listed global", "int g_count = 0;\n", {"g_count"}, []),
    ("unlisted global", "int g_count = 0;\n", set(), ["lib/a.cpp:1:"]),
    ("atomic pointer global", "std::atomic<Context*> g_context{nullptr};\n", set(), ["lib/a.cpp:1:"]),
    ("constant", "static constexpr int s_limit = 4;\nconst int g_x = 1;\n", set(), []),
    ("stale entry", "int g_count = 0;\n", {"g_count", "g_gone"}, ["allowed `g_gone` matches nothing"]),
    ("entry whose file has none", "int plain = 0;\n", {"g_count"}, ["allowed `g_count` matches nothing"]),
]


class CheckGlobals(unittest.TestCase):
    def test_cases(self):
        for name, text, allowed, expected in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                os.mkdir(os.path.join(root, "lib"))
                with open(os.path.join(root, "lib", "a.cpp"), "w", encoding="utf-8") as file:
                    file.write(text)
                problems = check(root, {"lib/a.cpp": allowed} if allowed else {})
                self.assertEqual(len(problems), len(expected), problems)
                for problem, part in zip(problems, expected):
                    self.assertIn(part, problem)

    def test_entry_for_a_missing_file(self):
        with tempfile.TemporaryDirectory() as root:
            problems = check(root, {"lib/moved.cpp": {"g_count"}})
            self.assertEqual(len(problems), 1, problems)
            self.assertIn("lib/moved.cpp: allowed `g_count`", problems[0])


if __name__ == "__main__":
    unittest.main()
