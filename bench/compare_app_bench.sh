#!/usr/bin/env bash
# Old and new Quillo measured by bench/app_bench in one run, on one machine, in turns: builds the
# old commit apart (its source and build folder under the new side's build folder), then runs the
# two app_bench programs, each in a private desktop of its own, old then new in odd rounds, new
# then old in even ones, so that a load that comes and goes falls on both. Prints each run's
# medians and, per figure, the median over the rounds with its spread (lowest-highest). Each
# run's whole output and Quillo's log are kept beside the table.
#   bench/compare_app_bench.sh OLD [--rounds N] [--runs N] [--build DIR]
#     OLD        the commit to compare with; the new side is this work tree as built in DIR
#     --rounds   rounds of one old and one new run (default 5)
#     --runs     app_bench's --runs, the samples each run takes its medians of (default 15)
#     --build    the new side's build folder (default: build/ of this work tree)
# Example: bench/compare_app_bench.sh main --rounds 7
set -euo pipefail

usage() {
    awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0" >&2
    exit 2
}

root=$(dirname "$(dirname "$(readlink -f "$0")")")
old=
rounds=5
runs=15
build=$root/build
while (($#)); do
    case $1 in
        --rounds) rounds=${2:?}; shift 2 ;;
        --runs) runs=${2:?}; shift 2 ;;
        --build) build=$(readlink -f "${2:?}"); shift 2 ;;
        -h | --help) usage ;;
        -*) usage ;;
        *) [[ -z $old ]] || usage; old=$1; shift ;;
    esac
done
[[ -n $old ]] || usage

sha=$(git -C "$root" rev-parse --short=10 "$old^{commit}")
# The old source with its build folder inside, as in a work tree: the compiler cache finds the
# files the two sides share under the same relative paths.
place=$build/compare/$sha
if [[ ! -f $place/CMakeLists.txt ]]; then
    echo "compare_app_bench: the old side is $sha: its source goes to $place" >&2
    rm -rf "$place"
    mkdir -p "$place"
    git -C "$root" archive "$sha" | tar -x -C "$place"
fi
if [[ ! -f $place/build/build.ninja ]]; then
    cmake -S "$place" -B "$place/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > "$build/compare/old-configure.log"
fi
echo "compare_app_bench: building app_bench, old ($sha) and new ($build)" >&2
for side in old new; do
    folder=$place/build
    [[ $side == new ]] && folder=$build
    ninja -C "$folder" -j4 app_bench > "$build/compare/$side-build.log" \
        || { tail -20 "$build/compare/$side-build.log" >&2; exit 1; }
done

declare -A bench=([old]=$place/build/bench/app_bench [new]=$build/bench/app_bench)
logs=$build/compare/logs-$(date -u +%Y%m%dT%H%M%SZ)
mkdir -p "$logs"
figures=$logs/figures.txt
: > "$figures"

# One run of one side: its medians appended to the figures as "side round label value".
run() {
    local side=$1 round=$2 output=$logs/round$2-$1.txt
    if ! "$root/tests/e2e/session.sh" run -- "${bench[$side]}" --runs "$runs" --log "$logs/round$round-$side.log" \
        > "$output" 2>&1; then
        echo "compare_app_bench: round $round, $side: app_bench failed (see $output)" >&2
    fi
    awk -v side="$side" -v round="$round" '
        / n=[0-9]+ median=/ {
            label = substr($0, 1, index($0, " n=") - 1)
            sub(/^ +/, "", label); sub(/ +$/, "", label)
            value = $0; sub(/.* median=/, "", value); sub(/ .*/, "", value)
            print side "\t" round "\t" label "\t" value
        }' "$output" >> "$figures"
}

for ((round = 1; round <= rounds; ++round)); do
    if ((round % 2)); then order=(old new); else order=(new old); fi
    for side in "${order[@]}"; do
        echo "compare_app_bench: round $round of $rounds: $side" >&2
        run "$side" "$round"
    done
done

# Per figure: each round's old and new, then the medians over the rounds, their spread and the change.
awk -F'\t' -v rounds="$rounds" -v sha="$sha" '
    function median(list, n,    sorted, i, j, t) {
        for (i = 1; i <= n; ++i) sorted[i] = list[i]
        for (i = 2; i <= n; ++i)
            for (j = i; j > 1 && sorted[j - 1] > sorted[j]; --j) { t = sorted[j]; sorted[j] = sorted[j - 1]; sorted[j - 1] = t }
        lo = sorted[1]; hi = sorted[n]
        return n % 2 ? sorted[(n + 1) / 2] : (sorted[n / 2] + sorted[n / 2 + 1]) / 2
    }
    !($3 in seen) { seen[$3] = 1; order[++labels] = $3 }
    { value[$1, $2, $3] = $4 }
    END {
        printf "app_bench, old %s and new in turns, %d rounds; each figure the median of a run, in ms\n", sha, rounds
        for (l = 1; l <= labels; ++l) {
            label = order[l]
            printf "\n%s\n  round  first  old      new\n", label
            nOld = nNew = 0
            for (r = 1; r <= rounds; ++r) {
                o = (("old", r, label) in value) ? value["old", r, label] : "-"
                n = (("new", r, label) in value) ? value["new", r, label] : "-"
                printf "  %-5d  %-5s  %-7s  %-7s\n", r, r % 2 ? "old" : "new", o, n
                if (o != "-") olds[++nOld] = o
                if (n != "-") news[++nNew] = n
            }
            if (!nOld || !nNew) { printf "  (no figures on one side)\n"; continue }
            mOld = median(olds, nOld); spreadOld = sprintf("%.1f-%.1f", lo, hi)
            mNew = median(news, nNew); spreadNew = sprintf("%.1f-%.1f", lo, hi)
            printf "  median old %.1f (%s)  new %.1f (%s)  change %+.1f ms (%+.0f%%)\n", mOld, spreadOld, mNew,
                spreadNew, mNew - mOld, mOld ? 100 * (mNew - mOld) / mOld : 0
            delete olds; delete news
        }
    }' "$figures" | tee "$logs/table.txt"
echo "compare_app_bench: every run's output and log in $logs" >&2
