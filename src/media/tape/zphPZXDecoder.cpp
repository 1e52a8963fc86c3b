// PZX tapes: see zphPZXDecoder.h.
#include "tape/zphPZXDecoder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace {

constexpr uint32_t kClosingPause = 3500000;  // one second after the file's blocks

inline uint16_t word(const uint8_t *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t dword(const uint8_t *p) { return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | uint32_t{p[3]} << 24; }

template <class Record>
const Record *as(const zphTapeBlockHeadS *b, uint32_t type) {
    return b && b->type == type ? reinterpret_cast<const Record *>(b) : nullptr;
}

bool isPauseOrStop(const zphTapeBlockHeadS *b) { return b && b->type == kZphTapeBlockPause; }

}  // namespace

void zphTapeAddPulses(std::vector<zphTapePulseS> &table, uint32_t count, uint32_t length) {
    if (count == 0) return;
    if (length != 0 && !table.empty() && table.back().length == length && table.back().count <= UINT32_MAX - count) {
        table.back().count += count;
        return;
    }
    table.push_back({count, length});
}

zphPZXDecoder::zphPZXDecoder() { setImage("PZXCassette"); }

// ---------------------------------------------------------------------------
// Reading helpers.

void zphPZXDecoder::beginRead() {
    releaseBlocks();
    spent_ = 0;
    work_ = 0;
    limitReached_ = false;
    readIncomplete_ = false;
}

bool zphPZXDecoder::effort(uint64_t units) {
    if (limitReached_ || units > kZphTapeMaxWork - work_) {
        limitReached_ = true;
        readIncomplete_ = true;
        return false;
    }
    work_ += units;
    return true;
}

bool zphPZXDecoder::spend(uint64_t bytes) {
    if (limitReached_ || bytes > kZphTapeMaxTableBytes - spent_) {
        limitReached_ = true;
        readIncomplete_ = true;
        return false;
    }
    spent_ += bytes;
    return true;
}

uint64_t zphPZXDecoder::pauseBytes(uint32_t duration) {
    if (duration >= kZphTapeStop48k) return 2 * sizeof(zphTapePulseS);
    return 2 * ((uint64_t{duration} + kZphTapeNoiseLongMin - 1) / kZphTapeNoiseLongMin) * sizeof(zphTapePulseS);
}

bool zphPZXDecoder::append(zphTapeBlockHeadS *block) {
    if (!block) {
        readIncomplete_ = true;
        return false;
    }
    if (limitReached_ || blockList.size() >= kZphTapeMaxBlocks) {
        limitReached_ = true;
        readIncomplete_ = true;
        zphReleaseTapeBlock(block);
        return false;
    }
    if (!addBlock(block)) {
        readIncomplete_ = true;
        return false;
    }
    return true;
}

zphTapePulsesBlockS *zphPZXDecoder::appendPause(uint32_t duration, uint32_t level, bool synthetic) {
    if (!spend(pauseBytes(duration))) return nullptr;
    auto *b = newRecord<zphTapePulsesBlockS>();
    if (!b) return nullptr;
    zphInitPauseBlock(b, duration, level);
    if (synthetic) b->head.flags |= kZphTapeSynthetic;
    return append(&b->head) ? b : nullptr;
}

zphTapePulsesBlockS *zphPZXDecoder::appendPulses(std::vector<zphTapePulseS> &&entries, uint32_t level) {
    zphTapePulseS *table = nullptr;
    if (!entries.empty()) {
        table = static_cast<zphTapePulseS *>(std::malloc(entries.size() * sizeof(zphTapePulseS)));
        if (!table) {
            readIncomplete_ = true;
            return nullptr;
        }
        std::memcpy(table, entries.data(), entries.size() * sizeof(zphTapePulseS));
    }
    auto *b = newRecord<zphTapePulsesBlockS>();
    if (!b) {
        std::free(table);
        readIncomplete_ = true;
        return nullptr;
    }
    zphInitPulsesBlock(b, static_cast<uint32_t>(entries.size()), table, level, true);
    entries.clear();
    return append(&b->head) ? b : nullptr;
}

