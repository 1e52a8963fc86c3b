#include "zphMediaChooser.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

#include "platform/ui/zphRunPanel.h"

namespace {
zphFileChooser &custom() {
    static zphFileChooser chooser;
    return chooser;
}
QPointer<QFileDialog> &showing() {
    static QPointer<QFileDialog> dialog;
    return dialog;
}
}  // namespace

QString zphLowerExtension(const QString &path) { return QFileInfo(path).suffix().toLower(); }

void zphSetFileChooser(zphFileChooser chooser) { custom() = std::move(chooser); }

void zphChooseFile(QWidget *parent, zphChooseMode mode, const QStringList &types,
                   std::function<void(const QString &path)> completion) {
    if (custom()) {
        custom()(parent, mode, types, std::move(completion));
        return;
    }
    // One panel at a time: a second request while one shows is cancelled.
    if (showing()) {
        completion({});
        return;
    }
    QFileDialog *dialog = zphMakePanel(mode == zphChooseMode::save, true);
    showing() = dialog;
    zphRunPanel(dialog, parent, types, [completion = std::move(completion)](const QStringList &files) {
        completion(files.isEmpty() ? QString() : files.first());
    });
}
