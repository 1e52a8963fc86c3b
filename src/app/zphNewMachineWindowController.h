// The new-machine sheet: the catalogue in three columns (architecture,
// model, sub-model), the chosen sub-model's picture and description, OK
// (only with a sub-model chosen) and Cancel. Shown window-modal on the
// library's window; it keeps its last choice between uses.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/zphWindowController.h"

class QDialog;
struct zphCatalogueNode;
namespace Ui {
class zphNewMachineWindowController;
}

class zphNewMachineWindowController : public zphWindowController {
    Q_OBJECT

public:
    zphNewMachineWindowController();
    ~zphNewMachineWindowController() override;

    // Runs the sheet on `parent`; the completion gets 1 (OK) or 0.
    void beginSheet(QWidget *parent, std::function<void(int)> completion);
    // The chosen (architecture, group, leaf), as many indexes as are chosen.
    std::vector<int> selectionIndexPath() const;
    // Chooses the node at that path, as a click in the columns would.
    void select(const std::vector<int> &path);
    void onBrowser();
    void onOk();
    void onCancel();

    Ui::zphNewMachineWindowController *form() const { return ui.get(); }

protected:
    std::unique_ptr<QWidget> loadWindow() override;
    void windowDidLoad() override;

private:
    const zphCatalogueNode *node(const std::vector<int> &path) const;
    void fillColumn(int column, const zphCatalogueNode *parent);

    std::unique_ptr<Ui::zphNewMachineWindowController> ui;
    const zphCatalogueNode *architectures = nullptr;
};
