#!/usr/bin/env bash
# The Debian package, made from a built tree: it declares its dependencies, and unpacked into a
# throw-away root it holds the application (which answers --version without a display), its
# helpers, the desktop file (valid, handling quillo: links) and the icon. The unpacked Quillo is
# then used as a user uses it, on a private desktop (tests/e2e/session.sh), by three of the
# end-to-end test programs pointed at it (QUILLO_E2E_APP): past the walk-through, Right Ctrl held
# in an editor dictates through the fake microphone, the picker's reply preview opens its editor
# helper, and a paste into Quillo's own fields gives the user's clipboard back beside a clipboard
# manager. All find their helpers from where the package put them.
# With QUILLO_CI_INSTALL=1, and only as root (CI on a fresh Debian 12), it is also really installed
# with apt-get, used the same way from /usr/bin, and purged, leaving none of its files behind.
#   test_package.sh BUILD_DIR VERSION DICTATION_TEST FIX_TEST CLIPBOARD_TEST
set -uo pipefail
if [[ ${1:-} == --help || ${1:-} == -h ]]; then
    awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"
    exit 0
fi
build=${1:?build directory}
version=${2:?version}
dictation_test=${3:?path of the e2e_app_dictation test program}
fix_test=${4:?path of the e2e_app_fix test program}
clipboard_test=${5:?path of the e2e_app_clipboard_fields test program}
session=$(dirname "$(readlink -f "$0")")/../e2e/session.sh

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
pass() { echo "ok: $*"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cpack --config "$build/CPackConfig.cmake" -B "$work/out" > "$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack could not make the package"; }
debs=("$work"/out/quillo_*.deb)
[[ ${#debs[@]} == 1 && -f ${debs[0]} ]] || fail "expected one quillo_*.deb, found: ${debs[*]}"
deb=${debs[0]}
pass "made $(basename "$deb")"

depends=$(dpkg-deb -f "$deb" Depends)
for needed in libqt6core6 libqt6widgets6 libqt6multimedia6 libqt6webenginecore6 libqt6webenginecore6-bin; do
    [[ ", $depends," == *", $needed "* || ", $depends," == *", $needed,"* ]] ||
        fail "Depends lacks $needed: $depends"
done
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "package version $(dpkg-deb -f "$deb" Version), not $version"
pass "declares its dependencies"

# Every file the package carries, without the directories.
mapfile -t files < <(dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -n 's|^\./|/|; /[^/]$/p')
expected=(/usr/bin/quillo /usr/bin/quillo-standin /usr/libexec/quillo/quillo-editor /usr/libexec/quillo/quillo-audio.so
    /usr/libexec/quillo/quillo-audio-probe
    /usr/share/applications/quillo.desktop
    /usr/share/icons/hicolor/scalable/apps/quillo.svg)
[[ $(printf '%s\n' "${files[@]}" | sort) == $(printf '%s\n' "${expected[@]}" | sort) ]] ||
    fail "the package holds $(printf '%s ' "${files[@]}")instead of ${expected[*]}"

root=$work/root
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x failed"
check_installed() { # PREFIX (the root the package was unpacked or installed into)
    local prefix=$1 out
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/usr/bin/quillo" --version 2> "$work/version.err") ||
        { cat "$work/version.err" >&2; fail "$prefix/usr/bin/quillo --version failed"; }
    [[ $out == "quillo $version" ]] || fail "--version printed '$out'"
    [[ -x $prefix/usr/libexec/quillo/quillo-editor ]] || fail "no executable editor helper under $prefix"
    [[ -x $prefix/usr/libexec/quillo/quillo-audio-probe ]] || fail "no executable microphone probe under $prefix"
    [[ -f $prefix/usr/libexec/quillo/quillo-audio.so ]] || fail "no audio module under $prefix"
    # The stand-in answers on a free port: an installed Quillo can be tried without the hosted services.
    "$prefix/usr/bin/quillo-standin" --port 0 > "$work/standin.out" 2>&1 &
    local standin=$! waited
    for waited in {1..100}; do
        grep -q '^quillo-standin listening on [1-9]' "$work/standin.out" && break
        kill -0 "$standin" 2> /dev/null || break
        sleep 0.1
    done
    kill "$standin" 2> /dev/null
    wait "$standin" 2> /dev/null
    grep -q '^quillo-standin listening on [1-9]' "$work/standin.out" ||
        fail "$prefix/usr/bin/quillo-standin did not start ($waited tries): $(cat "$work/standin.out")"
    local desktop=$prefix/usr/share/applications/quillo.desktop
    desktop-file-validate "$desktop" || fail "the desktop file is not valid"
    grep -qx 'Exec=quillo %u' "$desktop" || fail "the desktop file does not start quillo with the link"
    grep -q '^MimeType=.*x-scheme-handler/quillo;' "$desktop" || fail "the desktop file does not handle quillo: links"
}
# use_for_real QUILLO: dictation with the hold key, the reply preview and a fix into its own field, on a
# private desktop.
use_for_real() {
    local app=$1 log=$work/e2e.log
    QUILLO_E2E_APP=$app "$session" run -- "$dictation_test" "holdSpeakRelease:hold key (Right Ctrl)" \
        > "$log" 2>&1 || { cat "$log" >&2; fail "$app does not dictate"; }
    QUILLO_E2E_APP=$app "$session" run -- "$fix_test" replyModeByKeyboard replyModeShowsAndCopies > "$log" 2>&1 ||
        { cat "$log" >&2; fail "$app does not show the reply preview"; }
    QUILLO_E2E_APP=$app "$session" run -- "$clipboard_test" "ownFieldTakesThePaste:fix in the prompt editor's description" \
        > "$log" 2>&1 ||
        { cat "$log" >&2; fail "$app does not give the clipboard back after a paste into its own field"; }
}

check_installed "$root"
pass "unpacked: quillo --version, the helpers, the stand-in, the desktop file and the icon"
use_for_real "$root/usr/bin/quillo"
pass "unpacked: it dictates with Right Ctrl, shows the reply preview and pastes into its own fields"

if [[ ${QUILLO_CI_INSTALL:-} != 1 || $(id -u) != 0 ]]; then
    echo "skipping the real install (set QUILLO_CI_INSTALL=1 and run as root to do it)"
    exit 0
fi
dpkg-query -W quillo > /dev/null 2>&1 && fail "quillo is installed already; this test installs and purges it"
export DEBIAN_FRONTEND=noninteractive
apt-get -o DPkg::Lock::Timeout=600 install -y -q "$deb" > "$work/apt.log" 2>&1 ||
    { cat "$work/apt.log" >&2; fail "apt-get could not install the package"; }
[[ $(command -v quillo) == /usr/bin/quillo ]] || fail "quillo is not on PATH after install"
check_installed ""
use_for_real /usr/bin/quillo
pass "installed with apt-get: it dictates with Right Ctrl, shows the reply preview and pastes into its own fields"
apt-get -o DPkg::Lock::Timeout=600 remove --purge -y -q quillo > "$work/apt.log" 2>&1 ||
    { cat "$work/apt.log" >&2; fail "apt-get could not purge the package"; }
for file in "${files[@]}" /usr/libexec/quillo; do
    [[ -e $file || -L $file ]] && fail "$file is left after the purge"
done
dpkg-query -W quillo > /dev/null 2>&1 && fail "dpkg still knows quillo after the purge"
pass "purged, nothing left behind"
