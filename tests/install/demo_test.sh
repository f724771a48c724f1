#!/bin/sh
# The demo's hint: every line it shows before the door starts fits 80
# columns, and together they name every hot key the door has (the list in
# the door's session set-up, by its comments).
. "$(dirname "$0")/installlib.sh"

sed -n '/^    echo "Files in the demo area/,/Press Enter to start/p' "$source/demo" |
    sed -n 's/^ *echo "\(.*\)"$/\1/p' | grep -v '^Files in the demo area' >"$work/hint"
check "the demo shows a hint" test -s "$work/hint"
while IFS= read -r line; do
    check "under 80 columns: $line" test "${#line}" -lt 80
done <"$work/hint"

sed -n 's|.*dc\.key_[a-z_]* = [0-9A-Za-z_]*; *// *\(.*\)$|\1|p' "$source/door/session.cpp" >"$work/keys"
check "the door's hot keys found" test "$(wc -l <"$work/keys")" -ge 7
while IFS= read -r key; do
    case $key in
        "Up arrow") key=Up ;;
        "Down arrow") key=Down ;;
    esac
    check "the hint names $key" grep -q -- "$key" "$work/hint"
done <"$work/keys"

finish
