// Emulated frames per host second, with picture and sound (normal) and
// without (fast, as in warp): the 48K on the ROM's BASIC editor waiting for
// a key, the 128K, the +2A and the +3 on their start-up menus (the +3's
// floppy controller idle), and the +3 while its controller reads sectors
// (with the drive's motor off, and on as the ROM has it). Then the programs
// that make sound, written by bench/sound_programs.py: a 128K one playing a
// tune on the AY, and a 48K one beeping while it draws.
#include <benchmark/benchmark.h>

#include "media/disk/zphDskDecoder.h"
#include "media/snap/zphSnapshotFile.h"

#include "shared_data.h"
#include "spectrum/zphModelRegistry.h"
#include "spectrum/zphRomLoader.h"
#include "spectrum/zphMachineProtocol.h"
#include "spectrum/zphSpectrumRecord.h"

namespace {

std::shared_ptr<zphMachineProtocol> bootedMachine(benchmark::State &state, const char *model) {
    zphSetRomFolder(zphtest::sharedFile("roms").string());
    auto machine = zphCreateMachine(model);
    if (!machine->romErrors().empty()) {
        state.SkipWithError(machine->romErrors().front().c_str());
        return nullptr;
    }
    machine->setRunning(true);
    for (int i = 0; i < 300; ++i) machine->doFrame(false);
    return machine;
}

// Frames of a machine as the work queue runs them, counted per second.
void runFrames(benchmark::State &state, zphMachineProtocol &machine, bool fast) {
    for (auto _ : state) machine.doFrame(fast);
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}

void frames(benchmark::State &state, const char *model, bool fast) {
    auto machine = bootedMachine(state, model);
    if (!machine) return;
    runFrames(state, *machine, fast);
}

// A +3 whose CPU runs READ DATA of a disk's first sector over and over,
// polling the main status and taking each byte as the ROM does.
void transferFrames(benchmark::State &state, bool fast, bool motor = false) {
    auto machine = bootedMachine(state, "zphZXSpectrumPlus3");
    if (!machine) return;
    const auto image = zphtest::sharedFile("testdata/disks/testdsk.dsk");
    std::shared_ptr<zphDskDecoder> disk = zphDskDecoder::loadDisk(image.string());
    if (!disk->handle()->tracksN) {
        state.SkipWithError("no testdata/disks/testdsk.dsk");
        return;
    }
    machine->insertDisk(disk, 0);
    machine->insertDisk(disk, 2);
    const zphDskSectorInfoS *s = disk->handle()->tracks[0]->sectors[0];
    const uint8_t code[] = {
        0xF3,                          // 8000 DI
        0x21, 0x40, 0x80,              // 8001 start: LD HL,command
        0x16, 0x09,                    //      LD D,9
        0x01, 0xFD, 0x2F,              // 8006 send: LD BC,0x2FFD
        0xED, 0x78, 0xF2, 0x09, 0x80,  // 8009 IN A,(C); JP P,8009 (RQM)
        0x06, 0x3F, 0x7E, 0xED, 0x79,  //      LD B,0x3F; LD A,(HL); OUT (C),A
        0x23, 0x15, 0x20, 0xEF,        //      INC HL; DEC D; JR NZ,send
        0x06, 0x2F,                    // 8017 read: LD B,0x2F
        0xED, 0x78, 0xF2, 0x19, 0x80,  //      IN A,(C); JP P,8019
        0xE6, 0x20, 0x28, 0x06,        //      AND 0x20 (execution); JR Z,result
        0x06, 0x3F, 0xED, 0x78,        //      LD B,0x3F; IN A,(C)
        0x18, 0xEF,                    //      JR read
        0x16, 0x07,                    // 8028 result: LD D,7
        0x06, 0x2F, 0xED, 0x78,        // 802A LD B,0x2F; IN A,(C)
        0xF2, 0x2C, 0x80,              //      JP P,802C
        0x06, 0x3F, 0xED, 0x78,        //      LD B,0x3F; IN A,(C)
        0x15, 0x20, 0xF2,              //      DEC D; JR NZ,802A
        0xC3, 0x01, 0x80,              //      JP start
    };
    const uint8_t motorOn[] = {
        0x01, 0xFD, 0x1F, 0x3E, 0x08,  // 8050 LD BC,0x1FFD; LD A,0x08
        0xED, 0x79, 0xC3, 0x00, 0x80,  //      OUT (C),A; JP 8000
    };
    const uint8_t command[] = {0x46, 0x00, s->track, s->side, s->sID, s->sSize, s->sID, 0x2A, 0xFF};
    _z80 *cpu = machine->cpuRecord();
    _spectrum *speccy = machine->spectrum();
    uint32_t scratch[64];
    while (!machine->atInstructionBoundary()) speccy->step(speccy, true, scratch);
    for (size_t i = 0; i < sizeof code; ++i) cpu->writePages[2][i] = code[i];
    for (size_t i = 0; i < sizeof command; ++i) cpu->writePages[2][0x40 + i] = command[i];
    for (size_t i = 0; i < sizeof motorOn; ++i) cpu->writePages[2][0x50 + i] = motorOn[i];
    cpu->pc = motor ? 0x8050 : 0x8000;
    // The drive's light shows the reads under way.
    machine->doFrame(true);
    machine->doFrame(true);
    if (reinterpret_cast<_spectrumPlus3 *>(speccy)->ledA == 0) {
        state.SkipWithError("the controller reads nothing");
        return;
    }
    runFrames(state, *machine, fast);
}

// A machine booted as above, then running the snapshot `name` of the sound
// programs.
void soundFrames(benchmark::State &state, const char *model, const char *name, bool fast) {
    auto machine = bootedMachine(state, model);
    if (!machine) return;
    const std::string path = std::string(ZPH_SOUND_PROGRAMS) + "/" + name;
    std::string why;
    const auto snapshot = zphImportSnapshotFile(machine->snapshotModel(), path, machine.get(), &why);
    if (!snapshot || !machine->loadSnapshot(*snapshot, &why)) {
        state.SkipWithError((path + ": " + why).c_str());
        return;
    }
    for (int i = 0; i < 50; ++i) machine->doFrame(fast);
    runFrames(state, *machine, fast);
}

void BM_Spectrum48kNormalFrames(benchmark::State &state) { frames(state, "zphZXSpectrum48k", false); }
void BM_Spectrum48kFastFrames(benchmark::State &state) { frames(state, "zphZXSpectrum48k", true); }
void BM_Spectrum128kNormalFrames(benchmark::State &state) { frames(state, "zphZXSpectrum128k", false); }
void BM_Spectrum128kFastFrames(benchmark::State &state) { frames(state, "zphZXSpectrum128k", true); }
void BM_SpectrumPlus2ANormalFrames(benchmark::State &state) { frames(state, "zphZxSpectrumPlus2A", false); }
void BM_SpectrumPlus2AFastFrames(benchmark::State &state) { frames(state, "zphZxSpectrumPlus2A", true); }

void BM_SpectrumPlus3NormalFrames(benchmark::State &state) { frames(state, "zphZXSpectrumPlus3", false); }
void BM_SpectrumPlus3FastFrames(benchmark::State &state) { frames(state, "zphZXSpectrumPlus3", true); }
void BM_SpectrumPlus3TransferNormalFrames(benchmark::State &state) { transferFrames(state, false); }
void BM_SpectrumPlus3TransferFastFrames(benchmark::State &state) { transferFrames(state, true); }
void BM_SpectrumPlus3TransferMotorOnNormalFrames(benchmark::State &state) { transferFrames(state, false, true); }

void BM_Spectrum128kAyTuneNormalFrames(benchmark::State &state) {
    soundFrames(state, "zphZXSpectrum128k", "ay-tune.sna", false);
}
void BM_Spectrum128kAyTuneFastFrames(benchmark::State &state) {
    soundFrames(state, "zphZXSpectrum128k", "ay-tune.sna", true);
}
void BM_Spectrum48kBeeperNormalFrames(benchmark::State &state) {
    soundFrames(state, "zphZXSpectrum48k", "beeper.sna", false);
}
void BM_Spectrum48kBeeperFastFrames(benchmark::State &state) {
    soundFrames(state, "zphZXSpectrum48k", "beeper.sna", true);
}

BENCHMARK(BM_Spectrum48kNormalFrames)->MinTime(3)->UseRealTime();
BENCHMARK(BM_Spectrum48kFastFrames)->MinTime(3)->UseRealTime();
BENCHMARK(BM_Spectrum128kNormalFrames)->MinTime(3)->UseRealTime();
BENCHMARK(BM_Spectrum128kFastFrames)->MinTime(3)->UseRealTime();
BENCHMARK(BM_SpectrumPlus2ANormalFrames)->MinTime(3)->UseRealTime();
BENCHMARK(BM_SpectrumPlus2AFastFrames)->MinTime(3)->UseRealTime();
BENCHMARK(BM_SpectrumPlus3NormalFrames)->MinTime(3)->UseRealTime();
BENCHMARK(BM_SpectrumPlus3FastFrames)->MinTime(3)->UseRealTime();
BENCHMARK(BM_SpectrumPlus3TransferNormalFrames)->MinTime(3)->UseRealTime();
BENCHMARK(BM_SpectrumPlus3TransferFastFrames)->MinTime(3)->UseRealTime();
BENCHMARK(BM_SpectrumPlus3TransferMotorOnNormalFrames)->MinTime(3)->UseRealTime();
BENCHMARK(BM_Spectrum128kAyTuneNormalFrames)->MinTime(3)->UseRealTime();
BENCHMARK(BM_Spectrum128kAyTuneFastFrames)->MinTime(3)->UseRealTime();
BENCHMARK(BM_Spectrum48kBeeperNormalFrames)->MinTime(3)->UseRealTime();
BENCHMARK(BM_Spectrum48kBeeperFastFrames)->MinTime(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
