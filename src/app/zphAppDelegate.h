// The application delegate: made by main at start, it builds the launcher
// (whose library reopens the listed machines), the About window and the two
// shared file panels; keeps every machine window made in this run (one per
// machine, reused when the machine is opened again); and runs the quit,
// which saves every visible machine window's document first. A machine that
// could not be saved is named in an alert that lets the user cancel the
// quit. The program ends only after every window's sound, display tick and
// work queue have stopped, and only then do the machines go.
#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/zphResponder.h"
#include "platform/ui/zphRunPanel.h"

class QFileDialog;
class QMessageBox;
class zphAboutWindowController;
class zphArchitecture;
class zphMainWindowController;
class zphMonitorWindowController;
class zphInputManager;
class zphMachineProtocol;

class zphAppDelegate : public QObject, public zphResponder {
    Q_OBJECT

public:
    zphAppDelegate();
    ~zphAppDelegate() override;
    static zphAppDelegate *instance();

    // Builds the launcher (reading the library; throws the "Error"
    // exception when the application-support folder cannot be made) and the
    // About window.
    void awakeFromNib();

    // The machine window that has the keyboard, if any.
    zphMonitorWindowController *keyMonitor() const;
    // Shows (making it the first time) and resumes the document's machine
    // window.
    zphMonitorWindowController *newWindow(const std::shared_ptr<zphArchitecture> &document);
    zphMonitorWindowController *windowFor(const zphArchitecture *document) const;
    size_t windowCount() const { return windows.size(); }

    void onDebug();
    void onMachineStopped(QObject *sender);
    void onWindowMachinesMenu();
    // Machine packages handed to the program (its command line, or a later
    // start on the same data folder): the launcher comes forward, and each
    // package is added to the library when it is not there and its window
    // opened.
    void openFiles(const std::vector<std::string> &files);
    void onAbout();
    QFileDialog *openPanel();
    QFileDialog *savePanel();

    // The quit: saves every visible machine window, then ends the program
    // (with `finished`) once they are all closed. The alert about machines
    // that could not be saved offers "Quit anyway" and "Cancel".
    void applicationShouldTerminate();
    bool quitting() const { return quitting_; }
    QMessageBox *quitAlert() const { return quitAlert_; }
    // Called when the quit has stopped everything (default: the event loop
    // ends).
    std::function<void()> finished;
    // Machine windows use the null sink (tests, --null-sink).
    bool useNullSink = false;

    zphMainWindowController *mainWindow() const { return main.get(); }
    zphAboutWindowController *aboutWindow() const { return about.get(); }

    bool respondsTo(const std::string &action) const override;
    void perform(const std::string &action, QObject *sender) override;

    // Stops every machine window (sound, display tick, work queue).
    void stopAll();
    // The game-pad manager (after awakeFromNib).
    zphInputManager *inputManager() const { return inputM; }

    // The window of `zephyrine --model CLASS`: a machine without a document
    // or library, with the same panels as a library machine's window. Its
    // snapshots and its key map are kept for the next run of the model in
    // modelSnapshotFolder ("snap", "keyboard"); its picture and sound
    // settings last for the run. Shown, running, with the game pads routed
    // to it.
    static std::shared_ptr<zphMonitorWindowController> modelWindow(std::shared_ptr<zphMachineProtocol> machine,
                                                                   bool nullSink);
    // "%s/Models/CLASS" in the application-support folder: a --model
    // machine's snapshots ("snap") and key map ("keyboard").
    static QString modelSnapshotFolder(const std::string &className);

private:
    // Makes the game-pad manager and routes its closures to the window
    // `key` gives (the key machine window), polling it on `owner`'s timer.
    static zphInputManager *startGamepads(QObject *owner, std::function<zphMonitorWindowController *()> key);
    // The configuration panel (the pad wizard's button) and the key-mapping
    // panel of a new machine window.
    static void installKeyboardAndPadPanels(zphMonitorWindowController &window, zphInputManager &input);
    // A machine window whose ROM images were not all found says so, naming
    // every file looked for, in an alert on the window.
    static void tellMissingRoms(zphMonitorWindowController &window);
    // The keyboard's place in a machine window: its picture.
    static void showMachineWindow(zphMonitorWindowController &window);
    zphInputManager *inputM = nullptr;

    struct Window {
        std::shared_ptr<zphMonitorWindowController> controller;
        std::shared_ptr<zphArchitecture> document;
    };
    bool saveWindowDocument(const Window &window, std::string *error);
    void windowClosed(const Window &window);
    void waitAllWindowsClose();
    bool anyMachineWindowVisible() const;
    // The alert for machines that could not be saved; the reason, when
    // given, is its detailed text.
    void alertSaveFailed(const std::vector<std::string> &titles, const std::string &reason = {});

    std::unique_ptr<zphMainWindowController> main;
    std::vector<Window> windows;
    QPointer<QFileDialog> openP, saveP;  // moved between windows, so watched
    std::unique_ptr<zphAboutWindowController> about;
    bool quitting_ = false;
    QMessageBox *quitAlert_ = nullptr;
};
