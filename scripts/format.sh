#!/usr/bin/env bash
# Formats our C++ sources (quillo/, tests/, bench/, tools/) in place with clang-format and the
# root .clang-format. With --check it changes nothing: it lists the files whose formatting differs
# and exits 1 if there is any (scripts/test.sh runs the check first).
set -euo pipefail
root=$(dirname "$(dirname "$(readlink -f "$0")")")
cd "$root"

check=0
case ${1:-} in
    --check) check=1 ;;
    "") ;;
    *)
        echo "usage: scripts/format.sh [--check]" >&2
        exit 2
        ;;
esac

if ! command -v clang-format > /dev/null; then
    echo "format: clang-format is not installed (scripts/install-deps.sh installs it)" >&2
    exit 1
fi
# A broken .clang-format would otherwise show up as every file differing.
clang-format --style=file --assume-filename=x.cpp --dump-config > /dev/null

mapfile -d '' files < <(find quillo tests bench tools -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
jobs=$(nproc)

if ((!check)); then
    printf '%s\0' "${files[@]}" | xargs -0 -n 16 -P "$jobs" clang-format -i --style=file
    echo "format: ${#files[@]} files formatted"
    exit 0
fi

# shellcheck disable=SC2016 # (expanded by the inner shell)
mapfile -t differing < <(printf '%s\0' "${files[@]}" |
    xargs -0 -n 16 -P "$jobs" sh -c 'for f; do clang-format --style=file "$f" | cmp -s - "$f" || echo "$f"; done' sh |
    sort)
if ((${#differing[@]})); then
    printf 'format: not formatted: %s\n' "${differing[@]}" >&2
    echo "format: ${#differing[@]} of ${#files[@]} files differ from .clang-format ($(clang-format --version));" \
        "scripts/format.sh formats them" >&2
    exit 1
fi
echo "format: all ${#files[@]} files are formatted"
