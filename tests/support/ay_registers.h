// The AY's first fourteen registers from their meanings, for the sound tests.
#pragma once

#include <array>
#include <cstdint>

namespace zphtest {

// R0-R13: the three tone periods, the noise period, the mixer, the three
// amplitudes, the envelope's period and shape.
inline std::array<uint8_t, 14> ayRegisters(uint32_t toneA, uint32_t toneB, uint32_t toneC, uint8_t noise,
                                           uint8_t mixer, uint8_t a, uint8_t b, uint8_t c, uint32_t envelope,
                                           uint8_t shape) {
    return {static_cast<uint8_t>(toneA), static_cast<uint8_t>(toneA >> 8), static_cast<uint8_t>(toneB),
            static_cast<uint8_t>(toneB >> 8), static_cast<uint8_t>(toneC), static_cast<uint8_t>(toneC >> 8),
            noise, mixer, a, b, c, static_cast<uint8_t>(envelope), static_cast<uint8_t>(envelope >> 8), shape};
}

}  // namespace zphtest
