#include "zphHeadlessRunner.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>

#include "media/snap/zphSNADecoder.h"
#include "media/snap/zphZ80Decoder.h"
#include "media/tape/zphTapeDecoderFactory.h"
#include "media/tape/zphTapeBlocks.h"
#include "media/tape/zphTapeDecoderProtocol.h"
#include "devices/zphKeyboard.h"
#include "zphScreenText.h"
#include "spectrum/zphMachineProtocol.h"
#include "spectrum/zphSpectrumRecord.h"

zphHeadlessRunner::zphHeadlessRunner(std::shared_ptr<zphMachineProtocol> machine)
    : machine_(std::move(machine)) {
    machine_->setRunning(true);
}

bool zphHeadlessRunner::queueKeys(const std::string &keys, uint64_t startFrame, int hold, int gap) {
    std::istringstream words(keys);
    std::string word;
    uint64_t at = std::max(startFrame, presses_.empty() ? 0 : presses_.back().up + gap);
    while (words >> word) {
        Press press;
        size_t from = 0;
        while (from <= word.size()) {
            const size_t plus = word.find('+', from);
            const std::string name = word.substr(from, plus == std::string::npos ? std::string::npos : plus - from);
            uint8_t row = 0, mask = 0;
            if (!zphSpectrumKeyByName(name, row, mask)) return false;
            press.keys.emplace_back(row, mask);
            if (plus == std::string::npos) break;
            from = plus + 1;
        }
        press.down = at;
        press.up = at + hold;
        presses_.push_back(press);
        at = press.up + gap;
    }
    return true;
}

bool zphHeadlessRunner::insertTape(const std::string &path) {
    std::shared_ptr<zphTapeDecoderProtocol> tape = zphTapeDecoderForPath(path);
    if (!tape || !tape->load(path)) return false;
    machine_->setTapeDecoder(tape);
    {
        std::lock_guard<std::recursive_mutex> lock(tape->monitor);
        tape->decoder()->running = true;
    }
    tape_ = tape;
    return true;
}

bool zphHeadlessRunner::loadSnapshot(const std::string &path, std::string &message) {
    // Larger than any snapshot of the models, even uncompressed.
    constexpr uintmax_t kMaxSnapshotBytes = 1 << 20;
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension != ".sna" && extension != ".z80") {
        message = path + " is not a snapshot file (.sna or .z80)";
        return false;
    }
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec || !std::filesystem::is_regular_file(path, ec)) {
        message = "cannot read the snapshot " + path;
        return false;
    }
    if (size > kMaxSnapshotBytes) {
        message = path + " is too large for a snapshot";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.size() != size) {
        message = "cannot read the snapshot " + path;
        return false;
    }
    std::string why;
    const zphSnapshotModel model = machine_->snapshotModel();
    const std::optional<zphMachineSnapshot> snapshot =
        extension == ".sna" ? zphSNADecoder::importSna(model, data, machine_.get(), &why)
                            : zphZ80Decoder::importZ80(model, data, machine_.get(), &why);
    if (!snapshot || !machine_->loadSnapshot(*snapshot, &why)) {
        message = "cannot load the snapshot " + path + (why.empty() ? "" : ": " + why);
        return false;
    }
    return true;
}

void zphHeadlessRunner::setKeys(const Press &press, bool down) {
    std::lock_guard<std::recursive_mutex> lock(machine_->monitor);
    uint8_t *keyboard = machine_->spectrum()->keyboard;
    for (const auto &[row, mask] : press.keys) {
        if (down) keyboard[row & 7] &= static_cast<uint8_t>(~mask);
        else keyboard[row & 7] |= mask;
    }
}

void zphHeadlessRunner::runFrame(bool fast) {
    if (next_ < presses_.size()) {
        const Press &press = presses_[next_];
        if (!held_ && frames_ >= press.down) {
            setKeys(press, true);
            held_ = true;
        } else if (held_ && frames_ >= press.up) {
            setKeys(press, false);
            held_ = false;
            ++next_;
        }
    }
    machine_->doFrame(fast);
    ++frames_;
}

bool zphHeadlessRunner::runUntilText(const std::string &text, uint64_t maxFrames, bool fast) {
    const uint64_t end = frames_ + maxFrames;
    while (frames_ < end) {
        runFrame(fast);
        if (frames_ % 8 == 0 && screenText().find(text) != std::string::npos) return true;
    }
    return screenText().find(text) != std::string::npos;
}

std::string zphHeadlessRunner::screenText() {
    std::lock_guard<std::recursive_mutex> lock(machine_->monitor);
    return zphScreenText(*machine_);
}
