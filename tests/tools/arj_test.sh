#!/bin/sh
# tools/arj: the door's ARJ extraction over the real arj, with archives built
# here. The adapter is called as the door calls it: e -ja ARCHIVE DIR/ *.*
. "$(dirname "$0")/testlib.sh"

arj_adapter=$tools/arj
archives=$(fresh_dir archives)
# A broken refusal would let arj loop on a dot name; keep that short.
export TORMALI_TIME_CAP=20

# Runs the adapter the way the door does; stdout and stderr go to the log.
run_arj() {
    "$arj_adapter" e -ja "$1" "$2/" '*.*' </dev/null >>"$work/log" 2>&1
}

# Builds the archive $1 of the files $3... of directory $2 (arj never sees a
# name beginning with a dot here: it loops on those).
make_arj() {
    make_archive=$1 make_dir=$2
    shift 2
    (cd "$make_dir" && arj a -y -i -m0 "$make_archive" "$@" </dev/null >/dev/null)
}

# The same, into the archives directory under the name $1.
arj_of() {
    arj_name=$1
    shift
    make_arj "$archives/$arj_name" "$@"
}

arj_of clean.arj "$clean_tree" a.txt README sub/b.txt
arj_of infected.arj "$infected_tree" a.txt eicar.com
# A byte of the stored data changed: the file's CRC no longer matches.
cp "$archives/clean.arj" "$archives/crc.arj"
flip_byte "$archives/crc.arj" $(($(wc -c <"$archives/crc.arj") - 6))
echo "a text file with an .ARJ name" >"$archives/not-an-arj.arj"
(cd "$infected_tree" && arj a -y -i -gsecret "$archives/encrypted.arj" eicar.com </dev/null >/dev/null)
# Three files, each under the cap of the table below, together over it.
big=$(fresh_dir big)
for part in 1 2 3; do head -c 30000 /dev/urandom >"$big/part$part.bin"; done
arj_of many.arj "$big" part1.bin part2.bin part3.bin
# One file claiming 1000 bytes of its 200000: arj still writes them all.
head -c 200000 /dev/urandom >"$big/noise.bin"
arj_of liar.arj "$big" noise.bin
le32 1000 | arj_patch_member "$archives/liar.arj" 16

# Archive, size cap, expected exit code, what the directory holds afterwards
# and the mark arj's own failures leave for the scan (the adapter's refusal
# of many.arj before writing leaves none: the door does not scan after 5).
while read -r name cap code holds mark; do
    dest=$(fresh_dir "out/$name")
    export TORMALI_SIZE_CAP="$cap"
    run_arj "$archives/$name" "$dest"
    check_code "$name" "$code" $?
    check "$name holds $holds" "holds_$holds" "$dest"
    check "$name marked: $mark" marked "$mark" "$dest" "$archives/$name"
done <<EOF
clean.arj        209715200 0 clean_tree  none
infected.arj     209715200 0 eicar       none
crc.arj          209715200 3 at_most_cap copy
not-an-arj.arj   209715200 2 nothing     copy
missing.arj      209715200 6 nothing     empty
encrypted.arj    209715200 1 nothing     copy
many.arj             50000 5 nothing     none
liar.arj             50000 5 at_most_cap empty
EOF
unset TORMALI_SIZE_CAP
check "scratch directories removed" is_empty_dir "$TMPDIR"

# The file cap: refused before writing, as for the size cap, with the reason
# in the door's record.
dest=$(fresh_dir out/file-cap)
: >"$work/report"
TORMALI_FILE_CAP=2 TORMALI_REPORT=$work/report run_arj "$archives/many.arj" "$dest"
check_code "many.arj past the file cap" 5 $?
check "many.arj past the file cap: nothing written" is_empty_dir "$dest"
check "the file cap named in the record" grep -q '^reason=.*file cap' "$work/report"

# A ZIP inside becomes a directory of its name, holding its files.
nest=$(fresh_dir nest)
(cd "$infected_tree" && zip -q "$nest/inner.zip" eicar.com)
arj_of nested.arj "$nest" inner.zip
dest=$(fresh_dir out/nested)
run_arj "$archives/nested.arj" "$dest"
check_code "nested.arj" 0 $?
check "nested ZIP unpacked in its place" same_file "$dest/inner.zip/eicar.com" "$eicar"

# Volumes: with all of them beside the first, in any case, they are
# extracted together; with one missing, what is there is extracted and
# marked.
volumes=$(fresh_dir volumes)
head -c 100000 /dev/urandom >"$volumes/noise.bin"
cp "$eicar" "$volumes/"
(cd "$volumes" && arj a -y -i -m0 -v40k "$archives/vol.arj" noise.bin eicar.com </dev/null >/dev/null)
set_area=$(fresh_dir set-area)
cp "$archives/vol.arj" "$set_area/SET.ARJ"
cp "$archives/vol.a01" "$set_area/Set.A01"
cp "$archives/vol.a02" "$set_area/set.a02"
dest=$(fresh_dir out/volumes)
run_arj "$set_area/SET.ARJ" "$dest"
check_code "all volumes beside it" 0 $?
check "all volumes extracted" same_file "$dest/noise.bin" "$volumes/noise.bin"
check "all volumes: not marked" marked none "$dest"
rm "$set_area/set.a02"
dest=$(fresh_dir out/volume-missing)
: >"$work/report"
TORMALI_REPORT=$work/report run_arj "$set_area/SET.ARJ" "$dest"
check_code "a volume missing" 0 $?
check "a volume missing: marked" marked copy "$dest" "$set_area/SET.ARJ"
check "a volume missing: said in the record" grep -q '^reason=.*volumes' "$work/report"

