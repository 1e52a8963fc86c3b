#include "zphPlus2DatacorderViewController.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "media/tape/zphTapeDecoderFactory.h"
#include "spectrum/zphMachineProtocol.h"
#include "zphMediaChooser.h"
#include "zphPanelKit.h"
#include "kit/zphNSColors.h"
#include "zphSound.h"
#include "zphPlus3FddViewController.h"
#include "zphTapeView.h"
#include "kit/zphTexturedButton.h"

namespace {

// A deck key: its picture, and the symbol of what it does drawn on keys
// whose picture is the same for all six.
class zphDeckKey : public zphTexturedButton {
public:
    zphDeckKey(const QString &symbol, QWidget *parent) : zphTexturedButton(parent), symbol(symbol) {
        setCheckable(true);
        setFocusPolicy(Qt::NoFocus);
        setToolTip(symbol);
    }
    bool drawSymbol = false;

protected:
    void paintEvent(QPaintEvent *event) override {
        zphTexturedButton::paintEvent(event);
        if (!drawSymbol) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(isChecked() || isDown() ? zphNSColors::orange() : zphNSColors::whiteSmoke());
        const QPointF c(width() / 2.0, height() / 2.0 - 2);
        const double s = std::min(width(), height()) * 0.16;
        auto tri = [&](double x, bool right) {
            const double d = right ? s : -s;
            p.drawPolygon(QPolygonF{QPointF(x - d, c.y() - s), QPointF(x + d, c.y()), QPointF(x - d, c.y() + s)});
        };
        if (symbol == "Record") p.drawEllipse(c, s, s);
        else if (symbol == "Play") tri(c.x(), true);
        else if (symbol == "Rewind") { tri(c.x() - s, false); tri(c.x() + s, false); }
        else if (symbol == "Fast forward") { tri(c.x() - s, true); tri(c.x() + s, true); }
        else if (symbol == "Stop") p.drawRect(QRectF(c.x() - s, c.y() - s, 2 * s, 2 * s));
        else if (symbol == "Eject") {
            p.drawPolygon(QPolygonF{QPointF(c.x() - s, c.y()), QPointF(c.x(), c.y() - s), QPointF(c.x() + s, c.y())});
            p.drawRect(QRectF(c.x() - s, c.y() + s * 0.4, 2 * s, s * 0.5));
        }
    }

private:
    QString symbol;
};

constexpr int kNameColumn = 0, kDeleteColumn = 1;

QString baseName(const std::string &path) { return QFileInfo(QString::fromStdString(path)).completeBaseName(); }

const zphTapeBlockDescription *rowItem(QTreeWidgetItem *row) {
    return row ? reinterpret_cast<const zphTapeBlockDescription *>(row->data(kNameColumn, Qt::UserRole).value<quintptr>())
               : nullptr;
}

// The rows numbered as shown: 1, 2, 3 at the top, 3.1, 3.2 inside the
// third row's group.
void addRows(QTreeWidgetItem *parent, QTreeWidget *tree, const std::vector<zphTapeBlockDescription> &items,
             const QString &prefix = {}) {
    int number = 0;
    for (const auto &item : items) {
        auto *row = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
        const QString shown = prefix + QString::number(++number);
        row->setText(kNameColumn, zphPlus2DatacorderView::shownBlockName(item.name, shown));
        if (item.name != "End of tape") row->setText(kDeleteColumn, QString::fromUtf8("\u2715"));
        row->setToolTip(kDeleteColumn, "Delete from the tape");
        row->setData(kNameColumn, Qt::UserRole, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(&item)));
        addRows(row, tree, item.childs, shown + ".");
    }
}

}  // namespace

zphTransitionViewController *zphMakeMediaPanel(const std::string &className,
                                               std::shared_ptr<zphMachineProtocol> machine, zphPanelMessage say,
                                               std::shared_ptr<zphFairGate> gate, QObject *parent) {
    zphMediaPanel *made = nullptr;
    if (className == "zphPlus2DatacorderViewController" || className == "zphPlus2ADatacorderViewController" ||
        className == "zphRecorderViewController") {
        zphPlus2DatacorderViewController *panel;
        if (className == "zphRecorderViewController") panel = new zphRecorderViewController(machine, parent);
        else if (className == "zphPlus2ADatacorderViewController")
            panel = new zphPlus2ADatacorderViewController(machine, parent);
        else panel = new zphPlus2DatacorderViewController(machine, parent);
        made = panel;
    } else if (className == "zphPlus3FddViewController") {
        made = new zphPlus3FddViewController(machine, parent);
    }
    if (made) {
        made->setOnMessage(std::move(say));
        made->setMachineGate(std::move(gate));
    }
    return made;
}

