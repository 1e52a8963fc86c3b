// The sound panels: the master volume and the audio engine's high-pass and
// low-pass cut-offs with the left and right level meters (every model),
// and on the AY models (zphAudioViewControllerZx128) the four-channel
// mixer: a volume, a stereo position and a mute for the beeper and AY A, B,
// C, seven stereo presets or free settings, and a meter per channel. The
// settings travel as the dictionary zphAudioConfig:
//
//   {"highPass": Hz, "lowPass": Hz, "volume": v,
//    "preset": tag (AY models), "mixer": {"bVol", "bPan", "ayAV", "ayAP",
//    "ayBV", "ayBP", "ayCV", "ayCP"} (AY models, only when "preset" > 6)}
//
//   auto panel = zphAudioViewController::create(machine->traits().audioPanel);
//   panel->setMixer(machine->spectrum()->mixer);
//   panel->loadConfig(document["audio"]);
//   panel->setEngine(engine);             // the window: pushes the filters
//   panel->setLevels();                   // once per frame while shown
//
// Main thread only; the mixer's volumes, pans and levels are atomic values
// that the machine's frames read and write on the work queue.
#pragma once

#include <QPointer>

#include <array>
#include <cstdint>
#include <memory>

#include <nlohmann/json.hpp>

#include "zphPanelKit.h"
#include "zphTransitionViewController.h"

class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class zphAudioEngine;
class zphAudioLeds;
class zphBackgroundView;
class zphDoubleSlider;
class zphImageView;
struct zphPanelFrame;
struct zphAudioMixerS;

class zphAudioViewController : public zphTransitionViewController {
    Q_OBJECT

public:
    // Slider ranges: cut-offs in Hz; the filters never get less than the
    // minimum, whatever a dictionary holds.
    static constexpr double kLowPassMin = 200, kLowPassMax = 20000;
    static constexpr double kHighPassMin = 1, kHighPassMax = 2000;
    static constexpr double kVolumeMax = 2;

    // The panel named by a model's traits: "zphAudioViewControllerZx128" or
    // the plain one.
    static std::unique_ptr<zphAudioViewController> create(const std::string &layout);

    explicit zphAudioViewController(QObject *parent = nullptr);

    virtual nlohmann::json saveConfig() const;
    void loadConfig(const nlohmann::json &config);
    virtual void performConfig(const nlohmann::json &config);

    void setEngine(const std::shared_ptr<zphAudioEngine> &engine);
    // Links the mixer and gives it the panel's settings.
    void setMixer(zphAudioMixerS *mixer);
    zphAudioMixerS *mixer() const { return mixer_; }

    void onLowPass();
    void onHighPass();
    void onVolumen();
    // The meters from the mixer's last frame.
    virtual void setLevels();

    QAbstractAnimation *animateIn() override;
    QAbstractAnimation *animateOut() override;

    double ll = 0, rl = 0;
    zphDoubleSlider *lowPassSlider, *highPassSlider, *volumeSlider;
    QLabel *lowPassLabel, *highPassLabel;
    zphAudioLeds *lMaster, *rMaster;
    zphBackgroundView *backgroundView;
    zphImageView *soundImage;
    QScrollArea *scrollView;

protected:
    zphAudioViewController(const QString &layout, QObject *parent);
    zphPanelFrame &frame() { return *frame_; }

private:
    std::shared_ptr<zphPanelFrame> frame_;
    nlohmann::json configL;
    std::weak_ptr<zphAudioEngine> engine_;
    zphAudioMixerS *mixer_ = nullptr;
};

class zphAudioViewControllerZx128 : public zphAudioViewController {
    Q_OBJECT

public:
    static constexpr uint32_t kPresets = 7, kFree = 7;
    static constexpr uint32_t kChannels = 4;
    static constexpr double kChannelVolumeMax = 4;
    // Positions of the beeper and AY A, B, C per preset; volumes of every
    // preset.
    static const std::array<std::array<double, kChannels>, kPresets> kPans;
    static const std::array<double, kChannels> kVolumes;
    // The "mixer" keys: volume and position of each channel.
    static const std::array<std::array<const char *, 2>, kChannels> kMixerKeys;

    explicit zphAudioViewControllerZx128(QObject *parent = nullptr);

    nlohmann::json saveConfig() const override;
    void performConfig(const nlohmann::json &config) override;
    void onPreset(uint32_t tag) { applyPreset(tag); }
    void applyPreset(uint32_t preset);
    void onVolChannel(zphDoubleSlider *slider);
    void onPanChannel(zphDoubleSlider *slider);
    void onMute(QToolButton *button);
    void onMixer();
    void setLevels() override;

    std::array<zphDoubleSlider *, kChannels> vols{}, pans{};
    std::array<QToolButton *, kChannels> mutes{};
    std::array<zphAudioLeds *, kChannels> leds{};
    zphDoubleSlider *&beeperVol = vols[0], *&ayAVol = vols[1], *&ayBVol = vols[2], *&ayCVol = vols[3];
    zphDoubleSlider *&beeperPan = pans[0], *&ayAPan = pans[1], *&ayBPan = pans[2], *&ayCPan = pans[3];
    zphAudioLeds *&beeperLed = leds[0], *&ayALed = leds[1], *&ayBLed = leds[2], *&ayCLed = leds[3];
    QComboBox *presetCombo;
    QPushButton *mixerButton;
    QPointer<zphPopover> mixerPop;

    ~zphAudioViewControllerZx128() override;
};
