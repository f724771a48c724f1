# shellcheck shell=sh
# The tally of the shell tests, sourced by their helpers: checks that count
# what passed, and the closing line ctest reads.
passed=0
failed=0

# Records one check: $1 says what, the rest is a command that must succeed.
check() {
    what=$1
    shift
    if "$@"; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAIL: $what"
    fi
}

# Records that an adapter's exit code ($3) is the expected one ($2), or one
# of the expected ones given as "2|3".
check_code() {
    if case "|$2|" in *"|$3|"*) true ;; *) false ;; esac; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAIL: $1: exit code $3, expected $2"
    fi
}

# Ends the script with its tally.
finish() {
    echo "$passed passed, $failed failed"
    [ "$failed" = 0 ]
}

# Succeeds when the command fails.
fails() {
    ! "$@"
}
