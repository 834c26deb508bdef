#!/usr/bin/env bash
# Installs everything the build and the test configurations need on a
# Debian 12 machine. Run as root; packages already present are skipped, so a
# second run is quick.
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
    echo "setup.sh: run as root (apt-get needs it)" >&2
    exit 1
fi

export DEBIAN_FRONTEND=noninteractive

native_packages=(g++ cmake ninja-build make googletest libgtest-dev
                 libbenchmark-dev zlib1g-dev libdeflate-dev libcli11-dev
                 pkg-config binutils dpkg-dev)
# The Python package is built and tested with Debian's own Python tools;
# numpy gives read_columns its arrays (the package works without it too);
# python3-dev builds its C reading loops; pandas, Dask and its distributed
# scheduler serve read_frames' tables and their tests (optional for users).
python_packages=(python3 python3-setuptools python3-pip python3-pytest python3-numpy python3-dev python3-venv
                 python3-pandas python3-dask python3-distributed)
# clang with its runtimes builds the fuzz targets (scripts/fuzz.sh).
fuzz_packages=(clang libclang-rt-14-dev)
# The release kits (scripts/kits.sh) and their tests: the manual page shown
# by man, the Debian packages built and checked, the zips, and the Microsoft
# import libraries and a Visual C++-mode host built with clang-cl and lld-link.
release_packages=(man-db groff-base lintian fakeroot zip unzip python3-wheel clang lld llvm)
# Both Windows widths: the posix-thread compilers of each, the mingw zlib
# (one package for both), and wine able to run 32- and 64-bit programs.
windows_packages=(g++-mingw-w64-i686 g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix libz-mingw-w64-dev
                  wine wine32 wine64)

missing=()
for package in "${native_packages[@]}" "${python_packages[@]}" "${windows_packages[@]}" "${fuzz_packages[@]}" \
               "${release_packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

# wine32 lives in the i386 architecture; without it apt cannot find it (the
# apt-get update below then fetches the i386 lists too).
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
fi

if [ "${#missing[@]}" -eq 0 ]; then
    echo "setup.sh: every package is installed"
else
    echo "setup.sh: installing ${missing[*]}"
    apt-get update -q
    apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# libdeflate for both Windows builds, from Debian's source package.
bash "$(dirname "${BASH_SOURCE[0]}")/mingw-libdeflate.sh"
