// Tape decoder by extension: see zphTapeDecoderFactory.h.
#include "media/tape/zphTapeDecoderFactory.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "media/tape/zphCSWDecoder.h"
#include "media/tape/zphPZXDecoder.h"
#include "media/tape/zphTAPDecoder.h"
#include "media/tape/zphTZXDecoder.h"

std::unique_ptr<zphTapeDecoderProtocol> zphTapeDecoderForPath(const std::string &path) {
    std::string extension = std::filesystem::path(path).extension().string();
    if (!extension.empty()) extension.erase(0, 1);  // the dot
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == "tap") return std::make_unique<zphTAPDecoder>();
    if (extension == "tzx") return std::make_unique<zphTZXDecoder>();
    if (extension == "pzx") return std::make_unique<zphPZXDecoder>();
    if (extension == "csw") return std::make_unique<zphCSWDecoder>();
    return nullptr;
}
