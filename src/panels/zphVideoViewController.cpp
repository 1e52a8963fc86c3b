#include "zphVideoViewController.h"

#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>

#include "host/zphMainView.h"
#include "kit/zphDoubleSlider.h"
#include "kit/zphImageView.h"
#include "platform/ui/zphImageNamed.h"
#include "zphPanelKit.h"
#include "zphPanelFade.h"

const std::array<const char *, zphVideoViewController::kValues> zphVideoViewController::kKeys = {
    "interlaced", "saturation", "contrast",       "brightness", "scanlines", "noise",
    "offset",     "ghostOffset", "ghostIntensity", "ghostAngle", "blur"};

const std::array<std::array<double, zphVideoViewController::kValues>, zphVideoViewController::kPresets>
    zphVideoViewController::kPresetTable = {{
        {1.0, 1.0, 1.0, 0, 0, 0, 0, 0, 0, 0, 0},
        {1.0, 0.8, 1.0, 0, 0, 0.11, 0.00045, 0.0005, 0.1, 135, 0.0012},
        {1.0, 0.8, 1.0, 0, 0, 0.15, 0.0008, 0.0007, 0.15, 135, 0.002},
        {0.6, 0.8, 1.0, 0, 0.15, 0, 0, 0, 0, 0, 0},
        {0.6, 0.8, 1.0, 0, 0.15, 0.11, 0.00075, 0.0005, 0.1, 135, 0.0012},
        {0.6, 0.8, 1.0, 0, 0.15, 0.15, 0.001, 0.007, 0.15, 135, 0.002},
        {0.6, 0.0, 1.0, 0, 0.15, 0.15, 0.001, 0.007, 0.15, 135, 0.002},
    }};

const std::array<double, zphVideoViewController::kOverscanPresets> zphVideoViewController::kOverscanTable = {
    0.0, 0.5, 0.85, 1.0, 0.35};

namespace {

struct SliderSpec {
    const char *title;
    double minimum, maximum;
};
// Ranges in kKeys order.
constexpr SliderSpec kSpecs[zphVideoViewController::kValues] = {
    {"Interlace", 0, 1},        {"Saturation", 0, 2},       {"Contrast", 0, 2},       {"Brightness", -1, 1},
    {"Scanlines", 0, 1},        {"Noise", 0, 0.5},          {"Offset", 0, 0.005},     {"Ghost offset", 0, 0.01},
    {"Ghost intensity", 0, 0.5}, {"Ghost angle", 0, 360},    {"Blur", 0, 0.005}};

}  // namespace

zphVideoViewController::zphVideoViewController(QObject *parent)
    : zphTransitionViewController("zphVideoViewController", parent) {
    QWidget *root = rootWidget();
    root->setObjectName("zphVideoViewController");
    zphPanelFrame frame(root, "videoIcon");
    setPlaceHolder(frame.placeHolder);
    backgroundView = frame.background;
    videoIcon = frame.icon;
    scrollView = frame.scrollView;

    presetButton = new QComboBox(frame.controls);
    presetButton->setObjectName("presetButton");
    const char *titles[] = {"Clean", "Soft", "Worn", "Scanlines", "Scanlines soft", "Scanlines worn", "Monochrome"};
    for (uint32_t t = 0; t < kPresets; ++t) zphAddTagged(presetButton, titles[t], t);
    zphAddTagged(presetButton, "Custom", kCustom);
    frame.addRow("Picture", presetButton);

    // The colour group carries its pictures beside the sliders.
    auto icon = [&](const char *name) {
        auto *v = new zphImageView(frame.controls);
        v->setObjectName(name);
        v->setImage(zphImageNamed(name));
        v->setFixedSize(20, 20);
        return v;
    };
    colorIcon = icon("colorIcon");
    contrastIcon = icon("contrastIcon");
    brightnessIcon = icon("brightnessIcon");
    for (size_t i = 0; i < kValues; ++i) {
        sliders[i] = frame.addSlider(kKeys[i], kSpecs[i].title, kSpecs[i].minimum, kSpecs[i].maximum);
        connect(sliders[i], &zphDoubleSlider::doubleValueChanged, this, [this] { assignValues(); });
    }
    frame.grid->addWidget(colorIcon, frame.grid->rowCount() - 10, 2);
    frame.grid->addWidget(contrastIcon, frame.grid->rowCount() - 9, 2);
    frame.grid->addWidget(brightnessIcon, frame.grid->rowCount() - 8, 2);
    interlaced = sliders[0], saturation = sliders[1], contrast = sliders[2], brightness = sliders[3];
    scanlines = sliders[4], noise = sliders[5], offset = sliders[6], ghostOffset = sliders[7];
    ghostIntensity = sliders[8], ghostAngle = sliders[9], blur = sliders[10];

    // The overscan popover: its preset popup and three sliders.
    // (Plain variables rather than a structured binding, which the lambda
    // below could not capture in C++20.)
    const zphPanelFrame::PopoverRow row = frame.addPopoverRow("Border", "Overscan...", "overscan");
    overscanButton = row.button;
    QWidget *const pop = row.content;
    QGridLayout *const grid = row.grid;
    overscanPreset = new QComboBox(pop);
    overscanPreset->setObjectName("overscanPreset");
    const char *overscanTitles[] = {"Whole border", "Half border", "Thin border", "No border", "Normal"};
    for (uint32_t t = 0; t < kOverscanPresets; ++t) zphAddTagged(overscanPreset, overscanTitles[t], t);
    zphAddTagged(overscanPreset, "Custom", kOverscanCustom);
    grid->addWidget(new QLabel("Overscan"), 0, 0);
    grid->addWidget(overscanPreset, 0, 1);
    auto addOv = [&](const char *name, const char *title, double lo, double hi) {
        auto *s = new zphDoubleSlider(Qt::Horizontal, pop);
        s->setObjectName(name);
        s->setDoubleRange(lo, hi);
        s->setMinimumWidth(180);
        const int r = grid->rowCount();
        grid->addWidget(new QLabel(title), r, 0);
        grid->addWidget(s, r, 1);
        connect(s, &zphDoubleSlider::doubleValueChanged, this, [this] { onOverscanChange(); });
        return s;
    };
    ovSize = addOv("ovSize", "Amount", 0, 1);
    ovH = addOv("ovH", "Horizontal", -1, 1);
    ovV = addOv("ovV", "Vertical", -1, 1);
    overscanPop = new zphPopover(pop, root);
    overscanPop->setKeepClearOf(placeHolder());
    frame.finish();

    connect(presetButton, &QComboBox::activated, this, [this] { onChange(); });
    connect(overscanPreset, &QComboBox::activated, this, [this] { onOverscanPreset(); });
    connect(overscanButton, &QPushButton::clicked, this, [this] { onOverscan(); });

    zphSelectTag(presetButton, 0, kCustom);
    onChange();
    zphSelectTag(overscanPreset, 0, kOverscanCustom);
    onOverscanPreset();
}

