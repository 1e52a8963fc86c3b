// TAP files, and the tape decoder base class of every tape format.
//
// A TAP file is a sequence of blocks as the Spectrum ROM saves them, each
// preceded by its length (2 bytes, little-endian):
//
//   N(2) | flag (0x00 header, 0xFF data, or any) | bytes ... | checksum
//
// Each TAP block becomes four blocks of the player:
//
//   info "Tap block length: N bytes" (its raw bytes are the 2 + N file bytes)
//   pulses: pilot and sync (3223 pilot pulses when flag bit 7 is set, else 8063)
//   data: N * 8 bits of 855/1710 T-state pulse pairs, first level high, 1000 T tail
//   pause: 2 s of low-level noise
//
// Saving writes back the raw bytes of every info block in order, so a loaded
// file is written back byte for byte. Malformed files are read as far as they
// are whole: empty TAP blocks (N = 0) keep only an info block, one for a run
// of them, and a last block whose length runs past the end of the file is
// dropped.
//
// Recording: the machine's MIC level, stored by the player as run lengths, is
// turned at endRec into blocks inserted at the tape's position. Runs within
// 5 % of the running mean merge into {count, length} entries; standard ROM
// blocks (pilot 2168, syncs 667/735, bit pairs of 2 x 855 / 2 x 1710 T-states,
// ended by a pair longer than 4800 and checked by their XOR) are found, and
// what lies between them is handed to the class's addPulsesBlock. A TAP tape
// keeps only the standard blocks (up to 65,535 bytes each: a longer one is
// refused and reported). The file is written at once.
//
// Saving replaces the file whole and atomically and returns whether it could;
// a tape whose reading left something out is never written back over the
// file it came from (see readIncomplete).
//
// Reading limits, shared by every format: a reading takes at most
// kZphTapeReadBase + kZphTapeReadFactor x the file's size of memory for its
// block records (kZphTapeRecordCost each), tables (pause noise, pulse
// tables, copied sequences) and inflated data, at most kZphTapeMaxBlocks
// records, and at most kZphTapeMaxWork units of work; what would go beyond
// is left out (the tape then reads as incomplete, with the reason). Runs of
// blocks that play nothing and are alike (empty TAP blocks, TZX group ends)
// become one info block keeping all their bytes, so that they cost nothing
// per block.
//
// The decoder owns the file bytes (the blocks point into them), the block
// records and the recording buffer of kZphTapeRecBufferSize runs, allocated
// at the first startRec. The other formats derive from this class and
// override parseFile, groupBlocks, standardBlockName, saveFile and the
// recording's addStandardBlock and addPulsesBlock.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "media/tape/zphTapeBlocks.h"
#include "media/tape/zphTapeDecoderProtocol.h"

constexpr uint64_t kZphTapeReadBase = 16u << 20;
constexpr uint64_t kZphTapeReadFactor = 16;
constexpr uint64_t kZphTapeRecordCost = sizeof(zphTapeDataBlockS) + 32;  // the record, the allocator's share, its slot
constexpr uint32_t kZphTapeMaxBlocks = 262144;
// Work one reading may do (samples, symbols and pulses expanded, bytes
// inflated, data bytes summed), so that loops over costly blocks end in
// bounded time.
constexpr uint64_t kZphTapeMaxWork = 1u << 28;

class zphTAPDecoder : public zphTapeDecoderProtocol {
public:
    zphTAPDecoder();
    ~zphTAPDecoder() override;
    zphTAPDecoder(const zphTAPDecoder &) = delete;
    zphTAPDecoder &operator=(const zphTAPDecoder &) = delete;

    bool load(const std::string &path) override;
    void reset() override;
    double progress() override;
    double length() override;
    void go(uint32_t index) override;
    // Deletes blocks first..to; an invalid range (first > to, or to at or past
    // the end) is ignored. Removed records are released unless they still
    // stand elsewhere in the list. The player never keeps playing from a
    // removed record: when the block it stands on is removed it moves to the
    // first block after the cut (copied afresh, position at its start), or to
    // the end with an empty working copy; a block before the cut keeps its
    // index and play state, a block after it keeps its play state and moves
    // with the position shifted by the removed length. `running` is untouched.
    void removeFromBlock(uint32_t first, uint32_t to) override;
    bool saveFile() override;

