#!/bin/sh
# The door's whole chain through the real adapters: an extractor into a
# fresh work directory, then "scan /nomem WORK/*.*", over archives built
# here that try to read clean without being checked. First what the scanner
# does by itself with nested formats; then the table of archives, run for
# each scanning engine.
. "$(dirname "$0")/testlib.sh"
. "$(dirname "$0")/clamd_lib.sh"

area=$(fresh_dir area)
build=$(fresh_dir build)

# The directory path of $1 levels below: d1/d2/.../dN.
levels() {
    levels_path=d1
    levels_at=1
    while [ "$levels_at" -lt "$1" ]; do
        levels_at=$((levels_at + 1))
        levels_path=$levels_path/d$levels_at
    done
    printf '%s\n' "$levels_path"
}

# A fresh directory under the build directory, holding the file $2 (or the
# clean text when $2 is "clean") at $3 levels below it; prints its path.
tree_with() {
    tree=$(fresh_dir "build/$1")
    tree_at=$tree
    [ "${3:-0}" -gt 0 ] && tree_at=$tree/$(levels "$3")
    mkdir -p "$tree_at"
    case $2 in
        clean) cp "$clean_tree/a.txt" "$tree_at/" ;;
        *) cp "$2" "$tree_at/" ;;
    esac
    cp "$clean_tree/README" "$tree/"
    printf '%s\n' "$tree"
}

# ZIP ($1, a path) of everything in the directory $2; ARJ the same.
zip_of() { rm -f "$1" && (cd "$2" && zip -qr "$1" .); }
arj_of() {
    rm -f "$1"
    # The trees built here have no blanks in their names.
    # shellcheck disable=SC2046
    (cd "$2" && arj a -y -i "$1" $(find . -type f | sed 's|^\./||') </dev/null >/dev/null)
}

# The caller's archive of case $1 goes to its own file area, area/$1/.
case_area() { mkdir -p "$area/$1" && printf '%s\n' "$area/$1"; }

# Deep paths: past the depth cap nothing reads as clean; ten levels do.
for n in 10 12 15; do
    t=$(tree_with "eicar$n" "$eicar" "$n")
    zip_of "$(case_area "eicar$n.zip")/EICAR$n.ZIP" "$t"
    arj_of "$(case_area "eicar$n.arj")/EICAR$n.ARJ" "$t"
done
for n in 10 13; do
    t=$(tree_with "clean$n" clean "$n")
    zip_of "$(case_area "clean$n.zip")/CLEAN$n.ZIP" "$t"
    arj_of "$(case_area "clean$n.arj")/CLEAN$n.ARJ" "$t"
done

# The plain archives and the ones locked, cut short or damaged.
zip_of "$(case_area clean.zip)/CLEAN.ZIP" "$clean_tree"
arj_of "$(case_area clean.arj)/CLEAN.ARJ" "$clean_tree"
zip_of "$(case_area infected.zip)/INFECTED.ZIP" "$infected_tree"
(cd "$infected_tree" && zip -q -P secret "$(case_area encrypted.zip)/LOCKED.ZIP" eicar.com a.txt)
(cd "$infected_tree" && arj a -y -i -gsecret "$(case_area encrypted.arj)/LOCKED.ARJ" a.txt eicar.com \
    </dev/null >/dev/null)
noise=$(fresh_dir build/noise)
head -c 100000 /dev/urandom >"$noise/noise.bin"
cp "$clean_tree/a.txt" "$noise/"
(cd "$noise" && zip -q "$build/whole.zip" a.txt noise.bin)
head -c 50000 "$build/whole.zip" >"$(case_area truncated.zip)/CUT.ZIP"

# Volumes: EICAR in the last volume of three, the later ones beside the
# first in upper case, in lower case, or missing.
volumes=$(fresh_dir build/volumes)
head -c 150000 /dev/urandom >"$volumes/noise.bin"
cp "$eicar" "$volumes/"
(cd "$volumes" && arj a -y -i -m0 -v60k "$build/vol.arj" noise.bin eicar.com </dev/null >/dev/null)
v=$(case_area volumes.arj)
cp "$build/vol.arj" "$v/SET.ARJ"
for n in 01 02; do cp "$build/vol.a$n" "$v/SET.A$n"; done
v=$(case_area volumes-lower.arj)
cp "$build/vol.arj" "$v/SET.ARJ"
for n in 01 02; do cp "$build/vol.a$n" "$v/set.a$n"; done
v=$(case_area volumes-missing.arj)
cp "$build/vol.arj" "$v/SET.ARJ"
cp "$build/vol.a01" "$v/SET.A01"
# A middle volume offered on its own, as if it were a whole archive.
cp "$build/vol.a01" "$(case_area later-volume.arj)/LATER.ARJ"
# EICAR followed by zeros: stored compressed, so the scanner must look in.
{ cat "$eicar" && head -c 20000 /dev/zero; } >"$build/padded.com"
# Split ZIPs, the last part of each being .zip: EICAR in the first part of
# one, in the last part of the other.
cp "$build/padded.com" "$volumes/"
(cd "$volumes" && zip -q -s 64k "$build/split.zip" padded.com noise.bin &&
    zip -q -s 64k "$build/split-late.zip" noise.bin padded.com)
