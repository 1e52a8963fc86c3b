// The sheet a machine window with both a tape deck and disk drives shows
// when the user opens a file: a tape button and a disk button. Either ends
// the sheet at once and, a quarter of a second later, has that panel run
// its open panel.
#pragma once

#include <memory>

#include "platform/ui/zphWindowController.h"

class zphMediaLoader;
namespace Ui {
class zphSelectMediaWindowController;
}

class zphSelectMediaWindowController : public zphWindowController {
    Q_OBJECT

public:
    zphSelectMediaWindowController();
    ~zphSelectMediaWindowController() override;

    void setLoaders(std::weak_ptr<zphMediaLoader> tape, std::weak_ptr<zphMediaLoader> disk);
    void beginSheet(QWidget *parent);
    void onTape();
    void onDisk();
    Ui::zphSelectMediaWindowController *form() const { return ui.get(); }

protected:
    std::unique_ptr<QWidget> loadWindow() override;
    void windowDidLoad() override;

private:
    void choose(std::weak_ptr<zphMediaLoader> loader);

    std::unique_ptr<Ui::zphSelectMediaWindowController> ui;
    std::weak_ptr<zphMediaLoader> tapeViewController, diskViewController;
};
