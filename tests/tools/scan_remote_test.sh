#!/bin/sh
# tools/scan with a scanning host: a clamd on TCP at 127.0.0.1, started here
# in a mount namespace of its own where the directory of the files to scan
# is hidden under an empty tmpfs, so only files streamed to it can be
# scanned; then the same with that daemon stopped. Skipped (exit 77) where
# such a daemon cannot be started.
. "$(dirname "$0")/testlib.sh"
. "$(dirname "$0")/scan_cases.sh"
. "$(dirname "$0")/clamd_lib.sh"

# The directory of the scanned files, which the daemon must not see.
node=$work/scan
mkdir -p "$node"

# shellcheck disable=SC2016 # the inner sh expands it
if ! unshare -m --propagation private sh -c 'mount -t tmpfs none "$1"' sh "$node" 2>"$work/unshare.log"; then
    echo "SKIP: cannot hide a directory from a daemon here (unshare -m and mount need root):"
    cat "$work/unshare.log"
    exit 77
fi

port=$(free_port)
if [ -z "$port" ]; then
    echo "SKIP: no free port found"
    exit 77
fi
remote_dir=$(fresh_dir clamd-remote)
remote_conf=$(alert_clamd_conf "$remote_dir" "$port")

# unshare execs the shell, and the shell clamd: the pid is the daemon's.
# shellcheck disable=SC2016 # the inner sh expands it
unshare -m --propagation private sh -c 'mount -t tmpfs none "$1" && exec clamd --config-file="$2"' \
    sh "$node" "$remote_conf" </dev/null >"$remote_conf.log" 2>&1 &
remote_pid=$!
second_pid='' silent_pid=''
trap 'stop_clamd "$remote_pid"; stop_clamd "$second_pid"; stop_clamd "$silent_pid"; rm -rf "$work"' EXIT
if ! wait_for_clamd "$remote_conf"; then
    echo "SKIP: no clamd could be started here; its log:"
    cat "$remote_conf.log"
    exit 77
fi

# The daemon cannot read the node's files: asked to open one itself, it fails.
dir=$(fresh_dir scan/unseen)
cp "$eicar" "$dir/"
clamdscan --config-file="$remote_conf" --no-summary "$dir/eicar.com" >"$work/unseen.log" 2>&1
check_code "the daemon cannot read the node's files" 2 $?

# Each case and the scanner's code for it, whichever daemon answers.
verdicts="clean                0
eicar                1
encrypted            2
eicar_and_encrypted  1
eicar_21_deep        2
big_eicar            2
marked_eicar         1"

# Streamed, it scans them: clamscan could not have answered without a
# database. A file past its StreamMaxLength is an error, never clean, though
# clamdscan itself would stop sending at that length.
export TORMALI_CLAMD_CONF="$remote_conf"
TORMALI_CLAM_DATABASE=$work/no-database
while read -r case code; do
    check_code "remote clamd: scan of $case" "$code" "$(scan_case "$case")"
    check "remote clamd: $case: engine recorded" recorded_engine "remote clamd"
done <<EOF
$verdicts
EOF
scan_case eicar >/dev/null
check "remote clamd: virus named" recorded "virus=Tormali.Test.EICAR-Body.UNOFFICIAL"

# A pool of two scanning hosts, and a port where something takes
# connections but never answers (a plain listening socket nobody reads).
port2=$(free_port)
second_conf=$(alert_clamd_conf "$(fresh_dir clamd-second)" "$port2" "$work/eicar/clamav")
# shellcheck disable=SC2016 # the inner sh expands it
unshare -m --propagation private sh -c 'mount -t tmpfs none "$1" && exec clamd --config-file="$2"' \
    sh "$node" "$second_conf" </dev/null >"$second_conf.log" 2>&1 &
