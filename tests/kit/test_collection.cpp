// The collection views on the offscreen platform: the sectioned flow layout,
// selection, the Return and Delete keys, and the grid's collapse.
#include <gtest/gtest.h>

#include <QScrollArea>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "kit/zphCollectionView.h"
#include "kit/zphImageView.h"
#include "kit/zphNSColors.h"
#include "kit/zphSimpleCollectionView.h"
#include "kit/zphSimpleCollectionViewDelegateProtocol.h"
#include "kit/zphSimpleCollectionViewItemProtocol.h"
#include "platform/ui/zphViewController.h"
#include "patience.h"

namespace {

struct Item : zphViewController, zphSimpleCollectionViewItemProtocol {
    Item(int w, int h) { view()->resize(w, h); }
    void mark() override { marked = true; }
    void unmark() override { marked = false; }
    void rename() override { ++renames; }
    bool marked = false;
    int renames = 0;
};

// An item as the library makes them: a picture that selects its item on a
// click and opens it on a double click, through the enclosing collection.
struct PictureItem : Item {
    PictureItem() : Item(100, 80), picture(new zphImageView(view())) {
        picture->setGeometry(0, 0, 100, 80);
        picture->onClick = [this](zphImageView *v) {
            zphSimpleCollectionView::enclosing(v)->viewControllerSelected(this);
        };
        picture->onDoubleClick = [this](zphImageView *v) {
            zphSimpleCollectionView::enclosing(v)->viewControllerOpen(this);
        };
    }
    zphImageView *picture;
};

struct Header : zphViewController {
    explicit Header(int h) { view()->resize(10, h); }
};

struct Call {
    std::string kind;
    uint64_t index;
    QString section;
    void *tag;
};

struct Delegate : zphSimpleCollectionViewDelegateProtocol {
    void itemSelected(uint64_t index, const QString &inSection, void *tag) override {
        calls.push_back({"open", index, inSection, tag});
    }
    void itemRemoved(uint64_t index, const QString &inSection, void *tag) override {
        calls.push_back({"removed", index, inSection, tag});
    }
    std::vector<Call> calls;
};

void *tagOf(int n) { return reinterpret_cast<void *>(uintptr_t(n)); }

// The library's shape: "recent" and "running" with their headers, 300 wide,
// spacing 11, inside a scroll area.
struct Library : ::testing::Test {
    void SetUp() override {
        area.setWidgetResizable(false);
        area.setFrameShape(QFrame::NoFrame);
        area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area.resize(300, 400);
        collection = new zphSimpleCollectionView;
        area.setWidget(collection);
        collection->setHSpace(11);
        collection->setVSpace(11);
        collection->setDelegate(&delegate);
        collection->addSection("recent", recentHeader);
        collection->addSection("running", runningHeader);
        area.show();
        QApplication::processEvents();
    }
    std::shared_ptr<Item> add(const char *section, int tag, int64_t index, int w = 100, int h = 80) {
        auto item = std::make_shared<Item>(w, h);
        collection->addItem(item, section, tagOf(tag), index);
        return item;
    }
    static QRect frame(const std::shared_ptr<zphViewController> &c) { return c->view()->geometry(); }
    // Waits for an animated relayout (0.5 s at the tests' time scale) to
    // reach what the test expects.
    static bool settle(const std::function<bool()> &done) { return zphtest::waitFor(done); }

    QScrollArea area;
    zphSimpleCollectionView *collection = nullptr;
    Delegate delegate;
    std::shared_ptr<Header> recentHeader = std::make_shared<Header>(30);
    std::shared_ptr<Header> runningHeader = std::make_shared<Header>(20);
};

}  // namespace

