#include "zphMachinePanels.h"

#include "spectrum/zphMachineProtocol.h"
#include "spectrum/zphSpectrumRecord.h"
#include "zphAudioViewController.h"
#include "zphVideoViewController.h"

zphMachinePanels::zphMachinePanels(std::shared_ptr<zphMachineProtocol> machine) : machine_(std::move(machine)) {}

zphMachinePanels::~zphMachinePanels() = default;

zphAudioViewController *zphMachinePanels::audioController() {
    if (!audio_) {
        audio_ = zphAudioViewController::create(machine_ ? machine_->traits().audioPanel : std::string());
        if (machine_ && machine_->spectrum()) audio_->setMixer(machine_->spectrum()->mixer);
    }
    return audio_.get();
}

zphVideoViewController *zphMachinePanels::videoController() {
    if (!video_) video_ = std::make_unique<zphVideoViewController>();
    return video_.get();
}

nlohmann::json zphMachinePanels::saveConfig() {
    return {{"audio", audioController()->saveConfig()}, {"video", videoController()->saveConfig()}};
}

void zphMachinePanels::loadConfig(const nlohmann::json &properties) {
    const auto part = [&](const char *key) {
        return properties.is_object() && properties.contains(key) ? properties[key] : nlohmann::json::object();
    };
    audioController()->loadConfig(part("audio"));
    videoController()->loadConfig(part("video"));
}