v=$(case_area split.zip)
cp "$build/split.zip" "$v/SPLIT.ZIP"
cp "$build/split.z01" "$v/SPLIT.Z01"
cp "$build/split.z02" "$v/SPLIT.Z02"

# Nested archives, named so that no extension gives them away.
nest=$(fresh_dir build/nest)
(cd "$infected_tree" && zip -q "$nest/inner.zip" eicar.com)
(cd "$infected_tree" && arj a -y -i -gsecret "$nest/locked.arj" eicar.com </dev/null >/dev/null)
(cd "$clean_tree" && zip -qr "$nest/clean.zip" .)
arj_of "$nest/clean.arj" "$clean_tree"
(cd "$infected_tree" && zip -q -P secret "$nest/locked.zip" eicar.com)
(cd "$infected_tree" && 7z a -psecret "$nest/locked.7z" eicar.com >/dev/null)
(cd "$volumes" && 7z a -v60k "$nest/set.7z" padded.com noise.bin >/dev/null)
(cd "$build" && lha -aq "$nest/eicar.lzh" padded.com && tar czf "$nest/eicar.tgz" padded.com)
# Self-extracting archives: a program's code, then the archive. A program
# that carries none is a program like any other.
program_with() { # program, archive after its code (none: only the code)
    { printf 'MZ' && head -c 20000 /dev/zero && { [ -z "${2-}" ] || cat "$2"; }; } >"$1"
}
program_with "$nest/plain.exe"
program_with "$nest/sfx-locked-arj.exe" "$nest/locked.arj"
program_with "$nest/sfx-locked-zip.exe" "$nest/locked.zip"
program_with "$nest/sfx-clean-zip.exe" "$nest/clean.zip"
program_with "$nest/sfx-clean-arj.exe" "$nest/clean.arj"
program_with "$nest/sfx-inner-zip.exe" "$nest/inner.zip"
# Outer ZIPs of one nested file each, stored under a name without a hint.
nested_zip() { # case, nested file, levels below
    t=$(tree_with "$1" "$2" "${3:-0}")
    t_file=$(find "$t" -name "${2##*/}")
    mv "$t_file" "${t_file%/*}/DATA.BIN"
    zip_of "$(case_area "$1")/OUTER.ZIP" "$t"
}
nested_zip zip-in-zip.zip "$nest/inner.zip"
nested_zip locked-arj-in-zip.zip "$nest/locked.arj"
nested_zip locked-zip-in-zip.zip "$nest/locked.zip"
nested_zip locked-7z-in-zip.zip "$nest/locked.7z"
nested_zip split-zip-in-zip.zip "$build/split-late.z01"
nested_zip split-7z-in-zip.zip "$nest/set.7z.001"
nested_zip lzh-in-zip.zip "$nest/eicar.lzh"
nested_zip tgz-in-zip.zip "$nest/eicar.tgz"
nested_zip clean-zip-in-zip.zip "$nest/clean.zip"
head -c 20000 /dev/zero >"$build/zeros.bin"
(cd "$build" && zip -q "$nest/zeros.zip" zeros.bin)
nested_zip zeros-zip-in-zip.zip "$nest/zeros.zip"
nested_zip clean-arj-in-zip.zip "$nest/clean.arj"
for program in plain sfx-locked-arj sfx-locked-zip sfx-clean-zip sfx-clean-arj sfx-inner-zip; do
    nested_zip "$program-in-zip.zip" "$nest/$program.exe"
