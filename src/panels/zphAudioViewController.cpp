#include "zphAudioViewController.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

#include <cmath>

#include "devices/zphAudioMixer.h"
#include "host/audio/zphAudioEngine.h"
#include "kit/zphAudioLeds.h"
#include "kit/zphDoubleSlider.h"
#include "kit/zphImageView.h"
#include "zphPanelFade.h"
#include "zphPanelKit.h"

namespace {

zphAudioLeds *meter(QWidget *parent, const char *name, double width, double factor, bool horizontal) {
    auto *m = new zphAudioLeds(parent);
    m->setObjectName(name);
    m->setSegmentWidth(width);
    m->setFactor(factor);
    m->setHorizontal(horizontal);
    m->setFixedSize(m->sizeHint());
    return m;
}

double finiteOrZero(double v) { return std::isnan(v) ? 0.0 : v; }

}  // namespace

std::unique_ptr<zphAudioViewController> zphAudioViewController::create(const std::string &layout) {
    if (layout == "zphAudioViewControllerZx128") return std::make_unique<zphAudioViewControllerZx128>();
    return std::make_unique<zphAudioViewController>();
}

zphAudioViewController::zphAudioViewController(QObject *parent)
    : zphAudioViewController("zphAudioViewController", parent) {}

zphAudioViewController::zphAudioViewController(const QString &layout, QObject *parent)
    : zphTransitionViewController(layout, parent) {
    QWidget *root = rootWidget();
    root->setObjectName(layout);
    frame_ = std::make_shared<zphPanelFrame>(root, "soundImage");
    setPlaceHolder(frame_->placeHolder);
    backgroundView = frame_->background;
    soundImage = frame_->icon;
    scrollView = frame_->scrollView;

    volumeSlider = frame_->addSlider("volumeSlider", "Volume", 0, kVolumeMax);
    QGridLayout *grid = frame_->grid;
    // Each cut-off's label above its slider carries the value.
    auto cutOff = [&](const char *label, const char *slider, double lo, double hi, QLabel *&text) {
        text = frame_->addLine(label);
        auto *s = new zphDoubleSlider(Qt::Horizontal, frame_->controls);
        s->setObjectName(slider);
        s->setDoubleRange(lo, hi);
        grid->addWidget(s, grid->rowCount(), 0, 1, 2);
        return s;
    };
    lowPassSlider = cutOff("lowPassLabel", "lowPassSlider", kLowPassMin, kLowPassMax, lowPassLabel);
    highPassSlider = cutOff("highPassLabel", "highPassSlider", kHighPassMin, kHighPassMax, highPassLabel);

    auto *meters = new QWidget(frame_->controls);
    auto *row = new QHBoxLayout(meters);
    row->setContentsMargins(0, 8, 0, 8);
    lMaster = meter(meters, "lMaster", 16, 0.5, false);
    rMaster = meter(meters, "rMaster", 16, 0.5, false);
    row->addStretch();
    row->addWidget(new QLabel("L"));
    row->addWidget(lMaster);
    row->addSpacing(12);
    row->addWidget(rMaster);
    row->addWidget(new QLabel("R"));
    row->addStretch();
    grid->addWidget(meters, grid->rowCount(), 0, 1, 2);
    frame_->finish();

    connect(lowPassSlider, &zphDoubleSlider::doubleValueChanged, this, [this] { onLowPass(); });
    connect(highPassSlider, &zphDoubleSlider::doubleValueChanged, this, [this] { onHighPass(); });
    connect(volumeSlider, &zphDoubleSlider::doubleValueChanged, this, [this] { onVolumen(); });
    // A new panel's values until a dictionary comes.
    volumeSlider->setDoubleValue(1);
    lowPassSlider->setDoubleValue(6000);
    highPassSlider->setDoubleValue(20);
    onLowPass();
    onHighPass();
}

void zphAudioViewController::setEngine(const std::shared_ptr<zphAudioEngine> &engine) {
    engine_ = engine;
    onLowPass();
    onHighPass();
}

void zphAudioViewController::setMixer(zphAudioMixerS *mixer) {
    mixer_ = mixer;
    performConfig(saveConfig());
}

void zphAudioViewController::onLowPass() {
    const double hz = lowPassSlider->doubleValue();
    if (const auto engine = engine_.lock()) engine->setLowPassFilter(hz);
    lowPassLabel->setText(QString::asprintf("Low Pass Filter: %.f Hz", hz));
}

void zphAudioViewController::onHighPass() {
    const double hz = highPassSlider->doubleValue();
    if (const auto engine = engine_.lock()) engine->setHighPassFilter(hz);
    highPassLabel->setText(QString::asprintf("High Pass Filter: %.f Hz", hz));
}

void zphAudioViewController::onVolumen() {
    if (mixer_) mixer_->volume.store(volumeSlider->doubleValue());
}

