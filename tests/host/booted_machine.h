// The display tests' machine and view: a machine made from the ROMs in
// `romFolder`, running and booted to its first picture (150 displayed
// frames), and a window of a size filled by a view of it.
#pragma once

#include <QWidget>

#include <memory>
#include <string>

#include "host/zphMainView.h"

#include "spectrum/zphMachineProtocol.h"
#include "spectrum/zphModelRegistry.h"
#include "spectrum/zphRomLoader.h"

namespace zphtest {

inline std::shared_ptr<zphMachineProtocol> bootedMachine(const std::string &model, const std::string &romFolder = {}) {
    if (!romFolder.empty()) zphSetRomFolder(romFolder);
    std::shared_ptr<zphMachineProtocol> machine = zphCreateMachine(model);
    machine->setRunning(true);
    for (int i = 0; i < 150; ++i) machine->doFrame(false);
    return machine;
}

inline std::unique_ptr<QWidget> viewWindow(const std::shared_ptr<zphMachineProtocol> &machine, int width, int height,
                                           zphMainView *&view) {
    auto window = std::make_unique<QWidget>();
    window->resize(width, height);
    view = new zphMainView(window.get());
    view->setGeometry(0, 0, width, height);
    view->setMachine(machine);
    return window;
}

}  // namespace zphtest