    // The bytes saveFile writes: the whole tape in the class's format.
    virtual std::vector<uint8_t> fileBytes();

    bool startRec() override;
    bool endRec() override;
    void parseRec() override;
    uint32_t recordingProblems() const override { return problems_.load(); }
    zphTapeDecoderProtocolS *decoder() override;
    std::vector<zphTapeBlockDescription> tapeBlocksDescription() override;

    std::shared_ptr<zphCassetteViewProtocol> cassetteView() const override;
    void setCassetteView(std::shared_ptr<zphCassetteViewProtocol> view) override;
    bool writeProtected() const override;
    // A tape whose reader skipped, cut or refused anything of its file stays
    // write-protected: saving it would replace the file with less than it has.
    // So does a tape whose file (at path) its owner may not write.
    void setWriteProtected(bool writeProtected) override;
    // True when the last reading left out something of the file.
    bool readIncomplete() const { return readIncomplete_.load(); }
    // The units of work the last reading took (see kZphTapeMaxWork).
    uint64_t readWork() const { return work_; }
    std::string loadError() const override;
    std::string path() const override;
    void setPath(const std::string &path) override;
    std::string image() const override;
    void setImage(const std::string &image) override;

    // Reads `tap` into blocks (replacing any blocks the tape had).
    virtual void parseFile();
    // Puts a block record at index (at the end when index is past it); the tape
    // takes the record over. Callers adjust blockIndex and call updateMetrics.
    void insertBlock(zphTapeBlockHeadS *block, uint32_t index);
    // Sets every block's startT from the running sum, and totalTStates.
    void updateMetrics();
    // The name of a standard header (flag, type, name, length, parameters...),
    // or nothing when the bytes are not one; index is the header's row index.
    virtual std::optional<std::string> standardBlockName(std::span<const uint8_t> header, uint32_t index);
    // Groups the browser's rows (each header with its data) and adds "End of tape".
    virtual std::vector<zphTapeBlockDescription> groupBlocks(std::vector<zphTapeBlockDescription> records);
    // The grouping itself: a row whose block `headerName` names becomes a
    // group of that name holding it and the next row (a header at the end
    // of the tape stands alone in its group).
    std::vector<zphTapeBlockDescription> groupHeaders(
        std::vector<zphTapeBlockDescription> records,
        const std::function<std::optional<std::string>(uint32_t index)> &headerName);

    // Recording steps. The run table is an array of {count, length} entries
    // of alternating level, the first low.
    virtual void extractBlocks(std::vector<zphTapePulseS> &table, uint32_t n);
    // Where the pair that ended a standard block lay: the entries of its two
    // pulses and how many pulses of the second entry it took.
    struct zphEndPair {
        uint32_t first = 0, second = 0, used = 0;
    };
    // Decodes the data of one standard block from entry *index on. Returns the
    // bytes (the bits of a last partial byte in one more byte) when the block
    // ended with a pair over 4800 T-states and its whole bytes XOR to 0;
    // *index then stands after the entry of the end pair's second pulse.
    std::optional<std::vector<uint8_t>> compactBlock(const std::vector<zphTapePulseS> &table, uint32_t *index,
                                                     uint32_t n, uint32_t *bits, zphEndPair *end = nullptr);
    // The blocks of one standard block; false when it could not be added.
    virtual bool addStandardBlock(const std::vector<uint8_t> &bytes, uint32_t pilotCount, uint32_t bits);
    // The blocks of a stretch of signal that is not a standard block.
    virtual void addPulsesBlock(const zphTapePulseS *table, uint32_t n);

protected:
    // Inserts a new block at the recording position (blockIndex, which then
    // moves on). Returns false (the record released) when the list cannot grow.
    bool insertRecorded(zphTapeBlockHeadS *block);
    void noteProblem(uint32_t problem) { problems_.fetch_or(problem); }
    // Writes bytes to path, recording a failure.
    bool writeTape(std::span<const uint8_t> bytes);

