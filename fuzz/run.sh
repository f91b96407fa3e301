#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer), replays the saved regression inputs, then runs
# each target for the given time and prints the executions it reached.
# Exits non-zero when a regression input or a fuzz run fails.
#
#   fuzz/run.sh [seconds per target, default 20]
#
# Environment:
#   FUZZ_BUILD_DIR  build folder (default: build-fuzz beside fuzz/, git-ignored)
#   FUZZ_CXX        the clang++ to use (default: clang++, else clang++-14)
#   FUZZ_TARGETS    space-separated subset of the targets to run
#   FUZZ_JOBS       how many targets run at once (default 2)
set -uo pipefail

seconds=${1:-20}
if ! [[ $seconds =~ ^[0-9]+$ ]] || ((seconds < 1)); then
    echo "usage: $0 [seconds per target]" >&2
    exit 2
fi

here=$(cd "$(dirname "$0")" && pwd)
build=${FUZZ_BUILD_DIR:-$here/../build-fuzz}
all_targets="fuzz_report_parser fuzz_hex_to_bytes fuzz_key_file fuzz_key_settings
             fuzz_firmware_image fuzz_loader_dialogue fuzz_trace_reader fuzz_trace_timeline"
targets=${FUZZ_TARGETS:-$all_targets}

cxx=${FUZZ_CXX:-}
if [[ -z $cxx ]]; then
    for candidate in clang++ clang++-14; do
        if command -v "$candidate" >/dev/null; then
            cxx=$candidate
            break
        fi
    done
fi
if [[ -z $cxx ]]; then
    echo "fuzz: no clang++ found (set FUZZ_CXX)" >&2
    exit 2
fi

generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
if [[ ! -f $build/CMakeCache.txt ]]; then
    cmake -S "$here" -B "$build" "${generator[@]}" -DCMAKE_CXX_COMPILER="$cxx" >/dev/null ||
        exit 2
fi
# The machine is shared: two jobs at most.
cmake --build "$build" -j 2 || exit 2

# Any sanitizer report ends the run with a stack trace.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

failed=()
failed_logs=()

# Saved inputs that once failed must keep passing.
for target in $targets; do
    regressions=$here/regressions/$target
    [[ -d $regressions ]] || continue
    mapfile -t inputs < <(find "$regressions" -type f ! -name '*.md' | sort)
    ((${#inputs[@]})) || continue
    if "$build/$target" "${inputs[@]}" >"$build/$target.regressions.log" 2>&1; then
        echo "regressions $target: ${#inputs[@]} input(s) pass"
    else
        echo "regressions $target: FAILED, see $build/$target.regressions.log"
        failed+=("$target (regression)")
        failed_logs+=("$build/$target.regressions.log")
    fi
done

# Options that differ by target.
extra_options() {
    case $1 in
    fuzz_firmware_image) echo "-max_len=8192" ;; # room for about 15 lines
    # Compared values guide the search to data blocks whose CRC-8 holds.
    fuzz_report_parser) echo "-use_value_profile=1" ;;
    *) echo "" ;;
    esac
}

# One target's run; its table row goes to $build/logs/TARGET.row, and a failure
# to TARGET.failed with the log to show.
run_target() {
    local target=$1
    local work=$build/corpus/$target # grows from run to run; the seeds stay as committed
    local artifacts=$build/artifacts/$target
    local log=$build/logs/$target.log
    mkdir -p "$work" "$artifacts" "$(dirname "$log")"
    rm -f "$build/logs/$target.row" "$build/logs/$target.failed"
    local dict=()
    [[ -f $here/dict/$target.dict ]] && dict=(-dict="$here/dict/$target.dict")
    # shellcheck disable=SC2046
    "$build/$target" -max_total_time="$seconds" -timeout=25 -print_final_stats=1 \
        -artifact_prefix="$artifacts/" "${dict[@]}" $(extra_options "$target") \
        "$work" "$here/corpus/$target" >"$log" 2>&1
    local status=$?
    local execs cov corpus result
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
    corpus=$(grep -o 'corp: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
    if ((status == 0)); then
        result=ok
    else
        result="FAILED (exit $status), log $log"
        echo "$log" >"$build/logs/$target.failed"
        local crash
        crash=$(ls -t "$artifacts" 2>/dev/null | head -1)
        [[ -n $crash ]] && result+=", input $artifacts/$crash"
    fi
    printf '%-22s %12s %8s %8s  %s\n' "$target" "${execs:-?}" "${cov:-?}" "${corpus:-?}" "$result" \
        >"$build/logs/$target.row"
}

# Targets run FUZZ_JOBS at a time (default 2, the machine's share), each for
# its own time, so the whole pass takes about targets / jobs x seconds.
jobs=${FUZZ_JOBS:-2}
running=0
for target in $targets; do
    if ((running >= jobs)); then
        wait -n
        running=$((running - 1))
    fi
    run_target "$target" &
    running=$((running + 1))
done
wait

printf '\n%-22s %12s %8s %8s  %s\n' target executions cov corpus result
for target in $targets; do
    if [[ -f $build/logs/$target.row ]]; then
        cat "$build/logs/$target.row"
    else
        printf '%-22s %12s %8s %8s  %s\n' "$target" ? ? ? "FAILED (no result)"
        failed+=("$target")
        continue
    fi
    if [[ -f $build/logs/$target.failed ]]; then
        failed+=("$target")
        failed_logs+=("$(cat "$build/logs/$target.failed")")
    fi
done

if ((${#failed[@]})); then
    echo
    echo "fuzz: failed: ${failed[*]}"
    for log in "${failed_logs[@]}"; do
        echo "--- $log"
        grep -m1 -A10 -E 'check failed|ERROR: |runtime error' "$log"
    done
    exit 1
fi
echo
echo "fuzz: all targets ran ${seconds} s each without a failure"
