#!/usr/bin/env bash
# Starts or stops the persistent wineserver of a build tree's wine prefix.
#
#   wine-server.sh start DIR [win32|win64]
#                              makes the prefix of that width on first use
#                              (wineboot, the slow part, once per tree) and
#                              leaves one wineserver running for it; without
#                              the width, the one the prefix was made with.
#                              A second start finds the server up and leaves
#                              it so.
#   wine-server.sh stop DIR    ends that wineserver and every wine process
#                              of the prefix
#
# With the server kept up, each test program costs one process start instead
# of a server start, a prefix check and a shutdown wait.
#
# Everything wine leaves running (the server, its system processes) is
# started detached: in a session of its own, with nothing of ours to inherit
# but /dev/null and the prefix's log. Inheriting our output, or any other
# descriptor of our callers (ninja hands the commands of its console pool
# the write end of a pipe whose end tells it that the command is done), it
# would hold that pipe open for as long as it lives, and the reader (ninja,
# ctest, a CI log) would wait for it to the end.
set -euo pipefail

if [ $# -lt 2 ] || [ $# -gt 3 ] || { [ "$1" != start ] && [ "$1" != stop ]; }; then
    echo "usage: wine-server.sh start PREFIX [win32|win64] | stop PREFIX" >&2
    exit 2
fi
action=$1
# wine takes absolute prefixes only.
WINEPREFIX=$(realpath -m "$2")
export WINEPREFIX
if [ -n "${3-}" ]; then
    ORVEK_WINE_ARCH=$3
fi

case $action in
start)
    source "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"
    mkdir -p "$WINEPREFIX"
    log="$WINEPREFIX/wine-server.log"
    detached() {
        (
            for descriptor in /proc/$BASHPID/fd/*; do
                descriptor=${descriptor##*/}
                if [ "$descriptor" -gt 2 ]; then eval "exec $descriptor>&-"; fi
            done
            exec setsid --wait "$@" </dev/null >>"$log" 2>&1
        )
    }
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        echo "wine-server.sh: making the $WINEARCH wine prefix $WINEPREFIX (once, takes a while)"
        # wineboot makes the prefix under a server of its own that ends as
        # soon as wineboot's processes do (-p0), so that the prefix is
        # complete and saved on disk before anything else uses it.
        detached wineserver -p0
        if ! detached wine wineboot --init; then
            cat "$log" >&2
            echo "wine-server.sh: wineboot failed in $WINEPREFIX" >&2
            exit 1
        fi
        wineserver -w
    fi
    # The server of the test run: no idle timeout, it lives until "stop".
    # Status 2 says that a server of the prefix is up already.
    status=0
    detached wineserver -p || status=$?
    if [ $status -ne 0 ] && [ $status -ne 2 ]; then
        cat "$log" >&2
        echo "wine-server.sh: the wineserver of $WINEPREFIX did not start" >&2
        exit 1
    fi
    # Bring wine's system processes (services, device drivers) up now:
    # started by the first test program instead, they would hold its output
    # pipe open, and ctest would wait for that pipe to close as long as the
    # server lives. wineboot also brings the prefix up to date (a quick
    # check when current).
    detached wine wineboot
    ;;
stop)
    # The prefix may never have been made; then there is nothing to stop.
    if [ -d "$WINEPREFIX" ]; then
        wineserver -k 2>/dev/null || true
        wineserver -w 2>/dev/null || true
    fi
    ;;
esac
