#!/usr/bin/env bash
# The built application on a real desktop: it starts against the stand-in backend, docks its icon in
# the tray host, tells of a newer version at launch and answers "Check for Updates…", answers a second
# start (with garbage arguments, and while it is busy), opens its menu window when the tray host goes
# and docks again when one comes back, and quits from its tray menu, cleanly.
# Its menu's items are pressed by name on the accessibility bus (ATSPI_PRESS, atspi_press.cpp).
#   test_app_tray.sh QUILLO QUILLO_STANDIN ATSPI_PRESS
set -u
if [[ ${1:-} == --help || ${1:-} == -h ]]; then
    awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"
    exit 0
fi
here=$(dirname "$(readlink -f "$0")")
# shellcheck source=tests/e2e/e2e_lib.sh
. "$here/e2e_lib.sh"
require_session
quillo=${1:?path of the quillo executable}
standin=${2:?path of the quillo-standin executable}
atspi_press=${3:?path of the atspi_press tool}

work=$(mktemp -d)
app_pid=
standin_pid=
trayer_pid=
cleanup() {
    [[ -n $app_pid ]] && kill -CONT "$app_pid" 2> /dev/null && kill "$app_pid" 2> /dev/null
    [[ -n $standin_pid ]] && kill "$standin_pid" 2> /dev/null
    [[ -n $trayer_pid ]] && kill "$trayer_pid" 2> /dev/null
    wait 2> /dev/null
    rm -rf "$work"
}
trap cleanup EXIT
running() {
    local state
    state=$(ps -o stat= -p "$1") && [[ $state != Z* ]]
}
start_standin "$standin"
export QUILLO_UPDATE_FEED_URL=http://127.0.0.1:$port/updates/feed.json
script_feed() {
    curl -fsS -o /dev/null -X POST -H 'Content-Type: application/json' -d "$1" \
        "http://127.0.0.1:$port/__control/updates" || fail "the stand-in took no feed script"
}
feed_reads() { curl -fsS "http://127.0.0.1:$port/__state/updates" | sed -n 's/.*"reads": *\([0-9]*\).*/\1/p'; }
# Quillo's visible windows of this title, one id a line.
windows_named() { xdotool search --onlyvisible --name "^$1\$" 2> /dev/null; }
update_window_shown() { [[ -n $(windows_named 'Software Update') ]]; }
update_window_gone() { [[ -z $(windows_named 'Software Update') ]]; }
close_update_window() {
    local window
    window=$(windows_named 'Software Update' | head -n 1)
    xdotool windowactivate --sync "$window" 2> /dev/null; xdotool windowfocus --sync "$window" key Escape
    wait_until 5 update_window_gone || fail "the update window did not close on Escape"
}
script_feed '{"version": "99.0.0", "url": "https://quillo.example/download"}'

"$quillo" 2> "$work/quillo.log" &
app_pid=$!
wait_until 30 grep -q '^Quillo ready' "$work/quillo.log" || { show_log; fail "Quillo did not report ready"; }
wait_until 20 tray_icon_of Quillo || { show_log; fail "no Quillo icon docked in the tray host"; }
icon=$(tray_icon_of Quillo)
pass "started; tray icon $icon docked in the tray host"

# The launch-time check speaks up when a newer version exists.
wait_until 20 update_window_shown || { show_log; fail "the launch-time check did not show the newer version"; }
close_update_window
pass "the launch-time check showed the newer version"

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
sleep 3 # a negative check: the second start must still be waiting after this while
running "$busy_pid" || { cat "$work/busy.log" >&2; kill -CONT "$app_pid"; fail "the second start did not wait for the busy first one"; }
kill -CONT "$app_pid"
wait "$busy_pid"
busy_rc=$?
((busy_rc == 0)) || { cat "$work/busy.log" >&2; fail "the second start beside a busy first one exited with $busy_rc"; }
grep -q '^Quillo ready' "$work/busy.log" && { cat "$work/busy.log" >&2; fail "the second start became a second Quillo"; }
wait_until 10 grep -q 'Received a quillo: link' "$work/quillo.log" ||
    { show_log; fail "the busy first one did not take the link once it was back"; }
pass "a second start waited for the busy first one and handed its link over"

