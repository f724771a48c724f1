#!/bin/sh
# tormali-clamd-conf on small clamd.conf files: each setting the scan
# adapter needs changed where it stands and a later line of its key removed
# (clamd reads only the first), higher limits kept, the sysop's pairs set,
# a backup of the file as it was, nothing touched on a second run or with
# --check, and the refusals.
. "$(dirname "$0")/installlib.sh"

tool=$source/tools/tormali-clamd-conf
# The adapters' defaults, whatever the source tree's adapters.conf says.
export TORMALI_ADAPTERS_CONF=/dev/null

# Runs the tool; its output in $work/out, its exit status in $status.
edit() {
    sh "$tool" "$@" >"$work/out" 2>&1
    status=$?
}

# The lines of a clamd.conf as Debian's clamav-daemon writes it, cut to
# those that matter here.
stock='LocalSocket /var/run/clamav/clamd.ctl
User clamav
ScanPDF true
#MaxFileSize 1M
MaxScanSize 100M
MaxFileSize 25M
MaxRecursion 16
MaxFiles 10000
PCREMaxFileSize 25M
StreamMaxLength 25M
MaxScanTime 120000'

added='# Set by tormali-clamd-conf for the tormali scan adapter.
AlertEncrypted yes
AlertExceedsMax yes'

# Each case: its name, the file before, the file after, a line of the
# tool's report, and the environment and pairs it runs with.
run_case() {
    name=$1 before=$2 after=$3 said=$4
    shift 4
    conf=$work/$name/clamd.conf
    mkdir -p "$work/$name"
    printf '%s\n' "$before" >"$conf"
    env "$@" >"$work/out" 2>&1
    check "$name: done" test $? = 0
    printf '%s\n' "$after" >"$work/$name/want"
    check "$name: the file as it should be" cmp -s "$conf" "$work/$name/want"
    check "$name: says $said" holds "$work/out" "$conf: $said"
    check "$name: the file as it was kept" cmp -s "$conf.tormali-bak" - <<EOF
$before
EOF
    env "$@" >"$work/out" 2>&1
    check "$name: a second run changes nothing" holds "$work/out" "$conf: nothing to change"
    check "$name: ... and leaves the file" cmp -s "$conf" "$work/$name/want"
    check "$name: ... with no second backup" test ! -e "$conf.tormali-bak.1"
}

run_case stock "$stock" "LocalSocket /var/run/clamav/clamd.ctl
User clamav
ScanPDF true
#MaxFileSize 1M
MaxScanSize 200M
MaxFileSize 200M
MaxRecursion 16
MaxFiles 10000
PCREMaxFileSize 200M
StreamMaxLength 200M
MaxScanTime 120000
$added" "MaxFileSize 25M -> 200M" sh "$tool" "$work/stock/clamd.conf"

# The lines the guide once said to add, appended: clamd kept the stock 25M.
run_case appended "$stock
AlertEncrypted yes
AlertExceedsMax yes
MaxFileSize 200M
MaxScanSize 200M
StreamMaxLength 200M" "LocalSocket /var/run/clamav/clamd.ctl
User clamav
ScanPDF true
#MaxFileSize 1M
MaxScanSize 200M
MaxFileSize 200M
MaxRecursion 16
MaxFiles 10000
PCREMaxFileSize 200M
StreamMaxLength 200M
MaxScanTime 120000
AlertEncrypted yes
AlertExceedsMax yes" 'MaxFileSize: the later line "MaxFileSize 200M" removed' sh "$tool" "$work/appended/clamd.conf"

run_case higher "AlertEncrypted no
MaxFileSize 400M
MaxScanSize 1000000000
StreamMaxLength 204800k
ScanPDF no
ScanMail false
MaxRecursion 3" "AlertEncrypted yes
MaxFileSize 400M
MaxScanSize 1000000000
StreamMaxLength 204800k
ScanPDF yes
ScanMail yes
MaxRecursion 12
# Set by tormali-clamd-conf for the tormali scan adapter.
AlertExceedsMax yes
PCREMaxFileSize 200M
MaxFiles 10000
MaxScanTime 60000" "ScanPDF no -> yes" sh "$tool" "$work/higher/clamd.conf"

