#include "zphPlus3FddViewController.h"

#include "platform/ui/zphAlert.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "media/disk/zphDskDecoder.h"
#include "spectrum/zphDriveLightObserver.h"
#include "zphDriveViews.h"
#include "spectrum/zphMachineProtocol.h"
#include "zphMediaChooser.h"
#include "kit/zphNSColors.h"
#include "zphNewDiskWindowController.h"
#include "zphPanelKit.h"

namespace {

// The machine's light reports, to the two drive pictures while they exist.
class zphDriveLights : public zphDriveLightObserver {
public:
    zphDriveLights(zphPlus3FddView *a, zphPlus3FddView *b) : a(a), b(b) {}
    void led(uint32_t drive, uint32_t value) override {
        QPointer<zphPlus3FddView> v = drive == 0 ? a : b;
        if (!v) return;
        QMetaObject::invokeMethod(
            v, [v, value] { if (v) v->led(value); }, Qt::AutoConnection);
    }
    QPointer<zphPlus3FddView> a, b;
};

QString diskName(const std::shared_ptr<zphDskDecoder> &disk) {
    return QFileInfo(QString::fromStdString(disk->path())).completeBaseName();
}

// Said of a disk whose file cannot be replaced, so that it stays protected.
QString readOnlyNotice(const QString &name) { return QString("%1 is read-only: it stays write-protected").arg(name); }

}  // namespace

zphPlus3FddViewController::zphPlus3FddViewController(std::shared_ptr<zphMachineProtocol> m, QObject *parent)
    : zphMediaPanel(std::move(m), "zphPlus3FddViewController", parent) {
    QWidget *root = view();
    root->setObjectName("zphPlus3FddViewController");
    root->setAutoFillBackground(true);
    QPalette pal = root->palette();
    pal.setColor(QPalette::Window, QColor(0x1d, 0x21, 0x27));
    pal.setColor(QPalette::WindowText, zphNSColors::whiteSmoke());
    root->setPalette(pal);
    auto *outer = new QHBoxLayout(root);
    outer->setContentsMargins(16, 16, 16, 16);
    auto *left = new QVBoxLayout;
    outer->addLayout(left, 3);
    fdd_ = new zphPlus3FddView(root);
    fdd_->setObjectName("fdd");
    fddB_ = new zphFddDriveView(root);
    fddB_->setObjectName("fddB");
    auto *aB = new QPushButton("Drive A", root);
    aB->setObjectName("driveAB");
    auto *bB = new QPushButton("Drive B", root);
    bB->setObjectName("driveBB");
    bSwitch_ = new QPushButton("Power B", root);
    bSwitch_->setObjectName("bSwitch");
    bSwitch_->setCheckable(true);
    bSwitch_->setChecked(false);  // drive B starts switched off
    for (QWidget *w : std::initializer_list<QWidget *>{aB, bB, bSwitch_}) w->setFocusPolicy(Qt::NoFocus);
    left->addWidget(fdd_, 1);
    auto *rowA = new QHBoxLayout;
    rowA->addStretch();
    rowA->addWidget(aB);
    rowA->addStretch();
    left->addLayout(rowA);
    left->addWidget(fddB_, 1);
    auto *rowB = new QHBoxLayout;
    rowB->addStretch();
    rowB->addWidget(bB);
    rowB->addWidget(bSwitch_);
    rowB->addStretch();
    left->addLayout(rowB);
    connect(aB, &QPushButton::clicked, this, [this] { onEject(0); });
    connect(bB, &QPushButton::clicked, this, [this] { onEject(1); });
    connect(bSwitch_, &QPushButton::clicked, this, [this](bool on) { onDriveBSwitch(on); });

    auto *holder = new QWidget(root);
    holder->setObjectName("placeHolder");
    outer->addWidget(holder, 2);
    setPlaceHolder(holder);

    // The drive popover: disk picture, protection, eject, insert, new, and
    // the directory.
    auto *drive = new QWidget;
    drive->setObjectName("ejectPanel");
    auto *pl = new QGridLayout(drive);
    pl->setContentsMargins(0, 0, 0, 0);
    diskView_ = new zphDiskView(drive);
    // The disk pictures are drawn across the view's width: the view has the
    // tallest one's proportions (260 by 300), so that none is cut.
    diskView_->setFixedSize(180, 208);
    pl->addWidget(diskView_, 0, 0, 4, 1);
    writeProtected_ = new QCheckBox("Write protected", drive);
    writeProtected_->setObjectName("writeProtected");
    auto *ejectB = new QPushButton("Eject", drive);
    auto *insertB = new QPushButton("Insert disk", drive);
    insertB->setObjectName("insertDiskB");
    auto *newB = new QPushButton("New disk", drive);
    newB->setObjectName("newDiskB");
    pl->addWidget(writeProtected_, 0, 1);
    pl->addWidget(ejectB, 1, 1);
    pl->addWidget(insertB, 2, 1);
    pl->addWidget(newB, 3, 1);
    dirList_ = new QTreeWidget(drive);
    dirList_->setObjectName("dirList");
    dirList_->setColumnCount(3);
    dirList_->setHeaderLabels({"Filename", "User", "Size"});
    dirList_->setRootIsDecorated(false);
    dirList_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    pl->addWidget(dirList_, 4, 0, 1, 2);
    dirList_->setMinimumHeight(96);
    auto *closeB = new QPushButton("Close", drive);
    closeB->setObjectName("ejectPanelClose");
    pl->addWidget(closeB, 5, 1);
    ejectPanel_ = new zphPopover(drive, root);
    ejectPanel_->setKeepClearOf(holder);
    connect(closeB, &QPushButton::clicked, ejectPanel_, [this] { ejectPanel_->close(); });
    connect(ejectB, &QPushButton::clicked, this, [this] { onEjectMedia(); });
    connect(insertB, &QPushButton::clicked, this, [this] { onInsertMedia(); });
    connect(newB, &QPushButton::clicked, this, [this] { onNewDisk(); });
    connect(writeProtected_, &QCheckBox::clicked, this, [this](bool on) { onWriteProtected(on); });
    configureDiskView(nullptr);

    lights = std::make_shared<zphDriveLights>(fdd_, fddB_);
    machine->setDriveLightObserver(lights);
    animateOut();
}

