// Item views of view controllers laid out in titled sections: each section's
// header spans the width, its items flow left to right in rows that wrap at
// the view's width, and a section without items hides its header and takes
// no room. The view's own height follows its content (put it in a
// QScrollArea; its width follows its parent's). A click on an item selects
// it (the item calls viewControllerSelected), Return asks the selected item
// to rename itself, Delete removes it and tells the delegate.
//
//   auto *collection = new zphSimpleCollectionView(scrollArea);
//   collection->setHSpace(11);
//   collection->setVSpace(11);
//   collection->setDelegate(library);                 // not owned
//   collection->addSection("recent", recentHeader);   // sections keep the
//   collection->addSection("running", runningHeader); // order they came in
//   collection->addItem(item, "recent", document, 3);  // sorted by index
//
// Items are zphViewController objects that also implement
// zphSimpleCollectionViewItemProtocol; headers are plain view controllers.
// The collection keeps them alive while they are in it. A tag is any object
// of the owner's, compared by identity and never dereferenced here.
//
// Every change of the content lays the collection out again: additions at
// once, removals and width changes through a 0.5 s animation. A removal of
// the selected item clears the selection. Main thread only.
#pragma once

#include <QParallelAnimationGroup>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

#include "zphBackgroundView.h"

class zphSimpleCollectionViewDelegateProtocol;
class zphViewController;

// One item of a section: its controller, the owner's tag and its sort key.
struct zphSimpleCollectionViewItem {
    std::shared_ptr<zphViewController> viewController;
    void *tag = nullptr;
    int64_t index = 0;
};

struct zphSimpleCollectionViewSection {
    QString name;
    std::shared_ptr<zphViewController> viewController;  // the header
    std::vector<zphSimpleCollectionViewItem> items;
};

class zphSimpleCollectionView : public zphBackgroundView {
    Q_OBJECT

public:
    explicit zphSimpleCollectionView(QWidget *parent = nullptr);
    ~zphSimpleCollectionView() override;

    // A section named `name` with `viewController` as its header, after the
    // existing ones; a section of that name already there is emptied and
    // takes the new header in its place.
    void addSection(const QString &name, std::shared_ptr<zphViewController> viewController);
    // Appends an item to a section (ignored for a section that does not
    // exist) and keeps the section sorted by index, equal indexes in the
    // order they came.
    void addItem(std::shared_ptr<zphViewController> viewController, const QString &toSection, void *tag,
                 int64_t index);
    // Removes the first item of the section whose tag is `tag`. The delegate
    // is not told.
    void removeTag(void *tag, const QString &inSection);
    void removeAllInSection(const QString &name);

    // Places headers and items; through a 0.5 s animation when `animated`.
    void layoutCollection(bool animated = true);

    // Called by the items: open (tells the delegate) and select (marks it,
    // unmarks the others and takes the keyboard focus).
    void viewControllerOpen(zphViewController *viewController);
    void viewControllerSelected(zphViewController *viewController);

    const std::vector<zphSimpleCollectionViewSection> &items() const { return sections; }
    void setHSpace(double space) { hSpace_ = space; }
    void setVSpace(double space) { vSpace_ = space; }
    // Kept for the owner; the layout starts at the top edge.
    double topMargin() const { return topMargin_; }
    void setTopMargin(double margin) { topMargin_ = margin; }
    zphSimpleCollectionViewDelegateProtocol *delegate() const { return delegate_; }
    // Not owned: the owner of the collection, which outlives it.
    void setDelegate(zphSimpleCollectionViewDelegateProtocol *delegate) { delegate_ = delegate; }

    // The selection: nothing (null, "", none, 0) until an item is selected.
    zphViewController *selected() const { return selected_.get(); }
    const QString &selectedKey() const { return selectedKey_; }
    const zphSimpleCollectionViewItem *selectedItem() const;
    uint64_t selectedIndex() const { return selectedIndex_; }

    // The nearest zphSimpleCollectionView above `view` (from its parent up),
    // or null: how an item's view finds its collection.
    static zphSimpleCollectionView *enclosing(const QWidget *view);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    zphSimpleCollectionViewSection *section(const QString &name);
    // Where a controller is: its section and position, or false.
    bool find(const zphViewController *viewController, size_t *section, size_t *position) const;
    // Takes the item's view out of the view tree; the record goes with the
    // caller's erase. Clears the selection when it was this item.
    void detach(const zphSimpleCollectionViewItem &item);
    void clearSelection();
    // A controller that leaves is let go from the event loop, not in the
    // middle of whatever event of its own view led to its removal.
    void releaseLater(std::shared_ptr<zphViewController> controller);
    void followParent();

    std::vector<zphSimpleCollectionViewSection> sections;
    double hSpace_ = 0, vSpace_ = 0, topMargin_ = 0;
    zphSimpleCollectionViewDelegateProtocol *delegate_ = nullptr;

    std::shared_ptr<zphViewController> selected_;
    QString selectedKey_;
    uint64_t selectedIndex_ = 0;

    std::vector<std::shared_ptr<zphViewController>> leaving;
    QParallelAnimationGroup animation;
    QPointer<QWidget> watchedParent;
};
