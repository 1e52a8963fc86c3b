#include "zphNewMachineWindowController.h"

#include <QDialog>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>

#include "ui_zphNewMachineWindowController.h"
#include "zphArchitecture.h"
#include "platform/ui/zphFocusHome.h"
#include "platform/ui/zphImageNamed.h"
#include "kit/zphImageView.h"

namespace {

// The descriptions close their lines with "</br>", which Qt's rich text does
// not break on.
QString html(const std::string &text) { return QString::fromStdString(text).replace("</br>", "<br>"); }

}  // namespace

zphNewMachineWindowController::zphNewMachineWindowController() = default;

zphNewMachineWindowController::~zphNewMachineWindowController() = default;

std::unique_ptr<QWidget> zphNewMachineWindowController::loadWindow() {
    ui = std::make_unique<Ui::zphNewMachineWindowController>();
    auto dialog = std::make_unique<QDialog>();
    ui->setupUi(dialog.get());
    return dialog;
}

void zphNewMachineWindowController::windowDidLoad() {
    architectures = &zphArchitecture::architectures();
    QListWidget *lists[] = {ui->list0, ui->list1, ui->list2};
    // The selection, not the current row: a mouse press moves the current
    // row before it selects, and a click can deselect.
    for (QListWidget *list : lists) {
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        connect(list, &QListWidget::itemSelectionChanged, this, [this] { onBrowser(); });
    }
    connect(ui->okButton, &QPushButton::clicked, this, [this] { onOk(); });
    connect(ui->cancelButton, &QPushButton::clicked, this, [this] { onCancel(); });
    fillColumn(0, architectures);
    onBrowser();
}

const zphCatalogueNode *zphNewMachineWindowController::node(const std::vector<int> &path) const {
    const zphCatalogueNode *n = architectures;
    for (int i : path) {
        if (!n || i < 0 || size_t(i) >= n->childs.size()) return nullptr;
        n = &n->childs[size_t(i)];
    }
    return n;
}

void zphNewMachineWindowController::fillColumn(int column, const zphCatalogueNode *parent) {
    QListWidget *lists[] = {ui->list0, ui->list1, ui->list2};
    for (int c = column; c < 3; ++c) {
        const QSignalBlocker block(lists[c]);
        lists[c]->clear();
    }
    if (!parent) return;
    const QSignalBlocker block(lists[column]);
    for (const auto &child : parent->childs) lists[column]->addItem(QString::fromStdString(child.name));
    lists[column]->setCurrentRow(-1);
}

std::vector<int> zphNewMachineWindowController::selectionIndexPath() const {
    std::vector<int> path;
    if (!ui) return path;
    for (QListWidget *list : {ui->list0, ui->list1, ui->list2}) {
        const QList<QListWidgetItem *> chosen = list->selectedItems();
        if (chosen.isEmpty()) break;
        path.push_back(list->row(chosen.first()));
    }
    return path;
}

void zphNewMachineWindowController::select(const std::vector<int> &path) {
    window();
    QListWidget *lists[] = {ui->list0, ui->list1, ui->list2};
    for (size_t i = 0; i < path.size() && i < 3; ++i)
        lists[i]->setCurrentRow(path[i], QItemSelectionModel::ClearAndSelect);
    for (size_t i = path.size(); i < 3; ++i) {
        const QSignalBlocker block(lists[i]);
        lists[i]->setCurrentRow(-1);
    }
    onBrowser();
}

void zphNewMachineWindowController::onBrowser() {
    // A change in one column refills the columns to its right: with the
    // column's chosen node's children, or with nothing when none is chosen.
    QListWidget *lists[] = {ui->list0, ui->list1, ui->list2};
    QObject *from = sender();
    for (int c = 0; c < 2; ++c)
        if (from == lists[c]) {
            std::vector<int> upTo = selectionIndexPath();
            if (upTo.size() > size_t(c) + 1) upTo.resize(size_t(c) + 1);
            fillColumn(c + 1, upTo.size() == size_t(c) + 1 ? node(upTo) : nullptr);
        }
    const std::vector<int> path = selectionIndexPath();
    const zphCatalogueNode *leaf = path.size() == 3 ? node(path) : nullptr;
    ui->okButton->setEnabled(leaf != nullptr);
    ui->descBox->setVisible(leaf != nullptr);
    if (leaf) {
        ui->imageView->setImage(zphImageNamed(QString::fromStdString(leaf->machineImage)));
        ui->ddescription->setText(html(leaf->desc));
    } else {
        ui->imageView->setImage(QPixmap());
        ui->ddescription->clear();
    }
}

void zphNewMachineWindowController::beginSheet(QWidget *parent, std::function<void(int)> completion) {
    auto *dialog = static_cast<QDialog *>(window());
    dialog->setParent(parent, dialog->windowFlags() | Qt::Sheet);
    dialog->setWindowModality(Qt::WindowModal);
    // Closed, the keyboard goes back to the window first: what the
    // completion opens may take it.
    QPointer<QWidget> owner(parent);
    const QPointer<QWidget> before = zphFocusBefore(parent);
    connect(
        dialog, &QDialog::finished, this,
        [owner, before, completion = std::move(completion)](int code) {
            zphReturnFocus(owner, before);
            completion(code);
        },
        Qt::SingleShotConnection);
    dialog->open();
}

void zphNewMachineWindowController::onOk() { static_cast<QDialog *>(window())->done(1); }

void zphNewMachineWindowController::onCancel() { static_cast<QDialog *>(window())->done(0); }
