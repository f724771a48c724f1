#!/bin/sh
# What ClamAV finds by itself in each archive tests/support/make-formats
# makes, scanned as the scan adapter runs clamscan (encryption alerted on)
# with a database of MD5 signatures only: a member is found only where
# ClamAV unpacks it, never by bytes a packer left as they were. What it
# passes here, the chain must unpack itself.
. "$(dirname "$0")/testlib.sh"

formats=$(fresh_dir formats)
sh "$(dirname "$0")/../support/make-formats" "$formats" "$tools" || exit 1
md5_db=$(fresh_dir md5-db)
cp "$work/eicar/clamav/eicar.hdb" "$md5_db/"
padded=$(sigtool --md5 "$formats/padded.com" | cut -d: -f1,2)
printf '%s:Tormali.Test.Padded-File\n' "$padded" >"$md5_db/padded.hdb"

clamscan --no-summary --alert-encrypted=yes --alert-exceeds-max=yes --database="$md5_db" \
    "$formats"/eicar.* "$formats"/eicar5.rar "$formats"/padded-* "$formats"/padcrnch.arc \
    "$formats"/secret* \
    >"$work/clamscan.log" 2>&1

# Archive, and what ClamAV says of it: found (the member's MD5), locked
# (its encryption alert) or passed (OK: it did not look inside).
while read -r name said; do
    case $said in
        found) pattern=': Tormali\.Test\.[A-Za-z]*-File\.UNOFFICIAL FOUND$' ;;
        locked) pattern=': Heuristics\.Encrypted\.[A-Za-z0-9]* FOUND$' ;;
        passed) pattern=': OK$' ;;
    esac
    check "ClamAV alone: $name $said" grep -q "^$formats/$name$pattern" "$work/clamscan.log"
done <<TABLE
eicar.lzh         found
padded-lh5.lzh    found
padded-lh6.lzh    found
padded-lh7.lzh    found
eicar.arc         passed
padcrnch.arc      passed
secret.arc        passed
eicar.zoo         passed
eicar.rar         passed
eicar5.rar        passed
secret.rar        passed
secret5.rar       passed
eicar.7z          found
padded-lzma.7z    found
padded-lzma2.7z   found
padded-ppmd.7z    found
padded-bzip2.7z   passed
padded-deflate.7z passed
padded-bcj2.7z    found
secret.7z         locked
secrethdr.7z      locked
eicar.cab         found
padded-none.cab   found
padded-mszip.cab  found
eicar.tar         found
eicar.gz          found
eicar.bz2         found
eicar.xz          found
eicar.lz          passed
eicar.Z           passed
eicar.zst         passed
eicar.lz4         passed
eicar.lzo         passed
TABLE

finish
