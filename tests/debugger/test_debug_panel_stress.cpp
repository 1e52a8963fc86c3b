// A refresh of a running machine holds its monitor: frames run on another
// thread while the panel refreshes over and over, and every refresh shows
// one moment (the disassembly starts at the PC the registers show). Run
// under ThreadSanitizer, which reports any read of the records outside the
// monitor.
#include <gtest/gtest.h>

#include <QLayout>
#include <QTextBlock>

#include <atomic>
#include <thread>

#include "debugger/zphDebugViewController.h"
#include "debugger_test_support.h"
#include "shared_data.h"
#include "spectrum/zphMachineProtocol.h"
#include "spectrum/zphModelRegistry.h"
#include "spectrum/zphRomLoader.h"

TEST(DebugPanelStress, RefreshesOfARunningMachineSeeOneMoment) {
    ZPH_REQUIRE_SHARED(zphtest::sharedFile("roms/ZXSpectrum48k.rom"));
    zphSetRomFolder(zphtest::sharedFile("roms").string());
    auto machine = zphCreateMachine("zphZXSpectrum48k");
    machine->setRunning(true);
    auto sink = std::make_shared<zphRecordingSink>();
    zphDebugViewController panel(sink);
    panel.view()->resize(1000, 700);
    panel.setMachine(machine);
    panel.view()->layout()->activate();
    machine->setDebugging(1);
    std::atomic<bool> done{false};
    std::thread frames([&] {
        for (int i = 0; i < 400; ++i) {
            if (i % 2) machine->doFrameDebug();
            else machine->doFrame(false);
        }
        done = true;
    });
    int refreshes = 0, whileRunning = 0;
    while (!done || refreshes < 20) {
        if (!done) ++whileRunning;
        panel.update();
        ++refreshes;
        const QString pc = panel.reg("pcRegister")->text().mid(5).toLower();
        const QString row = panel.disassemblyView->document()->firstBlock().text();
        ASSERT_TRUE(row.startsWith("0x" + pc)) << pc.toStdString() << " / " << row.toStdString();
    }
    frames.join();
    EXPECT_GT(whileRunning, 0) << "a refresh met the frames running";
    EXPECT_TRUE(sink->alerts.empty());
}
