#!/usr/bin/env bash
# Screenshots of the built application's windows on the private desktop, for a person to look at:
# the settings window (General and Keys tabs, signed out and signed in), the vocabulary window with
# two words typed in, the dashboard (fresh and with statistics), the onboarding's last page and the reminder popover at the tray icon, each at
# the default size and at QT_SCALE_FACTOR=1.5. (Quillo reads no font setting of its own, and a bigger desktop font, Xft.dpi
# or QT_FONT_DPI, scales Qt 6 windows as a whole, as the scale factor does.) Each profile is fresh;
# a signed-in one is made by screenshot_profile against the stand-in.
#   tests/e2e/session.sh run -- tests/e2e/screenshots.sh BUILD_DIR OUT_DIR
set -u
here=$(dirname "$(readlink -f "$0")")
# shellcheck source=tests/e2e/e2e_lib.sh
. "$here/e2e_lib.sh"
require_session
build=$(readlink -f "${1:?build directory}")
mkdir -p "${2:?output folder}"
out=$(readlink -f "$2")
quillo=$build/quillo/quillo
profile=$build/tests/e2e/screenshot_profile
[[ -x $quillo && -x $profile ]] || fail "build quillo and screenshot_profile in $build first"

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
start_standin "$build/tools/standin/quillo-standin"

variants=(default scale-1.5)
variant_environment() {
    case $1 in
        scale-1.5) echo QT_SCALE_FACTOR=1.5 ;;
        *) ;;
    esac
}

# start_quillo HOME VARIANT: Quillo with its settings and data under HOME.
start_quillo() {
    local home=$1
    mkdir -p "$home/config" "$home/data" "$home/cache"
    # shellcheck disable=SC2046
    env XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
        $(variant_environment "$2") "$quillo" 2> "$work/quillo.log" &
    app_pid=$!
    wait_until 30 grep -q '^Quillo ready' "$work/quillo.log" || { show_log; fail "Quillo did not report ready"; }
    wait_until 20 tray_icon_of Quillo || { show_log; fail "no Quillo icon docked in the tray host"; }
}
stop_quillo() {
    kill "$app_pid" 2> /dev/null
    wait "$app_pid" 2> /dev/null
    app_pid=
}

