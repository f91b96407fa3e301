#!/usr/bin/env bash
# Builds the Debian package from a finished build folder and checks it the way
# a user's system meets it: the file list, the menu entry, the software
# centre's description, the dependencies found by shlibdeps, and the packaged
# console answering --version without a display.
#
#   tools/check-package.sh [BUILD_DIR]   (default: build)
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "check-package: $*" >&2
    exit 1
}

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$work"/out/*.deb)
echo "package: $(basename "$deb")"

dpkg-deb -c "$deb" >"$work/contents"
for path in ./usr/bin/turnstile-console ./usr/bin/turnstile-cli ./usr/bin/turnstile-sim ./usr/bin/turnstile-make-keyfile \
    ./usr/bin/turnstile-make-firmware ./usr/share/applications/turnstile-console.desktop \
    ./usr/share/icons/hicolor/scalable/apps/turnstile-console.svg \
    ./usr/share/metainfo/io.github.turnstile_console.TurnstileConsole.metainfo.xml \
    ./usr/share/man/man1/turnstile-console.1 ./usr/share/man/man1/turnstile-cli.1 \
    ./usr/share/man/man1/turnstile-sim.1 \
    ./usr/share/man/man1/turnstile-make-keyfile.1 ./usr/share/man/man1/turnstile-make-firmware.1 \
    ./usr/share/turnstile-console/sample-settings.ini \
    ./usr/share/turnstile-console/demo/demo.key \
    ./usr/share/turnstile-console/demo/firmware-8.txt \
    ./usr/share/turnstile-console/demo/turnstile-console.ini \
    ./usr/share/doc/turnstile-console/README.md; do
    grep -q " $path\$" "$work/contents" || fail "$path is not in the package"
done
if grep -q "tst_\|bench_\|port-holder" "$work/contents"; then fail "tests or benchmarks in the package"; fi

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
[[ $depends == *libqt6widgets6* && $depends == *libqt6serialport6* ]] ||
    fail "shlibdeps found no Qt libraries"
description=$(dpkg-deb -f "$deb" Description)
[[ $description == *"dialout group"* ]] || fail "the description does not name the dialout group"

dpkg-deb -x "$deb" "$work/root"
desktop-file-validate "$work/root/usr/share/applications/turnstile-console.desktop"
appstreamcli validate --no-net \
    "$work/root/usr/share/metainfo/io.github.turnstile_console.TurnstileConsole.metainfo.xml"

version=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
    "$work/root/usr/bin/turnstile-console" --version)
echo "packaged: $version"
[[ $version =~ ^turnstile-console\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "unexpected version line: $version"
echo "check-package: ok"