zphPlus2DatacorderViewController::zphPlus2DatacorderViewController(std::shared_ptr<zphMachineProtocol> machine,
                                                                   QObject *parent)
    : zphPlus2DatacorderViewController(std::move(machine), zphPlus2DatacorderView::plus2WideSkin(),
                                       "zphPlus2DatacorderViewController", {}, parent) {}

zphPlus2ADatacorderViewController::zphPlus2ADatacorderViewController(std::shared_ptr<zphMachineProtocol> machine,
                                                                     QObject *parent)
    : zphPlus2DatacorderViewController(std::move(machine), zphPlus2DatacorderView::plus2ASkin(),
                                       "zphPlus2ADatacorderViewController", "button2A.2", parent) {}

zphRecorderViewController::zphRecorderViewController(std::shared_ptr<zphMachineProtocol> machine, QObject *parent)
    : zphPlus2ADatacorderViewController(std::move(machine), zphPlus2DatacorderView::recorderSkin(),
                                        "zphRecorderViewController", "recorder", parent) {}

zphPlus2DatacorderViewController::zphPlus2DatacorderViewController(std::shared_ptr<zphMachineProtocol> machine,
                                                                   const zphDeckSkin &skin, const QString &nibName,
                                                                   const QString &keyImage, QObject *parent)
    : zphMediaPanel(std::move(machine), nibName, parent) {
    build(skin, keyImage);
}

