# The clamd side of the scan adapter: what the sysop's clamd.conf says, the
# client settings clamdscan is run with, and the canaries that show a daemon
# alerts, and finds EICAR in every kind of content it can be told to skip,
# before its answer is trusted. Sourced by tools/scan (and by the verdict
# benchmark), never run on its own. POSIX sh, and no command is forked here
# but to remove a cached canary set that failed: a scan runs on every test.

# Reads the clamd.conf $1 for what the adapter needs: the daemon's address
# (clamd_local_socket, or clamd_tcp_socket and the clamd_tcp_addrs lines)
# and its archive recursion limit (clamd_max_recursion, ClamAV's default 17).
clamd_read_conf() {
    clamd_local_socket= clamd_tcp_socket= clamd_tcp_addrs= clamd_max_recursion=17
    while read -r conf_key conf_value || [ -n "$conf_key" ]; do
        case $conf_key in
            LocalSocket) clamd_local_socket=$conf_value ;;
            TCPSocket) clamd_tcp_socket=$conf_value ;;
            TCPAddr) clamd_tcp_addrs="${clamd_tcp_addrs}TCPAddr $conf_value
" ;;
            MaxRecursion) adapter_is_count "$conf_value" && clamd_max_recursion=$conf_value ;;
        esac
    done <"$1"
}

# Writes the clamd.conf clamdscan itself is given ($1): the daemon's address
# only, taken from the sysop's file, so that nothing there makes the client
# skip a file. clamdscan walks the directories itself, as deep as
# MaxDirectoryRecursion says, and passes over deeper files without a word;
# when streaming it sends no more of a file than StreamMaxLength says, and
# the daemon then passes the cut file as clean. So the client descends past
# the depth cap and sends every byte: a file the daemon refuses as too long
# comes back as an error. A unix socket wins over TCP, as in clamdscan.
clamd_write_client_conf() {
    {
        if [ -n "$clamd_local_socket" ]; then
            printf 'LocalSocket %s\n' "$clamd_local_socket"
        else
            printf 'TCPSocket %s\n%s' "$clamd_tcp_socket" "$clamd_tcp_addrs"
        fi
        printf 'MaxDirectoryRecursion %s\nStreamMaxLength 4000M\n' "$((TORMALI_DEPTH_CAP + 2))"
    } >"$1"
}

# Sets le_out to the printf escapes of the number $1 as four bytes, least
# significant first, as ZIP wants them.
canary_le32() {
    le_out=
    for le_shift in 0 8 16 24; do
        le_byte=$(($1 >> le_shift & 255))
        le_out="$le_out\\$((le_byte >> 6))$((le_byte >> 3 & 7))$((le_byte & 7))"
    done
}

# Wraps canary_bytes (canary_size bytes) in a ZIP of one member named "a",
# with the general purpose flags $1 (\001\000: encrypted), stored, or with
# the method $2 (\010\000: deflated) and $3 bytes once unpacked. The CRCs
# and times are left at zero: ClamAV does not check them, and a canary that
# ever stopped alerting because of it would only make the adapter fall back
# on clamscan, never trust a daemon. Everything but the sizes is written out
# as it stands: the shell is slow at arithmetic.
canary_wrap() {
    canary_le32 "$canary_size"
    wrap_sizes=$le_out
    canary_le32 "${3:-$canary_size}"
    wrap_sizes=$wrap_sizes$le_out
    wrap_method=${2:-'\000\000'}
    canary_le32 $((31 + canary_size))
    # Local header: version 1.0, flags, method, no time, no CRC, the sizes,
    # a name of one byte and no extra field.
    wrap_head='PK\003\004\012\000'$1$wrap_method'\000\000\000\000\000\000\000\000'$wrap_sizes'\001\000\000\000a'
    # The central directory entry, then the end record: one entry of 47
    # bytes, after the local header and the data.
    wrap_tail='PK\001\002\012\000\012\000'$1$wrap_method'\000\000\000\000\000\000\000\000'$wrap_sizes
    wrap_tail=$wrap_tail'\001\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000a'
    wrap_tail=$wrap_tail'PK\005\006\000\000\000\000\001\000\001\000\057\000\000\000'$le_out'\000\000'
    canary_bytes=$wrap_head$canary_bytes$wrap_tail
    canary_size=$((canary_size + 100))
}

