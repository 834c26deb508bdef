#!/usr/bin/env bash
# Builds the static libdeflate of the Windows cross builds from Debian's own
# source package, of the version that libdeflate-dev has on this machine, for
# each mingw-w64 triplet given (default: both), and installs it into
# /usr/local/<triplet> (lib/libdeflate.a, include/libdeflate.h), where the
# toolchain files (cmake/MingwToolchain.cmake) look for it. Debian ships
# libdeflate for the native build only. Run as root (by scripts/setup.sh); a
# second run finds the libraries in place and does nothing.
#
#   mingw-libdeflate.sh [i686-w64-mingw32] [x86_64-w64-mingw32]
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
    echo "mingw-libdeflate.sh: run as root (apt-get needs it)" >&2
    exit 1
fi

triplets=("$@")
if [ ${#triplets[@]} -eq 0 ]; then
    triplets=(i686-w64-mingw32 x86_64-w64-mingw32)
fi
version=$(dpkg-query -W -f='${Version}' libdeflate-dev)

stamp_of() { echo "/usr/local/$1/lib/libdeflate.version"; }
missing=()
for triplet in "${triplets[@]}"; do
    stamp=$(stamp_of "$triplet")
    if [ -f "/usr/local/$triplet/lib/libdeflate.a" ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$version" ]; then
        echo "mingw-libdeflate.sh: libdeflate $version for $triplet is installed"
    else
        missing+=("$triplet")
    fi
done
if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi
echo "mingw-libdeflate.sh: building libdeflate $version for ${missing[*]}"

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
for triplet in "${missing[@]}"; do
    # A tree of its own per triplet: make would take the other's objects.
    cp -a source "build-$triplet"
    make -C "build-$triplet" -j "${ORVEK_JOBS:-4}" CC="$triplet-gcc-posix" AR="$triplet-ar" libdeflatestatic.lib
    prefix=/usr/local/$triplet
    install -d "$prefix/lib" "$prefix/include"
    install -m 644 "build-$triplet/libdeflatestatic.lib" "$prefix/lib/libdeflate.a"
    install -m 644 "build-$triplet/libdeflate.h" "$prefix/include/libdeflate.h"
    echo "$version" >"$(stamp_of "$triplet")"
done
