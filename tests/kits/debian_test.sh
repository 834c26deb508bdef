#!/usr/bin/env bash
# The Debian packages as an administrator and a developer meet them: lintian
# finds no error in them; dpkg -i installs them on this machine; a host built
# with pkg-config and one built with CMake's find_package link against the
# installed library and run without any path set; the installed tool writes
# and checks a file, and its manual page is there; dpkg --purge removes every
# file again. The machine is left as it was found, also when a check fails.
#
#   debian_test.sh KITS-DIR SOURCE-DIR VERSION
set -euo pipefail

kits=$1 source=$2 version=$3
packages=(liborvek0 liborvek-dev orvek)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)

if [ "$(id -u)" -ne 0 ]; then
    echo "debian_test.sh: installing packages needs root; skipped"
    exit 77
fi
debs=()
for package in "${packages[@]}"; do
    deb=$(find "$kits" -maxdepth 1 -name "${package}_${version}-*_amd64.deb" | head -n 1)
    if [ -z "$deb" ]; then
        echo "debian_test.sh: no $package package of $version in $kits (scripts/kits.sh makes it)" >&2
        exit 1
    fi
    debs+=("$deb")
done

# Runs of this test from other trees of the same machine take turns (a lock
# on dpkg's folder, which dpkg itself does not take this way), so that one
# never meets the packages the other installed.
exec 9</var/lib/dpkg
flock 9

installed() {
    dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null | grep -qx installed
}
for package in "${packages[@]}"; do
    if installed "$package"; then
        echo "debian_test.sh: $package is installed already; the test would change this machine" >&2
        exit 1
    fi
done

work=$(mktemp -d)
cleanup() {
    local status=$?
    dpkg --purge "${packages[@]}" >/dev/null 2>&1 || true
    rm -rf "$work"
    exit $status
}
trap cleanup EXIT

fail() {
    echo "debian_test.sh: $*" >&2
    exit 1
}

echo "--- lintian (warnings are listed, errors fail)"
lintian_status=0
lintian --fail-on error "${debs[@]}" >"$work/lintian.txt" 2>&1 || lintian_status=$?
grep -v '^running with root privileges' "$work/lintian.txt" || true
[ "$lintian_status" -eq 0 ] || fail "lintian finds errors in the packages"

echo "--- dpkg -i"
dpkg -i "${debs[@]}" >"$work/dpkg.txt" 2>&1 || { cat "$work/dpkg.txt"; fail "dpkg -i failed"; }
for package in "${packages[@]}"; do installed "$package" || fail "$package is not installed"; done

echo "--- the library: its SONAME and the version node of every export"
library=/usr/lib/$multiarch/liborvek.so.${version%%.*}
[ -e "$library" ] || fail "$library is not there"
# Outputs are taken whole before they are searched: a grep -q that stops
# early would break the writer's pipe, which pipefail counts as a failure.
headers=$(objdump -p "$library")
grep -q "SONAME *liborvek.so.${version%%.*}$" <<<"$headers" || fail "$library has no SONAME liborvek.so.${version%%.*}"
exports=$(grep -c '^[[:space:]]*KT[A-Za-z0-9]*[[:space:]]*$' "$source/src/api/orvek.def")
versioned=$(objdump -T "$library" | awk -v node="ORVEK_${version%%.*}" 'NF > 1 && $(NF - 1) == node && $NF ~ /^KT/' | wc -l)
[ "$versioned" -eq "$exports" ] || fail "$versioned of the $exports exports are in the version node ORVEK_${version%%.*}"

echo "--- the installed tool"
shown=$(env -u LD_LIBRARY_PATH orvek --version)
[ "${shown%%$'\n'*}" = "orvek $version" ] || fail "orvek --version says $shown"
env -u LD_LIBRARY_PATH orvek demo "$work/demo.log" --duration 2
env -u LD_LIBRARY_PATH orvek verify "$work/demo.log"
[ "$(man -w orvek)" = /usr/share/man/man1/orvek.1.gz ] || fail "man -w orvek finds $(man -w orvek 2>&1)"
page=$(MANWIDTH=80 MANPAGER=cat man orvek 2>/dev/null)
grep -q '^EXIT STATUS' <<<"$page" || fail "man orvek shows no page"

echo "--- a host built with pkg-config"
[ "$(pkg-config --modversion orvek)" = "$version" ] || fail "pkg-config finds orvek $(pkg-config --modversion orvek)"
grep -qx 'License: MIT' "$(pkg-config --variable=pcfiledir orvek)/orvek.pc" || fail "orvek.pc names no license"
read -r -a flags <<<"$(pkg-config --cflags --libs orvek)"
cc -std=c99 -Wall -Wextra -pedantic -Werror "$source/examples/example.c" "${flags[@]}" -o "$work/pc-host"
(cd "$work" && env -u LD_LIBRARY_PATH ./pc-host "$work/pc-host.log")
env -u LD_LIBRARY_PATH orvek verify "$work/pc-host.log"

echo "--- a host built with CMake (find_package)"
cmake -S "$source/examples" -B "$work/cmake-host" -G Ninja >"$work/cmake.txt" 2>&1 ||
    { cat "$work/cmake.txt"; fail "the CMake host does not configure"; }
cmake --build "$work/cmake-host" >>"$work/cmake.txt" 2>&1 || { cat "$work/cmake.txt"; fail "the CMake host does not build"; }
grep -q 'set(orvek_LICENSE "MIT")' /usr/lib/"$multiarch"/cmake/orvek/orvekConfig.cmake ||
    fail "the CMake package names no license"
env -u LD_LIBRARY_PATH "$work/cmake-host/orvek_c_example" "$work/cmake-c.log"
env -u LD_LIBRARY_PATH "$work/cmake-host/orvek_example" "$work/cmake-cpp.log"

echo "--- dpkg --purge"
# Every file of the packages, and the folders that are theirs alone.
files=()
for deb in "${debs[@]}"; do
    while read -r entry; do
        path=/${entry#./}
        case $entry in
        ./) ;;
        */) [[ $path == *orvek* ]] && files+=("${path%/}") ;;
        *) files+=("$path") ;;
        esac
    done < <(dpkg-deb --fsys-tarfile "$deb" | tar -t)
done
dpkg --purge "${packages[@]}" >"$work/dpkg.txt" 2>&1 || { cat "$work/dpkg.txt"; fail "dpkg --purge failed"; }
for package in "${packages[@]}"; do ! installed "$package" || fail "$package is still installed"; done
for file in "${files[@]}"; do [ ! -e "$file" ] && [ ! -L "$file" ] || fail "$file is left after the purge"; done
cache=$(ldconfig -p)
! grep -q liborvek <<<"$cache" || fail "the linker cache still knows liborvek"
echo "debian_test.sh: ${#files[@]} files installed and removed again"
