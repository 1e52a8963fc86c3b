// TZX tapes (reading): see zphTZXDecoder.h.
#include "media/tape/zphTZXDecoder.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "media/gzip/zphGzip.h"
#include "media/tape/zphCSWDecoder.h"
#include "media/tape/zphDirectEncoder.h"
#include "media/tape/zphTapeInflate.h"

namespace {

constexpr uint32_t kEdgePause = 3500000;  // one second at each end of the tape
constexpr uint32_t kMs = 3500;            // T-states per millisecond
constexpr uint16_t kStandardTail = 1000;  // closing pulse of standard and pure data

inline uint16_t word(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t triple(const uint8_t *p) { return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16); }
inline uint32_t dword(const uint8_t *p) { return triple(p) | uint32_t{p[3]} << 24; }

__attribute__((format(printf, 1, 2))) std::string formatted(const char *format, ...) {
    char text[600];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// Text from the file, printable ASCII only.
std::string text(const uint8_t *p, size_t n) {
    std::string out;
    for (size_t k = 0; k < n; ++k) out.push_back(p[k] >= 0x20 && p[k] < 0x7F ? static_cast<char>(p[k]) : '?');
    return out;
}

// Bits of a block of `length` bytes whose last byte has `used` bits: a length
// of 0 has none, and used bits outside 1..8 count as 8.
uint32_t bitCount(uint32_t length, uint32_t used) {
    if (length == 0) return 0;
    if (used == 0 || used > 8) used = 8;
    return 8 * (length - 1) + used;
}

uint32_t product(uint64_t a, uint64_t b) { return static_cast<uint32_t>(std::min<uint64_t>(a * b, kZphTapeMaxPulse)); }

// Length of an archive-info block at p (with its ID) as far as the bytes n
// from p show it: the length its strings take (some writers get the block's
// own length field wrong by one); 0 when even that cannot be read.
size_t archiveLength(const uint8_t *p, size_t n) {
    auto need = [&](size_t header) { return n >= header; };
    if (!need(4)) return 0;
    size_t length = 4;
    for (uint32_t k = 0; k < p[3]; ++k) {
        if (!need(length + 2)) return 0;
        length += 2 + size_t{p[length + 1]};
    }
    return length;
}

// A pulse table that grows by realloc, which moves a large table by
// remapping its pages rather than by holding it twice, and that is handed to
// its block as it stands (adoptPulses), without a copy.
class PulseTable {
public:
    PulseTable() = default;
    PulseTable(const PulseTable &) = delete;
    PulseTable &operator=(const PulseTable &) = delete;
    ~PulseTable() { std::free(data_); }
    bool empty() const { return size_ == 0; }
    size_t size() const { return size_; }
    zphTapePulseS &back() { return data_[size_ - 1]; }
    void reserve(size_t n) {
        if (n > capacity_) grow(n);
    }
    void push_back(zphTapePulseS e) {
        if (size_ == capacity_) grow(capacity_ + std::max<size_t>(capacity_ / 2, 64));
        data_[size_++] = e;
    }
    // The table, cut to its size, for the block to own; the table is then empty.
    zphTapePulseS *release() {
        zphTapePulseS *out = data_;
        if (size_ > 0 && size_ < capacity_)
            if (auto *cut = static_cast<zphTapePulseS *>(std::realloc(data_, size_ * sizeof(zphTapePulseS)))) out = cut;
        if (size_ == 0) {
            std::free(out);
            out = nullptr;
        }
        data_ = nullptr;
        size_ = capacity_ = 0;
        return out;
    }

private:
    void grow(size_t n) {
        auto *bigger = static_cast<zphTapePulseS *>(std::realloc(data_, n * sizeof(zphTapePulseS)));
        if (!bigger) throw std::bad_alloc();
        data_ = bigger;
        capacity_ = n;
    }
    zphTapePulseS *data_ = nullptr;
    size_t size_ = 0, capacity_ = 0;
};

// The CSW run-length pulses of `data`, at most `count`, as table entries of
// samples × tps T-states. Returns the pulses read.
uint32_t rlePulses(std::span<const uint8_t> data, uint64_t count, uint32_t tps, PulseTable &table,
                   bool *cut, uint64_t maxEntries) {
    size_t at = 0;
    uint32_t n = 0;
    table.reserve(static_cast<size_t>(std::min<uint64_t>({maxEntries, count, data.size()})));
    while (n < count && at < data.size()) {
        if (table.size() >= maxEntries) {
            *cut = true;
            break;
        }
        uint32_t samples = data[at++];
        if (samples == 0) {
            if (data.size() - at < 4) {
                *cut = true;
                break;
            }
            samples = dword(&data[at]);
            at += 4;
        }
        zphTapeAddPulses(table, 1, product(samples, tps));
        ++n;
    }
    // A count of the pulse bytes (see zphCswCountsBytes) is no fault.
    if (n < count && !(at == data.size() && zphCswCountsBytes(count, n, data.size()))) *cut = true;
    return n;
}

}  // namespace

// A block kind: its ID; its length with the ID byte, `fixed` bytes plus
// `times` x the little-endian number of `width` bytes at body offset `at`
// (or what `measure` finds); its reader (none: a flow-control block, which
// the walk follows); and for readNamed the info row's name, which a run of
// like blocks shares when `merge` is set.
struct zphTZXDecoder::BlockKind {
    using Reader = bool (zphTZXDecoder::*)(const zphTZXBlock &, uint32_t &);
    uint8_t id;
    uint8_t fixed, at = 0, width = 0, times = 0;
    size_t (*measure)(const uint8_t *p, size_t n) = nullptr;
    Reader read = nullptr;
    const char *name = nullptr;
    bool merge = false;

