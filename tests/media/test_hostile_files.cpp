// Hostile and odd media files through zph-run: files that expand hugely,
// files of tiny blocks, truncated files, files that are not regular files.
// Each case runs zph-run in a child process and checks its exit status, its
// message and its peak memory, which must stay within a bound in proportion
// to the file's size. The table of figures is printed.
//
// The small cases run always; the cases of tens of MB (ZPH_HOSTILE_BIG) run
// in the slow suite.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include "temp_folder.h"
#include "shared_data.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

#ifndef ZPH_HOSTILE_BIG
#define ZPH_HOSTILE_BIG 0
#endif

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;  // shadow memory and quarantine: peaks are not comparable
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

constexpr uint64_t kMiB = 1u << 20;

struct RunResult {
    int status = -1;       // exit status, or 128 + signal
    uint64_t peakKiB = 0;  // the child's maximum resident set size
    std::string err;       // what it wrote on stderr
};

// Runs zph-run with the arguments, a minute at most. The peak memory is the
// child's, which begins as a copy of this process: this process must stay
// smaller than zph-run.
// With fileSizeLimit, files it writes may not grow beyond that.
RunResult runZph(const std::vector<std::string> &args, uint64_t fileSizeLimit = 0) {
    int pipeFd[2];
    EXPECT_EQ(::pipe(pipeFd), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFd[1], 2);
        ::close(pipeFd[0]);
        ::close(pipeFd[1]);
        const int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, 1);
        ::alarm(60);  // kept across exec: a hang ends as SIGALRM
        if (fileSizeLimit) {
            const struct rlimit limit{fileSizeLimit, fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            ::signal(SIGXFSZ, SIG_IGN);  // a write past it fails with EFBIG instead
        }
        // ZPH_RUN_BINARY runs the table on another build (its figures only mean something then).
        const char *binary = std::getenv("ZPH_RUN_BINARY") ? std::getenv("ZPH_RUN_BINARY") : ZPH_RUN;
        std::vector<char *> argv{const_cast<char *>(binary)};
        for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(binary, argv.data());
        ::_exit(127);
    }
    ::close(pipeFd[1]);
    RunResult r;
    char chunk[4096];
    ssize_t n;
    while ((n = ::read(pipeFd[0], chunk, sizeof chunk)) > 0) r.err.append(chunk, static_cast<size_t>(n));
    ::close(pipeFd[0]);
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.peakKiB = static_cast<uint64_t>(usage.ru_maxrss);
    return r;
}

