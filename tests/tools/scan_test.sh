#!/bin/sh
# tools/scan with no clamd: clamscan with the EICAR database made here, over
# directories built here; then the door's whole chain of adapters.
. "$(dirname "$0")/testlib.sh"

scan=$tools/scan

# Runs the adapter the way the door does; stdout and stderr go to the log.
run_scan() {
    "$scan" /nomem "$1/*.*" </dev/null >>"$work/log" 2>&1
}

(cd "$clean_tree" && zip -q -P secret "$work/encrypted.zip" a.txt)

# Builders of what the scanner finds in the directory $1.
with_nothing() { :; }
with_clean_tree() { cp -R "$clean_tree/." "$1/"; }
with_eicar_deep() { mkdir -p "$1/x/y" && cp "$eicar" "$1/x/y/"; }
with_encrypted() { cp "$work/encrypted.zip" "$1/"; }
with_eicar_and_encrypted() { cp "$eicar" "$work/encrypted.zip" "$1/"; }
with_over_cap() { head -c 5000 /dev/zero >"$1/zeros.bin"; }
# A detection whose file name looks like an alert about an encrypted file.
with_eicar_posing() { cp "$eicar" "$1/a: Heuristics.Encrypted.Zip FOUND"; }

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
EOF

# The door's target and the other ways a directory may be named; a DOS
# switch is ignored, a missing target is an error, not a clean scan.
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

# The door's chain: extract with the adapters, then scan what they left.
archives=$(fresh_dir archives)
(cd "$clean_tree" && zip -qr "$archives/clean.zip" .)
(cd "$infected_tree" && zip -qr "$archives/infected.zip" .)
(cd "$clean_tree" && arj a -y -i "$archives/clean.arj" a.txt README </dev/null >/dev/null)
(cd "$infected_tree" && arj a -y -i "$archives/infected.arj" a.txt eicar.com </dev/null >/dev/null)
(cd "$infected_tree" && zip -q -P secret "$archives/encrypted.zip" eicar.com)
# Archive, extraction code, scan code.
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
encrypted.zip  3 0
EOF
# The last row is what the door shows for a ZIP archive locked with a
# password: the error in the ZIP file, then a clean scan of the nothing
# that could be unpacked.

finish
