#!/usr/bin/env bash
# Debian's source of libtelnet, for the Windows build of the Telnet codec
# (Debian has no MinGW build of the library). apt fetches it and checks it
# against the archive's signed index; dpkg-source checks the tarballs against
# the .dsc and applies Debian's patches. apt runs on a sources list and a state
# folder of its own under DEST, so the machine's apt setup stays as it is, and
# nothing is installed.
#
#   fetch-libtelnet-source.sh DEST
#
# Prints the unpacked source folder. A second run finds it in DEST and
# fetches nothing. Exits 1 with the reason when the source cannot be had: the
# Windows runner then reports the codec's cases as not run.
set -euo pipefail
dest=${1:?usage: fetch-libtelnet-source.sh DEST}

# The version of the library the native build uses: the source of the
# installed libtelnet-dev (a binary rebuild such as +b1 has the same source).
version=$(dpkg-query -W -f='${source:Version}' libtelnet-dev 2>/dev/null || true)
version=${version:-0.21-5}
upstream=${version%-*}
tree=$dest/libtelnet-$version

if [ -f "$tree/.unpacked" ] && [ -f "$tree/libtelnet.c" ]; then
    echo "$tree"
    exit 0
fi

fail() {
    {
        echo "cannot get Debian's source of libtelnet $version: $1"
        echo "The Telnet codec's cases need it for the Windows build; without it they do not run under Wine."
        echo "Check that deb.debian.org (or the mirror of /etc/apt/sources.list.d/debian.sources) is reachable."
    } >&2
    exit 1
}

apt_dir=$dest/apt
rm -rf "$apt_dir" "$tree"
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/download"

# The same archives and suites as the machine's binary packages, as deb-src.
system_sources=/etc/apt/sources.list.d/debian.sources
if [ -f "$system_sources" ]; then
    sed -e 's/^Types:.*/Types: deb-src/' "$system_sources" >"$apt_dir/sources.list.d/debian-src.sources"
else
    cat >"$apt_dir/sources.list.d/debian-src.sources" <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
fi

apt_options=(
    -o "Dir::Etc::SourceList=/dev/null"
    -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
    -o "Dir::State::Lists=$apt_dir/lists"
    -o "Dir::Cache=$apt_dir/cache"
    -o "Debug::NoLocking=1"
    -o "APT::Sandbox::User=root"
    -o "Acquire::Retries=1"
)
log=$apt_dir/apt.log
apt-get "${apt_options[@]}" -qq update >"$log" 2>&1 || fail "apt could not read the source index ($(tail -1 "$log"))"
(cd "$apt_dir/download" && apt-get "${apt_options[@]}" -qq source --download-only "libtelnet=$version") >>"$log" 2>&1 ||
    fail "apt could not download it ($(grep -m1 '^E:' "$log" || tail -1 "$log"))"

dsc=$apt_dir/download/libtelnet_$version.dsc
[ -f "$dsc" ] || fail "apt gave no $(basename "$dsc")"
# apt checked the .dsc against the signed index; dpkg-source checks the
# tarballs' sums from it (it has no Debian keyring here to check the
# maintainer's own signature, which adds nothing to that).
dpkg-source -x "$dsc" "$tree.tmp" >>"$log" 2>&1 || fail "dpkg-source could not unpack it ($(tail -1 "$log"))"
[ -f "$tree.tmp/libtelnet.c" ] || fail "the unpacked source has no libtelnet.c"
mv "$tree.tmp" "$tree"
echo "$version" >"$tree/.unpacked"
# The index is large and is not needed again.
rm -rf "$apt_dir/lists" "$apt_dir/cache"
echo "$tree"
