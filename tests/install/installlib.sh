# shellcheck shell=sh
# Helpers of the install tests, sourced by each:
#   sh TEST.sh BUILD_DIR SOURCE_DIR
# A private scratch directory, a tally of checks, and a node that tests an
# archive in a local session with the keys typed through a pipe.
set -u

# shellcheck disable=SC2034 # the tests that source this file read it
build=$1
source=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/tormali-install-test.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR"
# The installed adapters see only what a test gives them.
unset TORMALI_ADAPTERS_CONF TORMALI_UNZIP TORMALI_ARJ TORMALI_CLAMD_CONF TORMALI_CLAM_DATABASE \
    TORMALI_SIZE_CAP TORMALI_TIME_CAP TORMALI_DEPTH_CAP TORMALI_FILE_CAP TORMALI_REPORT

# shellcheck source=../support/tally.sh
. "$source/tests/support/tally.sh"

# True when file $1 holds the fixed text $2.
holds() {
    grep -qF -- "$2" "$1"
}

# True when a manual page renders at 80 columns without a single warning.
renders_cleanly() {
    MANWIDTH=80 man --warnings -l "$1" >"$work/man.out" 2>"$work/man.err" &&
        [ ! -s "$work/man.err" ] && [ -s "$work/man.out" ] &&
        groff -man -ww -z "$1" 2>"$work/groff.err" && [ ! -s "$work/groff.err" ]
}

# Lays out node $1 for a local session (line speed 0) with the archives
# CLEAN.ZIP and EICAR.ZIP in its file area; $2 is make-eicar-db to use.
make_local_node() {
    mkdir -p "$1/drop" "$1/work" "$1/files" "$1/make"
    printf '%s\n%s\n1\n' "$1/drop" "$1/work" >"$1/TORMALI.CFG"
    printf '%s\r\n' "TEST BBS" "Sys" "Op" "COM1" "0 BAUD,N,8,1" " 0" "Local" "Sysop" "Here" \
        "1" "100" "60" >"$1/drop/DORINFO1.DEF"
    sh "$2" "$1/make" >/dev/null || return 1
    (
        cd "$1/make" || exit 1
        printf 'clean\r\n' >README.TXT
        zip -q CLEAN.ZIP README.TXT && zip -q EICAR.ZIP eicar.com README.TXT &&
            mv CLEAN.ZIP EICAR.ZIP "$1/files/"
    )
}

# In node $1, runs the door $2 on archive $3 with the adapters' directory
# $4 on PATH: the name, Enter and a key for the closing prompt come from
# the local keyboard; the screen goes to $1/transcript.txt. Prints the
# errorlevel.
run_local_test() {
    (
        cd "$1" || exit 1
        printf '%s\r \r' "$3" |
            PATH="$4:/usr/bin:/bin" TORMALI_CLAMD_CONF='' TORMALI_CLAM_DATABASE="$1/make/clamav" \
                "$2" "$1/files" >transcript.txt 2>&1
        echo $?
    )
}

# True when no line of file $2 matches the pattern $1.
fails_grep() {
    ! grep -q -- "$1" "$2"
}
