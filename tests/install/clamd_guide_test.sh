#!/bin/sh
# The clamd of the guide, started its way from an installed tree: clamd -c
# with the shipped clamd.conf, and with a stock Debian clamd.conf after
# tormali-clamd-conf, each with its socket and database moved into this
# test's directory by tormali-clamd-conf, started and stopped by its pid.
# Through the installed adapters, the door's pkunzip and scan find EICAR at
# the end of a 30 MB member of a ZIP, and the daemon did the scan; through a
# stock file with the lines the guide once said to append, clamd keeps its
# first MaxFileSize (25M) and that member is not checked.
# Skipped (exit 77) where there is no clamd.
. "$(dirname "$0")/installlib.sh"

if ! command -v clamd >/dev/null 2>&1 || ! command -v clamdscan >/dev/null 2>&1; then
    echo "SKIP: no clamd or clamdscan on this machine"
    exit 77
fi

stage=$work/stage
DESTDIR=$stage cmake --install "$build" --prefix /usr >"$work/install.out" 2>&1 ||
    { cat "$work/install.out"; exit 1; }
libexec=$stage/usr/libexec/tormali
edit=$stage/usr/sbin/tormali-clamd-conf
sh "$libexec/make-eicar-db" "$work/db" >/dev/null || exit 1
# Run as root, clamd becomes the User of its file: here, the test's own user.
user=$(id -un)

# Past the stock 25M, with the virus in its last bytes.
mkdir -p "$work/big"
head -c 31457280 /dev/zero >"$work/big/BIG.DAT"
cat "$work/db/eicar.com" >>"$work/big/BIG.DAT"
(cd "$work/big" && zip -q BIG.ZIP BIG.DAT) || exit 1

# Each daemon: its name, the clamd.conf it starts from, how that is made
# ready: the guide's edit, or the old lines appended and only the socket
# and the rest moved by sed.
pids=
# Stops the daemons started here, by their pids, and drops the scratch directory.
stop_daemons() {
    for pid in $pids; do
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    rm -rf "$work"
}
trap stop_daemons EXIT
while read -r name from how; do
    dir=$work/$name
    mkdir -p "$dir"
    conf=$dir/clamd.conf
    cp "$from" "$conf"
    case $how in
        edit)
            "$edit" "$conf" LocalSocket "$dir/clamd.sock" DatabaseDirectory "$work/db/clamav" \
                Foreground yes LogFile "$dir/clamd.log" User "$user" >"$dir/edit.out" 2>&1
            check "$name: tormali-clamd-conf done" test $? = 0
            ;;
        append)
            printf '%s\n' "AlertEncrypted yes" "AlertExceedsMax yes" "MaxFileSize 200M" \
                "MaxScanSize 200M" "StreamMaxLength 200M" >>"$conf"
            sed -i -e "s|^LocalSocket .*|LocalSocket $dir/clamd.sock|" \
                -e "s|^DatabaseDirectory .*|DatabaseDirectory $work/db/clamav|" \
                -e "s|^Foreground .*|Foreground yes|" -e "s|^LogFile .*|LogFile $dir/clamd.log|" \
                -e "s|^User .*|User $user|" "$conf"
            ;;
    esac
    clamd -c "$conf" </dev/null >"$dir/clamd.out" 2>&1 &
    pids="$pids $!"
done <<EOF
shipped $stage/etc/tormali/clamd.conf edit
stock $source/tests/install/stock-clamd.conf edit
appended $source/tests/install/stock-clamd.conf append
EOF

# Runs the door's two steps in the daemon $1's directory: pkunzip into its
# work directory, then scan, with TORMALI_CLAMD_CONF naming its file; the
# scan's exit status in $dir/status, its report in $dir/report.
door_test() {
    dir=$work/$1
    mkdir -p "$dir/work"
    : >"$dir/report"
    TORMALI_REPORT=$dir/report "$libexec/pkunzip" -q- "$work/big/BIG.ZIP" "$dir/work" </dev/null >"$dir/unzip.out" 2>&1
    TORMALI_CLAMD_CONF=$dir/clamd.conf TORMALI_CLAM_DATABASE=$work/db/clamav TORMALI_REPORT=$dir/report \
        "$libexec/scan" /nomem "$dir/work/*.*" </dev/null >"$dir/scan.out" 2>&1
    echo $? >"$dir/status"
}

for name in shipped stock appended; do
    dir=$work/$name
    if ! clamdscan --config-file="$dir/clamd.conf" --ping 60:1 >/dev/null 2>&1; then
        check "$name: clamd answers" false
        cat "$dir/clamd.out" "$dir/edit.out" 2>/dev/null
        continue
    fi
    door_test "$name"
    check "$name: the scan was clamd's" holds "$dir/report" "engine=local clamd"
    case $name in
        appended)
            check "$name: the big member not checked (scanner error)" test "$(cat "$dir/status")" = 2
            check "$name: ... past a limit" holds "$dir/report" "could not be scanned"
            ;;
        *)
            check "$name: EICAR found (virus)" test "$(cat "$dir/status")" = 1
            check "$name: ... named" holds "$dir/report" "virus=Tormali.Test.EICAR-Body"
            ;;
    esac
done

finish
