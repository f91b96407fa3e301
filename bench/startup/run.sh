#!/usr/bin/env bash
# Start-up time and resident memory of turnstile-console under Xvfb, against a
# bare Qt window with the same controls launched in turn with it.
#   bench/startup/run.sh [PAIRS]          (default 10)
# Expects a built tree in $BUILD_DIR (default build/); starts an X server of
# its own on a free display and stops it at the end. The console's session
# files go to a folder of the run's own, not the user's.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$here/build}
probe="$build/bench/startup/bench_startup"
[ -x "$probe" ] || { echo "bench_startup is not built in $build" >&2; exit 1; }
command -v Xvfb >/dev/null || { echo "Xvfb is missing (apt-get install -y xvfb)" >&2; exit 1; }

# Xvfb picks a free display itself and writes its number to the descriptor.
displayfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$displayfile" 2>/dev/null &
xvfb_pid=$!
state=$(mktemp -d)
trap 'kill "$xvfb_pid" 2>/dev/null || true; rm -rf "$displayfile" "$state"' EXIT
for _ in $(seq 100); do [ -s "$displayfile" ] && break; sleep 0.05; done
[ -s "$displayfile" ] || { echo "Xvfb did not start" >&2; exit 1; }
display=":$(head -n1 "$displayfile")"

echo "Xvfb on $display, 1280x1024x24, no window manager"
XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)} XDG_STATE_HOME="$state" DISPLAY="$display" \
    "$probe" "${1:-10}"
