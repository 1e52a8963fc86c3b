// The panels' short sound effects, by resource name: "Camera sounds/snapshot"
// is <resources>/sounds/Camera sounds/snapshot.wav. The tape deck's and the
// drives' sounds ("Cassette sounds/Button", "Disk Sounds/Insert", ...) and
// the system sound "Funk" are made by the program when no file holds them.
// Every effect plays through one mixer on one output device, opened on the
// first play and separate from the machine's sound: one-shot voices play over
// each other, a looping voice plays until stopped.
//
//   zphSound::named("Cassette sounds/Button").play();
//   zphSound::named("Cassette sounds/Playing").loop();  ...  .stop();
//   zphSound click("Camera sounds/snapshot");
//   click.playOnce();   // refused (false) while it still plays
//
// Main thread; the mixing runs on the device's own thread. Every request is
// noted in log(), in order, for the tests: "play Cassette sounds/Button",
// "loop ...", "stop ...", "refuse ...".
#pragma once

#include <memory>
#include <string>
#include <vector>

class zphSound {
public:
    static constexpr int kRate = 44100;  // mono, 16 bits

    explicit zphSound(std::string name);
    ~zphSound();
    // The process's one sound of that name.
    static zphSound &named(const std::string &name);

    const std::string &name() const { return name_; }
    // False when neither a file nor the program has that sound.
    bool isLoaded() const { return !samples_->empty(); }
    const std::vector<short> &samples() const { return *samples_; }

    void play();
    // As play, unless the last play has not run its length yet.
    bool playOnce();
    void loop();
    // Ends every voice of this sound.
    void stop();
    // A voice of it plays, or its last play has not run its length yet.
    bool isPlaying() const;

    // No device is opened while muted, and nothing sounds (the log still
    // fills).
    static void setMuted(bool muted);
    static std::vector<std::string> log();
    static void clearLog();

private:
    void start(bool looping);

    std::string name_;
    std::shared_ptr<const std::vector<short>> samples_;
    unsigned long long endsAt = 0;  // ms on the steady clock
};