    // The length of the block at p as far as the bytes n from p show it; 0
    // when even that cannot be read.
    size_t length(const uint8_t *p, size_t n) const {
        if (measure) return measure(p, n);
        if (width == 0) return fixed;
        if (n < fixed) return 0;
        size_t field = 0;
        for (unsigned k = width; k-- > 0;) field = field << 8 | p[1 + at + k];
        return fixed + times * field;
    }
};

const zphTZXDecoder::BlockKind &zphTZXDecoder::kindOf(uint8_t id) {
    using T = zphTZXDecoder;
    static const BlockKind kinds[] = {
        {0x10, 5, 2, 2, 1, nullptr, &T::readStandardSpeed},
        {0x11, 19, 15, 3, 1, nullptr, &T::readTurboSpeed},
        {0x12, 5, 0, 0, 0, nullptr, &T::readPureTone},
        {0x13, 2, 0, 1, 2, nullptr, &T::readPulseSequence},
        {0x14, 11, 7, 3, 1, nullptr, &T::readPureData},
        {0x15, 9, 5, 3, 1, nullptr, &T::readDirectRecording},
        {0x18, 5, 0, 4, 1, nullptr, &T::readCswRecording},
        {0x19, 5, 0, 4, 1, nullptr, &T::readGeneralizedData},
        {0x20, 3, 0, 0, 0, nullptr, &T::readPauseOrStop},
        {0x21, 2, 0, 1, 1, nullptr, &T::readGroupStart},
        {0x22, 1, 0, 0, 0, nullptr, &T::readNamed, "Group end block tzx:0x22", true},
        {0x23, 3},  // jump
        {0x24, 3},  // loop start
        {0x25, 1},  // loop end
        {0x26, 3, 0, 2, 2},  // call sequence
        {0x27, 1},  // return from a sequence
        {0x28, 3, 0, 2, 1, nullptr, &T::readSelect},
        {0x2A, 5, 0, 0, 0, nullptr, &T::readStop48k},
        {0x2B, 6, 0, 0, 0, nullptr, &T::readSignalLevel},
        {0x30, 2, 0, 1, 1, nullptr, &T::readTextDescription},
        {0x31, 3, 1, 1, 1, nullptr, &T::readNamed, "Message block tzx:0x31"},
        {0x32, 0, 0, 0, 0, archiveLength, &T::readNamed, "Info block tzx:0x32"},
        {0x33, 2, 0, 1, 3, nullptr, &T::readNamed, "Hardware info block tzx:0x33"},
        {0x34, 9, 0, 0, 0, nullptr, &T::readUnknown},       // emulation info (deprecated)
        {0x35, 21, 16, 4, 1, nullptr, &T::readNamed, "Custom block tzx:0x35"},
        {0x40, 5, 1, 3, 1, nullptr, &T::readUnknown},       // snapshot (deprecated)
        {0x5A, 10, 0, 0, 0, nullptr, &T::readNamed, "Glue block tzx:0x5a"},
    };
    // 0x16, 0x17 (deprecated) and every block defined after TZX 1.10 begin
    // with their length in 4 bytes.
    static const BlockKind unknown{0, 5, 0, 4, 1, nullptr, &T::readUnknown};
    for (const BlockKind &k : kinds)
        if (k.id == id) return k;
    return unknown;
}

zphTZXDecoder::zphTZXDecoder() { setImage("TZXCassette"); }

std::vector<zphTZXBlock> zphTZXDecoder::blockDivide(size_t first, size_t last) {
    std::vector<zphTZXBlock> out;
    last = std::min(last, tap.size());
    for (size_t at = first; at < last;) {
        const size_t length = kindOf(tap[at]).length(&tap[at], last - at);
        if (out.size() >= kMaxSteps) {
            markIncomplete("the tape has more blocks than can be read");
            break;
        }
        if (length == 0 || length > last - at) {
            markIncomplete("the file ends inside a block");  // the last block is dropped
            break;
        }
        out.push_back({tap[at], at + 1, length});
        at += length;
    }
    return out;
}

void zphTZXDecoder::addBlockInfo(zphTapeInfoBlockS *info, zphTapeBlockHeadS *block) {
    if (!info || !block) return;
    if (info->count == 0) info->head.startT = block->startT;
    ++info->count;
}

bool zphTZXDecoder::child(zphTapeInfoBlockS *info, zphTapeBlockHeadS *block) {
    if (!block) return false;
    addBlockInfo(info, block);
    return true;
}

void zphTZXDecoder::parseFile() {
    std::lock_guard guard(monitor);
    setImage("TZXCassette");
    beginRead();
    if (tap.size() < 8 || std::memcmp(tap.data(), "ZXTape!\x1A", 8) != 0) {
        if (!tap.empty()) markIncomplete("not a TZX file: it does not begin with \"ZXTape!\"");
        return;
    }
    const std::vector<zphTZXBlock> list = blockDivide(10, tap.size());
    appendPause(kEdgePause, 0, true);

    uint32_t t = 0;
    // Flow control: one loop and one call sequence at a time.
    uint32_t loopCount = 0;
    int64_t loopStart = 0;
    bool calling = false;
    uint32_t callsLeft = 0, nextOffset = 0;
    int64_t callIndex = 0;

    const int64_t n = static_cast<int64_t>(list.size());
    uint32_t steps = 0;
    int64_t i = 0;
    while (i >= 0 && i < n) {
        if (++steps > kMaxSteps) {
            markIncomplete();
            break;
        }
        const zphTZXBlock &b = list[static_cast<size_t>(i)];
        const uint8_t *body = &tap[b.pt];
        switch (b.id) {
        case 0x23: {  // jump
            const int16_t offset = static_cast<int16_t>(word(body));
            if (offset == 0) {
                markIncomplete();  // a jump to itself would never end
                ++i;
            } else {
                i += offset;
            }
            continue;
        }
        case 0x24:  // loop start
            loopCount = word(body);
            loopStart = i + 1;
            ++i;
            continue;
        case 0x25:  // loop end
            if (loopCount > 1) {
                --loopCount;
                i = loopStart;
            } else {
                loopCount = 0;
                ++i;
            }
            continue;
        case 0x26: {  // call sequence
            const uint32_t count = word(body);
            if (count == 0) {
                ++i;
                continue;
            }
            calling = true;
            callsLeft = count - 1;
            nextOffset = 1;
            callIndex = i;
            i += static_cast<int16_t>(word(body + 2));
            continue;
        }
        case 0x27:  // return from a sequence
            if (!calling) {
                ++i;
            } else if (callsLeft == 0) {
                calling = false;
                i = callIndex + 1;
            } else {
                --callsLeft;
                const uint8_t *call = &tap[list[static_cast<size_t>(callIndex)].pt];
                i = callIndex + static_cast<int16_t>(word(call + 2 + 2 * nextOffset++));
            }
            continue;
        default: break;
        }
        if (!(this->*kindOf(b.id).read)(b, t)) break;
        ++i;
    }
    if (i < 0) markIncomplete();  // a jump or call before the first block ends the tape there
    appendPause(kEdgePause, t, true);
}

zphTapeInfoBlockS *zphTZXDecoder::info(const zphTZXBlock &b, const std::string &name, bool merge) {
    return appendInfo(name, std::span<const uint8_t>(&tap[b.pt - 1], b.length), merge);
}

bool zphTZXDecoder::readStandardSpeed(const zphTZXBlock &b, uint32_t &t) {
    const uint8_t *body = &tap[b.pt];
    t = 0;
    const uint32_t length = word(body + 2);
    zphTapeInfoBlockS *row = info(b, formatted("Standard block tzx:0x10 length:%u", length));
    if (!row) return false;
    row->standard = 1;
    const uint8_t *data = body + 4;
    auto *pilotBlock = newRecord<zphTapePulsesBlockS>();
    if (!pilotBlock) return false;
    zphInitPulsesBlock(pilotBlock, 3, length > 0 && (data[0] & 0x80) ? pilotShort : pilot, 0, false);
    if (!append(&pilotBlock->head) || !child(row, &pilotBlock->head)) return false;
    if (!effort(length)) return false;  // its length is summed over its bytes, at every visit of a loop
    auto *dataBlock = newRecord<zphTapeDataBlockS>();
    if (!dataBlock) return false;
    zphInitDataBlock(dataBlock, (8 * length) | 0x80000000u, kStandardTail, 2, 2, s0, s1, data, 0);
    if (!append(&dataBlock->head) || !child(row, &dataBlock->head)) return false;
    return child(row, appendPause(word(body) * kMs, 0));
}

bool zphTZXDecoder::readTurboSpeed(const zphTZXBlock &b, uint32_t &t) {
    const uint8_t *body = &tap[b.pt];
    const uint32_t length = triple(body + 15);
    zphTapeInfoBlockS *row = info(b, formatted("Turbo block tzx:0x11 length:%u", length));
    if (!row) return false;
    const uint32_t pilotCount = word(body + 10);
    std::vector<zphTapePulseS> lead{{pilotCount, word(body)}, {1, word(body + 2)}, {1, word(body + 4)}};
    if (!spend(lead.size() * sizeof(zphTapePulseS))) return false;
    auto *leadBlock = appendPulses(std::move(lead), t);
    if (!child(row, leadBlock)) return false;
    const uint32_t bits = bitCount(length, body[12]);
    const uint32_t level = (pilotCount + t) & 1;
    const uint16_t zero[2] = {word(body + 6), word(body + 6)}, one[2] = {word(body + 8), word(body + 8)};
    auto *d = appendData(bits | level << 31, 0, zero, one, body + 18);
    if (!child(row, d)) return false;
    // Two pulses a bit and no tail: the level after the data is the level before it.
    t = level;
    if (const uint32_t pause = word(body + 13)) {
        if (!child(row, appendPause(pause * kMs, t))) return false;
        t ^= 1;
    }
    return true;
}

bool zphTZXDecoder::readPureTone(const zphTZXBlock &b, uint32_t &t) {
    const uint8_t *body = &tap[b.pt];
    const uint32_t count = word(body + 2);
    std::vector<zphTapePulseS> tone;
    zphTapeAddPulses(tone, count, word(body));
    return pulsesRow(b, "Pure tone block tzx:0x12", std::move(tone), 1, count, t);  // charged as one entry
}

bool zphTZXDecoder::readPulseSequence(const zphTZXBlock &b, uint32_t &t) {
    const uint8_t *body = &tap[b.pt];
    const uint32_t count = body[0];
    std::vector<zphTapePulseS> pulses;
    for (uint32_t k = 0; k < count; ++k) pulses.push_back({1, word(body + 1 + 2 * k)});
    return pulsesRow(b, "Pulse sequence block tzx:0x13", std::move(pulses), count, count, t);
}

bool zphTZXDecoder::pulsesRow(const zphTZXBlock &b, const char *name, std::vector<zphTapePulseS> table,
                              uint32_t entries, uint32_t pulses, uint32_t &t) {
    zphTapeInfoBlockS *row = info(b, name);
    if (!row || !spend(uint64_t{entries} * sizeof(zphTapePulseS))) return false;
    auto *p = appendPulses(std::move(table), t);
    if (!child(row, p)) return false;
    t = (pulses + t) & 1;
    return true;
}

bool zphTZXDecoder::readPureData(const zphTZXBlock &b, uint32_t &t) {
    const uint8_t *body = &tap[b.pt];
    const uint32_t length = triple(body + 7);
    zphTapeInfoBlockS *row = info(b, formatted("Pure data block tzx:0x14 length:%u", length));
    if (!row) return false;
    const uint32_t pause = word(body + 5);
    const uint16_t zero[2] = {word(body), word(body)}, one[2] = {word(body + 2), word(body + 2)};
    auto *d = appendData(bitCount(length, body[4]) | (t & 1) << 31, pause ? kStandardTail : 0, zero, one,
                         body + 10);
    if (!child(row, d)) return false;
    if (pause) {
        if (!child(row, appendPause(pause * kMs, 0))) return false;
        t = 0;
    }
    return true;
}

bool zphTZXDecoder::readDirectRecording(const zphTZXBlock &b, uint32_t &t) {
    const uint8_t *body = &tap[b.pt];
    zphTapeInfoBlockS *row = info(b, "Direct recording block tzx:0x15");
    if (!row) return false;
    const uint32_t tps = word(body), pause = word(body + 2);
    const uint32_t bits = bitCount(triple(body + 5), body[4]);
    const uint8_t *samples = body + 8;
    auto sample = [&](uint32_t k) { return static_cast<uint32_t>(samples[k / 8] >> (7 - k % 8)) & 1; };
    zphTapePulseS *runs = nullptr;
    uint32_t n = 0, first = 0, last = 0;
    if (tps > 0 && bits > 0) {
        if (!effort(bits)) return false;
        // One entry a run of equal samples. The runs are counted first, so
        // that the table is allocated once at its size and charged as such
        // (a long recording of short runs would otherwise hold a table
        // grown by doubling and its copy at once).
        uint32_t count = 1;
        for (uint32_t k = 1; k < bits; ++k) count += sample(k) != sample(k - 1);
        if (!spend(uint64_t{count} * sizeof(zphTapePulseS))) return false;
        runs = static_cast<zphTapePulseS *>(std::malloc(size_t{count} * sizeof(zphTapePulseS)));
        if (!runs) {
            markIncomplete("not enough memory");
            return false;
        }
        first = sample(0);
        last = first;
        uint64_t run = 0;
        for (uint32_t k = 0; k < bits; ++k) {
            const uint32_t v = sample(k);
            if (v != last) {
                runs[n++] = {1, product(run, tps)};
                run = 0;
                last = v;
            }
            ++run;
        }
        runs[n++] = {1, product(run, tps)};
    }
    // Our levels are the inverse of the signal's (a standard pilot's first
    // pulse, high on the signal, is level 0 here), so a run of high samples
    // is a pulse of level 0, and the blocks around keep their edges.
    const bool any = n > 0;
    auto *p = adoptPulses(runs, n, first ^ 1);
    if (!child(row, p)) return false;
    if (pause) {
        if (!child(row, appendPause(pause * kMs, 0))) return false;
        t = 0;
    } else if (any) {
        t = last;  // the next pulse starts with an edge away from the last sample
    }
    return true;
}

bool zphTZXDecoder::readCswRecording(const zphTZXBlock &b, uint32_t &t) {
    zphTapeInfoBlockS *row = info(b, "Csw block tzx:0x18");
    return row && csw(row, &tap[b.pt], b.length - 1, t);
}

bool zphTZXDecoder::readGeneralizedData(const zphTZXBlock &b, uint32_t &t) {
    zphTapeInfoBlockS *row = info(b, "Gdb block tzx:0x19");
    return row && generalizedData(row, &tap[b.pt], b.length - 1, t);
}

bool zphTZXDecoder::readPauseOrStop(const zphTZXBlock &b, uint32_t &t) {
    t = 0;
    const uint32_t pause = word(&tap[b.pt]);
    zphTapeInfoBlockS *row = info(b, pause ? "Pause block tzx:0x20" : "Stop block tzx:0x20");
    if (!row) return false;
    // Level 2: the first pulse is high, closing the last edge.
    return child(row, appendPause(pause ? pause * kMs : kZphTapeStop, 2));
}

bool zphTZXDecoder::readStop48k(const zphTZXBlock &b, uint32_t &t) {
    t = 0;
    if (!info(b, "Stop48k block tzx:0x2a")) return false;
    return appendPause(kZphTapeStop48k, 0) != nullptr;  // not a child: it shows as a row of its own
}

bool zphTZXDecoder::readSignalLevel(const zphTZXBlock &b, uint32_t &t) {
    // Sets the level of the signal for the pulse that follows (a high
    // signal is level 0 here, see 0x15). Kept as a row, so that writing
    // the tape keeps it.
    if (b.length - 1 >= 5) t = (tap[b.pt + 4] & 1) ^ 1;
    return info(b, "Signal level block tzx:0x2b") != nullptr;
}

bool zphTZXDecoder::readGroupStart(const zphTZXBlock &b, uint32_t &) {
    const uint8_t *body = &tap[b.pt];
    return info(b, formatted("Group block '%s' tzx:0x21", text(body + 1, body[0]).c_str())) != nullptr;
}

bool zphTZXDecoder::readTextDescription(const zphTZXBlock &b, uint32_t &) {
    const uint8_t *body = &tap[b.pt];
    return info(b, formatted("Text block '%s' tzx:0x30", text(body + 1, body[0]).c_str())) != nullptr;
}

bool zphTZXDecoder::readNamed(const zphTZXBlock &b, uint32_t &) {
    const BlockKind &kind = kindOf(b.id);
    return info(b, kind.name, kind.merge) != nullptr;
}

// A select block's offsets would not survive a rewrite: it is passed over.
bool zphTZXDecoder::readSelect(const zphTZXBlock &, uint32_t &) { return true; }

// A block this reader cannot play: kept as a row with its bytes, and the
// tape is marked as not fully read.
bool zphTZXDecoder::readUnknown(const zphTZXBlock &b, uint32_t &) {
    markIncomplete(formatted("a block of unknown kind 0x%02x", b.id));
    return info(b, formatted("Unknown block tzx:0x%02x", b.id), true) != nullptr;
}

bool zphTZXDecoder::csw(zphTapeInfoBlockS *info, const uint8_t *body, size_t size, uint32_t &t) {
    if (size < 14) {
        markIncomplete();
        return true;
    }
    const uint32_t pause = word(body + 4);
    const uint32_t rate = triple(body + 6);
    const uint32_t compression = body[9];
    const uint32_t count = dword(body + 10);
    const std::span<const uint8_t> stored(body + 14, size - 14);
    PulseTable table;
    uint32_t read = 0;
    if (rate == 0 || (compression != 1 && compression != 2)) {
        markIncomplete();  // no time scale or an unknown coding: nothing to play
    } else {
        const uint32_t tps = (3500000 + rate - 1) / rate;
        std::vector<uint8_t> inflated;
        std::span<const uint8_t> data = stored;
        if (compression == 2) {
            inflatePulses(stored, count, inflated);
            data = inflated;
        }
        bool cut = false;
        if (!effort(data.size())) return false;
        read = rlePulses(data, count, tps, table, &cut, tableBytesLeft() / sizeof(zphTapePulseS));
        if (cut) markIncomplete();
        if (!spend(table.size() * sizeof(zphTapePulseS))) return false;
    }
    const auto entries = static_cast<uint32_t>(table.size());
    auto *p = adoptPulses(table.release(), entries, t);
    if (!child(info, p)) return false;
    t ^= read & 1;
    if (pause) {
        if (!child(info, appendPause(pause * kMs, 0))) return false;
        t = 0;
    }
    return true;
}

namespace {

// One symbol of a generalized data block: its flags and pulse lengths.
struct Symbol {
    uint8_t flags;
    const uint8_t *pulses;  // np 16-bit lengths
};

// Builds the pulse table of symbols, prolonging where a symbol's flags say
// its first pulse continues the previous one. u is the level of the next
// pulse (an edge starts it); first is the level of the table's first pulse.
struct SymbolTable {
    PulseTable table;
    uint32_t u = 0;
    uint32_t first = 0;
    bool started = false;

