#include "reading_support.h"

#include <string.h>

namespace readtest {

Item FromRecord(const ZIPINFOEX &e) {
    Item i;
    i.index = e.itemIndex;
    i.name = e.fileName;
    i.uncompressed = static_cast<uint64_t>(e.uncompressedSizeHigh) << 32 | e.uncompressedSizeLow;
    i.compressed = static_cast<uint64_t>(e.compressedSizeHigh) << 32 | e.compressedSizeLow;
    i.crc = e.crc;
    i.attributes = e.attributes;
    i.method = e.method;
    i.flags = e.flags;
    i.hasPath = e.hasPath;
    i.dateTime = e.dateTime;
    i.seconds = e.seconds;
    i.versionMadeBy = e.versionMadeBy;
    i.versionNeeded = e.versionNeeded;
    return i;
}

namespace {

// Records point at their strings; tests often pass temporaries, so the
// strings live here for a while.
const char *Keep(const std::string &text) {
    static std::string ring[64];
    static size_t next = 0;
    std::string &slot = ring[next++ % 64];
    slot = text;
    return slot.c_str();
}

}  // namespace

UNZIPCMDSTRUCT Record(int32_t function, const std::string &archive, const Options &o) {
    UNZIPCMDSTRUCT r;
    memset(&r, 0, sizeof r);
    r.structSize = 170;
    r.function = function;
    r.lpszZIPFile = const_cast<char *>(Keep(archive));
    r.quietFlag = 1;
    r.index = -1;
    r.wUnzipSubOptions = o.sub;
    r.recurseFlag = o.recurse;
    r.noDirectoryItemsFlag = o.noDirectoryItems;
    r.freshenFlag = o.freshen;
    r.updateFlag = o.update;
    r.noDirectoryNamesFlag = o.noDirectoryNames;
    if (!o.destination.empty()) r.lpszDestination = const_cast<char *>(Keep(o.destination));
    return r;
}

Count CountItems(const std::string &archive, const Options &o) {
    UNZIPCMDSTRUCT r = Record(UZ_FN_COUNT_ITEMS, archive, o);
    int32_t result = UnzipCommand(&r);
    return {result, r.returnCount};
}

Walk ListAll(const std::string &archive, const Options &o) {
    Walk w;
    Count c = CountItems(archive, o);
    w.countResult = c.result;
    w.count = c.count;
    for (int guard = 0; guard < 1000000; ++guard) {
        ZIPINFOEX e;
        memset(&e, 0, sizeof e);
        UNZIPCMDSTRUCT r = Record(UZ_FN_NEXT_ITEM, archive, o);
        r.pZipInfoEx = &e;
        int32_t result = UnzipCommand(&r);
        if (result != UZ_OK) {
            w.endResult = result;
            break;
        }
        w.items.push_back(FromRecord(e));
    }
    return w;
}

Selection SelectAll(const std::string &archive, const char *spec, const Options &o) {
    Selection s;
    UNZIPCMDSTRUCT c = Record(UZ_FN_COUNT_SELECTED, archive, o);
    c.lpszFilespec = const_cast<char *>(spec);
    s.countResult = UnzipCommand(&c);
    s.count = c.returnCount;
    for (int guard = 0; guard < 1000000; ++guard) {
        ZIPINFOEX e;
        memset(&e, 0, sizeof e);
        UNZIPCMDSTRUCT r = Record(UZ_FN_NEXT_SELECTED, archive, o);
        r.lpszFilespec = const_cast<char *>(spec);
        r.pZipInfoEx = &e;
        int32_t result = UnzipCommand(&r);
        if (result != UZ_OK) {
            s.endResult = result;
            break;
        }
        s.names.push_back(e.fileName);
    }
    return s;
}

int32_t ItemAt(const std::string &archive, int32_t index, Item *out, const Options &o) {
    ZIPINFOEX e;
    memset(&e, 0, sizeof e);
    UNZIPCMDSTRUCT r = Record(UZ_FN_ITEM_AT_INDEX, archive, o);
    r.index = index;
    r.pZipInfoEx = &e;
    int32_t result = UnzipCommand(&r);
    if (result == UZ_OK && out) *out = FromRecord(e);
    return result;
}

namespace {

int32_t UZ_STDCALL RefuseEverything(int32_t kind, int32_t buttons, int32_t first, int32_t second, char *text,
                                    char *title, int32_t userData) {
    // Cancel fits every question the reading commands ask; reports take OK.
    return (buttons & 15) == 0 ? 1 : 2;
}

}  // namespace

void ExerciseReading(const std::string &archive, uint16_t options, int walkLimit) {
    Options o;
    o.sub = options;
    auto run = [&](UNZIPCMDSTRUCT &r) {
        r.lpMessageDisplay = RefuseEverything;
        return UnzipCommand(&r);
    };
    UNZIPCMDSTRUCT r = Record(UZ_FN_COUNT_ITEMS, archive, o);
    run(r);
    int32_t count = r.returnCount;
    for (int i = 0; i < walkLimit; ++i) {
        ZIPINFOEX e;
        r = Record(UZ_FN_NEXT_ITEM, archive, o);
        r.pZipInfoEx = &e;
        if (run(r) != UZ_OK) break;
    }
    ZIPINFO info;
    for (int i = 0; i < 2; ++i) {
        r = Record(UZ_FN_NEXT_ITEM, archive, o);
        r.zInfo = &info;
        if (run(r) != UZ_OK) break;
    }
    r = Record(UZ_FN_COMMENT_LENGTH, archive, o);
    run(r);
    std::string comment(70000, '\0');
    r = Record(UZ_FN_GET_COMMENT, archive, o);
    r.returnCount = 65535;
    r.lpszReturnString = &comment[0];
    run(r);
    for (int32_t index : {0, 1, count - 1, count, -1}) {
        ZIPINFOEX e;
        r = Record(UZ_FN_ITEM_AT_INDEX, archive, o);
        r.index = index;
        r.pZipInfoEx = &e;
        run(r);
    }
    Options recurse = o;
    recurse.recurse = true;
    r = Record(UZ_FN_COUNT_SELECTED, archive, recurse);
    r.lpszFilespec = const_cast<char *>("*.* \"A\\*.?\"");
    run(r);
    for (int i = 0; i < 3; ++i) {
        ZIPINFOEX e;
        r = Record(UZ_FN_NEXT_SELECTED, archive, recurse);
        r.lpszFilespec = const_cast<char *>("*.*");
        r.pZipInfoEx = &e;
        if (run(r) != UZ_OK) break;
    }
}

}  // namespace readtest
