#!/usr/bin/env bash
# Builds the static libdeflate of the Windows cross build from Debian's own
# source package, of the version that libdeflate-dev has on this machine, and
# installs it into /usr/local/i686-w64-mingw32 (lib/libdeflate.a,
# include/libdeflate.h), where cmake/toolchain-mingw32.cmake looks for it.
# Debian ships libdeflate for the native build only. Run as root (by
# scripts/setup.sh); a second run finds the library in place and does nothing.
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
    echo "mingw-libdeflate.sh: run as root (apt-get needs it)" >&2
    exit 1
fi

prefix=/usr/local/i686-w64-mingw32
version=$(dpkg-query -W -f='${Version}' libdeflate-dev)
stamp="$prefix/lib/libdeflate.version"
if [ -f "$prefix/lib/libdeflate.a" ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$version" ]; then
    echo "mingw-libdeflate.sh: libdeflate $version for mingw-w64 is installed"
    exit 0
fi
echo "mingw-libdeflate.sh: building libdeflate $version for mingw-w64 i686"

# apt finds source packages only through a deb-src entry; this one names the
# archive of the machine's Debian release and nothing else, and only its
# list is fetched.
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
sources=/etc/apt/sources.list.d/orvek-deb-src.sources
if [ ! -f "$sources" ]; then
    cat >"$sources" <<SOURCES
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $codename
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
fi
apt-get update -q -o Dir::Etc::sourcelist="$sources" -o Dir::Etc::sourceparts=- -o APT::Get::List-Cleanup=0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# apt downloads as its own user where it can write.
if id _apt >/dev/null 2>&1; then chown _apt "$work"; fi
cd "$work"
apt-get source --download-only -q "libdeflate=$version"
dpkg-source -x libdeflate_*.dsc source
make -C source -j "$(nproc)" CC=i686-w64-mingw32-gcc-posix AR=i686-w64-mingw32-ar libdeflatestatic.lib
install -d "$prefix/lib" "$prefix/include"
install -m 644 source/libdeflatestatic.lib "$prefix/lib/libdeflate.a"
install -m 644 source/libdeflate.h "$prefix/include/libdeflate.h"
echo "$version" >"$stamp"
