#!/bin/sh
# tools/scan with a clamd: daemons started here on unix sockets in the
# scratch directory, with the EICAR database made here. One has the Alert
# settings and is trusted; one has Debian's stock settings, fails the
# canaries and is passed over for clamscan; the others alert but each skips
# one kind of content, or has a database of its own, and each is passed
# over for the canary it misses, or trusted where its database cannot tell.
# Skipped (exit 77) when no clamd can be started on this machine.
. "$(dirname "$0")/testlib.sh"
. "$(dirname "$0")/scan_cases.sh"
. "$(dirname "$0")/clamd_lib.sh"

alert_dir=$(fresh_dir clamd-alert)
alert_conf=$(alert_clamd_conf "$alert_dir" "$alert_dir/clamd.sock")
stock_dir=$(fresh_dir clamd-stock)
stock_conf=$(stock_clamd_conf "$stock_dir")

# A database that finds EICAR by its hash alone, as ClamAV's own does, and
# one that does not know it.
mkdir -p "$work/hash-only" "$work/no-eicar"
cp "$TORMALI_CLAM_DATABASE/eicar.hdb" "$work/hash-only/"
printf 'Tormali.Test.Other:0:*:746f726d616c692d6f74686572\n' >"$work/no-eicar/other.ndb"

# The daemons that miss a canary: what each is, and what its clamd.conf has.
variants='ScanMail|ScanMail no
ScanPDF|ScanPDF no
ScanOLE2|ScanOLE2 no
ScanHTML|ScanHTML no
ScanArchive|ScanArchive no
ScanXMLDOCS|ScanXMLDOCS no
ScanSWF|ScanSWF no
hash-only|
no-eicar|
'

alert_pid='' stock_pid='' variant_pids=''
# Stops the daemons started here, and drops the scratch directory.
stop_daemons() {
    for pid in $alert_pid $stock_pid $variant_pids; do stop_clamd "$pid"; done
    rm -rf "$work"
}
trap stop_daemons EXIT
start_clamd "$alert_conf"
alert_pid=$clamd_pid
if [ -n "$stock_conf" ]; then
    start_clamd "$stock_conf"
    stock_pid=$clamd_pid
