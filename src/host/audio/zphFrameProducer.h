// What the audio engine needs of the emulation view: the machine whose sound
// it plays, the producer step that runs one frame, and the per-frame hook of
// the machine window. zphMainView provides one; tests provide their own.
#pragma once

#include <memory>

class zphMachineProtocol;

class zphFrameProducer {
public:
    virtual ~zphFrameProducer() = default;
    // The machine, or null; any thread.
    virtual std::shared_ptr<zphMachineProtocol> machine() const = 0;
    // The producer step, on the work queue: when the machine is running and
    // not paused, publishes the last frame and runs the next one. True when a
    // frame ran.
    virtual bool render() = 0;
    // After a frame, on the work queue: posts the machine window's frameDone
    // to the main queue.
    virtual void frameDone() = 0;
};
