#!/usr/bin/env bash
# The command-line host on a split archive given by its .zip part: every item
# comes out with its listed hash; with a part moved away it fails, and with
# --ask it asks for that part on the console and reads the path typed.
#   host_split.sh <emulator> <qmrunzip_host.exe> <shared fixtures folder> <scratch folder>
set -u
emulator=$1 host=$2 fixtures=$3 scratch=$4
rm -rf "$scratch"; mkdir -p "$scratch"
cp "$fixtures"/archives/split-infozip.* "$scratch"/
chmod u+w "$scratch"/*
fail=0 passed=0 failed=0
check() { # name condition...
    local name=$1; shift
    if "$@"; then echo "ok   $name"; passed=$((passed + 1)); else echo "FAIL $name"; fail=1; failed=$((failed + 1)); fi
}
hashes_match() { # folder
    local ok=0
    while IFS=$'\t' read -r archive entry _ _ _ sha _; do
        [ "$archive" = split-infozip.zip ] || continue
        [ "$(sha256sum < "$1/$entry" 2>/dev/null | cut -d' ' -f1)" = "$sha" ] || ok=1
    done < "$fixtures/archives/expected.tsv"
    return $ok
}
run() { "$emulator" "$host" "$@" 2>&1; }
win() { echo "Z:$1"; }

run extract "$(win "$scratch/split-infozip.zip")" "$(win "$scratch/all")" -o < /dev/null > "$scratch/all.log"
check "every item of the set" hashes_match "$scratch/all"

mv "$scratch/split-infozip.z02" "$scratch/moved.bin"
run extract "$(win "$scratch/split-infozip.zip")" "$(win "$scratch/missing")" -o < /dev/null > "$scratch/missing.log"
check "a missing part fails" grep -q "result 39" "$scratch/missing.log"

win "$scratch/moved.bin" | run extract "$(win "$scratch/split-infozip.zip")" "$(win "$scratch/asked")" -o --ask \
    > "$scratch/asked.log"
check "--ask asks for the missing part" grep -q "Part 2 of 5 .* is missing" "$scratch/asked.log"
check "--ask reads it from the path typed" hashes_match "$scratch/asked"

run extract "$(win "$scratch/split-infozip.zip")" "$(win "$scratch/cancelled")" -o --ask < /dev/null \
    > "$scratch/cancelled.log"
check "--ask with no answer cancels" grep -q "result 48" "$scratch/cancelled.log"

echo "$passed passed, $failed failed"
exit $fail
