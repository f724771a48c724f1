#!/bin/sh
# The Debian package: cpack -G DEB from the build directory, its contents
# and control fields as dpkg-deb shows them, lintian's verdict on it, the
# package build's settings building no tests, then unpacked into a scratch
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
version=$(sed -n 's/^project(tormali VERSION \([^ ]*\) .*/\1/p' "$source/CMakeLists.txt")
# True when the version $1 is $2 with a revision of the package after it.
revision_of() {
    case $1 in
        "$2"-[0-9]*) return 0 ;;
    esac
    return 1
}
check "its version from CMakeLists.txt, with the package's revision" revision_of "$(field Version)" "$version"
# True when $1 is a name and an address in angle brackets.
names_an_address() {
    printf '%s\n' "$1" | grep -Eq '^[^<]+ <[^@ ]+@[^@ ]+\.[a-z]+>$'
}
check "a maintainer with an address" names_an_address "$(field Maintainer)"
for package in unzip arj clamav libc6; do
    check "depends on $package" lists "$(field Depends)" "$package"
done
check "recommends clamav-daemon" lists "$(field Recommends)" clamav-daemon

dpkg-deb -c "$deb" | awk '{print $6}' >"$work/contents"
for path in ./usr/bin/tormali ./usr/libexec/tormali/pkunzip ./usr/libexec/tormali/arj \
    ./usr/libexec/tormali/scan ./usr/libexec/tormali/unpack ./usr/libexec/tormali/tormali-unpack ./usr/libexec/tormali/tormali-scan \
    ./usr/libexec/tormali/adapter-lib.sh ./usr/libexec/tormali/tormali-clamd-conf ./usr/sbin/tormali-clamd-conf \
    ./etc/tormali/adapters.conf ./etc/tormali/clamd.conf ./lib/systemd/system/tormali-clamd.service \
    ./usr/share/man/man1/tormali.1.gz ./usr/share/man/man8/tormali-clamd-conf.8.gz ./usr/share/doc/tormali/guide.md \
    ./usr/share/doc/tormali/copyright ./usr/share/doc/tormali/changelog.Debian.gz; do
    check "holds $path" grep -qx -- "$path" "$work/contents"
done
check "nothing under /usr/local" fails_grep '^\./usr/local' "$work/contents"
dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles >"$work/conffiles"
for conffile in /etc/tormali/adapters.conf /etc/tormali/clamd.conf; do
    check "$conffile is a conffile" grep -qx "$conffile" "$work/conffiles"
done

# Every installed path the sysop's docs and the wrappers name is one the
# package holds; the BBS's side starts the door where the package puts it.
grep -ohE '(/usr/s?bin/tormali[a-z-]*|/usr/libexec/tormali/[A-Za-z0-9._-]*|/etc/tormali/[A-Za-z0-9._-]*|/usr/share/doc/tormali/[A-Za-z0-9._/-]*|/lib/systemd/system/tormali[A-Za-z0-9.@-]*)' \
    "$source/README.md" "$source/docs/guide.md" "$source/docs/connections.md" "$source/docs/examples/"* |
    sed 's|[./]*$||' | sort -u >"$work/named"
check "the docs name installed paths" test -s "$work/named"
while read -r path; do
    check "the docs' $path is in the package" grep -qxE -- "\.$path/?" "$work/contents"
done <"$work/named"
check "connections.md and the wrappers start the door from /usr/bin" \
    fails grep -q '/usr/local/s\{0,1\}bin/tormali\($\|[^-]\)' "$source/docs/connections.md" "$source/docs/examples/"*

# lintian: no error and no warning (what it only notes, such as the .comment
# section gcc leaves, does not count).
if command -v lintian >/dev/null 2>&1; then
    lintian --no-cfg --fail-on error,warning "$deb" >"$work/lintian.out" 2>&1
    check "lintian finds no error and no warning" test $? = 0 || cat "$work/lintian.out"
else
    check "lintian is installed (tools/install-packages)" false
fi

# The package build (the preset "package") builds no test program.
cmake --preset package -S "$source" -B "$work/package-build" >"$work/preset.out" 2>&1 ||
    cat "$work/preset.out"
cmake --build "$work/package-build" --target help >"$work/targets" 2>&1
check "the package build has the door" grep -q '\.\.\. tormali$' "$work/targets"
check "... and no tests" fails_grep '_tests$' "$work/targets"

# Unpacked anywhere, the tree works where it lands: the adapters read the
# package's own etc/tormali/adapters.conf.
root=$work/root
dpkg-deb -x "$deb" "$root"
zcat "$root/usr/share/doc/tormali/changelog.Debian.gz" >"$work/changelog"
check "the changelog's newest entry is this version" \
    grep -q "^tormali ($(field Version)) " "$work/changelog"
check "... by the package's maintainer" grep -qF -- " -- $(field Maintainer)  " "$work/changelog"
check "adapters.conf asks tormali's clamd" \
    grep -qx TORMALI_CLAMD_CONF=/etc/tormali/clamd.conf "$root/etc/tormali/adapters.conf"
check "the tormali-clamd service runs clamd with it" grep -qx \
    'ExecStart=/usr/sbin/clamd --foreground=true --config-file=/etc/tormali/clamd.conf' \
    "$root/lib/systemd/system/tormali-clamd.service"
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