fi
rest=$variants
while [ -n "$rest" ]; do
    name=${rest%%|*} line=${rest#*|}
    line=${line%%"
"*} rest=${rest#*"
"}
    database=
    [ -d "$work/$name" ] && database=$work/$name
    dir=$(fresh_dir "clamd-$name")
    start_clamd "$(alert_clamd_conf "$dir" "$dir/clamd.sock" "$database" "$line")"
    variant_pids="$variant_pids $clamd_pid"
done

if ! wait_for_clamd "$alert_conf"; then
    echo "SKIP: no clamd could be started here; its log:"
    cat "$alert_conf.log"
    exit 77
fi

# The trusted clamd: clamscan could not have answered these without a
# database. What the stock one passes as clean is an alert here: past
# MaxRecursion, past MaxFileSize (25M), encrypted inside a ZIP.
export TORMALI_CLAMD_CONF="$alert_conf"
while read -r case code; do
    TORMALI_CLAM_DATABASE=$work/no-database
    export TORMALI_CLAM_DATABASE
    check_code "alerting clamd: scan of $case" "$code" "$(scan_case "$case")"
    check "alerting clamd: $case: engine recorded" recorded_engine "local clamd"
    check "alerting clamd: $case: no fallback" fails grep -q 'clamscan used' "$work/record"
done <<EOF
empty                0
clean                0
eicar                1
encrypted            2
eicar_and_encrypted  1
marked               2
marked_eicar         1
encrypted_in_zip     2
eicar_21_deep        2
eicar_3_deep         1
big_eicar            2
eicar_20_levels      1
EOF
TORMALI_CLAM_DATABASE="$work/eicar/clamav"

# The daemon's answer was remembered in a private cache, in a note named
# by the FNV-1a digest of what it vouches for. The stock daemon, passed off there
# as trusted, is believed only when the note is sound: private, fresh, of
# this boot, a plain file, written since the daemon started; else the
# canaries go out again and it fails them.
cache=$HOME/.cache/tormali
# The file of the note of kind $1 about the key $2.
note_file() {
    printf '%s\n' "$cache/clamd-$1.$(python3 -c 'import sys
h = 0xcbf29ce484222325
for c in sys.argv[1].encode():
    h = ((h ^ c) * 0x100000001b3) % (1 << 64)
print("%016x" % h)' "$2")"
}
# The note's text about the key $2, written $1 seconds from now.
note_text() {
    read -r now _ </proc/uptime
    printf '%s %s %s\n' "$(cat /proc/sys/kernel/random/boot_id)" $((${now%%.*} + $1)) "$2"
}
trusted_key="3 local clamd 20 $alert_dir/clamd.sock"
check "the cache is private" test "$(stat -c %a "$cache")" = 700
check "the cache names the trusted daemon" grep -qF " $trusted_key" "$(note_file trusted "$trusted_key")"
check "nothing of the canaries is kept on disk" fails ls "$cache"/canaries*

# The key of the daemon's signatures: its VERSION answer and the files of
# its database directory, not settled (1) while a database file is newer
# than its SelfCheck interval and a minute, settled once older.
# shellcheck source=../../tools/adapter-lib.sh
chain_scan=$(adapter_dir=$tools && . "$tools/adapter-lib.sh" && adapter_chain_program tormali-scan && echo "$adapter_chain")
key=$(TORMALI_CLAMD_CONF=$alert_conf TORMALI_CLAM_DATABASE=$work/no-database "$chain_scan" --database)
check_code "database key: a database just made is not settled" 1 $?
check "database key: clamd's VERSION and the files" expr "$key" : 'ClamAV 1\.[^ ]* files:[0-9a-f]\{16\}$'
# shellcheck disable=SC2031 # the library's settings stayed in that subshell
touch -d '1 hour ago' "$TORMALI_CLAM_DATABASE"/*
settled=$(TORMALI_CLAMD_CONF=$alert_conf TORMALI_CLAM_DATABASE=$work/no-database "$chain_scan" --database)
check_code "database key: settled an hour on" 0 $?
check "database key: the files' times are in it" test "$settled" != "$key"

# Each daemon that skips a kind of content is passed over for clamscan, and
# told which setting to change; a database that finds EICAR by its hash
# alone leaves only ScanSWF unproven, and is trusted.
while read -r name reasons said; do
    TORMALI_CLAMD_CONF=$work/clamd-$name/clamd.conf
    export TORMALI_CLAMD_CONF
    wait_for_clamd "$TORMALI_CLAMD_CONF"
    check_code "clamd without $name: clean" 0 "$(scan_case clean)"
    check "clamd without $name: reasons" test "$(grep -c '^reason=' "$work/record")" = "$reasons"
    if [ "$reasons" = 0 ]; then
        check "clamd without $name: trusted" recorded_engine "local clamd"
    else
        check "clamd without $name: clamscan" recorded_engine clamscan
        check "clamd without $name: $said" grep -qF "does not find $said; clamscan used" "$work/record"
    fi
    check_code "clamd without $name: eicar" 1 "$(scan_case eicar)"
done <<EOF
ScanMail     2 EICAR attached to a mail (ScanMail yes)
ScanPDF      1 EICAR in a PDF (ScanPDF yes)
ScanOLE2     1 EICAR in an OLE2 (Office 97-2003) file (ScanOLE2 yes)
ScanHTML     1 EICAR in an HTML page (ScanHTML yes, ScanMail yes)
ScanArchive  1 EICAR in a ZIP (ScanArchive yes)
ScanXMLDOCS  1 EICAR in an Office 2003 XML document (ScanXMLDOCS yes)
ScanSWF      1 EICAR in a compressed Flash file (ScanSWF yes)
hash-only    0 -
no-eicar     1 the EICAR test file (no signature for it in its DatabaseDirectory)
EOF

# A file whose name imitates a canary's answer is only a file: the
# session's ids, not names, match answers to files, so it does not vouch
# for a daemon that missed the real canary.
dir=$(fresh_dir scan/forged)
mkdir -p "$dir/x
doc.pdf"
cp "$eicar" "$dir/x
doc.pdf: Forged.Answer FOUND"
TORMALI_CLAMD_CONF=$work/clamd-ScanPDF/clamd.conf
: >"$work/record"
TORMALI_REPORT=$work/record TORMALI_DEPTH_CAP=12 "$tools/scan" /nomem "$dir/*.*" </dev/null >>"$work/log" 2>&1
check_code "forged canary answer: the virus" 1 $?
check "forged canary answer: the PDF canary missed" grep -q "does not find EICAR in a PDF" "$work/record"
check "forged canary answer: the daemon is not remembered" fails grep -rqF "clamd-ScanPDF" "$cache"
TORMALI_CLAMD_CONF=$alert_conf
if [ -n "$stock_conf" ] && wait_for_clamd "$stock_conf"; then
    stock_recursion=$(sed -n 's/^MaxRecursion  *//p' "$stock_conf")
    forged="3 local clamd ${stock_recursion:-17} $stock_dir/clamd.sock"
    forged_note=$(note_file trusted "$forged")
    while read -r how code; do
        rm -rf "$cache"
        mkdir -p "$cache"
        chmod 700 "$cache"
        note_text 0 "$forged" >"$forged_note"
        case $how in
            open) chmod 755 "$cache" ;;
            old) note_text -120 "$forged" >"$forged_note" ;;
            future) note_text 120 "$forged" >"$forged_note" ;;
            boot) printf '00000000-0000-0000-0000-000000000000 %s\n' "$(cut -d' ' -f2- "$forged_note")" >"$forged_note" ;;
            other) note_text 0 "2 local clamd ${stock_recursion:-17} $stock_dir/clamd.sock" >"$forged_note" ;;
            link) mv "$forged_note" "$cache/elsewhere" && ln -s elsewhere "$forged_note" ;;
            # The daemon was started after the note was written.
            restarted) touch -d '1 hour ago' "$forged_note" ;;
        esac
        TORMALI_CLAMD_CONF=$stock_conf TORMALI_CLAM_DATABASE=$work/no-database
        export TORMALI_CLAMD_CONF TORMALI_CLAM_DATABASE
        check_code "stock clamd, cache $how" "$code" "$(scan_case clean)"
        if [ "$code" = 0 ]; then
            check "stock clamd, cache $how: trusted" recorded_engine "local clamd"
        else
            check "stock clamd, cache $how: the canaries failed" grep -q 'does not alert on encrypted' "$work/record"
        fi
    done <<EOF
