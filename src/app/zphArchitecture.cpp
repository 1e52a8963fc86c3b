#include "zphArchitecture.h"

#include <cstdio>
#include <filesystem>
#include <mutex>

#include "media/gzip/zphGzip.h"
#include "zphMachineFile.h"
#include "panels/zphMachinePanels.h"
#include "spectrum/zphMachineProtocol.h"
#include "spectrum/zphMachineSnapshot.h"
#include "spectrum/zphModelRegistry.h"

using nlohmann::json;

namespace {


// The description texts, shown as HTML in the new-machine sheet.
std::string desc(bool k128, const char *ram, const char *rom, const std::string &tail) {
    return std::string("<b>Cpu:</b> Z80A @") + (k128 ? "3.54690Mhz" : "3.5Mhz") + "</br><b>Ram:</b> " + ram +
           "</br><b>Rom:</b> " + rom + "</br><b>Standard ULA</b></br>" + tail;
}
std::string board(int issue) { return "<b>Issue " + std::to_string(issue) + " Motherboard</b>"; }
std::string line(const char *text) { return std::string("<b>") + text + "</b></br>"; }
std::string romVersion(const char *device, const char *version) {
    return line(device) + "<b>Rom Version:<b> " + version + "</br>";
}

zphCatalogueNode leaf(const char *name, const char *cls, const char *image, const char *machineImage,
                      std::string description) {
    return {name, image, cls, machineImage, std::move(description), {}};
}

zphCatalogueNode group(const char *name, std::vector<zphCatalogueNode> leaves) {
    return {name, {}, {}, {}, {}, std::move(leaves)};
}

zphCatalogueNode buildCatalogue() {
    const char *dc = "Integrated datacorder", *fdd = "Integrated Fdd drive";
    std::vector<zphCatalogueNode> groups;
    groups.push_back(group(
        "Zx Spectrum",
        {leaf("Zx Spectrum 16k", "zphZXSpectrum16k", "speccy 16k", "staticSpectrum48k",
              desc(false, "16Kb", "16Kb", board(3))),
         leaf("Zx Spectrum 48k", "zphZXSpectrum48k", "speccy 48k", "staticSpectrum48k",
              desc(false, "48Kb", "16Kb", board(3))),
         leaf("Zx Spectrum +", "zphZXSpectrumPlus", "speccy +", "staticSpectrum+", desc(false, "48Kb", "16Kb", "")),
         leaf("Zx Spectrum 16k issue 2", "zphZXSpectrum16kIssue2", "speccy 16k i2", "staticSpectrum48k",
              desc(false, "16Kb", "16Kb", board(2))),
         leaf("Zx Spectrum 48k issue 2", "zphZXSpectrum48kIssue2", "speccy 48k i2", "staticSpectrum48k",
              desc(false, "48Kb", "16Kb", board(2)))}));
    groups.push_back(group(
        "Zx Spectrum 128k",
        {leaf("Zx Spectrum 128k", "zphZXSpectrum128k", "speccy 128k", "staticSpectrum128k",
              desc(true, "128Kb", "32Kb", "")),
         leaf("Zx Spectrum 128k Spanish", "zphZXSpectrum128kSpa", "speccy 128k spa", "staticSpectrum128kSpa",
              desc(true, "128Kb", "32Kb", line("Spanish version")))}));
    groups.push_back(group(
        "Zx Spectrum +2",
        {leaf("Zx Spectrum +2", "zphZxSpectrumPlus2", "speccy +2", "staticSpectrum+2",
              desc(true, "128Kb", "32Kb", line(dc) + line("English version"))),
         leaf("Zx Spectrum +2 Spanish", "zphZxSpectrumPlus2Spa", "speccy +2 spa", "staticSpectrum+2",
              desc(true, "128Kb", "32Kb", line(dc) + line("Spanish version"))),
         leaf("Zx Spectrum +2 French", "zphZXSpectrumPlus2Fr", "speccy +2 fr", "staticSpectrum+2",
              desc(true, "128Kb", "32Kb", line(dc) + line("French version")))}));
    groups.push_back(group(
        "Zx Spectrum +2A",
        {leaf("Zx Spectrum +2A v4.0", "zphZxSpectrumPlus2A", "speccy +2A v4.0", "staticSpectrum+2A",
              desc(true, "128Kb", "64Kb", romVersion(dc, "4.0 English"))),
         leaf("Zx Spectrum +2A v4.0 Spanish", "zphZxSpectrumPlus2ASpa", "speccy +2A v4.0 spa", "staticSpectrum+2A",
              desc(true, "128Kb", "64Kb", romVersion(dc, "4.0 Spanish"))),
         leaf("Zx Spectrum +2E", "zphZXSpectrumPlus2E", "speccy +2E", "staticSpectrum+2A",
              desc(true, "128Kb", "64Kb", romVersion(dc, "+3E"))),
         leaf("Zx Spectrum +2A v4.1", "zphZXSpectrumPlus2Av41", "speccy +2A v4.1", "staticSpectrum+2A",
              desc(true, "128Kb", "64Kb", romVersion(dc, "4.1 English"))),
         leaf("Zx Spectrum +2A v4.1 Spanish", "zphZxSpectrumPlus2Av41Spa", "speccy +2A v4.1 spa",
              "staticSpectrum+2A", desc(true, "128Kb", "64Kb", romVersion(dc, "4.1 Spanish")))}));
    groups.push_back(group(
        "Zx Spectrum +3",
        {leaf("Zx Spectrum +3 v4.0", "zphZXSpectrumPlus3", "speccy +3 v4.0", "staticSpectrum+3",
              desc(true, "128Kb", "64Kb", romVersion(fdd, "4.0 English"))),
         leaf("Zx Spectrum +3 v4.0 Spanish", "zphZxSpectrumPlus3Spa", "speccy +3 v4.0 spa", "staticSpectrum+3",
              desc(true, "128Kb", "64Kb", romVersion(fdd, "4.0 Spanish"))),
         leaf("Zx Spectrum +3 v4.1", "zphZxSpectrumPlus3v41", "speccy +3 v4.1", "staticSpectrum+3",
              desc(true, "128Kb", "64Kb", romVersion(fdd, "4.1 English"))),
         leaf("Zx Spectrum +3 v4.1 Spanish", "zphZxSpectrumPlus3v41Spa", "speccy +3 v4.1 spa", "staticSpectrum+3",
              desc(true, "128Kb", "64Kb", romVersion(fdd, "4.1 Spanish"))),
         leaf("Zx Spectrum +3E", "zphZxSpectrumPlus3E", "speccy +3E", "staticSpectrum+3",
              desc(true, "128Kb", "64Kb", romVersion(fdd, "+3E")))}));
    zphCatalogueNode root;
    root.childs.push_back(group("Zx Spectrum", std::move(groups)));
    return root;
}

struct Catalogue {
    zphCatalogueNode root;
    std::map<std::string, const zphCatalogueNode *> leaves;
};

const Catalogue &catalogue() {
    static const Catalogue built = [] {
        Catalogue c;
        c.root = buildCatalogue();
        for (const auto &arch : c.root.childs)
            for (const auto &model : arch.childs)
                for (const auto &sub : model.childs) c.leaves[sub.name] = &sub;
        return c;
    }();
    return built;
}

void fail(std::string *error, const std::string &message) {
    if (error) *error = message;
}

std::vector<uint8_t> gzipJson(const json &value) {
    const std::string text = value.dump(2);
    auto packed = GZIP::gzip(std::span(reinterpret_cast<const uint8_t *>(text.data()), text.size()));
    return packed ? std::move(*packed) : std::vector<uint8_t>();
}

}  // namespace