void zphPlus2DatacorderViewController::build(const zphDeckSkin &skin, const QString &keyImage) {
    QWidget *root = view();
    root->setObjectName(nibName());
    root->setAutoFillBackground(true);
    QPalette pal = root->palette();
    pal.setColor(QPalette::Window, QColor(0x1d, 0x21, 0x27));
    pal.setColor(QPalette::WindowText, zphNSColors::whiteSmoke());
    root->setPalette(pal);

    auto *outer = new QHBoxLayout(root);
    outer->setContentsMargins(16, 16, 16, 16);
    auto *left = new QVBoxLayout;
    outer->addLayout(left, 3);
    datacorder_ = new zphPlus2DatacorderView(skin, root);
    datacorder_->setObjectName("datacorder");
    datacorder_->setMinimumSize(200, 200);
    left->addWidget(datacorder_, 1);

    auto *keys = new QHBoxLayout;
    keys->addStretch();
    const std::pair<zphTexturedButton **, const char *> table[] = {
        {&recB, "Record"}, {&playB, "Play"}, {&rewB, "Rewind"}, {&fwdB, "Fast forward"},
        {&ejB, "Eject"},   {&psB, "Stop"}};
    const char *ownImages[] = {"recB", "playB", "rewB", "fwdB", "ejectB", "pauseB"};
    int i = 0;
    for (auto [key, symbol] : table) {
        auto *k = new zphDeckKey(symbol, root);
        k->setImageName(keyImage.isEmpty() ? ownImages[i] : keyImage);
        k->drawSymbol = !keyImage.isEmpty();
        k->setFixedSize(64, 48);
        // Shown and hidden as the panel fades; the layout keeps their place.
        QSizePolicy keep = k->sizePolicy();
        keep.setRetainSizeWhenHidden(true);
        k->setSizePolicy(keep);
        *key = k;
        keys->addWidget(k);
        ++i;
    }
    keys->addStretch();
    left->addLayout(keys);
    recB->setObjectName("recB");
    playB->setObjectName("playB");
    rewB->setObjectName("rewB");
    fwdB->setObjectName("fwdB");
    ejB->setObjectName("ejB");
    psB->setObjectName("psB");
    datacorder_->setPlayButton(playB);
    datacorder_->setRecButton(recB);
    QPointer<zphPlus2DatacorderView> deck = datacorder_;
    connect(recB, &QAbstractButton::clicked, this, [this] { datacorder_->onRec(recB); });
    connect(playB, &QAbstractButton::clicked, this, [this] { datacorder_->onPlay(playB); });
    connect(rewB, &QAbstractButton::clicked, this, [this] { datacorder_->onRew(rewB); });
    connect(fwdB, &QAbstractButton::clicked, this, [this] { datacorder_->onFwd(fwdB); });
    connect(psB, &QAbstractButton::clicked, this, [this] {
        psB->setChecked(false);
        datacorder_->onStop();
    });
    connect(ejB, &QAbstractButton::clicked, this, [this] { onEject(); });

    auto *controls = new QHBoxLayout;
    insertB = new QPushButton("Insert tape", root);
    insertB->setObjectName("insertB");
    newB = new QPushButton("New tape", root);
    newB->setObjectName("newB");
    browserB = new QPushButton("Blocks", root);
    browserB->setObjectName("browserB");
    browserB->setCheckable(true);
    writeCheck_ = new QCheckBox("Write protected", root);
    writeCheck_->setObjectName("writeCheck");
    // Light on the panel's dark ground, enabled or not.
    QPalette light = writeCheck_->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive})
        light.setColor(group, QPalette::WindowText, zphNSColors::whiteSmoke());
    light.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0xa8, 0xab, 0xb2));
    writeCheck_->setPalette(light);
    writeCheck_->setEnabled(false);
    for (QWidget *w : std::initializer_list<QWidget *>{insertB, newB, browserB, writeCheck_}) {
        w->setFocusPolicy(Qt::NoFocus);
        controls->addWidget(w);
    }
    controls->addStretch();
    left->addLayout(controls);
    connect(insertB, &QPushButton::clicked, this, [this] { loadMedia(0); });
    connect(newB, &QPushButton::clicked, this, [this] { onNewCassette(); });
    connect(browserB, &QPushButton::clicked, this, [this](bool on) { onBrowser(on); });
    connect(writeCheck_, &QCheckBox::clicked, this, [this](bool on) { datacorder_->onChangeWriteProtection(on); });

    // The picture's place.
    auto *holder = new QWidget(root);
    holder->setObjectName("placeHolder");
    outer->addWidget(holder, 2);
    setPlaceHolder(holder);

    // The new-tape popover: one button per format.
    auto *formats = new QWidget;
    formats->setObjectName("tapeNew");
    auto *fl = new QVBoxLayout(formats);
    fl->addWidget(new QLabel("New tape in the format"));
    for (const char *format : {"tzx", "pzx", "tap", "csw"}) {
        auto *b = new QPushButton(QString(format).toUpper(), formats);
        b->setObjectName(QString(format) + "New");
        fl->addWidget(b);
        connect(b, &QPushButton::clicked, this, [this, format] { newCassete(format); });
    }
    tapeNewPop = new zphPopover(formats, root);
    tapeNewPop->setKeepClearOf(holder);

    // The block browser, floating over the panel beside the picture.
    auto *blocks = new QWidget;
    blocks->setObjectName("browser");
    auto *bl = new QVBoxLayout(blocks);
    bl->setContentsMargins(0, 0, 0, 0);
    tapeView_ = new zphTapeView(blocks);
    bl->addWidget(tapeView_, 0, Qt::AlignHCenter);
    browserList_ = new QTreeWidget(blocks);
    browserList_->setObjectName("browserList");
    browserList_->setColumnCount(2);
    browserList_->setHeaderHidden(true);
    browserList_->setTextElideMode(Qt::ElideNone);
    // Whole names, scrolled sideways when long; the delete cross first, so
    // that it stays in view.
    browserList_->header()->setStretchLastSection(false);
    browserList_->header()->setSectionResizeMode(kNameColumn, QHeaderView::ResizeToContents);
    browserList_->header()->setSectionResizeMode(kDeleteColumn, QHeaderView::Fixed);
    browserList_->header()->resizeSection(kDeleteColumn, 24);
    browserList_->header()->moveSection(kDeleteColumn, 0);
    browserList_->setMinimumHeight(96);
    bl->addWidget(browserList_, 1);
    auto *closeB = new QPushButton("Close", blocks);
    closeB->setObjectName("browserClose");
    bl->addWidget(closeB, 0, Qt::AlignRight);
    browser_ = new zphPopover(blocks, root);
    browser_->setKeepClearOf(holder);
    connect(closeB, &QPushButton::clicked, browser_, [this] { browser_->close(); });
    connect(browserList_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *row, int) {
        if (const auto *item = rowItem(row)) onBrowserDoubleClick(item->index);
    });
    connect(browserList_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *row, int column) {
        if (column != kDeleteColumn) return;
        if (const auto *item = rowItem(row)) {
            const zphTapeBlockDescription copy = *item;
            datacorder_->onDelete(copy);
        }
    });
    datacorder_->setOnListChanged([this] { reloadList(); });

    animateOut();
}

QAbstractAnimation *zphPlus2DatacorderViewController::animateIn() {
    if (datacorder_) datacorder_->animateIn();
    for (auto *k : {recB, playB, rewB, fwdB, ejB, psB})
        if (k) k->setVisible(true);
    return nullptr;
}

QAbstractAnimation *zphPlus2DatacorderViewController::animateOut() {
    if (datacorder_) datacorder_->animateOut();
    for (auto *k : {recB, playB, rewB, fwdB, ejB, psB})
        if (k) k->setVisible(false);
    return nullptr;
}

