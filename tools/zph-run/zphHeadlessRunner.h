// Drives a machine without a window: frames, typed Spectrum keys, a tape in
// the deck. Test tooling for zph-run, the tests and the benchmarks.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class zphMachineProtocol;
class zphTapeDecoderProtocol;

class zphHeadlessRunner {
public:
    explicit zphHeadlessRunner(std::shared_ptr<zphMachineProtocol> machine);

    // Queues Spectrum keys to press one after another from `startFrame` on:
    // "J SS+P SS+P ENTER" (CS Caps Shift, SS Symbol Shift, ENTER, SPACE,
    // letters, digits; '+' joins keys pressed together). Each is held for
    // `hold` frames, then released for `gap` frames. False on an unknown key.
    bool queueKeys(const std::string &keys, uint64_t startFrame, int hold = 4, int gap = 4);
    // Inserts a tape file and presses play; false when no decoder reads it
    // (or it holds no tape of its format). `problem`, when given, gets what
    // the decoder found wrong with the file (empty when it read it whole).
    // With `playAt`, play is pressed only when that frame starts.
    bool insertTape(const std::string &path, std::string *problem = nullptr,
                    std::optional<uint64_t> playAt = std::nullopt);
    // Loads an SNA or Z80 snapshot file (by its extension, in any case) into
    // the machine. False, with the reason in `message`, when the file cannot
    // be read or does not fit the model; the machine is then untouched. When
    // it loads without something the file holds, `message` says what
    // (empty otherwise).
    bool loadSnapshot(const std::string &path, std::string &message);

    // Runs one frame, applying the key presses due.
    void runFrame(bool fast);
    // Runs frames until the screen shows `text` (checked every few frames) or
    // `maxFrames` have run; true when the text was seen.
    bool runUntilText(const std::string &text, uint64_t maxFrames, bool fast);

    std::string screenText();
    uint64_t frames() const { return frames_; }
    bool keysPending() const { return next_ < presses_.size() || held_; }
    std::shared_ptr<zphMachineProtocol> machine() const { return machine_; }

private:
    struct Press {
        std::vector<std::pair<uint8_t, uint8_t>> keys;  // half-row, mask
        uint64_t down, up;
    };
    void setKeys(const Press &press, bool down);
    void play();

    std::shared_ptr<zphMachineProtocol> machine_;
    std::shared_ptr<zphTapeDecoderProtocol> tape_;
    std::optional<uint64_t> playAt_;  // the frame play is pressed at
    std::vector<Press> presses_;
    size_t next_ = 0;
    bool held_ = false;
    uint64_t frames_ = 0;
};
