#include "zphTableRow.h"

#include <QPainter>

#include "zphNSColors.h"

void zphTableRow::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
    QStyleOptionViewItem plain(option);
    if (option.state & QStyle::State_Selected) {
        painter->fillRect(option.rect, zphNSColors::goldWithAlpha(0.5));
        plain.state &= ~QStyle::State_Selected;
    }
    QStyledItemDelegate::paint(painter, plain, index);
}