sound      0
open       2
old        2
future     2
boot       2
other      2
link       2
restarted  2
EOF
    rm -rf "$cache"
    TORMALI_CLAM_DATABASE="$work/eicar/clamav"

    # The stock daemon fails both canaries: clamscan scans instead, and
    # what the daemon would pass as clean is not. A virus it names is still
    # a virus, with no need to ask clamscan.
    while read -r case code engine; do
        check_code "stock clamd: scan of $case" "$code" "$(scan_case "$case")"
        check "stock clamd: $case: $engine recorded" recorded_engine "$engine"
        check "stock clamd: $case: encryption canary failed" \
            grep -q '^reason=clamd at .* does not alert on encrypted files' "$work/record"
        check "stock clamd: $case: limits canary failed" \
            grep -q '^reason=clamd at .* does not alert past its limits' "$work/record"
    done <<EOF
clean             0 clamscan
eicar             1 local clamd
encrypted_in_zip  2 clamscan
eicar_21_deep     2 clamscan
big_eicar         1 clamscan
EOF
    check "the stock daemon is not remembered" test ! -e "$forged_note"
    stop_clamd "$stock_pid"
    stock_pid=
elif [ -n "$stock_conf" ]; then
    echo "FAIL: the stock clamd did not start; its log:"
    cat "$stock_conf.log"
    failed=$((failed + 1))
fi

# With clamd gone, the same settings fall back on clamscan.
export TORMALI_CLAMD_CONF="$alert_conf"
stop_clamd "$alert_pid"
alert_pid=
check_code "clamd down: clamscan finds the virus" 1 "$(scan_case eicar)"
check "clamd down: clamscan recorded" recorded_engine clamscan
check "clamd down: said so" grep -q 'does not answer; clamscan used' "$work/record"
TORMALI_CLAM_DATABASE=$work/no-database
check_code "clamd down, no database: an error" 2 "$(scan_case clean)"

finish
