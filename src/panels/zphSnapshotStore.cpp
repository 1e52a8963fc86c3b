#include "zphSnapshotStore.h"

#include <algorithm>
#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>

#include <nlohmann/json.hpp>

#include "media/file/zphFileIO.h"
#include "media/gzip/zphGzip.h"
#include "spectrum/zphJsonText.h"
#include "spectrum/zphMachineProtocol.h"

namespace fs = std::filesystem;

bool zphSnapshotNameIsSafe(const std::string &name) {
    if (name.empty() || name.size() > 255) return false;
    if (name == "." || name == ".." || name.front() == '.') return false;
    return name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

std::vector<uint8_t> zphStoredSnapshot(const zphMachineSnapshot &snapshot) {
    const std::string text = snapshot.toJson().dump(4);
    return GZIP::gzip(std::span(reinterpret_cast<const uint8_t *>(text.data()), text.size())).value_or(std::vector<uint8_t>{});
}

std::vector<uint8_t> zphStoredSnapshot(const zphMachineSnapshot &snapshot, zphMachineProtocol *machine) {
    std::unique_lock<std::recursive_mutex> lock;
    if (machine) lock = std::unique_lock(machine->monitor);
    return zphStoredSnapshot(snapshot);
}

std::optional<zphMachineSnapshot> zphReadStoredSnapshot(const std::vector<uint8_t> &stored) {
    if (stored.empty()) return std::nullopt;
    const auto text = GZIP::gunzip(stored, kZphSnapshotJsonLimit);
    if (!text || text->empty()) return std::nullopt;
    const nlohmann::json json = zphParseJson(*text);
    if (!json.is_object()) return std::nullopt;
    return zphMachineSnapshot::fromJson(json);
}

std::string zphSnapshotStore::snapshotPath(const std::string &base) const {
    std::string candidate = base;
    for (int n = 1; hasSnapshot(candidate); ++n) candidate = base + " (" + std::to_string(n) + ")";
    return candidate;
}

bool zphSnapshotStore::hasSnapshot(const std::string &name) const {
    const auto names = snapshotNames();
    return std::find(names.begin(), names.end(), name) != names.end();
}

// ---- a folder on disk ----

namespace {

bool fail(std::string *error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

}  // namespace

zphSnapshotFolder::zphSnapshotFolder(std::string package, std::shared_ptr<zphMachineProtocol> machine)
    : package_(std::move(package)), machine_(std::move(machine)) {}

std::vector<std::string> zphSnapshotFolder::snapshotNames() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(folder(), ec)) {
        const std::string name = entry.path().filename().string();
        // Only regular files count; the writer's temporary files start with ".".
        if (name.empty() || name.front() == '.' || !entry.is_regular_file(ec) || entry.is_symlink(ec)) continue;
        names.push_back(name);
    }
    return names;
}

bool zphSnapshotFolder::saveSnapshot(const zphMachineSnapshot &snapshot, const std::string &filename,
                                     std::string *error) {
    if (!zphSnapshotNameIsSafe(filename)) return fail(error, "'" + filename + "' is not a valid snapshot name.");
    const std::vector<uint8_t> stored = zphStoredSnapshot(snapshot, machine_.get());
    if (stored.empty()) return fail(error, "The snapshot could not be compressed.");
    std::error_code ec;
    fs::create_directories(folder(), ec);
    std::string why;
    if (!zphWriteFileAtomically(folder() + "/" + filename, stored, why)) return fail(error, why);
    return true;
}

std::optional<std::vector<uint8_t>> zphSnapshotFolder::snapshotContents(const std::string &name) const {
    if (!zphSnapshotNameIsSafe(name)) return std::nullopt;
    std::vector<uint8_t> bytes;
    std::string why;
    if (!zphReadFile(folder() + "/" + name, bytes, kZphStoredSnapshotLimit, why)) return std::nullopt;
    return bytes;
}

bool zphSnapshotFolder::renameSnapshot(const std::string &from, const std::string &to, std::string *error) {
    if (!zphSnapshotNameIsSafe(to)) return fail(error, "'" + to + "' is not a valid snapshot name.");
    if (!zphSnapshotNameIsSafe(from) || !hasSnapshot(from)) return fail(error, "No snapshot called '" + from + "'.");
    if (from == to) return true;
    if (hasSnapshot(to)) return fail(error, "Already exist a snapshot called '" + to + "'.");
    // Never over a file that appeared meanwhile.
    const std::string source = folder() + "/" + from, target = folder() + "/" + to;
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno == EINVAL || errno == ENOSYS) {  // a file system without it: checked above
            std::error_code ec;
            fs::rename(source, target, ec);
            if (!ec) return true;
            return fail(error, ec.message());
        }
        if (errno == EEXIST) return fail(error, "Already exist a snapshot called '" + to + "'.");
        return fail(error, std::strerror(errno));
    }
    return true;
}

bool zphSnapshotFolder::removeSnapshot(const std::string &name, std::string *error) {
    if (!zphSnapshotNameIsSafe(name) || !hasSnapshot(name)) return fail(error, "No snapshot called '" + name + "'.");
    std::error_code ec;
    fs::remove(folder() + "/" + name, ec);
    if (ec) return fail(error, ec.message());
    return true;
}
