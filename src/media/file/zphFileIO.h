// Whole-file reading and atomic writing for media files.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Largest files the readers take. No real tape, disk image or snapshot comes
// near them: a tape of an hour is a few MB even as an uncompressed CSW, an
// EDSK image can describe at most 204 tracks of 65,280 bytes (13.3 MB), and
// the largest snapshot (a 128K SNA) is 147,487 bytes.
constexpr uint64_t kZphTapeFileLimit = 64u << 20;
constexpr uint64_t kZphDiskFileLimit = 16u << 20;
constexpr uint64_t kZphSnapshotFileLimit = 1u << 20;

// Which file a path named, as a writer finds out whether it still does: the
// device and inode say it is the same file, the size and the modification
// time that nobody changed it meanwhile.
struct zphFileIdentity {
    uint64_t device = 0, inode = 0, size = 0;
    int64_t modifiedSeconds = 0, modifiedNanoseconds = 0;
    bool operator==(const zphFileIdentity &) const = default;
};

// Reads the whole of a regular file of at most `limit` bytes into bytes.
// False (bytes empty, `error` saying why) when it cannot be read, is not a
// regular file (a folder, a FIFO, a device: none is opened for reading, so
// nothing can block) or is larger than the limit. `identity`, when given,
// gets the identity of the file read.
bool zphReadFile(const std::string &path, std::vector<uint8_t> &bytes, uint64_t limit, std::string &error,
                 zphFileIdentity *identity = nullptr);
// The same with the tape limit and no reason.
bool zphReadFile(const std::string &path, std::vector<uint8_t> &bytes);

// True when the file (a symbolic link followed) exists and cannot be
// replaced: its owner may not write it (no owner write bit, which holds even
// for the superuser), or this user may not write it or its folder (where the
// new file is made), or it lies on a read-only file system.
bool zphFileIsReadOnly(const std::string &path);

// Moves a file the program cannot read (damaged, or not a regular file) out
// of the way, for the user to look at, under the first free name of
// "PATH.bad", "PATH.bad.1", ...; never over anything. The name it now has,
// empty (with `error`) when it could not be moved.
std::string zphKeepAside(const std::string &path, std::string &error);
// zphKeepAside, and what to tell the user of it: "PATH is not WHAT (WHY);
// kept as PATH.bad", or why it could not be moved.
std::string zphKeepAsideTelling(const std::string &path, const std::string &what, const std::string &why);

// Whether anything (a file, a folder, a dangling link...) has the name.
bool zphPathTaken(const std::string &path);

// Reads a file the program keeps its own data in (the list of machines, the
// pad maps) through `parse`, which takes its bytes and where to say why it
// refuses them, and returns what it read as a std::optional. Nothing, and
// `told` empty, when no file is there. Anything there that does not read (a
// folder, a FIFO, a file over `limit` bytes) or that parse refuses is kept
// aside (zphKeepAside), so that the next save cannot lose it, and `told` is
// what to tell the user of it (zphKeepAsideTelling, with `what`).
template <typename Parse>
auto zphReadOwnFile(const std::string &path, uint64_t limit, const std::string &what, std::string &told, Parse parse)
    -> decltype(parse(std::span<const uint8_t>(), &told)) {
    told.clear();
    if (!zphPathTaken(path)) return std::nullopt;
    std::vector<uint8_t> bytes;
    std::string why;
    if (zphReadFile(path, bytes, limit, why))
        if (auto read = parse(std::span<const uint8_t>(bytes), &why)) return read;
    told = zphKeepAsideTelling(path, what, why);
    return std::nullopt;
}

// The message said when `expected` no longer holds at a write: "the file
// changed on disk since it was read".
extern const char *const kZphFileChangedMessage;

// Replaces the file with bytes, atomically: the bytes go to a temporary file
// ".NAME.zph-tmp-PID-N" in the same folder, which is flushed to disk and
// renamed over the file, so the old content stays whole until the new one is
// complete. Temporary files of the same file left by a writer that no longer
// runs (a save that was killed) are removed first. A symbolic link is
// followed, even a dangling one, so the file it names is written and the link
// stays a link. An existing file keeps its permissions; a read-only one (see
// zphFileIsReadOnly) is refused. False, with `error` saying why, when
// anything failed (the file is then as it was).
//
// With `expected`, the file is replaced only while the path still names the
// file of that identity unchanged (the one read, or last written): a file
// replaced meanwhile (by a link to another, or a new file under the name),
// changed, truncated or removed by another program is left alone, and the
// error is kZphFileChangedMessage. `written`, when given, gets the identity
// of the new file.
bool zphWriteFileAtomically(const std::string &path, std::span<const uint8_t> bytes, std::string &error,
                            const zphFileIdentity *expected = nullptr, zphFileIdentity *written = nullptr);
bool zphWriteFileAtomically(const std::string &path, std::span<const uint8_t> bytes);
