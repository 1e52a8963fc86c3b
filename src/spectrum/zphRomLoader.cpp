#include "zphRomLoader.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

#include <sys/stat.h>

#include "media/file/zphFileIO.h"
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

// "16,384".
std::string grouped(uint64_t n) {
    const std::string digits = std::to_string(n);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

enum class Found { none, image, unusable };

// Reads the image at path; an absent file is none, a file there that is not
// an image is unusable, with `why` saying what is wrong with it.
Found readRom(const fs::path &path, std::vector<uint8_t> &out, std::string &why) {
    struct stat link, st;
    if (::lstat(path.c_str(), &link) != 0) return Found::none;
    if (::stat(path.c_str(), &st) != 0) {
        why = "cannot be read: " + std::string(std::strerror(errno));
        return Found::unusable;
    }
    if (S_ISDIR(st.st_mode)) why = "is a folder";
    else if (!S_ISREG(st.st_mode)) why = "is not a regular file";
    else if (uint64_t(st.st_size) != kRomSize)
        why = "is " + grouped(uint64_t(st.st_size)) + " bytes, not the " + grouped(kRomSize) + " expected";
    if (!why.empty()) return Found::unusable;
    std::vector<uint8_t> data;
    std::string error;
    if (!zphReadFile(path.string(), data, kRomSize, error) || data.size() != kRomSize) {
        why = error.empty() ? "changed while it was read" : "cannot be read: " + error;
        return Found::unusable;
    }
    out = std::move(data);
    return Found::image;
}

}  // namespace

std::string zphRomImage::missingMessage(const std::string &name) const {
    std::string text = "ROM image " + name + ".rom not found; looked for:";
    for (size_t i = 0; i < searched.size(); ++i) text += (i ? ", " : " ") + searched[i];
    return text;
}

std::string zphRomImage::problem(const std::string &name) const {
    if (unusable.empty()) return found() ? std::string() : missingMessage(name);
    std::string text = "ROM image " + name + ".rom is not usable: ";
    for (size_t i = 0; i < unusable.size(); ++i) text += (i ? "; " : "") + unusable[i];
    if (freeStandIn) return text + "; the free OpenSE BASIC ROM (" + foundAt + ") stands in";
    if (found()) return text + "; " + foundAt + " is used instead";
    text += "; no other image found; looked for:";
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
        std::string why;
        switch (readRom(path, image.data, why)) {
        case Found::image:
            image.foundAt = path.string();
            image.freeStandIn = path.filename() == "opense.rom";
            return image;
        case Found::unusable:
            image.unusable.push_back(path.string() + " " + why);
            break;
        case Found::none:
            break;
        }
    }
    image.data.assign(kRomSize, 0);
    return image;
}
