// Where the snapshot panels keep a machine's named snapshots: the "snap"
// folder of its machine document, each snapshot the gzip of its JSON under
// its name. The panels see the document through this face;
// zphSnapshotFolder keeps the folder on disk itself.
//
//   auto store = std::make_shared<zphSnapshotFolder>("/home/u/48k.zphmachine", machine);
//   store->saveSnapshot(snapshot, store->snapshotPath("snapshot"), &error);
//
// Main thread only; making a snapshot's JSON holds the machine's monitor.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "spectrum/zphMachineSnapshot.h"

class zphMachineProtocol;

// A name that stays inside the folder: not empty, not "." or "..", no "/"
// or NUL, not starting with "." (the package's own temporary names do), at
// most 255 bytes.
bool zphSnapshotNameIsSafe(const std::string &name);

// The largest stored snapshot read back (its gzip), and what it may
// inflate to; a 128K snapshot's JSON is about 0.8 MB.
inline constexpr size_t kZphStoredSnapshotLimit = size_t{4} << 20;
inline constexpr size_t kZphSnapshotJsonLimit = size_t{16} << 20;

// The stored form of a snapshot, and back: nothing when the bytes do not
// inflate within the limit or are not a JSON object.
std::vector<uint8_t> zphStoredSnapshot(const zphMachineSnapshot &snapshot);
// The stored form made under the machine's monitor (none: as above).
std::vector<uint8_t> zphStoredSnapshot(const zphMachineSnapshot &snapshot, zphMachineProtocol *machine);
std::optional<zphMachineSnapshot> zphReadStoredSnapshot(const std::vector<uint8_t> &stored);

class zphSnapshotStore {
public:
    virtual ~zphSnapshotStore() = default;

    virtual std::shared_ptr<zphMachineProtocol> machine() const = 0;
    // The name the user knows the machine by (its document's); none here.
    virtual std::string documentName() const { return {}; }
    // The stored names, in no particular order.
    virtual std::vector<std::string> snapshotNames() const = 0;
    // The first free name: base, "base (1)", "base (2)", ...
    virtual std::string snapshotPath(const std::string &base) const;
    // Stores the snapshot under `filename` (replacing one of that name) and
    // saves; false, with a message, when it could not be written.
    virtual bool saveSnapshot(const zphMachineSnapshot &snapshot, const std::string &filename,
                              std::string *error = nullptr) = 0;
    // The stored bytes as they are in the package now; nothing when there
    // is no such snapshot or it cannot be read.
    virtual std::optional<std::vector<uint8_t>> snapshotContents(const std::string &name) const = 0;
    // Renames or removes one snapshot; false, with a message, when the name
    // is unsafe, taken or missing, or the package could not be changed.
    virtual bool renameSnapshot(const std::string &from, const std::string &to, std::string *error = nullptr) = 0;
    virtual bool removeSnapshot(const std::string &name, std::string *error = nullptr) = 0;

    bool hasSnapshot(const std::string &name) const;
};

// A package folder on disk: `package`/snap/NAME. Each file is written
// atomically; renames and removals happen at once.
class zphSnapshotFolder : public zphSnapshotStore {
public:
    zphSnapshotFolder(std::string package, std::shared_ptr<zphMachineProtocol> machine);

    const std::string &package() const { return package_; }
    std::string folder() const { return package_ + "/snap"; }

    std::shared_ptr<zphMachineProtocol> machine() const override { return machine_; }
    std::vector<std::string> snapshotNames() const override;
    bool saveSnapshot(const zphMachineSnapshot &snapshot, const std::string &filename,
                      std::string *error = nullptr) override;
    std::optional<std::vector<uint8_t>> snapshotContents(const std::string &name) const override;
    bool renameSnapshot(const std::string &from, const std::string &to, std::string *error = nullptr) override;
    bool removeSnapshot(const std::string &name, std::string *error = nullptr) override;

private:
    std::string package_;
    std::shared_ptr<zphMachineProtocol> machine_;
};