TEST_F(Library, RowsWrapAtTheWidthSectionsStackAndEmptyOnesTakeNoRoom) {
    EXPECT_EQ(collection->width(), 300) << "the width follows the parent";
    EXPECT_EQ(collection->height(), 0);
    EXPECT_TRUE(recentHeader->view()->isHidden()) << "no items, no header";
    // Added as 3, 1, 2 (tags 30, 10, 20): laid out 1, 2, 3. The second item
    // is taller, so the next row starts below it.
    auto c = add("recent", 30, 3), a = add("recent", 10, 1), b = add("recent", 20, 2, 100, 120);
    EXPECT_FALSE(recentHeader->view()->isHidden());
    EXPECT_EQ(recentHeader->view()->geometry(), QRect(0, 0, 300, 30));
    EXPECT_EQ(frame(a), QRect(11, 41, 100, 80));
    EXPECT_EQ(frame(b), QRect(122, 41, 100, 120));
    EXPECT_EQ(frame(c), QRect(11, 41 + 120 + 11, 100, 80)) << "11 + 3 x (100 + 11) > 300";
    const int recentBottom = 172 + 80 + 11;
    EXPECT_EQ(collection->height(), recentBottom);
    EXPECT_TRUE(runningHeader->view()->isHidden());

    auto r = add("running", 99, 0, 200, 50);
    EXPECT_EQ(runningHeader->view()->geometry(), QRect(0, recentBottom, 300, 20));
    EXPECT_EQ(frame(r), QRect(11, recentBottom + 31, 200, 50));
    EXPECT_EQ(collection->height(), recentBottom + 31 + 61);

    // An item wider than the view keeps a row of its own, under the header.
    auto wide = add("running", 98, 1, 400, 10);
    EXPECT_EQ(frame(wide).topLeft(), QPoint(11, recentBottom + 31 + 61));

    // The section and item records, in order.
    ASSERT_EQ(collection->items().size(), 2u);
    EXPECT_EQ(collection->items()[0].name, "recent");
    EXPECT_EQ(collection->items()[0].items[0].tag, tagOf(10));
    EXPECT_EQ(zphSimpleCollectionView::enclosing(a->view()), collection);
    EXPECT_EQ(zphSimpleCollectionView::enclosing(collection), nullptr);

    // A narrower parent rewraps, through the animation.
    area.resize(240, 400);
    EXPECT_TRUE(settle([&] { return frame(b) == QRect(122, 41, 100, 120); })) << "two still fit in 240";
    area.resize(200, 400);
    EXPECT_TRUE(settle([&] { return frame(b) == QRect(11, 41 + 91, 100, 120); })) << "one a row";
}

TEST_F(Library, SelectionReturnAndDeleteAcrossTwoSections) {
    auto a = add("recent", 1, 0), b = add("recent", 2, 1);
    auto running = add("running", 1, 0);

    // Nothing selected: neither key does anything.
    QTest::keyClick(collection, Qt::Key_Return);
    QTest::keyClick(collection, Qt::Key_Delete);
    EXPECT_TRUE(delegate.calls.empty());
    EXPECT_EQ(a->renames + b->renames, 0);
    EXPECT_EQ(collection->selected(), nullptr);

    collection->viewControllerSelected(b.get());
    EXPECT_TRUE(b->marked);
    EXPECT_EQ(collection->selected(), b.get());
    EXPECT_EQ(collection->selectedKey(), "recent");
    EXPECT_EQ(collection->selectedIndex(), 1u);
    ASSERT_NE(collection->selectedItem(), nullptr);
    EXPECT_EQ(collection->selectedItem()->tag, tagOf(2));
    EXPECT_TRUE(collection->hasFocus());
    collection->viewControllerSelected(running.get());
    EXPECT_FALSE(b->marked) << "one mark at a time";
    EXPECT_TRUE(running->marked);
    EXPECT_EQ(collection->selectedKey(), "running");

    QTest::keyClick(collection, Qt::Key_Return);
    EXPECT_EQ(running->renames, 1);
    QTest::keyClick(collection, Qt::Key_Enter);
    EXPECT_EQ(running->renames, 2);

    // Delete removes the selected item of its own section (the same tag in
    // "recent" stays) and tells the delegate once.
    QTest::keyClick(collection, Qt::Key_Backspace);
    ASSERT_EQ(delegate.calls.size(), 1u);
    EXPECT_EQ(delegate.calls[0].kind, "removed");
    EXPECT_EQ(delegate.calls[0].index, 0u);
    EXPECT_EQ(delegate.calls[0].section, "running");
    EXPECT_EQ(delegate.calls[0].tag, tagOf(1));
    EXPECT_EQ(running->view()->parentWidget(), nullptr) << "out of the view tree";
    EXPECT_TRUE(collection->items()[1].items.empty());
    EXPECT_EQ(collection->items()[0].items.size(), 2u);
    EXPECT_TRUE(settle([&] { return collection->height() == 41 + 80 + 11; })) << collection->height();
    EXPECT_TRUE(runningHeader->view()->isHidden()) << "the emptied section folds away";

    // The removed item is no longer the selection: a second Delete tells
    // nobody anything.
    EXPECT_EQ(collection->selected(), nullptr);
    EXPECT_EQ(collection->selectedItem(), nullptr);
    QTest::keyClick(collection, Qt::Key_Delete);
    EXPECT_EQ(delegate.calls.size(), 1u);

    // Delete reports the position the item has now, after an insertion
    // before it.
    collection->viewControllerSelected(b.get());
    auto first = add("recent", 3, -1);
    QTest::keyClick(collection, Qt::Key_Delete);
    ASSERT_EQ(delegate.calls.size(), 2u);
    EXPECT_EQ(delegate.calls[1].index, 2u);
    EXPECT_EQ(delegate.calls[1].tag, tagOf(2));
}

