# shellcheck shell=sh
# Shared part of the tool adapters (pkunzip, arj, unpack, scan): their
# configuration, and the test chain's program each hands the door's call
# to. Sourced by the adapters, never run on its own. POSIX sh only: the door
# may run on any Debian sh.

# Prints a line for the sysop on the local console.
adapter_say() {
    # shellcheck disable=SC2154 # the adapter sets it before it sources this file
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
    # shellcheck disable=SC2154 # the adapter sets it before it sources this file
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
        # shellcheck source=adapters.conf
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

# True when $1 is a whole number above zero.
adapter_is_count() {
    case $1 in
        '' | *[!0-9]* | 0 | 0*) return 1 ;;
    esac
    return 0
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
    # shellcheck disable=SC2154 # the adapter sets it before it sources this file
    TORMALI_ADAPTER=$adapter_self exec "$adapter_chain" "$adapter_name" "$1" "$2"
}
