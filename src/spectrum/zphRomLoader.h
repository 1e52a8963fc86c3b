// Finds the ROM images that the models load. A resource "roms/NAME" is looked
// up as NAME.rom in, in order: $ZEPHYRINE_ROMS, the data folder's roms/
// (misc/zphDataFolder.h),
// the resource directory's roms/; then, for the images it has, the system
// folder /usr/share/spectrum-roms under its usual names. The 48K image falls
// back to OpenSE BASIC, a free replacement ROM. A file that is there but is
// not an image (not 16,384 bytes, not a regular file) is passed over, and
// said: which file, and what is wrong with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct zphRomImage {
    std::vector<uint8_t> data;          // 16384 bytes when found
    std::string foundAt;                // the file read, empty when missing
    std::vector<std::string> searched;  // every file looked for, in order
    // Files that are there but are not an image: "PATH is 16,383 bytes, not
    // the 16,384 expected", "PATH is not a regular file", ...
    std::vector<std::string> unusable;
    bool freeStandIn = false;           // the image read is OpenSE BASIC's
    bool found() const { return !foundAt.empty(); }
    // "ROM image NAME.rom not found; looked for: a, b, c".
    std::string missingMessage(const std::string &name) const;
    // What the user is told of this image: nothing when a proper one was
    // found first; the files passed over and what stands in (the free ROM,
    // another file, or nothing: "...; looked for: ...") otherwise.
    std::string problem(const std::string &name) const;
};

// The system's folder of ROM images, whose files have names of their own
// ("48.rom", "128-0.rom", "plus3-0.rom", ...).
inline constexpr const char *kZphSystemRomFolder = "/usr/share/spectrum-roms";

// The folders searched for a ROM image, in the order zphFindRom searches
// them; the last is kZphSystemRomFolder, searched only for the images it has.
std::vector<std::string> zphRomFolders();

// Looks up "roms/NAME" (for example "ZXSpectrum48k" or "+3e/ZXSpectrumPlus3e.0").
// Files that are not exactly 16384 bytes are passed over.
zphRomImage zphFindRom(const std::string &name);

// Overrides the first folder searched (tools and tests); empty restores
// $ZEPHYRINE_ROMS.
void zphSetRomFolder(const std::string &folder);
