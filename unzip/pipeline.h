// Item data pipeline and input layer: turns one item's stored bytes into its
// content. Item extraction positions the input, checks the password, creates
// the destination and then calls ExtractItemData; the decompressors fetch their
// input through ReadByte (or the bulk helpers below) and deliver through the
// output layer (output.h).
//
// What item extraction sets up before ExtractItemData (all in the thread's
// engine state):
//   arc.localHeader       method, flags, dosTime, crc (the central CRC when
//                         flag bit 3 is set), 32-bit uncompressedSize
//   arc.currentHeader     crc (the password check byte)
//   arc.itemDataHandle    positioned on the item's first stored byte (not for
//                         a command that reads through the data callback)
//   pipe.compressedLeft   stored bytes of the item, encryption header included
//   pipe.uncompressedSize 64-bit declared size
//   pipe.decryptInput     bit 0 of the central flags
//   pipe.outputHandle     the open target file in file output mode, else -1
//   ui.statusText         "Extracting: %s" and the like
//   the input and output buffers (PrepareArchive) and a ResetItemInput() call.
//
// Sequence in UnpackItem: ResetItemInput(); for an encrypted item
// CheckPassword() (a non-zero answer is the item's result); create the output
// file in file output mode; ExtractItemData().
#pragma once
#include <stdint.h>

#include "engine_state.h"

namespace qmr {

// Item results of the pipeline (message number = result + 15).
enum : int32_t {
    kItemOk = 0,
    kItemDamaged = 2,        // method reported damaged or truncated data; output stopped at its limit
    kItemStructure = 3,      // output ran past the declared size
    kItemNoState = 4,
    kItemNoMemory = 5,
    kItemBadCrc = 39,
    kItemUnknownMethod = 42,
    kItemBadPassword = 44,
    kItemCancelled = 48,
    kItemDiskFull = 50,
};

// Runs the item's decompressor, flushes, finishes the output file (file output
// mode, unless the output itself failed) and checks the CRC. Returns the item
// result. Methods 0 to 6, 8 and 9 are decoded; 7 and every number above 9
// are 42.
int32_t ExtractItemData();

// Empties the input buffer for a new item and lifts a stop of the raw-input
// inspection. Call before the item's first fetch (before CheckPassword).
void ResetItemInput();

// Reads and checks the 12-byte encryption header with the command's password:
// 0 when it fits, 44 when the password is empty or the check byte differs (also
// when the item holds fewer than 12 bytes). Later bytes are decrypted as they
// arrive.
int32_t CheckPassword();

// One stored byte of the item into the low 8 bits of *value: 8 when a byte came,
// 0 at the end of the item's data (compressed size used up, end of file, a read
// failure, the data callback's end, a refused volume, a cancel). Once the archive
// file has ended, inputExhausted is set and nothing is read again for the item.
// A decompressor that goes on fetching well past the end of data read from an
// archive file is decoding its own padding: the input layer raises cancelFlag
// to stop it, and ExtractItemData then gives 2 instead of 48.
int32_t ReadByte(uint16_t *value);

// Adds whole bytes to pipe.bitBuffer (LSB first) until pipe.bitCount is at least
// 25 or the input ends; pipe.inputExhausted is 1 after a call that added
// nothing. Always 0.
int32_t FillBits();

// Runs pipe.runningCrc over n bytes.
void UpdateCrc(const uint8_t *data, uint32_t n);

// ---- for the decompressors: the same input layer without a state lookup per
// byte, plus bulk access to what the input buffer already holds -------------

// ReadByte for a caller that holds the state: true when *value received a byte.
bool FetchByte(EngineState *st, uint8_t *value);

// Bytes of the item that the input buffer holds and that may be taken without
// a refill: min(inputLeft, compressedLeft), never negative.
inline uint32_t BufferedInput(const PipelineState &p) {
    if (p.compressedLeft <= 0) return 0;
    return static_cast<int64_t>(p.inputLeft) < p.compressedLeft ? p.inputLeft
                                                                 : static_cast<uint32_t>(p.compressedLeft);
}

// Takes n bytes (at most BufferedInput) as n fetches would.
inline void ConsumeInput(PipelineState &p, uint32_t n) {
    p.inputNext += n;
    p.inputLeft -= n;
    p.compressedLeft -= n;
}

// ---- the data callback, for the input and output layers ---------------------

// Calls the command's data callback with both positions split into their
// 32-bit halves; the output position is pipe.outputPosition unless given.
void CallData(EngineState *st, int32_t operation, uint8_t *buffer, int32_t *length, int64_t inputPos,
              int32_t *status, int64_t outputPos);
inline void CallData(EngineState *st, int32_t operation, uint8_t *buffer, int32_t *length, int64_t inputPos,
                     int32_t *status) {
    CallData(st, operation, buffer, length, inputPos, status, st->pipe.outputPosition);
}

// ---- provided by item extraction --------------------------------------------
// Closes the output file and gives it the item's time and attributes.
void FinishOutputFile();

}  // namespace qmr
