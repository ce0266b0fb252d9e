#!/usr/bin/env bash
# Zips the setup manager stub into the archive layouts the download flow tests serve.
#   make_archives.sh <qmrIM.exe> <output folder>
set -euo pipefail
stub=$1
out=$2
stage=$out/stage
rm -rf "$stage"
mkdir -p "$stage/qmrim" "$stage/qmrim_temp" "$stage/other"
cp "$stub" "$stage/qmrim/qmrIM.exe"
cp "$stub" "$stage/qmrim_temp/qmrIM.exe"
cp "$stub" "$stage/other/qmrIM.exe"
echo "not the setup manager" > "$stage/readme.txt"
echo "needs a password" > "$stage/aa_secret.txt"
echo "needs a password" > "$stage/zz_secret.txt"

cd "$stage"
make() { local name=$1; shift; rm -f "$out/$name"; zip -q -X "$@"; }
make qmrim_layout.zip         -r "$out/qmrim_layout.zip" qmrim
make qmrim_temp_layout.zip    -r "$out/qmrim_temp_layout.zip" qmrim_temp
make both_layouts.zip         -r "$out/both_layouts.zip" qmrim qmrim_temp
make no_program_folder.zip    -r "$out/no_program_folder.zip" other readme.txt
# Traditional encryption and no password given: the engine skips such an item.
make encrypted_last_item.zip  -r "$out/encrypted_last_item.zip" qmrim
zip -q -X -P secret "$out/encrypted_last_item.zip" zz_secret.txt
make encrypted_first_item.zip -P secret "$out/encrypted_first_item.zip" aa_secret.txt
zip -q -X -r "$out/encrypted_first_item.zip" qmrim
# Long to unpack, quick to download: a large run of zeros first, the program after it.
mkdir -p "$stage/payload"
head -c $((160 * 1024 * 1024)) /dev/zero > "$stage/payload/large.bin"
make large_payload.zip        -r "$out/large_payload.zip" payload qmrim
cd "$out"
rm -rf "$stage"
