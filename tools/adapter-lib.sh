# Shared part of the tool adapters (pkunzip, arj, scan): configuration, the
# private scratch directory, running a real tool under the time and size caps
# and passing a stop on to it. Sourced by the adapters, never run on its own.
# POSIX sh only: the door may run on any Debian sh.

# Prints a line for the sysop on the local console.
adapter_say() {
    printf '%s: %s\n' "$adapter_name" "$1" >&2
}

# Loads the sysop's adapters.conf: TORMALI_ADAPTERS_CONF when set, else the
# one in the system configuration directory of an installed tree, else the
# one beside the adapter. A variable already set in the environment wins over
# the file. Then fills in the defaults and checks them.
adapter_load_config() {
    env_unzip=${TORMALI_UNZIP-} has_unzip=${TORMALI_UNZIP+set}
    env_arj=${TORMALI_ARJ-} has_arj=${TORMALI_ARJ+set}
    env_clamd_conf=${TORMALI_CLAMD_CONF-} has_clamd_conf=${TORMALI_CLAMD_CONF+set}
    env_database=${TORMALI_CLAM_DATABASE-} has_database=${TORMALI_CLAM_DATABASE+set}
    env_size_cap=${TORMALI_SIZE_CAP-} has_size_cap=${TORMALI_SIZE_CAP+set}
    env_time_cap=${TORMALI_TIME_CAP-} has_time_cap=${TORMALI_TIME_CAP+set}
    env_depth_cap=${TORMALI_DEPTH_CAP-} has_depth_cap=${TORMALI_DEPTH_CAP+set}
    env_file_cap=${TORMALI_FILE_CAP-} has_file_cap=${TORMALI_FILE_CAP+set}

    # The install writes the system file's place, relative to the adapters,
    # into this line; in the source tree it stays empty.
    adapter_system_conf=
    adapter_conf=$adapter_dir/adapters.conf
    if [ -n "$adapter_system_conf" ] && [ -f "$adapter_dir/$adapter_system_conf" ]; then
        adapter_conf=$adapter_dir/$adapter_system_conf
    fi
    adapter_conf=${TORMALI_ADAPTERS_CONF:-$adapter_conf}
    # Every setting is exported: the test chain's programs read them from
    # the environment.
    set -a
    if [ -f "$adapter_conf" ]; then
        # The sysop's own file: read as sh, like any other configuration of theirs.
        . "$adapter_conf" || { set +a; return 1; }
    fi

    [ -n "$has_unzip" ] && TORMALI_UNZIP=$env_unzip
    [ -n "$has_arj" ] && TORMALI_ARJ=$env_arj
    [ -n "$has_clamd_conf" ] && TORMALI_CLAMD_CONF=$env_clamd_conf
    [ -n "$has_database" ] && TORMALI_CLAM_DATABASE=$env_database
    [ -n "$has_size_cap" ] && TORMALI_SIZE_CAP=$env_size_cap
    [ -n "$has_time_cap" ] && TORMALI_TIME_CAP=$env_time_cap
    [ -n "$has_depth_cap" ] && TORMALI_DEPTH_CAP=$env_depth_cap
    [ -n "$has_file_cap" ] && TORMALI_FILE_CAP=$env_file_cap

    : "${TORMALI_UNZIP:=/usr/bin/unzip}"
    : "${TORMALI_ARJ:=/usr/bin/arj}"
    # Set but empty means: never ask a clamd, always run clamscan.
    TORMALI_CLAMD_CONF=${TORMALI_CLAMD_CONF-/etc/clamav/clamd.conf}
    : "${TORMALI_CLAM_DATABASE:=/var/lib/clamav}"
    : "${TORMALI_SIZE_CAP:=209715200}"
    : "${TORMALI_TIME_CAP:=60}"
    : "${TORMALI_DEPTH_CAP:=12}"
    : "${TORMALI_FILE_CAP:=10000}"
    set +a

    adapter_check_count TORMALI_SIZE_CAP "$TORMALI_SIZE_CAP" "a number of bytes" &&
        adapter_check_count TORMALI_TIME_CAP "$TORMALI_TIME_CAP" "a number of seconds" &&
        adapter_check_count TORMALI_DEPTH_CAP "$TORMALI_DEPTH_CAP" "a number of directory levels" &&
        adapter_check_count TORMALI_FILE_CAP "$TORMALI_FILE_CAP" "a number of files"
}

# Refuses a setting ($1, its value $2) that is not a whole number above zero,
# with a line saying what it should be ($3).
adapter_check_count() {
    adapter_is_count "$2" && return 0
    adapter_say "$1 is not $3: $2"
    return 1
}

# Adds a line KEY=VALUE to the door's record of this test, the file the door
# names in TORMALI_REPORT (nothing when it names none). Keys: reason (why the
# archive is not known to be clean), engine, database, virus (one line per
# name). A value stays on one line: control characters become "?".
adapter_report() {
    [ -n "${TORMALI_REPORT-}" ] || return 0
    printf '%s=%s\n' "$1" "$(printf '%s' "$2" | tr '[:cntrl:]' '?')" >>"$TORMALI_REPORT"
}

# True when $1 is a whole number above zero.
adapter_is_count() {
    case $1 in
        '' | *[!0-9]* | 0 | 0*) return 1 ;;
    esac
    return 0
}

# Starts the clock of the time cap: every tool run from now on shares what is
# left of TORMALI_TIME_CAP, so all levels of a nested extraction together
# take no longer than one. The clock is the kernel's uptime, read without a
# process of its own; in hundredths of a second.
adapter_start_clock() {
    adapter_now
    adapter_deadline=$((adapter_clock + TORMALI_TIME_CAP * 100))
}

