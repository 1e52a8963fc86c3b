#include "zphSimpleCollectionView.h"

#include <QKeyEvent>
#include <QLayout>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

#include "zphSimpleCollectionViewDelegateProtocol.h"
#include "zphSetFrame.h"
#include "zphSimpleCollectionViewItemProtocol.h"
#include "platform/ui/zphUiTime.h"
#include "platform/ui/zphViewController.h"

namespace {

zphSimpleCollectionViewItemProtocol *itemOf(zphViewController *controller) {
    return dynamic_cast<zphSimpleCollectionViewItemProtocol *>(controller);
}

// The view leaves the view tree (it stays with its controller).
void takeOut(zphViewController *controller) {
    if (!controller) return;
    if (QWidget *view = controller->view()) {
        view->hide();
        view->setParent(nullptr);
    }
}

}  // namespace

zphSimpleCollectionView::zphSimpleCollectionView(QWidget *parent) : zphBackgroundView(parent) {
    setFocusPolicy(Qt::StrongFocus);
    followParent();
}

zphSimpleCollectionView::~zphSimpleCollectionView() {
    animation.stop();
    animation.clear();
}

zphSimpleCollectionViewSection *zphSimpleCollectionView::section(const QString &name) {
    for (auto &s : sections)
        if (s.name == name) return &s;
    return nullptr;
}

bool zphSimpleCollectionView::find(const zphViewController *viewController, size_t *s, size_t *p) const {
    if (!viewController) return false;
    for (size_t i = 0; i < sections.size(); ++i)
        for (size_t j = 0; j < sections[i].items.size(); ++j)
            if (sections[i].items[j].viewController.get() == viewController) {
                *s = i;
                *p = j;
                return true;
            }
    return false;
}

const zphSimpleCollectionViewItem *zphSimpleCollectionView::selectedItem() const {
    size_t s, p;
    if (!find(selected_.get(), &s, &p)) return nullptr;
    return &sections[s].items[p];
}

void zphSimpleCollectionView::clearSelection() {
    selected_.reset();
    selectedKey_.clear();
    selectedIndex_ = 0;
}

void zphSimpleCollectionView::detach(const zphSimpleCollectionViewItem &item) {
    if (item.viewController && item.viewController == selected_) clearSelection();
    takeOut(item.viewController.get());
    releaseLater(item.viewController);
}

void zphSimpleCollectionView::releaseLater(std::shared_ptr<zphViewController> controller) {
    if (!controller) return;
    if (leaving.empty()) QMetaObject::invokeMethod(this, [this] { leaving.clear(); }, Qt::QueuedConnection);
    leaving.push_back(std::move(controller));
}

// ---- content ----

void zphSimpleCollectionView::addSection(const QString &name, std::shared_ptr<zphViewController> viewController) {
    animation.stop();
    zphSimpleCollectionViewSection *existing = section(name);
    if (!existing) {
        sections.push_back({name, nullptr, {}});
        existing = &sections.back();
    } else {
        for (const auto &item : existing->items) detach(item);
        existing->items.clear();
        if (existing->viewController != viewController) {
            takeOut(existing->viewController.get());
            releaseLater(existing->viewController);
        }
    }
    existing->viewController = std::move(viewController);
    if (existing->viewController && existing->viewController->view()) {
        QWidget *header = existing->viewController->view();
        header->setParent(this);
        header->hide();  // shown by the layout once the section has items
    }
    layoutCollection(false);
}

void zphSimpleCollectionView::addItem(std::shared_ptr<zphViewController> viewController, const QString &toSection,
                                      void *tag, int64_t index) {
    zphSimpleCollectionViewSection *s = section(toSection);
    if (!s || !viewController) return;
    animation.stop();
    QWidget *view = viewController->view();
    s->items.push_back({std::move(viewController), tag, index});
    std::stable_sort(s->items.begin(), s->items.end(),
                     [](const auto &a, const auto &b) { return a.index < b.index; });
    if (view) {
        view->setParent(this);
        view->show();
    }
    layoutCollection(false);
}

void zphSimpleCollectionView::removeTag(void *tag, const QString &inSection) {
    zphSimpleCollectionViewSection *s = section(inSection);
    if (!s) return;
    auto it = std::find_if(s->items.begin(), s->items.end(), [tag](const auto &item) { return item.tag == tag; });
    if (it == s->items.end()) return;
    const zphSimpleCollectionViewItem item = *it;
    s->items.erase(it);
    detach(item);
    layoutCollection(true);
}

void zphSimpleCollectionView::removeAllInSection(const QString &name) {
    zphSimpleCollectionViewSection *s = section(name);
    if (!s || s->items.empty()) return;
    const std::vector<zphSimpleCollectionViewItem> gone = std::move(s->items);
    s->items.clear();
    for (const auto &item : gone) detach(item);
    layoutCollection(true);
}

