// The picture panel: the eleven values of the CRT shader (from seven
// presets or set by hand) and the overscan (five presets or by hand), kept
// in the machine document as the dictionary zphVideoConfig and pushed to
// the emulation view.
//
//   zphVideoConfig:  {"preset": tag, "overscanPreset": tag,
//                     the eleven values when "preset" > 6,
//                     "overscan", "overscanH", "overscanV" when "overscanPreset" > 4}
//
//   auto *panel = new zphVideoViewController;
//   panel->loadConfig(document["video"]);   // before any window exists
//   panel->setEmulationView(view);          // pushes every value
//   document["video"] = panel->saveConfig();
//
// Main thread only.
#pragma once

#include <QPointer>

#include <array>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "zphPanelKit.h"
#include "zphTransitionViewController.h"

class QComboBox;
class QPushButton;
class zphBackgroundView;
class zphDoubleSlider;
class zphImageView;
#include "host/zphMainView.h"
class QScrollArea;

class zphVideoViewController : public zphTransitionViewController {
    Q_OBJECT

public:
    static constexpr uint32_t kPresets = 7, kCustom = 7;
    static constexpr uint32_t kOverscanPresets = 5, kOverscanCustom = 5;
    static constexpr size_t kValues = 11;
    // The eleven values in the presets' column order.
    static const std::array<const char *, kValues> kKeys;
    static const std::array<std::array<double, kValues>, kPresets> kPresetTable;
    static const std::array<double, kOverscanPresets> kOverscanTable;

    explicit zphVideoViewController(QObject *parent = nullptr);
    ~zphVideoViewController() override;

    nlohmann::json saveConfig() const;
    void loadConfig(const nlohmann::json &config);

    void setEmulationView(zphMainView *view);

    // The popup's choice.
    void onChange();
    void onOverscanPreset();
    // Every value to the emulation view; the overscan alone.
    void assignValues();
    void onOverscanChange();
    void onOverscan();
    void enabled(bool on);
    void overscanEnable(bool on);

    QAbstractAnimation *animateIn() override;
    QAbstractAnimation *animateOut() override;

    // Outlets: the sliders by key, in kKeys order, then ovSize, ovH, ovV.
    zphDoubleSlider *slider(size_t i) const { return sliders[i]; }
    zphDoubleSlider *saturation, *contrast, *brightness, *scanlines, *noise, *offset, *interlaced, *ghostOffset,
        *ghostIntensity, *ghostAngle, *blur;
    zphDoubleSlider *ovSize, *ovH, *ovV;
    QComboBox *presetButton, *overscanPreset;
    QPushButton *overscanButton;
    QPointer<zphPopover> overscanPop;
    zphBackgroundView *backgroundView;
    zphImageView *videoIcon, *colorIcon, *contrastIcon, *brightnessIcon;
    QScrollArea *scrollView;

private:
    void setRow(uint32_t preset);
    std::array<zphDoubleSlider *, kValues> sliders{};
    QPointer<zphMainView> emulationView_;
};
