#include "AutolayoutExtension.h"

#include <QRegularExpression>
#include <QWidget>

#include "zphConstraintLayout.h"
#include "platform/zphException.h"

namespace {

zphConstraintLayout *layoutOf(QWidget *receiver) {
    if (auto *layout = qobject_cast<zphConstraintLayout *>(receiver->layout())) return layout;
    if (receiver->layout())
        throw zphException("NSInvalidArgumentException", "the view already has a layout of another kind");
    return new zphConstraintLayout(receiver);
}

[[noreturn]] void malformed(const QString &format, const char *why) {
    throw zphException("NSInvalidArgumentException",
                       "Unable to parse constraint format: " + std::string(why) + "\n" + format.toStdString());
}

}  // namespace

void AutolayoutExtension::addStringConstraints(QWidget *receiver, const QStringList &formats,
                                               const QMap<QString, QWidget *> &names) {
    // [V:|H:] [| [-N-|-]] [name(N)] [[-N-|-] |]
    static const QRegularExpression grammar(
        R"(^(?:(V|H):)?(\|(?:-(\d+)-|(-))?)?\[([A-Za-z_][A-Za-z0-9_]*)(?:\((\d+)\))?\]((?:-(\d+)-|(-))?\|)?$)");
    zphConstraintLayout *layout = layoutOf(receiver);
    for (const QString &format : formats) {
        const QRegularExpressionMatch m = grammar.match(format);
        if (!m.hasMatch()) malformed(format, "not a format this layout understands");
        const QString name = m.captured(5);
        QWidget *view = names.value(name, nullptr);
        if (!view) malformed(format, "no view for the name");
        if (view->parentWidget() != receiver) malformed(format, "the view is not a child of the receiver");
        zphConstraintLayout::Pins &pins = layout->pins(view);
        zphConstraintLayout::Axis &axis = m.captured(1) == "V" ? pins.v : pins.h;
        if (m.capturedLength(2)) axis.lead = m.capturedLength(3) ? m.captured(3).toInt() : m.capturedLength(4) ? 8 : 0;
        if (m.capturedLength(6)) axis.size = m.captured(6).toInt();
        if (m.capturedLength(7)) axis.trail = m.capturedLength(8) ? m.captured(8).toInt() : m.capturedLength(9) ? 8 : 0;
    }
    layout->invalidate();
}

void AutolayoutExtension::addCenterConstraint(QWidget *receiver, QWidget *view, Qt::Orientation axis,
                                              double multiplier, double constant) {
    zphConstraintLayout::Pins &pins = layoutOf(receiver)->pins(view);
    zphConstraintLayout::Axis &a = axis == Qt::Horizontal ? pins.h : pins.v;
    a.centreMultiplier = multiplier;
    a.centreConstant = constant;
    receiver->layout()->invalidate();
}
