# The clamd side of the scan adapter: what the sysop's clamd.conf says, the
# client settings clamdscan is run with, and the canaries that show a daemon
# alerts, and finds EICAR in every kind of content it can be told to skip,
# before its answer is trusted; the test chain's tormali-canaries makes
# them and judges the answers. Sourced by tools/scan (and by the verdict
# benchmark), never run on its own. POSIX sh; a daemon trusted a moment ago
# costs no process here: a scan runs on every test.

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

# The canary set's version, which names the set kept in the private cache
# and goes with a trust noted there: a set or a trust of another version is
# not used. It changes whenever the test chain's canaries do.
clamd_canary_version=2

# Makes the canaries, by the test chain's tormali-canaries: encrypted.zip
# and deep.zip holding the text $2 in the directory $1, new on every scan,
# and the set that carries EICAR, kept in the private cache (made there
# once) or else made in $1/eicar. Sets clamd_eicar_dir to that set's
# physical path (as clamdscan prints it), clamd_eicar_names to its files'
# names, and clamd_eicar_cached when it is the cache's.
clamd_make_canaries() {
    clamd_eicar_dir= clamd_eicar_cached=
    adapter_chain_program tormali-canaries || return 1
    clamd_canaries=$adapter_chain
    "$clamd_canaries" fresh "$1" "$2" "$clamd_max_recursion" || return 1
    if { [ -n "$clamd_cache" ] || clamd_open_cache; } &&
        set_dir=$clamd_cache/canaries.$clamd_canary_version &&
        clamd_eicar_names=$("$clamd_canaries" keep "$set_dir" 2>/dev/null); then
        clamd_eicar_cached=yes
    else
        set_dir=$1/eicar
        mkdir -- "$set_dir" && clamd_eicar_names=$("$clamd_canaries" eicar "$set_dir") || return 1
    fi
    CDPATH= cd -P -- "$set_dir" || return 1
    clamd_eicar_dir=$PWD
    cd -- "$OLDPWD"
}

# True when the report line $1 is a canary's answer, which the scan's own
# verdict and the console leave out: a file of the fresh canaries' directory
# $canary_fresh_dir or of the EICAR set.
clamd_is_canary_line() {
    case $1 in
        "$canary_fresh_dir/"* | "$clamd_eicar_dir/"*) return 0 ;;
    esac
    return 1
}

# Judges the daemon described as $1 by its answers to the canaries in the
# report $2. Sets clamd_distrust to why it cannot be trusted, one line each
# (the clamd.conf settings to change), and clamd_eicar_missed when it missed
# one that carries EICAR; both empty when it passed them all. False when it
# answered no canary.
clamd_judge_canaries() {
    clamd_eicar_missed=
    clamd_distrust=$("$clamd_canaries" judge "$canary_fresh_dir" "$clamd_eicar_dir" "$1" \
        "$clamd_max_recursion" <"$2")
    case $? in
        0) clamd_distrust= ;;
        1) ;;
        3) clamd_eicar_missed=yes ;;
        2) return 1 ;;
        *) clamd_distrust="clamd at $1: its answers to the canaries could not be judged" ;;
    esac
    return 0
}

# Removes the cached EICAR canaries after a daemon missed one: should a
# file of the set have been damaged, the next scan makes it anew.
clamd_drop_eicar_canaries() {
    [ -n "$clamd_eicar_cached" ] && rm -rf -- "$clamd_eicar_dir"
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
