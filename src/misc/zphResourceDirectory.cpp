#include "zphResourceDirectory.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

std::string zphResourceDirectory() {
    if (const char *env = std::getenv("ZEPHYRINE_RESOURCES"); env && *env) return env;
    // An installed program uses its own; one in the build tree the tree's.
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    const fs::path installed =
        ec ? fs::path("share/zephyrine") : exe.parent_path().parent_path() / "share" / "zephyrine";
    if (fs::is_directory(installed, ec)) return installed.string();
#ifdef ZPH_BUILD_RESOURCES
    if (fs::is_directory(ZPH_BUILD_RESOURCES)) return ZPH_BUILD_RESOURCES;
#endif
    return installed.string();
}
