#!/usr/bin/env python3
"""Checks the host program's cat and stream commands against expected.tsv.

usage: host_commands_check.py <fixtures archives folder> <command to run the host...>
Under Wine the command is "wine path/qmrunzip_host.exe"; archive paths are
passed as Z: paths.
"""
import hashlib
import os
import struct
import subprocess
import sys

ARCHIVES = ["m0-stored-own.zip", "m8-deflate-infozip-9.zip", "m9-deflate64-7z.zip"]


def host_path(path):
    return "Z:" + path.replace("/", "\\") if os.name != "nt" else path


def item_streams(data):
    """Each item as the stream command reads it: record, then compressed data."""
    end = data.rfind(b"PK\x05\x06")
    count, = struct.unpack("<H", data[end + 10:end + 12])
    at, = struct.unpack("<I", data[end + 16:end + 20])
    out = b""
    for _ in range(count):
        nl, el, cl = struct.unpack("<HHH", data[at + 28:at + 34])
        size, = struct.unpack("<I", data[at + 20:at + 24])
        local, = struct.unpack("<I", data[at + 42:at + 46])
        ln, le = struct.unpack("<HH", data[local + 26:local + 30])
        record = 46 + nl + el + cl
        start = local + 30 + ln + le
        out += data[at:at + record] + data[start:start + size]
        at += record
    return out


def main():
    folder, host = sys.argv[1], sys.argv[2:]
    failures = 0
    expected = {}
    with open(os.path.join(folder, "expected.tsv"), encoding="utf-8") as f:
        for line in f.read().splitlines()[1:]:
            cells = line.split("\t")
            expected.setdefault(cells[0], []).append((cells[1], cells[5]))
    for name in ARCHIVES:
        path = os.path.join(folder, name)
        contents = b""
        for entry, sha in expected[name]:
            if entry.endswith("/"):
                continue
            # Standard input closed: a prompt answers at once instead of waiting.
            got = subprocess.run(host + ["cat", host_path(path), entry], capture_output=True,
                                 stdin=subprocess.DEVNULL, timeout=60)
            if got.returncode != 0 or hashlib.sha256(got.stdout).hexdigest() != sha:
                print(f"cat {name} {entry}: result {got.returncode}, {len(got.stdout)} bytes")
                failures += 1
            contents += got.stdout
        with open(path, "rb") as f:
            stream = item_streams(f.read())
        got = subprocess.run(host + ["stream"], input=stream, capture_output=True, timeout=60)
        if got.returncode != 0 or got.stdout != contents:
            print(f"stream {name}: result {got.returncode}, {len(got.stdout)} of {len(contents)} bytes")
            failures += 1
    print("ok" if failures == 0 else f"{failures} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