nlohmann::json zphAudioViewController::saveConfig() const {
    return {{"highPass", highPassSlider->doubleValue()},
            {"lowPass", lowPassSlider->doubleValue()},
            {"volume", volumeSlider->doubleValue()}};
}

void zphAudioViewController::loadConfig(const nlohmann::json &config) {
    configL = config;
    performConfig(config);
}

void zphAudioViewController::performConfig(const nlohmann::json &config) {
    // Sliders clamp: a cut-off of 0 (or none) reaches the filter as the
    // slider's minimum.
    highPassSlider->setDoubleValue(zphJsonDouble(config, "highPass"));
    lowPassSlider->setDoubleValue(zphJsonDouble(config, "lowPass"));
    volumeSlider->setDoubleValue(zphJsonDouble(config, "volume"));
    onVolumen();
    onLowPass();
    onHighPass();
}

void zphAudioViewController::setLevels() {
    if (!mixer_) return;
    ll = finiteOrZero(mixer_->l.load() * 0.5);
    rl = finiteOrZero(mixer_->r.load() * 0.5);
    const double volume = mixer_->volume.load();
    lMaster->setValue(ll * volume);
    rMaster->setValue(rl * volume);
}

QAbstractAnimation *zphAudioViewController::animateIn() { return zphPanelFade({soundImage, scrollView}, 1.0); }

QAbstractAnimation *zphAudioViewController::animateOut() { return zphPanelFade({soundImage, scrollView}, 0.0); }

// ---- the AY models ----

const std::array<std::array<double, zphAudioViewControllerZx128::kChannels>, zphAudioViewControllerZx128::kPresets>
    zphAudioViewControllerZx128::kPans = {{
        {0.5, 0.5, 0.5, 0.5},
        {0.5, 0, 0.5, 1},
        {0.5, 0, 1, 0.5},
        {0.5, 0.5, 0, 1},
        {0.5, 1, 0, 0.5},
        {0.5, 0.5, 1, 0},
        {0.5, 1, 0.5, 0},
    }};

const std::array<double, zphAudioViewControllerZx128::kChannels> zphAudioViewControllerZx128::kVolumes = {1.33, 1.0,
                                                                                                       1.0, 1.0};

const std::array<std::array<const char *, 2>, zphAudioViewControllerZx128::kChannels>
    zphAudioViewControllerZx128::kMixerKeys = {{{"bVol", "bPan"}, {"ayAV", "ayAP"}, {"ayBV", "ayBP"}, {"ayCV", "ayCP"}}};

zphAudioViewControllerZx128::zphAudioViewControllerZx128(QObject *parent)
    : zphAudioViewController("zphAudioViewControllerZx128", parent) {
    zphPanelFrame &f = frame();
    presetCombo = new QComboBox(f.controls);
    presetCombo->setObjectName("presetCombo");
    const char *titles[] = {"Mono", "ABC", "ACB", "BAC", "BCA", "CAB", "CBA"};
    for (uint32_t t = 0; t < kPresets; ++t) zphAddTagged(presetCombo, titles[t], t);
    zphAddTagged(presetCombo, "Free", kFree);
    f.addRow("Stereo", presetCombo);
    // The mixer popover: per channel a meter, a volume, a position, a mute.
    const auto [button, pop, grid] = f.addPopoverRow("Channels", "Mixer...", "mixer");
    mixerButton = button;
    const char *names[] = {"beeper", "ayA", "ayB", "ayC"};
    const char *channelTitles[] = {"Beeper", "AY A", "AY B", "AY C"};
    // Per channel, in a column narrow enough for the room beside the
    // picture: its name, meter and mute on one line, then its volume and
    // its place between left and right.
    for (uint32_t c = 0; c < kChannels; ++c) {
        const int r = int(c) * 3;
        leds[c] = meter(pop, (std::string(names[c]) + "Led").c_str(), 12, 0.5, true);
        vols[c] = new zphDoubleSlider(Qt::Horizontal, pop);
        vols[c]->setObjectName(QString(names[c]) + "Vol");
        vols[c]->setDoubleRange(0, kChannelVolumeMax);
        vols[c]->setProperty("tag", c);
        vols[c]->setMinimumWidth(120);
        pans[c] = new zphDoubleSlider(Qt::Horizontal, pop);
        pans[c]->setObjectName(QString(names[c]) + "Pan");
        pans[c]->setDoubleRange(0, 1);
        pans[c]->setProperty("tag", c);
        pans[c]->setMinimumWidth(120);
        mutes[c] = new QToolButton(pop);
        mutes[c]->setObjectName(QString(names[c]) + "Mute");
        mutes[c]->setText("Mute");
        mutes[c]->setCheckable(true);
        mutes[c]->setProperty("tag", c);
        auto *title = new QLabel(channelTitles[c]);
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        auto *head = new QHBoxLayout;
        head->addWidget(title);
        head->addStretch(1);
        head->addWidget(leds[c]);
        head->addSpacing(8);
        head->addWidget(mutes[c]);
        grid->addLayout(head, r, 0, 1, 2);
        grid->addWidget(new QLabel("Volume"), r + 1, 0);
        grid->addWidget(vols[c], r + 1, 1);
        grid->addWidget(new QLabel("Left / Right"), r + 2, 0);
        grid->addWidget(pans[c], r + 2, 1);
        connect(vols[c], &zphDoubleSlider::doubleValueChanged, this, [this, c] { onVolChannel(vols[c]); });
        connect(pans[c], &zphDoubleSlider::doubleValueChanged, this, [this, c] { onPanChannel(pans[c]); });
        connect(mutes[c], &QToolButton::toggled, this, [this, c] { onMute(mutes[c]); });
        leds[c]->setValue(0);
    }
    mixerPop = new zphPopover(pop, rootWidget());
    mixerPop->setKeepClearOf(placeHolder());
    f.finish();

    connect(presetCombo, &QComboBox::activated, this, [this] { onPreset(zphSelectedTag(presetCombo)); });
    connect(mixerButton, &QPushButton::clicked, this, [this] { onMixer(); });
    zphSelectTag(presetCombo, 1, kFree);
    applyPreset(1);
}