zphTapeInfoBlockS *zphPZXDecoder::appendInfo(const std::string &name, std::span<const uint8_t> raw) {
    zphTapeInfoBlockS *b = zphNewInfoBlock(name.c_str(), 0, raw.data(), static_cast<uint32_t>(raw.size()));
    return b && append(&b->head) ? b : nullptr;
}

zphTapeDataBlockS *zphPZXDecoder::appendData(uint32_t bitsAndLevel, uint16_t tail, std::span<const uint16_t> z,
                                             std::span<const uint16_t> o, const uint8_t *data) {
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
        readIncomplete_ = true;
        return nullptr;
    }
    if (!z.empty()) std::memcpy(c0, z.data(), z.size() * sizeof(uint16_t));
    if (!o.empty()) std::memcpy(c1, o.data(), o.size() * sizeof(uint16_t));
    zphInitDataBlock(b, bitsAndLevel, tail, static_cast<uint8_t>(z.size()), static_cast<uint8_t>(o.size()), c0, c1,
                     data, kZphTapeOwnsSequences);
    return append(&b->head) ? b : nullptr;
}

// ---------------------------------------------------------------------------
// Reading a PZX file.

void zphPZXDecoder::parseFile() {
    std::lock_guard guard(monitor);
    setImage("PZXCassette");
    beginRead();
    const size_t size = tap.size();
    // The header block: "PZXT", its size, major and minor version.
    if (size < 10 || std::memcmp(tap.data(), "PZXT", 4) != 0 || dword(&tap[4]) < 2 || tap[8] > 1) {
        if (size > 0) markIncomplete();
        return;
    }
    size_t at = 8 + static_cast<size_t>(std::min<uint64_t>(dword(&tap[4]), size - 8));
    uint32_t closing = 0;  // level of the closing pause
    while (at < size && !limitReached()) {
        if (size - at < 8) {
            markIncomplete();
            break;
        }
        const uint8_t *head = &tap[at];
        const uint32_t s = dword(head + 4);
        if (s > size - at - 8) {
            // The last block runs past the end of the file: dropped.
            markIncomplete();
            break;
        }
        const uint8_t *body = head + 8;
        const std::span<const uint8_t> raw(head, 8 + size_t{s});
        at += 8 + size_t{s};

        if (std::memcmp(head, "PULS", 4) == 0) {
            std::vector<zphTapePulseS> entries;
            const uint32_t words = s / 2;
            uint32_t k = 0;
            while (k < words) {
                uint32_t count = 1;
                uint32_t w = word(body + 2 * k++);
                if (w > 0x8000) {
                    count = w & 0x7FFF;
                    if (k >= words) break;
                    w = word(body + 2 * k++);
                }
                uint32_t duration = w;
                if (w >= 0x8000) {
                    if (k >= words) break;
                    duration = (w & 0x7FFF) << 16 | word(body + 2 * k++);
                }
                if (!spend(sizeof(zphTapePulseS))) break;
                entries.push_back({count, duration});  // one entry per group, as the file has them
            }
            if (k < words || (s & 1)) markIncomplete();
            const uint32_t n = static_cast<uint32_t>(entries.size());
            if (!appendPulses(std::move(entries), 0)) break;
            closing = n & 1;
        } else if (std::memcmp(head, "DATA", 4) == 0) {
            if (s < 8) {
                markIncomplete();
                continue;
            }
            const uint32_t bitsWord = dword(body);
            const uint16_t tail = word(body + 4);
            const uint32_t p0 = body[6], p1 = body[7];
            const uint64_t sequences = 2 * (uint64_t{p0} + p1);
            if (8 + sequences > s) {
                markIncomplete();
                continue;
            }
            std::vector<uint16_t> z(p0), o(p1);
            for (uint32_t k = 0; k < p0; ++k) z[k] = word(body + 8 + 2 * k);
            for (uint32_t k = 0; k < p1; ++k) o[k] = word(body + 8 + 2 * (p0 + k));
            // The bits are bounded by the bytes inside the block.
            const uint64_t bytes = s - 8 - sequences;
            uint32_t bits = bitsWord & 0x7FFFFFFFu;
            if ((uint64_t{bits} + 7) / 8 > bytes) {
                bits = static_cast<uint32_t>(bytes * 8);
                markIncomplete();
            }
            if (!appendData(bits | (bitsWord & 0x80000000u), tail, z, o, body + 8 + sequences)) break;
            closing = (bitsWord >> 31) ^ (bitsWord & 1);
        } else if (std::memcmp(head, "PAUS", 4) == 0) {
            if (s < 4) {
                markIncomplete();
                continue;
            }
            const uint32_t w = dword(body);
            if (!appendPause(w & 0x7FFFFFFFu, w >> 31)) break;
            closing = (w & 1) ^ 1;
        } else if (std::memcmp(head, "STOP", 4) == 0) {
            const uint32_t flags = s >= 2 ? word(body) : 0;
            if (s < 2) markIncomplete();
            if (!appendPause((flags & 1) ? kZphTapeStop48k : kZphTapeStop, 0)) break;
        } else {
            // Browse points and blocks that play nothing keep their bytes.
            char name[300];
            if (std::memcmp(head, "BRWS", 4) == 0) {
                std::string text;
                for (uint32_t k = 0; k < s && k < 200 && body[k]; ++k)
                    text.push_back(body[k] >= 0x20 && body[k] < 0x7F ? static_cast<char>(body[k]) : '?');
                std::snprintf(name, sizeof name, "Browse point '%s'", text.c_str());
            } else {
                char tag[5];
                for (int k = 0; k < 4; ++k) tag[k] = head[k] >= 0x20 && head[k] < 0x7F ? static_cast<char>(head[k]) : '?';
                tag[4] = 0;
                std::snprintf(name, sizeof name, "Info block '%s'", tag);
            }
            if (!appendInfo(name, raw)) break;
        }
    }
    // The closing pause is added even when a limit stopped the reading.
    limitReached_ = false;
    spent_ = 0;
    appendPause(kClosingPause, closing, true);
}

