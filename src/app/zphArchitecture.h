// The machine document and the model catalogue.
//
// The catalogue is the fixed tree of the twenty models: one architecture,
// five model groups, twenty sub-models, each leaf naming its machine class,
// its library picture, its sheet picture and its description.
//
// A machine document is a package "NAME.zphmachine/" holding "machine" (the
// gzip of a JSON object {"version", "properties", "snap" while the machine
// runs}) and the folder "snap/" of named snapshots (each the gzip of a
// snapshot's JSON). Reading creates the machine of the stored sub-model and
// restores its state (running and paused when a "snap" was stored); a
// package that does not read as such is refused with a message.
//
//   auto doc = zphArchitecture::newArchitecture({0, 1, 1});  // a 128K Spanish
//   doc->saveToURL("/home/u/128k.zphmachine", &error);
//
// Main thread only; the snapshot of a running machine is taken under the
// machine's monitor.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "panels/zphSnapshotStore.h"
#include "platform/zphDocument.h"

class zphMachinePanels;
class zphMachineProtocol;
struct zphMachineSnapshot;

struct zphCatalogueNode {
    std::string name;  // "_name"
    std::string image, cls, machineImage, desc;
    std::vector<zphCatalogueNode> childs;  // "_childs"; none for a leaf
    bool isLeaf() const { return childs.empty(); }
};

class zphArchitecture : public zphDocument {
public:
    static constexpr const char *kType = "com.tallowCove.zphMachine";

    zphArchitecture();
    ~zphArchitecture() override;

    // The catalogue, built once.
    static void initArchitectures();
    static const zphCatalogueNode &architectures();
    // Leaf name -> leaf.
    static const std::map<std::string, const zphCatalogueNode *> &directArch();
    // A new untitled document for the leaf at (architecture, group, leaf),
    // with its machine and default settings; nothing for a path that names
    // no leaf.
    static std::shared_ptr<zphArchitecture> newArchitecture(const std::vector<int> &indexPath);
    // The settings a new machine starts with.
    static nlohmann::json defaultAudio();
    static nlohmann::json defaultVideo();
    static nlohmann::json version();

    nlohmann::json &properties() { return properties_; }
    const nlohmann::json &properties() const { return properties_; }
    std::shared_ptr<zphMachineProtocol> machine() const { return machine_; }

    // Makes the machine of "submodel" (none for an unknown one).
    void createMachine();
    // The machine's sound and picture panels, made on first use with the
    // stored "audio" and "video"; from then on they hold those settings and
    // every save stores theirs. Nothing before there is a machine.
    std::shared_ptr<zphMachinePanels> machinePanels();
    // The "snap" folder as the snapshot panels see it; every change goes
    // through the document and its package save.
    std::shared_ptr<zphSnapshotStore> snapshotStore();

    // Stores the settings, the key map and, while the machine runs, its
    // state into the package's "machine" entry (in memory); false when it
    // could not be stored.
    bool saveFile();
    // saveFile, then writes the package.
    bool saveMain(std::string *error = nullptr);

    // "title" when the user named it, else "model".
    std::string title() const;
    // What the last read found damaged but mended (the key map), to tell
    // the user once; empty when the package read whole. Cleared when taken.
    std::string takeReadWarning() { return std::exchange(readWarning_, {}); }
    // The library picture of the sub-model.
    std::string image() const;
    // The "snap" folder of the package.
    std::shared_ptr<zphFileWrapper> getSnapshots();
    // The first free snapshot name: base, "base (1)", "base (2)", ...
    std::string snapshotPath(const std::string &base);
    // Stores a snapshot under `filename` in "snap" and saves.
    bool saveSnapshot(const zphMachineSnapshot &snapshot, const std::string &filename, std::string *error = nullptr);

protected:
    bool readFromFileWrapper(std::shared_ptr<zphFileWrapper> wrapper, std::string *error) override;
    std::shared_ptr<zphFileWrapper> fileWrapperOfType(std::string *error) override;

private:
    nlohmann::json properties_ = nlohmann::json::object();
    std::shared_ptr<zphMachineProtocol> machine_;
    std::shared_ptr<zphFileWrapper> fileWrapper_;
    std::shared_ptr<zphMachinePanels> panels_;
    std::string readWarning_;
};

// A document's "snap" folder as a snapshot store. Renames and removals
// change the package tree and save it; when the save fails the tree is put
// back as it was.
class zphDocumentSnapshots : public zphSnapshotStore {
public:
    explicit zphDocumentSnapshots(std::weak_ptr<zphArchitecture> document) : document_(std::move(document)) {}

    std::shared_ptr<zphMachineProtocol> machine() const override;
    std::string documentName() const override;
    std::vector<std::string> snapshotNames() const override;
    std::string snapshotPath(const std::string &base) const override;
    bool saveSnapshot(const zphMachineSnapshot &snapshot, const std::string &filename,
                      std::string *error = nullptr) override;
    std::optional<std::vector<uint8_t>> snapshotContents(const std::string &name) const override;
    bool renameSnapshot(const std::string &from, const std::string &to, std::string *error = nullptr) override;
    bool removeSnapshot(const std::string &name, std::string *error = nullptr) override;

private:
    std::weak_ptr<zphArchitecture> document_;
};
