#include "zphNewDiskWindowController.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include "media/disk/zphDskDecoder.h"
#include "zphMediaChooser.h"

zphNewDiskWindowsController::zphNewDiskWindowsController(QWidget *parent) : QDialog(parent) {
    setObjectName("zphNewDiskWindowController");
    setWindowTitle("New disk");
    setWindowModality(Qt::WindowModal);
    auto *layout = new QVBoxLayout(this);
    auto *size = new QGroupBox("Tracks", this);
    auto *sl = new QHBoxLayout(size);
    selector40 = new QRadioButton("40 tracks, one side", size);
    selector80 = new QRadioButton("80 tracks, two sides", size);
    selector40->setAutoExclusive(false);
    selector80->setAutoExclusive(false);
    selector40->setChecked(true);
    sl->addWidget(selector40);
    sl->addWidget(selector80);
    layout->addWidget(size);
    connect(selector40, &QRadioButton::clicked, this, [this] { onTypeSelected(selector40); });
    connect(selector80, &QRadioButton::clicked, this, [this] { onTypeSelected(selector80); });

    auto *formats = new QGroupBox("Format", this);
    auto *fl = new QVBoxLayout(formats);
    formatGroup = new QButtonGroup(this);
    const char *names[] = {"+3 standard (CP/M data)", "System (CPC)", "Data only (CPC)", "IBM (CP/M-86)",
                           "XCF2", "+3 standard, 80 tracks", "XCF2DD, 80 tracks"};
    for (int tag = 1; tag <= 7; ++tag) {
        auto *b = new QRadioButton(names[tag - 1], formats);
        formatGroup->addButton(b, tag);
        fl->addWidget(b);
    }
    formatGroup->button(1)->setChecked(true);
    layout->addWidget(formats);
    onTypeSelected(selector40);

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok = buttons->addButton("Ok", QDialogButtonBox::AcceptRole);
    QPushButton *cancel = buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
    ok->setObjectName("ok");
    cancel->setObjectName("cancel");
    connect(ok, &QPushButton::clicked, this, [this] { onOk(); });
    connect(cancel, &QPushButton::clicked, this, [this] { onCancel(); });
    layout->addWidget(buttons);
}

void zphNewDiskWindowsController::onTypeSelected(QRadioButton *sender) {
    QRadioButton *other = sender == selector40 ? selector80 : selector40;
    sender->setChecked(true);
    other->setChecked(false);
    const bool eighty = sender == selector80;
    for (int tag : {6, 7}) formatGroup->button(tag)->setEnabled(eighty);
    // An 80-track layout cannot be laid on 40 tracks.
    if (!eighty && (formatGroup->checkedId() == 6 || formatGroup->checkedId() == 7))
        formatGroup->button(1)->setChecked(true);
}

void zphNewDiskWindowsController::onCancel() { done(0); }

void zphNewDiskWindowsController::onOk() {
    const int tag = formatGroup->checkedId();
    if (selector40->isChecked() && (tag == 6 || tag == 7)) return;  // refused: choose again
    done(1);
    QWidget *parent = parentWidget();
    QTimer::singleShot(250, this, [this, parent] {
        zphChooseFile(parent, zphChooseMode::save, {"dsk"}, [this](const QString &path) {
            if (!path.isEmpty()) makeDisk(path);
        });
    });
}

std::shared_ptr<zphDskDecoder> zphNewDiskWindowsController::makeDisk(const QString &path) {
    const std::string p = path.toStdString();
    std::shared_ptr<zphDskDecoder> disk =
        selector40->isChecked() ? zphDskDecoder::new40Track(p) : zphDskDecoder::new80Track(p);
    if (!disk) return nullptr;
    const int tag = formatGroup->checkedId();
    if (!(selector40->isChecked() && (tag == 6 || tag == 7))) disk->formatWithTag(tag);
    disk->parseDirectory();
    if (onNewDisk) onNewDisk(disk);
    return disk;
}
