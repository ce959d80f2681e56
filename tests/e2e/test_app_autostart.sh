#!/usr/bin/env bash
# Launch at login on a real desktop: the autostart entry Quillo writes, for an executable whose path
# holds spaces, is run by the desktop's own XDG autostart runner as at the start of a session, and
# starts Quillo from that path into the tray.
#   test_app_autostart.sh QUILLO AUTOSTART_ENTRY QUILLO_STANDIN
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
writer=${2:?path of the autostart_entry tool}
standin=${3:?path of the quillo-standin executable}
# What openbox-session runs at login (it needs python3-xdg).
runners=(/usr/lib/*/openbox-xdg-autostart)
runner=${runners[0]}
[[ -x $runner ]] || fail "no XDG autostart runner (openbox-xdg-autostart)"
/usr/bin/python3 -c 'import xdg.DesktopEntry' 2> /dev/null || fail "the autostart runner needs python3-xdg"

work=$(mktemp -d)
app_pid=
standin_pid=
cleanup() {
    [[ -n $app_pid ]] && kill "$app_pid" 2> /dev/null
    [[ -n $standin_pid ]] && kill "$standin_pid" 2> /dev/null
    wait 2> /dev/null
    rm -rf "$work"
}
trap cleanup EXIT
start_standin "$standin"

apps="$work/My Apps"
mkdir -p "$apps"
ln -s "$(readlink -f "$quillo")" "$apps/quillo"
autostart=${XDG_CONFIG_HOME:?the session sets XDG_CONFIG_HOME}/autostart
"$writer" "$autostart" "$apps/quillo" || fail "launch at login could not be switched on"
grep -qxF "Exec=\"$apps/quillo\"" "$autostart/quillo.desktop" ||
    { cat "$autostart/quillo.desktop" >&2; fail "the entry does not start \"$apps/quillo\""; }
pass "autostart entry written"

# Only the user's entries: the system's would start a second sound server, keyring and so on.
mkdir -p "$work/no-system-entries"
XDG_CONFIG_DIRS="$work/no-system-entries" "$runner" 2> "$work/quillo.log" > /dev/null ||
    fail "the autostart runner failed"
wait_until 30 grep -q '^Quillo ready' "$work/quillo.log" || { show_log; fail "the autostart entry did not start Quillo"; }
wait_until 20 tray_icon_of Quillo || { show_log; fail "no Quillo icon docked in the tray host"; }

# The Quillo of this session, started from the entry's path.
target=$(readlink -f "$quillo")
for proc in /proc/[0-9]*; do
    [[ $(readlink "$proc/exe" 2> /dev/null) == "$target" ]] || continue
    grep -qzxF "QUILLO_E2E_SESSION_DIR=$QUILLO_E2E_SESSION_DIR" "$proc/environ" 2> /dev/null || continue
    app_pid=${proc#/proc/}
done
[[ -n $app_pid ]] || fail "no Quillo process of this session"
argv0=$(tr '\0' '\n' < "/proc/$app_pid/cmdline" | head -n 1)
[[ $argv0 == "$apps/quillo" ]] || fail "Quillo was started as '$argv0', not from the entry's path"
pass "the desktop's autostart started Quillo from \"$apps/quillo\" into the tray"

running() {
    local state
    state=$(ps -o stat= -p "$1") && [[ $state != Z* ]]
}
exited() { ! running "$app_pid"; }
kill -TERM "$app_pid"
wait_until 10 exited || fail "Quillo did not quit on SIGTERM"
app_pid=
