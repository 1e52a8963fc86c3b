// TZX direct recording blocks: see zphDirectEncoder.h.
#include "media/tape/zphDirectEncoder.h"

#include <cmath>

namespace {

constexpr size_t kHeader = 9;                 // ID and header bytes
constexpr size_t kMaxSampleBytes = 0xFFFFFF;  // what the 3-byte count holds

}  // namespace

void zphDirectEncoder::init() {
    data_.clear();
    ac = 0;
    sh = 7;
    rc = 0;
    startBlock();
}

void zphDirectEncoder::startBlock() {
    blockStart_ = data_.size();
    data_.insert(data_.end(), kHeader, 0);
    data_[blockStart_] = 0x15;
    data_[blockStart_ + 1] = static_cast<uint8_t>(tps_);
    data_[blockStart_ + 2] = static_cast<uint8_t>(tps_ >> 8);
}

void zphDirectEncoder::setRate(uint32_t tstatesPerSample) {
    tps_ = tstatesPerSample ? tstatesPerSample : 1;
    rate_ = 1.0 / tps_;
    data_[blockStart_ + 1] = static_cast<uint8_t>(tps_);
    data_[blockStart_ + 2] = static_cast<uint8_t>(tps_ >> 8);
}

void zphDirectEncoder::closeBlock(uint32_t used) {
    const size_t bytes = data_.size() - blockStart_ - kHeader;
    data_[blockStart_ + 3] = 0;  // no pause
    data_[blockStart_ + 4] = 0;
    data_[blockStart_ + 5] = static_cast<uint8_t>(used);
    data_[blockStart_ + 6] = static_cast<uint8_t>(bytes);
    data_[blockStart_ + 7] = static_cast<uint8_t>(bytes >> 8);
    data_[blockStart_ + 8] = static_cast<uint8_t>(bytes >> 16);
}

void zphDirectEncoder::addPulse(uint32_t length, uint32_t level) {
    const double end = rc + length * rate_;
    const uint64_t n = static_cast<uint64_t>(std::ceil(end) - std::ceil(rc));
    const bool high = level == 0;
    for (uint64_t k = 0; k < n; ++k) {
        if (high) ac |= static_cast<uint8_t>(1u << sh);
        if (--sh < 0) {
            data_.push_back(ac);
            ac = 0;
            sh = 7;
            if (data_.size() - blockStart_ - kHeader == kMaxSampleBytes) {
                closeBlock(8);
                startBlock();
            }
        }
    }
    rc = end;
}

void zphDirectEncoder::finish() {
    if (sh != 7) data_.push_back(ac);
    const uint32_t used = static_cast<uint32_t>(7 - sh);
    closeBlock(used == 0 ? 8 : used);
    ac = 0;
    sh = 7;
}
