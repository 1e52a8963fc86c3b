#include "zphAY3819X.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// The chip's volume curve, as measured on the real chip.
constexpr double kMeasuredVolume[16] = {0.0,    0.0079, 0.0141, 0.0202, 0.0299, 0.0404,
                                        0.058,  0.0773, 0.1107, 0.1485, 0.2109, 0.2812,
                                        0.4007, 0.5351, 0.7583, 1.0};

constexpr double dyadic(double v) {
    // Nearest multiple of 1/65536 (the values are positive).
    return static_cast<double>(static_cast<long long>(v * 65536.0 + 0.5)) / 65536.0;
}

void stepHandle(void *chip) { zphAY3819Xstep(static_cast<_zphAY3819XT *>(chip)); }
uint8_t inHandle(void *chip, uint32_t reg) { return zphAY3819Xin(static_cast<_zphAY3819XT *>(chip), reg); }
void outHandle(void *chip, uint32_t reg, uint8_t value) {
    zphAY3819Xout(static_cast<_zphAY3819XT *>(chip), reg, value);
}

inline void tone(uint32_t &counter, uint32_t &output, uint8_t low, uint8_t high) {
    const uint32_t period = static_cast<uint32_t>((high & 0x0F) << 8 | low);
    if (++counter >= period) {
        output ^= 1;
        counter = 0;
    }
}

void envelope(_zphAY3819XT *ay) {
    const uint8_t shape = ay->r[13];
    const bool attack = shape & 4, alternate = shape & 2, hold = shape & 1, cont = shape & 8;
    ++ay->eC;
    if (ay->eRs) {
        ay->eL = attack ? 0 : 31;
        ay->eI = attack ? 1 : -1;
        ay->eH = 0;
        ay->eRs = 0;
        return;
    }
    if (ay->eC < static_cast<uint32_t>(ay->r[11] | ay->r[12] << 8)) return;
    ay->eC = 0;
    const uint32_t b = ay->eL;
    if (!ay->eH) ay->eL = static_cast<uint32_t>(static_cast<int32_t>(b) + ay->eI) & 31;
    const bool down = ay->eI < 0;
    if (!cont) {
        if ((down && b == 1) || (!down && b == 31)) ay->eH = 1;
    } else if (hold) {
        if (down ? (alternate ? b == 0 : b == 1) : (alternate ? b == 31 : b == 30)) ay->eH = 1;
    } else if (alternate) {
        if (down) {
            if (b == 1) ay->eH = 1;
            else if (b == 0) ay->eH = 0, ay->eI = 1;
        } else {
            if (b == 30) ay->eH = 1;
            else if (b == 31) ay->eH = 0, ay->eI = -1;
        }
    }
}

inline double output(const _zphAY3819XT *ay, int channel, uint32_t toneLevel) {
    const uint8_t mix = ay->r[7];
    const bool gate = ((mix >> channel) & 1 || toneLevel) && ((mix >> (channel + 3)) & 1 || ay->nL);
    if (!gate) return 0.0;
    const uint8_t amplitude = ay->r[8 + channel];
    const uint32_t level = (amplitude & 0x10) ? ay->eL >> 1 : amplitude & 0x0F;
    return zphAY3819XVolume[level];
}

uint8_t floating(_zphAY3819XT *) { return 0xFF; }

}  // namespace

const double zphAY3819XVolume[16] = {
    dyadic(kMeasuredVolume[0]),  dyadic(kMeasuredVolume[1]),  dyadic(kMeasuredVolume[2]),
    dyadic(kMeasuredVolume[3]),  dyadic(kMeasuredVolume[4]),  dyadic(kMeasuredVolume[5]),
    dyadic(kMeasuredVolume[6]),  dyadic(kMeasuredVolume[7]),  dyadic(kMeasuredVolume[8]),
    dyadic(kMeasuredVolume[9]),  dyadic(kMeasuredVolume[10]), dyadic(kMeasuredVolume[11]),
    dyadic(kMeasuredVolume[12]), dyadic(kMeasuredVolume[13]), dyadic(kMeasuredVolume[14]),
    dyadic(kMeasuredVolume[15])};

void zphAY3819Xstep(_zphAY3819XT *ay) {
    ay->changed = 0;
    if ((++ay->count & 7) == 0) {
        tone(ay->aC, ay->aL, ay->r[0], ay->r[1]);
        tone(ay->bC, ay->bL, ay->r[2], ay->r[3]);
        tone(ay->cC, ay->cL, ay->r[4], ay->r[5]);
        // Noise ticks on half the generator ticks; its period is five bits.
        if (!(ay->count & 16) && ++ay->nC >= static_cast<uint32_t>(ay->r[6] & 0x1F)) {
            ay->nC = 0;
            ay->nL = static_cast<uint32_t>(std::rand()) & 1;
        }
        envelope(ay);
    }
    ay->channel[0] = output(ay, 0, ay->aL);
    ay->channel[1] = output(ay, 1, ay->bL);
    ay->channel[2] = output(ay, 2, ay->cL);
}

uint8_t zphAY3819Xin(_zphAY3819XT *ay, uint32_t reg) {
    reg &= 15;
    const uint8_t v = ay->r[reg];
    switch (reg) {
    case 1: case 3: case 5: case 13: return v & 0x0F;
    case 6: case 8: case 9: case 10: return v & 0x1F;
    case 14: return (ay->r[7] & 0x40) ? v : ay->deviceAIn(ay);
    case 15: return (ay->r[7] & 0x80) ? v : ay->deviceBIn(ay);
    default: return v;
    }
}

void zphAY3819Xout(_zphAY3819XT *ay, uint32_t reg, uint8_t value) {
    reg &= 15;
    ay->r[reg] = value;
    if (reg == 13) ay->eRs = 1;
    ay->changed = 1;
}

zphAY3819X::zphAY3819X() : h{} {
    h.handle = {stepHandle, inHandle, outHandle};
    h.audioHandle = {h.channel, 3};
    h.deviceAIn = h.deviceBIn = floating;
    std::memset(h.r, 0, sizeof h.r);
    h.r[7] = 0xFF;
    type_ = 1;
    handle_ = &h;
}

void zphAY3819X::reset() {
    std::memset(h.r, 0, sizeof h.r);
    h.aC = h.bC = h.cC = h.nC = h.eC = h.eH = h.eRs = 0;
    h.eI = 0;
    h.aL = h.bL = h.cL = h.nL = h.eL = 0;
    h.count = 0;
    h.channel[0] = h.channel[1] = h.channel[2] = 0.0;
    h.changed = 1;
}

std::map<std::string, std::vector<int>> zphAY3819X::snapshotAy() const {
    return {{"r", std::vector<int>(h.r, h.r + 16)}};
}

void zphAY3819X::loadAy(const std::map<std::string, std::vector<int>> &snapshot) {
    const auto it = snapshot.find("r");
    if (it == snapshot.end() || it->second.size() < 16) return;
    for (int i = 0; i < 16; ++i) h.r[i] = static_cast<uint8_t>(it->second[i]);
    // The envelope's position is not in the snapshot: restart it from the
    // loaded shape rather than leave it frozen.
    h.eRs = 1;
    h.changed = 1;
}
