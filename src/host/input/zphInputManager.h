// The game pads of the application: one manager matches the pads plugged in
// (through the platform's joystick source, zphHidSource), makes a pad object
// per device, turns their buttons and axes into press and release events of
// numbered inputs and hands them out through three closures: an input, a pad
// plugged in, a pad unplugged. The application routes them to the machine
// window that has the keyboard focus; the identification wizard takes the
// input closure for itself while it runs. The users' pad maps live in
// gamepads.json in the application-support folder, by pad model.
//
// Everything here runs on the main thread: the source is polled there.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "host/input/zphGamepad.h"
#include "host/input/zphPadConfigs.h"

class zphHidSource;

// One input value as the platform's HID layer reports it: usage page 9 for
// buttons (usage = button number), page 1 usages 0x30/0x31 for the X and Y
// axes with their range, page 1 usage 0x39 for a hat switch (its positions
// clockwise from up, 4 or 8 of them from minimum to maximum; a value
// outside the range is the centre).
struct zphHidValue {
    uint32_t page = 0;
    uint32_t usage = 0;
    int32_t value = 0;
    int32_t minimum = 0;
    int32_t maximum = 0;
};

using zphJoyEventBlock = std::function<void(const std::shared_ptr<zphGamepad> &, uint32_t element, uint32_t pressed)>;
using zphJoyDeviceBlock = std::function<void(const std::shared_ptr<zphGamepad> &)>;

class zphInputManager {
public:
    // The application's manager: made on first use, it reads gamepads.json
    // from the program's data folder (zphDataFolder; the program has made
    // it, or stopped, before); whoever polls it starts its matching (setup)
    // first.
    static zphInputManager &manager();
    // A manager keeping its maps in `folder` (gamepads.json inside), not
    // matching anything until setup.
    explicit zphInputManager(std::string folder);
    ~zphInputManager();
    zphInputManager(const zphInputManager &) = delete;
    zphInputManager &operator=(const zphInputManager &) = delete;

    // Reads gamepads.json: only an object, and of it only the entries whose
    // key is "hex-hex" and whose value is base64 text of exactly 7 bytes.
    // Only a regular file of at most 1 MiB is read; anything else there, or
    // a file that is not such an object, is kept aside as gamepads.json.bad
    // (.bad.1, ...) and said on stderr. Nothing is made.
    void loadConfig();
    // Opens the platform's joystick source (SDL): from then on poll() finds
    // pads plugged in and their inputs.
    void setup();
    bool matching() const { return source_ != nullptr; }
    // Takes the platform's events; the closures run inside it.
    void poll();

    // A device came or went (the source calls these; tests may too).
    // `mapped`: the platform knows its layout (see zphMakeGamepad).
    std::shared_ptr<zphGamepad> deviceAdd(int32_t device, uint32_t vendor, uint32_t product, bool mapped = false);
    void deviceRemoved(int32_t device);
    // One value of a pad's input (see zphHidValue).
    void receivedEvent(const std::shared_ptr<zphGamepad> &pad, const zphHidValue &value);
    // Where an axis value lies: -1 below a quarter of its range (the low
    // direction pressed), 1 above three quarters, else 0 (also for an axis
    // without a range).
    static int axisZone(const zphHidValue &value);

    // Stores a complete map for the pad's model, gives it to every pad of
    // that model plugged in and saves gamepads.json (atomically, over the
    // maps stored meanwhile by another copy of the program, which are
    // kept). False when the file could not be written: the map is kept for
    // this run, and the failure is reported with its reason through
    // onSaveFailed (and on stderr).
    bool addConfig(const std::shared_ptr<zphGamepad> &pad, const zphPadMap &map);
    bool saveConfig();

    std::shared_ptr<zphGamepad> pad(int32_t device) const;
    // The pads plugged in now.
    size_t padCount() const { return devices_.size(); }
    const std::map<std::string, std::string> &configs() const { return configs_; }
    std::string configPath() const { return folder_ + "/gamepads.json"; }


    zphJoyEventBlock onJoy() const { return onJoy_; }
    void setOnJoy(zphJoyEventBlock block) { onJoy_ = std::move(block); }
    zphJoyDeviceBlock onJoyPlugged() const { return onJoyPlugged_; }
    zphJoyDeviceBlock onJoyUnplugged() const { return onJoyUnplugged_; }
    void setOnJoyPlugged(zphJoyDeviceBlock block) { onJoyPlugged_ = std::move(block); }
    void setOnJoyUnplugged(zphJoyDeviceBlock block) { onJoyUnplugged_ = std::move(block); }
    // Told, with the message to show, when gamepads.json could not be saved.
    void setOnSaveFailed(std::function<void(const std::string &)> block) { onSaveFailed_ = std::move(block); }

private:
    // The maps gamepads.json holds now (a damaged file is kept aside).
    std::map<std::string, std::string> readStored();

    std::string folder_;
    std::map<int32_t, std::shared_ptr<zphGamepad>> devices_;
    std::map<std::string, std::string> configs_;
    std::unique_ptr<zphHidSource> source_;
    zphJoyEventBlock onJoy_;
    zphJoyDeviceBlock onJoyPlugged_, onJoyUnplugged_;
    std::function<void(const std::string &)> onSaveFailed_;
};