// ---------------------------------------------------------------------------
// Browser grouping of PZX and CSW tapes.

std::vector<zphTapeBlockDescription> zphPZXDecoder::groupBlocks(std::vector<zphTapeBlockDescription> records) {
    std::lock_guard guard(monitor);
    auto block = [&](size_t row) -> const zphTapeBlockHeadS * {
        return row < records.size() && records[row].index < blockList.size() ? blockList[records[row].index]
                                                                               : nullptr;
    };
    auto isPilot = [&](size_t row) {
        const auto *p = as<zphTapePulsesBlockS>(block(row), kZphTapeBlockPulses);
        return p && p->count == 3 && p->table[0].length == 2168 && p->table[1].length == 667 &&
               p->table[2].length == 735;
    };
    auto isPulses = [&](size_t row) { return as<zphTapePulsesBlockS>(block(row), kZphTapeBlockPulses) != nullptr; };
    auto isData = [&](size_t row) { return as<zphTapeDataBlockS>(block(row), kZphTapeBlockData) != nullptr; };

    std::vector<zphTapeBlockDescription> answer;
    for (size_t k = 0; k < records.size(); ++k) {
        if (isPilot(k)) {
            const auto *d = as<zphTapeDataBlockS>(block(k + 1), kZphTapeBlockData);
            std::optional<std::string> name;
            if (d && d->bits == 152 && d->data) name = standardBlockName({d->data, 19}, records[k].index);
            if (name) {
                size_t end = k + 2;
                if (isPauseOrStop(block(end))) ++end;
                if (isPulses(end) && isData(end + 1)) {
                    end += 2;
                    if (isPauseOrStop(block(end))) ++end;
                    zphTapeBlockDescription group{std::move(*name), records[k].index, 0, {}};
                    for (size_t r = k; r < end; ++r) group.childs.push_back(std::move(records[r]));
                    group.count = static_cast<uint32_t>(group.childs.size());
                    answer.push_back(std::move(group));
                    k = end - 1;
                    continue;
                }
            }
        }
        answer.push_back(std::move(records[k]));
    }
    answer.push_back({"End of tape", player.numberOfBlocks, 0, {}});
    return answer;
}
