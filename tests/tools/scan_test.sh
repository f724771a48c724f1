#!/bin/sh
# tools/scan with no clamd: clamscan with the EICAR database made here, over
# directories built here; then the door's whole chain of adapters.
. "$(dirname "$0")/testlib.sh"
. "$(dirname "$0")/scan_cases.sh"

scan=$tools/scan

# Runs the adapter the way the door does; stdout and stderr go to the log.
run_scan() {
    "$scan" /nomem "$1/*.*" </dev/null >>"$work/log" 2>&1
}

# Builders of what the scanner finds in the directory $1.
with_nothing() { :; }
with_clean_tree() { cp -R "$clean_tree/." "$1/"; }
with_eicar_deep() { mkdir -p "$1/x/y" && cp "$eicar" "$1/x/y/"; }
with_encrypted() { cp "$work/encrypted.zip" "$1/"; }
with_eicar_and_encrypted() { cp "$eicar" "$work/encrypted.zip" "$1/"; }
with_over_cap() { head -c 5000 /dev/zero >"$1/zeros.bin"; }
# A detection whose file name looks like an alert about an encrypted file.
with_eicar_posing() { cp "$eicar" "$1/a: Heuristics.Encrypted.Zip FOUND"; }
# What an extractor leaves after an incomplete extraction: its mark, holding
# the archive (here a plain file standing for it), beside what it unpacked.
with_mark_of() { mkdir "$1/tormali-incomplete.test" && cp "$2" "$1/tormali-incomplete.test/"; }
with_marked_clean() { with_clean_tree "$1" && with_mark_of "$1" "$clean_tree/a.txt"; }
with_marked_empty() { mkdir "$1/tormali-incomplete.test"; }
with_marked_eicar() { with_clean_tree "$1" && with_mark_of "$1" "$eicar"; }
with_marked_encrypted() { with_mark_of "$1" "$work/encrypted.zip"; }
# A mark below the top is only a member's directory of that name.
with_mark_deep() { mkdir -p "$1/sub/tormali-incomplete.test"; }

# Contents, size cap, expected exit code: 0 clean, 1 virus, 2 scanner error.
while read -r contents cap code; do
    dir=$(fresh_dir "scan/$contents")
    "with_$contents" "$dir"
    TORMALI_SIZE_CAP=$cap run_scan "$dir"
    check_code "scan of $contents" "$code" $?
done <<EOF
nothing              209715200 0
clean_tree           209715200 0
eicar_deep           209715200 1
encrypted            209715200 2
eicar_and_encrypted  209715200 1
over_cap                  1000 2
eicar_posing         209715200 1
marked_clean         209715200 2
marked_empty         209715200 2
marked_eicar         209715200 1
marked_encrypted     209715200 2
mark_deep            209715200 0
EOF

# What a stock clamd passes as clean, and a file deeper than ClamAV descends
# on its own, through clamscan: never clean. The door's record names the
# engine and, for a virus, its name once however many files hold it.
while read -r case code; do
    check_code "clamscan: scan of $case" "$code" "$(scan_case "$case")"
    check "clamscan: $case: engine recorded" recorded_engine clamscan
    check "clamscan: $case: database recorded" grep -q '^database=ClamAV ' "$work/record"
    case $code in
        1) check "clamscan: $case: virus recorded" recorded "virus=Tormali.Test.EICAR-Body.UNOFFICIAL" ;;
        2) check "clamscan: $case: reason recorded" grep -q '^reason=' "$work/record" ;;
        0) check "clamscan: $case: no reason" fails grep -q '^reason=' "$work/record" ;;
    esac
done <<EOF
clean             0
encrypted_in_zip  2
eicar_21_deep     2
eicar_3_deep      1
big_eicar         1
eicar_20_levels   1
EOF
# An extractor that told the record the archive is incomplete, but could
# make no mark (a full disk): never clean; a virus still wins.
for contents in clean eicar; do
    dir=$(fresh_dir "scan/told-$contents")
    build_case "$contents" "$dir"
    echo "reason=the ZIP archive: unzip could not unpack all of it (exit 50)" >"$work/record"
    TORMALI_REPORT=$work/record run_scan "$dir"
    case $contents in
        clean) check_code "extractor's reason, no mark" 2 $? ;;
        eicar) check_code "extractor's reason, no mark, a virus" 1 $? ;;
    esac
done
dir=$(fresh_dir scan/twice)
cp "$eicar" "$dir/one.com" && cp "$eicar" "$dir/two.com"
: >"$work/record"
TORMALI_REPORT=$work/record run_scan "$dir"
check_code "two infected files" 1 $?
check "one virus line per name" test "$(grep -c '^virus=' "$work/record")" = 1

