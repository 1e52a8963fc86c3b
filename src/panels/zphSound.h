// A short sound effect by resource name, as the panels play them:
// "Camera sounds/snapshot" is <resources>/sounds/Camera sounds/snapshot.wav.
// All effects share one output device (opened on the first play, separate
// from the machine's sound); play() on a sound that is still playing does
// nothing and answers false.
//
//   static zphSound click("Camera sounds/snapshot");
//   click.play();
//
// Main thread only. Every play (and refusal) is noted in playLog() for the
// tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class zphSound {
public:
    explicit zphSound(std::string name);
    ~zphSound();

    const std::string &name() const { return name_; }
    // Loaded samples (48 kHz stereo signed 16-bit); false when the file is
    // missing or unreadable.
    bool isLoaded() const { return !samples.empty(); }
    bool play();
    bool isPlaying() const;

    static const std::vector<std::string> &playLog();
    static void clearPlayLog();

private:
    std::string name_;
    std::vector<int16_t> samples;
    uint64_t endsAt = 0;  // ms on the steady clock
};