# The shown window titled exactly TITLE, at least MIN_WIDTH wide (the tray icon is titled Quillo too).
window_titled() {
    local window width
    for window in $(xdotool search --onlyvisible --name "^$1\$" 2> /dev/null); do
        width=$(xdotool getwindowgeometry "$window" | awk '/Geometry:/ { split($2, size, "x"); print size[1] }')
        ((width >= ${2:-200})) && { echo "$window"; return 0; }
    done
    return 1
}
# The reminder popover: Quillo's shown window 300 px wide (450 at 1.5x) and at least as tall; the
# window system gives it the application's name as its title.
reminder_window() {
    local window size
    for window in $(xdotool search --onlyvisible --class Quillo 2> /dev/null); do
        size=$(xdotool getwindowgeometry "$window" | awk '/Geometry:/ { print $2 }')
        ((${size%x*} >= 280 && ${size%x*} <= 480 && ${size#*x} >= 280)) && { echo "$window"; return 0; }
    done
    return 1
}

# picture_of WINDOW: a checksum of the window's picture.
picture_of() { import -window "$1" rgb:- 2> /dev/null | md5sum; }
# picture_changed WINDOW SUM: the window's picture is no longer the one whose checksum was SUM.
picture_changed() { [[ $(picture_of "$1") != "$2" ]]; }

# picture_still WINDOW: the window's picture held still over three looks in a row, within ten (a
# slide or a fade over, what it brings painted).
picture_still() {
    local last='' now same=0 _
    for _ in 1 2 3 4 5 6 7 8 9 10; do
        now=$(picture_of "$1") || return 1
        if [[ $now == "$last" ]]; then
            ((same += 1))
            ((same >= 2)) && return 0
        else
            same=0
            last=$now
        fi
    done
    return 1
}

# window_gone WINDOW: WINDOW is no longer shown.
window_gone() { ! xdotool search --onlyvisible --pid "$app_pid" 2> /dev/null | grep -qx "$1"; }

is_active() { [[ $(xdotool getactivewindow 2> /dev/null) == "$1" ]]; }

# activate WINDOW: makes WINDOW the active window and waits until the window manager says it is,
# asking again while it is not (a window shown meanwhile can take the focus); bounded.
activate() {
    local _
    for _ in 1 2 3 4 5; do
        xdotool windowactivate "$1" 2> /dev/null
        wait_until 3 is_active "$1" && return 0
    done
    return 1
}

# more_windows_than COUNT: more of Quillo's windows are shown than COUNT (its tray menu, once open).
more_windows_than() { (($(xdotool search --onlyvisible --pid "$app_pid" 2> /dev/null | wc -l) > $1)); }
windows_shown() { xdotool search --onlyvisible --pid "$app_pid" 2> /dev/null | wc -l; }

# session_answered OFFSET: Quillo's log after byte OFFSET tells the session's answer came.
session_answered() { tail -c +"$(($1 + 1))" "$work/quillo.log" | grep -qE 'Got some session|Failed to get session'; }

# shoot NAME WINDOW: the window's content as OUT/VARIANT-NAME.png, once its picture holds still.
shoot() {
    wait_until 10 picture_still "$2" || fail "$1 kept changing"
    import -window "$2" "$out/$variant-$1.png" || fail "no screenshot of $1"
    echo "ok: $variant-$1.png"
}

# The settings window, opened from the tray menu as a user opens it ("Setting…", ninth from the bottom).
open_settings() {
    local icon shown
    for _ in 1 2 3; do
        window_titled Settings > /dev/null && break
        icon=$(tray_icon_of Quillo)
        shown=$(windows_shown)
        xdotool mousemove --window "$icon" 11 11 click 1
        wait_until 5 more_windows_than "$shown" || continue
        xdotool key Up Up Up Up Up Up Up Up Up Return
        wait_until 5 window_titled Settings
    done
    window_titled Settings || { show_log; fail "the settings window did not open from the tray menu"; }
}

# The vocabulary window, from the tray menu ("Vocabulary", seventh from the bottom), with two words
# added by the keyboard: Return in the field, and Return on the add button.
open_vocabulary() {
    local shown
    for _ in 1 2 3; do
        window_titled Vocabulary > /dev/null && break
        shown=$(windows_shown)
        xdotool mousemove --window "$(tray_icon_of Quillo)" 11 11 click 1
        wait_until 5 more_windows_than "$shown" || continue
        xdotool key Up Up Up Up Up Up Up Return
        wait_until 5 window_titled Vocabulary
    done
    window_titled Vocabulary || { show_log; fail "the vocabulary window did not open from the tray menu"; }
}

# The settings window's two tabs and the dashboard, in the profile under HOME.
shoot_windows() {
    local home=$1 account=$2 dashboard settings vocabulary mark before
    start_quillo "$home" "$variant"
    wait_until 10 window_titled Quillo 400 || { show_log; fail "no dashboard at the start"; }
    dashboard=$(window_titled Quillo 400)
    shoot "dashboard-$3" "$dashboard"
    mark=$(wc -c < "$work/quillo.log")
    settings=$(open_settings)
    # The account box reads the session (the e-mail address) as it shows: once it has its answer.
    wait_until 10 session_answered "$mark" || { show_log; fail "the account box never read the session"; }
    shoot "settings-general-$account" "$settings"
    activate "$settings" || fail "the settings window did not become active"
    xdotool key ctrl+Tab
    shoot "settings-keys-$account" "$settings"
    # Signed in, the settings window floats above the others (the account card floats its window), and
    # the vocabulary window would open under it: Escape closes it first.
    xdotool key Escape
    wait_until 5 window_gone "$settings" || fail "the settings window did not close on Escape"
    vocabulary=$(open_vocabulary)
    # The field takes the keyboard on the window's first turn on screen: keys go in once it is painted.
    activate "$vocabulary" || fail "the vocabulary window did not become active"
    wait_until 10 picture_still "$vocabulary"
    xdotool type --delay 30 Quillo
    xdotool key Return
    xdotool type --delay 30 Lovelace
    xdotool key Tab
    # Return on the focused button clicks it a moment later (an animated click that looks the same):
    # the shot waits until the word has left the field for the list.
    wait_until 10 picture_still "$vocabulary"
    before=$(picture_of "$vocabulary")
    xdotool key Return
    wait_until 10 picture_changed "$vocabulary" "$before" || fail "Return on the add button added no word"
    shoot "vocabulary-$account" "$vocabulary"
    stop_quillo
}

for variant in "${variants[@]}"; do
    "$profile" --onboarded "$work/$variant-fresh/config/Quillo/Quillo.conf" || fail "no profile"
    shoot_windows "$work/$variant-fresh" signed-out fresh

    # The reminder: shown at the tray icon when onboarding completes. The profile was left at the
    # onboarding's last page (the profile and languages), where it opens again.
    "$profile" --onboarding-step 8 "$work/$variant-new/config/Quillo/Quillo.conf" || fail "no profile"
    start_quillo "$work/$variant-new" "$variant"
    wait_until 10 window_titled 'Welcome to Quillo' || { show_log; fail "no onboarding at the start"; }
    onboarding=$(window_titled 'Welcome to Quillo')
    grep -q 'Onboarding opens at step 8' "$work/quillo.log" || { show_log; fail "the onboarding did not resume"; }
    # The first name has the keyboard, then the last name (Continue wants both); Tab passes
    # English's remove button and "+" to Continue.
    activate "$onboarding" || fail "the onboarding did not become active"
    wait_until 10 picture_still "$onboarding" # the page's slide over
    xdotool type --delay 30 Ada
    xdotool key Tab
    xdotool type --delay 30 Lovelace
    shoot onboarding-profile "$onboarding"
    xdotool key Tab Tab Tab Return
    wait_until 10 reminder_window || { show_log; fail "no reminder popover once onboarding completed"; }
    shoot reminder "$(reminder_window)"
    shoot reminder-at-tray root
    stop_quillo
done

# Signed in (the Secret Service is the desktop's, shared by every profile): after all signed-out shots.
for variant in "${variants[@]}"; do
    "$profile" --onboarded --statistics --sign-in "ada@example.com" "$work/$variant-used/config/Quillo/Quillo.conf" ||
        fail "no signed-in profile"
    shoot_windows "$work/$variant-used" signed-in statistics
done
pass "screenshots in $out"
