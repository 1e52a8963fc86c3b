// Disk images made for the disk commands' tests, written once per process
// into a temporary folder:
//   edsk.dsk      EDSK, 6 tracks, 1 side: track 0 of nine 512-byte sectors
//                 C1-C9 (C3 with ST1 0x20, C4 weak: three stored copies,
//                 C5 stored with no data); track 5 unformatted; tracks 1-4
//                 of one 256-byte sector each (ID = the track)
//   edsk2.dsk     EDSK, 2 tracks, 2 sides of one 256-byte sector each, ID
//                 0x10 * track + side
//   notadisk.dsk  a text file
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "temp_folder.h"

namespace zphtest {

struct MadeSector {
    uint8_t c, h, r, n, st1, st2;
    uint16_t stored;
    uint8_t fill;
};

inline std::vector<uint8_t> madeTrack(uint8_t cylinder, uint8_t side, uint8_t n,
                                      const std::vector<MadeSector> &sectors) {
    std::vector<uint8_t> t(256, 0);
    std::memcpy(t.data(), "Track-Info\r\n", 12);
    t[16] = cylinder;
    t[17] = side;
    t[20] = n;
    t[21] = uint8_t(sectors.size());
    t[22] = 0x4E;
    t[23] = 0xE5;
    for (size_t i = 0; i < sectors.size(); ++i) {
        const MadeSector &s = sectors[i];
        uint8_t *e = &t[24 + 8 * i];
        e[0] = s.c, e[1] = s.h, e[2] = s.r, e[3] = s.n, e[4] = s.st1, e[5] = s.st2;
        e[6] = uint8_t(s.stored), e[7] = uint8_t(s.stored >> 8);
    }
    for (const MadeSector &s : sectors)
        for (unsigned k = 0; k < s.stored; ++k) t.push_back(uint8_t(s.fill + k));
    t.resize((t.size() + 255) / 256 * 256, 0);
    return t;
}

// tracks: per slot the track's bytes, empty for an unformatted one.
inline std::vector<uint8_t> madeEdsk(uint8_t cylinders, uint8_t sides, const std::vector<std::vector<uint8_t>> &tracks) {
    std::vector<uint8_t> d(256, 0);
    std::memcpy(d.data(), "EXTENDED CPC DSK File\r\nDisk-Info\r\n", 34);
    std::memcpy(d.data() + 34, "zph tests", 9);
    d[48] = cylinders;
    d[49] = sides;
    for (size_t i = 0; i < tracks.size(); ++i) d[52 + i] = uint8_t(tracks[i].size() / 256);
    for (const auto &t : tracks) d.insert(d.end(), t.begin(), t.end());
    return d;
}

inline std::filesystem::path makeDisks() {
    static const std::filesystem::path dir = [] {
        // Made once for the process, removed when it exits.
        static const zphtest::TempFolder folder("made-disks");
        const std::filesystem::path p = folder.path();
        auto write = [&](const char *name, const std::vector<uint8_t> &bytes) {
            std::ofstream(p / name, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                            std::streamsize(bytes.size()));
        };
        std::vector<MadeSector> first;
        for (uint8_t r = 0xC1; r <= 0xC9; ++r) first.push_back({0, 0, r, 2, 0, 0, 512, uint8_t(r)});
        first[2].st1 = 0x20;
        first[3].stored = 1536;
        first[4].stored = 0;
        std::vector<std::vector<uint8_t>> tracks = {madeTrack(0, 0, 2, first)};
        for (uint8_t c = 1; c <= 4; ++c) tracks.push_back(madeTrack(c, 0, 1, {{c, 0, c, 1, 0, 0, 256, 0x41}}));
        tracks.push_back({});
        write("edsk.dsk", madeEdsk(6, 1, tracks));
        std::vector<std::vector<uint8_t>> two;
        for (uint8_t c = 0; c < 2; ++c)
            for (uint8_t h = 0; h < 2; ++h)
                two.push_back(madeTrack(c, h, 1, {{c, h, uint8_t(0x10 * c + h), 1, 0, 0x40, 256, uint8_t(0x20 + h)}}));
        write("edsk2.dsk", madeEdsk(2, 2, two));
        const std::string text = "This is not a disk image.\n";
        write("notadisk.dsk", std::vector<uint8_t>(text.begin(), text.end()));
        return p;
    }();
    return dir;
}

}  // namespace zphtest
