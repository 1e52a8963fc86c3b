// CSW tapes (reading): see zphCSWDecoder.h.
#include "tape/zphCSWDecoder.h"

#include <algorithm>

#include "tape/zphTapeInflate.h"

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
    if (tap.size() < 24) {
        if (!tap.empty()) markIncomplete();
        return;
    }
    switch (tap[23]) {
    case 1: parseV1(tap); break;
    case 2: parseV2(tap); break;
    default: markIncomplete(); break;
    }
}

void zphCSWDecoder::parseV1(std::span<const uint8_t> file) {
    setImage("CSWCassette1");
    if (file.size() < kHeaderV1) {
        markIncomplete();
        return;
    }
    const uint32_t rate = word(&file[25]);
    if (rate == 0 || file[27] != 1) {
        markIncomplete();
        return;
    }
    addPulses(file.subspan(kHeaderV1), UINT64_MAX, 3500000 / rate, file[28] & 1);
}

void zphCSWDecoder::parseV2(std::span<const uint8_t> file) {
    if (file.size() < kHeaderV2) {
        markIncomplete();
        return;
    }
    const uint32_t rate = dword(&file[25]);
    const uint32_t count = dword(&file[29]);
    const uint32_t compression = file[33];
    const size_t start = kHeaderV2 + file[35];
    if (rate == 0 || (compression != 1 && compression != 2) || start > file.size()) {
        markIncomplete();
        return;
    }
    const uint32_t tps = static_cast<uint32_t>((3500000ull + rate - 1) / rate);
    std::span<const uint8_t> data = file.subspan(start);
    std::vector<uint8_t> inflated;
    if (compression == 2 && count > 0) {
        if (!effort(0) || !zphTapeInflate(data, inflated, std::min<uint64_t>(kZphTapeInflateCap, workLeft())))
            markIncomplete();
        data = inflated;
    }
    addPulses(data, count, tps, file[34] & 1);
}

void zphCSWDecoder::addPulses(std::span<const uint8_t> data, uint64_t count, uint32_t tps, uint32_t level) {
    const uint64_t maxEntries = tableBytesLeft() / sizeof(zphTapePulseS);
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
    if ((count != UINT64_MAX && n < count) || at != data.size()) markIncomplete();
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
