# Unpacking an ARJ archive by the adapters' rules, for the caller's archive
# and for an ARJ found inside an extraction. Sourced by the extractors after
# adapter-lib.sh; POSIX sh only.
#
# Before anything is written the archive is listed, and refused when a name
# would climb out of the directory ("a/../../x": arj writes those outside) or
# begins with a dot (arj loops for ever on those), or when its declared
# totals pass what is left of the caps. arj makes normal files only: it
# would otherwise also make the FIFOs, device nodes and links an archive
# describes. A multi-volume archive is unpacked only with all its volumes.

# Unpacks the ARJ archive $1 (a plain name: arj reads patterns and list
# files in names) into the directory $2 (an absolute path) within what is
# left of the budget (unpack_bytes_left, unpack_files_left). $3, when given,
# is the caller's archive, beside which its later volumes are looked for; a
# nested archive has none. Sets unpack_status to arj's exit code,
# unpack_refused to the code of a refusal before anything was written (6:
# names, 5: caps), and unpack_why to why the archive was not unpacked
# completely, empty when it was.
unpack_arj() {
    unpack_why= unpack_refused=
    unpack_tool arj_tool TORMALI_ARJ "$TORMALI_ARJ" || {
        unpack_status=7 unpack_why="arj cannot be run"
        return
    }
    # -+: ignore the ARJ_SW switches of the sysop's environment.
    arj_listing=$adapter_scratch/listing
    adapter_run uncapped "$arj_listing" "$arj_tool" v -+ -y "$1"
    unpack_status=$adapter_status
    if [ "$unpack_status" != 0 ]; then
        cat "$arj_listing"
        case $unpack_status in
            9) unpack_why="it is no ARJ archive, or a damaged one" ;;
            124) unpack_why="reading it stopped at the time cap of $TORMALI_TIME_CAP seconds" ;;
            *) unpack_why="arj could not read it (exit $unpack_status)" ;;
        esac
        return
    fi
    arj_verdict "$arj_listing"
    arj_volume_switch=
    case $arj_verdict in
        later)
            unpack_why="it is a later volume of a multi-volume ARJ archive, not the first"
            ;;
        volume)
            if [ -z "${3-}" ]; then
                unpack_why="it is the first volume of a multi-volume ARJ archive"
            elif ! arj_link_volumes "$1" "$3"; then
                unpack_why="the later volumes of the multi-volume archive are not all beside it ($arj_missing)"
            else
                # Listed again across all volumes, so the checks below see
                # every name and the whole size.
                adapter_run uncapped "$arj_listing" "$arj_tool" v -+ -y -v "$1"
                if [ "$adapter_status" = 0 ]; then
                    arj_verdict "$arj_listing"
                    arj_volume_switch=-v
                else
                    unpack_why="the later volumes of the multi-volume archive are not all beside it"
                fi
            fi
            ;;
    esac
    case $arj_verdict in
        climb)
            unpack_refused=6 unpack_why="a name in it leads out of the directory"
            return
            ;;
        dot)
            unpack_refused=6 unpack_why="a name in it begins with a dot"
            return
            ;;
    esac
    if adapter_more_than "$arj_bytes" "$unpack_bytes_left"; then
        unpack_refused=5 unpack_why="it holds $arj_bytes bytes, more than the size cap of $TORMALI_SIZE_CAP allows"
        return
    fi
    if adapter_more_than "$arj_files" "$unpack_files_left"; then
        unpack_refused=5 unpack_why="it holds $arj_files files, more than the file cap of $TORMALI_FILE_CAP allows"
        return
    fi

    # -hbnrsh: normal, read-only, system and hidden files only. What one
    # volume holds is still unpacked when the others are missing, so that a
    # virus in it is found.
    adapter_size_left=$unpack_bytes_left
    adapter_run capped - "$arj_tool" x -+ -y -i -hbnrsh $arj_volume_switch "$1" "$2/"
    unpack_status=$adapter_status
    adapter_size_left=
    [ -n "$unpack_why" ] && return
    case $unpack_status in
        0) ;;
        124) unpack_why="unpacking it stopped at the time cap of $TORMALI_TIME_CAP seconds" ;;
        5) unpack_why="it unpacks to more than the size cap of $TORMALI_SIZE_CAP allows, or the disk is full" ;;
        *)
            unpack_why="arj could not unpack all of it (exit $unpack_status): damaged or cut short"
            [ -n "$arj_locked" ] && unpack_why="it is locked with a password"
            ;;
    esac
}

