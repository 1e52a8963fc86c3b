// What the fuzz targets share: scratch files of their own, and machines of
// each snapshot family, made once and reused (loading a snapshot replaces a
// machine's whole state).
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "media/disk/zphDskDecoder.h"
#include "spectrum/zphMachineSnapshot.h"
#include "spectrum/zphModelRegistry.h"
#include "spectrum/zphMachineProtocol.h"

namespace zphfuzz {

// Stops the run with a message: a property every input must keep was broken.
[[noreturn]] inline void fail(const std::string &what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::abort();
}

// A path in a folder of this process's own (made under $TMPDIR, or /tmp,
// on first use), ending in `suffix`; the folder and all in it are removed
// when the process exits.
inline std::string scratchPath(const std::string &suffix) {
    static std::string folder;
    static int made = 0;
    if (folder.empty()) {
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zph-fuzz.XXXXXX";
        if (!::mkdtemp(pattern.data())) fail("no scratch folder: " + pattern + ": " + std::strerror(errno));
        folder = pattern;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        });
    }
    return folder + "/scratch" + std::to_string(made++) + suffix;
}

inline bool writeFile(const std::string &path, const uint8_t *data, size_t size) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

// A new disk in the +3's standard format (40 cylinders of nine 512-byte
// sectors, R = 1 to 9), saved at path; null when it cannot be written.
inline std::shared_ptr<zphDskDecoder> standardDisk(const std::string &path) {
    std::shared_ptr<zphDskDecoder> disk = zphDskDecoder::new40Track(path);
    return disk && disk->formatStandard() ? disk : nullptr;
}

// One machine of a snapshot family and the "model" its snapshots carry.
struct Machine {
    std::shared_ptr<zphMachineProtocol> machine;
    zphSnapshotModel model;
};

// A 16K, a 48K, a 128K, a +2A and a +3, running (ROMs from $ZEPHYRINE_ROMS
// when set; without them the machines run on empty ROMs).
inline std::vector<Machine> &machines() {
    static std::vector<Machine> list = [] {
        std::vector<Machine> out;
        for (const char *name : {"zphZXSpectrum16k", "zphZXSpectrum48k", "zphZXSpectrum128k", "zphZxSpectrumPlus2A",
                                 "zphZXSpectrumPlus3"}) {
            auto machine = zphCreateMachine(name);
            if (!machine) fail(std::string("no model ") + name);
            machine->setRunning(true);
            out.push_back({machine, machine->createSnapshot().model});
        }
        return out;
    }();
    return list;
}

// Runs a loaded machine for a frame and takes its snapshot, which must load
// back into it.
inline zphMachineSnapshot runAndSnapshot(Machine &m) {
    m.machine->doFrame(false);
    zphMachineSnapshot snap = m.machine->createSnapshot();
    std::string message;
    if (!m.machine->loadSnapshot(snap, &message)) fail("a machine's own snapshot is refused: " + message);
    return snap;
}

}  // namespace zphfuzz
