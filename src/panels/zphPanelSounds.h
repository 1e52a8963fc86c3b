// The sounds of the tape deck and the disk drives, made when first asked for
// (no sound files): key press and release, eject, the motor while playing
// and while winding, the refusal chime, and the drives' insert, eject and
// power switch. One-shot sounds play over each other; a looping sound plays
// until stopped. Every request is also written to a log, read by the tests.
//
//   zphPanelSounds::play("Button");
//   zphPanelSounds::loop("Playing");  ...  zphPanelSounds::stop("Playing");
//
// Main thread; the mixing runs on the sound device's own thread.
#pragma once

#include <string>
#include <vector>

namespace zphPanelSounds {

// The names: "Button", "Release", "Eject", "Playing", "Rew", "Funk",
// "DiskInsert", "DiskEject", "Switch". An unknown name plays nothing.
void play(const std::string &name);
void loop(const std::string &name);
// Stops every voice of that sound.
void stop(const std::string &name);
// True while a voice of that sound plays.
bool sounding(const std::string &name);

// No device is opened while muted (the log still fills).
void setMuted(bool muted);

// "play Button", "loop Playing", "stop Playing" ... in order.
std::vector<std::string> log();
void clearLog();

// The samples of a sound (mono, 16 bits, kRate per second); empty for an
// unknown name.
constexpr int kRate = 44100;
const std::vector<short> &samples(const std::string &name);

}  // namespace zphPanelSounds
