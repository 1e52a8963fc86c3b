// Whole-file reading and atomic writing for media files.
#pragma once

#include <cstdint>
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

// Reads the whole of a regular file of at most `limit` bytes into bytes.
// False (bytes empty, `error` saying why) when it cannot be read, is not a
// regular file (a folder, a FIFO, a device: none is opened for reading, so
// nothing can block) or is larger than the limit.
bool zphReadFile(const std::string &path, std::vector<uint8_t> &bytes, uint64_t limit, std::string &error);
// The same with the tape limit and no reason.
bool zphReadFile(const std::string &path, std::vector<uint8_t> &bytes);

// True when the file (a symbolic link followed) exists and its owner may not
// write it (no owner write bit). Such a file is never replaced.
bool zphFileIsReadOnly(const std::string &path);

// Replaces the file with bytes, atomically: the bytes go to a temporary file
// ".NAME.zph-tmp-PID-N" in the same folder, which is flushed to disk and
// renamed over the file, so the old content stays whole until the new one is
// complete. Temporary files of the same file left by a writer that no longer
// runs (a save that was killed) are removed first. A symbolic link is
// followed, even a dangling one, so the file it names is written and the link
// stays a link. An existing file keeps its permissions; a read-only one (see
// zphFileIsReadOnly) is refused. False, with `error` saying why, when
// anything failed (the file is then as it was).
bool zphWriteFileAtomically(const std::string &path, std::span<const uint8_t> bytes, std::string &error);
bool zphWriteFileAtomically(const std::string &path, std::span<const uint8_t> bytes);
