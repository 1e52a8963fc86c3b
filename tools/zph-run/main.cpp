// zph-run: runs a Spectrum model headless, for tests and benchmarks.
//
//   zph-run --model CLASS [--roms DIR] [--tape FILE] [--disk FILE] [--disk-b FILE]
//           [--disk-writable] [--keys "J SS+P SS+P ENTER" [--keys-at FRAME]]
//           [--frames N] [--fast] [--until-text TEXT] [--screen-text] [--png FILE] [--fps]
//
// --disk puts an image into drive A of a +3 (units 0 and 2), --disk-b into
// drive B (units 1 and 3, which it enables). Images are write-protected
// unless --disk-writable is given; written images are saved back as EDSK.
//
// A tape or disk that cannot be read, is empty or is not of its format is a
// set-up error; a tape read only in part (cut short, or with blocks left out)
// is told on stderr and runs as far as it was read. Written disks are saved
// back when the run ends (and 64 frames after the last write); a save that
// fails is told on stderr.
//
// Exit status 0 on success, 1 when --until-text was not reached, 2 on a usage
// or set-up error, 3 when a tape was read only in part or a disk could not be
// saved back.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "disk/zphDskDecoder.h"
#include "zphHeadlessRunner.h"
#include "zphModelRegistry.h"
#include "zphRomLoader.h"
#include "zphScreenText.h"
#include "zphTripleBuffer.h"
#include "zphZXSpectrum48k.h"

namespace {

int usage(const char *message) {
    std::fprintf(stderr, "zph-run: %s\n", message);
    std::fprintf(stderr,
                 "usage: zph-run --model CLASS [--roms DIR] [--tape FILE] [--disk FILE] [--disk-b FILE] "
                 "[--disk-writable] [--keys KEYS "
                 "[--keys-at FRAME]] [--frames N] [--fast] [--until-text TEXT] [--screen-text] "
                 "[--png FILE] [--fps]\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    std::string model, roms, tape, keys, untilText, png, diskA, diskB;
    uint64_t frames = 0, keysAt = 120;
    bool fast = false, screen = false, fps = false, writable = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](const char *name) -> const char * {
            if (i + 1 >= argc) {
                usage((std::string(name) + " needs a value").c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--model") model = value("--model");
        else if (arg == "--roms") roms = value("--roms");
        else if (arg == "--tape") tape = value("--tape");
        else if (arg == "--disk") diskA = value("--disk");
        else if (arg == "--disk-b") diskB = value("--disk-b");
        else if (arg == "--disk-writable") writable = true;
        else if (arg == "--keys") keys = value("--keys");
        else if (arg == "--keys-at") keysAt = std::strtoull(value("--keys-at"), nullptr, 10);
        else if (arg == "--frames") frames = std::strtoull(value("--frames"), nullptr, 10);
        else if (arg == "--until-text") untilText = value("--until-text");
        else if (arg == "--png") png = value("--png");
        else if (arg == "--fast") fast = true;
        else if (arg == "--screen-text") screen = true;
        else if (arg == "--fps") fps = true;
        else return usage(("unknown option " + arg).c_str());
    }
    if (model.empty()) return usage("--model is required");
    if (!roms.empty()) {
        if (!std::filesystem::is_directory(roms)) return usage(("no ROM folder " + roms).c_str());
        zphSetRomFolder(roms);
    }
    std::shared_ptr<zphZXSpectrum48k> machine = zphCreateMachine(model);
    if (!machine) {
        std::string known;
        for (const auto &name : zphMachineClassNames()) known += " " + name;
        return usage(("unknown model " + model + "; known:" + known).c_str());
    }
    for (const auto &error : machine->romErrors()) std::fprintf(stderr, "zph-run: %s\n", error.c_str());

    zphHeadlessRunner runner(machine);
    bool mediaFault = false;
    if (!tape.empty()) {
        std::string problem;
        if (!runner.insertTape(tape, &problem)) {
            std::fprintf(stderr, "zph-run: cannot read the tape %s: %s\n", tape.c_str(),
                         problem.empty() ? "it holds no tape" : problem.c_str());
            return 2;
        }
        if (!problem.empty()) {
            std::fprintf(stderr, "zph-run: the tape %s was read only in part: %s\n", tape.c_str(), problem.c_str());
            mediaFault = true;
        }
    }
    // Images whose last save failed, told once (the machine tries again).
    struct DiskSaves {
        std::shared_ptr<zphDskDecoder> disks[2];
        std::set<std::string> failed;
    };
    auto saves = std::make_shared<DiskSaves>();
    machine->setDiskSaveObserver([saves](uint32_t unit, const std::string &path, bool ok) {
        if (ok) {
            saves->failed.erase(path);
            return;
        }
        if (!saves->failed.insert(path).second) return;
        const auto &disk = saves->disks[unit & 1];
        std::fprintf(stderr, "zph-run: cannot save the disk %s: %s\n", path.c_str(),
                     disk ? disk->saveError().c_str() : "the save failed");
    });
    // Drive A is units 0 and 2, drive B units 1 and 3.
    for (uint32_t drive = 0; drive < 2; ++drive) {
        const std::string &path = drive == 0 ? diskA : diskB;
        if (path.empty()) continue;
        std::shared_ptr<zphDskDecoder> disk = zphDskDecoder::loadDisk(path);
        if (!disk->loadError().empty()) {
            std::fprintf(stderr, "zph-run: cannot read the disk %s: %s\n", path.c_str(), disk->loadError().c_str());
            return 2;
        }
        if (writable) {
            disk->setWriteProtected(false);
            if (disk->fileReadOnly())
                std::fprintf(stderr, "zph-run: the disk %s is read-only: it stays write-protected\n", path.c_str());
        }
        if (drive == 1) {
            machine->enableDrive(1);
            machine->enableDrive(3);
        }
        saves->disks[drive] = disk;
        machine->insertDisk(disk, drive);
        machine->insertDisk(disk, drive + 2);
    }
    if (!keys.empty() && !runner.queueKeys(keys, keysAt)) return usage("unknown key in --keys");
    if (frames == 0) frames = untilText.empty() ? 100 : 100000;

    const auto start = std::chrono::steady_clock::now();
    bool reached = true;
    if (!untilText.empty()) {
        reached = runner.runUntilText(untilText, frames, fast);
    } else {
        for (uint64_t f = 0; f < frames; ++f) runner.runFrame(fast);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    if (screen) std::printf("%s\n", runner.screenText().c_str());
    if (!png.empty()) {
        // Draw one frame with the picture on (fast frames draw nothing), then
        // publish it and take it as the display would.
        runner.runFrame(false);
        auto buffer = machine->tripleBuffer();
        buffer->swap();
        const uint32_t *pixels = buffer->get();
        if (!pixels || !zphWritePng(png, pixels, kZphFrameWidth, kZphFrameHeight)) {
            std::fprintf(stderr, "zph-run: cannot write %s\n", png.c_str());
            return 2;
        }
    }
    if (fps) {
        std::printf("frames: %llu, emulated %.2f s, host %.3f s, %.0f frames per second\n",
                    static_cast<unsigned long long>(runner.frames()), runner.frames() / 50.0,
                    seconds, seconds > 0 ? runner.frames() / seconds : 0.0);
    }
    // Written disks go back to their files now.
    machine->flushDisks();
    if (!saves->failed.empty()) mediaFault = true;
    if (!reached) {
        std::fprintf(stderr, "zph-run: \"%s\" not seen after %llu frames\n", untilText.c_str(),
                     static_cast<unsigned long long>(runner.frames()));
        return 1;
    }
    return mediaFault ? 3 : 0;
}
