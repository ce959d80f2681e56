#!/usr/bin/env bash
# Runs Quillo's tests. Exits non-zero if anything fails.
#
#   scripts/test.sh            everything, as CI does (.ci/run): installs the packages
#                              (scripts/install-deps.sh), checks the formatting, builds, and runs the
#                              unit and component tests (offscreen), the sanitizer lane, the Debian
#                              package test (with QUILLO_CI_INSTALL=1 as root it also installs and
#                              purges the package) and the end-to-end tests, each in a private desktop
#                              of its own (tests/e2e/session.sh)
#   scripts/test.sh LANE...    only those lanes, in this order, without installing packages:
#     --format                 clang-format and shellcheck (scripts/format.sh --check)
#     --unit                   builds; the unit and component tests
#     --sanitize               the sanitizer lane (scripts/sanitize.sh), in a build tree of its own
#     --package                builds; the Debian package test
#     --e2e                    builds; the end-to-end tests
#   -R REGEX                   with lanes: only the tests whose names match (as ctest -R)
#
# QUILLO_BUILD_DIR chooses the build tree (default ./build). QUILLO_E2E_JOBS runs that many end-to-end tests
# at once (default 1); each has a desktop, buses, keyring, sound server, home and stand-in port of its own.
set -uo pipefail
here=$(dirname "$(readlink -f "$0")")
root=$(dirname "$here")
build=${QUILLO_BUILD_DIR:-$root/build}

usage() { awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; }

declare -A lanes=()
only=()
while (($#)); do
    case $1 in
        --help | -h)
            usage
            exit 0
            ;;
        --format | --unit | --sanitize | --package | --e2e) lanes[${1#--}]=1 ;;
        -R)
            [[ $# -ge 2 ]] || {
                echo "test: -R needs a pattern" >&2
                exit 2
            }
            only=(-R "$2")
            shift
            ;;
        *)
            echo "test: unknown option '$1' (scripts/test.sh --help lists them)" >&2
            exit 2
            ;;
    esac
    shift
done
all=0
if ((${#lanes[@]} == 0)); then
    all=1
    ((${#only[@]} == 0)) || {
        echo "test: -R goes with a lane (--unit, --e2e, ...)" >&2
        exit 2
    }
    lanes=([format]=1 [unit]=1 [sanitize]=1 [package]=1 [e2e]=1)
    "$here/install-deps.sh" || exit 1
fi

status=0
if [[ -n ${lanes[format]:-} ]]; then
    echo "=== formatting"
    "$here/format.sh" --check || status=1
fi
if [[ -n ${lanes[unit]:-}${lanes[package]:-}${lanes[e2e]:-} ]]; then
    "$here/build.sh" || exit 1
fi

if [[ -n ${lanes[unit]:-} ]]; then
    echo "=== unit and component tests"
    (cd "$build" && ctest -LE 'e2e|package' --output-on-failure --no-tests=error -j "$(nproc)" "${only[@]}") ||
        status=1
fi
if [[ -n ${lanes[sanitize]:-} ]]; then
    echo "=== sanitizer lane (AddressSanitizer, UndefinedBehaviorSanitizer)"
    "$here/sanitize.sh" "${only[@]}" || status=1
fi
if [[ -n ${lanes[package]:-} ]]; then
    echo "=== package"
    (cd "$build" && ctest -L package --output-on-failure --no-tests=error "${only[@]}") || status=1
fi
if [[ -n ${lanes[e2e]:-} ]]; then
    echo "=== end-to-end tests"
    # One at a time: four at once under load (eight cores, eight busy processes beside) was not
    # green; the application's own deadlines (a copy chord's 500 ms, the web editor's start) went by.
    e2e_jobs=${QUILLO_E2E_JOBS:-1}
    (cd "$build" && ctest -L e2e --output-on-failure --no-tests=error -j "$e2e_jobs" "${only[@]}") || status=1
fi

if ((status)); then
    echo "test: FAILED" >&2
elif ((all)); then
    echo "test: all passed"
else
    echo "test: passed (${!lanes[*]})"
fi
exit $status
