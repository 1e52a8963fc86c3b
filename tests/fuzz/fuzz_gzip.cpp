// libFuzzer target: the input inflated as a gzip or zlib stream (gunzip) and
// as a zlib stream (inflate), under a small output cap; what comes out must
// come back the same through gzip and deflate.
#include <cstdint>
#include <span>

#include "fuzz_support.h"
#include "media/gzip/zphGzip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    constexpr size_t kCap = size_t{1} << 20;
    for (const auto &out : {GZIP::gunzip(bytes, kCap), GZIP::inflate(bytes, kCap)}) {
        if (!out) continue;
        if (out->size() > kCap) zphfuzz::fail("inflated past the cap");
        const auto packed = GZIP::gzip(*out);
        const auto deflated = GZIP::deflate(*out);
        if (!packed || !deflated) zphfuzz::fail("compressing failed");
        if (GZIP::gunzip(*packed) != out || (!out->empty() && GZIP::inflate(*deflated) != out))
            zphfuzz::fail("compressed and inflated again, the bytes differ");
    }
    GZIP::crc32(bytes);
    return 0;
}
