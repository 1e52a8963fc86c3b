// zph-debug-panel-shot: a picture of the debugger panel over a booted 48K,
// for looking at the panel's layout and colours: a few console commands
// typed into it (memory, disassembly, a breakpoint reached, an unknown
// command, two steps), then the panel drawn over black into a PNG.
//
//   zph-debug-panel-shot ROM_FOLDER OUT.png
//
// The offscreen platform unless QT_QPA_PLATFORM asks for another (xcb under
// tests/host/with_display.sh, for the display's own fonts).
#include <QApplication>
#include <QImage>
#include <QLayout>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "debugger/zphAlertSink.h"
#include "debugger/zphConsoleView.h"
#include "debugger/zphDebugViewController.h"
#include "spectrum/zphMachineProtocol.h"
#include "spectrum/zphModelRegistry.h"
#include "spectrum/zphRomLoader.h"

namespace {

// Alerts go to the terminal: nobody is there to dismiss a message box.
struct PrintedAlerts : zphAlertSink {
    void showAlert(const zphAlert &alert) override {
        std::fprintf(stderr, "alert: %s: %s\n", alert.title.c_str(), alert.message.c_str());
    }
};

void typeLine(zphDebugViewController &panel, const char *line) {
    QTest::keyClicks(panel.consoleView, line);
    QTest::keyClick(panel.consoleView, Qt::Key_Return);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s ROM_FOLDER OUT.png\n", argv[0]);
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    zphSetRomFolder(argv[1]);
    const std::shared_ptr<zphMachineProtocol> machine = zphCreateMachine("zphZXSpectrum48k");
    if (!machine || !machine->romErrors().empty()) {
        std::fprintf(stderr, "no 48K ROM in %s\n", argv[1]);
        return 1;
    }
    machine->setRunning(true);
    for (int i = 0; i < 150; ++i) machine->doFrame(false);  // to the copyright message

    zphDebugViewController panel(std::make_shared<PrintedAlerts>());
    panel.view()->resize(1000, 700);
    panel.setMachine(machine);
    panel.view()->show();
    panel.view()->layout()->activate();
    panel.update();
    machine->setDebugging(1);
    for (const char *line : {"m $4000 2", "d $0000 4", "mm", "b $02bf"}) typeLine(panel, line);
    for (int f = 0; f < 3 && !machine->paused(); ++f) machine->doFrameDebug();  // to the breakpoint
    for (const char *line : {"xyz", "s", "s"}) typeLine(panel, line);
    QApplication::processEvents();

    // As the window shows it: over its black content.
    QImage shot(panel.view()->size(), QImage::Format_RGB32);
    shot.fill(Qt::black);
    panel.view()->render(&shot);
    if (!shot.save(argv[2])) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("saved %s\n", argv[2]);
    return 0;
}
