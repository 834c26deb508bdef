#!/usr/bin/env bash
# Compares what a built library exports with the names of a module definition
# file: every name of the file exported under its plain name, and nothing else.
#
#   check-exports.sh <liborvek.so | orvek.dll> <orvek.def>
#
# liborvek.so: the defined text symbols of its dynamic symbol table.
# orvek.dll:   the named entries of its export table; a __stdcall export that
#              kept its name@N decoration, or an export without a name,
#              counts as a wrong export. The DLL of either width may import
#              from system DLLs only (no runtime DLL of the compiler, no
#              zlib1.dll): everything else is linked in.
# NM and OBJDUMP name the tools (defaults: nm; the objdump of the mingw-w64
# triplet of the DLL's width when it is there, else objdump).
set -euo pipefail

if [ $# -ne 2 ]; then
    echo "usage: check-exports.sh <library> <def file>" >&2
    exit 2
fi
library=$1
def_file=$2
for file in "$library" "$def_file"; do
    if [ ! -f "$file" ]; then
        echo "check-exports.sh: no such file: $file" >&2
        exit 2
    fi
done

failed=0
fail() {
    echo "check-exports.sh: $*" >&2
    failed=1
}

# The expected names: the lines of the EXPORTS section, comments (;) removed.
# Only plain names belong there; ordinals, aliases, decorations or keywords
# such as DATA would change what the linker makes of the list.
expected=()
section=""
while IFS= read -r line || [ -n "$line" ]; do
    line=${line%%;*}
    read -r -a words <<<"$line" || true
    [ ${#words[@]} -eq 0 ] && continue
    case ${words[0]} in
    LIBRARY | NAME) section=header; continue ;;
    EXPORTS) section=exports; continue ;;
    esac
    if [ "$section" != exports ]; then
        fail "$def_file: unexpected line outside EXPORTS: $line"
        continue
    fi
    if [ ${#words[@]} -ne 1 ] || ! [[ ${words[0]} =~ ^[A-Za-z_][A-Za-z0-9_]*$ ]]; then
        fail "$def_file: not a plain name: $line"
        continue
    fi
    expected+=("${words[0]}")
done <"$def_file"
if [ ${#expected[@]} -eq 0 ]; then
    fail "$def_file lists no exports"
fi

# The mingw-w64 triplet of a PE file's machine field (i386 or x86-64).
pe_triplet() {
    local header machine
    header=$(od -An -tu4 -j 60 -N 4 "$1" | tr -d ' ')
    [ -n "$header" ] || return 0
    machine=$(od -An -tx2 -j $((header + 4)) -N 2 "$1" | tr -d ' ')
    case $machine in
    14c) echo i686-w64-mingw32 ;;
    8664) echo x86_64-w64-mingw32 ;;
    esac
}

# The DLLs every Windows installation has, which the library may use.
is_system_dll() {
    case ${1,,} in
    kernel32.dll | msvcrt.dll | ole32.dll | oleaut32.dll | advapi32.dll | user32.dll | ntdll.dll) return 0 ;;
    api-ms-win-*.dll) return 0 ;;
    esac
    return 1
}

case $library in
*.dll | *.DLL)
    if [ -z "${OBJDUMP-}" ]; then
        OBJDUMP=objdump
        triplet=$(pe_triplet "$library")
        if [ -n "$triplet" ] && command -v "$triplet-objdump" >/dev/null; then
            OBJDUMP=$triplet-objdump
        fi
    fi
    dump=$("$OBJDUMP" -p "$library")
    imports=$(sed -n 's/^[[:space:]]*DLL Name:[[:space:]]*\(.*\)$/\1/p' <<<"$dump")
    if [ -z "$imports" ]; then
        fail "$library: $OBJDUMP shows no imports (it cannot read this DLL?)"
    fi
    while IFS= read -r import; do
        [ -z "$import" ] && continue
        if ! is_system_dll "$import"; then
            fail "$library imports $import, which is not a system DLL"
        fi
    done <<<"$imports"
    # Entries of the address table without a name would be exports by
    # ordinal only: the two counts have to agree.
    addresses=$(sed -n 's/^[[:space:]]*Export Address Table[[:space:]]\+\([0-9a-fA-F]\+\)$/\1/p' <<<"$dump" | head -n 1)
    names=$(sed -n 's/^[[:space:]]*\[Name Pointer\/Ordinal\] Table[[:space:]]\+\([0-9a-fA-F]\+\)$/\1/p' <<<"$dump" | head -n 1)
    if [ -n "$addresses" ] && [ -n "$names" ] && [ $((16#$addresses)) -ne $((16#$names)) ]; then
        fail "$library: $((16#$addresses)) exports, but only $((16#$names)) of them have a name"
    fi
    actual=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^[[:space:]]*$/s/^[[:space:]]*\[[[:space:]]*[0-9]\+\][[:space:]]\+\(.*\)$/\1/p' <<<"$dump")
    ;;
*)
    # nm shows each name with its symbol version (KTCreateFile@@ORVEK_0);
    # the names are what the list holds.
    actual=$("${NM:-nm}" -D --defined-only "$library" | awk '$2 ~ /^[TWi]$/ { name = $3; sub(/@.*/, "", name); print name }')
    ;;
esac

expected_sorted=$(printf '%s\n' "${expected[@]}" | LC_ALL=C sort)
actual_sorted=$(printf '%s\n' "$actual" | sed '/^$/d' | LC_ALL=C sort)

duplicates=$(uniq -d <<<"$expected_sorted")
if [ -n "$duplicates" ]; then
    fail "$def_file lists a name more than once: $(tr '\n' ' ' <<<"$duplicates")"
fi
missing=$(LC_ALL=C comm -23 <(uniq <<<"$expected_sorted") <(uniq <<<"$actual_sorted"))
extra=$(LC_ALL=C comm -13 <(uniq <<<"$expected_sorted") <(uniq <<<"$actual_sorted"))
if [ -n "$missing" ]; then
    fail "$library does not export (under the plain name):"$'\n'"$(sed 's/^/    /' <<<"$missing")"
fi
if [ -n "$extra" ]; then
    fail "$library exports names that $def_file does not list:"$'\n'"$(sed 's/^/    /' <<<"$extra")"
fi

if [ $failed -ne 0 ]; then
    exit 1
fi
echo "check-exports.sh: $library exports exactly the ${#expected[@]} names of $def_file"
