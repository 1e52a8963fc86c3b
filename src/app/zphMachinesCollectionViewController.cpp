#include "zphMachinesCollectionViewController.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "media/file/zphFileIO.h"
#include "misc/zphDataFolder.h"
#include "misc/zphPrintable.h"

#include "platform/ui/zphAlert.h"
#include "zphAppDelegate.h"
#include "zphArchitecture.h"
#include "zphMachineFile.h"
#include "platform/zphException.h"
#include "platform/ui/zphImageNamed.h"
#include "kit/zphImageView.h"
#include "spectrum/zphMachineProtocol.h"
#include "zphMachineItemViewController.h"
#include "zphMachinesHeaderViewController.h"
#include "kit/zphNSColors.h"
#include "zphNewMachineWindowController.h"
#include "kit/zphSimpleCollectionView.h"

zphMachinesCollectionViewController::zphMachinesCollectionViewController() {
    auto *layout = new QVBoxLayout(view());
    layout->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(view());
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }");
    collection_ = new zphSimpleCollectionView;
    collection_->setObjectName("collection");
    collection_->setBackColor(zphNSColors::transparent());
    scroll->setWidget(collection_);
    layout->addWidget(scroll, 1);
    // The row of machines along the bottom.
    decoration = new zphImageView(view());
    decoration->setObjectName("decoration");
    decoration->setImage(zphImageNamed("libraryDecoration"));
    decoration->setFixedHeight(90);
    layout->addWidget(decoration);
    recentHeader = std::make_shared<zphMachinesHeaderViewController>("Recent Machines");
    runnigHeader = std::make_shared<zphMachinesHeaderViewController>("Running Machines");
    collection_->addSection("recent", recentHeader);
    collection_->addSection("running", runnigHeader);
    collection_->setHSpace(11.0);
    collection_->setVSpace(11.0);
    collection_->setTopMargin(0);
    collection_->setDelegate(this);
    newMachine_ = std::make_unique<zphNewMachineWindowController>();
}

zphMachinesCollectionViewController::~zphMachinesCollectionViewController() {
    collection_->setDelegate(nullptr);
    for (const char *section : {"recent", "running"}) collection_->removeAllInSection(section);
}

QString zphMachinesCollectionViewController::applicationSupportFolder() {
    return QString::fromStdString(zphDataFolder().path);
}

QString zphMachinesCollectionViewController::machinesJsonPath() { return applicationSupportFolder() + "/machines.json"; }

void zphMachinesCollectionViewController::loadRecentMachines() {
    std::string folder, problem;
    if (!zphMakeDataFolder(folder, problem)) throw zphException("Error", problem);

    recentMachines_.clear();
    // Only a regular file is opened (a FIFO in its place would wait for a
    // writer for ever); anything else there, or a file that is not a list,
    // is kept aside for the user under the first free name
    // "machines.json.bad", "machines.json.bad.1", ... and never overwritten.
    std::string told;
    auto list = zphReadOwnFile(machinesJsonPath().toStdString(), kZphMachineListLimit, "a list of machines", told,
                               zphReadMachineList);
    if (!told.empty()) std::fprintf(stderr, "zephyrine: %s\n", told.c_str());
    const bool listed = list.has_value();
    if (list) recentMachines_ = std::move(*list);
    // Paths that no longer exist, and second mentions of one package, go.
    std::vector<std::string> surviving, seen;
    for (const auto &path : recentMachines_) {
        if (!QFileInfo::exists(QString::fromStdString(path))) continue;
        const std::string key = zphDocumentController::canonicalPath(path);
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
        seen.push_back(key);
        surviving.push_back(path);
    }
    const bool changed = !listed || surviving != recentMachines_;
    recentMachines_ = surviving;
    machinesDocuments_.clear();
    QStringList unreadable, mended;
    for (size_t i = 0; i < recentMachines_.size(); ++i) {
        auto opened = zphDocumentController::shared().openDocument(recentMachines_[i]);
        auto doc = std::dynamic_pointer_cast<zphArchitecture>(opened.document);
        if (doc && opened.alreadyOpen) doc = nullptr;
        machinesDocuments_.push_back(doc);
        if (doc) {
            addRecentItem(doc, double(i));
            tellMended(*doc, mended);
        } else {
            std::fprintf(stderr, "zephyrine: %s: %s\n", recentMachines_[i].c_str(), opened.error.c_str());
            unreadable << QFileInfo(QString::fromStdString(recentMachines_[i])).fileName();
        }
    }
    nextIndex = double(recentMachines_.size());
    // A list that reads as it is stays untouched (a user may have made it
    // read-only).
    if (changed) saveRecentMachines();
    // Kept in the list (a disk may come back), but the user hears of it.
    if (!unreadable.isEmpty())
        alert("Error", QString("The machine '%1' could not be opened.").arg(unreadable.join("', '")));
    if (!mended.isEmpty()) alert("A machine was mended as it opened.", mended.join("\n\n"));
}