zphPlus3FddViewController::~zphPlus3FddViewController() = default;

QAbstractAnimation *zphPlus3FddViewController::animateIn() {
    if (fdd_) fdd_->animateIn();
    if (fddB_) fddB_->animateIn();
    return nullptr;
}

QAbstractAnimation *zphPlus3FddViewController::animateOut() {
    if (fdd_) fdd_->animateOut();
    if (fddB_) fddB_->animateOut();
    return nullptr;
}

void zphPlus3FddViewController::windowWillClose() {
    // What the controller wrote goes to the image files now.
    Section g(*this);
    machine->flushDisks();
}

void zphPlus3FddViewController::emptyDrive(uint32_t n) {
    n &= 1;
    zphPlus3FddView *picture = n ? static_cast<zphPlus3FddView *>(fddB_.data()) : fdd_.data();
    if (picture) picture->hideDisk();
    {
        // The machine saves a written disk before it lets go of it.
        Section g(*this);
        machine->insertDisk(nullptr, n);
        machine->insertDisk(nullptr, n + 2);
    }
    disks[n].reset();
    reloadDirectory();
    if (n == selectedTag) configureDiskView(nullptr);
}

void zphPlus3FddViewController::loadMedia(int drive) {
    const uint32_t n = uint32_t(drive) & 1;
    emptyDrive(n);
    QPointer<zphPlus3FddViewController> self(this);
    zphChooseFile(view(), zphChooseMode::open, {"dsk"}, [self, n](const QString &path) {
        if (self && !path.isEmpty()) self->insertFile(n, path);
    });
}

void zphPlus3FddViewController::insertFile(uint32_t n, const QString &path) {
    n &= 1;
    if (zphLowerExtension(path) != "dsk") {
        say(QString("Not a disk image: %1").arg(QFileInfo(path).fileName()));
        return;
    }
    std::shared_ptr<zphDskDecoder> disk = zphDskDecoder::loadDisk(path.toStdString());
    const QString name = zphPrintableName(path.toStdString());
    if (disk->handle()->tracksN == 0) say(QString("Cannot read %1: the disk is empty").arg(name));
    // Its file cannot be replaced (the file or its folder is not writable):
    // said now, not at the first write-back.
    else if (disk->fileReadOnly()) say(readOnlyNotice(name));
    {
        Section g(*this);
        disks[n] = disk;
        zphPlus3FddView *picture = n ? static_cast<zphPlus3FddView *>(fddB_.data()) : fdd_.data();
        picture->setDiskTitle(QFileInfo(path).completeBaseName());
        picture->showDisk();
        if (n == 0 || bSwitch_->isChecked()) {
            machine->insertDisk(disk, n);
            machine->insertDisk(disk, n + 2);
        }
    }
    reloadDirectory();
    if (n == selectedTag) configureDiskView(disk);
}

