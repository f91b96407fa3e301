#!/usr/bin/env bash
# The Windows evidence: builds the Qt-free cores, the Telnet codec (its
# libtelnet compiled from Debian's source, see tools/fetch-libtelnet-source.sh)
# and the serial layer's Windows system part with MinGW-w64 (warnings are
# errors), then runs under Wine the cores' runner and the COM port test
# against two simulators (built natively) on pseudo-terminals mapped as COM5
# and COM12. Installs the cross compiler and Wine when they are missing. Exits
# non-zero on any failure; a libtelnet source that cannot be had is reported
# as NOT RUN (a failure with TURNSTILE_REQUIRE_LIBTELNET=1).
#
#   BUILD_DIR          the native build, for turnstile-sim (default build/)
#   WINDOWS_BUILD_DIR  the Windows build and its Wine prefix (default build-windows/)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
native=${BUILD_DIR:-$here/build}
build=${WINDOWS_BUILD_DIR:-$here/build-windows}

missing=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null || missing+=(g++-mingw-w64-x86-64-posix)
command -v wine64 >/dev/null || [ -x /usr/lib/wine/wine64 ] || missing+=(wine64)
if [ ${#missing[@]} -gt 0 ]; then
    echo "installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)

# The Telnet codec's library, from Debian's source (fetched once, kept in the
# Windows build). Where the source cannot be had (an archive mirror that
# serves no source packages), the codec is not built and its cases are
# reported as NOT RUN, here and at the end; TURNSTILE_REQUIRE_LIBTELNET=1
# makes that a failure.
libtelnet_missing=
why=
mkdir -p "$build"
if ! libtelnet=$("$here/tools/fetch-libtelnet-source.sh" "$build/libtelnet"); then
    why="no source of libtelnet could be fetched"
elif ! x86_64-w64-mingw32-gcc-posix -w -c "$libtelnet/libtelnet.c" -o "$build/libtelnet-probe.o" 2>"$build/libtelnet-probe.log"; then
    # Debian builds it for Linux only: a source that MinGW does not take is
    # told as such, not as a failure of our code.
    why="libtelnet's source did not compile with MinGW: $(grep -m1 'error' "$build/libtelnet-probe.log" || tail -1 "$build/libtelnet-probe.log")"
fi
if [ -n "$why" ]; then
    libtelnet=
    libtelnet_missing="NOT RUN under Wine: the Telnet codec's cases ($why; they ran in the Linux runner)"
    echo "$libtelnet_missing" >&2
    if [ "${TURNSTILE_REQUIRE_LIBTELNET:-0}" = 1 ]; then
        echo "FAILED: TURNSTILE_REQUIRE_LIBTELNET=1 asks for them" >&2
        exit 1
    fi
fi

cmake -S "$here" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64-x86_64.cmake" \
    -DTURNSTILE_LIBTELNET_SOURCE_DIR="$libtelnet" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTURNSTILE_CORE_ONLY=ON \
    -DCMAKE_CXX_FLAGS="-Wall -Wextra" \
    -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build "$build" -j2

sim=$native/tools/turnstile-sim/turnstile-sim
if [ ! -x "$sim" ]; then
    [ -f "$native/CMakeCache.txt" ] || cmake -S "$here" -B "$native" -G Ninja >/dev/null
    cmake --build "$native" --target turnstile-sim
fi

# A quiet prefix of our own; made once, about half a minute.
export WINEPREFIX=$build/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "making the Wine prefix"
    DISPLAY= "$wine" wineboot -i >/dev/null 2>&1
    # wineboot leaves its server running for a while; a second one would be
    # refused below.
    "$wineserver" -w
fi

sims=()
finish() {
    for pid in "${sims[@]}"; do kill "$pid" 2>/dev/null || true; done
    "$wineserver" -k >/dev/null 2>&1 || true
}
trap finish EXIT

# COM5 and COM12 lead each to a simulator; COM7 leads nowhere. From COM10 on,
# Windows opens a port only as \\.\COMn: the test covers both kinds.
for port in 5 12; do
    link=$build/com$port-line
    rm -f "$link"
    "$sim" --link "$link" --quiet --exit-after 600 </dev/null >/dev/null 2>&1 &
    sims+=($!)
    for _ in $(seq 100); do [ -e "$link" ] && break; sleep 0.1; done
    [ -e "$link" ] || { echo "turnstile-sim made no line for COM$port" >&2; exit 1; }
    ln -sfn "$link" "$WINEPREFIX/dosdevices/com$port"
done
rm -f "$WINEPREFIX/dosdevices/com7"

# The server started here, silent: one started by a test would write its
# objects to our output when it ends.
"$wineserver" -p5 >/dev/null 2>&1 </dev/null

status=0
echo "== core_runner.exe (Wine)"
"$wine" "$build/tests/core_runner/core_runner.exe" "$here" || status=1
echo "== win_com_line_test.exe (Wine): COM5, COM12, missing COM7"
"$wine" "$build/tests/core_runner/win_com_line_test.exe" --missing COM7 COM5 COM12 || status=1
[ -z "$libtelnet_missing" ] || echo "$libtelnet_missing"
exit $status