bool zphMachinesCollectionViewController::saveRecentMachines() {
    const std::string path = machinesJsonPath().toStdString();
    // A list the user made read-only is left as it is: said once, not at
    // every change.
    if (zphFileIsReadOnly(path)) {
        if (!toldReadOnly_) {
            toldReadOnly_ = true;
            std::fprintf(stderr, "zephyrine: %s is read-only; the list is not saved\n", path.c_str());
            alert("Error", QString("The list of machines '%1' is read-only: changes to it are not saved.")
                               .arg(machinesJsonPath()));
        }
        return false;
    }
    const std::string text = nlohmann::json(recentMachines_).dump();
    std::string error;
    listUnsaved_ = true;
    if (zphWriteFileAtomically(path, std::span(reinterpret_cast<const uint8_t *>(text.data()), text.size()), error)) {
        listUnsaved_ = false;
        return true;
    }
    std::fprintf(stderr, "zephyrine: cannot write %s: %s\n", zphPrintable(path).c_str(), error.c_str());
    alert("Error", QString("The list of machines could not be saved to '%1': %2.\n\nIt is written again at the "
                           "next change and when the program quits.")
                       .arg(QString::fromStdString(zphPrintable(path)), QString::fromStdString(error)));
    return false;
}

bool zphMachinesCollectionViewController::saveUnsavedList() { return !listUnsaved_ || saveRecentMachines(); }

void zphMachinesCollectionViewController::addRecentItem(const std::shared_ptr<zphArchitecture> &document,
                                                        double index) {
    auto item = std::make_shared<zphMachineItemViewController>();
    item->setMachineDocument(document);
    QPointer<zphMachinesCollectionViewController> self(this);
    item->onRenamed = [self](zphArchitecture *doc, bool saved, const std::string &error) {
        if (self && !saved)
            self->alert("Error", QString("The machine '%1' could not be saved: %2")
                                     .arg(QString::fromStdString(doc->title()), QString::fromStdString(error)));
    };
    collection_->addItem(item, "recent", document.get(), int64_t(index));
}

void zphMachinesCollectionViewController::alert(const QString &message, const QString &informative) {
    zphAlert(view()->window(), message, informative);
}

bool zphMachinesCollectionViewController::newMachine(const std::vector<int> &indexPath, const QString &path) {
    auto doc = zphArchitecture::newArchitecture(indexPath);
    if (!doc) return false;
    QString target = path;
    if (!target.endsWith(".zphmachine", Qt::CaseInsensitive)) target += ".zphmachine";
    const QString name = QFileInfo(target).fileName();
    if (zphDocumentController::shared().documentForURL(target.toStdString())) {
        alert("Document already open.", QString("The machine '%1' is already open.").arg(name));
        return false;
    }
    // A new machine is switched on.
    doc->machine()->setRunning(true);
    doc->machine()->setPaused(true);
    std::string error;
    if (!doc->saveToURL(target.toStdString(), &error)) {
        alert("Error", QString("The machine could not be saved to '%1': %2")
                           .arg(QString::fromStdString(zphPrintable(target.toStdString())),
                                QString::fromStdString(error)));
        std::fprintf(stderr, "zephyrine: %s\n", error.c_str());
        return false;
    }
    const std::string stored = doc->fileURL();
    recentMachines_.erase(std::remove_if(recentMachines_.begin(), recentMachines_.end(),
                                         [&](const std::string &p) {
                                             return zphDocumentController::canonicalPath(p) == stored;
                                         }),
                          recentMachines_.end());
    machinesDocuments_.push_back(doc);
    recentMachines_.push_back(stored);
    addRecentItem(doc, ++nextIndex);
    saveRecentMachines();
    return true;
}

bool zphMachinesCollectionViewController::addExisting(const QString &path) {
    auto opened = zphDocumentController::shared().openDocument(path.toStdString());
    if (opened.alreadyOpen) {
        alert("Document already open.",
              QString("The machine '%1' is already open.").arg(QFileInfo(QDir::cleanPath(path)).fileName()));
        return false;
    }
    auto doc = std::dynamic_pointer_cast<zphArchitecture>(opened.document);
    if (!doc) {
        alert("Error", QString("The machine '%1' could not be opened.\n%2")
                           .arg(QFileInfo(QDir::cleanPath(path)).fileName(), QString::fromStdString(opened.error)));
        return false;
    }
    machinesDocuments_.push_back(doc);
    recentMachines_.push_back(doc->fileURL());
    saveRecentMachines();
    addRecentItem(doc, ++nextIndex);
    QStringList mended;
    tellMended(*doc, mended);
    if (!mended.isEmpty()) alert("The machine was mended as it opened.", mended.join("\n\n"));
    return true;
}

