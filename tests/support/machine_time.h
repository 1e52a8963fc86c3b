// Waits for the display tests in machine time and in conditions, never in
// wall-clock time: on a loaded host the machine may run no frame for a
// while, and a key held for so many milliseconds may never be seen by the
// ROM's keyboard scan. A key is held for a number of emulated frames; every
// other wait is for a condition, with a deadline generous enough that only
// a program that is wrong misses it.
#pragma once

#include <QGraphicsOpacityEffect>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "app/zphMonitorWindowController.h"
#include "devices/zphKeyboard.h"
#include "patience.h"
#include "platform/zphFairGate.h"
#include "spectrum/zphMachineProtocol.h"
#include "spectrum/zphSpectrumRecord.h"

namespace zphtest {

// The number of frames the window's machine has run, read under its lock.
inline int64_t machineFrame(zphMonitorWindowController *window) {
    zphFairGate::Pass pass(window->machineGate().get());
    std::lock_guard<std::recursive_mutex> lock(window->machine()->monitor);
    return window->machine()->spectrum()->frame;
}

// n more emulated frames of the window's machine (the event loop runs
// meanwhile). False when they have not run by the deadline, ms of wall-clock
// time from now: the machine is paused or stopped, or too slow for kPatience.
inline bool waitFrames(zphMonitorWindowController *window, int n, int ms = kPatience) {
    const int64_t start = machineFrame(window);
    return waitFor([&] { return machineFrame(window) >= start + n; }, ms);
}

// The ROM scans the keyboard once a frame: a key held for this many frames
// is seen. It takes a key as let go only after its scans have missed it for
// five frames, so the release lasts at least kLetGoFrames: the same key
// typed twice is two presses.
constexpr int kTapFrames = 4;
constexpr int kLetGoFrames = 6;

// Host keys (the machine's key codes) pressed together and let go by the
// machine itself once `frames` frames have run, however late this thread
// wakes: a key held past the ROM's repeat delay would type itself again.
// Returns once the release has lasted at least kLetGoFrames.
inline bool tapKeys(zphMonitorWindowController *window, const std::vector<uint8_t> &codes,
                    int frames = kTapFrames) {
    const int64_t start = machineFrame(window);
    {
        zphFairGate::Pass pass(window->machineGate().get());
        for (uint8_t code : codes) window->machine()->keyTap(code, uint32_t(frames));
    }
    return waitFor([&] { return machineFrame(window) >= start + frames + std::max(frames, kLetGoFrames); });
}

// The host key whose whole mapping is one Spectrum key, by the key's name
// ("J", "SS", "ENTER"), so that a test can type on the Spectrum's own
// keyboard through tapKeys. False when the machine's table has none.
inline bool hostCodeForSpectrumKey(zphMonitorWindowController *window, std::string_view name, uint8_t &code) {
    uint8_t halfRow = 0, mask = 0;
    if (!zphSpectrumKeyByName(name, halfRow, mask)) return false;
    for (uint32_t c = 0; c < 256; ++c) {
        const zphKeySetS set = window->machine()->keysForkey(c);
        if (set.number == 1 && set.lines[0] == halfRow && set.codes[0] == mask) {
            code = uint8_t(c);
            return true;
        }
    }
    return false;
}

// A key typed as a user types it: a press and a release event sent to the
// window, whichever widget has the keyboard, each held for `frames` frames.
inline bool typeKey(zphMonitorWindowController *window, Qt::Key key, Qt::KeyboardModifiers modifiers = {},
                    int frames = kTapFrames) {
    QWindow *handle = window->window()->windowHandle();
    QTest::keyPress(handle, key, modifiers);
    const bool held = waitFrames(window, frames);
    QTest::keyRelease(handle, key, modifiers);
    return waitFrames(window, std::max(frames, kLetGoFrames)) && held;
}

// Keys typed together, as a user types Symbol Shift + K: pressed in order
// (a modifier first, its modifier carried by the keys after it), all held
// for `frames` frames, then let go in the reverse order for as many.
inline bool typeChord(zphMonitorWindowController *window, std::initializer_list<Qt::Key> keys,
                      int frames = kTapFrames) {
    QWindow *handle = window->window()->windowHandle();
    auto modifierOf = [](Qt::Key key) -> Qt::KeyboardModifiers {
        switch (key) {
        case Qt::Key_Shift: return Qt::ShiftModifier;
        case Qt::Key_Control: return Qt::ControlModifier;
        case Qt::Key_Alt: return Qt::AltModifier;
        case Qt::Key_Meta: return Qt::MetaModifier;
        default: return {};
        }
    };
    Qt::KeyboardModifiers held;
    for (Qt::Key key : keys) {
        held |= modifierOf(key);
        QTest::keyPress(handle, key, held);
    }
    const bool down = waitFrames(window, frames);
    for (auto key = std::rbegin(keys); key != std::rend(keys); ++key) {
        QTest::keyRelease(handle, *key, held);
        held &= ~modifierOf(*key);
    }
    return waitFrames(window, std::max(frames, kLetGoFrames)) && down;
}

// Whether a view's opacity effect has reached full opacity since the watch
// began. A bar or a message that fades out again after a short hold is
// fully shown only for that moment, which a poll on a loaded host may miss.
class OpacityWatch {
public:
    explicit OpacityWatch(QWidget *view) {
        if (auto *effect = qobject_cast<QGraphicsOpacityEffect *>(view->graphicsEffect())) {
            full_ = effect->opacity() >= 1.0;
            watch_ = QObject::connect(effect, &QGraphicsOpacityEffect::opacityChanged, effect,
                                      [this](qreal value) { full_ = full_ || value >= 1.0; });
        }
    }
    ~OpacityWatch() { QObject::disconnect(watch_); }
    OpacityWatch(const OpacityWatch &) = delete;
    OpacityWatch &operator=(const OpacityWatch &) = delete;
    bool reachedFull() const { return full_; }

private:
    bool full_ = false;
    QMetaObject::Connection watch_;
};

// Runs the event loop until a timer of `ms` started now has fired. Timers
// fall due in order, so the program's timers of that length or shorter set
// before it have fired too: for checks that a timed step did nothing more
// when no machine runs whose frames could be counted.
inline bool timersPast(int ms) {
    auto fired = std::make_shared<bool>(false);
    QTimer::singleShot(ms, Qt::PreciseTimer, [fired] { *fired = true; });
    return waitFor([&] { return *fired; });
}

}  // namespace zphtest
