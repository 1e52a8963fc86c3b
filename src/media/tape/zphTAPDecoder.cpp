// TAP files and the tape decoder base: see zphTAPDecoder.h.
#include "tape/zphTAPDecoder.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <new>
#include <unordered_set>
#include <utility>

#include "tape/zphFileIO.h"

namespace {

constexpr uint32_t kTapPause = 7000000;      // 2 s of noise after every block
constexpr uint16_t kTapTail = 1000;          // closing pulse of every data block
constexpr uint32_t kStandardHeaderInfo = 21; // raw bytes of a header: length and 19 bytes
constexpr uint32_t kNoAutostart = 32768;     // program parameter 1 from here on: no line

__attribute__((format(printf, 1, 2))) std::string formatted(const char *format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

inline uint16_t word(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

const zphTapeInfoBlockS *asInfo(const zphTapeBlockHeadS *b) {
    return b && b->type == kZphTapeBlockInfo ? reinterpret_cast<const zphTapeInfoBlockS *>(b) : nullptr;
}

}  // namespace

zphTAPDecoder::zphTAPDecoder()
    : buffer(std::make_unique_for_overwrite<uint32_t[]>(kZphTapeRecBufferSize)), image_("TAPCassette") {
    player.step = zphTapDecoderStep;
    player.go = nullptr;
    player.stepRec = zphTapDecoderStepRec;
    player.recBuffer = buffer.get();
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
    player.blocks = blockList.data();
    player.numberOfBlocks = static_cast<uint32_t>(blockList.size());
}

void zphTAPDecoder::releaseBlocks() {
    std::lock_guard guard(monitor);
    std::unordered_set<zphTapeBlockHeadS *> released;
    for (zphTapeBlockHeadS *b : blockList)
        if (b && released.insert(b).second) zphReleaseTapeBlock(b);
    blockList.clear();
    syncBlocks();
    zphTapeCopyBlock(&player, nullptr);
    player.blockIndex = 0;
    player.currentT = 0;
    player.totalTStates = 0;
}

bool zphTAPDecoder::addBlock(zphTapeBlockHeadS *block) {
    if (!block) return false;
    try {
        blockList.push_back(block);
    } catch (const std::bad_alloc &) {
        zphReleaseTapeBlock(block);
        return false;
    }
    block->length(block);
    block->startT = player.totalTStates;
    player.totalTStates += block->Tstates;
    syncBlocks();
    return true;
}

void zphTAPDecoder::insertBlock(zphTapeBlockHeadS *block, uint32_t index) {
    if (!block) return;
    std::lock_guard guard(monitor);
    const size_t at = std::min<size_t>(index, blockList.size());
    blockList.insert(blockList.begin() + static_cast<std::ptrdiff_t>(at), block);
    syncBlocks();
}

void zphTAPDecoder::updateMetrics() {
    std::lock_guard guard(monitor);
    uint64_t sum = 0;
    for (zphTapeBlockHeadS *b : blockList) {
        b->startT = sum;
        sum += b->Tstates;
    }
    player.totalTStates = sum;
}

void zphTAPDecoder::removeFromBlock(uint32_t first, uint32_t to) {
    std::lock_guard guard(monitor);
    const uint32_t oldCount = player.numberOfBlocks;
    if (first > to || to >= oldCount) return;
    const uint32_t removed = to - first + 1;
    const uint32_t index = player.blockIndex;

    // Where the player stands inside a block that survives after the cut.
    const bool afterCut = index > to && index < oldCount;
    const uint64_t into = afterCut && player.currentT > blockList[index]->startT
                              ? player.currentT - blockList[index]->startT
                              : 0;

    std::vector<zphTapeBlockHeadS *> gone(blockList.begin() + first, blockList.begin() + to + 1);
    blockList.erase(blockList.begin() + first, blockList.begin() + to + 1);
    syncBlocks();
    const std::unordered_set<zphTapeBlockHeadS *> kept(blockList.begin(), blockList.end());
    std::unordered_set<zphTapeBlockHeadS *> released;
    for (zphTapeBlockHeadS *b : gone)
        if (b && !kept.contains(b) && released.insert(b).second) zphReleaseTapeBlock(b);
    updateMetrics();

    const uint32_t count = player.numberOfBlocks;
    if (index < first) {
        // Before the cut: its record, position and play state are untouched.
    } else if (afterCut) {
        player.blockIndex = index - removed;
        player.currentT = blockList[player.blockIndex]->startT + into;
    } else {
        // The block being played was removed, or the tape stands at its end:
        // the working copy may point into released records, so take it afresh.
        player.blockIndex = index < oldCount ? first : count;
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
    releaseBlocks();  // the old blocks point into the old bytes
    std::vector<uint8_t> bytes;
    const bool read = zphReadFile(path, bytes);
    tap = std::move(bytes);
    parseFile();
    if (readIncomplete_) writeProtected_ = true;
    reset();
    return read;
}

void zphTAPDecoder::reset() {
    std::lock_guard guard(monitor);
    player.running = false;
    player.blockIndex = 0;
    player.currentT = 0;
    zphTapeCopyBlock(&player, player.numberOfBlocks > 0 ? blockList[0] : nullptr);
}

double zphTAPDecoder::progress() {
    std::lock_guard guard(monitor);
    if (player.totalTStates == 0) return 0.0;
    return static_cast<double>(player.currentT) / static_cast<double>(player.totalTStates);
}

double zphTAPDecoder::length() {
    std::lock_guard guard(monitor);
    return static_cast<double>(player.totalTStates);
}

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
// TAP files.

void zphTAPDecoder::parseFile() {
    std::lock_guard guard(monitor);
    setImage("TAPCassette");
    releaseBlocks();
    readIncomplete_ = false;
    const size_t size = tap.size();
    size_t at = 0;
    // Only whole blocks are read: a lone length byte, or a length that runs
    // past the end of the file, ends the tape there.
    while (size - at >= 2) {
        const uint32_t n = word(&tap[at]);
        if (n > size - at - 2) break;
        const uint8_t *raw = &tap[at];
        at += 2 + n;

        const std::string name = formatted("Tap block length: %u bytes", n);
        // An empty block has no flag and nothing to play: only its info is kept.
        zphTapeInfoBlockS *info = zphNewInfoBlock(name.c_str(), n ? 3 : 0, raw, 2 + n);
        if (!info || !addBlock(&info->head)) break;
        if (n == 0) continue;

        auto *lead = newRecord<zphTapePulsesBlockS>();
        if (!lead) break;
        zphInitPulsesBlock(lead, 3, (raw[2] & 0x80) ? pilotShort : pilot, 0, false);
        if (!addBlock(&lead->head)) break;

        auto *data = newRecord<zphTapeDataBlockS>();
        if (!data) break;
        zphInitDataBlock(data, (n * 8) | 0x80000000u, kTapTail, 2, 2, s0, s1, raw + 2, 0);
        if (!addBlock(&data->head)) break;

        auto *pause = newRecord<zphTapePulsesBlockS>();
        if (!pause) break;
        zphInitPauseBlock(pause, kTapPause, 0);
        if (!addBlock(&pause->head)) break;
    }
    if (at != size) readIncomplete_ = true;
}

bool zphTAPDecoder::saveFile() {
    std::vector<uint8_t> bytes;
    {
        std::lock_guard guard(monitor);
        for (const zphTapeBlockHeadS *b : blockList)
            if (const zphTapeInfoBlockS *info = asInfo(b); info && info->data)
                bytes.insert(bytes.end(), info->data, info->data + info->size);
    }
    return zphWriteFileAtomically(path(), bytes);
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
            const uint32_t children = std::min(info->count, count - k);
            for (uint32_t c = 0; c < children; ++c, ++k)
                row.childs.push_back({formatted("%.2u: %s", k, blockList[k]->name), k, 0, {}});
            row.count = children;
        }
        records.push_back(std::move(row));
    }
    return groupBlocks(std::move(records));
}

std::optional<std::string> zphTAPDecoder::standardBlockName(std::span<const uint8_t> header, uint32_t index) {
    // flag, type, name (10), length (2), parameter 1 (2)
    if (header.size() < 16) return std::nullopt;
    std::string name;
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
    case 3: return formatted("%.2u: Bytes '%s' %u,%u", index, name.c_str(), parameter1, length);
    default: return std::nullopt;
    }
}