# Sets adapter_clock to the uptime in hundredths of a second.
adapter_now() {
    read -r adapter_clock _ </proc/uptime
    adapter_clock=${adapter_clock%.*}${adapter_clock#*.}
    while :; do
        case $adapter_clock in
            0?*) adapter_clock=${adapter_clock#0} ;;
            *) break ;;
        esac
    done
}

# Makes the private scratch directory; removed again on every way out.
adapter_make_scratch() {
    adapter_scratch=$(mktemp -d "${TMPDIR:-/tmp}/tormali-$adapter_name.XXXXXX") || {
        adapter_say "cannot make a scratch directory"
        return 1
    }
}

# Name of the directory an extractor leaves beside what it unpacked when the
# archive could not be unpacked completely; the scan adapter looks for it.
adapter_incomplete_name=tormali-incomplete

# Removes the scratch directory.
adapter_cleanup() {
    if [ -n "${adapter_scratch-}" ]; then
        rm -rf -- "$adapter_scratch"
        adapter_scratch=
    fi
}

# A stop from the door or the BBS: passed on to the running tool, which the
# adapter then waits for; with no tool running the adapter stops at once.
adapter_on_signal() {
    adapter_signal=$1
    if [ -z "$adapter_running" ]; then
        adapter_die_by_signal
    elif [ -n "$adapter_child" ]; then
        kill -s TERM "$adapter_child" 2>/dev/null
    fi
    # Otherwise the tool is being started: adapter_run stops it once it has
    # its process id.
}

# Ends the adapter by the signal it was sent, so the door sees a stopped child.
adapter_die_by_signal() {
    adapter_cleanup
    trap - EXIT "$adapter_signal"
    kill -s "$adapter_signal" $$
    exit 128
}

# Catches the stops the adapter passes on; called once at its start.
adapter_catch_signals() {
    adapter_child=
    adapter_running=
    adapter_signal=
    trap adapter_cleanup EXIT
    trap 'adapter_on_signal TERM' TERM
    trap 'adapter_on_signal HUP' HUP
    trap 'adapter_on_signal INT' INT
}

# Runs a tool with no standard input under the time cap (what is left of it
# once adapter_start_clock has run), and under the size cap when $1 is
# "capped" (adapter_size_left when set): a file that would grow past it fails
# to write, which the tool reports as a full disk. $2 is the file for the
# tool's output, or "-" to leave it on the console. Sets adapter_status: the
# tool's exit status, 124 when the time cap stopped it or had passed.
adapter_run() {
    run_caps=$1 run_output=$2
    shift 2
    if [ "$run_caps" = capped ]; then
        set -- prlimit --fsize="${adapter_size_left:-$TORMALI_SIZE_CAP}" -- "$@"
    fi
    run_time=$TORMALI_TIME_CAP
    if [ -n "${adapter_deadline-}" ]; then
        adapter_now
        run_left=$((adapter_deadline - adapter_clock))
        if [ "$run_left" -le 0 ]; then
            adapter_status=124
            adapter_say "stopped at the time cap of $TORMALI_TIME_CAP seconds"
            return
        fi
        run_time=$((run_left / 100)).$((run_left / 10 % 10))$((run_left % 10))
    fi
    # --foreground keeps the tool in the adapter's process group, so a stop
    # sent to the whole group reaches it too.
    adapter_running=yes
    if [ "$run_output" = - ]; then
        (trap '' XFSZ; exec timeout --foreground -k 5 "$run_time" "$@" </dev/null) &
    else
        (trap '' XFSZ; exec timeout --foreground -k 5 "$run_time" "$@" </dev/null \
            >"$run_output" 2>&1) &
    fi
    adapter_child=$!
    # A stop that came while the tool was being started.
    [ -n "$adapter_signal" ] && kill -s TERM "$adapter_child" 2>/dev/null
    wait "$adapter_child"
    adapter_status=$?
    if [ -n "$adapter_signal" ]; then
        wait "$adapter_child"
        adapter_die_by_signal
    fi
    adapter_child=
    adapter_running=
    # A stop that came just as the tool ended.
    [ -n "$adapter_signal" ] && adapter_die_by_signal
    if [ "$adapter_status" = 124 ]; then
        adapter_say "stopped at the time cap of $TORMALI_TIME_CAP seconds"
    fi
}

# Sets adapter_chain to the path of the test chain's program $1: beside
# tormali-unpack where TORMALI_UNPACK names that one, else beside the
# adapters, as installed, else in the source tree's build directory.
adapter_chain_program() {
    if [ -n "${TORMALI_UNPACK-}" ]; then
        adapter_chain=${TORMALI_UNPACK%/*}/$1
        [ "$1" = tormali-unpack ] && adapter_chain=$TORMALI_UNPACK
    elif [ -x "$adapter_dir/$1" ]; then
        adapter_chain=$adapter_dir/$1
    else
        adapter_chain=$adapter_dir/../build/$1
    fi
    [ -f "$adapter_chain" ] && [ -x "$adapter_chain" ]
}

# Hands the archive $1 and the directory $2 to the test chain's
# tormali-unpack under this adapter's name, in place of the adapter: the
# door's stop reaches it directly. Exits with $3 when it cannot be run.
adapter_unpack() {
    if ! adapter_chain_program tormali-unpack; then
        adapter_say "cannot run the unpacker \"$adapter_chain\"; set TORMALI_UNPACK in $adapter_dir/adapters.conf"
        exit "$3"
    fi
    TORMALI_ADAPTER=$adapter_self exec "$adapter_chain" "$adapter_name" "$1" "$2"
}
