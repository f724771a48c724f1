# Unpacking a ZIP archive by the adapters' rules, for the caller's archive
# and for a ZIP found inside an extraction. Sourced by the extractors after
# adapter-lib.sh; POSIX sh only.

# Unpacks the ZIP archive $1 (a plain name: unzip reads patterns in names)
# into the directory $2 (an absolute path) within what is left of the budget
# (unpack_bytes_left, unpack_files_left). Sets unpack_status to unzip's exit
# code (50 for a cap the archive declares it passes) and unpack_why to why
# the archive was not unpacked completely, empty when it was. With
# unpack_after_program set, the archive follows a program's code.
unpack_zip() {
    unpack_why=
    unpack_tool zip_tool TORMALI_UNZIP "$TORMALI_UNZIP" || {
        unpack_status=3 unpack_why="unzip cannot be run"
        return
    }
    # unzip takes default switches from these; the door's call must mean the
    # same whatever the sysop's environment holds.
    unset UNZIP UNZIPOPT ZIPINFO ZIPINFOOPT

    # The declared totals first: an honest archive too large is refused
    # before a byte is written. A lying one is still stopped file by file by
    # the size cap, and counted after it is unpacked.
    zip_listing=$adapter_scratch/listing
    adapter_run uncapped "$zip_listing" "$zip_tool" -Zt "$1"
    # 1: a warning, such as the program before a self-extracting archive.
    if [ "$adapter_status" = 0 ] || [ "$adapter_status" = 1 ]; then
        zip_files= zip_bytes=
        # "N files, M bytes uncompressed, ..." (one file: "1 file, ...").
        while read -r zip_n zip_word zip_m zip_rest; do
            case $zip_word.$zip_rest in
                file,.bytes\ uncompressed* | files,.bytes\ uncompressed*)
                    zip_files=$zip_n zip_bytes=${zip_m%,} ;;
            esac
        done <"$zip_listing"
        if adapter_is_count "$zip_bytes" && adapter_more_than "$zip_bytes" "$unpack_bytes_left"; then
            unpack_status=50 unpack_why="it holds $zip_bytes bytes, more than the size cap of $TORMALI_SIZE_CAP allows"
            return
        fi
        if adapter_is_count "$zip_files" && adapter_more_than "$zip_files" "$unpack_files_left"; then
            unpack_status=50 unpack_why="it holds $zip_files files, more than the file cap of $TORMALI_FILE_CAP allows"
            return
        fi
    fi

    # -o: never ask before overwriting; -P "": never ask for a password.
    adapter_size_left=$unpack_bytes_left
    adapter_run capped "$zip_listing" "$zip_tool" -qq -o -P "" "$1" -d "$2"
    unpack_status=$adapter_status
    adapter_size_left=
    [ "$unpack_status" = 0 ] && return
    # After a program, unzip warns of the bytes before the archive: that
    # warning alone still means every file was unpacked.
    if [ "$unpack_status" = 1 ] && [ -n "${unpack_after_program-}" ] &&
        ! grep -v -e 'extra bytes at beginning or within zipfile$' \
            -e '^  (attempting to process anyway)$' "$zip_listing" | grep -q .; then
        unpack_status=0
        return
    fi
    # unzip's own words go to the console; a split archive is named as such.
    if awk '{ print > "/dev/stderr" } /multi-part archive/ { split = 1 } END { exit !split }' \
        "$zip_listing"; then
        unpack_why="it is one part of a split ZIP archive; its other parts are not unpacked"
        return
    fi
    case $unpack_status in
        124) unpack_why="unpacking it stopped at the time cap of $TORMALI_TIME_CAP seconds" ;;
        50) unpack_why="it unpacks to more than the size cap of $TORMALI_SIZE_CAP allows, or the disk is full" ;;
        *) unpack_why="unzip could not unpack all of it (exit $unpack_status): locked with a password, damaged or cut short" ;;
    esac
}

# Sets the variable $1 to the real tool the setting $2 (value $3) names,
# looked up once per adapter run.
unpack_tool() {
    eval "[ -n \"\${$1-}\" ]" && return 0
    adapter_real_tool "$2" "$3" || return 1
    eval "$1=\$adapter_tool"
}
