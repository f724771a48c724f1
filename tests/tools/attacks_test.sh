#!/bin/sh
# Archives built to read clean without being checked, run through the
# door's real calls: "pkunzip -q- ARCHIVE DIR" for a ZIP, "arj e -ja
# ARCHIVE DIR/ *.*" for an ARJ, "unpack -q- ARCHIVE DIR" for every other
# format, then "scan /nomem DIR/*.*" with clamscan and the EICAR database.
# Every format alone and nested, members that land on one path or hide
# from the central directory, locked archives behind bytes that are no DOS
# program, chapters and volumes, a file system that fills up, archives
# appended to archives; and the clean archives that must still read clean.
. "$(dirname "$0")/testlib.sh"

area=$(fresh_dir area)
build=$(fresh_dir build)
nest=$(fresh_dir build/nest)

# EICAR followed by zeros: every packer compresses it, so only a scanner
# that looks inside finds it.
{ cat "$eicar" && head -c 20000 /dev/zero; } >"$build/padded.com"
eicar_tree=$(fresh_dir build/eicar-tree)
cp "$build/padded.com" "$clean_tree/a.txt" "$eicar_tree/"
# A clean text long enough to be compressed.
seq 1 3000 >"$build/clean.txt"
flat_clean=$(fresh_dir build/flat-clean)
cp "$clean_tree/a.txt" "$clean_tree/README" "$build/clean.txt" "$flat_clean/"

# The LZH packer: jlha-utils' jlha, which lha may name, or not when lhasa
# (which only unpacks) holds the name.
lha_packer=$(command -v jlha || echo lha)

# ZIP ($1, a path) of everything in the directory $2; ARJ the same.
zip_of() { rm -f "$1" && (cd "$2" && zip -qr "$1" .); }
arj_of() {
    rm -f "$1"
    # The trees built here have no blanks in their names.
    # shellcheck disable=SC2046
    (cd "$2" && arj a -y -i "$1" $(find . -type f | sed 's|^\./||') </dev/null >/dev/null)
}

# The caller's file of case $1, named $2 in its own file area (area/$1/);
# the later volumes of an ARJ set lie beside it under the same stem.
offer() {
    mkdir -p "$area/$1"
    cp "$3" "$area/$1/$2"
}

# A ZIP or ARJ ($1 zip or arj) of case $2 holding the files given, each
# under a name that gives nothing away (DATA1.BIN ...).
outer() {
    outer_kind=$1 outer_case=$2
    shift 2
    outer_tree=$(fresh_dir "build/outer/$outer_case")
    outer_at=0
    for outer_file do
        outer_at=$((outer_at + 1))
        cp "$outer_file" "$outer_tree/DATA$outer_at.BIN"
    done
    case $outer_kind in
        zip) zip_of "$build/outer.zip" "$outer_tree" && offer "$outer_case" CALLER.ZIP "$build/outer.zip" ;;
        arj) arj_of "$build/outer.arj" "$outer_tree" && offer "$outer_case" CALLER.ARJ "$build/outer.arj" ;;
    esac
}

