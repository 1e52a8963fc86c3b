// PZX tapes: see zphPZXDecoder.h.
#include "media/tape/zphPZXDecoder.h"

#include <algorithm>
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

zphPZXDecoder::zphPZXDecoder() { setImage("PZXCassette"); }

uint32_t zphTapeStopCode(const zphTapeBlockHeadS *block) {
    if (!block || block->type != kZphTapeBlockPause) return 0;
    const auto *b = reinterpret_cast<const zphTapePulsesBlockS *>(block);
    if (b->count == 0 || b->count > 2) return 0;
    for (uint32_t k = 0; k < b->count; ++k)
        if (b->table[k].length >= kZphTapeStop48k) return b->table[k].length;
    return 0;
}

uint64_t zphTapePauseLength(const zphTapeBlockHeadS *block) {
    const auto *b = reinterpret_cast<const zphTapePulsesBlockS *>(block);
    uint64_t sum = 0;
    for (uint32_t k = 0; k < b->count; ++k) sum += uint64_t{b->table[k].count} * b->table[k].length;
    return sum;
}

// ---------------------------------------------------------------------------
// Writing a PZX file.

namespace {

void putBlock(std::vector<uint8_t> &out, const char *tag, const std::vector<uint8_t> &body) {
    out.insert(out.end(), tag, tag + 4);
    zphPut32(out, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
}

void putDuration(std::vector<uint16_t> &words, uint32_t d) {
    if (d < 0x8000) {
        words.push_back(static_cast<uint16_t>(d));
    } else {
        words.push_back(static_cast<uint16_t>((d >> 16) | 0x8000));
        words.push_back(static_cast<uint16_t>(d));
    }
}

}  // namespace

std::vector<uint16_t> zphPZXDecoder::encodePulseBlock(const zphTapePulsesBlockS *block) {
    std::vector<uint16_t> words;
    // PULS starts low: a block that starts high begins with an edge taking no time.
    if (block->level) words.push_back(0);
    for (uint32_t k = 0; k < block->count; ++k) {
        const zphTapePulseS e = block->table[k];
        if (e.count == 0) continue;  // nothing to play (a repeat of 0 would read as a long duration)
        if (e.length > 0x7FFFFFFFu) {
            // Longer than a PULS duration: each pulse in two halves joined by
            // a zero-length pulse, which keeps the level.
            for (uint32_t c = 0; c < e.count; ++c) {
                putDuration(words, 0x7FFFFFFFu);
                words.push_back(0);
                putDuration(words, e.length - 0x7FFFFFFFu);
            }
            continue;
        }
        for (uint32_t left = e.count; left > 0;) {
            const uint32_t r = std::min<uint32_t>(left, 0x7FFF);
            words.push_back(static_cast<uint16_t>(0x8000 | r));
            putDuration(words, e.length);
            left -= r;
        }
    }
    return words;
}

std::vector<uint8_t> zphPZXDecoder::fileBytes() {
    std::lock_guard guard(monitor);
    std::vector<uint8_t> out;
    putBlock(out, "PZXT", {1, 0});
    std::vector<uint8_t> body;
    for (const zphTapeBlockHeadS *b : blockList) {
        if (b->flags & kZphTapeSynthetic) continue;
        body.clear();
        switch (b->type) {
        case kZphTapeBlockPulses: {
            for (uint16_t w : encodePulseBlock(reinterpret_cast<const zphTapePulsesBlockS *>(b))) zphPut16(body, w);
            putBlock(out, "PULS", body);
            break;
        }
        case kZphTapeBlockData: {
            const auto *d = reinterpret_cast<const zphTapeDataBlockS *>(b);
            zphPut32(body, d->bits | (d->level ? 0x80000000u : 0));
            zphPut16(body, d->tail);
            body.push_back(d->p0);
            body.push_back(d->p1);
            for (uint32_t k = 0; k < d->p0; ++k) zphPut16(body, d->s0[k]);
            for (uint32_t k = 0; k < d->p1; ++k) zphPut16(body, d->s1[k]);
            body.insert(body.end(), d->data, d->data + (uint64_t{d->bits} + 7) / 8);
            putBlock(out, "DATA", body);
            break;
        }
        case kZphTapeBlockPause: {
            const auto *p = reinterpret_cast<const zphTapePulsesBlockS *>(b);
            if (const uint32_t stop = zphTapeStopCode(b)) {
                zphPut16(body, stop == kZphTapeStop48k ? 1 : 0);
                putBlock(out, "STOP", body);
                break;
            }
            // The level bit holds 31 bits of duration: longer pauses are split.
            const uint32_t level = p->level ? 0x80000000u : 0;
            uint64_t left = zphTapePauseLength(b);
            do {
                const uint32_t part = static_cast<uint32_t>(std::min<uint64_t>(left, 0x7FFFFFFFu));
                body.clear();
                zphPut32(body, part | level);
                putBlock(out, "PAUS", body);
                left -= part;
            } while (left > 0);
            break;
        }
        case kZphTapeBlockInfo: {
            const auto *info = reinterpret_cast<const zphTapeInfoBlockS *>(b);
            if (info->data) out.insert(out.end(), info->data, info->data + info->size);
            break;
        }
        default: break;
        }
    }
    return out;
}

// ---------------------------------------------------------------------------
// Recording.

bool zphPZXDecoder::insertPauses(uint64_t duration) {
    while (duration > 0) {
        const uint32_t part = static_cast<uint32_t>(std::min<uint64_t>(duration, kZphTapeMaxPulse));
        auto *p = newRecord<zphTapePulsesBlockS>();
        if (!p) return false;
        zphInitPauseBlock(p, part, 0);
        if (!insertRecorded(&p->head)) return false;
        duration -= part;
    }
    return true;
}

bool zphPZXDecoder::addStandardBlock(const std::vector<uint8_t> &bytes, uint32_t pilotCount, uint32_t bits) {
    auto *table = static_cast<zphTapePulseS *>(std::malloc(3 * sizeof(zphTapePulseS)));
    const size_t n = (uint64_t{bits} + 7) / 8;
    auto *copy = static_cast<uint8_t *>(std::malloc(n ? n : 1));
    auto *lead = newRecord<zphTapePulsesBlockS>();
    auto *data = newRecord<zphTapeDataBlockS>();
    if (!table || !copy || !lead || !data || bytes.size() < n) {
        std::free(table);
        std::free(copy);
        std::free(lead);
        std::free(data);
        return false;
    }
    // An odd pilot: its first pulse merged with the silence before it.
    table[0] = {pilotCount | 1, 2168};
    table[1] = {1, 667};
    table[2] = {1, 735};
    zphInitPulsesBlock(lead, 3, table, 0, true);
    std::memcpy(copy, bytes.data(), n);
    zphInitDataBlock(data, bits | 0x80000000u, 1000, 2, 2, s0, s1, copy, kZphTapeOwnsData);
    if (!insertRecorded(&lead->head)) {
        zphReleaseTapeBlock(&data->head);
        return false;
    }
    return insertRecorded(&data->head);
}

void zphPZXDecoder::addPulsesBlock(const zphTapePulseS *table, uint32_t n) {
    bool signal = false;
    uint64_t sum = 0;
    for (uint32_t k = 0; k < n; ++k) {
        signal |= table[k].length >= 1 && table[k].length <= 10000;
        sum += uint64_t{table[k].count} * table[k].length;
    }
    if (!signal && sum > 0) {
        insertPauses(sum);
        return;
    }
    auto *copy = static_cast<zphTapePulseS *>(std::malloc(size_t{n} * sizeof(zphTapePulseS) + 1));
    auto *b = newRecord<zphTapePulsesBlockS>();
    if (!copy || !b) {
        std::free(copy);
        std::free(b);
        return;
    }
    if (n) std::memcpy(copy, table, size_t{n} * sizeof(zphTapePulseS));
    zphInitPulsesBlock(b, n, copy, 0, true);
    insertRecorded(&b->head);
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
        if (size > 0) markIncomplete("not a PZX file: it does not begin with a \"PZXT\" block of version 0 or 1");
        return;
    }
    size_t at = 8 + static_cast<size_t>(std::min<uint64_t>(dword(&tap[4]), size - 8));
    uint32_t closing = 0;  // level of the closing pause
    while (at < size && !limitReached()) {
        if (size - at < 8) {
            markIncomplete("the file ends inside a block");
            break;
        }
        const uint8_t *head = &tap[at];
        const uint32_t s = dword(head + 4);
        if (s > size - at - 8) {
            // The last block runs past the end of the file: dropped.
            markIncomplete("the file ends inside a block");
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
    liftLimits();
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
