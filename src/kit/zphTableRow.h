// The table selection look: a selected row is filled with gold at half
// alpha under its text.
#pragma once

#include <QStyledItemDelegate>

class zphTableRow : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
