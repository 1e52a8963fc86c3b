// TZX tapes (reading): every block kind of TZX 1.20, any version.
//
// The file: "ZXTape!", 0x1A, major, minor, then blocks of an ID byte and a
// body. The reader flattens the file into the player's blocks at load time:
// every block that sounds becomes an info block naming it ("... tzx:0xNN")
// followed by its pulses, data, pause or stop blocks, which are its children
// in the block list; loops and call sequences are unrolled and jumps followed.
// Text, group, archive, hardware, custom-info and glue blocks become info
// blocks that keep the block's raw bytes (pointing into the file). The tape
// begins and ends with one second of pause (flagged kZphTapeSynthetic).
//
// Levels: t is the level the next pulse will have. Standard blocks, pauses and
// stops leave it at 0; pulses invert it; 0x2B sets it.
//
// Hostile files: every length is bounded by the bytes of its block and of the
// file; a block whose ID is not in TZX 1.20 is passed over by its 4-byte length
// (the format's extension rule); a last block running past the end is dropped;
// generalized data is bounded by its block and its symbol indices checked;
// loops, calls and jumps are bounded in the blocks they make and the steps
// they take; inflated CSW data is capped. Anything left out leaves the tape
// write-protected (readIncomplete).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tape/zphPZXDecoder.h"

// One block of a TZX file: its ID, the offset of its body in the file, and
// its length with the ID byte.
struct zphTZXBlock {
    uint8_t id;
    size_t pt;
    size_t length;
};

class zphTZXDecoder : public zphPZXDecoder {
public:
    zphTZXDecoder();

    void parseFile() override;
    // The file's blocks from offset first to last (the end of the data). Stops
    // at a block that runs past the end (marking the reading incomplete).
    std::vector<zphTZXBlock> blockDivide(size_t first, size_t last);
    // Makes block the info block's next child.
    void addBlockInfo(zphTapeInfoBlockS *info, zphTapeBlockHeadS *block);
    // TZX grouping: a standard header's row with the row of its data.
    std::vector<zphTapeBlockDescription> groupBlocks(std::vector<zphTapeBlockDescription> records) override;

    // Walk steps (blocks visited) one reading may take, loops and calls included.
    static constexpr uint32_t kMaxSteps = 1u << 20;

    bool addPause = false;  // recording: a standard block was added last

private:
    // Each returns false when a limit stopped the reading.
    bool readBlock(const zphTZXBlock &b, uint32_t &t);
    bool generalizedData(zphTapeInfoBlockS *info, const uint8_t *body, size_t size, uint32_t &t);
    bool csw(zphTapeInfoBlockS *info, const uint8_t *body, size_t size, uint32_t &t);
    // Adds a block made from the file and makes it a child of info.
    bool child(zphTapeInfoBlockS *info, zphTapeBlockHeadS *block);
};