    void store(uint32_t length) {
        if (!started) {
            first = u;
            started = true;
        }
        zphTapeAddPulses(table, 1, length);
        u ^= 1;
    }
    void prolong(uint32_t length) {
        zphTapePulseS &last = table.back();
        const uint32_t longer = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{last.length} + length, kZphTapeMaxPulse));
        if (last.count > 1) {
            --last.count;
            table.push_back({1, longer});
        } else {
            last.length = longer;
        }
    }
    // Whether the symbol's first pulse continues the level of the one before
    // (no edge): its flags ask for 1 the previous pulse's level, 2 low, 3
    // high, 0 an edge (whatever u gives). A low signal is level 1 here, a
    // high one level 0 (see 0x15).
    bool keeps(const Symbol &s) const {
        const uint32_t mode = s.flags & 3;
        return mode == 1 || (mode == 2 && u == 0) || (mode == 3 && u == 1);
    }
    // Adds one symbol of np pulses (ending at the first 0).
    void add(const Symbol &s, uint32_t np) {
        for (uint32_t k = 0; k < np; ++k) {
            const uint32_t length = word(s.pulses + 2 * k);
            if (length == 0) break;
            if (k == 0) {
                if (keeps(s)) {
                    if (started) {
                        prolong(length);
                        continue;
                    }
                    u ^= 1;  // the first pulse of the table: start at the level asked for
                }
            }
            store(length);
        }
    }
    // Adds a symbol `repeat` times, the table growing to at most maxEntries
    // (false when it would grow beyond). Repetitions that only lengthen the
    // last entry, as every further one then would, are added at once: a
    // symbol whose pulses all merge into the last entry (a tone of its
    // length), or a one-pulse symbol that prolongs a single pulse. So the
    // cost is in proportion to the table made, not to the repeat counts;
    // *work counts the symbols added one by one.
    bool addRepeated(const Symbol &s, uint32_t np, uint64_t repeat, size_t maxEntries, uint64_t *work) {
        uint32_t n = 0;
        while (n < np && word(s.pulses + 2 * n) != 0) ++n;
        if (n == 0) return true;  // no pulses: nothing to add, however often
        const uint32_t length = word(s.pulses);
        bool tone = true;
        for (uint32_t k = 1; k < n; ++k) tone = tone && word(s.pulses + 2 * k) == length;
        for (uint64_t left = repeat; left > 0;) {
            if (started) {
                zphTapePulseS &last = table.back();
                const bool keep = keeps(s);
                // Every pulse merges, and the next repetition starts as this one.
                if (tone && !keep && last.length == length && ((s.flags & 3) == 0 || n % 2 == 0)) {
                    const uint64_t pulses = left * n;
                    for (uint64_t done = 0; done < pulses;) {
                        const uint64_t part = std::min<uint64_t>(pulses - done, UINT32_MAX);
                        zphTapeAddPulses(table, static_cast<uint32_t>(part), length);
                        done += part;
                        if (table.size() > maxEntries) return false;
                    }
                    u ^= static_cast<uint32_t>(pulses & 1);
                    return true;
                }
                // The one pulse prolongs the last, which stays one pulse; u is unchanged.
                if (n == 1 && keep && last.count == 1) {
                    last.length = static_cast<uint32_t>(
                        std::min<uint64_t>(last.length + left * length, kZphTapeMaxPulse));
                    return true;
                }
            }
            add(s, np);
            *work += np + 1;
            --left;
            if (table.size() > maxEntries) return false;
        }
        return true;
    }
};

}  // namespace

