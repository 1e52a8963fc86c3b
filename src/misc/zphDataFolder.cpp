#include "zphDataFolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <unistd.h>

#include "zphPrintable.h"

namespace fs = std::filesystem;

namespace {

// The variable's value when it is an absolute path (the XDG rule ignores
// relative ones).
std::string absoluteValue(const char *variable) {
    const char *value = std::getenv(variable);
    return value && value[0] == '/' ? std::string(value) : std::string();
}

}  // namespace

zphDataFolderPlace zphDataFolder() {
    zphDataFolderPlace place;
    if (const std::string data = absoluteValue("XDG_DATA_HOME"); !data.empty()) {
        place.path = (fs::path(data) / "Zephyrine").lexically_normal().string();
        place.variable = "XDG_DATA_HOME";
    } else if (const std::string home = absoluteValue("HOME"); !home.empty()) {
        place.path = (fs::path(home) / ".local/share/Zephyrine").lexically_normal().string();
        place.variable = "HOME";
    } else {
        place.problem = "there is no data folder: neither XDG_DATA_HOME nor HOME is set to an absolute path";
    }
    return place;
}

bool zphMakeDataFolder(std::string &path, std::string &message) {
    const zphDataFolderPlace place = zphDataFolder();
    path = place.path;
    message.clear();
    if (path.empty()) {
        message = place.problem;
        return false;
    }
    std::error_code ec;
    fs::create_directories(path, ec);
    const bool folder = fs::is_directory(path);
    const int code = ec ? ec.value() : !folder ? ENOTDIR : ::access(path.c_str(), W_OK | X_OK) != 0 ? errno : 0;
    if (code == 0) return true;
    message = "cannot use the data folder " + zphPrintable(path) + " (from " + place.variable + "=" +
              zphPrintable(std::getenv(place.variable.c_str())) + "): " + std::strerror(code);
    return false;
}
