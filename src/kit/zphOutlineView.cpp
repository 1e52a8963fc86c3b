#include "zphOutlineView.h"

#include <QPainter>
#include <QPalette>

#include "zphNSColors.h"

zphOutlineView::zphOutlineView(QWidget *parent) : QTreeView(parent) {
    // The cells draw their selection in the palette's highlight: gold too.
    QPalette p = palette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive})
        p.setColor(g, QPalette::Highlight, zphNSColors::gold());
    setPalette(p);
}

void zphOutlineView::drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
    QStyleOptionViewItem plain(option);
    if (selectionModel() && selectionModel()->isSelected(index)) {
        painter->fillRect(QRect(0, option.rect.y(), viewport()->width(), option.rect.height()), zphNSColors::gold());
        plain.state &= ~QStyle::State_Selected;
    }
    QTreeView::drawRow(painter, plain, index);
}