void zphMachinesCollectionViewController::tellMended(zphArchitecture &document, QStringList &told) {
    const std::string warning = document.takeReadWarning();
    if (warning.empty()) return;
    std::fprintf(stderr, "zephyrine: %s: %s\n", zphPrintable(document.fileURL()).c_str(), warning.c_str());
    told << QString("The machine '%1' (%2): %3")
                .arg(QString::fromStdString(document.title()), zphPrintableName(document.fileURL()),
                     QString::fromStdString(warning));
}

void zphMachinesCollectionViewController::onAddItem() {
    QPointer<zphMachinesCollectionViewController> self(this);
    newMachine_->beginSheet(view()->window(), [self](int code) {
        if (!self || code != 1) return;
        const std::vector<int> path = self->newMachine_->selectionIndexPath();
        QFileDialog *panel = zphAppDelegate::instance() ? zphAppDelegate::instance()->savePanel() : nullptr;
        if (!panel) return;
        zphRunPanel(panel, self->view()->window(), {"zphmachine"}, [self, path](const QStringList &files) {
            // The machine made is opened at once, as a new document is.
            if (self && !files.isEmpty() && self->newMachine(path, files.first()))
                self->itemSelected(0, "recent", self->machinesDocuments_.back().get());
        });
    });
}

void zphMachinesCollectionViewController::openDocument() {
    QFileDialog *panel = zphAppDelegate::instance() ? zphAppDelegate::instance()->openPanel() : nullptr;
    if (!panel) return;
    QPointer<zphMachinesCollectionViewController> self(this);
    zphRunPanel(panel, view()->window(), {"zphmachine"}, [self](const QStringList &files) {
        if (self && !files.isEmpty()) self->addExisting(files.first());
    });
}

std::shared_ptr<zphArchitecture> zphMachinesCollectionViewController::documentFor(const void *tag) const {
    for (const auto &list : {machinesDocuments_, runningMachines_})
        for (const auto &doc : list)
            if (doc.get() == tag) return doc;
    return nullptr;
}

void zphMachinesCollectionViewController::itemSelected(uint64_t, const QString &, void *tag) {
    const auto doc = documentFor(tag);
    if (!doc || !doc->machine()) return;
    if (openWindow) openWindow(doc);
    machineRunning(doc);
}

void zphMachinesCollectionViewController::closeDocument(const std::shared_ptr<zphArchitecture> &document) {
    if (!document) return;
    // A machine whose window runs keeps its document until the window
    // closes and has saved it.
    if (std::find(runningMachines_.begin(), runningMachines_.end(), document) != runningMachines_.end())
        closeWhenStopped.push_back(document.get());
    else
        document->close();
}

void zphMachinesCollectionViewController::itemRemoved(uint64_t, const QString &inSection, void *tag) {
    if (inSection != "recent") return;
    const auto doc = documentFor(tag);
    if (!doc) return;
    const auto path = std::find_if(recentMachines_.begin(), recentMachines_.end(), [&](const std::string &p) {
        return zphDocumentController::canonicalPath(p) == doc->fileURL();
    });
    if (path != recentMachines_.end()) recentMachines_.erase(path);
    machinesDocuments_.erase(std::remove(machinesDocuments_.begin(), machinesDocuments_.end(), doc),
                             machinesDocuments_.end());
    closeDocument(doc);
    saveRecentMachines();
}

void zphMachinesCollectionViewController::onClearRecent() {
    collection_->removeAllInSection("recent");
    recentMachines_.clear();
    for (const auto &doc : machinesDocuments_) closeDocument(doc);
    machinesDocuments_.clear();
    saveRecentMachines();
}

void zphMachinesCollectionViewController::machineRunning(const std::shared_ptr<zphArchitecture> &document) {
    if (std::find(runningMachines_.begin(), runningMachines_.end(), document) != runningMachines_.end()) return;
    auto item = std::make_shared<zphMachinesRunningViewController>();
    item->setMachine(document->machine());
    item->label->setText(QString::fromStdString(document->title()));
    collection_->addItem(item, "running", document.get(), 0);
    runningMachines_.push_back(document);
}

void zphMachinesCollectionViewController::machineStopped(const zphArchitecture *document) {
    const auto it = std::find_if(runningMachines_.begin(), runningMachines_.end(),
                                 [&](const auto &doc) { return doc.get() == document; });
    if (it == runningMachines_.end()) return;
    collection_->removeTag(const_cast<zphArchitecture *>(document), "running");
    const auto keep = *it;  // until a pending close has run
    runningMachines_.erase(it);
    machineWindowClosed(keep.get());
}

void zphMachinesCollectionViewController::machineWindowClosed(const zphArchitecture *document) {
    const auto it = std::find(closeWhenStopped.begin(), closeWhenStopped.end(), document);
    if (it == closeWhenStopped.end()) return;
    closeWhenStopped.erase(it);
    const_cast<zphArchitecture *>(document)->close();
}
