#!/usr/bin/env bash
# Starts or stops the persistent wineserver of a build tree's wine prefix.
#
#   wine-server.sh start DIR   makes the prefix on first use (wineboot, the
#                              slow part, once per tree) and leaves one
#                              wineserver running for it
#   wine-server.sh stop DIR    ends that wineserver and every wine process
#                              of the prefix
#
# With the server kept up, each test program costs one process start instead
# of a server start, a prefix check and a shutdown wait.
set -euo pipefail

if [ $# -ne 2 ] || { [ "$1" != start ] && [ "$1" != stop ]; }; then
    echo "usage: wine-server.sh start|stop PREFIX" >&2
    exit 2
fi
action=$1
# wine takes absolute prefixes only.
WINEPREFIX=$(realpath -m "$2")
export WINEPREFIX
source "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"

case $action in
start)
    mkdir -p "$WINEPREFIX"
    if [ ! -d "$WINEPREFIX/drive_c" ]; then
        echo "wine-server.sh: making the wine prefix $WINEPREFIX (once, takes a while)"
    fi
    # wineboot makes a new prefix or brings an existing one up to date (a
    # quick check when current). It runs under a server of its own that ends
    # as soon as wineboot's processes do (-p0), so that the prefix is
    # complete and saved on disk before anything else uses it.
    log="$WINEPREFIX/wineboot.log"
    wineserver -p0
    if ! wine wineboot --init >"$log" 2>&1; then
        cat "$log" >&2
        echo "wine-server.sh: wineboot failed in $WINEPREFIX" >&2
        exit 1
    fi
    wineserver -w
    # The server of the test run: no idle timeout, it lives until "stop".
    wineserver -p
    # Bring wine's system processes (services, device drivers) up now, with
    # nothing but /dev/null to inherit: started by the first test program
    # instead, they would hold its output pipe open, and ctest would wait for
    # that pipe to close as long as the server lives.
    wine wineboot </dev/null >/dev/null 2>&1
    ;;
stop)
    # The prefix may never have been made; then there is nothing to stop.
    if [ -d "$WINEPREFIX" ]; then
        wineserver -k 2>/dev/null || true
        wineserver -w 2>/dev/null || true
    fi
    ;;
esac
