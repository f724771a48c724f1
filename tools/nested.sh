# What an extraction holds: its files counted and held to the caps, and the
# archives inside it that the scanner does not fully vouch for unpacked by
# the same rules, level by level, in place (a nested a/b.arj becomes the
# directory a/b.arj holding its files: one level more). Sourced by the
# extractors after adapter-lib.sh, unpack-zip.sh and unpack-arj.sh.
#
# Nested archives are found by their first bytes, never by their names:
#   ZIP        unpacked: an encrypted, split or damaged one is then never
#              clean, whatever the scanner would say of it
#   ARJ        unpacked: ClamAV passes encrypted members and volumes silently
#   program    ("MZ") unpacked beside it when unzip or arj finds an archive
#              after its code: ClamAV passes a self-extracting archive's
#              encrypted members silently
#   split ZIP  (the first part, "PK\7\8") not clean: unzip cannot join parts
#   7z         left to ClamAV, which looks in and alerts on encryption; one
#              whose header lies past its end (cut short, or the first part
#              of a split set, which ClamAV passes silently) is not clean
# Anything else is left to the scanner.

# Walks the extraction in the directory $1 of the archive $2 (its kind $3),
# after the extractor has run: removes what is not a normal file or a
# directory, and holds what is there to the caps. When $4 is "nested", also
# unpacks the archives found inside, level by level. Whatever keeps the
# extraction from being known complete is recorded with adapter_incomplete.
nested_walk() {
    walk_root=$1 walk_archive=$2 walk_kind=$3
    walk_queue=$adapter_scratch/queue
    walk_next=$adapter_scratch/queue.next
    walk_files=0 walk_bytes=0
    : >"$walk_queue"
    walk_survey "$walk_root" 0 "$walk_queue" || return 0
    [ "${4-}" = nested ] || return 0
    while [ -s "$walk_queue" ]; do
        : >"$walk_next"
        while read -r walk_what walk_size walk_at walk_path; do
            walk_nested "$walk_what" "$walk_size" "$walk_at" "$walk_path" || return 0
        done <"$walk_queue"
        mv -f -- "$walk_next" "$walk_queue"
    done
}

