// A CP/M 2.2 directory reader for +3 disks, written for the tests from the
// on-disk format alone, to check the machine's CAT and the decoder's own
// listing against.
//
// The disk's geometry comes from the +3's geometry record in the first
// sector of cylinder 0 (byte 0 format type, 1 sidedness, 2 tracks per side,
// 3 sectors per track, 4 log2(sector size) - 7, 5 reserved tracks, 6 block
// shift log2(block / 128), 7 directory blocks). A first sector that carries no
// such record (a freshly formatted disk is all filler) means the standard
// +3 disk; CPC system (first sector ID 0x41) and data (0xC1) disks have fixed
// geometries of their own.
//
// The directory starts on the first track after the reserved ones and holds
// directory blocks x block size / 32 entries of 32 bytes: user (0xE5 free),
// name 8 and extension 3 (attribute flags in bit 7), extent low, S1, S2
// (extent high), record count, then 16 one-byte block numbers when the disk
// has fewer than 256 blocks, else 8 two-byte ones.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "media/disk/zphDskDecoder.h"

namespace zphtest {

struct CpmGeometry {
    unsigned sides = 1;
    bool alternateSides = true;   // two-sided: logical track t is cylinder t / 2, head t % 2
    unsigned tracks = 40;         // per side
    unsigned sectors = 9;
    unsigned sectorSize = 512;
    unsigned reserved = 1;
    unsigned blockSize = 1024;
    unsigned dirBlocks = 2;
    uint8_t firstId = 1;

