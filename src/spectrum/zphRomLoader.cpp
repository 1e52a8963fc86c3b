#include "zphRomLoader.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

#include "misc/zphDataFolder.h"
#include "misc/zphResourceDirectory.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kRomSize = 16384;

std::mutex folderLock;
std::string folderOverride;

std::string romFolder() {
    std::lock_guard<std::mutex> lock(folderLock);
    if (!folderOverride.empty()) return folderOverride;
    const char *env = std::getenv("ZEPHYRINE_ROMS");
    return env ? env : "";
}

// Images under the names of the system's spectrum-roms folder.
const std::map<std::string, std::vector<std::string>> &systemNames() {
    static const std::map<std::string, std::vector<std::string>> names = {
        {"ZXSpectrum48k", {"48.rom", "opense.rom"}},
        {"ZXSpectrum128k.0", {"128-0.rom"}},
        {"ZXSpectrum128k.1", {"128-1.rom"}},
        {"ZXSpectrumPlus2.0", {"plus2-0.rom"}},
        {"ZXSpectrumPlus2.1", {"plus2-1.rom"}},
        {"ZXSpectrumPlus3.4.1-0", {"plus3-0.rom"}},
        {"ZXSpectrumPlus3.4.1-1", {"plus3-1.rom"}},
        {"ZXSpectrumPlus3.4.1-2", {"plus3-2.rom"}},
        {"ZXSpectrumPlus3.4.1-3", {"plus3-3.rom"}},
        {"+3e/ZXSpectrumPlus3e.0", {"plus3e-0.rom"}},
        {"+3e/ZXSpectrumPlus3e.1", {"plus3e-1.rom"}},
        {"+3e/ZXSpectrumPlus3e.2", {"plus3e-2.rom"}},
        {"+3e/ZXSpectrumPlus3e.3", {"plus3e-3.rom"}},
    };
    return names;
}

bool readRom(const fs::path &path, std::vector<uint8_t> &out) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec) || fs::file_size(path, ec) != kRomSize) return false;
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.size() != kRomSize) return false;
    out = std::move(data);
    return true;
}

}  // namespace

std::string zphRomImage::missingMessage(const std::string &name) const {
    std::string text = "ROM image " + name + ".rom not found; looked for:";
    for (size_t i = 0; i < searched.size(); ++i) text += (i ? ", " : " ") + searched[i];
    return text;
}

void zphSetRomFolder(const std::string &folder) {
    std::lock_guard<std::mutex> lock(folderLock);
    folderOverride = folder;
}

std::vector<std::string> zphRomFolders() {
    std::vector<std::string> folders;
    if (const std::string folder = romFolder(); !folder.empty()) folders.push_back(folder);
    if (const std::string data = zphDataFolder().path; !data.empty())
        folders.push_back((fs::path(data) / "roms").string());
    folders.push_back((fs::path(zphResourceDirectory()) / "roms").string());
    folders.push_back(kZphSystemRomFolder);
    return folders;
}

zphRomImage zphFindRom(const std::string &name) {
    zphRomImage image;
    std::vector<fs::path> candidates;
    const std::vector<std::string> folders = zphRomFolders();
    // Every folder but the last, the system's, under our own names.
    for (size_t i = 0; i + 1 < folders.size(); ++i) candidates.push_back(fs::path(folders[i]) / (name + ".rom"));
    if (auto it = systemNames().find(name); it != systemNames().end())
        for (const auto &systemName : it->second) candidates.push_back(fs::path(folders.back()) / systemName);
    for (const auto &path : candidates) {
        image.searched.push_back(path.string());
        if (readRom(path, image.data)) {
            image.foundAt = path.string();
            return image;
        }
    }
    image.data.assign(kRomSize, 0);
    return image;
}