bool zphTZXDecoder::generalizedData(zphTapeInfoBlockS *info, const uint8_t *body, size_t size, uint32_t &t) {
    if (size < 18) {
        markIncomplete();
        return true;
    }
    const uint8_t *end = body + size;
    const uint32_t pause = word(body + 4);
    const uint32_t totp = dword(body + 6);
    const uint32_t npp = body[10];
    const uint32_t asp = body[11] ? body[11] : 256;
    const uint32_t totd = dword(body + 12);
    const uint32_t npd = body[16];
    const uint32_t asd = body[17] ? body[17] : 256;
    const uint8_t *at = body + 18;
    auto left = [&]() { return static_cast<uint64_t>(end - at); };
    auto refuse = [&]() {
        markIncomplete();
        return true;
    };

    // The pilot: its symbol table and its stream of {symbol, repeat}, present
    // only when TOTP is not 0.
    SymbolTable pilotTable;
    pilotTable.u = t;
    if (totp > 0) {
        const uint64_t tableBytes = uint64_t{asp} * (1 + 2 * npp);
        if (tableBytes + 3 * uint64_t{totp} > left()) return refuse();
        std::vector<Symbol> symbols(asp);
        for (uint32_t k = 0; k < asp; ++k) symbols[k] = {at[k * (1 + 2 * npp)], at + k * (1 + 2 * npp) + 1};
        at += tableBytes;
        for (uint32_t k = 0; k < totp; ++k, at += 3) {
            const uint32_t symbol = at[0], repeat = word(at + 1);
            if (symbol >= asp) return refuse();
            const size_t before = pilotTable.table.size();
            uint64_t work = 0;
            const bool room = pilotTable.addRepeated(symbols[symbol], npp, repeat,
                                                     before + tableBytesLeft() / sizeof(zphTapePulseS), &work);
            // A table grown past its room is past what spend allows.
            if (!effort(work) || !spend((pilotTable.table.size() - before) * sizeof(zphTapePulseS)) || !room)
                return false;
        }
    }
    const auto pilotEntries = static_cast<uint32_t>(pilotTable.table.size());
    auto *pilotBlock = adoptPulses(pilotTable.table.release(), pilotEntries, pilotTable.started ? pilotTable.first : t);
    if (!child(info, pilotBlock)) return false;
    uint32_t u = pilotTable.u;

    if (totd > 0) {
        const uint64_t tableBytes = uint64_t{asd} * (1 + 2 * npd);
        uint32_t nb = 0;
        while ((1u << nb) < asd) ++nb;
        const uint64_t streamBytes = (uint64_t{totd} * nb + 7) / 8;
        if (tableBytes + streamBytes > left()) return refuse();
        std::vector<Symbol> symbols(asd);
        for (uint32_t k = 0; k < asd; ++k) symbols[k] = {at[k * (1 + 2 * npd)], at + k * (1 + 2 * npd) + 1};
        at += tableBytes;
        const uint8_t *stream = at;
        auto symbolAt = [&](uint64_t k) {
            uint32_t v = 0;
            for (uint32_t b = 0; b < nb; ++b) {
                const uint64_t bit = k * nb + b;
                v = v << 1 | ((stream[bit / 8] >> (7 - bit % 8)) & 1);
            }
            return v;
        };
        // Symbols that are plain edges (flags 0) make a data block when the
        // alphabet has two of them; everything else is expanded to pulses.
        auto pulsesOf = [&](const Symbol &s) {
            uint32_t n = 0;
            while (n < npd && word(s.pulses + 2 * n) != 0) ++n;
            return n;
        };
        if (asd == 2 && (symbols[0].flags & 3) == 0 && (symbols[1].flags & 3) == 0) {
            const uint32_t n0 = pulsesOf(symbols[0]), n1 = pulsesOf(symbols[1]);
            std::vector<uint16_t> z(n0), o(n1);
            for (uint32_t k = 0; k < n0; ++k) z[k] = word(symbols[0].pulses + 2 * k);
            for (uint32_t k = 0; k < n1; ++k) o[k] = word(symbols[1].pulses + 2 * k);
            auto *d = appendData(totd | (u & 1) << 31, 0, z, o, stream);
            if (!child(info, d)) return false;
            uint64_t ones = 0;
            for (uint32_t k = 0; k < totd; ++k) ones += (stream[k / 8] >> (7 - k % 8)) & 1;
            u ^= static_cast<uint32_t>((ones * n1 + (totd - ones) * n0) & 1);
        } else {
            SymbolTable dataTable;
            dataTable.u = u;
            if (nb == 0) {
                // A one-symbol alphabet takes no bits: the symbol TOTD times.
                uint64_t work = 0;
                const bool room = dataTable.addRepeated(symbols[0], npd, totd, tableBytesLeft() / sizeof(zphTapePulseS),
                                                        &work);
                if (!effort(work) || !spend(dataTable.table.size() * sizeof(zphTapePulseS)) || !room) return false;
            } else {
                // The stream holds TOTD × nb bits of the block's bytes.
                if (!effort(uint64_t{totd} * (npd + 1 + nb))) return false;
                for (uint64_t k = 0; k < totd; ++k)
                    if (symbolAt(k) >= asd) return refuse();  // an index outside the alphabet
                for (uint64_t k = 0; k < totd; ++k) {
                    const size_t before = dataTable.table.size();
                    dataTable.add(symbols[symbolAt(k)], npd);
                    if (dataTable.table.size() != before &&
                        !spend((dataTable.table.size() - before) * sizeof(zphTapePulseS)))
                        return false;
                }
            }
            const uint32_t first = dataTable.started ? dataTable.first : u;
            u = dataTable.u;
            const auto entries = static_cast<uint32_t>(dataTable.table.size());
            auto *p = adoptPulses(dataTable.table.release(), entries, first);
            if (!child(info, p)) return false;
        }
    }
    if (pause) {
        if (!child(info, appendPause(pause * kMs, u))) return false;
        t = 0;
    } else {
        t = u;
    }
    return true;
}

