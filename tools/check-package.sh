#!/usr/bin/env bash
# Builds the two Debian packages (turnstile-console and turnstile-console-tools)
# from a finished build folder and checks them the way a user's system meets
# them: lintian (no error, no warning, and the hardening and section notes it
# gives as information), each one's file list, the menu entry, the software
# centre's description, the dependencies found by shlibdeps, the completion
# scripts, the packaged console answering --version without a display, and
# each package installed and removed on its own (in a private dpkg folder).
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
# Two packages: what a site installs, and the test tools apart from it.
deb=$(ls "$work"/out/turnstile-console_*.deb)
tools_deb=$(ls "$work"/out/turnstile-console-tools_*.deb)
[ "$(ls "$work"/out/*.deb | wc -l)" -eq 2 ] || fail "expected two packages: $(ls "$work"/out)"
echo "packages: $(basename "$deb") $(basename "$tools_deb")"

# Each path must be in its package and in no other.
has() { # PACKAGE-CONTENTS PATH...
    local contents=$1 path
    shift
    for path in "$@"; do
        grep -q " $path\$" "$contents" || fail "$path is not in $(basename "$contents")"
    done
}
lacks() { # PACKAGE-CONTENTS PATTERN
    if grep -E "$2" "$1"; then fail "$(basename "$1") holds what it must not (above)"; fi
}
dpkg-deb -c "$deb" >"$work/turnstile-console"
dpkg-deb -c "$tools_deb" >"$work/turnstile-console-tools"
has "$work/turnstile-console" ./usr/bin/turnstile-console ./usr/bin/turnstile-cli ./usr/bin/turnstile-trace \
    ./usr/share/applications/turnstile-console.desktop \
    ./usr/share/icons/hicolor/scalable/apps/turnstile-console.svg \
    ./usr/share/metainfo/io.github.turnstile_console.TurnstileConsole.metainfo.xml \
    ./usr/share/man/man1/turnstile-console.1.gz ./usr/share/man/man1/turnstile-cli.1.gz \
    ./usr/share/man/man1/turnstile-trace.1.gz \
    ./usr/share/bash-completion/completions/turnstile-console \
    ./usr/share/bash-completion/completions/turnstile-cli \
    ./usr/share/bash-completion/completions/turnstile-trace \
    ./usr/share/turnstile-console/sample-settings.ini \
    ./usr/share/turnstile-console/schema/turnstile-cli.flash-1.1.schema.json \
    ./usr/share/turnstile-console/schema/turnstile-cli.flash-1.schema.json \
    ./usr/share/turnstile-console/demo/demo.key \
    ./usr/share/turnstile-console/demo/firmware-8.txt \
    ./usr/share/turnstile-console/demo/turnstile-console.ini \
    ./usr/share/doc/turnstile-console/README.md.gz \
    ./usr/share/doc/turnstile-console/changelog.gz \
    ./usr/share/doc/turnstile-console/copyright
has "$work/turnstile-console-tools" ./usr/bin/turnstile-sim ./usr/bin/turnstile-make-keyfile \
    ./usr/bin/turnstile-make-firmware \
    ./usr/share/man/man1/turnstile-sim.1.gz ./usr/share/man/man1/turnstile-make-keyfile.1.gz \
    ./usr/share/man/man1/turnstile-make-firmware.1.gz \
    ./usr/share/bash-completion/completions/turnstile-sim \
    ./usr/share/bash-completion/completions/turnstile-make-keyfile \
    ./usr/share/bash-completion/completions/turnstile-make-firmware \
    ./usr/share/doc/turnstile-console-tools/changelog.gz \
    ./usr/share/doc/turnstile-console-tools/copyright
lacks "$work/turnstile-console" "turnstile-sim|turnstile-make-"
lacks "$work/turnstile-console-tools" "bin/turnstile-(console|cli|trace)\$"
# No live settings file anywhere, and no documentation over 4 KB uncompressed.
for contents in "$work/turnstile-console" "$work/turnstile-console-tools"; do
    lacks "$contents" "/etc/|bin/turnstile-console\.ini"
    lacks "$contents" "tst_|bench_|port-holder"
    awk '$6 ~ /^\.\/usr\/share\/doc\// && $6 !~ /\.gz$/ && $6 !~ /\/copyright$/ && $3 > 4096 {print; bad=1} END {exit bad}' \
        "$contents" || fail "documentation over 4 KB is not compressed (above)"
done

for package in "$deb" "$tools_deb"; do
    [[ $(dpkg-deb -f "$package" Suggests) == *bash-completion* ]] ||
        fail "$(basename "$package") does not suggest bash-completion"
