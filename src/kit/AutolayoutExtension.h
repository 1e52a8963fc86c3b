// Constraints written in the visual format language, added to a view in one
// call. The forms the machine window uses: an optional "V:" (vertical), "|"
// for the receiver's edge, "-N-" for a distance ("-" alone is 8 points),
// and one "[name]" or "[name(N)]" with a fixed size:
//
//   AutolayoutExtension::addStringConstraints(mainView, {"|-0-[d]-0-|", "V:|-0-[d]-0-|"}, {{"d", panel}});
//   AutolayoutExtension::addStringConstraints(overlay, {"V:|-32-[osd(64)]", "[osd(700)]"}, {{"osd", osd}});
//   AutolayoutExtension::addCenterConstraint(overlay, osd, Qt::Horizontal, 1, 1);
//
// A malformed string throws zphException("NSInvalidArgumentException", ...),
// as the layout system raises its own exception; nothing is caught.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

class QWidget;

struct AutolayoutExtension {
    static void addStringConstraints(QWidget *receiver, const QStringList &formats,
                                     const QMap<QString, QWidget *> &names);
    // The view's centre on the axis := the receiver's centre x multiplier + constant.
    static void addCenterConstraint(QWidget *receiver, QWidget *view, Qt::Orientation axis, double multiplier,
                                    double constant);
};
