#include "zphPlus2DatacorderView.h"

#include <QAbstractButton>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include <cmath>

#include "platform/ui/zphImageNamed.h"
#include "kit/zphNSColors.h"
#include "zphSound.h"
#include "platform/ui/zphResponder.h"

// The decoder's observer: forwards the machine's reports to the view on
// the view's thread, and nothing once the view is gone.
class zphDeckLink : public zphCassetteViewProtocol {
public:
    explicit zphDeckLink(zphPlus2DatacorderView *view) : view(view) {}
    void onStop(void *) override {
        post([](zphPlus2DatacorderView *v) { v->onStop(); });
    }
    void setDelta(double progress) override {
        post([progress](zphPlus2DatacorderView *v) { v->setDelta(progress); });
    }
    void setBlock(uint32_t index) override {
        post([index](zphPlus2DatacorderView *v) { v->setBlock(index); });
    }

private:
    void post(std::function<void(zphPlus2DatacorderView *)> f) {
        QPointer<zphPlus2DatacorderView> v = view;
        if (!v) return;
        if (QThread::currentThread() == v->thread()) {
            f(v);
            return;
        }
        QMetaObject::invokeMethod(
            v, [v, f] { if (v) f(v); }, Qt::QueuedConnection);
    }
    QPointer<zphPlus2DatacorderView> view;
};

namespace {

constexpr double kReelScale = 1.841269841269841e-8;  // 58 points per 15 minutes of tape
constexpr double kHub = 36;

void release(QAbstractButton *b) {
    if (b) b->setChecked(false);
}

}  // namespace

zphDeckSkin zphPlus2DatacorderView::plus2Skin() {
    return {"chasis+2",           "chasisDoor+2",          {0, 0, 456, 481},      {89, 167, 321, 200},
            {91.5, 166.5, 313, 198}, {136, 331, 210, 14}, {136, 317, 260, 14}, {183, 277}, {312, 277}};
}

zphDeckSkin zphPlus2DatacorderView::recorderSkin() {
    return {"chasisRecorder",     "chasisDoorRecorder",    {0, 0, 431, 730},      {48, 183, 321, 194},
            {50.5, 178.5, 313, 198}, {100, 343, 210, 14}, {100, 329, 210, 14}, {142, 289}, {271, 289}};
}

zphDeckSkin zphPlus2DatacorderView::plus2WideSkin() {
    return {"chasis+2.2",           "chasisDoor+2.2",        {0, 0, 1238, 493}, {845.8, 187.7, 333.1, 195.8},
            {854.5, 183.5, 313, 198}, {899, 348, 210, 14}, {899, 334, 260, 14}, {946, 294}, {1075, 294}};
}

zphDeckSkin zphPlus2DatacorderView::plus2ASkin() {
    zphDeckSkin s = plus2WideSkin();
    s.chasisImage = "chasis+2A.2";
    s.chasisDoorImage = "chasisDoor+2A.2";
    return s;
}

zphPlus2DatacorderView::zphPlus2DatacorderView(const zphDeckSkin &skin, QWidget *parent)
    : QWidget(parent),
      buttonS(zphSound::named("Cassette sounds/Button")),
      ejectS(zphSound::named("Cassette sounds/Eject")),
      playingS(zphSound::named("Cassette sounds/Playing")),
      rewS(zphSound::named("Cassette sounds/Rew")),
      releaseS(zphSound::named(kReleaseSound)),
      skin_(skin),
      link_(std::make_shared<zphDeckLink>(this)) {
    chasis = zphImageNamed(skin.chasisImage);
    door = zphImageNamed(skin.chasisDoorImage);
    cassette = zphImageNamed("TZXCassette");
    wheel = zphImageNamed("cassetteWheel");
    spin = new QTimer(this);
    spin->setInterval(20);
    connect(spin, &QTimer::timeout, this, [this] {
        angle = std::fmod(angle + speed * 0.02, 360.0);
        update();
    });
    setAttribute(Qt::WA_TranslucentBackground);
    hideCassette();
}

zphPlus2DatacorderView::~zphPlus2DatacorderView() = default;

std::shared_ptr<zphCassetteViewProtocol> zphPlus2DatacorderView::link() const { return link_; }

QSize zphPlus2DatacorderView::sizeHint() const {
    return skin_.chasisFrame.size().toSize();
}

