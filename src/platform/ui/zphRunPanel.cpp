/*
 * Configures a file dialog for one run, opens it without blocking and hands the chosen paths to a
 * completion. Because the same dialog may be run again with other extensions, zphRunPanel sets
 * mode, filter, suffix and folder afresh each time. The finished handler then gathers the paths,
 * remembers their folder under the kind's noun and under the empty key, returns the focus and
 * calls the completion. The next panel's starting folder comes from that map, which lives in
 * memory.
 */
#include "zphRunPanel.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMap>
#include <QPointer>

#include "zphFocusHome.h"

namespace {

// The kinds of file the program opens and saves, in the words its panels
// name them.
struct Kind {
    const char *noun;
    QStringList extensions;
};

const QList<Kind> &kinds() {
    static const QList<Kind> table = {
        {"Tapes", {"tap", "tzx", "pzx", "csw"}},
        {"Disks", {"dsk"}},
        {"Snapshots", {"sna", "z80"}},
        {"Machines", {"zphmachine"}},
    };
    return table;
}

QString nounOf(const QStringList &extensions) {
    // The first extension alone decides the kind: {"sna", "z80"} gives "Snapshots", while an empty
    // list or an unlisted extension gives "Files".
    for (const Kind &kind : kinds())
        if (!extensions.isEmpty() && kind.extensions.contains(extensions.first().toLower())) return kind.noun;
    return "Files";
}

// The folder last used, by kind, and for any kind ("").
QMap<QString, QString> &folders() {
    static QMap<QString, QString> used;
    return used;
}

bool isPackage(const QString &extension) { return extension.compare("zphmachine", Qt::CaseInsensitive) == 0; }

}  // namespace

QString zphPanelFilter(const QStringList &extensions) {
    QStringList patterns;
    for (const QString &e : extensions) patterns << "*." + e.toLower();
    return QString("%1 (%2)").arg(nounOf(extensions), patterns.join(' '));
}

QString zphPanelFolder(const QStringList &extensions) {
    // The kind's own folder is tried first, then the one last used for any kind. A folder that has
    // since been removed fails isDir and is passed over.
    for (const QString &key : {nounOf(extensions), QString()}) {
        const QString folder = folders().value(key);
        if (!folder.isEmpty() && QFileInfo(folder).isDir()) return folder;
    }
    return QDir::homePath();
}

void zphForgetPanelFolders() { folders().clear(); }

QFileDialog *zphMakePanel(bool save, bool once) {
    auto *panel = new QFileDialog;
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    if (once) panel->setAttribute(Qt::WA_DeleteOnClose);
    return panel;
}

bool zphRunPanel(QFileDialog *panel, QWidget *window, const QStringList &extensions,
                 std::function<void(const QStringList &)> completion) {
    if (!panel) return false;
    // A visible panel still has a completion waiting, so it is refused before anything on it is
    // changed.
    if (panel->isVisible()) return false;
    if (window) window = window->window();
    // Taken before the panel opens, since opening it moves the focus.
    const QPointer<QWidget> focusBefore = zphFocusBefore(window);
    // The flags are passed along because setParent without them would turn the dialog into a child
    // widget embedded in the window.
    panel->setParent(window, panel->windowFlags());
    panel->setWindowModality(Qt::WindowModal);
    const bool save = panel->acceptMode() == QFileDialog::AcceptSave;
    const bool packages = !extensions.isEmpty() && isPackage(extensions.first());
    panel->setFileMode(save ? QFileDialog::AnyFile : packages ? QFileDialog::Directory : QFileDialog::ExistingFile);
    panel->setOption(QFileDialog::ShowDirsOnly, false);
    panel->setNameFilters({zphPanelFilter(extensions)});
    // Names match their filter in any case.
    panel->setFilter(panel->filter() & ~QDir::CaseSensitive);
    // Set to empty for an open panel too, which clears a suffix left by an earlier run.
    panel->setDefaultSuffix(save && !extensions.isEmpty() ? extensions.first() : QString());
    panel->setDirectory(zphPanelFolder(extensions));
    if (save) panel->selectFile(QString());
    QPointer<QFileDialog> guard(panel);
    // Shared with the finished handler, which has to break this connection. It stays empty when no
    // package is being opened, and disconnecting an empty connection does nothing.
    auto entered = std::make_shared<QMetaObject::Connection>();
    if (packages && !save) {
        *entered = QObject::connect(panel, &QFileDialog::directoryEntered, panel, [guard](const QString &dir) {
            if (guard && dir.endsWith(".zphmachine", Qt::CaseInsensitive)) {
                // Selecting the folder first makes selectedFiles return it once the dialog is
                // accepted.
                guard->selectFile(dir);
                // The call goes through QDialog because QFileDialog declares its override of done
                // as protected.
                static_cast<QDialog *>(guard.data())->done(QDialog::Accepted);
            }
        });
    }
    QPointer<QWidget> owner(window);
    // Connected for a single shot: a panel run again would otherwise call the completions of its
    // earlier runs as well.
    QObject::connect(
        panel, &QDialog::finished, panel,
        [guard, owner, focusBefore, entered, packages, save, extensions,
         completion = std::move(completion)](int code) {
            QObject::disconnect(*entered);
            QStringList files;
            // After a cancel the list stays empty; the completion is still called, and the
            // remembered folders stay as they were.
            if (guard && code == QDialog::Accepted) files = guard->selectedFiles();
            // Only packages are chosen when packages are asked for.
            if (packages && !save)
                files.erase(std::remove_if(files.begin(), files.end(),
                                           [](const QString &f) {
                                               return !f.endsWith(".zphmachine", Qt::CaseInsensitive);
                                           }),
                            files.end());
            if (!files.isEmpty()) {
                // cleanPath drops a trailing slash, so "/a/x.zphmachine/" yields its parent "/a"
                // and not the package itself.
                const QString folder = QFileInfo(QDir::cleanPath(files.first())).absolutePath();
                folders()[nounOf(extensions)] = folder;
                folders()[QString()] = folder;
            }
            // The keyboard first: what the completion opens may take it.
            zphReturnFocus(owner, focusBefore);
            completion(files);
        },
        Qt::SingleShotConnection);
    panel->open();
    return true;
}
