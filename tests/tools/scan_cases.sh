# shellcheck shell=sh
# What the scan tests give the scanner, sourced after testlib.sh by each of
# them: builders of a directory's contents, and checks of the door's record.

# shellcheck disable=SC2154 # testlib.sh, sourced first, sets them
(cd "$clean_tree" && zip -q -P secret "$work/encrypted.zip" a.txt)
(cd "$work" && zip -q "$work/encrypted-in-zip.zip" encrypted.zip)
# EICAR inside $1 ZIPs, one inside the other, as $work/eicar-$1-deep.zip.
# Padded so that zip compresses it, and no level holds the EICAR bytes as
# they are for the body signature to find.
nest_eicar() {
    nest=$(fresh_dir nest)
    # shellcheck disable=SC2154 # testlib.sh sets it
    { cat "$eicar" && head -c 4096 /dev/zero; } >"$nest/level0"
    level=1
    while [ "$level" -le "$1" ]; do
        (cd "$nest" && zip -q "level$level.zip" "level$((level - 1))"* && rm -f "level$((level - 1))"*)
        level=$((level + 1))
    done
    mv "$nest/level$1.zip" "$work/eicar-$1-deep.zip"
}
# 21 is past every recursion limit here; 3 shows the padded file is found.
nest_eicar 21
nest_eicar 3
# 30 MB of zeros with EICAR at the end: past a stock clamd's MaxFileSize and
# StreamMaxLength of 25M.
head -c 30000000 /dev/zero >"$work/big-eicar.bin"
cat "$eicar" >>"$work/big-eicar.bin"

# Fills the directory $2 with the case $1.
build_case() {
    case $1 in
        empty) ;;
        clean) cp -R "$clean_tree/." "$2/" ;;
        eicar) mkdir -p "$2/x" && cp "$eicar" "$2/x/" ;;
        encrypted) cp "$work/encrypted.zip" "$2/" ;;
        eicar_and_encrypted) cp "$eicar" "$work/encrypted.zip" "$2/" ;;
        encrypted_in_zip) cp "$work/encrypted-in-zip.zip" "$2/" ;;
        eicar_21_deep) cp "$work/eicar-21-deep.zip" "$2/" ;;
        eicar_3_deep) cp "$work/eicar-3-deep.zip" "$2/" ;;
        big_eicar) ln "$work/big-eicar.bin" "$2/" 2>/dev/null || cp "$work/big-eicar.bin" "$2/" ;;
        # EICAR 20 directories down, for a depth cap of 20: deeper than
        # ClamAV descends on its own (15).
        eicar_20_levels)
            deep=$2/1/2/3/4/5/6/7/8/9/10/11/12/13/14/15/16/17/18/19/20
            mkdir -p "$deep" && cp "$eicar" "$deep/"
            ;;
        # An extractor's mark of an incomplete extraction: never clean, and
        # the scanner looks into it.
        marked) mkdir "$2/tormali-incomplete.test" && cp -R "$clean_tree/." "$2/tormali-incomplete.test/" ;;
        marked_eicar) mkdir "$2/tormali-incomplete.test" && cp "$eicar" "$2/tormali-incomplete.test/" ;;
        *) return 1 ;;
    esac
}

# The depth cap a case is scanned with.
case_depth_cap() {
    case $1 in
        eicar_20_levels) echo 20 ;;
        *) echo 12 ;;
    esac
}

# Scans the case $1 the way the door does, with a fresh record of the test
# in $work/record; prints the exit code.
scan_case() {
    dir=$(fresh_dir "scan/$1")
    build_case "$1" "$dir"
    : >"$work/record"
    # shellcheck disable=SC2154 # testlib.sh sets it
    TORMALI_REPORT=$work/record TORMALI_DEPTH_CAP=$(case_depth_cap "$1") \
        "$tools/scan" /nomem "$dir/*.*" </dev/null >>"$work/log" 2>&1
    echo $?
}

# True when the record of the last scan holds the line $1.
recorded() {
    grep -qxF -- "$1" "$work/record"
}

# True when the record of the last scan names the engine $1, once.
recorded_engine() {
    [ "$(grep -c '^engine=' "$work/record")" = 1 ] && recorded "engine=$1"
}
