#!/usr/bin/env bash
# turnstile-trace on a large trace: a four-port loading (each port's boot
# loader answers every head "OK" and every block "OW") of about
# VIEWER_TRACE_MB megabytes is written to a scratch folder, then summary, show
# and html read it. Prints the time each took and the most memory it held
# resident.
#
#   bench/trace_viewer/run.sh
#
# Environment: BUILD_DIR (default build/), VIEWER_TRACE_MB (default 100).
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$here/build}
viewer="$build/tools/turnstile-trace/turnstile-trace"
megabytes=${VIEWER_TRACE_MB:-100}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

python3 - "$scratch/big.trace" "$megabytes" <<'PY'
import sys
path, megabytes = sys.argv[1], int(sys.argv[2])

def rec(t, port, mark, data):
    hexd = " ".join("%02X" % b for b in data)
    asc = "".join(chr(b) if 32 <= b < 127 else "." for b in data)
    return "%.3f\t%s\t%s\t%s\t%s\n" % (t, port, mark, hexd, asc)

ports = ["/dev/pts/%d" % (10 + p) for p in range(4)]
size, t, block = 0, 0.0, 0
with open(path, "w") as f:
    f.write("0.000\t\t--\ttrace started 2026-12-17T07:00:00.000+03:00 by turnstile-cli (process 2)\n")
    lines = []
    for p in ports:
        t += 0.1
        lines += [rec(t, p, ">>", b"ASP"), rec(t + 0.05, p, "<<", b"SPM")]
    while size < megabytes * 1_000_000:
        block += 1
        data = bytes((block * 7 + i) & 0xFF for i in range(256))
        for p in ports:
            t += 0.5
            step = [rec(t, p, ">>", b"GA"), rec(t, p, ">>", bytes(12)), rec(t + 0.1, p, "<<", b"OK"),
                    rec(t + 0.1, p, ">>", b"CR"), rec(t + 0.1, p, ">>", b"\x12\x34"), rec(t + 0.1, p, ">>", b"D"),
                    rec(t + 0.1, p, ">>", data), rec(t + 0.4, p, "<<", b"OW")]
            lines += step
            size += sum(len(s) for s in step)
        if len(lines) > 10000:
            f.write("".join(lines))
            lines = []
    for p in ports:
        lines.append(rec(t + 1, p, ">>", b"SPE"))
    f.write("".join(lines))
print("trace: %.1f MB, 4 ports, %d blocks each" % (size / 1e6, block))
PY

# The most the process held resident, with its wall time.
. "$here/bench/peak_resident.sh"
run() {
    local what=$1
    shift
    peak_resident "$what" "$viewer" "$@"
}
trace="$scratch/big.trace"
run "turnstile-trace summary" summary "$trace"
run "turnstile-trace show" show "$trace"
run "turnstile-trace html" html "$trace" -o "$scratch/page.html"
echo "page: $(($(stat -c %s "$scratch/page.html") / 1000000)) MB"
