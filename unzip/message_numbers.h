// Names for the numbers of the message table (messages.cpp), for code that
// looks texts up or reports with a detail text. The table itself keeps the
// numbers: they are what hosts see in kind-13 lookups and may replace.
#pragma once
#include <stdint.h>

namespace qmr {

// The text of return code c is message c + kCodeTextOffset.
constexpr int32_t kCodeTextOffset = 15;
constexpr int32_t CodeText(int32_t code) { return code + kCodeTextOffset; }

enum MessageNumber : int32_t {
    // Volume prompts and alerts.
    kTextFirstDisk = 2,
    kTextDiskVolume = 3,             // %d
    kTextDiskVolumeOf = 4,           // %d %d
    kTextNotWiped = 5,               // kept in the table, never looked up
    kTextInvalidFirstDisk = 6,
    kTextLastDisk = 7,
    kTextNonRemovable = 8,
    kTextSameVolume = 9,
    kTextOpenError = 10,
    kTextReadError = 11,
    kTextWriteError = 12,

    // Window titles and the first words of reports.
    kTitleAlert = 13,
    kTitleWarning = 14,
    kTitleError = 66,
    kTitleResponse = 67,
    kTitleRequest = 69,
    kTitleRename = 142,

    // Prompts and progress texts.
    kTextOverwrite = 68,             // %s
    kTextEncrypted = 70,             // %s
    kTextItemProgress = 71,          // %d %d
    kTextExtracting = 72,            // %s
    kTextTesting = 73,               // %s
    kTextOverwriteReadOnly = 128,    // %s
    kTextFileToMemory = 132,         // %s

    // Diagnostic log: the response block, the dump header and the file name.
    // The dump's field lines (77 to 100, 127, 133 to 140, 150 to 155) are
    // listed with their record fields in logs.cpp.
    kLogReturnCount = 74,            // %d
    kLogReturnString = 75,
    kLogDumpHeader = 76,             // %s
    kLogDiagnosticFile = 101,

    // User log.
    kLogUserFile = 143,
    kLogUserHeader = 144,            // %s
    kLogExtracted = 145,             // %s
    kLogTested = 146,                // %s
    kLogMemory = 147,                // %s
    kTextVersionStamp = 148,         // %s %s
    kLogMemoryToMemory = 149,

    // Detail texts of error reports.
    kDetailNoValidZip = 102,
    kDetailReadProblem = 103,
    kDetailNoNameOrSpec = 104,
    kDetailEmptyNameOrSpec = 105,
    kDetailNoRecord = 106,
    kDetailNoMoreItems = 107,
    kDetailOpenProblem = 108,
    kDetailNeedDestination = 109,
    kDetailDestinationIncomplete = 110,
    kDetailNoDriveLetter = 111,
    kDetailLocalHeap = 112,          // never looked up
    kDetailNoArchiveName = 113,
    kDetailStructureProblem = 114,
    kDetailIndexOutOfRange = 115,
    kDetailReentry = 116,
    kDetailRecordSize = 117,
    kDetailFreshenAndUpdate = 118,
    kDetailPassword = 119,
    kDetailNoDestination = 120,
    kDetailUnknownFunction = 121,
    kDetailNoItemList = 122,
    kDetailIndexTooHigh = 123,
    kDetailExtractProblem = 124,
    kDetailNoMatch = 125,
    kDetailArchiveOnItself = 126,
    kDetailQuotesMismatched = 129,
    kDetailLongNameIndex = 130,
    kDetailMemoryParameters = 131,
    kDetailGlobalHeap = 141,         // never looked up
};

}  // namespace qmr
