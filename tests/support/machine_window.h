// A machine window on the test display for a machine: no sound device, the
// window shown and exposed, the machine running in it. Null when the display
// never shows it.
#pragma once

#include <QTest>

#include <memory>
#include <string>

#include "app/zphMonitorWindowController.h"
#include "spectrum/zphMachineProtocol.h"
#include "spectrum/zphModelRegistry.h"

namespace zphtest {

// A machine of the class, running, with most of its boot run in fast frames
// (the ROMs must be found already).
inline std::shared_ptr<zphMachineProtocol> bootingMachine(const std::string &model, int frames = 120) {
    auto machine = zphCreateMachine(model);
    machine->setRunning(true);
    for (int i = 0; i < frames; ++i) machine->doFrame(true);
    return machine;
}

inline std::unique_ptr<zphMonitorWindowController> showMachineWindow(const std::shared_ptr<zphMachineProtocol> &machine) {
    auto window = std::make_unique<zphMonitorWindowController>();
    window->setUseNullSink(true);
    window->setMachine(machine);
    window->showWindow();
    if (!QTest::qWaitForWindowExposed(window->window())) return nullptr;
    window->resume();
    return window;
}

}  // namespace zphtest
