// An alert as a sheet on a window: the message, the informative text and
// the buttons with exactly these titles (the first is the default), shown
// window-modal without waiting; it deletes itself when answered. The
// message box's finished(int) gives the index of the button chosen. Once
// answered, the keyboard goes back to the window (zphFocusHome.h).
#pragma once

#include <QString>
#include <QStringList>

#include <string>

class QMessageBox;
class QWidget;

QMessageBox *zphAlert(QWidget *window, const QString &message, const QString &informative,
                      const QStringList &buttons = {"Ok"});

// The file name of a path as an alert shows it: its control characters
// escaped (misc/zphPrintable.h).
QString zphPrintableName(const std::string &path);
