#!/bin/sh
# The Debian package: cpack -G DEB from the build directory, its contents
# and control fields as dpkg-deb shows them, then unpacked into a scratch
# root and a test run from there.
. "$(dirname "$0")/installlib.sh"

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.out" 2>&1 ||
    { cat "$work/cpack.out"; exit 1; }
set -- "$work"/package/tormali_*.deb
check "one package made" test -f "$1"
deb=$1

field() {
    dpkg-deb -f "$deb" "$1"
}
# True when the comma-separated list $1 names the package $2.
lists() {
    printf '%s\n' "$1" | tr ',' '\n' | sed 's/^ *//; s/ .*//' | grep -qx -- "$2"
}
check "named tormali" test "$(field Package)" = tormali
check "its version from CMakeLists.txt" test "$(field Version)" = \
    "$(sed -n 's/^project(tormali VERSION \([^ ]*\) .*/\1/p' "$source/CMakeLists.txt")"
for package in unzip arj clamav libc6; do
    check "depends on $package" lists "$(field Depends)" "$package"
done
check "recommends clamav-daemon" lists "$(field Recommends)" clamav-daemon

dpkg-deb -c "$deb" | awk '{print $6}' >"$work/contents"
for path in ./usr/bin/tormali ./usr/libexec/tormali/pkunzip ./usr/libexec/tormali/arj \
    ./usr/libexec/tormali/scan ./usr/libexec/tormali/unpack ./usr/libexec/tormali/tormali-unpack ./usr/libexec/tormali/tormali-scan \
    ./usr/libexec/tormali/adapter-lib.sh ./etc/tormali/adapters.conf \
    ./usr/share/man/man1/tormali.1 ./usr/share/doc/tormali/guide.md; do
    check "holds $path" grep -qx -- "$path" "$work/contents"
done
check "nothing under /usr/local" fails_grep '^\./usr/local' "$work/contents"
dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles >"$work/conffiles"
check "adapters.conf is a conffile" grep -qx /etc/tormali/adapters.conf "$work/conffiles"

# Unpacked anywhere, the tree works where it lands: the adapters read the
# package's own etc/tormali/adapters.conf.
root=$work/root
dpkg-deb -x "$deb" "$root"
node=$work/node
make_local_node "$node" "$root/usr/libexec/tormali/make-eicar-db" || exit 1
printf 'TORMALI_TIME_CAP=30\n' >>"$root/etc/tormali/adapters.conf"
status=$(run_local_test "$node" "$root/usr/bin/tormali" CLEAN.ZIP "$root/usr/libexec/tormali")
check "CLEAN.ZIP from the unpacked package: errorlevel 0" test "$status" = 0
check "CLEAN.ZIP: no virus" holds "$node/transcript.txt" "SCAN has detected NO viruses in this ZIP file!"
status=$(run_local_test "$node" "$root/usr/bin/tormali" EICAR.ZIP "$root/usr/libexec/tormali")
check "EICAR.ZIP from the unpacked package: the virus found" \
    holds "$node/transcript.txt" "SCAN has detected one or more viruses in this ZIP file!"

finish
