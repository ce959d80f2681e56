#!/usr/bin/env bash
# The built application on a real desktop: it starts against the stand-in backend, docks its icon in
# the tray host, answers a second start (with garbage arguments, and while it is busy) and quits from
# its tray menu, cleanly.
#   test_app_tray.sh QUILLO QUILLO_STANDIN
set -u
here=$(dirname "$(readlink -f "$0")")
# shellcheck source=tests/e2e/e2e_lib.sh
. "$here/e2e_lib.sh"
require_session
quillo=${1:?path of the quillo executable}
standin=${2:?path of the quillo-standin executable}

work=$(mktemp -d)
app_pid=
standin_pid=
cleanup() {
    [[ -n $app_pid ]] && kill -CONT "$app_pid" 2> /dev/null && kill "$app_pid" 2> /dev/null
    [[ -n $standin_pid ]] && kill "$standin_pid" 2> /dev/null
    wait 2> /dev/null
    rm -rf "$work"
}
trap cleanup EXIT
running() {
    local state
    state=$(ps -o stat= -p "$1") && [[ $state != Z* ]]
}
show_log() {
    echo "--- quillo's log" >&2
    cat "$work/quillo.log" >&2
}

"$standin" --port 0 > "$work/standin.out" 2> "$work/standin.log" &
standin_pid=$!
wait_until 20 grep -q '^quillo-standin listening on' "$work/standin.out" || fail "the stand-in backend did not start"
port=$(awk '{ print $NF }' "$work/standin.out")
export QUILLO_BACKEND_URL=http://127.0.0.1:$port
export QUILLO_AUTH_URL=http://127.0.0.1:$port
export QUILLO_AUTH_KEY=e2e-anon-key
export QUILLO_ANALYTICS_HOST=http://127.0.0.1:$port
export QUILLO_ANALYTICS_KEY=e2e-analytics-key

"$quillo" 2> "$work/quillo.log" &
app_pid=$!
wait_until 30 grep -q '^Quillo ready' "$work/quillo.log" || { show_log; fail "Quillo did not report ready"; }
wait_until 20 tray_icon_of Quillo || { show_log; fail "no Quillo icon docked in the tray host"; }
icon=$(tray_icon_of Quillo)
pass "started; tray icon $icon docked in the tray host"

# A second start hands its arguments to the running one and leaves at once; the first carries on.
timeout 20 "$quillo" '--no-such-option' '%%garbage%%' $'\x01' > "$work/second.out" 2> "$work/second.log"
second_rc=$?
((second_rc == 0)) || { cat "$work/second.log" >&2; fail "the second start exited with $second_rc"; }
running "$app_pid" || { show_log; fail "the first instance died when the second started"; }
wait_until 10 grep -qi 'ignored.*argument' "$work/quillo.log" ||
    { show_log; fail "the first instance did not log the second start's arguments as ignored"; }
pass "second start answered and exited 0"

# While the first one is busy (stopped for 3 s) a second start waits for it and hands over; it never
# takes the first one's place, with shortcuts of its own.
kill -STOP "$app_pid"
timeout 20 "$quillo" 'quillo://auth?state=busy' > "$work/busy.out" 2> "$work/busy.log" &
busy_pid=$!
sleep 3
running "$busy_pid" || { cat "$work/busy.log" >&2; kill -CONT "$app_pid"; fail "the second start did not wait for the busy first one"; }
kill -CONT "$app_pid"
wait "$busy_pid"
busy_rc=$?
((busy_rc == 0)) || { cat "$work/busy.log" >&2; fail "the second start beside a busy first one exited with $busy_rc"; }
grep -q '^Quillo ready' "$work/busy.log" && { cat "$work/busy.log" >&2; fail "the second start became a second Quillo"; }
wait_until 10 grep -q 'Received a quillo: link' "$work/quillo.log" ||
    { show_log; fail "the busy first one did not take the link once it was back"; }
pass "a second start waited for the busy first one and handed its link over"

# Quit as a user would: click the icon, then the menu's last item ("Quit") by keyboard. The menu is
# built again about a second after start, closing one that is open then: the user clicks again.
visible_windows() { xdotool search --onlyvisible --class Quillo 2> /dev/null | sort; }
menu_shown() { [[ -n $(comm -13 <(echo "$before") <(visible_windows)) ]]; }
exited() { ! running "$app_pid"; }
for attempt in 1 2 3; do
    before=$(visible_windows)
    xdotool mousemove --window "$icon" 11 11 click 1
    if ! wait_until 5 menu_shown; then
        echo "no menu after the click (attempt $attempt)"
        continue
    fi
    xdotool key Up Return
    wait_until 5 exited && break
    echo "the menu took no keys (attempt $attempt)"
done
exited || { show_log; fail "Quillo did not quit from its tray menu"; }
wait "$app_pid"
app_rc=$?
app_pid=
((app_rc == 0)) || { show_log; fail "Quillo exited with $app_rc after Quit"; }
tray_icon_of Quillo > /dev/null && fail "the tray icon outlived the application"
pass "quit from the tray menu with exit code 0"