std::vector<zphTapeBlockDescription> zphTAPDecoder::groupBlocks(std::vector<zphTapeBlockDescription> records) {
    std::lock_guard guard(monitor);
    std::vector<zphTapeBlockDescription> answer;
    for (size_t k = 0; k < records.size(); ++k) {
        const uint32_t index = records[k].index;
        const zphTapeInfoBlockS *info = index < blockList.size() ? asInfo(blockList[index]) : nullptr;
        if (info && info->size == kStandardHeaderInfo && info->data) {
            if (auto name = standardBlockName({info->data + 2, kStandardHeaderInfo - 2}, index)) {
                // The header with its data block; a header at the end of the
                // tape stands alone in its group.
                zphTapeBlockDescription group{std::move(*name), index, 0, {}};
                group.childs.push_back(std::move(records[k]));
                if (k + 1 < records.size()) group.childs.push_back(std::move(records[++k]));
                group.count = static_cast<uint32_t>(group.childs.size());
                answer.push_back(std::move(group));
                continue;
            }
        }
        answer.push_back(std::move(records[k]));
    }
    answer.push_back({"End of tape", player.numberOfBlocks, 0, {}});
    return answer;
}

// ---------------------------------------------------------------------------
// Properties.

std::shared_ptr<zphCassetteViewProtocol> zphTAPDecoder::cassetteView() const {
    std::lock_guard guard(propertyLock);
    return cassetteView_;
}

void zphTAPDecoder::setCassetteView(std::shared_ptr<zphCassetteViewProtocol> view) {
    std::lock_guard guard(propertyLock);
    cassetteView_ = std::move(view);
}

bool zphTAPDecoder::writeProtected() const { return writeProtected_.load(); }

void zphTAPDecoder::setWriteProtected(bool writeProtected) {
    writeProtected_.store(writeProtected || readIncomplete_.load());
}

std::string zphTAPDecoder::path() const {
    std::lock_guard guard(propertyLock);
    return path_;
}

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