// ---- layout ----

void zphSimpleCollectionView::layoutCollection(bool animated) {
    animation.stop();
    animation.clear();
    const int duration = zphUiMs(0.5);
    QParallelAnimationGroup *group = animated ? &animation : nullptr;
    auto place = [&](QWidget *view, const QRect &frame) { zphSetFrame(view, frame, group, duration); };
    auto px = [](double v) { return int(std::lround(v)); };

    const double W = width();
    double Y = 0;
    for (auto &s : sections) {
        QWidget *header = s.viewController ? s.viewController->view() : nullptr;
        if (s.items.empty()) {
            if (header) header->hide();
            continue;
        }
        double headerHeight = 0;
        if (header) {
            headerHeight = header->height();
            place(header, QRect(0, px(Y), px(W), header->height()));
            header->show();
        }
        double R = Y + headerHeight + vSpace_, X = hSpace_, B = 0;
        bool rowEmpty = true;
        for (auto &item : s.items) {
            QWidget *view = item.viewController->view();
            if (!view) continue;
            const double w = view->width(), h = view->height();
            // An item wider than the view keeps a row of its own rather than
            // wrapping above the section.
            if (!rowEmpty && X + w + hSpace_ > W) {
                X = hSpace_;
                R = B;
                B = 0;
            }
            place(view, QRect(px(X), px(R), view->width(), view->height()));
            X += w + hSpace_;
            B = std::max(B, R + h + vSpace_);
            rowEmpty = false;
        }
        Y = std::max(B, R);
    }
    const int height = px(Y);
    // Grown at once, so that nothing moving into a new row is clipped;
    // shrunk with the rest.
    zphSetFrame(this, QRect(x(), y(), width(), height), height >= this->height() ? nullptr : group, duration);
    if (animation.animationCount() > 0) animation.start();
}

void zphSimpleCollectionView::resizeEvent(QResizeEvent *event) {
    zphBackgroundView::resizeEvent(event);
    // Only a new width changes the rows; a new height is the layout's own.
    if (event->oldSize().width() != event->size().width()) layoutCollection(true);
}

void zphSimpleCollectionView::followParent() {
    if (watchedParent) watchedParent->removeEventFilter(this);
    watchedParent = parentWidget();
    if (watchedParent) {
        watchedParent->installEventFilter(this);
        if (!watchedParent->layout()) resize(watchedParent->width(), height());
    }
}

bool zphSimpleCollectionView::event(QEvent *event) {
    if (event->type() == QEvent::ParentChange) followParent();
    return zphBackgroundView::event(event);
}

bool zphSimpleCollectionView::eventFilter(QObject *watched, QEvent *event) {
    // The width follows the parent's unless a layout places the view.
    if (watched == watchedParent && event->type() == QEvent::Resize && !watchedParent->layout())
        resize(watchedParent->width(), height());
    return zphBackgroundView::eventFilter(watched, event);
}

// ---- selection and keys ----

void zphSimpleCollectionView::viewControllerOpen(zphViewController *viewController) {
    size_t s, p;
    if (!find(viewController, &s, &p) || !delegate_) return;
    delegate_->itemSelected(p, sections[s].name, sections[s].items[p].tag);
}

void zphSimpleCollectionView::viewControllerSelected(zphViewController *viewController) {
    for (auto &s : sections)
        for (auto &item : s.items)
            if (auto *protocol = itemOf(item.viewController.get())) protocol->unmark();
    size_t s, p;
    if (!find(viewController, &s, &p)) {
        clearSelection();
        return;
    }
    selectedKey_ = sections[s].name;
    selectedIndex_ = p;
    selected_ = sections[s].items[p].viewController;
    setFocus(Qt::MouseFocusReason);
    if (auto *protocol = itemOf(selected_.get())) protocol->mark();
}

void zphSimpleCollectionView::keyPressEvent(QKeyEvent *event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (auto *protocol = itemOf(selected_.get())) protocol->rename();
        return;
    case Qt::Key_Backspace:
    case Qt::Key_Delete: {
        size_t s, p;
        if (!find(selected_.get(), &s, &p)) return;
        // Its position now: items added since the click may have moved it.
        const zphSimpleCollectionViewItem item = sections[s].items[p];
        const QString key = sections[s].name;
        sections[s].items.erase(sections[s].items.begin() + std::ptrdiff_t(p));
        detach(item);
        if (delegate_) delegate_->itemRemoved(p, key, item.tag);
        layoutCollection(true);
        return;
    }
    default:
        zphBackgroundView::keyPressEvent(event);
    }
}

zphSimpleCollectionView *zphSimpleCollectionView::enclosing(const QWidget *view) {
    for (QWidget *w = view ? view->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto *collection = qobject_cast<zphSimpleCollectionView *>(w)) return collection;
    return nullptr;
}
