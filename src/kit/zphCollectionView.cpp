#include "zphCollectionView.h"

#include <QMouseEvent>

#include <algorithm>
#include <cmath>

#include "zphNSColors.h"
#include "zphSetFrame.h"
#include "platform/ui/zphUiTime.h"

zphCollectionView::zphCollectionView(QWidget *parent)
    : zphBackgroundView(parent), selectedPanel_(new zphBackgroundView(this)) {
    setBackColor(zphNSColors::white());
    selectedPanel_->setGeometry(0, 0, width(), 0);
}

zphCollectionView::~zphCollectionView() {
    animation.stop();
    animation.clear();
}

void zphCollectionView::layoutCollection(bool animated) {
    animation.stop();
    animation.clear();
    QParallelAnimationGroup *group = animated ? &animation : nullptr;
    const int ms = zphUiMs(0.5);
    auto px = [](double v) { return int(std::lround(v)); };
    const double W = width();
    const double panelHeight = itemSelected_ ? selectedHeight_ : 0;
    double X = hSpace_, R = topMargin_, B = viewCollection_.empty() ? 0 : topMargin_;
    bool rowEmpty = true, panelPlaced = false, rowHasSelection = false;
    auto placePanel = [&] {
        zphSetFrame(selectedPanel_, QRect(0, px(B), px(W), px(panelHeight)), group, ms);
        B += panelHeight;
        panelPlaced = true;
    };
    for (size_t i = 0; i < viewCollection_.size(); ++i) {
        QWidget *view = viewCollection_[i];
        const double w = view->width(), h = view->height();
        if (!rowEmpty && X + w + hSpace_ > W) {
            if (rowHasSelection) placePanel();
            X = hSpace_;
            R = B;
            rowHasSelection = false;
        }
        zphSetFrame(view, QRect(px(X), px(R), view->width(), view->height()), group, ms);
        X += w + hSpace_;
        B = std::max(B, R + h + vSpace_);
        rowEmpty = false;
        rowHasSelection = rowHasSelection || i == selectedIndex_;
    }
    if (!panelPlaced) placePanel();
    zphSetFrame(this, QRect(x(), y(), width(), px(B)), group, ms);
    if (animation.animationCount() > 0) animation.start();
}

void zphCollectionView::mousePressEvent(QMouseEvent *event) {
    itemSelected_ = false;
    layoutCollection(true);
    zphBackgroundView::mousePressEvent(event);
}
