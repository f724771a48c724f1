#!/bin/sh
# tools/pkunzip: the door's ZIP extraction over the real unzip, with archives
# built here.
. "$(dirname "$0")/testlib.sh"

pkunzip=$tools/pkunzip
archives=$(fresh_dir archives)

# Runs the adapter the way the door does; stdout and stderr go to the log.
run_pkunzip() {
    "$pkunzip" -q- "$@" </dev/null >>"$work/log" 2>&1
}

(cd "$clean_tree" && zip -qr "$archives/clean.zip" .)
(cd "$infected_tree" && zip -qr "$archives/infected.zip" .)
head -c $(($(wc -c <"$archives/clean.zip") / 2)) "$archives/clean.zip" >"$archives/truncated.zip"
echo "a text file with a .ZIP name" >"$archives/not-a-zip.zip"
(cd "$infected_tree" && zip -q -P secret "$archives/encrypted.zip" eicar.com)
# Three files, each under the cap of the table below, together over it.
big=$(fresh_dir big)
for part in 1 2 3; do head -c 30000 /dev/zero >"$big/part$part.bin"; done
(cd "$big" && zip -q "$archives/many.zip" part1.bin part2.bin part3.bin)
# One file claiming 1000 bytes of its 200000: unzip still writes them all.
head -c 200000 /dev/zero >"$big/zeros.bin"
(cd "$big" && zip -q "$archives/liar.zip" zeros.bin)
central=$(grep -obUa "$(printf 'PK\001\002')" "$archives/liar.zip" | head -n 1 | cut -d: -f1)
le32 1000 | dd of="$archives/liar.zip" bs=1 seek=22 conv=notrunc 2>/dev/null
le32 1000 | dd of="$archives/liar.zip" bs=1 seek=$((central + 24)) conv=notrunc 2>/dev/null

# Archive, size cap, expected exit code, what the directory holds afterwards
# and the mark of an incomplete extraction: the scan that follows any result
# but 0 must see the archive itself and never read as clean.
while read -r name cap code holds mark; do
    dest=$(fresh_dir "out/$name")
    export TORMALI_SIZE_CAP="$cap"
    run_pkunzip "$archives/$name" "$dest"
    check_code "$name" "$code" $?
    check "$name holds $holds" "holds_$holds" "$dest"
    check "$name marked: $mark" marked "$mark" "$dest" "$archives/$name"
done <<EOF
clean.zip      209715200   0 clean_tree  none
infected.zip   209715200   0 eicar       none
truncated.zip  209715200   3 nothing     copy
not-a-zip.zip  209715200   3 nothing     copy
missing.zip    209715200   9 nothing     empty
encrypted.zip  209715200 2|3 nothing     copy
many.zip           50000  50 nothing     copy
liar.zip           50000  50 at_most_cap copy
many.zip             200  50 nothing     empty
EOF
unset TORMALI_SIZE_CAP

# The file cap: refused before writing, as for the size cap.
dest=$(fresh_dir out/file-cap)
TORMALI_FILE_CAP=2 run_pkunzip "$archives/many.zip" "$dest"
check_code "many.zip past the file cap" 50 $?
check "many.zip past the file cap: marked" marked copy "$dest" "$archives/many.zip"

# A ZIP and an ARJ inside become directories of their names, holding their
# files: one level more, nothing of the unpacking left behind.
nest=$(fresh_dir nest)
mkdir -p "$nest/sub"
(cd "$infected_tree" && zip -q "$nest/sub/inner.zip" eicar.com &&
    arj a -y -i "$nest/inner.arj" a.txt </dev/null >/dev/null)
(cd "$nest" && zip -q "$archives/nested.zip" sub/inner.zip inner.arj)
dest=$(fresh_dir out/nested)
run_pkunzip "$archives/nested.zip" "$dest"
check_code "nested.zip" 0 $?
check "nested ZIP unpacked in its place" same_file "$dest/sub/inner.zip/eicar.com" "$eicar"
check "nested ARJ unpacked in its place" same_file "$dest/inner.arj/a.txt" "$clean_tree/a.txt"
check "nested.zip: nothing of the unpacking left" test -z "$(find "$dest" -name 'tormali-*')"

# A nested archive shares the time cap: a hanging arj for the nested ARJ is
# stopped, and the extraction is marked, with the reason in the record.
make_fake_tool "$work/fake-arj" hang "$work/arj-started"
dest=$(fresh_dir out/nested-hang)
: >"$work/report"
TORMALI_TIME_CAP=1 TORMALI_ARJ=$work/fake-arj TORMALI_REPORT=$work/report \
    run_pkunzip "$archives/nested.zip" "$dest"
check_code "nested.zip, its ARJ hanging" 0 $?
check "nested.zip, its ARJ hanging: marked" marked copy "$dest" "$archives/nested.zip"
check "the time cap named in the record" grep -q '^reason=nested ARJ inner.arj: .*time cap' "$work/report"

check "scratch directories removed" is_empty_dir "$TMPDIR"

