// An outline (tree) view whose selected rows are filled with gold.
#pragma once

#include <QTreeView>

class zphOutlineView : public QTreeView {
    Q_OBJECT

public:
    explicit zphOutlineView(QWidget *parent = nullptr);

protected:
    void drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
