// The command entry for hosts that pass fixed-length, blank-padded strings and
// lay their records out with naturally aligned members.
#include <stddef.h>
#include <string.h>

#include "engine.h"
#include "os.h"

namespace qmr {
namespace {

struct Slot {
    uint32_t offset, size;
};
constexpr int kSlots = 6;
// lpszZIPFile, lpszFilespec, lpszDestination, lpszReturnString,
// lpszDecryptCode, lpszExtProgTitle.
constexpr Slot kSlots110[kSlots] = {{0, 256}, {256, 256}, {512, 256}, {768, 2048}, {2816, 66}, {0, 0}};
constexpr Slot kSlots142[kSlots] = {{0, 260},     {260, 5120},  {5380, 260},
                                    {5640, 2048}, {7688, 66},   {7754, 260}};

// Blanks at the end of a field become zero bytes; the length left.
uint32_t TrimBlanks(char *field, uint32_t size) {
    uint32_t n = size;
    while (n > 0 && field[n - 1] == ' ') field[--n] = '\0';
    return n;
}

// An item record's text field that ends in something else than a blank has
// no terminator inside it; its last byte gives way, so that nothing reads
// past the field.
void Trim(char *field, uint32_t size) {
    if (size > 0 && TrimBlanks(field, size) == size) field[size - 1] = '\0';
}

constexpr uint32_t kWidestSlot = 5120;

// The string fields of one command. A slot the host filled to its last byte
// has no terminator of its own; it is read from a terminated copy, so the
// command gets the whole string and the host's slot keeps its last byte.
class SlotStrings {
public:
    ~SlotStrings() { OsFree(copies_); }
    // False when a full slot cannot be copied.
    bool Take(UNZIPCMDSTRUCT &r, char *strings, const Slot *slots, int count) {
        char *text[kSlots] = {};
        for (int i = 0; i < count; ++i) {
            char *field = strings + slots[i].offset;
            uint32_t n = TrimBlanks(field, slots[i].size);
            if (i != kReturnSlot && n == slots[i].size && !memchr(field, 0, n)) {
                if (!copies_) copies_ = static_cast<char *>(OsAllocZeroed(size_t(kSlots) * (kWidestSlot + 1)));
                if (!copies_) return false;
                char *copy = copies_ + size_t(i) * (kWidestSlot + 1);
                memcpy(copy, field, n);
                field = copy;
            }
            text[i] = field[0] ? field : nullptr;
        }
        r.lpszZIPFile = text[0];
        r.lpszFilespec = text[1];
        r.lpszDestination = text[2];
        r.lpszReturnString = strings + slots[kReturnSlot].offset;
        r.lpszDecryptCode = text[4];
        if (count > 5) r.lpszExtProgTitle = text[5];
        return true;
    }
    // A record the host keeps points at its own slots again, not at copies
    // that are gone once the command has returned.
    void PointAtSlots(UNZIPCMDSTRUCT &r, char *strings, const Slot *slots) const {
        if (!copies_) return;
        char **fields[] = {&r.lpszZIPFile, &r.lpszFilespec, &r.lpszDestination, nullptr, &r.lpszDecryptCode};
        for (int i = 0; i < 5; ++i) {
            char *copy = copies_ + size_t(i) * (kWidestSlot + 1);
            if (fields[i] && *fields[i] == copy) *fields[i] = strings + slots[i].offset;
        }
    }

private:
    static constexpr int kReturnSlot = 3;
    char *copies_ = nullptr;
};

// Offsets of the 142-byte host record that are read (the engine's own
// offsets up to wUnzipSubOptions; the host aligns the pointers after it).
enum : uint32_t {
    kHostFunction = 0x04,
    kHostIndex = 0x14,
    kHostFlagsFirst = 0x1C,
    kHostFlagsEnd = 0x3C,
    kHostReturnCount = 0x4C,
    kHostDiagnosticLog = 0x54,
    kHostCrlf = 0x58,
    kHostDecrypt = 0x5C,
    kHostSubOptions = 0x6C,
    kHostCallbackStruct = 0x70,
    kHostReserved72 = 0x74
};

// The 316-byte host item record, member by member.
struct HostField {
    uint32_t host, engine, size;
};
constexpr HostField kItemFields[] = {
    {0x000, offsetof(ZIPINFO, itemIndex), 2},   {0x004, offsetof(ZIPINFO, uncompressedSize), 4},
    {0x008, offsetof(ZIPINFO, compressedSize), 4}, {0x00C, offsetof(ZIPINFO, method), 2},
    {0x00E, offsetof(ZIPINFO, flags), 2},       {0x010, offsetof(ZIPINFO, hasPath), 2},
    {0x014, offsetof(ZIPINFO, crc), 4},         {0x018, offsetof(ZIPINFO, dateTime), 18},
    {0x02A, offsetof(ZIPINFO, fileName), 260},  {0x130, offsetof(ZIPINFO, attributes), 4},
    {0x134, offsetof(ZIPINFO, seconds), 4},     {0x138, offsetof(ZIPINFO, reserved), 4},
};

void CopyItem(ZIPINFO &info, uint8_t *host, bool toEngine) {
    uint8_t *engine = reinterpret_cast<uint8_t *>(&info);
    for (const HostField &f : kItemFields) {
        if (toEngine) {
            memcpy(engine + f.engine, host + f.host, f.size);
        } else {
            memcpy(host + f.host, engine + f.engine, f.size);
        }
    }
}

template <typename T>
T HostValue(const uint8_t *record, uint32_t offset) {
    T value;
    memcpy(&value, record + offset, sizeof value);
    return value;
}

// ---- status control windows ------------------------------------------------

enum : uint32_t {
    kWmUser = 0x400,
    kStatusSetText = kWmUser + 28,
    kStatusGetText = kWmUser + 29,
    kStatusSetPosition = kWmUser + 30,
    kStatusQuery = kWmUser + 34,
    kStatusCancelQuery = kWmUser + 36
};
constexpr uint32_t kStatusTextCapacity = 2048;

bool IsStatusControl(void *window) {
    char name[kStatusTextCapacity];
    if (!window || !OsWindowClassName(window, name, sizeof name)) return false;
    for (char *c = name; *c; ++c) *c = OsToUpper(*c);
    return strstr(name, "ZVX_VBSTATCONTROL") != nullptr;
}

// Shows the text and percentage in a status control. True when the user
// cancelled while the thread's messages were pumped at the control's request.
bool DriveStatusControl(uint32_t handle, const char *text, int32_t percent) {
    void *window = reinterpret_cast<void *>(static_cast<uintptr_t>(handle));
    if (!IsStatusControl(window)) return false;
    intptr_t wishes = OsSendWindowMessage(window, kStatusQuery, 0, 0);
    bool cancelled = (wishes & 1) && OsPumpAskingCancel(window, kStatusCancelQuery, (wishes & 2) != 0);
    char current[kStatusTextCapacity + 1] = "";
    OsSendWindowMessage(window, kStatusGetText, 0, reinterpret_cast<intptr_t>(current));
    current[kStatusTextCapacity] = '\0';
    if (!text) text = "";
    if (strcmp(current, text) != 0) {
        OsSendWindowMessage(window, kStatusSetText, 0, reinterpret_cast<intptr_t>(text));
        OsSendWindowMessage(window, kStatusSetPosition, 0, 0);
    }
    OsSendWindowMessage(window, kStatusSetPosition, static_cast<uint16_t>(percent), 0);
    OsRedrawWindow(window);
    return cancelled;
}

const UZ_STATUS_WINDOWS *WindowsOf(int32_t userData) {
    return reinterpret_cast<const UZ_STATUS_WINDOWS *>(static_cast<uintptr_t>(static_cast<uint32_t>(userData)));
}

int32_t UZ_STDCALL StatusControlMinor(const char *text, int32_t percent, int32_t userData) {
    EngineState *st = CurrentState();
    if (DriveStatusControl(WindowsOf(userData)->minorWindow, text, percent) && st) st->pipe.cancelFlag = 1;
    return 0;
}

int32_t UZ_STDCALL StatusControlMinorCancel(const char *text, int32_t percent, int32_t userData) {
    StatusControlMinor(text, percent, userData);
    EngineState *st = CurrentState();
    return st ? st->pipe.cancelFlag : 0;
}

int32_t UZ_STDCALL StatusControlMajor(const char *text, int32_t percent, int32_t userData) {
    EngineState *st = CurrentState();
    bool cancelledBefore = st && st->pipe.cancelFlag;
    bool cancelled = DriveStatusControl(WindowsOf(userData)->majorWindow, text, percent);
    return cancelledBefore || cancelled ? 1 : 0;
}

// The status callbacks for the windows the host named (0: none).
void InstallStatusControls(UNZIPCMDSTRUCT &r, const UZ_STATUS_WINDOWS *windows) {
    int32_t data = static_cast<int32_t>(reinterpret_cast<uintptr_t>(windows));
    r.lpMinorStatus = nullptr;
    r.lpMajorStatus = nullptr;
    if (windows->minorWindow) {
        r.lpMinorStatus = (r.wUnzipSubOptions & UZ_OPT_PROGRESS_CANCELS) ? StatusControlMinorCancel : StatusControlMinor;
        r.lpMinorUserData = data;
    }
    if (windows->majorWindow) {
        r.lpMajorStatus = StatusControlMajor;
        r.lpMajorUserData = data;
    }
}

int32_t Run110(UNZIPCMDSTRUCT *record, char *strings, ZIPINFO_OLD *item, const UZ_STATUS_WINDOWS *windows) {
    Trim(item->dateTime, sizeof item->dateTime);
    Trim(item->fileName, sizeof item->fileName);
    record->zInfo = item;
    SlotStrings slots;
    if (!slots.Take(*record, strings, kSlots110, 5)) return UZ_ERR_MEMORY;
    InstallStatusControls(*record, windows);
    record->lpMessageDisplay = nullptr;
    record->lpMessageDisplayData = 0;
    int32_t result = UnzipCommand(record);
    slots.PointAtSlots(*record, strings, kSlots110);
    return result;
}

int32_t Run142(uint8_t *host, char *strings, uint8_t *hostItem, const UZ_STATUS_WINDOWS *windows) {
    ZIPINFO info;
    memset(&info, 0, sizeof info);
    CopyItem(info, hostItem, true);
    Trim(info.dateTime, sizeof info.dateTime);
    Trim(info.fileName, sizeof info.fileName);

    UNZIPCMDSTRUCT r;
    memset(&r, 0, sizeof r);
    r.structSize = 142;
    r.zInfo = &info;
    SlotStrings slots;
    if (!slots.Take(r, strings, kSlots142, kSlots)) return UZ_ERR_MEMORY;
    r.function = HostValue<int32_t>(host, kHostFunction);
    r.index = HostValue<int32_t>(host, kHostIndex);
    memcpy(&r.freshenFlag, host + kHostFlagsFirst, kHostFlagsEnd - kHostFlagsFirst);
    r.returnCount = HostValue<int32_t>(host, kHostReturnCount);
    r.diagnosticLogFlag = HostValue<int32_t>(host, kHostDiagnosticLog);
    r.crlfFlag = HostValue<int32_t>(host, kHostCrlf);
    r.decryptFlag = HostValue<int32_t>(host, kHostDecrypt);
    r.wUnzipSubOptions = HostValue<uint16_t>(host, kHostSubOptions);
    r.lpCallbackStruct = HostValue<UZ_CALLBACK_STRUCT *>(host, kHostCallbackStruct);
    r.reserved72 = HostValue<int32_t>(host, kHostReserved72);
    InstallStatusControls(r, windows);

    int32_t result = UnzipCommand(&r);

    CopyItem(info, hostItem, false);
    memcpy(host + kHostReturnCount, &r.returnCount, sizeof r.returnCount);
    memcpy(host + kHostCallbackStruct, &r.lpCallbackStruct, sizeof r.lpCallbackStruct);
    memcpy(host + kHostReserved72, &r.reserved72, sizeof r.reserved72);
    return result;
}

}  // namespace
}  // namespace qmr

using namespace qmr;

extern "C" int32_t UZ_STDCALL UnzipFixedStringCommand(void *record, char *strings, void *itemRecord,
                                                      UZ_STATUS_WINDOWS *statusWindows) {
    if (!CurrentState() && !AllocThreadState()) return UZ_ERR_MEMORY;
    if (!record || !strings || !itemRecord || !statusWindows) return UZ_ERR_SYNTAX;
    CurrentState()->pipe.cancelFlag = 0;
    int32_t size;
    memcpy(&size, record, sizeof size);
    switch (size) {
        case 110:
            return Run110(static_cast<UNZIPCMDSTRUCT *>(record), strings, static_cast<ZIPINFO_OLD *>(itemRecord),
                          statusWindows);
        case 142: return Run142(static_cast<uint8_t *>(record), strings, static_cast<uint8_t *>(itemRecord), statusWindows);
        default: return UZ_ERR_SYNTAX;
    }
}