# A first one that stays stopped past the wait: the second start gives up, and says why on the screen
# (a start from the desktop's menu has no terminal), then exits 1 once the message is closed.
kill -STOP "$app_pid"
"$quillo" > "$work/stuck.out" 2> "$work/stuck.log" &
stuck_pid=$!
stuck_message() { xdotool search --all --onlyvisible --pid "$stuck_pid" --name '^Quillo$' 2> /dev/null | head -n 1; }
give_up() {
    cat "$work/stuck.log" >&2
    kill "$stuck_pid" 2> /dev/null
    kill -CONT "$app_pid"
    fail "$1"
}
wait_until 30 grep -q 'did not answer' "$work/stuck.log" || give_up "the second start did not say why it gave up"
wait_until 10 stuck_message || give_up "the second start gave up without a word on the screen"
message=$(stuck_message)
xdotool windowactivate --sync "$message" 2> /dev/null; xdotool key --window "$message" Return
wait "$stuck_pid"
stuck_rc=$?
kill -CONT "$app_pid"
((stuck_rc == 1)) || { cat "$work/stuck.log" >&2; fail "the second start beside a stopped first one exited with $stuck_rc"; }
running "$app_pid" || { show_log; fail "the first instance died"; }
pass "a second start that could not hand over said why on the screen"

# A click on the icon, then the menu's item NAME pressed by name once the application lists its open
# menu on the accessibility bus, as a screen reader's user chooses it; done once the menu closed.
choose_in_tray_menu() {
    xdotool mousemove --window "$icon" 11 11 click 1
    "$atspi_press" "$app_pid" "$1" --menu || { show_log; fail "no \"$1\" to press in an open tray menu"; }
}

# "Check for Updates…" answers even when there is nothing new.
script_feed '{"reset": true}'
choose_in_tray_menu 'Check for Updates…'
wait_until 10 update_window_shown || { show_log; fail "Check for Updates… showed nothing"; }
[[ $(feed_reads) -ge 1 ]] || fail "the menu's check did not read the feed"
close_update_window
pass "Check for Updates… showed its answer"

# The tray host goes: Quillo opens its menu window (wider than any tray icon); a new host comes: the
# icon docks in it and the window goes.
# The dashboard is titled Quillo too: only a window that came after the host went counts.
menu_window() {
    local window width
    for window in $(windows_named Quillo); do
        [[ " $quillo_windows_before " == *" $window "* ]] && continue
        width=$(xdotool getwindowgeometry "$window" | awk '/Geometry:/ { split($2, size, "x"); print size[1] }')
        ((width >= 200)) && { echo "$window"; return 0; }
    done
    return 1
}
no_menu_window() { ! menu_window; }
session_trayer=$(awk '$3 == "trayer" { print $1 }' "$QUILLO_E2E_SESSION_DIR/pids")
[[ -n $session_trayer ]] || fail "the session recorded no tray host"
quillo_windows_before=$(windows_named Quillo | tr '\n' ' ')
kill "$session_trayer"
wait_until 10 menu_window || { show_log; fail "no menu window once the tray host went"; }
pass "the tray host went; the menu window $(menu_window) opened"
trayer --edge bottom --align right --widthtype request --height 24 --SetDockType true --SetPartialStrut true \
    --transparent false --tint 0x303030 > "$work/trayer.log" 2>&1 &
trayer_pid=$!
wait_until 20 tray_icon_of Quillo || { show_log; fail "the icon did not dock in the new tray host"; }
wait_until 10 no_menu_window || { show_log; fail "the menu window stayed once the tray was back"; }
icon=$(tray_icon_of Quillo)
pass "a new tray host came; icon $icon docked again and the menu window closed"

# Quit from the tray menu.
exited() { ! running "$app_pid"; }
xdotool mousemove --window "$icon" 11 11 click 1
"$atspi_press" "$app_pid" Quit --menu --within 10 > /dev/null 2>&1 ||
    exited || { show_log; fail "no \"Quit\" to press in an open tray menu"; }
wait_until 10 exited || { show_log; fail "Quillo did not quit from its tray menu"; }
wait "$app_pid"
app_rc=$?
app_pid=
((app_rc == 0)) || { show_log; fail "Quillo exited with $app_rc after Quit"; }
tray_icon_of Quillo > /dev/null && fail "the tray icon outlived the application"
pass "quit from the tray menu with exit code 0"