void zphPlus2DatacorderViewController::windowWillClose() {
    // A recording in progress ends as blocks in the tape file.
    if (datacorder_) datacorder_->onStop();
}

void zphPlus2DatacorderViewController::emptyDeck(bool fromEject) {
    if (fromEject && ejB) ejB->setChecked(false);
    datacorder_->onStop();
    datacorder_->makeEjectSound();
    {
        Section g(*this);
        machine->setTapeDecoder(nullptr);
    }
    datacorder_->setDecoder(nullptr);
    reloadList();
    datacorder_->hideCassette();
    datacorder_->setDelta(0);
    writeCheck_->setEnabled(false);
    if (fromEject) tapeView_->setCassetteImage({}, 0, {});
}

void zphPlus2DatacorderViewController::onEject() { emptyDeck(true); }

void zphPlus2DatacorderViewController::loadMedia(int) {
    emptyDeck(true);
    QPointer<zphPlus2DatacorderViewController> self(this);
    zphChooseFile(view(), zphChooseMode::open, {"tap", "tzx", "pzx", "csw"}, [self](const QString &path) {
        if (!self) return;
        if (!path.isEmpty()) self->openTape(path);
        self->reloadList();
    });
}

bool zphPlus2DatacorderViewController::openTape(const QString &path) {
    std::shared_ptr<zphTapeDecoderProtocol> tape = zphTapeDecoderForPath(path.toStdString());
    if (!tape) {
        zphSound::named(zphPlus2DatacorderView::kReleaseSound).play();
        say(QString("Not a tape file: %1").arg(QFileInfo(path).fileName()));
        return false;
    }
    bool read;
    {
        Section g(*this);
        writeCheck_->setEnabled(true);
        read = tape->load(path.toStdString());
        machine->setTapeDecoder(tape);
        writeCheck_->setChecked(tape->writeProtected());
        datacorder_->setDecoder(tape);
        tape->setCassetteView(datacorder_->link());
        datacorder_->setLength(tape->length());
        datacorder_->setCassetteTitle(QFileInfo(path).completeBaseName());
        datacorder_->setBlock(0);
    }
    if (!read || tape->decoder()->numberOfBlocks == 0)
        say(QString("Cannot read %1: the tape is empty").arg(QFileInfo(path).fileName()));
    return true;
}

void zphPlus2DatacorderViewController::onNewCassette() { tapeNewPop->showRelativeTo(newB, zphPopover::Edge::minX); }

void zphPlus2DatacorderViewController::newCassete(const QString &format) {
    if (tapeNewPop) tapeNewPop->close();
    emptyDeck(false);
    QPointer<zphPlus2DatacorderViewController> self(this);
    zphChooseFile(view(), zphChooseMode::save, {format}, [self](const QString &path) {
        if (!self) return;
        if (!path.isEmpty()) self->makeTape(path);
        self->refreshTapeView();
        self->reloadList();
    });
}

void zphPlus2DatacorderViewController::makeTape(const QString &path) {
    const QString ext = zphLowerExtension(path);
    std::shared_ptr<zphTapeDecoderProtocol> tape =
        zphTapeDecoderForPath(ext == "tap" || ext == "tzx" || ext == "csw" ? path.toStdString() : "new.pzx");
    Section g(*this);
    machine->setTapeDecoder(tape);
    writeCheck_->setEnabled(true);
    writeCheck_->setChecked(false);
    datacorder_->setDecoder(tape);
    tape->setWriteProtected(false);
    tape->setCassetteView(datacorder_->link());
    datacorder_->setLength(tape->length());
    datacorder_->setCassetteTitle(QFileInfo(path).completeBaseName());
    datacorder_->setBlock(0);
    tape->setPath(path.toStdString());
}

void zphPlus2DatacorderViewController::refreshTapeView() {
    const auto tape = machine->tapeDecoder();
    if (tape) tapeView_->setCassetteImage(QString::fromStdString(tape->image()), tape->length(), baseName(tape->path()));
    else tapeView_->setCassetteImage({}, 0, {});
}

void zphPlus2DatacorderViewController::reloadList() {
    if (!browserList_) return;
    browserList_->clear();
    addRows(nullptr, browserList_, datacorder_->blockDescription());
}

void zphPlus2DatacorderViewController::onBrowser(bool on) {
    datacorder_->onStop();
    if (on) {
        refreshTapeView();
        reloadList();
        browser_->showRelativeTo(browserB, zphPopover::Edge::maxY);
    }
    browserB->setChecked(false);
}

void zphPlus2DatacorderViewController::onBrowserDoubleClick(uint32_t block) {
    datacorder_->go(block);
    browser_->close();
}
