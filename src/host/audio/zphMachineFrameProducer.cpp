#include "zphMachineFrameProducer.h"

#include "spectrum/zphMachineProtocol.h"

void zphMachineFrameProducer::setMachine(const std::shared_ptr<zphMachineProtocol> &machine) {
    std::lock_guard<std::mutex> guard(lock);
    machine_ = machine;
}

std::shared_ptr<zphMachineProtocol> zphMachineFrameProducer::machine() const {
    std::lock_guard<std::mutex> guard(lock);
    return machine_.lock();
}

bool zphMachineFrameProducer::render() {
    const std::shared_ptr<zphMachineProtocol> m = machine();
    if (!m || !m->running() || m->paused()) return false;
    if (m->debugging() != 0) m->doFrameDebug();
    else m->doFrame(false);
    return true;
}

void zphMachineFrameProducer::frameDone() {
    std::lock_guard<std::mutex> guard(lock);
    if (onFrameDone) onFrameDone();
}

void zphMachineFrameProducer::setOnFrameDone(std::function<void()> hook) {
    std::lock_guard<std::mutex> guard(lock);
    onFrameDone = std::move(hook);
}
