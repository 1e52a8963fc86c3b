// The snapshot list: the snapshots stored in the machine's document, sorted
// by name, with the picture of the selected one; runs it on the machine,
// renames it (in place in the list), deletes it (the cross in its row),
// imports SNA and Z80 files into the list and exports the selected snapshot
// as an SNA or Z80 file.
//
//   list->setDoc(store);   // the window; again after every change
//
// What it refuses: a name that would leave the folder or is taken (an
// alert, the old name back); a stored file that does not read as a
// snapshot (no picture, nothing to run or export); a snapshot of another
// model (an alert); an export the format cannot hold or the disk refuses
// (an alert). Main thread only; running a snapshot holds the machine's
// monitor.
#pragma once

#include <QPointer>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "spectrum/zphMachineSnapshot.h"
#include "zphPanelKit.h"
#include "zphTransitionViewController.h"

#include <QFileDialog>
#include <QMessageBox>
class QModelIndex;
class QPushButton;
class QStandardItemModel;
class zphAlphaButton;
class zphImageView;
class zphOutlineView;
class zphSnapshotStore;

class zphSnapshotListViewController : public zphTransitionViewController {
    Q_OBJECT

public:
    explicit zphSnapshotListViewController(QObject *parent = nullptr);
    ~zphSnapshotListViewController() override;

    void setDoc(std::shared_ptr<zphSnapshotStore> doc);
    std::shared_ptr<zphSnapshotStore> doc() const { return doc_; }
    // The names in the list's order.
    const std::vector<std::string> &snapsA() const { return snapsA_; }

    void select(int row);  // -1: none
    void outlineViewSelectionDidChange();
    // A row's name edited to `text`.
    void controlTextDidEndEditing(int row, const QString &text);
    // The cross of a row: asks first.
    void onRemoveSnapshot(int row);
    void onPlay();
    void onImport();
    // Imports one file (what the open panel's OK does).
    void importFile(const std::string &path);
    void onExport();
    void onExportSna();
    void onExportZ80();
    // Writes bytes to a path (what the save panel's OK does).
    bool exportTo(const std::vector<uint8_t> &bytes, const std::string &path);

    QAbstractAnimation *animateIn() override;

    const std::optional<zphMachineSnapshot> &selected() const { return selected_; }
    // The alert and the file panel on show, if any.
    QMessageBox *alert() const { return alert_; }
    QFileDialog *filePanel() const { return filePanel_; }

    zphAlphaButton *exportSna, *exportZ80;
    QPointer<zphPopover> popExport;
    zphImageView *imageView;
    zphOutlineView *listView;
    QPushButton *runButton, *exportButton, *importButton;

private:
    void reload();
    void showAlert(const QString &message, const QString &informative, bool cancel,
                   std::function<void()> onOk = {});
    void exportData(std::optional<std::vector<uint8_t>> bytes, const std::string &message, const QString &type);
    void clearSelection();
    bool runnable() const;

    std::shared_ptr<zphSnapshotStore> doc_;
    std::vector<std::string> snapsA_;
    std::optional<zphMachineSnapshot> selected_;
    QStandardItemModel *model;
    QPointer<QMessageBox> alert_;
    QPointer<QFileDialog> filePanel_;
    bool reloading = false;
};
