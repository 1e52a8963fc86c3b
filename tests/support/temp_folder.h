// A folder of the test's own under the system's temporary folder: made new
// and empty (mkdtemp, so that no other process, test or run shares it:
// parallel ctest runs, two checkouts, the sanitizer and plain builds at
// once), removed with everything in it when it goes out of scope.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace zphtest {

class TempFolder {
public:
    // zph-<label>-<suite>.<test>-XXXXXX, the test being the one running now
    // (none outside a test); characters other than letters, digits, '-',
    // '_' and '.' read as '_'.
    explicit TempFolder(std::string_view label = "test") {
        std::string name = "zph-" + std::string(label);
        if (const auto *info = ::testing::UnitTest::GetInstance()->current_test_info())
            name += std::string("-") + info->test_suite_name() + "." + info->name();
        for (char &c : name)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.')) c = '_';
        if (name.size() > 120) name.resize(120);
        std::string pattern = (std::filesystem::temp_directory_path() / (name + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data())) path_ = pattern;
        else ADD_FAILURE() << "cannot make a temporary folder like " << pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    const std::filesystem::path &path() const { return path_; }
    // The file `name` in the folder, as the file readers and writers take it.
    std::string operator/(const std::filesystem::path &name) const { return (path_ / name).string(); }
    // Writes `bytes` to the file `name` in the folder; returns its path.
    std::filesystem::path write(const std::filesystem::path &name, std::span<const uint8_t> bytes) const {
        const std::filesystem::path file = path_ / name;
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return file;
    }

private:
    std::filesystem::path path_;
};

}  // namespace zphtest
