// The console's command dispatcher: a console line goes, as a string value,
// to the script function dispatcher.doCmd, whose command writes coloured text
// into an output buffer and returns an action that the dispatcher carries out
// on the machine (print, ask for a file, run, stop, step, breakpoint). Free of
// any user interface: the file chooser and the console that takes late output
// are injected. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class zphDskDecoder;
class zphMachineProtocol;
class zphScriptHost;
struct zphDskS;
struct zphDskSectorInfoS;

// One piece of output: text and its foreground colour (components 0 to 1).
struct zphCommandRun {
    std::string text;
    double r = 1, g = 1, b = 1;
    bool operator==(const zphCommandRun &) const = default;
};
using zphCommandOutput = std::vector<zphCommandRun>;

// What a command's last result asks for.
enum class zphCommandAction { print = 0, askFile = 1, run = 2, stop = 3, step = 4, breakpoint = 5 };

// Asks the user for one existing file of the allowed extensions (without the
// dot, any case) and calls `done` once, with the path or with nullptr when
// the user cancelled. It may call `done` before it returns or later.
using zphFileChooser =
    std::function<void(const std::vector<std::string> &types, std::function<void(const std::string *path)> done)>;

class zphCommandDispatcher : public std::enable_shared_from_this<zphCommandDispatcher> {
public:
    explicit zphCommandDispatcher(std::weak_ptr<zphMachineProtocol> machine);
    ~zphCommandDispatcher();
    zphCommandDispatcher(const zphCommandDispatcher &) = delete;
    zphCommandDispatcher &operator=(const zphCommandDispatcher &) = delete;

    void setFileChooser(zphFileChooser chooser) { chooser_ = std::move(chooser); }
    // Where output goes that arrives after its line returned (the end of a
    // file choice): the console appends it with a new prompt.
    void setConsole(std::function<void(const zphCommandOutput &)> console) { console_ = std::move(console); }

    // Runs one console line in the host's state, holding the machine's
    // monitor from the script call to the end of its action. Returns the
    // output, or nothing when the command waits for a file (its output then
    // goes to the console when the choice ends). Script errors are shown by
    // the host once the monitor is released.
    std::optional<zphCommandOutput> doCmd(const std::string &line, const std::shared_ptr<zphScriptHost> &host);

    // The disks loaded from the console (only inspected, never in a drive).
    zphDskS *addDisk(const char *path);
    void removeDisk(zphDskS *disk);
    size_t diskCount() const { return diskStorage_.size(); }
    // A sector of one of these disks stored without data gets a zeroed
    // buffer of its nominal size, owned by its disk; false for a sector of
    // no kept disk.
    bool fillSector(zphDskS *disk, zphDskSectorInfoS *sector);

    // The action code and the breakpoint address as the scripts return them
    // (any value): numbers truncated toward zero, anything else 0; the
    // address taken to its low 16 bits. Never undefined for huge or
    // non-finite numbers.
    static int actionCode(double value);
    static uint16_t breakAddress(double value);

private:
    void fileChosen(const std::shared_ptr<zphScriptHost> &host, int callback, const std::string *path,
                    const std::shared_ptr<zphCommandOutput> &out);

    std::weak_ptr<zphMachineProtocol> machine_;
    zphFileChooser chooser_;
    std::function<void(const zphCommandOutput &)> console_;
    std::vector<std::unique_ptr<zphDskDecoder>> diskStorage_;
};

// The host functions the scripts call by name through the FFI.
extern "C" {
void zphCommandResultAddLine(void *output, double r, double g, double b, const char *text);
zphDskS *zphCommandAddDisc(void *dispatcher, const char *path);
void zphCommandRemoveDisk(void *dispatcher, zphDskS *disk);
int zphCommandFillSector(void *dispatcher, zphDskS *disk, zphDskSectorInfoS *sector);
}