std::vector<zphTapeBlockDescription> zphTZXDecoder::groupBlocks(std::vector<zphTapeBlockDescription> records) {
    std::lock_guard guard(monitor);
    return groupHeaders(std::move(records), [&](uint32_t index) -> std::optional<std::string> {
        const zphTapeBlockHeadS *b = index < blockList.size() ? blockList[index] : nullptr;
        const auto *info = b && b->type == kZphTapeBlockInfo ? reinterpret_cast<const zphTapeInfoBlockS *>(b) : nullptr;
        const zphTapeBlockHeadS *d = index + 2 < blockList.size() ? blockList[index + 2] : nullptr;
        if (!info || !info->standard || !d || d->type != kZphTapeBlockData) return std::nullopt;
        const auto *data = reinterpret_cast<const zphTapeDataBlockS *>(d);
        if (data->bits != 152 || !data->data) return std::nullopt;
        return standardBlockName({data->data, 19}, index);
    });
}

// ---------------------------------------------------------------------------
// Writing a TZX file.

namespace {

constexpr uint32_t kDrecRate = 158;  // T-states a sample of the 0x15 blocks written
constexpr uint32_t kMaxField16 = 0xFFFF;
constexpr uint32_t kMaxField24 = 0xFFFFFF;

template <class Record>
const Record *as(const zphTapeBlockHeadS *b, uint32_t type) {
    return b && b->type == type ? reinterpret_cast<const Record *>(b) : nullptr;
}

// Blocks that only describe the tape, written back as the file had them.
bool isMetadata(uint8_t id) {
    switch (id) {
    case 0x21: case 0x22: case 0x2B: case 0x30: case 0x31: case 0x32: case 0x33: case 0x35: case 0x5A: return true;
    default: return false;
    }
}

// Whole ms of a pause; a nonzero pause under 1 ms is 1 ms, never 0 (a stop).
uint64_t pauseMs(uint64_t tstates) { return tstates == 0 ? 0 : tstates < kMs ? 1 : tstates / kMs; }

// 0x20 blocks for ms of pause, at most 65,535 each; nothing for 0.
void putPauses(std::vector<uint8_t> &out, uint64_t ms) {
    while (ms > 0) {
        const uint32_t part = static_cast<uint32_t>(std::min<uint64_t>(ms, kMaxField16));
        out.push_back(0x20);
        zphPut16(out, part);
        ms -= part;
    }
}

// A pulses table as 0x12 (runs of more than four equal pulses) and 0x13
// blocks, every pulse exact: a pulse longer than 16 bits goes out in pieces
// of at most 65,535 T-states joined by zero-length pulses, each an edge that
// takes no time, so the pieces sound as one pulse. False (nothing written)
// when that would take more than kMaxPieces pieces.
constexpr uint64_t kMaxPieces = 1u << 20;

bool putTones(std::vector<uint8_t> &out, const zphTapePulseS *table, uint32_t count) {
    std::vector<zphTapePulseS> runs;  // equal neighbours merged, as the reader merges them
    auto add = [&](uint32_t n, uint32_t length) {
        if (!runs.empty() && runs.back().length == length && length != 0 && runs.back().count <= UINT32_MAX - n)
            runs.back().count += n;
        else
            runs.push_back({n, length});
    };
    uint64_t pieces = 0;
    for (uint32_t k = 0; k < count; ++k) {
        const zphTapePulseS e = table[k];
        if (e.length == 0) {
            runs.push_back({1, 0});  // one edge taking no time, whatever its count
            continue;
        }
        if (e.count == 0) continue;
        if (e.length <= kMaxField16) {
            add(e.count, e.length);
            continue;
        }
        pieces += uint64_t{e.count} * (2 * ((uint64_t{e.length} + kMaxField16 - 1) / kMaxField16) - 1);
        if (pieces > kMaxPieces) return false;
        for (uint32_t c = 0; c < e.count; ++c) {
            uint32_t left = e.length;
            for (; left > kMaxField16; left -= kMaxField16) {
                add(1, kMaxField16);
                runs.push_back({1, 0});
            }
            add(1, left);
        }
    }
    std::vector<uint16_t> sequence;
    auto flush = [&] {
        for (size_t at = 0; at < sequence.size(); at += 255) {
            const size_t n = std::min<size_t>(255, sequence.size() - at);
            out.push_back(0x13);
            out.push_back(static_cast<uint8_t>(n));
            for (size_t k = 0; k < n; ++k) zphPut16(out, sequence[at + k]);
        }
        sequence.clear();
    };
    for (const zphTapePulseS &e : runs) {
        if (e.length != 0 && e.count > 4) {
            flush();
            for (uint32_t left = e.count; left > 0;) {
                const uint32_t part = std::min(left, kMaxField16);
                out.push_back(0x12);
                zphPut16(out, e.length);
                zphPut16(out, part);
                left -= part;
            }
        } else {
            for (uint32_t c = 0; c < (e.length ? e.count : 1); ++c) sequence.push_back(static_cast<uint16_t>(e.length));
        }
    }
    flush();
    return true;
}

// A pulses table as one 0x18 block sampled at the T-state clock itself
// (3.5 MHz, one T-state a sample), exact for pulses of any length: for tables
// of more long pulses than putTones takes (which no real tape has).
void putCsw(std::vector<uint8_t> &out, const zphTapePulseS *table, uint32_t count) {
    std::vector<uint8_t> runs;
    uint32_t pulses = 0;
    for (uint32_t k = 0; k < count; ++k) {
        const zphTapePulseS e = table[k];
        if (e.length >= kZphTapeStop48k) break;
        const uint32_t n = e.length == 0 ? 1 : e.count;  // a zero-length entry is one edge
        for (uint32_t c = 0; c < n; ++c, ++pulses) {
            if (e.length != 0 && e.length <= 255) {
                runs.push_back(static_cast<uint8_t>(e.length));
            } else {
                runs.push_back(0);
                zphPut32(runs, e.length);
            }
        }
    }
    if (pulses == 0) return;
    const auto packed = GZIP::deflate(runs);
    const bool z = packed.has_value();
    const std::vector<uint8_t> &data = z ? *packed : runs;
    out.push_back(0x18);
    zphPut32(out, static_cast<uint32_t>(10 + data.size()));
    zphPut16(out, 0);        // no pause
    zphPut24(out, 3500000);  // sample rate
    out.push_back(z ? 2 : 1);
    zphPut32(out, pulses);
    out.insert(out.end(), data.begin(), data.end());
}

void putPulses(std::vector<uint8_t> &out, const zphTapePulseS *table, uint32_t count) {
    if (!putTones(out, table, count)) putCsw(out, table, count);
}

// Bits of a data block as the used bits of its last byte (1 to 8).
uint8_t usedBits(uint32_t bits) { return static_cast<uint8_t>(bits % 8 ? bits % 8 : 8); }

bool twoPulseBits(const zphTapeDataBlockS *d) {
    return d->p0 == 2 && d->p1 == 2 && d->s0[0] == d->s0[1] && d->s1[0] == d->s1[1];
}

}  // namespace

