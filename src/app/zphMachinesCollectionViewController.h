// The machines library: the "recent" section (every machine package the
// user made or added, listed in machines.json in the application-support
// folder, each document reopened at start without a window) and the
// "running" section (machines whose windows were opened in this run, with a
// live picture). New machine (sheet, save panel, package), add an existing
// package, open, rename, remove and clear.
//
// machines.json is a JSON array of package paths. A file that does not read
// as one is kept aside as machines.json.bad and the list starts empty; a
// failed save of a new machine, a package already open and a package that
// does not read are told to the user.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/zphSimpleCollectionViewDelegateProtocol.h"
#include "platform/ui/zphViewController.h"

class QFileDialog;
class zphImageView;
class zphMachinesHeaderViewController;
class zphSimpleCollectionView;
class zphArchitecture;
class zphMachineItemViewController;
class zphMachinesRunningViewController;
class zphNewMachineWindowController;

class zphMachinesCollectionViewController : public zphViewController, public zphSimpleCollectionViewDelegateProtocol {
    Q_OBJECT

public:
    zphMachinesCollectionViewController();
    ~zphMachinesCollectionViewController() override;

    // The data folder (misc/zphDataFolder.h).
    static QString applicationSupportFolder();
    static QString machinesJsonPath();

    // Creates the folder (throws the "Error" exception, which names it, when
    // it cannot),
    // reads machines.json and opens every listed package.
    void loadRecentMachines();
    // Writes machines.json (compact, atomic, keeping its permissions); false
    // when it cannot, with the reason in an alert. A read-only one is left
    // alone (said once).
    bool saveRecentMachines();
    // The list stays unsaved until a write succeeds: written again at the
    // next change, and here (at quit) when the last write failed.
    bool saveUnsavedList();

    // The new-machine sheet, then the save panel, then the package.
    void onAddItem();
    // The open panel, then the package is added.
    void openDocument();
    // The two steps without their panels.
    bool newMachine(const std::vector<int> &indexPath, const QString &path);
    bool addExisting(const QString &path);
    void onClearRecent();

    void itemSelected(uint64_t index, const QString &inSection, void *tag) override;
    void itemRemoved(uint64_t index, const QString &inSection, void *tag) override;
    void machineRunning(const std::shared_ptr<zphArchitecture> &document);
    void machineStopped(const zphArchitecture *document);
    // The machine window of a document closed and saved: a document the
    // user removed meanwhile is closed now.
    void machineWindowClosed(const zphArchitecture *document);

    // Opens a machine's window; set by the application delegate.
    std::function<void(std::shared_ptr<zphArchitecture>)> openWindow;

    const std::vector<std::string> &recentMachines() const { return recentMachines_; }
    const std::vector<std::shared_ptr<zphArchitecture>> &machinesDocuments() const { return machinesDocuments_; }
    zphSimpleCollectionView *collection() const { return collection_; }
    zphNewMachineWindowController *newMachineSheet() const { return newMachine_.get(); }
    QString navTitle = "Machines";

private:
    void addRecentItem(const std::shared_ptr<zphArchitecture> &document, double index);
    void alert(const QString &message, const QString &informative);
    void closeDocument(const std::shared_ptr<zphArchitecture> &document);
    // What the document's read mended, on stderr and added to `told`.
    void tellMended(zphArchitecture &document, QStringList &told);
    std::shared_ptr<zphArchitecture> documentFor(const void *tag) const;

    std::unique_ptr<zphNewMachineWindowController> newMachine_;
    std::vector<std::shared_ptr<zphArchitecture>> runningMachines_;
    std::vector<std::string> recentMachines_;
    std::vector<std::shared_ptr<zphArchitecture>> machinesDocuments_;  // null: did not open
    std::vector<const zphArchitecture *> closeWhenStopped;
    zphSimpleCollectionView *collection_ = nullptr;
    zphImageView *decoration = nullptr;
    std::shared_ptr<zphMachinesHeaderViewController> recentHeader, runnigHeader;
    double nextIndex = 0;
    bool toldReadOnly_ = false;  // a read-only machines.json was reported
    bool listUnsaved_ = false;   // the last write of machines.json failed
};
