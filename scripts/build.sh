#!/usr/bin/env bash
# Configures and builds Quillo (CMake + Ninja) into ./build; QUILLO_BUILD_DIR chooses another directory.
set -euo pipefail
root=$(dirname "$(dirname "$(readlink -f "$0")")")
build=${QUILLO_BUILD_DIR:-$root/build}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}"
ninja -C "$build"