# Reads an ARJ listing ($1). Sets arj_verdict: climb or dot (a name to
# refuse), later (a later volume of a set), volume (the first of a set) or
# ok; arj_files and arj_bytes, the declared totals; arj_locked, non-empty
# when a file is locked with a password. Every line after the first rule is
# looked at, comments too: a name holding a line break or a fake rule must
# not hide what follows it, and can only make the verdict stricter.
arj_verdict() {
    read -r arj_verdict arj_files arj_bytes arj_locked <<EOF
$(awk '
    # A file row ends in its flags: the next to last column is the
    # password (garble) mark, the last one its volume mark: ">" continued in
    # the next volume, "<" from the previous one, "*" both.
    function file_row() {
        return $0 ~ /^ *[0-9]+ [^ ]+ +[0-9]+ +[0-9]+ +[0-9.]+ [0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9:]+ /
    }
    listed && /^[0-9]+\) \/*\./ { dot = 1 }
    listed && /(^|\/)\.\.(\/|$)/ { climb = 1 }
    listed && /^ *[0-9]+ files? +[0-9]+ +[0-9]+/ { files = $1; total = $3 }
    listed && file_row() {
        mark = substr($0, length($0), 1)
        if (mark == ">" || mark == "<" || mark == "*") volume = 1
        if (!rows && (mark == "<" || mark == "*")) later = 1
        if (substr($0, length($0) - 1, 1) != " ") locked = 1
        rows++
    }
    /^------------ ---------- / { listed = 1 }
    END {
        verdict = "ok"
        if (volume) verdict = "volume"
        if (later) verdict = "later"
        if (dot) verdict = "dot"
        if (climb) verdict = "climb"
        print verdict, files + 0, total + 0, (locked ? "locked" : "")
    }' "$1")
EOF
}

# Links the later volumes of the caller's archive $2 (NAME.A01, NAME.A02 ...,
# found beside it whatever the case of their names) into the scratch
# directory beside the plain name $1, as arj looks for them. Fails when none
# is there, naming in arj_missing the first one looked for.
arj_link_volumes() {
    arj_base=${2##*/}
    arj_stem=${arj_base%.*}
    case $2 in
        */*) arj_dir=${2%/*} ;;
        *) arj_dir=. ;;
    esac
    arj_missing="$arj_stem.A01"
    arj_volumes=$adapter_scratch/volumes
    # A directory listing, its names compared with the stem as plain text.
    find "$arj_dir/" -mindepth 1 -maxdepth 1 -type f -printf '%f\n' 2>/dev/null |
        LC_ALL=C arj_stem=$arj_stem awk '
            BEGIN { stem = tolower(ENVIRON["arj_stem"]) "." }
            {
                name = tolower($0)
                if (substr(name, 1, length(stem)) != stem) next
                ext = substr(name, length(stem) + 1)
                if (ext ~ /^a[0-9][0-9]$/ && ext != "a00" && !(ext in seen)) {
                    seen[ext] = 1
                    print ext, $0
                }
            }' | LC_ALL=C sort >"$arj_volumes"
    arj_plain_stem=${1%.*}
    arj_linked=
    while read -r arj_ext arj_name; do
        ln -s -- "$(adapter_absolute "$arj_dir/$arj_name")" "$arj_plain_stem.$arj_ext" || return 1
        arj_linked=yes
    done <"$arj_volumes"
    [ -n "$arj_linked" ]
}
