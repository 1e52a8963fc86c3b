// The programs of the prefix-chain fuzz target (fuzz_chains.cpp), read from
// its input, and the writer of its seeds (seeds.cpp).
//
// Input: a head of three bytes, then segments, each a byte s and its
// operands, until the input or the code space ends:
//   head 0   bits 0-1 the model (kChainModels), bits 2-4 fast frames (bit
//            2 + k for frame k), bit 5 IM 1 (else IM 2), bit 6 interrupts on
//   head 1-2 where the program starts, as a fraction of the frame (65536ths)
//   s & 7    0 DD, 1 FD, 2 a mix: a chain of n prefixes, n the next two
//            bytes (little-endian, up to 32767: a chain may be longer than a
//            frame), the mix's prefixes DD, FD, EI or DD by the two-bit
//            fields of one more byte, the chain ended by the instruction
//            s >> 3 of kChainEnds
//            3 EI, 4 DI, 5 HALT, 6 a loop of s >> 3 DJNZs, 7 OUT (0xFE) of
//            the next byte (border, MIC, EAR)
// The program runs from kChainOrg and ends with a jump back there; under
// IM 2 the table at 0x8000 (every byte 0x81) leads to EI; RETI at 0x8181.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace chainfuzz {

constexpr const char *kChainModels[4] = {"zphZXSpectrum48k", "zphZXSpectrum128k", "zphZxSpectrumPlus2A",
                                         "zphZXSpectrumPlus3"};
constexpr uint16_t kChainOrg = 0x8200, kChainTop = 0xFFF0;
constexpr uint8_t kChainDD = 0, kChainFD = 1, kChainMix = 2, kChainEI = 3, kChainDI = 4, kChainHalt = 5,
                  kChainDelay = 6, kChainOut = 7;

// What ends a chain: NOP, LD IX,nn, HALT, INC (IX+5), LD A,I, RLC B, NEG, EI.
inline const std::vector<uint8_t> kChainEnds[8] = {
    {0x00}, {0x21, 0x34, 0x12}, {0x76}, {0x34, 0x05}, {0xED, 0x57}, {0xCB, 0x00}, {0xED, 0x44}, {0xFB},
};

struct ChainProgram {
    const char *model = kChainModels[0];
    uint8_t fastFrames = 0;  // bit k: frame k runs fast
    bool im1 = false, interrupts = false;
    uint16_t start = 0;  // 65536ths of the frame
    std::vector<uint8_t> code;
};

// The program an input stands for (nothing but the jump back for a short one).
inline ChainProgram readChainProgram(std::span<const uint8_t> in) {
    ChainProgram p;
    size_t at = 0;
    auto next = [&]() -> uint8_t { return at < in.size() ? in[at++] : 0; };
    const uint8_t head = next();
    p.model = kChainModels[head & 3];
    p.fastFrames = static_cast<uint8_t>((head >> 2) & 7);
    p.im1 = head & 0x20;
    p.interrupts = head & 0x40;
    p.start = static_cast<uint16_t>(next() | next() << 8);
    const size_t room = kChainTop - kChainOrg - 3;  // the jump back at the end
    auto put = [&](const std::vector<uint8_t> &bytes) {
        if (p.code.size() + bytes.size() > room) return false;
        p.code.insert(p.code.end(), bytes.begin(), bytes.end());
        return true;
    };
    while (at < in.size()) {
        const uint8_t s = next(), arg = static_cast<uint8_t>(s >> 3);
        bool fits = true;
        switch (s & 7) {
        case kChainDD:
        case kChainFD:
        case kChainMix: {
            size_t n = (next() | next() << 8) & 0x7FFF;
            const uint8_t mix = (s & 7) == kChainMix ? next() : 0;
            const std::vector<uint8_t> &end = kChainEnds[arg & 7];
            n = std::min(n, room - p.code.size() > end.size() ? room - p.code.size() - end.size() : 0);
            for (size_t i = 0; i < n; ++i) {
                static constexpr uint8_t kMixed[4] = {0xDD, 0xFD, 0xFB, 0xDD};
                p.code.push_back((s & 7) == kChainDD ? 0xDD
                                 : (s & 7) == kChainFD ? 0xFD
                                                       : kMixed[(mix >> (2 * (i % 4))) & 3]);
            }
            fits = put(end);
            break;
        }
        case kChainEI: fits = put({0xFB}); break;
        case kChainDI: fits = put({0xF3}); break;
        case kChainHalt: fits = put({0x76}); break;
        case kChainDelay: fits = put({0x06, arg, 0x10, 0xFE}); break;
        case kChainOut: fits = put({0x3E, next(), 0xD3, 0xFE}); break;
        }
        if (!fits) break;
    }
    p.code.insert(p.code.end(), {0xC3, kChainOrg & 0xFF, kChainOrg >> 8});
    return p;
}

// Input writers for the seeds: the head, then segments.
inline std::vector<uint8_t> chainHead(int model, uint8_t fastFrames, bool im1, bool interrupts, uint16_t start) {
    return {static_cast<uint8_t>(model | fastFrames << 2 | (im1 ? 0x20 : 0) | (interrupts ? 0x40 : 0)),
            static_cast<uint8_t>(start), static_cast<uint8_t>(start >> 8)};
}
inline void chainSegment(std::vector<uint8_t> &in, uint8_t kind, uint16_t prefixes, uint8_t end, uint8_t mix = 0) {
    in.insert(in.end(), {static_cast<uint8_t>(kind | end << 3), static_cast<uint8_t>(prefixes),
                         static_cast<uint8_t>(prefixes >> 8)});
    if (kind == kChainMix) in.push_back(mix);
}

}  // namespace chainfuzz