zphArchitecture::zphArchitecture() { initArchitectures(); }

zphArchitecture::~zphArchitecture() = default;

void zphArchitecture::initArchitectures() { catalogue(); }

const zphCatalogueNode &zphArchitecture::architectures() { return catalogue().root; }

const std::map<std::string, const zphCatalogueNode *> &zphArchitecture::directArch() { return catalogue().leaves; }

json zphArchitecture::defaultAudio() { return {{"volume", 1}, {"highPass", 20}, {"lowPass", 6000}, {"preset", 1}}; }

json zphArchitecture::defaultVideo() { return {{"preset", 3}, {"overscanPreset", 4}}; }

json zphArchitecture::version() { return {{"major", 1}, {"minor", 0}}; }

std::shared_ptr<zphArchitecture> zphArchitecture::newArchitecture(const std::vector<int> &indexPath) {
    if (indexPath.size() != 3) return nullptr;
    const zphCatalogueNode *node = &architectures();
    std::vector<const zphCatalogueNode *> chosen;
    for (int index : indexPath) {
        if (index < 0 || size_t(index) >= node->childs.size()) return nullptr;
        node = &node->childs[size_t(index)];
        chosen.push_back(node);
    }
    if (!node->isLeaf()) return nullptr;
    auto doc = std::make_shared<zphArchitecture>();
    doc->properties_["architecture"] = chosen[0]->name;
    doc->properties_["model"] = chosen[1]->name;
    doc->properties_["submodel"] = chosen[2]->name;
    doc->createMachine();
    if (!doc->machine_) return nullptr;
    doc->properties_["keyboard"] = zphBase64Encode(doc->machine_->machineKeysSnap());
    doc->properties_["audio"] = defaultAudio();
    doc->properties_["video"] = defaultVideo();
    return doc;
}

