// libFuzzer target: one tape reader (chosen at build time by ZPH_FUZZ_EXT)
// loads the input as a file of its format and plays it to its end.
#include <cstdint>
#include <cstdio>
#include <string>

#include <unistd.h>

#include "tape/zphTapeDecoderFactory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string path = "/tmp/zph-fuzz-" + std::to_string(::getpid()) + "." ZPH_FUZZ_EXT;
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    auto tape = zphTapeDecoderForPath(path);
    tape->load(path);
    tape->tapeBlocksDescription();
    zphTapeDecoderProtocolS *p = tape->decoder();
    p->running = true;
    for (uint64_t k = 0; k < 200000 && p->running;) {  // endless play is the tests' to catch
        int32_t level = 0;
        const uint32_t r = p->step(p, &level);
        if (r == 0) break;
        if (r > kZphTapeMaxPulse) p->running = p->blockIndex < p->numberOfBlocks;
        ++k;
    }
    return 0;
}
