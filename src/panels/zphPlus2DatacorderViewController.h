// The tape panel: puts a tape file into the machine, makes a new empty
// tape, ejects it, sets its write protection and browses and deletes its
// blocks. It builds the decoder that matches the file's extension, gives it
// to the machine (setTapeDecoder) and to the deck view, which does the
// transport. Three classes differ only in their deck picture and keys:
// zphPlus2DatacorderViewController (+2), zphPlus2ADatacorderViewController
// (+2A, +2E) and zphRecorderViewController (the other models).
//
//   auto *panel = zphMakeMediaPanel("zphRecorderViewController", machine, say);
//   panel->loadMedia(0);   // the open panel, then the tape into the machine
//
// Main thread. Changing the machine's tape takes the machine's monitor.
#pragma once

#include <QPointer>
#include <QCheckBox>
#include <QFrame>
#include <QPushButton>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <string>

#include "zphPlus2DatacorderView.h"
#include "zphTapeView.h"
#include "zphMediaPanel.h"
#include "zphPanelKit.h"

class QTreeWidgetItem;
#include "kit/zphTexturedButton.h"

// The media panel of a traits class name (cassettePanel, diskPanel), or
// null for an empty or unknown name; owned by `parent`. The gate may be
// null (no warp loop).
zphTransitionViewController *zphMakeMediaPanel(const std::string &className,
                                               std::shared_ptr<zphMachineProtocol> machine, zphPanelMessage say,
                                               std::shared_ptr<zphFairGate> gate, QObject *parent = nullptr);

class zphPlus2DatacorderViewController : public zphMediaPanel {
    Q_OBJECT

public:
    zphPlus2DatacorderViewController(std::shared_ptr<zphMachineProtocol> machine, QObject *parent = nullptr);

    void loadMedia(int drive) override;
    // Opens `path` as a tape (what the open panel's confirmation does);
    // false when nothing was loaded (unknown extension).
    bool openTape(const QString &path);
    void onEject();
    void onNewCassette();
    // format: "tzx", "pzx", "tap" or "csw".
    void newCassete(const QString &format);
    // Makes the new tape at path (what the save panel's confirmation does).
    void makeTape(const QString &path);
    void onBrowser(bool on);
    void onBrowserDoubleClick(uint32_t block);

    zphPlus2DatacorderView *datacorder() const { return datacorder_; }
    QCheckBox *writeCheck() const { return writeCheck_; }
    QTreeWidget *browserList() const { return browserList_; }
    QFrame *browser() const { return browser_; }
    zphTexturedButton *recB = nullptr, *playB = nullptr, *rewB = nullptr, *fwdB = nullptr, *ejB = nullptr,
                      *psB = nullptr;
    QPushButton *insertB = nullptr, *newB = nullptr, *browserB = nullptr;

    QAbstractAnimation *animateIn() override;
    QAbstractAnimation *animateOut() override;
    void windowWillClose() override;

protected:
    zphPlus2DatacorderViewController(std::shared_ptr<zphMachineProtocol> machine, const zphDeckSkin &skin,
                                     const QString &nibName, const QString &keyImage, QObject *parent);

private:
    void build(const zphDeckSkin &skin, const QString &keyImage);
    void emptyDeck(bool fromEject);
    void reloadList();
    void refreshTapeView();
    QPointer<zphPlus2DatacorderView> datacorder_;
    QPointer<QCheckBox> writeCheck_;
    QPointer<zphTapeView> tapeView_;
    QPointer<QTreeWidget> browserList_;
    QPointer<zphPopover> browser_;
    QPointer<zphPopover> tapeNewPop;
};

class zphPlus2ADatacorderViewController : public zphPlus2DatacorderViewController {
    Q_OBJECT
public:
    explicit zphPlus2ADatacorderViewController(std::shared_ptr<zphMachineProtocol> machine, QObject *parent = nullptr);

protected:
    using zphPlus2DatacorderViewController::zphPlus2DatacorderViewController;
};

class zphRecorderViewController : public zphPlus2ADatacorderViewController {
    Q_OBJECT
public:
    explicit zphRecorderViewController(std::shared_ptr<zphMachineProtocol> machine, QObject *parent = nullptr);
};