void writeFile(const fs::path &path, const Bytes &bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

Bytes repeated(const Bytes &unit, size_t times, Bytes head = {}) {
    head.reserve(head.size() + unit.size() * times);
    for (size_t k = 0; k < times; ++k) head.insert(head.end(), unit.begin(), unit.end());
    return head;
}

void put32(Bytes &b, uint32_t v) {
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

// A zlib stream of `total` bytes repeating `pattern`, made without holding them.
Bytes zlibBomb(const Bytes &pattern, uint64_t total) {
    Bytes chunk = repeated(pattern, 65536 / pattern.size());
    z_stream z{};
    deflateInit(&z, 9);
    Bytes out;
    uint8_t buffer[65536];
    for (uint64_t done = 0; done < total; done += chunk.size()) {
        const bool last = done + chunk.size() >= total;
        z.next_in = chunk.data();
        z.avail_in = static_cast<uInt>(chunk.size());
        do {
            z.next_out = buffer;
            z.avail_out = sizeof buffer;
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return out;
}

const Bytes kTzxHeader{'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20};

Bytes cswBomb(uint64_t total) {
    const char *sig = "Compressed Square Wave\x1A";
    Bytes b(sig, sig + 23);
    b.insert(b.end(), {2, 0});
    put32(b, 44100);
    put32(b, 0xFFFFFFFFu);      // pulses
    b.insert(b.end(), {2, 0, 0});  // Z-RLE, level, no extension
    b.resize(52, 0);
    const Bytes z = zlibBomb({0x10, 0x20}, total);
    b.insert(b.end(), z.begin(), z.end());
    return b;
}

Bytes tzxCswBomb(uint64_t total) {
    const Bytes z = zlibBomb({0x10}, total);
    Bytes b = kTzxHeader;
    b.push_back(0x18);
    put32(b, static_cast<uint32_t>(z.size() + 10));
    b.insert(b.end(), {0, 0, 0x44, 0xAC, 0x00, 2});  // pause 0, 44100 Hz, Z-RLE
    put32(b, 0xFFFFFFFFu);
    b.insert(b.end(), z.begin(), z.end());
    return b;
}

// TZX direct recordings (0x15) of `total` sample bytes 0x55 at one T-state a
// sample: every sample is a pulse of its own.
Bytes directRecording(size_t total) {
    Bytes b = kTzxHeader;
    for (size_t left = total; left > 0;) {
        const size_t n = std::min<size_t>(left, 0xFFFFFF);
        b.insert(b.end(), {0x15, 1, 0, 0, 0, 8, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                           static_cast<uint8_t>(n >> 16)});
        b.resize(b.size() + n, 0x55);
        left -= n;
    }
    return b;
}

// A generalized data block (0x19) whose pilot expands to about 30 MiB of
// pulses (30 entries of 65,535 two-pulse symbols {1, 2}), after a custom-info
// block that pads the file to 1 MiB: a table the allowance still holds.
Bytes generalizedNearTheAllowance() {
    Bytes b = kTzxHeader;
    const size_t pad = 1u << 20;
    b.push_back(0x35);
    const char name[] = "padding         ";  // 16 bytes
    b.insert(b.end(), name, name + 16);
    put32(b, static_cast<uint32_t>(pad));
    b.resize(b.size() + pad, 0);
    Bytes body{0, 0};  // no pause
    put32(body, 30);   // pilot symbols
    body.insert(body.end(), {2, 1});  // two pulses a symbol, one symbol
    put32(body, 0);    // no data
    body.insert(body.end(), {0, 2, 0, 1, 0, 2, 0});  // NPD, ASD; the symbol: an edge, 1 and 2 T-states
    for (int k = 0; k < 30; ++k) body.insert(body.end(), {0, 0xFF, 0xFF});
    b.push_back(0x19);
    put32(b, static_cast<uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// A loop of 65,535 visits over a pure data block (0x14) of `size` bytes.
Bytes loopedData(size_t size) {
    const size_t n = std::min<size_t>(size, 0xFFFFFF);
    Bytes b = kTzxHeader;
    b.insert(b.end(), {0x24, 0xFF, 0xFF, 0x14, 0x57, 0x03, 0xAE, 0x06, 8, 0, 0, static_cast<uint8_t>(n),
                       static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16)});
    b.resize(b.size() + n, 0xA5);
    b.push_back(0x25);
    return b;
}

// A CSW 2 file whose header counts the bytes of its pulses, as a widely used
// converter writes it: 1000 pulses, 100 of them long ones of 5 bytes.
Bytes cswCountingBytes() {
    Bytes pulses;
    for (int k = 0; k < 1000; ++k) {
        if (k % 10 == 0) pulses.insert(pulses.end(), {0, 0x2C, 0x01, 0, 0});
        else pulses.push_back(20);
    }
    const char *sig = "Compressed Square Wave\x1A";
    Bytes b(sig, sig + 23);
    b.insert(b.end(), {2, 0});
    put32(b, 44100);
    put32(b, static_cast<uint32_t>(pulses.size()));
    b.insert(b.end(), {1, 0, 0});  // run-length, level, no extension
    b.resize(52, 0);
    b.insert(b.end(), pulses.begin(), pulses.end());
    return b;
}

Bytes pzxHeader() {
    Bytes b{'P', 'Z', 'X', 'T'};
    put32(b, 2);
    b.insert(b.end(), {1, 0});
    return b;
}

Bytes pzxBlocks(const char *tag, const Bytes &body, size_t times) {
    Bytes unit(tag, tag + 4);
    put32(unit, static_cast<uint32_t>(body.size()));
    unit.insert(unit.end(), body.begin(), body.end());
    return repeated(unit, times, pzxHeader());
}

Bytes prefix(const fs::path &file, size_t n) {
    Bytes b = zphtest::readFile(file);
    b.resize(std::min(b.size(), n));
    return b;
}

struct Case {
    const char *name;
    const char *file;                     // name in the temporary folder (its extension picks the reader)
    std::function<void(const fs::path &)> make;
    int status;                           // zph-run's exit status
    const char *message;                  // in its stderr ("" for none at all)
    bool big = false;
};

std::function<void(const fs::path &)> bytes(std::function<Bytes()> make) {
    return [make](const fs::path &p) { writeFile(p, make()); };
}

std::function<void(const fs::path &)> sparse(uint64_t size) {
    return [size](const fs::path &p) {
        std::ofstream(p, std::ios::binary).close();
        fs::resize_file(p, size);
    };
}

const auto fifo = [](const fs::path &p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); };
const auto devZero = [](const fs::path &p) { fs::create_symlink("/dev/zero", p); };
const auto folder = [](const fs::path &p) { fs::create_directory(p); };

std::vector<Case> cases() {
    const fs::path tapes = zphtest::sharedFile("testdata/tapes");
    const fs::path disks = zphtest::sharedFile("testdata/disks");
    const size_t big = ZPH_HOSTILE_BIG ? 50 * kMiB : 8 * kMiB;
    const bool b = ZPH_HOSTILE_BIG;
    return {
        // Tapes whose blocks would each cost far more than their bytes.
        {"empty TAP blocks", "empty-blocks.tap", bytes([=] { return Bytes(big, 0); }), 0, "", b},
        {"one-byte TAP blocks", "one-byte.tap", bytes([] { return repeated({1, 0, 0xFF}, kMiB); }), 3,
         "read only in part: the tape expands to more", false},
        {"TZX group ends", "group-ends.tzx", bytes([=] { return repeated({0x22}, big, kTzxHeader); }), 3,
         "more blocks than can be read", b},
        {"TZX of zeros", "zeros.tzx", bytes([=] { return Bytes(big, 0); }), 2, "not a TZX file", b},
        {"TZX of unknown blocks", "unknown.tzx", bytes([=] { return repeated({0}, big, kTzxHeader); }), 3,
         "more blocks than can be read", b},
        {"TZX loop of long pauses", "loop.tzx",
         bytes([] { return Bytes{'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20, 0x24, 0xFF, 0xFF, 0x20,
                                 0xFF, 0xFF, 0x25}; }),
         3, "the tape expands to more", false},
        {"PZX of many pulse blocks", "pulses.pzx",
         bytes([=] { return pzxBlocks("PULS", {0xFF, 0xFF, 0xE8, 0x03}, big / 12); }), 3,
         "more blocks than can be read", b},
        {"PZX of long pauses", "pauses.pzx",
         bytes([] { return pzxBlocks("PAUS", {0xFF, 0xFF, 0xFF, 0x7F}, 100000); }), 3, "the tape expands to more",
         false},
        // Direct recordings of a pulse a sample: refused whole beyond the
        // allowance, held in a table of their size within it.
        {"TZX direct recording", "drec.tzx", bytes([=] { return directRecording(big); }), 3,
         "the tape expands to more", b},
        {"TZX direct recording held", "drec-held.tzx", bytes([] { return directRecording(340000); }), 0, ""},
        {"TZX generalized data held", "gdb-held.tzx", bytes([] { return generalizedNearTheAllowance(); }), 0, ""},
        // A loop visiting a large data block again and again.
        {"TZX loop over a data block", "loop-data.tzx", bytes([=] { return loopedData(big); }), 3,
         "takes too much work", b},
        {"CSW counting its bytes", "bytes.csw", bytes([] { return cswCountingBytes(); }), 0, ""},
        // Compressed pulses that expand hugely.
        {"CSW zip bomb", "bomb.csw", bytes([] { return cswBomb(256 * kMiB); }), 3, "compressed pulses expand", false},
        {"TZX CSW-block zip bomb", "bomb.tzx", bytes([] { return tzxCswBomb(256 * kMiB); }), 3,
         "compressed pulses expand", false},
        // Files that are not tapes, or not whole.
        {"FIFO tape", "fifo.tap", fifo, 2, "it is not a regular file"},
        {"/dev/zero tape", "zero.tzx", devZero, 2, "it is not a regular file"},
        {"folder tape", "folder.pzx", folder, 2, "it is a folder"},
        {"tape over the limit", "huge.csw", sparse(64 * kMiB + 1), 2, "larger than 64 MiB"},
        {"empty TAP", "empty.tap", bytes([] { return Bytes{}; }), 2, "the file is empty"},
        {"empty TZX", "empty.tzx", bytes([] { return Bytes{}; }), 2, "the file is empty"},
        {"empty PZX", "empty.pzx", bytes([] { return Bytes{}; }), 2, "the file is empty"},
        {"empty CSW", "empty.csw", bytes([] { return Bytes{}; }), 2, "the file is empty"},
        {"truncated TAP", "cut.tap", bytes([=] { return prefix(tapes / "sierpinsky.tap", 300); }), 3,
         "the file ends inside a block"},
        {"truncated TZX", "cut.tzx", bytes([=] { return prefix(tapes / "elautobus.tzx", 5000); }), 3,
         "the file ends inside a block"},
        {"truncated PZX", "cut.pzx",
         bytes([] {
             Bytes p = pzxBlocks("PULS", {0xFF, 0xFF, 0xE8, 0x03}, 2);
             p.erase(p.end() - 3, p.end());
             return p;
         }),
         3, "the file ends inside a block"},
        {"truncated CSW", "cut.csw", bytes([=] { return prefix(tapes / "sierpinsky.csw", 40); }), 2,
         "the file ends inside its header"},
        // Disks.
        {"empty DSK", "empty.dsk", bytes([] { return Bytes{}; }), 2, "cannot read the disk"},
        {"truncated DSK", "cut.dsk", bytes([=] { return prefix(disks / "testdsk.dsk", 10000); }), 2,
         "the file ends before the last of its tracks"},
        {"not a disk", "text.dsk", bytes([] { return Bytes(4096, 'x'); }), 2, "not a disk image"},
        {"FIFO disk", "fifo.dsk", fifo, 2, "it is not a regular file"},
        {"/dev/zero disk", "zero.dsk", devZero, 2, "it is not a regular file"},
        {"folder disk", "folder.dsk", folder, 2, "it is a folder"},
        {"disk over the limit", "huge.dsk", sparse(16 * kMiB + 1), 2, "larger than 16 MiB"},
    };
}

bool isDisk(const std::string &file) { return fs::path(file).extension() == ".dsk"; }

std::vector<std::string> argsFor(const fs::path &file) {
    const std::string roms = zphtest::sharedFile("roms").string();
    if (isDisk(file.string()))
        return {"--model", "zphZXSpectrumPlus3", "--roms", roms, "--disk", file.string(), "--frames", "1", "--fast"};
    return {"--model", "zphZXSpectrum48k", "--roms", roms, "--tape", file.string(), "--frames", "1", "--fast"};
}

uint64_t sizeOf(const fs::path &p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
}

// The table: every case made, run and checked, its figures printed.
void runTable() {
    ZPH_REQUIRE_SHARED(zphtest::sharedFile("roms/ZXSpectrum48k.rom"));
    ZPH_REQUIRE_SHARED(zphtest::sharedFile("testdata/tapes/sierpinsky.tap"));
    ZPH_REQUIRE_SHARED(zphtest::sharedFile("testdata/disks/testdsk.dsk"));
    const zphtest::TempFolder scratch("hostile");
    const fs::path &dir = scratch.path();

    // What a run takes with a small, sound tape and disk.
    const RunResult tapeBase = runZph(argsFor(zphtest::sharedFile("testdata/tapes/sierpinsky.tap")));
    const RunResult diskBase = runZph(argsFor(zphtest::sharedFile("testdata/disks/testdsk.dsk")));
    ASSERT_EQ(tapeBase.status, 0) << tapeBase.err;
    ASSERT_EQ(diskBase.status, 0) << diskBase.err;

    std::printf("%-28s %12s %12s %12s %5s  %s\n", "case", "size in", "peak KiB", "bound KiB", "exit", "message");
    std::printf("%-28s %12s %12llu %12s %5d\n", "(sound tape)", "486",
                static_cast<unsigned long long>(tapeBase.peakKiB), "", tapeBase.status);
    for (const Case &c : cases()) {
        if (ZPH_HOSTILE_BIG && !c.big) continue;
        SCOPED_TRACE(c.name);
        const fs::path file = dir / c.file;
        // Made in a child, so that this process (whose size a child starts
        // with) stays small.
        const pid_t maker = ::fork();
        if (maker == 0) {
            c.make(file);
            ::_exit(0);
        }
        ::waitpid(maker, nullptr, 0);
        ASSERT_TRUE(fs::exists(fs::symlink_status(file))) << "cannot make " << file;
        const uint64_t size = sizeOf(file);
        const RunResult r = runZph(argsFor(file));
        // The reader's allowance (16 MiB and 16 times the file) and the file itself.
        const uint64_t base = isDisk(c.file) ? diskBase.peakKiB : tapeBase.peakKiB;
        const uint64_t bound = base + (32 * kMiB + 17 * size) / 1024;
        std::string firstLine = r.err.substr(0, r.err.find('\n'));
        std::printf("%-28s %12llu %12llu %12llu %5d  %s\n", c.name, static_cast<unsigned long long>(size),
                    static_cast<unsigned long long>(r.peakKiB), static_cast<unsigned long long>(bound), r.status,
                    firstLine.c_str());
        EXPECT_EQ(r.status, c.status) << r.err;
        if (*c.message) {
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(file.string()), std::string::npos) << "the message names the file: " << r.err;
        } else {
            EXPECT_EQ(r.err, "");
        }
        if (!kSanitized) {
            EXPECT_LE(r.peakKiB, bound) << "peak memory";
        }
        fs::remove_all(file);
    }
    std::fflush(stdout);
}

}  // namespace

#if ZPH_HOSTILE_BIG
TEST(HostileBigFiles, ZphRunRefusesOrBoundsEveryOne) { runTable(); }
#else
TEST(HostileFiles, ZphRunRefusesOrBoundsEveryOne) { runTable(); }
#endif

#if !ZPH_HOSTILE_BIG
// A disk written by the program whose image cannot be saved back: zph-run
// says so and fails, and the image is as it was (no temporary file left).
TEST(HostileFiles, ZphRunTellsADiskItCouldNotSaveBack) {
    ZPH_REQUIRE_SHARED(zphtest::sharedFile("roms/ZXSpectrumPlus3.4.0-0.rom"));
    ZPH_REQUIRE_SHARED(zphtest::sharedFile("testdata/disks/testdsk.dsk"));
    const zphtest::TempFolder scratch("hostile-save");
    const fs::path &dir = scratch.path();
    const fs::path image = dir / "w.dsk";
    const Bytes original = zphtest::readFile(zphtest::sharedFile("testdata/disks/testdsk.dsk"));
    // +3 BASIC from the menu, then SAVE "x" to drive A.
    const std::vector<std::string> args{
        "--model", "zphZXSpectrumPlus3", "--roms", zphtest::sharedFile("roms").string(), "--disk", image.string(),
        "--disk-writable", "--keys-at", "150", "--frames", "1500", "--fast", "--keys",
        "CS+6 ENTER ENTER ENTER ENTER ENTER ENTER ENTER ENTER ENTER ENTER ENTER ENTER ENTER ENTER ENTER ENTER ENTER "
        "S A V E SPACE SS+P X SS+P ENTER"};
    struct Case {
        const char *name;
        uint64_t fileSizeLimit;
        int status;
        bool saved;
    };
    for (const Case &c : {Case{"saved", 0, 0, true}, Case{"not saved", 64 * 1024, 3, false}}) {
        SCOPED_TRACE(c.name);
        writeFile(image, original);
        const RunResult r = runZph(args, c.fileSizeLimit);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(zphtest::readFile(image) != original, c.saved);
        if (!c.saved) {
            EXPECT_NE(r.err.find("cannot save the disk " + image.string() + ": File too large"), std::string::npos)
                << r.err;
        }
        size_t files = 0;
        for ([[maybe_unused]] const auto &e : fs::directory_iterator(dir)) ++files;
        EXPECT_EQ(files, 1u);
    }
}
#endif
