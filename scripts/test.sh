#!/usr/bin/env bash
# Installs the packages, checks the formatting, builds, and runs every test: the unit and component
# tests (offscreen), the sanitizer lane (scripts/sanitize.sh), the Debian package (made, unpacked and
# checked; with QUILLO_CI_INSTALL=1 as root also installed and purged), then the end-to-end tests, each
# of which starts its own private desktop (tests/e2e/session.sh). Exits non-zero if anything fails.
set -uo pipefail
here=$(dirname "$(readlink -f "$0")")
root=$(dirname "$here")
build=${QUILLO_BUILD_DIR:-$root/build}

"$here/install-deps.sh" || exit 1
status=0
echo "=== formatting"
"$here/format.sh" --check || status=1
"$here/build.sh" || exit 1

cd "$build" || exit 1
echo "=== unit and component tests"
ctest -LE 'e2e|package' --output-on-failure --no-tests=error -j "$(nproc)" || status=1
echo "=== sanitizer lane (AddressSanitizer, UndefinedBehaviorSanitizer)"
"$here/sanitize.sh" || status=1
echo "=== package"
ctest -L package --output-on-failure --no-tests=error || status=1
echo "=== end-to-end tests"
ctest -L e2e --output-on-failure --no-tests=error || status=1

if ((status)); then
    echo "test: FAILED" >&2
else
    echo "test: all passed"
fi
exit $status
