#!/usr/bin/env bash
# The sanitizer lane: builds, in a build tree of its own ($QUILLO_BUILD_DIR/asan, by default
# build/asan), only the tests labelled sanitize (the code that reads outside input,
# e2e_app_first_run, which runs the application itself on a private desktop: a new user's first
# run read by a screen reader, a fix, a dictation, a quit, and e2e_shortcuts_press_x11, the X11
# shortcuts' grabs changed while a press is delivered) and what they need, with
# AddressSanitizer and UndefinedBehaviorSanitizer, and runs them. Any sanitizer report fails the
# test (the options are set per test by cmake/QuilloTest.cmake). CMake preset "asan".
#   scripts/sanitize.sh [CTEST_OPTION...]   e.g. -R json, to run only some
set -euo pipefail
if [[ ${1:-} == --help || ${1:-} == -h ]]; then
    awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"
    exit 0
fi
root=$(dirname "$(dirname "$(readlink -f "$0")")")
build=${QUILLO_BUILD_DIR:-$root/build}/asan

# Debug: unoptimised code builds faster and gives the reports exact lines.
cmake -S "$root" --preset asan -B "$build" > /dev/null
ninja -C "$build" sanitize_tests
cd "$build"
ctest -L sanitize --output-on-failure --no-tests=error -j "$(nproc)" "$@"
