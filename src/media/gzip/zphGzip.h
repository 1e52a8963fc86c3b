// Whole-buffer compression through zlib: the gzip files of machine documents
// and snapshots, and the zlib streams inside CSW and TZX files.
//
//   auto packed = GZIP::gzip(bytes);          // a gzip stream
//   auto again = GZIP::gunzip(*packed);       // bytes back (gzip or zlib)
//   auto z = GZIP::deflate(bytes);            // a zlib stream, level 9
//   auto raw = GZIP::inflate(*z);             // zlib or gzip in, bytes out
//
// Every operation gives nothing (an empty optional) on any error: a bad
// header, corrupt or truncated data, an output that would pass the cap, an
// allocation failure inside zlib. Bytes after the end of a compressed stream
// are ignored. Decompression stops with nothing once the output would pass
// `maxOutput` bytes, so a small damaged file cannot claim gigabytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace GZIP {

// The output cap of gunzip and inflate unless the caller gives another.
inline constexpr size_t kDefaultMaxOutput = size_t{64} << 20;

// A gzip stream (default level, gzip header and trailer); empty in, empty out.
std::optional<std::vector<uint8_t>> gzip(std::span<const uint8_t> data);
// The bytes of a gzip or zlib stream; empty in, empty out. Only a stream that
// reaches its end counts.
std::optional<std::vector<uint8_t>> gunzip(std::span<const uint8_t> data,
                                           size_t maxOutput = kDefaultMaxOutput);
// A zlib stream at level 9.
std::optional<std::vector<uint8_t>> deflate(std::span<const uint8_t> data);
// As gunzip, but an empty input gives nothing.
std::optional<std::vector<uint8_t>> inflate(std::span<const uint8_t> data,
                                            size_t maxOutput = kDefaultMaxOutput);
// The CRC-32 of the bytes (the one gzip and PNG use), continuing from `crc`.
uint32_t crc32(std::span<const uint8_t> data, uint32_t crc = 0);

}  // namespace GZIP
