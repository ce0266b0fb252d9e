// The message table, text lookup with the host's replacement hook, and error
// reports. Every text the engine shows or logs comes from here, so a host can
// replace any of them through message kind 13.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "engine.h"
#include "message_numbers.h"

namespace qmr {

namespace {

struct MessageEntry {
    int32_t number;
    const char *text;
};

// Numbers are unique; the order follows the number for readability only.
const MessageEntry kMessages[] = {
    {2, "Please insert the first disk of the Multi-Volume set. \nPress OK when ready or Cancel to abort.\n"},
    {3, "Please insert Disk Volume %d.  \nPress OK when ready or Cancel to abort."},
    {4, "Please insert Disk Volume %d of %d. \nPress OK when ready or Cancel to abort."},
    {5, "Volume could not be Wiped or Formatted."},
    {6, "Invalid First Disk; Try again."},
    {7, "Please insert the last disk of the Multi-Volume set. \nPress OK when ready or Cancel to abort."},
    {8, "Target Media is NON-Removable and can not be used for a Multi-Volume operation."},
    {9, "The same disk volume can not be used as both the source and destination"},
    {10, "ZIP File open error!"},
    {11, "ZIP File read error!"},
    {12, "ZIP File write error!"},
    {13, "Zorvex UnZIP Alert"},
    {14, "Zorvex UnZIP Warning"},
    // Return-code texts: code c has number c + 15.
    {15, "-"},
    {16, "-"},
    {17, "Unexpected end of zip file"},
    {18, "Zip file structure invalid"},
    {19, "Out of memory"},
    {20, "Out of memory"},
    {21, "-"},
    {22, "-"},
    {23, "-"},
    {24, "File not found"},
    {25, "-"},
    {26, "No files to test, extract, etc."},
    {27, "-"},
    {28, "-"},
    {29, "-"},
    {30, "-"},
    {31, "-"},
    {32, "-"},
    {33, "-"},
    {34, "-"},
    {35, "-"},
    {36, "-"},
    {37, "-"},
    {38, "-"},
    {39, "-"},
    {40, "Index out of bounds"},
    {41, "Multi-disk archive, not supported"},
    {42, "-"},
    {43, "Error creating output file"},
    {44, "Error opening archive"},
    {45, "-"},
    {46, "-"},
    {47, "-"},
    {48, "-"},
    {49, "-"},
    {50, "-"},
    {51, "-"},
    {52, "-"},
    {53, "-"},
    {54, "Bad CRC"},
    {55, "Application cancelled operation"},
    {56, "File skipped, encrypted"},
    {57, "File skipped, unknown compression method"},
    {58, "-"},
    {59, "Bad or missing decryption key"},
    {60, "Busy, can't re-enter now"},
    {61, "Can't extract a Volume ID item"},
    {62, "Command syntax error"},
    {63, "User cancelled this operation"},
    {64, "User skipped this operation"},
    {65, "Disk full"},
    {66, "Zorvex UnZIP Error:"},
    {67, "Zorvex UnZIP Response:"},
    {68, "%s exists, do you want to overwrite it?"},
    {69, "Zorvex UnZIP Request:"},
    {70, "%s is encrypted, and you have not provided the correct code. Go to next item (if any)?"},
    {71, "Item %d of %d"},
    {72, "Extracting: %s"},
    {73, "Testing: %s"},
    // Diagnostic log formats.
    {74, "returnCount: %d"},
    {75, "lpszReturnString:"},
    {76, "--- Zorvex UnZIP Diagnostic Log [DLL/SLL] - %s ---\r\n"},
    {77, "Function: %d \r\n"},
    {78, "lpszZIPFile: %#08lx \r\n"},
    {79, "zInfo: %#08lx \r\n"},
    {80, "lpszFilespec: %#08lx \r\n"},
    {81, "index: %d \r\n"},
    {82, "lpszDestination: %#08lx \r\n"},
    {83, "freshenFlag: %d \r\n"},
    {84, "updateFlag: %d \r\n"},
    {85, "overWriteFlag: %d \r\n"},
    {86, "quietFlag: %d \r\n"},
    {87, "testFlag: %d \r\n"},
    {88, "noDirectoryNamesFlag: %d \r\n"},
    {89, "recurseFlag: %d \r\n"},
    {90, "noDirectoryItemsFlag: %d \r\n"},
    {91, "lpMinorStatus: %#08lx \r\n"},
    {92, "lpMinorUserData: %#08lx \r\n"},
    {93, "lpMajorStatus: %#08lx \r\n"},
    {94, "lpMajorUserData: %#08lx \r\n"},
    {95, "returnCount: %d \r\n"},
    {96, "lpszReturnString: %#08lx \r\n"},
    {97, "decryptFlag: %d \r\n"},
    {98, "lpszDecryptCode: %#08lx \r\n"},
    {99, "lpMessageDisplay: %#08lx \r\n"},
    {100, "lpMessageDisplayData: %#08lx \r\n"},
    {101, "\\ZORVEX.LOG"},
    // Detail texts of error reports.
    {102, "No valid ZIP file indicated"},
    {103, "Problem reading ZIP file"},
    {104, "ZIP filename or filespec not provided"},
    {105, "ZIP filename or filespec empty"},
    {106, "UNZIP command structure not provided"},
    {107, "No more items found"},
    {108, "Problem opening ZIP file"},
    {109, "Need destination path when updating or freshening"},
    {110, "Destination path not complete"},
    {111, "Destination path must include drive letter"},
    {112, "Error allocating memory from local heap"},
    {113, "ZIP filename not provided"},
    {114, "Can't understand ZIP file, structure problem"},
    {115, "Specified index is out of range"},
    {116, "Re-entry not permitted"},
    {117, "UNZIPCMDSTRUCT Size is incorrect."},
    {118, "Can't freshen and update at the same time"},
    {119, "Decryption key not provided, or too long"},
    {120, "Destination path not provided"},
    {121, "Unknown function requested"},
    {122, "Item list not provided"},
    {123, "Index is too high"},
    {124, "Problem extracting file(s)"},
    {125, "No items match filespec"},
    {126, "You are trying to unzip from this ZIP file on top of itself, which is not permitted. \nSkipping this item..."},
    {127, "wUnzipSubOptions: %#04x \r\n"},
    {128, "%s exists and is Read Only, do you want to overwrite it?"},
    {129, "Double Quotes mismatched."},
    {130, "Index references Long File Name."},
    {131, "Inconsistent UNZIP_FILETOMEM parameters."},
    {132, "File to Memory: %s"},
    {133, "lpCallbackStruct: %#08lx \r\n"},
    {134, "pZipInfoEx: %#08lx \r\n"},
    {135, "lpszExtProgTitle: %#08lx \r\n"},
    {136, "lpRenameProc: %#08lx \r\n"},
    {137, "lpRenameUserData: %#08lx \r\n"},
    {138, "lpMemBlock: %#08lx \r\n"},
    {139, "lMemBlockSize: %ld \r\n"},
    {140, "lStartingOffset: %ld \r\n"},
    {141, "Error allocating memory from global heap"},
    {142, "Zorvex Rename Request"},
    // User log.
    {143, "\\ZUNZLOG.TXT"},
    {144, "--- Zorvex UnZIP Log - %s ---"},
    {145, "%s [Extracted]"},
    {146, "%s [Tested]"},
    {147, "%s [Memory]"},
    {148, "Version: 5.00.03 - %s  %s"},
    {149, "Memory to Memory"},
    {150, "lUnZipSubOptions2: %#08lx \r\n"},
    {151, "lMemBlockSizeH: %ld \r\n"},
    {152, "lStartingOffsetH: %ld \r\n"},
    {153, "lpRenameProcEX: %#08lx \r\n"},
    {154, "lResv7: %#08lx \r\n"},
    {155, "lResv8: %#08lx \r\n"},
    {0, ""},
};

// printf reads a format byte by byte, so this walk does too, unlike the walks
// over names: a trail byte equal to '%' starts a conversion for printf.
// The next conversion of a format from p on ("%%" is a plain percent sign):
// where it starts and its length, or null when none is left.
const char *NextConversion(const char *p, size_t *length) {
    for (; *p; ++p) {
        if (*p != '%') continue;
        if (p[1] == '%') {
            ++p;
            continue;
        }
        const char *q = p + 1;
        // Flags, width, precision, argument position and length modifiers.
        while (*q && strchr("-+ #0'123456789.*$hlLqjztIw", *q)) ++q;
        if (*q) ++q;  // the conversion itself
        *length = static_cast<size_t>(q - p);
        return p;
    }
    return nullptr;
}

// The engine formats its arguments with some texts of the table, and a host
// may replace any text: the replacement may say something else, but must
// convert the same arguments the same way, or printf would read arguments
// that are not there, or write through "%n".
bool SameConversions(const char *original, const char *replacement) {
    size_t a = 0, b = 0;
    const char *p = NextConversion(original, &a);
    const char *q = NextConversion(replacement, &b);
    while (p && q) {
        if (a != b || memcmp(p, q, a) != 0) return false;
        p = NextConversion(p + a, &a);
        q = NextConversion(q + b, &b);
    }
    return !p && !q;
}

}  // namespace

int32_t MessageTableSize() { return static_cast<int32_t>(sizeof(kMessages) / sizeof(kMessages[0])) - 1; }

const char *FirstConversion(const char *format, size_t *length) {
    return format ? NextConversion(format, length) : nullptr;
}

char *LookupText(int32_t number, int32_t slot) {
    EngineState *st = CurrentState();
    if (!st) return nullptr;
    if (slot < 0) slot = 0;
    if (slot > 2) slot = 2;
    ReentryBuffers *own = st->msg.reentry;
    char *out = own ? own->slots[slot] : st->msg.slots[slot];
    char *scratch = own ? own->hostScratch : st->msg.hostScratch;
    out[0] = '\0';

    const MessageEntry *found = nullptr;
    for (const MessageEntry *e = kMessages;; ++e) {
        if (e->number == number) {
            found = e;
            break;
        }
        if (e->number == 0) break;
    }
    if (!found) return out;
    CopyText(out, found->text, 2047);

    if (st->cmd.messageDisplay) {
        scratch[0] = '\0';
        // The host may rewrite the slot in place; whatever it leaves is the
        // text, unless it would format other arguments than ours.
        st->cmd.messageDisplay(UZ_MSG_TEXT_LOOKUP, 0, number, 0, out, scratch, st->cmd.messageDisplayData);
        out[kTextSlotSize - 1] = '\0';
        if (!SameConversions(found->text, out)) CopyText(out, found->text, 2047);
    }
    return out;
}

void FormatLine(char *out, const char *format, ...) {
    va_list args;
    va_start(args, format);
    int n = vsnprintf(out, kLineCapacity, format, args);
    va_end(args);
    if (n < 0) out[0] = '\0';
}

void ReportError(int32_t code, const char *detail, int32_t quiet) {
    EngineState *st = CurrentState();
    if (!st) return;
    // Copy the detail first: it usually lives in slot 2, which stays untouched
    // here, but a host hook on the lookups below could rewrite any slot.
    char detailCopy[kTextSlotSize];
    CopyText(detailCopy, detail, sizeof detailCopy);
    const char *title = LookupText(kTitleError, 0);
    const char *codeText = LookupText(CodeText(code), 1);
    char line[kLineCapacity];
    if (detailCopy[0]) {
        FormatLine(line, "%s %s (%s)\n", title, codeText, detailCopy);
    } else {
        FormatLine(line, "%s %s \n", title, codeText);
    }
    LogDiagnosticLine(line);
    if (quiet == 0) DisplayMessage(UZ_MSG_ERROR_REPORT, 0, code, 0, line);
}

void ReportErrorText(int32_t code, int32_t detailNumber, int32_t quiet) {
    const char *detail = LookupText(detailNumber, 2);
    ReportError(code, detail, quiet);
}

namespace {

struct Refusal {
    EngineState *st;
    int32_t quiet;
};

int32_t ReportRefusal(void *context) {
    ReportErrorText(UZ_ERR_BUSY, kDetailReentry, static_cast<Refusal *>(context)->quiet);
    return 0;
}

// The buffers live on the refusing call's stack: once it is gone, whether by
// a return or by an exception that the host catches in its own callback, the
// running command's buffers are the ones to use again.
void DropReentryBuffers(void *context) { static_cast<Refusal *>(context)->st->msg.reentry = nullptr; }

}  // namespace

int32_t RefuseReentry(int32_t quiet) {
    EngineState *st = CurrentState();
    // A host that calls again from the callbacks of this very report is
    // refused without a report of its own, or the reports would never end.
    if (!st || st->msg.reentry) return UZ_ERR_BUSY;
    ReentryBuffers own;
    st->msg.reentry = &own;
    Refusal refusal = {st, quiet};
    OsRunUnwindAware(ReportRefusal, &refusal, DropReentryBuffers);
    st->msg.reentry = nullptr;
    return UZ_ERR_BUSY;
}

}  // namespace qmr