// ---- transport ----

void zphPlus2DatacorderView::startMotor(zphSound &sound, double degreesPerSecond) {
    buttonS.play();
    sound.loop();
    speed = degreesPerSecond;
    spin->start();
}

void zphPlus2DatacorderView::onStop() {
    if (state_ == stopped) return;
    release(playButton);
    release(recButton);
    playingS.stop();
    rewS.stop();
    spin->stop();  // the wheels keep the angle they have
    speed = 0;
    releaseS.play();
    if (const auto d = decoder_) {
        bool ended = false;
        {
            std::lock_guard<std::recursive_mutex> g(d->monitor);
            if (d->decoder()->recording) {
                d->decoder()->recording = false;
                d->endRec();
                ended = true;
            }
            d->decoder()->running = false;
        }
        if (ended) {
            setDecoder(d);
            setLength(d->length());
            listChanged();
        }
    }
    zphSendAction("onWarpOff:", this, this);
    state_ = stopped;
    update();
}

void zphPlus2DatacorderView::onPlay(QAbstractButton *) {
    if (state_ != stopped) {
        onStop();
        return;
    }
    startMotor(playingS, -180.0);
    if (const auto d = decoder_) {
        std::lock_guard<std::recursive_mutex> g(d->monitor);
        d->decoder()->running = true;
    }
    state_ = playing;
}

void zphPlus2DatacorderView::onRec(QAbstractButton *sender) {
    if (state_ != stopped) {
        onStop();
        return;
    }
    if (decoder_ && decoder_->writeProtected()) {
        release(sender);
        releaseS.play();
        return;
    }
    startMotor(playingS, -180.0);
    if (const auto d = decoder_) {
        std::lock_guard<std::recursive_mutex> g(d->monitor);
        d->startRec();
    }
    state_ = recording;
}

void zphPlus2DatacorderView::timedStop(int ms, QAbstractButton *sender) {
    QPointer<QAbstractButton> key = sender;
    QTimer::singleShot(ms, this, [this, key] {
        onStop();
        release(key);
        refreshAfterMove();
    });
}

void zphPlus2DatacorderView::refreshAfterMove() {
    const auto d = decoder_;
    if (!d) return;
    const zphTapeDecoderProtocolS *p = d->decoder();
    setBlock(p->blockIndex);
    setDelta(p->totalTStates ? double(p->currentT) / double(p->totalTStates) : 0.0);
}

void zphPlus2DatacorderView::onRew(QAbstractButton *sender) {
    if (state_ != stopped) {
        onStop();
        release(sender);
        return;
    }
    const auto d = decoder_;
    if (!d || d->decoder()->blockIndex == 0) {
        release(sender);
        releaseS.play();
        return;
    }
    {
        std::lock_guard<std::recursive_mutex> g(d->monitor);
        d->go(prevBlock(d->decoder()->blockIndex));
    }
    startMotor(rewS, 900.0);
    state_ = rewinding;
    timedStop(250, sender);
}

void zphPlus2DatacorderView::onFwd(QAbstractButton *sender) {
    if (state_ != stopped) {
        onStop();
        release(sender);
        return;
    }
    const auto d = decoder_;
    if (!d || d->decoder()->blockIndex >= d->decoder()->numberOfBlocks) {
        release(sender);
        releaseS.play();
        return;
    }
    {
        std::lock_guard<std::recursive_mutex> g(d->monitor);
        d->go(nextBlock(d->decoder()->blockIndex));
    }
    startMotor(rewS, -900.0);
    state_ = winding;
    timedStop(250, sender);
}

void zphPlus2DatacorderView::onEject(QAbstractButton *sender) {
    release(sender);
    onStop();
}

void zphPlus2DatacorderView::go(uint32_t n) {
    if (state_ != stopped) {
        onStop();
        return;
    }
    const auto d = decoder_;
    if (!d) {
        releaseS.play();
        return;
    }
    uint32_t before;
    {
        std::lock_guard<std::recursive_mutex> g(d->monitor);
        before = d->decoder()->blockIndex;
        d->go(n);
    }
    startMotor(rewS, n < before ? 900.0 : -900.0);
    state_ = winding;
    timedStop(1000, nullptr);
}

uint32_t zphPlus2DatacorderView::nextBlock(uint32_t n) const {
    if (blocks.empty()) return 0;
    for (const auto &b : blocks)
        if (b.index > n) return b.index;
    return blocks.back().index;
}