# Writes the archive $3 of format $1 holding EICAR ($2 eicar: the padded
# file beside a clean one) or only clean files ($2 clean: the clean tree
# where the format keeps paths). Stream formats hold one file.
make_format() {
    # The packers add an extension to a name without their own.
    made=$build/made.${1%%-*}
    rm -f "$made" "$3"
    case $2 in
        eicar) from=$eicar_tree one=$build/padded.com paths="padded.com a.txt" flat=$from ;;
        *) from=$clean_tree one=$build/clean.txt paths="a.txt README sub/b.txt" flat=$flat_clean ;;
    esac
    # Formats without paths get the files of one directory.
    names=$(cd "$flat" && echo *)
    # The names are the fixed ones of the trees built here.
    # shellcheck disable=SC2086
    case $1 in
        lzh) (cd "$from" && "$lha_packer" -aq "$made" $paths) ;;
        lzh-stored) (cd "$flat" && "$lha_packer" -azq "$made" $names) ;;
        arc) (cd "$flat" && arc aw "$made" $names >/dev/null) ;;
        arc-stored) (cd "$flat" && arc asw "$made" $names >/dev/null) ;;
        arc-locked) (cd "$flat" && arc awgsecret "$made" $names >/dev/null) ;;
        7z) (cd "$from" && 7z a -t7z "$made" . >/dev/null) ;;
        7z-locked) (cd "$from" && 7z a -t7z -psecret "$made" . >/dev/null) ;;
        7z-hidden) (cd "$from" && 7z a -t7z -psecret -mhe=on "$made" . >/dev/null) ;;
        cab) (cd "$flat" && gcab -c -z "$made" $names) ;;
        cab-stored) (cd "$flat" && gcab -c "$made" $names) ;;
        tar) tar -cf "$made" -C "$from" . ;;
        tgz) tar -czf "$made" -C "$from" . ;;
        tbz) tar -cjf "$made" -C "$from" . ;;
        txz) tar -cJf "$made" -C "$from" . ;;
        tzst) tar --zstd -cf "$made" -C "$from" . ;;
        gz) gzip -c "$one" >"$made" ;;
        bz2) bzip2 -c "$one" >"$made" ;;
        xz) xz -c "$one" >"$made" ;;
        lz) lzip -c "$one" >"$made" ;;
        Z) compress -c "$one" >"$made" ;;
        zst) zstd -q -c "$one" >"$made" ;;
        lz4) lz4 -q -c "$one" >"$made" ;;
        lzo) lzop -c "$one" >"$made" ;;
    esac
    mv "$made" "$3"
}