uint64_t zphTZXDecoder::extractPause(uint32_t *index) {
    uint64_t sum = 0;
    uint32_t j = *index;
    for (; j < player.numberOfBlocks; ++j) {
        const zphTapeBlockHeadS *b = blockList[j];
        if (b->type != kZphTapeBlockPause || (b->flags & kZphTapeSynthetic) || zphTapeStopCode(b)) break;
        sum += zphTapePauseLength(b);
    }
    *index = j;
    return pauseMs(sum);
}

std::optional<std::vector<uint8_t>> zphTZXDecoder::detectStandardBlock(uint32_t *index) {
    const uint32_t k = *index, n = player.numberOfBlocks;
    if (k == 0 || k + 1 >= n) return std::nullopt;
    const auto *info = as<zphTapeInfoBlockS>(blockList[k - 1], kZphTapeBlockInfo);
    const auto *p = as<zphTapePulsesBlockS>(blockList[k], kZphTapeBlockPulses);
    const auto *d = as<zphTapeDataBlockS>(blockList[k + 1], kZphTapeBlockData);
    // The ROM's timing exactly, after the info of a standard block (read from
    // a 0x10 or recorded, whose pilot count the block does not keep).
    if (!info || !info->standard || !p || !d || p->count != 3 || p->level != 0) return std::nullopt;
    if (p->table[0].length != 2168 || p->table[1].length != 667 || p->table[2].length != 735 ||
        p->table[1].count != 1 || p->table[2].count != 1)
        return std::nullopt;
    if (!twoPulseBits(d) || d->s0[0] != 855 || d->s1[0] != 1710 || d->tail != 1000 || d->level != 1 ||
        d->bits == 0 || d->bits % 8 != 0 || d->bits / 8 > kMaxField16)
        return std::nullopt;
    uint32_t j = k + 2;
    const uint64_t ms = extractPause(&j);
    const uint32_t field = static_cast<uint32_t>(std::min<uint64_t>(ms, kMaxField16));
    std::vector<uint8_t> out{0x10};
    zphPut16(out, field);
    zphPut16(out, d->bits / 8);
    out.insert(out.end(), d->data, d->data + d->bits / 8);
    putPauses(out, ms - field);
    *index = j;
    return out;
}

