// Snapshot files by extension: see zphSnapshotFile.h.
#include "media/snap/zphSnapshotFile.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <vector>

#include "media/snap/zphSNADecoder.h"
#include "media/snap/zphZ80Decoder.h"
#include "media/file/zphFileIO.h"

namespace {

std::string extensionOf(const std::string &path) {
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

bool refuse(std::string *message, const std::string &text) {
    if (message) *message = text;
    return false;
}

}  // namespace

std::optional<zphMachineSnapshot> zphImportSnapshotFile(const zphSnapshotModel &model, const std::string &path,
                                                        zphMachineProtocol *machine, std::string *message) {
    const std::string extension = extensionOf(path);
    if (extension != ".sna" && extension != ".z80") {
        refuse(message, "not a snapshot file: its name ends in neither .sna nor .z80");
        return std::nullopt;
    }
    std::vector<uint8_t> bytes;
    std::string error;
    if (!zphReadFile(path, bytes, kZphSnapshotFileLimit, error)) {
        refuse(message, error);
        return std::nullopt;
    }
    if (bytes.empty()) {
        refuse(message, "the file is empty");
        return std::nullopt;
    }
    return extension == ".sna" ? zphSNADecoder::importSna(model, bytes, machine, message)
                               : zphZ80Decoder::importZ80(model, bytes, machine, message);
}

bool zphExportSnapshotFile(const zphMachineSnapshot &snapshot, const std::string &path, std::string *message) {
    const std::string extension = extensionOf(path);
    std::vector<uint8_t> bytes;
    if (extension == ".sna") {
        std::optional<std::vector<uint8_t>> sna = zphSNADecoder::exportSNA(snapshot, message);
        if (!sna) return false;
        bytes = std::move(*sna);
    } else if (extension == ".z80") {
        bytes = zphZ80Decoder::exportZ80(snapshot);
    } else {
        return refuse(message, "not a snapshot file: its name ends in neither .sna nor .z80");
    }
    std::string error;
    if (!zphWriteFileAtomically(path, bytes, error)) return refuse(message, error);
    return true;
}

std::string zphSnapshotModelName(const zphSnapshotModel &model) {
    const auto starts = [&](const char *prefix) { return model.submodel.rfind(prefix, 0) == 0; };
    if (model.model == "48k") return model.submodel == "16k" ? "Spectrum 16K" : "Spectrum 48K";
    if (model.model == "128k") return starts("plus2") ? "Spectrum +2" : "Spectrum 128K";
    if (model.model == "Plus3") return starts("Plus2A") ? "Spectrum +2A" : "Spectrum +3";
    return {};
}

std::string zphSnapshotFileModelName(const std::string &path) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!zphReadFile(path, bytes, kZphSnapshotFileLimit, error) || bytes.empty()) return {};
    const std::string extension = extensionOf(path);
    if (extension == ".sna") {
        if (bytes.size() == zphSNADecoder::k48kSize) return "Spectrum 48K";
        if (bytes.size() == zphSNADecoder::k128kSize || bytes.size() == zphSNADecoder::k128kSizeLong)
            return "Spectrum 128K";
        return {};
    }
    if (extension == ".z80") return zphZ80Decoder::hardwareName(bytes);
    return {};
}
