// The one face of a machine. Everything outside the machine library (the
// machine window and its panels, the emulation view and the audio engine, the
// document, the debugger, the snapshot converters, the tools) holds a
// std::shared_ptr<zphMachineProtocol> made by zphCreateMachine
// (zphModelRegistry.h) and uses nothing else of the model classes. Every model
// implements it through zphZXSpectrum48k, from which all models derive.
//
// Threads. A machine has no thread of its own. Its frames run on the machine
// window's serial work queue ("the work queue": the audio engine's steps, the
// warp loop, power, pause and reset); user input and the panels run on the
// main (GUI) thread; the display tick thread only reads the triple buffer.
// Each entry below says where it may be called and which lock it takes;
// "any" means any thread.
//
// Locks, and the order in which they nest. A thread that holds one of them
// may take only those further down the list, never one above it:
//
//   1. the machine window's fair gate (zphFairGate): a pass is announced
//      before the machine's monitor is taken from the main thread while the
//      warp loop runs; the warp loop waits at the gate (letWaitersIn) only
//      between frames, holding no lock;
//   2. the machine's `monitor` (below): frames and single steps, key and pad
//      input, snapshot creation and loading, every change of tape or disk;
//   3. the tape decoder's monitor (zphTapeDecoderProtocol::monitor): taken
//      inside the machine's by every frame and step, and alone by the deck's
//      play, stop, rewind and record actions;
//   4. the triple buffer's monitor (zphTripleBuffer::monitor): swap, get and
//      the copies of the selected frame; held for a pointer exchange or a
//      copy, never while drawing;
//   5. the application-wide monitor (zphApplicationMonitor): held by the
//      views around one upload and draw on the GUI thread.
//
// No lock is held while waiting for something: the display tick thread
// waits for a frame holding none, the audio callback only posts to the work
// queue, and a closure posted to the main queue by a frame runs after the
// frame has released every lock. Nothing is ever posted and waited for while
// holding 2-5 (a synchronous run on the work queue from the main thread holds
// nothing). The stress tests run under ThreadSanitizer, whose lock-order
// checker reports any pair of these taken in both orders.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devices/zphKeyboard.h"
#include "spectrum/zphGamepadProtocol.h"
#include "zphMachineSnapshot.h"
#include "zphOsdEvent.h"

class zphTripleBuffer;
class zphTapeDecoderProtocol;
class zphDskDecoder;
class zphDriveLightObserver;
struct _spectrum;
struct _z80;

// Runs a closure on another thread or queue (the main queue, the work queue).
using zphExecutor = std::function<void(std::function<void()>)>;

// What the user interface shows for a model, by resource name: the machine
// picture of the configuration panel (empty for none), the key-mapping
// panel's interface file, and the panel classes of the tape deck, the disk
// drives (empty for none) and the sound mixer. The shell makes the panels.
struct zphModelTraits {
    std::string machinePicture;
    std::string keyboardNib;
    std::string cassettePanel;
    std::string diskPanel;
    std::string audioPanel;
};

class zphMachineProtocol {
public:
    virtual ~zphMachineProtocol() = default;

    // ---- Frames ---------------------------------------------------------
    // One frame, if running and not paused; work queue; takes the monitor
    // and the tape's. A displayed frame (fast off) first publishes the frame
    // the previous displayed frame drew (the triple buffer's swap), then
    // draws the next one into the work buffer, with its sound; a fast frame
    // runs the CPU, tape and counters only and publishes nothing. The
    // machine is the only caller of the triple buffer's swap.
    virtual void doFrame(bool fast) = 0;
    // A displayed frame with breakpoint checks (while `debugging`); it stops
    // and pauses the machine at a breakpoint. Work queue; monitor and tape.
    virtual void doFrameDebug() = 0;
    // Runs to the next instruction boundary while paused; in a chain of
    // prefixes (or EIs) longer than a frame, to the next prefix past a
    // frame's T-states that forgets the one before it (z80_atChainPoint).
    // The debugger's thread; monitor and tape.
    virtual void stepInstruction() = 0;
    // The finished frames: the display's `get` takes the newest published
    // one; the work buffer is the frame being drawn (readable on the thread
    // that runs the frames, between frames). Any; no lock.
    virtual std::shared_ptr<zphTripleBuffer> tripleBuffer() = 0;
    // The last frame's 7680 sound values (3840 stereo pairs). audioBuffer:
    // the thread that runs the frames, no lock; copyAudioBuffer: any,
    // takes the monitor.
    virtual const int16_t *audioBuffer() = 0;
    virtual void copyAudioBuffer(int16_t *destination) = 0;

