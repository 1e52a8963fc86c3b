// SNA snapshot files: both layouts, the families they fit, the program
// counter on the stack, and files that must be refused.
#include <gtest/gtest.h>

#include "media/gzip/zphGzip.h"
#include "shared_data.h"
#include "media/snap/zphSNADecoder.h"
#include "snap_records.h"

namespace {

using namespace snaptest;
using Bytes = std::vector<uint8_t>;

TEST(SnaFiles, ReadsItsOwnExportBack) {
    for (const auto &model : {model48k(), model128k(), modelPlus3()}) {
        SCOPED_TRACE(model.submodel);
        for (uint32_t seed : {1u, 2u, 5u}) {
            zphMachineSnapshot s = randomSnapshot(model, seed);
            std::string message;
            const auto file = zphSNADecoder::exportSNA(s, &message);
            ASSERT_TRUE(file) << message;
            auto back = zphSNADecoder::importSna(model, *file, nullptr, &message);
            ASSERT_TRUE(back) << message;
            // The file keeps IFF2, which sets both; the 128K layout keeps
            // neither 0x1FFD nor the AY.
            s.cpu.iffw = (s.cpu.iffw >> 8) ? 0x0101 : 0;
            if (model.model == "Plus3") s.spectrum.memory1f = (*s.spectrum.memory7f & 0x10) ? 4 : 0;
            if (s.spectrum.ay) s.spectrum.ay = std::array<uint8_t, 16>{}, s.spectrum.aySelect = 0;
            EXPECT_EQ(back->cpu, s.cpu);
            EXPECT_EQ(back->spectrum, s.spectrum);
            EXPECT_EQ(back->memory, s.memory);
        }
    }
}

TEST(SnaFiles, FortyEightKLayout) {
    zphMachineSnapshot s = randomSnapshot(model48k(), 1);
    s.cpu.sp = 32768;
    s.cpu.pc = 0xBEEF;
    s.cpu.iffw = 0x0100;
    auto f = zphSNADecoder::exportSNA(s);
    ASSERT_TRUE(f);
    ASSERT_EQ(f->size(), zphSNADecoder::k48kSize);
    EXPECT_EQ((*f)[23] | (*f)[24] << 8, 32766);
    EXPECT_EQ((*f)[27 + 16382], 0xEF);  // the last bytes of the first page
    EXPECT_EQ((*f)[27 + 16383], 0xBE);
    EXPECT_EQ((*f)[19], 0x04);  // IFF2

    // A halted CPU is saved at its HALT.
    s.cpu.flags = 0x01;
    f = zphSNADecoder::exportSNA(s);
    EXPECT_EQ((*f)[27 + 16382], 0xEE);

    // The push would land in ROM.
    s.cpu.sp = 16385;
    std::string message;
    EXPECT_FALSE(zphSNADecoder::exportSNA(s, &message));
    EXPECT_FALSE(message.empty());

    // A 16K machine's export: the last 32K are zeros but for the push.
    zphMachineSnapshot k16 = randomSnapshot(model16k(), 2);
    k16.cpu.sp = 0x8004;
    f = zphSNADecoder::exportSNA(k16);
    ASSERT_TRUE(f);
    ASSERT_EQ(f->size(), zphSNADecoder::k48kSize);
    Bytes high(f->begin() + 27 + 16384, f->end());
    high[2] = high[3] = 0;
    EXPECT_EQ(high, Bytes(32768, 0));
}

TEST(SnaFiles, FortyEightKFileOnOtherFamilies) {
    const zphMachineSnapshot s = randomSnapshot(model48k(), 3);
    const Bytes file = *zphSNADecoder::exportSNA(s);
    std::string message;
    EXPECT_FALSE(zphSNADecoder::importSna(model16k(), file, nullptr, &message));
    EXPECT_FALSE(message.empty());
    for (const auto &model : {model128k(), modelPlus3()}) {
        auto t = zphSNADecoder::importSna(model, file, nullptr);
        ASSERT_TRUE(t);
        EXPECT_EQ(*t->bank(5), s.memory[0]);
        EXPECT_EQ(*t->bank(2), s.memory[1]);
        for (size_t bank : {0, 1, 3, 4, 6, 7}) EXPECT_EQ(*t->bank(bank), s.memory[2]);
        EXPECT_EQ(t->spectrum.memory7f, 0x30);
        EXPECT_EQ(t->spectrum.soundChannels.size(), 4u);
        // The +2A/+3 pages the 48K BASIC ROM.
        if (model.model == "Plus3") {
            EXPECT_EQ(t->spectrum.memory1f, 0x04);
        }
    }
}

TEST(SnaFiles, OneTwentyEightKLayout) {
    zphMachineSnapshot s = randomSnapshot(model128k(), 4);
    for (uint8_t paged = 0; paged < 8; ++paged) {
        s.spectrum.memory7f = static_cast<uint8_t>(0x10 | paged);
        const auto f = zphSNADecoder::exportSNA(s);
        ASSERT_TRUE(f);
        const bool twice = paged == 2 || paged == 5;
        EXPECT_EQ(f->size(), twice ? zphSNADecoder::k128kSizeLong : zphSNADecoder::k128kSize);
        EXPECT_EQ((*f)[49181], 0x10 | paged);
        EXPECT_EQ(Bytes(f->begin() + 27 + 32768, f->begin() + 27 + 49152), s.memory[paged]);
        std::string message;
        EXPECT_FALSE(zphSNADecoder::importSna(model48k(), *f, nullptr, &message));
        EXPECT_FALSE(message.empty());
        auto back = zphSNADecoder::importSna(model128k(), *f, nullptr);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->memory, s.memory);
    }
}

