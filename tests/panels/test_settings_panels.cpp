// The picture and sound panels: every preset and a custom value of every
// slider through the saved dictionary (as JSON text, bit for bit) into a
// fresh panel, the emulation view and the mixer given the values, the
// mixer presets, mutes and meters, and the level meter itself.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QToolButton>

#include <cmath>
#include <cstring>
#include <limits>

#include <nlohmann/json.hpp>

#include "devices/zphAudioMixer.h"
#include "host/audio/zphAudioEngine.h"
#include "host/zphMainView.h"
#include "kit/zphAudioLeds.h"
#include "kit/zphDoubleSlider.h"
#include "panels/zphAudioViewController.h"
#include "panels/zphMachinePanels.h"
#include "panels/zphVideoViewController.h"
#include "shared_data.h"
#include "spectrum/zphMachineProtocol.h"
#include "spectrum/zphModelRegistry.h"
#include "spectrum/zphRomLoader.h"
#include "spectrum/zphSpectrumRecord.h"

namespace {

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The dictionary as the document keeps it: JSON text and back.
nlohmann::json throughText(const nlohmann::json &config) { return nlohmann::json::parse(config.dump(4)); }

std::array<double, zphVideoViewController::kValues> viewValues(const zphMainView &v) {
    return {v.interlaced(), v.saturation(), v.contrast(), v.brightness(), v.scanlines(), v.noise(),
            v.offset(),     v.ghostOffset(), v.ghostIntensity(), v.ghostAngle(), v.blur()};
}

// Odd values inside each slider's range, none of them a round number.
constexpr double kCustom[zphVideoViewController::kValues] = {
    0.61803398874989484, 1.4142135623730951, 0.7071067811865476, -0.3183098861837907, 0.2718281828459045,
    0.1234567890123456,  0.00045123456789012, 0.0070710678118654, 0.33333333333333331, 271.82818284590452,
    0.0031415926535897931};

}  // namespace

TEST(LevelMeter, SmoothsClampsAndLightsSegmentsFromTheBottom) {
    zphAudioLeds meter;
    meter.setSegmentWidth(12);
    meter.resize(meter.sizeHint());
    struct Case {
        double factor;
        std::vector<double> levels;
        double shown;
        int lit;
    };
    const Case cases[] = {
        {0, {0.5}, 0.5, 7},       // 19/6 w = 38 px: segments starting below it (0, 6, ..., 36)
        {0.5, {0, 1}, 0.5, 7},    // half way
        {0.5, {0, 1, 1}, 0.75, 10},
        {0, {3}, 1, 12},          // above 1 shows 1: every segment lit
        {0, {-1}, 0, 0},
        {0, {std::numeric_limits<double>::quiet_NaN()}, 0, 0},
        {0, {0}, 0, 0},
    };
    for (const Case &c : cases) {
        meter.setValue(0);
        meter.setFactor(0);
        meter.setValue(0);
        meter.setFactor(c.factor);
        for (double level : c.levels) meter.setValue(level);
        EXPECT_DOUBLE_EQ(meter.value(), c.shown) << c.factor << " " << c.levels.back();
        EXPECT_EQ(meter.litSegments(), c.lit) << c.levels.back();
    }
    // The picture: at half level the bottom segment is lime, the top one dim.
    for (bool horizontal : {false, true}) {
        meter.setHorizontal(horizontal);
        meter.resize(meter.sizeHint());
        meter.setFactor(0);
        meter.setValue(0.5);
        const QImage image = meter.grab().toImage();
        const QPoint first = horizontal ? QPoint(2, 6) : QPoint(6, image.height() - 2);
        const QPoint last = horizontal ? QPoint(image.width() - 2, 6) : QPoint(6, 2);
        EXPECT_GT(qGreen(image.pixel(first)), 200) << "lit lime, horizontal " << horizontal;
        EXPECT_LT(qRed(image.pixel(last)), 80) << "dim red, horizontal " << horizontal;
    }
}

