// libFuzzer target: one tape reader (chosen at build time by ZPH_FUZZ_EXT)
// loads the input as a file of its format and plays it to its end; its
// writer writes it, and what it wrote must read and write again to the same
// bytes; the first pulses played are then recorded onto a new tape of the kind.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "media/tape/zphTAPDecoder.h"
#include "media/tape/zphTapeDecoderFactory.h"

namespace {

bool writeFile(const std::string &path, const uint8_t *data, size_t size) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string path = "/tmp/zph-fuzz-" + std::to_string(::getpid()) + "." ZPH_FUZZ_EXT;
    static const std::string again = "/tmp/zph-fuzz-" + std::to_string(::getpid()) + "-again." ZPH_FUZZ_EXT;
    if (!writeFile(path, data, size)) return 0;
    auto tape = zphTapeDecoderForPath(path);
    tape->load(path);
    tape->tapeBlocksDescription();
    zphTapeDecoderProtocolS *p = tape->decoder();
    std::vector<uint32_t> runs;
    p->running = true;
    for (uint64_t k = 0; k < 200000 && p->running;) {  // endless play is the tests' to catch
        int32_t level = 0;
        const uint32_t r = p->step(p, &level);
        if (r == 0) break;
        if (r > kZphTapeMaxPulse) p->running = p->blockIndex < p->numberOfBlocks;
        else if (runs.size() < 20000) runs.push_back(r);  // enough signal for the recorder
        ++k;
    }

    // Written, read and written again: the same bytes.
    auto *tap = dynamic_cast<zphTAPDecoder *>(tape.get());
    const std::vector<uint8_t> first = tap->fileBytes();
    if (!tap->readIncomplete() && writeFile(again, first.data(), first.size())) {
        auto back = zphTapeDecoderForPath(again);
        back->load(again);
        auto *tapBack = dynamic_cast<zphTAPDecoder *>(back.get());
        if (!tapBack->readIncomplete()) {
            const std::vector<uint8_t> second = tapBack->fileBytes();
            const std::vector<uint8_t> third = [&] {
                writeFile(again, second.data(), second.size());
                auto third = zphTapeDecoderForPath(again);
                third->load(again);
                return dynamic_cast<zphTAPDecoder *>(third.get())->fileBytes();
            }();
            if (second != third) {
                std::fprintf(stderr, "a tape written twice differs (%zu and %zu bytes)\n", second.size(), third.size());
                std::abort();
            }
        }
    }

    // The pulses played, recorded onto a new tape of the same kind (one
    // recorder for every run, emptied each time: its buffer is allocated once).
    static const std::string empty = "/tmp/zph-fuzz-" + std::to_string(::getpid()) + "-empty." ZPH_FUZZ_EXT;
    static const bool made = writeFile(empty, nullptr, 0);
    static auto recorded = zphTapeDecoderForPath(path);
    if (made) recorded->load(empty);
    recorded->setPath(again);
    recorded->setWriteProtected(false);
    if (recorded->startRec()) {
        zphTapeDecoderProtocolS *r = recorded->decoder();
        for (uint32_t run : runs)
            if (r->recIndex < kZphTapeRecBufferSize) r->recBuffer[r->recIndex++] = run;
        r->recording = false;
        recorded->parseRec();
        dynamic_cast<zphTAPDecoder *>(recorded.get())->fileBytes();
    }
    return 0;
}
