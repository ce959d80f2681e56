#!/usr/bin/env bash
# Installs the packages, builds, and runs Quillo against the local stand-in backend (no hosted service
# needed). The stand-in listens on 127.0.0.1:8787 (QUILLO_STANDIN_PORT to change; a free port is taken
# if that one is busy) and stops when Quillo exits. Arguments are passed on to Quillo.
set -uo pipefail
here=$(dirname "$(readlink -f "$0")")
root=$(dirname "$here")
build=${QUILLO_BUILD_DIR:-$root/build}

"$here/install-deps.sh" || exit 1
"$here/build.sh" || exit 1

if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} && ${QT_QPA_PLATFORM:-} != offscreen ]]; then
    echo "run-app: Quillo needs a desktop session (neither DISPLAY nor WAYLAND_DISPLAY is set)" >&2
    exit 1
fi
[[ -n ${DISPLAY:-} ]] || echo "run-app: no X11 display: global shortcuts and text services will be off" >&2

work=$(mktemp -d)
standin_pid=
# shellcheck disable=SC2317 # (called by the EXIT trap)
cleanup() {
    [[ -n $standin_pid ]] && kill "$standin_pid" 2> /dev/null && wait "$standin_pid" 2> /dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Starts the stand-in on port $1; sets port to the one it listens on.
start_standin() {
    : > "$work/standin.out"
    "$build/tools/standin/quillo-standin" --port "$1" > "$work/standin.out" 2>> "$work/standin.log" &
    standin_pid=$!
    while kill -0 "$standin_pid" 2> /dev/null; do
        port=$(sed -n 's/^quillo-standin listening on //p' "$work/standin.out")
        [[ -n $port ]] && return 0
        sleep 0.05
    done
    standin_pid=
    return 1
}
start_standin "${QUILLO_STANDIN_PORT:-8787}" || start_standin 0 || {
    cat "$work/standin.log" >&2
    echo "run-app: the stand-in backend did not start" >&2
    exit 1
}
echo "run-app: stand-in backend on http://127.0.0.1:$port"

export QUILLO_BACKEND_URL=http://127.0.0.1:$port
export QUILLO_AUTH_URL=http://127.0.0.1:$port
export QUILLO_ANALYTICS_HOST=http://127.0.0.1:$port
export QUILLO_AUTH_KEY=${QUILLO_AUTH_KEY:-standin-anon-key}
export QUILLO_ANALYTICS_KEY=${QUILLO_ANALYTICS_KEY:-standin-analytics-key}
"$build/quillo/quillo" "$@"
exit $?
