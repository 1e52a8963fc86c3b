// CSW tapes (reading): see zphCSWDecoder.h.
#include "media/tape/zphCSWDecoder.h"

#include <algorithm>
#include <cstring>

#include "media/gzip/zphGzip.h"
#include "media/tape/zphPZXDecoder.h"
#include "media/tape/zphTapeInflate.h"

namespace {

constexpr size_t kHeaderV1 = 32;
constexpr size_t kHeaderV2 = 52;

inline uint16_t word(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t dword(const uint8_t *p) {
    return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | uint32_t{p[3]} << 24;
}

}  // namespace

zphCSWDecoder::zphCSWDecoder() { setImage("CSWCassette2"); }

void zphCSWDecoder::parseFile() {
    std::lock_guard guard(monitor);
    setImage("CSWCassette2");
    beginRead();
    pulses.clear();
    pulses.shrink_to_fit();
    if (tap.size() < 24 || std::memcmp(tap.data(), "Compressed Square Wave\x1A", 23) != 0) {
        if (!tap.empty()) markIncomplete("not a CSW file: it does not begin with \"Compressed Square Wave\"");
        return;
    }
    switch (tap[23]) {
    case 1: parseV1(tap); break;
    case 2: parseV2(tap); break;
    default: markIncomplete("a CSW version this reader does not know"); break;
    }
}

void zphCSWDecoder::parseV1(std::span<const uint8_t> file) {
    setImage("CSWCassette1");
    if (file.size() < kHeaderV1) {
        markIncomplete("the file ends inside its header");
        return;
    }
    const uint32_t rate = word(&file[25]);
    if (rate == 0 || file[27] != 1) {
        markIncomplete("no sample rate, or a compression this reader does not know");
        return;
    }
    addPulses(file.subspan(kHeaderV1), UINT64_MAX, 3500000 / rate, file[28] & 1);
}

void zphCSWDecoder::parseV2(std::span<const uint8_t> file) {
    if (file.size() < kHeaderV2) {
        markIncomplete("the file ends inside its header");
        return;
    }
    const uint32_t rate = dword(&file[25]);
    const uint32_t count = dword(&file[29]);
    const uint32_t compression = file[33];
    const size_t start = kHeaderV2 + file[35];
    if (rate == 0 || (compression != 1 && compression != 2) || start > file.size()) {
        markIncomplete("no sample rate, a compression this reader does not know, or a header cut short");
        return;
    }
    const uint32_t tps = static_cast<uint32_t>((3500000ull + rate - 1) / rate);
    std::span<const uint8_t> data = file.subspan(start);
    std::vector<uint8_t> inflated;
    if (compression == 2 && count > 0) {
        inflatePulses(data, count, inflated);
        data = inflated;
    }
    addPulses(data, count, tps, file[34] & 1);
}

void zphCSWDecoder::addPulses(std::span<const uint8_t> data, uint64_t count, uint32_t tps, uint32_t level) {
    // Room for the table and the block that plays it.
    const uint64_t maxEntries =
        (tableBytesLeft() > kZphTapeRecordCost ? tableBytesLeft() - kZphTapeRecordCost : 0) / sizeof(zphTapePulseS);
    // Every pulse takes at least one byte: room for what the data can hold,
    // so the table never grows past its allowance by doubling.
    pulses.reserve(static_cast<size_t>(std::min<uint64_t>({maxEntries, count, data.size()})));
    size_t at = 0;
    uint64_t n = 0;
    while (n < count && at < data.size()) {
        if (pulses.size() >= maxEntries) break;
        uint64_t samples = data[at++];
        if (samples == 0) {
            if (data.size() - at < 4) {
                at = data.size() + 1;  // a pulse cut short
                break;
            }
            samples = dword(&data[at]);
            at += 4;
        }
        zphTapeAddPulses(pulses, 1, static_cast<uint32_t>(std::min<uint64_t>(samples * tps, kZphTapeMaxPulse)));
        ++n;
    }
    // Pulses promised but missing, a cut pulse, bytes after the promised ones.
    // A count of the pulse bytes instead of the pulses is no fault.
    if ((count != UINT64_MAX && n < count && !zphCswCountsBytes(count, n, data.size())) || at != data.size())
        markIncomplete(at > data.size() ? "the file ends inside a pulse" : "the pulses do not match the count in the header");
    if (pulses.empty()) return;
    spend(pulses.size() * sizeof(zphTapePulseS));
    auto *b = newRecord<zphTapePulsesBlockS>();
    if (!b) {
        markIncomplete();
        return;
    }
    // The block points into `pulses`, which lives as long as the tape.
    zphInitPulsesBlock(b, static_cast<uint32_t>(pulses.size()), pulses.data(), level, false);
    append(&b->head);
}

// ---------------------------------------------------------------------------
// Writing and recording.

namespace {

constexpr uint32_t kWriteRate = 44304;
constexpr uint32_t kWriteSample = 79;  // T-states a sample at that rate

void putRun(std::vector<uint8_t> &out, uint64_t samples) {
    if (samples <= 255) {
        out.push_back(static_cast<uint8_t>(samples));
        return;
    }
    out.push_back(0);
    zphPut32(out, static_cast<uint32_t>(std::min<uint64_t>(samples, UINT32_MAX)));
}

}  // namespace

std::vector<uint8_t> zphCSWDecoder::compressRLE(const zphTapePulseS *table, uint32_t count, uint32_t sample,
                                                uint32_t *total) {
    std::vector<uint8_t> out;
    // The longest run that reads back whole; what a pulse has beyond it
    // (only a pulse at the player's limit has) is not carried.
    const uint64_t longest = kZphTapeMaxPulse / sample;
    uint64_t carry = 0;
    for (uint32_t k = 0; k < count; ++k) {
        const zphTapePulseS e = table[k];
        if (e.length >= kZphTapeStop48k) break;  // a stop plays no pulse
        for (uint32_t c = 0; c < e.count; ++c) {
            const uint64_t t = carry + e.length;
            const uint64_t n = std::min(t / sample, longest);
            if (n) {
                ++*total;
                putRun(out, n);
            }
            carry = n == longest ? 0 : t % sample;
        }
    }
    return out;
}

std::vector<uint8_t> zphCSWDecoder::fileBytes() {
    std::lock_guard guard(monitor);
    std::vector<uint8_t> runs;
    uint32_t total = 0;
    int first = -1;  // level of the first block coded
    for (const zphTapeBlockHeadS *b : blockList) {
        if ((b->flags & kZphTapeSynthetic) || (b->type != kZphTapeBlockPulses && b->type != kZphTapeBlockPause))
            continue;
        const auto *p = reinterpret_cast<const zphTapePulsesBlockS *>(b);
        const std::vector<uint8_t> bytes = compressRLE(p->table, p->count, kWriteSample, &total);
        if (bytes.empty()) continue;
        if (first < 0) first = p->level ? 1 : 0;
        runs.insert(runs.end(), bytes.begin(), bytes.end());
    }
    uint8_t header[kHeaderV2] = {};
    std::memcpy(header, "Compressed Square Wave\x1A", 23);
    header[23] = 2;  // version 2.0
    header[24] = 0;
    for (int k = 0; k < 4; ++k) {
        header[25 + k] = static_cast<uint8_t>(kWriteRate >> (8 * k));
        header[29 + k] = static_cast<uint8_t>(total >> (8 * k));
    }
    header[33] = 2;  // Z-RLE
    header[34] = first > 0 ? 1 : 0;
    header[35] = 0;  // no header extension
    std::memcpy(header + 36, "Zephyrn", 7);
    std::vector<uint8_t> out(header, header + kHeaderV2);
    if (!runs.empty()) {
        auto packed = GZIP::deflate(runs);
        if (packed) out.insert(out.end(), packed->begin(), packed->end());
    }
    return out;
}

void zphCSWDecoder::extractBlocks(std::vector<zphTapePulseS> &table, uint32_t n) {
    addPulsesBlock(table.data(), n);
}
