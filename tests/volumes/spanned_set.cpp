#include "spanned_set.h"

#include <stdio.h>

#include <algorithm>

#include "zip_builder.h"

using qmrtest::Crc32;
using qmrtest::Put16;
using qmrtest::Put32;

namespace voltest {
namespace {

// Traditional PKWARE encryption, written from the format's description.
class Encryptor {
public:
    explicit Encryptor(const std::string &password) {
        for (unsigned char c : password) Update(c);
    }
    std::string Encrypt(const std::string &plain) {
        std::string out = plain;
        for (char &ch : out) {
            uint8_t p = static_cast<uint8_t>(ch);
            ch = static_cast<char>(p ^ Stream());
            Update(p);
        }
        return out;
    }

private:
    static uint32_t CrcByte(uint32_t crc, uint8_t b) {
        crc ^= b;
        for (int i = 0; i < 8; ++i) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        return crc;
    }
    void Update(uint8_t c) {
        keys_[0] = CrcByte(keys_[0], c);
        keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1;
        keys_[2] = CrcByte(keys_[2], static_cast<uint8_t>(keys_[1] >> 24));
    }
    uint8_t Stream() const {
        uint32_t t = (keys_[2] | 2) & 0xFFFFu;
        return static_cast<uint8_t>((t * (t ^ 1)) >> 8);
    }
    uint32_t keys_[3] = {0x12345678u, 0x23456789u, 0x34567890u};
};

class Writer {
public:
    explicit Writer(size_t partSize) : partSize_(partSize) { volumes_.emplace_back(); }
    // A record that must stay whole on one volume.
    void Whole(const std::string &bytes) {
        if (!volumes_.back().empty() && volumes_.back().size() + bytes.size() > partSize_) NewVolume();
        volumes_.back() += bytes;
    }
    // Item data, cut wherever a volume is full.
    void Cut(const std::string &bytes) {
        size_t at = 0;
        while (at < bytes.size()) {
            if (volumes_.back().size() >= partSize_) NewVolume();
            size_t n = std::min(bytes.size() - at, partSize_ - volumes_.back().size());
            volumes_.back().append(bytes, at, n);
            at += n;
        }
    }
    void NewVolume() { volumes_.emplace_back(); }
    // Where the next whole record of `size` bytes will land.
    void Place(size_t size, uint32_t *disk, uint32_t *offset) const {
        bool moves = !volumes_.back().empty() && volumes_.back().size() + size > partSize_;
        *disk = static_cast<uint32_t>(volumes_.size() - (moves ? 0 : 1));
        *offset = moves ? 0 : static_cast<uint32_t>(volumes_.back().size());
    }
    std::vector<std::string> &volumes() { return volumes_; }

private:
    size_t partSize_;
    std::vector<std::string> volumes_;
};

}  // namespace

std::vector<std::string> BuildSpannedSet(const std::vector<SpanItem> &items, const SpanLayout &layout) {
    Writer w(layout.partSize);
    std::vector<std::string> central;
    for (size_t i = 0; i < items.size(); ++i) {
        const SpanItem &it = items[i];
        const bool encrypted = !it.password.empty();
        const uint32_t crc = Crc32(it.data);
        std::string stored = it.data;
        if (encrypted) {
            Encryptor e(it.password);
            std::string header(12, '\0');
            for (size_t k = 0; k < 11; ++k) header[k] = static_cast<char>((i * 31 + k * 7) & 0xFF);
            header[11] = static_cast<char>(crc >> 24);
            stored = e.Encrypt(header + it.data);
        }
        const uint16_t flags = encrypted ? 1 : 0;
        std::string local;
        Put32(local, 0x04034b50);
        Put16(local, 20);
        Put16(local, flags);
        Put16(local, 0);
        Put16(local, 0x6000);
        Put16(local, 0x5A21);
        Put32(local, crc);
        Put32(local, static_cast<uint32_t>(stored.size()));
        Put32(local, static_cast<uint32_t>(it.data.size()));
        Put16(local, static_cast<uint32_t>(it.name.size()));
        Put16(local, 0);
        local += it.name;
        uint32_t disk = 0, offset = 0;
        w.Place(local.size(), &disk, &offset);
        w.Whole(local);
        w.Cut(stored);

        std::string c;
        Put32(c, 0x02014b50);
        Put16(c, 20);
        Put16(c, 20);
        Put16(c, flags);
        Put16(c, 0);
        Put16(c, 0x6000);
        Put16(c, 0x5A21);
        Put32(c, crc);
        Put32(c, static_cast<uint32_t>(stored.size()));
        Put32(c, static_cast<uint32_t>(it.data.size()));
        Put16(c, static_cast<uint32_t>(it.name.size()));
        Put16(c, 0);
        Put16(c, 0);
        Put16(c, disk);
        Put16(c, 0);
        Put32(c, 0x20);
        Put32(c, offset);
        c += it.name;
        central.push_back(c);
    }
    if (layout.directoryOnNewVolume && !w.volumes().back().empty()) w.NewVolume();
    uint32_t directoryDisk = 0, directoryOffset = 0;
    size_t directorySize = 0;
    std::vector<uint32_t> disks;
    for (size_t i = 0; i < central.size(); ++i) {
        uint32_t disk = 0, offset = 0;
        w.Place(central[i].size(), &disk, &offset);
        if (i == 0) {
            directoryDisk = disk;
            directoryOffset = offset;
        }
        disks.push_back(disk);
        w.Whole(central[i]);
        directorySize += central[i].size();
    }
    uint32_t endDisk = 0, endOffset = 0;
    w.Place(22, &endDisk, &endOffset);
    size_t entriesHere = 0;
    for (uint32_t d : disks) entriesHere += d == endDisk;
    std::string end;
    Put32(end, 0x06054b50);
    Put16(end, endDisk);
    Put16(end, directoryDisk);
    Put16(end, static_cast<uint32_t>(entriesHere));
    Put16(end, static_cast<uint32_t>(central.size()));
    Put32(end, static_cast<uint32_t>(directorySize));
    Put32(end, directoryOffset);
    Put16(end, 0);
    w.Whole(end);
    return w.volumes();
}

std::vector<std::string> SplitPartNames(const std::string &base, size_t parts) {
    std::vector<std::string> out;
    char suffix[16];
    for (size_t n = 1; n < parts; ++n) {
        snprintf(suffix, sizeof suffix, n <= 99 ? ".z%02zu" : ".%03zu", n);
        out.push_back(base + suffix);
    }
    out.push_back(base + ".zip");
    return out;
}

std::string Noise(size_t n, uint32_t seed) {
    std::string out(n, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (char &c : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x >> 24);
    }
    return out;
}

}  // namespace voltest
