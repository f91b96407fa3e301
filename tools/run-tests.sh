#!/usr/bin/env bash
# Builds everything and runs every test: unit, pseudo-terminal, window,
# simulator, network, short fuzz runs, and the Windows build of the cores under
# Wine. Exits non-zero on any failure.
#
# The Linux tests mostly wait on their lines and timers, so three run at once,
# and the Windows part compiles beside them; its output follows theirs.
#
#   BUILD_DIR           the native build (default build/)
#   TURNSTILE_WINDOWS=0 leave the Windows part out
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build}
BUILD_DIR=$build "$here/tools/build.sh"

windows_pid=
windows_log=$build/windows-tests.log
if [ "${TURNSTILE_WINDOWS:-1}" != 0 ]; then
    BUILD_DIR=$build "$here/tools/run-windows-tests.sh" >"$windows_log" 2>&1 &
    windows_pid=$!
fi

status=0
(cd "$build" && ctest --output-on-failure -j3 --timeout 600) || status=1

if [ -n "$windows_pid" ]; then
    windows_status=0
    wait "$windows_pid" || windows_status=$?
    echo "== Windows build and tests (tools/run-windows-tests.sh)"
    cat "$windows_log"
    if [ "$windows_status" != 0 ]; then
        echo "Windows part failed (exit $windows_status)" >&2
        status=1
    fi
fi
exit $status