void zphPlus3FddViewController::onEject(uint32_t n) {
    selectedTag = n & 1;
    reloadDirectory();
    configureDiskView(disks[selectedTag]);
    if (QWidget *anchor = view()->findChild<QWidget *>(selectedTag ? "driveBB" : "driveAB"))
        ejectPanel_->showRelativeTo(anchor, zphPopover::Edge::maxY);
}

void zphPlus3FddViewController::onEjectMedia() { emptyDrive(selectedTag); }

void zphPlus3FddViewController::onWriteProtected(bool on) {
    const auto &d = disks[selectedTag];
    if (!d) return;
    {
        Section g(*this);
        d->setWriteProtected(on);
    }
    // A read-only image stays protected.
    if (d->handle()->writeProtect != on) {
        writeProtected_->setChecked(d->handle()->writeProtect);
        say(readOnlyNotice(zphPrintableName(d->path())));
    }
}

void zphPlus3FddViewController::onDriveBSwitch(bool on) {
    fddB_->playSwitch();
    if (bSwitch_->isChecked() != on) bSwitch_->setChecked(on);
    Section g(*this);
    if (on) {
        fddB_->setPowerLed(zphNSColors::orange());
        machine->enableDrive(1);
        machine->enableDrive(3);
        machine->insertDisk(disks[1], 1);
        machine->insertDisk(disks[1], 3);
    } else {
        fddB_->setPowerLed(zphNSColors::sienna());
        // Emptying the units saves what the controller wrote first.
        machine->insertDisk(nullptr, 1);
        machine->insertDisk(nullptr, 3);
        machine->disableDrive(1);
        machine->disableDrive(3);
    }
}

void zphPlus3FddViewController::onNewDisk() {
    emptyDrive(selectedTag);
    if (!newDisk_) {
        newDisk_ = new zphNewDiskWindowsController(view()->window());
        QPointer<zphPlus3FddViewController> self(this);
        newDisk_->onNewDisk = [self](std::shared_ptr<zphDskDecoder> disk) {
            if (self) self->newDisk(std::move(disk));
        };
    }
    newDisk_->open();
}

void zphPlus3FddViewController::newDisk(std::shared_ptr<zphDskDecoder> disk) {
    const uint32_t n = selectedTag;
    {
        Section g(*this);
        disk->handle()->writeProtect = false;
        disks[n] = disk;
        zphPlus3FddView *picture = n ? static_cast<zphPlus3FddView *>(fddB_.data()) : fdd_.data();
        picture->setDiskTitle(diskName(disk));
        picture->showDisk();
        if (n == 0 || bSwitch_->isChecked()) {
            machine->insertDisk(disk, n);
            machine->insertDisk(disk, n + 2);
        }
    }
    reloadDirectory();
    configureDiskView(disk);
}

void zphPlus3FddViewController::configureDiskView(const std::shared_ptr<zphDskDecoder> &disk) {
    if (disk) {
        writeProtected_->setEnabled(true);
        writeProtected_->setChecked(disk->handle()->writeProtect);
        diskView_->setTracks(disk->handle()->tracksN, disk->handle()->type, diskName(disk));
    } else {
        diskView_->clear();
        writeProtected_->setEnabled(false);
    }
}

void zphPlus3FddViewController::reloadDirectory() {
    dirList_->clear();
    const auto &d = disks[selectedTag];
    if (!d) return;
    d->parseDirectory();
    const auto entries = d->dirEntries();
    if (!entries) return;
    for (const auto &e : *entries) {
        auto *row = new QTreeWidgetItem(dirList_);
        row->setText(0, QString::fromStdString(e.filename));
        if (e.hasSize) {
            row->setText(1, e.filename.empty() || e.filename[0] == '-' || e.filename.find(':') == e.filename.size() - 1
                                ? QString()
                                : QString::number(e.user));
            row->setText(2, QString("%1K").arg(e.size));
        }
    }
}
