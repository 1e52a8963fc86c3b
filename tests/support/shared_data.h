// Where the tests find the shared data (ROM images, test vectors, tapes).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zphtest {

// ZEPHYRINE_SHARED when set (and only that folder: pointed at an empty one,
// every test that needs the data skips), else ../shared beside the source
// tree.
inline std::filesystem::path sharedDir() {
    if (const char *env = std::getenv("ZEPHYRINE_SHARED"); env && *env)
        return env;
    return std::filesystem::path(ZPH_SOURCE_DIR) / ".." / "shared";
}

inline std::filesystem::path sharedFile(const std::string &relative) {
    return sharedDir() / relative;
}

inline std::vector<uint8_t> readFile(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace zphtest

// Skips the current test with a clear message when a shared file is missing.
#define ZPH_REQUIRE_SHARED(path)                                                        \
    do {                                                                               \
        if (!std::filesystem::exists(path))                                            \
            GTEST_SKIP() << "shared test data not found: " << (path).string()          \
                         << " (set ZEPHYRINE_SHARED to the shared folder)";            \
    } while (0)

// Runs `call`, a fixture's helper that may skip the test (GTEST_SKIP,
// ZPH_REQUIRE_SHARED) or fail it fatally (ASSERT_...), and returns from the
// caller when it did: those return only from the helper, and the test body
// would go on without what the helper was to make.
#define ZPH_ASSERT_SET_UP(call)                                                       \
    do {                                                                               \
        call;                                                                          \
        if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) return; \
    } while (0)
