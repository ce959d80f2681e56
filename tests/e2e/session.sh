#!/usr/bin/env bash
# A private headless desktop for end-to-end tests.
#
#   session.sh start <statefile>   start a desktop; <statefile> is a shell file to source to enter it
#   session.sh stop <statefile>    stop everything that desktop started, remove its files
#   session.sh run -- <command...> start, run the command inside, stop; exits with the command's code
#   session.sh --help              this text
#
# The desktop: Xvfb on a free display, openbox, a private D-Bus session bus, gnome-keyring (secrets only,
# unlocked with a dummy password), the AT-SPI bus with accessibility enabled, a tray host (trayer) and a
# private PulseAudio whose default source is a mono remap of the monitor of the null sink "mic_feed" (play
# audio into "mic_feed" to feed the fake microphone) and whose default sink is a separate null sink.
# QUILLO_E2E_SCREEN sets the screen size (default 1280x1024).
# Every session has its own XDG_RUNTIME_DIR, HOME and XDG_CONFIG_HOME under one temporary directory.
# Readiness is polled, never waited out; tear-down is by recorded PIDs, then by the session's
# XDG_RUNTIME_DIR found in the environment of any process left over (D-Bus-activated services).
set -uo pipefail

SELF=$(readlink -f "${BASH_SOURCE[0]}")
readonly SELF
readonly READY_TIMEOUT=${QUILLO_E2E_READY_TIMEOUT:-30}
readonly MIC_SINK=mic_feed
readonly MIC_SOURCE=mic_feed_mono
readonly OUTPUT_SINK=speakers
readonly KEYRING_PASSWORD=quillo-e2e

SESSION_DIR=
PIDS_FILE=

say() { echo "session.sh: $*" >&2; }

usage() {
    sed -n '2,7p' "$SELF" | sed 's/^# \{0,1\}//' >&2
    exit 2
}

# --- process bookkeeping (builtins only, so a sweep never meets its own helpers) -------------------

# Sets STARTED to the start time of PID (clock ticks since boot); fails if it is gone or a zombie.
read_start_time() {
    local stat
    { read -r stat < "/proc/$1/stat"; } 2> /dev/null || return 1
    local -a fields
    read -r -a fields <<< "${stat##*) }"
    [[ ${fields[0]} == [ZX] ]] && return 1
    STARTED=${fields[19]}
}

parent_of() {
    local stat
    { read -r stat < "/proc/$1/stat"; } 2> /dev/null || return 1
    local -a fields
    read -r -a fields <<< "${stat##*) }"
    PARENT=${fields[1]}
}

# Records a component so stop can end it even if start fails half-way.
record() {
    local STARTED=0
    read_start_time "$1"
    echo "$1 $STARTED $2" >> "$PIDS_FILE"
}

is_alive() {
    local STARTED
    read_start_time "$1" || return 1
    [[ $2 == 0 || $STARTED == "$2" ]]
}

# spawn NAME COMMAND...: runs a component in the background, its output in logs/NAME.log.
spawn() {
    local name=$1
    shift
    "$@" < /dev/null >> "$SESSION_DIR/logs/$name.log" 2>&1 &
    record $! "$name"
    LAST_PID=$!
}

now_ms() {
    local t=${EPOCHREALTIME/./}
    echo $((t / 1000))
}

# wait_for WHAT PID COMMAND...: polls COMMAND until it succeeds; fails if PID dies or time runs out.
wait_for() {
    local what=$1 pid=$2
    shift 2
    local began
    began=$(now_ms)
    local deadline=$((began + READY_TIMEOUT * 1000))
    until "$@" > /dev/null 2>&1; do
        if [[ $pid != - ]] && ! read_start_time "$pid"; then
            say "$what: the process exited"
            return 1
        fi
        if (($(now_ms) > deadline)); then
            say "$what: not ready after ${READY_TIMEOUT}s"
            return 1
        fi
        sleep 0.02
    done
    echo "$what ready after $(($(now_ms) - began)) ms" >> "$SESSION_DIR/logs/session.log"
}

# --- readiness probes ---------------------------------------------------------------------------------

# (Output is matched whole, not piped into grep -q: under pipefail, grep leaving early fails the probe.)
bus_has_name() {
    [[ $(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner "string:$1") == *'boolean true'* ]]
}

a11y_bus_has_name() {
    [[ $(dbus-send --bus="$A11Y_ADDRESS" --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner "string:$1") == *'boolean true'* ]]
}

a11y_enabled() {
    [[ $(dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
        org.freedesktop.DBus.Properties.Get string:org.a11y.Status string:IsEnabled) == *'boolean true'* ]]
}

wm_running() {
    [[ $(xprop -root _NET_SUPPORTING_WM_CHECK) == *'window id'* ]]
}

