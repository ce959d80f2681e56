#!/usr/bin/env bash
# Installs the packages, builds, and runs Quillo against the local stand-in backend (no hosted service
# needed): the stand-in answers every service Quillo calls, and is also its web site (the sign-in
# page, which hands a session back through a quillo: link) and its update feed. It listens on
# 127.0.0.1:8787 (QUILLO_STANDIN_PORT to change; a free port is taken if that one is busy) and stops
# when Quillo exits.
#
#   run-app.sh [--no-setup] [ARGUMENT...]   ARGUMENTs are passed on to Quillo
#   run-app.sh --unregister                 remove the quillo: link handler this script registered
#   run-app.sh --help                       this text
#
# --no-setup skips installing the packages (which may ask for a password through sudo) and building:
# the build there is (QUILLO_BUILD_DIR, default ./build) is run as it is.
#
# The built Quillo is registered for the user as the handler of quillo: links, so that the sign-in
# page reaches it: quillo-build.desktop in the user's applications folder, and in the user's
# mimeapps.list the default "quillo.desktop;quillo-build.desktop;" (the first one installed wins, so
# once the Debian package is installed its own quillo.desktop takes the links).
set -uo pipefail
here=$(dirname "$(readlink -f "$0")")
root=$(dirname "$here")
build=$(readlink -m "${QUILLO_BUILD_DIR:-$root/build}")

applications=${XDG_DATA_HOME:-$HOME/.local/share}/applications
entry=$applications/quillo-build.desktop
mimeapps=${XDG_CONFIG_HOME:-$HOME/.config}/mimeapps.list
readonly handler=x-scheme-handler/quillo
readonly default_line="$handler=quillo.desktop;quillo-build.desktop;"

# Rewrites the quillo: default in mimeapps.list: drops ours (any, with "all"), then adds LINE if given.
set_default() { # all|ours LINE
    local which=$1 line=$2
    [[ -f $mimeapps || -n $line ]] || return 0
    mkdir -p "$(dirname "$mimeapps")" && touch "$mimeapps" || return 1
    awk -v which="$which" -v line="$line" -v key="$handler=" '
        /^\[/ {
            if (section && line != "" && !done) { print line; done = 1 }
            section = ($0 == "[Default Applications]")
        }
        section && index($0, key) == 1 && (which == "all" || index($0, "quillo-build.desktop")) { next }
        { print }
        END {
            if (line != "" && !done) {
                if (!section) print "[Default Applications]"
                print line
            }
        }' "$mimeapps" > "$mimeapps.run-app" && mv "$mimeapps.run-app" "$mimeapps"
}

refresh_database() {
    command -v update-desktop-database > /dev/null && update-desktop-database "$applications" 2> /dev/null
    return 0
}

register() {
    # Unquoted: xdg-open's own reading of Exec (desktops without a handler of their own) takes the
    # first word as the program, quotes and all.
    [[ $build =~ ^[A-Za-z0-9/._+-]+$ ]] || {
        echo "run-app: the build folder's path has characters a link handler's command cannot hold" >&2
        return 1
    }
    mkdir -p "$applications" || return 1
    cat > "$entry" << EOF || return 1
[Desktop Entry]
Type=Application
Name=Quillo (build tree)
Comment=Opens quillo: links in the Quillo that scripts/run-app.sh runs
Exec=$build/quillo/quillo %u
Icon=$root/resources/icons/quillo.svg
Terminal=false
NoDisplay=true
MimeType=$handler;
EOF
    set_default all "$default_line" || return 1
    refresh_database
}

unregister() {
    rm -f "$entry"
    set_default ours "" || return 1
    refresh_database
    echo "run-app: quillo: links are no longer sent to the build tree's Quillo"
}

setup=1
if [[ ${1:-} == --help || ${1:-} == -h ]]; then
    awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"
    exit 0
elif [[ ${1:-} == --unregister ]]; then
    unregister
    exit $?
elif [[ ${1:-} == --no-setup ]]; then
    setup=0
    shift
fi

if ((setup)); then
    "$here/install-deps.sh" || exit 1
    QUILLO_BUILD_DIR=$build "$here/build.sh" || exit 1
fi
[[ -x $build/quillo/quillo ]] || {
    echo "run-app: no built Quillo in $build" >&2
    exit 1
}

if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} && ${QT_QPA_PLATFORM:-} != offscreen ]]; then
    echo "run-app: Quillo needs a desktop session (neither DISPLAY nor WAYLAND_DISPLAY is set)" >&2
    exit 1
fi
[[ -n ${DISPLAY:-} ]] || echo "run-app: no X11 display: global shortcuts and text services will be off" >&2

register || echo "run-app: could not register the quillo: link handler; signing in will not complete" >&2

work=$(mktemp -d)
standin_pid=
app_pid=
# shellcheck disable=SC2317 # (called by the EXIT trap)
cleanup() {
    if [[ -n $app_pid ]] && kill "$app_pid" 2> /dev/null; then
        wait "$app_pid" 2> /dev/null
    fi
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
standin=http://127.0.0.1:$port
echo "run-app: stand-in backend on $standin"

export QUILLO_BACKEND_URL=$standin
export QUILLO_AUTH_URL=$standin
export QUILLO_ANALYTICS_HOST=$standin
export QUILLO_WEBSITE_URL=$standin
export QUILLO_UPDATE_FEED_URL=$standin/updates/feed.json
export QUILLO_AUTH_KEY=${QUILLO_AUTH_KEY:-standin-anon-key}
export QUILLO_ANALYTICS_KEY=${QUILLO_ANALYTICS_KEY:-standin-analytics-key}
# In the background, so that a signal ends both Quillo and the stand-in at once.
"$build/quillo/quillo" "$@" &
app_pid=$!
wait "$app_pid"
status=$?
app_pid=
exit $status