    unsigned totalBlocks() const {
        return (sides * tracks - reserved) * sectors * sectorSize / blockSize;
    }
    bool wideBlocks() const { return totalBlocks() >= 256; }
};

struct CpmFile {
    int user = 0;
    std::string name;         // "NAME.EXT" or "NAME", attribute bits removed
    bool readOnly = false;    // T1' (bit 7 of the first extension byte)
    bool system = false;      // T2' (bit 7 of the second)
    unsigned blocks = 0;      // allocated over every extent
    unsigned records = 0;     // 128-byte records held
    unsigned kilobytes(const CpmGeometry &g) const { return blocks * g.blockSize / 1024; }
};

struct CpmDirectory {
    CpmGeometry geometry;
    std::vector<CpmFile> files;   // in the order of their first entry
    unsigned usedBlocks = 0;      // file blocks, the directory's own not included
    unsigned freeKilobytes() const {
        return (geometry.totalBlocks() - geometry.dirBlocks - usedBlocks) * geometry.blockSize / 1024;
    }
};

// Gives the bytes of the sector with ID `id` on a physical cylinder and head,
// or nothing when there is no such sector.
using CpmSectorReader = std::function<std::optional<std::vector<uint8_t>>(unsigned cylinder, unsigned head, uint8_t id)>;

// Reads the directory, or nothing when a sector it needs is missing or the
// geometry record makes no sense. `firstIdOfTrack0` is the ID of the first
// sector of cylinder 0 as stored on the disk.
inline std::optional<CpmDirectory> readCpmDirectory(const CpmSectorReader &read, uint8_t firstIdOfTrack0) {
    CpmDirectory dir;
    CpmGeometry &g = dir.geometry;
    if (firstIdOfTrack0 == 0x41) {
        g.reserved = 2;
        g.firstId = 0x41;
        g.dirBlocks = 2;
    } else if (firstIdOfTrack0 == 0xC1) {
        g.reserved = 0;
        g.firstId = 0xC1;
        g.dirBlocks = 2;
    } else {
        auto boot = read(0, 0, firstIdOfTrack0);
        if (!boot || boot->size() < 16) return std::nullopt;
        const std::vector<uint8_t> &b = *boot;
        g.firstId = firstIdOfTrack0;
        if (b[0] == 0 || b[0] == 3) {
            g.sides = (b[1] & 3) ? 2 : 1;
            g.alternateSides = (b[1] & 3) != 2;
            g.tracks = b[2];
            g.sectors = b[3];
            if (b[4] > 7 || b[6] < 1 || b[6] > 7) return std::nullopt;
            g.sectorSize = 128u << b[4];
            g.reserved = b[5];
            g.blockSize = 128u << b[6];
            g.dirBlocks = b[7];
        }
        // Any other first byte: no geometry record, the standard +3 disk.
    }
    if (g.sectors == 0 || g.tracks == 0 || g.sides * g.tracks <= g.reserved) return std::nullopt;

    // The directory's bytes, logical sector after logical sector.
    const unsigned dirBytes = g.dirBlocks * g.blockSize;
    std::vector<uint8_t> bytes;
    for (unsigned logical = 0; bytes.size() < dirBytes; ++logical) {
        const unsigned track = g.reserved + logical / g.sectors;
        unsigned cylinder = track, head = 0;
        if (g.sides == 2) {
            if (g.alternateSides) cylinder = track / 2, head = track % 2;
            else cylinder = track % g.tracks, head = track / g.tracks;
        }
        auto sector = read(cylinder, head, uint8_t(g.firstId + logical % g.sectors));
        if (!sector || sector->size() < g.sectorSize) return std::nullopt;
        bytes.insert(bytes.end(), sector->begin(), sector->begin() + g.sectorSize);
    }

    std::map<std::tuple<int, std::string>, size_t> byName;
    for (size_t e = 0; e + 32 <= dirBytes; e += 32) {
        const uint8_t *entry = &bytes[e];
        if (entry[0] > 15) continue;
        std::string name, ext;
        for (int i = 1; i <= 8; ++i) name += char(entry[i] & 0x7F);
        for (int i = 9; i <= 11; ++i) ext += char(entry[i] & 0x7F);
        while (!name.empty() && name.back() == ' ') name.pop_back();
        while (!ext.empty() && ext.back() == ' ') ext.pop_back();
        const std::string full = ext.empty() ? name : name + "." + ext;
        unsigned blocks = 0;
        if (g.wideBlocks()) {
            for (int i = 16; i < 32; i += 2) blocks += (entry[i] | entry[i + 1] << 8) != 0;
        } else {
            for (int i = 16; i < 32; ++i) blocks += entry[i] != 0;
        }
        // Records: each extent holds 128 records (16 K); the entry of extent
        // number x holds the file's records up to x and its record count.
        const unsigned extentsPerEntry = g.wideBlocks() ? g.blockSize * 8 / 16384 : g.blockSize * 16 / 16384;
        const unsigned extent = (entry[12] & 0x1F) | (entry[14] & 0x3F) << 5;
        const unsigned records = (extent % (extentsPerEntry ? extentsPerEntry : 1)) * 128 + entry[15];
        const auto key = std::make_tuple(int(entry[0]), full);
        auto found = byName.find(key);
        if (found == byName.end()) {
            found = byName.emplace(key, dir.files.size()).first;
            CpmFile f;
            f.user = entry[0];
            f.name = full;
            f.readOnly = entry[9] & 0x80;
            f.system = entry[10] & 0x80;
            dir.files.push_back(f);
        }
        CpmFile &f = dir.files[found->second];
        f.blocks += blocks;
        f.records += records;
        dir.usedBlocks += blocks;
    }
    return dir;
}

// The CP/M directory of a disk in memory, its sectors fetched through the
// disk record's own lookup.
inline std::optional<CpmDirectory> cpmDirectoryOf(zphDskDecoder &d) {
    zphDskS *disk = d.handle();
    if (!disk->tracks || disk->tracksN == 0 || !disk->tracks[0] || disk->tracks[0]->nsector == 0) return std::nullopt;
    // The layout goes by the lowest sector ID of cylinder 0.
    const zphDskTrackS *track0 = disk->tracks[0];
    uint8_t lowest = 0xFF;
    for (unsigned i = 0; i < track0->nsector; ++i)
        if (track0->sectors[i] && track0->sectors[i]->sID < lowest) lowest = track0->sectors[i]->sID;
    return readCpmDirectory(
        [disk](unsigned cylinder, unsigned head, uint8_t id) -> std::optional<std::vector<uint8_t>> {
            zphDskSectorInfoS *sector = nullptr;
            uint8_t *data = disk->seek(disk, uint8_t(head), uint8_t(cylinder), uint8_t(head), uint8_t(cylinder),
                                       id, 0, &sector);
            if (!data) return std::nullopt;
            return std::vector<uint8_t>(data, data + disk->foundLength);
        },
        lowest);
}

}  // namespace zphtest
