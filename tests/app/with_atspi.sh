#!/bin/sh
# Runs a program with a listener on the accessibility bus (AT-SPI) of a
# session bus of its own: every event the program announces is recorded in
# EVENTS_FILE (see atspi_listener.py), which the program finds in
# TURNSTILE_ATSPI_EVENTS. Run it on an X display (xvfb-run): Qt's bridge to
# AT-SPI is part of its xcb platform.
#
# Usage: with_atspi.sh EVENTS_FILE PROGRAM [ARGUMENTS...]
# Needs: dbus-daemon (dbus-run-session), at-spi2-core (at-spi-bus-launcher,
# at-spi2-registryd), python3-gi and gir1.2-atspi-2.0.
set -eu
if [ -z "${TURNSTILE_IN_ATSPI_SESSION:-}" ]; then
    TURNSTILE_IN_ATSPI_SESSION=1 exec dbus-run-session -- "$0" "$@"
fi
events=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
: >"$events"
/usr/bin/python3 "$here/atspi_listener.py" "$events" &
listener=$!
tries=0
until grep -q '^READY$' "$events"; do
    tries=$((tries + 1))
    if [ "$tries" -gt 200 ] || ! kill -0 "$listener" 2>/dev/null; then
        echo "with_atspi.sh: the AT-SPI listener did not start" >&2
        kill "$listener" 2>/dev/null || true
        exit 1
    fi
    sleep 0.1
done
status=0
TURNSTILE_ATSPI_EVENTS=$events QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb "$@" || status=$?
kill "$listener" 2>/dev/null || true
wait "$listener" 2>/dev/null || true
exit "$status"
