# shellcheck shell=sh
# Daemons of the adapter tests, sourced after testlib.sh: a clamd started
# here with a configuration of its own, waited for, and stopped by its pid.

# Writes to $1/clamd.conf a clamd that alerts (on encrypted files and past
# its limits), with a MaxRecursion of its own (the deep canary must be made
# deeper than this one) and the stock size limits; the socket is $2: a path
# for a LocalSocket, or PORT for TCP on 127.0.0.1; the database directory
# $3, else the test's; the line $4 added (a setting turned off, say).
# Prints the file's path.
alert_clamd_conf() {
    case $2 in
        /*) alert_listen="LocalSocket $2" ;;
        *) alert_listen="TCPSocket $2
TCPAddr 127.0.0.1" ;;
    esac
    cat >"$1/clamd.conf" <<CONF
Foreground yes
$alert_listen
DatabaseDirectory ${3:-$TORMALI_CLAM_DATABASE}
AlertEncrypted yes
AlertExceedsMax yes
MaxRecursion 20
MaxFileSize 25M
StreamMaxLength 25M
${4-}
CONF
    printf '%s\n' "$1/clamd.conf"
}

# Writes to $1/clamd.conf Debian's stock clamd.conf with only what running
# it here needs changed: its socket and database, in the foreground, as the
# user running the test (no User, no LocalSocketGroup), its log beside it.
# Prints the file's path; prints nothing, after saying why, when there is no
# stock file as the package makes it.
stock_clamd_conf() {
    stock_source=/etc/clamav/clamd.conf
    if [ ! -r "$stock_source" ] || grep -Eq '^(AlertEncrypted|AlertExceedsMax) +(yes|true)' "$stock_source"; then
        echo "SKIP: the stock clamd: no $stock_source as the package makes it" >&2
        return 0
    fi
    sed -e "s|^LocalSocket .*|LocalSocket $1/clamd.sock|" \
        -e "s|^DatabaseDirectory .*|DatabaseDirectory $TORMALI_CLAM_DATABASE|" \
        -e "s|^Foreground .*|Foreground true|" \
        -e "s|^LogFile .*|LogFile $1/clamd.log|" \
        -e '/^User /d' -e '/^LocalSocketGroup /d' "$stock_source" >"$1/clamd.conf"
    printf '%s\n' "$1/clamd.conf"
}

# Starts a clamd with the configuration $1, its output in $1.log; sets
# clamd_pid. The caller waits for it with wait_for_clamd.
start_clamd() {
    clamd --config-file="$1" </dev/null >"$1.log" 2>&1 &
    # shellcheck disable=SC2034 # the caller reads it
    clamd_pid=$!
}

# Waits until the clamd of configuration $1 answers (clamdscan's ping waits
# for the socket itself, a second between tries); false after a minute.
wait_for_clamd() {
    clamdscan --config-file="$1" --ping 60:1 >/dev/null 2>&1
}

# Stops the clamd whose pid is $1, and waits for it.
stop_clamd() {
    if [ -n "$1" ]; then
        kill "$1" 2>/dev/null
        wait "$1" 2>/dev/null
    fi
}

# A free TCP port on 127.0.0.1: the kernel hands one out, the daemon takes
# it just after. Prints nothing when none can be had.
free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])' 2>/dev/null
}