# Names that lead out of the directory or begin with a dot are refused
# before anything is written; arj would write the first outside and loop for
# ever on the second.
outside=$(fresh_dir outside)
mkdir -p "$outside/aa/bb/cc" "$outside/xhidden"
echo "climbing" >"$outside/aa/bb/cc/evil.txt"
echo "dotted" >"$outside/xhidden/x.txt"
while read -r stored renamed; do
    rm -f "$archives/renamed.arj"
    make_arj "$archives/renamed.arj" "$outside" "$stored"
    arj_rename_member "$archives/renamed.arj" "$renamed"
    rm -rf "$work/refused" "$work/evil.txt"
    dest=$(fresh_dir refused/in/deep)
    run_arj "$archives/renamed.arj" "$dest"
    check_code "member named $renamed" 6 $?
    check "$renamed: nothing written" test -z "$(find "$work/refused" -type f)"
    check "$renamed: nothing written far above" fails test -e "$work/evil.txt"
done <<EOF
aa/bb/cc/evil.txt aa/../../evil.txt
aa/bb/cc/evil.txt ../../../evil.txt
aa/bb/cc/evil.txt /a/../../evil.txt
xhidden/x.txt     .hidden/x.txt
xhidden/x.txt     /.idden/x.txt
EOF
check "refused before arj could loop" fails grep -q 'time cap' "$work/log"

# FIFOs and links in an archive are not made; the normal file beside them is.
special=$(fresh_dir special)
echo "normal" >"$special/normal.txt"
mkfifo "$special/fifo"
ln -s "$outside/aa/bb/cc/evil.txt" "$special/link"
(cd "$special" && arj a -y -i -a1 "$archives/special.arj" normal.txt fifo link </dev/null >/dev/null)
dest=$(fresh_dir special-out)
run_arj "$archives/special.arj" "$dest"
check_code "archive with special files" 0 $?
check "special files: only the normal file" test "$(ls -A "$dest")" = normal.txt

# Caller-named archives reach arj as plain names: no shell text runs, and
# pattern characters match nothing else (a.arj is the wrong archive).
area=$(fresh_dir area)
mkdir -p "$work/wrong" "$work/right"
echo wrong >"$work/wrong/wrong.txt"
echo right >"$work/right/right.txt"
make_arj "$area/a.arj" "$work/wrong" wrong.txt
# shellcheck disable=SC2016 # names with shell syntax in them: it must stay text
for name in '$(touch pwned).arj' '`touch pwned`.arj' 'x;touch pwned;.arj' 'blank name.arj' \
    '[ab].arj' '?.arj' '*.arj' '!list.arj' "it's.arj"; do
    make_arj "$area/right.arj" "$work/right" right.txt
    mv "$area/right.arj" "$area/$name"
    dest=$(fresh_dir "names/$name")
    (cd "$area" && run_arj "$name" "$dest")
    check_code "archive named $name" 0 $?
    check "$name: the right archive" test -f "$dest/right.txt"
    check "$name: not a.arj" fails test -e "$dest/wrong.txt"
    rm -f "$area/$name"
done
check "no shell text ran" test -z "$(find "$work" -name pwned)"

# arj's own codes: 0 to 8 pass, anything past them becomes 2.
fake=$work/fake-arj
while read -r from to; do
    make_fake_tool "$fake" "$from"
    dest=$(fresh_dir fake-out)
    TORMALI_ARJ=$fake run_arj "$archives/clean.arj" "$dest"
    check_code "arj's $from" "$to" $?
done <<EOF
0 0
1 1
5 5
6 6
7 7
8 8
9 2
11 2
255 2
EOF
make_fake_tool "$fake" hang "$work/hang-started"
TORMALI_TIME_CAP=1 TORMALI_ARJ=$fake run_arj "$archives/clean.arj" "$dest"
check_code "arj past the time cap" 2 $?

# What the adapter does not understand it refuses (7, arj's own code for a
# bad command line) rather than guess.
set -f
while read -r call; do
    # shellcheck disable=SC2086 # each line is a word list on purpose
    "$arj_adapter" $call </dev/null >>"$work/log" 2>&1
    check_code "arj $call" 7 $?
done <<EOF
l $archives/clean.arj
e -ja $archives/clean.arj $dest/ *.TXT
e -ja
EOF
set +f
TORMALI_ARJ=$arj_adapter run_arj "$archives/clean.arj" "$dest"
check_code "TORMALI_ARJ naming the adapter itself" 7 $?

finish
