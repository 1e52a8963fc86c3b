#include "zphRemovableTableCellView.h"

#include <QHBoxLayout>

#include "zphRemovableTableCellViewProtocol.h"

zphRemovableTableCellView::zphRemovableTableCellView(QWidget *parent)
    : QWidget(parent), text(new QLabel(this)), button(new QToolButton(this)) {
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->addWidget(text, 1);
    layout->addWidget(button);
    button->setText(QString::fromUtf8("\u2715"));
    button->setAutoRaise(true);
    connect(button, &QToolButton::clicked, this, [this] { onDelete(); });
}

void zphRemovableTableCellView::onDelete() {
    if (const auto d = delegate_.lock()) d->onDelete(object_);
}