tray_host_mapped() {
    [[ $(xwininfo -root -tree) == *'("panel" "trayer")'* ]]
}

pulse_ready() {
    local info
    info=$(pactl info) || return 1
    grep -qx "Default Source: $MIC_SOURCE" <<< "$info" && grep -qx "Default Sink: $OUTPUT_SINK" <<< "$info"
}

# --- start ----------------------------------------------------------------------------------------

write_pulse_config() {
    cat > "$SESSION_DIR/pulse.pa" << EOF
load-module module-native-protocol-unix auth-anonymous=1 socket=$XDG_RUNTIME_DIR/pulse/native
load-module module-null-sink sink_name=$MIC_SINK rate=48000 channels=1 channel_map=mono sink_properties=device.description=Microphone-feed
load-module module-remap-source source_name=$MIC_SOURCE master=$MIC_SINK.monitor channels=1 channel_map=mono source_properties=device.description=Fake-microphone
load-module module-null-sink sink_name=$OUTPUT_SINK rate=48000 sink_properties=device.description=Speakers
set-default-source $MIC_SOURCE
set-default-sink $OUTPUT_SINK
EOF
}

# The environment every component and the command under test see.
enter_environment() {
    unset DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS XAUTHORITY WAYLAND_DISPLAY SESSION_MANAGER \
        GNOME_KEYRING_CONTROL SSH_AUTH_SOCK NO_AT_BRIDGE PULSE_COOKIE PULSE_SINK PULSE_SOURCE \
        QT_QPA_PLATFORMTHEME DESKTOP_SESSION XDG_CURRENT_DESKTOP XDG_SESSION_DESKTOP
    export XDG_RUNTIME_DIR=$SESSION_DIR/run
    export HOME=$SESSION_DIR/home
    export XDG_CONFIG_HOME=$HOME/.config
    export XDG_DATA_HOME=$HOME/.local/share
    export XDG_CACHE_HOME=$HOME/.cache
    export XDG_STATE_HOME=$HOME/.local/state
    export XDG_SESSION_TYPE=x11
    export DBUS_SESSION_BUS_ADDRESS=unix:path=$XDG_RUNTIME_DIR/bus
    export PULSE_SERVER=unix:$XDG_RUNTIME_DIR/pulse/native
    export PULSE_RUNTIME_PATH=$XDG_RUNTIME_DIR/pulse
    export PULSE_STATE_PATH=$SESSION_DIR/pulse-state
    export QT_QPA_PLATFORM=xcb
    export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
    export QT_ACCESSIBILITY=1
    export GTK_A11Y=atspi
    # No dconf service to activate (and leave behind) for GTK applications under test.
    export GSETTINGS_BACKEND=memory
    export LANG=${LANG:-C.UTF-8}
}

