// The emulation view's producer step, apart from the widget so that the
// audio engine and the work queue can hold it safely while the view lives on
// the GUI thread: the machine (kept weakly), the step that publishes the last
// frame and runs the next one, and the machine window's per-frame hook.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "zphFrameProducer.h"

class zphMachineFrameProducer : public zphFrameProducer {
public:
    void setMachine(const std::shared_ptr<zphMachineProtocol> &machine);
    std::shared_ptr<zphMachineProtocol> machine() const override;

    // If the machine is running and not paused: one displayed frame (which
    // publishes the frame the previous step drew, then draws the next), with
    // breakpoints while the debugger is active. True when a frame ran.
    bool render() override;
    // Calls the frame hook (which posts to the main queue itself).
    void frameDone() override;

    // The hook frameDone calls; cleared when the view goes.
    void setOnFrameDone(std::function<void()> hook);

private:
    mutable std::mutex lock;
    std::weak_ptr<zphMachineProtocol> machine_;
    std::function<void()> onFrameDone;
};
