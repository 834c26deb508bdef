#!/usr/bin/env bash
# The whole test suite: configures, builds and tests six configurations
# (five of the tree, one of its release kits), one after the other, and
# prints a line per configuration at the end. Fails when any of them fails
# (the others still run).
#
#   native     build/native    the system g++, liborvek.so, Release
#   zlib       build/zlib      the same with zlib as the DEFLATE backend
#   sanitize   build/sanitize  the same under AddressSanitizer, LeakSanitizer
#                              (where this machine allows it) and
#                              UndefinedBehaviorSanitizer, Debug
#   win32      build/win32     orvek.dll and the test programs cross-built
#                              with mingw-w64 i686, run under 32-bit wine,
#                              Release
#   win64      build/win64     the same for x86_64, under 64-bit wine
#   kits       build/kit-tests the release kits (scripts/kits.sh, into
#                              build/kits) as their users meet them: the
#                              Debian packages installed with dpkg and
#                              removed again, the wheel in a fresh virtual
#                              environment, the Windows zips' contents
#
# The native and Windows libraries are tested optimised, as they ship; the
# sanitizer build keeps a Debug build of the whole tree compiling and tested.
#
# Run as root, it first installs what is missing (scripts/setup.sh; a quick
# check when everything is there). ORVEK_JOBS sets the build's parallelism
# (ninja's default otherwise); ORVEK_CONFIGURATIONS picks a subset, e.g.
# "native win32". ORVEK_LARGE_TESTS=ON adds the test of a file beyond 4 GiB
# to the native, win32 and win64 configurations (about half a minute and
# 4.4 GB of disk for each; CI sets it).
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

if [ "$(id -u)" -eq 0 ]; then
    if ! bash scripts/setup.sh; then
        echo "test.sh: scripts/setup.sh failed" >&2
        exit 1
    fi
fi

configurations=${ORVEK_CONFIGURATIONS:-native zlib sanitize win32 win64 kits}
build_args=()
if [ -n "${ORVEK_JOBS-}" ]; then
    build_args=(-j "$ORVEK_JOBS")
fi
# No single test program may hang the suite (a wine process that does not
# end, say); the slowest take seconds.
test_timeout=900

summary=()
failed=0
wine_prefix=""

stop_wine() {
    if [ -n "$wine_prefix" ]; then
        bash scripts/wine-server.sh stop "$wine_prefix" || true
        wine_prefix=""
    fi
}
trap stop_wine EXIT
trap 'exit 130' INT TERM

# Whether LeakSanitizer can run here: it stops the process's threads through
# ptrace, which some sandboxes refuse; it then aborts every program at exit.
# A probe that leaks tells: a working LeakSanitizer reports the leak.
leak_sanitizer_works() {
    local probe status
    probe=$(mktemp -d)
    printf '#include <cstdlib>\nvoid* volatile kept;\nint main() { kept = std::malloc(64); kept = nullptr; return 0; }\n' \
        >"$probe/leak.cpp"
    status=1
    if c++ -fsanitize=address -g "$probe/leak.cpp" -o "$probe/leak" 2>/dev/null; then
        local report
        report=$(ASAN_OPTIONS=detect_leaks=1 "$probe/leak" 2>&1) || true
        if grep -q "LeakSanitizer: detected memory leaks" <<<"$report"; then
            status=0
        fi
    fi
    rm -rf "$probe"
    return $status
}

seconds_since() {
    echo $(($(date +%s) - $1))
}