# Looks at everything below the directory $1, itself $2 levels of find below
# the work directory, with one find and one read of the first bytes of all
# its files together: no process per file. Adds its files to the budget and
# appends the nested archives to the list $3, a line "KIND SIZE DEPTH PATH"
# each. Fails, after recording why, when a cap is passed or a name cannot be
# handled.
walk_survey() {
    survey=$adapter_scratch/survey
    survey_heads=$adapter_scratch/heads
    # Names holding a line break are counted, not listed: every list here
    # is one name a line. Links, FIFOs and device nodes are removed.
    if ! find "$1" -mindepth 1 \( ! -type d ! -type f -delete \) -o \
        \( -path "*$adapter_newline*" -fprintf "$survey" 'L\n' \) -o \
        \( -type f -fprintf "$survey" 'F %d %s\n' -size +31c -fprintf "$survey_heads" '%p\n' \) \
        2>/dev/null; then
        walk_stop "not every file of the extraction can be read"
        return 1
    fi
    # The first 32 bytes of every file of 32 bytes or more, one line each, in
    # the order of the list; a file that cannot be read breaks the count.
    xargs -r -d '\n' -a "$survey_heads" head -qc 32 -- 2>/dev/null |
        od -An -v -tu1 -w32 |
        survey=$survey heads=$survey_heads found=$3 base=$2 depth_cap=$TORMALI_DEPTH_CAP awk '
            BEGIN {
                base = ENVIRON["base"] + 0
                depth_cap = ENVIRON["depth_cap"] + 0
                heads = ENVIRON["heads"]
                found = ENVIRON["found"]
            }
            FILENAME != "-" {
                if ($1 == "L") odd = 1
                else {
                    files++
                    bytes += $3
                    if (base + $2 - 1 > depth_cap) deep = 1
                    if ($3 > 31) { sized++; size[sized] = $3; depth[sized] = $2 }
                }
                next
            }
            {
                if ((getline path < heads) <= 0) { unread = 1; exit }
                n++
                for (i = 1; i <= 32; i++) b[i] = $i + 0
                kind = ""
                if (b[1] == 80 && b[2] == 75 && b[3] == 3 && b[4] == 4) kind = "zip"
                # The marker a split ZIP begins with; "PK00" in old ones.
                else if (b[1] == 80 && b[2] == 75 && (b[3] == 7 && b[4] == 8 || b[3] == 48 && b[4] == 48)) kind = "split-zip"
                # The main header: its size, then the size of its fixed part.
                else if (b[1] == 96 && b[2] == 234 && b[3] + 256 * b[4] <= 2600 && b[5] >= 30 && b[5] <= b[3] + 256 * b[4]) kind = "arj"
                # A program: it may carry an archive after its code.
                else if (b[1] == 77 && b[2] == 90) kind = "program"
                else if (b[1] == 55 && b[2] == 122 && b[3] == 188 && b[4] == 175 && b[5] == 39 && b[6] == 28) {
                    # Where the header of its directory ends: past the file
                    # means the rest of the archive is elsewhere or gone.
                    end = 32
                    for (i = 8; i >= 1; i--) end += (b[12 + i] + b[20 + i]) * 256 ^ (i - 1)
                    if (end > size[n]) kind = "cut-7z"
                }
                if (kind != "") print kind, size[n], base + depth[n], path >> found
            }
            END {
                if (!unread && (getline path < heads) > 0) unread = 1
                if (n != sized) unread = 1
                print files + 0, bytes + 0, deep + 0, odd + 0, unread + 0 > (ENVIRON["survey"] ".summary")
            }' "$survey" - || {
        walk_stop "the extraction could not be looked through"
        return 1
    }
    read -r survey_files survey_bytes survey_deep survey_odd survey_unread <"$survey.summary"
    walk_files=$((walk_files + survey_files))
    walk_bytes=$((walk_bytes + survey_bytes))
    if [ "$survey_odd" != 0 ]; then
        walk_stop "a name in the archive holds a line break"
    elif [ "$survey_deep" != 0 ]; then
        walk_stop "a member path lies deeper than $TORMALI_DEPTH_CAP directory levels"
    elif adapter_more_than "$walk_files" "$TORMALI_FILE_CAP"; then
        walk_stop "it unpacks to more than the file cap of $TORMALI_FILE_CAP files"
    elif adapter_more_than "$walk_bytes" "$TORMALI_SIZE_CAP"; then
        walk_stop "it unpacks to more than the size cap of $TORMALI_SIZE_CAP bytes"
    elif [ "$survey_unread" != 0 ]; then
        walk_stop "not every file of the extraction can be read"
    else
        return 0
    fi
    return 1
}

