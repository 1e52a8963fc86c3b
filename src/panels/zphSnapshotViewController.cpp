#include "zphSnapshotViewController.h"

#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QVBoxLayout>

#include "kit/zphImageView.h"
#include "misc/zphTripleBuffer.h"
#include "platform/ui/zphImageNamed.h"
#include "platform/ui/zphUiTime.h"
#include "spectrum/zphMachineProtocol.h"
#include "zphPanelFade.h"
#include "zphPanelKit.h"
#include "zphSnapshotStore.h"
#include "zphSound.h"

namespace {

constexpr uint32_t kMaxPictureSide = 1024;

bool pictureFits(uint32_t w, uint32_t h, size_t bytes) {
    return w >= 1 && h >= 1 && w <= kMaxPictureSide && h <= kMaxPictureSide && bytes / 4 / w >= h;
}

}  // namespace

QImage zphPictureImage(const zphImage &image) {
    if (!pictureFits(image.width, image.height, image.pixels.size() * 4)) return {};
    return QImage(reinterpret_cast<const uchar *>(image.pixels.data()), int(image.width), int(image.height),
                  QImage::Format_RGBA8888)
        .copy();
}

QImage zphThumbnailImage(const zphSnapshotThumb &thumb) {
    if (!pictureFits(thumb.w, thumb.h, thumb.payload.size())) return {};
    return QImage(thumb.payload.data(), int(thumb.w), int(thumb.h), int(thumb.w) * 4, QImage::Format_RGBA8888).copy();
}

zphSnapshotViewController::zphSnapshotViewController(QObject *parent)
    : zphTransitionViewController("zphSnapshotViewController", parent),
      click_(std::make_unique<zphSound>("Camera sounds/snapshot")) {
    QWidget *root = rootWidget();
    root->setObjectName("zphSnapshotViewController");
    zphPanelFrame frame(root, "photo");
    setPlaceHolder(frame.placeHolder);

    snapButton = new QPushButton(frame.controls);
    snapButton->setObjectName("snapButton");
    snapButton->setCheckable(true);
    snapButton->setIcon(zphImageNamed("snapshotButton"));
    snapButton->setIconSize(QSize(96, 96));
    snapButton->setFlat(true);
    snapButton->setToolTip("Take a snapshot");
    frame.grid->addWidget(snapButton, 0, 0, 1, 2, Qt::AlignHCenter);

    // The strip the pictures fly into; the last one stays in it.
    snaps = new QFrame(frame.controls);
    snaps->setObjectName("snaps");
    static_cast<QFrame *>(snaps)->setFrameShape(QFrame::StyledPanel);
    snaps->setMinimumSize(192, 144);
    auto *strip = new QVBoxLayout(snaps);
    mini = new zphImageView(snaps);
    mini->setObjectName("mini");
    mini->setToolTip("Snapshots");
    strip->addWidget(mini);
    frame.grid->addWidget(snaps, 1, 0, 1, 2);
    auto *hint = new QLabel("Click the picture for the list of snapshots", frame.controls);
    hint->setWordWrap(true);
    frame.grid->addWidget(hint, 2, 0, 1, 2);
    frame.grid->setRowStretch(3, 1);

    connect(snapButton, &QPushButton::clicked, this, [this] { onSnapshot(); });
    mini->onClick = [this](zphImageView *) {
        if (onOpenList) onOpenList();
    };
}

zphSnapshotViewController::~zphSnapshotViewController() { delete overlay_; }

void zphSnapshotViewController::onSnapshot() {
    if (!machine_ || !machine_->running()) {
        snapButton->setChecked(false);
        return;
    }
    if (onEndWarp) onEndWarp();
    click_->playOnce();

    // The picture lies over the shrunken screen, then flies into the strip.
    const QImage picture = zphPictureImage(machine_->tripleBuffer()->snapshot());
    QWidget *window = rootWidget()->window();
    QWidget *holder = placeHolder();
    auto *flying = new QLabel(window);
    flying->setObjectName("flyingSnapshot");
    flying->setScaledContents(true);
    flying->setPixmap(QPixmap::fromImage(picture));
    flying->setGeometry(QRect(holder->mapTo(window, QPoint(0, 0)), holder->size()));
    flying->show();
    flying->raise();
    overlay_ = flying;

    // The snapshot on the work queue, between frames; named and stored back
    // here, so that quick snapshots keep their order and their names.
    ++pending_;
    QPointer<zphSnapshotViewController> self(this);
    const std::shared_ptr<zphMachineProtocol> machine = machine_;
    auto take = [self, machine] {
        std::shared_ptr<zphMachineSnapshot> snap;
        {
            std::lock_guard<std::recursive_mutex> lock(machine->monitor);
            snap = std::make_shared<zphMachineSnapshot>(machine->createFastSnapshot());
        }
        QMetaObject::invokeMethod(
            qApp,
            [self, snap] {
                if (!self) return;
                --self->pending_;
                std::string name, error;
                if (self->store_) {
                    name = self->store_->snapshotPath("snapshot");
                    if (!self->store_->saveSnapshot(*snap, name, &error)) name.clear();
                } else {
                    error = "No document to store the snapshot in.";
                }
                if (self->onStored) self->onStored(name, error);
            },
            Qt::QueuedConnection);
    };
    if (const zphExecutor queue = machine_->queue()) queue(take);
    else take();

    auto *effect = new QGraphicsOpacityEffect(flying);
    flying->setGraphicsEffect(effect);
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.84, 0.17), QPointF(0.85, 0.18), QPointF(1, 1));
    auto *group = new QParallelAnimationGroup(flying);
    auto *fade = new QPropertyAnimation(effect, "opacity");
    fade->setDuration(zphUiMs(0.5));
    fade->setEndValue(0.0);
    fade->setEasingCurve(curve);
    auto *move = new QPropertyAnimation(flying, "geometry");
    move->setDuration(zphUiMs(0.5));
    move->setEndValue(QRect(snaps->mapTo(window, QPoint(0, 0)), snaps->size()));
    move->setEasingCurve(curve);
    group->addAnimation(fade);
    group->addAnimation(move);
    connect(group, &QAbstractAnimation::finished, this, [this, flying, picture] {
        snapButton->setChecked(false);
        mini->setImage(QPixmap::fromImage(picture));
        flying->deleteLater();
    });
    group->start();
}

QAbstractAnimation *zphSnapshotViewController::animateIn() { return zphPanelFade({snapButton, snaps}, 1.0); }

QAbstractAnimation *zphSnapshotViewController::animateOut() { return zphPanelFade({snapButton, snaps}, 0.0); }
