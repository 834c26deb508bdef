#!/usr/bin/env bash
# Installs the build tree into a temporary prefix and builds the example
# hosts (examples/) against that prefix the two usual ways, then runs them:
#   - as a CMake project with find_package(orvek) (C and C++ host);
#   - with the flags of pkg-config (C host as strict C99, C++ host).
# The installed tool runs as installed, also from a prefix moved elsewhere.
#
#   install_test.sh BUILD-DIR SOURCE-DIR native BINDIR LIBDIR [HOST-FLAGS]
#   install_test.sh BUILD-DIR SOURCE-DIR windows BINDIR LIBDIR TOOLCHAIN-FILE WINE-PREFIX
#                   C-COMPILER C++-COMPILER OTHER-TOOLCHAIN-FILE OTHER-C-COMPILER
#
# BINDIR and LIBDIR are the install folders under the prefix. Natively
# nothing sets LD_LIBRARY_PATH: the tool has its run path, the CMake hosts
# CMake's, the pkg-config hosts the one a host adds from the file's libdir.
# For Windows the hosts are cross-built with mingw-w64 and run under wine
# beside the installed orvek.dll; a host of the other width (the OTHER-
# toolchain and compiler) must be refused, by CMake and by the linker.
set -euo pipefail

build=$1 source=$2 target=$3 bindir=$4 libdir=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >"$work/install.log"

case $target in
native)
    # HOST-FLAGS: compiler and linker flags of the hosts (a sanitized
    # library needs sanitized hosts).
    host_flags=${6-}
    read -r -a extra_link <<<"$host_flags"
    cc=${CC:-cc} cxx=${CXX:-c++} exe=""
    cmake_args=(-DCMAKE_C_FLAGS="$host_flags" -DCMAKE_CXX_FLAGS="$host_flags")
    run() { env -u LD_LIBRARY_PATH "$@"; }
    ;;
windows)
    toolchain=$6 wine_prefix=$7 cc=$8 cxx=$9 other_toolchain=${10} other_cc=${11}
    exe=.exe
    # The toolchain searches packages under the mingw root only: name the
    # package's folder directly.
    cmake_args=(-DCMAKE_TOOLCHAIN_FILE="$toolchain" -Dorvek_DIR="$prefix/$libdir/cmake/orvek")
    extra_link=(-static-libgcc -static-libstdc++)
    run() {
        if [ "$(dirname "$1")" != "$prefix/$bindir" ]; then cp "$prefix/$bindir/orvek.dll" "$(dirname "$1")/"; fi
        bash "$source/scripts/wine-run.sh" --prefix "$wine_prefix" "$@"
    }
    ;;
*)
    echo "install_test.sh: unknown target $target" >&2
    exit 2
    ;;
esac

check_run() {
    local output
    output=$(run "$@")
    echo "$output"
    if [ -z "$output" ]; then
        echo "install_test.sh: $1 printed nothing" >&2
        exit 1
    fi
}

echo "--- the installed tool"
check_run "$prefix/$bindir/orvek$exe" demo "$work/installed-tool.log" --duration 1
check_run "$prefix/$bindir/orvek$exe" verify "$work/installed-tool.log"
if [ "$target" = native ]; then
    mv "$prefix" "$work/moved"
    check_run "$work/moved/$bindir/orvek$exe" verify "$work/installed-tool.log"
    mv "$work/moved" "$prefix"
fi

echo "--- find_package(orvek)"
cmake -S "$source/examples" -B "$work/cmake-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
    "${cmake_args[@]}" >"$work/configure.log" || { cat "$work/configure.log"; exit 1; }
cmake --build "$work/cmake-build" >"$work/build.log" || { cat "$work/build.log"; exit 1; }
check_run "$work/cmake-build/orvek_c_example$exe" "$work/c-cmake.log"
check_run "$work/cmake-build/orvek_example$exe" "$work/cpp-cmake.log"

echo "--- pkg-config orvek"
export PKG_CONFIG_LIBDIR="$prefix/$libdir/pkgconfig"
read -r -a flags <<<"$(pkg-config --cflags --libs orvek)"
if [ "$target" = native ]; then
    # What docs/building.md asks of a host linked this way.
    extra_link+=("-Wl,-rpath,$(pkg-config --variable=libdir orvek)")
fi
mkdir -p "$work/pc-build"
"$cc" -std=c99 -Wall -Wextra -pedantic -Werror "$source/examples/example.c" "${flags[@]}" \
    "${extra_link[@]}" -o "$work/pc-build/c_host$exe"
"$cxx" -std=c++17 -Wall -Wextra -pedantic -Werror "$source/examples/example.cpp" "${flags[@]}" \
    "${extra_link[@]}" -o "$work/pc-build/cpp_host$exe"
check_run "$work/pc-build/c_host$exe" "$work/c-pc.log"
check_run "$work/pc-build/cpp_host$exe" "$work/cpp-pc.log"

if [ "$target" = windows ]; then
    echo "--- a host of the other width"
    # The host itself compiles; only the library of this width is refused.
    "$other_cc" -std=c99 -c "$source/examples/example.c" "${flags[@]}" -o "$work/other.o"
    if "$other_cc" "$work/other.o" "${flags[@]}" -o "$work/other.exe" >"$work/other-link.log" 2>&1; then
        echo "install_test.sh: $other_cc linked against the library in $prefix/$libdir" >&2
        exit 1
    fi
    # ld passes over the other width's import library ("skipping
    # incompatible") or finds none of the names the host needs in it.
    if ! grep -q "incompatible\|undefined reference to .KT" "$work/other-link.log"; then
        cat "$work/other-link.log" >&2
        echo "install_test.sh: the other width's link failed, but not for the library's width" >&2
        exit 1
    fi
    if cmake -S "$source/examples" -B "$work/other-cmake" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$other_toolchain" \
        -Dorvek_DIR="$prefix/$libdir/cmake/orvek" >"$work/other-configure.log" 2>&1; then
        echo "install_test.sh: CMake took the package of the other width" >&2
        exit 1
    fi
    if ! grep -q "not accepted" "$work/other-configure.log"; then
        cat "$work/other-configure.log" >&2
        echo "install_test.sh: CMake failed, but not for the package's width" >&2
        exit 1
    fi
    sed -n 's/.*version: .*(\([0-9]*bit\)).*/the other width was refused: the package is \1/p' \
        "$work/other-configure.log" | head -n 1
fi
echo "install_test.sh: both hosts built and ran both ways"
