# shellcheck shell=sh
# Helpers of the adapter tests, sourced by each test script:
#   sh TEST.sh TOOLS_DIR
# A private scratch directory per script, the EICAR file and database made
# there, archives built at test time, and checks that count what passed.
set -u

tools=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/tormali-tools-test.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

# The adapters see the test's settings only: no clamd of this machine, the
# database made here, the default caps.
export TORMALI_ADAPTERS_CONF=/dev/null
export TORMALI_CLAMD_CONF=
export TORMALI_CLAM_DATABASE="$work/eicar/clamav"
unset TORMALI_UNZIP TORMALI_ARJ TORMALI_SIZE_CAP TORMALI_TIME_CAP TORMALI_DEPTH_CAP TORMALI_FILE_CAP TORMALI_REPORT

"$tools/make-eicar-db" "$work/eicar" || exit 1
eicar=$work/eicar/eicar.com

. "$(dirname "$0")/../support/tally.sh"

# A fresh, empty directory under the scratch directory; prints its path.
fresh_dir() {
    rm -rf "${work:?}/$1"
    mkdir -p "$work/$1"
    printf '%s\n' "$work/$1"
}

# True when a directory holds no entry at all, dot files included.
is_empty_dir() {
    [ -z "$(ls -A "$1")" ]
}

# True when no symbolic link is left anywhere below a directory.
has_no_links() {
    [ -z "$(find "$1" -type l)" ]
}

# The usual contents of a test archive: a file, a file without a dot (which
# the door's "arj e ... *.*" would skip) and a file in a subdirectory.
fill_clean_tree() {
    mkdir -p "$1/sub"
    echo "plain text" >"$1/a.txt"
    echo "no dot in this name" >"$1/README"
    echo "deeper" >"$1/sub/b.txt"
}

# A fake tool for the adapters to run: answers with exit code $2, or with
# "hang" waits until stopped, after telling the pipe $3 that it runs (its pid
# goes to $3.pid). It hangs in a read of a fifo it holds open at both ends,
# where no byte and no end of file ever come.
make_fake_tool() {
    if [ "$2" = hang ]; then
        cat >"$1" <<EOF
#!/bin/sh
echo \$\$ >"$3.pid"
rm -f "$3.hold"
mkfifo "$3.hold" && exec 3<>"$3.hold"
rm -f "$3.hold"
echo running >"$3"
read -r never <&3
EOF
    else
        printf '#!/bin/sh\nexit %s\n' "$2" >"$1"
    fi
    chmod +x "$1"
}

# Byte offset of the first member's header in an ARJ archive (the main
# header has no extended header).
arj_member_header() {
    main_size=$(od -An -tu2 -j2 -N2 "$1" | tr -d ' ')
    echo $((4 + main_size + 4 + 2))
}

# Overwrites bytes of the first member's basic header, at offset $2 within
# it, with standard input, then puts its CRC-32 right again (gzip's trailer
# carries the same CRC-32).
arj_patch_member() {
    header=$(arj_member_header "$1")
    basic_size=$(od -An -tu2 -j$((header + 2)) -N2 "$1" | tr -d ' ')
    dd of="$1" bs=1 seek=$((header + 4 + $2)) conv=notrunc 2>/dev/null
    dd if="$1" bs=1 skip=$((header + 4)) count="$basic_size" 2>/dev/null | gzip -c |
        tail -c 8 | head -c 4 | dd of="$1" bs=1 seek=$((header + 4 + basic_size)) conv=notrunc 2>/dev/null
}

# Renames the first member of an ARJ archive to a name of the same length.
arj_rename_member() {
    header=$(arj_member_header "$1")
    name_at=$(od -An -tu1 -j$((header + 4)) -N1 "$1" | tr -d ' ')
    printf '%s' "$2" | arj_patch_member "$1" "$name_at"
}

# Writes a 32-bit little-endian number to standard output.
le32() {
    printf '%b' "$(printf '\\0%03o\\0%03o\\0%03o\\0%03o' $(($1 & 255)) $(($1 >> 8 & 255)) \
        $(($1 >> 16 & 255)) $(($1 >> 24 & 255)))"
}

# Turns over the top bit of the byte at an offset of a file, so the byte
# surely changes whatever it held.
flip_byte() {
    flip_old=$(od -An -tu1 -j "$2" -N1 "$1" | tr -d ' ')
    printf '%b' "\\0$(printf %o $(((flip_old + 128) % 256)))" |
        dd of="$1" bs=1 seek="$2" conv=notrunc 2>/dev/null
}

# True while a process runs.
is_running() {
    kill -0 "$1" 2>/dev/null
}

# True when the two files hold the same bytes.
same_file() {
    cmp -s "$1" "$2"
}

# True when a directory holds exactly the clean tree, paths kept.
holds_clean_tree() {
    same_file "$1/a.txt" "$clean_tree/a.txt" && same_file "$1/README" "$clean_tree/README" &&
        same_file "$1/sub/b.txt" "$clean_tree/sub/b.txt"
}

# True when a directory holds the EICAR file beside the clean file.
holds_eicar() {
    same_file "$1/eicar.com" "$eicar" && same_file "$1/a.txt" "$clean_tree/a.txt"
}

# True when a directory holds nothing unpacked (an extractor's mark aside).
holds_nothing() {
    [ -z "$(find "$1" -mindepth 1 -maxdepth 1 ! -name 'tormali-incomplete.*')" ]
}

# True when the mark an extractor leaves after an incomplete extraction into
# directory $2 is as $1 says: "none", no mark; "empty", one mark and nothing
# in it; "copy", one mark holding the archive $3 itself and nothing else.
marked() {
    marks=$(find "$2" -mindepth 1 -maxdepth 1 -name 'tormali-incomplete.*')
    case $1 in
        none) [ -z "$marks" ] ;;
        empty) [ "$(printf '%s\n' "$marks" | wc -l)" = 1 ] && [ -d "$marks" ] && is_empty_dir "$marks" ;;
        copy)
            [ "$(printf '%s\n' "$marks" | wc -l)" = 1 ] && [ -d "$marks" ] &&
                [ "$(find "$marks" -mindepth 1 -maxdepth 1 -printf x | wc -c)" = 1 ] && same_file "$marks"/archive.* "$3"
            ;;
        *) return 1 ;;
    esac
}

# True when no file below a directory is larger than the size cap in use.
holds_at_most_cap() {
    [ -z "$(find "$1" -type f -size +"$TORMALI_SIZE_CAP"c)" ]
}

clean_tree=$(fresh_dir clean-tree)
fill_clean_tree "$clean_tree"
infected_tree=$(fresh_dir infected-tree)
cp "$clean_tree/a.txt" "$eicar" "$infected_tree/"

# The adapters' scratch directories go here, so a test can see them removed.
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR"

# The adapters' private cache goes under the scratch directory too, never
# into the home of whoever runs the tests.
export HOME="$work/home"
unset XDG_RUNTIME_DIR
mkdir -p "$HOME"
