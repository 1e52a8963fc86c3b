// The file panels of the media front-ends: one open or save panel at a
// time, run as the program's other panels are (zphRunPanel: window-modal,
// non-blocking, in the folder last used, filters in words matched in any
// case, the first type as the default extension on saving). The completion gets the chosen path, or an empty one
// when the user cancelled. Tests put a chooser of their own in its place.
//
//   zphChooseFile(window, zphChooseMode::open, {"tap", "tzx"}, [](QString path) { ... });
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

enum class zphChooseMode { open, save };

using zphFileChooser = std::function<void(QWidget *parent, zphChooseMode mode, const QStringList &types,
                                          std::function<void(const QString &path)> completion)>;

void zphChooseFile(QWidget *parent, zphChooseMode mode, const QStringList &types,
                   std::function<void(const QString &path)> completion);
// Null restores the file dialog.
void zphSetFileChooser(zphFileChooser chooser);

// The lower-cased extension of a path ("GAME.TZX" gives "tzx").
QString zphLowerExtension(const QString &path);