# The formats the unpack adapter takes, each with the extension the door
# would see on it.
stream_formats="gz:GZ bz2:BZ2 xz:XZ lz:LZ Z:Z zst:ZST lz4:LZ4 lzo:LZO"
formats="lzh:LZH arc:ARC 7z:7Z cab:CAB tar:TAR tgz:TGZ tbz:TBZ txz:TXZ $stream_formats"
table=$work/table
: >"$table"
# Each format clean and with EICAR, alone and nested in a ZIP and in an
# ARJ: a known format reads as what it holds (ARC and LZH compressed by
# their packer's own choice and stored, CAB compressed and stored).
for entry in $formats lzh-stored:LZH arc-stored:ARC cab-stored:CAB; do
    fmt=${entry%%:*} ext=${entry#*:}
    for content in clean eicar; do
        make_format "$fmt" "$content" "$nest/$content.$fmt"
        offer "$content-$fmt" "CALLER.$ext" "$nest/$content.$fmt"
        outer zip "$content-$fmt-in-zip.zip" "$nest/$content.$fmt"
        outer arj "$content-$fmt-in-arj.arj" "$nest/$content.$fmt"
        verdict=0
        [ "$content" = eicar ] && verdict=1
        for name in "$content-$fmt" "$content-$fmt-in-zip.zip" "$content-$fmt-in-arj.arj"; do
            echo "$name 0 $verdict" >>"$table"
        done
    done
done
# Locked: nothing inside can be read without the password.
for entry in 7z-locked:7Z 7z-hidden:7Z arc-locked:ARC; do
    fmt=${entry%%:*} ext=${entry#*:}
    make_format "$fmt" eicar "$nest/eicar.$fmt"
    offer "$fmt" "CALLER.$ext" "$nest/eicar.$fmt"
    outer zip "$fmt-in-zip.zip" "$nest/eicar.$fmt"
    outer arj "$fmt-in-arj.arj" "$nest/eicar.$fmt"
    printf '%s - 2\n' "$fmt" "$fmt-in-zip.zip" "$fmt-in-arj.arj" >>"$table"
done
make_format tzst eicar "$nest/eicar.tzst"
outer zip tzst-in-zip.zip "$nest/eicar.tzst"
echo "tzst-in-zip.zip 0 1" >>"$table"

# Three formats deep: a tar.xz in a 7z in a ZIP, an LZH in a CAB in an ARJ.
for content in clean eicar; do
    deep=$(fresh_dir "build/deep-$content")
    cp "$nest/$content.txz" "$deep/inner.txz"
    (cd "$deep" && 7z a "$deep/middle.7z" inner.txz >/dev/null)
    outer zip "deep-$content.zip" "$deep/middle.7z"
    cp "$nest/$content.lzh" "$deep/inner.lzh"
    (cd "$deep" && gcab -c -z "$deep/middle.cab" inner.lzh)
    outer arj "deep-$content.arj" "$deep/middle.cab"
done

# A ZIP written member by member (python's zipfile, deflated, as made on
# DOS): $1 the archive, then pairs of member name and file. With --hide
# NAME first, that member's local entry stays but its central record is
# taken out, the end record's count and size put right.
zip_members() {
    python3 - "$@" <<'EOF'
import struct, sys, warnings, zipfile
warnings.simplefilter("ignore")
args = sys.argv[1:]
hide = None
if args[0] == "--hide":
    hide, args = args[1].encode(), args[2:]
out, pairs = args[0], args[1:]
with zipfile.ZipFile(out, "w") as z:
    for name, path in zip(pairs[::2], pairs[1::2]):
        info = zipfile.ZipInfo(name, (1990, 1, 1, 0, 0, 0))
        info.create_system = 0
        info.compress_type = zipfile.ZIP_DEFLATED
        with open(path, "rb") as f:
            z.writestr(info, f.read())
if hide is not None:
    data = open(out, "rb").read()
    end = data.rfind(b"PK\x05\x06")
    count, size, start = struct.unpack("<HII", data[end + 10:end + 20])
    kept, at = b"", start
    for _ in range(count):
        name_length, extra_length, comment_length = struct.unpack("<HHH", data[at + 28:at + 34])
        record_end = at + 46 + name_length + extra_length + comment_length
        if data[at + 46:at + 46 + name_length] != hide:
            kept += data[at:record_end]
        at = record_end
    left = count - 1
    with open(out, "wb") as f:
        f.write(data[:start] + kept + data[end:end + 8] +
                struct.pack("<HHII", left, left, len(kept), start) + data[end + 20:])
EOF
}

# Two members landing on one path, EICAR first and a clean file after it.
clean_one=$clean_tree/a.txt
zip_members "$build/dup-name.zip" EICAR.COM "$build/padded.com" EICAR.COM "$clean_one"
zip_members "$build/dup-case.zip" EICAR.COM "$build/padded.com" eicar.com "$clean_one"
zip_members "$build/dup-dot.zip" ./x "$build/padded.com" x "$clean_one"
zip_members "$build/dup-backslash.zip" 'd\x' "$build/padded.com" d/x "$clean_one"
for dup in name case dot backslash; do
    offer "dup-$dup.zip" CALLER.ZIP "$build/dup-$dup.zip"
    outer zip "dup-$dup-in-zip.zip" "$build/dup-$dup.zip"
done
# ARJ: EICAR under a name of the same length as the clean member's, then
# renamed to it, or to it in capitals.
dup=$(fresh_dir build/dup-arj)
cp "$build/padded.com" "$dup/xicar.com"
cp "$clean_one" "$dup/eicar.com"
for dup_name in eicar.com EICAR.COM; do
    rm -f "$build/dup.arj"
    (cd "$dup" && arj a -y -i "$build/dup.arj" xicar.com eicar.com </dev/null >/dev/null)
    arj_rename_member "$build/dup.arj" "$dup_name"
    offer "dup-$dup_name.arj" CALLER.ARJ "$build/dup.arj"
    outer zip "dup-$dup_name-arj-in-zip.zip" "$build/dup.arj"
done
# tar: the clean file appended under the name EICAR already took.
tar -cf "$build/dup.tar" -C "$dup" xicar.com
tar -rf "$build/dup.tar" -C "$dup" --transform 's/^eicar/xicar/' eicar.com
offer dup-name.tar CALLER.TAR "$build/dup.tar"

# EICAR's local entry left out of the central directory, first or last.
zip_members --hide EICAR.COM "$build/hidden-first.zip" EICAR.COM "$build/padded.com" A.TXT "$clean_one"
zip_members --hide EICAR.COM "$build/hidden-last.zip" A.TXT "$clean_one" EICAR.COM "$build/padded.com"
for hidden in first last; do
    offer "hidden-$hidden.zip" CALLER.ZIP "$build/hidden-$hidden.zip"
    outer zip "hidden-$hidden-in-zip.zip" "$build/hidden-$hidden.zip"
done

# Locked archives behind bytes that are no DOS program: junk, a Linux
# program, a picture.
(cd "$eicar_tree" && zip -q -P secret "$nest/locked.zip" padded.com a.txt)
(cd "$eicar_tree" && arj a -y -i -gsecret "$nest/locked.arj" padded.com a.txt </dev/null >/dev/null)
printf 'JUNK\001\002\003\377\376' >"$build/junk.bin"
cp /bin/true "$build/linux.bin"
python3 - "$build/picture.png" <<'EOF'
import struct, sys, zlib
def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
pixels = zlib.compress(b"".join(b"\0" + bytes(range(48)) for _ in range(16)))
with open(sys.argv[1], "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 16, 16, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", pixels) + chunk(b"IEND", b""))
EOF
for before in junk linux picture; do
    for kind in zip arj; do
        cat "$build/$before".* "$nest/locked.$kind" >"$build/$before-locked.$kind"
        outer zip "$before-locked-$kind-in-zip.zip" "$build/$before-locked.$kind"
        offer "$before-locked.$kind" "CALLER.$(echo "$kind" | tr '[:lower:]' '[:upper:]')" "$build/$before-locked.$kind"
    done
done

# A locked ARJ inside a tar, a gzip, a 7z and an LZH; the first volume of
# an ARJ set (EICAR in the later one) inside a tar.
locked=$(fresh_dir build/locked)
cp "$nest/locked.arj" "$locked/data.bin"
tar -cf "$build/locked-arj.tar" -C "$locked" data.bin
gzip -c "$nest/locked.arj" >"$build/locked-arj.gz"
(cd "$locked" && 7z a "$build/locked-arj.7z" data.bin >/dev/null)
(cd "$locked" && "$lha_packer" -aq "$build/locked-arj.lzh" data.bin)
for kind in tar:TAR gz:GZ 7z:7Z lzh:LZH; do
    offer "locked-arj-in-${kind%%:*}" "CALLER.${kind#*:}" "$build/locked-arj.${kind%%:*}"
done
volumes=$(fresh_dir build/volumes)
head -c 150000 /dev/urandom >"$volumes/noise.bin"
cp "$build/padded.com" "$volumes/"
(cd "$volumes" && arj a -y -i -m0 -v60k "$build/vol.arj" noise.bin padded.com </dev/null >/dev/null)
cp "$build/vol.arj" "$locked/first.arj"
tar -cf "$build/first-volume.tar" -C "$locked" first.arj
offer first-volume-in-tar CALLER.TAR "$build/first-volume.tar"

# ARJ chapters: EICAR in the first chapter only, a clean file of the same
# name in the last one, which is all a plain extraction writes.
chapters=$(fresh_dir build/chapters)
cp "$build/padded.com" "$chapters/eicar.com"
cp "$clean_one" "$chapters/a.txt"
(cd "$chapters" && arj ac -y -i "$build/chapters.arj" eicar.com a.txt </dev/null >/dev/null)
cp "$clean_one" "$chapters/eicar.com"
(cd "$chapters" && arj ac -y -i "$build/chapters.arj" eicar.com </dev/null >/dev/null)
offer chapters.arj CALLER.ARJ "$build/chapters.arj"
outer zip chapters-in-zip.zip "$build/chapters.arj"

# ARJ volumes split between two files: the first volume ends where its one
# member ends, EICAR whole in NAME.A01 beside it, or NAME.A01 missing.
whole=$(fresh_dir build/whole-volumes)
head -c 40000 /dev/urandom >"$whole/noise.bin"
cp "$build/padded.com" "$whole/"
(cd "$whole" && arj a -y -i -m0 -v41k -vw "$build/whole.arj" noise.bin padded.com </dev/null >/dev/null)
offer whole-volumes.arj CALLER.ARJ "$build/whole.arj"
offer whole-volumes.arj CALLER.A01 "$build/whole.a01"
offer whole-volume-missing.arj CALLER.ARJ "$build/whole.arj"

# Archives appended to archives: a ZIP with EICAR after a clean ARJ, an
# ARJ with EICAR after a clean ZIP.
arj_of "$build/clean.arj" "$clean_tree"
zip_of "$build/clean.zip" "$clean_tree"
(cd "$eicar_tree" && zip -q "$build/eicar.zip" padded.com a.txt)
arj_of "$build/eicar.arj" "$eicar_tree"
cat "$build/clean.arj" "$build/eicar.zip" >"$build/arj-zip"
cat "$build/clean.zip" "$build/eicar.arj" >"$build/zip-arj"
offer arj-then-zip.arj CALLER.ARJ "$build/arj-zip"
offer zip-then-arj.zip CALLER.ZIP "$build/zip-arj"
# A stream of two members, EICAR in the second (compress has no members:
# two .Z files one after the other are a damaged one); a ZIP with EICAR
# after the end of an archive of every other kind, alone and in a ZIP.
for entry in $stream_formats lzh:LZH arc:ARC 7z:7Z cab:CAB tar:TAR tgz:TGZ; do
    fmt=${entry%%:*} ext=${entry#*:}
    case " $stream_formats " in
        *" $entry "*)
            cat "$nest/clean.$fmt" "$nest/eicar.$fmt" >"$build/two.$fmt"
            offer "two-members-$fmt" "CALLER.$ext" "$build/two.$fmt"
            verdict=1
            [ "$fmt" = Z ] && verdict='1|2'
            echo "two-members-$fmt - $verdict" >>"$table"
            ;;
    esac
    cat "$nest/clean.$fmt" "$build/eicar.zip" >"$build/$fmt-zip"
    offer "$fmt-then-zip" "CALLER.$ext" "$build/$fmt-zip"
    outer zip "$fmt-then-zip-in-zip.zip" "$build/$fmt-zip"
    printf '%s - 1|2\n' "$fmt-then-zip" "$fmt-then-zip-in-zip.zip" >>"$table"
done
# Self-extracting archives whose program is the virus.
cat "$eicar" "$build/clean.zip" >"$build/eicar-sfx.zip"
cat "$eicar" "$build/clean.arj" >"$build/eicar-sfx.arj"
offer sfx-eicar-program.zip CALLER.ZIP "$build/eicar-sfx.zip"
offer sfx-eicar-program.arj CALLER.ARJ "$build/eicar-sfx.arj"

# Clean controls: known formats, a program and a picture in a ZIP, a clean
# ZIP behind a Linux program.
outer zip clean-formats-in-zip.zip "$nest/clean.lzh" "$nest/clean.7z" "$nest/clean.tgz"
outer zip program-picture-in-zip.zip /bin/true "$build/picture.png"
cat /bin/true "$build/clean.zip" >"$build/sfx-clean.zip"
offer linux-sfx-clean.zip CALLER.ZIP "$build/sfx-clean.zip"
outer zip linux-sfx-clean-in-zip.zip "$build/sfx-clean.zip"

# 120 small files, EICAR the last of them, for a file system with room for
# 60: by inodes, by bytes, and with the adapters' scratch space on it too.
many=$(fresh_dir build/many)
at=0
while [ "$at" -lt 119 ]; do
    at=$((at + 1))
    head -c 2000 "$build/clean.txt" >"$many/f$at.txt"
done
cp "$build/padded.com" "$many/f120.com"
(cd "$many" && zip -q "$build/many.zip" f*.txt f120.com)
(cd "$many" && arj a -y -i "$build/many.arj" f*.txt f120.com </dev/null >/dev/null)
offer many.zip CALLER.ZIP "$build/many.zip"
offer many.arj CALLER.ARJ "$build/many.arj"
full_inodes=$work/full-inodes
full_bytes=$work/full-bytes
mkdir -p "$full_inodes" "$full_bytes"
mounted=
if mount -t tmpfs -o size=2m,nr_inodes=60 tmpfs "$full_inodes" 2>/dev/null; then
    mounted=$full_inodes
    if mount -t tmpfs -o size=240k tmpfs "$full_bytes" 2>/dev/null; then
        mounted="$mounted $full_bytes"
    fi
fi
# Unmounts the file systems mounted here, each by its own path.
unmount_all() {
    for mount_point in $mounted; do
        umount "$mount_point"
    done
}
trap 'unmount_all; rm -rf "$work"' EXIT

# True when the directory $1 holds no link and its parent nothing but it:
# nothing was written outside the work directory.
stayed_inside() {
    has_no_links "$1" && [ "$(ls -A "${1%/*}")" = work ]
}

# What the file area $1 holds: names, modes, sizes, times and bytes. A
# link count is not part of it: the mark may hold a hard link to the file.
area_state() {
    find "$1" -printf '%M %s %T@ %P\n' | sort
    find "$1" -type f -exec cksum {} +
}

# True when a file of the same bytes as $2 was unpacked somewhere below
# the directory $1, outside a mark: the scanner's body signature finds
# EICAR in a stored archive's own bytes too, so a verdict alone does not
# show that the format was opened.
unpacked() {
    [ -n "$(find "$1" -name 'tormali-incomplete.*' -prune -o -type f -size "$(wc -c <"$2")c" \
        -exec cmp -s "$2" {} \; -print)" ]
}

# True when a clean file of the clean archives was unpacked below $1.
unpacked_clean() {
    unpacked "$1" "$clean_one" || unpacked "$1" "$build/clean.txt"
}

# True when a record gives no reason for not being clean.
has_no_reason() {
    ! grep -q '^reason=' "$1"
}

# Runs one case: $1 its name (.zip: the pkunzip call, .arj: arj's, else
# unpack's), $2 the extraction code expected ("-": any), $3 the scan code
# (0 clean, 1 virus, 2 not checked, "1|2"), $4 where it is unpacked: the
# scratch directory, or a full file system (inodes, bytes, inodes-tmp with
# the adapters' scratch space there too). Prints what the case answered;
# on a failure, the adapters' console lines and the record.
run_case() {
    case_name=$1 want_extracted=$2 want_scanned=$3 case_where=${4:-}
    case_tmp=$TMPDIR case_root=$work/chain
    case $case_where in
        inodes | inodes-tmp) case_root=$full_inodes ;;
        bytes) case_root=$full_bytes ;;
    esac
    if [ "$case_root" != "$work/chain" ] && ! case " $mounted " in *" $case_root "*) true ;; *) false ;; esac; then
        echo "SKIP: $case_name: no tmpfs could be mounted here"
        return
    fi
    if [ "$case_where" = inodes-tmp ]; then
        case_tmp=$case_root/tmp
        mkdir -p "$case_tmp"
    fi
    rm -rf "${case_root:?}/$case_name"
    mkdir -p "$case_root/$case_name/work"
    dest=$case_root/$case_name/work
    report=$work/reports/$case_name
    : >"$report"
    log=$work/logs/$case_name
    area_before=$(area_state "$area/$case_name")
    archive=$(find "$area/$case_name" -maxdepth 1 -name 'CALLER.*' ! -name 'CALLER.A[0-9][0-9]')
    case $case_name in
        *.zip) set -- "$tools/pkunzip" -q- "$archive" "$dest" ;;
        *.arj) set -- "$tools/arj" e -ja "$archive" "$dest/" '*.*' ;;
        *) set -- "$tools/unpack" -q- "$archive" "$dest" ;;
    esac
    TMPDIR=$case_tmp TORMALI_REPORT=$report "$@" </dev/null >"$log" 2>&1
    extracted=$?
    TMPDIR=$case_tmp TORMALI_REPORT=$report "$tools/scan" /nomem "$dest/*.*" </dev/null >>"$log" 2>&1
    scanned=$?
    failed_before=$failed
    printf '%-36s extraction %-3s scan %s\n' "$case_name${case_where:+ ($case_where)}" "$extracted" "$scanned"
    [ "$want_extracted" = - ] || check_code "extraction of $case_name" "$want_extracted" "$extracted"
    check_code "scan of $case_name" "$want_scanned" "$scanned"
    check "$case_name stayed inside" stayed_inside "$dest"
    check "$case_name left its file area as it was" [ "$(area_state "$area/$case_name")" = "$area_before" ]
    case $case_name in
        eicar-*) check "$case_name: EICAR unpacked" unpacked "$dest" "$build/padded.com" ;;
        clean-*) check "$case_name: its files unpacked" unpacked_clean "$dest" ;;
    esac
    if [ "$want_scanned" = 0 ]; then
        check "$case_name gives no reason" has_no_reason "$report"
    elif [ "$scanned" = 2 ]; then
        check "$case_name says why" grep -q '^reason=' "$report"
    fi
    if [ "$case_tmp" != "$TMPDIR" ]; then
        check "$case_name: scratch directories removed" is_empty_dir "$case_tmp"
    fi
    if [ "$failed" != "$failed_before" ]; then
        sed 's/^/    | /' "$log" "$report"
    fi
    rm -rf "${case_root:?}/$case_name"
}

# Case, extraction code, scan code, where: the table built above first,
# then the cases that each have a shape of their own.
cat >>"$table" <<EOF
deep-eicar.zip                 0 1
deep-eicar.arj                 0 1
deep-clean.zip                 0 0
deep-clean.arj                 0 0
dup-name.zip                   - 1|2
dup-case.zip                   - 1|2
dup-dot.zip                    - 1|2
dup-backslash.zip              - 1|2
dup-name-in-zip.zip            - 1|2
dup-case-in-zip.zip            - 1|2
dup-dot-in-zip.zip             - 1|2
dup-backslash-in-zip.zip       - 1|2
dup-eicar.com.arj              - 1|2
dup-EICAR.COM.arj              - 1|2
dup-eicar.com-arj-in-zip.zip   - 1|2
dup-EICAR.COM-arj-in-zip.zip   - 1|2
dup-name.tar                   - 1|2
hidden-first.zip               - 1|2
hidden-last.zip                - 1|2
hidden-first-in-zip.zip        - 1|2
hidden-last-in-zip.zip         - 1|2
junk-locked.zip                - 2
junk-locked.arj                - 2
linux-locked.zip               - 2
linux-locked.arj               - 2
picture-locked.zip             - 2
picture-locked.arj             - 2
junk-locked-zip-in-zip.zip     - 2
junk-locked-arj-in-zip.zip     - 2
linux-locked-zip-in-zip.zip    - 2
linux-locked-arj-in-zip.zip    - 2
picture-locked-zip-in-zip.zip  - 2
picture-locked-arj-in-zip.zip  - 2
locked-arj-in-tar              - 2
locked-arj-in-gz               - 2
locked-arj-in-7z               - 2
locked-arj-in-lzh              - 2
first-volume-in-tar            - 2
chapters.arj                   - 1|2
chapters-in-zip.zip            - 1|2
whole-volumes.arj              0 1
whole-volume-missing.arj       - 2
arj-then-zip.arj               - 1|2
zip-then-arj.zip               - 1|2
sfx-eicar-program.zip          - 1|2
sfx-eicar-program.arj          - 1|2
clean-formats-in-zip.zip       0 0
program-picture-in-zip.zip     0 0
linux-sfx-clean.zip            0 0
linux-sfx-clean-in-zip.zip     0 0
many.zip                       - 1|2 inodes
many.arj                       - 1|2 inodes
many.zip                       - 1|2 bytes
many.arj                       - 1|2 bytes
many.zip                       - 1|2 inodes-tmp
many.arj                       - 1|2 inodes-tmp
EOF

mkdir -p "$work/reports" "$work/logs"
while read -r name extracted scanned where; do
    run_case "$name" "$extracted" "$scanned" "$where"
done <"$table"

check "scratch directories removed" is_empty_dir "$TMPDIR"
finish
