#!/usr/bin/env bash
# Runs a Windows program of a cross build under wine; ctest uses it as the
# cross-compiling emulator (cmake/toolchain-mingw-common.cmake).
#
#   wine-run.sh [--arch win32|win64] [--prefix DIR] program.exe [arguments...]
#
# DIR is the build tree's own wine prefix, so that a run depends neither on
# the user's ~/.wine nor on what an earlier run of another tree left there.
# The architecture is the width of the build's programs; without --arch it
# is that of the existing prefix, else that of the program itself. The exit
# status is the program's.
set -euo pipefail

while [ $# -ge 2 ]; do
    case $1 in
    --prefix) WINEPREFIX=$(realpath -m "$2"); export WINEPREFIX ;;
    --arch) ORVEK_WINE_ARCH=$2 ;;
    *) break ;;
    esac
    shift 2
done
if [ -z "${WINEPREFIX-}" ]; then
    echo "wine-run.sh: no wine prefix (pass --prefix DIR or set WINEPREFIX)" >&2
    exit 2
fi
if [ $# -eq 0 ]; then
    echo "usage: wine-run.sh [--arch win32|win64] [--prefix DIR] program.exe [arguments...]" >&2
    exit 2
fi

# The machine field of a PE file's header: i386 (0x14c) or x86-64 (0x8664).
program_arch() {
    local header machine
    header=$(od -An -tu4 -j 60 -N 4 "$1" 2>/dev/null | tr -d ' ') || return 0
    [ -n "$header" ] || return 0
    machine=$(od -An -tx2 -j $((header + 4)) -N 2 "$1" 2>/dev/null | tr -d ' ') || return 0
    case $machine in
    14c) echo win32 ;;
    8664) echo win64 ;;
    esac
}
if [ -z "${ORVEK_WINE_ARCH-}" ] && [ ! -f "$WINEPREFIX/system.reg" ] && [ -f "$1" ]; then
    ORVEK_WINE_ARCH=$(program_arch "$1")
fi

source "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"
exec wine "$@"
