#!/usr/bin/env bash
# Configures (CMake preset "dev": Ninja, RelWithDebInfo) and builds Quillo into ./build;
# QUILLO_BUILD_DIR chooses another directory, CMAKE_BUILD_TYPE another build type.
#   scripts/build.sh
set -euo pipefail
if [[ ${1:-} == --help || ${1:-} == -h ]]; then
    awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"
    exit 0
fi
root=$(dirname "$(dirname "$(readlink -f "$0")")")
build=${QUILLO_BUILD_DIR:-$root/build}

cmake -S "$root" --preset dev -B "$build" -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}"
ninja -C "$build"
