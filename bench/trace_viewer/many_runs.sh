#!/usr/bin/env bash
# turnstile-trace on a trace of many short runs: VIEWER_RUNS runs (default
# 10000) of VIEWER_PORTS ports (default 12), one record each, as a station
# that starts turnstile-cli once a unit leaves it. Every (run, port) pair is
# a timeline of its own. Prints the time show and html took, the most memory
# each held resident, and the page's size.
#
#   bench/trace_viewer/many_runs.sh
#
# Environment: BUILD_DIR (default build/), VIEWER (a turnstile-trace to
# measure instead of the build's), VIEWER_RUNS, VIEWER_PORTS.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$here/build}
viewer=${VIEWER:-$build/tools/turnstile-trace/turnstile-trace}
runs=${VIEWER_RUNS:-10000}
ports=${VIEWER_PORTS:-12}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

python3 - "$scratch/runs.trace" "$runs" "$ports" <<'PY'
import sys
path, runs, ports = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
with open(path, "w") as f:
    for run in range(runs):
        lines = ["0.000\t\t--\ttrace started 2026-12-17T07:00:00.000+03:00 by turnstile-cli (process %d)\n" % run]
        for p in range(ports):
            lines.append("%.3f\t/dev/serial/by-path/jig-socket-%d\t>>\t54 55 52\tTUR\n" % (1 + p, p))
        f.write("".join(lines))
PY
echo "trace: $(($(stat -c %s "$scratch/runs.trace") / 1000)) kB, $runs runs of $ports ports, one record each"

. "$here/bench/peak_resident.sh"
peak_resident "turnstile-trace show" "$viewer" show "$scratch/runs.trace"
peak_resident "turnstile-trace html" "$viewer" html "$scratch/runs.trace" -o "$scratch/page.html"
echo "page: $(($(stat -c %s "$scratch/page.html") / 1000)) kB"
