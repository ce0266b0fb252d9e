#!/usr/bin/env python3
"""Seed corpora for the legacy fuzz targets (fuzz/legacy_fuzz.cpp) from the
shared fixture archives: every unencrypted shrunk, reduced or imploded item
becomes one seed, its stored bytes behind the harness's control byte and
declared size, in <out>/unshrink, <out>/unreduce and <out>/explode.

Usage: legacy_fuzz_seeds.py <shared fixtures folder> <out folder>
"""
import os
import struct
import sys
import zipfile

TARGETS = {1: "unshrink", 2: "unreduce", 3: "unreduce", 4: "unreduce", 5: "unreduce", 6: "explode"}


def stored_bytes(path, info):
    with open(path, "rb") as f:
        f.seek(info.header_offset)
        header = f.read(30)
        name_length, extra_length = struct.unpack("<HH", header[26:30])
        f.seek(info.header_offset + 30 + name_length + extra_length)
        return f.read(info.compress_size)


def main():
    shared, out = sys.argv[1], sys.argv[2]
    archives = os.path.join(shared, "archives")
    count = 0
    for name in sorted(os.listdir(archives)):
        if not name.endswith(".zip"):
            continue
        path = os.path.join(archives, name)
        try:
            infos = zipfile.ZipFile(path).infolist()
        except zipfile.BadZipFile:
            continue
        for info in infos:
            target = TARGETS.get(info.compress_type)
            if target is None or info.flag_bits & 1:
                continue
            if target == "unreduce":
                variant = info.compress_type - 2
            elif target == "explode":
                variant = (info.flag_bits >> 1) & 3
            else:
                variant = 0
            control = bytes([variant << 1]) + struct.pack("<I", min(info.file_size, 0xFFFFFF))[:3]
            folder = os.path.join(out, target)
            os.makedirs(folder, exist_ok=True)
            seed = "%s-%s" % (name[:-4], info.filename.replace("/", "_"))
            with open(os.path.join(folder, seed), "wb") as f:
                f.write(control + stored_bytes(path, info))
            count += 1
    print("%d seeds in %s" % (count, out))


if __name__ == "__main__":
    main()
