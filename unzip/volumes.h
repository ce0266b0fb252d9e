// Drives and volumes of archives that span several files or disks.
//
// Split parts are found by name (name.z01 ... name.z99, name.100 ..., the
// last part name.zip); disks of a set on a removable drive are asked for and
// must carry the label "PKBACK# nnn". Pieces cut from one archive at byte
// counts (name.zip.001, .002, ...) are not split parts: each is read as the
// single archive it claims to be, which fails as a damaged archive (3) and
// asks for no volume.
#pragma once
#include <stdint.h>

namespace qmr {

// Nobody can refuse some requests (split parts without a message callback),
// and a callback may accept forever: a request for one volume is made at most
// this many times in a row when what it brings fails its checks (no file, no
// bytes, a wrong label, a file already read), and no set has more volumes than
// kMaxVolumes. Then the request counts as refused: 48 where a refusal ends
// the command, and for an item's data that goes on, the end of its data (the
// item fails its CRC check).
const int kMaxVolumeAttempts = 8;
const int32_t kMaxVolumes = 65536;

// Drive number 1 (A) to 26 (Z) named by the path's letter; the current drive
// for anything else (no colon, a colon at the start or not followed by a
// separator, a network path). 0 stands for the current drive when it has no
// letter.
int32_t DriveOfPath(const char *path);
// 1 when the drive (0 = current, 1 = A) is removable or a CD-ROM drive, or
// when the command counts every drive as removable; else 0.
int32_t IsRemovableDrive(int32_t drive);

// 1 when both paths lie on the same drive letter or the same network share.
int32_t IsSameVolume(const char *p1, const char *p2);

// Whether the disk at `path` may serve as volume v (1-based) of the set:
// split parts and commands that accept any disk take every one; otherwise a
// removable drive whose label reads "PKBACK# %03d" with v. 1 accept, 0 refuse.
int32_t CheckVolumeLabel(const char *path, int32_t v);

// The number (0-based) of the volume that holds the end record, which is the
// last volume of the set, or -1 when the end records do not tell.
int32_t LastVolume();

// The number of volumes a request names for a set whose last volume is `last`
// (0-based): last + 1, or 0 (not known) when the end records do not tell or
// name the largest volume number, whose count a 32-bit number cannot hold.
int32_t VolumeCount(int32_t last);

// Finds split part n (1-based; 0 = the last part, named like the archive) of
// a set of `parts` parts (-1 or 0 when not known) and makes it volumePath:
// 1 located, 2 not located or refused.
int32_t LocateSplitPart(int32_t n, int32_t parts);

// Asks for volume n (1-based; 0 = the last one) of `parts` (-1 or 0 when not
// known): for split parts through LocateSplitPart, else with a prompt. True
// when the request was accepted.
bool RequestVolume(int32_t n, int32_t parts);

// The request for the volume on which an item's data goes on: always the short
// prompt (the total is not shown). 1 accepted, 2 cancelled, 0 refused or not
// found.
int32_t RequestNextVolume(int32_t n, int32_t parts);

}  // namespace qmr