done
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
[[ $depends == *libqt6widgets6* && $depends == *libqt6serialport6* ]] ||
    fail "shlibdeps found no Qt libraries"
description=$(dpkg-deb -f "$deb" Description)
[[ $description == *"dialout group"* ]] || fail "the description does not name the dialout group"
[[ $(dpkg-deb -f "$tools_deb" Description) == *"test data"* ]] ||
    fail "the tools' description does not say their files are test data"

# lintian: any error or warning fails, and so do the information tags that
# say a program was built without Debian's hardening or kept its .comment.
command -v lintian >/dev/null || fail "lintian is missing (apt-get install -y lintian)"
for package in "$deb" "$tools_deb"; do
    status=0
    lintian --display-info --fail-on error,warning "$package" >"$work/lintian.txt" 2>&1 || status=$?
    if [ "$status" -ne 0 ] ||
        grep -E "^I: .*(hardening-no-bindnow|hardening-no-fortify-functions|binary-has-unneeded-section)" \
            "$work/lintian.txt" >/dev/null; then
        cat "$work/lintian.txt" >&2
        fail "lintian found the faults above in $(basename "$package") (exit status $status)"
    fi
    sed -n 's/^\([IPX]: .*\)/lintian: \1/p' "$work/lintian.txt"
    echo "lintian: $(basename "$package"): no error, no warning"
done

dpkg-deb -x "$deb" "$work/root"
dpkg-deb -x "$tools_deb" "$work/root"
desktop-file-validate "$work/root/usr/share/applications/turnstile-console.desktop"
metainfo="$work/root/usr/share/metainfo/io.github.turnstile_console.TurnstileConsole.metainfo.xml"
appstreamcli validate --no-net "$metainfo"
for program in turnstile-console turnstile-cli turnstile-trace; do
    grep -q "<binary>$program</binary>" "$metainfo" || fail "the metainfo does not provide $program"
done
# The release date in the metainfo is the changelog's, not the day of the build.
released=$(zcat "$work/root/usr/share/doc/turnstile-console/changelog.gz" | sed -n 's/^ -- .*>  //p' | head -n1)
released=$(date -u -d "$released" +%Y-%m-%d)
grep -q "<release version=\"[^\"]*\" date=\"$released\"" "$metainfo" ||
    fail "the metainfo's release date is not the changelog's ($released)"
echo "released: $released"

# Every completion script is valid bash and registers its own program.
for script in "$work"/root/usr/share/bash-completion/completions/*; do
    bash -n "$script" || fail "$script is not valid bash"
    grep -q "^complete -F .* $(basename "$script")\$" "$script" || fail "$script completes another program"
done

version=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
    "$work/root/usr/bin/turnstile-console" --version)
echo "packaged: $version"
[[ $version =~ ^turnstile-console\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "unexpected version line: $version"
# Each package installs and removes on its own, the other staying whole: in a
# private dpkg database and folder, so the machine's own is left alone. (Their
# libraries come from the machine: the dependencies are not checked here.)
admin=$work/dpkg
inst=$work/installed
mkdir -p "$admin/updates" "$admin/info" "$inst"
touch "$admin/status" "$admin/available"
run_dpkg() {
    dpkg --admindir="$admin" --instdir="$inst" --force-not-root --force-depends --force-bad-path \
        --log=/dev/null "$@" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg $* failed"; }
}
installed() { [ -x "$inst/usr/bin/$1" ]; }
run_dpkg -i "$deb" "$tools_deb"
installed turnstile-cli && installed turnstile-sim || fail "dpkg -i did not install both packages"
run_dpkg -r turnstile-console
! installed turnstile-cli && ! installed turnstile-console || fail "turnstile-console left its programs"
installed turnstile-sim && "$inst/usr/bin/turnstile-sim" --version >/dev/null ||
    fail "removing turnstile-console broke turnstile-console-tools"
run_dpkg -i "$deb"
run_dpkg -r turnstile-console-tools
! installed turnstile-sim && ! installed turnstile-make-firmware || fail "turnstile-console-tools left its programs"
installed turnstile-cli && "$inst/usr/bin/turnstile-cli" --version >/dev/null ||
    fail "removing turnstile-console-tools broke turnstile-console"
run_dpkg -r turnstile-console
left=$(find "$inst" -type f)
[ -z "$left" ] || fail "files left after both packages were removed: $left"
echo "dpkg: each package installed and removed on its own"
echo "check-package: ok"