zphVideoViewController::~zphVideoViewController() { delete overscanPop; }

void zphVideoViewController::setEmulationView(zphMainView *view) {
    emulationView_ = view;
    assignValues();
}

void zphVideoViewController::setRow(uint32_t preset) {
    for (size_t i = 0; i < kValues; ++i) sliders[i]->setDoubleValue(kPresetTable[preset][i]);
}

void zphVideoViewController::onChange() {
    const uint32_t tag = zphSelectedTag(presetButton);
    if (tag >= kPresets) {
        enabled(true);
        return;
    }
    setRow(tag);
    assignValues();
    enabled(false);
}

void zphVideoViewController::onOverscanPreset() {
    const uint32_t tag = zphSelectedTag(overscanPreset);
    if (tag >= kOverscanPresets) {
        overscanEnable(true);
        return;
    }
    ovH->setDoubleValue(0);
    ovV->setDoubleValue(0);
    ovSize->setDoubleValue(kOverscanTable[tag]);
    onOverscanChange();
    overscanEnable(false);
}

void zphVideoViewController::assignValues() {
    zphMainView *v = emulationView_;
    if (!v) return;
    v->setSaturation(saturation->doubleValue());
    v->setContrast(contrast->doubleValue());
    v->setBrightness(brightness->doubleValue());
    v->setScanlines(scanlines->doubleValue());
    v->setNoise(noise->doubleValue());
    v->setOffset(offset->doubleValue());
    v->setInterlaced(interlaced->doubleValue());
    v->setGhostOffset(ghostOffset->doubleValue());
    v->setGhostIntensity(ghostIntensity->doubleValue());
    v->setGhostAngle(ghostAngle->doubleValue());
    v->setBlur(blur->doubleValue());
    onOverscanChange();
}

void zphVideoViewController::onOverscanChange() {
    zphMainView *v = emulationView_;
    if (!v) return;
    v->setOverscan(ovSize->doubleValue());
    v->setOverscanH(ovH->doubleValue());
    v->setOverscanV(ovV->doubleValue());
}

void zphVideoViewController::onOverscan() { overscanPop->showRelativeTo(overscanButton, zphPopover::Edge::maxX); }

void zphVideoViewController::enabled(bool on) {
    for (zphDoubleSlider *s : sliders) s->setEnabled(on);
}

void zphVideoViewController::overscanEnable(bool on) {
    for (zphDoubleSlider *s : {ovSize, ovH, ovV}) s->setEnabled(on);
}

nlohmann::json zphVideoViewController::saveConfig() const {
    nlohmann::json config = nlohmann::json::object();
    const uint32_t preset = zphSelectedTag(presetButton);
    config["preset"] = preset;
    if (preset >= kPresets)
        for (size_t i = 0; i < kValues; ++i) config[kKeys[i]] = sliders[i]->doubleValue();
    const uint32_t ov = zphSelectedTag(overscanPreset);
    config["overscanPreset"] = ov;
    if (ov >= kOverscanPresets) {
        config["overscan"] = ovSize->doubleValue();
        config["overscanH"] = ovH->doubleValue();
        config["overscanV"] = ovV->doubleValue();
    }
    return config;
}

void zphVideoViewController::loadConfig(const nlohmann::json &config) {
    const uint32_t preset = zphJsonTag(config, "preset");
    zphSelectTag(presetButton, preset, kCustom);
    onChange();
    if (preset >= kPresets)
        for (size_t i = 0; i < kValues; ++i) sliders[i]->setDoubleValue(zphJsonDouble(config, kKeys[i]));
    const uint32_t ov = zphJsonTag(config, "overscanPreset");
    zphSelectTag(overscanPreset, ov, kOverscanCustom);
    onOverscanPreset();
    if (ov >= kOverscanPresets) {
        ovSize->setDoubleValue(zphJsonDouble(config, "overscan"));
        ovH->setDoubleValue(zphJsonDouble(config, "overscanH"));
        ovV->setDoubleValue(zphJsonDouble(config, "overscanV"));
    }
    assignValues();
}

QAbstractAnimation *zphVideoViewController::animateIn() { return zphPanelFade({videoIcon, scrollView}, 1.0); }

QAbstractAnimation *zphVideoViewController::animateOut() { return zphPanelFade({videoIcon, scrollView}, 0.0); }
