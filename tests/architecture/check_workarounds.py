#!/usr/bin/env python3
"""Code kept for a library's fault says how to prove it unneeded: every `WORKAROUND:` comment names the
library's version and the test that fails without it, as `tst_file::testFunction` (a test program under
tests/ that has that function) or a `test_*.sh` script under tests/, or says that no test guards it."""
import os
import re
import sys

SOURCES = (".h", ".cpp", ".sh", ".cmake", "CMakeLists.txt")
FOLDERS = ("quillo", "tests", "bench", "tools", "scripts", "cmake")
MARK = "WORKAROUND:"
COMMENT = re.compile(r"^\s*(//|#)")
VERSION = re.compile(r"\b\d+\.\d+")
TEST_FUNCTION = re.compile(r"\b(tst_\w+)::(\w+)")
TEST_SCRIPT = re.compile(r"\b(test_\w+\.sh)\b")
UNGUARDED = "no test guards it"


def comment_block(lines, start):
    """The comment that begins on line `start` (0-based) with the mark, as one text."""
    style = COMMENT.match(lines[start]).group(1)
    block = [lines[start]]
    for line in lines[start + 1:]:
        match = COMMENT.match(line)
        if not match or match.group(1) != style:
            break
        block.append(line)
    return " ".join(line.strip().lstrip("/#").strip() for line in block)


def test_files(root):
    """Test file name -> its text, for every file under tests/."""
    found = {}
    for folder, _, names in os.walk(os.path.join(root, "tests")):
        for name in names:
            if name.startswith(("tst_", "test_")):
                with open(os.path.join(folder, name), encoding="utf-8") as file:
                    found[name] = file.read()
    return found


def check(root):
    """The problems found in the sources under `root`."""
    tests = test_files(root)
    problems = []
    for top in FOLDERS:
        for folder, _, names in os.walk(os.path.join(root, top)):
            for name in sorted(names):
                if not name.endswith(SOURCES):
                    continue
                path = os.path.join(folder, name)
                where = os.path.relpath(path, root)
                with open(path, encoding="utf-8") as file:
                    lines = file.read().split("\n")
                for number, line in enumerate(lines):
                    if MARK not in line or not COMMENT.match(line):
                        continue
                    text = comment_block(lines, number)
                    at = f"{where}:{number + 1}"
                    if not VERSION.search(text):
                        problems.append(f"{at}: the workaround names no library version")
                    named = False
                    for program, function in TEST_FUNCTION.findall(text):
                        named = True
                        source = tests.get(program + ".cpp")
                        if source is None:
                            problems.append(f"{at}: no test program {program} under tests/")
                        elif not re.search(r"\bvoid\s+" + function + r"\s*\(", source):
                            problems.append(f"{at}: {program} has no test {function}")
                    for script in TEST_SCRIPT.findall(text):
                        named = True
                        if script not in tests:
                            problems.append(f"{at}: no test script {script} under tests/")
                    if not named and UNGUARDED not in text:
                        problems.append(f"{at}: the workaround names no test that fails without it "
                                        f"(tst_file::testFunction), nor says \"{UNGUARDED}\"")
    return problems


if __name__ == "__main__":
    found = check(sys.argv[1])
    for problem in found:
        print(problem)
    print(f"{len(found)} workaround(s) that cannot be proved unneeded")
    sys.exit(1 if found else 0)
