#!/usr/bin/env bash
# Installs the build tree into a temporary prefix and builds the example
# hosts (examples/) against that prefix the two usual ways, then runs them:
#   - as a CMake project with find_package(orvek) (C and C++ host);
#   - with the flags of pkg-config (C host as strict C99, C++ host).
#
#   install_test.sh BUILD-DIR SOURCE-DIR native [HOST-FLAGS]
#   install_test.sh BUILD-DIR SOURCE-DIR win32 TOOLCHAIN-FILE WINE-PREFIX
#
# For win32 the hosts are cross-built with mingw-w64 and run under wine
# beside the installed orvek.dll.
set -euo pipefail

build=$1 source=$2 target=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >"$work/install.log"

case $target in
native)
    # HOST-FLAGS: compiler and linker flags of the hosts (a sanitized
    # library needs sanitized hosts).
    read -r -a extra_link <<<"${4-}"
    cc=${CC:-cc} cxx=${CXX:-c++} exe=""
    cmake_args=(-DCMAKE_C_FLAGS="${4-}" -DCMAKE_CXX_FLAGS="${4-}")
    run() { LD_LIBRARY_PATH="$prefix/lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" "$@"; }
    ;;
win32)
    toolchain=$4 wine_prefix=$5
    cc=i686-w64-mingw32-gcc-posix cxx=i686-w64-mingw32-g++-posix exe=.exe
    # The toolchain searches packages under the mingw root only: name the
    # package's folder directly.
    cmake_args=(-DCMAKE_TOOLCHAIN_FILE="$toolchain" -Dorvek_DIR="$prefix/lib/cmake/orvek")
    extra_link=(-static-libgcc -static-libstdc++)
    run() {
        if [ "$(dirname "$1")" != "$prefix/bin" ]; then cp "$prefix/bin/orvek.dll" "$(dirname "$1")/"; fi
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
check_run "$prefix/bin/orvek$exe" demo "$work/installed-tool.log" --duration 1
check_run "$prefix/bin/orvek$exe" verify "$work/installed-tool.log"

echo "--- find_package(orvek)"
cmake -S "$source/examples" -B "$work/cmake-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
    "${cmake_args[@]}" >"$work/configure.log" || { cat "$work/configure.log"; exit 1; }
cmake --build "$work/cmake-build" >"$work/build.log" || { cat "$work/build.log"; exit 1; }
check_run "$work/cmake-build/orvek_c_example$exe" "$work/c-cmake.log"
check_run "$work/cmake-build/orvek_example$exe" "$work/cpp-cmake.log"

echo "--- pkg-config orvek"
export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig"
read -r -a flags <<<"$(pkg-config --cflags --libs orvek)"
mkdir -p "$work/pc-build"
"$cc" -std=c99 -Wall -Wextra -pedantic -Werror "$source/examples/example.c" "${flags[@]}" \
    "${extra_link[@]}" -o "$work/pc-build/c_host$exe"
"$cxx" -std=c++17 -Wall -Wextra -pedantic -Werror "$source/examples/example.cpp" "${flags[@]}" \
    "${extra_link[@]}" -o "$work/pc-build/cpp_host$exe"
check_run "$work/pc-build/c_host$exe" "$work/c-pc.log"
check_run "$work/pc-build/cpp_host$exe" "$work/cpp-pc.log"
echo "install_test.sh: both hosts built and ran both ways"