std::optional<std::vector<uint8_t>> zphTZXDecoder::detectTurboBlock(uint32_t *index) {
    const uint32_t k = *index, n = player.numberOfBlocks;
    if (k + 1 >= n) return std::nullopt;
    const auto *p = as<zphTapePulsesBlockS>(blockList[k], kZphTapeBlockPulses);
    const auto *d = as<zphTapeDataBlockS>(blockList[k + 1], kZphTapeBlockData);
    if (!p || !d || p->count != 3 || !twoPulseBits(d)) return std::nullopt;
    // Every field must fit as it stands: nothing is cut.
    const zphTapePulseS *e = p->table;
    if (e[0].count > kMaxField16 || e[0].length > kMaxField16 || e[1].count != 1 || e[1].length > kMaxField16 ||
        e[2].count != 1 || e[2].length > kMaxField16)
        return std::nullopt;
    const uint64_t bytes = (uint64_t{d->bits} + 7) / 8;
    if (bytes > kMaxField24) return std::nullopt;
    uint32_t j = k + 2;
    uint64_t ms = 0;
    if (d->tail == 0) ms = extractPause(&j);  // else the tail plays before the pause
    const uint32_t field = static_cast<uint32_t>(std::min<uint64_t>(ms, kMaxField16));
    std::vector<uint8_t> out{0x11};
    for (uint32_t v : {e[0].length, e[1].length, e[2].length, uint32_t{d->s0[0]}, uint32_t{d->s1[0]}, e[0].count})
        zphPut16(out, v);
    out.push_back(usedBits(d->bits));
    zphPut16(out, field);
    zphPut24(out, static_cast<uint32_t>(bytes));
    out.insert(out.end(), d->data, d->data + bytes);
    if (d->tail) {
        const zphTapePulseS tail{1, d->tail};
        putPulses(out, &tail, 1);
        ms = extractPause(&j);
    }
    putPauses(out, ms - field);
    *index = j;
    return out;
}

std::vector<uint8_t> zphTZXDecoder::dataToDrec(const zphTapeDataBlockS *d, uint32_t rate) {
    zphDirectEncoder encoder;
    encoder.setRate(rate);
    uint32_t level = d->level;
    for (uint32_t k = 0; k < d->bits; ++k) {
        const bool one = (d->data[k / 8] >> (7 - k % 8)) & 1;
        const uint16_t *sequence = one ? d->s1 : d->s0;
        const uint32_t pulses = one ? d->p1 : d->p0;
        for (uint32_t c = 0; c < pulses; ++c) {
            if (sequence[c]) encoder.addPulse(sequence[c], level);
            level ^= 1;
        }
    }
    if (d->tail) encoder.addPulse(d->tail, level);
    encoder.finish();
    return encoder.data();
}

