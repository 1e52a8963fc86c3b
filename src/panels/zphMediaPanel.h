// What the tape and disk panels share: the machine they serve, the window's
// fair gate (so that a change of media gets the machine's monitor between
// two frames of a warp loop), the on-screen messages, and loadMedia, which
// the window and the select-media sheet call.
//
//   { Section s(*this); machine->setTapeDecoder(tape); }   // gate, then monitor
#pragma once

#include <QFrame>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

#include "platform/zphFairGate.h"
#include "spectrum/zphMachineProtocol.h"
#include "zphTransitionViewController.h"

// What a media panel loads when asked by the window or the select-media
// sheet (the drive: 0 A, 1 B; the tape panel ignores it).
class zphMediaLoader {
public:
    virtual ~zphMediaLoader() = default;
    virtual void loadMedia(int drive) = 0;
};

// Messages shown on the machine window's on-screen display.
using zphPanelMessage = std::function<void(const QString &text)>;

class zphMediaPanel : public zphTransitionViewController, public zphMediaLoader {
    Q_OBJECT

public:
    zphMediaPanel(std::shared_ptr<zphMachineProtocol> machine, const QString &nibName, QObject *parent)
        : zphTransitionViewController(nibName, parent), machine(std::move(machine)) {}

    void setOnMessage(zphPanelMessage say) { say_ = std::move(say); }
    void setMachineGate(std::shared_ptr<zphFairGate> gate) { gate_ = std::move(gate); }

protected:
    // The machine's monitor, taken through the gate.
    class Section {
    public:
        explicit Section(zphMediaPanel &panel) : pass(panel.gate_.get()), lock(panel.machine->monitor) {}

    private:
        zphFairGate::Pass pass;
        std::lock_guard<std::recursive_mutex> lock;
    };
    void say(const QString &text) {
        if (say_) say_(text);
    }

    std::shared_ptr<zphMachineProtocol> machine;

private:
    std::shared_ptr<zphFairGate> gate_;
    zphPanelMessage say_;
};
