#!/usr/bin/env bash
# The replay's memory on a large trace: a 154 MB trace of a four-port loading
# (each port sends 256-byte blocks, each answered "OK") is written to a
# scratch folder, then turnstile-sim lists it and loads one of its ports for
# a replay. Prints the time and the most memory each held resident.
#
#   bench/replay_memory/run.sh
#
# Environment: BUILD_DIR (default build/), REPLAY_TRACE_MB (default 154).
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$here/build}
sim="$build/tools/turnstile-sim/turnstile-sim"
megabytes=${REPLAY_TRACE_MB:-154}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

python3 - "$scratch/big.trace" "$megabytes" <<'PY'
import sys
path, megabytes = sys.argv[1], int(sys.argv[2])
block = bytes(range(256))
hexd = " ".join("%02X" % b for b in block)
asc = "".join(chr(b) if 32 <= b < 127 else "." for b in block)
size, t = 0, 0.0
with open(path, "w") as f:
    f.write("0.000\t\t--\ttrace started 2026-12-17T07:00:00.000+03:00 by turnstile-cli (process 2)\n")
    lines = []
    while size < megabytes * 1_000_000:
        for p in range(4):
            port = "/dev/pts/%d" % (10 + p)
            t += 0.5
            lines.append("%.3f\t%s\t>>\t%s\t%s\n" % (t, port, hexd, asc))
            t += 0.5
            lines.append("%.3f\t%s\t<<\t4F 4B\tOK\n" % (t, port))
            size += len(lines[-1]) + len(lines[-2])
        if len(lines) > 10000:
            f.write("".join(lines))
            lines = []
    f.write("".join(lines))
print("trace: %.1f MB, 4 ports" % (size / 1e6))

PY

# The most the process held resident, with its wall time.
. "$here/bench/peak_resident.sh"
run() {
    local what=$1
    shift
    peak_resident "$what" "$sim" "$@"
}
trace="$scratch/big.trace"
run "--list" --replay "$trace" --list
# The replay is loaded before the line opens; it then idles until it ends.
run "--replay one port (load, 2 s idle)" --no-link --quiet --replay "$trace" --replay-port /dev/pts/11 --exit-after 2
