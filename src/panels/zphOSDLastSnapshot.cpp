#include "zphOSDLastSnapshot.h"

#include <QVBoxLayout>

#include "kit/zphImageView.h"

zphOSDLastSnapshot::zphOSDLastSnapshot(QObject *parent) : zphViewController(parent) {
    QWidget *root = rootWidget();
    root->setObjectName("zphOSDLastSnapshot");
    root->setFixedSize(kWidth, kHeight);
    auto *layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    imageView_ = new zphImageView(root);
    imageView_->setObjectName("imageView");
    imageView_->setToolTip("Click to go back to this snapshot");
    layout->addWidget(imageView_);
    root->setFocusPolicy(Qt::NoFocus);
    root->hide();
}
