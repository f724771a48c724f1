# The clamd side of the scan adapter: what the sysop's clamd.conf says, the
# client settings clamdscan is run with, and the two canaries that show a
# daemon alerts before its answer is trusted. Sourced by tools/scan (and by
# the verdict benchmark), never run on its own. POSIX sh, and no command is
# forked here: a scan runs on every test.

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

# Wraps canary_bytes (canary_size bytes) in a ZIP of one stored member named
# "a", with the general purpose flags $1 (\001\000: encrypted). The CRCs
# and times are left at zero: ClamAV does not check them, and a canary that
# ever stopped alerting because of it would only make the adapter fall back
# on clamscan, never trust a daemon. Everything but the sizes is written out
# as it stands: the shell is slow at arithmetic.
canary_wrap() {
    canary_le32 "$canary_size"
    wrap_sizes=$le_out$le_out
    canary_le32 $((31 + canary_size))
    # Local header: version 1.0, flags, stored, no time, no CRC, the sizes,
    # a name of one byte and no extra field.
    wrap_head='PK\003\004\012\000'$1'\000\000\000\000\000\000\000\000\000\000'$wrap_sizes'\001\000\000\000a'
    # The central directory entry, then the end record: one entry of 47
    # bytes, after the local header and the data.
    wrap_tail='PK\001\002\012\000\012\000'$1'\000\000\000\000\000\000\000\000\000\000'$wrap_sizes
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

# Seconds a daemon that alerted on both canaries is trusted without them.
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
# was sent) alerted on both canaries less than clamd_trust_seconds ago, as
# the cache says. For a unix socket ($2) made since, the daemon has been
# started anew: its settings may have changed. Anything unexpected in the
# cache means: send the canaries.
clamd_trust_cached() {
    clamd_open_cache && clamd_clock || return 1
    trust_file=$clamd_cache/clamd-trusted
    [ -f "$trust_file" ] && [ ! -L "$trust_file" ] && [ -O "$trust_file" ] || return 1
    [ -n "$2" ] && [ "$2" -nt "$trust_file" ] && return 1
    read -r cached_time cached_key <"$trust_file" || return 1
    adapter_is_count "$cached_time" && [ "$cached_key" = "$1" ] || return 1
    [ "$cached_time" -le "$clamd_now" ] && [ $((clamd_now - cached_time)) -lt "$clamd_trust_seconds" ]
}

# Notes in the cache that the daemon described by $1 has just alerted on
# both canaries.
clamd_remember_trust() {
    [ -n "$clamd_cache" ] || clamd_open_cache || return 0
    clamd_clock || return 0
    printf '%s %s\n' "$clamd_now" "$1" >"$clamd_cache/clamd-trusted" 2>/dev/null
}

# Forgets the cached trust, after the daemon failed to answer.
clamd_forget_trust() {
    [ -n "$clamd_cache" ] && : >"$clamd_cache/clamd-trusted" 2>/dev/null
}