void zphArchitecture::createMachine() {
    if (!properties_.is_object()) return;
    const auto arch = properties_.find("architecture");
    const auto sub = properties_.find("submodel");
    if (arch == properties_.end() || *arch != "Zx Spectrum" || sub == properties_.end() || !sub->is_string())
        return;
    const auto it = directArch().find(sub->get<std::string>());
    if (it == directArch().end()) return;
    machine_ = zphCreateMachine(it->second->cls);
}

std::string zphArchitecture::title() const {
    for (const char *key : {"title", "model"}) {
        const auto it = properties_.find(key);
        if (it != properties_.end() && it->is_string()) return it->get<std::string>();
    }
    return {};
}

std::string zphArchitecture::image() const {
    const auto sub = properties_.find("submodel");
    if (sub == properties_.end() || !sub->is_string()) return {};
    const auto it = directArch().find(sub->get<std::string>());
    return it == directArch().end() ? std::string() : it->second->image;
}

bool zphArchitecture::readFromFileWrapper(std::shared_ptr<zphFileWrapper> wrapper, std::string *error) {
    const auto file = wrapper->child("machine");
    if (!file || !file->isRegularFile()) {
        fail(error, "The package has no \"machine\" file.");
        return false;
    }
    const auto packed = file->regularFileContents(kZphMachineFileLimit);
    if (!packed) {
        fail(error, "The package's \"machine\" file cannot be read.");
        return false;
    }
    auto stored = zphReadMachineFile(*packed, error);
    if (!stored) return false;
    properties_ = std::move(stored->properties);
    // A damaged key map is kept in the package beside the sound one the
    // next save writes, under the first free "keyboard.bad", ".bad.1", ...
    readWarning_.clear();
    if (stored->damagedKeys) {
        std::string kept = "keyboard.bad";
        for (int n = 1; properties_.contains(kept); ++n) kept = "keyboard.bad." + std::to_string(n);
        properties_[kept] = *stored->damagedKeys;
        properties_.erase("keyboard");
        readWarning_ = "Its key map is damaged: it starts with the model's standard keys, and the damaged map is "
                       "kept in the package as \"" + kept + "\".";
    }
    const auto &snap = stored->snap;
    const auto &keys = stored->keys;
    createMachine();
    if (!machine_) {
        fail(error, "The package names no known model.");
        return false;
    }
    if (snap) {
        std::string message;
        if (!machine_->loadSnapshot(zphMachineSnapshot::fromJson(*snap), &message)) {
            fail(error, "The package's machine state does not load: " + message);
            machine_.reset();
            return false;
        }
        machine_->setRunning(true);
        machine_->setPaused(true);
    }
    if (keys) machine_->loadMachineKeys(&*keys);
    // Settings of panels this program does not have yet are kept as they
    // are; a setting that is missing, or not a number, takes its default
    // ("audio": {} plays at the standard levels, not at volume 0).
    for (const auto &[key, defaults] : {std::pair<const char *, json>{"audio", defaultAudio()}, {"video", defaultVideo()}}) {
        json &settings = properties_[key];
        if (!settings.is_object()) settings = json::object();
        for (const auto &[name, value] : defaults.items())
            if (!settings.contains(name) || !settings[name].is_number()) settings[name] = value;
    }
    // A "snap" that is not a folder counts as none; the next save makes one,
    // and keeps what had that name under the first free "snap.kept",
    // "snap.kept.1", ...
    const auto folder = wrapper->child("snap");
    if (!folder || !folder->isDirectory()) {
        if (folder) {
            std::string kept = "snap.kept";
            for (int n = 1; wrapper->child(kept); ++n) kept = "snap.kept." + std::to_string(n);
            wrapper->addFileWrapper(kept, folder);
            std::fprintf(stderr, "zephyrine: the package's \"snap\" is not a folder; it is kept as \"%s\"\n",
                         kept.c_str());
        }
        wrapper->addFileWrapper("snap", zphFileWrapper::directory());
    }
    fileWrapper_ = std::move(wrapper);
    return true;
}

