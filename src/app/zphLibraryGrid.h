// The library's sections of items: each section a header over its items,
// which flow left to right in rows that wrap at the view's width, ordered by
// their sort key. A click selects an item (mark/unmark), a double click
// opens it, Return renames the selected item and Delete removes it; opening
// and removal go to the delegate.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class zphLibraryItem {
public:
    virtual ~zphLibraryItem() = default;
    virtual QWidget *itemView() = 0;
    virtual void mark() {}
    virtual void unmark() {}
    virtual void rename() {}
};

class zphLibraryGridDelegate {
public:
    virtual ~zphLibraryGridDelegate() = default;
    virtual void itemSelected(size_t position, const std::string &section, const void *tag) = 0;
    virtual void itemRemoved(size_t position, const std::string &section, const void *tag) = 0;
};

class zphLibraryGrid : public QWidget {
    Q_OBJECT

public:
    struct Item {
        std::shared_ptr<zphLibraryItem> controller;
        const void *tag;
        double index;
    };

    explicit zphLibraryGrid(QWidget *parent = nullptr);

    void addSection(const std::string &name, QWidget *header);
    void addItem(std::shared_ptr<zphLibraryItem> item, const std::string &section, const void *tag, double index);
    void removeTag(const void *tag, const std::string &section);
    void removeAllInSection(const std::string &section);
    const std::vector<Item> &items(const std::string &section) const;

    void viewControllerOpen(zphLibraryItem *item);
    void viewControllerSelected(zphLibraryItem *item);
    zphLibraryItem *selected() const { return selected_; }

    double hSpace = 11, vSpace = 11, topMargin = 0;
    zphLibraryGridDelegate *delegate = nullptr;

    // The grid an item's view sits in.
    static zphLibraryGrid *of(QWidget *view);

    void layoutCollection();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Section {
        std::string name;
        QPointer<QWidget> header;
        std::vector<Item> items;
    };
    Section *section(const std::string &name);
    bool find(zphLibraryItem *item, std::string *section, size_t *position, const void **tag);

    std::vector<Section> sections;
    zphLibraryItem *selected_ = nullptr;
};
