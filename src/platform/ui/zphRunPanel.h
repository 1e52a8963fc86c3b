// Runs a file panel (open or save) as a sheet on a window: the panel moves
// to that window, window-modal, and the completion gets the chosen paths
// (none when cancelled) once. Every open and save panel of the program goes
// through here, so they all:
// - open in the folder last used for that kind of file (else the folder
//   last used for any, else the home folder); remembered for the run only;
// - name their filter in words, "Tapes (*.tap *.tzx *.pzx *.csw)", and
//   match it in any case ("GAME.TZX" is offered);
// - complete a missing extension on saving with the first one;
// - give the keyboard back to the window when they close (zphFocusHome.h).
// A panel already showing on another window refuses (false), so two windows
// never share one panel's answer. Extensions of package folders
// ("zphmachine") make an open panel choose folders, and entering such a
// folder chooses it.
//
//   zphRunPanel(zphMakePanel(false, true), window, {"sna", "z80"}, [](const QStringList &files) { ... });
#pragma once

#include <QStringList>

#include <functional>

class QFileDialog;
class QWidget;

bool zphRunPanel(QFileDialog *panel, QWidget *window, const QStringList &extensions,
                 std::function<void(const QStringList &)> completion);
// A panel made the way the shared panels are (Qt's own dialog, which works
// window-modal everywhere); `save` for a save panel; `once` for one that
// deletes itself when it closes.
QFileDialog *zphMakePanel(bool save, bool once = false);

// The filter of a panel for these extensions: "Snapshots (*.sna *.z80)".
QString zphPanelFilter(const QStringList &extensions);
// The folder a panel for these extensions opens in.
QString zphPanelFolder(const QStringList &extensions);
// Forgets the folders used (tests).
void zphForgetPanelFolders();
