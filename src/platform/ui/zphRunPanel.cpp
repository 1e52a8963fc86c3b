#include "zphRunPanel.h"

#include <QFileDialog>
#include <QPointer>

namespace {

QString anyCase(const QString &extension) {
    QString pattern = "*.";
    for (const QChar c : extension) {
        if (c.isLetter()) pattern += QString("[%1%2]").arg(c.toLower(), c.toUpper());
        else pattern += c;
    }
    return pattern;
}

bool isPackage(const QString &extension) { return extension.compare("zphmachine", Qt::CaseInsensitive) == 0; }

}  // namespace

QFileDialog *zphMakePanel(bool save) {
    auto *panel = new QFileDialog;
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    return panel;
}

bool zphRunPanel(QFileDialog *panel, QWidget *window, const QStringList &extensions,
                 std::function<void(const QStringList &)> completion) {
    if (!panel) return false;
    if (panel->isVisible()) return false;
    panel->setParent(window, panel->windowFlags());
    panel->setWindowModality(Qt::WindowModal);
    QStringList patterns;
    for (const QString &e : extensions) patterns << anyCase(e);
    const bool save = panel->acceptMode() == QFileDialog::AcceptSave;
    const bool packages = !extensions.isEmpty() && isPackage(extensions.first());
    panel->setNameFilters({patterns.join(' ')});
    panel->setDefaultSuffix(save && !extensions.isEmpty() ? extensions.first() : QString());
    panel->setFileMode(save ? QFileDialog::AnyFile : packages ? QFileDialog::Directory : QFileDialog::ExistingFile);
    panel->setOption(QFileDialog::ShowDirsOnly, false);
    QPointer<QFileDialog> guard(panel);
    auto entered = std::make_shared<QMetaObject::Connection>();
    if (packages && !save) {
        *entered = QObject::connect(panel, &QFileDialog::directoryEntered, panel, [guard](const QString &dir) {
            if (guard && dir.endsWith(".zphmachine", Qt::CaseInsensitive)) {
                guard->selectFile(dir);
                static_cast<QDialog *>(guard.data())->done(QDialog::Accepted);
            }
        });
    }
    QObject::connect(
        panel, &QDialog::finished, panel,
        [guard, entered, packages, save, completion = std::move(completion)](int code) {
            QObject::disconnect(*entered);
            QStringList files;
            if (guard && code == QDialog::Accepted) files = guard->selectedFiles();
            // Only packages are chosen when packages are asked for.
            if (packages && !save)
                files.erase(std::remove_if(files.begin(), files.end(),
                                           [](const QString &f) {
                                               return !f.endsWith(".zphmachine", Qt::CaseInsensitive);
                                           }),
                            files.end());
            completion(files);
        },
        Qt::SingleShotConnection);
    panel->open();
    return true;
}