    // ---- Input ----------------------------------------------------------
    // Host key events (Mac virtual key codes) and the Kempston byte. Main
    // thread (any); take the monitor.
    virtual void keyDown(uint8_t code) = 0;
    virtual void keyUp(uint8_t code) = 0;
    // A key pressed now and let go once `frames` more frames have run
    // (displayed, fast or debugger frames alike): a press the ROM's keyboard
    // scan sees however slowly the host runs the frames. Main thread (any);
    // takes the monitor; the frame that lets go does so after releasing it.
    virtual void keyTap(uint8_t code, uint32_t frames) = 0;
    virtual void joyState(uint8_t state) = 0;
    // The key tables: keysForkey and keysForMachinekey read without a lock
    // (main thread); changeKey, machineKeysSnap and loadMachineKeys take the
    // monitor; changeKey then calls the keys-changed hook outside it.
    virtual zphKeySetS keysForkey(uint32_t code) = 0;
    virtual zphKeySetS keysForMachinekey(uint32_t key) = 0;
    virtual void changeKey(uint32_t code, const zphKeySetS *keys) = 0;
    virtual std::vector<uint8_t> machineKeysSnap() = 0;
    virtual void loadMachineKeys(const std::vector<uint8_t> *data) = 0;
    // Called after the key table changed, so that the document saves it.
    // Any; takes the monitor.
    virtual void setOnKeysChanged(std::function<void()> hook) = 0;

    // Game pads (zphGamepadProtocol.h). Each pad drives one emulated
    // joystick interface (a pad seen first is on Kempston); the machine
    // keeps every pad it has seen alive, so a pad's identity is never
    // handed to another. joy applies one input of a pad (value non-zero:
    // pressed) through the pad's function: a direction or fire on the pad's
    // interface, the next interface, a fast snapshot (restoring the last one
    // while paused) or pause. Main thread; takes the monitor; the message
    // and thumbnail closures and the pad-snapshot hook run on the calling
    // thread after the monitor is released.
    virtual void joy(const std::shared_ptr<zphPadProtocol> &pad, uint32_t element, uint32_t value) = 0;
    // The keyboard's joystick emulation: the interface of the device-less
    // pad that the arrows and Space drive, or kZphJoyOff. Any; the setter
    // takes the monitor (and releases what the keyboard pad held).
    virtual void setJoyEmuType(uint32_t interface) = 0;
    virtual uint32_t joyEmuType() const = 0;
    // The pads seen, each with its interface (the device-less pad first).
    // Any; takes the monitor.
    virtual std::vector<std::pair<std::shared_ptr<zphPadProtocol>, uint32_t>> gamepads() const = 0;
    virtual std::shared_ptr<zphPadProtocol> emuDevice() const = 0;
    // Stores a pad's fast snapshot in the document under a free name and
    // returns the name (empty when it was not stored: no document, or the
    // save failed). Called after the monitor is released. Any; takes the
    // monitor.
    virtual void setOnPadSnapshot(std::function<std::string(const zphMachineSnapshot &)> hook) = 0;

    // ---- Media ----------------------------------------------------------
    // The inserted tape. Any; take the monitor (the setter also points the
    // record's tape player at the decoder's and restarts the pulse count).
    virtual std::shared_ptr<zphTapeDecoderProtocol> tapeDecoder() = 0;
    virtual void setTapeDecoder(std::shared_ptr<zphTapeDecoderProtocol> decoder) = 0;
    // Floppy disks (the +3 family; the other models have no drives and
    // ignore them). A disk (or null to eject) into controller unit 0-3: drive
    // A is units 0 and 2, drive B units 1 and 3 (callers insert the same disk
    // into both units of a drive). The unit's dirty disk is saved first.
    // All of them: any thread, take the monitor.
    virtual void insertDisk(std::shared_ptr<zphDskDecoder> disk, uint32_t inDrive) = 0;
    virtual void enableDrive(uint32_t unit) = 0;  // both save dirty disks first
    virtual void disableDrive(uint32_t unit) = 0;
    // Saves every dirty disk now. False when a save failed: that disk stays
    // dirty.
    virtual bool flushDisks() = 0;
    // Told of every save the machine makes (64 frames after the last write,
    // or a flush), on the thread that saved it, with the monitor held: unit,
    // the image path, success.
    virtual void setDiskSaveObserver(
        std::function<void(uint32_t unit, const std::string &path, bool ok)> observer) = 0;
    // The disk in a controller unit (null when empty or without drives). Any;
    // takes the monitor.
    virtual std::shared_ptr<zphDskDecoder> disk(uint32_t) const { return nullptr; }
    // The disk panel's drive lights (zphDriveLightObserver.h), held weakly;
    // told on the main queue after a frame in which a light changed. The
    // models without drives ignore it. Any; takes the monitor.
    virtual void setDriveLightObserver(std::shared_ptr<zphDriveLightObserver>) {}