start_session() {
    local statefile=$1
    SESSION_DIR=$(mktemp -d "${TMPDIR:-/tmp}/quillo-e2e.XXXXXX") || return 1
    PIDS_FILE=$SESSION_DIR/pids
    : > "$PIDS_FILE"
    mkdir -p "$SESSION_DIR/logs"
    # Written first so that stop can clean up after a start that fails half-way.
    printf 'QUILLO_E2E_SESSION_DIR=%q\n' "$SESSION_DIR" > "$statefile" || return 1

    enter_environment
    mkdir -p "$XDG_RUNTIME_DIR/pulse" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$PULSE_STATE_PATH"
    chmod 700 "$XDG_RUNTIME_DIR" "$HOME"

    # X server: -displayfd makes it pick a free display number and print it once it accepts clients.
    Xvfb -displayfd 3 -screen 0 "${QUILLO_E2E_SCREEN:-1280x1024}x24" -nolisten tcp -noreset \
        3> "$SESSION_DIR/display" < /dev/null >> "$SESSION_DIR/logs/xvfb.log" 2>&1 &
    record $! xvfb
    local xvfb=$!
    wait_for "Xvfb" $xvfb grep -q . "$SESSION_DIR/display" || return 1
    local display
    read -r display < "$SESSION_DIR/display"
    export DISPLAY=:$display
    wait_for "X server" $xvfb xdpyinfo || return 1

    # Session bus, then the keyring right after it: any client touching the secrets name before an
    # unlocked keyring owns it would auto-start a locked one.
    spawn dbus dbus-daemon --session --nofork --nopidfile --address="$DBUS_SESSION_BUS_ADDRESS"
    wait_for "D-Bus session bus" $LAST_PID bus_has_name org.freedesktop.DBus || return 1

    printf '%s' "$KEYRING_PASSWORD" |
        gnome-keyring-daemon --foreground --replace --unlock --components=secrets \
            >> "$SESSION_DIR/logs/keyring.log" 2>&1 &
    record $! keyring
    local keyring=$!

    spawn openbox openbox --sm-disable
    local openbox=$LAST_PID
    spawn at-spi-bus-launcher /usr/libexec/at-spi-bus-launcher --launch-immediately
    local launcher=$LAST_PID
    write_pulse_config
    spawn pulseaudio pulseaudio -n -F "$SESSION_DIR/pulse.pa" --daemonize=no --exit-idle-time=-1 \
        --realtime=no --high-priority=no --use-pid-file=no --log-target=stderr
    local pulse=$LAST_PID

    wait_for "gnome-keyring" $keyring bus_has_name org.freedesktop.secrets || return 1
    wait_for "openbox" $openbox wm_running || return 1

    wait_for "AT-SPI bus" $launcher bus_has_name org.a11y.Bus || return 1
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
        string:org.a11y.Status string:IsEnabled variant:boolean:true > /dev/null || return 1
    wait_for "AT-SPI enabled" $launcher a11y_enabled || return 1
    A11Y_ADDRESS=$(dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus \
        org.a11y.Bus.GetAddress | tr -d ' ') || return 1
    spawn at-spi2-registryd /usr/libexec/at-spi2-registryd
    wait_for "AT-SPI registry" $LAST_PID a11y_bus_has_name org.a11y.atspi.Registry || return 1

    spawn trayer trayer --edge bottom --align right --widthtype request --height 24 --SetDockType true \
        --SetPartialStrut true --transparent false --tint 0x303030
    wait_for "tray host" $LAST_PID tray_host_mapped || return 1

    wait_for "PulseAudio" $pulse pulse_ready || return 1

    local tmp=$statefile.tmp.$$ var
    {
        echo "# Private desktop session for end-to-end tests: source this file to run inside it."
        for var in DISPLAY DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR HOME XDG_CONFIG_HOME XDG_DATA_HOME \
            XDG_CACHE_HOME XDG_STATE_HOME XDG_SESSION_TYPE PULSE_SERVER PULSE_RUNTIME_PATH PULSE_STATE_PATH \
            QT_QPA_PLATFORM QT_LINUX_ACCESSIBILITY_ALWAYS_ON QT_ACCESSIBILITY GTK_A11Y GSETTINGS_BACKEND LANG; do
            printf 'export %s=%q\n' "$var" "${!var}"
        done
        printf 'export QUILLO_E2E_SESSION_DIR=%q\n' "$SESSION_DIR"
        printf 'export QUILLO_E2E_MIC_SINK=%q\n' "$MIC_SINK"
        printf 'export QUILLO_E2E_MIC_SOURCE=%q\n' "$MIC_SOURCE"
        printf 'export QUILLO_E2E_OUTPUT_SINK=%q\n' "$OUTPUT_SINK"
        printf 'unset AT_SPI_BUS_ADDRESS XAUTHORITY WAYLAND_DISPLAY SESSION_MANAGER NO_AT_BRIDGE\n'
    } > "$tmp" && mv -f "$tmp" "$statefile"
}

report_start_failure() {
    local log
    for log in "$SESSION_DIR"/logs/*.log; do
        [[ -s $log ]] || continue
        say "--- ${log##*/} (last lines)"
        tail -n 15 "$log" >&2
    done
}

# --- stop -----------------------------------------------------------------------------------------