TEST(DoubleSlider, KeepsTheExactValueAndClampsToItsRange) {
    zphDoubleSlider slider;
    slider.setDoubleRange(0, 0.005);
    slider.setDoubleValue(0.00045123456789012);
    EXPECT_TRUE(sameBits(slider.doubleValue(), 0.00045123456789012));
    slider.setDoubleValue(1);
    EXPECT_EQ(slider.doubleValue(), 0.005);
    slider.setDoubleValue(-1);
    EXPECT_EQ(slider.doubleValue(), 0);
    slider.setDoubleValue(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(slider.doubleValue(), 0);
}

TEST(PicturePanel, EveryPresetAndEveryCustomValueRoundTripsAndReachesTheView) {
    zphMainView view;
    // Presets 0-6, then the custom item with a value in every slider, each
    // with every overscan preset and a custom overscan.
    for (uint32_t preset = 0; preset <= zphVideoViewController::kCustom; ++preset) {
        for (uint32_t ov = 0; ov <= zphVideoViewController::kOverscanCustom; ++ov) {
            zphVideoViewController panel;
            panel.setEmulationView(&view);
            nlohmann::json config = {{"preset", preset}, {"overscanPreset", ov}};
            if (preset == zphVideoViewController::kCustom)
                for (size_t i = 0; i < zphVideoViewController::kValues; ++i)
                    config[zphVideoViewController::kKeys[i]] = kCustom[i];
            if (ov == zphVideoViewController::kOverscanCustom)
                config.update({{"overscan", 0.41421356237309515}, {"overscanH", -0.577350269189626}, {"overscanV", 0.866025403784439}});
            panel.loadConfig(config);
            const nlohmann::json saved = throughText(panel.saveConfig());
            EXPECT_EQ(saved, config) << "preset " << preset << " overscan " << ov;

            zphMainView again;
            zphVideoViewController reopened;
            reopened.loadConfig(saved);
            reopened.setEmulationView(&again);  // the window links the view later
            const auto values = viewValues(again);
            for (size_t i = 0; i < zphVideoViewController::kValues; ++i) {
                const double want = preset < zphVideoViewController::kPresets
                                        ? zphVideoViewController::kPresetTable[preset][i]
                                        : kCustom[i];
                EXPECT_TRUE(sameBits(values[i], want)) << zphVideoViewController::kKeys[i] << " preset " << preset;
                EXPECT_TRUE(sameBits(viewValues(view)[i], want)) << "pushed at load";
            }
            const double amount = ov < zphVideoViewController::kOverscanPresets
                                      ? zphVideoViewController::kOverscanTable[ov]
                                      : 0.41421356237309515;
            EXPECT_TRUE(sameBits(again.overscan(), amount));
            EXPECT_TRUE(sameBits(again.overscanV(), ov < 5 ? 0.0 : 0.866025403784439));
            EXPECT_EQ(reopened.saturation->isEnabled(), preset >= zphVideoViewController::kPresets);
            EXPECT_EQ(reopened.ovSize->isEnabled(), ov >= zphVideoViewController::kOverscanPresets);
        }
    }
}

TEST(PicturePanel, DefaultsUnknownTagsAndTheCustomItemAfterAPreset) {
    zphVideoViewController panel;
    panel.loadConfig({{"preset", 3}, {"overscanPreset", 4}});
    EXPECT_EQ(panel.saveConfig(), nlohmann::json({{"preset", 3}, {"overscanPreset", 4}}));
    panel.loadConfig(nlohmann::json::object());
    EXPECT_EQ(panel.saveConfig(), nlohmann::json({{"preset", 0}, {"overscanPreset", 0}}));
    // A tag no item has selects the custom item (not the previous one).
    panel.loadConfig({{"preset", 99}, {"overscanPreset", 42}, {"saturation", 0.5}});
    EXPECT_EQ(zphSelectedTag(panel.presetButton), zphVideoViewController::kCustom);
    EXPECT_EQ(zphSelectedTag(panel.overscanPreset), zphVideoViewController::kOverscanCustom);
    EXPECT_EQ(panel.saturation->doubleValue(), 0.5);
    // Custom right after preset 5 keeps its values, now enabled.
    panel.loadConfig({{"preset", 5}});
    zphSelectTag(panel.presetButton, zphVideoViewController::kCustom, zphVideoViewController::kCustom);
    panel.onChange();
    EXPECT_TRUE(panel.ghostOffset->isEnabled());
    EXPECT_EQ(panel.ghostOffset->doubleValue(), 0.007);
    EXPECT_EQ(panel.saveConfig()["noise"], 0.15);
}

TEST(SoundPanel, SettingsRoundTripExactlyAndReachTheEngineAndTheMixer) {
    const auto engine = zphAudioEngine::create();
    zphAudioMixer mixer;
    mixer.setChannels(4, 4.0);
    // The 48K panel, a new 128K (preset 1), every stereo preset, and free
    // settings of every channel slider.
    std::vector<nlohmann::json> configs = {
        {{"volume", 1}, {"highPass", 20}, {"lowPass", 6000}},
        {{"volume", 0.73205080756887719}, {"highPass", 37.5}, {"lowPass", 11025.123456789}},
    };
    for (uint32_t p = 0; p < zphAudioViewControllerZx128::kPresets; ++p)
        configs.push_back({{"volume", 1}, {"highPass", 20}, {"lowPass", 6000}, {"preset", p}});
    configs.push_back({{"volume", 1.25},
                       {"highPass", 20},
                       {"lowPass", 6000},
                       {"preset", 7},
                       {"mixer",
                        {{"bVol", 1.6180339887498949}, {"bPan", 0.1}, {"ayAV", 0.3}, {"ayAP", 0.7071067811865476},
                         {"ayBV", 3.9999}, {"ayBP", 0.25}, {"ayCV", 0.001}, {"ayCP", 0.99}}}});
    for (const nlohmann::json &config : configs) {
        const bool zx128 = config.contains("preset");
        auto panel = zphAudioViewController::create(zx128 ? "zphAudioViewControllerZx128" : "zphAudioViewController");
        panel->setMixer(mixer.mixerS());
        panel->loadConfig(config);
        const nlohmann::json saved = throughText(panel->saveConfig());
        EXPECT_EQ(saved, config);
        auto reopened = zphAudioViewController::create(panel->nibName().toStdString());
        reopened->loadConfig(saved);  // before the mixer and the engine, as the document does
        reopened->setMixer(mixer.mixerS());
        reopened->setEngine(engine);
        EXPECT_TRUE(sameBits(engine->lowPassFilter(), config["lowPass"].get<double>()));
        EXPECT_TRUE(sameBits(engine->highPassFilter(), config["highPass"].get<double>()));
        EXPECT_TRUE(sameBits(mixer.mixerS()->volume.load(), config["volume"].get<double>()));
        if (!zx128) continue;
        const uint32_t preset = config["preset"];
        for (uint32_t c = 0; c < 4; ++c) {
            const auto &keys = zphAudioViewControllerZx128::kMixerKeys[c];
            const double vol = preset < 7 ? zphAudioViewControllerZx128::kVolumes[c] : config["mixer"][keys[0]].get<double>();
            const double pan = preset < 7 ? zphAudioViewControllerZx128::kPans[preset][c] : config["mixer"][keys[1]].get<double>();
            EXPECT_TRUE(sameBits(mixer.mixerS()->cVol[c].load(), vol)) << "channel " << c << " preset " << preset;
            EXPECT_TRUE(sameBits(mixer.mixerS()->cPan[c].load(), pan)) << "channel " << c << " preset " << preset;
        }
    }
}

TEST(SoundPanel, PresetsMutesCutOffsAndMeters) {
    const auto engine = zphAudioEngine::create();
    zphAudioMixer mixer;
    mixer.setChannels(4, 4.0);
    zphAudioViewControllerZx128 panel;
    panel.setMixer(mixer.mixerS());
    panel.setEngine(engine);
    // A new 128K: preset 1, beeper at 1.33, the channel sliders disabled.
    EXPECT_EQ(zphSelectedTag(panel.presetCombo), 1u);
    EXPECT_EQ(panel.beeperVol->doubleValue(), 1.33);
    EXPECT_FALSE(panel.ayAPan->isEnabled());
    EXPECT_EQ(mixer.mixerS()->cPan[1].load(), 0.0);
    EXPECT_EQ(mixer.mixerS()->cPan[3].load(), 1.0);

    // Free after preset 4 keeps preset 4's values, enabled and applied.
    panel.onPreset(4);
    zphSelectTag(panel.presetCombo, 7, 7);
    panel.onPreset(7);
    EXPECT_TRUE(panel.ayAPan->isEnabled());
    EXPECT_EQ(mixer.mixerS()->cPan[1].load(), 1.0);
    EXPECT_EQ(panel.saveConfig()["mixer"]["ayBP"], 0.0);

    // Mute channel 2, then unmute: the slider's value comes back.
    panel.ayBVol->setDoubleValue(2.5);
    panel.mutes[2]->setChecked(true);
    EXPECT_EQ(mixer.mixerS()->cVol[2].load(), 0.0);
    panel.mutes[2]->setChecked(false);
    EXPECT_EQ(mixer.mixerS()->cVol[2].load(), 2.5);

    // A low-pass of 0 (or none at all) reaches the filter as the slider's
    // minimum, never as 0 Hz; the label tells the value.
    panel.loadConfig({{"volume", 1}, {"highPass", 0}, {"lowPass", 0}, {"preset", 3}});
    EXPECT_EQ(engine->lowPassFilter(), zphAudioViewController::kLowPassMin);
    EXPECT_EQ(engine->highPassFilter(), zphAudioViewController::kHighPassMin);
    EXPECT_EQ(panel.lowPassLabel->text(), "Low Pass Filter: 200 Hz");
    EXPECT_FALSE(panel.saveConfig().contains("mixer")) << "preset 3 stores no mixer";

    // Levels that are not numbers show as 0.
    mixer.mixerS()->l.store(std::numeric_limits<double>::quiet_NaN());
    mixer.mixerS()->r.store(1.0);
    panel.lMaster->setFactor(0);
    panel.rMaster->setFactor(0);
    panel.setLevels();
    EXPECT_EQ(panel.lMaster->value(), 0.0);
    EXPECT_EQ(panel.rMaster->value(), 0.5);
}

TEST(SoundPanel, AToneOnAyChannelAShowsOnTheLeftOnlyWithTheDefaultPreset) {
    const auto rom = zphtest::sharedFile("roms/ZXSpectrum128k.0.rom");
    ZPH_REQUIRE_SHARED(rom);
    zphSetRomFolder(rom.parent_path().string());
    const auto machine = zphCreateMachine("zphZXSpectrum128k");
    machine->setRunning(true);
    zphMachinePanels panels(machine);
    panels.loadConfig({{"audio", {{"volume", 1}, {"highPass", 20}, {"lowPass", 6000}, {"preset", 1}}}});
    auto *panel = static_cast<zphAudioViewControllerZx128 *>(panels.audioController());

    // A machine spinning in RAM with interrupts off, the AY playing 440 Hz
    // on channel A alone: period 1773400 / 16 / 440 = 252.
    zphMachineSnapshot snap = machine->createSnapshot();
    std::vector<uint8_t> bank = *snap.bank(2);  // 0x8000
    bank[0] = 0x18, bank[1] = 0xFE;             // JR $
    snap.setBank(2, bank);
    snap.cpu.pc = 0x8000;
    snap.cpu.iffw = 0;
    zphSnapshotAyRegisters ay{};
    ay[0] = 252 & 0xFF, ay[1] = 252 >> 8, ay[7] = 0x3E, ay[8] = 15;
    snap.spectrum.ay = ay;
    std::string message;
    ASSERT_TRUE(machine->loadSnapshot(snap, &message)) << message;
    for (auto *meter : {panel->lMaster, panel->rMaster}) meter->setFactor(0);
    for (auto *meter : panel->leds) meter->setFactor(0);
    for (int i = 0; i < 5; ++i) machine->doFrame(false);
    panel->setLevels();
    EXPECT_GT(panel->lMaster->value(), 0.05);
    // The silent beeper leaves rounding dust of the sample clock, no more.
    EXPECT_LT(panel->rMaster->value(), 1e-6);
    EXPECT_GT(panel->ayALed->value(), 0.05);
    EXPECT_EQ(panel->ayBLed->value(), 0.0);
    EXPECT_EQ(panel->ayCLed->value(), 0.0);
    EXPECT_LT(panel->beeperLed->value(), 1e-6);
}

TEST(MachinePanels, AMachinesSettingsComeBackWholeInAnotherMachine) {
    const auto rom = zphtest::sharedFile("roms/ZXSpectrum128k.0.rom");
    ZPH_REQUIRE_SHARED(rom);
    zphSetRomFolder(rom.parent_path().string());
    const nlohmann::json properties = {
        {"audio",
         {{"volume", 0.9}, {"highPass", 33.3}, {"lowPass", 7777.7}, {"preset", 7},
          {"mixer", {{"bVol", 1.1}, {"bPan", 0.2}, {"ayAV", 0.9}, {"ayAP", 0.05}, {"ayBV", 2.2}, {"ayBP", 0.6}, {"ayCV", 0.4}, {"ayCP", 0.95}}}}},
        {"video",
         {{"preset", 7}, {"overscanPreset", 5}, {"overscan", 0.2}, {"overscanH", 0.1}, {"overscanV", -0.1},
          {"interlaced", 0.5}, {"saturation", 1.5}, {"contrast", 1.1}, {"brightness", 0.05}, {"scanlines", 0.3},
          {"noise", 0.01}, {"offset", 0.0002}, {"ghostOffset", 0.001}, {"ghostIntensity", 0.2}, {"ghostAngle", 90.5},
          {"blur", 0.0001}}}};
    std::string text;
    {
        const auto machine = zphCreateMachine("zphZXSpectrum128k");
        zphMachinePanels panels(machine);
        panels.loadConfig(properties);
        text = panels.saveConfig().dump(4);  // what the document writes
    }
    const auto machine = zphCreateMachine("zphZXSpectrum128k");
    zphMachinePanels panels(machine);
    panels.loadConfig(nlohmann::json::parse(text));
    EXPECT_EQ(panels.saveConfig(), properties);
    // The machine's own mixer got them.
    zphAudioMixerS *mixer = machine->spectrum()->mixer;
    EXPECT_EQ(mixer->volume.load(), 0.9);
    EXPECT_EQ(mixer->cVol[2].load(), 2.2);
    EXPECT_EQ(mixer->cPan[1].load(), 0.05);
}
