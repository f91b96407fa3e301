#!/usr/bin/env bash
# Builds the Debian package from a finished build folder and checks it the way
# a user's system meets it: lintian (no error, no warning, and the hardening
# and section notes it gives as information), the file list, the menu entry,
# the software centre's description, the dependencies found by shlibdeps, and
# the packaged console answering --version without a display.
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
for path in ./usr/bin/turnstile-console ./usr/bin/turnstile-cli ./usr/bin/turnstile-sim \
    ./usr/bin/turnstile-make-keyfile ./usr/bin/turnstile-make-firmware \
    ./usr/share/applications/turnstile-console.desktop \
    ./usr/share/icons/hicolor/scalable/apps/turnstile-console.svg \
    ./usr/share/metainfo/io.github.turnstile_console.TurnstileConsole.metainfo.xml \
    ./usr/share/man/man1/turnstile-console.1.gz ./usr/share/man/man1/turnstile-cli.1.gz \
    ./usr/share/man/man1/turnstile-sim.1.gz \
    ./usr/share/man/man1/turnstile-make-keyfile.1.gz ./usr/share/man/man1/turnstile-make-firmware.1.gz \
    ./usr/share/bash-completion/completions/turnstile-cli \
    ./usr/share/turnstile-console/sample-settings.ini \
    ./usr/share/turnstile-console/schema/turnstile-cli.flash-1.schema.json \
    ./usr/share/turnstile-console/demo/demo.key \
    ./usr/share/turnstile-console/demo/firmware-8.txt \
    ./usr/share/turnstile-console/demo/turnstile-console.ini \
    ./usr/share/doc/turnstile-console/README.md \
    ./usr/share/doc/turnstile-console/changelog.gz \
    ./usr/share/doc/turnstile-console/copyright; do
    grep -q " $path\$" "$work/contents" || fail "$path is not in the package"
done
if grep -q "tst_\|bench_\|port-holder" "$work/contents"; then fail "tests or benchmarks in the package"; fi

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
[[ $depends == *libqt6widgets6* && $depends == *libqt6serialport6* ]] ||
    fail "shlibdeps found no Qt libraries"
description=$(dpkg-deb -f "$deb" Description)
[[ $description == *"dialout group"* ]] || fail "the description does not name the dialout group"

# lintian: any error or warning fails, and so do the information tags that
# say a program was built without Debian's hardening or kept its .comment.
command -v lintian >/dev/null || fail "lintian is missing (apt-get install -y lintian)"
status=0
lintian --display-info --fail-on error,warning "$deb" >"$work/lintian.txt" 2>&1 || status=$?
if [ "$status" -ne 0 ] ||
    grep -E "^I: .*(hardening-no-bindnow|hardening-no-fortify-functions|binary-has-unneeded-section)" \
        "$work/lintian.txt" >/dev/null; then
    cat "$work/lintian.txt" >&2
    fail "lintian found the faults above (exit status $status)"
fi
sed -n 's/^\([IPX]: .*\)/lintian: \1/p' "$work/lintian.txt"
echo "lintian: no error, no warning"

dpkg-deb -x "$deb" "$work/root"
desktop-file-validate "$work/root/usr/share/applications/turnstile-console.desktop"
metainfo="$work/root/usr/share/metainfo/io.github.turnstile_console.TurnstileConsole.metainfo.xml"
appstreamcli validate --no-net "$metainfo"
# The release date in the metainfo is the changelog's, not the day of the build.
released=$(zcat "$work/root/usr/share/doc/turnstile-console/changelog.gz" | sed -n 's/^ -- .*>  //p' | head -n1)
released=$(date -u -d "$released" +%Y-%m-%d)
grep -q "<release version=\"[^\"]*\" date=\"$released\"" "$metainfo" ||
    fail "the metainfo's release date is not the changelog's ($released)"
echo "released: $released"

version=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
    "$work/root/usr/bin/turnstile-console" --version)
echo "packaged: $version"
[[ $version =~ ^turnstile-console\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "unexpected version line: $version"
echo "check-package: ok"