uint32_t zphPlus2DatacorderView::prevBlock(uint32_t n) const {
    const size_t L = blocks.size();
    if (L == 0) return 0;
    for (size_t k = 0; k < L; ++k)
        if (blocks[k].index > n) return k < 2 ? 0 : blocks[k - 2].index;
    return L >= 2 ? blocks[L - 2].index : 0;
}

// ---- tape and display ----

void zphPlus2DatacorderView::setDecoder(std::shared_ptr<zphTapeDecoderProtocol> decoder) {
    decoder_ = std::move(decoder);
    if (decoder_) {
        const QPixmap image = zphImageNamed(QString::fromStdString(decoder_->image()));
        cassette = image.isNull() ? zphImageNamed("TZXCassette") : image;
        showCassette();
        blocks = decoder_->tapeBlocksDescription();
    } else {
        blocks.clear();
    }
    update();
}

double zphPlus2DatacorderView::reelDiameter(double tstates) {
    const double s = tstates * kReelScale;
    return s < 58 ? 72 + s : 130;
}

void zphPlus2DatacorderView::setLength(double tstates) {
    length_ = reelDiameter(tstates);
    update();
}

void zphPlus2DatacorderView::setDelta(double delta) {
    delta_ = delta;
    update();
}

QString zphPlus2DatacorderView::shownBlockName(const std::string &name, const QString &number) {
    QString text = QString::fromStdString(name);
    if (text == "End of tape") return text;
    static const QRegularExpression ownNumber("^\\s*\\d+\\s*:\\s*");
    text.remove(ownNumber);
    return number + ": " + text;
}

void zphPlus2DatacorderView::setBlock(uint32_t n) {
    int row = 0;
    for (const auto &b : blocks) {
        ++row;
        if (b.index <= n) setBlockTitle(shownBlockName(b.name, QString::number(row)));
    }
}

void zphPlus2DatacorderView::setCassetteTitle(const QString &title) {
    cassetteTitle_ = title;
    update();
}

void zphPlus2DatacorderView::setBlockTitle(const QString &title) {
    blockTitle_ = title;
    update();
}

void zphPlus2DatacorderView::showCassette() {
    cassetteShown_ = true;
    update();
}

void zphPlus2DatacorderView::hideCassette() {
    cassetteShown_ = false;
    update();
}

void zphPlus2DatacorderView::makeEjectSound() { ejectS.play(); }

void zphPlus2DatacorderView::onChangeWriteProtection(bool on) {
    if (decoder_) decoder_->setWriteProtected(on);
}

void zphPlus2DatacorderView::deleteBlock(const zphTapeBlockDescription &item, uint32_t &min, uint32_t &max) {
    min = std::min(min, item.index);
    max = std::max(max, item.index);
    for (const auto &c : item.childs) deleteBlock(c, min, max);
}

bool zphPlus2DatacorderView::onDelete(const zphTapeBlockDescription &item) {
    const auto d = decoder_;
    if (!d) return false;
    if (d->writeProtected()) {
        zphSound::named("Funk").play();
        return false;
    }
    // The player walks the block list on every frame while it moves.
    if (state_ != stopped) {
        zphSound::named("Funk").play();
        return false;
    }
    if (item.name == "End of tape") return false;
    uint32_t min = 0xFFFFFFFF, max = 0;
    deleteBlock(item, min, max);
    {
        std::lock_guard<std::recursive_mutex> g(d->monitor);
        if (d->decoder()->running || d->decoder()->recording) {
            zphSound::named("Funk").play();
            return false;
        }
        const uint32_t count = d->decoder()->numberOfBlocks;
        if (count == 0) return false;
        d->removeFromBlock(min, std::min(max, count - 1));
        d->saveFile();
    }
    setDecoder(d);
    setLength(d->length());
    listChanged();
    return true;
}

void zphPlus2DatacorderView::listChanged() {
    if (onListChanged) onListChanged();
}

void zphPlus2DatacorderView::animateIn() {
    opacity_ = 1;
    update();
}

void zphPlus2DatacorderView::animateOut() {
    opacity_ = 0;
    update();
}

// ---- drawing ----