    // ---- State: model, power, snapshots, where updates go -----------------
    // The model's class name ("zphZXSpectrum48k" ...) and what the user
    // interface shows for it. Any; no lock (constant).
    virtual const char *className() const = 0;
    virtual zphModelTraits traits() const = 0;
    // Power and pause: plain atomic flags, any thread. Switching a running
    // machine off resets it first (takes the monitor).
    virtual bool running() const = 0;
    virtual void setRunning(bool running) = 0;
    virtual bool paused() const = 0;
    virtual void setPaused(bool paused) = 0;
    // Hard reset; reloading the model's ROM images. Any; take the monitor.
    virtual void resetMachine() = 0;
    virtual void loadDefaultRom() = 0;
    // The ROM images in slot order (the 48 BASIC ROM is the last), and the
    // messages about images that loadDefaultRom could not find or found not
    // usable (zphRomImage::problem). Any;
    // no lock (fixed after construction).
    virtual const std::vector<uint8_t *> &roms() const = 0;
    virtual std::vector<std::string> romErrors() const = 0;
    // Snapshots (zphMachineSnapshot.h). createSnapshot brings the CPU to an
    // instruction boundary (it runs nothing when the CPU is already at one);
    // loadSnapshot checks the snapshot against the model (zphCheckSnapshot)
    // and refuses, with a message, what does not fit, leaving the machine
    // untouched. Both take the monitor (callers on the work queue usually
    // hold it already).
    virtual zphMachineSnapshot createSnapshot() = 0;
    virtual bool loadSnapshot(const zphMachineSnapshot &snapshot, std::string *message = nullptr) = 0;
    // A 6912-byte screen image (nullptr: the screen the ULA shows) with a
    // border of palette index `border` drawn into a 384 x 288 RGBA picture.
    // Takes the monitor.
    virtual std::vector<uint8_t> frameSnapshot(const uint8_t *screen, uint8_t border) = 0;
    // What the model's snapshots look like and what it accepts. Any; no lock.
    virtual zphSnapshotModel snapshotModel() const = 0;
    virtual zphSnapshotFamily snapshotFamily() const = 0;
    // The fast snapshot: taken under the monitor, kept as lastSnapshot (any,
    // takes the monitor), announced through the closures below on the main
    // queue ("Snapshot taken.", the thumbnail).
    virtual zphMachineSnapshot createFastSnapshot() = 0;
    virtual std::shared_ptr<const zphMachineSnapshot> lastSnapshot() const = 0;
    // The window's closures: on-screen messages and the fast snapshot's
    // thumbnail. Any; take the monitor.
    virtual void setOnOsdEvent(zphOsdEventBlock block) = 0;
    virtual void setOnFastSnap(zphFastSnapBlock block) = 0;
    // Where the machine posts its user-interface updates (tape stopped, tape
    // position, current block, drive lights); unset, they run on the frame's
    // thread right after the frame, outside the machine's locks. And the
    // machine window's work queue, on which frames run. Any; take the
    // monitor.
    virtual void setMainQueue(zphExecutor queue) = 0;
    virtual void setQueue(zphExecutor queue) = 0;
    virtual zphExecutor queue() const = 0;

    // ---- Debugging --------------------------------------------------------
    // Non-zero while the debugger panel is shown: displayed frames then run
    // through doFrameDebug. Atomic; any.
    virtual uint32_t debugging() const = 0;
    virtual void setDebugging(uint32_t debugging) = 0;
    // Breakpoints, by program counter: set under the monitor; read by the
    // frames under it; hasBreakPoint and breakPoints read without a lock
    // (main thread).
    virtual void setBreakPoint(uint16_t pc, bool on) = 0;
    virtual bool hasBreakPoint(uint16_t pc) const = 0;
    virtual std::vector<uint16_t> breakPoints() const = 0;
    // Told the address each time a debug frame stops the machine at a
    // breakpoint: posted through the main queue after the frame (unset,
    // called on the frame's thread). Any; takes the monitor.
    virtual void setOnBreakPoint(std::function<void(uint16_t pc)> block) = 0;
    // The machine record (_spectrum or, by the model, one of its extensions
    // in zphSpectrumRecord.h) and the CPU record, for the debugger and the
    // scripts. The pointers are fixed for the machine's life; what they
    // point at changes with every frame, so a reader either holds the
    // monitor or is the thread that runs the frames (a paused machine's
    // registers are stable).
    virtual _spectrum *spectrum() = 0;
    virtual _z80 *cpuRecord() = 0;
    // True between two instructions (no micro-operation pending and no
    // T-states of the last one left to count down). Monitor or frame thread.
    virtual bool atInstructionBoundary() const = 0;

    // The machine object's monitor (see the lock order above).
    mutable std::recursive_mutex monitor;
};
