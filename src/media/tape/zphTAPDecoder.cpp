// TAP files and the tape decoder base: see zphTAPDecoder.h.
#include "media/tape/zphTAPDecoder.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <unordered_set>
#include <utility>

#include "media/file/zphFileIO.h"
#include "media/tape/zphTapeInflate.h"

namespace {

constexpr uint32_t kTapPause = 7000000;      // 2 s of noise after every block
constexpr uint16_t kTapTail = 1000;          // closing pulse of every data block
constexpr uint32_t kStandardHeaderInfo = 21; // raw bytes of a header: length and 19 bytes
constexpr uint32_t kNoAutostart = 32768;     // program parameter 1 from here on: no line

// Cuts the text at 511 characters plus the terminator, so an overlong tape name shortens a row
// instead of overrunning the buffer. The attribute lets the compiler check the arguments against
// the format.
__attribute__((format(printf, 1, 2))) std::string formatted(const char *format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// Reads the low byte first, one byte at a time, so it works at odd offsets of the file: 0x13 0x00
// gives 19.
inline uint16_t word(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Gives nullptr for a null block as well as for one of another kind, so callers need a single
// test. The cast relies on the head being the first member of an info block.
const zphTapeInfoBlockS *asInfo(const zphTapeBlockHeadS *b) {
    return b && b->type == kZphTapeBlockInfo ? reinterpret_cast<const zphTapeInfoBlockS *>(b) : nullptr;
}

}  // namespace

zphTAPDecoder::zphTAPDecoder() : image_("TAPCassette") {
    player.step = zphTapDecoderStep;
    player.go = nullptr;
    player.stepRec = zphTapDecoderStepRec;
    player.recBuffer = nullptr;  // allocated by the first recording
    player.recFull = false;
    player.numberOfBlocks = 0;
    player.blockIndex = 0;
    player.currentT = 0;
    player.totalTStates = 0;
    player.running = false;
    player.recording = false;
    syncBlocks();
}

zphTAPDecoder::~zphTAPDecoder() { releaseBlocks(); }

// ---------------------------------------------------------------------------
// Block list.

void zphTAPDecoder::syncBlocks() {
    // The player reads the blocks through a raw pointer into the vector. An insertion may move the
    // vector's storage, so this has to run after each change to blockList.
    player.blocks = blockList.data();
    player.numberOfBlocks = static_cast<uint32_t>(blockList.size());
}

// Callers such as load already hold the monitor when they get here, so the mutex has to be
// recursive.
void zphTAPDecoder::releaseBlocks() {
    std::lock_guard guard(monitor);
    // The same record may stand in the list more than once; the set makes sure it is released a
    // single time.
    std::unordered_set<zphTapeBlockHeadS *> released;
    for (zphTapeBlockHeadS *b : blockList)
        if (b && released.insert(b).second) zphReleaseTapeBlock(b);
    blockList.clear();
    syncBlocks();
    // The working copy may point into the records just released, so it is emptied before the
    // monitor is let go.
    zphTapeCopyBlock(&player, nullptr);
    player.blockIndex = 0;
    player.currentT = 0;
    player.totalTStates = 0;
}

// Takes ownership of the block: when the list cannot grow, the block is released here and the
// caller must not touch it again. Blocks are added at the end, so the running total is the start
// time of the new one.
bool zphTAPDecoder::addBlock(zphTapeBlockHeadS *block) {
    if (!block) return false;
    try {
        blockList.push_back(block);
    } catch (const std::bad_alloc &) {
        zphReleaseTapeBlock(block);
        return false;
    }
    // Has to come before Tstates is read below, both for the total and for the start of the next
    // block.
    block->length(block);
    block->startT = player.totalTStates;
    player.totalTStates += block->Tstates;
    syncBlocks();
    return true;
}

// An index past the end appends. Start times and the total are left stale, so a caller finishes
// its insertions with updateMetrics. If the vector throws, the block still belongs to the caller.
void zphTAPDecoder::insertBlock(zphTapeBlockHeadS *block, uint32_t index) {
    if (!block) return;
    std::lock_guard guard(monitor);
    const size_t at = std::min<size_t>(index, blockList.size());
    blockList.insert(blockList.begin() + static_cast<std::ptrdiff_t>(at), block);
    syncBlocks();
}

// Rebuilds the start times from the stored lengths: blocks of 100, 50 and 200 T-states start at 0,
// 100 and 150, and the total is 350.
void zphTAPDecoder::updateMetrics() {
    std::lock_guard guard(monitor);
    uint64_t sum = 0;
    for (zphTapeBlockHeadS *b : blockList) {
        b->startT = sum;
        sum += b->Tstates;
    }
    player.totalTStates = sum;
}

// Removes the blocks from first to to, both included. A range that is reversed or reaches past the
// last block changes nothing, which also covers an empty tape.
void zphTAPDecoder::removeFromBlock(uint32_t first, uint32_t to) {
    std::lock_guard guard(monitor);
    const uint32_t oldCount = player.numberOfBlocks;
    if (first > to || to >= oldCount) return;
    const uint32_t removed = to - first + 1;
    const uint32_t index = player.blockIndex;

    // Where the player stands inside a block that survives after the cut.
    const bool afterCut = index > to && index < oldCount;
    // Measured before the list changes, because updateMetrics later rewrites startT. A position
    // before the block's start counts as 0 rather than wrapping round.
    const uint64_t into = afterCut && player.currentT > blockList[index]->startT
                              ? player.currentT - blockList[index]->startT
                              : 0;

    // The pointers are copied out first, since after the erase the list no longer tells which
    // records were cut.
    std::vector<zphTapeBlockHeadS *> gone(blockList.begin() + first, blockList.begin() + to + 1);
    blockList.erase(blockList.begin() + first, blockList.begin() + to + 1);
    syncBlocks();
    // A record that also stands outside the cut range must live on, so only those no longer found
    // in the list are released.
    const std::unordered_set<zphTapeBlockHeadS *> kept(blockList.begin(), blockList.end());
    std::unordered_set<zphTapeBlockHeadS *> released;
    for (zphTapeBlockHeadS *b : gone)
        if (b && !kept.contains(b) && released.insert(b).second) zphReleaseTapeBlock(b);
    // The branches below read the new startT values and the new total, so this has to precede
    // them.
    updateMetrics();

    const uint32_t count = player.numberOfBlocks;
    if (index < first) {
        // Before the cut: its record, position and play state are untouched.
    } else if (afterCut) {
        // With blocks 2 to 4 removed and the player in block 6, the index becomes 3. It is the
        // same record, so the working copy stays valid and only the time is shifted.
        player.blockIndex = index - removed;
        player.currentT = blockList[player.blockIndex]->startT + into;
    } else {
        // The block being played was removed, or the tape stands at its end:
        // the working copy may point into released records, so take it afresh.
        player.blockIndex = index < oldCount ? first : count;
        // The block that followed the cut now stands at first and is played from its beginning. If
        // the cut reached the end of the tape, the player is put at the end instead.
        if (player.blockIndex < count) {
            zphTapeCopyBlock(&player, blockList[player.blockIndex]);
            player.currentT = blockList[player.blockIndex]->startT;
        } else {
            player.blockIndex = count;
            zphTapeCopyBlock(&player, nullptr);
            player.currentT = player.totalTStates;
        }
    }
}

// ---------------------------------------------------------------------------
// Transport.

bool zphTAPDecoder::load(const std::string &path) {
    std::lock_guard guard(monitor);
    setPath(path);
    // Kept apart from the path, which can be changed later: saving and recording compare the two
    // to tell whether the loaded file itself would be overwritten.
    loadedPath_ = path;
    releaseBlocks();  // the old blocks point into the old bytes
    std::vector<uint8_t> bytes;
    std::string error;
    const bool read = zphReadFile(path, bytes, kZphTapeFileLimit, error);
    tap = std::move(bytes);
    // Runs even after a failed read, so that the block list and counters match whatever bytes
    // there are. It also clears the old error text through beginRead, which is why the read error
    // is stored only afterwards.
    parseFile();
    if (!read) {
        readIncomplete_ = true;
        std::lock_guard lock(propertyLock);
        loadError_ = error;
    } else if (tap.empty()) {
        markIncomplete("the file is empty");
    }
    // Only ever switches the protection on. A protection set before the load therefore stays in
    // force.
    if (readIncomplete_ || zphFileIsReadOnly(path)) writeProtected_ = true;
    reset();
    return read;
}

// Rewinds and stops the player but keeps the blocks. With an empty list the working copy is
// cleared, as there is no first block to take.
void zphTAPDecoder::reset() {
    std::lock_guard guard(monitor);
    player.running = false;
    player.blockIndex = 0;
    player.currentT = 0;
    zphTapeCopyBlock(&player, player.numberOfBlocks > 0 ? blockList[0] : nullptr);
}

double zphTAPDecoder::progress() {
    std::lock_guard guard(monitor);
    // An empty tape has a total of 0, and dividing by it would not give a usable position.
    if (player.totalTStates == 0) return 0.0;
    return static_cast<double>(player.currentT) / static_cast<double>(player.totalTStates);
}

double zphTAPDecoder::length() {
    std::lock_guard guard(monitor);
    return static_cast<double>(player.totalTStates);
}

// An index equal to the number of blocks is valid and means the end of the tape; the browser's
// closing row uses it. Larger values are ignored. Whether the tape is running is left as it was.
void zphTAPDecoder::go(uint32_t index) {
    std::lock_guard guard(monitor);
    if (index > player.numberOfBlocks) return;
    player.blockIndex = index;
    if (index == player.numberOfBlocks) {
        // At the end nothing is left to play: a play started here stops at once.
        zphTapeCopyBlock(&player, nullptr);
        player.currentT = player.totalTStates;
    } else {
        zphTapeCopyBlock(&player, blockList[index]);
        player.currentT = blockList[index]->startT;
    }
}

zphTapeDecoderProtocolS *zphTAPDecoder::decoder() { return &player; }

// ---------------------------------------------------------------------------
// Reading helpers.

void zphTAPDecoder::beginRead() {
    releaseBlocks();
    // The records and tables a file may make, in proportion to its size.
    allowance_ = kZphTapeReadBase + kZphTapeReadFactor * static_cast<uint64_t>(tap.size());
    spent_ = 0;
    work_ = 0;
    limitReached_ = false;
    readIncomplete_ = false;
    std::lock_guard lock(propertyLock);
    loadError_.clear();
}

// Only the first reason is kept, as later ones are often just its consequences. The flag has its
// own effect: load turns it into write protection, and saving over the loaded file is refused.
void zphTAPDecoder::markIncomplete(const std::string &reason) {
    readIncomplete_ = true;
    std::lock_guard lock(propertyLock);
    if (loadError_.empty()) loadError_ = reason.empty() ? "parts of the file could not be read" : reason;
}

std::string zphTAPDecoder::loadError() const {
    std::lock_guard lock(propertyLock);
    return loadError_;
}

// Charges reading time rather than memory. The units are compared with what is left instead of
// being added first, so a huge value cannot wrap round. Once a limit is hit, further calls fail
// too, including those of spend, which shares the flag.
bool zphTAPDecoder::effort(uint64_t units) {
    if (limitReached_ || units > kZphTapeMaxWork - work_) {
        limitReached_ = true;
        markIncomplete("the tape takes too much work to read");
        return false;
    }
    work_ += units;
    return true;
}

// Charges memory against the allowance set by beginRead and is called before a table is allocated
// where its size is known in advance. A refused charge is not counted, but it closes the reading
// for good.
bool zphTAPDecoder::spend(uint64_t bytes) {
    if (limitReached_ || bytes > tableBytesLeft()) {
        limitReached_ = true;
        markIncomplete("the tape expands to more than can be held for a file of its size");
        return false;
    }
    spent_ += bytes;
    return true;
}

// A false result does not mean that out is empty: pulses unpacked before the damage or the cap
// stay in it and have been charged. It is emptied only when the charge itself is refused.
bool zphTAPDecoder::inflatePulses(std::span<const uint8_t> in, uint64_t count, std::vector<uint8_t> &out) {
    // Half the allowance at most, so that the pulses have room too.
    const uint64_t cap = std::min({uint64_t{kZphTapeInflateCap}, 5 * count, tableBytesLeft() / 2, workLeft()});
    const bool whole = zphTapeInflate(in, out, static_cast<size_t>(cap));
    if (!spend(out.size())) {
        out.clear();
        return false;
    }
    // Output that filled the cap was stopped by the limit; anything shorter means that the
    // compressed data itself ended early or was bad.
    if (!whole)
        markIncomplete(out.size() >= cap ? "compressed pulses expand to more than a tape file of this size can hold"
                                         : "compressed pulses are damaged or cut short");
    return whole;
}

// What appendPause charges for a pause's table: two entries for each started stretch of
// kZphTapeNoiseLongMin, so one T-state more than a full stretch costs two entries more. Stop codes
// sit at the top of the range and are not lengths, so they cost a fixed pair. The sum is done in
// 64 bits so that rounding up cannot overflow.
uint64_t zphTAPDecoder::pauseBytes(uint32_t duration) {
    if (duration >= kZphTapeStop48k) return 2 * sizeof(zphTapePulseS);
    return 2 * ((uint64_t{duration} + kZphTapeNoiseLongMin - 1) / kZphTapeNoiseLongMin) * sizeof(zphTapePulseS);
}

// Owns the block from the call on, whatever the result: on failure it has been released, so
// callers just return or stop. A null block is taken as a failed allocation.
bool zphTAPDecoder::append(zphTapeBlockHeadS *block) {
    if (!block) {
        markIncomplete("not enough memory");
        return false;
    }
    if (limitReached_ || blockList.size() >= kZphTapeMaxBlocks) {
        limitReached_ = true;
        markIncomplete("the tape has more blocks than can be read");
        zphReleaseTapeBlock(block);
        return false;
    }
    if (!spend(kZphTapeRecordCost)) {
        zphReleaseTapeBlock(block);
        return false;
    }
    // addBlock has already released the block here; releasing it again would free it twice.
    if (!addBlock(block)) {
        markIncomplete("not enough memory");
        return false;
    }
    return true;
}

zphTapePulsesBlockS *zphTAPDecoder::appendPause(uint32_t duration, uint32_t level, bool synthetic) {
    // Charged before anything is allocated, so a file full of long pauses is stopped before its
    // tables use the memory.
    if (!spend(pauseBytes(duration))) return nullptr;
    auto *b = newRecord<zphTapePulsesBlockS>();
    if (!b) return nullptr;
    zphInitPauseBlock(b, duration, level);
    if (synthetic) b->head.flags |= kZphTapeSynthetic;
    return append(&b->head) ? b : nullptr;
}

// Copies the entries into memory from malloc, because adoptPulses gives the table back with free.
// No entries make a block with a null table and a count of 0. Only the record is charged on this
// path, not the table's bytes.
zphTapePulsesBlockS *zphTAPDecoder::appendPulses(std::vector<zphTapePulseS> &&entries, uint32_t level) {
    zphTapePulseS *table = nullptr;
    if (!entries.empty()) {
        table = static_cast<zphTapePulseS *>(std::malloc(entries.size() * sizeof(zphTapePulseS)));
        if (!table) {
            markIncomplete("not enough memory");
            return nullptr;
        }
        std::memcpy(table, entries.data(), entries.size() * sizeof(zphTapePulseS));
    }
    // Taken before the clear below, which would leave 0.
    const auto n = static_cast<uint32_t>(entries.size());
    entries.clear();
    return adoptPulses(table, n, level);
}

// Takes over a table from malloc on every path: it is freed here if no record can be made, and
// otherwise belongs to the block, which append releases if it refuses it.
zphTapePulsesBlockS *zphTAPDecoder::adoptPulses(zphTapePulseS *table, uint32_t n, uint32_t level) {
    auto *b = newRecord<zphTapePulsesBlockS>();
    if (!b) {
        std::free(table);
        markIncomplete("not enough memory");
        return nullptr;
    }
    zphInitPulsesBlock(b, n, table, level, true);
    return append(&b->head) ? b : nullptr;
}

// The raw bytes are referred to, not copied, so they must lie in tap and tap must not change while
// the block lives.
zphTapeInfoBlockS *zphTAPDecoder::appendInfo(const std::string &name, std::span<const uint8_t> raw, bool merge) {
    if (merge && !blockList.empty() && blockList.back()->type == kZphTapeBlockInfo) {
        auto *last = reinterpret_cast<zphTapeInfoBlockS *>(blockList.back());
        // Merging just lengthens the last block, so the new bytes must follow its own directly in
        // the file. Two empty TAP blocks at offsets 40 and 42 become one info of 4 bytes. A block
        // that has children or owns its bytes is never extended, nor one of another name.
        if (last->count == 0 && !(last->head.flags & kZphTapeOwnsTable) && last->data &&
            last->data + last->size == raw.data() && raw.size() <= UINT32_MAX - last->size &&
            name == last->head.name) {
            last->size += static_cast<uint32_t>(raw.size());
            return last;
        }
    }
    zphTapeInfoBlockS *b = zphNewInfoBlock(name.c_str(), 0, raw.data(), static_cast<uint32_t>(raw.size()));
    return b && append(&b->head) ? b : nullptr;
}

// The data bytes stay where they are and must outlive the block, while both sequences are copied.
// Each sequence may hold at most 255 lengths, since its count is stored in one byte.
zphTapeDataBlockS *zphTAPDecoder::appendData(uint32_t bitsAndLevel, uint16_t tail, std::span<const uint16_t> z,
                                             std::span<const uint16_t> o, const uint8_t *data) {
    // Its length is summed over its bytes: a block that a loop visits again
    // costs its bytes each time.
    if (!effort(((bitsAndLevel & 0x7FFFFFFFu) + 7) / 8)) return nullptr;
    if (!spend((z.size() + o.size()) * sizeof(uint16_t))) return nullptr;
    // The sequences are copied: lengths at odd offsets of the file cannot be
    // read through a uint16_t pointer, and a sequence may be empty.
    auto *c0 = static_cast<uint16_t *>(std::malloc(z.size() * sizeof(uint16_t) + 2));
    auto *c1 = static_cast<uint16_t *>(std::malloc(o.size() * sizeof(uint16_t) + 2));
    auto *b = newRecord<zphTapeDataBlockS>();
    if (!c0 || !c1 || !b) {
        std::free(c0);
        std::free(c1);
        std::free(b);
        markIncomplete("not enough memory");
        return nullptr;
    }
    if (!z.empty()) std::memcpy(c0, z.data(), z.size() * sizeof(uint16_t));
    if (!o.empty()) std::memcpy(c1, o.data(), o.size() * sizeof(uint16_t));
    zphInitDataBlock(b, bitsAndLevel, tail, static_cast<uint8_t>(z.size()), static_cast<uint8_t>(o.size()), c0, c1,
                     data, kZphTapeOwnsSequences);
    return append(&b->head) ? b : nullptr;
}

// ---------------------------------------------------------------------------
// TAP files.

void zphTAPDecoder::parseFile() {
    std::lock_guard guard(monitor);
    setImage("TAPCassette");
    beginRead();
    const size_t size = tap.size();
    size_t at = 0;
    // Only whole blocks are read: a lone length byte, or a length that runs
    // past the end of the file, ends the tape there.
    while (size - at >= 2) {
        // at never passes size, and the loop guarantees two bytes, so neither subtraction can
        // wrap. In a 25-byte file, a first block of 19 bytes ends at 21; a next length of 5 with
        // only 2 bytes left ends the reading.
        const uint32_t n = word(&tap[at]);
        if (n > size - at - 2) break;
        const std::span<const uint8_t> raw(&tap[at], 2 + n);
        at += 2 + n;

        // An empty block has no flag and nothing to play: only its info is
        // kept, one for a run of them.
        if (n == 0) {
            if (!appendInfo("Tap block length: 0 bytes", raw, true)) break;
            continue;
        }
        zphTapeInfoBlockS *info = appendInfo(formatted("Tap block length: %u bytes", n), raw);
        if (!info) break;
        // The pilot, data and pause that follow are this info's children; tapeBlocksDescription
        // folds that many records into its row.
        info->count = 3;
        auto *lead = newRecord<zphTapePulsesBlockS>();
        if (!lead) break;
        // The top bit of the flag byte picks the pilot: 0x00, a header, gets the long one and
        // 0xFF, a data block, the short one. The tables are shared, hence not owned by the block.
        zphInitPulsesBlock(lead, 3, (raw[2] & 0x80) ? pilotShort : pilot, 0, false);
        if (!append(&lead->head)) break;
        auto *data = newRecord<zphTapeDataBlockS>();
        if (!data) break;
        // The length is at most 65535 bytes, or 524280 bits, so it never reaches bit 31, which
        // makes the block start high. The flag and checksum bytes are played as part of the data.
        zphInitDataBlock(data, (n * 8) | 0x80000000u, kTapTail, 2, 2, s0, s1, raw.data() + 2, 0);
        if (!append(&data->head)) break;
        if (!appendPause(kTapPause, 0)) break;
    }
    // When a limit ended the loop, its reason is already recorded, and this one would be
    // misleading.
    if (at != size && !readIncomplete_) markIncomplete("the file ends inside a block");
}

// Only the info blocks carry bytes of the file, length included, so joining them in order rebuilds
// it. The pilot, data and pause records are skipped, as they can be derived again.
std::vector<uint8_t> zphTAPDecoder::fileBytes() {
    std::lock_guard guard(monitor);
    std::vector<uint8_t> bytes;
    for (const zphTapeBlockHeadS *b : blockList)
        if (const zphTapeInfoBlockS *info = asInfo(b); info && info->data)
            bytes.insert(bytes.end(), info->data, info->data + info->size);
    return bytes;
}

// An incompletely read tape can still be saved once its path has been changed; just the file it
// came from is refused.
bool zphTAPDecoder::saveFile() {
    std::lock_guard guard(monitor);
    if (readIncomplete_ && path() == loadedPath_) {
        // Writing would replace the file with less than it holds.
        noteProblem(kZphTapeProblemReadOnly);
        return false;
    }
    return writeTape(fileBytes());
}

bool zphTAPDecoder::writeTape(std::span<const uint8_t> bytes) {
    if (!zphWriteFileAtomically(path(), bytes)) {
        noteProblem(kZphTapeProblemSaveFailed);
        return false;
    }
    // Clears this one problem only, so that others noted during the recording, such as a full
    // buffer, can still be reported.
    problems_.fetch_and(~kZphTapeProblemSaveFailed);
    return true;
}

// ---------------------------------------------------------------------------
// Recording.

bool zphTAPDecoder::startRec() {
    std::lock_guard guard(monitor);
    if (writeProtected() || (readIncomplete_ && path() == loadedPath_)) {
        noteProblem(kZphTapeProblemReadOnly);
        return false;
    }
    // Allocated once and kept for later recordings. Its contents start uninitialised, so only
    // entries below recIndex may be read.
    if (!buffer) {
        try {
            buffer = std::make_unique_for_overwrite<uint32_t[]>(kZphTapeRecBufferSize);
        } catch (const std::bad_alloc &) {
            return false;
        }
        player.recBuffer = buffer.get();
    }
    problems_ = 0;
    player.recLevel = 0;
    player.recCount = 0;
    player.recIndex = 0;
    player.recFull = false;
    player.recording = true;
    recStarted_ = true;
    return true;
}

// Tests recStarted_ rather than player.recording, because a full buffer switches the latter off by
// itself and the runs collected so far must still be turned into blocks. A second call does
// nothing.
bool zphTAPDecoder::endRec() {
    std::lock_guard guard(monitor);
    if (!recStarted_) return false;
    recStarted_ = false;
    player.recording = false;
    // The run in progress is the last; a full buffer already ended the recording.
    if (player.recFull)
        noteProblem(kZphTapeProblemBufferFull);
    else if (player.recIndex < kZphTapeRecBufferSize)
        player.recBuffer[player.recIndex++] = player.recCount;
    parseRec();
    return saveFile();
}

// Condenses the recorded runs into a pulse table, has extractBlocks insert the blocks at the
// player's position, then restores that position in time.
void zphTAPDecoder::parseRec() {
    std::lock_guard guard(monitor);
    if (!player.recBuffer) return;
    // Runs within 5 % of the running mean of an entry join it.
    std::vector<zphTapePulseS> table;
    uint64_t total = 0;
    try {
        double mean = 0;
        for (uint32_t k = 0; k < player.recIndex; ++k) {
            const uint32_t v = player.recBuffer[k];
            total += v;
            // A mean of 0 means there is no entry to join, so table.back() is never read on an
            // empty table. After a pulse of 1710, one of 1700 lies above 1624.5 and joins it,
            // moving the mean to 1705. The entry's length stays at its first pulse; the mean only
            // decides what may join.
            if (mean != 0 && v >= 0.95 * mean && v <= 1.05 * mean && table.back().count < UINT32_MAX) {
                const uint32_t count = ++table.back().count;
                mean += (v - mean) / count;
            } else {
                table.push_back({1, v});
                mean = v;
            }
        }
    } catch (const std::bad_alloc &) {
        // Gives up before the tape has been touched, so its blocks stay as they were.
        return;
    }
    if (total == 0) return;  // nothing was recorded

    // The block being played keeps its place inside itself.
    const uint32_t index = player.blockIndex;
    const uint64_t start = index < player.numberOfBlocks ? blockList[index]->startT : player.totalTStates;
    // The recorded blocks go in ahead of the current one and move it later. If it started at 1000
    // with the player at 1300, and 5000 T-states are inserted, the player ends at 6300, still 300
    // into the same block.
    const uint64_t into = player.currentT > start ? player.currentT - start : 0;
    extractBlocks(table, static_cast<uint32_t>(table.size()));
    updateMetrics();
    const uint64_t now = player.blockIndex < player.numberOfBlocks ? blockList[player.blockIndex]->startT
                                                                   : player.totalTStates;
    player.currentT = now + into;
}

namespace {

inline bool within(uint32_t v, uint32_t low, uint32_t high) { return v >= low && v <= high; }

}  // namespace

// Splits the recording into standard blocks and the stretches between them. Everything before last
// has been handed on; i searches ahead for the next pilot.
void zphTAPDecoder::extractBlocks(std::vector<zphTapePulseS> &table, uint32_t n) {
    uint32_t last = 0;
    uint32_t i = 0;
    while (i < n) {
        // A pilot entry followed by the two sync pulses, each within about 5 % of its standard
        // length: 2168, 667 and 735 T-states. A match is only a candidate until compactBlock has
        // decoded the bytes.
        if (i + 2 < n && table[i].count > 0 && within(table[i].length, 2060, 2276) &&
            within(table[i + 1].length, 634, 700) && within(table[i + 2].length, 699, 771)) {
            uint32_t index = i + 3, bits = 0;
            zphEndPair end;
            if (auto bytes = compactBlock(table, &index, n, &bits, &end)) {
                // The stretch before the block goes first, because each insertion lands behind the
                // previous one and the tape's order would otherwise change.
                if (i > last) addPulsesBlock(&table[last], i - last);
                addStandardBlock(*bytes, table[i].count, bits);
                if (end.used < table[end.second].count) {
                    // The end pair took only the first pulses of its second
                    // entry: a silence followed straight by the next block's
                    // pilot. The rest of that entry may be a pilot again, and
                    // the silence opens the stretch between.
                    table[end.second].count -= end.used;
                    last = end.first < end.second ? end.first : end.second;
                    i = end.second;
                } else {
                    // The second pulse of the end pair is normally the silence after the block. It
                    // opens the next stretch, so a decoder that keeps pauses does not lose it, but
                    // the search for a pilot goes on behind it.
                    last = end.second;
                    i = end.second + 1;
                }
                continue;
            }
        }
        ++i;
    }
    if (last < n) addPulsesBlock(&table[last], n - last);
}

// Decodes pulse pairs into bytes, most significant bit first, until a pair too long to be a bit
// ends the block. On failure index and end are left alone, and the caller keeps the entries as
// plain pulses.
std::optional<std::vector<uint8_t>> zphTAPDecoder::compactBlock(const std::vector<zphTapePulseS> &table,
                                                                uint32_t *index, uint32_t n, uint32_t *bits,
                                                                zphEndPair *end) {
    std::vector<uint8_t> bytes;
    uint8_t byte = 0, check = 0;
    int position = 7;
    bool pending = false;
    uint32_t half = 0, halfEntry = 0;
    *bits = 0;
    for (uint32_t k = *index; k < n && k < table.size(); ++k) {
        const zphTapePulseS &e = table[k];
        for (uint32_t c = 0; c < e.count; ++c) {
            // The first pulse of a pair is only remembered. Pairs may straddle two table entries,
            // as when a 0 bit's pulses fall into differently averaged entries, so the state
            // outlives the inner loop.
            if (!pending) {
                pending = true;
                half = e.length;
                halfEntry = k;
                continue;
            }
            pending = false;
            const uint64_t pair = uint64_t{half} + e.length;
            if (pair > 4800) {
                // The end of the block: whole bytes that cancel out, at least one.
                if (check != 0 || bytes.empty()) return std::nullopt;
                if (position != 7) bytes.push_back(byte);  // the bits of a last partial byte
                *index = k + 1;
                // The third value counts how many pulses of entry k were used. If entry 9 is a
                // silence and entry 10 a pilot of 8063 pulses, this is {9, 10, 1}, and the caller
                // leaves 8062 pulses in entry 10.
                if (end) *end = {halfEntry, k, c + 1};
                return bytes;
            }
            // Two standard pulses of 855 add up to 1710, a 0; two of 1710 add up to 3420, a 1. The
            // limit of 2400 lies between them, and judging the sum evens out an unequal pair.
            if (pair > 2400) byte |= static_cast<uint8_t>(1u << position);
            ++*bits;
            if (position-- == 0) {
                bytes.push_back(byte);
                // The last byte of a standard block is the XOR of the others, so the running value
                // is 0 after a whole block. Bits of an unfinished byte never enter it.
                check ^= byte;
                byte = 0;
                position = 7;
            }
        }
    }
    // The entries ran out without a long pair, so the block has no proven end.
    return std::nullopt;
}

// Inserts before the current block and steps past the new one, so successive calls keep their
// order and the player still points at its own block. Starting at index 4, four blocks land at 4
// to 7 and the index becomes 8. Owns the block even on failure. Start times wait for the
// updateMetrics in parseRec.
bool zphTAPDecoder::insertRecorded(zphTapeBlockHeadS *block) {
    if (!block) return false;
    block->length(block);
    try {
        insertBlock(block, player.blockIndex);
    } catch (const std::bad_alloc &) {
        zphReleaseTapeBlock(block);
        return false;
    }
    ++player.blockIndex;
    return true;
}

bool zphTAPDecoder::addStandardBlock(const std::vector<uint8_t> &bytes, uint32_t, uint32_t bits) {
    // The bytes may end with one made of leftover bits, which this drops: 155 bits give 19 bytes.
    // At least one whole byte is needed, as its flag is read below.
    const size_t n = bits / 8;  // a TAP block holds whole bytes
    if (n == 0) return false;
    if (n > 0xFFFF) {
        // Its length would not fit the two length bytes.
        noteProblem(kZphTapeProblemBlockTooLong);
        return false;
    }
    auto *raw = static_cast<uint8_t *>(std::malloc(2 + n));
    // Recorded bytes have no file to point into, so the info and the data block each own a copy
    // and can be released independently. The info's copy starts with the two length bytes, ready
    // for fileBytes.
    auto *copy = static_cast<uint8_t *>(std::malloc(n));
    if (!raw || !copy) {
        std::free(raw);
        std::free(copy);
        return false;
    }
    raw[0] = static_cast<uint8_t>(n);
    raw[1] = static_cast<uint8_t>(n >> 8);
    std::memcpy(raw + 2, bytes.data(), n);
    std::memcpy(copy, bytes.data(), n);
    const std::string name = formatted("Tap block length: %zu bytes", n);
    zphTapeInfoBlockS *info = zphNewInfoBlockF(name.c_str(), 3, raw, static_cast<uint32_t>(2 + n));
    if (!info || !insertRecorded(&info->head)) {
        std::free(copy);
        return false;
    }
    auto *lead = newRecord<zphTapePulsesBlockS>();
    if (!lead) {
        std::free(copy);
        return false;
    }
    zphInitPulsesBlock(lead, 3, (bytes[0] & 0x80) ? pilotShort : pilot, 0, false);
    insertRecorded(&lead->head);
    auto *data = newRecord<zphTapeDataBlockS>();
    if (!data) {
        std::free(copy);
        return false;
    }
    zphInitDataBlock(data, static_cast<uint32_t>(n * 8) | 0x80000000u, kTapTail, 2, 2, s0, s1, copy, kZphTapeOwnsData);
    insertRecorded(&data->head);
    auto *pause = newRecord<zphTapePulsesBlockS>();
    if (!pause) return false;
    zphInitPauseBlock(pause, kTapPause, 0);
    return insertRecorded(&pause->head);
}

void zphTAPDecoder::addPulsesBlock(const zphTapePulseS *, uint32_t) {
    // A TAP tape keeps only standard blocks.
}

// ---------------------------------------------------------------------------
// Block list for the browser.

std::vector<zphTapeBlockDescription> zphTAPDecoder::tapeBlocksDescription() {
    std::lock_guard guard(monitor);
    std::vector<zphTapeBlockDescription> records;
    const uint32_t count = player.numberOfBlocks;
    for (uint32_t k = 0; k < count;) {
        const zphTapeBlockHeadS *b = blockList[k];
        zphTapeBlockDescription row{formatted("%.2u: %s", k, b->name), k, 0, {}};
        ++k;
        if (const zphTapeInfoBlockS *info = asInfo(b)) {
            // Limited to the blocks that are left: if reading stopped after the info and its
            // pilot, a count of 3 yields one child instead of running past the list.
            const uint32_t children = std::min(info->count, count - k);
            for (uint32_t c = 0; c < children; ++c, ++k)
                row.childs.push_back({formatted("%.2u: %s", k, blockList[k]->name), k, 0, {}});
            row.count = children;
        }
        records.push_back(std::move(row));
    }
    return groupBlocks(std::move(records));
}

// Expects the block from its flag byte on, without the TAP length bytes. Returns nothing for a
// short block or an unknown type, and the row then stays ungrouped.
std::optional<std::string> zphTAPDecoder::standardBlockName(std::span<const uint8_t> header, uint32_t index) {
    // flag, type, name (10), length (2), parameter 1 (2)
    if (header.size() < 16) return std::nullopt;
    std::string name;
    // The name has at most ten characters and stops early at a zero byte, which would cut the
    // formatted text short. Padding spaces are kept.
    for (size_t k = 2; k < 12 && header[k] != 0; ++k) name.push_back(static_cast<char>(header[k]));
    const uint32_t length = word(&header[12]);
    const uint32_t parameter1 = word(&header[14]);
    switch (header[1]) {
    case 0:
        if (parameter1 < kNoAutostart)
            return formatted("%.2u: Program '%s' line %u", index, name.c_str(), parameter1);
        return formatted("%.2u: Program '%s'", index, name.c_str());
    case 1: return formatted("%.2u: Number array '%s'", index, name.c_str());
    case 2: return formatted("%.2u: Char array '%s'", index, name.c_str());
    // For a Bytes block parameter 1 is the start address, so a screen reads 16384,6912.
    case 3: return formatted("%.2u: Bytes '%s' %u,%u", index, name.c_str(), parameter1, length);
    default: return std::nullopt;
    }
}

// Puts a header's row and the row after it, normally its data, under one named row. A header at
// the very end of the list gets a group of one child.
std::vector<zphTapeBlockDescription> zphTAPDecoder::groupHeaders(
    std::vector<zphTapeBlockDescription> records,
    const std::function<std::optional<std::string>(uint32_t index)> &headerName) {
    std::vector<zphTapeBlockDescription> answer;
    for (size_t k = 0; k < records.size(); ++k) {
        // Read before the record is moved from below.
        const uint32_t index = records[k].index;
        if (auto name = headerName(index)) {
            zphTapeBlockDescription group{std::move(*name), index, 0, {}};
            group.childs.push_back(std::move(records[k]));
            // Advancing k here consumes the following row, so it is not listed a second time on
            // its own.
            if (k + 1 < records.size()) group.childs.push_back(std::move(records[++k]));
            group.count = static_cast<uint32_t>(group.childs.size());
            answer.push_back(std::move(group));
        } else {
            answer.push_back(std::move(records[k]));
        }
    }
    // Its index is one past the last block, which go accepts as the end of the tape.
    answer.push_back({"End of tape", player.numberOfBlocks, 0, {}});
    return answer;
}

std::vector<zphTapeBlockDescription> zphTAPDecoder::groupBlocks(std::vector<zphTapeBlockDescription> records) {
    std::lock_guard guard(monitor);
    return groupHeaders(std::move(records), [&](uint32_t index) -> std::optional<std::string> {
        // The index is checked against the list before use, and blocks that are not infos give no
        // name, so their rows pass through unchanged.
        const zphTapeInfoBlockS *info = index < blockList.size() ? asInfo(blockList[index]) : nullptr;
        if (!info || info->size != kStandardHeaderInfo || !info->data) return std::nullopt;
        // Skips the two length bytes and hands on the 19 bytes of the header: flag, 17 bytes of
        // contents and checksum.
        return standardBlockName({info->data + 2, kStandardHeaderInfo - 2}, index);
    });
}

// ---------------------------------------------------------------------------
// Properties.

std::shared_ptr<zphCassetteViewProtocol> zphTAPDecoder::cassetteView() const {
    // Properties have their own lock, so reading one does not wait for the monitor, which load
    // holds while it reads and parses a file. The returned shared pointer keeps the view alive for
    // the caller even if it is replaced meanwhile.
    std::lock_guard guard(propertyLock);
    return cassetteView_;
}

void zphTAPDecoder::setCassetteView(std::shared_ptr<zphCassetteViewProtocol> view) {
    std::lock_guard guard(propertyLock);
    cassetteView_ = std::move(view);
}

bool zphTAPDecoder::writeProtected() const { return writeProtected_.load(); }

void zphTAPDecoder::setWriteProtected(bool writeProtected) {
    // Asking for false does not always remove the protection: it stays while the tape is
    // incompletely read or the file at the current path is read-only.
    writeProtected_.store(writeProtected || readIncomplete_.load() || zphFileIsReadOnly(path()));
}

// Returns a copy, since a reference would be read after the lock is gone and could change under
// the caller.
std::string zphTAPDecoder::path() const {
    std::lock_guard guard(propertyLock);
    return path_;
}

// Does not touch loadedPath_, so after a change of path an incompletely read tape may be saved to
// the new place.
void zphTAPDecoder::setPath(const std::string &path) {
    std::lock_guard guard(propertyLock);
    path_ = path;
}

std::string zphTAPDecoder::image() const {
    std::lock_guard guard(propertyLock);
    return image_;
}

void zphTAPDecoder::setImage(const std::string &image) {
    std::lock_guard guard(propertyLock);
    image_ = image;
}