second_pid=$!
silent_port=$(free_port)
python3 -c 'import signal, socket, sys
s = socket.socket()
s.bind(("127.0.0.1", int(sys.argv[1])))
s.listen(16)
print("listening", flush=True)
signal.pause()' "$silent_port" >"$work/silent.log" 2>&1 &
silent_pid=$!
silent_conf=$(fresh_dir clamd-silent)/clamd.conf
printf 'TCPSocket %s\nTCPAddr 127.0.0.1\n' "$silent_port" >"$silent_conf"
wait_for_clamd "$second_conf"
until grep -q listening "$work/silent.log"; do
    kill -0 "$silent_pid" || break
done
# Seconds since boot, to two places.
uptime_now() {
    read -r up _ </proc/uptime
    echo "$up"
}
export TORMALI_CLAMD_CONF="$silent_conf:$second_conf"
for try in first next; do
    started=$(uptime_now)
    check_code "silent host, $try scan: through the second" 0 "$(scan_case clean)"
    took=$(awk -v a="$started" -v b="$(uptime_now)" 'BEGIN { printf "%d", b - a }')
    check "silent host, $try scan: passed over within seconds ($took s)" test "$took" -lt 20
    check "silent host, $try scan: the second recorded" recorded "daemon=127.0.0.1:$port2"
    case $try in
        first) said="127.0.0.1:$silent_port does not answer; clamd at 127.0.0.1:$port2 used" ;;
        next) said="127.0.0.1:$silent_port does not answer (passed over for a minute); clamd at 127.0.0.1:$port2 used" ;;
    esac
    check "silent host, $try scan: said so" grep -qF "$said" "$work/record"
done

# The first host stopped: every verdict right through the second.
stop_clamd "$remote_pid"
remote_pid=
export TORMALI_CLAMD_CONF="$remote_conf:$second_conf"
while read -r case code; do
    check_code "first host down: scan of $case" "$code" "$(scan_case "$case")"
    check "first host down: $case: the second recorded" recorded "daemon=127.0.0.1:$port2"
    check "first host down: $case: engine recorded" recorded_engine "remote clamd"
done <<EOF
$verdicts
EOF

# A sweep of a file area, the first host still down: every verdict right,
# each through the second.
area=$(fresh_dir sweep-area)
(cd "$work/eicar" && zip -q "$area/INFECTED.ZIP" eicar.com)
(cd "$clean_tree" && zip -q "$area/CLEAN.ZIP" a.txt)
cp "$work/encrypted.zip" "$area/LOCKED.ZIP"
checker=${TORMALI_UNPACK%/*}/tormali-check
TORMALI_CACHE=off TORMALI_CHECK_RECORD=$work/sweep.jsonl "$checker" --json -j 2 -r "$area" \
    </dev/null >"$work/sweep.json" 2>>"$work/log"
check_code "first host down: the sweep's worst verdict" 1 "$?"
for case in "CLEAN.ZIP clean" "INFECTED.ZIP virus" "LOCKED.ZIP not checked"; do
    name=${case%% *} verdict=${case#* }
    check "first host down: the sweep finds $name $verdict, through the second" python3 -c '
import json, sys
for line in open(sys.argv[1]):
    record = json.loads(line)
    if record.get("archive", "").endswith("/" + sys.argv[2]):
        sys.exit(0 if record["verdict"] == sys.argv[3] and record["daemon"] == sys.argv[4] else 1)
sys.exit(1)' "$work/sweep.json" "$name" "$verdict" "127.0.0.1:$port2"
done
stop_clamd "$second_pid"
second_pid=

# With the daemon gone: clamscan where there is a database, else an error.
export TORMALI_CLAMD_CONF="$remote_conf"
TORMALI_CLAM_DATABASE=$work/eicar/clamav
while read -r case code; do
    check_code "remote clamd down: scan of $case" "$code" "$(scan_case "$case")"
    check "remote clamd down: $case: clamscan recorded" recorded_engine clamscan
    check "remote clamd down: $case: said so" grep -q "127.0.0.1:$port does not answer" "$work/record"
done <<EOF
clean      0
eicar      1
encrypted  2
EOF
TORMALI_CLAM_DATABASE=$work/no-database
check_code "remote clamd down, no database: an error" 2 "$(scan_case clean)"

finish
