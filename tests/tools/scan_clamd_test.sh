#!/bin/sh
# tools/scan with a clamd: two started here on unix sockets in the scratch
# directory, with the EICAR database made here. One has the Alert settings
# and is trusted; the other has Debian's stock settings, fails the canaries
# and is passed over for clamscan. Skipped (exit 77) when no clamd can be
# started on this machine.
. "$(dirname "$0")/testlib.sh"
. "$(dirname "$0")/scan_cases.sh"
. "$(dirname "$0")/clamd_lib.sh"

scan=$tools/scan

alert_dir=$(fresh_dir clamd-alert)
alert_conf=$(alert_clamd_conf "$alert_dir" "$alert_dir/clamd.sock")
stock_dir=$(fresh_dir clamd-stock)
stock_conf=$(stock_clamd_conf "$stock_dir")

alert_pid= stock_pid=
trap 'stop_clamd "$alert_pid"; stop_clamd "$stock_pid"; rm -rf "$work"' EXIT
start_clamd "$alert_conf"
alert_pid=$clamd_pid
if [ -n "$stock_conf" ]; then
    start_clamd "$stock_conf"
    stock_pid=$clamd_pid
fi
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

# The daemon's answer was remembered in a private cache. The stock daemon,
# passed off there as trusted, is believed only when the cache is sound:
# private, fresh, a plain file, written since the daemon started; else the
# canaries go out again and it fails them.
cache=$HOME/.cache/tormali
check "the cache is private" test "$(stat -c %a "$cache")" = 700
check "the cache names the trusted daemon" grep -qF "local clamd 20 $alert_dir/clamd.sock" "$cache/clamd-trusted"
if [ -n "$stock_conf" ] && wait_for_clamd "$stock_conf"; then
    read -r now _ </proc/uptime
    now=${now%%.*}
    stock_recursion=$(sed -n 's/^MaxRecursion  *//p' "$stock_conf")
    forged="local clamd ${stock_recursion:-17} $stock_dir/clamd.sock"
    while read -r how code; do
        rm -rf "$cache"
        mkdir -p "$cache"
        chmod 700 "$cache"
        printf '%s %s\n' "$now" "$forged" >"$cache/clamd-trusted"
        case $how in
            open) chmod 755 "$cache" ;;
            old) printf '%s %s\n' $((now - 120)) "$forged" >"$cache/clamd-trusted" ;;
            future) printf '%s %s\n' $((now + 120)) "$forged" >"$cache/clamd-trusted" ;;
            link) mv "$cache/clamd-trusted" "$cache/elsewhere" && ln -s elsewhere "$cache/clamd-trusted" ;;
            # The daemon was started after the cache was written.
            restarted) touch -d '1 hour ago' "$cache/clamd-trusted" ;;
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
    check "the stock daemon is not remembered" test ! -s "$cache/clamd-trusted"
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
