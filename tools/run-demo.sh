#!/usr/bin/env bash
# Builds the console and the controller simulator, starts the simulator on a
# pseudo-terminal and the window on that line with the demo key settings.
# Lines typed in this terminal go to the simulator's prompt (card 1 ..., help).
# Closing the window ends the simulator. Without a display the window runs
# under Xvfb.
#
#   BUILD_DIR=DIR        build there (default: build/ in the repository)
#   SIM_ARGS="..."       more options for turnstile-sim (turnstile-sim --help)
#   DEMO_LISTEN=HOST:PORT the simulator serves its line on TCP there instead of a
#                        pseudo-terminal (e.g. 127.0.0.1:0 for any free port),
#                        and the window's chooser is set to its tcp:// name
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target turnstile-console turnstile-sim

sim="$build/tools/turnstile-sim/turnstile-sim"
app="$build/app/turnstile-console"
work=$(mktemp -d "${TMPDIR:-/tmp}/turnstile-demo.XXXXXX")
prompt="$work/prompt"
mkfifo "$prompt"
sim_pid=
app_pid=

finish() {
    trap - EXIT INT TERM HUP
    trap '' PIPE # a simulator that has already gone must not end the clean-up
    if [ -n "$app_pid" ]; then
        # The window itself; xvfb-run then ends its X server by itself.
        if [ -s "$work/window.pid" ]; then kill "$(cat "$work/window.pid")" 2>/dev/null || true; fi
        wait "$app_pid" 2>/dev/null || true
    fi
    if [ -n "$sim_pid" ]; then
        # "quit" first: the simulator removes what it made and ends cleanly.
        { printf 'quit\n' >&3; } 2>/dev/null || true
        exec 3>&- || true
        for _ in $(seq 20); do kill -0 "$sim_pid" 2>/dev/null || break; sleep 0.1; done
        kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# The simulator's prompt is the FIFO; this script holds its writing end (fd 3)
# so the simulator never sees the end of its input while the window runs. Its
# own output (traffic and replies) comes to this terminal.
if [ -n "${DEMO_LISTEN:-}" ]; then
    # No pseudo-terminal: the first line of the simulator's output names the
    # URL it serves; a copy of its output is kept to read it from.
    # shellcheck disable=SC2086 # SIM_ARGS is a list of options
    "$sim" --listen "$DEMO_LISTEN" --save-image "$build/demo-received-image.txt" ${SIM_ARGS:-} \
        <"$prompt" > >(tee "$work/sim-output") &
    sim_pid=$!
    exec 3>"$prompt"
    line=
    for _ in $(seq 100); do
        line=$(sed -n 's/^turnstile-sim: \(tcp:\/\/[^ ]*\)$/\1/p' "$work/sim-output" 2>/dev/null | head -n 1)
        [ -n "$line" ] && break
        kill -0 "$sim_pid" 2>/dev/null || { echo "run-demo: the simulator did not start" >&2; exit 1; }
        sleep 0.1
    done
    [ -n "$line" ] || { echo "run-demo: the simulator named no line" >&2; exit 1; }
else
    # shellcheck disable=SC2086 # SIM_ARGS is a list of options
    "$sim" --link "$work/line" --save-image "$build/demo-received-image.txt" ${SIM_ARGS:-} <"$prompt" &
    sim_pid=$!
    exec 3>"$prompt"

    for _ in $(seq 100); do
        [ -L "$work/line" ] && break
        kill -0 "$sim_pid" 2>/dev/null || { echo "run-demo: the simulator did not start" >&2; exit 1; }
        sleep 0.1
    done
    line=$(readlink "$work/line") || { echo "run-demo: the simulator named no line" >&2; exit 1; }
fi

export TURNSTILE_CONSOLE_SETTINGS="$here/demo/turnstile-console.ini"
cd "$here" # the file dialogs open here, so demo/ is at hand
# The window records its own process id: under xvfb-run it is not our child.
# shellcheck disable=SC2016 # $$ and $@ belong to the inner shell
start_window=(sh -c 'echo $$ >"$1"; shift; exec "$@"' sh "$work/window.pid" "$app" --port "$line")
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    "${start_window[@]}" &
else
    echo "run-demo: no display: the window runs under Xvfb"
    xvfb-run -a "${start_window[@]}" &
fi
app_pid=$!

cat <<EOF
run-demo: controller simulator on $line; the window's port chooser is set to it: press "Выбрать".
run-demo: key file demo/demo.key, firmware demo/firmware-8.txt. Type simulator commands here,
run-demo: e.g. "card 1 123456 300 0 0102030405" (a card at reader 1), "report PXD1", "status", "help".
EOF

# Hand each typed line to the simulator while the window is open; the read
# times out every second to notice the window closing. A simulator that has
# ended makes the write fail instead of ending this script.
trap '' PIPE
typing=1
while kill -0 "$app_pid" 2>/dev/null; do
    if [ "$typing" = 0 ]; then
        sleep 1
    elif IFS= read -r -t 1 command; then
        printf '%s\n' "$command" >&3 2>/dev/null || { echo "run-demo: the simulator has ended" >&2; typing=0; }
    elif [ $? -le 128 ]; then
        typing=0 # end of input (not a time-out): just wait for the window
    fi
done
wait "$app_pid" || true
app_pid=