# The door's target and the other ways a directory may be named; a DOS
# switch is ignored, a missing target is an error, not a clean scan.
# shellcheck disable=SC2016 # the name's shell syntax is the point: it must stay text
dir=$(fresh_dir 'area/odd $(touch pwned) [x] name')
with_eicar_deep "$dir"
set -f
while read -r code args; do
    args=$(printf '%s' "$args" | sed "s|DIR|$dir|g")
    # Blanks inside the directory's name: split at tabs only.
    IFS='	'
    # shellcheck disable=SC2086 # the list is split at tabs on purpose
    "$scan" $args </dev/null >>"$work/log" 2>&1
    check_code "scan $args" "$code" $?
    unset IFS
done <<EOF
1 /nomem	DIR/*.*
1 DIR
1 DIR/
1 /nomem	/A	DIR/*.*
2 /nomem	DIR/missing/*.*
2 /nomem
EOF
set +f
check "no shell text ran" test -z "$(find "$work" -name pwned)"

# Without signatures nothing may read as clean.
dir=$(fresh_dir scan/no-database)
with_clean_tree "$dir"
TORMALI_CLAM_DATABASE=$work/no-database run_scan "$dir"
check_code "clean files, no database" 2 $?

# The key of the signatures a scan would use: the same while they are,
# another once a file of the database is added, nothing without a scanner.
# shellcheck source=../../tools/adapter-lib.sh
chain_scan=$(adapter_dir=$tools && . "$tools/adapter-lib.sh" && adapter_chain_program tormali-scan && echo "$adapter_chain")
keyed=$(fresh_dir keyed-db)
# shellcheck disable=SC2031 # the library's settings stayed in that subshell
cp "$TORMALI_CLAM_DATABASE"/* "$keyed/"
key=$(TORMALI_CLAM_DATABASE=$keyed "$chain_scan" --database)
check_code "database key: clamscan's" 0 $?
check "database key: the engine's version" test "${key#ClamAV }" != "$key"
check "database key: the same again" test "$(TORMALI_CLAM_DATABASE=$keyed "$chain_scan" --database)" = "$key"
printf 'Tormali.Test.Own:0:*:746f726d616c692d6f776e\n' >"$keyed/own.ndb"
check "database key: a sysop's own signatures change it" test "$(TORMALI_CLAM_DATABASE=$keyed "$chain_scan" --database)" != "$key"
TORMALI_CLAM_DATABASE=$work/no-database "$chain_scan" --database >"$work/key" 2>>"$work/log"
check_code "database key: no scanner" 2 $?
check "database key: no scanner, no key" test ! -s "$work/key"

# How the scanner's report and exit status become the door's code, with a
# stand-in clamscan first on PATH: status, the report's one line, the code.
fake_bin=$(fresh_dir fake-bin)
dir=$(fresh_dir scan/for-fake)
while IFS='|' read -r status line code; do
    printf '#!/bin/sh\nprintf "%%s\\n" "%s"\nexit %s\n' "$line" "$status" >"$fake_bin/clamscan"
    chmod +x "$fake_bin/clamscan"
    PATH=$fake_bin:$PATH run_scan "$dir"
    check_code "clamscan status $status saying '$line'" "$code" $?
done <<EOF
0|$dir/a: OK|0
1|$dir/a: Win.Test.Virus FOUND|1
2|$dir/a: Win.Test.Virus FOUND|1
1|$dir/a: Heuristics.Limits.Exceeded.MaxScanSize FOUND|2
2|$dir/a: Access denied|2
1|$dir/a: something|1
40|$dir/a: OK|2
EOF

# A clamscan stopped in the middle of a scan, by a stop from the door or at
# the time cap, leaves its temporary files where it made them: within the
# adapter's scratch directory, nothing of the scan stays in TMPDIR. The
# stand-in makes them where clamscan does (--tempdir, else TMPDIR), says it
# runs, and waits to be stopped.
cat >"$fake_bin/clamscan" <<'EOF'
#!/bin/sh
case $1 in --version) echo "ClamAV 1.0.0/1/Mon Jan  1 00:00:00 2024" && exit 0 ;; esac
temp=${TMPDIR:-/tmp}
for arg do
    case $arg in --tempdir=*) temp=${arg#--tempdir=} ;; esac
done
mkdir "$temp/20240101_000000-scantemp.0123456789" &&
    echo partial >"$temp/20240101_000000-scantemp.0123456789/clamav-1.tmp"
# Until stopped: a read of a fifo it holds open at both ends, where no
# byte and no end of file ever come.
mkfifo "$temp/hold.$$" && exec 3<>"$temp/hold.$$" && rm -f "$temp/hold.$$"
echo running >"$SCAN_RUNNING"
read -r never <&3
EOF
for stop in signal time_cap; do
    tmp=$(fresh_dir "stopped/$stop/tmp")
    running=$work/stopped/$stop/running
    mkfifo "$running"
    time_cap=60
    [ "$stop" = time_cap ] && time_cap=1
    TMPDIR=$tmp SCAN_RUNNING=$running TORMALI_TIME_CAP=$time_cap PATH=$fake_bin:$PATH \
        "$scan" /nomem "$clean_tree/*.*" </dev/null >>"$work/log" 2>&1 &
    scan_pid=$!
    read -r _ <"$running"
    [ "$stop" = signal ] && kill -s TERM "$scan_pid"
    wait "$scan_pid"
    case $stop in
        signal) check_code "scan stopped by SIGTERM" 143 $? ;;
        time_cap) check_code "scan stopped at the time cap" 2 $? ;;
    esac
    check "scan stopped by $stop: nothing left in TMPDIR" is_empty_dir "$tmp"
done

# The door's chain: extract with the adapters, then scan what they left.
archives=$(fresh_dir archives)
(cd "$clean_tree" && zip -qr "$archives/clean.zip" .)
(cd "$infected_tree" && zip -qr "$archives/infected.zip" .)
(cd "$clean_tree" && arj a -y -i "$archives/clean.arj" a.txt README </dev/null >/dev/null)
(cd "$infected_tree" && arj a -y -i "$archives/infected.arj" a.txt eicar.com </dev/null >/dev/null)
(cd "$infected_tree" && zip -q -P secret "$archives/encrypted.zip" eicar.com a.txt)
(cd "$clean_tree" && zip -q -P secret "$archives/encrypted-clean.zip" a.txt)
(cd "$infected_tree" && arj a -y -i -gsecret "$archives/encrypted.arj" a.txt eicar.com </dev/null >/dev/null)
# Cut short inside the large file that follows the one named first.
noise=$(fresh_dir noise)
head -c 100000 /dev/urandom >"$noise/noise.bin"
cp "$clean_tree/a.txt" "$eicar" "$noise/"
(cd "$noise" && zip -q "$work/whole.zip" a.txt noise.bin &&
    head -c 50000 "$work/whole.zip" >"$archives/truncated.zip" &&
    zip -q "$work/whole-infected.zip" eicar.com noise.bin &&
    head -c 50000 "$work/whole-infected.zip" >"$archives/truncated-infected.zip")
# A byte of the stored large file turned over: a CRC error.
(cd "$noise" && arj a -y -i -m0 "$archives/crc.arj" a.txt noise.bin </dev/null >/dev/null &&
    arj a -y -i -m0 "$archives/crc-infected.arj" eicar.com noise.bin </dev/null >/dev/null)
for damaged in crc.arj crc-infected.arj; do
    flip_byte "$archives/$damaged" $(($(wc -c <"$archives/$damaged") - 100))
done
# Archive, extraction code, scan code. An archive not unpacked completely is
# never clean: ClamAV sees into the damaged ones left for it, and flags the
# encrypted ZIP, but passes the encrypted ARJ, which only the mark stops.
# An empty password passes a ZIP member's one-byte check now and then, and
# unzip then fails on the data instead: 2, not 3, the same to the door.
while read -r archive extracted scanned; do
    dest=$(fresh_dir "chain/$archive")
    case $archive in
        *.zip) "$tools/pkunzip" -q- "$archives/$archive" "$dest" </dev/null >>"$work/log" 2>&1 ;;
        *.arj) "$tools/arj" e -ja "$archives/$archive" "$dest/" '*.*' </dev/null >>"$work/log" 2>&1 ;;
    esac
    check_code "extraction of $archive" "$extracted" $?
    run_scan "$dest"
    check_code "scan of $archive" "$scanned" $?
done <<EOF
clean.zip      0 0
infected.zip   0 1
clean.arj      0 0
infected.arj   0 1
encrypted.zip           2|3 2
encrypted-clean.zip     2|3 2
encrypted.arj           1 2
truncated.zip           3 2
truncated-infected.zip  3 1
crc.arj                 3 2
crc-infected.arj        3 1
EOF

finish
