// The +3's disk panel: drive A (built in) and drive B (external, with a
// power switch). The user inserts a disk image into a drive, ejects it,
// makes a new formatted disk, sets a disk's write protection, switches
// drive B and sees the CP/M directory of the disk in a drive. Drive n is
// controller units n and n + 2. Every disk that the controller wrote is
// saved before it leaves the controller (the machine saves on insert and
// eject) and when the window closes.
//
// Main thread; every change of a drive takes the machine's monitor.
#pragma once

#include <QPointer>
#include <QCheckBox>
#include <QFrame>
#include <QPushButton>
#include <QTreeWidget>

#include <memory>

#include "zphDriveViews.h"
#include "zphPlus2DatacorderViewController.h"

class zphDriveLightObserver;
class zphDskDecoder;
class zphNewDiskWindowsController;

class zphPlus3FddViewController : public zphMediaPanel {
    Q_OBJECT

public:
    zphPlus3FddViewController(std::shared_ptr<zphMachineProtocol> machine, QObject *parent = nullptr);
    ~zphPlus3FddViewController() override;

    void loadMedia(int drive) override;
    // Puts the image at path into drive n (the open panel's confirmation).
    void insertFile(uint32_t n, const QString &path);
    // The drive buttons: the popover on drive n.
    void onEject(uint32_t n);
    void onEjectMedia();
    void onInsertMedia() { loadMedia(int(selectedTag)); }
    void onWriteProtected(bool on);
    void onDriveBSwitch(bool on);
    void onNewDisk();
    void newDisk(std::shared_ptr<zphDskDecoder> disk);
    void configureDiskView(const std::shared_ptr<zphDskDecoder> &disk);
    void emptyDrive(uint32_t n);

    std::shared_ptr<zphDskDecoder> disk(uint32_t n) const { return disks[n & 1]; }
    uint32_t selectedTag = 0;
    zphPlus3FddView *fdd() const { return fdd_; }
    zphFddDriveView *fddB() const { return fddB_; }
    QCheckBox *writeProtected() const { return writeProtected_; }
    QPushButton *bSwitch() const { return bSwitch_; }
    QTreeWidget *dirList() const { return dirList_; }
    QFrame *ejectPanel() const { return ejectPanel_; }
    zphNewDiskWindowsController *newDiskSheet() const { return newDisk_; }
    void reloadDirectory();

    QAbstractAnimation *animateIn() override;
    QAbstractAnimation *animateOut() override;
    void windowWillClose() override;

private:
    std::shared_ptr<zphDskDecoder> disks[2];
    QPointer<zphPlus3FddView> fdd_;
    QPointer<zphFddDriveView> fddB_;
    QPointer<zphDiskView> diskView_;
    QPointer<QCheckBox> writeProtected_;
    QPointer<QPushButton> bSwitch_;
    QPointer<QTreeWidget> dirList_;
    QPointer<zphPopover> ejectPanel_;
    zphNewDiskWindowsController *newDisk_ = nullptr;
    std::shared_ptr<zphDriveLightObserver> lights;
};