std::optional<std::vector<uint8_t>> zphTZXDecoder::detectBlock(uint32_t *index) {
    const uint32_t k = (*index)++;
    std::vector<uint8_t> out;
    if (k >= player.numberOfBlocks) return out;
    const zphTapeBlockHeadS *b = blockList[k];
    if (b->flags & kZphTapeSynthetic) return out;
    switch (b->type) {
    case kZphTapeBlockPause:
        if (const uint32_t stop = zphTapeStopCode(b)) {
            if (stop == kZphTapeStop48k) {
                out.push_back(0x2A);
                zphPut32(out, 0);
            } else {
                out.push_back(0x20);
                zphPut16(out, 0);  // stop the tape
            }
        } else {
            putPauses(out, pauseMs(zphTapePauseLength(b)));
        }
        break;
    case kZphTapeBlockInfo: {
        const auto *info = reinterpret_cast<const zphTapeInfoBlockS *>(b);
        if (info->data && info->size > 0 && isMetadata(info->data[0]))
            out.insert(out.end(), info->data, info->data + info->size);
        break;
    }
    case kZphTapeBlockData: {
        const auto *d = reinterpret_cast<const zphTapeDataBlockS *>(b);
        const uint64_t bytes = (uint64_t{d->bits} + 7) / 8;
        if (twoPulseBits(d) && bytes <= kMaxField24) {
            // Pure data: its tail plays only with a pause after it.
            uint32_t j = *index;
            const uint64_t ms = d->tail == 1000 ? extractPause(&j) : 0;
            const uint32_t field = static_cast<uint32_t>(std::min<uint64_t>(ms, kMaxField16));
            out.push_back(0x14);
            zphPut16(out, d->s0[0]);
            zphPut16(out, d->s1[0]);
            out.push_back(usedBits(d->bits));
            zphPut16(out, field);
            zphPut24(out, static_cast<uint32_t>(bytes));
            out.insert(out.end(), d->data, d->data + bytes);
            if (field > 0) {
                *index = j;
                putPauses(out, ms - field);
            } else if (d->tail) {
                const zphTapePulseS tail{1, d->tail};
                putPulses(out, &tail, 1);
            }
            break;
        }
        bool zero = false;
        for (uint32_t c = 0; c < d->p0; ++c) zero |= d->s0[c] == 0;
        for (uint32_t c = 0; c < d->p1; ++c) zero |= d->s1[c] == 0;
        if (zero || bytes > 0x7FFFFFFF) {
            // No exact form: sampled.
            const std::vector<uint8_t> drec = dataToDrec(d, kDrecRate);
            out.insert(out.end(), drec.begin(), drec.end());
            break;
        }
        // Generalized data without a pilot: two symbols of plain edges.
        const uint32_t npd = std::max(d->p0, d->p1);
        std::vector<uint8_t> body;
        zphPut16(body, 0);  // no pause
        zphPut32(body, 0);  // TOTP
        body.push_back(0);  // NPP
        body.push_back(0);  // ASP
        zphPut32(body, d->bits);
        body.push_back(static_cast<uint8_t>(npd));
        body.push_back(2);  // ASD
        for (int symbol = 0; symbol < 2; ++symbol) {
            const uint16_t *sequence = symbol ? d->s1 : d->s0;
            const uint32_t pulses = symbol ? d->p1 : d->p0;
            body.push_back(0);  // an edge before it
            for (uint32_t c = 0; c < npd; ++c) zphPut16(body, c < pulses ? sequence[c] : 0);
        }
        body.insert(body.end(), d->data, d->data + bytes);
        out.push_back(0x19);
        zphPut32(out, static_cast<uint32_t>(body.size()));
        out.insert(out.end(), body.begin(), body.end());
        if (d->tail) {
            const zphTapePulseS tail{1, d->tail};
            putPulses(out, &tail, 1);
        }
        break;
    }
    case kZphTapeBlockPulses: {
        const auto *p = reinterpret_cast<const zphTapePulsesBlockS *>(b);
        putPulses(out, p->table, p->count);
        break;
    }
    default: break;
    }
    return out;
}

std::vector<uint8_t> zphTZXDecoder::fileBytes() {
    std::lock_guard guard(monitor);
    std::vector<uint8_t> out{'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20};
    uint32_t k = 0;
    while (k < player.numberOfBlocks) {
        std::optional<std::vector<uint8_t>> block = detectStandardBlock(&k);
        if (!block) block = detectTurboBlock(&k);
        if (!block) block = detectBlock(&k);
        out.insert(out.end(), block->begin(), block->end());
    }
    return out;
}

// ---------------------------------------------------------------------------
// Recording.

bool zphTZXDecoder::addStandardBlock(const std::vector<uint8_t> &bytes, uint32_t pilotCount, uint32_t bits) {
    const std::string name = formatted("Standard block tzx:0x10 length:%u", (bits + 7) / 8);
    zphTapeInfoBlockS *info = zphNewInfoBlock(name.c_str(), 3, nullptr, 0);
    if (!info) return false;
    info->standard = 1;
    if (!insertRecorded(&info->head)) return false;
    const bool added = zphPZXDecoder::addStandardBlock(bytes, pilotCount, bits);
    addPause = true;
    return added;
}

void zphTZXDecoder::addPulsesBlock(const zphTapePulseS *table, uint32_t n) {
    // The silence the stretch begins with, up to its first short pulse.
    uint64_t silence = 0;
    uint32_t k = 0;
    for (; k < n && !(table[k].length >= 1 && table[k].length <= 5999); ++k)
        silence += uint64_t{table[k].count} * table[k].length;
    if (silence >= kMs) {
        for (uint64_t ms = silence / kMs; ms > 0;) {
            const uint32_t part = static_cast<uint32_t>(std::min<uint64_t>(ms, 65535));
            if (addPause) {
                addPause = false;  // the pause of the standard block before
            } else {
                zphTapeInfoBlockS *info = zphNewInfoBlock("Pause block tzx:0x20", 1, nullptr, 0);
                if (!info || !insertRecorded(&info->head)) return;
            }
            auto *p = newRecord<zphTapePulsesBlockS>();
            if (!p) return;
            zphInitPauseBlock(p, part * kMs, 0);
            if (!insertRecorded(&p->head)) return;
            ms -= part;
        }
        if (k == n) return;
        table += k;
        n -= k;
    }
    zphTapeInfoBlockS *info = zphNewInfoBlock("Csw block tzx:0x18", 1, nullptr, 0);
    if (!info || !insertRecorded(&info->head)) return;
    zphPZXDecoder::addPulsesBlock(table, n);
}
