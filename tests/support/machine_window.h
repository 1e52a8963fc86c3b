// A machine window on the test display for a machine: no sound device, the
// window shown and exposed, the machine running in it. Null when the display
// never shows it.
#pragma once

#include <QTest>

#include <memory>

#include "app/zphMonitorWindowController.h"
#include "spectrum/zphMachineProtocol.h"

namespace zphtest {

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
