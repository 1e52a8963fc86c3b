// The display tests' machine and view: a machine made from the ROMs in
// `romFolder`, running and booted to its first picture (150 displayed
// frames), and a window of a size filled by a view of it.
#pragma once

#include <gtest/gtest.h>

#include <QWidget>

#include <memory>
#include <string>

#include "host/zphMainView.h"
#include "shared_data.h"

#include "spectrum/zphMachineProtocol.h"
#include "spectrum/zphModelRegistry.h"
#include "spectrum/zphRomLoader.h"

extern bool zphTestHasDisplay;

namespace zphtest {

inline std::shared_ptr<zphMachineProtocol> bootedMachine(const std::string &model, const std::string &romFolder = {}) {
    if (!romFolder.empty()) zphSetRomFolder(romFolder);
    std::shared_ptr<zphMachineProtocol> machine = zphCreateMachine(model);
    machine->setRunning(true);
    for (int i = 0; i < 150; ++i) machine->doFrame(false);
    return machine;
}

// A 48K booted from the shared ROM into `machine`, for a test that shows
// it; skips the test without a display or the ROM. The skip returns only
// from here: call it through ZPH_ASSERT_SET_UP.
inline void bootShown48k(std::shared_ptr<zphMachineProtocol> &machine) {
    if (!zphTestHasDisplay) GTEST_SKIP() << "no display or OpenGL: run under xvfb-run -a";
    const auto rom = sharedFile("roms/ZXSpectrum48k.rom");
    ZPH_REQUIRE_SHARED(rom);
    machine = bootedMachine("zphZXSpectrum48k", rom.parent_path().string());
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
