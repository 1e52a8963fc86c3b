// The tape deck the user operates: a picture of a cassette deck (the +2's
// datacorder, the wide +2 and +2A ones, or an external recorder) with the
// cassette, two spinning wheels, reels that follow the tape's position, the
// tape's and the current block's names, and the keys' and motor's sounds.
// It holds the transport (stop, play, record, rewind, fast-forward, jump to
// a block), drives the tape decoder's player record under the decoder's
// monitor, hears from the machine's frame through zphCassetteViewProtocol,
// and serves the browser's block list, from which blocks are deleted.
//
//   auto *deck = new zphPlus2DatacorderView(zphPlus2DatacorderView::plus2ASkin());
//   deck->setDecoder(tape);  tape->setCassetteView(deck->link());
//   deck->onPlay();          // state 1, "Playing" loops, the wheels turn
//
// Main thread. The link's calls may come from any thread; they are posted.
#pragma once

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QTransform>
#include <QPointer>
#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "media/tape/zphTapeDecoderProtocol.h"

class QTimer;
class zphDeckLink;
class zphSound;

// Pictures and geometry of one deck, in points, origin at the bottom left.
struct zphDeckSkin {
    QString chasisImage, chasisDoorImage;
    QRectF chasisFrame, chasisDoorFrame, cassetteFrame, cassetteNameFrame, blockNameFrame;
    QPointF wheel1Point, wheel2Point;
};

class zphPlus2DatacorderView : public QWidget {
    Q_OBJECT

public:
    enum State : uint32_t { stopped = 0, playing = 1, rewinding = 2, winding = 3, recording = 4 };
    // A refused key's sound.
    static constexpr const char *kReleaseSound = "Cassette sounds/Release";

    static zphDeckSkin plus2Skin();
    static zphDeckSkin recorderSkin();
    static zphDeckSkin plus2WideSkin();
    static zphDeckSkin plus2ASkin();

    explicit zphPlus2DatacorderView(const zphDeckSkin &skin, QWidget *parent = nullptr);
    ~zphPlus2DatacorderView() override;

    // Transport. The sender, when given, is the key pressed (released by
    // refusals and timed stops).
    void onPlay(QAbstractButton *sender = nullptr);
    void onRec(QAbstractButton *sender = nullptr);
    void onStop();
    void onRew(QAbstractButton *sender = nullptr);
    void onFwd(QAbstractButton *sender = nullptr);
    void onEject(QAbstractButton *sender = nullptr);
    void go(uint32_t block);
    uint32_t nextBlock(uint32_t n) const;
    uint32_t prevBlock(uint32_t n) const;

    // The tape.
    void setDecoder(std::shared_ptr<zphTapeDecoderProtocol> decoder);
    std::shared_ptr<zphTapeDecoderProtocol> decoder() const { return decoder_; }
    const std::vector<zphTapeBlockDescription> &blockDescription() const { return blocks; }
    void setLength(double tstates);
    double length() const { return length_; }
    void setDelta(double delta);
    double delta() const { return delta_; }
    void setBlock(uint32_t n);
    void setCassetteTitle(const QString &title);
    QString cassetteTitle() const { return cassetteTitle_; }
    void setBlockTitle(const QString &title);
    QString blockTitle() const { return blockTitle_; }
    void showCassette();
    void hideCassette();
    void makeEjectSound();
    // With a tape: its write protection becomes `on`.
    void onChangeWriteProtection(bool on);
    // Deletes the row's blocks (and its children's) from the tape and
    // rewrites the file. Refused with "Funk" while protected or while the
    // deck moves; "End of tape" is never deleted.
    // True when blocks went.
    bool onDelete(const zphTapeBlockDescription &item);

    uint32_t state() const { return state_; }
    const zphDeckSkin &skin() const { return skin_; }
    void setPlayButton(QAbstractButton *b) { playButton = b; }
    void setRecButton(QAbstractButton *b) { recButton = b; }
    // Called after the block list changed (the browser reloads).
    void setOnListChanged(std::function<void()> f) { onListChanged = std::move(f); }
    // The object the decoder keeps as its cassette view.
    std::shared_ptr<zphCassetteViewProtocol> link() const;
    // Wheel angles in degrees (for the tests).
    double wheelAngle() const { return angle; }

    void animateIn();
    void animateOut();
    double opacity() const { return opacity_; }

    static double reelDiameter(double tstates);
    // The text of a block row as the browser shows it: the row's number as
    // the user counts the rows ("3", or "3.2" inside the third row's group)
    // before the decoder's text, whose own number (the block's place among
    // all the tape's blocks, hidden ones too) is dropped. "End of tape"
    // has no number.
    static QString shownBlockName(const std::string &name, const QString &number);
    // Where the two label texts are drawn, in the view's coordinates, and
    // the paper they are drawn on.
    QRectF cassetteNameRect() const;
    QRectF blockNameRect() const;
    static QColor labelPaper();
    // The smallest and largest block index of a row and all its children.
    static void deleteBlock(const zphTapeBlockDescription &item, uint32_t &min, uint32_t &max);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void startMotor(zphSound &sound, double degreesPerSecond);
    void timedStop(int ms, QAbstractButton *sender);
    void refreshAfterMove();
    void listChanged();
    QRectF toQt(const QRectF &r) const;
    QPointF toQt(const QPointF &p) const;
    // The picture's coordinates to the view's (the picture scaled to fit,
    // centred), and the labels' font in the picture's coordinates: large
    // enough to read on the screen however small the deck is drawn.
    QTransform pictureTransform() const;
    QFont labelFont() const;
    // A label text's strip in the picture's coordinates (the cassette's
    // name, or the block line just below it): as tall as the font needs.
    QRectF labelStrip(bool block) const;
    void drawReel(class QPainter &p, QPointF centre, double fraction) const;

    // Key press, eject, the motor while playing or recording and while
    // winding, key release.
    zphSound &buttonS, &ejectS, &playingS, &rewS, &releaseS;
    zphDeckSkin skin_;
    QPixmap chasis, door, cassette, wheel;
    std::shared_ptr<zphTapeDecoderProtocol> decoder_;
    std::vector<zphTapeBlockDescription> blocks;
    uint32_t state_ = stopped;
    double delta_ = 0, length_ = 72, angle = 0, speed = 0, opacity_ = 1;
    QString cassetteTitle_, blockTitle_;
    bool cassetteShown_ = false;
    QPointer<QAbstractButton> playButton, recButton;
    QTimer *spin = nullptr;
    std::function<void()> onListChanged;
    std::shared_ptr<zphDeckLink> link_;
};
