#include "zphSnapshotListViewController.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

#include "kit/zphAlphaButton.h"
#include "kit/zphImageView.h"
#include "kit/zphOutlineView.h"
#include "media/file/zphFileIO.h"
#include "media/snap/zphSNADecoder.h"
#include "media/snap/zphSnapshotFile.h"
#include "media/snap/zphZ80Decoder.h"
#include "platform/ui/zphAlert.h"
#include "platform/ui/zphImageNamed.h"
#include "platform/ui/zphRunPanel.h"
#include "spectrum/zphMachineProtocol.h"
#include "zphPanelFade.h"
#include "zphPanelKit.h"
#include "zphSnapshotStore.h"
#include "zphSnapshotViewController.h"

namespace {

// A row: the name, and a cross at its right end that deletes the row.
class RemovableDelegate : public QStyledItemDelegate {
public:
    RemovableDelegate(QObject *parent, std::function<void(int)> onDelete)
        : QStyledItemDelegate(parent), onDelete(std::move(onDelete)) {}

    static QRect cross(const QRect &row) { return QRect(row.right() - row.height(), row.top(), row.height(), row.height()).adjusted(4, 4, -4, -4); }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        QStyleOptionViewItem o = option;
        o.rect.setRight(o.rect.right() - o.rect.height());
        QStyledItemDelegate::paint(painter, o, index);
        const QRect c = cross(option.rect);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(QColor(200, 80, 70), 2));
        painter->drawEllipse(c);
        const QRect in = c.adjusted(4, 4, -4, -4);
        painter->drawLine(in.topLeft(), in.bottomRight());
        painter->drawLine(in.topRight(), in.bottomLeft());
        painter->restore();
    }

    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override {
        if (event->type() == QEvent::MouseButtonRelease &&
            cross(option.rect).contains(static_cast<QMouseEvent *>(event)->position().toPoint())) {
            onDelete(index.row());
            return true;
        }
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }

private:
    std::function<void(int)> onDelete;
};

QString qs(const std::string &s) { return QString::fromStdString(s); }

}  // namespace

zphSnapshotListViewController::zphSnapshotListViewController(QObject *parent)
    : zphTransitionViewController("zphSnapshotListViewController", parent) {
    QWidget *root = rootWidget();
    root->setObjectName("zphSnapshotListViewController");
    zphPanelFrame frame(root, "photo");
    setPlaceHolder(frame.placeHolder);

    imageView = new zphImageView(frame.controls);
    imageView->setObjectName("imageView");
    imageView->setMinimumSize(192, 144);
    frame.grid->addWidget(imageView, 0, 0, 1, 2);

    model = new QStandardItemModel(this);
    listView = new zphOutlineView(frame.controls);
    listView->setObjectName("listView");
    listView->setModel(model);
    listView->setHeaderHidden(true);
    listView->setRootIsDecorated(false);
    listView->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    listView->setItemDelegate(new RemovableDelegate(listView, [this](int row) { onRemoveSnapshot(row); }));
    listView->setMinimumHeight(96);
    frame.grid->addWidget(listView, 1, 0, 1, 2);

    // Two to a row, so that they fit the narrow column beside the picture.
    auto *buttons = new QGridLayout;
    runButton = new QPushButton("Run", frame.controls);
    runButton->setObjectName("runButton");
    exportButton = new QPushButton("Export...", frame.controls);
    exportButton->setObjectName("exportButton");
    importButton = new QPushButton("Import...", frame.controls);
    importButton->setObjectName("importButton");
    buttons->addWidget(runButton, 0, 0);
    buttons->addWidget(exportButton, 0, 1);
    buttons->addWidget(importButton, 1, 0);
    frame.grid->addLayout(buttons, 2, 0, 1, 2);

    // The export popover: one picture button per format.
    auto *pop = new QWidget;
    pop->setObjectName("export");
    auto *row = new QHBoxLayout(pop);
    exportSna = new zphAlphaButton(pop);
    exportSna->setObjectName("exportSna");
    exportSna->setImage(zphImageNamed("exportSna"));
    exportZ80 = new zphAlphaButton(pop);
    exportZ80->setObjectName("exportZ80");
    exportZ80->setImage(zphImageNamed("exportZ80"));
    for (zphAlphaButton *b : {exportSna, exportZ80}) {
        b->setFixedSize(72, 72);
        row->addWidget(b);
    }
    popExport = new zphPopover(pop, root);
    popExport->setKeepClearOf(placeHolder());
    exportSna->onClick = [this](zphAlphaButton *) { onExportSna(); };
    exportZ80->onClick = [this](zphAlphaButton *) { onExportZ80(); };

    connect(runButton, &QPushButton::clicked, this, [this] { onPlay(); });
    connect(exportButton, &QPushButton::clicked, this, [this] { onExport(); });
    connect(importButton, &QPushButton::clicked, this, [this] { onImport(); });
    connect(listView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { outlineViewSelectionDidChange(); });
    connect(model, &QStandardItemModel::itemChanged, this, [this](QStandardItem *item) {
        if (!reloading) controlTextDidEndEditing(item->row(), item->text());
    });
    clearSelection();
}

