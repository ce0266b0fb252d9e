#include "legacy_streams.h"

#include <gtest/gtest.h>

#include <map>

#include "engine_test_support.h"

namespace legacytest {

const std::vector<std::string> kLegacyArchives = {
    "m1-shrink.zip",           "m2-reduce1.zip",         "m3-reduce2.zip",         "m4-reduce3.zip",
    "m5-reduce4.zip",          "m6-implode-4k-lit.zip",  "m6-implode-4k-nolit.zip", "m6-implode-8k-lit.zip",
    "m6-implode-8k-nolit.zip", "legacy-all-methods.zip", "legacy-zipcrypto.zip",
};

const std::vector<FixtureItem> &LegacyFixtureItems() {
    static const std::vector<FixtureItem> items = [] {
        std::vector<FixtureItem> out;
        auto expected = dptest::LoadExpected();
        for (const std::string &archive : kLegacyArchives) {
            std::string path = qmrtest::SharedFixture("archives/" + archive);
            std::string bytes = qmrtest::ReadNativeFile(path);
            for (const dptest::ZipEntry &e : dptest::ListZip(bytes)) {
                auto it = expected.find({archive, e.name});
                if (it == expected.end()) {
                    ADD_FAILURE() << archive << " " << e.name << " is not in expected.tsv";
                    continue;
                }
                out.push_back({archive, path, it->second.sha256, it->second.password, e,
                               bytes.substr(e.dataOffset, e.compressedSize)});
            }
        }
        return out;
    }();
    return items;
}

int32_t ExtractAll(const std::string &archive, const std::string &dest, const std::string &password, bool test) {
    UNZIPCMDSTRUCT r = qmrtest::MakeRecord(170, 8, archive.c_str());
    r.lpszDestination = const_cast<char *>(dest.c_str());
    r.lpszFilespec = const_cast<char *>("*.*");
    r.recurseFlag = 1;
    r.overWriteFlag = 1;
    r.testFlag = test ? 1 : 0;
    if (!password.empty()) {
        r.decryptFlag = 1;
        r.lpszDecryptCode = const_cast<char *>(password.c_str());
    }
    return UnzipCommand(&r);
}

namespace {

void Le(std::string &out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

}  // namespace

std::string OneItemZip(const std::string &name, uint16_t method, uint16_t flags, uint32_t crc, uint32_t size,
                       const std::string &stored) {
    // From the version needed to the name length, local and central headers agree.
    auto common = [&](std::string &out) {
        Le(out, 20, 2);
        Le(out, flags, 2);
        Le(out, method, 2);
        Le(out, 0x6000, 2);
        Le(out, 0x5A21, 2);
        Le(out, crc, 4);
        Le(out, static_cast<uint32_t>(stored.size()), 4);
        Le(out, size, 4);
        Le(out, static_cast<uint32_t>(name.size()), 2);
    };
    std::string zip;
    Le(zip, 0x04034b50, 4);
    common(zip);
    Le(zip, 0, 2);  // extra
    zip += name + stored;
    const uint32_t directory = static_cast<uint32_t>(zip.size());
    Le(zip, 0x02014b50, 4);
    Le(zip, 20, 2);  // made by
    common(zip);
    Le(zip, 0, 2);     // extra
    Le(zip, 0, 2);     // comment
    Le(zip, 0, 2);     // disk
    Le(zip, 0, 2);     // internal attributes
    Le(zip, 0x20, 4);  // external attributes
    Le(zip, 0, 4);     // local header offset
    zip += name;
    const uint32_t directorySize = static_cast<uint32_t>(zip.size()) - directory;
    Le(zip, 0x06054b50, 4);
    Le(zip, 0, 4);
    Le(zip, 1, 2);
    Le(zip, 1, 2);
    Le(zip, directorySize, 4);
    Le(zip, directory, 4);
    Le(zip, 0, 2);
    return zip;
}

// ---- shrink --------------------------------------------------------------------------------

namespace {
constexpr uint32_t kCodes = 8192;
}

std::string Shrink(const std::string &data, const ShrinkOptions &options, ShrinkStats *stats) {
    dptest::BitWriter w;
    ShrinkStats s;
    if (data.empty()) return "";
    int codeSize = 9;
    std::vector<int32_t> parent(kCodes, -1);
    std::vector<uint8_t> last(kCodes, 0);
    std::vector<bool> defined(kCodes, false), freedBefore(kCodes, false);
    for (uint32_t c = 0; c < 256; ++c) defined[c] = true;
    std::map<uint32_t, uint32_t> dictionary;  // parent << 8 | byte -> code
    uint32_t nextFree = 257, lastAdded = 0;
    size_t written = 0, forced = 0;

    auto put = [&](uint32_t code) {
        while (code >= (1u << codeSize)) {
            w.Bits(256, codeSize);
            w.Bits(1, codeSize);
            ++codeSize;
        }
        w.Bits(code, codeSize);
        if (code >= 257 && freedBefore[code]) ++s.reusedCodesWritten;
        if (code >= 257 && code == lastAdded) ++s.kwkwk;
        if (codeSize > s.maxCodeSize) s.maxCodeSize = codeSize;
        ++written;
    };
    auto clear = [&] {
        w.Bits(256, codeSize);
        w.Bits(2, codeSize);
        std::vector<bool> named(kCodes, false);
        for (uint32_t c = 257; c < kCodes; ++c)
            if (defined[c] && parent[c] >= 257 && static_cast<uint32_t>(parent[c]) != c) named[parent[c]] = true;
        for (uint32_t c = 257; c < kCodes; ++c) {
            if (!defined[c] || named[c]) continue;
            dictionary.erase(static_cast<uint32_t>(parent[c]) << 8 | last[c]);
            defined[c] = false;
            freedBefore[c] = true;
        }
        nextFree = 257;
        while (nextFree < kCodes && defined[nextFree]) ++nextFree;
        lastAdded = 0;
        ++s.clears;
    };
    auto add = [&](uint32_t p, uint8_t b) {
        bool force = forced < options.clearsAfter.size() && written >= options.clearsAfter[forced];
        if (force) ++forced;
        if (force || nextFree >= kCodes) clear();
        if (nextFree >= kCodes) return;
        parent[nextFree] = static_cast<int32_t>(p);
        last[nextFree] = b;
        defined[nextFree] = true;
        dictionary[p << 8 | b] = nextFree;
        lastAdded = nextFree;
        while (nextFree < kCodes && defined[nextFree]) ++nextFree;
    };

    uint32_t current = static_cast<uint8_t>(data[0]);
    for (size_t i = 1; i < data.size(); ++i) {
        uint8_t b = static_cast<uint8_t>(data[i]);
        auto it = dictionary.find(current << 8 | b);
        if (it != dictionary.end()) {
            current = it->second;
            continue;
        }
        put(current);
        add(current, b);
        current = b;
    }
    put(current);
    if (stats) *stats = s;
    return w.Finish();
}

std::string ShrinkCodes(const std::vector<std::pair<uint32_t, int>> &codes) {
    dptest::BitWriter w;
    for (const auto &c : codes) w.Bits(c.first, static_cast<uint32_t>(c.second));
    return w.Finish();
}

// ---- reduce --------------------------------------------------------------------------------

namespace {

uint32_t IndexBits(size_t n) {
    uint32_t k = 1;
    while ((size_t(1) << k) < n) ++k;
    return k;
}

}  // namespace

ReduceWriter::ReduceWriter(uint32_t f) : factor(f) {}

void ReduceWriter::Literal(uint8_t b) {
    values.push_back(b);
    if (b == 144) values.push_back(0);
    plain.push_back(static_cast<char>(b));
}

void ReduceWriter::Match(uint32_t length, uint32_t distance) {
    const uint32_t lengthMask = 127u >> (factor - 1), shift = 8 - factor;
    const uint32_t d = distance - 1, high = d >> 8, extra = length - 3;
    values.push_back(144);
    if (extra < lengthMask) {
        EXPECT_NE(0u, high << shift | extra) << "a match of 3 within 256 bytes cannot be written";
        values.push_back(static_cast<uint8_t>(high << shift | extra));
    } else {
        values.push_back(static_cast<uint8_t>(high << shift | lengthMask));
        values.push_back(static_cast<uint8_t>(extra - lengthMask));
    }
    values.push_back(static_cast<uint8_t>(d & 0xFF));
    for (uint32_t i = 0; i < length; ++i) {
        size_t at = plain.size();
        plain.push_back(at >= distance ? plain[at - distance] : '\0');
    }
}

std::string ReduceWriter::Finish() const {
    dptest::BitWriter w;
    for (int c = 255; c >= 0; --c) {
        const std::string &set = followers[c];
        w.Bits(static_cast<uint32_t>(set.size()), 6);
        for (char b : set) w.Bits(static_cast<uint8_t>(b), 8);
    }
    uint8_t previous = 0;
    for (uint8_t v : values) {
        const std::string &set = followers[previous];
        size_t at = set.find(static_cast<char>(v));
        if (set.empty()) {
            w.Bits(v, 8);
        } else if (at != std::string::npos) {
            w.Bits(0, 1);
            w.Bits(static_cast<uint32_t>(at), IndexBits(set.size()));
        } else {
            w.Bits(1, 1);
            w.Bits(v, 8);
        }
        previous = v;
    }
    return w.Finish();
}

// ---- implode -------------------------------------------------------------------------------

ImplodeWriter::ImplodeWriter(uint16_t f)
    : literalLengths(256, 8), lengthLengths(64, 6), distanceLengths(64, 6), flags(f) {}

void ImplodeWriter::Literal(uint8_t b) {
    symbols_.push_back({true, b, 0});
    plain.push_back(static_cast<char>(b));
}

void ImplodeWriter::Match(uint32_t length, uint32_t distance) {
    symbols_.push_back({false, length, distance});
    for (uint32_t i = 0; i < length; ++i) {
        size_t at = plain.size();
        plain.push_back(at >= distance ? plain[at - distance] : '\0');
    }
}

std::string ImplodeWriter::Description(const std::vector<std::pair<uint32_t, uint32_t>> &entries) {
    std::string out(1, static_cast<char>(entries.size() - 1));
    for (const auto &e : entries) out.push_back(static_cast<char>((e.second - 1) << 4 | (e.first - 1)));
    return out;
}

namespace {

std::string Runs(const std::vector<uint8_t> &lengths) {
    std::vector<std::pair<uint32_t, uint32_t>> entries;
    for (uint8_t l : lengths) {
        if (!entries.empty() && entries.back().first == l && entries.back().second < 16) ++entries.back().second;
        else entries.push_back({l, 1});
    }
    return ImplodeWriter::Description(entries);
}

// Shannon-Fano codes are the complements of the canonical codes.
void PutCode(dptest::BitWriter &w, const std::vector<uint8_t> &lengths, uint32_t value) {
    uint32_t len = lengths.at(value);
    uint32_t canonical = dptest::CanonicalCodes(lengths)[value];
    w.Code(~canonical & ((1u << len) - 1), len);
}

}  // namespace

std::string ImplodeWriter::Finish() {
    const bool literalTree = (flags & 4) != 0;
    const uint32_t lowBits = (flags & 2) ? 7 : 6, minimum = literalTree ? 3 : 2;
    std::string out;
    if (literalTree) out += Runs(literalLengths);
    out += Runs(lengthLengths) + Runs(distanceLengths);
    dptest::BitWriter w;
    for (const Symbol &s : symbols_) {
        if (s.literal) {
            w.Bits(1, 1);
            if (literalTree) PutCode(w, literalLengths, s.a);
            else w.Bits(s.a, 8);
            continue;
        }
        w.Bits(0, 1);
        uint32_t d = s.b - 1;
        w.Bits(d & ((1u << lowBits) - 1), lowBits);
        PutCode(w, distanceLengths, d >> lowBits);
        uint32_t code = s.a - minimum;
        PutCode(w, lengthLengths, code < 63 ? code : 63);
        if (code >= 63) w.Bits(code - 63, 8);
    }
    return out + w.Finish();
}

}  // namespace legacytest
