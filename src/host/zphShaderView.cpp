#include "zphShaderView.h"

#include <QResizeEvent>

#include "zphShaderLayer.h"

zphShaderView::zphShaderView(QWidget *parent) : QWidget(parent), shaderL_(zphShaderLayer::shaderLayer(this)) {
    shaderL_->setGeometry(rect());
}

void zphShaderView::resizeEvent(QResizeEvent *event) {
    shaderL_->setGeometry(rect());
    QWidget::resizeEvent(event);
}