bool zphArchitecture::saveFile() {
    if (!fileWrapper_) {
        fileWrapper_ = zphFileWrapper::directory();
        fileWrapper_->addFileWrapper("snap", zphFileWrapper::directory());
    }
    json main = {{"version", version()}};
    if (panels_) properties_.update(panels_->saveConfig());
    if (machine_) {
        properties_["keyboard"] = zphBase64Encode(machine_->machineKeysSnap());
        if (machine_->running()) {
            std::lock_guard<std::recursive_mutex> lock(machine_->monitor);
            main["snap"] = machine_->createSnapshot().toJson();
        }
    }
    main["properties"] = properties_;
    std::vector<uint8_t> packed = gzipJson(main);
    if (packed.empty()) return false;
    fileWrapper_->updateContents(std::move(packed), "machine");
    return true;
}

std::shared_ptr<zphFileWrapper> zphArchitecture::fileWrapperOfType(std::string *error) {
    if (!saveFile()) {
        fail(error, "The machine could not be stored.");
        return nullptr;
    }
    return fileWrapper_;
}

bool zphArchitecture::saveMain(std::string *error) {
    updateChangeCount();
    return saveDocument(error);
}

std::shared_ptr<zphFileWrapper> zphArchitecture::getSnapshots() {
    if (!fileWrapper_) saveFile();
    auto folder = fileWrapper_->child("snap");
    if (!folder || !folder->isDirectory()) {
        folder = zphFileWrapper::directory();
        fileWrapper_->addFileWrapper("snap", folder);
    }
    return folder;
}

std::string zphArchitecture::snapshotPath(const std::string &base) {
    const auto folder = getSnapshots();
    std::string candidate = base;
    for (int n = 1; folder->child(candidate); ++n) candidate = base + " (" + std::to_string(n) + ")";
    return candidate;
}

bool zphArchitecture::saveSnapshot(const zphMachineSnapshot &snapshot, const std::string &filename,
                                   std::string *error) {
    if (!zphSnapshotNameIsSafe(filename)) {
        fail(error, "'" + filename + "' is not a valid snapshot name.");
        return false;
    }
    std::vector<uint8_t> stored = zphStoredSnapshot(snapshot, machine_.get());
    if (stored.empty()) {
        fail(error, "The snapshot could not be compressed.");
        return false;
    }
    getSnapshots()->updateContents(std::move(stored), filename);
    return saveMain(error);
}

