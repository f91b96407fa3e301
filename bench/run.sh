#!/usr/bin/env bash
# Builds the tree and runs every benchmark in bench/, printing their figures.
#
#   bench/run.sh                 all of them
#   bench/run.sh NAME...         only these (folder names: card_turnaround, startup, ...;
#                                card_turnaround_trace: the own trace on against off in pairs)
#
# Environment:
#   BUILD_DIR      build folder (default build/)
#   SOAK_MINUTES   length of the soak run (default 10)
#   STARTUP_RUNS   pairs of launches (console, bare window) of the start-up benchmark (default 10)
#   TRACE_PAIRS    pairs of card runs (trace off, on) of card_turnaround_trace (default 8)
#
# Needs, beyond the README's packages, nothing but an X server for the
# start-up benchmark: Xvfb (package xvfb, in the README's list); installed here
# when missing and running as root. Everything printed also goes to
# $BUILD_DIR/bench-results.txt.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
soak_minutes=${SOAK_MINUTES:-10}
startup_runs=${STARTUP_RUNS:-10}
trace_pairs=${TRACE_PAIRS:-8}

if ! command -v Xvfb >/dev/null; then
    if [ "$(id -u)" = 0 ]; then
        apt-get update && apt-get install -y xvfb xauth
    else
        echo "Xvfb is missing: apt-get install -y xvfb xauth (the start-up benchmark needs it)" >&2
    fi
fi

BUILD_DIR=$build "$here/tools/build.sh"

# Qt wants a private runtime folder; give it one rather than a warning per run.
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
results="$build/bench-results.txt"
: >"$results"

# The benchmarks in the order they run: quick ones first, the soak last.
all=(parser_throughput card_turnaround card_turnaround_trace card_flood loader_turnaround firmware_load cli_flash replay_memory trace_viewer startup log_pane soak)
if [ $# -gt 0 ]; then selected=("$@"); else selected=("${all[@]}"); fi

failed=()
run_one() {
    local name=$1
    local exe="$build/bench/$name/bench_$name"
    local args=()
    case $name in
        soak) args=(--minutes "$soak_minutes") ;;
    esac
    echo
    echo "=== $name"
    if [ "$name" = card_turnaround_trace ]; then
        BUILD_DIR=$build "$here/bench/card_turnaround/trace_pairs.sh" "$trace_pairs"
    elif [ -x "$here/bench/$name/run.sh" ]; then
        BUILD_DIR=$build STARTUP_RUNS=$startup_runs "$here/bench/$name/run.sh" "$startup_runs"
    elif [ -x "$exe" ]; then
        "$exe" "${args[@]}"
    else
        echo "(not built: no $exe)"
        return 0
    fi
}

for name in "${selected[@]}"; do
    if ! run_one "$name" 2>&1 | tee -a "$results"; then
        failed+=("$name")
    fi
done

echo
echo "figures also in $results"
if [ ${#failed[@]} -gt 0 ]; then
    echo "failed: ${failed[*]}" >&2
    exit 1
fi
