# shellcheck shell=bash
# Helpers for the shell end-to-end tests (sourced; they run inside a desktop started by session.sh).

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

pass() { echo "ok: $*"; }

now_ms() {
    local t=${EPOCHREALTIME/./}
    echo $((t / 1000))
}

# wait_until SECONDS COMMAND...: polls COMMAND until it succeeds; fails after SECONDS.
wait_until() {
    local deadline=$(($(now_ms) + $1 * 1000))
    shift
    until "$@" > /dev/null 2>&1; do
        (($(now_ms) > deadline)) && return 1
        sleep 0.05
    done
}

require_session() {
    [[ -n ${QUILLO_E2E_SESSION_DIR:-} && -n ${DISPLAY:-} ]] || fail "not inside a session.sh desktop"
}

# The tray host's panel window (trayer docks icons into it).
tray_panel() {
    xwininfo -root -tree | awk '/\("panel" "trayer"\)/ && !found { print $1; found = 1 }'
}

# The window of a tray icon of WM class CLASS docked in the tray host, if any.
tray_icon_of() {
    local panel
    panel=$(tray_panel)
    [[ -n $panel ]] || return 1
    xwininfo -tree -id "$panel" | awk -v class="\"$1\")" 'index($0, class) && !found { print $1; found = 1 } END { exit !found }'
}

# show_log: prints Quillo's log ($work/quillo.log) to stderr.
# shellcheck disable=SC2154 # (work: the sourcing script's temporary folder)
show_log() {
    echo "--- quillo's log" >&2
    cat "$work/quillo.log" >&2
}

# start_standin STANDIN: starts the stand-in backend on a free port (its pid in standin_pid, its
# port in port, its output in $work) and points Quillo's services at it.
start_standin() {
    "$1" --port 0 > "$work/standin.out" 2> "$work/standin.log" &
    # shellcheck disable=SC2034 # (for the sourcing script, which stops it)
    standin_pid=$!
    wait_until 20 grep -q '^quillo-standin listening on' "$work/standin.out" || fail "the stand-in backend did not start"
    port=$(awk '{ print $NF }' "$work/standin.out")
    export QUILLO_BACKEND_URL=http://127.0.0.1:$port
    export QUILLO_AUTH_URL=http://127.0.0.1:$port
    export QUILLO_AUTH_KEY=e2e-anon-key
    export QUILLO_ANALYTICS_HOST=http://127.0.0.1:$port
    export QUILLO_ANALYTICS_KEY=e2e-analytics-key
}
