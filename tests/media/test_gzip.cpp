// The gzip helpers: round trips, the empty-input rules, truncated and
// corrupt streams, large expansions and the output cap.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "media/gzip/zphGzip.h"
#include "shared_data.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes randomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto &v : b) v = static_cast<uint8_t>(rng());
    return b;
}

TEST(Gzip, RoundTrips) {
    const Bytes text = [] {
        const std::string s = "ZX Spectrum snapshot ";
        Bytes b;
        for (int i = 0; i < 1000; ++i) b.insert(b.end(), s.begin(), s.end());
        return b;
    }();
    const struct {
        const char *name;
        Bytes data;
    } rows[] = {
        {"one byte", {0x42}},
        {"random 64K", randomBytes(65536, 1)},
        {"zeros 1M", Bytes(1 << 20, 0)},
        {"text", text},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const auto g = GZIP::gzip(row.data);
        ASSERT_TRUE(g);
        EXPECT_EQ(((*g)[0]), 0x1F);
        EXPECT_EQ(((*g)[1]), 0x8B);
        EXPECT_EQ(GZIP::gunzip(*g), row.data);
        EXPECT_EQ(GZIP::inflate(*g), row.data);  // inflate reads gzip too
        const auto z = GZIP::deflate(row.data);
        ASSERT_TRUE(z);
        EXPECT_EQ(GZIP::inflate(*z), row.data);
        EXPECT_EQ(GZIP::gunzip(*z), row.data);
        // Cut short by one byte: nothing. Trailing bytes: ignored.
        EXPECT_FALSE(GZIP::gunzip(std::span(*g).first(g->size() - 1)));
        EXPECT_FALSE(GZIP::inflate(std::span(*z).first(z->size() - 1)));
        Bytes padded = *g;
        padded.insert(padded.end(), {1, 2, 3});
        EXPECT_EQ(GZIP::gunzip(padded), row.data);
    }
}

TEST(Gzip, EmptyInputs) {
    EXPECT_EQ(GZIP::gzip(Bytes{}), Bytes{});
    EXPECT_EQ(GZIP::gunzip(Bytes{}), Bytes{});
    EXPECT_FALSE(GZIP::inflate(Bytes{}));
    const auto z = GZIP::deflate(Bytes{});
    ASSERT_TRUE(z);
    EXPECT_EQ(GZIP::inflate(*z), Bytes{});
}

TEST(Gzip, DamagedStreamsGiveNothing) {
    const auto path = zphtest::sharedFile("testdata/media/libspectrum/invalid.gz");
    ZPH_REQUIRE_SHARED(path);
    // A well-formed gzip stream of no bytes at all (named "empty"): it
    // gives nothing to read.
    const auto empty = GZIP::gunzip(zphtest::readFile(path));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    // Without its trailer it is cut short.
    Bytes cut = zphtest::readFile(path);
    cut.resize(cut.size() - 8);
    EXPECT_FALSE(GZIP::gunzip(cut));
    EXPECT_FALSE(GZIP::gunzip(randomBytes(1000, 2)));
    Bytes g = *GZIP::gzip(randomBytes(5000, 3));
    g[g.size() / 2] ^= 0xFF;  // corrupt data or a wrong CRC
    EXPECT_FALSE(GZIP::gunzip(g));
}

TEST(Gzip, LargeExpansionsAndTheCap) {
    // 10 MB from a few KB: the output grows as often as needed.
    const Bytes big(10 << 20, 0x55);
    const auto z = GZIP::deflate(big);
    ASSERT_TRUE(z);
    ASSERT_LT(z->size() * 100, big.size());
    EXPECT_EQ(GZIP::inflate(*z), big);
    // Above the caller's cap: nothing; exactly at it: everything.
    EXPECT_FALSE(GZIP::inflate(*z, big.size() - 1));
    EXPECT_EQ(GZIP::inflate(*z, big.size()), big);
    EXPECT_FALSE(GZIP::gunzip(*GZIP::gzip(big), 1 << 20));
}

TEST(Gzip, Crc32) {
    const std::string check = "123456789";
    const Bytes b(check.begin(), check.end());
    EXPECT_EQ(GZIP::crc32(b), 0xCBF43926u);
    EXPECT_EQ(GZIP::crc32(std::span(b).subspan(4), GZIP::crc32(std::span(b).first(4))), 0xCBF43926u);
    EXPECT_EQ(GZIP::crc32(Bytes{}), 0u);
}

TEST(Gzip, LibspectrumSnaFilesExpand) {
    for (const char *name : {"sp-2000.sna.gz", "sp-ffff.sna.gz"}) {
        const auto path = zphtest::sharedFile(std::string("testdata/media/libspectrum/") + name);
        ZPH_REQUIRE_SHARED(path);
        const auto out = GZIP::gunzip(zphtest::readFile(path));
        ASSERT_TRUE(out) << name;
        EXPECT_EQ(out->size(), 49179u) << name;
    }
}

}  // namespace