shipped=$(cat "$source/tools/clamd.conf")
run_case pairs "$shipped" "$(printf '%s\n' "$shipped" |
    sed -e 's|^LocalSocket .*|LocalSocket /tmp/t/clamd.sock|' -e 's|^DatabaseDirectory .*|DatabaseDirectory /tmp/t/db|')" \
    "LocalSocket /run/tormali/clamd.sock -> /tmp/t/clamd.sock" \
    sh "$tool" "$work/pairs/clamd.conf" LocalSocket /tmp/t/clamd.sock DatabaseDirectory /tmp/t/db

run_case caps "$shipped" "$(printf '%s\n' "$shipped" |
    sed -e 's#^\(MaxFileSize\|MaxScanSize\|StreamMaxLength\|PCREMaxFileSize\) .*#\1 500M#' \
        -e 's#^MaxFiles .*#MaxFiles 20000#')" "MaxScanSize 200M -> 500M" \
    TORMALI_SIZE_CAP=524288000 TORMALI_FILE_CAP=20000 sh "$tool" "$work/caps/clamd.conf"

# The shipped file already fits the adapters' defaults.
edit --check "$source/tools/clamd.conf"
check "the shipped clamd.conf fits: --check exit 0" test "$status" = 0
check "... nothing to change" holds "$work/out" "nothing to change"

# --check names the change and touches nothing.
mkdir -p "$work/check"
printf '%s\n' "$stock" >"$work/check/clamd.conf"
edit --check "$work/check/clamd.conf"
check "--check on the stock file: exit 1" test "$status" = 1
check "--check names the change" holds "$work/out" "MaxFileSize 25M -> 200M"
check "--check leaves the file" cmp -s "$work/check/clamd.conf" - <<EOF
$stock
EOF
check "--check makes no backup" test ! -e "$work/check/clamd.conf.tormali-bak"

# Through a link, the real file is edited, keeping its mode; a later change
# keeps the first backup and makes another.
ln -s clamd.conf "$work/check/link.conf"
chmod 640 "$work/check/clamd.conf"
edit "$work/check/link.conf"
check "through a link: done" test "$status" = 0
check "the link stays a link" test -L "$work/check/link.conf"
check "the real file edited" holds "$work/check/clamd.conf" "MaxFileSize 200M"
check "its mode kept" test "$(stat -c %a "$work/check/clamd.conf")" = 640
edit "$work/check/clamd.conf" LocalSocket /tmp/other.sock
check "a later change: its own backup" holds "$work/check/clamd.conf.tormali-bak.1" "MaxFileSize 200M"
check "... the first one kept" holds "$work/check/clamd.conf.tormali-bak" "MaxFileSize 25M"

# Refusals: exit 2 and the file as it was.
printf '%s\n' "$stock" >"$work/check/clamd.conf"
cp "$work/check/clamd.conf" "$work/check/before"
nl='
'
while IFS='|' read -r refusal key value; do
    case $refusal in
        '' | '#'*) continue ;;
    esac
    case $value in
        NEWLINE) value="a${nl}b" ;;
    esac
    if [ -n "$key" ]; then
        edit "$work/check/clamd.conf" "$key" "$value"
    else
        edit "$work/check/clamd.conf" "$value"
    fi
    check "refused: $refusal: exit 2" test "$status" = 2
    check "refused: $refusal: the file untouched" cmp -s "$work/check/clamd.conf" "$work/check/before"
done <<EOF
a pair lowering a limit below the cap|MaxFileSize|10M
a pair switching an alert off|AlertEncrypted|no
a key that is no word|Max-File|1
a value of two lines|LocalSocket|NEWLINE
a key without a value||LocalSocket
EOF
edit "$work/nothing-here.conf"
check "refused: no such file: exit 2" test "$status" = 2
edit
check "refused: no file named: exit 2" test "$status" = 2

finish
