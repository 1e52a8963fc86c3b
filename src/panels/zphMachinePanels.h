// A machine's sound and picture panels, made once per machine and kept by
// whoever keeps its settings (the machine document, which reads and stores
// them before any window exists) and shown by its machine window. The sound
// panel is the one the model's traits name, linked to the machine's mixer.
//
//   auto panels = std::make_shared<zphMachinePanels>(machine);
//   panels->loadConfig(properties);            // "audio" and "video"
//   properties.update(panels->saveConfig());
//
// Main thread only.
#pragma once

#include <memory>

#include <nlohmann/json.hpp>

class zphAudioViewController;
class zphMachineProtocol;
class zphVideoViewController;

class zphMachinePanels {
public:
    explicit zphMachinePanels(std::shared_ptr<zphMachineProtocol> machine);
    ~zphMachinePanels();

    zphAudioViewController *audioController();
    zphVideoViewController *videoController();

    // {"audio": zphAudioConfig, "video": zphVideoConfig}; loading reads the
    // two keys of a properties dictionary (missing ones as {}).
    nlohmann::json saveConfig();
    void loadConfig(const nlohmann::json &properties);

private:
    std::shared_ptr<zphMachineProtocol> machine_;
    std::unique_ptr<zphAudioViewController> audio_;
    std::unique_ptr<zphVideoViewController> video_;
};