# run_configuration NAME BUILD-DIR [cmake arguments...]
# The environment of the test run comes from the array test_env, the CMake
# project from configuration_source (the tree's own when empty).
run_configuration() {
    local name=$1 dir=$2
    shift 2
    local started tested log line status note=""
    started=$(date +%s)
    echo
    echo "=== $name: configure $dir"
    if ! cmake -S "${configuration_source:-$root}" -B "$dir" -G Ninja "$@"; then
        summary+=("$(printf '%-9s FAILED  configure (%s s)' "$name" "$(seconds_since "$started")")")
        failed=1
        return
    fi
    echo "=== $name: build"
    if ! cmake --build "$dir" "${build_args[@]}"; then
        summary+=("$(printf '%-9s FAILED  build (%s s)' "$name" "$(seconds_since "$started")")")
        failed=1
        return
    fi
    local built
    built=$(seconds_since "$started")
    tested=$(date +%s)

    if [ "$name" = win32 ] || [ "$name" = win64 ]; then
        wine_prefix="$root/$dir/wine"
        echo "=== $name: start wine"
        # The build tree's own target, which knows the prefix and its width.
        if ! cmake --build "$dir" --target wine-start; then
            summary+=("$(printf '%-9s FAILED  wine did not start (%s s)' "$name" "$(seconds_since "$started")")")
            failed=1
            stop_wine
            return
        fi
    fi

    echo "=== $name: test"
    log="$dir/test-suite.log"
    env "${test_env[@]}" ctest --test-dir "$dir" --output-on-failure --timeout "$test_timeout" 2>&1 | tee "$log"
    status=${PIPESTATUS[0]}
    stop_wine

    line=$(grep -E "tests passed, [0-9]+ tests? failed out of [0-9]+" "$log" | tail -n 1)
    if [ "$name" = sanitize ] && [ -n "${leak_note-}" ]; then
        note=", $leak_note"
    fi
    if [ "$status" -eq 0 ] && [ -n "$line" ]; then
        summary+=("$(printf '%-9s passed  %s (build %s s, tests %s s%s)' "$name" \
            "$(sed -E 's/.*failed out of ([0-9]+).*/\1 of \1 tests/' <<<"$line")" \
            "$built" "$(seconds_since "$tested")" "$note")")
    else
        local failures
        failures=$(sed -n 's/^[[:space:]]*[0-9]\+ - \([^ ]*\) (.*)$/\1/p' "$log" | tr '\n' ' ')
        summary+=("$(printf '%-9s FAILED  %s; failing: %s(build %s s, tests %s s%s)' "$name" \
            "${line:-ctest did not finish}" "${failures:-?} " "$built" "$(seconds_since "$tested")" "$note")")
        failed=1
    fi
}

suite_started=$(date +%s)
for configuration in $configurations; do
    test_env=()
    configuration_source=""
    case $configuration in
    native)
        run_configuration native build/native -DCMAKE_BUILD_TYPE=Release \
            -DORVEK_LARGE_TESTS="${ORVEK_LARGE_TESTS:-OFF}"
        ;;
    zlib)
        run_configuration zlib build/zlib -DCMAKE_BUILD_TYPE=Release -DORVEK_DEFLATE=zlib
        ;;
    sanitize)
        leak_note=""
        detect_leaks=1
        if ! leak_sanitizer_works; then
            detect_leaks=0
            leak_note="LeakSanitizer cannot run here, leak checks off"
            echo "test.sh: $leak_note"
        fi
        test_env=("ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=$detect_leaks"
                  "UBSAN_OPTIONS=print_stacktrace=1")
        run_configuration sanitize build/sanitize -DCMAKE_BUILD_TYPE=Debug -DORVEK_SANITIZE=ON
        ;;
    win32 | win64)
        run_configuration "$configuration" "build/$configuration" -DCMAKE_BUILD_TYPE=Release \
            -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw${configuration#win}.cmake" \
            -DORVEK_LARGE_TESTS="${ORVEK_LARGE_TESTS:-OFF}"
        ;;
    kits)
        # Its build makes the kits; its tests install and run them.
        configuration_source=$root/tests/kits
        run_configuration kits build/kit-tests -DORVEK_KITS="$root/build/kits"
        ;;
    *)
        summary+=("$(printf '%-9s FAILED  no such configuration' "$configuration")")
        failed=1
        ;;
    esac
done

echo
echo "=== test suite ($(seconds_since "$suite_started") s)"
printf '%s\n' "${summary[@]}"
exit $failed