# Waits (briefly) for every "pid starttime" given to be gone.
wait_gone() {
    local deadline=$(($(now_ms) + 5000)) entry pid started any
    while :; do
        any=
        for entry in "$@"; do
            pid=${entry%% *}
            started=${entry#* }
            is_alive "$pid" "$started" && any=1
        done
        [[ -z $any ]] && return 0
        (($(now_ms) > deadline)) && return 1
        sleep 0.02
    done
}

end_processes() {
    local entry
    for entry in "$@"; do
        is_alive "${entry%% *}" "${entry#* }" && kill -TERM "${entry%% *}" 2> /dev/null
    done
    wait_gone "$@" && return
    for entry in "$@"; do
        is_alive "${entry%% *}" "${entry#* }" && kill -KILL "${entry%% *}" 2> /dev/null
    done
    wait_gone "$@"
}

# Prints "pid starttime" of every process (but this one and its ancestors) whose environment names
# the session's runtime directory.
stragglers() {
    local runtime=$1 dir pid var STARTED PARENT
    local -A ours=()
    pid=$BASHPID
    while [[ -n $pid && $pid != 0 ]]; do
        ours[$pid]=1
        parent_of "$pid" || break
        pid=$PARENT
    done
    for dir in /proc/[0-9]*; do
        pid=${dir#/proc/}
        [[ -n ${ours[$pid]:-} ]] && continue
        local -a environment=()
        { mapfile -d '' -t environment < "$dir/environ"; } 2> /dev/null || continue
        for var in "${environment[@]}"; do
            if [[ $var == "XDG_RUNTIME_DIR=$runtime" ]]; then
                read_start_time "$pid" && echo "$pid $STARTED"
                break
            fi
        done
    done
}

stop_session() {
    local statefile=$1
    # A tear-down cut short would leave half a desktop running: finish it whatever arrives.
    trap '' INT TERM HUP
    [[ -f $statefile ]] || { say "no session state in $statefile"; return 1; }
    local dir
    dir=$(sed -n 's/^\(export \)\{0,1\}QUILLO_E2E_SESSION_DIR=//p' "$statefile" | head -n 1)
    dir=$(eval "printf '%s' $dir")
    if [[ -z $dir || ! -d $dir || $dir != */quillo-e2e.* ]]; then
        say "no session directory recorded in $statefile"
        rm -f "$statefile"
        return 1
    fi

    # Recorded components, newest first, so clients go before the servers they talk to.
    local -a recorded=() line
    local xvfb_pid=
    if [[ -f $dir/pids ]]; then
        while read -r -a line; do
            recorded=("${line[0]} ${line[1]}" "${recorded[@]}")
            [[ ${line[2]} == xvfb ]] && xvfb_pid=${line[0]}
        done < "$dir/pids"
    fi
    ((${#recorded[@]})) && end_processes "${recorded[@]}"

    # Then whatever D-Bus activated or the command under test left behind; twice, since ending one
    # may have briefly activated another.
    local -a left=()
    local _
    for _ in 1 2; do
        mapfile -t left < <(stragglers "$dir/run")
        ((${#left[@]})) || break
        end_processes "${left[@]}"
    done

    # An X server ended by force leaves its lock and socket.
    local display lock_pid
    if [[ -n $xvfb_pid && -s $dir/display ]]; then
        read -r display < "$dir/display"
        if [[ -f /tmp/.X$display-lock ]]; then
            read -r lock_pid < "/tmp/.X$display-lock"
            [[ $lock_pid == "$xvfb_pid" ]] && rm -f "/tmp/.X$display-lock" "/tmp/.X11-unix/X$display"
        fi
    fi

    rm -rf "$dir"
    rm -f "$statefile"
}

# --- commands -------------------------------------------------------------------------------------

cmd_start() {
    local statefile=$1
    if ! (start_session "$statefile"); then
        say "the desktop did not start"
        local dir
        dir=$(sed -n 's/^\(export \)\{0,1\}QUILLO_E2E_SESSION_DIR=//p' "$statefile" 2> /dev/null | head -n 1)
        if [[ -n $dir ]]; then
            SESSION_DIR=$(eval "printf '%s' $dir")
            report_start_failure
        fi
        [[ -f $statefile ]] && stop_session "$statefile"
        return 1
    fi
}

cmd_run() {
    local statefile interrupted='' rc=0 child
    statefile=$(mktemp "${TMPDIR:-/tmp}/quillo-e2e-state.XXXXXX") || exit 1
    trap 'interrupted=130' INT
    trap 'interrupted=143' TERM HUP
    cmd_start "$statefile" || exit 1
    # Should this script be killed outright (a test runner's time-out), a watcher outside its process
    # tree still tears the desktop down.
    # shellcheck disable=SC2016
    setsid -f bash -c 'tail --pid="$1" -f /dev/null; [[ -f $3 ]] && exec "$2" stop "$3"' _ $$ "$SELF" "$statefile" \
        < /dev/null > /dev/null 2>&1
    if [[ -z $interrupted ]]; then
        # In the background so that a signal to this script is handled at once (bash runs traps only
        # between foreground commands); stdin is handed on explicitly.
        exec 3<&0
        (
            # shellcheck disable=SC1090
            . "$statefile"
            exec "$@" <&3 3<&-
        ) &
        child=$!
        exec 3<&-
        wait "$child" || rc=$?
        if [[ -n $interrupted ]]; then
            kill -TERM "$child" 2> /dev/null
            wait "$child"
            rc=$interrupted
        fi
    else
        rc=$interrupted
    fi
    stop_session "$statefile"
    return $rc
}

case ${1:-} in
    start)
        [[ $# -eq 2 ]] || usage
        cmd_start "$2"
        ;;
    stop)
        [[ $# -eq 2 ]] || usage
        stop_session "$2"
        ;;
    run)
        shift
        [[ ${1:-} == -- ]] && shift
        [[ $# -ge 1 ]] || usage
        cmd_run "$@"
        ;;
    --help | -h)
        sed -n '2,7p' "$SELF" | sed 's/^# \{0,1\}//'
        ;;
    *) usage ;;
esac
