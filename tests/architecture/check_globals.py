#!/usr/bin/env python3
"""Process-wide objects are made and handed out by the composition root (main.cpp, QuilloApp): a library
declares no singleton accessor (`static T& shared()`, `static T* instance()`), no installer
(`setShared`, `setInstance`), no mutable global (`T* g_x = ...`, `bool g_x`, `static T* s_x`) and no
mutable static inside a function or class (`static int counter = 0;`, `static T* const x = new T`: one
object for the whole process all the same). Constants (`static const`, `static constexpr`) are fine.
The few that remain are listed below with the reason they stay; a new one fails the build, and so does an
entry of the list that no longer matches anything (it would let a new global of that name in unseen)."""
import os
import re
import sys

# The composition root: the entry point and the object graph it builds.
ROOT = {"shell/main.cpp", "shell/QuilloApp.h", "shell/QuilloApp.cpp"}

# file -> what it may declare, and why.
ALLOWED = {
    # Xlib reports errors to one C callback: the active trap is found through a global.
    "platform/linux/X11ErrorTrap.cpp": {"g_current"},
    # libatspi puts its bus connections on a main context through one C function: the replacement
    # finds the worker thread's context through a global (the library's own state is process-wide),
    # and counts there what it redirected, so the worker can tell whether the library calls it.
    "platform/linux/AtspiWorker.cpp": {"g_atspiContext", "g_redirectedSetups"},
    # A signal handler can only write to a descriptor it finds through a global.
    "platform/linux/QuitSignals.cpp": {"g_pipe"},
    # Captured from every layer; the root installs the real client, the default is a null one.
    "foundation/Analytics.h": {"shared", "setShared"},
    "foundation/Analytics.cpp": {"g_shared", "g_null"},
    # The settings store of the user's file, read from every layer.
    "foundation/UserDefaults.h": {"standard", "setStandard"},
    "foundation/UserDefaults.cpp": {"g_standard", "g_revisions"},
    # Read-only after start-up (tests shorten them).
    "foundation/Timings.h": {"setCurrent"},
    "foundation/Timings.cpp": {"g_timings"},
    # The analytics client: one worker thread and one queue file per process.
    "analytics/AnalyticsSDK.h": {"shared"},
    # One set-up facade per project key and process; the shared facade behind `shared`.
    "analytics/AnalyticsSDK.cpp": {"g_apiKeysLock", "keys", "instance"},
    # Facts about the device and the application, set once by the root, read by the worker thread.
    "analytics/AnalyticsEnvironment.cpp": {"g_lock", "g_screenProvider", "g_appInfo", "g_versionStore",
                                           "g_lastScreenSize"},
    # Queue file names unique across the process's queues.
    "analytics/AnalyticsFileBackedQueue.cpp": {"g_counter"},
    # The sound module is loaded once and never unloaded; its C entry point hands out its one backend.
    "platform/linux/QtAudioInput.cpp": {"backend"},
    "platform/linux/QtAudioModule.cpp": {"backend"},
    # One alert on the desktop at a time and the one-time offer, whichever capture notices the want.
    "textservices/AccessibilityPermissionAlert.cpp": {"open", "offered"},
    # The analytics client is set up once per process (it is process-wide itself, see above).
    "shell/AppDelegate.cpp": {"setupLock", "done"},
    # Editor socket names unique within the process.
    "prompts/WebViewWrapper.cpp": {"counter"},
    # The prompt list last decoded, keyed by the stored value's revision (unique in the process).
    "prompts/UserPromptsManager.cpp": {"last"},
}

# A constant table (`static const T& f()`) is no process-wide object.
ACCESSOR = re.compile(r"^\s*static\s+[A-Z][\w:<>]*\s*[&*]\s*(\w+)\s*\(\s*\)")
INSTALLER = re.compile(r"^\s*static\s+void\s+(set(?:Shared|Instance|Current|Standard))\s*\(")
# A variable at namespace scope named as a global (g_/s_), of any type but a constant.
GLOBAL = re.compile(r"^(?:static\s+)?(?:inline\s+)?(?!(?:static|inline|const|constexpr)\b)[A-Za-z_][\w:<>,* ]*?[\s*&>]+((?:g|s)_\w+)\s*(?:=|;|\{|\[)")
MEMBER = re.compile(r"^\s+static\s+(?:inline\s+)?[A-Z][\w:<>]*\s*\*\s*((?:g|s)_\w+)\s*(?:=|;)")
# A mutable static inside a function or a class (a declaration, not a static member function).
LOCAL = re.compile(r"^\s+static\s+(?:inline\s+)?(?!const\b|constexpr\b)[A-Za-z_][\w:]*(?:<[^;()]*>)?"
                   r"(?:\s*[*&])*\s*(?:const\s+)?(\w+)\s*(?:=|;|\{)")


def check(root, allowed_by_file):
    """The problems found under `root`, given what each file may declare."""
    problems = []
    matched = set()
    for folder, _, names in os.walk(root):
        relative = os.path.relpath(folder, root)
        for name in sorted(names):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.normpath(os.path.join(relative, name)).replace(os.sep, "/")
            if path in ROOT:
                continue
            allowed = allowed_by_file.get(path, set())
            with open(os.path.join(folder, name), encoding="utf-8") as file:
                lines = file.readlines()
            for number, line in enumerate(lines, 1):
                for pattern in (ACCESSOR, INSTALLER, GLOBAL, MEMBER, LOCAL):
                    match = pattern.match(line)
                    if match and match.group(1) in allowed:
                        matched.add((path, match.group(1)))
                    elif match:
                        problems.append(f"{path}:{number}: a process-wide object outside the composition root: "
                                        f"{line.strip()}")
    # A stale entry would let a new global of the same name in unseen.
    for path, names in sorted(allowed_by_file.items()):
        for name in sorted(names):
            if (path, name) not in matched:
                problems.append(f"{path}: allowed `{name}` matches nothing there: remove it from the list")
    return problems


if __name__ == "__main__":
    found = check(sys.argv[1], ALLOWED)
    for problem in found:
        print(problem)
    print(f"{len(found)} global(s) outside the composition root")
    sys.exit(1 if found else 0)
