#include "zphMediaChooser.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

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

QString zphAnyCasePattern(const QString &extension) {
    QString pattern = "*.";
    for (const QChar c : extension) {
        if (c.isLetter()) pattern += QString("[%1%2]").arg(c.toLower()).arg(c.toUpper());
        else pattern += c;
    }
    return pattern;
}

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
    auto *dialog = new QFileDialog(parent ? parent->window() : nullptr);
    showing() = dialog;
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    QStringList patterns;
    for (const QString &t : types) patterns << zphAnyCasePattern(t);
    dialog->setNameFilter(QString("%1 (%2)").arg(types.join(", ").toUpper(), patterns.join(' ')));
    if (mode == zphChooseMode::open) {
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFile);
    } else {
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        if (!types.isEmpty()) dialog->setDefaultSuffix(types.first());
    }
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, completion](int result) {
        const QStringList files = dialog->selectedFiles();
        completion(result == QDialog::Accepted && !files.isEmpty() ? files.first() : QString());
    });
    dialog->open();
}
