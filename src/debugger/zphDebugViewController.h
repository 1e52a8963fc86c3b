// The debugger panel: registers, flags, the top of the stack, the border,
// EAR, MIC and tape-input levels, the T-state counter and a disassembly from
// the program counter, over the console. It owns the debugger's script state
// and passes console lines to the command dispatcher. A refresh reads the
// machine while holding its monitor, so what it shows comes from one moment
// between two frames, also while the machine runs.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QTextEdit>

#include <map>
#include <memory>
#include <string>

#include "debugger/zphCommandDispatcher.h"
#include "debugger/zphConsoleView.h"
#include "panels/zphTransitionViewController.h"
#include "z80/z80.h"

class zphBackgroundView;
class zphBox;
class zphMachineProtocol;
class zphScriptHost;
class zphAlertSink;

// The memory-reader record the disassembler reads through: the CPU's own
// read callback and the CPU record.
struct _mem {
    z80GetCallback get;
    _z80 *cpu;
};

class zphDebugViewController : public zphTransitionViewController, public zphConsoleViewDelegate {
    Q_OBJECT

public:
    // Alerts go to `sink` (message boxes over the panel when none is given).
    explicit zphDebugViewController(std::shared_ptr<zphAlertSink> sink = nullptr, QObject *parent = nullptr);
    ~zphDebugViewController() override;

    void setMachine(std::shared_ptr<zphMachineProtocol> machine);
    std::shared_ptr<zphCommandDispatcher> dispatcher() const { return dispatcher_; }
    std::shared_ptr<zphScriptHost> host() const { return host_; }

    std::optional<zphCommandOutput> doCmd(const std::string &line) override;
    // Refreshes everything from the machine.
    void update();
    // Shown: what the user types goes to the console.
    QAbstractAnimation *animateIn() override;
    // The machine stopped at a breakpoint: the panel shows where, and the
    // console says so.
    void breakPointHit(uint16_t pc);
    // Sets the text and colours it coral when it changed, white when not.
    static bool updateRegField(QLabel *field, unsigned value, const char *format);

    // Outlets, by the names of the interface.
    QLabel *reg(const std::string &name) const { return regs_.at(name); }
    QLabel *flags = nullptr, *stackView = nullptr, *TstatesView = nullptr;
    QTextEdit *disassemblyView = nullptr;
    zphConsoleView *consoleView = nullptr;
    zphBackgroundView *backgroundView = nullptr, *borderView = nullptr, *earView = nullptr, *micView = nullptr,
                      *micIn = nullptr;
    zphBox *consoleBox = nullptr;

private:
    void build();

    std::shared_ptr<zphScriptHost> host_;
    std::shared_ptr<zphCommandDispatcher> dispatcher_;
    std::weak_ptr<zphMachineProtocol> machine_;
    _mem memory_{};
    std::map<std::string, QLabel *> regs_;
};