# Writes the two canaries into the directory $1: encrypted.zip, a ZIP whose
# member is marked encrypted, and deep.zip, a file inside more ZIPs than
# the daemon's MaxRecursion lets it open. Both hold the text $2, new on
# every scan: clamd remembers files it found clean, and a deep canary seen
# before would read clean again without being opened at all.
clamd_make_canaries() {
    # The 12 bytes an encrypted member starts with, then the member itself.
    canary_bytes="0123456789abtormali-canary$2"
    canary_size=${#canary_bytes}
    canary_wrap '\001\000'
    printf "$canary_bytes" >"$1/encrypted.zip" || return 1
    canary_bytes="tormali-canary$2"
    canary_size=${#canary_bytes}
    canary_level=0
    while [ "$canary_level" -le "$clamd_max_recursion" ]; do
        canary_wrap '\000\000'
        canary_level=$((canary_level + 1))
    done
    printf "$canary_bytes" >"$1/deep.zip"
}

# The EICAR test file, put together here so that this file is no test file
# itself, and the printable characters, to find each one's code without a
# fork.
canary_eicar='X5O!P%@AP[4\PZX54(P^)7CC)7}$EICAR'
canary_eicar=$canary_eicar'-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*'
canary_ascii=' !"#$%&'\''()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\]^_`abcdefghijklmnopqrstuvwxyz{|}~'
canary_base64_digits=ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/
canary_hex_digits=0123456789ABCDEF

# Sets codes_out to the character codes of the printable text $1, one word
# each.
canary_codes() {
    codes_out= codes_rest=$1
    while [ -n "$codes_rest" ]; do
        codes_next=${codes_rest#?}
        codes_char=${codes_rest%"$codes_next"}
        codes_rest=$codes_next
        codes_before=${canary_ascii%%"$codes_char"*}
        codes_out="$codes_out $((32 + ${#codes_before}))"
    done
}

# Sets digit_out to the digit $1 (counted from 0) of the digits $2.
canary_digit() {
    digit_rest=$2 digit_left=$1
    while [ "$digit_left" -gt 0 ]; do
        digit_rest=${digit_rest#?}
        digit_left=$((digit_left - 1))
    done
    digit_out=${digit_rest%"${digit_rest#?}"}
}

# Sets octal_out to the printf escapes of the codes $1, and hex_out to them
# as upper case hex digits.
canary_octal_hex() {
    octal_out= hex_out=
    for octal_code in $1; do
        octal_out="$octal_out\\$((octal_code >> 6))$((octal_code >> 3 & 7))$((octal_code & 7))"
        canary_digit $((octal_code >> 4)) "$canary_hex_digits"
        hex_out=$hex_out$digit_out
        canary_digit $((octal_code & 15)) "$canary_hex_digits"
        hex_out=$hex_out$digit_out
    done
}

# Sets base64_out to the codes $1 in base64, on one line.
canary_base64() {
    base64_out=
    set -- $1
    while [ $# -gt 0 ]; do
        base64_group=$(($1 << 16)) base64_count=1
        [ $# -ge 2 ] && base64_group=$((base64_group | $2 << 8)) && base64_count=2
        [ $# -ge 3 ] && base64_group=$((base64_group | $3)) && base64_count=3
        shift "$base64_count"
        for base64_shift in 18 12 6 0; do
            if [ $((18 - base64_shift)) -le $((6 * base64_count)) ]; then
                canary_digit $((base64_group >> base64_shift & 63)) "$canary_base64_digits"
                base64_out=$base64_out$digit_out
            else
                base64_out=$base64_out=
            fi
        done
    done
}

# Sets deflate_out to the printf escapes of a deflate stream of the codes
# $1 (an even number of them) in two stored blocks, and deflate_size to its
# length: unpacked it is the text, but the text never stands whole in the
# carrier, so no signature finds it there unless the scanner unpacks it.
canary_deflate() {
    set -- $1
    deflate_half=$(($# / 2))
    canary_le32 $((deflate_half | (deflate_half ^ 65535) << 16))
    deflate_lengths=$le_out
    deflate_out='\000'$deflate_lengths
    while [ $# -gt "$deflate_half" ]; do
        deflate_out="$deflate_out\\$(($1 >> 6))$(($1 >> 3 & 7))$(($1 & 7))"
        shift
    done
    deflate_out=$deflate_out'\001'$deflate_lengths
    for deflate_code do
        deflate_out="$deflate_out\\$((deflate_code >> 6))$((deflate_code >> 3 & 7))$((deflate_code & 7))"
    done
    deflate_size=$((deflate_half * 2 + 10))
}

# Sets repeat_out to $1 written $2 times.
canary_repeat() {
    repeat_out= repeat_unit=$1 repeat_left=$2
    while [ "$repeat_left" -gt 0 ]; do
        [ $((repeat_left & 1)) = 1 ] && repeat_out=$repeat_out$repeat_unit
        repeat_unit=$repeat_unit$repeat_unit
        repeat_left=$((repeat_left >> 1))
    done
}

# Writes to $1 an OLE2 compound file (the container of MS Office 97-2003
# documents) of 512-byte sectors: the header, the FAT, the directory (the
# root and one stream "a" holding EICAR), the mini FAT and the mini stream.
# The stream's two 64-byte mini sectors are stored in reverse order, so the
# file never holds the text whole.
canary_write_ole2() {
    ole2_file=$1
    canary_repeat '\377' 4
    ole2_free=$repeat_out
    ole2_end='\376\377\377\377'
    ole2_zero16='\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000\000'
    canary_repeat "$ole2_free" 108
    # Signature, no CLSID, version 3.62, little endian, sectors of 2^9 and
    # mini sectors of 2^6 bytes; one FAT sector (0), the directory at 1, the
    # mini stream cut-off 4096, one mini FAT sector (2), no DIFAT sectors,
    # and the FAT named in the header's own DIFAT.
    ole2='\320\317\021\340\241\261\032\341'$ole2_zero16'\076\000\003\000\376\377\011\000\006\000'
    ole2=$ole2'\000\000\000\000\000\000\000\000\000\000\001\000\000\000\001\000\000\000\000\000\000\000'
    ole2=$ole2'\000\020\000\000\002\000\000\000\001\000\000\000'$ole2_end'\000\000\000\000\000\000\000\000'$repeat_out
    # The FAT: itself, then the ends of the directory, mini FAT and mini stream.
    canary_repeat "$ole2_free" 124
    ole2=$ole2'\375\377\377\377'$ole2_end$ole2_end$ole2_end$repeat_out
    # Directory entries: the name in UTF-16 and its length with the closing
    # NUL, the type (5 root, 2 stream), black, no siblings, the child, no
    # CLSID, state or times, the first sector and the size.
    canary_repeat '\000' 44
    ole2=$ole2'R\000o\000o\000t\000 \000E\000n\000t\000r\000y\000'$repeat_out'\026\000\005\001'$ole2_free$ole2_free
    canary_repeat '\000' 36
    ole2=$ole2'\001\000\000\000'$repeat_out'\003\000\000\000\200\000\000\000\000\000\000\000'
    canary_repeat '\000' 62
    ole2=$ole2'a\000'$repeat_out'\004\000\002\001'$ole2_free$ole2_free$ole2_free
    canary_repeat '\000' 36
    ole2=$ole2$repeat_out'\001\000\000\000\104\000\000\000\000\000\000\000'
    canary_repeat '\000' 68
    ole2_empty=$repeat_out$ole2_free$ole2_free$ole2_free
    canary_repeat '\000' 48
    ole2_empty=$ole2_empty$repeat_out
    ole2=$ole2$ole2_empty$ole2_empty
    # The mini FAT: mini sector 1 goes on at 0, which ends the stream.
    canary_repeat "$ole2_free" 126
    ole2=$ole2$ole2_end'\000\000\000\000'$repeat_out
    # The mini stream: the text's last 4 bytes, then its first 64.
    set -- $canary_eicar_codes
    ole2_first=
    while [ $# -gt 4 ]; do
        ole2_first="$ole2_first\\$(($1 >> 6))$(($1 >> 3 & 7))$(($1 & 7))"
        shift
    done
    canary_octal_hex "$*"
    canary_repeat '\000' 60
    ole2=$ole2$octal_out$repeat_out$ole2_first
    canary_repeat '\000' 384
    printf "$ole2$repeat_out" >"$ole2_file"
}

# Writes to $1 a CWS file (compressed Flash) whose body, once inflated, is
# EICAR: a zlib stream of canary_deflate with its Adler-32.
canary_write_swf() {
    adler_low=1 adler_high=0
    for adler_code in $canary_eicar_codes; do
        adler_low=$(((adler_low + adler_code) % 65521))
        adler_high=$(((adler_high + adler_low) % 65521))
    done
    canary_le32 $((adler_high << 16 | adler_low))
    # Big endian: the four bytes of le_out turned round.
    adler_bytes=
    while [ -n "$le_out" ]; do
        adler_bytes=$adler_bytes${le_out#"${le_out%????}"}
        le_out=${le_out%????}
    done
    canary_deflate "$canary_eicar_codes"
    canary_le32 $((8 + ${#canary_eicar}))
    printf "CWS\\012$le_out\\170\\001$deflate_out$adler_bytes" >"$1"
}

# The canaries that carry EICAR, one a line: the file, what it holds, and
# what the sysop sets in clamd.conf for a daemon that misses it. The first
# shows the daemon has signatures at all; the body check shows whether they
# find the text anywhere in a file, as the Flash canary needs (a database
# that finds EICAR only by its hash cannot prove ScanSWF); every other
# carrier unpacks to the exact file, which the hash alone finds.
clamd_eicar_canaries='eicar.com|the EICAR test file|no signature for it in its DatabaseDirectory
body.txt|EICAR within a file|
mail.eml|EICAR attached to a mail|ScanMail yes
doc.pdf|EICAR in a PDF|ScanPDF yes
ole2.doc|EICAR in an OLE2 (Office 97-2003) file|ScanOLE2 yes
page.html|EICAR in an HTML page|ScanHTML yes, ScanMail yes
archive.zip|EICAR in a ZIP|ScanArchive yes
word.xml|EICAR in an Office 2003 XML document|ScanXMLDOCS yes
flash.swf|EICAR in a compressed Flash file|ScanSWF yes
'
# Their file names, from the table.
clamd_eicar_names=
names_rest=$clamd_eicar_canaries
while [ -n "$names_rest" ]; do
    clamd_eicar_names="$clamd_eicar_names ${names_rest%%|*}"
    names_rest=${names_rest#*"
"}
done

# Writes the canaries that carry EICAR into the directory $1, which is
# empty. They never change: clamd remembers only files it found clean.
clamd_make_eicar_canaries() {
    canary_codes "$canary_eicar"
    canary_eicar_codes=$codes_out
    canary_octal_hex "$canary_eicar_codes"
    canary_eicar_hex=$hex_out
    canary_base64 "$canary_eicar_codes"
    printf '%s' "$canary_eicar" >"$1/eicar.com" &&
        printf 'tormali %s\n' "$canary_eicar" >"$1/body.txt" &&
        printf '%s\n' 'From: tormali@localhost' 'To: tormali@localhost' 'Subject: canary' \
            'MIME-Version: 1.0' 'Content-Type: multipart/mixed; boundary="b"' '' '--b' \
            'Content-Type: application/octet-stream' 'Content-Transfer-Encoding: base64' \
            'Content-Disposition: attachment; filename="a"' '' "$base64_out" '--b--' >"$1/mail.eml" &&
        printf '%s\n' '%PDF-1.4' '1 0 obj' "<</Length $((${#canary_eicar_hex} + 1))/Filter/ASCIIHexDecode>>" \
            'stream' "$canary_eicar_hex>" 'endstream' 'endobj' 'trailer' '<</Root 1 0 R>>' '%%EOF' >"$1/doc.pdf" &&
        printf '<html><body><img src="data:application/octet-stream;base64,%s"></body></html>\n' \
            "$base64_out" >"$1/page.html" &&
        printf '%s\n' '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>' \
            '<?mso-application progid="Word.Document"?>' \
            '<w:wordDocument xmlns:w="http://schemas.microsoft.com/office/word/2003/wordml">' \
            '<w:binData w:name="wordml://a">' "$base64_out" '</w:binData>' '<w:body/>' \
            '</w:wordDocument>' >"$1/word.xml" &&
        canary_write_ole2 "$1/ole2.doc" &&
        canary_write_swf "$1/flash.swf" || return 1
    canary_deflate "$canary_eicar_codes"
    canary_bytes=$deflate_out canary_size=$deflate_size
    canary_wrap '\000\000' '\010\000' "${#canary_eicar}"
    printf "$canary_bytes" >"$1/archive.zip"
}

# The canary set's version: a set cached, or a trust noted, for another set
# is not used.
clamd_canary_version=2

# Sets clamd_eicar_dir to the physical path (as clamdscan prints it) of a
# directory holding the EICAR canaries, and clamd_eicar_cached when it is
# the set kept in the private cache, made there once; without a cache they
# are made afresh in the scratch directory $1.
clamd_eicar_canary_dir() {
    clamd_eicar_dir= clamd_eicar_cached=
    if [ -n "$clamd_cache" ] || clamd_open_cache; then
        set_dir=$clamd_cache/canaries.$clamd_canary_version
        set_missing=
        for set_name in $clamd_eicar_names; do
            [ -f "$set_dir/$set_name" ] || set_missing=yes
        done
        if [ -n "$set_missing" ] && [ ! -L "$set_dir" ]; then
            rm -rf -- "$set_dir" "$set_dir.$$"
            # Made aside and renamed into place, so no scan sees half a set.
            (umask 077 && mkdir -- "$set_dir.$$") 2>/dev/null &&
                clamd_make_eicar_canaries "$set_dir.$$" 2>/dev/null &&
                { [ -d "$set_dir" ] || mv -- "$set_dir.$$" "$set_dir"; }
            rm -rf -- "$set_dir.$$"
        fi
        if [ ! -L "$set_dir" ] && CDPATH= cd -P -- "$set_dir" 2>/dev/null; then
            clamd_eicar_dir=$PWD clamd_eicar_cached=yes
            cd -- "$OLDPWD" || return 1
            return 0
        fi
    fi
    clamd_make_eicar_canaries "$1" || return 1
    CDPATH= cd -P -- "$1" || return 1
    clamd_eicar_dir=$PWD
    cd -- "$OLDPWD"
}

# Removes the cached EICAR canaries after a daemon missed one: should a
# file of the set have been damaged, the next scan makes it anew.
clamd_drop_eicar_canaries() {
    [ -n "$clamd_eicar_cached" ] && rm -rf -- "$clamd_eicar_dir"
}

# Starts collecting the canaries' answers from the scan's report, the fresh
# canaries in the directory $1.
clamd_expect_canaries() {
    canary_fresh_dir=$1 canary_answers="
" canary_forged=
}

# Takes the report line $1 when it is a canary's answer, kept in
# canary_answers as "NAME: ANSWER" lines, and returns true. A second answer
# for the same canary is a scanned file whose name imitates one: noted in
# canary_forged, the daemon is not trusted.
clamd_take_canary_line() {
    case $1 in
        "$canary_fresh_dir/"*) canary_line=${1#"$canary_fresh_dir/"} ;;
        "$clamd_eicar_dir/"*) canary_line=${1#"$clamd_eicar_dir/"} ;;
        *) return 1 ;;
    esac
    case $canary_answers in
        *"
${canary_line%%: *}: "*) canary_forged=yes ;;
    esac
    canary_answers="$canary_answers$canary_line
"
}

# Sets canary_answer to what the daemon answered for the canary $1.
clamd_canary_answer() {
    case $canary_answers in
        *"
$1: "*)
            canary_answer=${canary_answers#*"
$1: "}
            canary_answer=${canary_answer%%"
"*}
            ;;
        *) canary_answer= ;;
    esac
}

# True when the daemon named a signature (no heuristic) for the canary $1.
clamd_canary_found() {
    clamd_canary_answer "$1"
    case $canary_answer in
        Heuristics.*) return 1 ;;
        *?" FOUND") return 0 ;;
    esac
    return 1
}

# Sets clamd_distrust to why the daemon described as $1 cannot be trusted,
# one line each, from its answers to the canaries (the clamd.conf settings
# to change), and clamd_eicar_missed when it missed one that carries EICAR;
# both empty when it passed them all. True when some canary was answered.
clamd_judge_canaries() {
    clamd_distrust= clamd_eicar_missed=
    [ "$canary_answers" = "
" ] && return 1
    [ -n "$canary_forged" ] &&
        clamd_distrust="clamd at $1: a scanned file's name imitates a canary's answer
"
    judge_rest=$clamd_eicar_canaries
    while [ -n "$judge_rest" ]; do
        judge_line=${judge_rest%%"
"*}
        judge_rest=${judge_rest#*"
"}
        judge_name=${judge_line%%|*}
        judge_what=${judge_line#*|}
        judge_settings=${judge_what#*|}
        judge_what=${judge_what%%|*}
        case $judge_name in
            body.txt)
                judge_body=
                clamd_canary_found body.txt && judge_body=yes
                continue
                ;;
            # The compressed Flash file unpacks to EICAR behind a header,
            # which only a signature for the text anywhere finds.
            flash.swf) [ -n "$judge_body" ] || continue ;;
        esac
        clamd_canary_found "$judge_name" && continue
        clamd_eicar_missed=yes
        clamd_distrust="${clamd_distrust}clamd at $1 does not find $judge_what ($judge_settings)
"
        # Without signatures for EICAR the other canaries tell nothing.
        [ "$judge_name" = eicar.com ] && return 0
    done
    # A daemon that does not open archives alerts on neither of these.
    case $clamd_distrust in
        *"(ScanArchive yes)"*) return 0 ;;
    esac
    clamd_canary_answer encrypted.zip
    case $canary_answer in
        "Heuristics.Encrypted."*" FOUND") ;;
        *) clamd_distrust="${clamd_distrust}clamd at $1 does not alert on encrypted files (AlertEncrypted yes)
" ;;
    esac
    clamd_canary_answer deep.zip
    case $canary_answer in
        "Heuristics.Limits.Exceeded."*" FOUND") ;;
        *) clamd_distrust="${clamd_distrust}clamd at $1 does not alert past its limits (AlertExceedsMax yes, MaxRecursion $clamd_max_recursion)
" ;;
    esac
    return 0
}

# Seconds a daemon that passed every canary is trusted without them.
clamd_trust_seconds=60

# Finds the user's private cache directory ($XDG_RUNTIME_DIR/tormali, else
# ~/.cache/tormali), made mode 0700 when missing, and sets clamd_cache to
# it. Fails, and nothing is cached, when there is none, or when it is a
# link, not the user's own, or open to anyone else.
clamd_open_cache() {
    clamd_cache=
    case ${XDG_RUNTIME_DIR-} in
        /?*) cache_dir=$XDG_RUNTIME_DIR/tormali ;;
        *)
            case ${HOME-} in
                /?*) cache_dir=$HOME/.cache/tormali ;;
                *) return 1 ;;
            esac
            ;;
    esac
    if [ ! -e "$cache_dir" ] && [ ! -L "$cache_dir" ]; then
        (umask 077 && mkdir -p -- "$cache_dir") 2>/dev/null || return 1
    fi
    [ -d "$cache_dir" ] && [ ! -L "$cache_dir" ] && [ -O "$cache_dir" ] || return 1
    [ "$(stat -c %a -- "$cache_dir" 2>/dev/null)" = 700 ] || return 1
    clamd_cache=$cache_dir
}

# Sets clamd_now to the seconds since the machine started.
clamd_clock() {
    clamd_now=
    read -r clamd_now _ </proc/uptime 2>/dev/null || return 1
    clamd_now=${clamd_now%%.*}
    adapter_is_count "$clamd_now"
}

# True when the daemon described by $1 (its address and the canaries it
# was sent) passed the canaries of this version less than
# clamd_trust_seconds ago, as the cache says. For a unix socket ($2) made since, the daemon has been
# started anew: its settings may have changed. Anything unexpected in the
# cache means: send the canaries.
clamd_trust_cached() {
    clamd_open_cache && clamd_clock || return 1
    trust_file=$clamd_cache/clamd-trusted
    [ -f "$trust_file" ] && [ ! -L "$trust_file" ] && [ -O "$trust_file" ] || return 1
    [ -n "$2" ] && [ "$2" -nt "$trust_file" ] && return 1
    read -r cached_time cached_key <"$trust_file" || return 1
    adapter_is_count "$cached_time" && [ "$cached_key" = "$clamd_canary_version $1" ] || return 1
    [ "$cached_time" -le "$clamd_now" ] && [ $((clamd_now - cached_time)) -lt "$clamd_trust_seconds" ]
}

# Notes in the cache that the daemon described by $1 has just passed every
# canary.
clamd_remember_trust() {
    [ -n "$clamd_cache" ] || clamd_open_cache || return 0
    clamd_clock || return 0
    printf '%s %s %s\n' "$clamd_now" "$clamd_canary_version" "$1" >"$clamd_cache/clamd-trusted" 2>/dev/null
}

# Forgets the cached trust, after the daemon failed to answer.
clamd_forget_trust() {
    [ -n "$clamd_cache" ] && : >"$clamd_cache/clamd-trusted" 2>/dev/null
}
