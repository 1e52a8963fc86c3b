// Capped zlib inflation: see zphTapeInflate.h.
#include "media/tape/zphTapeInflate.h"

#include <algorithm>
#include <climits>

#include <zlib.h>

bool zphTapeInflate(std::span<const uint8_t> in, std::vector<uint8_t> &out, size_t cap) {
    out.clear();
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    z.next_in = const_cast<Bytef *>(in.data());
    size_t consumed = 0;
    int rc = Z_OK;
    uint8_t chunk[65536];
    while (rc == Z_OK) {
        if (z.avail_in == 0 && consumed < in.size()) {
            const size_t n = std::min<size_t>(in.size() - consumed, UINT_MAX);
            z.next_in = const_cast<Bytef *>(in.data() + consumed);
            z.avail_in = static_cast<uInt>(n);
            consumed += n;
        }
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        rc = inflate(&z, Z_NO_FLUSH);
        const size_t produced = sizeof chunk - z.avail_out;
        if (out.size() + produced > cap) {
            out.insert(out.end(), chunk, chunk + (cap - out.size()));
            inflateEnd(&z);
            return false;
        }
        out.insert(out.end(), chunk, chunk + produced);
        // No progress with all the input given: the stream is cut short.
        if (rc == Z_BUF_ERROR || (rc == Z_OK && produced == 0 && z.avail_in == 0 && consumed == in.size())) break;
    }
    inflateEnd(&z);
    return rc == Z_STREAM_END;
}
