// libFuzzer target: a snapshot file (SNA or Z80, chosen at build time by
// ZPH_FUZZ_EXT) imported for every machine family and loaded into a machine
// of it, which runs a frame; the machine's snapshot is then exported in both
// formats, and what the exporters write must import and load again (but for
// the SNA file of a 16K machine, which is a 48K one).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "media/snap/zphSNADecoder.h"
#include "media/snap/zphZ80Decoder.h"

namespace {

constexpr bool kSna = std::string_view(ZPH_FUZZ_EXT) == "sna";

std::optional<zphMachineSnapshot> import(bool sna, const zphSnapshotModel &model, std::span<const uint8_t> bytes,
                                         std::string *message) {
    return sna ? zphSNADecoder::importSna(model, bytes, nullptr, message)
               : zphZ80Decoder::importZ80(model, bytes, nullptr, message);
}

// Imports and loads a file the exporter wrote for the machine's own state.
void reload(zphfuzz::Machine &m, bool sna, std::span<const uint8_t> bytes) {
    std::string message;
    const auto snap = import(sna, m.model, bytes, &message);
    if (!snap) zphfuzz::fail(std::string("an exported ") + (sna ? "SNA" : "Z80") + " file is refused: " + message);
    if (!m.machine->loadSnapshot(*snap, &message)) zphfuzz::fail("an exported file's snapshot is refused: " + message);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    for (zphfuzz::Machine &m : zphfuzz::machines()) {
        std::string message;
        const auto snap = import(kSna, m.model, bytes, &message);
        if (!snap) continue;
        // The machine's check has the last word (an interrupt mode the files
        // can hold but the CPU has not); it must say why it refuses.
        if (!m.machine->loadSnapshot(*snap, &message)) {
            if (message.empty()) zphfuzz::fail("an imported snapshot is refused without a message");
            continue;
        }
        const zphMachineSnapshot state = zphfuzz::runAndSnapshot(m);
        reload(m, false, zphZ80Decoder::exportZ80(state));
        // SNA files have no 16K layout: a 16K machine's is a 48K file.
        if (m.model.submodel == "16k") continue;
        if (const auto sna = zphSNADecoder::exportSNA(state)) reload(m, true, *sna);
    }
    return 0;
}
