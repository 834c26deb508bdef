#!/usr/bin/env bash
# Files left unclosed: starts the writer of unclosed_writer.cpp, kills it
# with SIGKILL at a random moment (for the Windows build the wine process
# that runs it, which ends it as abruptly as TerminateProcess), and checks
# what a reader gets back. Rounds at levels 0 and 6, with a flush after every
# batch and without any.
#
#   unclosed_file_test.sh WORKDIR ROUNDS WRITER-COMMAND...
#
# The writer command is the program, behind the emulator for a cross build.
set -uo pipefail
workdir=$1
rounds=$2
shift 2
writer=("$@")

mkdir -p "$workdir"
cd "$workdir" || exit 1
failed=0
passed=0
for ((round = 0; round < rounds; ++round)); do
    level=$(( round % 2 == 0 ? 0 : 6 ))
    flush=$(( round / 2 % 2 == 0 ? 1 : 0 ))
    seed=$(( RANDOM * 32768 + RANDOM ))
    file=unclosed-$round.log
    journal=unclosed-$round.journal
    rm -f "$file" "$journal"
    "${writer[@]}" write "$file" "$journal" "$seed" "$level" "$flush" &
    pid=$!
    # The kill comes only once the file is open (wine takes a while to start).
    for ((wait = 0; wait < 600; ++wait)); do
        [ -s "$journal" ] && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.05
    done
    delay=$(( RANDOM % 700 ))
    sleep "$(printf '0.%03d' "$delay")"
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    size=$(stat -c %s "$file" 2>/dev/null || echo 0)
    echo "round $round: level $level, flush $flush, seed $seed, killed after ${delay} ms, $size bytes"
    if "${writer[@]}" check "$file" "$journal" "$flush"; then
        passed=$((passed + 1))
        rm -f "$file" "$journal"
    else
        echo "round $round FAILED: kept $workdir/$file and $journal"
        failed=$((failed + 1))
    fi
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
