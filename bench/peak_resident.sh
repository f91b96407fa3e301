# Sourced by the benchmarks that report a program's wall time and the most
# it held resident (VmHWM only grows, so it is read until the program ends).
# peak_resident WHAT PROGRAM ARGS...
peak_resident() {
    local what=$1 program=$2
    shift 2
    local start peak=0 hwm
    start=$(date +%s.%N)
    "$program" "$@" </dev/null >/dev/null 2>&1 &
    local pid=$!
    while hwm=$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status" 2>/dev/null) && [ -n "$hwm" ]; do
        peak=$hwm
        sleep 0.05
    done
    wait "$pid" || true
    awk -v what="$what" -v start="$start" -v end="$(date +%s.%N)" -v kib="$peak" \
        'BEGIN { printf "%-36s %6.2f s, at most %6.1f MB resident\n", what, end - start, kib * 1024 / 1e6 }'
}
