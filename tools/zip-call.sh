# shellcheck shell=sh
# The door's ZIP call "NAME [-switches] ARCHIVE [DIRECTORY]", shared by the
# adapters pkunzip and unpack, read and handed to the test chain's
# tormali-unpack. Sourced after adapter-lib.sh, with adapter_name set.
# POSIX sh only.

adapter_load_config || exit 3

# Switches first (the door sends -q-; nothing needs them), then the
# archive, then the directory to extract into.
archive=
dest=
have_archive=
switches_done=
for arg do
    if [ -z "$switches_done" ]; then
        case $arg in
            --) switches_done=yes; continue ;;
            -*) continue ;;
        esac
    fi
    switches_done=yes
    if [ -z "$have_archive" ]; then
        archive=$arg
        have_archive=yes
    elif [ -z "$dest" ]; then
        dest=$arg
    else
        adapter_say "only an archive and a directory are understood, not: $arg"
        exit 3
    fi
done
if [ -z "$archive" ]; then
    # shellcheck disable=SC2154 # the adapter sets it before it sources this file
    adapter_say "usage: $adapter_name [-switches] ARCHIVE [DIRECTORY]"
    exit 3
fi
[ -n "$dest" ] || dest=.
adapter_unpack "$archive" "$dest" 3
