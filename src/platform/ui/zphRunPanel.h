// Runs one of the application's shared file panels as a sheet on a window:
// the panel moves to that window, window-modal, limited to the given
// extensions (matched in any case), and the completion gets the chosen paths
// (none when cancelled) once. A panel already showing on another window
// refuses (false), so two windows never share one panel's answer. A save
// panel completes a missing extension with the first one. Extensions of
// package folders ("zphmachine") make an open panel choose folders, and
// entering such a folder chooses it.
#pragma once

#include <QStringList>

#include <functional>

class QFileDialog;
class QWidget;

bool zphRunPanel(QFileDialog *panel, QWidget *window, const QStringList &extensions,
                 std::function<void(const QStringList &)> completion);
// A panel made the way the shared panels are (Qt's own dialog, which works
// window-modal everywhere); `save` for a save panel.
QFileDialog *zphMakePanel(bool save);