# Nothing outside the directory is touched: links from the archive are
# removed, and a file stored behind a link or under ../ stays inside.
outside=$(fresh_dir outside)
echo "secret" >"$outside/secret.txt"
links=$(fresh_dir links)
ln -s "$outside/secret.txt" "$links/to-file"
ln -s "$outside" "$links/to-dir"
(cd "$links" && zip -qy "$archives/links.zip" to-file to-dir)
mkdir -p "$links/real/to-dir" "$links/real/aa"
echo "written through a link" >"$links/real/to-dir/evil.txt"
echo "written above the directory" >"$links/real/aa/climb.txt"
(cd "$links/real" && zip -qD "$archives/links.zip" to-dir/evil.txt aa/climb.txt)
LC_ALL=C sed 's|aa/climb|../climb|g' "$archives/links.zip" >"$archives/escape.zip"
dest=$(fresh_dir escape/inner)
run_pkunzip "$archives/escape.zip" "$dest"
check "no link left" has_no_links "$dest"
check "outside file untouched" same_file "$outside/secret.txt" /dev/stdin <<EOF
secret
EOF
check "nothing written through a link" fails test -e "$outside/evil.txt"
check "nothing written above the directory" fails test -e "$work/escape/climb.txt"
check "../ name kept inside" test -f "$dest/climb.txt"

# Caller-named archives reach unzip as plain names: no shell text runs, and
# pattern characters match nothing else (a.zip is the wrong archive).
area=$(fresh_dir area)
mkdir -p "$work/wrong" "$work/right"
echo wrong >"$work/wrong/wrong.txt"
echo right >"$work/right/right.txt"
(cd "$work/wrong" && zip -q "$area/a.zip" wrong.txt)
# shellcheck disable=SC2016 # names with shell syntax in them: it must stay text
for name in '$(touch pwned).zip' '`touch pwned`.zip' 'x;touch pwned;.zip' 'blank name.zip' \
    '[ab].zip' '?.zip' '*.zip' "it's.zip"; do
    (cd "$work/right" && zip -q "$area/right.zip" right.txt && mv "$area/right.zip" "$area/$name")
    dest=$(fresh_dir "names/$name")
    (cd "$area" && run_pkunzip "$name" "$dest")
    check_code "archive named $name" 0 $?
    check "$name: the right archive" test -f "$dest/right.txt"
    check "$name: not a.zip" fails test -e "$dest/wrong.txt"
    rm -f "$area/$name"
done
check "no shell text ran" test -z "$(find "$work" -name pwned)"

# unzip's own codes: those the door knows pass, any other becomes 3. An
# unzip that says 0 but wrote none of the archive's files is marked.
fake=$work/fake-unzip
while read -r from to; do
    make_fake_tool "$fake" "$from"
    dest=$(fresh_dir fake-out)
    TORMALI_UNZIP=$fake run_pkunzip "$archives/clean.zip" "$dest"
    check_code "unzip's $from" "$to" $?
done <<EOF
0 0
1 1
2 2
3 3
4 4
8 8
9 3
10 3
11 3
50 50
51 51
80 3
82 3
255 3
EOF

# A hanging unzip is stopped at the time cap.
make_fake_tool "$fake" hang "$work/hang-started"
TORMALI_TIME_CAP=1 TORMALI_UNZIP=$fake run_pkunzip "$archives/clean.zip" "$dest"
check_code "unzip past the time cap" 3 $?

# A stop sent to the adapter reaches the tool it runs at once, long before
# the time cap would. The stop goes through timeout, which passes it on and
# kills the adapter only if it is still there after a generous deadline.
mkfifo "$work/started"
make_fake_tool "$fake" hang "$work/started"
TORMALI_TIME_CAP=600 TORMALI_UNZIP=$fake timeout --foreground -s KILL 60 \
    "$pkunzip" -q- "$archives/clean.zip" "$dest" </dev/null >>"$work/log" 2>&1 &
adapter=$!
read -r _ <"$work/started"
kill -TERM "$adapter"
wait "$adapter" 2>/dev/null
check_code "adapter stopped by SIGTERM at once" 143 $?
check "its unzip stopped too" fails is_running "$(cat "$work/started.pid")"
check "its scratch directory removed" is_empty_dir "$TMPDIR"

# Settings: adapters.conf is found beside the adapter's real file, through a
# link in a node directory; the environment wins over it.
copy=$(fresh_dir tool-copy)
cp "$tools/pkunzip" "$tools/adapter-lib.sh" "$tools/zip-call.sh" "$copy/"
make_fake_tool "$work/unzip-says-4" 4
echo "TORMALI_UNZIP='$work/unzip-says-4'" >"$copy/adapters.conf"
node=$(fresh_dir node)
ln -s "$copy/pkunzip" "$node/pkunzip"
dest=$(fresh_dir conf-out)
(unset TORMALI_ADAPTERS_CONF && "$node/pkunzip" -q- "$archives/clean.zip" "$dest" </dev/null >>"$work/log" 2>&1)
check_code "setting from adapters.conf" 4 $?
dest=$(fresh_dir conf-out-env)
(unset TORMALI_ADAPTERS_CONF && TORMALI_UNZIP=/usr/bin/unzip \
    "$node/pkunzip" -q- "$archives/clean.zip" "$dest" </dev/null >>"$work/log" 2>&1)
check_code "environment over adapters.conf" 0 $?

while read -r setting; do
    env "$setting" "$pkunzip" -q- "$archives/clean.zip" "$dest" </dev/null >"$work/bad.log" 2>&1
    check_code "refused: $setting" 3 $?
    check "$setting: named in the message" grep -q "${setting%%=*}" "$work/bad.log"
done <<EOF
TORMALI_SIZE_CAP=12abc
TORMALI_TIME_CAP=0
TORMALI_UNZIP=$work/no-such-unzip
TORMALI_UNZIP=$pkunzip
EOF

finish
