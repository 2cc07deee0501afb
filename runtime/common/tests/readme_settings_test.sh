#!/bin/bash
# Every setting the README's table names is read by the program under that
# name: each runtime.conf name and environment variable of the table is a
# string in the program's sources (tests, benchmarks and fuzz targets aside).
#   readme_settings_test.sh <source folder>
set -u
cd "$1" || exit 1
ROWS=$(sed -n '/^## Settings/,/^## /p' README.md | grep '^| ' | tail -n +3)
[ "$(wc -l <<< "$ROWS")" -ge 15 ] || { echo "FAIL: no settings table in the README"; exit 1; }
SOURCES=$(find -L shared runtime ui p2p addins \( -name '*.cpp' -o -name '*.h' \) | grep -v '/tests/')
[ -n "$SOURCES" ] || { echo "FAIL: no sources"; exit 1; }
missing=
while IFS= read -r row; do
    # The first two columns: names in backticks ("—": none).
    names=$(cut -d'|' -f2,3 <<< "$row" | grep -o '`[^`]*`' | tr -d '`' | grep -v '^--')
    for name in $names; do
        grep -qF -- "\"$name\"" $SOURCES < /dev/null || missing+=" $name"
    done
done <<< "$ROWS"
[ -z "$missing" ] || { echo "FAIL: the README names settings the program does not read:$missing"; exit 1; }
echo PASS