zphSnapshotListViewController::~zphSnapshotListViewController() { delete popExport; }

void zphSnapshotListViewController::setDoc(std::shared_ptr<zphSnapshotStore> doc) {
    doc_ = std::move(doc);
    snapsA_ = doc_ ? doc_->snapshotNames() : std::vector<std::string>{};
    std::sort(snapsA_.begin(), snapsA_.end());
    reload();
}

void zphSnapshotListViewController::reload() {
    reloading = true;
    model->clear();
    for (const std::string &name : snapsA_) {
        auto *item = new QStandardItem(qs(name));
        item->setEditable(true);
        model->appendRow(item);
    }
    reloading = false;
    clearSelection();
}

QAbstractAnimation *zphSnapshotListViewController::animateIn() {
    setDoc(doc_);
    return zphPanelFade({imageView, listView}, 1.0);
}

void zphSnapshotListViewController::select(int row) {
    if (row < 0 || row >= model->rowCount()) listView->selectionModel()->clearSelection();
    else listView->setCurrentIndex(model->index(row, 0));
}

void zphSnapshotListViewController::clearSelection() {
    imageView->setImage(QPixmap());
    runButton->setEnabled(false);
    exportButton->setEnabled(false);
}

bool zphSnapshotListViewController::runnable() const {
    if (!selected_ || !doc_ || !doc_->machine()) return false;
    zphMachineSnapshot copy = *selected_;
    return zphCheckSnapshot(copy, doc_->machine()->snapshotFamily()).empty();
}

void zphSnapshotListViewController::outlineViewSelectionDidChange() {
    const QModelIndexList rows = listView->selectionModel()->selectedRows();
    if (rows.isEmpty() || !doc_) {
        clearSelection();
        return;
    }
    const int row = rows.first().row();
    if (row < 0 || size_t(row) >= snapsA_.size()) return clearSelection();
    // Read afresh from the package: what is on disk is what runs.
    const auto stored = doc_->snapshotContents(snapsA_[size_t(row)]);
    selected_ = stored ? zphReadStoredSnapshot(*stored) : std::nullopt;
    if (!selected_) {
        clearSelection();
        return;
    }
    imageView->setImage(QPixmap::fromImage(zphThumbnailImage(selected_->thumb)));
    runButton->setEnabled(runnable());
    exportButton->setEnabled(true);
}

void zphSnapshotListViewController::controlTextDidEndEditing(int row, const QString &text) {
    if (row < 0 || size_t(row) >= snapsA_.size() || !doc_) return;
    const std::string from = snapsA_[size_t(row)];
    const std::string to = text.toStdString();
    if (to == from) return;
    QString refusal;
    if (!zphSnapshotNameIsSafe(to)) refusal = QString("'%1' is not a valid snapshot name.").arg(text);
    else if (doc_->hasSnapshot(to)) refusal = QString("Already exist a snapshot called '%1'.").arg(text);
    std::string error;
    if (refusal.isEmpty() && !doc_->renameSnapshot(from, to, &error)) refusal = qs(error);
    if (!refusal.isEmpty()) {
        reloading = true;
        if (QStandardItem *item = model->item(row)) item->setText(qs(from));
        reloading = false;
        showAlert("Error", refusal, false);
        return;
    }
    setDoc(doc_);
}

void zphSnapshotListViewController::onRemoveSnapshot(int row) {
    if (row < 0 || size_t(row) >= snapsA_.size() || !doc_) return;
    const std::string name = snapsA_[size_t(row)];
    showAlert("Sure?", QString("The '%1' snapshot will be deleted. Are you sure?").arg(qs(name)), true, [this, name] {
        std::string error;
        const bool removed = doc_->removeSnapshot(name, &error);
        selected_.reset();
        clearSelection();
        setDoc(doc_);
        if (!removed) showAlert("Error", qs(error), false);
    });
}