# Handles one nested archive found by walk_survey: kind $1, size $2, depth
# $3 (levels below the work directory of its own directory's files) and
# path $4. Fails, after recording why, when it keeps the extraction from
# being complete.
walk_nested() {
    nest_name=${4#"$walk_root"/}
    nest_kind=$1 nest_program=
    case $1 in
        split-zip)
            walk_stop "nested ZIP $nest_name is one part of a split archive"
            return 1
            ;;
        cut-7z)
            walk_stop "nested 7z $nest_name is cut short, or one part of a split archive"
            return 1
            ;;
        program)
            # A self-extracting archive: ClamAV looks into the archive
            # after the program's code but passes its encrypted members
            # silently, so it is unpacked too when unzip or arj can read
            # one there. The program itself stays for the scanner.
            nest_program=yes
            walk_program_kind "$4" || return 0
            ;;
    esac
    if adapter_more_than "$3" "$TORMALI_DEPTH_CAP"; then
        walk_stop "nested $(nest_kind_name "$nest_kind") $nest_name would be unpacked deeper than $TORMALI_DEPTH_CAP directory levels"
        return 1
    fi
    # Its files go to a fresh directory beside it, which takes its name once
    # it is unpacked completely; its own bytes and name leave the budget.
    nest_dir=$(mktemp -d "${4%/*}/tormali-nested.XXXXXX") || {
        walk_stop "nested $(nest_kind_name "$nest_kind") $nest_name: no room to unpack it"
        return 1
    }
    nest_plain=$adapter_scratch/nested.$nest_kind
    rm -f -- "$nest_plain"
    ln -s -- "$4" "$nest_plain" || {
        walk_stop "nested $(nest_kind_name "$nest_kind") $nest_name: no room to unpack it"
        return 1
    }
    unpack_bytes_left=$((TORMALI_SIZE_CAP - walk_bytes + $2))
    unpack_files_left=$((TORMALI_FILE_CAP - walk_files + 1))
    unpack_after_program=$nest_program
    "unpack_$nest_kind" "$nest_plain" "$nest_dir"
    unpack_after_program=
    if [ -n "$unpack_why" ]; then
        # What it did unpack is still scanned, cleared of links; the archive
        # stays for the scanner to look into as well.
        walk_stop "nested $(nest_kind_name "$nest_kind") $nest_name: $unpack_why"
        find "$nest_dir" -mindepth 1 ! -type d ! -type f -delete 2>/dev/null
        return 1
    fi
    if [ -z "$nest_program" ]; then
        walk_files=$((walk_files - 1))
        walk_bytes=$((walk_bytes - $2))
        rm -f -- "$4" && mv -f -- "$nest_dir" "$4" || {
            walk_stop "nested $(nest_kind_name "$nest_kind") $nest_name could not be put in its place"
            return 1
        }
        nest_dir=$4
    fi
    # Its files are counted and looked through at once, so that the next
    # archive of this level sees the budget they used.
    walk_survey "$nest_dir" "$3" "$walk_next"
}

# Sets nest_kind to the kind of archive the program $1 carries after its
# code: zip when unzip finds a ZIP directory in it, arj when arj finds an
# archive in it. Fails when neither does: a program like any other.
walk_program_kind() {
    # Most programs carry no archive: one look for the bytes that begin a
    # ZIP directory's end or an ARJ header (its size at most 2600: a high
    # byte of 0 to 10) spares them the two tools. grep reads lines, so a
    # size byte that is a line feed is the end of a line.
    LC_ALL=C grep -qaP '\x50\x4b\x05\x06|\x60\xea(?:$|.$|.[\x00-\x09])' -- "$1" 2>/dev/null || return 1
    nest_plain=$adapter_scratch/nested.program
    rm -f -- "$nest_plain"
    ln -s -- "$1" "$nest_plain" || return 1
    if unpack_tool zip_tool TORMALI_UNZIP "$TORMALI_UNZIP"; then
        adapter_run uncapped "$adapter_scratch/listing" "$zip_tool" -Z1 "$nest_plain"
        # 9: no ZIP directory at all; anything else means unzip found one.
        [ "$adapter_status" != 9 ] && nest_kind=zip && return 0
    fi
    if unpack_tool arj_tool TORMALI_ARJ "$TORMALI_ARJ"; then
        adapter_run uncapped "$adapter_scratch/listing" "$arj_tool" v -+ -y "$nest_plain"
        [ "$adapter_status" = 0 ] && nest_kind=arj && return 0
    fi
    return 1
}

# The name of a kind of archive in a reason.
nest_kind_name() {
    case $1 in
        zip) echo ZIP ;;
        arj) echo ARJ ;;
        *) echo "$1" ;;
    esac
}

# Records that the extraction is not complete, and why.
walk_stop() {
    adapter_incomplete "$walk_archive" "$walk_root" "$walk_kind" "$1"
}