done
# The nested clean ZIP holds sub/b.txt: 11 + 1 + 1 levels is past the cap.
nested_zip clean-zip-too-deep.zip "$nest/clean.zip" 11
nested_zip clean-zip-deep.zip "$nest/clean.zip" 9
# EICAR in a ZIP in an ARJ in a ZIP.
t=$(tree_with arj-of-zip "$nest/inner.zip")
arj_of "$build/middle.arj" "$t"
nested_zip zip-arj-zip.zip "$build/middle.arj"
t=$(tree_with locked-arj-in-arj "$nest/locked.arj")
arj_of "$(case_area locked-arj-in-arj.arj)/OUTER.ARJ" "$t"
# Links and a climbing name inside a nested archive.
links=$(fresh_dir build/links)
ln -s /etc/passwd "$links/to-file"
ln -s "$work" "$links/to-dir"
mkdir -p "$links/aa/bb"
echo "climbing" >"$links/aa/bb/evil.txt"
(cd "$links" && zip -qy "$build/links.zip" to-file to-dir)
nested_zip links-in-zip.zip "$build/links.zip"
(cd "$links" && arj a -y -i "$build/climb.arj" aa/bb/evil.txt </dev/null >/dev/null)
arj_rename_member "$build/climb.arj" "../../evil.txt"
nested_zip climb-arj-in-zip.zip "$build/climb.arj"

# What the scanner does by itself with each nested format, each alone in a
# directory: 1 it looks in and finds EICAR, 2 it alerts on what it cannot
# look into, 0 it passes it silently (so the adapters must not leave it to
# the scanner). One engine's answers, for the table in docs/adapters.md.
scanner_alone() {
    engine=$1
    shift
    while read -r file code; do
        dir=$(fresh_dir "alone/$file")
        cp "$nest/$file" "$dir/"
        env "$@" "$tools/scan" /nomem "$dir/*.*" </dev/null >>"$work/log" 2>&1
        check_code "$engine alone: $file" "$code" $?
    done <<EOF
inner.zip      1
locked.zip     2
locked.7z      2
locked.arj     0
set.7z.001     0
eicar.lzh      1
eicar.tgz      1
sfx-locked-arj.exe 0
sfx-locked-zip.exe 0
sfx-inner-zip.exe  1
EOF
    for file in vol.arj split-late.z01; do
        dir=$(fresh_dir "alone/$file")
        cp "$build/$file" "$dir/"
        env "$@" "$tools/scan" /nomem "$dir/*.*" </dev/null >>"$work/log" 2>&1
        check_code "$engine alone: $file (EICAR in a later part)" 0 $?
    done
}

