#!/usr/bin/env bash
# The window's own trace on against off, at the card's grant: bench_card_turnaround
# run in alternating pairs in one run, each with the session file on, one side
# without and one with --own-trace (the trace the program starts by default).
# The side that goes first changes from pair to pair, so a drift of the
# machine's load does not favour one side.
#
#   bench/card_turnaround/trace_pairs.sh [PAIRS] [CARDS]   (PAIRS default 8, CARDS default 2000)
#
# Prints each run's median and CPU per card, the ratio on/off per pair, the
# median of each side, the median of the ratios, the CPU per card of each side
# (median) with its ratio, and the load average before and after each pair.
# Expects a built tree in $BUILD_DIR (default build/).
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$here/build}
exe="$build/bench/card_turnaround/bench_card_turnaround"
[ -x "$exe" ] || { echo "bench_card_turnaround is not built in $build" >&2; exit 1; }
pairs=${1:-8}
cards=${2:-2000}
[ "$pairs" -ge 1 ] && [ "$cards" -ge 1 ] || { echo "usage: $0 [PAIRS] [CARDS]" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$work}

load() { cut -d' ' -f1-3 /proc/loadavg; }

# One run; prints "MEDIAN_US CPU_US WINDOW_CPU_US".
run() {
    local side=$1 i=$2 out
    local args=("$cards" --session-folder "$work/$side-$i")
    [ "$side" = on ] && args+=(--own-trace)
    out=$("$exe" "${args[@]}" 2>&1) || { echo "$out" >&2; exit 1; }
    awk '/grant.s first byte out: median/ { for (f = 1; f <= NF; ++f) if ($f == "median") m = $(f + 1) }
         /^CPU per card:/ { c = $4; w = $8 }
         END { if (m == "" || c == "") exit 1; print m, c, w }' <<<"$out" ||
        { echo "unexpected output:" >&2; echo "$out" >&2; exit 1; }
}

echo "$pairs pairs of $cards cards, trace off and on (--own-trace), session file on in both"
echo "load average at start: $(load)"
printf '%-5s %-14s %-14s %-7s %-13s %-13s %s\n' pair "off median" "on median" on/off "off CPU/card" "on CPU/card" "load before -> after"
: >"$work/rows"
for i in $(seq "$pairs"); do
    before=$(load)
    if [ $((i % 2)) = 1 ]; then
        off=$(run off "$i"); on=$(run on "$i")
    else
        on=$(run on "$i"); off=$(run off "$i")
    fi
    read -r offMedian offCpu offWindow <<<"$off"
    read -r onMedian onCpu onWindow <<<"$on"
    ratio=$(awk -v a="$onMedian" -v b="$offMedian" 'BEGIN { printf "%.3f", a / b }')
    echo "$offMedian $onMedian $ratio $offCpu $onCpu $offWindow $onWindow" >>"$work/rows"
    printf '%-5s %-14s %-14s %-7s %-13s %-13s %s\n' "$i" "$offMedian us" "$onMedian us" "$ratio" \
        "$offCpu us" "$onCpu us" "$before -> $(load)"
done

# The median of column N of the rows.
median() {
    cut -d' ' -f"$1" "$work/rows" | sort -g |
        awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
offMedian=$(median 1); onMedian=$(median 2); ratios=$(median 3)
offCpu=$(median 4); onCpu=$(median 5); offWindow=$(median 6); onWindow=$(median 7)
echo "median of the runs' medians: off $offMedian us, on $onMedian us"
echo "ratio on/off per pair: $(cut -d' ' -f3 "$work/rows" | paste -sd' ')"
echo "median of the ratios on/off: $ratios"
echo "CPU per card (median of the runs): off $offCpu us, on $onCpu us, on/off $(awk -v a="$onCpu" -v b="$offCpu" 'BEGIN { printf "%.3f", a / b }')" \
     "(window's thread: off $offWindow us, on $onWindow us, on/off $(awk -v a="$onWindow" -v b="$offWindow" 'BEGIN { printf "%.3f", a / b }'))"
echo "load average at end: $(load)"
