#!/usr/bin/env bash
# Builds the console and starts it against the controller simulator on a
# pseudo-terminal, with the demo key settings. Uses Xvfb when there is no display.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
BUILD_DIR=$build "$here/tools/build.sh"

link=/tmp/turnstile-sim
rm -f "$link"
# The simulator keeps reading its prompt from a pipe we hold open, so it runs
# until the window is closed.
exec 3> >("$build/tools/turnstile-sim/turnstile-sim" --link "$link" >/tmp/turnstile-sim.log 2>&1)
sim_pid=$!
trap 'kill $sim_pid 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -e "$link" ] && break; sleep 0.1; done
[ -e "$link" ] || { echo "the simulator did not start; see /tmp/turnstile-sim.log" >&2; exit 1; }
echo "controller simulator on $link (log: /tmp/turnstile-sim.log)"

export TURNSTILE_CONSOLE_SETTINGS="$here/demo/turnstile-console.ini"
app="$build/app/turnstile-console"
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    "$app" --port "$link"
else
    echo "no display: running the window under Xvfb"
    xvfb-run -a "$app" --port "$link"
fi
