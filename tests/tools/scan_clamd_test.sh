#!/bin/sh
# tools/scan with a clamd: one started here on a unix socket in the scratch
# directory, with the EICAR database made here. Skipped (exit 77) when no
# clamd can be started on this machine.
. "$(dirname "$0")/testlib.sh"

scan=$tools/scan
clamd_dir=$(fresh_dir clamd)
clamd_conf=$clamd_dir/clamd.conf
cat >"$clamd_conf" <<EOF
Foreground yes
LocalSocket $clamd_dir/clamd.sock
DatabaseDirectory $TORMALI_CLAM_DATABASE
AlertEncrypted yes
AlertExceedsMax yes
EOF
clamd_pid=
stop_clamd() {
    if [ -n "$clamd_pid" ]; then
        kill "$clamd_pid" 2>/dev/null
        wait "$clamd_pid" 2>/dev/null
        clamd_pid=
    fi
}
trap 'stop_clamd; rm -rf "$work"' EXIT

# clamdscan's ping waits for the socket itself, a second between tries.
clamd --config-file="$clamd_conf" </dev/null >"$clamd_dir/clamd.log" 2>&1 &
clamd_pid=$!
if ! clamdscan --config-file="$clamd_conf" --ping 60:1 >/dev/null 2>&1; then
    echo "SKIP: no clamd could be started here; its log:"
    cat "$clamd_dir/clamd.log"
    exit 77
fi

# Runs the adapter the way the door does; stdout and stderr go to the log.
run_scan() {
    "$scan" /nomem "$1/*.*" </dev/null >>"$work/log" 2>&1
}

(cd "$clean_tree" && zip -q -P secret "$work/encrypted.zip" a.txt)

# With clamd up, the adapter asks it: clamscan could not have answered these
# without a database.
export TORMALI_CLAMD_CONF="$clamd_conf"
while read -r contents code; do
    dir=$(fresh_dir "scan/$contents")
    case $contents in
        clean) cp -R "$clean_tree/." "$dir/" ;;
        eicar) mkdir -p "$dir/x" && cp "$eicar" "$dir/x/" ;;
        encrypted) cp "$work/encrypted.zip" "$dir/" ;;
        both) cp "$eicar" "$work/encrypted.zip" "$dir/" ;;
        # An extractor's mark of an incomplete extraction: never clean, and
        # clamd looks into it.
        marked) mkdir "$dir/tormali-incomplete.test" && cp -R "$clean_tree/." "$dir/tormali-incomplete.test/" ;;
        marked_eicar) mkdir "$dir/tormali-incomplete.test" && cp "$eicar" "$dir/tormali-incomplete.test/" ;;
    esac
    TORMALI_CLAM_DATABASE=$work/no-database run_scan "$dir"
    check_code "clamd: scan of $contents" "$code" $?
done <<EOF
empty     0
clean     0
eicar     1
encrypted 2
both      1
marked    2
marked_eicar 1
EOF

# With clamd gone, the same settings fall back on clamscan.
stop_clamd
dir=$work/scan/eicar
run_scan "$dir"
check_code "clamd down: clamscan finds the virus" 1 $?
TORMALI_CLAM_DATABASE=$work/no-database run_scan "$dir"
check_code "clamd down, no database: an error" 2 $?

finish
