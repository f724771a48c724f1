#!/bin/sh
# The tree `cmake --install` stages under DESTDIR: the door, the adapters
# beside their shared parts, adapters.conf in the system configuration
# directory and read from there, the manual pages; and a test through the
# installed door and adapters that finds the EICAR file.
. "$(dirname "$0")/installlib.sh"

stage=$work/stage
DESTDIR=$stage cmake --install "$build" --prefix /usr/local >"$work/install.out" 2>&1 ||
    { cat "$work/install.out"; exit 1; }
root=$stage/usr/local
libexec=$root/libexec/tormali
conf=$root/etc/tormali/adapters.conf

check "the door in bin/" test -x "$root/bin/tormali"
check "tormali-report in bin/" test -x "$root/bin/tormali-report"
for tool in pkunzip arj unpack scan make-eicar-db tormali-unpack tormali-scan tormali-clamd-conf; do
    check "$tool is a program in libexec/tormali" test -x "$libexec/$tool"
done
for part in adapter-lib.sh zip-call.sh; do
    check "$part beside the adapters" test -r "$libexec/$part"
done
sed 's|^TORMALI_CLAMD_CONF=.*|TORMALI_CLAMD_CONF=/usr/local/etc/tormali/clamd.conf|' "$source/tools/adapters.conf" \
    >"$work/adapters.conf"
check "adapters.conf in etc/tormali, the source tree's naming the clamd.conf beside it" \
    cmp -s "$conf" "$work/adapters.conf"
check "clamd.conf in etc/tormali, the one of the source tree" \
    cmp -s "$root/etc/tormali/clamd.conf" "$source/tools/clamd.conf"
unit=$root/lib/systemd/system/tormali-clamd.service
check "the tormali-clamd service in lib/systemd/system" test -r "$unit"
check "... runs clamd with that clamd.conf" \
    grep -qx 'ExecStart=/usr/sbin/clamd --foreground=true --config-file=/usr/local/etc/tormali/clamd.conf' "$unit"
check "tormali-clamd-conf in sbin/, a link into libexec/tormali" \
    test "$(readlink "$root/sbin/tormali-clamd-conf")" = ../libexec/tormali/tormali-clamd-conf
TORMALI_SIZE_CAP=419430400 "$root/sbin/tormali-clamd-conf" --check "$root/etc/tormali/clamd.conf" >"$work/out" 2>&1
check "... runs from there, with the caps of the environment over adapters.conf" \
    holds "$work/out" "MaxFileSize 200M -> 400M"
check "no adapters.conf beside the installed adapters" test ! -e "$libexec/adapters.conf"
for doc in guide.md connections.md adapters.md; do
    check "$doc in share/doc/tormali" cmp -s "$root/share/doc/tormali/$doc" "$source/docs/$doc"
done
for page in "$source"/docs/*.[18]; do
    name=${page##*/}
    installed=$root/share/man/man${name##*.}/$name.gz
    gzip -dc "$installed" >"$work/$name" 2>/dev/null
    check "$name installed, compressed" cmp -s "$work/$name" "$page"
    check "$name renders without warnings" renders_cleanly "$work/$name"
done
check "the copyright file in share/doc/tormali" test -s "$root/share/doc/tormali/copyright"
for example in "$source"/docs/examples/*; do
    check "${example##*/} in share/doc/tormali/examples, runnable" \
        test -x "$root/share/doc/tormali/examples/${example##*/}"
done

# The system adapters.conf is what the installed adapters read, over one
# beside them, and the environment wins over both. A time cap that is no
# number shows which file was read: the adapter names the setting and its
# value and refuses (7: its settings are wrong).
printf 'clean\n' >"$work/a.txt"
(cd "$work" && zip -q a.zip a.txt)
printf 'TORMALI_TIME_CAP=from-etc\n' >>"$conf"
"$libexec/arj" e -ja "$work/a.zip" "$work/out/" '*.*' >/dev/null 2>"$work/err"
check "the system adapters.conf is read" holds "$work/err" "TORMALI_TIME_CAP is not a number of seconds: from-etc"
printf 'TORMALI_TIME_CAP=from-beside\n' >"$libexec/adapters.conf"
"$libexec/arj" e -ja "$work/a.zip" "$work/out/" '*.*' >/dev/null 2>"$work/err"
check "it wins over one beside the adapters" holds "$work/err" "from-etc"
rm -f "$libexec/adapters.conf"
mkdir -p "$work/unpacked"
TORMALI_TIME_CAP=30 "$libexec/pkunzip" -q- "$work/a.zip" "$work/unpacked" >/dev/null 2>"$work/err"
check "the environment wins over it" cmp -s "$work/unpacked/a.txt" "$work/a.txt"
cp "$source/tools/adapters.conf" "$conf"

# The installed door and adapters, reached along PATH from a node.
node=$work/node
make_local_node "$node" "$libexec/make-eicar-db" || exit 1
status=$(run_local_test "$node" "$root/bin/tormali" EICAR.ZIP "$libexec")
check "EICAR.ZIP: errorlevel 0" test "$status" = 0
check "EICAR.ZIP: the virus found" holds "$node/transcript.txt" "SCAN has detected one or more viruses in this ZIP file!"
check "EICAR.ZIP: logged" holds "$node/TORMALI.LOG" "=> VIRUS in file. <="

finish
