#!/usr/bin/env bash
# The C examples of the documentation (the README and the pages of docs/)
# compile, each as a translation unit of its own, as strict C11 against the public headers (C11 for the u"" literals of
# the comment example).
#
#   readme_c_test.sh SOURCE-DIR C-COMPILER
set -euo pipefail

source=$1 cc=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

awk -v dir="$work" '
    /^```c$/ { n++; file = sprintf("%s/snippet%02d.c", dir, n); inside = 1; next }
    /^```/ { inside = 0; next }
    inside { print > file }
' "$source/README.md" "$source"/docs/*.md

count=0
for snippet in "$work"/snippet*.c; do
    [ -e "$snippet" ] || break
    "$cc" -std=c11 -Wall -Wextra -pedantic -Werror -I"$source/include" -c "$snippet" -o "$work/out.o"
    count=$((count + 1))
done
if [ "$count" -eq 0 ]; then
    echo "readme_c_test.sh: no C examples in the documentation" >&2
    exit 1
fi
echo "readme_c_test.sh: $count C examples compile"
