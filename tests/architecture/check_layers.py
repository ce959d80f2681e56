#!/usr/bin/env python3
"""Every quoted include in quillo/ must name a header of the file's own library or of one below it."""
import os
import re
import sys

# Folder -> the folders whose headers it may include (besides its own), bottom up.
BELOW = {
    "foundation": [],
    "platform": ["foundation"],
    "platform/null": ["platform", "foundation"],
    "platform/linux": ["platform/null", "platform", "foundation"],
    "platform/fake": ["platform", "foundation"],
    "textservices": ["platform", "foundation"],
    "session": ["platform", "foundation"],
    "shortcuts": ["platform", "foundation"],
    "analytics": [],
    "ui": ["platform", "foundation"],
    "prompts": ["ui", "textservices", "session", "platform", "foundation"],
    "prompts/editor-helper": ["prompts"],
    "settings": ["ui", "shortcuts", "session", "textservices", "platform", "foundation"],
    "voice": ["ui", "textservices", "platform", "foundation"],
    "onboarding": ["prompts", "voice", "settings", "ui", "shortcuts", "session", "textservices", "platform",
                   "foundation"],
    "shell": ["onboarding", "prompts", "voice", "settings", "ui", "shortcuts", "session", "textservices", "analytics",
              "platform", "foundation", "platform/linux"],
}

# Single headers a folder may include from a folder not below it, and why.
ALSO = {
    # The analytics client stands apart, but writes its files as every other store does.
    "analytics": {"SafeFile.h"},
}

root = sys.argv[1]
owner = {}
for folder in BELOW:
    path = os.path.join(root, folder)
    for name in os.listdir(path):
        if name.endswith(".h"):
            owner.setdefault(name, []).append(folder)

problems = []
for folder, allowed in BELOW.items():
    path = os.path.join(root, folder)
    for name in sorted(os.listdir(path)):
        if not name.endswith((".h", ".cpp")):
            continue
        for number, line in enumerate(open(os.path.join(path, name), encoding="utf-8"), 1):
            match = re.match(r'\s*#\s*include\s+"([^"]+)"', line)
            if not match:
                continue
            header = match.group(1)
            if "/" in header or ".." in header:
                problems.append(f"{folder}/{name}:{number}: include by path: {header}")
                continue
            homes = owner.get(header)
            if not homes:
                continue  # generated (moc, ui) or a system header in quotes
            if folder in homes:
                continue
            # The shell may include the Linux back-ends only from its entry point.
            if "platform/linux" in homes and folder == "shell" and name != "main.cpp":
                problems.append(f"{folder}/{name}:{number}: {header} is a Linux back-end; only main.cpp picks them")
                continue
            if not any(home in allowed for home in homes) and header not in ALSO.get(folder, set()):
                problems.append(f"{folder}/{name}:{number}: {header} belongs to {'/'.join(homes)}, above {folder}")

if set(os.listdir(root)) - set(BELOW) - {"CMakeLists.txt", "platform"}:
    problems.append("folders without a layer: " + ", ".join(sorted(set(os.listdir(root)) - set(BELOW) - {"CMakeLists.txt"})))
for problem in problems:
    print(problem)
print(f"{len(problems)} layer problem(s)")
sys.exit(1 if problems else 0)