    // Adds a new block at the end of the tape: its length, its startT from the
    // running total, the total increased. Releases the record and returns false
    // when the list cannot grow.
    bool addBlock(zphTapeBlockHeadS *block);
    // Releases every distinct record once, empties the list and the working copy.
    void releaseBlocks();
    // Points the player record at the block list after the list changed.
    void syncBlocks();
    // Allocates a zeroed record of a block kind (null when out of memory).
    template <class Record>
    static Record *newRecord() {
        return static_cast<Record *>(std::calloc(1, sizeof(Record)));
    }

    // Starts a reading: no blocks, the allowance reset, nothing left out yet.
    void beginRead();
    // Takes bytes of memory from the reading's allowance; false (and the
    // reading marked incomplete) when it is used up.
    bool spend(uint64_t bytes);
    // Takes units of work from the reading's allowance (false, and marked
    // incomplete, when it is used up); workLeft is what remains.
    bool effort(uint64_t units);
    uint64_t workLeft() const { return kZphTapeMaxWork - work_; }
    uint64_t tableBytesLeft() const { return allowance_ > spent_ ? allowance_ - spent_ : 0; }
    // What a pause of a duration will allocate for its noise.
    static uint64_t pauseBytes(uint32_t duration);
    // Adds a block within the limits; false (the record released, the
    // reading marked incomplete) beyond them.
    bool append(zphTapeBlockHeadS *block);
    // New blocks, added at the end of the tape; null when a limit stopped them.
    zphTapePulsesBlockS *appendPause(uint32_t duration, uint32_t level, bool synthetic = false);
    zphTapePulsesBlockS *appendPulses(std::vector<zphTapePulseS> &&entries, uint32_t level);
    // The same on a table of n entries from malloc, which the block takes
    // over without a copy (freed when the block cannot be made).
    zphTapePulsesBlockS *adoptPulses(zphTapePulseS *table, uint32_t n, uint32_t level);
    // With `merge`, raw bytes that follow on from those of the last block,
    // an info block of the same name, join that block instead.
    zphTapeInfoBlockS *appendInfo(const std::string &name, std::span<const uint8_t> raw, bool merge = false);
    // A data block on copies of the two sequences (owned) and bytes in `tap`.
    zphTapeDataBlockS *appendData(uint32_t bitsAndLevel, uint16_t tail, std::span<const uint16_t> z,
                                  std::span<const uint16_t> o, const uint8_t *data);
    // Inflates the zlib stream of `count` CSW pulses (at most 5 bytes each)
    // into out, within the reading's allowance, which the output is charged
    // to; false (the reading marked incomplete) when the stream is damaged or
    // would expand beyond what it can hold.
    bool inflatePulses(std::span<const uint8_t> in, uint64_t count, std::vector<uint8_t> &out);
    // Marks the reading incomplete; the first reason given is kept for
    // loadError (a general one when none is).
    void markIncomplete(const std::string &reason = {});
    bool limitReached() const { return limitReached_; }
    // Lifts the limits for the closing blocks a reader adds after a limit stopped it.
    void liftLimits() {
        limitReached_ = false;
        spent_ = 0;
    }

    std::vector<uint8_t> tap;                   // the file as read
    zphTapeDecoderProtocolS player{};           // the embedded player record
    std::unique_ptr<uint32_t[]> buffer;         // the recording buffer
    std::vector<zphTapeBlockHeadS *> blockList; // the records `player.blocks` points at
    std::atomic<bool> readIncomplete_{false};   // see readIncomplete()
    std::atomic<uint32_t> problems_{0};           // see recordingProblems()
    bool recStarted_ = false;                   // between startRec and endRec
    std::string loadedPath_;                    // the file the blocks were read from

private:
    mutable std::mutex propertyLock;
    std::shared_ptr<zphCassetteViewProtocol> cassetteView_;
    std::string path_;
    std::string image_;
    std::atomic<bool> writeProtected_{true};
    std::string loadError_;                     // see loadError(), under propertyLock
    uint64_t allowance_ = kZphTapeReadBase;
    uint64_t spent_ = 0;
    uint64_t work_ = 0;
    bool limitReached_ = false;
};
