// A white grid of item views with a detail panel that opens, selectedHeight
// high, under the row of the selected item. Nothing fills it with items yet,
// so on screen it is an empty white area; a click closes the detail panel
// and lays the grid out again over 0.5 s (with no items, the panel and the
// view itself end 0 high).
#pragma once

#include <QParallelAnimationGroup>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

#include "zphBackgroundView.h"

class QObject;
class zphCollectionViewDelegateProtocol;

class zphCollectionView : public zphBackgroundView {
    Q_OBJECT

public:
    explicit zphCollectionView(QWidget *parent = nullptr);
    ~zphCollectionView() override;

    zphBackgroundView *selectedPanel() const { return selectedPanel_; }
    uint64_t selectedIndex() const { return selectedIndex_; }
    bool itemSelected() const { return itemSelected_; }
    void setItemSelected(bool selected) { itemSelected_ = selected; }
    double selectedHeight() const { return selectedHeight_; }

    void setHSpace(double space) { hSpace_ = space; }
    void setVSpace(double space) { vSpace_ = space; }
    double topMargin() const { return topMargin_; }
    void setTopMargin(double margin) { topMargin_ = margin; }
    std::shared_ptr<zphCollectionViewDelegateProtocol> delegate() const { return delegate_; }
    void setDelegate(std::shared_ptr<zphCollectionViewDelegateProtocol> d) { delegate_ = std::move(d); }

    // Rows of the item views from topMargin, the detail panel under the
    // selected item's row (0 high unless an item is selected), and the
    // view's own height at the bottom of it all.
    void layoutCollection(bool animated);

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    std::vector<QWidget *> viewCollection_;
    zphBackgroundView *selectedPanel_;
    uint64_t selectedIndex_ = 0;
    bool itemSelected_ = false;
    double selectedHeight_ = 200;
    double hSpace_ = 0, vSpace_ = 0, topMargin_ = 0;
    std::shared_ptr<zphCollectionViewDelegateProtocol> delegate_;
    QParallelAnimationGroup animation;
};