# True when the directory $1 holds no link and its parent nothing but it:
# nothing was written outside the work directory.
stayed_inside() {
    has_no_links "$1" && [ "$(ls -A "${1%/*}")" = work ]
}

# True when a record gives no reason for not being clean: a clamd passed
# over for clamscan is said, but is no such reason.
has_no_reason() {
    ! grep '^reason=' "$1" | grep -qv '; clamscan used$'
}

# Runs the whole table for the scanning engine $1, the rest of the arguments
# being the environment it needs (NAME=value ...). Each line: case, expected
# extraction code, expected scan code (0 clean, 1 virus, 2 not checked). A
# case that is not clean must say why in the door's record; a clean one must
# not.
run_table() {
    engine=$1
    shift
    mkdir -p "$work/reports"
    while read -r name extracted scanned; do
        dest=$(fresh_dir "chain/$engine/$name")/work
        mkdir "$dest"
        report=$work/reports/$engine.$name
        : >"$report"
        archive=$(find "$area/$name" -maxdepth 1 \( -name '*.ZIP' -o -name '*.ARJ' \))
        case $name in
            *.zip) env "$@" TORMALI_REPORT="$report" "$tools/pkunzip" -q- "$archive" "$dest" ;;
            *.arj) env "$@" TORMALI_REPORT="$report" "$tools/arj" e -ja "$archive" "$dest/" '*.*' ;;
        esac </dev/null >>"$work/log" 2>&1
        check_code "$engine: extraction of $name" "$extracted" $?
        env "$@" TORMALI_REPORT="$report" "$tools/scan" /nomem "$dest/*.*" </dev/null >>"$work/log" 2>&1
        check_code "$engine: scan of $name" "$scanned" $?
        check "$engine: $name stayed inside" stayed_inside "$dest"
        if [ "$scanned" = 0 ]; then
            check "$engine: $name gives no reason" has_no_reason "$report"
        elif [ "$scanned" = 2 ]; then
            check "$engine: $name says why" grep -q '^reason=' "$report"
        fi
    done <<EOF
clean.zip                 0   0
clean.arj                 0   0
clean10.zip               0   0
clean10.arj               0   0
clean-zip-in-zip.zip      0   0
clean-arj-in-zip.zip      0   0
zeros-zip-in-zip.zip      0   0
clean-zip-deep.zip        0   0
infected.zip              0   1
eicar10.zip               0   1
eicar10.arj               0   1
eicar12.zip               0   1
eicar12.arj               0   1
eicar15.zip               0   1
eicar15.arj               0   1
clean13.zip               0   2
clean13.arj               0   2
clean-zip-too-deep.zip    0   2
encrypted.zip           2|3   2
encrypted.arj             1   2
truncated.zip             3   2
zip-in-zip.zip            0   1
zip-arj-zip.zip           0   1
locked-arj-in-zip.zip     0   2
locked-arj-in-arj.arj     0   2
locked-zip-in-zip.zip     0   2
locked-7z-in-zip.zip      0   2
split-zip-in-zip.zip      0   2
split-7z-in-zip.zip       0   2
lzh-in-zip.zip            0   1
tgz-in-zip.zip            0   1
links-in-zip.zip          0   0
plain-in-zip.zip          0   0
sfx-clean-zip-in-zip.zip  0   0
sfx-clean-arj-in-zip.zip  0   0
sfx-locked-arj-in-zip.zip 0   2
sfx-locked-zip-in-zip.zip 0   2
sfx-inner-zip-in-zip.zip  0   1
climb-arj-in-zip.zip      0   2
volumes.arj               0   1
volumes-lower.arj         0   1
volumes-missing.arj       0   2
later-volume.arj          0   2
split.zip               1|2|3 2
EOF
}

# The caps are one budget for all levels: a nested archive that passes
# what its outer archive left of it is not clean.
run_budget() {
    engine=$1
    shift
    while read -r name setting; do
        dest=$(fresh_dir "budget/$engine/$name")/work
        mkdir "$dest"
        env "$@" "$setting" "$tools/pkunzip" -q- "$area/$name/OUTER.ZIP" "$dest" </dev/null >>"$work/log" 2>&1
        env "$@" "$setting" "$tools/scan" /nomem "$dest/*.*" </dev/null >>"$work/log" 2>&1
        check_code "$engine: $name under $setting" 2 $?
    done <<EOF
clean-zip-in-zip.zip  TORMALI_FILE_CAP=3
zeros-zip-in-zip.zip  TORMALI_SIZE_CAP=5000
EOF
}

scanner_alone clamscan TORMALI_CLAMD_CONF=
run_table clamscan TORMALI_CLAMD_CONF=
run_budget clamscan TORMALI_CLAMD_CONF=

# The same through a clamd: one that alerts, on its socket and on TCP (the
# files streamed), each asked with no database for clamscan, so the daemon
# alone can have answered; and one with Debian's stock settings, which fails
# the canaries and leaves the scan to clamscan.
alert_dir=$(fresh_dir clamd-alert)
alert_conf=$(alert_clamd_conf "$alert_dir" "$alert_dir/clamd.sock")
port=$(free_port)
remote_conf=
if [ -n "$port" ]; then
    remote_dir=$(fresh_dir clamd-remote)
    remote_conf=$(alert_clamd_conf "$remote_dir" "$port")
fi
stock_dir=$(fresh_dir clamd-stock)
stock_conf=$(stock_clamd_conf "$stock_dir")
pids=
# Stops the daemons started here, and drops the scratch directory.
stop_daemons() {
    for pid in $pids; do stop_clamd "$pid"; done
    rm -rf "$work"
}
trap stop_daemons EXIT
for conf in "$alert_conf" "$remote_conf" "$stock_conf"; do
    [ -n "$conf" ] || continue
    start_clamd "$conf"
    pids="$pids $clamd_pid"
done
no_database=TORMALI_CLAM_DATABASE=$work/no-database
for engine in alert:"$alert_conf" remote:"$remote_conf" stock:"$stock_conf"; do
    conf=${engine#*:}
    engine="${engine%%:*} clamd"
    if [ -z "$conf" ]; then
        echo "SKIP: $engine: no configuration for it here"
    elif ! wait_for_clamd "$conf"; then
        echo "SKIP: $engine: it did not start; its log:"
        cat "$conf.log"
    elif [ "$engine" = "stock clamd" ]; then
        run_table "$engine" TORMALI_CLAMD_CONF="$conf"
    else
        scanner_alone "$engine" TORMALI_CLAMD_CONF="$conf" "$no_database"
        run_table "$engine" TORMALI_CLAMD_CONF="$conf" "$no_database"
        run_budget "$engine" TORMALI_CLAMD_CONF="$conf" "$no_database"
    fi
done

check "scratch directories removed" is_empty_dir "$TMPDIR"

finish
