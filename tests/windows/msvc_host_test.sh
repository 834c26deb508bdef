#!/usr/bin/env bash
# A Visual C++ host of orvek.dll, built the way one is: every public header
# compiled in Microsoft mode with /W4 /WX as C and as C++ (clang-cl), linked
# by lld-link against the Microsoft-format orvek.lib, and run under wine
# beside the real orvek.dll.
#
#   msvc_host_test.sh SOURCE-DIR BUILD-DIR win32|win64 WINE-PREFIX
#
# There is no Windows SDK nor Microsoft C runtime here: the mingw-w64 headers
# stand in for the SDK's, kernel32.lib is made from the definitions of what
# the host calls, and the host needs no C runtime (its own entry point).
set -euo pipefail

source=$1 build=$2 width=$3 wine_prefix=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

case $width in
win32) triplet=i686-w64-mingw32 target=i686-pc-windows-msvc machine=x86
       # gcc's mingw target defines _X86_, which the mingw headers read as
       # the SDK's windows.h does from _M_IX86.
       width_flags=(/D_X86_) ;;
win64) triplet=x86_64-w64-mingw32 target=x86_64-pc-windows-msvc machine=x64 width_flags=() ;;
*) echo "msvc_host_test.sh: unknown width $width" >&2; exit 2 ;;
esac

find_tool() {
    local name
    for name in "$@"; do
        if command -v "$name" >/dev/null; then echo "$name"; return; fi
    done
    echo "msvc_host_test.sh: none of $* found (scripts/setup.sh installs clang and lld)" >&2
    exit 1
}
clang_cl=$(find_tool clang-cl clang-cl-14)
lld_link=$(find_tool lld-link lld-link-14)

# The mingw-w64 headers parse only with GNU extensions on; the compiler
# stays in Microsoft mode (its ABI, decorations, layouts and warnings). The
# C++ standard headers are those of the mingw-w64 g++, which read
# __STRICT_ANSI__ as a strict -std gives it.
cxx_headers=$(find /usr/lib/gcc/"$triplet" -maxdepth 4 -path '*-posix/include/c++/cstddef' | head -n 1)
if [ -z "$cxx_headers" ]; then
    echo "msvc_host_test.sh: no C++ headers of the $triplet posix g++ (scripts/setup.sh installs it)" >&2
    exit 1
fi
cxx_headers=$(dirname "$cxx_headers")
common=(--target="$target" /nologo /W4 /WX /GS- /O1 /clang:-fgnuc-version=12 "${width_flags[@]}"
        -I"$source/include" -I"$work" -imsvc /usr/share/mingw-w64/include)
c_flags=(/TC)
cxx_flags=(/TP /std:c++17 /D__STRICT_ANSI__ /GR- /EHs-c- -imsvc "$cxx_headers" -imsvc "$cxx_headers/$triplet")

# The host names every export of the library's list.
sed -n 's/^[[:space:]]*\(KT[A-Za-z0-9]*\)[[:space:]]*$/ORVEK_EXPORT(\1)/p' "$source/src/api/orvek.def" \
    >"$work/host_exports.inc"
exports=$(wc -l <"$work/host_exports.inc")

# kernel32.lib as the SDK has it, a Microsoft-format import library, made
# from the definitions of the functions the host calls (mingw-w64's
# libkernel32.a carries no safe exception handler table, which lld-link
# asks of 32-bit objects as link.exe does).
kernel32=$work/kernel32.lib
if [ "$width" = win32 ]; then
    printf 'LIBRARY kernel32.dll\nEXPORTS\n GetStdHandle@4\n WriteFile@20\n ExitProcess@4\n DeleteFileA@4\n' >"$work/kernel32.def"
    llvm-dlltool -m i386 -k -d "$work/kernel32.def" -l "$kernel32"
else
    printf 'LIBRARY kernel32.dll\nEXPORTS\n GetStdHandle\n WriteFile\n ExitProcess\n DeleteFileA\n' >"$work/kernel32.def"
    llvm-dlltool -m i386:x86-64 -d "$work/kernel32.def" -l "$kernel32"
fi
cp "$build/bin/orvek.dll" "$work/"
status=0
for language in c cxx; do
    declare -n flags=${language}_flags
    echo "--- $width, $language: clang-cl ${flags[*]}"
    # Paths start with a slash, as options do: "--" ends the options.
    "$clang_cl" "${common[@]}" "${flags[@]}" /c /Fo"$work/host-$language.obj" -- "$source/tests/windows/msvc_host.c"
    "$lld_link" /nologo /machine:"$machine" /subsystem:console /entry:host_main /nodefaultlib \
        /out:"$work/host-$language.exe" "$work/host-$language.obj" "$build/lib/orvek.lib" "$kernel32"
    output=$(cd "$work" && bash "$source/scripts/wine-run.sh" --arch "$width" --prefix "$wine_prefix" "./host-$language.exe" | tr -d '\r') ||
        status=1
    echo "$output"
    if ! grep -qx "msvc host: 50 frames back, [0-9]* objects counted, $exports exports resolved" <<<"$output"; then
        echo "msvc_host_test.sh: the $language host of $width did not finish" >&2
        status=1
    fi
done
exit $status
