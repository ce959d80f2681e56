#!/usr/bin/env bash
# Formats our C++ sources (quillo/, tests/, bench/, tools/) in place with clang-format and the
# root .clang-format, then checks the shell scripts with shellcheck (which changes nothing). With
# --check it changes nothing: it lists the files whose formatting differs and exits 1 if there is
# any, or if shellcheck reports anything (scripts/test.sh runs the check first).
#   scripts/format.sh [--check]
set -euo pipefail
root=$(dirname "$(dirname "$(readlink -f "$0")")")
cd "$root"

check=0
case ${1:-} in
    --check) check=1 ;;
    --help | -h)
        awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"
        exit 0
        ;;
    "") ;;
    *)
        echo "usage: scripts/format.sh [--check]" >&2
        exit 2
        ;;
esac

for tool in clang-format shellcheck; do
    if ! command -v "$tool" > /dev/null; then
        echo "format: $tool is not installed (scripts/install-deps.sh installs it)" >&2
        exit 1
    fi
done

# The shell scripts: every tracked file that starts as one (or says it is one, if it is only sourced).
shell_scripts() {
    git ls-files -z | while IFS= read -r -d '' file; do
        [[ -f $file && $file != *.cpp && $file != *.h ]] || continue
        IFS= read -r first < "$file" || continue
        if [[ $first =~ ^\#!.*[/\ ](ba)?sh$ || $first == "# shellcheck shell="* ]]; then
            printf '%s\0' "$file"
        fi
    done
}
lint_scripts() {
    local scripts
    mapfile -d '' scripts < <(shell_scripts)
    if shellcheck --external-sources --source-path=SCRIPTDIR "${scripts[@]}" >&2; then
        echo "shellcheck: all ${#scripts[@]} scripts pass"
        return 0
    fi
    echo "shellcheck: the scripts above need mending" >&2
    return 1
}
# A broken .clang-format would otherwise show up as every file differing.
clang-format --style=file --assume-filename=x.cpp --dump-config > /dev/null

mapfile -d '' files < <(find quillo tests bench tools -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
jobs=$(nproc)

if ((!check)); then
    printf '%s\0' "${files[@]}" | xargs -0 -n 16 -P "$jobs" clang-format -i --style=file
    echo "format: ${#files[@]} files formatted"
    lint_scripts
    exit
fi

linted=0
lint_scripts || linted=1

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
exit $linted
