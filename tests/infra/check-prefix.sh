#!/usr/bin/env bash
# The prefix's shell folders (Documents, Desktop, ...) must be plain folders inside the
# prefix: a new prefix links them to $HOME, and a test writing "My Documents" would
# then write into a real home folder.
set -u
prefix=$1
users=$prefix/drive_c/users
[ -d "$users" ] || { echo "FAIL: no prefix at $prefix"; exit 1; }
status=0
checked=0
for dir in "$users"/*/*; do
    [ -e "$dir" ] || [ -L "$dir" ] || continue
    checked=$((checked + 1))
    if [ -L "$dir" ]; then
        echo "FAIL: ${dir#$prefix/} links to $(readlink "$dir")"
        status=1
    fi
done
for name in Documents Desktop Downloads; do
    found=$(find "$users" -mindepth 2 -maxdepth 2 -name "$name" -type d | grep -v /Public/ | head -n 1)
    [ -n "$found" ] || { echo "FAIL: no $name folder in $users"; status=1; }
done
echo "checked $checked shell folders under $users"
exit $status