QRectF zphPlus2DatacorderView::toQt(const QRectF &r) const {
    return {r.x(), skin_.chasisFrame.height() - r.y() - r.height(), r.width(), r.height()};
}

QPointF zphPlus2DatacorderView::toQt(const QPointF &p) const {
    return {p.x(), skin_.chasisFrame.height() - p.y()};
}

void zphPlus2DatacorderView::drawReel(QPainter &p, QPointF centre, double fraction) const {
    if (std::isnan(delta_)) return;
    const double a = length_ / 2 - kHub;
    const double r = kHub + a * fraction;
    QPainterPath ring;
    ring.setFillRule(Qt::OddEvenFill);
    ring.addEllipse(centre, r, r);
    ring.addEllipse(centre, kHub, kHub);
    p.fillPath(ring, QColor::fromRgbF(0.23f, 0.13f, 0.0f, 1.0f));
}

void zphPlus2DatacorderView::paintEvent(QPaintEvent *) {
    if (opacity_ <= 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setOpacity(opacity_);
    p.setTransform(pictureTransform());

    p.drawPixmap(toQt(skin_.chasisFrame), chasis, QRectF(chasis.rect()));
    const QPointF c1 = toQt(skin_.wheel1Point), c2 = toQt(skin_.wheel2Point);
    if (cassetteShown_) {
        drawReel(p, c1, 1 - delta_);
        drawReel(p, c2, delta_);
        for (const QPointF &c : {c1, c2}) {
            p.save();
            p.translate(c);
            p.rotate(angle);
            p.drawPixmap(QRectF(-43, -43, 86, 86), wheel, QRectF(wheel.rect()));
            p.restore();
        }
        p.drawPixmap(toQt(skin_.cassetteFrame), cassette, QRectF(cassette.rect()));
    }
    p.drawPixmap(toQt(skin_.chasisDoorFrame), door, QRectF(door.rect()));
    if (cassetteShown_) {
        // Each text on a strip of label paper, so that it reads also where
        // the label's frame lies over the cassette's dark window.
        const QFont font = labelFont();
        p.setFont(font);
        const QFontMetrics fm(font);
        for (const auto &[block, text] : {std::pair{false, cassetteTitle_}, std::pair{true, blockTitle_}}) {
            if (text.isEmpty()) continue;
            const QRectF r = labelStrip(block);
            const QString shown = fm.elidedText(text, Qt::ElideRight, int(r.width()) - 4);
            p.setPen(Qt::NoPen);
            p.setBrush(labelPaper());
            p.drawRoundedRect(QRectF(r.left(), r.top(), std::min(r.width(), fm.horizontalAdvance(shown) + 6.0), r.height()),
                              2, 2);
            p.setPen(zphNSColors::navy());
            p.drawText(r.adjusted(3, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, shown);
        }
    }
}

QFont zphPlus2DatacorderView::labelFont() const {
    constexpr double kLeastScreenPixels = 10;
    const double scale = pictureTransform().m11();
    QFont font("AmericanTypewriter");
    font.setPixelSize(int(std::ceil(std::max(12.0, scale > 0 ? kLeastScreenPixels / scale : 12.0))));
    return font;
}

QColor zphPlus2DatacorderView::labelPaper() { return QColor(0xf4, 0xf0, 0xe2); }

QTransform zphPlus2DatacorderView::pictureTransform() const {
    const QSizeF size = skin_.chasisFrame.size();
    const double scale = std::min(width() / size.width(), height() / size.height());
    QTransform t;
    t.translate((width() - size.width() * scale) / 2, (height() - size.height() * scale) / 2);
    t.scale(scale, scale);
    return t;
}

QRectF zphPlus2DatacorderView::labelStrip(bool block) const {
    const QRectF name = toQt(skin_.cassetteNameFrame), line = toQt(skin_.blockNameFrame);
    const double h = std::max(name.height(), QFontMetrics(labelFont()).height() + 2.0);
    const QRectF nameStrip(name.left(), name.top(), name.width(), h);
    if (!block) return nameStrip;
    return QRectF(line.left(), std::max(line.top(), nameStrip.bottom()), line.width(), h);
}

QRectF zphPlus2DatacorderView::cassetteNameRect() const { return pictureTransform().mapRect(labelStrip(false)); }

QRectF zphPlus2DatacorderView::blockNameRect() const { return pictureTransform().mapRect(labelStrip(true)); }
