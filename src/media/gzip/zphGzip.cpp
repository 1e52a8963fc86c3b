#include "zphGzip.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace GZIP {

namespace {

// zlib counts in uInt; larger buffers go through in slices.
constexpr size_t kSlice = UINT_MAX / 2;

// Inflates with automatic zlib/gzip header detection. The output starts at
// one and a half times the input and doubles whenever it is full, up to the
// cap; only the stream's end counts as success.
std::optional<std::vector<uint8_t>> inflateAny(std::span<const uint8_t> data, size_t maxOutput) {
    z_stream zs{};
    if (inflateInit2(&zs, 15 + 32) != Z_OK) return std::nullopt;
    std::vector<uint8_t> out;
    size_t capacity = std::max<size_t>(data.size() + data.size() / 2, 64);
    maxOutput = std::max<size_t>(maxOutput, 1);
    capacity = std::min(capacity, maxOutput);
    out.resize(capacity);
    size_t consumed = 0, produced = 0;
    int rc = Z_OK;
    for (;;) {
        if (produced == out.size()) {
            if (out.size() >= maxOutput) {
                rc = Z_BUF_ERROR;
                break;
            }
            out.resize(std::min(out.size() * 2, maxOutput));
        }
        const size_t inChunk = std::min(data.size() - consumed, kSlice);
        const size_t outChunk = std::min(out.size() - produced, kSlice);
        zs.next_in = const_cast<Bytef *>(data.data() + consumed);
        zs.avail_in = static_cast<uInt>(inChunk);
        zs.next_out = out.data() + produced;
        zs.avail_out = static_cast<uInt>(outChunk);
        rc = ::inflate(&zs, Z_SYNC_FLUSH);
        consumed += inChunk - zs.avail_in;
        produced += outChunk - zs.avail_out;
        if (rc == Z_STREAM_END) break;
        if (rc != Z_OK && rc != Z_BUF_ERROR) break;
        // Room left in the output: inflate stopped for want of input, so the
        // stream is cut short (or it made no progress at all).
        if (produced < out.size() && (consumed == data.size() || rc == Z_BUF_ERROR)) break;
    }
    inflateEnd(&zs);
    if (rc != Z_STREAM_END) return std::nullopt;
    out.resize(produced);
    return out;
}

}  // namespace

std::optional<std::vector<uint8_t>> gzip(std::span<const uint8_t> data) {
    if (data.empty()) return std::vector<uint8_t>{};
    z_stream zs{};
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::nullopt;
    std::vector<uint8_t> out(std::max<size_t>(16384, deflateBound(&zs, static_cast<uLong>(
                                                           std::min(data.size(), kSlice)))));
    size_t consumed = 0, produced = 0;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        if (produced == out.size()) out.resize(out.size() * 2);
        const size_t inChunk = std::min(data.size() - consumed, kSlice);
        const size_t outChunk = std::min(out.size() - produced, kSlice);
        zs.next_in = const_cast<Bytef *>(data.data() + consumed);
        zs.avail_in = static_cast<uInt>(inChunk);
        zs.next_out = out.data() + produced;
        zs.avail_out = static_cast<uInt>(outChunk);
        const bool last = consumed + inChunk == data.size();
        rc = ::deflate(&zs, last ? Z_FINISH : Z_NO_FLUSH);
        consumed += inChunk - zs.avail_in;
        produced += outChunk - zs.avail_out;
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) break;
    }
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) return std::nullopt;
    out.resize(produced);
    return out;
}

std::optional<std::vector<uint8_t>> gunzip(std::span<const uint8_t> data, size_t maxOutput) {
    if (data.empty()) return std::vector<uint8_t>{};
    return inflateAny(data, maxOutput);
}

std::optional<std::vector<uint8_t>> deflate(std::span<const uint8_t> data) {
    if (data.size() > kSlice) return std::nullopt;
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::vector<uint8_t> out(size);
    if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 9) != Z_OK)
        return std::nullopt;
    out.resize(size);
    return out;
}

std::optional<std::vector<uint8_t>> inflate(std::span<const uint8_t> data, size_t maxOutput) {
    if (data.empty()) return std::nullopt;
    return inflateAny(data, maxOutput);
}

uint32_t crc32(std::span<const uint8_t> data, uint32_t crc) {
    uLong c = crc;
    size_t done = 0;
    while (done < data.size()) {
        const size_t chunk = std::min(data.size() - done, kSlice);
        c = ::crc32(c, data.data() + done, static_cast<uInt>(chunk));
        done += chunk;
    }
    return static_cast<uint32_t>(c);
}

}  // namespace GZIP
