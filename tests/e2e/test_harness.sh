#!/usr/bin/env bash
# The desktop that session.sh provides: every facility the end-to-end tests rely on, and a tear-down
# that leaves nothing behind.
#   tests/e2e/session.sh run -- tests/e2e/test_harness.sh
set -u
if [[ ${1:-} == --help || ${1:-} == -h ]]; then
    awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"
    exit 0
fi
here=$(dirname "$(readlink -f "$0")")
# shellcheck source=tests/e2e/e2e_lib.sh
. "$here/e2e_lib.sh"
require_session

# Private directories, not the user's.
[[ $XDG_RUNTIME_DIR == "$QUILLO_E2E_SESSION_DIR"/* && $HOME == "$QUILLO_E2E_SESSION_DIR"/* &&
    $XDG_CONFIG_HOME == "$HOME"/* ]] || fail "runtime, home or config directory outside the session"
[[ $(stat -c %a "$XDG_RUNTIME_DIR") == 700 ]] || fail "XDG_RUNTIME_DIR is not private (mode 0700)"
[[ $QT_QPA_PLATFORM == xcb && $QT_LINUX_ACCESSIBILITY_ALWAYS_ON == 1 ]] || fail "Qt environment not set"
pass "private environment"

# X server with XTest, and a window manager that announces itself.
[[ $(xdpyinfo -queryExtensions) == *XTEST* ]] || fail "no X server with XTest on $DISPLAY"
wm=$(xprop -root _NET_SUPPORTING_WM_CHECK | awk '{ print $NF }')
[[ $wm == 0x* ]] || fail "no window manager"
[[ $(xprop -id "$wm" _NET_WM_NAME) == *'"Openbox"'* ]] || fail "the window manager is not openbox"
pass "X server and window manager"

# Keyring: a secret stored through the Secret Service reads back, with no prompt (a locked keyring
# would wait on an invisible prompt: the time-out turns that into a failure).
secret="s3cret-$$-$RANDOM"
printf '%s' "$secret" | timeout 10 secret-tool store --label="quillo e2e" quillo-e2e harness ||
    fail "storing a secret failed"
[[ $(timeout 10 secret-tool lookup quillo-e2e harness) == "$secret" ]] || fail "the stored secret did not read back"
timeout 10 secret-tool clear quillo-e2e harness || fail "clearing the secret failed"
pass "keyring stores and reads a secret"

# Accessibility enabled, registry up on the accessibility bus.
[[ $(dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Get \
    string:org.a11y.Status string:IsEnabled) == *'boolean true'* ]] || fail "accessibility not enabled"
a11y=$(dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress | tr -d ' ')
[[ $(dbus-send --bus="$a11y" --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.a11y.atspi.Registry) == *'boolean true'* ]] ||
    fail "no AT-SPI registry on the accessibility bus"
pass "accessibility bus"

# Tray host.
[[ -n $(tray_panel) ]] || fail "no tray host panel"
pass "tray host"

# Sound: "mic_feed" exists, the default source is a mono remap of its monitor (Qt skips monitor
# sources), output goes elsewhere, and what is played into mic_feed is heard at the default source.
awk '{ print $2 }' <<< "$(pactl list short sinks)" | grep -qx "$QUILLO_E2E_MIC_SINK" || fail "no $QUILLO_E2E_MIC_SINK sink"
info=$(pactl info)
grep -qx "Default Source: $QUILLO_E2E_MIC_SOURCE" <<< "$info" || fail "default source is not $QUILLO_E2E_MIC_SOURCE"
grep -q "Default Sink: $QUILLO_E2E_MIC_SINK\$" <<< "$info" && fail "default sink is the microphone feed"
pactl list sources | awk -v s="$QUILLO_E2E_MIC_SOURCE" '
    $1 == "Name:" { mine = ($2 == s) }
    mine && /Driver: module-remap-source.c/ { remap = 1 }
    mine && /Sample Specification:/ && / 1ch / { mono = 1 }
    END { exit !(remap && mono) }' || fail "the default source is not a mono remap source"

work=$(mktemp -d)
capture=$work/capture.raw
parec -d "$QUILLO_E2E_MIC_SOURCE" --format=s16le --rate=48000 --channels=1 --raw > "$capture" &
recorder=$!
sox -q -n -r 48000 -c 1 -b 16 "$work/tone.wav" synth 0.3 sine 1000 vol 0.5
heard() {
    paplay -d "$QUILLO_E2E_MIC_SINK" "$work/tone.wav" || return 1
    local peak
    peak=$(sox -t raw -r 48000 -e signed -b 16 -c 1 "$capture" -n stat 2>&1 | awk '/Maximum amplitude/ { print $3 }')
    awk -v p="${peak:-0}" 'BEGIN { exit !(p > 0.2) }'
}
wait_until 20 heard
heard_rc=$?
kill "$recorder" 2> /dev/null
wait "$recorder" 2> /dev/null
rm -rf "$work"
((heard_rc == 0)) || fail "a tone played into $QUILLO_E2E_MIC_SINK never reached $QUILLO_E2E_MIC_SOURCE"
pass "sound server and fake microphone"

# Tear-down: a desktop of its own whose command leaves a process and a D-Bus-activated service
# behind; its exit code comes back and nothing with its runtime directory survives.
record=$(mktemp)
# shellcheck disable=SC2016
"$here/session.sh" run -- bash -c '
    echo "$XDG_RUNTIME_DIR" > "$1"
    sleep 600 &
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.StartServiceByName string:ca.desrt.dconf uint32:0 > /dev/null || exit 99
    exit 3' _ "$record"
rc=$?
inner=$(cat "$record")
rm -f "$record"
((rc == 3)) || fail "session.sh run returned $rc, not the command's 3"
[[ -n $inner && ! -e $inner ]] || fail "the inner session's directory was not removed"
for dir in /proc/[0-9]*; do
    environment=()
    { mapfile -d '' -t environment < "$dir/environ"; } 2> /dev/null || continue
    for var in "${environment[@]}"; do
        [[ $var == "XDG_RUNTIME_DIR=$inner" ]] &&
            fail "process ${dir#/proc/} of the stopped session still runs: $(tr '\0' ' ' < "$dir/cmdline")"
    done
done
pass "session.sh run returns the command's code and leaves nothing running"
