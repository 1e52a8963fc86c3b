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
    // The lambda takes unsigned char because std::tolower is undefined for the negative values a
    // plain char may hold.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// The result is false whatever the text, so a caller can set the message and fail in one return
// statement.
bool refuse(std::string *message, const std::string &text) {
    if (message) *message = text;
    return false;
}

// The bytes of the snapshot file at path, and its extension; false, with
// `message` saying why, when it has another extension, cannot be read or is
// empty.
bool readSnapshotFile(const std::string &path, std::string &extension, std::vector<uint8_t> &bytes,
                      std::string *message) {
    extension = extensionOf(path);
    // The extension is checked before the disk is touched, so a file with another name is refused
    // without being read. The comparison is in lower case, which is why extensionOf folds the
    // letters first.
    if (extension != ".sna" && extension != ".z80")
        return refuse(message, "not a snapshot file: its name ends in neither .sna nor .z80");
    std::string error;
    if (!zphReadFile(path, bytes, kZphSnapshotFileLimit, error)) return refuse(message, error);
    if (bytes.empty()) return refuse(message, "the file is empty");
    return true;
}

// The model name of a snapshot file's bytes (see zphSnapshotFileModelName).
std::string modelNameOf(const std::string &extension, const std::vector<uint8_t> &bytes) {
    if (extension == ".sna") {
        // An SNA is told apart by its exact length alone, so a file one byte longer or shorter
        // gets no name.
        if (bytes.size() == zphSNADecoder::k48kSize) return "Spectrum 48K";
        if (bytes.size() == zphSNADecoder::k128kSize || bytes.size() == zphSNADecoder::k128kSizeLong)
            return "Spectrum 128K";
        return {};
    }
    if (extension == ".z80") return zphZ80Decoder::hardwareName(bytes);
    return {};
}

}  // namespace

std::optional<zphMachineSnapshot> zphImportSnapshotFile(const zphSnapshotModel &model, const std::string &path,
                                                        zphMachineProtocol *machine, std::string *message) {
    // Cleared first, so that text found after a successful import comes from this call and not
    // from an earlier one.
    if (message) message->clear();
    std::string extension;
    std::vector<uint8_t> bytes;
    if (!readSnapshotFile(path, extension, bytes, message)) return std::nullopt;
    return extension == ".sna" ? zphSNADecoder::importSna(model, bytes, machine, message)
                               : zphZ80Decoder::importZ80(model, bytes, machine, message);
}

bool zphExportSnapshotFile(const zphMachineSnapshot &snapshot, const std::string &path, std::string *message) {
    const std::string extension = extensionOf(path);
    std::vector<uint8_t> bytes;
    if (extension == ".sna") {
        // The SNA export can refuse a snapshot and then gives its own message, while the Z80
        // export returns bytes for whatever it is handed.
        std::optional<std::vector<uint8_t>> sna = zphSNADecoder::exportSNA(snapshot, message);
        if (!sna) return false;
        bytes = std::move(*sna);
    } else if (extension == ".z80") {
        bytes = zphZ80Decoder::exportZ80(snapshot);
    } else {
        return refuse(message, "not a snapshot file: its name ends in neither .sna nor .z80");
    }
    std::string error;
    // The whole image is encoded in memory before this point, so a snapshot the format refuses
    // leaves an existing file at path as it was.
    if (!zphWriteFileAtomically(path, bytes, error)) return refuse(message, error);
    return true;
}

std::string zphSnapshotModelName(const zphSnapshotModel &model) {
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test: submodel "Plus2A spa" counts as "Plus2A".
    const auto starts = [&](const char *prefix) { return model.submodel.rfind(prefix, 0) == 0; };
    if (model.model == "48k") return model.submodel == "16k" ? "Spectrum 16K" : "Spectrum 48K";
    if (model.model == "128k") return starts("plus2") ? "Spectrum +2" : "Spectrum 128K";
    if (model.model == "Plus3") return starts("Plus2A") ? "Spectrum +2A" : "Spectrum +3";
    return {};
}

std::string zphSnapshotFileModelName(const std::string &path) {
    std::string extension;
    std::vector<uint8_t> bytes;
    if (!readSnapshotFile(path, extension, bytes, nullptr)) return {};
    return modelNameOf(extension, bytes);
}

std::optional<zphSnapshotModel> zphSnapshotFileModel(const std::string &path, std::string *message) {
    std::string extension;
    std::vector<uint8_t> bytes;
    if (!readSnapshotFile(path, extension, bytes, message)) return std::nullopt;
    const std::string name = modelNameOf(extension, bytes);
    // Each model the snapshots know, found by its name.
    static const zphSnapshotModel kModels[] = {
        {"ZX Spectrum", "48k", "48k"},      {"ZX Spectrum", "48k", "16k"},    {"ZX Spectrum", "128k", "128k"},
        {"ZX Spectrum", "128k", "plus2"},   {"ZX Spectrum", "Plus3", "Plus2A"}, {"ZX Spectrum", "Plus3", "plus3"},
    };
    // The name is turned back into a dictionary by running zphSnapshotModelName over the table and
    // comparing the words. The strings there, in modelNameOf and in zphZ80Decoder::hardwareName
    // must therefore stay identical: "Spectrum +2" finds {"128k", "plus2"}, and a change of
    // spelling in one place would send the file on to the refusals below.
    for (const zphSnapshotModel &model : kModels)
        if (!name.empty() && zphSnapshotModelName(model) == name) return model;
    // A Z80 file ends inside the header that names its model.
    if (name.empty() && extension == ".z80" && bytes.size() < zphZ80Decoder::kHeaderV2Hardware) {
        refuse(message, "the Z80 file is too short (" + std::to_string(bytes.size()) +
                            " bytes): it ends inside its header");
        return std::nullopt;
    }
    // An SNA of an unexpected length also arrives here with an empty name, while a name outside
    // the table is quoted to the user.
    refuse(message, name.empty() ? "the file names no model this program emulates"
                                 : "it was taken on a " + name + ", which this program does not emulate");
    return std::nullopt;
}