void zphSnapshotListViewController::onPlay() {
    if (!selected_ || !doc_) return;
    const std::shared_ptr<zphMachineProtocol> machine = doc_->machine();
    if (!machine) return;
    std::string message;
    bool loaded = false;
    if (selected_->model.model != machine->snapshotModel().model) {
        message = "The snapshot was taken on another model.";
    } else {
        std::lock_guard<std::recursive_mutex> lock(machine->monitor);
        loaded = machine->loadSnapshot(*selected_, &message);
    }
    if (!loaded) showAlert("Error", qs(message), false);
}

void zphSnapshotListViewController::onImport() {
    QFileDialog *panel = zphMakePanel(false, true);
    panel->setWindowTitle("Import a snapshot");
    filePanel_ = panel;
    QPointer<zphSnapshotListViewController> self(this);
    zphRunPanel(panel, rootWidget(), {"sna", "z80"}, [self](const QStringList &files) {
        if (self && !files.isEmpty()) self->importFile(files.first().toStdString());
    });
}

void zphSnapshotListViewController::importFile(const std::string &path) {
    if (!doc_ || !doc_->machine()) return;
    const std::shared_ptr<zphMachineProtocol> machine = doc_->machine();
    std::string message;
    // The converters build the snapshot for the running model.
    const auto snapshot = zphImportSnapshotFile(machine->snapshotModel(), path, machine.get(), &message);
    if (!snapshot) {
        // Nothing is added; the user hears why, by the models' names when
        // the snapshot is of another machine.
        const std::string of = zphSnapshotFileModelName(path), mine = zphSnapshotModelName(machine->snapshotModel());
        const bool misfit = message.find("does not fit") != std::string::npos ||
                            message.find("does not emulate") != std::string::npos;
        QString why = qs(message);
        if (misfit && !of.empty() && !mine.empty() && of != mine)
            why = QString("This snapshot is of a %1; this machine is a %2.").arg(qs(of), qs(mine));
        else if (misfit && of.empty())
            why = QString("This snapshot is of a machine this program does not emulate; this machine is a %1.")
                      .arg(qs(mine));
        showAlert(QString("'%1' could not be imported.").arg(qs(std::filesystem::path(path).filename().string())),
                  why, false);
        return;
    }
    std::string base = std::filesystem::path(path).filename().string();
    base.erase(0, base.find_first_not_of('.'));
    if (!zphSnapshotNameIsSafe(base) || base.size() > 240) base = "snapshot";
    std::string error;
    if (!doc_->saveSnapshot(*snapshot, doc_->snapshotPath(base), &error)) showAlert("Error", qs(error), false);
    else if (!message.empty())
        showAlert(QString("'%1' was imported without a part this machine lacks.").arg(zphPrintableName(path)),
                  qs(message), false);
    setDoc(doc_);
}

void zphSnapshotListViewController::onExport() { popExport->showRelativeTo(exportButton, zphPopover::Edge::minY); }

void zphSnapshotListViewController::onExportSna() {
    if (!selected_) return;
    std::string message;
    auto bytes = zphSNADecoder::exportSNA(*selected_, &message);
    exportData(std::move(bytes), message, "sna");
}

void zphSnapshotListViewController::onExportZ80() {
    if (!selected_) return;
    exportData(zphZ80Decoder::exportZ80(*selected_), {}, "z80");
}

void zphSnapshotListViewController::exportData(std::optional<std::vector<uint8_t>> bytes, const std::string &message,
                                               const QString &type) {
    popExport->close();
    if (!bytes) {
        showAlert("Error", message.empty() ? QString("The snapshot does not fit a %1 file.").arg(type.toUpper()) : qs(message),
                  false);
        return;
    }
    QFileDialog *panel = zphMakePanel(true, true);
    panel->setWindowTitle("Export the snapshot");
    filePanel_ = panel;
    QPointer<zphSnapshotListViewController> self(this);
    zphRunPanel(panel, rootWidget(), {type}, [self, data = std::move(*bytes)](const QStringList &files) {
        if (self && !files.isEmpty()) self->exportTo(data, files.first().toStdString());
    });
}

bool zphSnapshotListViewController::exportTo(const std::vector<uint8_t> &bytes, const std::string &path) {
    std::string error;
    if (zphWriteFileAtomically(path, bytes, error)) return true;
    showAlert("Error", QString("The snapshot could not be written to %1: %2").arg(qs(path), qs(error)), false);
    return false;
}

void zphSnapshotListViewController::showAlert(const QString &message, const QString &informative, bool cancel,
                                              std::function<void()> onOk) {
    QMessageBox *box = zphAlert(rootWidget()->window(), message, informative,
                                cancel ? QStringList{"Ok", "Cancel"} : QStringList{"Ok"});
    connect(box, &QMessageBox::finished, this, [onOk = std::move(onOk)](int button) {
        if (button == 0 && onOk) onOk();
    });
    alert_ = box;
}
