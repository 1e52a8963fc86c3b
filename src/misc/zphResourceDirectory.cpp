#include "zphResourceDirectory.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

std::string zphResourceDirectory() {
    if (const char *env = std::getenv("ZEPHYRINE_RESOURCES"); env && *env) return env;
#ifdef ZPH_BUILD_RESOURCES
    if (fs::is_directory(ZPH_BUILD_RESOURCES)) return ZPH_BUILD_RESOURCES;
#endif
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) return (exe.parent_path().parent_path() / "share" / "zephyrine").string();
    return "share/zephyrine";
}