zphAudioViewControllerZx128::~zphAudioViewControllerZx128() { delete mixerPop; }

nlohmann::json zphAudioViewControllerZx128::saveConfig() const {
    nlohmann::json config = zphAudioViewController::saveConfig();
    const uint32_t preset = zphSelectedTag(presetCombo);
    config["preset"] = preset;
    if (preset >= kPresets) {
        nlohmann::json m = nlohmann::json::object();
        for (uint32_t c = 0; c < kChannels; ++c) {
            m[kMixerKeys[c][0]] = vols[c]->doubleValue();
            m[kMixerKeys[c][1]] = pans[c]->doubleValue();
        }
        config["mixer"] = m;
    }
    return config;
}

void zphAudioViewControllerZx128::performConfig(const nlohmann::json &config) {
    zphAudioViewController::performConfig(config);
    const uint32_t preset = zphJsonTag(config, "preset");
    zphSelectTag(presetCombo, preset, kFree);
    if (preset >= kPresets) {
        const nlohmann::json m = config.is_object() && config.contains("mixer") ? config["mixer"] : nlohmann::json();
        for (uint32_t c = 0; c < kChannels; ++c) {
            vols[c]->setDoubleValue(zphJsonDouble(m, kMixerKeys[c][0]));
            pans[c]->setDoubleValue(zphJsonDouble(m, kMixerKeys[c][1]));
        }
    }
    applyPreset(preset);
}

void zphAudioViewControllerZx128::applyPreset(uint32_t preset) {
    zphAudioMixerS *m = mixer();
    if (preset < kPresets) {
        for (uint32_t c = 0; c < kChannels; ++c) {
            vols[c]->setDoubleValue(kVolumes[c]);
            pans[c]->setDoubleValue(kPans[preset][c]);
            if (m && c < m->nchannel) {
                m->cVol[c].store(kVolumes[c]);
                m->cPan[c].store(kPans[preset][c]);
            }
        }
    } else if (m) {
        for (uint32_t c = 0; c < kChannels && c < m->nchannel; ++c) {
            m->cVol[c].store(vols[c]->doubleValue());
            m->cPan[c].store(pans[c]->doubleValue());
        }
    }
    const bool free = preset >= kPresets;
    for (uint32_t c = 0; c < kChannels; ++c) {
        vols[c]->setEnabled(free);
        pans[c]->setEnabled(free);
    }
}

void zphAudioViewControllerZx128::onVolChannel(zphDoubleSlider *slider) {
    const uint32_t c = slider->property("tag").toUInt();
    if (zphAudioMixerS *m = mixer(); m && c < m->nchannel) m->cVol[c].store(slider->doubleValue());
}

void zphAudioViewControllerZx128::onPanChannel(zphDoubleSlider *slider) {
    const uint32_t c = slider->property("tag").toUInt();
    if (zphAudioMixerS *m = mixer(); m && c < m->nchannel) m->cPan[c].store(slider->doubleValue());
}

void zphAudioViewControllerZx128::onMute(QToolButton *button) {
    const uint32_t c = button->property("tag").toUInt();
    zphAudioMixerS *m = mixer();
    if (!m || c >= m->nchannel || c >= kChannels) return;
    m->cVol[c].store(button->isChecked() ? 0.0 : vols[c]->doubleValue());
}

void zphAudioViewControllerZx128::onMixer() { mixerPop->showRelativeTo(mixerButton, zphPopover::Edge::maxX); }

void zphAudioViewControllerZx128::setLevels() {
    zphAudioViewController::setLevels();
    zphAudioMixerS *m = mixer();
    if (!m) return;
    for (uint32_t c = 0; c < kChannels; ++c) leds[c]->setValue(c < m->nchannel ? m->cOut[c].load() : 0.0);
}
