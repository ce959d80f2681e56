#!/usr/bin/env python3
"""The workarounds check itself: on small trees, what it reports and what it lets through."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_workarounds import check  # noqa: E402

TEST = "class T : public QObject {\nprivate slots:\n    void holdsIt() {}\n};\n"

CASES = [
    # (name, the comment in quillo/a.cpp, the problems expected: substrings, one per problem)
    ("guarded", "// WORKAROUND: Lib 1.2 fails. Without it\n// tst_a::holdsIt fails.\n", []),
    ("guarded by a script", "# WORKAROUND: Lib 1.2 fails; test_b.sh fails without it.\n", []),
    ("said unguarded", "// WORKAROUND: Lib 1.2 fails; no test guards it.\n", []),
    ("no test", "// WORKAROUND: Lib 1.2 fails.\n", ["names no test"]),
    ("no version", "// WORKAROUND: Lib fails; tst_a::holdsIt fails without it.\n", ["no library version"]),
    ("gone function", "// WORKAROUND: Lib 1.2 fails; tst_a::renamed fails without it.\n", ["has no test renamed"]),
    ("gone program", "// WORKAROUND: Lib 1.2 fails; tst_gone::holdsIt fails without it.\n", ["no test program"]),
    ("name past the comment", "// WORKAROUND: Lib 1.2 fails.\nint x; // tst_a::holdsIt\n", ["names no test"]),
]


class CheckWorkarounds(unittest.TestCase):
    def test_cases(self):
        for name, text, expected in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                for folder in ("quillo", "tests/a"):
                    os.makedirs(os.path.join(root, folder))
                for path, content in (("quillo/a.cpp", text), ("tests/a/tst_a.cpp", TEST),
                                      ("tests/a/test_b.sh", "true\n")):
                    with open(os.path.join(root, path), "w", encoding="utf-8") as file:
                        file.write(content)
                problems = check(root)
                self.assertEqual(len(problems), len(expected), problems)
                for problem, part in zip(problems, expected):
                    self.assertIn(part, problem)


if __name__ == "__main__":
    unittest.main()
