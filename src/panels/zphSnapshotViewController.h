// The snapshot panel, the machine window's camera: its button takes a
// snapshot of the running machine with the camera sound and a picture of
// the screen that flies from the shrunken screen into the thumbnail strip
// while it fades; the snapshot is stored under the next free name made from
// "snapshot" (snapshot, snapshot (1), ...). The picture of the last one
// taken opens the snapshot list.
//
//   panel->setMachine(machine);
//   panel->setStore(store);                        // the machine's document
//   panel->onOpenList = [window] { window->onSnapshotListPanel(); };
//   panel->onEndWarp = [window] { window->endWarp(); };
//
// Main thread; the snapshot itself is taken on the machine's work queue
// under its monitor, between two frames, and stored back on the main
// thread, in order.
#pragma once

#include <QImage>
#include <QPointer>

#include <functional>
#include <memory>

#include "zphTransitionViewController.h"

#include <QLabel>
class QPushButton;
class zphImageView;
class zphMachineProtocol;
class zphSnapshotStore;
class zphSound;
struct zphImage;
struct zphSnapshotThumb;

// A picture for the panels from machine pixels: null unless 1 <= w, h <=
// 1024 and there are w x h pixels (w x h x 4 bytes) to draw.
QImage zphPictureImage(const zphImage &image);
QImage zphThumbnailImage(const zphSnapshotThumb &thumb);

class zphSnapshotViewController : public zphTransitionViewController {
    Q_OBJECT

public:
    explicit zphSnapshotViewController(QObject *parent = nullptr);
    ~zphSnapshotViewController() override;

    void setMachine(std::shared_ptr<zphMachineProtocol> machine) { machine_ = std::move(machine); }
    std::shared_ptr<zphMachineProtocol> machine() const { return machine_; }
    void setStore(std::shared_ptr<zphSnapshotStore> store) { store_ = std::move(store); }
    std::shared_ptr<zphSnapshotStore> store() const { return store_; }

    // The window's: open the snapshot list; end warp (a snapshot during
    // warp ends it first, so that it is taken now and not when warp ends).
    std::function<void()> onOpenList, onEndWarp;
    // Told of every snapshot stored (its name) or that failed (empty name,
    // the reason).
    std::function<void(const std::string &name, const std::string &error)> onStored;

    void onSnapshot();

    QAbstractAnimation *animateIn() override;
    QAbstractAnimation *animateOut() override;

    zphSound *click() const { return click_.get(); }
    zphImageView *mini;
    QWidget *snaps;
    QPushButton *snapButton;
    // The flying picture, present during the animation.
    QLabel *overlayWindow() const { return overlay_; }
    // Snapshots asked for and not yet stored.
    int pending() const { return pending_; }

private:
    std::unique_ptr<zphSound> click_;
    std::shared_ptr<zphMachineProtocol> machine_;
    std::shared_ptr<zphSnapshotStore> store_;
    QPointer<QLabel> overlay_;
    int pending_ = 0;
};
