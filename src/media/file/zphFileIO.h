// Whole-file reading and atomic writing for media files.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Reads the whole file into bytes. False (bytes empty) when it cannot be read.
bool zphReadFile(const std::string &path, std::vector<uint8_t> &bytes);

// Replaces the file with bytes, atomically: the bytes go to a temporary file in
// the same folder, which is flushed to disk and renamed over the file, so the
// old content stays whole until the new one is complete. A symbolic link is
// followed, so the file it names is replaced, not the link. An existing file
// keeps its permissions. False when anything failed (the file is then as it was).
bool zphWriteFileAtomically(const std::string &path, std::span<const uint8_t> bytes);
