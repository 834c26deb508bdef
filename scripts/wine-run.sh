#!/usr/bin/env bash
# Runs a 32-bit Windows program of the cross build under wine; ctest uses it
# as the cross-compiling emulator (cmake/toolchain-mingw32.cmake).
#
#   wine-run.sh [--prefix DIR] program.exe [arguments...]
#
# DIR is the build tree's own wine prefix, so that a run depends neither on
# the user's ~/.wine nor on what an earlier run of another tree left there.
# The exit status is the program's.
set -euo pipefail

if [ "${1-}" = --prefix ]; then
    WINEPREFIX=$(realpath -m "$2")
    export WINEPREFIX
    shift 2
fi
if [ -z "${WINEPREFIX-}" ]; then
    echo "wine-run.sh: no wine prefix (pass --prefix DIR or set WINEPREFIX)" >&2
    exit 2
fi

source "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"
exec wine "$@"