TEST(SnaFiles, RefusesBadFiles) {
    zphMachineSnapshot s = randomSnapshot(model128k(), 6);
    s.spectrum.memory7f = 0;
    Bytes mismatched = *zphSNADecoder::exportSNA(s);  // 131,103 bytes, bank 0 paged
    mismatched.resize(zphSNADecoder::k128kSizeLong, 0);
    Bytes sp3fff = *zphSNADecoder::exportSNA(randomSnapshot(model48k(), 1));
    sp3fff[23] = 0xFF, sp3fff[24] = 0x3F;
    Bytes spffff = sp3fff;
    spffff[23] = 0xFF, spffff[24] = 0xFF;
    const struct {
        const char *name;
        Bytes file;
    } rows[] = {
        {"empty", {}},
        {"one byte short", Bytes(zphSNADecoder::k48kSize - 1, 0)},
        {"between the layouts", Bytes(100000, 0)},
        {"long 128K file paging bank 0", mismatched},
        {"SP in ROM", sp3fff},
        {"SP at 0xFFFF", spffff},
    };
    for (const auto &row : rows) {
        std::string message;
        EXPECT_FALSE(zphSNADecoder::importSna(model128k(), row.file, nullptr, &message)) << row.name;
        EXPECT_FALSE(zphSNADecoder::importSna(model48k(), row.file, nullptr, &message)) << row.name;
        EXPECT_FALSE(message.empty()) << row.name;
    }
}

TEST(SnaFiles, LibspectrumInvalidGzHoldsNoSnapshot) {
    const auto path = zphtest::sharedFile("testdata/media/libspectrum/invalid.gz");
    ZPH_REQUIRE_SHARED(path);
    const auto file = GZIP::gunzip(zphtest::readFile(path));
    ASSERT_TRUE(file);
    std::string message;
    EXPECT_FALSE(zphSNADecoder::importSna(model48k(), *file, nullptr, &message));
    EXPECT_FALSE(message.empty());
}

TEST(SnaFiles, LibspectrumStackPointerFilesAreRefused) {
    for (const char *name : {"sp-2000.sna.gz", "sp-ffff.sna.gz"}) {
        const auto path = zphtest::sharedFile(std::string("testdata/media/libspectrum/") + name);
        ZPH_REQUIRE_SHARED(path);
        const auto file = GZIP::gunzip(zphtest::readFile(path));
        ASSERT_TRUE(file) << name;
        EXPECT_EQ(file->size(), zphSNADecoder::k48kSize) << name;
        std::string message;
        EXPECT_FALSE(zphSNADecoder::importSna(model48k(), *file, nullptr, &message)) << name;
        EXPECT_NE(message.find("stack pointer"), std::string::npos) << message;
    }
}

}  // namespace