TEST_F(Library, OpenRemoveTagAndClearingASection) {
    auto a = add("recent", 1, 0), b = add("recent", 2, 1), c = add("recent", 2, 2);
    auto running = add("running", 7, 0);
    collection->viewControllerOpen(b.get());
    collection->viewControllerOpen(running.get());
    ASSERT_EQ(delegate.calls.size(), 2u);
    EXPECT_EQ(delegate.calls[0].kind, "open");
    EXPECT_EQ(delegate.calls[0].index, 1u);
    EXPECT_EQ(delegate.calls[0].section, "recent");
    EXPECT_EQ(delegate.calls[1].section, "running");
    EXPECT_EQ(delegate.calls[1].tag, tagOf(7));

    // removeTag takes the first item with the tag, says nothing, and the
    // rest move up.
    collection->viewControllerSelected(b.get());
    collection->removeTag(tagOf(2), "recent");
    EXPECT_EQ(b->view()->parentWidget(), nullptr);
    EXPECT_EQ(c->view()->parentWidget(), collection);
    EXPECT_EQ(collection->selected(), nullptr) << "the selection went with it";
    EXPECT_TRUE(settle([&] { return frame(c) == QRect(122, 41, 100, 80); })) << "c moved into b's place";
    EXPECT_EQ(delegate.calls.size(), 2u);

    collection->removeAllInSection("recent");
    EXPECT_TRUE(collection->items()[0].items.empty());
    EXPECT_EQ(a->view()->parentWidget(), nullptr);
    EXPECT_TRUE(settle([&] { return runningHeader->view()->y() == 0 && frame(running) == QRect(11, 31, 100, 80); }))
        << "running moves to the top";
    EXPECT_TRUE(recentHeader->view()->isHidden());

    // Unknown sections and tags change nothing.
    collection->removeTag(tagOf(7), "recent");
    collection->addItem(std::make_shared<Item>(10, 10), "elsewhere", nullptr, 0);
    EXPECT_EQ(collection->items()[1].items.size(), 1u);
    EXPECT_EQ(collection->items().size(), 2u);
}

TEST_F(Library, AClickSelectsADoubleClickOpensAndTheKeysFollow) {
    auto first = add("recent", 1, 0);
    auto item = std::make_shared<PictureItem>();
    collection->addItem(item, "recent", tagOf(2), 1);
    QTest::mouseClick(item->picture, Qt::LeftButton);
    EXPECT_TRUE(item->marked);
    EXPECT_EQ(collection->selected(), item.get());
    EXPECT_TRUE(collection->hasFocus()) << "the collection takes the keys";
    QTest::mouseDClick(item->picture, Qt::LeftButton);
    ASSERT_EQ(delegate.calls.size(), 1u);
    EXPECT_EQ(delegate.calls[0].kind, "open");
    EXPECT_EQ(delegate.calls[0].index, 1u);
    EXPECT_EQ(delegate.calls[0].tag, tagOf(2));
    QTest::keyClick(collection, Qt::Key_Return);
    EXPECT_EQ(item->renames, 1);
    QTest::keyClick(collection, Qt::Key_Delete);
    ASSERT_EQ(delegate.calls.size(), 2u);
    EXPECT_EQ(delegate.calls[1].kind, "removed");
    EXPECT_EQ(delegate.calls[1].tag, tagOf(2));
    EXPECT_FALSE(first->marked);
}

TEST(CollectionView, WhiteAndAClickCollapsesItToNothing) {
    QWidget parent;
    parent.resize(300, 300);
    zphCollectionView &view = *new zphCollectionView(&parent);
    view.resize(300, 120);
    EXPECT_EQ(view.backColor(), zphNSColors::white());
    EXPECT_EQ(view.selectedHeight(), 200);
    EXPECT_EQ(view.selectedPanel()->parentWidget(), &view);
    EXPECT_EQ(view.selectedPanel()->height(), 0);
    parent.show();
    EXPECT_EQ(view.grab().toImage().pixelColor(150, 60), QColor(Qt::white));
    view.setItemSelected(true);
    QTest::mouseClick(&view, Qt::LeftButton);
    EXPECT_FALSE(view.itemSelected());
    EXPECT_TRUE(zphtest::waitFor([&] { return view.height() == 0; })) << view.height();
    EXPECT_EQ(view.selectedPanel()->height(), 0);
}
