// libFuzzer target: a machine package's "machine" file read as the program
// opens a package (the folder read from the disk, the gzip stream, its JSON,
// the version, the properties and the "keyboard" key table), its state and
// key table loaded into a machine, and what was read stored again the way a
// save stores it, which must read back the same.
// The first byte says what the rest is: 0 the "machine" file as on the disk,
// 1 its JSON text (gzipped here, so that mutations reach the JSON), 2 the
// "keyboard" text of a package that is otherwise whole.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "app/zphMachineFile.h"
#include "fuzz_support.h"
#include "media/gzip/zphGzip.h"
#include "platform/zphFileWrapper.h"

namespace {

std::vector<uint8_t> gzipText(const std::string &text) {
    return GZIP::gzip(std::span(reinterpret_cast<const uint8_t *>(text.data()), text.size()))
        .value_or(std::vector<uint8_t>{});
}

std::vector<uint8_t> machineFile(const uint8_t *data, size_t size) {
    const std::string rest(reinterpret_cast<const char *>(data + 1), size - 1);
    switch (data[0] % 3) {
    case 0:
        return {data + 1, data + size};
    case 1:
        return gzipText(rest);
    default: {
        const nlohmann::json main = {
            {"version", {{"major", 1}, {"minor", 0}}},
            {"properties", {{"architecture", "Zx Spectrum"}, {"submodel", "Zx Spectrum 48k"}, {"keyboard", rest}}}};
        // Bytes that are not UTF-8 are written as a program other than
        // this one might leave them: replaced.
        return gzipText(main.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
    }
    }
}

zphfuzz::Machine *machineFor(const zphSnapshotModel &model) {
    for (zphfuzz::Machine &m : zphfuzz::machines())
        if (m.model.model == model.model) return &m;
    return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    static const std::string package = zphfuzz::scratchPath(".zphmachine");
    static const bool made = [] {
        std::filesystem::create_directories(package);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(package, ignored);
        });
        return true;
    }();
    (void)made;
    const std::vector<uint8_t> bytes = machineFile(data, size);
    if (!zphfuzz::writeFile(package + "/machine", bytes.data(), bytes.size())) zphfuzz::fail("cannot write");
    const auto wrapper = zphFileWrapper::read(package);
    const auto file = wrapper ? wrapper->child("machine") : nullptr;
    const auto packed = file ? file->regularFileContents(kZphMachineFileLimit) : std::nullopt;
    if (!packed || *packed != bytes) zphfuzz::fail("the package's \"machine\" file reads back different");

    std::string error;
    const auto read = zphReadMachineFile(*packed, &error);
    if (!read) {
        if (error.empty()) zphfuzz::fail("a refused package says nothing");
        return 0;
    }
    // Stored as a save stores it, it reads back the same.
    nlohmann::json main = {{"version", {{"major", 1}, {"minor", 0}}}, {"properties", read->properties}};
    if (read->snap) main["snap"] = *read->snap;
    const auto again = zphReadMachineFile(gzipText(main.dump(2)), &error);
    if (!again || again->properties != read->properties || again->snap != read->snap || again->keys != read->keys)
        zphfuzz::fail("a package read differs once stored again: " + error);

    if (read->snap) {
        const zphMachineSnapshot snap = zphMachineSnapshot::fromJson(*read->snap);
        if (zphfuzz::Machine *m = machineFor(snap.model)) {
            std::string message;
            if (m->machine->loadSnapshot(snap, &message)) m->machine->doFrame(false);
        }
    }
    if (read->keys) {
        zphfuzz::Machine &m = zphfuzz::machines()[1];
        m.machine->loadMachineKeys(&*read->keys);
        if (m.machine->machineKeysSnap().size() != kZphKeyTableBytes) zphfuzz::fail("a key table loads short");
    }
    return 0;
}
