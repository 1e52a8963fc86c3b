// TZX tapes (reading): every block kind of TZX 1.20, any version.
//
// The file: "ZXTape!", 0x1A, major, minor, then blocks of an ID byte and a
// body. The reader flattens the file into the player's blocks at load time:
// every block that sounds becomes an info block naming it ("... tzx:0xNN")
// followed by its pulses, data, pause or stop blocks, which are its children
// in the block list; loops and call sequences are unrolled and jumps followed.
// Text, message, group, archive, hardware, custom-info, signal-level and glue
// blocks become info blocks that keep the block's raw bytes (pointing into
// the file); select blocks are passed over. The tape
// begins and ends with one second of pause (flagged kZphTapeSynthetic).
//
// Levels: t is the level the next pulse will have. Standard blocks, pauses and
// stops leave it at 0; pulses invert it; 0x2B sets it.
//
// Hostile files: every length is bounded by the bytes of its block and of the
// file; a block whose ID is not in TZX 1.20 is passed over by its 4-byte length
// (the format's extension rule); a last block running past the end is dropped;
// generalized data is bounded by its block and its symbol indices checked,
// and a symbol repeated ever so often costs what it makes (a tone is one
// entry, pulses prolonged one pulse); a direct recording's table is made at
// its size; loops, calls and jumps are bounded in the blocks they make and
// the steps they take, and a data block costs its bytes at every visit;
// inflated CSW data is capped. Anything left out leaves the tape
// write-protected (readIncomplete).
//
// Writing (TZX 1.20) looks at the player's blocks, whatever made them, and
// writes each in the exact TZX form it has:
//   0x10  a pilot of 2168/667/735 and a data block of the ROM's timing, whole
//         bytes (at most 65,535) and its 1000 T-state tail, after the info
//         block of a standard block (read from a 0x10 or recorded); the
//         pauses after it folded into its pause field
//   0x11  any other three-entry pilot and two-pulse data block whose fields
//         fit their widths
//   0x14  other data blocks of two-pulse bits; 0x19 (generalized data, no
//         pilot) those of other pulse counts
//   0x12 / 0x13  pulses blocks, every pulse exact: a pulse too long for 16
//         bits is cut into pieces joined by zero-length pulses, which keep
//         the level (0x18 at 3.5 MHz only for absurdly many such pieces)
//   0x20  pauses in whole ms (a nonzero pause under 1 ms is 1 ms; longer
//         than 65,535 ms split), and 0 ms only for a stop; 0x2A a 48K stop
//   0x15  only data blocks with no exact form (a zero-length pulse inside a
//         bit's sequence)
// Text, message, group, archive, hardware, custom-info, signal-level and
// glue blocks are written back from the raw bytes their info blocks keep; the other info blocks and
// the synthetic pauses at both ends are not written, so loading and saving
// again gives the same file.
//
// Recording: a standard block gets an info block "Standard block tzx:0x10
// length:%d" (standard flag set), its pilot and data; the silence after it
// is its pause. Other stretches: a leading silence becomes pauses (info
// "Pause block tzx:0x20", at most 65,535 ms each), the rest a pulses block
// under an info "Csw block tzx:0x18".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "media/tape/zphPZXDecoder.h"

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

    std::vector<uint8_t> fileBytes() override;
    // One TZX block (or a few) from the blocks at *index, which then moves
    // past the blocks used; nothing, and *index unchanged, when they are not
    // of that kind. detectBlock always moves on by at least one.
    std::optional<std::vector<uint8_t>> detectStandardBlock(uint32_t *index);
    std::optional<std::vector<uint8_t>> detectTurboBlock(uint32_t *index);
    std::optional<std::vector<uint8_t>> detectBlock(uint32_t *index);
    // The pauses at *index in whole ms (a nonzero pause under 1 ms counts as
    // 1), moving *index past them; it stops at a stop block.
    uint64_t extractPause(uint32_t *index);
    // The 0x15 block(s) of a data block's pulses.
    static std::vector<uint8_t> dataToDrec(const zphTapeDataBlockS *block, uint32_t rate);

    bool addStandardBlock(const std::vector<uint8_t> &bytes, uint32_t pilotCount, uint32_t bits) override;
    void addPulsesBlock(const zphTapePulseS *table, uint32_t n) override;

private:
    // What the reader knows of a block ID: how its length is read, and its
    // reader (none for the flow-control blocks, which the walk follows). The
    // table of every ID is in the source; an ID outside it is read as an
    // unknown block.
    struct BlockKind;
    static const BlockKind &kindOf(uint8_t id);
    // The readers, one a block kind: each adds the blocks it makes with t
    // the level of the next pulse, and returns false when a limit stopped the
    // reading.
    bool readStandardSpeed(const zphTZXBlock &b, uint32_t &t);
    bool readTurboSpeed(const zphTZXBlock &b, uint32_t &t);
    bool readPureTone(const zphTZXBlock &b, uint32_t &t);
    bool readPulseSequence(const zphTZXBlock &b, uint32_t &t);
    bool readPureData(const zphTZXBlock &b, uint32_t &t);
    bool readDirectRecording(const zphTZXBlock &b, uint32_t &t);
    bool readCswRecording(const zphTZXBlock &b, uint32_t &t);
    bool readGeneralizedData(const zphTZXBlock &b, uint32_t &t);
    bool readPauseOrStop(const zphTZXBlock &b, uint32_t &t);
    bool readStop48k(const zphTZXBlock &b, uint32_t &t);
    bool readSignalLevel(const zphTZXBlock &b, uint32_t &t);
    bool readGroupStart(const zphTZXBlock &b, uint32_t &t);
    bool readTextDescription(const zphTZXBlock &b, uint32_t &t);
    bool readNamed(const zphTZXBlock &b, uint32_t &t);  // an info row of the kind's name
    bool readSelect(const zphTZXBlock &b, uint32_t &t);
    bool readUnknown(const zphTZXBlock &b, uint32_t &t);
    // The info block that names block b and keeps its bytes.
    zphTapeInfoBlockS *info(const zphTZXBlock &b, const std::string &name, bool merge = false);
    // An info row with one pulses block of `pulses` pulses, at level t and
    // inverting it for each; the table is charged as `entries` entries.
    bool pulsesRow(const zphTZXBlock &b, const char *name, std::vector<zphTapePulseS> table, uint32_t entries,
                   uint32_t pulses, uint32_t &t);
    bool generalizedData(zphTapeInfoBlockS *info, const uint8_t *body, size_t size, uint32_t &t);
    bool csw(zphTapeInfoBlockS *info, const uint8_t *body, size_t size, uint32_t &t);
    // Adds a block made from the file and makes it a child of info; false
    // when there is no block (its record could not be made).
    bool child(zphTapeInfoBlockS *info, zphTapeBlockHeadS *block);
    template <class Block> bool child(zphTapeInfoBlockS *info, Block *block) {
        return child(info, block ? &block->head : nullptr);
    }
};
