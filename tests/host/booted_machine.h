// A machine of the display tests: made from the ROMs in `romFolder`, running,
// and booted to its first picture (150 displayed frames).
#pragma once

#include <memory>
#include <string>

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

}  // namespace zphtest