std::shared_ptr<zphMachinePanels> zphArchitecture::machinePanels() {
    if (!panels_ && machine_) {
        panels_ = std::make_shared<zphMachinePanels>(machine_);
        panels_->loadConfig(properties_);
    }
    return panels_;
}

std::shared_ptr<zphSnapshotStore> zphArchitecture::snapshotStore() {
    return std::make_shared<zphDocumentSnapshots>(
        std::static_pointer_cast<zphArchitecture>(shared_from_this()));
}

// ---- the "snap" folder as a snapshot store ----

std::shared_ptr<zphMachineProtocol> zphDocumentSnapshots::machine() const {
    const auto doc = document_.lock();
    return doc ? doc->machine() : nullptr;
}

std::string zphDocumentSnapshots::documentName() const {
    // The name the user gave: the title set in the library, else the name
    // the package was saved under, else the model's.
    const auto doc = document_.lock();
    if (!doc) return {};
    if (const auto it = doc->properties().find("title"); it != doc->properties().end() && it->is_string())
        return it->get<std::string>();
    if (!doc->fileURL().empty()) return std::filesystem::path(doc->fileURL()).stem().string();
    return doc->title();
}

std::vector<std::string> zphDocumentSnapshots::snapshotNames() const {
    std::vector<std::string> names;
    if (const auto doc = document_.lock())
        for (const auto &[name, child] : doc->getSnapshots()->fileWrappers())
            if (child->isRegularFile() && zphSnapshotNameIsSafe(name)) names.push_back(name);
    return names;
}

std::string zphDocumentSnapshots::snapshotPath(const std::string &base) const {
    const auto doc = document_.lock();
    return doc ? doc->snapshotPath(base) : base;
}

bool zphDocumentSnapshots::saveSnapshot(const zphMachineSnapshot &snapshot, const std::string &filename,
                                        std::string *error) {
    const auto doc = document_.lock();
    if (!doc) {
        fail(error, "The machine is closed.");
        return false;
    }
    return doc->saveSnapshot(snapshot, filename, error);
}

std::optional<std::vector<uint8_t>> zphDocumentSnapshots::snapshotContents(const std::string &name) const {
    const auto doc = document_.lock();
    if (!doc || !zphSnapshotNameIsSafe(name)) return std::nullopt;
    const auto child = doc->getSnapshots()->child(name);
    if (!child || !child->isRegularFile()) return std::nullopt;
    return child->regularFileContents(kZphStoredSnapshotLimit);
}

bool zphDocumentSnapshots::renameSnapshot(const std::string &from, const std::string &to, std::string *error) {
    const auto doc = document_.lock();
    if (!zphSnapshotNameIsSafe(to)) {
        fail(error, "'" + to + "' is not a valid snapshot name.");
        return false;
    }
    if (!doc || !zphSnapshotNameIsSafe(from) || !hasSnapshot(from)) {
        fail(error, "No snapshot called '" + from + "'.");
        return false;
    }
    if (from == to) return true;
    const auto folder = doc->getSnapshots();
    if (folder->child(to)) {
        fail(error, "Already exist a snapshot called '" + to + "'.");
        return false;
    }
    const auto moved = folder->child(from);
    folder->removeFileWrapper(from);
    folder->addFileWrapper(to, moved);
    if (doc->saveMain(error)) return true;
    folder->removeFileWrapper(to);
    folder->addFileWrapper(from, moved);
    return false;
}

bool zphDocumentSnapshots::removeSnapshot(const std::string &name, std::string *error) {
    const auto doc = document_.lock();
    if (!doc || !zphSnapshotNameIsSafe(name) || !hasSnapshot(name)) {
        fail(error, "No snapshot called '" + name + "'.");
        return false;
    }
    const auto folder = doc->getSnapshots();
    const auto removed = folder->child(name);
    folder->removeFileWrapper(name);
    if (doc->saveMain(error)) return true;
    folder->addFileWrapper(name, removed);
    return false;
}
